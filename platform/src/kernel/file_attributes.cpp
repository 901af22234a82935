// File attributes, so that a caller can tell a regular file from anything
// else before it opens a name it was handed.
#include <windows.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "file_handle.h"
#include "platform/path.h"
#include "platform/text.h"

namespace platform {

// The order of the tests matters. lstat reports a symbolic link itself, so a link is tested first.
// Anything that is neither a directory nor a regular file, such as a pipe, socket or device node,
// is reported as a device.
DWORD FileAttributesOfStat(const struct stat &st) {
  if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_DEVICE;
  // A regular file always carries ARCHIVE. It also gets READONLY when the owner's write bit is
  // clear: mode 0444 gives ARCHIVE|READONLY, while 0644 gives ARCHIVE alone.
  return FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

}  // namespace platform

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const size_t n = platform::WStrLenBounded(lpFileName, 32768);
  // A length that reaches the 32768 bound means no terminator was found within it, so the name is
  // refused just like an empty one.
  if (n == 0 || n == 32768) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = platform::PathToHost(std::u16string_view(lpFileName, n));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link is reported as a reparse point rather than as
  // its target.
  if (lstat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                          : ERROR_ACCESS_DENIED);
    return INVALID_FILE_ATTRIBUTES;
  }
  return platform::FileAttributesOfStat(st);
}
