#include "spool_copies.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace platform::spool {
namespace {

constexpr uint16_t kMagicQg = 0x6751;
constexpr uint16_t kMagicQs = 0x7351;
constexpr uint16_t kMagicQa = 0x6151;
constexpr uint16_t kCopyStartLength = 0x8010;
constexpr size_t kHead = 6;

// Reads the 6-byte head at an offset into `head`; false when it cannot be read.
using READ_HEAD = std::function<bool(uint64_t offset, uint8_t *head)>;

JOB_COPIES WholeJob(uint64_t size) {
  JOB_COPIES out;
  out.size = size;
  if (size > 0) out.copies.push_back(JOB_COPY{0, size > kJobEndPart ? size - kJobEndPart : 0, size});
  return out;
}

// Walks the packet heads; anything that is not a whole packet of the framing makes the job
// one copy. `readable` is false when the bytes could not be read at all.
JOB_COPIES Scan(uint64_t size, const READ_HEAD &read, bool &readable) {
  readable = true;
  JOB_COPIES out;
  out.size = size;
  bool open = false, afterKey = false;
  uint64_t key = 0, last = 0;
  for (uint64_t at = 0; at < size;) {
    uint8_t head[kHead];
    if (size - at < kHead) return WholeJob(size);
    if (!read(at, head)) {
      readable = false;
      return WholeJob(size);
    }
    const uint16_t magic = static_cast<uint16_t>(head[0] | head[1] << 8);
    const uint16_t length = static_cast<uint16_t>(head[4] | head[5] << 8);
    const uint64_t packet = (length & 0xFFFu) + 8u;
    if ((magic != kMagicQg && magic != kMagicQs && magic != kMagicQa) || packet > size - at) return WholeJob(size);
    if (magic == kMagicQa) {
      if (open) {
        out.copies.back().endPart = last;
        out.copies.back().end = at;
        open = false;
      }
      key = at;
    } else if (magic == kMagicQs && length == kCopyStartLength && afterKey) {
      out.copies.push_back(JOB_COPY{key, key, size});
      open = true;
    }
    afterKey = magic == kMagicQa;
    last = at;
    at += packet;
  }
  if (open) out.copies.back().endPart = last;
  return out.copies.empty() ? WholeJob(size) : out;
}

}  // namespace

bool ScanJobCopies(int fd, uint64_t size, JOB_COPIES &out) {
  // The heads alone say nothing of a file cut inside its last packet's body: a file shorter
  // than its job cannot be sent whole.
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size) {
    out = WholeJob(size);
    return false;
  }
  // Heads are read through a window of the file, so that a card of thousands of packets
  // costs a few reads.
  constexpr size_t kWindow = 64u << 10;
  std::vector<uint8_t> window;
  uint64_t windowAt = 0;
  const auto read = [&](uint64_t offset, uint8_t *head) {
    if (offset < windowAt || offset + kHead > windowAt + window.size()) {
      window.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size - offset)));
      windowAt = offset;
      for (size_t got = 0; got < window.size();) {
        const ssize_t n = pread(fd, window.data() + got, window.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          window.clear();
          return false;
        }
        got += static_cast<size_t>(n);
      }
    }
    memcpy(head, window.data() + (offset - windowAt), kHead);
    return true;
  };
  bool readable = true;
  out = Scan(size, read, readable);
  return readable;
}

JOB_COPIES ScanJobCopies(const uint8_t *data, uint64_t size) {
  bool readable = true;
  return Scan(data ? size : 0, [data](uint64_t offset, uint8_t *head) {
    memcpy(head, data + offset, kHead);
    return true;
  }, readable);
}

}  // namespace platform::spool
