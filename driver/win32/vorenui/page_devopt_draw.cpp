// The owner-drawn ribbon rows of the ribbon dialog: the panel letters of a
// ribbon's name in cells of their panel colours.
#include <cstring>

#include "page_devopt_ids.h"
#include "pageprocs.h"

namespace {

// The control type that both handlers compare against CtlType; any other type or control id
// returns FALSE to the caller.
constexpr UINT kComboBox = 3;
// The name buffer size in WCHARs, counting the terminator; an item text of 256 or more characters
// is not fetched and its row draws blank.
constexpr int kNameCch = 256;
constexpr LONG kCellPadding = 4;
constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

// One panel letter, with the fill of its cell and the colour of the letter drawn on it.
struct PANEL_CELL {
  WCHAR letter;
  COLORREF back, text;
};
// A letter missing from this table ends the panel list: a name starting with it gets no cells at
// all.
constexpr PANEL_CELL kPanelCells[] = {
    {u'Y', RGB(255, 255, 0), kBlack},   {u'M', RGB(255, 0, 255), kBlack},   {u'C', RGB(0, 255, 255), kBlack},
    {u'F', RGB(196, 255, 255), kBlack}, {u'H', RGB(128, 128, 128), kBlack}, {u'O', RGB(128, 128, 128), kBlack},
    {u'K', kBlack, kWhite},             {u'B', kBlack, kWhite},
};

// A linear search of kPanelCells that returns a pointer into that static table, or nullptr for an
// unknown letter.
const PANEL_CELL *CellOf(WCHAR letter) {
  for (const PANEL_CELL &cell : kPanelCells)
    if (cell.letter == letter) return &cell;
  return nullptr;
}

// The panel letters lead the name up to its first blank or "-"; a prefix with
// any other letter is no panel list.
int PanelPrefixLength(LPCWSTR pName) {
  // Examples: "YMCKO-x" gives 5, "YMC" gives 3, "YMCX abc" gives 0 because X has no cell, and ""
  // gives 0.
  int n = 0;
  while (pName[n] != 0 && pName[n] != u' ' && pName[n] != u'-') {
    if (CellOf(pName[n]) == nullptr) return 0;
    ++n;
  }
  return n;
}

// Empty runs draw nothing; otherwise the text colour stays set on hdc after the call.
void DrawRun(HDC hdc, LONG x, LONG y, LPCWSTR pText, int cch, COLORREF color) {
  if (cch <= 0) return;
  SetTextColor(hdc, color);
  TextOutW(hdc, x, y, pText, cch);
}

}  // namespace

BOOL DlgPgDevOptMeasureRibbonItem(HWND hDlg, MEASUREITEMSTRUCT *pItem) {
  if (pItem == nullptr || pItem->CtlType != kComboBox || pItem->CtlID != IDC_RIBBON) return FALSE;
  // Measures with the dialog's font from WM_GETFONT, on a screen DC that is released before
  // returning.
  HDC hdc = GetDC(hDlg);
  if (hdc == nullptr) return FALSE;
  HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageW(hDlg, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm = {};
  BOOL measured = GetTextMetricsW(hdc, &tm);
  if (old) SelectObject(hdc, old);
  ReleaseDC(hDlg, hdc);
  if (!measured) return FALSE;
  // The selection field (itemID -1) is 2 pixels taller than the list rows; for example, tmHeight
  // 16 gives rows of 16 and a field of 18.
  pItem->itemHeight = static_cast<UINT>(tm.tmHeight) + (pItem->itemID == static_cast<UINT>(-1) ? 2 : 0);
  return TRUE;
}

BOOL DlgPgDevOptDrawRibbonItem(HWND, const DRAWITEMSTRUCT *pItem) {
  if (pItem == nullptr || pItem->CtlType != kComboBox || pItem->CtlID != IDC_RIBBON) return FALSE;
  // A focus-only notification is acknowledged without drawing.
  if (!(pItem->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return TRUE;
  HDC hdc = pItem->hDC;
  const RECT &rc = pItem->rcItem;
  BOOL selected = (pItem->itemState & ODS_SELECTED) != 0;
  BOOL disabled = (pItem->itemState & ODS_DISABLED) != 0;
  int back = selected ? COLOR_HIGHLIGHT : disabled ? COLOR_BTNFACE : COLOR_WINDOW;
  COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
  FillRect(hdc, &rc, GetSysColorBrush(back));
  WCHAR name[kNameCch] = {};
  // With itemID -1 (no current item) the name stays empty, so only the background is filled.
  if (pItem->itemID != static_cast<UINT>(-1)) {
    LRESULT length = SendMessageW(pItem->hwndItem, CB_GETLBTEXTLEN, pItem->itemID, 0);
    // CB_GETLBTEXT writes length+1 WCHARs, so the text is fetched only if it fits with its
    // terminator; a negative error length is skipped.
    if (length >= 0 && length < kNameCch)
      SendMessageW(pItem->hwndItem, CB_GETLBTEXT, pItem->itemID, reinterpret_cast<LPARAM>(name));
  }
  TEXTMETRICW tm = {};
  GetTextMetricsW(hdc, &tm);
  LONG x = rc.left + 2;
  // Centres the text vertically; for example, an 18-pixel row with tmHeight 16 puts y at rc.top+1.
  LONG y = rc.top + (rc.bottom - rc.top - tm.tmHeight) / 2;
  int prefix = PanelPrefixLength(name);
  // Transparent mode lets each letter sit on its cell fill rather than on a text background.
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  // Each cell is the letter's width plus kCellPadding. With an 8-pixel 'Y', the cell spans x to
  // x+12, the letter is drawn at x+2, and the next cell starts at x+12. cell is never null here,
  // because PanelPrefixLength has checked every letter.
  for (int i = 0; i < prefix; ++i) {
    const PANEL_CELL *cell = CellOf(name[i]);
    SIZE extent = {};
    GetTextExtentPoint32W(hdc, &name[i], 1, &extent);
    RECT box = {x, rc.top + 1, x + extent.cx + kCellPadding, rc.bottom - 1};
    // A brush is created for each cell and deleted straight after FillRect, so none stays selected
    // or leaks.
    HBRUSH brush = CreateSolidBrush(cell->back);
    FillRect(hdc, &box, brush);
    DeleteObject(brush);
    DrawRun(hdc, x + kCellPadding / 2, y, &name[i], 1, cell->text);
    x = box.right;
  }
  if (prefix > 0) x += 2;
  // The rest of the name, starting with its blank or "-", is drawn in the row's system text
  // colour, 2 pixels after the last cell.
  DrawRun(hdc, x, y, name + prefix, lstrlenW(name + prefix), text);
  SetBkMode(hdc, oldMode);
  if (selected) DrawFocusRect(hdc, &rc);
  return TRUE;
}
