// The document and printer events that the spooler and GDI pass to the driver,
// print-time supply detection and the library's load entry.
#pragma once

#include <windows.h>
#include <winddiui.h>

// Document events.
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_LAST 13
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
// Printer events.
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_CACHE_REFRESH 5

#define PRINTER_INFO_BUFFER_BYTES 2048
#define SUPPLY_QUERY_INTERVAL_MS 2000

typedef struct _DOCEVENT_CREATEDCPRE {
  PWSTR pszDriver;
  PWSTR pszDevice;
  PDEVMODEW pdm;
  BOOL bIC;
} DOCEVENT_CREATEDCPRE;
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32);

BOOL PrinterHasBidi(HANDLE hPrinter);
// FALSE for a printer name that a program's command line cannot carry as one
// quoted argument (a quote or a control character); no program is started then.
BOOL PrinterNameFitsCommandLine(LPCWSTR pPrinterName);
void DetectSuppliesAtPrintTime(HANDLE hPrinter, DEVMODEW *pdm);
// The supply-query mode of a step by the time since its last query.
int SupplyQueryModeNow(DWORD *pdwLastQuery);
INT_PTR CALLBACK DetectRibbonPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DetectFilmPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DetectLaminatePageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Forgets the times of the last supply queries.
void SupplyQueryTimesReset();

extern "C" {
INT WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);
BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);
BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo);
BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved);
}
