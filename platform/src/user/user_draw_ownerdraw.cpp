// Owner-drawn items in pictures: the owner gets WM_DRAWITEM with a memory DC that
// holds the control's face as drawn so far, and what it draws there goes into
// the picture. Also DrawFocusRect, which owners draw their focus with.
#include <cstring>

#include "user_draw_internal.h"
#include "user_internal.h"

namespace platform::user_draw {

bool OwnerDrawn(const SNAP &s) {
  return (s.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0 && s.clsProc == UserComboProc;
}

void OwnerDrawComboItem(PAINT &p, const RECT &item, LONG itemID, UINT state) {
  const LONG cx = Width(p.r), cy = Height(p.r);
  if (cx <= 0 || cy <= 0 || Empty(Meet(item, p.cv.clip))) return;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = cx;
  bmi.bmiHeader.biHeight = -cy;  // top row first, as the picture
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = dc ? CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  auto *px = static_cast<DWORD *>(bits);
  // The DIB's pixels are 0x00RRGGBB like the picture's; the window's
  // rectangle may reach past the picture, which then reads as button face.
  auto inside = [&](LONG x, LONG y) { return x >= 0 && y >= 0 && x < p.cv.cx && y < p.cv.cy; };
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      LONG X = p.r.left + x, Y = p.r.top + y;
      px[y * cx + x] = inside(X, Y) ? p.cv.px[static_cast<size_t>(Y) * static_cast<size_t>(p.cv.cx) + X]
                                    : Pack(Sys(COLOR_BTNFACE));
    }
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(p.s.h, WM_GETFONT, 0, 0));
  if (!font) font = p.s.font;
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_COMBOBOX;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(p.s.h));
  dis.itemID = static_cast<UINT>(itemID);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = state | (p.s.Disabled() ? ODS_DISABLED : 0);
  dis.hwndItem = p.s.h;
  dis.hDC = dc;
  dis.rcItem = RECT{item.left - p.r.left, item.top - p.r.top, item.right - p.r.left, item.bottom - p.r.top};
  dis.itemData = itemID >= 0 ? static_cast<ULONG_PTR>(Ask(p.s, CB_GETITEMDATA, static_cast<WPARAM>(itemID))) : 0;
  SendMessageW(GetParent(p.s.h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  CClipScope scope(p.cv, item);
  for (LONG y = dis.rcItem.top; y < dis.rcItem.bottom; ++y)
    for (LONG x = dis.rcItem.left; x < dis.rcItem.right; ++x) {
      if (x < 0 || y < 0 || x >= cx || y >= cy) continue;
      DWORD v = px[y * cx + x];
      p.cv.Put(p.r.left + x, p.r.top + y, RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
    }
  if (oldFont) SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace platform::user_draw
