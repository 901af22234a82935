// One printer command through the language monitor: the command goes as a control
// packet through the spooler's bidi interface (schema "\Printer.Brelk.Passthrough"),
// or on Windows NT 4.0 and 2000 through the printer data "PassthroughIn" and
// "PassthroughOut/<printer>"; the reply packet's data are handed back.
#pragma once

#include <bidispl.h>

#include <vector>

#include "packet.h"
#include "printer.h"

class CPassthrough : public CPrinter {
 public:
  explicit CPassthrough(LPCTSTR printerName);
  ~CPassthrough() override;

  // Exchanges one packet; the reply (when wanted) stays valid until the next exchange.
  virtual BOOL SendRecvBidi(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength);
  virtual BOOL SendRecvPrinterData(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength);

  // The reply data (when wanted) lie in the result buffer, followed by zero bytes.
  BOOL SendCommand(DWORD command, DWORD subCommand, DWORD arg1, DWORD arg2, DWORD payloadLength,
                   const BYTE *payload, BYTE **replyData, DWORD *replyLength);
  BOOL SendRecv(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength);

 protected:
  void FreeReply();
  void Unbind();

  BYTE *m_reply = nullptr;  // CoTaskMemAlloc
  BOOL m_bidi = TRUE;
  IBidiSpl *m_spl = nullptr;
  IBidiRequest *m_request = nullptr;
};

class CPassthroughLanguage : public CPassthrough {
 public:
  explicit CPassthroughLanguage(LPCTSTR printerName);
  ~CPassthroughLanguage() override;

  BOOL GetLanguage(WORD *languageId);
  BOOL SetLanguage(WORD languageId);
  BOOL GetLanguages(std::vector<TSTRING> *names, std::vector<WORD> *ids);
};
