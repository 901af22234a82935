// Helpers of the language-monitor tests: packets built byte by byte, and the exchange
// of a value chain with a device that answers vendor GETs in parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data.h"
#include "zrq_packet.h"

namespace lmtest {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes &b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
inline void PutDword(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A packet with the given magic, channel and body; lengthWord overrides the Length field.
inline Bytes Packet(uint16_t magic, uint16_t channel, const Bytes &body, int lengthWord = -1) {
  Bytes b(6 + body.size() + 2);
  PutWord(b, 0, magic);
  PutWord(b, 2, channel);
  PutWord(b, 4, lengthWord >= 0 ? (uint16_t)lengthWord : (uint16_t)body.size());
  std::copy(body.begin(), body.end(), b.begin() + 6);
  PutWord(b, 6 + body.size(), 0x5065);
  return b;
}

// A body whose first u32 is word, padded with zeros to size bytes.
inline Bytes Body(uint32_t word, size_t size) {
  Bytes b(size < 4 ? 4 : size);
  PutDword(b, 0, word);
  return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One reply part: Qg, Length = 48 + data, total at offset 22.
inline Bytes ReplyPart(const Bytes &data, uint32_t total, uint16_t magic = 0x6751) {
  Bytes b(54 + data.size() + 2);
  PutWord(b, 0, magic);
  PutWord(b, 4, (uint16_t)(48 + data.size()));
  PutDword(b, 22, total);
  std::copy(data.begin(), data.end(), b.begin() + 54);
  PutWord(b, 54 + data.size(), 0x5065);
  return b;
}

// The parts a printer sends for data: full 520-byte parts, then a shorter last one.
inline std::vector<Bytes> ReplyParts(const Bytes &data) {
  std::vector<Bytes> parts;
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(464, data.size() - at);
    parts.push_back(
        ReplyPart(Bytes(data.begin() + at, data.begin() + at + n), (uint32_t)data.size()));
    at += n;
  } while (at < data.size() || parts.back().size() == 520);
  return parts;
}

inline Bytes TextBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The device as the exchange sees it: a SET of the command bytes, and GETs of parts.
struct Device {
  std::function<bool(const uint8_t *, size_t)> set;
  std::function<size_t(uint8_t *, size_t)> get;
};

struct ExchangeLog {
  std::vector<Bytes> sent;
  std::vector<uint32_t> delays;
  uint32_t reads = 0;
};

// Send and receive of one object by the vendor commands, as the port's transport does it.
inline bool ExchangeOne(Device &device, vorenlm::CData *object, ExchangeLog *log) {
  DWORD count = 0;
  const BYTE *bytes = object->GetCommand(count);
  DWORD sent = 0;
  if (bytes != nullptr && count > 0) {
    if (object->GetSendMethod() != vorenlm::DATA_SEND_VENDOR) return false;
    if (!device.set(bytes, count)) return false;
    sent = count;
    if (log) log->sent.emplace_back(bytes, bytes + count);
  }
  if (!object->SetSentCount(sent)) return false;
  if (log) log->delays.push_back(object->GetDelay());
  if (object->GetReceiveMethod() == vorenlm::DATA_RECEIVE_NONE) return true;
  if (object->GetReceiveMethod() != vorenlm::DATA_RECEIVE_VENDOR) return false;
  uint8_t buffer[521];
  for (;;) {
    size_t n = 0;
    for (int tries = 0; tries < 10 && n == 0; tries++) n = device.get(buffer, 520);
    if (n == 0) return false;
    if (log) log->reads++;
    buffer[n] = 0;
    if (!object->Parse(buffer, (DWORD)n)) return false;
    if (n < 520) return true;
  }
}

inline bool ExchangeChain(Device &device, vorenlm::CData *head, ExchangeLog *log = nullptr) {
  for (vorenlm::CData *object = head; object != nullptr; object = object->GetNext()) {
    if (!ExchangeOne(device, object, log)) return false;
  }
  return true;
}

// The reply text of a chain, as a value request returns it.
inline std::string ChainText(vorenlm::CData *head) {
  std::string text;
  for (vorenlm::CData *object = head; object != nullptr; object = object->GetNext()) {
    text += object->GetResponse();
  }
  return text;
}

// A device that answers every SET with the parts of one canned reply.
struct CannedDevice {
  std::vector<Bytes> parts;
  size_t next = 0;
  std::vector<Bytes> sets;
  Device Make() {
    return Device{[this](const uint8_t *p, size_t n) {
                    sets.emplace_back(p, p + n);
                    next = 0;
                    return true;
                  },
                  [this](uint8_t *buf, size_t cap) -> size_t {
                    if (next >= parts.size()) return 0;
                    const Bytes &part = parts[next++];
                    size_t n = std::min(cap, part.size());
                    std::copy(part.begin(), part.begin() + n, buf);
                    return n;
                  }};
  }
};

}  // namespace lmtest
