// Packet framing of the printer: the wire layouts and the packet classes that build,
// walk and take apart packets. All multi-byte fields are little-endian.
#pragma once

#include <windows.h>

#include <vector>

namespace vorenlm {

inline constexpr WORD ZRQ_MAGIC_QG = 0x6751;  // "Qg": job data, command packets, replies
inline constexpr WORD ZRQ_MAGIC_QS = 0x7351;  // "Qs": start and status packets
inline constexpr WORD ZRQ_MAGIC_QA = 0x6151;  // "Qa": key packets of the job stream
inline constexpr WORD ZRQ_TRAILER = 0x5065;
inline constexpr WORD ZRQ_LENGTH_MASK = 0x0FFF;  // the top 4 bits carry a pad count

inline constexpr DWORD ZRQ_HEAD_SIZE = 6;
inline constexpr DWORD ZRQ_FRAME_OVERHEAD = 8;        // head and trailer
inline constexpr DWORD ZRQ_CONTROL_SIZE = 40;         // control packet without payload
inline constexpr DWORD ZRQ_CONTROL_LENGTH_BASE = 32;  // Length of a control packet without payload
inline constexpr DWORD ZRQ_MAX_CONTROL_LENGTH = 512;
inline constexpr DWORD ZRQ_MAX_PAYLOAD = ZRQ_MAX_CONTROL_LENGTH - ZRQ_CONTROL_LENGTH_BASE;  // 480
inline constexpr DWORD ZRQ_CONTROL_BUFFER = 522;
inline constexpr DWORD ZRQ_REPLY_STATUS_OFFSET = 6;
inline constexpr DWORD ZRQ_REPLY_TOTAL_OFFSET = 22;
inline constexpr DWORD ZRQ_REPLY_DATA_OFFSET = 54;
inline constexpr DWORD ZRQ_REPLY_LENGTH_BASE = 48;  // Length of a reply without data
inline constexpr DWORD ZRQ_PART_SIZE = 520;         // one read from the printer

// The command header inside a control packet; naturally aligned on its own.
struct ZRQ_COMMAND {
  DWORD Command;
  DWORD SubCommand;
  DWORD Arg1;
  DWORD Arg2;
  DWORD PayloadLength;
};

#pragma pack(push, 1)
struct ZRQ_PACKET {
  WORD Magic;
  WORD Channel;
  WORD Length;
  // body of (Length & ZRQ_LENGTH_MASK) bytes, then the WORD trailer
};

struct ZRQ_CONTROL_PACKET {
  ZRQ_PACKET Head;  // Magic Qg, Channel 0, Length = PayloadLength + 32
  DWORD One;        // 1
  DWORD Zero;       // 0
  ZRQ_COMMAND Cmd;
  BYTE Reserved[4];
  // PayloadLength bytes of payload, then the trailer
};

struct ZRQ_REPLY {
  ZRQ_PACKET Head;
  DWORD Status;  // 0 = OK
  BYTE Unused1[12];
  DWORD TotalLength;  // total data of a multi-part reply, in its first part
  BYTE Unused2[28];
  // Length - 48 bytes of data, then the trailer
};
#pragma pack(pop)

static_assert(sizeof(ZRQ_PACKET) == ZRQ_HEAD_SIZE);
static_assert(sizeof(ZRQ_COMMAND) == 20);
static_assert(sizeof(ZRQ_CONTROL_PACKET) + 2 == ZRQ_CONTROL_SIZE);
static_assert(offsetof(ZRQ_CONTROL_PACKET, Cmd) == 14);
static_assert(offsetof(ZRQ_REPLY, Status) == ZRQ_REPLY_STATUS_OFFSET);
static_assert(offsetof(ZRQ_REPLY, TotalLength) == ZRQ_REPLY_TOTAL_OFFSET);
static_assert(sizeof(ZRQ_REPLY) == ZRQ_REPLY_DATA_OFFSET);

// Little-endian field access on byte buffers (no alignment assumed).
inline WORD ZrqReadWord(const BYTE *p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD ZrqReadDword(const BYTE *p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
inline void ZrqWriteWord(BYTE *p, WORD v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
}
inline void ZrqWriteDword(BYTE *p, DWORD v) {
  for (int i = 0; i < 4; i++) p[i] = (BYTE)(v >> (8 * i));
}

class CPacket {
 public:
  virtual ~CPacket();
  virtual BOOL ParseStream(const BYTE *buffer, DWORD size, DWORD &consumed) = 0;
};

// Walks packets in a caller's buffer; it points into that buffer and owns nothing.
class CPacketZRQ : public CPacket {
 public:
  ~CPacketZRQ() override;
  BOOL ParseStream(const BYTE *buffer, DWORD size, DWORD &consumed) override;
  virtual BOOL CheckStatus(DWORD value);
  // 1: a whole packet starts at buffer; 0: more bytes needed; -1: not a packet.
  virtual int Parse(const BYTE *buffer, DWORD size);
  virtual BOOL IsFinal();

  const BYTE *GetPacket() const { return m_packet; }
  DWORD GetLength() const { return m_length; }
  void Clear() {
    m_packet = nullptr;
    m_length = 0;
  }

 protected:
  WORD PacketMagic() const { return ZrqReadWord(m_packet); }
  WORD PacketChannel() const { return ZrqReadWord(m_packet + 2); }
  WORD PacketLength() const { return ZrqReadWord(m_packet + 4); }

  DWORD m_length = 0;
  const BYTE *m_packet = nullptr;
};

// The job-stream walker: every key packet flips the key state and ends a walk.
class CPacketZRQEncrypt : public CPacketZRQ {
 public:
  BOOL CheckStatus(DWORD value) override;
  BOOL IsFinal() override;

  DWORD GetKeyState() const { return m_keyState; }
  void SetKeyState(DWORD state) { m_keyState = state ? 1 : 0; }

 private:
  DWORD m_keyState = 0;
};

// Builds command packets and keeps a copy of the printer's last reply part.
class CPacketZRQControl : public CPacketZRQ {
 public:
  ~CPacketZRQControl() override;
  virtual const BYTE *GetData(DWORD &size);
  virtual BOOL Build(DWORD command, DWORD subCommand, DWORD arg1, DWORD arg2, DWORD payloadLength,
                     const BYTE *payload);
  virtual BOOL Receive(const BYTE *reply, DWORD size);

  // Data still to come of a multi-part reply; 0 or less when the reply is complete.
  LONG GetRemaining() const { return m_remaining; }
  void ResetRemaining() { m_remaining = 0; }

 private:
  LONG m_remaining = 0;
  std::vector<BYTE> m_buffer;
};

// Reply data of one whole packet: null unless it is a Qg reply with Length >= 48.
const BYTE *ZrqReplyData(const BYTE *packet, DWORD &size);

}  // namespace vorenlm
