// The Magnetic Encoding page: the card's encoding mode, the stripe's coercivity,
// "Shift Data Left", and on a tab control one panel per track with the track's
// mode and the groups of its format word. One procedure serves the page and the
// three panels; a panel knows its track by the hidden radio button checked in it.
#include <commctrl.h>

#include <string>

#include "flags.h"
#include "localization.h"
#include "magformat.h"
#include "page_mag_ids.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "pagetabs.h"

namespace {

// First string ids of the mode lists, the coercivity list and the tab titles.
enum {
  UI_STR_MODE_FIRST = 1360,
  UI_STR_COERCIVITY_FIRST = 1700,
  UI_STR_TRACK_FIRST = 1721,
};

// Rows of the mode lists, stored as-is in iMagDataSize and iMagTrackFormat; the three named rows
// have rules of their own.
constexpr int kModeRows = 4;
constexpr LONG kModeCustom = 1;
constexpr LONG kModeRaw = 2;
constexpr LONG kModeJis = 3;
constexpr DWORD kTracks = 3;
constexpr DWORD kEditTextCch = 260;
// The bits of dwDeviceOptions and dwPrintOptions this page owns.
constexpr DWORD DEVOPT_SHIFT_LEFT = 0x10;
constexpr DWORD DEVOPT_COERCIVITY_LOW = 0x80;
constexpr DWORD PRINTOPT_COERCIVITY_SUPER = 0x1000;
constexpr DWORD PRINTOPT_COERCIVITY_MEDIUM = 0x20000;

// The coercivity rows: their commands and the bits each sets (the others clear).
struct COERCIVITY_ROW {
  int command;
  DWORD deviceOptions, printOptions;
};
// Row order matches the coercivity list and CoercivityRow; the Hi row sets none of the three bits.
constexpr COERCIVITY_ROW kCoercivity[] = {
    {2405, 0, PRINTOPT_COERCIVITY_SUPER},   // Super
    {2406, 0, 0},                           // Hi
    {2428, 0, PRINTOPT_COERCIVITY_MEDIUM},  // Medium
    {2407, DEVOPT_COERCIVITY_LOW, 0},       // Low
};
// The two rows OnCardMode chooses between.
constexpr int kCoercivityHi = 1;
constexpr int kCoercivityMedium = 2;

// A group of the track word, chosen by a list whose rows re-enter the procedure
// as commands.
struct WORD_GROUP {
  int list;
  int firstString;
  int rows;
  DWORD mask;
  DWORD values[4];
  int commands[4];
};
// Row r of a group writes values[r] within mask into the track word and is reached through
// commands[r]; list rows come in the same order.
constexpr WORD_GROUP kGroups[] = {
    {IDC_MAG_DENSITY,
     1704,
     4,
     MAG_DENSITY_MASK,
     {MAG_DENSITY_75, MAG_DENSITY_128, MAG_DENSITY_210, MAG_DENSITY_CUSTOM},
     {2115, 2116, 2117, 2464}},
    {IDC_MAG_CHAR_SIZE, 1708, 4, 0xF0000, {MAG_CHAR_4, MAG_CHAR_5, MAG_CHAR_7, MAG_CHAR_8}, {2281, 2118, 2119, 2120}},
    {IDC_MAG_OFFSET, 1712, 3, 0x7000000, {MAG_OFFSET_00, MAG_OFFSET_20, MAG_OFFSET_30}, {2121, 2122, 2123}},
    {IDC_MAG_LRC, 1715, 3, 0x700, {MAG_LRC_NONE, MAG_LRC_XOR00, MAG_LRC_XORFF}, {2124, 2125, 2126}},
    {IDC_MAG_PARITY, 1718, 3, 0x700000, {MAG_PARITY_NONE, MAG_PARITY_EVEN, MAG_PARITY_ODD}, {2127, 2128, 2129}},
};

// Default word of each track by its mode, and the track's density.
constexpr DWORD kRawWords[kTracks] = {0x11140104, 0x11140101, 0x11140104};
constexpr DWORD kIsoWords[kTracks] = {0x02420204, 0x04410201, 0x04410204};
constexpr SHORT kDensities[kTracks] = {210, 75, 210};

// Whether the box is checked.
BOOL Checked(HWND hDlg, int id) { return IsDlgButtonChecked(hDlg, id) == BST_CHECKED; }
// Sets or clears bit in field according to on.
void SetBit(DWORD &field, DWORD bit, BOOL on) { field = on ? field | bit : field & ~bit; }

std::u16string Number(LONG v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The panel's track 0..2, or -1 in the page.
int TrackOf(HWND hDlg) {
  // A panel is known by its three hidden radios; a window without them, or with none checked,
  // gives -1.
  for (int i = 0; i < static_cast<int>(kTracks); ++i)
    if (GetDlgItem(hDlg, IDC_MAG_TRACK_1 + i) && Checked(hDlg, IDC_MAG_TRACK_1 + i)) return i;
  return -1;
}

// Checked in this order, so Low wins over Medium and Medium over Super; e.g. with both Medium and
// Super bits set the row is 2, and with none set it is Hi.
int CoercivityRow(const CARD_DEVMODE_PRIVATE &p) {
  if (p.dwDeviceOptions & DEVOPT_COERCIVITY_LOW) return 3;
  if (p.dwPrintOptions & PRINTOPT_COERCIVITY_MEDIUM) return kCoercivityMedium;
  if (p.dwPrintOptions & PRINTOPT_COERCIVITY_SUPER) return 0;
  return kCoercivityHi;
}

// Row -1 leaves the list with no selection.
void SelectRow(HWND hDlg, int id, LONG row) {
  SendDlgItemMessageW(hDlg, id, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

void ShowTrack(HWND hDlg, const CARD_DEVMODE_PRIVATE &p, int t) {
  LONG mode = p.iMagTrackFormat[t];
  // A mode outside the four rows shows as row 0.
  SelectRow(hDlg, IDC_MAG_TRACK_MODE, mode >= 0 && mode < kModeRows ? mode : 0);
  DWORD word = p.dwMagTrack[t];
  for (const WORD_GROUP &g : kGroups) {
    // Each group selects the first row whose value shares a bit with the word; when none does, row
    // -1 leaves the list empty.
    LONG row = -1;
    for (int r = 0; r < g.rows && row < 0; ++r)
      if (word & g.values[r]) row = r;
    SelectRow(hDlg, g.list, row);
  }
  // The custom-density edit and its up-down show the stored density even while it is unused.
  PageSetEditText(hDlg, IDC_MAG_CUSTOM_DENSITY, Number(p.sMagDensity[t]).c_str());
  SendDlgItemMessageW(hDlg, IDC_MAG_DENSITY_SPIN, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(p.sMagDensity[t]), 0));
  PageCheckItem(hDlg, IDC_MAG_REVERSE_BITS, (word & MAG_RAW_LSB_FIRST) != 0);
  PageCheckItem(hDlg, IDC_MAG_LEADING_ZEROS, (word & MAG_RAW_LEADING) != 0);
}

// Only a card in custom mode lets each track choose its own mode; then what a
// track may change follows that track's mode. ISO and JIS tracks keep the
// default word of their mode.
void EnableTrack(HWND hDlg, const CARD_DEVMODE_PRIVATE &p, int t) {
  PageEnableItem(hDlg, IDC_MAG_TRACK_MODE, p.iMagDataSize == kModeCustom);
  LONG mode = p.iMagTrackFormat[t];
  BOOL custom = mode == kModeCustom, raw = mode == kModeRaw;
  // The custom-density edit and its up-down are enabled only when the density group holds
  // MAG_DENSITY_CUSTOM.
  BOOL customDensity = (p.dwMagTrack[t] & MAG_DENSITY_MASK) == MAG_DENSITY_CUSTOM;
  PageEnableItem(hDlg, IDC_MAG_DENSITY, custom || raw);
  PageEnableItem(hDlg, IDC_MAG_CHAR_SIZE, custom || raw);
  PageEnableItem(hDlg, IDC_MAG_DEFAULT, custom || raw);
  PageEnableItem(hDlg, IDC_MAG_CUSTOM_DENSITY, (custom || raw) && customDensity);
  PageEnableItem(hDlg, IDC_MAG_DENSITY_SPIN, (custom || raw) && customDensity);
  // e.g. a raw track gets density, character size, defaults, bit order and leading zeros, but not
  // offset, parity or LRC.
  PageEnableItem(hDlg, IDC_MAG_OFFSET, custom);
  PageEnableItem(hDlg, IDC_MAG_PARITY, custom);
  PageEnableItem(hDlg, IDC_MAG_LRC, custom);
  PageEnableItem(hDlg, IDC_MAG_REVERSE_BITS, raw);
  PageEnableItem(hDlg, IDC_MAG_LEADING_ZEROS, raw);
}

void EnableRules(HWND hDlg, const CARD_DEVMODE_PRIVATE &p) {
  // A panel applies only its track's rules.
  int t = TrackOf(hDlg);
  if (t >= 0) {
    EnableTrack(hDlg, p, t);
    return;
  }
  PageEnableItem(hDlg, IDC_MAG_SHIFT_LEFT, p.iMagDataSize == kModeCustom);
  // At creation the panels do not exist yet.
  TabPanelsSend(hDlg, IDC_MAG_TABS, WM_COMMAND, MAKEWPARAM(CMD_MAG_ENABLE, 0), 0);
}

void Activate(HWND hDlg, SHEET_CONTEXT *ctx) {
  // Without the encoder everything is disabled, and the enable rules are not run to turn anything
  // back on.
  BOOL present = GetDriverModuleFlag(ctx->hPrinter, MODULE_MAG);
  PageEnableDescendants(hDlg, present);
  if (present) PageCommand(hDlg, CMD_MAG_ENABLE);
  // Read-only disabling runs last.
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

void Defaults(HWND hDlg, CARD_DEVMODE_PRIVATE &p) {
  int t = TrackOf(hDlg);
  if (t < 0) {
    // Page defaults clear Shift Data Left, then each panel resets its own track through the branch
    // below.
    PageCheckItem(hDlg, IDC_MAG_SHIFT_LEFT, FALSE);
    p.dwDeviceOptions &= ~DEVOPT_SHIFT_LEFT;
    TabPanelsSend(hDlg, IDC_MAG_TABS, WM_COMMAND, MAKEWPARAM(IDC_MAG_DEFAULT, 0), 0);
    PageCommand(hDlg, CMD_MAG_ENABLE);
    return;
  }
  // A raw track gets the raw word and every other mode, custom included, the ISO word; the density
  // comes from kDensities.
  p.dwMagTrack[t] = p.iMagTrackFormat[t] == kModeRaw ? kRawWords[t] : kIsoWords[t];
  p.sMagDensity[t] = kDensities[t];
  PageCommand(hDlg, CMD_MAG_SHOW_TRACK);
  PageCommand(hDlg, CMD_MAG_ENABLE);
}

void OnCardMode(HWND hDlg, CARD_DEVMODE_PRIVATE &p) {
  LRESULT row = SendDlgItemMessageW(hDlg, IDC_MAG_MODE, CB_GETCURSEL, 0, 0);
  // Without a selection the list goes back to row 0 and nothing is stored.
  if (row == CB_ERR) {
    SelectRow(hDlg, IDC_MAG_MODE, 0);
    return;
  }
  p.iMagDataSize = static_cast<LONG>(row);
  // Coercivity follows the mode: e.g. JIS (row 3) picks Medium, whose command sets
  // PRINTOPT_COERCIVITY_MEDIUM and clears Super and Low; any other mode picks Hi, which clears all
  // three.
  int coercivity = row == kModeJis ? kCoercivityMedium : kCoercivityHi;
  SelectRow(hDlg, IDC_MAG_COERCIVITY, coercivity);
  PageCommand(hDlg, kCoercivity[coercivity].command);
  // Every track takes the card's mode.
  for (LONG &mode : p.iMagTrackFormat) mode = static_cast<LONG>(row);
  PageCommand(hDlg, CMD_MAG_SHOW_TRACK);
  // On the page, the show command above does nothing because there is no track; these defaults
  // reach each panel through Defaults, which resets and redisplays its track.
  PageCommand(hDlg, IDC_MAG_DEFAULT);
}

void OnCustomDensity(HWND hDlg, CARD_DEVMODE_PRIVATE &p, int t) {
  // Nothing is stored on the page or while the edit is guarded; empty text is left as it is.
  if (t < 0 || PageEditGuarded(hDlg, IDC_MAG_CUSTOM_DENSITY)) return;
  WCHAR text[kEditTextCch + 1] = {};
  if (GetWindowTextW(GetDlgItem(hDlg, IDC_MAG_CUSTOM_DENSITY), text, kEditTextCch + 1) == 0) return;
  // No end pointer is requested, so only the parsed value is checked.
  auto value = static_cast<SHORT>(ParseDecimalText(text, 0, nullptr));
  // An in-range density is stored; anything else puts the stored density back into the edit.
  if (value >= MAG_DENSITY_MIN && value <= MAG_DENSITY_MAX) {
    p.sMagDensity[t] = value;
    return;
  }
  PageSetEditText(hDlg, IDC_MAG_CUSTOM_DENSITY, Number(p.sMagDensity[t]).c_str());
}

// A command of a group row or a coercivity row; FALSE for any other id.
BOOL OnRowCommand(HWND hDlg, int id, CARD_DEVMODE_PRIVATE &p) {
  // A coercivity command replaces all three coercivity bits with its row's; e.g. Low sets
  // DEVOPT_COERCIVITY_LOW and clears Super and Medium.
  for (const COERCIVITY_ROW &c : kCoercivity) {
    if (c.command != id) continue;
    p.dwDeviceOptions = (p.dwDeviceOptions & ~DEVOPT_COERCIVITY_LOW) | c.deviceOptions;
    p.dwPrintOptions = (p.dwPrintOptions & ~(PRINTOPT_COERCIVITY_SUPER | PRINTOPT_COERCIVITY_MEDIUM)) | c.printOptions;
    return TRUE;
  }
  // A group command replaces the group's bits in the panel's track word; on the page it is
  // consumed without change.
  int t = TrackOf(hDlg);
  for (const WORD_GROUP &g : kGroups)
    for (int r = 0; r < g.rows; ++r) {
      if (g.commands[r] != id) continue;
      if (t >= 0) p.dwMagTrack[t] = (p.dwMagTrack[t] & ~g.mask) | g.values[r];
      return TRUE;
    }
  return FALSE;
}

// A group list or the coercivity list: the chosen row's command.
BOOL OnRowList(HWND hDlg, int id, UINT code) {
  if (id == IDC_MAG_COERCIVITY) {
    // The modulo keeps a row of 4 or more within the four entries.
    if (code == CBN_SELCHANGE) PageCommand(hDlg, kCoercivity[PageListRow(hDlg, id) % 4].command);
    return TRUE;
  }
  for (const WORD_GROUP &g : kGroups) {
    if (g.list != id) continue;
    if (code != CBN_SELCHANGE) return TRUE;
    LONG row = PageListRow(hDlg, id);
    // A row beyond the group's rows falls back to row 0.
    if (row >= g.rows) row = 0;
    PageCommand(hDlg, g.commands[row]);
    // The custom-density edit follows the density.
    if (id == IDC_MAG_DENSITY) PageCommand(hDlg, CMD_MAG_ENABLE);
    return TRUE;
  }
  return FALSE;
}

INT_PTR OnCommand(HWND hDlg, WPARAM wParam, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  int id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  // The window's track, or -1 on the page, taken once for the cases below.
  int t = TrackOf(hDlg);
  switch (id) {
    case CMD_PAGE_REFRESH: Activate(hDlg, ctx); return TRUE;
    case CMD_MAG_ENABLE: EnableRules(hDlg, p); return TRUE;
    case CMD_MAG_SHOW_TRACK:
      if (t >= 0) ShowTrack(hDlg, p, t);
      return TRUE;
    case IDC_MAG_DEFAULT: Defaults(hDlg, p); return TRUE;
    case IDC_MAG_MODE:
      if (code == CBN_SELCHANGE) OnCardMode(hDlg, p);
      return TRUE;
    case IDC_MAG_TRACK_MODE:
      // The page ignores this; in a panel, a mode change resets the track to the defaults of its
      // new mode.
      if (code != CBN_SELCHANGE || t < 0) return TRUE;
      // Without a selection the list returns to row 0 and the mode stays as it was; the defaults
      // still run.
      if (LRESULT row = SendDlgItemMessageW(hDlg, id, CB_GETCURSEL, 0, 0); row == CB_ERR)
        SelectRow(hDlg, id, 0);
      else
        p.iMagTrackFormat[t] = static_cast<LONG>(row);
      PageCommand(hDlg, IDC_MAG_DEFAULT);
      return TRUE;
    case IDC_MAG_CUSTOM_DENSITY:
      if (code == EN_CHANGE) OnCustomDensity(hDlg, p, t);
      return TRUE;
    case IDC_MAG_SHIFT_LEFT: SetBit(p.dwDeviceOptions, DEVOPT_SHIFT_LEFT, Checked(hDlg, id)); return TRUE;
    case IDC_MAG_REVERSE_BITS:
    case IDC_MAG_LEADING_ZEROS:
      // These raw options apply only to a panel's own track.
      if (t >= 0)
        SetBit(p.dwMagTrack[t], id == IDC_MAG_REVERSE_BITS ? MAG_RAW_LSB_FIRST : MAG_RAW_LEADING, Checked(hDlg, id));
      return TRUE;
    // Lists are tried first, then the row commands they send; FALSE for any other id.
    default: return OnRowList(hDlg, id, code) || OnRowCommand(hDlg, id, p);
  }
}

// Creates three panels from one template, titled from consecutive strings.
void CreatePanels(HWND hDlg, PROPSHEETPAGEW *page) {
  HWND tab = GetDlgItem(hDlg, IDC_MAG_TABS);
  if (tab == nullptr) return;
  WCHAR texts[kTracks][LOCALIZE_TEXT_CCH] = {};
  LPCWSTR names[kTracks] = {};
  int templates[kTracks] = {};
  for (DWORD i = 0; i < kTracks; ++i) {
    LoadLocalizedString(UiModule(), UI_STR_TRACK_FIRST + static_cast<int>(i), texts[i], LOCALIZE_TEXT_CCH, 0);
    names[i] = texts[i];
    templates[i] = MAG_TEMPLATE_PANEL;
  }
  TAB_PANELS *panels =
      TabPanelsCreate(tab, UiModule(), templates, names, kTracks, DlgPgMagProc, reinterpret_cast<LPARAM>(page));
  if (panels == nullptr) return;
  for (DWORD i = 0; i < kTracks; ++i) {
    HWND panel = panels->hPanels[i];
    if (panel == nullptr) continue;
    // Only this panel's own track stays checked among the three.
    CheckRadioButton(panel, IDC_MAG_TRACK_1, IDC_MAG_TRACK_3, IDC_MAG_TRACK_1 + static_cast<int>(i));
    // The panel then shows and enables its own track, replacing the track 1 view it was
    // initialised with.
    PageCommand(panel, CMD_MAG_SHOW_TRACK);
    PageCommand(panel, CMD_MAG_ENABLE);
  }
}

// Shared by the page and the panels.
void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  // Every window holding the radios starts as track 1; CreatePanels moves the check for the second
  // and third panels.
  if (GetDlgItem(hDlg, IDC_MAG_TRACK_1)) CheckRadioButton(hDlg, IDC_MAG_TRACK_1, IDC_MAG_TRACK_3, IDC_MAG_TRACK_1);
  PageFillList(hDlg, IDC_MAG_MODE, UI_STR_MODE_FIRST, kModeRows, p.iMagDataSize);
  // The track-mode list starts at the card's mode, and CMD_MAG_SHOW_TRACK then selects the track's
  // own mode.
  PageFillList(hDlg, IDC_MAG_TRACK_MODE, UI_STR_MODE_FIRST, kModeRows, p.iMagDataSize);
  PageFillList(hDlg, IDC_MAG_COERCIVITY, UI_STR_COERCIVITY_FIRST, 4, CoercivityRow(p));
  // Groups start at row 0 until CMD_MAG_SHOW_TRACK selects the track's rows.
  for (const WORD_GROUP &g : kGroups) PageFillList(hDlg, g.list, g.firstString, g.rows, 0);
  // The up-down gets its range before the track's density is shown through it, and
  // its buddy after, so that it never writes a position of its own into the edit.
  HWND spin = GetDlgItem(hDlg, IDC_MAG_DENSITY_SPIN);
  if (spin) SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(MAG_DENSITY_MAX, MAG_DENSITY_MIN));
  PageCommand(hDlg, CMD_MAG_SHOW_TRACK);
  PageCommand(hDlg, CMD_MAG_ENABLE);
  if (spin) SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDC_MAG_CUSTOM_DENSITY)), 0);
  PageCheckItem(hDlg, IDC_MAG_SHIFT_LEFT, (p.dwDeviceOptions & DEVOPT_SHIFT_LEFT) != 0);
  CreatePanels(hDlg, page);
}

}  // namespace

// Serves the page and its three panels; PageProcPrologue handles initialisation and supplies ctx.
INT_PTR CALLBACK DlgPgMagProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam, ctx);
    case WM_NOTIFY: {
      auto *header = reinterpret_cast<NMHDR *>(lParam);
      if (TabPanelsNotify(hDlg, IDC_MAG_TABS, header)) return TRUE;
      static const int kAllowedUpDowns[] = {IDC_MAG_DENSITY_SPIN, 0};
      return PageCommonNotify(hDlg, header, kAllowedUpDowns);
    }
    case WM_DESTROY:
      // Only the page, which has no track, frees the panels.
      if (TrackOf(hDlg) < 0) TabPanelsFree(hDlg, IDC_MAG_TABS);
      return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
