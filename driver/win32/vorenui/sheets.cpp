// The sheet and device-mode entry points, the sheet context and what the
// confirmation of the document sheet writes.
#include "sheets.h"

#include <platform/module.h>

#include <cstring>
#include <string>

#include "docevents.h"
#include "launch.h"
#include "localization.h"
#include "optitems.h"
#include "prnpaths.h"

namespace {

// Size in characters of the stack buffer that SheetContextCreate reads the printer's name into;
// the name is copied into the context only when PrnGetPrinterName reports success, otherwise
// pPrinterName stays null.
constexpr DWORD kPrinterNameLimit = 264;

// compstui from the system directory only, never from the application's.
HMODULE LoadCompstui() {
  WCHAR directory[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(directory, MAX_PATH);
  // A zero return is failure, and a directory too long for the buffer makes the call return the
  // size it needs, which is at least MAX_PATH. The suffix "\compstui.dll" is 13 characters plus a
  // terminator, so the directory may be at most MAX_PATH - 15 = 245 characters. A 245-character
  // directory gives a 258-character path plus terminator, which is 259 and fits in MAX_PATH.
  if (n == 0 || n >= MAX_PATH - 14) return nullptr;
  // A full path means LoadLibraryW does no search order lookup. A null return is taken by every
  // caller as "no sheet can be shown".
  return LoadLibraryW((std::u16string(directory) + u"\\compstui.dll").c_str());
}

// Copies a string into the given heap, so it is freed with that heap rather than on its own. A
// null text or a failed allocation yields null.
LPWSTR HeapCopy(HANDLE heap, LPCWSTR text) {
  if (text == nullptr) return nullptr;
  size_t n = std::char_traits<char16_t>::length(text);
  // HEAP_ZERO_MEMORY supplies the terminator: the memcpy below copies only the n characters.
  auto *copy = static_cast<LPWSTR>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WCHAR)));
  if (copy) memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

// The complete device mode a sheet or call starts from: defaults, the printer's
// default, the caller's input.
BOOL BuildDevmode(HANDLE hPrinter, LPCWSTR pDeviceName, const DEVMODEW *pdmIn, CARD_DEVMODE *pdm) {
  // Each layer overrides the one before: defaults, then the printer's stored default, then the
  // caller's device mode. Any failure returns FALSE with *pdm partly written.
  if (!DmSetDefaults(hPrinter, pdm, pDeviceName)) return FALSE;
  if (!DmReadPrinterDefault(hPrinter, pdm)) return FALSE;
  if (pdmIn && !DmMerge(hPrinter, pdm, pdmIn)) return FALSE;
  return TRUE;
}

// The caller's output is our layout, whatever the input's: the whole public
// part, whose dmSize says the private part follows at once, and the whole
// private part, so that every byte the header claims is the driver's. The
// size query promised the caller room for all of it.
void CopyToOutput(const CARD_DEVMODE &built, DEVMODEW *pdmOut) { memcpy(pdmOut, &built, sizeof(built)); }

// UserData is zero before InitSheet stores the context and after destroy or a failed init clears
// it. The validity check also rejects a pointer whose self fields do not point back to it.
SHEET_CONTEXT *ContextOfInfo(PPROPSHEETUI_INFO pInfo) {
  auto *ctx = reinterpret_cast<SHEET_CONTEXT *>(pInfo->UserData);
  return SheetContextValid(ctx) ? ctx : nullptr;
}

// Failure to open the printer, or a context without a name, writes nothing and reports nothing.
// The value's size is the row count times the row size.
void WriteMediaRows(const SHEET_CONTEXT *ctx) {
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (ctx->pPrinterName == nullptr || !OpenPrinterW(ctx->pPrinterName, &h, &all)) return;
  SetPrinterDataExW(h, MEDIA_KEY, MEDIA_VALUE, REG_BINARY, reinterpret_cast<const BYTE *>(ctx->pMediaRows),
                    ctx->cMediaRows * static_cast<DWORD>(sizeof(MEDIA_INFO_DEFAULT)));
  ClosePrinter(h);
}

// Returns 1 without writing anything when the user did not confirm, or when the caller asked for
// neither DM_UPDATE nor DM_COPY. Returns -1 only on a missing context, header or result, or a
// failed output.
LONG SetResultDocument(PPROPSHEETUI_INFO pInfo, const SETRESULT_INFO *pResult) {
  SHEET_CONTEXT *ctx = ContextOfInfo(pInfo);
  auto *header = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(pInfo->lParamInit);
  if (ctx == nullptr || header == nullptr || pResult == nullptr) return -1;
  if (pResult->Result != CPSUI_OK || !(header->fMode & (DM_UPDATE | DM_COPY))) return 1;
  // The settings rows are saved before the device mode goes out. A null pdmOut below therefore
  // still leaves them written.
  if (ctx->pLamRows) {
    SheetCopyLaminatorRow(ctx);
    LamSettingsSave(ctx->pPrinterName, ctx->pLamRows, ctx->cLamRows, ctx->dm.dmPrivate.iCardType);
  }
  if (ctx->pMediaRows) {
    SheetCopyMediaRow(ctx);
    WriteMediaRows(ctx);
  }
  if (header->pdmOut == nullptr) return -1;
  // The flags are DM_IN_BUFFER (8) and DM_OUT_BUFFER (2). Because DM_OUT_BUFFER equals DM_COPY,
  // the worker skips the prompt branch, merges the working copy onto fresh defaults and copies the
  // result into pdmOut. DM_NOPERMISSION is not passed, so the copy always happens.
  LONG r = DocumentPropertiesWorker(nullptr, ctx->hPrinter, ctx->pPrinterName, header->pdmOut,
                                    reinterpret_cast<PDEVMODEW>(&ctx->dm), DM_IN_BUFFER | DM_OUT_BUFFER);
  if (r != IDOK) return -1;
  // Only a successful write marks the sheet's result as OK.
  pInfo->Result = CPSUI_OK;
  return 1;
}

// Returns the total number of pages added, or -1. Every failure after the context exists goes
// through fail, which clears UserData before destroying the context so later callbacks find
// nothing.
LONG InitSheet(PPROPSHEETUI_INFO pInfo, BOOL bDocument) {
  HANDLE hPrinter = nullptr;
  LPWSTR pName = nullptr;
  const DEVMODEW *pdmIn = nullptr;
  BOOL mayChange = FALSE;
  int kind = SHEET_KIND_DEVICE;
  if (bDocument) {
    auto *h = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(pInfo->lParamInit);
    // A header smaller than the structure is refused before any other field is read.
    if (h->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) return -1;
    hPrinter = h->hPrinter;
    pName = h->pszPrinterName;
    // The caller's device mode is used only when DM_IN_BUFFER is set. Device sheets never have
    // one, so their working copy is defaults plus the printer's default.
    pdmIn = (h->fMode & DM_IN_BUFFER) ? h->pdmIn : nullptr;
    mayChange = !(h->fMode & DM_NOPERMISSION);
    kind = (h->fMode & DM_ADVANCED) ? SHEET_KIND_ADVANCED : SHEET_KIND_DOCUMENT;
  } else {
    auto *h = reinterpret_cast<DEVICEPROPERTYHEADER *>(pInfo->lParamInit);
    if (h->cbSize < sizeof(DEVICEPROPERTYHEADER)) return -1;
    hPrinter = h->hPrinter;
    pName = h->pszPrinterName;
    mayChange = !(h->Flags & DPS_NOPERMISSION);
  }
  BOOL localized = FALSE;
  if (pName) {
    // The localization reference is released here if the context cannot be created. Otherwise it
    // is released by SheetContextDestroy, through bLocalized.
    localized = LocalizeInitForPrinter(pName);
    if (PrinterNameFitsCommandLine(pName)) LaunchToolbox(nullptr, pName, TOOLBOX_LAUNCH_DEVICE_CONFIG);
  }
  SHEET_CONTEXT *ctx = SheetContextCreate(hPrinter, pdmIn);
  if (ctx == nullptr) {
    if (localized) LocalizeRelease();
    return -1;
  }
  ctx->bLocalized = localized;
  ctx->bMayChange = mayChange;
  ctx->hComPropSheet = pInfo->hComPropSheet;
  ctx->pfnComPropSheet = pInfo->pfnComPropSheet;
  auto fail = [&]() -> LONG {
    pInfo->UserData = 0;
    SheetContextDestroy(ctx);
    return -1;
  };
  if (!SheetLoadRows(ctx)) return fail();
  // The context is published to the sheet only after its rows are loaded.
  pInfo->UserData = reinterpret_cast<ULONG_PTR>(ctx);
  pInfo->Result = 0;
  LONG treePages = 0;
  // The option-item tree is skipped when the capability bits say the model has none. Its page
  // count is what the sheet function reports back in added.
  if (!(ctx->dm.dmPrivate.dwCapsC & CAPSC_NO_ITEM_TREE)) {
    PCOMPROPSHEETUI tree = BuildOptItemSheet(ctx, kind);
    DWORD added = 0;
    if (tree == nullptr || ctx->pfnComPropSheet(ctx->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                reinterpret_cast<LPARAM>(tree), reinterpret_cast<LPARAM>(&added)) <= 0)
      return fail();
    treePages = static_cast<LONG>(added);
  }
  LONG pages = BuildPropSheetPages(ctx, kind);
  if (pages < 0) return fail();
  // Each page handle is stored at the same index as its page record.
  for (LONG i = 0; i < pages; ++i) {
    LONG_PTR h = ctx->pfnComPropSheet(ctx->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                      reinterpret_cast<LPARAM>(&ctx->pPages[i]), 0);
    if (h == 0) return fail();
    ctx->hPages[i] = reinterpret_cast<HANDLE>(h);
  }
  return treePages + pages;
}

}  // namespace

// Found once per load of the library: the pages ask for it at every resource they load.
HMODULE UiModule() {
  // A function-local static is initialised once, even with concurrent first calls. The module is
  // found from the address of one of its own functions.
  static const HMODULE self = PlatformModuleOf(reinterpret_cast<const void *>(&UiModule));
  return self;
}

BOOL SheetContextValid(const SHEET_CONTEXT *pContext) {
  // Both self pointers must point back at the structure. SheetContextDestroy clears them before
  // the heap goes away.
  return pContext != nullptr && pContext->pSelf == pContext && pContext->pSelf2 == pContext;
}

SHEET_CONTEXT *SheetContextOfPage(const PROPSHEETPAGEW *pPage) {
  if (pPage == nullptr) return nullptr;
  auto *ctx = reinterpret_cast<SHEET_CONTEXT *>(pPage->lParam);
  return SheetContextValid(ctx) ? ctx : nullptr;
}

// Only integer resource templates give a number. A string template or a null page gives 0, which
// SheetPageIndex treats as "not found".
int PageTemplateOf(const PROPSHEETPAGEW *pPage) {
  if (pPage == nullptr || !IS_INTRESOURCE(pPage->pszTemplate)) return 0;
  return static_cast<int>(reinterpret_cast<ULONG_PTR>(pPage->pszTemplate));
}

int SheetPageIndex(const SHEET_CONTEXT *pContext, const PROPSHEETPAGEW *pPage) {
  int iTemplate = PageTemplateOf(pPage);
  if (pContext == nullptr || pContext->pPages == nullptr || iTemplate == 0) return -1;
  // The search stops at cPages and also at SHEET_PAGE_SLOTS, whichever is smaller. The first page
  // with a matching template wins.
  for (DWORD i = 0; i < pContext->cPages && i < SHEET_PAGE_SLOTS; ++i)
    if (PageTemplateOf(&pContext->pPages[i]) == iTemplate) return static_cast<int>(i);
  return -1;
}

SHEET_CONTEXT *SheetContextCreate(HANDLE hPrinter, const DEVMODEW *pdmIn) {
  // Everything the context owns except the settings rows comes from this private heap, so one
  // HeapDestroy releases it all.
  HANDLE heap = HeapCreate(0, SHEET_HEAP_INITIAL, 0);
  if (heap == nullptr) return nullptr;
  auto *ctx = static_cast<SHEET_CONTEXT *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(SHEET_CONTEXT)));
  if (ctx == nullptr) {
    HeapDestroy(heap);
    return nullptr;
  }
  ctx->pSelf = ctx->pSelf2 = ctx;
  ctx->hHeap = heap;
  ctx->hPrinter = hPrinter;
  WCHAR name[kPrinterNameLimit] = {};
  if (PrnGetPrinterName(hPrinter, name, kPrinterNameLimit)) ctx->pPrinterName = HeapCopy(heap, name);
  // The help file may stay null: the driver may report none, or report an empty name.
  ctx->pHelpFile = GetDriverHelpFile(ctx);
  // The working copy is always the complete merged device mode, whatever the
  // input's sizes: those limit only what goes back to the caller.
  if (!BuildDevmode(hPrinter, nullptr, pdmIn, &ctx->dm)) {
    // The context lives in the heap, so destroying the heap frees it too.
    HeapDestroy(heap);
    return nullptr;
  }
  return ctx;
}

// The settings rows are freed with LocalFree first, since they are not in the heap. The heap
// handle is read out before the self pointers are cleared and the heap, with the context in it, is
// destroyed.
void SheetContextDestroy(SHEET_CONTEXT *pContext) {
  if (!SheetContextValid(pContext)) return;
  if (pContext->bLocalized) LocalizeRelease();
  pContext->bLocalized = FALSE;
  SheetFreeRows(pContext);
  HANDLE heap = pContext->hHeap;
  pContext->pSelf = pContext->pSelf2 = nullptr;
  HeapDestroy(heap);
}

LPWSTR GetDriverHelpFile(SHEET_CONTEXT *pContext) {
  DWORD needed = 0;
  // The first call only asks for the size. A reported size smaller than the structure means there
  // is no driver information to read.
  GetPrinterDriverW(pContext->hPrinter, nullptr, 3, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_3W)) return nullptr;
  auto *buffer = static_cast<BYTE *>(HeapAlloc(pContext->hHeap, HEAP_ZERO_MEMORY, needed));
  if (buffer == nullptr) return nullptr;
  LPWSTR copy = nullptr;
  if (GetPrinterDriverW(pContext->hPrinter, nullptr, 3, buffer, needed, &needed)) {
    auto *info = reinterpret_cast<DRIVER_INFO_3W *>(buffer);
    if (info->pHelpFile && *info->pHelpFile) copy = HeapCopy(pContext->hHeap, info->pHelpFile);
  }
  // The temporary buffer is freed in every path once it exists. Only the help-file copy stays in
  // the heap.
  HeapFree(pContext->hHeap, 0, buffer);
  return copy;
}

// Laminator rows load before media rows, and the first failure returns FALSE. Rows already loaded
// stay in the context for SheetFreeRows.
BOOL SheetLoadRows(SHEET_CONTEXT *pContext) {
  const CARD_DEVMODE *pdm = &pContext->dm;
  pContext->pLamRows = LamSettingsLoad(pContext->hPrinter, &pContext->cLamRows, pdm->dmPrivate.iCardType);
  if (pContext->pLamRows == nullptr || !LamStoreDevmodeRow(pContext->pLamRows, pContext->cLamRows, pdm))
    return FALSE;
  pContext->pMediaRows = MediaInfoLoad(pContext->hPrinter, &pContext->cMediaRows);
  if (pContext->pMediaRows == nullptr || !MediaInfoStoreDevmode(pContext->pMediaRows, pContext->cMediaRows, pdm))
    return FALSE;
  return TRUE;
}

// Null-safe, and it zeroes the counts, so calling it again does nothing.
void SheetFreeRows(SHEET_CONTEXT *pContext) {
  if (pContext->pLamRows) LocalFree(pContext->pLamRows);
  if (pContext->pMediaRows) LocalFree(pContext->pMediaRows);
  pContext->pLamRows = nullptr;
  pContext->pMediaRows = nullptr;
  pContext->cLamRows = pContext->cMediaRows = 0;
}

void SheetCopyLaminatorRow(SHEET_CONTEXT *pContext) {
  CARD_DEVMODE_PRIVATE &p = pContext->dm.dmPrivate;
  // The row is chosen by both the front and the back laminator type. With no match, the device
  // mode keeps its current speeds and temperatures.
  const LAMINATOR_SETTING *row = LamFindRow(pContext->pLamRows, pContext->cLamRows, p.iLamTypeFront, p.iLamTypeBack);
  if (row == nullptr) return;
  // The row's integers are narrowed to WORD, so values above 65535 wrap.
  p.wLamSpeedFront = static_cast<WORD>(row->iSpeedFront);
  p.wLamSpeedBack = static_cast<WORD>(row->iSpeedBack);
  p.wLamTempFront = static_cast<WORD>(row->iTempFront);
  p.wLamTempBack = static_cast<WORD>(row->iTempBack);
}

void SheetCopyMediaRow(SHEET_CONTEXT *pContext) {
  CARD_DEVMODE_PRIVATE &p = pContext->dm.dmPrivate;
  const MEDIA_INFO_DEFAULT *row = MediaFindRow(pContext->pMediaRows, pContext->cMediaRows, p.iCardType);
  if (row == nullptr) return;
  // Only the first element of each transfer array takes the media row's values.
  p.iTransferDwell[0] = row->iTransferDwell;
  p.iTransferTemp[0] = row->iTransferTemp;
}

LONG BuildPropSheetPages(SHEET_CONTEXT *pContext, int iSheetKind) {
  // The page bit that selects pages for a sheet, indexed by sheet kind. Kinds outside
  // DOCUMENT..DEVICE are refused below before indexing.
  static const DWORD kKindBits[] = {0, PAGE_BIT_DOCUMENT, PAGE_BIT_ADVANCED, PAGE_BIT_DEVICE};
  if (iSheetKind < SHEET_KIND_DOCUMENT || iSheetKind > SHEET_KIND_DEVICE) return -1;
  // A model without its own pages contributes none, which is not a failure.
  if (!(pContext->dm.dmPrivate.dwCapsC & CAPSC_OWN_PAGES)) return 0;
  DWORD bit = kKindBits[iSheetKind];
  DWORD rows = 0;
  const PAGE_TABLE_ROW *table = PageTableRows(&rows);
  DWORD count = 0;
  // The first pass counts matching rows so that a single exact-size allocation holds every record.
  for (DWORD i = 0; i < rows; ++i)
    if (table[i].dwBits & bit) ++count;
  if (count == 0) return 0;
  auto *pages =
      static_cast<PROPSHEETPAGEW *>(HeapAlloc(pContext->hHeap, HEAP_ZERO_MEMORY, count * sizeof(PROPSHEETPAGEW)));
  if (pages == nullptr) return -1;
  DWORD n = 0;
  for (DWORD i = 0; i < rows; ++i) {
    if (!(table[i].dwBits & bit)) continue;
    PROPSHEETPAGEW &page = pages[n];
    // dwSize is PAGE_RECORD_SIZE, not sizeof(PROPSHEETPAGEW).
    page.dwSize = PAGE_RECORD_SIZE;
    page.dwFlags = (table[i].dwBits & PAGE_BIT_HELP) ? PSP_HASHELP : 0;
    page.hInstance = UiModule();
    page.pszTemplate = MAKEINTRESOURCEW(table[i].wTemplate);
    page.pfnDlgProc = table[i].pfnDlgProc;
    // SheetContextOfPage reads the context back from lParam.
    page.lParam = reinterpret_cast<LPARAM>(pContext);
    // The title is overridden only when the cache holds one for the template. Otherwise the dialog
    // template's own caption stays.
    if (LPCWSTR title = PageTitleCacheGet(table[i].wTemplate)) {
      page.pszTitle = title;
      page.dwFlags |= PSP_USETITLE;
    }
    pContext->dwPageKinds[n] = table[i].dwBits;
    ++n;
  }
  pContext->pPages = pages;
  pContext->cPages = n;
  return static_cast<LONG>(n);
}

// Unknown reasons and a null info return -1.
LONG PropSheetUICallback(PPROPSHEETUI_INFO pInfo, LPARAM lParam, BOOL bDocument) {
  if (pInfo == nullptr) return -1;
  switch (pInfo->Reason) {
    case PROPSHEETUI_REASON_INIT: return InitSheet(pInfo, bDocument);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      SHEET_CONTEXT *ctx = ContextOfInfo(pInfo);
      auto *header = reinterpret_cast<PROPSHEETUI_INFO_HEADER *>(lParam);
      if (ctx == nullptr || header == nullptr) return -1;
      LPWSTR name = bDocument ? reinterpret_cast<DOCUMENTPROPERTYHEADER *>(pInfo->lParamInit)->pszPrinterName
                              : reinterpret_cast<DEVICEPROPERTYHEADER *>(pInfo->lParamInit)->pszPrinterName;
      header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      // A device sheet opened by handle alone is titled with the printer's own name.
      header->pTitle = name ? name : ctx->pPrinterName;
      header->hInst = UiModule();
      header->IconID = SHEET_ICON_ID;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      if (ContextOfInfo(pInfo) == nullptr) return -1;
      auto *result = reinterpret_cast<SETRESULT_INFO *>(lParam);
      if (bDocument) return SetResultDocument(pInfo, result);
      // A device sheet keeps no settings of its own here. It only passes the user's result back
      // through Result.
      if (result) pInfo->Result = static_cast<ULONG_PTR>(result->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: {
      SHEET_CONTEXT *ctx = ContextOfInfo(pInfo);
      if (ctx == nullptr) return -1;
      // UserData is cleared first, so no later callback can reach the destroyed context.
      pInfo->UserData = 0;
      SheetContextDestroy(ctx);
      return 1;
    }
    default: return -1;
  }
}

// This takes ownership of hCompstui and frees it after the call returns, even when the export is
// missing. The caller must not use the handle afterwards.
LONG CallCommonPropertySheetUI(HWND hWnd, PFNPROPSHEETUI pfnSheets, LPARAM lParam, LPDWORD pResult,
                               HMODULE hCompstui) {
  typedef LONG(WINAPI * COMMON_SHEET)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
  auto common = reinterpret_cast<COMMON_SHEET>(GetProcAddress(hCompstui, "CommonPropertySheetUIW"));
  LONG r = common ? common(hWnd, pfnSheets, lParam, pResult) : -1;
  FreeLibrary(hCompstui);
  return r;
}

LONG DocumentPropertiesWorker(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOut, PDEVMODEW pdmIn,
                              DWORD fMode) {
  // A size query (no mode or no output) returns the byte count the caller must provide.
  if (fMode == 0 || pdmOut == nullptr) return CARD_DM_TOTAL_SIZE;
  if (fMode & DM_PROMPT) {
    HMODULE compstui = LoadCompstui();
    // Without the sheet the output was never written: no success.
    if (compstui == nullptr) return -1;
    DOCUMENTPROPERTYHEADER header = {};
    header.cbSize = sizeof(header);
    header.hPrinter = hPrinter;
    header.pszPrinterName = pDeviceName;
    header.pdmIn = pdmIn;
    header.pdmOut = pdmOut;
    // The sheet may write the full driver layout, so cbOut is the total size.
    header.cbOut = CARD_DM_TOTAL_SIZE;
    header.fMode = fMode;
    DWORD result = 0;
    LONG r = CallCommonPropertySheetUI(hWnd, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result,
                                       compstui);
    if (r < 0) return -1;
    // IDOK only when the user confirmed the sheet, which is when SetResultDocument wrote pdmOut.
    return result == CPSUI_OK ? IDOK : IDCANCEL;
  }
  // Without DM_UPDATE or DM_COPY there is nothing to write, and the call still succeeds.
  if (!(fMode & (DM_UPDATE | DM_COPY))) return IDOK;
  CARD_DEVMODE built;
  if (!BuildDevmode(hPrinter, pDeviceName, (fMode & DM_IN_BUFFER) ? pdmIn : nullptr, &built)) return -1;
  // With DM_NOPERMISSION the device mode is built but not copied, and the result is still IDOK.
  if (!(fMode & DM_NOPERMISSION)) CopyToOutput(built, pdmOut);
  return IDOK;
}

extern "C" {

LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  // With an info structure this is a sheet callback. Without one, lParam is the header of a call
  // that opens no sheet.
  if (pPSUIInfo) {
    if (pPSUIInfo->lParamInit == 0) return -1;
    return PropSheetUICallback(pPSUIInfo, lParam, TRUE);
  }
  auto *header = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(lParam);
  if (header == nullptr) return -1;
  if (header->fMode == 0 || header->pdmOut == nullptr) {
    header->cbOut = CARD_DM_TOTAL_SIZE;
    return CARD_DM_TOTAL_SIZE;
  }
  // Nothing to write, or no permission, returns 0 here. The worker would return IDOK for the first
  // case.
  if (!(header->fMode & (DM_UPDATE | DM_COPY)) || (header->fMode & DM_NOPERMISSION)) return 0;
  // DM_PROMPT is stripped so this path can never open a sheet.
  return DocumentPropertiesWorker(nullptr, header->hPrinter, header->pszPrinterName, header->pdmOut, header->pdmIn,
                                  header->fMode & ~static_cast<DWORD>(DM_PROMPT));
}

LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  if (pPSUIInfo == nullptr || pPSUIInfo->lParamInit == 0) return -1;
  return PropSheetUICallback(pPSUIInfo, lParam, FALSE);
}

LONG WINAPI DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOut, PDEVMODEW pdmIn,
                                  DWORD fMode) {
  return DocumentPropertiesWorker(hWnd, hPrinter, pDeviceName, pdmOut, pdmIn, fMode);
}

LONG WINAPI DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOut,
                                          PDEVMODEW pdmIn) {
  // The mode has no DM_IN_BUFFER. InitSheet therefore ignores pdmIn, and the sheet starts from the
  // defaults and the printer's default.
  return DocumentPropertiesWorker(hWnd, hPrinter, pDeviceName, pdmOut, pdmIn, DM_ADVANCED | DM_PROMPT | DM_COPY);
}

BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter) {
  DWORD permission = 0;
  DEVICEPROPERTYHEADER header = {};
  header.cbSize = sizeof(header);
  header.hPrinter = hPrinter;
  // The write is the test of the user's right to change the printer.
  if (SetPrinterDataW(hPrinter, u"Permission", REG_DWORD, reinterpret_cast<BYTE *>(&permission), sizeof(permission)) !=
      ERROR_SUCCESS)
    header.Flags |= DPS_NOPERMISSION;
  HMODULE compstui = LoadCompstui();
  if (compstui == nullptr) return FALSE;
  DWORD result = 0;
  LONG r = CallCommonPropertySheetUI(hWnd, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result,
                                     compstui);
  // TRUE needs both a successful sheet call and a non-zero result, which the device SET_RESULT
  // branch copied from the user's choice.
  return r >= 0 && result != 0;
}

}  // extern "C"
