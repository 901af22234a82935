// Where the copies of a card job lie in its spool bytes. Every copy of a card (one physical
// card) opens with a key packet ("Qa") immediately followed by its copy-start packet ("Qs"
// of Length 0x8010), and runs up to the next key packet: the next copy's, or the closing
// one of its card. The printer prints and ejects a copy once its last packet came, so the
// despool sends a job on from the copy it had not sent whole, and the store records which
// copy that is. The spool bytes are outside input: a job that is not this framing
// throughout, or in which no copy starts, is one copy.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::spool {

// A job without copies of its own ends with this part: the printer has it whole only with
// its closing packet, which lies in it.
inline constexpr uint64_t kJobEndPart = 4096;

struct JOB_COPY {
  uint64_t begin = 0;    // its key packet
  uint64_t endPart = 0;  // its last packet: with it the copy is whole at the printer
  uint64_t end = 0;      // the next key packet, or the end of the job
};

struct JOB_COPIES {
  uint64_t size = 0;             // the job's bytes
  std::vector<JOB_COPY> copies;  // in job order; one for any job of at least one byte

  // The bytes before the first copy: the document's start packet, sent before any copy.
  uint64_t Preamble() const { return copies.empty() ? size : copies.front().begin; }
  uint32_t Count() const { return static_cast<uint32_t>(copies.size()); }
};

// Scans the job's `size` bytes in `fd` (read with pread, the file offset is left alone);
// false when they cannot be read, the file being shorter than that among them.
bool ScanJobCopies(int fd, uint64_t size, JOB_COPIES &out);
// The same over bytes in memory.
JOB_COPIES ScanJobCopies(const uint8_t *data, uint64_t size);

}  // namespace platform::spool
