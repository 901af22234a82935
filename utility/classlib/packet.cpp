/*
 * Builds and parses the little-endian frames described in packet.h. Build lays out one control
 * packet in a zeroed vector. Parse copies a complete frame out of received bytes once enough have
 * arrived. Receive runs Parse on a reply and keeps a remaining count across replies, and GetData
 * finds the reply data in the copied frame. Build and Parse replace m_packet; GetPacket and
 * GetData read it.
 */
#include "packet.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kHeadSize = 6;
// A frame is its body plus 8 bytes, the 6-byte head and the 2-byte trailer: a body of 40 gives a
// 48-byte frame.
constexpr DWORD kFrameOverhead = 8;
constexpr WORD kLengthMask = 0x0FFF;
// Room for the 38-byte head and record, the largest 480-byte payload and the trailer.
constexpr DWORD kControlBuffer = 522;
// A control packet's length word counts the 32 bytes from offset 6 to the payload, plus the
// payload.
constexpr DWORD kControlLengthBase = 32;
constexpr DWORD kMaxControlLength = 512;
constexpr DWORD kPayloadOffset = 38;
constexpr DWORD kReplyTotalOffset = 22;
constexpr DWORD kReplyDataOffset = 54;
// The reply's data size is its length word minus 48, the bytes from offset 6 to the data at 54.
constexpr DWORD kReplyLengthBase = 48;

WORD Read16(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Read32(const BYTE *p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
void Write16(BYTE *p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void Write32(BYTE *p, DWORD v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

CPacket::~CPacket() = default;
CPacketZRQ::~CPacketZRQ() = default;
CPacketZRQControl::~CPacketZRQControl() = default;

BOOL CPacketZRQ::Parse(const BYTE *bytes, DWORD length, DWORD &count) {
  // Fewer than 6 bytes, or none, mean "wait for more": TRUE with count unchanged.
  if (length <= kHeadSize - 1 || !bytes) return TRUE;
  WORD magic = Read16(bytes);
  if (magic != ZRQ_MAGIC_QG && magic != ZRQ_MAGIC_QS) {
    m_packet.clear();
    return FALSE;
  }
  // Only the low 12 bits count: a length word 0x1028 gives a body of 40 and needs 48 bytes.
  DWORD body = Read16(bytes + 4) & kLengthMask;
  if (length < body + kFrameOverhead) return TRUE;
  try {
    // Exactly one frame is copied; any bytes after it are left for the caller.
    m_packet.assign(bytes, bytes + body + kFrameOverhead);
  } catch (const std::bad_alloc &) {
    m_packet.clear();
    return FALSE;
  }
  m_length = static_cast<int>(body + 2);
  count += kHeadSize;
  return TRUE;
}

const BYTE *CPacketZRQControl::GetData(DWORD &size) {
  size = 0;
  // Needs at least the 54 bytes up to the data and a QG magic; other replies have no data.
  if (m_packet.size() < kReplyDataOffset || Read16(m_packet.data()) != ZRQ_MAGIC_QG) return nullptr;
  DWORD lengthWord = Read16(m_packet.data() + 4);
  // Unmasked here: a length word of 58 gives 10 data bytes at offsets 54 to 63, so the packet must
  // hold 64 bytes.
  if (lengthWord < kReplyLengthBase) return nullptr;
  DWORD data = lengthWord - kReplyLengthBase;
  // Data that would reach past the packet taken is no data.
  if (kReplyDataOffset + data > m_packet.size()) return nullptr;
  size = data;
  return m_packet.data() + kReplyDataOffset;
}

BOOL CPacketZRQControl::Build(DWORD command, DWORD subCommand, DWORD arg1, DWORD arg2, DWORD payloadLength,
                              const BYTE *payload) {
  // GetLength stays 0 unless Build reaches its end.
  m_length = 0;
  try {
    m_packet.assign(kControlBuffer, 0);
  } catch (const std::bad_alloc &) {
    m_packet.clear();
    return FALSE;
  }
  if (payloadLength > ZRQ_MAX_PAYLOAD) return FALSE;
  BYTE *p = m_packet.data();
  DWORD lengthWord = payloadLength + kControlLengthBase;
  Write16(p, ZRQ_MAGIC_QG);
  Write16(p + 2, 0);
  Write16(p + 4, static_cast<WORD>(lengthWord));
  if (lengthWord > kMaxControlLength) return FALSE;
  Write32(p + 6, 1);
  Write32(p + 10, 0);
  Write32(p + 14, command);
  Write32(p + 18, subCommand);
  Write32(p + 22, arg1);
  Write32(p + 26, arg2);
  Write32(p + 30, payloadLength);
  if (payload && payloadLength) memcpy(p + kPayloadOffset, payload, payloadLength);
  // The trailer follows the payload: with a 4-byte payload it sits at 42 and 43, and m_length is 4
  // + 32 + 8 = 44.
  Write16(p + kPayloadOffset + payloadLength, ZRQ_TRAILER);
  m_length = static_cast<int>(lengthWord + kFrameOverhead);
  return TRUE;
}

BOOL CPacketZRQControl::Receive(const BYTE *reply, DWORD length) {
  DWORD count = 0;
  m_packet.clear();
  // Parse's TRUE with count 0 means an incomplete reply, which counts as failure here.
  if (!Parse(reply, length, count) || count == 0) return FALSE;
  m_length = static_cast<int>(length);
  if (length >= kReplyDataOffset) {
    // The printer's total is taken as the signed count it is; summed wide, so that a
    // total near the bottom of the range stays there instead of wrapping.
    int64_t remaining = m_remaining;
    // A countdown at 0 or below restarts from the printer's total; example: total 1000 and length
    // word 148 give 900, and the next such reply gives 800 without rereading the total.
    if (remaining <= 0) remaining = static_cast<int32_t>(Read32(reply + kReplyTotalOffset));
    DWORD lengthWord = Read16(reply + 4);
    if (lengthWord > kReplyLengthBase) remaining -= lengthWord - kReplyLengthBase;
    m_remaining = remaining < INT32_MIN ? INT32_MIN : static_cast<int>(remaining);
  }
  return TRUE;
}
