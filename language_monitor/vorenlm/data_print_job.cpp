#include "data_print_job.h"

#include <cstring>

namespace vorenlm {

CDataPrintJob::CDataPrintJob() = default;
CDataPrintJob::~CDataPrintJob() = default;

const BYTE *CDataPrintJob::GetCommand(DWORD &count) {
  count = m_chunkCount;
  return m_chunkCount > 0 ? m_chunk : nullptr;
}

BOOL CDataPrintJob::SetRequest(LPCWSTR) {
  m_chunk = nullptr;
  m_chunkCount = 0;
  m_consumed = 0;
  m_carryCount = 0;
  m_mode = PRINT_JOB_MODE_UNDECIDED;
  m_sentCount = 0;
  m_copyState = 1;
  if (m_walker != nullptr) m_walker->Clear();
  return TRUE;
}

BOOL CDataPrintJob::SetSentCount(DWORD count) {
  if (count > m_chunkCount) count = m_chunkCount;
  m_chunkCount -= count;
  m_chunk = m_chunkCount > 0 ? m_chunk + count : nullptr;
  m_sentCount = count;
  return TRUE;
}

BOOL CDataPrintJob::IsIdle() { return m_walker == nullptr || m_walker->GetLength() == 0; }

DWORD CDataPrintJob::TakeConsumed() {
  DWORD consumed = m_consumed;
  m_consumed = 0;
  return consumed;
}

void CDataPrintJob::RewindToCarry() {
  // The walker may still point into a spooler buffer that is gone by now.
  if (m_walker != nullptr) m_walker->Clear();
  m_chunk = m_carryCount > 0 ? m_carry : nullptr;
  m_chunkCount = m_carryCount;
  m_carryCount = 0;
}

BOOL CDataPrintJob::IsCopyStart() { return FALSE; }

DWORD CDataPrintJob::Cut(const BYTE *bytes, DWORD size) {
  if (size == 0) return 0;
  if (m_mode == PRINT_JOB_MODE_RAW || m_walker == nullptr) {
    m_mode = PRINT_JOB_MODE_RAW;
    return size;
  }
  DWORD consumed = 0;
  if (!m_walker->ParseStream(bytes, size, consumed)) {
    // Not this printer's framing: the rest of the job goes as it comes.
    m_mode = PRINT_JOB_MODE_RAW;
    m_walker->Clear();
    return size;
  }
  if (m_walker->GetPacket() == nullptr) return 0;
  m_mode = PRINT_JOB_MODE_PACKETS;
  DWORD chunk = consumed + m_walker->GetLength();
  if (chunk > size) chunk = size;
  Classify();
  return chunk;
}

void CDataPrintJob::Classify() {
  if (m_walker == nullptr || m_walker->GetPacket() == nullptr) return;
  m_copyState = m_walker->CheckStatus(0) ? 0 : 1;
}

BOOL CDataPrintJob::AppendResponse(const BYTE *bytes, DWORD size) {
  if (m_chunkCount > 0 || m_consumed > 0) return TRUE;  // the last step is not reported yet
  if (bytes == nullptr || size == 0) return TRUE;
  if (m_carryCount > 0) {
    const DWORD c = m_carryCount;
    const DWORD n = size < PRINT_JOB_CARRY_SIZE - c ? size : PRINT_JOB_CARRY_SIZE - c;
    memcpy(m_carry + c, bytes, n);
    DWORD r = Cut(m_carry, c + n);
    if (r > 0) {
      // Carry bytes after the chunk are the caller's, who offers them again.
      m_chunk = m_carry;
      m_chunkCount = r;
      m_consumed = r > c ? r - c : 0;
      m_carryCount = 0;
    } else if (c + n < PRINT_JOB_CARRY_SIZE) {
      m_carryCount = c + n;
      m_consumed = n;
    } else {
      // A full carry without a whole packet cannot hold this printer's framing: send
      // it as it is rather than lose it.
      m_mode = PRINT_JOB_MODE_RAW;
      if (m_walker != nullptr) m_walker->Clear();
      m_chunk = m_carry;
      m_chunkCount = c + n;
      m_consumed = n;
      m_carryCount = 0;
    }
    return TRUE;
  }
  DWORD r = Cut(bytes, size);
  if (r > 0) {
    m_chunk = bytes;
    m_chunkCount = r;
    m_consumed = r;
  } else {
    const DWORD n = size < PRINT_JOB_CARRY_SIZE ? size : PRINT_JOB_CARRY_SIZE;
    memcpy(m_carry, bytes, n);
    m_carryCount = n;
    m_consumed = n;
  }
  return TRUE;
}

CDataPrintJobZRQ::CDataPrintJobZRQ() { m_walker = &m_packet; }

CDataPrintJobZRQEncrypt::CDataPrintJobZRQEncrypt() { m_walker = &m_encrypt; }

BOOL CDataPrintJobZRQEncrypt::SetRequest(LPCWSTR request) {
  CDataPrintJob::SetRequest(request);
  m_encrypt.SetKeyState(0);
  return TRUE;
}

DWORD CDataPrintJobZRQEncrypt::GetSendMethod() {
  // Raw data are never command packets, whatever the walker last saw.
  if (m_mode != PRINT_JOB_MODE_PACKETS) return DATA_SEND_WRITE_PORT;
  const BYTE *packet = m_encrypt.GetPacket();
  if (packet != nullptr && ZrqReadWord(packet + 2) == 0) return DATA_SEND_VENDOR;
  return DATA_SEND_WRITE_PORT;
}

}  // namespace vorenlm
