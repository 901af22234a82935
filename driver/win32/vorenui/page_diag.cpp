// The Diagnostics page. No sheet shows it, and its buttons have no working
// function in this package: the diagnostics program is started from the Card
// page. Only the second report button answers, that the utility is unavailable.
#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"

namespace {

enum { IDC_DIAGNOSTICS_REPORT = 2603 };
enum { UI_STR_NO_DIAGNOSTICS = 4010 };

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *pPage, SHEET_CONTEXT *) {
  LocalizePageTexts(hDlg, PageTemplateOf(pPage));
}

}  // namespace

INT_PTR CALLBACK DlgPgDiagProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == CMD_PAGE_REFRESH) {
        PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
      } else if (LOWORD(wParam) == IDC_DIAGNOSTICS_REPORT) {
        PageMessage(hDlg, ctx, UI_STR_NO_DIAGNOSTICS, MB_OK | MB_ICONINFORMATION);
      }
      return TRUE;
    case WM_NOTIFY: return PageCommonNotify(hDlg, reinterpret_cast<NMHDR *>(lParam), nullptr);
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
