// The job-data object: cuts the spooler's job bytes into chunks that end at packet
// boundaries, so a chunk can be held back (busy printer, password gate).
#pragma once

#include "data.h"
#include "zrq_packet.h"

namespace vorenlm {

inline constexpr DWORD PRINT_JOB_MODE_UNDECIDED = 0;
inline constexpr DWORD PRINT_JOB_MODE_PACKETS = 1;
inline constexpr DWORD PRINT_JOB_MODE_RAW = 2;
// The largest legal frame (12-bit length, head and trailer), so that a packet split
// across two spooler buffers always fits the carry.
inline constexpr DWORD PRINT_JOB_CARRY_SIZE = ZRQ_LENGTH_MASK + ZRQ_FRAME_OVERHEAD;

class CDataPrintJob : public CData {
 public:
  CDataPrintJob();
  ~CDataPrintJob() override;

  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  DWORD GetDelay() override { return 0; }
  DWORD GetSendMethod() override { return DATA_SEND_WRITE_PORT; }
  BOOL SetSentCount(DWORD count) override;
  DWORD GetReceiveMethod() override { return DATA_RECEIVE_NONE; }
  BOOL FormatResponse() override { return TRUE; }
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;
  BOOL StripResponse() override { return TRUE; }

  virtual BOOL IsIdle();
  // The caller's bytes the last feed took in, reported once.
  virtual DWORD TakeConsumed();
  // Makes the carry's bytes the chunk (the end of a job).
  virtual void RewindToCarry();
  virtual BOOL IsCopyStart();
  virtual DWORD Cut(const BYTE *bytes, DWORD size);
  virtual void Classify();

  DWORD GetChunkCount() const { return m_chunkCount; }
  DWORD GetMode() const { return m_mode; }
  DWORD GetCarryCount() const { return m_carryCount; }

 protected:
  CPacketZRQ *m_walker = nullptr;
  const BYTE *m_chunk = nullptr;
  DWORD m_chunkCount = 0;
  BYTE m_carry[PRINT_JOB_CARRY_SIZE];
  DWORD m_carryCount = 0;
  DWORD m_consumed = 0;
  DWORD m_mode = PRINT_JOB_MODE_UNDECIDED;
  DWORD m_copyState = 1;
};

class CDataPrintJobZRQ : public CDataPrintJob {
 public:
  CDataPrintJobZRQ();
  BOOL IsCopyStart() override { return m_copyState == 0; }

 protected:
  CPacketZRQ m_packet;
};

class CDataPrintJobZRQEncrypt : public CDataPrintJobZRQ {
 public:
  CDataPrintJobZRQEncrypt();
  BOOL SetRequest(LPCWSTR request) override;
  DWORD GetSendMethod() override;

 protected:
  CPacketZRQEncrypt m_encrypt;
};

}  // namespace vorenlm
