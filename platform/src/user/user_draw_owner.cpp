// Controls whose owner draws them: the owner draws into a memory DC laid over the
// control's inside, holding what the picture shows there, and its pixels go back
// into the picture.
#include "user_draw_internal.h"

namespace platform::user_draw {

void PaintOwnerDrawn(PAINT &p, const std::function<void(HDC dc, const RECT &client)> &draw) {
  const LONG cx = Width(p.in), cy = Height(p.in);
  if (cx <= 0 || cy <= 0) return;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = cx;
  bmi.bmiHeader.biHeight = -cy;  // top-down, as the canvas
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    DeleteObject(bitmap);
    return;
  }
  auto *px = static_cast<DWORD *>(bits);
  const RECT shown = Meet(p.in, RECT{0, 0, p.cv.cx, p.cv.cy});
  for (LONG y = shown.top; y < shown.bottom; ++y)
    for (LONG x = shown.left; x < shown.right; ++x)
      px[(y - p.in.top) * cx + (x - p.in.left)] = p.cv.px[static_cast<size_t>(y * p.cv.cx + x)];
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = p.s.font ? SelectObject(dc, p.s.font) : nullptr;
  SetTextColor(dc, Sys(COLOR_WINDOWTEXT));
  SetBkColor(dc, Sys(COLOR_WINDOW));
  draw(dc, RECT{0, 0, cx, cy});
  const RECT back = Meet(p.in, p.cv.clip);
  for (LONG y = back.top; y < back.bottom; ++y)
    for (LONG x = back.left; x < back.right; ++x)
      p.cv.px[static_cast<size_t>(y * p.cv.cx + x)] = px[(y - p.in.top) * cx + (x - p.in.left)] & 0xFFFFFFu;
  if (oldFont) SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

}  // namespace platform::user_draw
