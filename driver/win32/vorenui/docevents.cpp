/*
 * Answers the spooler's document, printer and upgrade events for the driver. DrvDocumentEvent acts
 * only for printers with bidirectional support. Before a DC is created or reset, it hands the
 * job's device mode to supply detection. After StartDoc, it starts the status monitor and,
 * depending on the monitoring flags, the toolbox. Printer initialization and driver upgrade write
 * the forms into printer data through a handle opened with full access. A cache refresh reopens
 * the printer as the spooler itself and then starts the device-configuration toolbox. DllMain
 * keeps the library loaded until the process ends.
 */
#include "docevents.h"

#include <winspool.h>

#include <string>
#include <vector>

#include "flags.h"
#include "forms.h"
#include "launch.h"
#include "prnpaths.h"

namespace {

// This is the room for the printer name in characters, terminator included.
constexpr DWORD kLaunchNameLimit = 522;

void StartDocumentPrograms(HANDLE hPrinter, DWORD jobId) {
  StartStatusMonitor(hPrinter, jobId);
  WCHAR name[kLaunchNameLimit] = {};
  if (!PrnGetPrinterName(hPrinter, name, kLaunchNameLimit)) return;
  if (GetMonitoringFlag(hPrinter, MONITORING_CLEAN_PRINTER)) LaunchToolbox(nullptr, name, TOOLBOX_LAUNCH_CLEAN_PROMPT);
  // The low-supplies prompt starts only when all three low-supply flags are set.
  if (GetMonitoringFlag(hPrinter, MONITORING_LOW_RIBBON) && GetMonitoringFlag(hPrinter, MONITORING_LOW_FILM) &&
      GetMonitoringFlag(hPrinter, MONITORING_LOW_LAMINATE))
    LaunchToolbox(nullptr, name, TOOLBOX_LAUNCH_LOW_SUPPLIES);
}

BOOL WriteFormsByName(LPCWSTR pPrinterName, BOOL *pbOpened) {
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  *pbOpened = pPrinterName && OpenPrinterW(pPrinterName, &h, &all);
  if (!*pbOpened) return FALSE;
  BOOL ok = FormsWritePrinterData(h);
  ClosePrinter(h);
  return ok;
}

// spoolss from the system directory only.
HMODULE LoadSpoolss() {
  WCHAR directory[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(directory, MAX_PATH);
  // Room is kept for the twelve characters of "\spoolss.dll".
  if (n == 0 || n >= MAX_PATH - 12) return nullptr;
  return LoadLibraryW((std::u16string(directory) + u"\\spoolss.dll").c_str());
}

BOOL RefreshConnection(LPWSTR pPrinterName) {
  typedef HANDLE(WINAPI * REVERT)();
  typedef BOOL(WINAPI * IMPERSONATE)(HANDLE);
  HMODULE spoolss = LoadSpoolss();
  if (spoolss == nullptr) return FALSE;
  auto revert = reinterpret_cast<REVERT>(GetProcAddress(spoolss, "RevertToPrinterSelf"));
  auto impersonate = reinterpret_cast<IMPERSONATE>(GetProcAddress(spoolss, "ImpersonatePrinterClient"));
  if (revert == nullptr || impersonate == nullptr) {
    FreeLibrary(spoolss);
    return FALSE;
  }
  // RevertToPrinterSelf yields the client's token, so the open below runs as the spooler.
  // ImpersonatePrinterClient then restores the client when a token came back.
  HANDLE token = revert();
  HANDLE h = nullptr;
  // The open and close are the whole refresh, and the open's result is ignored.
  if (OpenPrinterW(pPrinterName, &h, nullptr)) ClosePrinter(h);
  if (token) impersonate(token);
  FreeLibrary(spoolss);
  LaunchToolbox(nullptr, pPrinterName, TOOLBOX_LAUNCH_DEVICE_CONFIG);
  return TRUE;
}

}  // namespace

BOOL PrinterHasBidi(HANDLE hPrinter) {
  alignas(8) BYTE buffer[PRINTER_INFO_BUFFER_BYTES];
  DWORD needed = 0;
  // What cannot be asked counts as bidirectional.
  if (!GetPrinterW(hPrinter, 5, buffer, sizeof(buffer), &needed)) return TRUE;
  return (reinterpret_cast<PRINTER_INFO_5W *>(buffer)->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
}

extern "C" {

INT WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  if (iEsc < 1 || iEsc > DOCUMENTEVENT_LAST) return DOCUMENTEVENT_UNSUPPORTED;
  // Printers without bidi support get success with no action.
  if (!PrinterHasBidi(hPrinter)) return DOCUMENTEVENT_SUCCESS;
  switch (iEsc) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_RESETDCPRE: {
      DEVMODEW *pdm = nullptr;
      // The device mode in the output buffer is preferred over the input.
      if (cbOut >= sizeof(PDEVMODEW) && pvOut && *static_cast<PDEVMODEW *>(pvOut)) {
        pdm = *static_cast<PDEVMODEW *>(pvOut);
      } else if (iEsc == DOCUMENTEVENT_CREATEDCPRE) {
        auto *in = static_cast<DOCEVENT_CREATEDCPRE *>(pvIn);
        // An information context (bIC 1) does not lead to supply detection.
        if (in && cbIn >= sizeof(DOCEVENT_CREATEDCPRE) && in->pdm && in->bIC != 1) pdm = in->pdm;
      } else if (pvIn && cbIn >= sizeof(PDEVMODEW)) {
        pdm = *static_cast<PDEVMODEW *>(pvIn);
      }
      if (pdm) DetectSuppliesAtPrintTime(hPrinter, pdm);
      break;
    }
    case DOCUMENTEVENT_STARTDOCPOST:
      if (pvIn && cbIn >= sizeof(DWORD)) StartDocumentPrograms(hPrinter, *static_cast<DWORD *>(pvIn));
      break;
    default: break;
  }
  return DOCUMENTEVENT_SUCCESS;
}

BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD, LPARAM) {
  switch (DriverEvent) {
    case PRINTER_EVENT_INITIALIZE: {
      BOOL opened = FALSE;
      BOOL ok = WriteFormsByName(pPrinterName, &opened);
      LaunchToolbox(nullptr, pPrinterName, TOOLBOX_LAUNCH_DEVICE_CONFIG);
      // Only a failed write on an opened printer fails the event. A printer that cannot be opened
      // still reports TRUE.
      return opened ? ok : TRUE;
    }
    case PRINTER_EVENT_CACHE_REFRESH: return RefreshConnection(pPrinterName);
    default: return TRUE;
  }
}

BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
  auto *info = reinterpret_cast<DRIVER_UPGRADE_INFO_1W *>(pDriverUpgradeInfo);
  BOOL opened = FALSE;
  // Both levels are read through the level-1 layout, and the error is set whenever no printer was
  // opened.
  BOOL ok = (Level == 1 || Level == 2) && info ? WriteFormsByName(info->pPrinterName, &opened) : FALSE;
  if (!opened) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ok;
}

BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    // Loaded once more by its own path, the library stays until the process ends:
    // the spooler unloads drivers while their sheets' callbacks may still come.
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(hModule, path, MAX_PATH);
    // n equal to MAX_PATH means a truncated path, and then no extra reference is taken.
    if (n > 0 && n < MAX_PATH) LoadLibraryW(path);
  }
  return TRUE;
}

}  // extern "C"
