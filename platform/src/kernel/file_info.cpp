// What an open file handle is: its type, attributes, times, identity and
// size, all from the one object the handle holds, so a caller checks the
// very file it then reads.
#include <windows.h>
#include <sys/stat.h>

#include <cstdint>

#include "file_handle.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

FILETIME FileTimeOf(const struct timespec &ts) {
  const uint64_t ticks = ts.tv_sec < 0 ? 0
                                       : kUnixEpochTicks + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
                                             static_cast<uint64_t>(ts.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The file behind a handle, for a call that writes its answer to `out`.
bool StatInto(HANDLE h, const void *out, struct stat *st) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return platform::FileHandleStat(h, st);
}

}  // namespace

DWORD WINAPI GetFileType(HANDLE hFile) {
  struct stat st {};
  if (!platform::FileHandleStat(hFile, &st)) return FILE_TYPE_UNKNOWN;
  SetLastError(ERROR_SUCCESS);
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_DISK;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  struct stat st {};
  if (!StatInto(hFile, lpFileInformation, &st)) return FALSE;
  BY_HANDLE_FILE_INFORMATION &info = *lpFileInformation;
  info = BY_HANDLE_FILE_INFORMATION{};
  info.dwFileAttributes = platform::FileAttributesOfStat(st);
  // The host keeps no birth time every file system offers: the last change stands in.
  info.ftCreationTime = FileTimeOf(st.st_ctim);
  info.ftLastAccessTime = FileTimeOf(st.st_atim);
  info.ftLastWriteTime = FileTimeOf(st.st_mtim);
  info.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  const uint64_t size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size);
  info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  const uint64_t index = static_cast<uint64_t>(st.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info.nFileIndexLow = static_cast<DWORD>(index);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  struct stat st {};
  if (!StatInto(hFile, lpFileSize, &st)) return FALSE;
  lpFileSize->QuadPart = static_cast<LONGLONG>(st.st_size);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
