// The Device Options page: installed ribbon and film, supply detection, the
// dual-sided choices and the print options; also the ribbon dialog, whose
// hidden controls take part in the same rules.
#include <commctrl.h>
#include <winspool.h>

#include <cstring>
#include <initializer_list>

#include "flags.h"
#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "pagerules.h"
#include "printerdata.h"
#include "ribbon.h"
#include "page_devopt_ids.h"
#include "supply.h"

namespace {

enum {
  UI_STR_RIBBON_FIRST = 1248,
  UI_STR_COLOR_MATCHING_FIRST = 1328,
  UI_STR_RESIN_DITHER_FIRST = 1344,
  UI_STR_FILM_FIRST = 1504,
  UI_STR_RIBBON_UPDATED = 1690,
  UI_STR_RIBBON_CORRECT = 1691,
  UI_STR_RIBBON_UNAVAILABLE = 4009,
  UI_STR_SUPPLIES_UNAVAILABLE = 4012,
  UI_STR_SUPPLIES_SYNCHRONIZED = 4013,
};

constexpr DWORD DEVOPT_DISABLE_PRINTING = 0x40;
constexpr DWORD OPTIONS_ROTATE_FRONT = 0x100;
constexpr DWORD OPTIONS_ROTATE_BACK = 0x40000000;
constexpr DWORD PRINTOPT_DUAL_PASS = 0x100000;
constexpr DWORD PRINTOPT_INVERT_F = 0x200000;
// The ribbon list offers codes 0 to 6, each one only if ModelOffers allows it.
constexpr LONG kRibbonCodes = 7;
constexpr DWORD kModelNameBytes = 64;

// Which ribbons each named model offers.
struct MODEL_RIBBON {
  LONG model, ribbon;
};
// Ribbons offered by every named model; ModelOffers adds more for models 2 and 3.
constexpr LONG kModel1Ribbons[] = {RIBBON_YMCKO, RIBBON_CODE_M16, RIBBON_YMCKOK, RIBBON_K_STD, RIBBON_K_PRM,
                                   RIBBON_K_CLR, RIBBON_K_MET,    RIBBON_KO,     RIBBON_BO,    RIBBON_CODE_M17};

// Model 0, the value left for an unread or unknown model name, offers every ribbon. Model 2 also
// offers YMCFKO and YMCFKOK. Model 3 offers those and also YMCKK.
BOOL ModelOffers(LONG model, LONG ribbon) {
  if (model == 0) return TRUE;
  for (LONG r : kModel1Ribbons)
    if (r == ribbon) return TRUE;
  if (model >= 2 && (ribbon == RIBBON_YMCFKO || ribbon == RIBBON_YMCFKOK)) return TRUE;
  return model == 3 && ribbon == RIBBON_YMCKK;
}

// Check and Enable skip controls the template lacks, so templates with only some of the controls
// can run the same rules.
void Check(HWND hDlg, int id, BOOL on) {
  if (GetDlgItem(hDlg, id)) CheckDlgButton(hDlg, id, on ? BST_CHECKED : BST_UNCHECKED);
}
void Enable(HWND hDlg, int id, BOOL on) {
  if (HWND h = GetDlgItem(hDlg, id)) EnableWindow(h, on);
}
BOOL Checked(HWND hDlg, int id) { return IsDlgButtonChecked(hDlg, id) == BST_CHECKED; }

// A cut ribbon list holds fewer rows than codes: every row carries its code.
void SelectRibbon(HWND hDlg, LONG code) {
  // Finds the row by item data rather than by index, and falls back to row 0 when the code is not
  // listed.
  HWND list = GetDlgItem(hDlg, IDC_RIBBON);
  if (list == nullptr) return;
  LRESULT rows = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < rows; ++i)
    if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == code) {
      SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  SendMessageW(list, CB_SETCURSEL, 0, 0);
}

LONG ChosenCode(HWND hDlg, int id) {
  HWND list = GetDlgItem(hDlg, id);
  LRESULT row = SendMessageW(list, CB_GETCURSEL, 0, 0);
  // With nothing selected, row 0 is selected first. The code is the row's item data, or 0 when
  // that read fails.
  if (row == CB_ERR) {
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    row = 0;
  }
  LRESULT code = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  return code == CB_ERR ? 0 : static_cast<LONG>(code);
}

void FillRibbons(HWND hDlg, LONG model, LONG selected) {
  HWND list = GetDlgItem(hDlg, IDC_RIBBON);
  if (list == nullptr) return;
  // Refilling clears the old rows. A missing string becomes three spaces, so every offered code
  // still has a row.
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (LONG code = 0; code < kRibbonCodes; ++code) {
    if (!ModelOffers(model, code)) continue;
    WCHAR text[LOCALIZE_TEXT_CCH] = {};
    if (LoadLocalizedString(UiModule(), UI_STR_RIBBON_FIRST + code, text, LOCALIZE_TEXT_CCH, 0) == 0)
      memcpy(text, u"   ", sizeof(u"   "));
    LRESULT row = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Each row keeps its ribbon code, since skipped codes make the row index and the code differ.
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(row), code);
  }
  SelectRibbon(hDlg, selected);
}

void Refresh(HWND hDlg, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE &dm = ctx->dm;
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  // The fields that depend on the flipper and on split first.
  DevOptRefresh(ctx);
  BOOL flipper = GetDriverModuleFlag(ctx->hPrinter, MODULE_FLIPPER);
  BOOL detect = (p.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT) != 0;
  // A dmDuplex of 1 is simplex, so any other value counts as two-sided.
  BOOL duplex = dm.dmPublic.dmDuplex != 1;
  BOOL split = (p.dwDeviceOptions & DEVOPT_SPLIT) != 0;
  BOOL backOnly = (p.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY) != 0;
  BOOL disabled = (p.dwDeviceOptions & DEVOPT_DISABLE_PRINTING) != 0;
  LONG resinK = RibbonCountResinK(&dm);
  Enable(hDlg, IDC_DUAL_GROUP, !detect && flipper);
  Check(hDlg, IDC_SPLIT, split);
  // Split needs a resin K panel and two-sided printing.
  Enable(hDlg, IDC_SPLIT, resinK != 0 && duplex);
  Check(hDlg, IDC_BACK_ON_FRONT, (p.dwPrintOptions & PRINTOPT_BACK_ON_FRONT) != 0);
  Enable(hDlg, IDC_BACK_ON_FRONT, duplex);
  Check(hDlg, IDC_BACK_ONLY, backOnly);
  BOOL colour = RibbonHasColorPanels(&dm, 3);
  Enable(hDlg, IDC_COLOR_MATCHING, colour);
  // Resin dither needs a resin panel count above 0, and either no colour panels or split active
  // with a resin K panel.
  Enable(hDlg, IDC_RESIN_DITHER, (!colour || (resinK != 0 && split)) && RibbonCountPanels(&dm, PANEL_RESIN, 3) > 0);
  Check(hDlg, IDC_BOTH_SIDES, duplex);
  Enable(hDlg, IDC_ROTATE_FRONT, !backOnly);
  Enable(hDlg, IDC_ROTATE_BACK, duplex || backOnly);
  // The last Enable call on a control decides its state. Disabled printing therefore overrides the
  // enables above for these six controls.
  if (disabled)
    for (int id : {IDC_SPLIT, IDC_BACK_ON_FRONT, IDC_COLOR_MATCHING, IDC_RESIN_DITHER, IDC_ROTATE_FRONT, IDC_ROTATE_BACK})
      Enable(hDlg, id, FALSE);
  // Without a flipper, split stays off even when the ribbon and duplex would allow it.
  if (!flipper) Enable(hDlg, IDC_SPLIT, FALSE);
  Enable(hDlg, IDC_FILM, !disabled && !detect);
  Enable(hDlg, IDC_RIBBON, !disabled && !detect);
  Enable(hDlg, IDC_BACK_ONLY, !disabled && flipper);
  Enable(hDlg, IDC_BOTH_SIDES, !disabled && flipper);
  // Dual pass and invert F apply only to the YMCFK ribbon.
  BOOL fPanel = p.iRibbonType == RIBBON_YMCFK;
  Enable(hDlg, IDC_DUAL_PASS, fPanel);
  Enable(hDlg, IDC_INVERT_F, fPanel);
  // Runs after all the enables, so it has the last word on every control.
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

// Shows what a rule changed in the device mode on the controls that choose it.
void ShowChoices(HWND hDlg, SHEET_CONTEXT *ctx) {
  // Selects the row carrying the stored ribbon code; a film type outside 0 and 1 shows row 0. The
  // refresh after that re-applies the enable rules.
  SelectRibbon(hDlg, ctx->dm.dmPrivate.iRibbonType);
  LONG film = ctx->dm.dmPrivate.iFilmType;
  if (HWND list = GetDlgItem(hDlg, IDC_FILM)) SendMessageW(list, CB_SETCURSEL, film >= 0 && film <= 1 ? film : 0, 0);
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
}

void SetBit(DWORD &field, DWORD bit, BOOL on) { field = on ? field | bit : field & ~bit; }

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  LONG model = 0;
  // The model is read first because it decides which ribbons the list offers.
  DlgPgDevOptGetModelCode(ctx->hPrinter, hDlg, &model);
  PageFillList(hDlg, IDC_COLOR_MATCHING, UI_STR_COLOR_MATCHING_FIRST, 2, p.iColorMatching);
  PageFillList(hDlg, IDC_RESIN_DITHER, UI_STR_RESIN_DITHER_FIRST, 2, p.iResinDither);
  Check(hDlg, IDC_DISABLE_PRINTING, (p.dwDeviceOptions & DEVOPT_DISABLE_PRINTING) != 0);
  Check(hDlg, IDC_DUAL_PASS, (p.dwPrintOptions & PRINTOPT_DUAL_PASS) != 0);
  Check(hDlg, IDC_INVERT_F, (p.dwPrintOptions & PRINTOPT_INVERT_F) != 0);
  // At start, dual pass and invert F follow the same YMCFK rule that Refresh applies later.
  Enable(hDlg, IDC_DUAL_PASS, p.iRibbonType == RIBBON_YMCFK);
  Enable(hDlg, IDC_INVERT_F, p.iRibbonType == RIBBON_YMCFK);
  Check(hDlg, IDC_DETECT_AT_PRINT, (p.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT) != 0);
  PageFillList(hDlg, IDC_FILM, UI_STR_FILM_FIRST, 2, p.iFilmType);
  FillRibbons(hDlg, model, p.iRibbonType);
  Check(hDlg, IDC_ROTATE_FRONT, (p.dwOptions & OPTIONS_ROTATE_FRONT) != 0);
  Check(hDlg, IDC_ROTATE_BACK, (p.dwOptions & OPTIONS_ROTATE_BACK) != 0);
}

void OnDetectRibbonButton(HWND hDlg, SHEET_CONTEXT *ctx) {
  // Runs a fresh query. The choices are shown before the message so the updated controls are
  // already in place.
  int result = DlgPgDevOptDetectRibbon(hDlg, &ctx->dm, ctx, SUPPLY_QUERY_FRESH);
  ShowChoices(hDlg, ctx);
  // DETECT_CHANGED and DETECT_MATCHED have their own messages; every other result shows the
  // unavailable text.
  int message = result == DETECT_CHANGED   ? UI_STR_RIBBON_UPDATED
                : result == DETECT_MATCHED ? UI_STR_RIBBON_CORRECT
                                           : UI_STR_RIBBON_UNAVAILABLE;
  PageMessage(hDlg, ctx, message, MB_OK | MB_ICONINFORMATION);
}

INT_PTR OnCommand(HWND hDlg, WPARAM wParam, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE &dm = ctx->dm;
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  int id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  // Read for every command, but it has meaning only for the check boxes.
  BOOL on = Checked(hDlg, id);
  // Sends CMD_PAGE_REFRESH through the dialog procedure, which runs Refresh.
  auto refresh = [&] { SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0); };
  switch (id) {
    case CMD_PAGE_REFRESH: Refresh(hDlg, ctx); return TRUE;
    case IDC_RIBBON:
      if (code == CBN_SELCHANGE) {
        // The store, the cascades of a two-K ribbon and the refresh of the choice.
        DevOptChooseRibbon(ctx, ChosenCode(hDlg, IDC_RIBBON));
        refresh();
      }
      return TRUE;
    case IDC_FILM:
      // A film choice triggers no refresh here.
      if (code == CBN_SELCHANGE) DevOptChooseFilm(ctx, ChosenCode(hDlg, IDC_FILM));
      return TRUE;
    case IDC_COLOR_MATCHING:
      if (code == CBN_SELCHANGE) {
        p.iColorMatching = ChosenCode(hDlg, IDC_COLOR_MATCHING);
        refresh();
      }
      return TRUE;
    case IDC_RESIN_DITHER:
      if (code == CBN_SELCHANGE) p.iResinDither = ChosenCode(hDlg, IDC_RESIN_DITHER);
      return TRUE;
    case IDC_BOTH_SIDES: DevOptSetBothSides(ctx, on); refresh(); return TRUE;
    case IDC_SPLIT: DevOptSetSplit(ctx, on); refresh(); return TRUE;
    case IDC_BACK_ONLY:
      SetBit(p.dwDeviceOptions, DEVOPT_BACK_SIDE_ONLY, on);
      // Back side only forces simplex and clears split and back-on-front; unchecking it restores
      // none of them.
      if (on) {
        dm.dmPublic.dmDuplex = 1;
        p.dwDeviceOptions &= ~DEVOPT_SPLIT;
        p.dwPrintOptions &= ~PRINTOPT_BACK_ON_FRONT;
      }
      refresh();
      return TRUE;
    case IDC_ROTATE_FRONT: SetBit(p.dwOptions, OPTIONS_ROTATE_FRONT, on); return TRUE;
    case IDC_ROTATE_BACK: SetBit(p.dwOptions, OPTIONS_ROTATE_BACK, on); return TRUE;
    case IDC_DISABLE_PRINTING:
      SetBit(p.dwDeviceOptions, DEVOPT_DISABLE_PRINTING, on);
      // Disabling printing forces simplex and clears split; unchecking it restores neither.
      if (on) {
        dm.dmPublic.dmDuplex = 1;
        p.dwDeviceOptions &= ~DEVOPT_SPLIT;
      }
      refresh();
      return TRUE;
    case IDC_BACK_ON_FRONT: SetBit(p.dwPrintOptions, PRINTOPT_BACK_ON_FRONT, on); refresh(); return TRUE;
    case IDC_DETECT_AT_PRINT:
      SetBit(p.dwPrintOptions, DETECT_SUPPLIES_AT_PRINT, on);
      // Checking detection runs it at once; unchecking only clears the bit.
      if (on) DlgPgDevOptDetectSupplies(hDlg, &dm, ctx);
      refresh();
      return TRUE;
    case IDC_DUAL_PASS: SetBit(p.dwPrintOptions, PRINTOPT_DUAL_PASS, on); refresh(); return TRUE;
    case IDC_INVERT_F: SetBit(p.dwPrintOptions, PRINTOPT_INVERT_F, on); refresh(); return TRUE;
    case IDC_DETECT_RIBBON: OnDetectRibbonButton(hDlg, ctx); return TRUE;
    // Commands not named above are still reported as handled.
    default: return TRUE;
  }
}

}  // namespace

BOOL DlgPgDevOptGetModelCode(HANDLE hPrinter, HWND, LONG *pModelCode) {
  static const struct {
    LPCWSTR name;
    LONG code;
  } kModels[] = {{u"TRAM400S", 1}, {u"TRAM400P", 2}, {u"TRAM800", 3}};
  *pModelCode = 0;
  // The buffer holds 64 bytes plus one zeroed WCHAR, so a full name stays terminated. Names
  // compare exactly and case-sensitively. An unknown name leaves code 0, and FALSE comes only from
  // a failed read.
  WCHAR name[kModelNameBytes / sizeof(WCHAR) + 1] = {};
  DWORD got = 0;
  // Nothing of the package writes the model name, so a missing one is the usual
  // answer and is not waited for.
  if (!PdReadDataEx(hPrinter, name, kModelNameBytes, &got, PDI_MODEL_NAME, PD_READ_MISSING_AT_ONCE)) return FALSE;
  for (const auto &m : kModels)
    if (lstrcmpW(name, m.name) == 0) *pModelCode = m.code;
  return TRUE;
}

int DlgPgDevOptDetectSupplies(HWND hDlg, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext) {
  int ribbon = DlgPgDevOptDetectRibbon(hDlg, pdm, pContext, SUPPLY_QUERY_FRESH);
  int film = 0;
  // The film is queried only after a positive ribbon result and when the film type is not -1;
  // otherwise film stays 0.
  if (ribbon > 0 && pdm->dmPrivate.iFilmType != -1) film = DlgPgDevOptDetectFilm(hDlg, pdm, pContext, SUPPLY_QUERY_FRESH);
  // Shows the detected choices before any message.
  ShowChoices(hDlg, pContext);
  // If either query lacks admin rights, the option is turned off on the page.
  if (ribbon == DETECT_NO_ADMIN || film == DETECT_NO_ADMIN) {
    // Without the right to ask the printer the option cannot work on this page.
    PageTurnOffOption(hDlg, IDC_DETECT_AT_PRINT);
    return 1;
  }
  // When both results are positive, a message appears only if something changed; a plain match is
  // silent.
  if (ribbon > 0 && film > 0) {
    if (ribbon == DETECT_CHANGED || film == DETECT_CHANGED)
      PageMessage(hDlg, pContext, UI_STR_SUPPLIES_SYNCHRONIZED, MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  // Any other result shows the unavailable message, including a film result left at 0. Every path
  // returns 1.
  PageMessage(hDlg, pContext, UI_STR_SUPPLIES_UNAVAILABLE, MB_OK | MB_ICONINFORMATION);
  return 1;
}

INT_PTR CALLBACK DlgPgDevOptProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The ribbon dialog's owner-drawn list asks for its heights before WM_INITDIALOG.
  if (uMsg == WM_MEASUREITEM) return DlgPgDevOptMeasureRibbonItem(hDlg, reinterpret_cast<MEASUREITEMSTRUCT *>(lParam));
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_DRAWITEM: return DlgPgDevOptDrawRibbonItem(hDlg, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
    case WM_COMMAND: return OnCommand(hDlg, wParam, ctx);
    case WM_NOTIFY: {
      auto *header = reinterpret_cast<NMHDR *>(lParam);
      INT_PTR handled = PageCommonNotify(hDlg, header, nullptr);
      // Each activation of the page repeats the detection while the option is on and its control
      // exists; the common notify result is still returned.
      if (header && header->code == static_cast<UINT>(PSN_SETACTIVE) && GetDlgItem(hDlg, IDC_DETECT_AT_PRINT) &&
          (ctx->dm.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT))
        DlgPgDevOptDetectSupplies(hDlg, &ctx->dm, ctx);
      return handled;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
