// Reading a magnetic track record back to its text, as the encoder's read-after-write
// check would: the bits come first bit in the least significant bit of each byte.
#include "decoder.h"

#include <algorithm>
#include <bit>

namespace printersim {

// Track 1 uses every MagFormat default unchanged.
MagFormat MagFormat::Track1() { return MagFormat{}; }

// Five-bit characters whose data value is raised by 0x30 before it becomes text; every other field
// keeps its default.
MagFormat MagFormat::Track23() {
  MagFormat f;
  f.bitsPerChar = 5;
  f.offset = 0x30;
  return f;
}

// Eight-bit characters with even parity leave seven data bits, read with the first bit most
// significant, framed by sentinels after exactly 64 leading zero bits, with no filler bytes
// tolerated before them.
MagFormat MagFormat::Format3() {
  MagFormat f;
  f.bitsPerChar = 8;
  f.parity = MagParity::Even;
  f.offset = 0;
  f.lsbFirst = false;
  f.sentinels = true;
  f.leadingZeros = 64;
  f.fillerAllowed = false;
  return f;
}

namespace {

// Compared only with the data bits of a character, so the parity bit never takes part in spotting
// a sentinel.
constexpr unsigned kSentinel = 0x7F;

// Counts set bits over the whole character, parity bit included: 0b10110 has three ones, so it
// passes Odd and fails Even.
bool ParityOk(unsigned c, MagParity parity) {
  int ones = std::popcount(c);
  return parity == MagParity::None || (parity == MagParity::Odd ? ones % 2 == 1 : ones % 2 == 0);
}

}  // namespace

bool MagDecodeTrack(const std::vector<uint8_t> &bytes, uint16_t density, const MagFormat &f, std::string &text,
                    std::string &why) {
  // Text is only filled after every check passes, so on a false return it is empty and why holds
  // the reason.
  text.clear();
  if (f.bitsPerChar < 4 || f.bitsPerChar > 8) {
    why = "format has " + std::to_string(f.bitsPerChar) + " bits per character";
    return false;
  }
  const size_t bpc = static_cast<size_t>(f.bitsPerChar), nbits = bytes.size() * 8;
  // Bit i is bit i % 8 of byte i / 8, counted from the least significant end.
  auto bit = [&](size_t i) { return (bytes[i / 8] >> (i % 8)) & 1u; };
  size_t first = 0;
  while (first < nbits && !bit(first)) ++first;
  if (first == nbits) {
    why = "no data bits";
    return false;
  }
  // A negative leadingZeros picks the count from the density: 75 gives 22, 128 gives 40, any other
  // value 62.
  size_t lead = f.leadingZeros >= 0 ? static_cast<size_t>(f.leadingZeros) : density == 75 ? 22 : density == 128 ? 40 : 62;
  if (first < lead) {
    why = "data bits begin after " + std::to_string(first) + " zero bits, before the " + std::to_string(lead) + " leading ones end";
    return false;
  }
  // Filler comes in whole zero bytes ahead of the leading zero bits.
  size_t start = f.fillerAllowed ? lead + (first - lead) / 8 * 8 : lead;

  // Characters are cut in bpc-bit groups from start, and a trailing group shorter than bpc is
  // dropped; with lead 22, the first one at bit 39 and filler allowed, start is 22 + 17 / 8 * 8 =
  // 38.
  std::vector<unsigned> chars;
  for (size_t pos = start; pos + bpc <= nbits; pos += bpc) {
    unsigned v = 0;
    for (size_t j = 0; j < bpc; ++j)
      if (bit(pos + j)) v |= 1u << (f.lsbFirst ? j : bpc - 1 - j);
    chars.push_back(v);
  }
  // With parity the top bit of each character is left out, so five bits with parity give a mask of
  // 0x0F.
  const unsigned dataMask = (1u << (f.parity == MagParity::None ? bpc : bpc - 1)) - 1;

  size_t dataEnd = 0;  // characters of text in `chars` after reordering
  if (f.sentinels) {
    // After reversing, the last group in bit order must be the start sentinel, and the end
    // sentinel is sought from there toward the earlier groups.
    std::reverse(chars.begin(), chars.end());
    if (chars.empty() || (chars[0] & dataMask) != kSentinel) {
      why = "no start sentinel";
      return false;
    }
    size_t end = 1;
    while (end < chars.size() && (chars[end] & dataMask) != kSentinel) ++end;
    if (end >= chars.size() || (f.lrc != MagLrc::None && end + 1 >= chars.size())) {
      why = "no end sentinel";
      return false;
    }
    size_t used = end + 1 + (f.lrc != MagLrc::None ? 1 : 0);
    if (std::any_of(chars.begin() + static_cast<ptrdiff_t>(used), chars.end(), [](unsigned c) { return c != 0; })) {
      why = "bits after the end of the track data";
      return false;
    }
    chars.resize(used);
    chars.erase(chars.begin());  // the start sentinel counts for nothing
    dataEnd = end - 1;           // the end sentinel stays in for the check sum
  } else {
    while (!chars.empty() && chars.back() == 0) chars.pop_back();
    if (chars.empty() || (f.lrc != MagLrc::None && chars.size() < 2)) {
      why = "no characters before the check character";
      return false;
    }
    dataEnd = chars.size() - (f.lrc != MagLrc::None ? 1 : 0);
  }
  for (size_t k = 0; k < chars.size(); ++k)
    if (!ParityOk(chars[k], f.parity)) {
      why = "parity error in character " + std::to_string(k);
      return false;
    }
  if (f.lrc != MagLrc::None) {
    // The running XOR covers the end sentinel but not the erased start sentinel, and only data
    // bits are compared with the check character.
    unsigned acc = f.lrc == MagLrc::XorFromFF ? 0xFFu : 0u;
    for (size_t k = 0; k + 1 < chars.size(); ++k) acc ^= chars[k];
    if (((acc ^ chars.back()) & dataMask) != 0) {
      why = "check character does not match";
      return false;
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t k = 0; k < dataEnd; ++k) {
    unsigned v = (chars[k] & dataMask) + f.offset;
    if (f.hexInput) {
      if (bpc > 4) text.push_back(kHex[(v >> 4) & 0xF]);
      text.push_back(kHex[v & 0xF]);
    } else {
      text.push_back(static_cast<char>(v));
    }
  }
  return true;
}

}  // namespace printersim
