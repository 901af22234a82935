// Directory and copy operations, and the system directory. The system directory is
// $CARD_SYSTEM_DIR when set (a host path), else "system32" beside the package's
// programs; it is handed out in Windows form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"
#include "windows.h"

namespace {

// Names are read up to this many characters. A name that reaches the bound has no terminator
// within it and is refused.
constexpr size_t kMaxPath = 32768;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Converts a Windows name to a host path. It returns false for a null, empty or unterminated name,
// and every caller turns that into ERROR_PATH_NOT_FOUND.
bool HostOf(LPCWSTR name, std::string &host) {
  if (name == nullptr) return false;
  size_t n = platform::WStrLenBounded(name, kMaxPath);
  if (n == 0 || n == kMaxPath) return false;
  host = platform::PathToHost(std::u16string_view(name, n));
  return true;
}

// Maps an errno to the nearest Windows error; any errno not listed becomes ERROR_GEN_FAILURE. A
// caller that wants ENOENT read as a missing directory checks for it before calling.
DWORD ErrorOf(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  std::string host;
  if (!HostOf(lpPathName, host)) return Fail(ERROR_PATH_NOT_FOUND);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // Trailing slashes were trimmed above, keeping a lone "/". ENOENT here means a parent directory
  // is missing, hence PATH_NOT_FOUND rather than FILE_NOT_FOUND.
  if (mkdir(host.c_str(), 0755) != 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorOf(errno));
  return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  std::string from, to;
  if (!HostOf(lpExistingFileName, from) || !HostOf(lpNewFileName, to)) return Fail(ERROR_PATH_NOT_FOUND);
  // O_NONBLOCK keeps the open from hanging on a FIFO. The fstat below then refuses anything that
  // is not a regular file.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return Fail(ErrorOf(errno));
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  // The copy goes to a fresh file beside the target and takes its place whole.
  size_t slash = to.rfind('/');
  // The temporary file lives in the target's directory so that link or rename stays on one file
  // system. A target without a slash puts it in the current directory: "out.txt" gives
  // ".copy-XXXXXX".
  std::string temp = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) + ".copy-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  // mkstemp replaces the XXXXXX in place, so afterwards name holds the real temporary path.
  int out = mkstemp(name.data());
  if (out < 0) {
    close(in);
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorOf(errno));
  }
  bool ok = true;
  char buffer[65536];
  // Reads until end of file and retries on EINTR. Each chunk is written out in full, looping over
  // short writes.
  for (;;) {
    ssize_t n = read(in, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buffer + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as a failure, so the inner loop cannot spin without progress.
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  int error = errno;
  close(in);
  // The copy takes the source's permission bits in place of the 0600 that mkstemp creates it with.
  fchmod(out, st.st_mode & 0777);
  // close can report a write error that was deferred until then, so a failing close fails the
  // copy.
  if (close(out) != 0) ok = false;
  if (ok && bFailIfExists) {
    // link() refuses an existing target, which rename() would replace.
    if (link(name.data(), to.c_str()) != 0) {
      error = errno;
      ok = false;
    }
    // The temporary name is removed either way. After a successful link the data lives on under
    // the target name.
    unlink(name.data());
    if (!ok) return Fail(error == EEXIST ? ERROR_FILE_EXISTS : ErrorOf(error));
    return TRUE;
  }
  // rename replaces any existing target in one step, so the target never holds a partly written
  // copy.
  if (ok && rename(name.data(), to.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    unlink(name.data());
    return Fail(ErrorOf(error));
  }
  return TRUE;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  const char *given = std::getenv("CARD_SYSTEM_DIR");
  // A relative $CARD_SYSTEM_DIR is ignored, and the default beside BinDirectory is used instead.
  std::string host = given != nullptr && given[0] == '/' ? given : platform::BinDirectory() + "/system32";
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::u16string path = platform::PathFromHost(host);
  // With a null or too-small buffer, the call returns the size needed including the terminator. On
  // success it returns the length without it: a 20-character path gives 21, then 20.
  if (lpBuffer == nullptr || uSize <= path.size()) return (UINT)path.size() + 1;
  platform::WStrCopy(lpBuffer, uSize, path.c_str());
  return (UINT)path.size();
}
