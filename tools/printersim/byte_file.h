// Bytes kept on disk rather than in memory: a file without a name, readable by this account
// alone, that is gone when it is closed. One writer appends at a time; any thread may read
// what was appended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace printersim {

class ByteFile {
 public:
  ByteFile() = default;
  ~ByteFile();
  ByteFile(const ByteFile &) = delete;
  ByteFile &operator=(const ByteFile &) = delete;

  // Makes the file in `directory`; false with a reason.
  bool Open(const std::string &directory, std::string &why);
  // Makes the file in $TMPDIR (when it names a directory by its full path), else /tmp.
  bool OpenTemporary(std::string &why);
  // False when the bytes could not be kept (also when no file could be made); every later
  // append fails as well, so that what the file holds is never a stream with a gap.
  bool Append(const uint8_t *data, size_t size);
  // Appends to `out` the bytes [offset, offset + size) of those appended; false past the end.
  bool Read(uint64_t offset, size_t size, std::vector<uint8_t> &out) const;
  uint64_t Size() const { return size_.load(std::memory_order_acquire); }
  bool Whole() const { return !failed_.load(); }

 private:
  int fd_ = -1;
  std::atomic<uint64_t> size_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace printersim
