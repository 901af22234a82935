// The spooler's side of the printer sheets: DocumentPropertiesW and the device sheet
// load the printer's interface library (its driver's configuration file) and run its
// sheet functions, through the common property-sheet UI host when a sheet is shown.
#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <vector>

#include "platform/propsheet_test.h"

namespace platform {

namespace {

template <typename T>
bool PrinterRecord(HANDLE printer, DWORD level, std::vector<BYTE> &buf,
                   BOOL(WINAPI *get)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD)) {
  DWORD needed = 0;
  get(printer, level, nullptr, 0, &needed);
  if (needed < sizeof(T)) return false;
  buf.assign(needed, 0);
  return get(printer, level, buf.data(), needed, &needed) != FALSE;
}

BOOL WINAPI GetPrinterLevel(HANDLE h, DWORD level, LPBYTE out, DWORD size, LPDWORD needed) {
  return GetPrinterW(h, level, out, size, needed);
}

BOOL WINAPI GetDriverLevel(HANDLE h, DWORD level, LPBYTE out, DWORD size, LPDWORD needed) {
  return GetPrinterDriverW(h, nullptr, level, out, size, needed);
}

// The printer's interface library, loaded for one call.
class CInterfaceLibrary {
 public:
  explicit CInterfaceLibrary(HANDLE printer) {
    std::vector<BYTE> buf;
    if (!PrinterRecord<DRIVER_INFO_3W>(printer, 3, buf, GetDriverLevel)) return;
    const DRIVER_INFO_3W *d = reinterpret_cast<const DRIVER_INFO_3W *>(buf.data());
    if (!d->pConfigFile || !*d->pConfigFile) {
      SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
      return;
    }
    module_ = LoadLibraryW(d->pConfigFile);
  }
  ~CInterfaceLibrary() {
    if (module_) FreeLibrary(module_);
  }
  CInterfaceLibrary(const CInterfaceLibrary &) = delete;
  CInterfaceLibrary &operator=(const CInterfaceLibrary &) = delete;

  PFNPROPSHEETUI Sheets(const char *name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_ = nullptr;
};

std::u16string PrinterName(HANDLE printer) {
  std::vector<BYTE> buf;
  if (!PrinterRecord<PRINTER_INFO_2W>(printer, 2, buf, GetPrinterLevel)) return {};
  const PRINTER_INFO_2W *p = reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
  return p->pPrinterName ? std::u16string(p->pPrinterName) : std::u16string();
}

}  // namespace

BOOL SpoolerPrinterProperties(HWND hWnd, HANDLE hPrinter) {
  CInterfaceLibrary library(hPrinter);
  PFNPROPSHEETUI sheets = library.Sheets("DrvDevicePropertySheets");
  if (!sheets) return FALSE;
  std::u16string name = PrinterName(hPrinter);
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof(header);
  header.hPrinter = hPrinter;
  header.pszPrinterName = name.empty() ? nullptr : name.data();
  // Only a user who may administer the printer changes its properties.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  if (name.empty() || !OpenPrinterW(name.c_str(), &admin, &all))
    header.Flags |= DPS_NOPERMISSION;
  else
    ClosePrinter(admin);
  DWORD result = 0;
  LONG r = CommonPropertySheetUIW(hWnd, sheets, reinterpret_cast<LPARAM>(&header), &result);
  return r >= CPSUI_CANCEL;
}

}  // namespace platform

using namespace platform;

LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                PDEVMODEW pDevModeInput, DWORD fMode) {
  if (!hPrinter) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  CInterfaceLibrary library(hPrinter);
  PFNPROPSHEETUI sheets = library.Sheets("DrvDocumentPropertySheets");
  if (!sheets) return -1;
  std::u16string name = pDeviceName ? std::u16string(pDeviceName) : PrinterName(hPrinter);
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof(header);
  header.hPrinter = hPrinter;
  header.pszPrinterName = name.empty() ? nullptr : name.data();
  // The library says how large its device mode is; the output buffer is taken to be that large.
  LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
  if (size <= 0) return size < 0 ? -1 : 0;
  if (fMode == 0) return size;
  header.pdmIn = pDevModeInput;
  header.pdmOut = pDevModeOutput;
  header.cbOut = static_cast<DWORD>(size);
  header.fMode = fMode;
  if (!(fMode & DM_IN_PROMPT)) return sheets(nullptr, reinterpret_cast<LPARAM>(&header));
  DWORD result = 0;
  LONG r = CommonPropertySheetUIW(hWnd, sheets, reinterpret_cast<LPARAM>(&header), &result);
  if (r < 0) return -1;
  // What the driver's sheet reported: only a sheet that wrote its output says OK,
  // however the user closed it.
  return result == CPSUI_OK ? IDOK : IDCANCEL;
}

BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
  if (!hPrinter) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return SpoolerPrinterProperties(hWnd, hPrinter);
}

LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                        PDEVMODEW pDevModeInput) {
  // Without an output buffer only the size is asked.
  if (!pDevModeOutput) return DocumentPropertiesW(hWnd, hPrinter, pDeviceName, nullptr, nullptr, 0);
  DWORD fMode = DM_IN_PROMPT | DM_OUT_BUFFER | DM_ADVANCED | (pDevModeInput ? DM_IN_BUFFER : 0);
  LONG r = DocumentPropertiesW(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, fMode);
  return r == IDOK ? 1 : 0;
}
