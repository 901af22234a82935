// Inside the firmware: byte access, the command packet reader and the command table.
#pragma once

#include "printersim.h"

#include <cstring>

namespace printersim::fw {

inline uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Request {
  uint32_t command = 0;
  uint32_t subCommand = 0;
  uint32_t arg1 = 0;
  uint32_t arg2 = 0;
  const uint8_t *payload = nullptr;
  size_t payloadSize = 0;
};

// Reads one control packet of exactly `len` bytes; false when the bytes are not one.
bool ParseCommandPacket(const uint8_t *data, size_t len, Request &out);

struct Context {
  Context(State &s, const Request &r, uint64_t now, bool noTags)
      : state(s), request(r), nowMs(now), missingTags(noTags) {}

  State &state;
  const Request &request;
  uint64_t nowMs;
  bool missingTags;
  uint32_t status = kStatusOk;
  std::vector<uint8_t> data;

  void Text(const std::string &text) { data.assign(text.begin(), text.end()); }
  void Fail(uint32_t why) {
    status = why;
    data.clear();
  }
};

using Handler = void (*)(Context &);

struct CommandRow {
  uint32_t command;
  uint32_t subCommand;
  const char *name;
  Handler handler;
};

// The row of a command, or null for a command the firmware does not know.
const CommandRow *FindCommand(uint32_t command, uint32_t subCommand);

}  // namespace printersim::fw
