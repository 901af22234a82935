// Small helpers shared by the simulator's tests.
#pragma once

#include "printersim/printersim.h"

#include <string>
#include <vector>

namespace simtest {

inline std::string Text(const std::vector<uint8_t> &data) { return std::string(data.begin(), data.end()); }

inline uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Sends the packet and returns the reply part by part (one GET each), until none is left.
inline std::vector<std::vector<uint8_t>> Parts(printersim::Printer &printer, const std::vector<uint8_t> &packet) {
  std::vector<std::vector<uint8_t>> parts;
  if (!printer.VendorSet(packet.data(), packet.size())) return parts;
  uint8_t buf[printersim::kMaxPart];
  while (size_t n = printer.VendorGet(buf, sizeof buf)) parts.emplace_back(buf, buf + n);
  return parts;
}

}  // namespace simtest
