/*
 * Wraps spooler calls for the printer named at construction; each call opens its own handle
 * through Open, does its work and closes it. Data that the spooler returns by size land in
 * m_buffer, which SizeBuffer replaces with zeros on each use. Pointers from GetPrinterData and
 * GetDriverName, and the records ReadDriver reads, stay valid only until the next call that
 * resizes it. The help-file lookup tries the maker's registry key for the driver first, then the
 * help file beside the driver.
 */
#include "printer.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The first read asks for 255 bytes; the buffer holds one more for the NUL.
constexpr DWORD kFirstReadSize = 255;
constexpr DWORD kHelpFileChars = MAX_PATH;


// The part after the last backslash (all of it without one).
LPCTSTR FileNameOf(LPCTSTR path) {
  LPCTSTR name = path;
  for (LPCTSTR p = path; *p; ++p)
    if (*p == _T('\\')) name = p + 1;
  return name;
}

}  // namespace

std::u16string WideOf(LPCTSTR text) {
#ifdef UNICODE
  // A null text gives an empty string.
  return text ? std::u16string(text) : std::u16string();
#else
  if (!text || !*text) return std::u16string();
  // The count includes the NUL, which the resize drops after conversion.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
#endif
}

CPrinter::CPrinter(LPCTSTR printerName) {
  try {
    if (printerName) m_printerName = printerName;
  } catch (const std::bad_alloc &) {
    m_printerName.clear();
  }
}

CPrinter::~CPrinter() = default;

BOOL CPrinter::SizeBuffer(size_t bytes) {
  try {
    // Zero-filled; length_error covers sizes beyond what a vector can hold.
    m_buffer.assign(bytes, 0);
    return TRUE;
  } catch (const std::bad_alloc &) {
    m_buffer.clear();
    return FALSE;
  } catch (const std::length_error &) {
    m_buffer.clear();
    return FALSE;
  }
}

BOOL CPrinter::Open(HANDLE *handle, BOOL fullAccess) {
  if (!handle) return FALSE;
  *handle = nullptr;
  // Writing or deleting printer data needs full access; other calls use the printer only.
  PRINTER_DEFAULTS defaults = {nullptr, nullptr, fullAccess ? DWORD{PRINTER_ALL_ACCESS} : DWORD{PRINTER_ACCESS_USE}};
  if (!OpenPrinter(const_cast<LPTSTR>(m_printerName.c_str()), handle, &defaults)) {
    *handle = nullptr;
    return FALSE;
  }
  return TRUE;
}

LPSTR CPrinter::GetPrinterData(LPCTSTR valueName, BOOL fullAccess, BOOL refresh) {
  HANDLE printer;
  if (!valueName || !Open(&printer, fullAccess)) return nullptr;
  if (fullAccess && refresh) DeletePrinterValue(printer, valueName);
  LPSTR result = nullptr;
  DWORD type = 0, needed = 0;
  if (SizeBuffer(size_t{kFirstReadSize} + 1)) {
    DWORD e = ::GetPrinterData(printer, const_cast<LPTSTR>(valueName), &type, m_buffer.data(), kFirstReadSize, &needed);
    bool ok = e == ERROR_SUCCESS;
    // A longer value is read again at its exact size: 300 bytes fail the first read with needed
    // 300, the buffer becomes 301 bytes and byte 300 is set to 0.
    if (needed > kFirstReadSize) {
      ok = SizeBuffer(size_t{needed} + 1) &&
           ::GetPrinterData(printer, const_cast<LPTSTR>(valueName), &type, m_buffer.data(), needed, &needed) ==
               ERROR_SUCCESS &&
           needed < m_buffer.size();
    }
    if (ok) {
      // The NUL after the data lets callers read the value as a string.
      m_buffer[needed] = 0;
      result = reinterpret_cast<LPSTR>(m_buffer.data());
    }
  }
  ClosePrinter(printer);
  return result;
}

BOOL CPrinter::SetPrinterData(LPCTSTR valueName, const BYTE *bytes, DWORD length) {
  HANDLE printer;
  if (!valueName || !Open(&printer, TRUE)) return FALSE;
  BOOL ok;
  // Null or empty data delete the value instead of writing it.
  if (bytes && length)
    ok = ::SetPrinterData(printer, const_cast<LPTSTR>(valueName), REG_BINARY, const_cast<LPBYTE>(bytes), length) ==
         ERROR_SUCCESS;
  else
    ok = DeletePrinterValue(printer, valueName);
  ClosePrinter(printer);
  return ok;
}

BOOL CPrinter::DeletePrinterValue(HANDLE printer, LPCTSTR valueName) {
  // Always the wide call, whatever the text width of the program.
  if (!valueName) return FALSE;
  std::u16string name;
  try {
    name = WideOf(valueName);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return DeletePrinterDataW(printer, name.c_str()) == ERROR_SUCCESS;
}

BOOL CPrinter::SendRawJob(const BYTE *bytes, DWORD length) {
  HANDLE printer;
  if (!Open(&printer, FALSE)) return FALSE;
  // The RAW datatype makes the spooler pass the bytes to the printer without change.
  DOC_INFO_1 info = {const_cast<LPTSTR>(_T("Support Services")), nullptr, const_cast<LPTSTR>(_T("RAW"))};
  if (!StartDocPrinter(printer, 1, reinterpret_cast<LPBYTE>(&info))) {
    ClosePrinter(printer);
    return FALSE;
  }
  if (!StartPagePrinter(printer)) {
    EndDocPrinter(printer);
    ClosePrinter(printer);
    return FALSE;
  }
  // The page and document are ended even after a failed write, so no job stays open.
  BOOL ok = WriteJobData(printer, bytes, length);
  EndPagePrinter(printer);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  return ok;
}

BOOL CPrinter::WriteJobData(HANDLE printer, const BYTE *bytes, DWORD length) {
  if (!bytes && length) return FALSE;
  DWORD done = 0;
  while (done < length) {
    DWORD written = 0;
    // WritePrinter may write less than asked; the loop resumes after the written part, and zero
    // written fails instead of looping forever.
    if (!WritePrinter(printer, const_cast<BYTE *>(bytes) + done, length - done, &written) || written == 0) return FALSE;
    done += written < length - done ? written : length - done;
  }
  return TRUE;
}

BOOL CPrinter::ReadDriver(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  // This call only measures the size.
  GetPrinterDriver(printer, nullptr, level, nullptr, 0, &needed);
  if (needed == 0 || !SizeBuffer(needed)) return FALSE;
  return GetPrinterDriver(printer, nullptr, level, m_buffer.data(), needed, &needed);
}

LPCTSTR CPrinter::GetDriverName() {
  HANDLE printer;
  if (!Open(&printer, FALSE)) return nullptr;
  LPCTSTR name = nullptr;
  // pName points into m_buffer.
  if (ReadDriver(printer, 2)) name = reinterpret_cast<DRIVER_INFO_2 *>(m_buffer.data())->pName;
  ClosePrinter(printer);
  return name;
}

BOOL CPrinter::GetDriverHelpPath(TSTRING &path) {
  HANDLE printer;
  if (!Open(&printer, FALSE)) return FALSE;
  BOOL ok = FALSE;
  if (ReadDriver(printer, 3)) {
    const DRIVER_INFO_3 *info = reinterpret_cast<DRIVER_INFO_3 *>(m_buffer.data());
    if (info->pDriverPath && info->pHelpFile) {
      try {
        TSTRING driverPath = info->pDriverPath;
        size_t slash = driverPath.rfind(_T('\\'));
        // Example: driver "C:\drv\abc.dll" and help file "D:\x\abc.hlp" give "C:\drv\abc.hlp"; a
        // driver path without a backslash gives the bare file name.
        path = slash == TSTRING::npos ? TSTRING() : driverPath.substr(0, slash + 1);
        path += FileNameOf(info->pHelpFile);
        ok = TRUE;
      } catch (const std::bad_alloc &) {
        ok = FALSE;
      }
    }
  }
  ClosePrinter(printer);
  return ok;
}

BOOL CPrinter::GetHelpFile(TSTRING &path, LPCTSTR maker) {
  HANDLE printer;
  if (!Open(&printer, FALSE)) return FALSE;
  if (!ReadDriver(printer, 3) || !reinterpret_cast<DRIVER_INFO_3 *>(m_buffer.data())->pName) {
    ClosePrinter(printer);
    return FALSE;
  }
  BOOL found = FALSE;
  try {
    TSTRING key = _T("Software\\");
    // A null maker uses a fixed default maker key.
    key += maker ? maker : _T("Brelk Electronics, Inc");
    key += _T("\\Drivers\\");
    key += reinterpret_cast<DRIVER_INFO_3 *>(m_buffer.data())->pName;
    HKEY hk = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hk) == ERROR_SUCCESS) {
      TCHAR value[kHelpFileChars + 1] = {};
      // The size leaves one TCHAR of the array free, so the terminator always fits.
      DWORD type = 0, size = kHelpFileChars * sizeof(TCHAR);
      if (RegQueryValueEx(hk, _T("HelpFile"), nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS) {
        // The value need not end with a NUL.
        value[size / sizeof(TCHAR) < kHelpFileChars ? size / sizeof(TCHAR) : kHelpFileChars] = 0;
        path = value;
        found = TRUE;
      }
      RegCloseKey(hk);
    }
  } catch (const std::bad_alloc &) {
    found = FALSE;
  }
  ClosePrinter(printer);
  if (found) return TRUE;
  // Fallback: the driver's help path with its last three characters set to "chm", so "abc.hlp"
  // becomes "abc.chm"; paths of three characters or fewer fail.
  if (!GetDriverHelpPath(path) || path.size() <= 3) return FALSE;
  path.replace(path.size() - 3, 3, _T("chm"));
  return TRUE;
}
