// Passthrough values: command bytes a program hands over, sent to the printer unchanged
// (PassthroughOut) or wrapped into a control packet (PassthroughAPDU), reached through the
// bidi schemas or through the printer data PassthroughIn.
#pragma once

#include <windows.h>
#include <winsplp.h>

#include <vector>

#include "bidi_container.h"
#include "data.h"
#include "data_settings.h"

namespace vorenlm {

// The printer-data value that carries a request as hex text.
inline constexpr WCHAR PASSTHROUGH_IN_VALUE[] = u"PassthroughIn";
// No packet of the printer is longer than a 12-bit body and its frame.
inline constexpr DWORD PASSTHROUGH_MAX_REQUEST = ZRQ_LENGTH_MASK + ZRQ_FRAME_OVERHEAD;

// Decodes the hex text of PassthroughIn: two characters a byte, each pair read by strtol
// in base 16; an odd last character is dropped. FALSE when the text is longer than any
// request can be.
BOOL PassthroughDecodeHex(const char *text, size_t length, std::vector<BYTE> &bytes);

class CDataPassthrough : public CData, public CBidiValue {
 public:
  CDataPassthrough();

  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  BOOL SetSentCount(DWORD count) override;
  DWORD GetReceiveMethod() override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;

  // A bidi request entry: BIDI_NULL carries no bytes, BIDI_BLOB the request (not copied;
  // it must outlive the exchange); any other type is refused.
  BOOL SetBidiRequest(const BIDI_REQUEST_DATA &entry, BOOL replyExpected) override;
  // The reply text: every reply byte as two upper-case hex digits.
  virtual BOOL FormatHex();

  // The reply of the last exchange: all reads as they came (PassthroughOut) or the data
  // of the reply packets (PassthroughAPDU).
  const BYTE *GetReplyBytes(DWORD &size) override;
  const std::vector<BYTE> &GetReply() const { return m_reply; }
  BOOL IsReplyExpected() const { return m_replyExpected != 0; }
  // A printer-data request (PassthroughIn of the named printer) rather than a bidi one.
  BOOL UsesPrinterData() const { return m_callerBytes == nullptr && !m_printer.GetName().empty(); }
  CRequestPrinter &RequestPrinter() { return m_printer; }

 protected:
  // The bytes of the request, from the caller or decoded from PassthroughIn; FALSE (and
  // nothing to send) when there are none.
  BOOL GetRequestBytes(const BYTE *&bytes, DWORD &count);
  BOOL AddReply(const BYTE *bytes, DWORD size);
  BOOL Failed(DWORD error);

  const BYTE *m_callerBytes = nullptr;
  DWORD m_callerCount = 0;
  std::vector<BYTE> m_reply;
  std::vector<BYTE> m_decoded;
  CRequestPrinter m_printer;
  int m_replyExpected = TRUE;

 private:
  BOOL m_failed = FALSE;
};

// PassthroughAPDU: a ZRQ_COMMAND with its payload, sent as a control packet; the reply is
// the data of the reply packets.
class CDataPassthroughSPacket : public CDataPassthrough {
 public:
  const BYTE *GetCommand(DWORD &count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;

 private:
  CPacketZRQControl m_packet;
};

}  // namespace vorenlm
