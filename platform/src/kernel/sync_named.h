// Named mutexes and events across the processes of one user's session.
// $CARD_KERNEL_SESSION, when set, names the session instead (see session.h).
//
// A process that holds a name (any open handle) keeps a shared lock on a file named
// after the name's digest in the session directory. The name exists elsewhere while
// another process holds that lock; the host drops the locks of a process that ends, so
// a crashed holder frees its names. The file is also the object: a mapped record with
// the mutex's owner or the event's state under a robust process-shared lock, and a
// futex word that changes with every release and set, which waiters sleep on.
// A mutex's owning thread also holds the record's robust "owner" lock, so that the
// host tells the next waiter when that thread or its process ended without releasing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform {

struct NamedRecord;

class NamedObjectLink {
 public:
  enum class Kind : uint32_t { Mutex = 1, Event = 2 };

  NamedObjectLink() = default;
  ~NamedObjectLink();
  NamedObjectLink(const NamedObjectLink &) = delete;
  NamedObjectLink &operator=(const NamedObjectLink &) = delete;

  // Holds the name for this process. *heldElsewhere tells whether another process held
  // it already; then the object is that process's (`manual` and `initial` are the
  // event's when this process makes it). False when another process holds the name as
  // another kind of object. When the directory cannot be used safely the link stays
  // empty and the object is this process's alone.
  bool Attach(const std::u16string &name, Kind kind, bool manual, bool initial, bool *heldElsewhere);
  // Whether the object lives in the record (else in the process).
  bool shared() const { return record_ != nullptr; }
  // Whether another process holds the name now.
  bool OpenElsewhere() const;

  // Mutex, by thread `tid` of this process. Available: free, or the thread's own (an
  // owner that ended leaves it free and abandoned). Take fails only when another thread
  // took it meanwhile; *abandoned tells whether the last owner ended owning it.
  bool MutexAvailable(DWORD tid) const;
  bool MutexTake(DWORD tid, bool *abandoned);
  // False when the thread does not own it.
  bool MutexRelease(DWORD tid);
  // The thread is ending: gives up what it owns (on the owning thread only).
  void MutexAbandon(DWORD tid);

  bool EventSignalled() const;
  // Satisfies one wait: an auto-reset event resets. False when it was not signalled.
  bool EventTake();
  void EventSet(bool signalled);

  // The futex word, and a sleep until it differs from `seen` (at most `wallMs`).
  uint32_t Sequence() const;
  void WaitChange(uint32_t seen, uint64_t wallMs) const;

 private:
  int fd_ = -1;
  std::string path_;
  NamedRecord *record_ = nullptr;
};

// Whether a process other than this one holds the name (of any kind of object).
bool NamedMutexHeldElsewhere(const std::u16string &name);

}  // namespace platform
