// The Image Color page and the Advanced Image Color dialog: one procedure for
// both, value rows of a label, a slider and a value text each, the picture run
// through the printed card's colour arithmetic and the colour curve.
#include <commctrl.h>

#include <iterator>

#include "color.h"
#include "drvcontext.h"
#include "flags.h"
#include "localization.h"
#include "page_devopt_ids.h"
#include "page_imgcolor_ids.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "pagerules.h"
#include "picture.h"
#include "preview.h"
#include "ribbon.h"

namespace {

constexpr int kFirstRow = IMGCOLOR_ROW_YELLOW;
constexpr int kLastShownRow = IMGCOLOR_ROW_RESIN_BACK;
// Each slider's id is its row id plus IMGCOLOR_SLIDER_OFFSET, so OnSlider gets the row back by
// subtracting the offset.
constexpr int kFirstSlider = IMGCOLOR_ROW_YELLOW + IMGCOLOR_SLIDER_OFFSET;
constexpr int kLastSlider = IMGCOLOR_ROW_RESIN_BACK + IMGCOLOR_SLIDER_OFFSET;
// The first three slider ids from kFirstSlider get the range of ±kBalanceRange; every other slider
// gets ±kSliderRange.
constexpr int kBalanceSliders = 3;
// kStoredLimit clamps stored values for rows from IMGCOLOR_ROW_INTENSITY onwards to ±99.
constexpr LONG kSliderRange = 50, kBalanceRange = 100, kStoredLimit = 99;
constexpr int kPictures[] = {IDC_IMGCOLOR_PREVIEW, IDC_IMGCOLOR_CURVE};
constexpr int DLG_ADVANCED_IMAGE_COLOR = 169;
constexpr LONG kResinKinds = 4;
// Refresh enables the resin rows only for resin kinds 0 through 5.
constexpr LONG kLastEnabledResinKind = 5;

// The resin-heat slot of the ribbon's resin kind, NULL for a ribbon without one.
LONG *ResinSlot(CARD_DEVMODE *pdm, BOOL bBack) {
  // Kinds 0–3 index the base arrays and kinds 4–7 index the Ext arrays at kind-4; for example,
  // kind 5 gives iResinHeatFrontExt[1]. A negative kind or a kind of 8 or more gives nullptr.
  LONG kind = RibbonGetResinKind(pdm);
  CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  if (kind >= 0 && kind < kResinKinds) return bBack ? &p.iResinHeatBack[kind] : &p.iResinHeatFront[kind];
  if (kind >= kResinKinds && kind < 2 * kResinKinds)
    return bBack ? &p.iResinHeatBackExt[kind - kResinKinds] : &p.iResinHeatFrontExt[kind - kResinKinds];
  return nullptr;
}

// Rows stored as SHORT; LongField covers the rows stored as LONG. A row found by neither reads as
// 0 and is never written.
SHORT *ShortField(CARD_DEVMODE *pdm, int iRow) {
  CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  switch (iRow) {
    case IMGCOLOR_ROW_YELLOW: return &p.sYellowBalance;
    case IMGCOLOR_ROW_MAGENTA: return &p.sMagentaBalance;
    case IMGCOLOR_ROW_CYAN: return &p.sCyanBalance;
    case IMGCOLOR_ROW_CONTRAST: return &p.sContrast;
    case IMGCOLOR_ROW_GAMMA: return &p.sGamma;
    case IMGCOLOR_ROW_SHARPNESS: return &p.sSharpness;
    case IMGCOLOR_ROW_INTENSITY: return &p.sIntensity;
    default: return nullptr;
  }
}

LONG *LongField(CARD_DEVMODE *pdm, int iRow) {
  switch (iRow) {
    case IMGCOLOR_ROW_RESIN_FRONT: return ResinSlot(pdm, FALSE);
    case IMGCOLOR_ROW_RESIN_BACK: return ResinSlot(pdm, TRUE);
    case IMGCOLOR_ROW_OVERLAY: return &pdm->dmPrivate.iOverlayHeat;
    default: return nullptr;
  }
}

// The ribbon's own value for a row whose field holds 0: the balances and the
// contrast from the ribbon's colour record, every other row 0.
int RibbonDefault(const CARD_DEVMODE *pdm, int iRow) {
  // Relies on row order: every row after contrast has a default of 0.
  if (iRow > IMGCOLOR_ROW_CONTRAST) return 0;
  DRV_CONTEXT ctx{};
  COLOR_ADJUST_RECORD record{};
  // A failed context or a ribbon without a colour record gives a default of 0.
  if (!DrvCtxInit(&ctx, pdm, 0, DrvCtxUserResource, UiModule()) ||
      !ClrFindRibbonRecord(&ctx, pdm->dmPrivate.iRibbonType, &record))
    return 0;
  // Example: gain 140 and base 0 on the Y channel give 140+0-128 = 12.
  if (iRow == IMGCOLOR_ROW_CONTRAST) return record.sGain[CLR_CHANNEL_Y] + record.sBase[CLR_CHANNEL_Y] - 128;
  // Balance rows index sBalance from yellow and negate it; a record balance of 5 shows as -5.
  return -record.sBalance[iRow - IMGCOLOR_ROW_YELLOW];
}

void Enable(HWND hDlg, int id, BOOL on) {
  if (HWND h = GetDlgItem(hDlg, id)) EnableWindow(h, on);
}

void RedrawPictures(HWND hDlg, SHEET_CONTEXT *ctx) {
  const PROPSHEETPAGEW *page = PageRecordOf(hDlg);
  if (PREVIEW_PICTURE *p = PreviewHolderPicture(page, IDC_IMGCOLOR_PREVIEW)) {
    // The bitmap is reloaded on every redraw, converted through the current device mode, stretched
    // over the whole client area, and deleted afterwards.
    HBITMAP picture = PreviewLoadBitmap(p, MAKEINTRESOURCEW(UI_STR_IMGCOLOR_PICTURE), nullptr);
    BITMAP bm{};
    if (picture && ImgColorPreviewConvert(picture, &ctx->dm) &&
        GetObjectW(picture, sizeof bm, &bm) == static_cast<int>(sizeof bm)) {
      // A fresh face under the picture: after a conversion grey may no longer be grey.
      PreviewClear(p);
      PreviewDrawBitmap(p, picture, PREVIEW_KEY_COLOR, 0, 0, p->rcClient.right, p->rcClient.bottom, 0, 0,
                        bm.bmWidth, bm.bmHeight);
      InvalidateRect(p->hControl, nullptr, TRUE);
    }
    if (picture) DeleteObject(picture);
  }
  if (PREVIEW_PICTURE *p = PreviewHolderPicture(page, IDC_IMGCOLOR_CURVE)) {
    // The curve is drawn into the holder's memory DC; invalidating the control makes WM_PAINT copy
    // it out.
    ClrDrawCurve(p->hdcMem, &p->rcClient, &ctx->dm);
    InvalidateRect(p->hControl, nullptr, TRUE);
  }
}

void ShowRow(HWND hDlg, CARD_DEVMODE *pdm, int iRow, BOOL bEnabled) {
  // Enables or disables the label, slider and value text of the row together.
  for (int offset : {0, static_cast<int>(IMGCOLOR_SLIDER_OFFSET), static_cast<int>(IMGCOLOR_TEXT_OFFSET)}) Enable(hDlg, iRow + offset, bEnabled);
  // A stored 0 is shown as the ribbon's default value.
  int value = ImgColorGetValue(pdm, iRow, TRUE);
  // The slider stops at its end; the text shows the whole value.
  if (HWND slider = GetDlgItem(hDlg, iRow + IMGCOLOR_SLIDER_OFFSET)) SendMessageW(slider, TBM_SETPOS, TRUE, value);
  if (GetDlgItem(hDlg, iRow + IMGCOLOR_TEXT_OFFSET)) SetDlgItemInt(hDlg, iRow + IMGCOLOR_TEXT_OFFSET, value, TRUE);
}

void Refresh(HWND hDlg, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE &dm = ctx->dm;
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  // Without the flipper module the printing is forced to simplex and back-only and split are
  // cleared, which also turns off the back resin row below.
  if (!GetDriverModuleFlag(ctx->hPrinter, MODULE_FLIPPER)) {
    dm.dmPublic.dmDuplex = 1;
    p.dwDeviceOptions &= ~(DEVOPT_BACK_SIDE_ONLY | DEVOPT_SPLIT);
  }
  RedrawPictures(hDlg, ctx);
  LONG kind = RibbonGetResinKind(&dm);
  BOOL dye = RibbonCountPanels(&dm, PANEL_DYE, RIBBON_SIDE_BOTH) > 0;
  BOOL resin = RibbonCountPanels(&dm, PANEL_RESIN, RIBBON_SIDE_BOTH) > 0 && kind >= 0 && kind <= kLastEnabledResinKind;
  // The colour rows are enabled only for a ribbon with colour panels, and only on a page that has
  // the Advanced button or when running as the advanced dialog itself.
  BOOL colour = RibbonHasColorPanels(&dm, RIBBON_SIDE_BOTH) &&
                (GetDlgItem(hDlg, IDC_IMGCOLOR_ADVANCED) != nullptr || PageRunsAsDialog(ctx));
  BOOL backOnly = (p.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY) != 0;
  BOOL split = (p.dwDeviceOptions & DEVOPT_SPLIT) != 0;
  ShowRow(hDlg, &dm, IMGCOLOR_ROW_INTENSITY, dye);
  // The front resin row is off when printing only the back, and off for a split YMCK ribbon.
  ShowRow(hDlg, &dm, IMGCOLOR_ROW_RESIN_FRONT, resin && !backOnly && !(split && p.iRibbonType == RIBBON_YMCK));
  // The back resin row is on for duplex or back-only printing.
  ShowRow(hDlg, &dm, IMGCOLOR_ROW_RESIN_BACK, resin && (dm.dmPublic.dmDuplex != 1 || backOnly));
  for (int row = kFirstRow; row <= IMGCOLOR_ROW_SHARPNESS; ++row) ShowRow(hDlg, &dm, row, colour);
  for (int id = IDC_IMGCOLOR_PERCENT_FIRST; id <= IDC_IMGCOLOR_PERCENT_LAST; ++id) Enable(hDlg, id, TRUE);
  Enable(hDlg, IDC_IMGCOLOR_ADVANCED, colour);
  // Lets the device-options procedure refresh the shared controls, but only when this template has
  // them.
  if (GetDlgItem(hDlg, IDC_COLOR_MATCHING) || GetDlgItem(hDlg, IDC_RESIN_DITHER))
    DlgPgDevOptProc(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  for (int id = kFirstSlider; id <= kLastSlider; ++id) {
    HWND slider = GetDlgItem(hDlg, id);
    if (slider == nullptr) continue;
    LONG range = id < kFirstSlider + kBalanceSliders ? kBalanceRange : kSliderRange;
    SendMessageW(slider, TBM_SETLINESIZE, 0, 1);
    SendMessageW(slider, TBM_SETPAGESIZE, 0, 5);
    SendMessageW(slider, TBM_SETTICFREQ, 10, 0);
    // A negative minimum is passed as its 16-bit two's complement in the low word.
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(static_cast<WORD>(-range), static_cast<WORD>(range)));
  }
  if (GetDlgItem(hDlg, IDC_IMGCOLOR_PREVIEW) || GetDlgItem(hDlg, IDC_IMGCOLOR_CURVE))
    PreviewHolderCreate(hDlg, page, kPictures, static_cast<int>(std::size(kPictures)));
  DlgPgDevOptProc(hDlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(page));
  // As a dialog the controls are filled at once from the copied device mode.
  if (PageRunsAsDialog(ctx)) Refresh(hDlg, ctx);
}

void OnSlider(HWND hDlg, SHEET_CONTEXT *ctx, WPARAM wParam, LPARAM lParam) {
  int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
  UINT code = LOWORD(wParam);
  // Messages from non-slider controls and TB_ENDTRACK are ignored.
  if (id < kFirstSlider || id > kLastSlider || code == TB_ENDTRACK) return;
  int pos = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
  // ImgColorSetValue clamps the value for rows from intensity onwards.
  ImgColorSetValue(&ctx->dm, id - IMGCOLOR_SLIDER_OFFSET, pos);
  // Only codes up to TB_THUMBPOSITION trigger a full refresh; thumb tracking and the top and
  // bottom codes store the value without redrawing.
  if (code <= TB_THUMBPOSITION) SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
}

INT_PTR OnCommand(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  // Goes back through the window procedure, which sends it to Refresh.
  auto refresh = [&] { SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0); };
  switch (LOWORD(wParam)) {
    case CMD_PAGE_REFRESH: Refresh(hDlg, ctx); return TRUE;
    case CMD_PAGE_PICTURES: RedrawPictures(hDlg, ctx); return TRUE;
    case IDC_COLOR_MATCHING:
    case IDC_RESIN_DITHER: return DlgPgDevOptProc(hDlg, WM_COMMAND, wParam, lParam);
    // Resets the intensity, the resin heat of the current ribbon kind on both sides, and the
    // overlay. A 0 then shows as the ribbon default.
    case IDC_IMGCOLOR_DEFAULT:
      p.sIntensity = 0;
      for (BOOL back : {FALSE, TRUE})
        if (LONG *slot = ResinSlot(&ctx->dm, back)) *slot = 0;
      p.iOverlayHeat = 0;
      refresh();
      return TRUE;
    case IDC_IMGCOLOR_ADVANCED_DEFAULT:
      p.sSharpness = p.sContrast = p.sGamma = 0;
      p.sYellowBalance = p.sMagentaBalance = p.sCyanBalance = 0;
      refresh();
      return TRUE;
    case IDC_IMGCOLOR_ADVANCED: DlgPgImgColorShowAdvanced(hDlg, ctx); return TRUE;
    case IDOK:
    case IDCANCEL:
      // In a property sheet these are left unhandled.
      if (!PageRunsAsDialog(ctx)) return FALSE;
      EndDialog(hDlg, LOWORD(wParam));
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

int ImgColorGetValue(const CARD_DEVMODE *pdm, int iRow, BOOL bDefault) {
  if (pdm == nullptr) return 0;
  // The const_cast exists only because the field lookups return non-const pointers; this function
  // only reads through them.
  auto *dm = const_cast<CARD_DEVMODE *>(pdm);
  int value = 0;
  if (const SHORT *s = ShortField(dm, iRow)) value = *s;
  else if (const LONG *l = LongField(dm, iRow)) value = *l;
  // A stored 0 with bDefault set becomes the ribbon's default; an unknown row gives 0.
  return value == 0 && bDefault ? RibbonDefault(pdm, iRow) : value;
}

int ImgColorSetValue(CARD_DEVMODE *pdm, int iRow, int iValue) {
  if (pdm == nullptr) return FALSE;
  // Example: 120 becomes 99 and -150 becomes -99. Rows before intensity are stored as given,
  // within their slider ranges.
  if (iRow >= IMGCOLOR_ROW_INTENSITY) {
    if (iValue > kStoredLimit) iValue = kStoredLimit;
    if (iValue < -kStoredLimit) iValue = -kStoredLimit;
  }
  if (SHORT *s = ShortField(pdm, iRow)) {
    *s = static_cast<SHORT>(iValue);
    return TRUE;
  }
  if (LONG *l = LongField(pdm, iRow)) {
    *l = iValue;
    return TRUE;
  }
  return FALSE;
}

void DlgPgImgColorShowAdvanced(HWND hDlg, SHEET_CONTEXT *pContext) {
  PROPSHEETPAGEW *page = PageRecordOf(hDlg);
  if (page == nullptr || pContext == nullptr) return;
  // The dialog's own record, with a context of one page: its copy of the device mode.
  PROPSHEETPAGEW record = *page;
  record.pszTemplate = MAKEINTRESOURCEW(DLG_ADVANCED_IMAGE_COLOR);
  if (!SubDialogContextCreate(&record)) return;
  SHEET_CONTEXT *copy = SheetContextOfPage(&record);
  copy->dm = pContext->dm;
  copy->cPages = 1;
  copy->dwPageKinds[0] = 0;
  copy->pPageData[0] = nullptr;
  copy->pPages = &record;
  INT_PTR result = DialogBoxParamW(UiModule(), MAKEINTRESOURCEW(DLG_ADVANCED_IMAGE_COLOR), hDlg,
                                   DlgPgImgColorProc, reinterpret_cast<LPARAM>(&record));
  // The edits are copied back only on OK; the sub-context is freed in either case.
  if (result == IDOK) pContext->dm = copy->dm;
  SubDialogContextFree(&record);
}

INT_PTR CALLBACK DlgPgImgColorProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam, lParam, ctx);
    case WM_HSCROLL: OnSlider(hDlg, ctx, wParam, lParam); return TRUE;
    case WM_NOTIFY: return PageCommonNotify(hDlg, reinterpret_cast<NMHDR *>(lParam), nullptr);
    // Returns FALSE so that default painting still runs after the previews are copied.
    case WM_PAINT: PreviewHolderPaint(PageRecordOf(hDlg)); return FALSE;
    case WM_DESTROY: PreviewHolderDestroy(PageRecordOf(hDlg)); return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
