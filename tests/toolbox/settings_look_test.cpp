// How the Advanced Settings page and its message dialog look: the list's rows are
// drawn by the page's list, as high as twice the page font, a changed value in red;
// the page carries the toolbox icon and the verify dialog its warning sign.
#include <gtest/gtest.h>

#include <vector>

#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPrinter;

constexpr uint32_t kDarknessId = 2;  // row 0, "Image Darkness"

class SettingsLookTest : public toolbox_test::ToolboxTest {};

// A point of `from`'s client area in `to`'s (to a pixel or two: the picture draws
// a child's border inside its rectangle).
POINT Map(HWND from, HWND to, POINT p) {
  ClientToScreen(from, &p);
  ScreenToClient(to, &p);
  return p;
}

bool Red(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// Red pixels of the picture inside a rectangle of `window`'s client area.
int RedIn(const USER_PICTURE &pic, HWND window, HWND child, const RECT &inChild) {
  POINT at = Map(child, window, POINT{inChild.left, inChild.top});
  int n = 0;
  for (LONG y = 0; y < inChild.bottom - inChild.top; ++y)
    for (LONG x = 0; x < inChild.right - inChild.left; ++x) n += Red(pic.At(pic.client.left + at.x + x, pic.client.top + at.y + y));
  return n;
}

TEST_F(SettingsLookTest, RowsAreDrawnByTheListAChangedValueInRed) {
  printer->Update([](printersim::State &s) {
    s.settings[kDarknessId] = 12;
    s.defaultSettings[kDarknessId] = 3;
  });
  UserScriptCall([&](HWND page) {
    HWND list = GetDlgItem(page, IDC_SETTINGS_LIST);
    ASSERT_NE(list, nullptr);
    USER_PICTURE pic;
    ASSERT_TRUE(UserDrawWindowPixels(page, &pic));
    toolbox_test::DrawPicture(page, "300_advanced_settings");
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0)), sizeof lf, &lf),
              static_cast<int>(sizeof lf));
    RECT row0{}, row1{};
    row0.left = row1.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row0)));
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row1)));
    EXPECT_EQ(row0.bottom - row0.top, 2 * std::abs(lf.lfHeight));
    const LONG w0 = static_cast<LONG>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    const LONG w1 = static_cast<LONG>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
    const LONG w2 = static_cast<LONG>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0));
    auto cell = [&](const RECT &row, LONG left, LONG width) { return RECT{left, row.top, left + width, row.bottom}; };
    // "12" differs from its default 3: red in the current column only.
    EXPECT_GT(RedIn(pic, page, list, cell(row0, w0 + w1, w2)), 5);
    EXPECT_EQ(RedIn(pic, page, list, cell(row0, w0, w1)), 0);
    EXPECT_EQ(RedIn(pic, page, list, cell(row1, w0 + w1, w2)), 0);
    // Each row is framed cell by cell: the border of row 0's first cell is drawn.
    POINT corner = Map(list, page, POINT{row0.left, row0.bottom - 1});
    int black = 0;
    for (LONG dy = -1; dy <= 2; ++dy) black += pic.At(pic.client.left + corner.x + 4, pic.client.top + corner.y + dy) == 0;
    EXPECT_GE(black, 1);
    // The page's icon is the toolbox's picture.
    std::vector<DWORD> px;
    EXPECT_TRUE(UserIconPixels(reinterpret_cast<HICON>(SendMessageW(page, WM_GETICON, ICON_BIG, 0)), 32, &px));
  });
  UserScriptClick(IDC_RESTORE_DEFAULTS);
  UserScriptCall(
      [](HWND verify) {
        toolbox_test::DrawPicture(verify, "303_verify");
        HWND sign = nullptr;
        for (HWND c = GetWindow(verify, GW_CHILD); c && !sign; c = GetWindow(c, GW_HWNDNEXT))
          if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) sign = c;
        ASSERT_NE(sign, nullptr);
        USER_PICTURE pic;
        ASSERT_TRUE(UserDrawWindowPixels(verify, &pic));
        POINT at = Map(sign, verify, POINT{0, 0});
        // The warning sign's yellow at the middle of its lower part.
        COLORREF c = pic.At(pic.client.left + at.x + 16, pic.client.top + at.y + 24);
        EXPECT_TRUE(GetRValue(c) > 200 && GetGValue(c) > 180 && GetBValue(c) < 60) << std::hex << c;
      },
      IDD_SET_VERIFY);
  UserScriptClick(IDCANCEL, IDD_SET_VERIFY);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
}

}  // namespace
