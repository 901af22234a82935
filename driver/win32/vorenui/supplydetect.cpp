// Print-time supply detection: the Device Options and Lamination pages run
// hidden over the device mode of a new device context.
#include <cstring>

#include "docevents.h"
#include "flags.h"
#include "localization.h"
#include "pagerules.h"
#include "prnpaths.h"
#include "standalone.h"
#include "supply.h"

namespace {

constexpr DWORD kPrinterNameLimit = 261;

// Process-wide and unlocked: a race only changes the access mode of one query.
DWORD g_lastRibbonQuery, g_lastFilmQuery, g_lastLaminateQuery;

// The context of a step: the page's record kept in DWLP_USER.
SHEET_CONTEXT *StepContext(HWND hDlg) {
  auto *page = reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(hDlg, DWLP_USER));
  return SheetContextOfPage(page);
}

typedef void (*DETECT_STEP)(HWND hDlg, SHEET_CONTEXT *ctx);

// Every message goes to the page procedure the page table holds for the template. Only on
// WM_INITDIALOG, once that procedure has set the page up and returned nonzero, is the dialog
// hidden and the step run, so the step sees the page's initialised controls and context. A zero
// from the initialisation, or no procedure in the table, skips the step.
INT_PTR RunStep(int iTemplate, DETECT_STEP step, HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  DLGPROC page = PageTableProcedure(iTemplate);
  INT_PTR r = page ? page(hDlg, uMsg, wParam, lParam) : FALSE;
  if (uMsg != WM_INITDIALOG) return r;
  if (r == 0) return 0;
  ShowWindow(hDlg, SW_HIDE);
  if (SHEET_CONTEXT *ctx = StepContext(hDlg)) step(hDlg, ctx);
  return 1;
}

void RibbonStep(HWND hDlg, SHEET_CONTEXT *ctx) {
  DlgPgDevOptDetectRibbon(hDlg, &ctx->dm, ctx, SupplyQueryModeNow(&g_lastRibbonQuery));
}

void FilmStep(HWND hDlg, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE &dm = ctx->dm;
  // The rows are loaded and given the device mode's values before detection. The selected row is
  // copied back into dm afterwards, so it reaches the copy that RunPageStandalone compares and
  // writes back.
  ctx->pMediaRows = MediaInfoLoad(ctx->hPrinter, &ctx->cMediaRows);
  if (ctx->pMediaRows) MediaInfoStoreDevmode(ctx->pMediaRows, ctx->cMediaRows, &dm);
  DlgPgDevOptDetectFilm(hDlg, &dm, ctx, SupplyQueryModeNow(&g_lastFilmQuery));
  if (ctx->pMediaRows) SheetCopyMediaRow(ctx);
  SheetFreeRows(ctx);
}

void LaminateStep(HWND hDlg, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE &dm = ctx->dm;
  ctx->pLamRows = LamSettingsLoad(ctx->hPrinter, &ctx->cLamRows, dm.dmPrivate.iCardType);
  if (ctx->pLamRows) LamStoreDevmodeRow(ctx->pLamRows, ctx->cLamRows, &dm);
  // One mode serves both cartridges. Asking per cartridge would record cartridge 0's time and turn
  // cartridge 1's query into default access.
  int mode = SupplyQueryModeNow(&g_lastLaminateQuery);
  DlgPgLamDetectLaminate(hDlg, &dm, ctx, 0, mode);
  DlgPgLamDetectLaminate(hDlg, &dm, ctx, 1, mode);
  if (ctx->pLamRows) SheetCopyLaminatorRow(ctx);
  SheetFreeRows(ctx);
}

}  // namespace

int SupplyQueryModeNow(DWORD *pdwLastQuery) {
  DWORD now = GetTickCount();
  // Unsigned subtraction keeps the interval right across the wrap of GetTickCount. The time is
  // recorded whichever mode is chosen.
  int mode = now - *pdwLastQuery < SUPPLY_QUERY_INTERVAL_MS ? SUPPLY_QUERY_USER : SUPPLY_QUERY_ADMIN_OR_USER;
  *pdwLastQuery = now;
  return mode;
}

// After a reset, the next query of each kind uses mode 2, unless the tick count itself is still
// under the interval.
void SupplyQueryTimesReset() { g_lastRibbonQuery = g_lastFilmQuery = g_lastLaminateQuery = 0; }

INT_PTR CALLBACK DetectRibbonPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return RunStep(114, RibbonStep, hDlg, uMsg, wParam, lParam);
}

INT_PTR CALLBACK DetectFilmPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Same template as the ribbon detection; only the step differs.
  return RunStep(114, FilmStep, hDlg, uMsg, wParam, lParam);
}

INT_PTR CALLBACK DetectLaminatePageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return RunStep(118, LaminateStep, hDlg, uMsg, wParam, lParam);
}

void DetectSuppliesAtPrintTime(HANDLE hPrinter, DEVMODEW *pdm) {
  if (pdm == nullptr || static_cast<DWORD>(pdm->dmSize) + pdm->dmDriverExtra < CARD_DM_TOTAL_SIZE) return;
  // Our options are read only from our own layout.
  if (pdm->dmSize != CARD_DM_PUBLIC_SIZE) return;
  const auto *priv = reinterpret_cast<const CARD_DEVMODE_PRIVATE *>(reinterpret_cast<const BYTE *>(pdm) + pdm->dmSize);
  if (priv->dwSignature != CARD_DM_SIGNATURE) return;
  DWORD options = priv->dwPrintOptions;
  // No film is the caller's word; the ribbon run's validated copy holds film 0.
  const LONG film = priv->iFilmType;
  // With neither option set, nothing further is read and the device mode stays untouched.
  if (!(options & (DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT))) return;
  WCHAR name[kPrinterNameLimit] = {};
  if (!PrnGetPrinterName(hPrinter, name, kPrinterNameLimit)) return;
  // LocalizeRelease below is reached only after this initialisation succeeded.
  if (!LocalizeInitForPrinter(name)) return;
  // Each run writes its changes into pdm, so the film run starts from the ribbon run's result and
  // the lamination run from both.
  if (options & DETECT_SUPPLIES_AT_PRINT) {
    RunPageStandalone(name, hPrinter, 114, DetectRibbonPageProc, pdm, FALSE);
    if (film != -1) RunPageStandalone(name, hPrinter, 114, DetectFilmPageProc, pdm, FALSE);
  }
  if ((options & DETECT_LAMINATE_AT_PRINT) && GetDriverModuleFlag(hPrinter, MODULE_LAM))
    RunPageStandalone(name, hPrinter, 118, DetectLaminatePageProc, pdm, FALSE);
  LocalizeRelease();
}
