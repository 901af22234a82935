// A page with the area panel, and a user who types into its fields, clicks its
// buttons and drags on its card picture.
#pragma once

#include "areapanel.h"
#include "page_fixture.h"

class AreaPageTest : public PageTest {
 protected:
  void TearDown() override {
    ClipCursor(nullptr);
    ReleaseCapture();
    PageTest::TearDown();
  }
  AREA_EDITOR *Editor() { return AreaPanelEditor(page_); }
  // A picture pixel as a point of the page.
  POINT PagePoint(LONG x, LONG y) {
    AREA_EDITOR *e = Editor();
    return POINT{x - e->rcClient.left, y - e->rcClient.top};
  }
  RECT Pixels(const RECT &area) { return AreaEdDotsToPixels(Editor(), &area); }
  void Mouse(UINT msg, POINT pt) {
    SendMessageW(page_, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  }
  // One arrow press as the up-down makes it: asked first, then moved and told.
  // "Up" moves toward the range's upper end, whichever way the range runs.
  void Arrow(int id, bool up) {
    HWND spin = Item(id);
    LRESULT range = SendMessageW(spin, UDM_GETRANGE, 0, 0);
    int upper = static_cast<short>(LOWORD(range)), lower = static_cast<short>(HIWORD(range));
    NMUPDOWN nm{};
    nm.hdr = {spin, static_cast<UINT_PTR>(id), static_cast<UINT>(UDN_DELTAPOS)};
    nm.iPos = static_cast<short>(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)));
    nm.iDelta = (upper >= lower ? 1 : -1) * (up ? 1 : -1);
    SendMessageW(page_, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
    if (GetWindowLongPtrW(page_, DWLP_MSGRESULT) != 0) return;
    int next = nm.iPos + nm.iDelta;
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(next, 0));
    SendMessageW(page_, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, next), reinterpret_cast<LPARAM>(spin));
    SendMessageW(page_, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, next), reinterpret_cast<LPARAM>(spin));
  }
  // A press in the middle of an area (card dots), a move by (dx, dy) pixels with
  // the button held, and the release.
  void Drag(const RECT &area, LONG dx, LONG dy) {
    RECT px = Pixels(area);
    POINT from = PagePoint((px.left + px.right) / 2, (px.top + px.bottom) / 2);
    Mouse(WM_LBUTTONDOWN, from);
    Mouse(WM_MOUSEMOVE, POINT{from.x + dx, from.y + dy});
    Mouse(WM_LBUTTONUP, POINT{from.x + dx, from.y + dy});
  }
  LONG Number() { return AreaPanelSelected(page_); }
  // For a person: the page with the editor's card picture where its control is
  // (the window pictures draw controls, not what was copied into them).
  void DrawWithCard(const char *name) {
    const char *dir = std::getenv("CARD_DRAW_DIR");
    AREA_EDITOR *e = Editor();
    if (!dir || !*dir || e == nullptr) return;
    platform::USER_PICTURE picture;
    ASSERT_TRUE(platform::UserDrawWindowPixels(page_, &picture));
    POINT at = {0, 0};
    MapWindowPoints(Item(IDC_AREA_PICTURE), page_, &at, 1);
    LONG cx = e->rcClient.right - e->rcClient.left, cy = e->rcClient.bottom - e->rcClient.top;
    for (LONG y = 0; y < cy; ++y)
      for (LONG x = 0; x < cx; ++x) {
        LONG px = picture.client.left + at.x + x, py = picture.client.top + at.y + y;
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
        COLORREF c = GetPixel(e->hdcPicture, x, y);
        picture.pixels[static_cast<size_t>(py) * static_cast<size_t>(picture.width) + static_cast<size_t>(px)] =
            static_cast<DWORD>(GetRValue(c)) << 16 | static_cast<DWORD>(GetGValue(c)) << 8 | GetBValue(c);
      }
    EXPECT_TRUE(platform::UserWritePng(picture, std::string(dir) + "/" + name + ".png"));
  }
};
