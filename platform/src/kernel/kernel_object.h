// Kernel objects behind HANDLEs: the handle table, the one lock every object's state is
// changed under, and the thread records the waits consult. Objects are reference counted;
// a handle holds one reference, a wait holds another while it runs.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sync_named.h"

namespace platform {

class KernelObject {
 public:
  enum class Kind { Event, Mutex, Thread, Other };
  explicit KernelObject(Kind kind) : kind_(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject &) = delete;
  KernelObject &operator=(const KernelObject &) = delete;

  Kind kind() const { return kind_; }
  // Both run under the kernel lock: whether a wait by thread `tid` is satisfied now,
  // and the effect of a satisfied wait (true when it took over an abandoned mutex).
  virtual bool Signalled(DWORD tid) const = 0;
  virtual bool Consume(DWORD tid) {
    (void)tid;
    return false;
  }
  // Satisfies a wait when it can be, in one step (objects other processes change may have
  // gone between Signalled and Consume); *abandoned as Consume's result.
  virtual bool TryConsume(DWORD tid, bool *abandoned) {
    if (!Signalled(tid)) return false;
    *abandoned = Consume(tid);
    return true;
  }
  // Undoes a TryConsume of a wait for all objects that could not take the others.
  virtual void Unconsume(DWORD tid) { (void)tid; }
  // The record other processes share, or null for an object of this process alone.
  virtual const NamedObjectLink *Shared() const { return nullptr; }

 private:
  Kind kind_;
};

struct Waiter;

// A thread the platform knows. Threads made by CreateThread are "platform" threads: the
// waits count them to decide whether a virtual-time wait can still be satisfied.
struct ThreadRecord : KernelObject {
  ThreadRecord() : KernelObject(Kind::Thread) {}
  bool Signalled(DWORD) const override { return exited; }

  DWORD id = 0;
  LPTHREAD_START_ROUTINE proc = nullptr;
  LPVOID param = nullptr;
  DWORD suspendCount = 0;
  DWORD exitCode = STILL_ACTIVE;
  bool exited = false;
  bool blocked = false;  // inside a platform wait
  bool parked = false;   // stopped by a suspension
  Waiter *waiter = nullptr;  // what it waits for while blocked
};

struct KernelState {
  std::mutex lock;
  std::condition_variable changed;
};

KernelState &Kernel();
// Wakes every waiter to look again; call after any change of an object's state.
void KernelNotify();
// Adds a handle for `object`; never fails except for memory.
HANDLE KernelInsertLocked(std::shared_ptr<KernelObject> object);
HANDLE KernelInsert(std::shared_ptr<KernelObject> object);
// The object of a handle, or null (any kind when `kind` is Other).
std::shared_ptr<KernelObject> KernelLookupLocked(HANDLE handle);

// Thread bookkeeping (sync.cpp).
DWORD CurrentThreadId();
DWORD NewThreadId();
ThreadRecord *CurrentPlatformThread();  // null on threads the platform did not start
void SetCurrentPlatformThread(ThreadRecord *record);
void ThreadStartedLocked(ThreadRecord *record);
// Marks the thread ended, abandons the mutexes it owns and wakes the waiters.
void ThreadExitedLocked(ThreadRecord *record);
// Parks the calling platform thread while it is suspended; `lock` holds the kernel lock.
void ParkWhileSuspended(std::unique_lock<std::mutex> &lock);

}  // namespace platform
