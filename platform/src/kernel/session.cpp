/*
 * Finds or makes owner-only directories where one user's processes share kernel state, and checks
 * shared files. The session directory sits inside the per-user one, so creating it first needs the
 * user directory to pass the same ownership and mode test. KernelFileIsPrivate applies that test
 * to an already opened file.
 */
#include "session.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// An owner-only directory that is really ours (not a link, not another user's).
bool SafeDirectory(const std::string &path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat, not stat, so a symbolic link fails the directory test.
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string UserDirectoryPath() {
  const char *base = getenv("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is ignored.
  std::string root = (base && base[0] == '/') ? base : "/tmp";
  return root + "/card-kernel-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

}  // namespace

std::string KernelUserDirectory() {
  std::string dir = UserDirectoryPath();
  return SafeDirectory(dir) ? dir : std::string();
}

std::string KernelSessionDirectory(bool create) {
  // Without `create` the path is returned unchecked.
  std::string user = create ? KernelUserDirectory() : UserDirectoryPath();
  if (user.empty()) return user;
  std::string dir;
  const char *given = getenv("CARD_KERNEL_SESSION");
  if (given != nullptr && *given != 0 && strlen(given) <= 64 &&
      strspn(given, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == strlen(given))
    dir = user + "/x" + given;
  else
    dir = user + "/s" + std::to_string(static_cast<long>(getsid(0)));
  if (create && !SafeDirectory(dir)) return std::string();
  return dir;
}

bool KernelFileIsPrivate(int fd, size_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
         static_cast<size_t>(st.st_size) == size;
}

}  // namespace platform
