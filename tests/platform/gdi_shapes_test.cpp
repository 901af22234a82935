// Rounded rectangles and saved states of memory DCs, the display a memory DC
// reports, and the window manager's mouse capture, cursor clipping, point
// mapping, rectangle helpers and focus frame.
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/user_test.h"

namespace {

class MemoryPicture : public testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    bitmap_ = CreateBitmap(40, 30, 1, 32, nullptr);
    ASSERT_NE(bitmap_, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    RECT all = {0, 0, 40, 30};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(MemoryPicture, RoundRectFillsInsideItsRoundedOutline) {
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(RoundRect(dc_, 5, 5, 35, 25, 10, 10));
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  EXPECT_EQ(GetPixel(dc_, 20, 15), black);   // inside
  EXPECT_EQ(GetPixel(dc_, 20, 5), black);    // the top edge
  EXPECT_EQ(GetPixel(dc_, 5, 6), white);     // a corner is cut off
  EXPECT_EQ(GetPixel(dc_, 34, 24), white);
  EXPECT_EQ(GetPixel(dc_, 35, 15), white);   // right and bottom stay outside
  EXPECT_EQ(GetPixel(dc_, 20, 25), white);
  // A null brush leaves the inside as it was.
  RECT all = {0, 0, 40, 30};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc_, GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(RoundRect(dc_, 5, 5, 35, 25, 10, 10));
  EXPECT_EQ(GetPixel(dc_, 20, 15), white);
  EXPECT_EQ(GetPixel(dc_, 5, 15), black);
}

TEST_F(MemoryPicture, SaveAndRestoreTheDrawingState) {
  HGDIOBJ pen = SelectObject(dc_, GetStockObject(WHITE_PEN));
  SetTextAlign(dc_, TA_CENTER);
  SetBkMode(dc_, OPAQUE);
  int level = SaveDC(dc_);
  EXPECT_EQ(level, 1);
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SetTextAlign(dc_, TA_RIGHT | TA_BASELINE);
  SetBkMode(dc_, TRANSPARENT);
  EXPECT_EQ(SaveDC(dc_), 2);
  EXPECT_TRUE(RestoreDC(dc_, level));
  EXPECT_EQ(SelectObject(dc_, pen), GetStockObject(WHITE_PEN));
  EXPECT_EQ(GetTextAlign(dc_), static_cast<UINT>(TA_CENTER));
  EXPECT_EQ(GetBkMode(dc_), OPAQUE);
  EXPECT_FALSE(RestoreDC(dc_, -1));  // nothing saved any more
}

TEST_F(MemoryPicture, TheDisplayAMemoryDcStandsFor) {
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc_, HORZRES), 1920);
  EXPECT_EQ(GetDeviceCaps(dc_, HORZSIZE), 508);
  EXPECT_GT(GetDeviceCaps(dc_, VERTSIZE), 0);
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
}

TEST_F(MemoryPicture, FocusFrameIsDottedAndGoesAgain) {
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  RECT r = {4, 4, 14, 10};
  ASSERT_TRUE(DrawFocusRect(dc_, &r));
  EXPECT_EQ(GetPixel(dc_, 4, 4), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 5, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc_, 6, 4), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 8, 7), RGB(255, 255, 255));  // the inside is left alone
  ASSERT_TRUE(DrawFocusRect(dc_, &r));
  for (LONG x = 4; x < 14; ++x) EXPECT_EQ(GetPixel(dc_, x, 4), RGB(255, 255, 255));
}

// Who was told of a lost capture, and which window gained it.
std::vector<std::pair<HWND, LPARAM>> g_captureLost;

LRESULT CALLBACK CaptureProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CAPTURECHANGED) g_captureLost.emplace_back(h, lParam);
  return DefWindowProcW(h, msg, wParam, lParam);
}

// The window that loses the capture hears of it, with the window that gains it.
TEST(WindowMouse, LosingTheCaptureIsTold) {
  platform::UserReset();
  WNDCLASSW wc{};
  wc.lpfnWndProc = CaptureProc;
  wc.lpszClassName = u"CaptureWatcher";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND a = CreateWindowExW(0, u"CaptureWatcher", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"CaptureWatcher", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(a && b);
  g_captureLost.clear();
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(SetCapture(a), a);  // kept: nothing is lost
  EXPECT_TRUE(g_captureLost.empty());
  EXPECT_EQ(SetCapture(b), a);
  ASSERT_EQ(g_captureLost.size(), 1u);
  EXPECT_EQ(g_captureLost[0].first, a);
  EXPECT_EQ(g_captureLost[0].second, reinterpret_cast<LPARAM>(b));
  EXPECT_TRUE(ReleaseCapture());  // also when the holder releases it itself
  ASSERT_EQ(g_captureLost.size(), 2u);
  EXPECT_EQ(g_captureLost[1].first, b);
  EXPECT_EQ(g_captureLost[1].second, 0);
  EXPECT_TRUE(ReleaseCapture());  // nobody holds it
  EXPECT_EQ(g_captureLost.size(), 2u);
  DestroyWindow(a);
  DestroyWindow(b);
  UnregisterClassW(u"CaptureWatcher", nullptr);
  platform::UserReset();
}

TEST(WindowMouse, CaptureClippingAndMappedPoints) {
  platform::UserReset();
  HWND parent = CreateWindowExW(0, u"Static", u"", 0, 100, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD, 10, 20, 50, 40, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(SetCapture(child), nullptr);
  EXPECT_EQ(GetCapture(), child);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);

  RECT screen;
  ASSERT_TRUE(GetClipCursor(&screen));
  RECT clip = {10, 10, 60, 40};
  ASSERT_TRUE(ClipCursor(&clip));
  RECT now;
  GetClipCursor(&now);
  EXPECT_EQ(now.left, 10);
  EXPECT_EQ(now.bottom, 40);
  ASSERT_TRUE(ClipCursor(nullptr));
  GetClipCursor(&now);
  EXPECT_EQ(now.right, screen.right);

  POINT pts[2] = {{0, 0}, {5, 5}};
  MapWindowPoints(parent, child, pts, 2);
  EXPECT_EQ(pts[0].x, -10);
  EXPECT_EQ(pts[0].y, -20);
  EXPECT_EQ(pts[1].x, -5);
  MapWindowPoints(child, nullptr, pts, 1);
  EXPECT_EQ(pts[0].x, 100);
  EXPECT_EQ(pts[0].y, 50);

  RECT a = {0, 0, 10, 10}, b = {5, 5, 20, 20}, c = {10, 0, 20, 10}, out;
  EXPECT_TRUE(IntersectRect(&out, &a, &b));
  EXPECT_EQ(out.left, 5);
  EXPECT_EQ(out.right, 10);
  EXPECT_FALSE(IntersectRect(&out, &a, &c));  // touching edges do not meet
  EXPECT_EQ(out.right, 0);
  OffsetRect(&a, 3, -2);
  EXPECT_EQ(a.left, 3);
  EXPECT_EQ(a.bottom, 8);
  DestroyWindow(parent);
  EXPECT_EQ(SetCapture(child), nullptr);  // a window that is gone takes no capture
  EXPECT_EQ(GetCapture(), nullptr);
  platform::UserReset();
}

}  // namespace
