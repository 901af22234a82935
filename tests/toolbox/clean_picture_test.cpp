// The Clean Printer page shows the cleaning-card picture of its resources at the
// hidden placeholder, at the picture's own size.
#include <gtest/gtest.h>

#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;

class CleanPictureTest : public toolbox_test::ToolboxTest {};

constexpr COLORREF kPad = RGB(120, 170, 230);

TEST_F(CleanPictureTest, TheCleaningCardIsDrawnAtItsPlace) {
  UserScriptCall([&](HWND) {
    HWND sheet = PropSheetFind();
    ASSERT_NE(sheet, nullptr);
    HWND place = nullptr;
    for (const auto &page : PropSheetPages(sheet))
      if (page.hwnd && GetDlgItem(page.hwnd, IDC_PICTURE_PLACE)) place = GetDlgItem(page.hwnd, IDC_PICTURE_PLACE);
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(IsWindowVisible(place));
    toolbox_test::DrawPicture(sheet, "314_clean_printer");
    USER_PICTURE pic;
    ASSERT_TRUE(UserDrawWindowPixels(sheet, &pic));
    POINT at{0, 0};
    ClientToScreen(place, &at);
    ScreenToClient(sheet, &at);
    auto seen = [&](LONG x, LONG y) { return pic.At(pic.client.left + at.x + x, pic.client.top + at.y + y); };
    EXPECT_EQ(seen(40, 40), kPad);               // the upper pad
    EXPECT_EQ(seen(100, 70), RGB(255, 255, 255));  // the card between the pads
    EXPECT_EQ(seen(40, 100), kPad);              // the lower pad, so the picture stands upright
    EXPECT_EQ(seen(20, 20), RGB(80, 80, 80));      // the card's edge
  });
  PropSheetScriptCancel();
  Run(u"-p\"Card Printer\" -fClean");
}

}  // namespace
