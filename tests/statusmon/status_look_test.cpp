// How the status dialog looks: the warning sign of its template and the window's
// printer icon are the program's own pictures, and its texts are in a sans face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "brekmon_dlg.h"
#include "monitor_fixture.h"
#include "platform/font.h"
#include "platform/user_draw.h"
#include "resource.h"

namespace {

using monitor_test::kPlain;
using namespace platform;

constexpr COLORREF kSignYellow = RGB(255, 210, 0);
constexpr DWORD kOpaque = 0xFF000000u;

class StatusLookTest : public monitor_test::DialogTest {};

HWND IconControl(HWND dialog) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return c;
  return nullptr;
}

TEST_F(StatusLookTest, TheDialogShowsItsWarningSignAndTheWindowItsPrinter) {
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonDlg dialog(&info, 0, TRUE);
  UserScriptCall(
      [&](HWND h) {
        USER_PICTURE pic;
        ASSERT_TRUE(UserDrawWindowPixels(h, &pic));
        if (const char *dir = std::getenv("CARD_DRAW_DIR")) UserDrawWindow(h, std::string(dir) + "/statusmon_102.png");
        HWND icon = IconControl(h);
        ASSERT_NE(icon, nullptr);
        RECT r{};
        GetWindowRect(icon, &r);
        POINT at{r.left, r.top};
        ScreenToClient(h, &at);
        // The sign's yellow fills the middle of its triangle, black marks its "!".
        const LONG side = std::min<LONG>({32, r.right - r.left, r.bottom - r.top});
        ASSERT_GE(side, 16);
        int yellow = 0, black = 0;
        for (LONG y = 0; y < side; ++y)
          for (LONG x = 0; x < side; ++x) {
            COLORREF c = pic.At(pic.client.left + at.x + x, pic.client.top + at.y + y);
            yellow += c == kSignYellow;
            black += c == RGB(0, 0, 0);
          }
        EXPECT_GT(yellow, side * side / 5);
        EXPECT_GT(black, side);
        EXPECT_EQ(pic.At(pic.client.left + at.x + side / 2, pic.client.top + at.y + side * 27 / 32), kSignYellow);
        // The window's icon, big and small, is the printer of resource 128.
        HICON big = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_BIG, 0));
        HICON small = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_SMALL, 0));
        EXPECT_EQ(big, LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME)));
        EXPECT_EQ(small, big);
        std::vector<DWORD> px;
        ASSERT_TRUE(UserIconPixels(big, 32, &px));
        EXPECT_EQ(px[17 * 32 + 16], kOpaque | 0x969696u);  // the grey body
        EXPECT_EQ(px[0], 0u);                                // clear around it
        // The dialog's "MS Sans Serif" is drawn in DejaVu Sans.
        LOGFONTW lf{};
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
        ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Sans Serif");
        auto face = FontOpen(lf, 11);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->FamilyName(), u"DejaVu Sans");
      },
      IDD_BREKMON_DIALOG);
  UserScriptClick(IDOK, IDD_BREKMON_DIALOG);
  CStatusString status("43");
  EXPECT_EQ(dialog.ShowStatus(status), IDOK);
}

}  // namespace
