// The Lamination page: laminated sides, the laminate of each cartridge (one tab
// panel each), speed and temperatures of the laminator row of the chosen pair,
// the horizontal position and the detection of the installed laminates. One
// procedure serves the page and both panels; the second cartridge's panel is
// the window that holds its list 2506.
#include <commctrl.h>

#include <cstdlib>
#include <string>

#include "flags.h"
#include "localization.h"
#include "media.h"
#include "page_lam_ids.h"
#include "platform/text.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "pagerules.h"
#include "pagetabs.h"
#include "picture.h"
#include "supply.h"

namespace {

// String ids: the first rows of the side and type lists, the tab title, and the two detection
// messages.
enum {
  UI_STR_SIDE_FIRST = 1296,
  UI_STR_LAM_TYPE_FIRST = 1312,
  UI_STR_CARTRIDGE = 1742,
  UI_STR_SUPPLIES_UNAVAILABLE = 4012,
  UI_STR_SUPPLIES_SYNCHRONIZED = 4013,
};

// Row counts of the side list and of each type list.
constexpr int kSideRows = 5;
constexpr int kTypeRows = 7;
constexpr int kLastScrollCode = 7;  // TB_ENDTRACK only ends a move
// Edit buffer length; in OnOffsetTyped, text that reaches this length is rejected.
constexpr DWORD kEditTextCch = 260;
// Bits of dwOptions and dwAreaFlags read by the picture and by RestoreOverlays.
constexpr DWORD OPTIONS_ROTATE_FRONT = 0x100;
constexpr DWORD OPTIONS_FRONT_OVERLAY = 0x400;
constexpr DWORD AREA_FRONT_IMAGE = 0x100000;
constexpr DWORD AREA_FRONT_OVERLAY = 0x200000;

// The second cartridge's panel is recognised by its list IDC_LAM_TYPE_BACK.
bool IsBackPanel(HWND hDlg) { return GetDlgItem(hDlg, IDC_LAM_TYPE_BACK) != nullptr; }
// A panel is any window holding either type list; the page holds neither.
bool IsPanel(HWND hDlg) { return IsBackPanel(hDlg) || GetDlgItem(hDlg, IDC_LAM_TYPE_FRONT) != nullptr; }
// Index into the row's front and back values: 1 for the second cartridge's panel, 0 for the first
// panel and for the page.
LONG PanelIndex(HWND hDlg) { return IsBackPanel(hDlg) ? 1 : 0; }
// Panels are children of the page's tab control.
HWND PageOf(HWND hDlg) { return IsPanel(hDlg) ? GetParent(GetParent(hDlg)) : hDlg; }

// Sends WM_COMMAND with notification code 0 to every cartridge panel, so each handles id as one of
// its own commands.
void PanelsCommand(HWND hPage, int id) { TabPanelsSend(hPage, IDC_LAM_TABS, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

// Digits and the minus sign are ASCII, so widening each char gives the UTF-16 text.
std::u16string Number(LONG v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}
// "d.d" of a value in tenths.
std::u16string Tenths(LONG v) {
  // Built left to right: GCC 12 misreads the concatenations as overlapping copies.
  std::string s;
  // The sign is written separately and the digits come from labs, so -5 reads "-0.5" and -15 reads
  // "-1.5".
  if (v < 0) s += '-';
  s += std::to_string(std::labs(v) / 10);
  s += '.';
  s += std::to_string(std::labs(v) % 10);
  return std::u16string(s.begin(), s.end());
}

// The laminator row for the chosen front and back types; null without a table or without a
// matching row.
LAMINATOR_SETTING *PairRow(const SHEET_CONTEXT *ctx) {
  if (ctx->pLamRows == nullptr) return nullptr;
  const CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  const LAMINATOR_SETTING *row = LamFindRow(ctx->pLamRows, ctx->cLamRows, p.iLamTypeFront, p.iLamTypeBack);
  // LamFindRow gives a const pointer; its offset from the table yields a writable pointer to the
  // same row, which the setters store through.
  return row ? ctx->pLamRows + (row - ctx->pLamRows) : nullptr;
}

enum ROW_FIELD { ROW_SPEED, ROW_TEMPERATURE };

// A speed or temperature (index 0 front, 1 back) of the pair's row; null when
// there is no row or the index is above 1.
LONG *RowSlot(const SHEET_CONTEXT *ctx, ROW_FIELD field, LONG index) {
  LAMINATOR_SETTING *row = PairRow(ctx);
  if (row == nullptr || index < 0 || index > 1) return nullptr;
  if (field == ROW_SPEED) return index == 0 ? &row->iSpeedFront : &row->iSpeedBack;
  return index == 0 ? &row->iTempFront : &row->iTempBack;
}

// The old value; 0 when there is no slot.
LONG RowStore(LONG *slot, LONG value) {
  if (slot == nullptr) return 0;
  LONG old = *slot;
  *slot = value;
  return old;
}

// Moves the track bar to value with redraw, and writes shown in tenths into the text beside it.
void ShowTrack(HWND hDlg, int iTrack, int iText, LONG value, LONG shown) {
  SendDlgItemMessageW(hDlg, iTrack, TBM_SETPOS, TRUE, value);
  if (HWND text = GetDlgItem(hDlg, iText)) SetWindowTextW(text, Tenths(shown).c_str());
}

void ShowDwell(HWND hDlg, const SHEET_CONTEXT *ctx) {
  // Dwell uses the front speed only, scaled by 1024/1000 with rounding: e.g. 54 gives
  // (55296+500)/1000 = 55, shown "5.5", and the minimum 8 gives "0.8".
  LONG speed = DlgPgLamRowGetSpeed(ctx, 0);
  ShowTrack(hDlg, IDC_LAM_DWELL, IDC_LAM_DWELL_TEXT, speed, (speed * 1024 + 500) / 1000);
}

void ShowTemperature(HWND hDlg, const SHEET_CONTEXT *ctx) {
  // Each panel shows its own cartridge's temperature, read as tenths: e.g. 1700 shows "170.0".
  LONG temp = DlgPgLamRowGetTemp(ctx, PanelIndex(hDlg));
  ShowTrack(hDlg, IDC_LAM_TEMP, IDC_LAM_TEMP_TEXT, temp, temp);
}

// Picture ---------------------------------------------------------------------

// A first picture control that no template of the page holds, then the lamination position.
constexpr int kPictures[PREVIEW_HOLDER_PICTURES] = {IDC_LAM_FIRST_PICTURE, IDC_LAM_PICTURE};

// The position picture for the card's orientation, turned when the front is printed rotated.
constexpr PREVIEW_POSITIONS kPositions = {
    {UI_STR_LAM_PORTRAIT, UI_STR_LAM_PORTRAIT_ROTATED, UI_STR_LAM_LANDSCAPE, UI_STR_LAM_LANDSCAPE_ROTATED},
    {IDB_LAM_PORTRAIT, IDB_LAM_PORTRAIT_ROTATED, IDB_LAM_LANDSCAPE, IDB_LAM_LANDSCAPE_ROTATED}};
// Nothing is drawn until the preview holder has the picture; landscape orientation and a rotated
// front choose one of the four entries of kPositions.
void DrawPicture(HWND hDlg, const CARD_DEVMODE &dm) {
  PREVIEW_PICTURE *p = PreviewHolderPicture(PageRecordOf(hDlg), IDC_LAM_PICTURE);
  if (p == nullptr) return;
  PreviewShowPosition(p, kPositions, dm.dmPublic.dmOrientation == DMORIENT_LANDSCAPE,
                      (dm.dmPrivate.dwOptions & OPTIONS_ROTATE_FRONT) != 0);
}

// Rules -----------------------------------------------------------------------

void Refresh(HWND hDlg, SHEET_CONTEXT *ctx) {
  // The page draws its picture and dwell, and each panel its temperature; both reach this through
  // CMD_PAGE_REFRESH.
  bool panel = IsPanel(hDlg);
  if (panel) {
    PageCommand(hDlg, CMD_LAM_SHOW_TEMP);
  } else {
    PageCommand(hDlg, CMD_LAM_DRAW_PICTURE);
    PageCommand(hDlg, CMD_LAM_SHOW_DWELL);
  }
  // The second cartridge's panel depends on the second laminator; the page and the first panel
  // depend on the first.
  BOOL present = GetDriverModuleFlag(ctx->hPrinter, IsBackPanel(hDlg) ? MODULE_LAM_SECOND : MODULE_LAM);
  PageEnableDescendants(hDlg, present);
  // After everything is enabled, the panel's type list is disabled again while
  // DETECT_LAMINATE_AT_PRINT is set.
  if (panel)
    PageEnableItem(hDlg, IsBackPanel(hDlg) ? IDC_LAM_TYPE_BACK : IDC_LAM_TYPE_FRONT,
                   present && !(ctx->dm.dmPrivate.dwPrintOptions & DETECT_LAMINATE_AT_PRINT));
  // Read-only disabling runs last so it overrides the enabling above.
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

// Runs only for the page, on PSN_SETACTIVE.
void OnActivate(HWND hDlg, SHEET_CONTEXT *ctx) {
  // Detection needs the check box on this window and the first laminator.
  if (GetDlgItem(hDlg, IDC_LAM_AUTO_DETECT) && GetDriverModuleFlag(ctx->hPrinter, MODULE_LAM)) {
    if (ctx->dm.dmPrivate.dwPrintOptions & DETECT_LAMINATE_AT_PRINT) {
      DlgPgLamDetectBoth(hDlg, &ctx->dm, ctx);
    } else if (DlgPgLamDetectLaminate(hDlg, &ctx->dm, ctx, 0, SUPPLY_QUERY_FRESH) == DETECT_NO_ADMIN) {
      PageEnableItem(hDlg, IDC_LAM_AUTO_DETECT, FALSE);
    }
  }
  // The panels refresh after detection has run.
  PanelsCommand(hDlg, CMD_PAGE_REFRESH);
}

// "No Lamination" gives the overlays back to the sides whose area choice left them off.
void RestoreOverlays(CARD_DEVMODE_PRIVATE &p) {
  // A side is restored only when its overlay area bit is off; it then gets the overlay option and
  // both its image and overlay area bits.
  if (!(p.dwAreaFlags & AREA_FRONT_OVERLAY)) {
    p.dwOptions |= OPTIONS_FRONT_OVERLAY;
    p.dwAreaFlags |= AREA_FRONT_IMAGE | AREA_FRONT_OVERLAY;
  }
  // The back is left as it is while DEVOPT_SPLIT is set.
  if (!(p.dwAreaFlags & AREA_BACK_OVERLAY) && !(p.dwDeviceOptions & DEVOPT_SPLIT)) {
    p.dwOptions |= OPTIONS_BACK_OVERLAY;
    p.dwAreaFlags |= AREA_BACK_IMAGE | AREA_BACK_OVERLAY;
  }
}

void OnOffsetTyped(HWND hDlg, CARD_DEVMODE_PRIVATE &p) {
  if (PageEditGuarded(hDlg, IDC_LAM_OFFSET_H)) return;
  WCHAR text[kEditTextCch + 1] = {};
  int n = GetWindowTextW(GetDlgItem(hDlg, IDC_LAM_OFFSET_H), text, kEditTextCch + 1);
  // Empty text or a lone minus stays in the edit without being stored, so a negative offset can be
  // typed one key at a time.
  if (n == 0 || (n == 1 && text[0] == u'-')) return;
  LPCWSTR end = text;
  LONG value = ParseDecimalText(text, 0, &end);
  // Stored only when the whole text parsed (end reaches the terminator), the text is shorter than
  // the buffer, and the value lies within ±LAM_OFFSET_LIMIT; e.g. "25" stores 25, while "150" or
  // "12a" fall through and the stored offset is written back.
  if (n < static_cast<int>(kEditTextCch) && end != text && *end == 0 && value >= -LAM_OFFSET_LIMIT &&
      value <= LAM_OFFSET_LIMIT) {
    p.iLamOffsetH = value;
    return;
  }
  PageSetEditText(hDlg, IDC_LAM_OFFSET_H, Number(p.iLamOffsetH).c_str());
}

void OnDefault(HWND hDlg, SHEET_CONTEXT *ctx) {
  const CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  // A panel resets only its cartridge's temperature, to the default for the card type and the type
  // pair.
  if (IsPanel(hDlg)) {
    LONG index = PanelIndex(hDlg);
    DlgPgLamRowSetTemp(ctx, LamGetDefaultTemperature(p.iCardType, p.iLamTypeFront, p.iLamTypeBack, index), index);
    PageCommand(hDlg, CMD_LAM_SHOW_TEMP);
    return;
  }
  // The page resets both speeds, shows the dwell, then resets the front temperature.
  for (LONG side = 0; side < 2; ++side)
    DlgPgLamRowSetSpeed(ctx, LamGetDefaultSpeed(p.iCardType, p.iLamTypeFront, p.iLamTypeBack, side), side);
  PageCommand(hDlg, CMD_LAM_SHOW_DWELL);
  DlgPgLamRowSetTemp(ctx, LamGetDefaultTemperature(p.iCardType, p.iLamTypeFront, p.iLamTypeBack, 0), 0);
  // Each panel then takes the branch above and resets its own temperature.
  PanelsCommand(hDlg, IDC_LAM_DEFAULT);
}

// Shared by the page and its panels; commands can reach either window.
INT_PTR OnCommand(HWND hDlg, WPARAM wParam, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  int id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  switch (id) {
    case CMD_PAGE_REFRESH: Refresh(hDlg, ctx); return TRUE;
    case CMD_LAM_SHOW_DWELL: ShowDwell(hDlg, ctx); return TRUE;
    case CMD_LAM_SHOW_TEMP: ShowTemperature(hDlg, ctx); return TRUE;
    case CMD_LAM_DRAW_PICTURE: DrawPicture(hDlg, ctx->dm); return TRUE;
    case CMD_LAM_QUERY_CHOSEN: {
      LONG type = IsBackPanel(hDlg) ? p.iLamTypeBack : p.iLamTypeFront;
      // A panel's type counts as chosen for rows 0 to 4 only; the list has seven rows.
      return type >= 0 && type <= 4;
    }
    case IDC_LAM_SIDE:
      if (code == CBN_SELCHANGE) {
        p.iLamSide = PageListRow(hDlg, IDC_LAM_SIDE);
        // Row 0 of the side list gives the overlays back.
        if (p.iLamSide == 0) RestoreOverlays(p);
      }
      return TRUE;
    case IDC_LAM_TYPE_FRONT:
    case IDC_LAM_TYPE_BACK:
      if (code == CBN_SELCHANGE) {
        (id == IDC_LAM_TYPE_BACK ? p.iLamTypeBack : p.iLamTypeFront) = PageListRow(hDlg, id);
        // A new type pair selects another laminator row, so the page's dwell and every panel's
        // temperature are shown again from it; PageOf reaches the page from the panel.
        HWND page = PageOf(hDlg);
        PageCommand(page, CMD_LAM_SHOW_DWELL);
        PanelsCommand(page, CMD_LAM_SHOW_TEMP);
      }
      return TRUE;
    case IDC_LAM_OFFSET_H:
      if (code == EN_CHANGE) OnOffsetTyped(hDlg, p);
      // On losing focus, the edit is rewritten with the stored offset, replacing partial or
      // rejected text such as a lone "-".
      if (code == EN_KILLFOCUS) PageSetEditText(hDlg, IDC_LAM_OFFSET_H, Number(p.iLamOffsetH).c_str());
      return TRUE;
    case IDC_LAM_AUTO_DETECT:
      // Any notification from the box acts on it; only its check state is read.
      if (IsDlgButtonChecked(hDlg, IDC_LAM_AUTO_DETECT) == BST_CHECKED) {
        p.dwPrintOptions |= DETECT_LAMINATE_AT_PRINT;
        DlgPgLamDetectBoth(hDlg, &ctx->dm, ctx);
      } else {
        p.dwPrintOptions &= ~DETECT_LAMINATE_AT_PRINT;
      }
      // The panels run Refresh again, so their type lists follow the option.
      PanelsCommand(hDlg, CMD_PAGE_REFRESH);
      return TRUE;
    case IDC_LAM_DEFAULT: OnDefault(hDlg, ctx); return TRUE;
    default: return FALSE;
  }
}

// A track bar's move; the horizontal up-down sends WM_HSCROLL too and is left out.
void OnScroll(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  // Window scroll bars send lParam 0 and are ignored too.
  if (LOWORD(wParam) > kLastScrollCode || lParam == 0) return;
  HWND sender = reinterpret_cast<HWND>(lParam);
  // The position is read from the sending control rather than from wParam.
  LONG pos = static_cast<LONG>(SendMessageW(sender, TBM_GETPOS, 0, 0));
  // The page's dwell bar sets the front speed; a panel's temperature bar sets its own cartridge's
  // temperature.
  if (sender == GetDlgItem(hDlg, IDC_LAM_DWELL)) {
    DlgPgLamRowSetSpeed(ctx, pos, 0);
    PageCommand(hDlg, CMD_LAM_SHOW_DWELL);
  } else if (sender == GetDlgItem(hDlg, IDC_LAM_TEMP)) {
    DlgPgLamRowSetTemp(ctx, pos, PanelIndex(hDlg));
    PageCommand(hDlg, CMD_LAM_SHOW_TEMP);
  }
}

// Builds the two cartridge tabs, titled with the localized cartridge text plus " 1" and " 2".
void CreatePanels(HWND hDlg, PROPSHEETPAGEW *page) {
  HWND tab = GetDlgItem(hDlg, IDC_LAM_TABS);
  if (tab == nullptr) return;
  WCHAR title[LOCALIZE_TEXT_CCH] = {};
  // The module holds no text of its own for the tab's title.
  if (LoadLocalizedString(UiModule(), UI_STR_CARTRIDGE, title, LOCALIZE_TEXT_CCH, 0) == 0 ||
      lstrcmpW(title, LOCALIZE_FALLBACK_TEXT) == 0)
    platform::WStrCopy(title, LOCALIZE_TEXT_CCH, u"Cartridge");
  // The strings stay in texts until TabPanelsCreate returns, which keeps the pointers in names
  // valid.
  std::u16string texts[2] = {std::u16string(title) + u" 1", std::u16string(title) + u" 2"};
  LPCWSTR names[2] = {texts[0].c_str(), texts[1].c_str()};
  const int templates[2] = {LAM_TEMPLATE_PANEL_FRONT, LAM_TEMPLATE_PANEL_BACK};
  // Each panel runs DlgPgLamProc and gets the page's PROPSHEETPAGEW as its init parameter, so
  // OnInitDialog serves it too.
  TabPanelsCreate(tab, UiModule(), templates, names, 2, DlgPgLamProc, reinterpret_cast<LPARAM>(page));
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  // The page and both panels run this; each sets the ranges of whichever track bars its template
  // holds: speed 8 to 54, temperature 500 to 1700.
  SendDlgItemMessageW(hDlg, IDC_LAM_DWELL, TBM_SETRANGE, TRUE, MAKELPARAM(LAM_SPEED_MIN, LAM_SPEED_MAX));
  SendDlgItemMessageW(hDlg, IDC_LAM_TEMP, TBM_SETRANGE, TRUE, MAKELPARAM(LAM_TEMP_MIN, LAM_TEMP_MAX));
  for (int id : {IDC_LAM_DWELL, IDC_LAM_TEMP}) {
    // Arrow keys move one step and page keys five.
    SendDlgItemMessageW(hDlg, id, TBM_SETLINESIZE, 0, 1);
    SendDlgItemMessageW(hDlg, id, TBM_SETPAGESIZE, 0, 5);
  }
  if (HWND spin = GetDlgItem(hDlg, IDC_LAM_OFFSET_SPIN)) {
    // The right arrow moves toward -H.
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(-LAM_OFFSET_LIMIT), LAM_OFFSET_LIMIT));
    // Positioned before it has its buddy, whose text it then writes from the stored offset.
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(p.iLamOffsetH), 0));
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDC_LAM_OFFSET_H)), 0);
    PageSetEditText(hDlg, IDC_LAM_OFFSET_H, Number(p.iLamOffsetH).c_str());
  }
  // Each list opens at the stored row.
  PageFillList(hDlg, IDC_LAM_SIDE, UI_STR_SIDE_FIRST, kSideRows, p.iLamSide);
  PageFillList(hDlg, IDC_LAM_TYPE_FRONT, UI_STR_LAM_TYPE_FIRST, kTypeRows, p.iLamTypeFront);
  PageFillList(hDlg, IDC_LAM_TYPE_BACK, UI_STR_LAM_TYPE_FIRST, kTypeRows, p.iLamTypeBack);
  // A panel stops after localizing with its own template; the picture, check box and tabs belong
  // to the page.
  if (IsPanel(hDlg)) {
    LocalizePageTexts(hDlg, IsBackPanel(hDlg) ? LAM_TEMPLATE_PANEL_BACK : LAM_TEMPLATE_PANEL_FRONT);
    return;
  }
  PreviewHolderCreate(hDlg, page, kPictures, PREVIEW_HOLDER_PICTURES);
  CheckDlgButton(hDlg, IDC_LAM_AUTO_DETECT,
                 (p.dwPrintOptions & DETECT_LAMINATE_AT_PRINT) ? BST_CHECKED : BST_UNCHECKED);
  CreatePanels(hDlg, page);
  LocalizePageTexts(hDlg, PageTemplateOf(page));
}

// Only the page owns the preview holder and the tab panels, so only the page frees them.
void OnDestroy(HWND hDlg) {
  if (IsPanel(hDlg)) return;
  PreviewHolderDestroy(PageRecordOf(hDlg));
  TabPanelsFree(hDlg, IDC_LAM_TABS);
}

}  // namespace

// 0 when there is no row or the index is outside 0..1.
LONG DlgPgLamRowGetSpeed(const SHEET_CONTEXT *pContext, LONG iIndex) {
  const LONG *slot = RowSlot(pContext, ROW_SPEED, iIndex);
  return slot ? *slot : 0;
}

// Returns the previous speed, or 0 when nothing was stored.
LONG DlgPgLamRowSetSpeed(SHEET_CONTEXT *pContext, LONG iValue, LONG iIndex) {
  return RowStore(RowSlot(pContext, ROW_SPEED, iIndex), iValue);
}

LONG DlgPgLamRowGetTemp(const SHEET_CONTEXT *pContext, LONG iIndex) {
  const LONG *slot = RowSlot(pContext, ROW_TEMPERATURE, iIndex);
  return slot ? *slot : 0;
}

LONG DlgPgLamRowSetTemp(SHEET_CONTEXT *pContext, LONG iValue, LONG iIndex) {
  return RowStore(RowSlot(pContext, ROW_TEMPERATURE, iIndex), iValue);
}

// One custom value per card type 0..2; any other type stores nothing and returns 0, otherwise the
// old value is returned.
LONG DlgPgLamCustomTransferSet(CARD_DEVMODE *pdm, LONG iValue) {
  LONG type = pdm->dmPrivate.iCardType;
  if (type < 0 || type > 2) return 0;
  LONG old = pdm->dmPrivate.iCustomTransfer[type];
  pdm->dmPrivate.iCustomTransfer[type] = iValue;
  return old;
}

// Selects iRow in a cartridge's list (1 picks the second's list, other values the first's) and
// sends the panel the CBN_SELCHANGE a user choice would, so OnCommand stores the type and
// refreshes dwell and temperatures.
void DlgPgLamSelectType(HWND hPage, int iCartridge, LONG iRow) {
  HWND panel = hPage ? TabPanel(hPage, IDC_LAM_TABS, static_cast<DWORD>(iCartridge)) : nullptr;
  int list = iCartridge == 1 ? IDC_LAM_TYPE_BACK : IDC_LAM_TYPE_FRONT;
  // Nothing happens without a page, a panel, or the list on that panel.
  if (panel == nullptr || GetDlgItem(panel, list) == nullptr) return;
  SendDlgItemMessageW(panel, list, CB_SETCURSEL, static_cast<WPARAM>(iRow), 0);
  SendMessageW(panel, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(panel, list)));
}

// Queries both cartridges and reports the outcome; the return value is 1 on every path.
int DlgPgLamDetectBoth(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext) {
  bool panel = GetDlgItem(hPage, IDC_LAM_TYPE_BACK) != nullptr;
  // A window holding the second cartridge's list queries with SUPPLY_QUERY_USER; any other window
  // queries with SUPPLY_QUERY_FRESH.
  int mode = panel ? SUPPLY_QUERY_USER : SUPPLY_QUERY_FRESH;
  int front = DlgPgLamDetectLaminate(hPage, pdm, pContext, 0, mode);
  int back = DlgPgLamDetectLaminate(hPage, pdm, pContext, 1, mode);
  // Both cartridges are queried before either result is checked.
  if (front == DETECT_NO_ADMIN || back == DETECT_NO_ADMIN) {
    // Without the right to ask the printer the option cannot work here.
    PageTurnOffOption(hPage, IDC_LAM_AUTO_DETECT);
    return 1;
  }
  // That window gets no message boxes.
  if (panel) return 1;
  // When either result is positive, the synchronized message shows only if one equals
  // DETECT_CHANGED; when neither is positive, the unavailable message shows.
  if (front > 0 || back > 0) {
    if (front == DETECT_CHANGED || back == DETECT_CHANGED)
      PageMessage(hPage, pContext, UI_STR_SUPPLIES_SYNCHRONIZED, MB_OK | MB_ICONINFORMATION);
  } else {
    PageMessage(hPage, pContext, UI_STR_SUPPLIES_UNAVAILABLE, MB_OK | MB_ICONINFORMATION);
  }
  return 1;
}

// Serves the page and both panels; PageProcPrologue handles initialisation, supplies ctx, and
// returns its own result for messages it has handled.
INT_PTR CALLBACK DlgPgLamProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam, ctx);
    case WM_HSCROLL: OnScroll(hDlg, wParam, lParam, ctx); return TRUE;
    case WM_NOTIFY: {
      auto *header = reinterpret_cast<NMHDR *>(lParam);
      // Tab switches are handled before anything else.
      if (TabPanelsNotify(hDlg, IDC_LAM_TABS, header)) return TRUE;
      static const int kAllowedUpDowns[] = {IDC_LAM_OFFSET_SPIN, 0};
      INT_PTR handled = PageCommonNotify(hDlg, header, kAllowedUpDowns);
      // Activation runs after the common handling and only on the page; the sheet gets the common
      // handler's result.
      if (header && header->code == static_cast<UINT>(PSN_SETACTIVE) && !IsPanel(hDlg)) OnActivate(hDlg, ctx);
      return handled;
    }
    case WM_PAINT:
      // Returning FALSE lets default painting go on.
      if (!IsPanel(hDlg)) PreviewHolderPaint(PageRecordOf(hDlg));
      return FALSE;
    case WM_DESTROY: OnDestroy(hDlg); return FALSE;
    case WM_HELP:
    // Help requests are consumed without action.
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
