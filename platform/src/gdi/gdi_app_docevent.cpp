// The document events of a printer DC: GDI tells the printer's user-interface module
// (the driver's configuration file) about each step of a DC's life through its
// DrvDocumentEvent, before or after the step as the system does.
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "gdi_app_dc.h"

namespace platform {

namespace {

std::u16string Bounded(LPCWSTR s) {
  std::u16string out;
  for (size_t i = 0; s && s[i] && i < MAX_PATH; ++i) out.push_back(s[i]);
  return out;
}

}  // namespace

bool GdiDriverFiles(HANDLE hPrinter, std::u16string *driverPath, std::u16string *configPath) {
  DWORD needed = 0;
  GetPrinterDriverW(hPrinter, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  std::vector<BYTE> buf(needed);
  if (!GetPrinterDriverW(hPrinter, nullptr, 2, buf.data(), needed, &needed)) return false;
  const auto *info = reinterpret_cast<const DRIVER_INFO_2W *>(buf.data());
  if (driverPath) *driverPath = Bounded(info->pDriverPath);
  if (configPath) *configPath = Bounded(info->pConfigFile);
  return true;
}

void GdiDocEventsLoad(PRINTER_DC &dc) {
  std::u16string config;
  DWORD kept = GetLastError();
  // A printer whose module cannot be loaded prints without its events, as it would on
  // a system whose driver has no DrvDocumentEvent.
  if (dc.hPrinter && GdiDriverFiles(dc.hPrinter, nullptr, &config) && !config.empty()) {
    dc.hUiModule = LoadLibraryW(config.c_str());
    if (dc.hUiModule) {
      dc.pfnDocumentEvent =
          reinterpret_cast<PFN_DOCUMENT_EVENT>(GetProcAddress(dc.hUiModule, "DrvDocumentEvent"));
      if (!dc.pfnDocumentEvent) GdiDocEventsUnload(dc);
    }
  }
  SetLastError(kept);
}

void GdiDocEventsUnload(PRINTER_DC &dc) {
  dc.pfnDocumentEvent = nullptr;
  if (dc.hUiModule) FreeLibrary(dc.hUiModule);
  dc.hUiModule = nullptr;
}

int GdiDocEvent(PRINTER_DC &dc, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  if (!dc.pfnDocumentEvent) return kDocEventSuccess;
  // The module's own failures are its own; the caller's last error is what GDI set.
  DWORD kept = GetLastError();
  int result = dc.pfnDocumentEvent(dc.hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
  SetLastError(kept);
  return result;
}

}  // namespace platform
