// The property sheets of the driver: the sheet context that every page works on,
// the page table, and the sheet and device-mode entry points.
#pragma once

#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include "devmode.h"
#include "media.h"

#define SHEET_PAGE_SLOTS 12
#define SHEET_HEAP_INITIAL 8192
#define SHEET_TITLE_CCH 256
#define PAGE_RECORD_SIZE 104

// Page bits of the page table.
#define PAGE_BIT_DOCUMENT 0x1
#define PAGE_BIT_ADVANCED 0x2
#define PAGE_BIT_DEVICE 0x4
#define PAGE_BIT_HELP 0x8

// Sheet kinds.
#define SHEET_KIND_DOCUMENT 1
#define SHEET_KIND_ADVANCED 2
#define SHEET_KIND_DEVICE 3

// Commands the pages send themselves.
#define CMD_PAGE_REFRESH 2156
#define CMD_PAGE_VALIDATE 2157
#define CMD_PAGE_HELP 2174
// The caption pseudo-control of the localisation rows.
#define CONTROL_CAPTION 2430

// dwCapsC bits of the frame.
#define CAPSC_NO_ITEM_TREE 0x800u
#define CAPSC_OWN_PAGES 0x1000u

// The compstui icon the sheet header names.
#define SHEET_ICON_ID 64062

typedef struct _SHEET_CONTEXT {
  struct _SHEET_CONTEXT *pSelf;
  HWND hWnd;
  HANDLE hPrinter;
  LPWSTR pPrinterName;
  DWORD bMayChange;
  DWORD bApplying;
  HANDLE hHeap;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPWSTR pHelpFile;
  DWORD dwHelpResult;
  DWORD cPages;
  DWORD dwPageKinds[SHEET_PAGE_SLOTS];
  LPVOID pPageData[SHEET_PAGE_SLOTS];
  PROPSHEETPAGEW *pPages;
  HANDLE hPages[SHEET_PAGE_SLOTS];
  CARD_DEVMODE dm;
  DWORD cLamRows;
  LAMINATOR_SETTING *pLamRows;
  DWORD cMediaRows;
  MEDIA_INFO_DEFAULT *pMediaRows;
  // Which references this context holds, so that each is returned exactly once.
  DWORD bLocalized;
  HGLOBAL hSubDialog;  // a sub-dialog copy: its own memory
  struct _SHEET_CONTEXT *pSelf2;
} SHEET_CONTEXT, *PSHEET_CONTEXT;

typedef struct _PAGE_TABLE_ROW {
  WORD wTemplate;
  DLGPROC pfnDlgProc;
  DWORD dwBits;
} PAGE_TABLE_ROW;

// The library's own module.
HMODULE UiModule();

BOOL SheetContextValid(const SHEET_CONTEXT *pContext);
SHEET_CONTEXT *SheetContextCreate(HANDLE hPrinter, const DEVMODEW *pdmIn);
void SheetContextDestroy(SHEET_CONTEXT *pContext);
// The context of a page record (PROPSHEETPAGEW lParam), checked.
SHEET_CONTEXT *SheetContextOfPage(const PROPSHEETPAGEW *pPage);
// The built page of this record's template: its index, or -1.
int SheetPageIndex(const SHEET_CONTEXT *pContext, const PROPSHEETPAGEW *pPage);
int PageTemplateOf(const PROPSHEETPAGEW *pPage);

LONG DocumentPropertiesWorker(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOut, PDEVMODEW pdmIn,
                              DWORD fMode);
LONG CallCommonPropertySheetUI(HWND hWnd, PFNPROPSHEETUI pfnSheets, LPARAM lParam, LPDWORD pResult,
                               HMODULE hCompstui);
LONG PropSheetUICallback(PPROPSHEETUI_INFO pInfo, LPARAM lParam, BOOL bDocument);
LONG BuildPropSheetPages(SHEET_CONTEXT *pContext, int iSheetKind);
LPWSTR GetDriverHelpFile(SHEET_CONTEXT *pContext);

// The page table: 12 rows in sheet order.
const PAGE_TABLE_ROW *PageTableRows(DWORD *pcRows);
// Puts another procedure in a row (the pages as they are built, or a test's page);
// returns the previous one. FALSE-like null when the template has no row.
DLGPROC PageTableSetProcedure(int iTemplate, DLGPROC pfnDlgProc);
// Gives a row other sheet bits (a page that no sheet of this build shows, put on a
// sheet); returns the previous bits, 0 when the template has no row.
extern "C" DWORD PageTableSetBits(int iTemplate, DWORD dwBits);
// The stand-in procedure of a page whose own is not built yet.
INT_PTR CALLBACK StandInPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The localised title of a template from the process-wide title cache.
LPCWSTR PageTitleCacheGet(int iTemplate);
void PageTitleCacheClear();

// Copies the selected rows into the device mode as the confirmation does.
void SheetCopyLaminatorRow(SHEET_CONTEXT *pContext);
void SheetCopyMediaRow(SHEET_CONTEXT *pContext);
// Loads the rows of the context's device mode and stores its values in them.
BOOL SheetLoadRows(SHEET_CONTEXT *pContext);
void SheetFreeRows(SHEET_CONTEXT *pContext);

extern "C" {
LONG WINAPI DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOut, PDEVMODEW pdmIn,
                                  DWORD fMode);
LONG WINAPI DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOut,
                                          PDEVMODEW pdmIn);
BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter);
}
