// What the pages of this library share beyond the common page behaviour.
#include <commctrl.h>

#include <cstring>
#include <string>

#include "localization.h"
#include "platform/text.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "prnpaths.h"

namespace {
constexpr DWORD kPrinterNameCch = 522;
constexpr DWORD kEditTextCch = 260;
}  // namespace

PROPSHEETPAGEW *PageRecordOf(HWND hDlg) {
  return reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

BOOL PageProcPrologue(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, PAGE_INIT pfnInit,
                      SHEET_CONTEXT **ppContext, INT_PTR *pResult) {
  *pResult = FALSE;
  if (uMsg == WM_INITDIALOG) {
    auto *page = reinterpret_cast<PROPSHEETPAGEW *>(lParam);
    SHEET_CONTEXT *ctx = SheetContextOfPage(page);
    if (ctx == nullptr) return TRUE;
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    pfnInit(hDlg, page, ctx);
    *pResult = TRUE;
    return TRUE;
  }
  *ppContext = PageContextOf(hDlg);
  if (*ppContext == nullptr) return TRUE;
  if (uMsg == WM_COMMAND && LOWORD(wParam) == CMD_PAGE_VALIDATE) {
    if (lParam) *reinterpret_cast<LONG *>(lParam) = PAGE_ANSWER_ACCEPT;
    *pResult = TRUE;
    return TRUE;
  }
  return FALSE;
}

BOOL PageRunsAsDialog(const SHEET_CONTEXT *pContext) {
  return pContext != nullptr && pContext->cPages == 1 && pContext->dwPageKinds[0] == 0;
}

SHEET_CONTEXT *PageContextOf(HWND hDlg) {
  PROPSHEETPAGEW *page = PageRecordOf(hDlg);
  return page ? SheetContextOfPage(page) : nullptr;
}

void PageFillList(HWND hDlg, int iList, int iFirstString, int cRows) {
  HWND list = GetDlgItem(hDlg, iList);
  if (list == nullptr) return;
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < cRows; ++i) {
    WCHAR text[LOCALIZE_TEXT_CCH] = {};
    if (LoadLocalizedString(UiModule(), iFirstString + i, text, LOCALIZE_TEXT_CCH, 0) == 0)
      platform::WStrCopy(text, LOCALIZE_TEXT_CCH, u"   ");
    LRESULT row = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(row), i);
  }
}

void PageCaption(const SHEET_CONTEXT *pContext, LPWSTR pBuffer, DWORD cch) {
  if (cch == 0) return;
  pBuffer[0] = 0;
  if (PrnGetPrinterName(pContext->hPrinter, pBuffer, cch)) return;
  if (pContext->pPrinterName) platform::WStrCopy(pBuffer, cch, pContext->pPrinterName);
}

int PageMessage(HWND hDlg, const SHEET_CONTEXT *pContext, int iString, UINT uType) {
  WCHAR caption[kPrinterNameCch] = {};
  WCHAR text[LOCALIZE_TEXT_CCH] = {};
  PageCaption(pContext, caption, kPrinterNameCch);
  LoadLocalizedString(UiModule(), iString, text, LOCALIZE_TEXT_CCH, 0);
  return MessageBoxW(hDlg, text, caption, uType);
}

INT_PTR PageCommonNotify(HWND hDlg, const NMHDR *pHeader, const int *pAllowedUpDowns) {
  PROPSHEETPAGEW *page = PageRecordOf(hDlg);
  if (pHeader == nullptr || page == nullptr) return FALSE;
  switch (pHeader->code) {
    case PSN_SETACTIVE:
      SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
      SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
      return TRUE;
    case PSN_HELP: return ShowPageHelp(hDlg, page);
    case UDN_DELTAPOS: {
      BOOL allowed = FALSE;
      for (const int *id = pAllowedUpDowns; id && *id; ++id)
        if (static_cast<UINT_PTR>(*id) == pHeader->idFrom) allowed = TRUE;
      // A nonzero answer keeps the up-down where it is.
      SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, allowed ? 0 : 1);
      return TRUE;
    }
    default: return PageNotify(hDlg, page, pHeader);
  }
}

void PageSetEditText(HWND hDlg, int iEdit, LPCWSTR pText) {
  HWND edit = GetDlgItem(hDlg, iEdit);
  if (edit == nullptr) return;
  WCHAR current[kEditTextCch] = {};
  GetWindowTextW(edit, current, kEditTextCch);
  if (lstrcmpW(current, pText) == 0) return;
  LONG_PTR old = SetWindowLongPtrW(edit, GWLP_USERDATA, 1);
  SetWindowTextW(edit, pText);
  SetWindowLongPtrW(edit, GWLP_USERDATA, old);
}

BOOL PageEditGuarded(HWND hDlg, int iEdit) {
  HWND edit = GetDlgItem(hDlg, iEdit);
  return edit != nullptr && GetWindowLongPtrW(edit, GWLP_USERDATA) != 0;
}

void PageFillList(HWND hDlg, int iList, int iFirstString, int cRows, LONG iSelected) {
  PageFillList(hDlg, iList, iFirstString, cRows);
  SendDlgItemMessageW(hDlg, iList, CB_SETCURSEL, iSelected >= 0 && iSelected < cRows ? iSelected : 0, 0);
}

LONG PageListRow(HWND hDlg, int iList) {
  HWND list = GetDlgItem(hDlg, iList);
  if (list == nullptr) return 0;
  LRESULT row = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (row != CB_ERR) return static_cast<LONG>(row);
  SendMessageW(list, CB_SETCURSEL, 0, 0);
  return 0;
}

void PageEnableItem(HWND hDlg, int iControl, BOOL bEnable) {
  if (HWND h = GetDlgItem(hDlg, iControl)) EnableWindow(h, bEnable);
}

void PageCheckItem(HWND hDlg, int iControl, BOOL bChecked) {
  if (GetDlgItem(hDlg, iControl)) CheckDlgButton(hDlg, iControl, bChecked ? BST_CHECKED : BST_UNCHECKED);
}

void PageCommand(HWND hWnd, int iCommand) {
  if (hWnd) SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(iCommand, 0), 0);
}

void PageTurnOffOption(HWND hDlg, int iBox) {
  PageCheckItem(hDlg, iBox, FALSE);
  PageEnableItem(hDlg, iBox, FALSE);
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(iBox, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, iBox)));
}
