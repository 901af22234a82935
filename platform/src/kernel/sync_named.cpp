// Named mutexes across the processes of one user's session (see sync_named.h).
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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

void NamedMutexLink::Attach(const std::u16string &name, bool *heldElsewhere) {
  *heldElsewhere = false;
  if (fd_ >= 0 || name.empty()) return;
  Guard guard;
  if (!guard.held()) return;
  std::string path = NamePath(name, true);
  if (path.empty()) return;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      close(fd);
      return;
    }
    *heldElsewhere = true;
  }
  // Under the guard nobody else locks, so the change from exclusive to shared is safe.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    *heldElsewhere = false;
    return;
  }
  fd_ = fd;
  path_ = path;
}

NamedMutexLink::~NamedMutexLink() {
  if (fd_ < 0) return;
  Guard guard;
  // The last holder removes the name file (and the session directory once empty).
  if (guard.held() && flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    unlink(path_.c_str());
    std::string dir = path_.substr(0, path_.rfind('/'));
    rmdir(dir.c_str());
  }
  close(fd_);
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
