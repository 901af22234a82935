// The programs' handle on one printer of the spooler: printer data, RAW jobs, the
// driver's name and help file. Every operation opens the printer and closes it again.
#pragma once

#include <tchar.h>
#include <windows.h>
#include <winreg.h>
#include <winspool.h>

#include <string>
#include <vector>

typedef std::basic_string<TCHAR> TSTRING;

// Generic text as 16-bit text (the ANSI code page in the 8-bit build).
std::u16string WideOf(LPCTSTR text);

class CPrinter {
 public:
  explicit CPrinter(LPCTSTR printerName);
  virtual ~CPrinter();
  CPrinter(const CPrinter &) = delete;
  CPrinter &operator=(const CPrinter &) = delete;

  BOOL Open(HANDLE *handle, BOOL fullAccess);
  // The value's bytes followed by a NUL, in the result buffer (valid until the next
  // operation on this object); null when the value cannot be read. With fullAccess and
  // refresh the value is deleted first, so the language monitor answers afresh.
  LPSTR GetPrinterData(LPCTSTR valueName, BOOL fullAccess, BOOL refresh);
  // No bytes or length 0 deletes the value.
  BOOL SetPrinterData(LPCTSTR valueName, const BYTE *bytes, DWORD length);
  BOOL DeletePrinterValue(HANDLE printer, LPCTSTR valueName);
  // One RAW job named "Support Services".
  BOOL SendRawJob(const BYTE *bytes, DWORD length);
  BOOL WriteJobData(HANDLE printer, const BYTE *bytes, DWORD length);
  LPCTSTR GetDriverName();
  BOOL GetDriverHelpPath(TSTRING &path);
  // maker: the maker name of the registry key; null for the package's own.
  BOOL GetHelpFile(TSTRING &path, LPCTSTR maker);

  LPCTSTR GetPrinterName() const { return m_printerName.c_str(); }

 protected:
  // Sizes the result buffer without throwing.
  BOOL SizeBuffer(size_t bytes);
  // The driver record of `level` in the result buffer; `printer` is open.
  BOOL ReadDriver(HANDLE printer, DWORD level);

  TSTRING m_printerName;
  std::vector<BYTE> m_buffer;
};
