// The programs' packet classes: they build one command packet and take apart the reply.
// Little-endian fields: Magic (0), Channel (2), Length (4, low 12 bits the body), body,
// trailer 0x5065; control packets carry the command record from byte 14 and the
// payload from byte 38; reply data start at byte 54.
#pragma once

#include <windows.h>

#include <vector>

inline constexpr WORD ZRQ_MAGIC_QG = 0x6751;
inline constexpr WORD ZRQ_MAGIC_QS = 0x7351;
inline constexpr WORD ZRQ_TRAILER = 0x5065;
inline constexpr DWORD ZRQ_MAX_PAYLOAD = 480;

class CPacket {
 public:
  virtual ~CPacket();
};

class CPacketZRQ : public CPacket {
 public:
  ~CPacketZRQ() override;
  // Takes a copy of the whole packet at the start of `bytes`: TRUE with `count` raised by
  // 6, or TRUE with `count` unchanged when more bytes are needed; FALSE for a bad magic.
  virtual BOOL Parse(const BYTE *bytes, DWORD length, DWORD &count);

  const BYTE *GetPacket() const { return m_packet.empty() ? nullptr : m_packet.data(); }
  int GetLength() const { return m_length; }

 protected:
  int m_length = 0;
  std::vector<BYTE> m_packet;
};

class CPacketZRQControl : public CPacketZRQ {
 public:
  ~CPacketZRQControl() override;
  // The reply data of the packet taken, or null.
  virtual const BYTE *GetData(DWORD &size);
  // A control packet; GetPacket/GetLength then give the bytes to send.
  virtual BOOL Build(DWORD command, DWORD subCommand, DWORD arg1, DWORD arg2, DWORD payloadLength,
                     const BYTE *payload);
  virtual BOOL Receive(const BYTE *reply, DWORD length);

  int GetRemaining() const { return m_remaining; }

 protected:
  int m_remaining = 0;
};
