// Pictures of windows show what a window's own WM_PAINT draws into its DCs,
// and window DCs are in colour.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/user_draw.h"
#include "platform/user_test.h"

namespace {

constexpr int kChild = 77;
constexpr COLORREF kInk = RGB(10, 200, 30);

// Paints a block into its child through the child's DC, as a page paints a picture control.
LRESULT CALLBACK PaintingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, wParam, lParam);
  HWND child = GetDlgItem(h, kChild);
  HDC dc = GetDC(child);
  HBRUSH brush = CreateSolidBrush(kInk);
  RECT block{2, 3, 6, 5};
  FillRect(dc, &block, brush);
  DeleteObject(brush);
  ReleaseDC(child, dc);
  return 0;
}

class UserDrawPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserReset();
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintingProc;
    wc.lpszClassName = u"PaintingWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"PaintingWindow", u"", WS_POPUP, 0, 0, 60, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    child_ = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 20, 10, 10, 8, parent_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kChild)), nullptr, nullptr);
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override { platform::UserReset(); }
  HWND parent_ = nullptr, child_ = nullptr;
};

TEST_F(UserDrawPaint, WhatAWindowPaintsShowsInItsPicture) {
  platform::USER_PICTURE pic;
  ASSERT_TRUE(platform::UserDrawWindowPixels(parent_, &pic));
  const LONG x0 = pic.client.left + 20, y0 = pic.client.top + 10;
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 10; ++x) {
      const bool inBlock = x >= 2 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(pic.At(x0 + x, y0 + y) == kInk, inBlock) << x << "," << y;
    }
  // Outside a picture nothing is kept: a second picture is the same, not painted twice over.
  platform::USER_PICTURE again;
  ASSERT_TRUE(platform::UserDrawWindowPixels(parent_, &again));
  EXPECT_EQ(again.pixels, pic.pixels);
}

TEST_F(UserDrawPaint, WindowDcsMakeColourBitmaps) {
  HDC dc = GetDC(child_);
  ASSERT_NE(dc, nullptr);
  HBITMAP hbm = CreateCompatibleBitmap(dc, 4, 4);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(hbm, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(hbm);
  EXPECT_EQ(ReleaseDC(child_, dc), 1);
}

}  // namespace
