/*
 * Keeps an append-only byte stream in a file that has no name in the file system, so that a stream
 * of any size stays out of memory. Open or OpenTemporary makes the file. Append writes at the
 * recorded size with pwrite and then publishes the new size with a release store. Read checks
 * requests against Size, an acquire load, so a reader on another thread sees only bytes already
 * written. A failed append sets a flag that makes every later append fail until Open is called
 * again.
 */
#include "printersim/byte_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace printersim {

ByteFile::~ByteFile() {
  if (fd_ >= 0) close(fd_);
}

bool ByteFile::Open(const std::string &directory, std::string &why) {
  // Reopening drops the earlier file and its bytes, and resets the size and the failure flag.
  if (fd_ >= 0) close(fd_);
  size_ = 0;
  failed_ = false;
  fd_ = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors are the ones open gives when O_TMPFILE is not supported on that file system or
  // kernel.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed at once.
    std::string pattern = directory + "/bytes-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    // Unlinking at once leaves only the descriptor, so the file's space is freed on close.
    if (fd_ >= 0) unlink(pattern.c_str());
  }
  if (fd_ < 0) {
    why = "cannot make a file in " + directory + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool ByteFile::OpenTemporary(std::string &why) {
  const char *tmp = getenv("TMPDIR");
  // Only an absolute TMPDIR is used; a relative or empty one falls back to /tmp.
  return Open(tmp && *tmp == '/' ? tmp : "/tmp", why);
}

bool ByteFile::Append(const uint8_t *data, size_t size) {
  // With no file the stream is marked failed, so Whole reports false.
  if (fd_ < 0) failed_ = true;
  if (failed_) return false;
  // A relaxed load is enough here, because only the single writer changes size_.
  uint64_t at = size_.load(std::memory_order_relaxed);
  while (size > 0) {
    const ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
    // The size is published after each partial write, so readers can use bytes as soon as they are
    // on disk.
    size_.store(at, std::memory_order_release);
  }
  return true;
}

bool ByteFile::Read(uint64_t offset, size_t size, std::vector<uint8_t> &out) const {
  // The check is written as a subtraction so that offset + size cannot overflow. With 100 bytes,
  // offset 90 and size 20 fail, because 20 > 10.
  if (offset > Size() || size > Size() - offset) return false;
  const size_t start = out.size();
  out.resize(start + size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd_, out.data() + start + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // On a failed read, `out` is cut back to its length before the call.
      out.resize(start);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace printersim
