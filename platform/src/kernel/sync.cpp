// Events, mutexes, critical sections and the waits, on the platform clock.
//
// Every object's state lives under one process-wide lock and one condition variable;
// a change wakes every waiter, which looks again. That is slow for thousands of threads
// and exactly right for the handful a driver runs, and it lets a Virtual-clock wait see
// at once whether any thread could still satisfy it (see platform/kernel.h). A named
// object that other processes hold too keeps its state in a shared record (sync_named.h);
// a wait on it sleeps on the record's futex, or looks again every few milliseconds when
// it mixes such objects with this process's own.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include "kernel_object.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "sync_named.h"

namespace platform {

struct Waiter {
  const std::vector<std::shared_ptr<KernelObject>> *objects = nullptr;
  LPCRITICAL_SECTION section = nullptr;  // a critical section instead of objects
  bool all = false;
  DWORD tid = 0;
  ThreadRecord *self = nullptr;
  uint64_t deadline = UINT64_MAX;  // platform ms; UINT64_MAX: none
  uint64_t seq = 0;
};

namespace {

constexpr uintptr_t kFirstHandle = 0x7A0004;
constexpr uint64_t kNoDeadline = UINT64_MAX;
// How soon a wait that mixes shared and own objects sees another process's change.
constexpr std::chrono::milliseconds kSharedPollSlice{2};
// The kernel's own limit for an object name; callers such as the programs' instance
// test build names a few characters longer than MAX_PATH.
constexpr size_t kMaxObjectName = 32767;

// A named object that another process holds too keeps its state in the shared record;
// the fields here serve the objects of this process alone.
struct EventObject : KernelObject {
  EventObject(bool manualReset, bool initial)
      : KernelObject(Kind::Event), manual(manualReset), signalled(initial) {}
  bool Signalled(DWORD) const override { return link.shared() ? link.EventSignalled() : signalled; }
  bool Consume(DWORD) override {
    if (!manual) signalled = false;
    return false;
  }
  bool TryConsume(DWORD tid, bool *abandoned) override {
    if (!link.shared()) return KernelObject::TryConsume(tid, abandoned);
    *abandoned = false;
    return link.EventTake();
  }
  void Unconsume(DWORD) override {
    if (link.shared() && !link.EventSignalled()) link.EventSet(true);
  }
  const NamedObjectLink *Shared() const override { return link.shared() ? &link : nullptr; }
  void Set(bool on) {
    if (link.shared()) link.EventSet(on);
    else signalled = on;
  }
  bool manual;
  bool signalled;
  NamedObjectLink link;
};

struct MutexObject : KernelObject {
  MutexObject() : KernelObject(Kind::Mutex) {}
  // The last handle closed by its owning thread: the other processes get it abandoned.
  ~MutexObject() override {
    if (link.shared()) AbandonBy(CurrentThreadId());
  }
  bool Signalled(DWORD tid) const override {
    return link.shared() ? link.MutexAvailable(tid) : owner == 0 || owner == tid;
  }
  bool Consume(DWORD tid) override {
    if (owner == tid) {
      count++;
      return false;
    }
    owner = tid;
    count = 1;
    bool wasAbandoned = abandoned;
    abandoned = false;
    return wasAbandoned;
  }
  bool TryConsume(DWORD tid, bool *wasAbandoned) override {
    if (!link.shared()) return KernelObject::TryConsume(tid, wasAbandoned);
    return link.MutexTake(tid, wasAbandoned);
  }
  void Unconsume(DWORD tid) override {
    if (link.shared()) link.MutexRelease(tid);
  }
  const NamedObjectLink *Shared() const override { return link.shared() ? &link : nullptr; }
  // False when `tid` does not own it.
  bool Release(DWORD tid) {
    if (link.shared()) return link.MutexRelease(tid);
    if (owner != tid || count == 0) return false;
    if (--count == 0) owner = 0;
    return true;
  }
  // `tid` ends: what it owns is free and abandoned.
  bool AbandonBy(DWORD tid) {
    if (link.shared()) {
      if (tid == CurrentThreadId()) link.MutexAbandon(tid);  // else its end tells the others
      return false;
    }
    if (owner != tid) return false;
    owner = 0;
    count = 0;
    abandoned = true;
    return true;
  }
  DWORD owner = 0;
  DWORD count = 0;
  bool abandoned = false;
  NamedObjectLink link;
};

struct Tables {
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> handles;
  uintptr_t nextHandle = kFirstHandle;
  std::map<std::u16string, std::weak_ptr<KernelObject>> names;
  std::vector<std::weak_ptr<MutexObject>> mutexes;
  std::set<ThreadRecord *> live;
  std::vector<Waiter *> waiters;
  uint64_t waiterSeq = 0;
};

// Never destroyed: platform threads may still run while the process exits.
Tables &T() {
  static Tables *tables = new Tables;
  return *tables;
}

std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_id = 0;
thread_local ThreadRecord *t_self = nullptr;

void AbandonOwnedByLocked(DWORD tid) {
  auto &list = T().mutexes;
  bool any = false;
  for (auto it = list.begin(); it != list.end();) {
    std::shared_ptr<MutexObject> m = it->lock();
    if (!m) {
      it = list.erase(it);
      continue;
    }
    if (m->AbandonBy(tid)) any = true;
    ++it;
  }
  if (any) Kernel().changed.notify_all();
}

// Threads the platform did not start still own mutexes; they are abandoned when the
// thread ends.
struct ForeignThreadExit {
  DWORD id = 0;
  ~ForeignThreadExit() {
    if (id == 0) return;
    std::lock_guard<std::mutex> g(Kernel().lock);
    AbandonOwnedByLocked(id);
  }
};
thread_local ForeignThreadExit t_foreignExit;

bool SatisfiableLocked(const Waiter &w) {
  if (w.section) {
    auto owner = reinterpret_cast<uintptr_t>(w.section->OwningThread);
    return owner == 0 || owner == w.tid;
  }
  if (w.all) {
    for (const auto &o : *w.objects)
      if (!o->Signalled(w.tid)) return false;
    return true;
  }
  for (const auto &o : *w.objects)
    if (o->Signalled(w.tid)) return true;
  return false;
}

// A platform thread other than `self` that may still change some object's state.
bool AnyOtherThreadRunnableLocked(const ThreadRecord *self) {
  for (ThreadRecord *r : T().live) {
    if (r == self || r->exited || r->parked) continue;
    if (!r->blocked) return true;
    if (r->suspendCount == 0 && r->waiter && SatisfiableLocked(*r->waiter)) return true;
  }
  return false;
}

bool EarliestDeadlineLocked(const Waiter &me) {
  for (const Waiter *w : T().waiters) {
    if (w == &me || w->deadline == kNoDeadline) continue;
    if (w->self && w->self->suspendCount > 0) continue;
    if (w->deadline < me.deadline || (w->deadline == me.deadline && w->seq < me.seq)) return false;
  }
  return true;
}

class WaiterScope {
 public:
  explicit WaiterScope(Waiter &w) : w_(w) {
    w.seq = ++T().waiterSeq;
    T().waiters.push_back(&w);
    if (w.self) w.self->waiter = &w;
  }
  ~WaiterScope() {
    auto &list = T().waiters;
    list.erase(std::remove(list.begin(), list.end(), &w_), list.end());
    if (w_.self) {
      w_.self->waiter = nullptr;
      w_.self->blocked = false;
      w_.self->parked = false;
    }
  }
  WaiterScope(const WaiterScope &) = delete;
  WaiterScope &operator=(const WaiterScope &) = delete;

 private:
  Waiter &w_;
};

void MarkLocked(ThreadRecord *self, bool blocked, bool parked) {
  if (!self) return;
  if (self->blocked != blocked || self->parked != parked) {
    self->blocked = blocked;
    self->parked = parked;
    Kernel().changed.notify_all();
  }
}

std::chrono::milliseconds SliceFor(uint64_t deadline) {
  constexpr uint64_t kMaxSliceMs = 50;  // also picks up a change of clock mode
  if (ClockGetMode() == ClockMode::Virtual) return std::chrono::milliseconds(1);
  if (deadline == kNoDeadline) return std::chrono::milliseconds(kMaxSliceMs);
  uint64_t now = ClockNowMs();
  uint64_t left = deadline > now ? ClockToWallMs(deadline - now) + 1 : 1;
  return std::chrono::milliseconds(std::min(left, kMaxSliceMs));
}

// Satisfies the wait of `w`, which SatisfiableLocked found satisfiable; false when an
// object that other processes share was taken meanwhile (nothing is taken then).
bool TakeLocked(const std::vector<std::shared_ptr<KernelObject>> &objects, const Waiter &w, DWORD *result) {
  DWORD count = static_cast<DWORD>(objects.size());
  bool abandoned = false;
  if (!w.all) {
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->TryConsume(w.tid, &abandoned)) {
        *result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        return true;
      }
    }
    return false;
  }
  // The shared objects first: they alone can fail, and are given back when one does.
  std::vector<bool> gotAbandoned(count, false);
  std::vector<DWORD> taken;
  for (DWORD i = 0; i < count; ++i) {
    if (!objects[i]->Shared()) continue;
    bool a = false;
    if (!objects[i]->TryConsume(w.tid, &a)) {
      for (DWORD j : taken) objects[j]->Unconsume(w.tid);
      return false;
    }
    taken.push_back(i);
    gotAbandoned[i] = a;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->Shared()) continue;
    bool a = false;
    objects[i]->TryConsume(w.tid, &a);
    gotAbandoned[i] = a;
  }
  *result = WAIT_OBJECT_0;
  for (DWORD i = 0; i < count; ++i) {
    if (gotAbandoned[i]) {
      *result = WAIT_ABANDONED_0 + i;
      break;
    }
  }
  return true;
}

// Whether a process other than this one may still satisfy a wait on these objects in
// the shared virtual time (see platform/clock.h).
bool OtherProcessMaySatisfy(const std::vector<const NamedObjectLink *> &shared) {
  if (shared.empty() || !ClockIsShared()) return false;
  return std::any_of(shared.begin(), shared.end(), [](const NamedObjectLink *l) { return l->OpenElsewhere(); });
}

DWORD WaitObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;  // outlives the lock below
  KernelState &k = Kernel();
  std::unique_lock<std::mutex> lock(k.lock);
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<KernelObject> o = KernelLookupLocked(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll && std::find(objects.begin(), objects.end(), o) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  Waiter w;
  w.objects = &objects;
  w.all = waitAll != FALSE;
  w.tid = CurrentThreadId();
  w.self = t_self;
  uint64_t start = ClockNowMs();
  w.deadline = ms == INFINITE ? kNoDeadline : start + ms;
  std::vector<const NamedObjectLink *> shared;
  for (const auto &o : objects)
    if (const NamedObjectLink *link = o->Shared()) shared.push_back(link);
  WaiterScope scope(w);
  for (;;) {
    uint32_t seen = shared.empty() ? 0 : shared[0]->Sequence();
    bool suspended = w.self && w.self->suspendCount > 0;
    if (!suspended) {
      DWORD result = WAIT_FAILED;
      if (SatisfiableLocked(w) && TakeLocked(objects, w, &result)) {
        k.changed.notify_all();
        return result;
      }
      if (w.deadline != kNoDeadline) {
        uint64_t now = ClockNowMs();
        if (now >= w.deadline) return WAIT_TIMEOUT;
        if (ClockGetMode() == ClockMode::Virtual && !AnyOtherThreadRunnableLocked(w.self) &&
            EarliestDeadlineLocked(w) && !OtherProcessMaySatisfy(shared)) {
          ClockAdvance(w.deadline - now);
          k.changed.notify_all();
          return WAIT_TIMEOUT;
        }
      }
    }
    MarkLocked(w.self, !suspended, suspended);
    std::chrono::milliseconds slice = SliceFor(w.deadline);
    if (shared.empty() || suspended) {
      k.changed.wait_for(lock, slice);
    } else if (shared.size() == 1 && objects.size() == 1) {
      // Another process's change wakes the futex at once, one of this process's too.
      lock.unlock();
      shared[0]->WaitChange(seen, static_cast<uint64_t>(slice.count()));
      lock.lock();
    } else {
      // Changes here wake the condition at once; the other processes' are seen within a slice.
      k.changed.wait_for(lock, std::min(slice, kSharedPollSlice));
    }
  }
}

std::u16string NameOf(LPCWSTR name) {
  std::u16string s;
  if (name)
    while (*name) s.push_back(*name++);
  return s;
}

std::u16string NameOfA(LPCSTR name) {
  std::u16string s;
  if (!name || !*name) return s;
  int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (n <= 0) return s;
  s.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, name, -1, s.data(), n);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// An object name may hold a backslash only after the namespace it is made in; any other
// names a directory of objects that does not exist.
bool NameHasPath(const std::u16string &name) {
  std::u16string_view rest(name);
  for (std::u16string_view space : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
    if (rest.substr(0, space.size()) == space) {
      rest.remove_prefix(space.size());
      break;
    }
  return rest.find(u'\\') != std::u16string_view::npos;
}

// Creates an object, or opens the one of the same name (ERROR_ALREADY_EXISTS).
template <typename Make>
HANDLE CreateNamed(const std::u16string &name, KernelObject::Kind kind, Make make) {
  if (name.size() > kMaxObjectName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  if (NameHasPath(name)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::shared_ptr<KernelObject> object;
  std::lock_guard<std::mutex> g(Kernel().lock);
  try {
    if (!name.empty()) {
      auto it = T().names.find(name);
      if (it != T().names.end()) {
        if (std::shared_ptr<KernelObject> existing = it->second.lock()) {
          if (existing->kind() != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
          }
          HANDLE h = KernelInsertLocked(existing);
          if (h) SetLastError(ERROR_ALREADY_EXISTS);
          return h;
        }
        T().names.erase(it);
      }
    }
    object = make();
    if (!object) return nullptr;  // make() set the error
    HANDLE h = KernelInsertLocked(object);
    if (!h) return nullptr;
    if (!name.empty()) T().names[name] = object;
    SetLastError(ERROR_SUCCESS);
    return h;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HANDLE OpenNamed(const std::u16string &name, KernelObject::Kind kind) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (NameHasPath(name)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(Kernel().lock);
  auto it = T().names.find(name);
  std::shared_ptr<KernelObject> existing;
  if (it != T().names.end()) existing = it->second.lock();
  if (!existing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (existing->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return KernelInsertLocked(existing);
}

template <typename Object>
std::shared_ptr<Object> LookupKindLocked(HANDLE h, KernelObject::Kind kind) {
  std::shared_ptr<KernelObject> o = KernelLookupLocked(h);
  if (!o || o->kind() != kind) return nullptr;
  return std::static_pointer_cast<Object>(o);
}

HANDLE CreateMutexNamed(const std::u16string &name, BOOL initialOwner) {
  DWORD tid = CurrentThreadId();
  bool elsewhere = false;
  HANDLE h = CreateNamed(name, KernelObject::Kind::Mutex, [&]() -> std::shared_ptr<MutexObject> {
    auto m = std::make_shared<MutexObject>();
    if (!name.empty() && !m->link.Attach(name, NamedObjectLink::Kind::Mutex, false, false, &elsewhere)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // An existing mutex is opened as it stands: no initial ownership.
    bool abandoned = false;
    if (initialOwner && !elsewhere) m->TryConsume(tid, &abandoned);
    auto &list = T().mutexes;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto &w) { return w.expired(); }),
               list.end());
    list.push_back(m);
    return m;
  });
  if (h && elsewhere) SetLastError(ERROR_ALREADY_EXISTS);
  return h;
}

HANDLE CreateEventNamed(const std::u16string &name, BOOL manual, BOOL initial) {
  bool elsewhere = false;
  HANDLE h = CreateNamed(name, KernelObject::Kind::Event, [&]() -> std::shared_ptr<EventObject> {
    auto e = std::make_shared<EventObject>(manual != FALSE, initial != FALSE);
    if (!name.empty() &&
        !e->link.Attach(name, NamedObjectLink::Kind::Event, manual != FALSE, initial != FALSE, &elsewhere)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return e;
  });
  if (h && elsewhere) SetLastError(ERROR_ALREADY_EXISTS);
  return h;
}

// A name that only another process holds opens as this process's view of it.
template <typename Create>
HANDLE OpenShared(const std::u16string &name, KernelObject::Kind kind, Create create) {
  HANDLE h = OpenNamed(name, kind);
  if (h || GetLastError() != ERROR_FILE_NOT_FOUND || !NamedMutexHeldElsewhere(name)) return h;
  h = create();
  if (h && GetLastError() != ERROR_ALREADY_EXISTS) {
    CloseHandle(h);  // the other holder went away meanwhile
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

HANDLE OpenMutexNamed(const std::u16string &name) {
  return OpenShared(name, KernelObject::Kind::Mutex, [&] { return CreateMutexNamed(name, FALSE); });
}

HANDLE OpenEventNamed(const std::u16string &name) {
  return OpenShared(name, KernelObject::Kind::Event, [&] { return CreateEventNamed(name, FALSE, FALSE); });
}

}  // namespace

KernelState &Kernel() {
  static KernelState *state = new KernelState;
  return *state;
}

void KernelNotify() { Kernel().changed.notify_all(); }

HANDLE KernelInsertLocked(std::shared_ptr<KernelObject> object) {
  Tables &t = T();
  try {
    uintptr_t value = t.nextHandle;
    t.nextHandle += 4;
    t.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HANDLE KernelInsert(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> g(Kernel().lock);
  return KernelInsertLocked(std::move(object));
}

std::shared_ptr<KernelObject> KernelLookupLocked(HANDLE handle) {
  auto it = T().handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == T().handles.end()) return nullptr;
  return it->second;
}

DWORD NewThreadId() { return g_nextThreadId.fetch_add(4); }

DWORD CurrentThreadId() {
  if (t_id == 0) {
    t_id = NewThreadId();
    t_foreignExit.id = t_id;
  }
  return t_id;
}

ThreadRecord *CurrentPlatformThread() { return t_self; }

void SetCurrentPlatformThread(ThreadRecord *record) {
  t_self = record;
  t_id = record ? record->id : 0;
}

void ThreadStartedLocked(ThreadRecord *record) { T().live.insert(record); }

void ThreadExitedLocked(ThreadRecord *record) {
  record->exited = true;
  record->blocked = false;
  record->parked = false;
  T().live.erase(record);
  AbandonOwnedByLocked(record->id);
  Kernel().changed.notify_all();
}

void ParkWhileSuspended(std::unique_lock<std::mutex> &lock) {
  ThreadRecord *self = t_self;
  if (!self) return;
  while (self->suspendCount > 0) {
    MarkLocked(self, false, true);
    Kernel().changed.wait(lock);
  }
  MarkLocked(self, false, false);
}

void ThreadSafePoint() {
  if (!t_self) return;
  std::unique_lock<std::mutex> lock(Kernel().lock);
  ParkWhileSuspended(lock);
}

size_t KernelOpenHandleCount() {
  std::lock_guard<std::mutex> g(Kernel().lock);
  return T().handles.size();
}

size_t KernelLiveThreadCount() {
  std::lock_guard<std::mutex> g(Kernel().lock);
  return T().live.size();
}

}  // namespace platform

using platform::Kernel;
using platform::KernelObject;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
  return platform::CreateEventNamed(platform::NameOf(lpName), bManualReset, bInitialState);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName) {
  return platform::CreateEventNamed(platform::NameOfA(lpName), bManualReset, bInitialState);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  return platform::OpenEventNamed(platform::NameOf(lpName));
}

static BOOL SetEventState(HANDLE hEvent, bool signalled) {
  std::shared_ptr<platform::EventObject> e;
  std::lock_guard<std::mutex> g(Kernel().lock);
  e = platform::LookupKindLocked<platform::EventObject>(hEvent, KernelObject::Kind::Event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Set(signalled);
  if (signalled) Kernel().changed.notify_all();
  return TRUE;
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true); }
BOOL WINAPI ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  return platform::CreateMutexNamed(platform::NameOf(lpName), bInitialOwner);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  return platform::CreateMutexNamed(platform::NameOfA(lpName), bInitialOwner);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  return platform::OpenMutexNamed(platform::NameOf(lpName));
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
  return platform::OpenMutexNamed(platform::NameOfA(lpName));
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  DWORD tid = platform::CurrentThreadId();
  std::shared_ptr<platform::MutexObject> m;
  std::lock_guard<std::mutex> g(Kernel().lock);
  m = platform::LookupKindLocked<platform::MutexObject>(hMutex, KernelObject::Kind::Mutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->Release(tid)) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  Kernel().changed.notify_all();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return platform::WaitObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
  return platform::WaitObjects(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  std::shared_ptr<KernelObject> dropped;  // released after the lock
  std::lock_guard<std::mutex> g(Kernel().lock);
  auto &handles = platform::T().handles;
  auto it = handles.find(reinterpret_cast<uintptr_t>(hObject));
  if (it == handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dropped = std::move(it->second);
  handles.erase(it);
  return TRUE;
}

// Critical sections keep their state in the record itself (owner id, recursion), so
// they need no allocation and no DeleteCriticalSection to be clean.
namespace {

bool TryTakeLocked(LPCRITICAL_SECTION cs, DWORD tid) {
  auto owner = reinterpret_cast<uintptr_t>(cs->OwningThread);
  if (owner == tid) {
    cs->RecursionCount++;
    return true;
  }
  if (owner != 0) return false;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid));
  cs->RecursionCount = 1;
  cs->LockCount = 0;
  return true;
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  std::lock_guard<std::mutex> g(Kernel().lock);
  memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
  lpCriticalSection->LockCount = -1;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                  DWORD dwSpinCount) {
  InitializeCriticalSection(lpCriticalSection);
  if (lpCriticalSection) lpCriticalSection->SpinCount = dwSpinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  DWORD tid = platform::CurrentThreadId();
  std::unique_lock<std::mutex> lock(Kernel().lock);
  if (TryTakeLocked(lpCriticalSection, tid)) return;
  platform::Waiter w;
  w.section = lpCriticalSection;
  w.tid = tid;
  w.self = platform::CurrentPlatformThread();
  platform::WaiterScope scope(w);
  platform::MarkLocked(w.self, true, false);
  while (!TryTakeLocked(lpCriticalSection, tid)) Kernel().changed.wait(lock);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return FALSE;
  DWORD tid = platform::CurrentThreadId();
  std::lock_guard<std::mutex> g(Kernel().lock);
  return TryTakeLocked(lpCriticalSection, tid) ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  DWORD tid = platform::CurrentThreadId();
  std::lock_guard<std::mutex> g(Kernel().lock);
  if (reinterpret_cast<uintptr_t>(lpCriticalSection->OwningThread) != tid ||
      lpCriticalSection->RecursionCount <= 0)
    return;  // not the owner: leave the section as it is
  if (--lpCriticalSection->RecursionCount == 0) {
    lpCriticalSection->OwningThread = nullptr;
    lpCriticalSection->LockCount = -1;
    Kernel().changed.notify_all();
  }
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  std::lock_guard<std::mutex> g(Kernel().lock);
  memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
}
