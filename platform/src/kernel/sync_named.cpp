// Named mutexes and events across the processes of one user's session (see sync_named.h).
//
// Every change of a name file (create, lock, unlock, remove) happens under an
// exclusive lock of the directory's guard file, so "try exclusive, then share"
// is one step for the other processes and a file is never removed while someone
// is about to take it.
#include "sync_named.h"

#include "session.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::string Digest(const std::u16string &name) {
  std::string bytes;
  for (char16_t c : name) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return std::string();
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < len; ++i) {
    snprintf(two, sizeof(two), "%02x", md[i]);
    hex += two;
  }
  return hex;
}

class Guard {
 public:
  Guard() {
    std::string dir = KernelUserDirectory();
    if (dir.empty()) return;
    fd_ = open((dir + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~Guard() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The name file's path in the session directory, or empty.
std::string NamePath(const std::u16string &name, bool create) {
  std::string digest = Digest(name);
  if (digest.empty()) return std::string();
  std::string dir = KernelSessionDirectory(create);
  if (dir.empty()) return std::string();
  return dir + "/" + digest;
}

}  // namespace

struct NamedRecord {
  uint64_t magic;
  uint32_t version;
  uint32_t size;
  uint32_t kind;
  uint32_t manual;
  uint32_t seq;  // futex word: moves on every release and set
  uint32_t signalled;
  pthread_mutex_t lock;   // robust; guards the fields below
  pthread_mutex_t owner;  // robust; held by the mutex's owning thread
  int32_t ownerPid;       // 0: free
  uint32_t ownerTid;
  uint32_t count;
  uint32_t abandoned;
};

namespace {

constexpr uint64_t kRecordMagic = 0x314a424f44524143ull;  // "CARDOBJ1"
constexpr uint32_t kRecordVersion = 1;

void InitRobust(pthread_mutex_t *m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

// The record's lock for one operation; a holder that died left whole fields behind.
class RecordLock {
 public:
  explicit RecordLock(NamedRecord *r) : r_(r) {
    if (pthread_mutex_lock(&r_->lock) == EOWNERDEAD) pthread_mutex_consistent(&r_->lock);
  }
  ~RecordLock() { pthread_mutex_unlock(&r_->lock); }
  RecordLock(const RecordLock &) = delete;
  RecordLock &operator=(const RecordLock &) = delete;

 private:
  NamedRecord *r_;
};

void Changed(NamedRecord *r) {
  __atomic_add_fetch(&r->seq, 1, __ATOMIC_SEQ_CST);
  syscall(SYS_futex, &r->seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool OwnedBy(const NamedRecord *r, DWORD tid) {
  return r->ownerPid == static_cast<int32_t>(getpid()) && r->ownerTid == tid && r->count > 0;
}

// Locks byte 0 for reading: an open-file-description lock, so this process's own
// temporary opens of the file neither see nor drop it.
bool MarkHolder(int fd) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

NamedRecord *MapRecord(int fd) {
  void *p = mmap(nullptr, sizeof(NamedRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<NamedRecord *>(p);
}

}  // namespace

bool NamedObjectLink::Attach(const std::u16string &name, Kind kind, bool manual, bool initial,
                             bool *heldElsewhere) {
  *heldElsewhere = false;
  if (fd_ >= 0 || name.empty()) return true;
  Guard guard;
  if (!guard.held()) return true;
  std::string path = NamePath(name, true);
  if (path.empty()) return true;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  bool elsewhere = false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      close(fd);
      return true;
    }
    elsewhere = true;
  }
  NamedRecord *r = nullptr;
  if (elsewhere) {
    // Made whole by its first holder under the guard; anything else is not ours to use.
    if (KernelFileIsPrivate(fd, sizeof(NamedRecord))) r = MapRecord(fd);
    if (r && (r->magic != kRecordMagic || r->version != kRecordVersion || r->size != sizeof(NamedRecord))) {
      munmap(r, sizeof(NamedRecord));
      r = nullptr;
    }
    if (r && r->kind != static_cast<uint32_t>(kind)) {
      munmap(r, sizeof(NamedRecord));
      close(fd);
      return false;
    }
  } else if (KernelFileIsPrivate(fd, 0) || KernelFileIsPrivate(fd, sizeof(NamedRecord))) {
    // Nobody holds it: a fresh record, whatever a holder that ended left in the file.
    if (ftruncate(fd, 0) == 0 && ftruncate(fd, sizeof(NamedRecord)) == 0) r = MapRecord(fd);
    if (r) {
      InitRobust(&r->lock);
      InitRobust(&r->owner);
      r->kind = static_cast<uint32_t>(kind);
      r->manual = manual ? 1 : 0;
      r->signalled = initial ? 1 : 0;
      r->version = kRecordVersion;
      r->size = sizeof(NamedRecord);
      r->magic = kRecordMagic;
    }
  }
  // Under the guard nobody else locks, so the change from exclusive to shared is safe.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 || (r && !MarkHolder(fd))) {
    if (r) munmap(r, sizeof(NamedRecord));
    close(fd);
    return true;
  }
  *heldElsewhere = elsewhere;
  fd_ = fd;
  path_ = path;
  record_ = r;
  return true;
}

NamedObjectLink::~NamedObjectLink() {
  if (fd_ < 0) return;
  bool owned = false;
  if (record_) {
    RecordLock g(record_);
    owned = record_->ownerPid == static_cast<int32_t>(getpid()) && record_->count > 0;
  }
  // A thread of this process still owns it: the host's list of that thread's robust
  // locks points into the mapping, which must stay until the thread ends.
  if (record_ && !owned) munmap(record_, sizeof(NamedRecord));
  Guard guard;
  // The last holder removes the name file (and the session directory once empty).
  if (guard.held() && flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    unlink(path_.c_str());
    std::string dir = path_.substr(0, path_.rfind('/'));
    rmdir(dir.c_str());
  }
  close(fd_);
}

bool NamedObjectLink::OpenElsewhere() const {
  if (fd_ < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool NamedObjectLink::MutexAvailable(DWORD tid) const {
  RecordLock g(record_);
  if (record_->ownerPid == 0 || OwnedBy(record_, tid)) return true;
  int r = pthread_mutex_trylock(&record_->owner);
  if (r == EBUSY) return false;
  // The owning thread ended without releasing (or left the fields half made).
  if (r == EOWNERDEAD) pthread_mutex_consistent(&record_->owner);
  pthread_mutex_unlock(&record_->owner);
  record_->ownerPid = 0;
  record_->ownerTid = 0;
  record_->count = 0;
  record_->abandoned = 1;
  Changed(record_);
  return true;
}

bool NamedObjectLink::MutexTake(DWORD tid, bool *abandoned) {
  *abandoned = false;
  RecordLock g(record_);
  if (OwnedBy(record_, tid)) {
    record_->count++;
    return true;
  }
  int r = pthread_mutex_trylock(&record_->owner);
  if (r == EBUSY) return false;
  if (r == EOWNERDEAD) {
    pthread_mutex_consistent(&record_->owner);
    record_->abandoned = 1;
  } else if (r != 0) {
    return false;
  }
  record_->ownerPid = static_cast<int32_t>(getpid());
  record_->ownerTid = tid;
  record_->count = 1;
  *abandoned = record_->abandoned != 0;
  record_->abandoned = 0;
  return true;
}

bool NamedObjectLink::MutexRelease(DWORD tid) {
  RecordLock g(record_);
  if (!OwnedBy(record_, tid)) return false;
  if (--record_->count == 0) {
    record_->ownerPid = 0;
    record_->ownerTid = 0;
    pthread_mutex_unlock(&record_->owner);
    Changed(record_);
  }
  return true;
}

void NamedObjectLink::MutexAbandon(DWORD tid) {
  RecordLock g(record_);
  if (!OwnedBy(record_, tid)) return;
  record_->ownerPid = 0;
  record_->ownerTid = 0;
  record_->count = 0;
  record_->abandoned = 1;
  pthread_mutex_unlock(&record_->owner);
  Changed(record_);
}

bool NamedObjectLink::EventSignalled() const {
  RecordLock g(record_);
  return record_->signalled != 0;
}

bool NamedObjectLink::EventTake() {
  RecordLock g(record_);
  if (!record_->signalled) return false;
  if (!record_->manual) record_->signalled = 0;
  return true;
}

void NamedObjectLink::EventSet(bool signalled) {
  RecordLock g(record_);
  record_->signalled = signalled ? 1 : 0;
  if (signalled) Changed(record_);
}

uint32_t NamedObjectLink::Sequence() const { return __atomic_load_n(&record_->seq, __ATOMIC_SEQ_CST); }

void NamedObjectLink::WaitChange(uint32_t seen, uint64_t wallMs) const {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(wallMs / 1000);
  ts.tv_nsec = static_cast<long>((wallMs % 1000) * 1000000);
  syscall(SYS_futex, &record_->seq, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

bool NamedMutexHeldElsewhere(const std::u16string &name) {
  if (name.empty()) return false;
  Guard guard;
  if (!guard.held()) return false;
  std::string path = NamePath(name, false);
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) unlink(path.c_str());  // left by nobody: a stale file
  close(fd);
  return held;
}

}  // namespace platform
