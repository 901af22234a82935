// The language monitor's road to the printer (the port monitor's WritePort/ReadPort and
// the USB vendor commands) and to printer data.
#pragma once

#include <windows.h>

#include <vector>

#include "data.h"
#include "lm_port.h"

namespace vorenlm {

inline constexpr DWORD TRANSPORT_READ_SIZE = 520;
inline constexpr DWORD TRANSPORT_DEVICE_ID_SIZE = 519;
inline constexpr DWORD TRANSPORT_VENDOR_HEAD = 3;  // vendor request byte and value word
// The most one reply may take: its data are bounded by CDataZRQ::MAX_REPLY, each part adds
// its framing. A device that sends on past this loses the exchange and the port is free again.
inline constexpr DWORD TRANSPORT_REPLY_MAX =
    (CDataZRQ::MAX_REPLY / (ZRQ_PART_SIZE - ZRQ_REPLY_DATA_OFFSET - 2) + 2) * ZRQ_PART_SIZE;

class CPrinterData {
 public:
  CPrinterData() = default;
  CPrinterData(const CPrinterData &) = delete;
  CPrinterData &operator=(const CPrinterData &) = delete;
  virtual ~CPrinterData();

  virtual BOOL Send(LM_PORT *port, CData *object);
  virtual BOOL Receive(LM_PORT *port, CData *object);

  BOOL Exchange(LM_PORT *port, CData *object);
  BOOL SendVendorCommand(LM_PORT *port, const BYTE *bytes, DWORD count);
  // The value's bytes followed by one zero byte, valid until the next use of this
  // object; null when the printer or the value cannot be read.
  const BYTE *ReadPrinterData(LPCWSTR printer, LPCWSTR value, DWORD *size = nullptr);

 private:
  std::vector<BYTE> m_buffer;
};

}  // namespace vorenlm
