// The dialogs and pages that no sheet shows, each drawn on its own procedure
// over a document sheet's context of the printer.
#include "dialogs.h"

#include <commctrl.h>
#include <prsht.h>

#include <platform/text.h>
#include <platform/user_draw.h>

#include <cstdio>

#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "prnpaths.h"
#include "rawsend.h"
#include "sheets.h"

namespace uidraw {

namespace {

struct DIALOG_PICTURE {
  int iTemplate;
  int iRecordTemplate;  // the page whose record the dialog runs on
  DLGPROC proc;
};

// The ribbon dialog, the About box, the Diagnostics page, the adjustment
// dialogs, the progress window of the sends and the Print Area page's question.
const DIALOG_PICTURE kDialogs[] = {
    {172, 114, DlgPgDevOptProc}, {180, 113, DlgAboutProc},  {168, 113, DlgPgDiagProc},
    {163, 113, DlgAdjustProc},   {164, 113, DlgAdjustProc}, {165, 113, DlgAdjustProc},
    {166, 113, DlgAdjustProc},   {DLG_PROGRESS, 0, ProgressDlgProc},
    {153, 119, MessageDialogProc},  // the UV protection question of the Print Area page
};

}  // namespace

int DrawDialogs(HANDLE hPrinter, const std::string &dir, const FILE_NAMER &name, bool *pFailed) {
  SHEET_CONTEXT *ctx = SheetContextCreate(hPrinter, nullptr);
  if (ctx == nullptr || BuildPropSheetPages(ctx, SHEET_KIND_DOCUMENT) <= 0) {
    std::fprintf(stderr, "uidraw: no sheet context for the dialogs\n");
    if (ctx) SheetContextDestroy(ctx);
    *pFailed = true;
    return 0;
  }
  ctx->bMayChange = TRUE;
  // The texts come through the printer's localisation, as in its sheets; pages
  // are children, so every dialog gets a frame to stand in.
  WCHAR printer[MAX_PATH] = {};
  bool localized = PrnGetPrinterName(hPrinter, printer, MAX_PATH) && LocalizeInitForPrinter(printer);
  HWND frame = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
  int drawn = 0;
  LONG cancel = 0;
  for (const DIALOG_PICTURE &d : kDialogs) {
    PROPSHEETPAGEW record = {};
    for (DWORD i = 0; i < ctx->cPages; ++i)
      if (PageTemplateOf(&ctx->pPages[i]) == d.iRecordTemplate) record = ctx->pPages[i];
    record.pszTemplate = MAKEINTRESOURCEW(d.iTemplate);
    LPARAM param = d.iRecordTemplate ? reinterpret_cast<LPARAM>(&record) : reinterpret_cast<LPARAM>(&cancel);
    HWND hDlg = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(d.iTemplate), frame, d.proc, param);
    if (hDlg == nullptr) {
      std::fprintf(stderr, "uidraw: dialog %d does not open\n", d.iTemplate);
      *pFailed = true;
      continue;
    }
    // A page's first refresh, as its sheet gives it.
    NMHDR header = {nullptr, 0, static_cast<UINT>(PSN_SETACTIVE)};
    if (d.proc == DlgPgDevOptProc || d.proc == DlgPgDiagProc)
      SendMessageW(hDlg, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    WCHAR caption[256] = {};
    GetWindowTextW(hDlg, caption, 256);
    std::string path = dir + "/" + name(d.iTemplate, caption);
    if (platform::UserDrawWindow(hDlg, path)) {
      std::printf("dialogs: %s\n", path.c_str());
      ++drawn;
    } else {
      std::fprintf(stderr, "uidraw: %s could not be drawn\n", path.c_str());
      *pFailed = true;
    }
    DestroyWindow(hDlg);
  }
  if (frame) DestroyWindow(frame);
  if (localized) LocalizeRelease();
  SheetContextDestroy(ctx);
  return drawn;
}

}  // namespace uidraw
