/*
 * Carries the sheet-wide behaviour every page shares. On Apply, the first page to get PSN_APPLY
 * sets bApplying and asks every page's procedure, through CMD_PAGE_VALIDATE, for an answer. All
 * accepting closes the apply. A reset answer ends like a cancel, and any other answer keeps the
 * sheet open, possibly on the failing page. Per-page data slots and the sub-dialog context copy
 * are indexed and found through SheetContextOfPage. SubDialogContextCreate must come before the
 * modal box and SubDialogContextFree after it. Decimal parsing, error boxes and a raw printer
 * command are also kept here.
 */
#include "pagecommon.h"
#include "pageprocs.h"

#include <commctrl.h>
#include <winspool.h>

#include <cstring>

#include "localization.h"

namespace {

// At most five integer digits are read; further digits stay unread.
constexpr int kMaxIntegerDigits = 5;

BOOL CALLBACK DisableChild(HWND hChild, LPARAM) {
  EnableWindow(hChild, FALSE);
  return TRUE;
}

// Handles the notification as PSN_RESET.
INT_PTR Reset(HWND hPage, SHEET_CONTEXT *ctx) {
  // Sets bApplying, so a later PSN_APPLY answers with no error without validating again.
  if (!ctx->bApplying) ctx->bApplying = TRUE;
  SetWindowLongPtrW(hPage, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

INT_PTR Reject(HWND hPage) {
  // The sheet stays open on the page that was in front.
  SetWindowLongPtrW(hPage, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
  return TRUE;
}

INT_PTR Validate(HWND hPage, SHEET_CONTEXT *ctx) {
  LONG answer = PAGE_ANSWER_SILENT;
  DWORD i = 0;
  // Every page's procedure gets the active page's window. A missing procedure leaves the answer
  // silent, which stops the loop.
  for (; i < ctx->cPages; ++i) {
    answer = PAGE_ANSWER_SILENT;
    DLGPROC proc = ctx->pPages[i].pfnDlgProc;
    if (proc) proc(hPage, WM_COMMAND, MAKEWPARAM(CMD_PAGE_VALIDATE, 0), reinterpret_cast<LPARAM>(&answer));
    if (answer != PAGE_ANSWER_ACCEPT && answer != PAGE_ANSWER_ACCEPT_TOO) break;
  }
  if (ctx->cPages == 0 || answer == PAGE_ANSWER_ACCEPT || answer == PAGE_ANSWER_ACCEPT_TOO) {
    // A sheet that may change reports OK through the first page's handle.
    if (ctx->bMayChange && ctx->pfnComPropSheet && ctx->cPages > 0)
      ctx->pfnComPropSheet(ctx->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(ctx->hPages[0]),
                           CPSUI_OK);
    SetWindowLongPtrW(hPage, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  // Clearing bApplying lets the next Apply validate again.
  ctx->bApplying = FALSE;
  if (answer == PAGE_ANSWER_RESET) return Reset(hPage, ctx);
  if (answer == PAGE_ANSWER_SHOW_PAGE) {
    HWND sheet = GetParent(hPage);
    HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    LONG tabs = tab ? static_cast<LONG>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)) : static_cast<LONG>(ctx->cPages);
    // Pages added ahead of the table's pages shift the index.
    LONG index = static_cast<LONG>(i) + tabs - static_cast<LONG>(ctx->cPages);
    PostMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  return Reject(hPage);
}

}  // namespace

// Returns a fixed-point value scaled by iDecimals. "12.5" with 2 gives 1250, and "-3" with 1 gives
// -30. A '.' with no digit after it is not consumed, and with no digit at all *ppEnd stays at the
// start.
LONG ParseDecimalText(LPCWSTR pText, int iDecimals, LPCWSTR *ppEnd) {
  if (ppEnd) *ppEnd = pText;
  if (pText == nullptr) return 0;
  LPCWSTR p = pText;
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  LONG value = 0;
  int digits = 0;
  while (digits < kMaxIntegerDigits && *p >= u'0' && *p <= u'9') {
    value = value * 10 + (*p++ - u'0');
    ++digits;
  }
  int decimals = 0;
  if (iDecimals > 0 && *p == u'.') {
    LPCWSTR q = p + 1;
    while (decimals < iDecimals && *q >= u'0' && *q <= u'9') {
      value = value * 10 + (*q++ - u'0');
      ++decimals;
    }
    if (decimals > 0) p = q;
  }
  if (digits + decimals == 0) return 0;
  // Pads the missing decimals, so "7" with 2 gives 700.
  for (; decimals < iDecimals; ++decimals) value *= 10;
  if (ppEnd) *ppEnd = p;
  return negative ? -value : value;
}

INT_PTR PageNotify(HWND hPage, const PROPSHEETPAGEW *pPage, const NMHDR *pHeader) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  if (ctx == nullptr || pHeader == nullptr || SheetPageIndex(ctx, pPage) < 0) return FALSE;
  switch (pHeader->code) {
    case PSN_QUERYCANCEL:
      // Cancel may go.
      SetWindowLongPtrW(hPage, DWLP_MSGRESULT, FALSE);
      return TRUE;
    case PSN_RESET: return Reset(hPage, ctx);
    case PSN_APPLY:
      // PSN_APPLY reaches every page, but only the first validates them all.
      if (ctx->bApplying) {
        SetWindowLongPtrW(hPage, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      ctx->bApplying = TRUE;
      return Validate(hPage, ctx);
    default: return FALSE;
  }
}

BOOL PageDisableIfReadOnly(HWND hPage, const PROPSHEETPAGEW *pPage) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  if (ctx == nullptr || SheetPageIndex(ctx, pPage) < 0) return FALSE;
  // Returns TRUE for any page of the context, whether or not it disabled anything.
  if (!ctx->bMayChange) EnumChildWindows(hPage, DisableChild, 0);
  return TRUE;
}

// The data slot for each page shares the page's index in the context.
BOOL PageDataGet(const PROPSHEETPAGEW *pPage, LPVOID *ppData) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  int i = ctx ? SheetPageIndex(ctx, pPage) : -1;
  if (i < 0 || ppData == nullptr) return FALSE;
  *ppData = ctx->pPageData[i];
  return TRUE;
}

BOOL PageDataSet(const PROPSHEETPAGEW *pPage, LPVOID pData) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  int i = ctx ? SheetPageIndex(ctx, pPage) : -1;
  if (i < 0) return FALSE;
  ctx->pPageData[i] = pData;
  return TRUE;
}

BOOL SubDialogContextCreate(PROPSHEETPAGEW *pRecord) {
  SHEET_CONTEXT *ctx = pRecord ? SheetContextOfPage(pRecord) : nullptr;
  if (ctx == nullptr) return FALSE;
  // Fields that are not copied stay zero from GMEM_ZEROINIT. The memory stays locked until
  // SubDialogContextFree.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SHEET_CONTEXT));
  auto *copy = memory ? static_cast<SHEET_CONTEXT *>(GlobalLock(memory)) : nullptr;
  if (copy == nullptr) {
    // Without a copy the dialog would mark the sheet's own context as its own.
    if (memory) GlobalFree(memory);
    return FALSE;
  }
  // The copy points at itself, and hSubDialog marks it as a copy that holds its own memory.
  copy->pSelf = copy->pSelf2 = copy;
  copy->hWnd = ctx->hWnd;
  copy->hPrinter = ctx->hPrinter;
  copy->pPrinterName = ctx->pPrinterName;
  copy->bMayChange = ctx->bMayChange;
  copy->pHelpFile = ctx->pHelpFile;
  copy->dwHelpResult = ctx->dwHelpResult;
  copy->pPages = ctx->pPages;
  copy->cPages = ctx->cPages;
  memcpy(copy->dwPageKinds, ctx->dwPageKinds, sizeof(copy->dwPageKinds));
  memcpy(copy->pPageData, ctx->pPageData, sizeof(copy->pPageData));
  memcpy(copy->hPages, ctx->hPages, sizeof(copy->hPages));
  copy->hSubDialog = memory;
  pRecord->lParam = reinterpret_cast<LPARAM>(copy);
  return TRUE;
}

BOOL SubDialogContextFree(PROPSHEETPAGEW *pRecord) {
  SHEET_CONTEXT *copy = pRecord ? SheetContextOfPage(pRecord) : nullptr;
  // Only a copy, marked by hSubDialog, is freed.
  if (copy == nullptr || copy->hSubDialog == nullptr) return FALSE;
  HGLOBAL memory = copy->hSubDialog;
  // The self pointers and the record's lParam are cleared before the memory goes.
  copy->pSelf = copy->pSelf2 = nullptr;
  pRecord->lParam = 0;
  GlobalUnlock(memory);
  GlobalFree(memory);
  return TRUE;
}

INT_PTR CALLBACK MessageDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    auto *record = reinterpret_cast<PROPSHEETPAGEW *>(lParam);
    if (SheetContextOfPage(record) == nullptr) return FALSE;
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    LocalizePageTexts(hDlg, PageTemplateOf(record));
    return TRUE;
  }
  auto *record = reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(hDlg, DWLP_USER));
  SHEET_CONTEXT *ctx = SheetContextOfPage(record);
  if (ctx == nullptr || uMsg != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  // IDOK to IDNO end the box with the id as its result.
  if (id >= IDOK && id <= IDNO) {
    // Only a dialog running on its own copy ends itself.
    if (PageRunsAsDialog(ctx)) EndDialog(hDlg, id);
    return TRUE;
  }
  if (id == CMD_PAGE_HELP) return ShowPageHelp(hDlg, record);
  return FALSE;
}

void ErrorBox(HWND hOwner, int iString) {
  WCHAR text[LOCALIZE_TEXT_CCH] = {};
  LoadLocalizedString(UiModule(), iString, text, LOCALIZE_TEXT_CCH, 0);
  // A null caption gives the standard "Error" title.
  MessageBoxW(hOwner, text, nullptr, MB_OK | MB_SYSTEMMODAL | MB_ICONERROR);
}

// Sends RAW_COMMAND_BYTES bytes as a raw job. The job is ended even when the write fails, and
// success needs every byte written.
BOOL SendRawCommand32(HANDLE hPrinter, const BYTE *pCommand, HWND hOwner) {
  if (hPrinter == nullptr || pCommand == nullptr) return FALSE;
  WCHAR document[] = u"Driver";
  WCHAR datatype[] = u"RAW";
  DOC_INFO_1W info = {document, nullptr, datatype};
  if (StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
    ErrorBox(hOwner, UI_STR_COMMAND_INVALID);
    return FALSE;
  }
  DWORD written = 0;
  BOOL ok = WritePrinter(hPrinter, const_cast<BYTE *>(pCommand), RAW_COMMAND_BYTES, &written) &&
            written == RAW_COMMAND_BYTES;
  EndDocPrinter(hPrinter);
  if (!ok) ErrorBox(hOwner, UI_STR_CANNOT_WRITE);
  return ok;
}
