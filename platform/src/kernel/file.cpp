// Files and temporary files. A file handle is a kernel handle whose object
// holds the host descriptor, so CloseHandle closes it like any other handle.
// Sharing modes are checked between the open handles of this process.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "file_handle.h"
#include "kernel_object.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

struct FileObject;

// Every registered file object of the process, keyed by device and inode so opens by different
// paths of one file meet the same sharing checks. A multimap holds one entry per handle; entries
// are raw pointers that each object removes in its destructor under `lock`.
struct FileTable {
  std::mutex lock;
  std::multimap<std::pair<dev_t, ino_t>, FileObject *> open;
};

FileTable &Files() {
  static FileTable t;
  return t;
}

struct FileObject : platform::KernelObject {
  FileObject() : KernelObject(Kind::Other) {}
  ~FileObject() override {
    // Only objects that passed the sharing check are in the table; an open refused earlier skips
    // the search.
    if (registered) {
      std::lock_guard<std::mutex> g(Files().lock);
      // Other handles of the same file share this key, so the entry is matched by pointer.
      auto range = Files().open.equal_range(id);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == this) {
          Files().open.erase(it);
          break;
        }
    }
    // Removes the path the handle was opened by, before its descriptor closes.
    if (deleteOnClose) unlink(hostPath.c_str());
    if (fd >= 0) close(fd);
  }
  bool Signalled(DWORD) const override { return true; }

  // Stays -1 until an open succeeds, so the destructor closes only a real descriptor.
  int fd = -1;
  // Holds only the GENERIC_READ and GENERIC_WRITE bits produced by RightsOf.
  DWORD access = 0;
  DWORD share = 0;
  std::pair<dev_t, ino_t> id{};
  bool registered = false;
  bool deleteOnClose = false;
  std::string hostPath;
};

DWORD ErrorOfErrno(int e, bool creating) {
  switch (e) {
    // While creating, a missing name means a missing directory on the way, otherwise the file
    // itself.
    case ENOENT: return creating ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF: return ERROR_ACCESS_DENIED;  // a handle of a link itself reads nothing
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

bool HostName(LPCWSTR name, std::string *out) {
  if (!name) return false;
  size_t n = platform::WStrLenBounded(name, 32768);
  // Empty names and names whose length reaches the bound are refused, so at most 32767 characters
  // are converted.
  if (n == 0 || n == 32768) return false;
  *out = platform::PathToHost(std::u16string_view(name, n));
  return true;
}

// GENERIC_ALL grants both rights; any other bits grant none, so such a handle opens read-only yet
// ReadFile and WriteFile both refuse it.
DWORD RightsOf(DWORD access) {
  DWORD r = 0;
  if (access & (GENERIC_READ | GENERIC_ALL)) r |= GENERIC_READ;
  if (access & (GENERIC_WRITE | GENERIC_ALL)) r |= GENERIC_WRITE;
  return r;
}

// Whether a new handle with `access` / `share` may join the open handles of one file.
bool SharingAllowsLocked(const std::pair<dev_t, ino_t> &id, DWORD access, DWORD share) {
  // Caller holds Files().lock. Checks both ways: the new access against each open handle's share,
  // and each open handle's access against the new share. A handle opened for reading with
  // FILE_SHARE_READ refuses a new writer, and a new open with share 0 is refused while any reader
  // is open.
  auto range = Files().open.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    const FileObject *o = it->second;
    if ((access & GENERIC_READ) && !(o->share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(o->share & FILE_SHARE_WRITE)) return false;
    if ((o->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((o->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  }
  return true;
}

std::shared_ptr<FileObject> LookupFile(HANDLE h) {
  // Null when the handle is unknown or not a file; the shared_ptr keeps the object alive for the
  // caller even if the handle is closed meanwhile.
  std::lock_guard<std::mutex> g(platform::Kernel().lock);
  return std::dynamic_pointer_cast<FileObject>(platform::KernelLookupLocked(h));
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  std::string path;
  // Template files are not supported: any non-null template is a parameter error.
  if (!HostName(lpFileName, &path) || hTemplateFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD rights = RightsOf(dwDesiredAccess);
  int flags = O_CLOEXEC;
  // GENERIC_WRITE alone opens write-only; no rights open read-only.
  flags |= (rights == (GENERIC_READ | GENERIC_WRITE)) ? O_RDWR : (rights == GENERIC_WRITE ? O_WRONLY : O_RDONLY);
  bool creating = false, truncate = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; creating = true; break;
    case CREATE_ALWAYS: flags |= O_CREAT; creating = true; truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; creating = true; break;
    case TRUNCATE_EXISTING: truncate = true; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (truncate && !(rights & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  struct stat before {};
  // Sampled before the open and used only to report ERROR_ALREADY_EXISTS.
  bool existed = stat(path.c_str(), &before) == 0;
  // A read-only open never waits for a writer at the other end of a pipe; reads wait as before.
  const bool readOnly = !(rights & GENERIC_WRITE);
  const bool noFollow = (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  int fd = open(path.c_str(), flags | (readOnly ? O_NONBLOCK : 0) | (noFollow ? O_NOFOLLOW : 0), 0600);
  // With FILE_FLAG_OPEN_REPARSE_POINT a symbolic link is opened itself, through an O_PATH
  // descriptor that reads and writes nothing.
  if (fd < 0 && errno == ELOOP && noFollow && !creating) fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ErrorOfErrno(errno, creating));
    return INVALID_HANDLE_VALUE;
  }
  if (readOnly) {
    // Blocking mode is restored after the open, so reads block again.
    const int fl = fcntl(fd, F_GETFL);
    if (fl != -1 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->access = rights;
  file->share = dwShareMode;
  file->hostPath = path;
  struct stat st {};
  // Directories are refused; returning here releases the object, which closes the descriptor
  // without touching the table.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  file->id = {st.st_dev, st.st_ino};
  {
    std::lock_guard<std::mutex> g(Files().lock);
    // Checked and registered under one hold of the lock, so two opens running at once cannot both
    // pass against each other.
    if (!SharingAllowsLocked(file->id, rights, dwShareMode)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    Files().open.emplace(file->id, file.get());
    file->registered = true;
  }
  // Truncated only once sharing allowed it, so a refused open changes nothing.
  if (truncate && ftruncate(fd, 0) != 0) {
    SetLastError(ErrorOfErrno(errno, false));
    return INVALID_HANDLE_VALUE;
  }
  // Set after sharing and truncation succeeded, so an open refused before this point never deletes
  // the file when its object is released.
  file->deleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  HANDLE h = platform::KernelInsert(file);
  if (!h) return INVALID_HANDLE_VALUE;
  // ERROR_ALREADY_EXISTS is reported only for CREATE_ALWAYS and OPEN_ALWAYS on a file that
  // existed; other successes clear the last error.
  bool reportExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  // Zeroed first so every failure reports no bytes unless a later step sets the count.
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto f = LookupFile(hFile);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(f->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const BYTE *p = static_cast<const BYTE *>(lpBuffer);
  DWORD done = 0;
  // Repeats short writes and EINTR until all bytes are written; a write of zero bytes counts as a
  // full disk, and on failure the count reports what was written so far.
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = write(f->fd, p + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      SetLastError(n < 0 ? ErrorOfErrno(errno, false) : ERROR_DISK_FULL);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto f = LookupFile(hFile);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(f->access & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  BYTE *p = static_cast<BYTE *>(lpBuffer);
  DWORD done = 0;
  // Keeps reading until the buffer is full or end of file, so on a pipe it waits for all requested
  // bytes.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(f->fd, p + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      SetLastError(ErrorOfErrno(errno, false));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

namespace platform {

bool FileHandleStat(HANDLE h, struct stat *st) {
  auto f = LookupFile(h);
  // Any failure, including a failed fstat, is reported as an invalid handle.
  if (!f || fstat(f->fd, st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace platform

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  struct stat st {};
  if (!platform::FileHandleStat(hFile, &st)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // 5 GiB is 0x140000000: high part 1, returned low part 0x40000000.
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // Success is set explicitly so a caller can tell a real low part of 0xFFFFFFFF from
  // INVALID_FILE_SIZE.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  std::string path;
  if (!HostName(lpFileName, &path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st {};
  // lstat, so a symbolic link is judged and removed itself, not its target.
  if (lstat(path.c_str(), &st) != 0) {
    SetLastError(ErrorOfErrno(errno, false));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Every open handle of this file must allow FILE_SHARE_DELETE; the lock is held across the
  // unlink.
  std::lock_guard<std::mutex> g(Files().lock);
  auto range = Files().open.equal_range({st.st_dev, st.st_ino});
  for (auto it = range.first; it != range.second; ++it)
    if (!(it->second->share & FILE_SHARE_DELETE)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorOfErrno(errno, false));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char *env = getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path.
  std::string host = env && *env == '/' ? env : "/tmp";
  std::u16string p = platform::PathFromHost(host);
  if (p.empty() || p.back() != u'\\') p.push_back(u'\\');
  DWORD need = static_cast<DWORD>(p.size());
  // Too small or missing buffer: returns the length needed including the terminator; otherwise the
  // length without it. A 5-character path returns 6 for a 5-character buffer, and 5 with the text
  // for a 6-character one.
  if (!lpBuffer || nBufferLength <= need) return need + 1;
  memcpy(lpBuffer, p.data(), p.size() * sizeof(WCHAR));
  lpBuffer[need] = 0;
  return need;
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The directory is cut at MAX_PATH characters and the prefix at three.
  std::u16string dir(lpPathName, platform::WStrLenBounded(lpPathName, MAX_PATH));
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir.push_back(u'\\');
  std::u16string prefix;
  if (lpPrefixString) prefix.assign(lpPrefixString, platform::WStrLenBounded(lpPrefixString, 3));
  // Room for up to four hex digits and ".TMP" within MAX_PATH.
  if (dir.size() + prefix.size() + 8 >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  auto nameOf = [&](UINT number) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string n = dir + prefix;
    std::u16string digits;
    // Hex digits of the low 16 bits without leading zeros: 0x00A gives "A", and 0 gives no digits.
    for (UINT v = number & 0xFFFFu; v; v >>= 4) digits.insert(digits.begin(), hex[v & 0xF]);
    return n + digits + u".TMP";
  };
  auto put = [&](const std::u16string &name) {
    memcpy(lpTempFileName, name.data(), name.size() * sizeof(WCHAR));
    lpTempFileName[name.size()] = 0;
  };
  // A caller-chosen number only builds the name; no file is created. 0x12345 gives "2345.TMP" and
  // returns 0x2345.
  if (uUnique != 0) {
    put(nameOf(uUnique));
    return uUnique & 0xFFFFu;
  }
  static std::mutex lock;
  // One generator for all callers, guarded by `lock`.
  static std::mt19937 rng{std::random_device{}()};
  UINT start;
  {
    std::lock_guard<std::mutex> g(lock);
    // Start lies in 1..65535.
    start = static_cast<UINT>(rng() % 0xFFFFu) + 1;
  }
  // Exclusive creation, owner-only: a name someone else made or linked is never reused.
  for (UINT i = 0; i < 0xFFFFu; ++i) {
    // Cycles through 1..65535 and never yields 0: start 65535 with i 1 gives 1.
    UINT number = (start + i - 1) % 0xFFFFu + 1;
    std::u16string name = nameOf(number);
    int fd = open(platform::PathToHost(name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // The empty file stays in place, reserving the name for the caller.
      close(fd);
      put(name);
      return number;
    }
    // Any error other than an existing name stops the search.
    if (errno != EEXIST) {
      SetLastError(ErrorOfErrno(errno, true));
      return 0;
    }
  }
  // All 65535 names were taken.
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
