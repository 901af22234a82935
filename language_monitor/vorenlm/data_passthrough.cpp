/*
 * Carries raw command bytes from a program to the printer and hands back the reply. A request
 * comes either from a bidi entry, whose bytes are used in place, or from a printer name whose
 * PassthroughIn value is read and hex-decoded. SetRequest or SetBidiRequest picks the source,
 * GetCommand fetches the bytes, SetSentCount reports whether anything went out, and AppendResponse
 * collects each read. CDataPassthrough turns the whole reply into upper-case hex text, while
 * CDataPassthroughSPacket wraps the request into a control packet and keeps the reply packets'
 * data as raw text.
 */
#include "data_passthrough.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace vorenlm {

BOOL PassthroughDecodeHex(const char *text, size_t length, std::vector<BYTE> &bytes) {
  bytes.clear();
  // A null text is accepted only when its length is zero.
  if (text == nullptr) return length == 0;
  // Checked before reserving, so an oversized text allocates nothing.
  if (length / 2 > PASSTHROUGH_MAX_REQUEST) return FALSE;
  try {
    bytes.reserve(length / 2);
    // The i + 1 < length test drops an odd last character: "0A1" gives the single byte 0x0A.
    for (size_t i = 0; i + 1 < length; i += 2) {
      char pair[3] = {text[i], text[i + 1], 0};
      bytes.push_back((BYTE)strtol(pair, nullptr, 16));
    }
  } catch (const std::bad_alloc &) {
    bytes.clear();
    return FALSE;
  }
  return TRUE;
}

// ---- CDataPassthrough ----

CDataPassthrough::CDataPassthrough() = default;

BOOL CDataPassthrough::Failed(DWORD error) {
  // SetSentCount sees this flag and returns FALSE without replacing the error code set here.
  m_failed = TRUE;
  SetLastError(error);
  return FALSE;
}

BOOL CDataPassthrough::SetRequest(LPCWSTR request) {
  m_sentCount = 0;
  if (request == nullptr) return TRUE;
  // Clearing the caller bytes makes GetRequestBytes read PassthroughIn of the named printer.
  m_replyExpected = TRUE;
  m_reply.clear();
  m_callerBytes = nullptr;
  m_callerCount = 0;
  std::u16string name;
  // The printer name is the text after the first "/"; without one the printer is cleared so that
  // no earlier name is used.
  if (!ValueRequestGetParameters(request, name) || name.empty()) {
    m_printer.Clear();
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  m_printer.SetName(name);
  return TRUE;
}

const BYTE *CDataPassthrough::GetReplyBytes(DWORD &size) {
  // The pointer points into m_reply and changes when the next exchange clears or extends it.
  size = (DWORD)m_reply.size();
  return m_reply.data();
}

BOOL CDataPassthrough::SetBidiRequest(const BIDI_REQUEST_DATA &entry, BOOL replyExpected) {
  m_sentCount = 0;
  m_reply.clear();
  m_callerBytes = nullptr;
  m_callerCount = 0;
  // A bidi request names no printer: nothing of an earlier printer-data request is used.
  m_printer.Clear();
  m_replyExpected = replyExpected ? TRUE : FALSE;
  switch (entry.data.dwBidiType) {
    case BIDI_NULL:
      return TRUE;
    case BIDI_BLOB:
      // A null buffer with a nonzero size is refused. A null buffer of size 0 is accepted, but it
      // leaves neither caller bytes nor a printer name, so GetRequestBytes fails later.
      if (entry.data.u.biData.pData == nullptr && entry.data.u.biData.cbBuf > 0) break;
      m_callerBytes = entry.data.u.biData.pData;
      m_callerCount = entry.data.u.biData.cbBuf;
      return TRUE;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL CDataPassthrough::GetRequestBytes(const BYTE *&bytes, DWORD &count) {
  bytes = nullptr;
  count = 0;
  if (m_callerBytes != nullptr) {
    // Caller bytes take precedence; an empty or over-long buffer fails.
    if (m_callerCount == 0 || m_callerCount > PASSTHROUGH_MAX_REQUEST) return Failed(ERROR_INVALID_PARAMETER);
    bytes = m_callerBytes;
    count = m_callerCount;
    return TRUE;
  }
  if (m_printer.GetName().empty()) return Failed(ERROR_INVALID_PARAMETER);
  // Authorization is attempted only once; if it fails, its own error code is kept.
  if (!m_printer.IsAuthorized() && !m_printer.Authorize()) return Failed(GetLastError());
  std::vector<BYTE> text;
  if (!m_printer.ReadValue(PASSTHROUGH_IN_VALUE, text)) return Failed(ERROR_INVALID_PARAMETER);
  size_t length = 0;
  while (length < text.size() && text[length] != 0) length++;
  if (!PassthroughDecodeHex((const char *)text.data(), length, m_decoded) || m_decoded.empty())
    return Failed(ERROR_INVALID_PARAMETER);
  bytes = m_decoded.data();
  count = (DWORD)m_decoded.size();
  return TRUE;
}

const BYTE *CDataPassthrough::GetCommand(DWORD &count) {
  count = 0;
  // Each exchange starts with the failure flag, reply and text cleared, so nothing from a previous
  // exchange carries over.
  m_failed = FALSE;
  m_reply.clear();
  m_text.clear();
  const BYTE *bytes = nullptr;
  if (!GetRequestBytes(bytes, count)) return nullptr;
  return bytes;
}

BOOL CDataPassthrough::SetSentCount(DWORD count) {
  m_sentCount = count;
  // Nothing to send is a failed request, also for a bidi "Set".
  if (m_failed || count == 0) {
    if (!m_failed) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DWORD CDataPassthrough::GetReceiveMethod() { return m_replyExpected ? DATA_RECEIVE_VENDOR : DATA_RECEIVE_NONE; }

BOOL CDataPassthrough::AddReply(const BYTE *bytes, DWORD size) {
  if (bytes == nullptr && size > 0) return FALSE;
  // The limit applies to the total of all reads in one exchange.
  if (m_reply.size() + size > CDataZRQ::MAX_REPLY) return FALSE;
  try {
    m_reply.insert(m_reply.end(), bytes, bytes + size);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

BOOL CDataPassthrough::AppendResponse(const BYTE *bytes, DWORD size) {
  if (!AddReply(bytes, size)) return FALSE;
  // The hex text is rebuilt from the whole reply after every read, so it always covers all reads
  // so far.
  return FormatHex();
}

BOOL CDataPassthrough::FormatHex() {
  static const char kDigits[] = "0123456789ABCDEF";
  try {
    m_text.clear();
    m_text.reserve(m_reply.size() * 2);
    for (BYTE b : m_reply) {
      // High nibble first: byte 0x3C gives "3C".
      m_text.push_back(kDigits[b >> 4]);
      m_text.push_back(kDigits[b & 15]);
    }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

// ---- CDataPassthroughSPacket ----

const BYTE *CDataPassthroughSPacket::GetCommand(DWORD &count) {
  count = 0;
  DWORD size = 0;
  const BYTE *request = CDataPassthrough::GetCommand(size);
  if (request == nullptr) return nullptr;
  // Requests shorter than the header plus four bytes are refused before any field is read.
  if (size < sizeof(ZRQ_COMMAND) + 4) {
    Failed(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ZRQ_COMMAND command;
  command.Command = ZrqReadDword(request);
  command.SubCommand = ZrqReadDword(request + 4);
  command.Arg1 = ZrqReadDword(request + 8);
  command.Arg2 = ZrqReadDword(request + 12);
  command.PayloadLength = ZrqReadDword(request + 16);
  // The sum is taken in 64 bits so a huge PayloadLength cannot wrap around; the payload must fit
  // inside the request and within ZRQ_MAX_PAYLOAD.
  if ((ULONGLONG)command.PayloadLength + sizeof(ZRQ_COMMAND) > size || command.PayloadLength > ZRQ_MAX_PAYLOAD) {
    Failed(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  m_packet.ResetRemaining();
  if (!m_packet.Build(command.Command, command.SubCommand, command.Arg1, command.Arg2, command.PayloadLength,
                      request + sizeof(ZRQ_COMMAND))) {
    Failed(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // What is sent is the built packet, not the caller's bytes.
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

BOOL CDataPassthroughSPacket::AppendResponse(const BYTE *bytes, DWORD size) {
  // A read that is not a valid packet fails the exchange.
  if (!m_packet.Receive(bytes, size)) return FALSE;
  DWORD dataSize = 0;
  const BYTE *data = m_packet.GetData(dataSize);
  if (data != nullptr && dataSize > 0) {
    // The packet's Length may claim more than the read brought.
    DWORD available = size > ZRQ_REPLY_DATA_OFFSET ? size - ZRQ_REPLY_DATA_OFFSET : 0;
    if (dataSize > available) dataSize = available;
    if (!AddReply(data, dataSize)) return FALSE;
  }
  try {
    // Unlike the base class, the reply text is the raw reply data, not hex.
    m_text.assign((const char *)m_reply.data(), m_reply.size());
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace vorenlm
