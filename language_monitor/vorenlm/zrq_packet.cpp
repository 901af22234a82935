/*
 * Walks, builds and takes apart the printer's packets. Parse recognises one framed packet at a
 * buffer position, and ParseStream chains Parse over a run of packets until IsFinal says the run
 * ends. The job-stream walker overrides IsFinal and CheckStatus so that key packets toggle its key
 * state. CPacketZRQControl builds command packets in its own buffer; on Receive it copies a reply
 * part, walks it, and tracks how much data of a multi-part reply is still to come.
 */
#include "zrq_packet.h"

#include <new>

namespace vorenlm {

CPacket::~CPacket() = default;
CPacketZRQ::~CPacketZRQ() = default;
CPacketZRQControl::~CPacketZRQControl() = default;

static bool IsZrqMagic(WORD magic) {
  return magic == ZRQ_MAGIC_QG || magic == ZRQ_MAGIC_QS || magic == ZRQ_MAGIC_QA;
}

// More than 5 bytes are needed to read the Length word at offset 4. A body of 32 needs 32 + 8 = 40
// bytes before this returns 1; m_length counts the body and trailer but not the 6-byte head.
int CPacketZRQ::Parse(const BYTE *buffer, DWORD size) {
  if (buffer == nullptr || size <= 5) return 0;
  if (!IsZrqMagic(ZrqReadWord(buffer))) return -1;
  DWORD body = ZrqReadWord(buffer + 4) & ZRQ_LENGTH_MASK;
  if (size < body + ZRQ_FRAME_OVERHEAD) return 0;
  m_packet = buffer;
  m_length = body + 2;
  return 1;
}

// Each step skips head, body and trailer (m_length + 6). For two packets with 10-byte bodies, sum
// is 12, then 12 + 12 + 6 = 30. At the end m_packet points at the last packet parsed.
BOOL CPacketZRQ::ParseStream(const BYTE *buffer, DWORD size, DWORD &consumed) {
  Clear();
  if (size == 0) return TRUE;
  BOOL result = TRUE;
  DWORD offset = 0;
  DWORD sum = 0;
  DWORD walked = 0;
  for (;;) {
    int parsed = Parse(buffer + offset, size - offset);
    // An incomplete packet ends the walk without error. A bad magic makes the result FALSE but
    // keeps what was already walked.
    if (parsed == 0) break;
    if (parsed < 0) {
      result = FALSE;
      break;
    }
    sum += m_length;
    if (walked > 0) sum += ZRQ_HEAD_SIZE;
    walked++;
    // IsFinal runs once for each parsed packet, so the final packet is counted. In the job-stream
    // walker this call also flips the key state.
    if (IsFinal()) break;
    offset += m_length + ZRQ_HEAD_SIZE;
    if (offset >= size) break;
  }
  if (walked > 0) {
    // consumed is increased by one head size, not assigned, and only when at least one packet was
    // walked.
    consumed += ZRQ_HEAD_SIZE;
    m_length = sum;
  }
  return result;
}

BOOL CPacketZRQ::CheckStatus(DWORD value) {
  // The status DWORD at offset 6 needs at least 8 body bytes. Value 0 means an OK status on a Qs
  // packet only; any other value is compared on any magic.
  if (m_packet == nullptr || (PacketLength() & ZRQ_LENGTH_MASK) < 8) return FALSE;
  DWORD status = ZrqReadDword(m_packet + ZRQ_REPLY_STATUS_OFFSET);
  if (value == 0) return PacketMagic() == ZRQ_MAGIC_QS && status == 0;
  return status == value;
}

BOOL CPacketZRQ::IsFinal() {
  if (m_packet == nullptr) return FALSE;
  if (CheckStatus(0)) return TRUE;
  if (CheckStatus(99)) return TRUE;
  return PacketChannel() == 0;
}

// Every Qa packet flips the key state and ends the walk, so calling this twice on one packet flips
// the state back.
BOOL CPacketZRQEncrypt::IsFinal() {
  if (m_packet != nullptr && PacketMagic() == ZRQ_MAGIC_QA) {
    m_keyState = m_keyState ? 0 : 1;
    return TRUE;
  }
  return CPacketZRQ::IsFinal();
}

BOOL CPacketZRQEncrypt::CheckStatus(DWORD value) {
  if (m_packet == nullptr) return FALSE;
  // Beyond the base test, 0 matches a key packet while the key state is set, 99 matches one while
  // it is clear, and 15 depends on the key state alone.
  if (CPacketZRQ::CheckStatus(value)) return TRUE;
  bool key = PacketMagic() == ZRQ_MAGIC_QA;
  switch (value) {
    case 0:
      return key && m_keyState != 0;
    case 15:
      return m_keyState != 0;
    case 99:
      return key && m_keyState == 0;
    default:
      return FALSE;
  }
}

// A Length word with pad bits would put the data past the end of the packet: no data.
static DWORD ReplyDataLength(WORD length) {
  // Length 0x0040 (64) gives 64 − 48 = 16 bytes. 0x1040 carries pad bits above the mask and gives
  // 0.
  if (length < ZRQ_REPLY_LENGTH_BASE || length > ZRQ_LENGTH_MASK) return 0;
  return (DWORD)length - ZRQ_REPLY_LENGTH_BASE;
}

const BYTE *ZrqReplyData(const BYTE *packet, DWORD &size) {
  size = 0;
  if (packet == nullptr || ZrqReadWord(packet) != ZRQ_MAGIC_QG) return nullptr;
  WORD length = ZrqReadWord(packet + 4);
  if (length < ZRQ_REPLY_LENGTH_BASE || length > ZRQ_LENGTH_MASK) return nullptr;
  size = ReplyDataLength(length);
  return packet + ZRQ_REPLY_DATA_OFFSET;
}

const BYTE *CPacketZRQControl::GetData(DWORD &size) { return ZrqReplyData(m_packet, size); }

// The 522-byte buffer is zero-filled first. With an 8-byte payload, Length is 40, the trailer sits
// at 38 + 8 = 46, and m_length is 40 + 8 = 48.
BOOL CPacketZRQControl::Build(DWORD command, DWORD subCommand, DWORD arg1, DWORD arg2,
                              DWORD payloadLength, const BYTE *payload) {
  Clear();
  try {
    m_buffer.assign(ZRQ_CONTROL_BUFFER, 0);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  BYTE *p = m_buffer.data();
  ZrqWriteWord(p, ZRQ_MAGIC_QG);
  ZrqWriteWord(p + 2, 0);
  // The sum is taken in 64 bits so a huge payloadLength cannot wrap below the limit. At the limit
  // of 512, the 480-byte payload ends with the trailer at 518.
  ULONGLONG length = (ULONGLONG)payloadLength + ZRQ_CONTROL_LENGTH_BASE;
  ZrqWriteWord(p + 4, (WORD)length);
  if (length > ZRQ_MAX_CONTROL_LENGTH) return FALSE;
  ZrqWriteDword(p + 6, 1);
  ZrqWriteDword(p + 10, 0);
  ZrqWriteDword(p + 14, command);
  ZrqWriteDword(p + 18, subCommand);
  ZrqWriteDword(p + 22, arg1);
  ZrqWriteDword(p + 26, arg2);
  ZrqWriteDword(p + 30, payloadLength);
  ZrqWriteDword(p + 34, 0);
  if (payload != nullptr && payloadLength > 0) memcpy(p + 38, payload, payloadLength);
  ZrqWriteWord(p + 38 + payloadLength, ZRQ_TRAILER);
  m_packet = p;
  m_length = (DWORD)length + ZRQ_FRAME_OVERHEAD;
  return TRUE;
}

BOOL CPacketZRQControl::Receive(const BYTE *reply, DWORD size) {
  Clear();
  if (reply == nullptr && size > 0) return FALSE;
  try {
    // The reply is copied, so m_packet points into this object's buffer, not the caller's.
    m_buffer.assign(reply, reply + size);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  DWORD consumed = 0;
  if (!ParseStream(m_buffer.data(), size, consumed) || m_packet == nullptr) {
    Clear();
    return FALSE;
  }
  // m_length becomes the whole received size, not the walked sum.
  m_length = size;
  if (size >= ZRQ_REPLY_DATA_OFFSET) {
    // A first part reads the total at offset 22 while m_remaining is not positive, and every part
    // subtracts its own data. A total of 1000 with a 466-byte part leaves 534 for the next part.
    LONGLONG remaining = m_remaining;
    if (remaining <= 0) remaining = (LONG)ZrqReadDword(m_buffer.data() + ZRQ_REPLY_TOTAL_OFFSET);
    remaining -= ReplyDataLength(ZrqReadWord(m_buffer.data() + 4));
    m_remaining = remaining < INT32_MIN ? INT32_MIN : (LONG)remaining;
  }
  return TRUE;
}

}  // namespace vorenlm
