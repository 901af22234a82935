// The Lamination page: laminated sides, the laminate of each cartridge (one tab
// panel each), speed and temperatures of the laminator row of the chosen pair,
// the horizontal position and the detection of the installed laminates. One
// procedure serves the page and both panels; the second cartridge's panel is
// the window that holds its list 2506.
#include <commctrl.h>

#include <cstdlib>
#include <new>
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
#include "supply.h"

namespace {

enum {
  UI_STR_SIDE_FIRST = 1296,
  UI_STR_LAM_TYPE_FIRST = 1312,
  UI_STR_CARTRIDGE = 1742,
  UI_STR_SUPPLIES_UNAVAILABLE = 4012,
  UI_STR_SUPPLIES_SYNCHRONIZED = 4013,
};

constexpr int kSideRows = 5;
constexpr int kTypeRows = 7;
constexpr int kLastScrollCode = 7;  // TB_ENDTRACK only ends a move
constexpr DWORD kEditTextCch = 260;
constexpr DWORD OPTIONS_ROTATE_FRONT = 0x100;
constexpr DWORD OPTIONS_FRONT_OVERLAY = 0x400;
constexpr DWORD AREA_FRONT_IMAGE = 0x100000;
constexpr DWORD AREA_FRONT_OVERLAY = 0x200000;
constexpr COLORREF kPictureBackground = RGB(128, 128, 128);

// The page's picture of the lamination position, drawn into a memory bitmap
// and copied into control 2305 when the page paints.
struct LAM_PICTURE {
  DWORD cbSize;
  HDC hdc;
  HBITMAP hBitmap;
  HGDIOBJ hOld;
  LONG cx, cy;
};

bool IsBackPanel(HWND hDlg) { return GetDlgItem(hDlg, IDC_LAM_TYPE_BACK) != nullptr; }
bool IsPanel(HWND hDlg) { return IsBackPanel(hDlg) || GetDlgItem(hDlg, IDC_LAM_TYPE_FRONT) != nullptr; }
LONG PanelIndex(HWND hDlg) { return IsBackPanel(hDlg) ? 1 : 0; }
// Panels are children of the page's tab control.
HWND PageOf(HWND hDlg) { return IsPanel(hDlg) ? GetParent(GetParent(hDlg)) : hDlg; }

void PanelsCommand(HWND hPage, int id) { TabPanelsSend(hPage, IDC_LAM_TABS, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

std::u16string Number(LONG v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}
// "d.d" of a value in tenths.
std::u16string Tenths(LONG v) {
  // Built left to right: GCC 12 misreads the concatenations as overlapping copies.
  std::string s;
  if (v < 0) s += '-';
  s += std::to_string(std::labs(v) / 10);
  s += '.';
  s += std::to_string(std::labs(v) % 10);
  return std::u16string(s.begin(), s.end());
}

LAMINATOR_SETTING *PairRow(const SHEET_CONTEXT *ctx) {
  if (ctx->pLamRows == nullptr) return nullptr;
  const CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  const LAMINATOR_SETTING *row = LamFindRow(ctx->pLamRows, ctx->cLamRows, p.iLamTypeFront, p.iLamTypeBack);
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

void ShowTrack(HWND hDlg, int iTrack, int iText, LONG value, LONG shown) {
  SendDlgItemMessageW(hDlg, iTrack, TBM_SETPOS, TRUE, value);
  if (HWND text = GetDlgItem(hDlg, iText)) SetWindowTextW(text, Tenths(shown).c_str());
}

void ShowDwell(HWND hDlg, const SHEET_CONTEXT *ctx) {
  LONG speed = DlgPgLamRowGetSpeed(ctx, 0);
  ShowTrack(hDlg, IDC_LAM_DWELL, IDC_LAM_DWELL_TEXT, speed, (speed * 1024 + 500) / 1000);
}

void ShowTemperature(HWND hDlg, const SHEET_CONTEXT *ctx) {
  LONG temp = DlgPgLamRowGetTemp(ctx, PanelIndex(hDlg));
  ShowTrack(hDlg, IDC_LAM_TEMP, IDC_LAM_TEMP_TEXT, temp, temp);
}

// Picture ---------------------------------------------------------------------

void PictureFree(LAM_PICTURE *pic) {
  if (pic == nullptr) return;
  if (pic->hdc) {
    if (pic->hOld) SelectObject(pic->hdc, pic->hOld);
    DeleteDC(pic->hdc);
  }
  if (pic->hBitmap) DeleteObject(pic->hBitmap);
  delete pic;
}

LAM_PICTURE *PictureCreate(HWND hControl) {
  RECT client = {};
  if (hControl == nullptr || !GetClientRect(hControl, &client) || client.right <= 0 || client.bottom <= 0)
    return nullptr;
  auto *pic =
      new (std::nothrow) LAM_PICTURE{sizeof(LAM_PICTURE), nullptr, nullptr, nullptr, client.right, client.bottom};
  if (pic == nullptr) return nullptr;
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = pic->cx;
  bmi.bmiHeader.biHeight = pic->cy;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  pic->hdc = CreateCompatibleDC(nullptr);
  pic->hBitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (pic->hdc == nullptr || pic->hBitmap == nullptr) {
    PictureFree(pic);
    return nullptr;
  }
  pic->hOld = SelectObject(pic->hdc, pic->hBitmap);
  return pic;
}

LAM_PICTURE *PictureOf(HWND hDlg) {
  LPVOID data = nullptr;
  PROPSHEETPAGEW *page = PageRecordOf(hDlg);
  if (page == nullptr || !PageDataGet(page, &data)) return nullptr;
  auto *pic = static_cast<LAM_PICTURE *>(data);
  return pic && pic->cbSize == sizeof(LAM_PICTURE) ? pic : nullptr;
}

void FillBox(HDC hdc, LONG l, LONG t, LONG r, LONG b, COLORREF colour) {
  RECT rc = {l, t, r, b};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(hdc, &rc, brush);
  DeleteObject(brush);
}

// The card as it travels through the printer (left to right), laminated over
// its whole face; its printed top, marked by the chip, is turned by the
// orientation and by "Rotate Front 180 Degrees".
void DrawPicture(HWND hDlg, const CARD_DEVMODE &dm) {
  LAM_PICTURE *pic = PictureOf(hDlg);
  if (pic == nullptr) return;
  HDC hdc = pic->hdc;
  FillBox(hdc, 0, 0, pic->cx, pic->cy, kPictureBackground);
  bool landscape = dm.dmPublic.dmOrientation != DMORIENT_PORTRAIT;
  bool rotated = (dm.dmPrivate.dwOptions & OPTIONS_ROTATE_FRONT) != 0;
  LONG w = pic->cx * 6 / 10, h = pic->cy * 7 / 10;
  LONG left = (pic->cx - w) / 2, top = (pic->cy - h) / 2;
  FillBox(hdc, left, top, left + w, top + h, RGB(255, 255, 255));
  FillBox(hdc, left + 2, top + 2, left + w - 2, top + h - 2, RGB(200, 230, 255));
  // The chip sits at the printed top: the leading edge in portrait, the upper
  // edge in landscape, the opposite one when rotated.
  LONG chip = h / 4;
  LONG cx = landscape ? left + w / 4 : (rotated ? left + w - chip - 4 : left + 4);
  LONG cy = landscape ? (rotated ? top + h - chip - 4 : top + 4) : top + h / 2 - chip / 2;
  FillBox(hdc, cx, cy, cx + chip, cy + chip, RGB(200, 160, 40));
  // The direction of travel.
  LONG y = top + h + (pic->cy - top - h) / 2;
  MoveToEx(hdc, left, y, nullptr);
  LineTo(hdc, left + w, y);
  MoveToEx(hdc, left + w - 4, y - 3, nullptr);
  LineTo(hdc, left + w, y);
  LineTo(hdc, left + w - 4, y + 3);
  if (HWND control = GetDlgItem(hDlg, IDC_LAM_PICTURE)) InvalidateRect(control, nullptr, FALSE);
}

void PaintPicture(HWND hDlg) {
  PAINTSTRUCT ps = {};
  BeginPaint(hDlg, &ps);
  EndPaint(hDlg, &ps);
  LAM_PICTURE *pic = PictureOf(hDlg);
  HWND control = GetDlgItem(hDlg, IDC_LAM_PICTURE);
  if (pic == nullptr || control == nullptr) return;
  HDC dc = GetDC(control);
  if (dc == nullptr) return;
  BitBlt(dc, 0, 0, pic->cx, pic->cy, pic->hdc, 0, 0, SRCCOPY);
  ReleaseDC(control, dc);
}

// Rules -----------------------------------------------------------------------

void Refresh(HWND hDlg, SHEET_CONTEXT *ctx) {
  bool panel = IsPanel(hDlg);
  if (panel) {
    PageCommand(hDlg, CMD_LAM_SHOW_TEMP);
  } else {
    PageCommand(hDlg, CMD_LAM_DRAW_PICTURE);
    PageCommand(hDlg, CMD_LAM_SHOW_DWELL);
  }
  BOOL present = GetDriverModuleFlag(ctx->hPrinter, IsBackPanel(hDlg) ? MODULE_LAM_SECOND : MODULE_LAM);
  PageEnableDescendants(hDlg, present);
  if (panel)
    PageEnableItem(hDlg, IsBackPanel(hDlg) ? IDC_LAM_TYPE_BACK : IDC_LAM_TYPE_FRONT,
                   present && !(ctx->dm.dmPrivate.dwPrintOptions & DETECT_LAMINATE_AT_PRINT));
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

void OnActivate(HWND hDlg, SHEET_CONTEXT *ctx) {
  if (GetDlgItem(hDlg, IDC_LAM_AUTO_DETECT) && GetDriverModuleFlag(ctx->hPrinter, MODULE_LAM)) {
    if (ctx->dm.dmPrivate.dwPrintOptions & DETECT_LAMINATE_AT_PRINT) {
      DlgPgLamDetectBoth(hDlg, &ctx->dm, ctx);
    } else if (DlgPgLamDetectLaminate(hDlg, &ctx->dm, ctx, 0, SUPPLY_QUERY_FRESH) == DETECT_NO_ADMIN) {
      PageEnableItem(hDlg, IDC_LAM_AUTO_DETECT, FALSE);
    }
  }
  PanelsCommand(hDlg, CMD_PAGE_REFRESH);
}

// "No Lamination" gives the overlays back to the sides whose area choice left them off.
void RestoreOverlays(CARD_DEVMODE_PRIVATE &p) {
  if (!(p.dwAreaFlags & AREA_FRONT_OVERLAY)) {
    p.dwOptions |= OPTIONS_FRONT_OVERLAY;
    p.dwAreaFlags |= AREA_FRONT_IMAGE | AREA_FRONT_OVERLAY;
  }
  if (!(p.dwAreaFlags & AREA_BACK_OVERLAY) && !(p.dwDeviceOptions & DEVOPT_SPLIT)) {
    p.dwOptions |= OPTIONS_BACK_OVERLAY;
    p.dwAreaFlags |= AREA_BACK_IMAGE | AREA_BACK_OVERLAY;
  }
}

void OnOffsetTyped(HWND hDlg, CARD_DEVMODE_PRIVATE &p) {
  if (PageEditGuarded(hDlg, IDC_LAM_OFFSET_H)) return;
  WCHAR text[kEditTextCch + 1] = {};
  int n = GetWindowTextW(GetDlgItem(hDlg, IDC_LAM_OFFSET_H), text, kEditTextCch + 1);
  if (n == 0 || (n == 1 && text[0] == u'-')) return;
  LPCWSTR end = text;
  LONG value = ParseDecimalText(text, 0, &end);
  if (n < static_cast<int>(kEditTextCch) && end != text && *end == 0 && value >= -LAM_OFFSET_LIMIT &&
      value <= LAM_OFFSET_LIMIT) {
    p.iLamOffsetH = value;
    return;
  }
  PageSetEditText(hDlg, IDC_LAM_OFFSET_H, Number(p.iLamOffsetH).c_str());
}

void OnDefault(HWND hDlg, SHEET_CONTEXT *ctx) {
  const CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  if (IsPanel(hDlg)) {
    LONG index = PanelIndex(hDlg);
    DlgPgLamRowSetTemp(ctx, LamGetDefaultTemperature(p.iCardType, p.iLamTypeFront, p.iLamTypeBack, index), index);
    PageCommand(hDlg, CMD_LAM_SHOW_TEMP);
    return;
  }
  for (LONG side = 0; side < 2; ++side)
    DlgPgLamRowSetSpeed(ctx, LamGetDefaultSpeed(p.iCardType, p.iLamTypeFront, p.iLamTypeBack, side), side);
  PageCommand(hDlg, CMD_LAM_SHOW_DWELL);
  DlgPgLamRowSetTemp(ctx, LamGetDefaultTemperature(p.iCardType, p.iLamTypeFront, p.iLamTypeBack, 0), 0);
  PanelsCommand(hDlg, IDC_LAM_DEFAULT);
}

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
      return type >= 0 && type <= 4;
    }
    case IDC_LAM_SIDE:
      if (code == CBN_SELCHANGE) {
        p.iLamSide = PageListRow(hDlg, IDC_LAM_SIDE);
        if (p.iLamSide == 0) RestoreOverlays(p);
      }
      return TRUE;
    case IDC_LAM_TYPE_FRONT:
    case IDC_LAM_TYPE_BACK:
      if (code == CBN_SELCHANGE) {
        (id == IDC_LAM_TYPE_BACK ? p.iLamTypeBack : p.iLamTypeFront) = PageListRow(hDlg, id);
        HWND page = PageOf(hDlg);
        PageCommand(page, CMD_LAM_SHOW_DWELL);
        PanelsCommand(page, CMD_LAM_SHOW_TEMP);
      }
      return TRUE;
    case IDC_LAM_OFFSET_H:
      if (code == EN_CHANGE) OnOffsetTyped(hDlg, p);
      if (code == EN_KILLFOCUS) PageSetEditText(hDlg, IDC_LAM_OFFSET_H, Number(p.iLamOffsetH).c_str());
      return TRUE;
    case IDC_LAM_AUTO_DETECT:
      if (IsDlgButtonChecked(hDlg, IDC_LAM_AUTO_DETECT) == BST_CHECKED) {
        p.dwPrintOptions |= DETECT_LAMINATE_AT_PRINT;
        DlgPgLamDetectBoth(hDlg, &ctx->dm, ctx);
      } else {
        p.dwPrintOptions &= ~DETECT_LAMINATE_AT_PRINT;
      }
      PanelsCommand(hDlg, CMD_PAGE_REFRESH);
      return TRUE;
    case IDC_LAM_DEFAULT: OnDefault(hDlg, ctx); return TRUE;
    default: return FALSE;
  }
}

// A track bar's move; the horizontal up-down sends WM_HSCROLL too and is left out.
void OnScroll(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  if (LOWORD(wParam) > kLastScrollCode || lParam == 0) return;
  HWND sender = reinterpret_cast<HWND>(lParam);
  LONG pos = static_cast<LONG>(SendMessageW(sender, TBM_GETPOS, 0, 0));
  if (sender == GetDlgItem(hDlg, IDC_LAM_DWELL)) {
    DlgPgLamRowSetSpeed(ctx, pos, 0);
    PageCommand(hDlg, CMD_LAM_SHOW_DWELL);
  } else if (sender == GetDlgItem(hDlg, IDC_LAM_TEMP)) {
    DlgPgLamRowSetTemp(ctx, pos, PanelIndex(hDlg));
    PageCommand(hDlg, CMD_LAM_SHOW_TEMP);
  }
}

void CreatePanels(HWND hDlg, PROPSHEETPAGEW *page) {
  HWND tab = GetDlgItem(hDlg, IDC_LAM_TABS);
  if (tab == nullptr) return;
  WCHAR title[LOCALIZE_TEXT_CCH] = {};
  // The module holds no text of its own for the tab's title.
  if (LoadLocalizedString(UiModule(), UI_STR_CARTRIDGE, title, LOCALIZE_TEXT_CCH, 0) == 0 ||
      lstrcmpW(title, LOCALIZE_FALLBACK_TEXT) == 0)
    platform::WStrCopy(title, LOCALIZE_TEXT_CCH, u"Cartridge");
  std::u16string texts[2] = {std::u16string(title) + u" 1", std::u16string(title) + u" 2"};
  LPCWSTR names[2] = {texts[0].c_str(), texts[1].c_str()};
  const int templates[2] = {LAM_TEMPLATE_PANEL_FRONT, LAM_TEMPLATE_PANEL_BACK};
  TabPanelsCreate(tab, UiModule(), templates, names, 2, DlgPgLamProc, reinterpret_cast<LPARAM>(page));
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
  SendDlgItemMessageW(hDlg, IDC_LAM_DWELL, TBM_SETRANGE, TRUE, MAKELPARAM(LAM_SPEED_MIN, LAM_SPEED_MAX));
  SendDlgItemMessageW(hDlg, IDC_LAM_TEMP, TBM_SETRANGE, TRUE, MAKELPARAM(LAM_TEMP_MIN, LAM_TEMP_MAX));
  for (int id : {IDC_LAM_DWELL, IDC_LAM_TEMP}) {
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
  PageFillList(hDlg, IDC_LAM_SIDE, UI_STR_SIDE_FIRST, kSideRows, p.iLamSide);
  PageFillList(hDlg, IDC_LAM_TYPE_FRONT, UI_STR_LAM_TYPE_FIRST, kTypeRows, p.iLamTypeFront);
  PageFillList(hDlg, IDC_LAM_TYPE_BACK, UI_STR_LAM_TYPE_FIRST, kTypeRows, p.iLamTypeBack);
  if (IsPanel(hDlg)) {
    LocalizePageTexts(hDlg, IsBackPanel(hDlg) ? LAM_TEMPLATE_PANEL_BACK : LAM_TEMPLATE_PANEL_FRONT);
    return;
  }
  LAM_PICTURE *pic = PictureCreate(GetDlgItem(hDlg, IDC_LAM_PICTURE));
  if (pic && !PageDataSet(page, pic)) PictureFree(pic);
  CheckDlgButton(hDlg, IDC_LAM_AUTO_DETECT,
                 (p.dwPrintOptions & DETECT_LAMINATE_AT_PRINT) ? BST_CHECKED : BST_UNCHECKED);
  CreatePanels(hDlg, page);
  LocalizePageTexts(hDlg, PageTemplateOf(page));
}

void OnDestroy(HWND hDlg) {
  if (IsPanel(hDlg)) return;
  if (LAM_PICTURE *pic = PictureOf(hDlg)) {
    PageDataSet(PageRecordOf(hDlg), nullptr);
    PictureFree(pic);
  }
  TabPanelsFree(hDlg, IDC_LAM_TABS);
}

}  // namespace

LONG DlgPgLamRowGetSpeed(const SHEET_CONTEXT *pContext, LONG iIndex) {
  const LONG *slot = RowSlot(pContext, ROW_SPEED, iIndex);
  return slot ? *slot : 0;
}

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

LONG DlgPgLamCustomTransferSet(CARD_DEVMODE *pdm, LONG iValue) {
  LONG type = pdm->dmPrivate.iCardType;
  if (type < 0 || type > 2) return 0;
  LONG old = pdm->dmPrivate.iCustomTransfer[type];
  pdm->dmPrivate.iCustomTransfer[type] = iValue;
  return old;
}

void DlgPgLamSelectType(HWND hPage, int iCartridge, LONG iRow) {
  HWND panel = hPage ? TabPanel(hPage, IDC_LAM_TABS, static_cast<DWORD>(iCartridge)) : nullptr;
  int list = iCartridge == 1 ? IDC_LAM_TYPE_BACK : IDC_LAM_TYPE_FRONT;
  if (panel == nullptr || GetDlgItem(panel, list) == nullptr) return;
  SendDlgItemMessageW(panel, list, CB_SETCURSEL, static_cast<WPARAM>(iRow), 0);
  SendMessageW(panel, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(panel, list)));
}

int DlgPgLamDetectBoth(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext) {
  bool panel = GetDlgItem(hPage, IDC_LAM_TYPE_BACK) != nullptr;
  int mode = panel ? SUPPLY_QUERY_USER : SUPPLY_QUERY_FRESH;
  int front = DlgPgLamDetectLaminate(hPage, pdm, pContext, 0, mode);
  int back = DlgPgLamDetectLaminate(hPage, pdm, pContext, 1, mode);
  if (front == DETECT_NO_ADMIN || back == DETECT_NO_ADMIN) {
    // Without the right to ask the printer the option cannot work here.
    PageTurnOffOption(hPage, IDC_LAM_AUTO_DETECT);
    return 1;
  }
  if (panel) return 1;
  if (front > 0 || back > 0) {
    if (front == DETECT_CHANGED || back == DETECT_CHANGED)
      PageMessage(hPage, pContext, UI_STR_SUPPLIES_SYNCHRONIZED, MB_OK | MB_ICONINFORMATION);
  } else {
    PageMessage(hPage, pContext, UI_STR_SUPPLIES_UNAVAILABLE, MB_OK | MB_ICONINFORMATION);
  }
  return 1;
}

INT_PTR CALLBACK DlgPgLamProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam, ctx);
    case WM_HSCROLL: OnScroll(hDlg, wParam, lParam, ctx); return TRUE;
    case WM_NOTIFY: {
      auto *header = reinterpret_cast<NMHDR *>(lParam);
      if (TabPanelsNotify(hDlg, IDC_LAM_TABS, header)) return TRUE;
      static const int kAllowedUpDowns[] = {IDC_LAM_OFFSET_SPIN, 0};
      INT_PTR handled = PageCommonNotify(hDlg, header, kAllowedUpDowns);
      if (header && header->code == static_cast<UINT>(PSN_SETACTIVE) && !IsPanel(hDlg)) OnActivate(hDlg, ctx);
      return handled;
    }
    case WM_PAINT:
      if (IsPanel(hDlg)) return FALSE;
      PaintPicture(hDlg);
      return TRUE;
    case WM_DESTROY: OnDestroy(hDlg); return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
