// The K Panel Resin page: where each side's black is printed with the resin K
// panel (the full card, inside or outside the defined areas), and whether the
// dye colours are printed under it.
#include <commctrl.h>

#include <initializer_list>

#include "areapanel.h"
#include "flags.h"
#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "page_kpanel_ids.h"
#include "ribbon.h"

namespace {

// Commands the page sends itself: CMD_KPANEL_CHECKS redraws the three all-black check boxes and
// CMD_KPANEL_UNDER_COLOR the two radio buttons, both from dwAreaFlags of the side on show.
enum { CMD_KPANEL_CHECKS = 2168, CMD_KPANEL_UNDER_COLOR = 2169 };
// The page's choices stay enabled only when at least one print-panel count reaches this.
constexpr LONG kPrintPanelsNeeded = 4;

// The side's bits of dwAreaFlags; the back's are the front's shifted three up.
DWORD SideBits(DWORD frontBit, BOOL bBack) { return bBack ? frontBit << 3 : frontBit; }
// One K-only bit per side: set when the K-only radio is chosen, clear when the colours are printed
// under K.
DWORD KOnlyBit(BOOL bBack) { return bBack ? KPANEL_BACK_K_ONLY : KPANEL_FRONT_K_ONLY; }

// The side's area set, handed to the shared area panel through kAreaPage.
CARD_AREA_SET *Areas(CARD_DEVMODE *pdm, BOOL bBack) {
  return bBack ? &pdm->dmPrivate.KAreaBack : &pdm->dmPrivate.KAreaFront;
}

// Each output is 1 when its bit is set and 0 otherwise; for the back the bits are read three
// places up, e.g. KPANEL_FRONT_DEFINED 0x8 is read as 0x40.
void Choice(const CARD_DEVMODE *pdm, BOOL bBack, LONG *pFull, LONG *pDefined, LONG *pUndefined) {
  DWORD f = pdm->dmPrivate.dwAreaFlags;
  *pFull = (f & SideBits(KPANEL_FRONT_FULL, bBack)) != 0;
  *pDefined = (f & SideBits(KPANEL_FRONT_DEFINED, bBack)) != 0;
  *pUndefined = (f & SideBits(KPANEL_FRONT_UNDEFINED, bBack)) != 0;
}

// Runs through kAreaPage when a side loses its last area: the two choices that need areas are
// cleared for that side, Full is kept, and the boxes and radios are redrawn from the new flags.
void LastAreaDeleted(HWND hDlg, CARD_DEVMODE *pdm, BOOL bBack) {
  pdm->dmPrivate.dwAreaFlags &= ~SideBits(KPANEL_FRONT_DEFINED | KPANEL_FRONT_UNDEFINED, bBack);
  AreaPanelSend(hDlg, CMD_KPANEL_CHECKS, 0);
  AreaPanelSend(hDlg, CMD_KPANEL_UNDER_COLOR, 0);
}

// The callbacks the shared area-page code calls for the side it shows.
const AREA_PAGE kAreaPage = {Areas, Choice, LastAreaDeleted};

// EnumChildWindows callback: lParam carries the BOOL to apply, and returning TRUE keeps the
// enumeration going over every child.
BOOL CALLBACK EnableChild(HWND hChild, LPARAM lParam) {
  EnableWindow(hChild, static_cast<BOOL>(lParam));
  return TRUE;
}

void Enable(HWND hDlg, int id, BOOL on) {
  if (HWND h = GetDlgItem(hDlg, id)) EnableWindow(h, on);
}

// A ribbon needs four print panels on a side, and resin or dye, for a K-panel choice.
BOOL RibbonTakesKChoice(const CARD_DEVMODE *pdm) {
  // The ribbon passes this test when either print count reaches four; e.g. counts 3 and 5 pass, 3
  // and 3 return FALSE.
  if (RibbonCountPanels(pdm, PANEL_PRINT, 1) < kPrintPanelsNeeded &&
      RibbonCountPanels(pdm, PANEL_PRINT, 2) < kPrintPanelsNeeded)
    return FALSE;
  // It must also count at least one resin or at least one dye panel.
  return RibbonCountPanels(pdm, PANEL_RESIN, 3) > 0 || RibbonCountPanels(pdm, PANEL_DYE, 3) > 0;
}

// Rebuilds the page from ctx->dm; lParam goes on to CMD_AREA_PACK.
void Activate(HWND hDlg, LPARAM lParam, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE &dm = ctx->dm;
  // Without the flipper, duplex is forced to 1 and the back-only and split options are cleared
  // before anything is shown.
  if (!GetDriverModuleFlag(ctx->hPrinter, MODULE_FLIPPER)) {
    dm.dmPublic.dmDuplex = 1;
    dm.dmPrivate.dwDeviceOptions &= ~(KPANEL_DEVOPT_BACK_ONLY | KPANEL_DEVOPT_SPLIT);
  }
  // Every child is enabled first, so a page disabled by an earlier ribbon comes back before the
  // area commands below apply their own rules.
  EnumChildWindows(hDlg, EnableChild, TRUE);
  AreaPanelSides(hDlg, &dm);
  AreaPanelSend(hDlg, CMD_AREA_CARD_SIZE, 0);
  AreaPanelSend(hDlg, CMD_AREA_UNITS, 0);
  AreaPanelSend(hDlg, CMD_KPANEL_CHECKS, 0);
  AreaPanelSend(hDlg, CMD_KPANEL_UNDER_COLOR, 0);
  AreaPanelSend(hDlg, CMD_AREA_PACK, lParam);
  AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
  AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
  // Coming after the refresh, this disabling overrides every enable rule applied above.
  if (!RibbonTakesKChoice(&dm)) EnumChildWindows(hDlg, EnableChild, FALSE);
  // Read-only disabling runs last so it covers everything.
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

void EnableRules(HWND hDlg, const CARD_DEVMODE *pdm) {
  BOOL back = AreaPanelBack(hDlg);
  LONG full, defined, undefined;
  Choice(pdm, back, &full, &defined, &undefined);
  // The area controls are enabled only when the black follows the areas (defined or undefined).
  AreaPanelEnable(hDlg, defined || undefined, TRUE);
  BOOL underColor = full || defined || undefined;
  // The back of a split card gets no under-colour choice.
  if (back && (pdm->dmPrivate.dwDeviceOptions & KPANEL_DEVOPT_SPLIT)) underColor = FALSE;
  Enable(hDlg, IDC_KPANEL_K_ONLY, underColor);
  Enable(hDlg, IDC_KPANEL_YMC_UNDER_K, underColor);
}

void ShowChecks(HWND hDlg, const CARD_DEVMODE *pdm) {
  LONG full, defined, undefined;
  Choice(pdm, AreaPanelBack(hDlg), &full, &defined, &undefined);
  CheckDlgButton(hDlg, IDC_KPANEL_FULL, full ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_KPANEL_DEFINED, defined ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_KPANEL_UNDEFINED, undefined ? BST_CHECKED : BST_UNCHECKED);
  // The area controls' enabling is recomputed whenever the boxes change.
  AreaPanelSend(hDlg, CMD_AREA_ENABLE, 0);
}

void OnAllBlack(HWND hDlg, int id, CARD_DEVMODE *pdm) {
  BOOL back = AreaPanelBack(hDlg);
  DWORD &f = pdm->dmPrivate.dwAreaFlags;
  // The clicked box's front bit, moved three places up when the back is shown.
  DWORD bit = SideBits(id == IDC_KPANEL_FULL      ? KPANEL_FRONT_FULL
                       : id == IDC_KPANEL_DEFINED ? KPANEL_FRONT_DEFINED
                                                  : KPANEL_FRONT_UNDEFINED,
                       back);
  // At most one of the three choices of a side.
  if (IsDlgButtonChecked(hDlg, id) == BST_CHECKED)
    f = (f & ~SideBits(KPANEL_FRONT_FULL | KPANEL_FRONT_DEFINED | KPANEL_FRONT_UNDEFINED, back)) | bit;
  else
    f &= ~bit;
  // Redrawing unchecks the side's other boxes; e.g. checking Defined while Full is set turns 0x4
  // off and 0x8 on in f, and Full shows cleared.
  AreaPanelSend(hDlg, CMD_KPANEL_CHECKS, 0);
  AreaPanelSend(hDlg, CMD_KPANEL_UNDER_COLOR, 0);
  // The preview is redrawn with the new choice.
  AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
}

// Both radios arrive here: the side's K-only bit is set when K-only is now checked or YMC-under-K
// is now unchecked, and cleared otherwise.
void OnUnderColor(HWND hDlg, int id, CARD_DEVMODE *pdm) {
  DWORD bit = KOnlyBit(AreaPanelBack(hDlg));
  BOOL checked = IsDlgButtonChecked(hDlg, id) == BST_CHECKED;
  BOOL kOnly = id == IDC_KPANEL_K_ONLY ? checked : !checked;
  DWORD &f = pdm->dmPrivate.dwAreaFlags;
  f = kOnly ? f | bit : f & ~bit;
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *) {
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  AreaPanelInit(hDlg, page);
}

// The page's own commands are handled here; every other id, the area panel's controls included,
// goes to AreaPanelCommand with kAreaPage.
INT_PTR OnCommand(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  int id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  CARD_DEVMODE *pdm = &ctx->dm;
  switch (id) {
    case CMD_PAGE_REFRESH: Activate(hDlg, lParam, ctx); return TRUE;
    case CMD_AREA_ENABLE: EnableRules(hDlg, pdm); return TRUE;
    case CMD_KPANEL_CHECKS: ShowChecks(hDlg, pdm); return TRUE;
    case CMD_KPANEL_UNDER_COLOR:
      // The radio follows the K-only bit of the side shown; e.g. on the back, 0x200 set selects K
      // only.
      CheckRadioButton(hDlg, IDC_KPANEL_K_ONLY, IDC_KPANEL_YMC_UNDER_K,
                       (pdm->dmPrivate.dwAreaFlags & KOnlyBit(AreaPanelBack(hDlg))) ? IDC_KPANEL_K_ONLY
                                                                                     : IDC_KPANEL_YMC_UNDER_K);
      return TRUE;
    case IDC_KPANEL_FULL:
    case IDC_KPANEL_DEFINED:
    case IDC_KPANEL_UNDEFINED:
      // Only clicks change the flags; other notifications are consumed.
      if (code == BN_CLICKED) OnAllBlack(hDlg, id, pdm);
      return TRUE;
    case IDC_KPANEL_K_ONLY:
    case IDC_KPANEL_YMC_UNDER_K:
      if (code == BN_CLICKED) OnUnderColor(hDlg, id, pdm);
      return TRUE;
    default: return AreaPanelCommand(hDlg, id, code, lParam, ctx, &kAreaPage);
  }
}

}  // namespace

// AreaPageProc handles the messages and calls back OnInitDialog and OnCommand.
INT_PTR CALLBACK DlgPgKPanelProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return AreaPageProc(hDlg, uMsg, wParam, lParam, OnInitDialog, OnCommand, &kAreaPage);
}
