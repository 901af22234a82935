// A track bar with automatic ticks draws one tick at each step of its tick
// frequency, as the balance sliders of -100..100 in steps of 10 need.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "platform/user_draw.h"
#include "platform/user_test.h"

namespace {

// The tick marks on the first row under the channel that holds any.
int TickCount(const platform::USER_PICTURE &pic) {
  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  for (LONG y = pic.client.top; y < pic.client.bottom; ++y) {
    int marks = 0;
    bool in = false;
    for (LONG x = pic.client.left; x < pic.client.right; ++x) {
      const bool on = pic.At(x, y) == ink;
      if (on && !in) ++marks;
      in = on;
    }
    if (marks > 0) return marks;
  }
  return 0;
}

TEST(UserDrawTrackbar, AutomaticTicksFollowTheTickFrequency) {
  struct CASE {
    int lo, hi, freq, marks;
  } cases[] = {{-100, 100, 10, 21}, {-50, 50, 10, 11}, {0, 10, 1, 11}, {8, 54, 100, 2}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.freq);
    platform::UserReset();
    HWND track = CreateWindowExW(0, TRACKBAR_CLASSW, u"", WS_POPUP | TBS_AUTOTICKS, 0, 0, 240, 30, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(track, nullptr);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(c.lo, c.hi));
    SendMessageW(track, TBM_SETTICFREQ, static_cast<WPARAM>(c.freq), 0);
    platform::USER_PICTURE pic;
    ASSERT_TRUE(platform::UserDrawWindowPixels(track, &pic));
    EXPECT_EQ(TickCount(pic), c.marks);
    DestroyWindow(track);
  }
  platform::UserReset();
}

}  // namespace
