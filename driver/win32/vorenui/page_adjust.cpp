// The printer adjustment dialogs and their two entries. The printer's internal
// settings and its sensor calibration belong to the toolbox: both entries start
// it, the settings entry only after the user has read the notice about them.
#include <commctrl.h>

#include "launch.h"
#include "localization.h"
#include "page_adjust_ids.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "prnpaths.h"

namespace {

constexpr DWORD kPrinterNameCch = 522;

constexpr int kSettings = 6;
constexpr short kSettingMin = -100, kSettingMax = 100;

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *pPage, SHEET_CONTEXT *) {
  LocalizePageTexts(hDlg, PageTemplateOf(pPage));
  for (int i = 0; i < kSettings; ++i)
    if (HWND spin = GetDlgItem(hDlg, IDC_SETTING_SPIN_FIRST + i))
      SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(kSettingMax, kSettingMin));
}

BOOL StartToolbox(SHEET_CONTEXT *ctx, int iLaunch) {
  WCHAR printer[kPrinterNameCch] = {};
  if (!PrnGetPrinterName(ctx->hPrinter, printer, kPrinterNameCch)) return FALSE;
  return LaunchToolbox(nullptr, printer, iLaunch);
}

}  // namespace

INT_PTR AdjustShowNotice(HWND hOwner, const PROPSHEETPAGEW *pPage, int iTemplate) {
  if (pPage == nullptr) return 0;
  PROPSHEETPAGEW record = *pPage;
  // Without a copy of the context there is no notice: the notice must never
  // mark the sheet's own context as a dialog's.
  if (!SubDialogContextCreate(&record)) return 0;
  SHEET_CONTEXT *copy = SheetContextOfPage(&record);
  copy->cPages = 1;
  copy->dwPageKinds[0] = 0;
  INT_PTR result = DialogBoxParamW(UiModule(), MAKEINTRESOURCEW(iTemplate), hOwner, MessageDialogProc,
                                   reinterpret_cast<LPARAM>(&record));
  SubDialogContextFree(&record);
  return result;
}

BOOL AdjustOpenSettings(HWND hDlg, const PROPSHEETPAGEW *pPage) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  if (ctx == nullptr) return FALSE;
  if (AdjustShowNotice(hDlg, pPage, DLG_ADJUST_SETTINGS_NOTICE) != IDOK) return FALSE;
  return StartToolbox(ctx, TOOLBOX_LAUNCH_CALIBRATE_SETTINGS);
}

BOOL AdjustOpenSensors(HWND, const PROPSHEETPAGEW *pPage) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  return ctx != nullptr && StartToolbox(ctx, TOOLBOX_LAUNCH_CALIBRATE_SENSORS);
}

INT_PTR CALLBACK DlgAdjustProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  if (uMsg != WM_COMMAND) return uMsg == WM_HELP || uMsg == WM_CONTEXTMENU;
  switch (LOWORD(wParam)) {
    case IDC_ADJUST_SETTINGS: AdjustOpenSettings(hDlg, PageRecordOf(hDlg)); return TRUE;
    case IDC_ADJUST_SENSORS: AdjustOpenSensors(hDlg, PageRecordOf(hDlg)); return TRUE;
    case CMD_PAGE_HELP: return ShowPageHelp(hDlg, PageRecordOf(hDlg));
    case IDOK:
    case IDCANCEL: EndDialog(hDlg, LOWORD(wParam)); return TRUE;
    default: return FALSE;
  }
}
