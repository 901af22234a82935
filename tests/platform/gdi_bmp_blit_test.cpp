// BitBlt between memory DCs: colour to mono, raster operations, world transforms.
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>
#include <vector>

namespace {

// Builds a bottom-up BI_RGB DIB section of cy rows, because the height is positive. The two-entry
// colour table matters only at 1 bpp: entry 0 is left zeroed (black) and entry 1 is white. No bits
// pointer is asked for, so pixels are reached only through a DC.
HBITMAP Dib(LONG cx, LONG cy, WORD bpp) {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } bmi{};
  bmi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, cy, 1, bpp, BI_RGB, 0, 0, 0, 0, 0};
  bmi.c[1] = RGBQUAD{255, 255, 255, 255};
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&bmi), DIB_RGB_COLORS, nullptr, nullptr, 0);
}

// A memory DC with its own bitmap, filled white.
struct Canvas {
  HBITMAP hbm;
  HDC hdc;
  HGDIOBJ old;
  // The body fills the bitmap with WHITENESS, so every canvas starts all white and a test only has
  // to paint its black pixels.
  Canvas(LONG cx, LONG cy, WORD bpp) : hbm(Dib(cx, cy, bpp)), hdc(CreateCompatibleDC(nullptr)) {
    old = SelectObject(hdc, hbm);
    PatBlt(hdc, 0, 0, cx, cy, WHITENESS);
  }
  // Puts the DC's original bitmap back first, so hbm is no longer selected into the DC when both
  // are deleted.
  ~Canvas() {
    SelectObject(hdc, old);
    DeleteDC(hdc);
    DeleteObject(hbm);
  }
  // Exact comparison: any other value, including CLR_INVALID for a point off the bitmap, counts as
  // not black.
  bool Black(int x, int y) const { return GetPixel(hdc, x, y) == RGB(0, 0, 0); }
  // The black pixels, row by row.
  std::vector<std::pair<int, int>> Blacks(int cx, int cy) const {
    // Scans row by row, then column by column, so expected lists must be sorted by y and then by
    // x.
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x)
        if (Black(x, y)) out.emplace_back(x, y);
    return out;
  }
};

// The mask starts white, and SRCAND can only clear its bits, so only pixels that convert to white
// stay white. Here pixels 0 to 2 are black, nearly white and red, and all three turn black; pixel
// 3 is untouched white and stays white.
TEST(GdiBmpBlit, OnlyWhiteSurvivesAndInTheMonoMask) {
  Canvas src(4, 1, 32), mask(4, 1, 1);
  SetPixel(src.hdc, 0, 0, RGB(0, 0, 0));
  SetPixel(src.hdc, 1, 0, RGB(254, 255, 255));  // nearly white is still a colour
  SetPixel(src.hdc, 2, 0, RGB(255, 0, 0));
  ASSERT_TRUE(BitBlt(mask.hdc, 0, 0, 4, 1, src.hdc, 0, 0, SRCAND));
  EXPECT_EQ(mask.Blacks(4, 1), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

// With white as 1 and black as 0, source is 0 1 and destination 1 0. SRCCOPY gives 0 1, SRCAND 0
// 0, SRCPAINT and SRCINVERT 1 1, and NOTSRCCOPY 1 0, which are the expected flags below.
TEST(GdiBmpBlit, RasterOperationsCombineSourceAndDestination) {
  Canvas src(2, 1, 1), dst(2, 1, 1);
  SetPixel(src.hdc, 0, 0, RGB(0, 0, 0));
  SetPixel(dst.hdc, 1, 0, RGB(0, 0, 0));  // source: 0 1, destination: 1 0
  struct Case {
    DWORD rop;
    bool black0, black1;
  } const cases[] = {
      {SRCCOPY, true, false}, {SRCAND, true, true}, {SRCPAINT, false, false},
      {SRCINVERT, false, false}, {NOTSRCCOPY, false, true},
  };
  for (const Case &c : cases) {
    // Each raster operation overwrites dst, so the 1 0 destination is rebuilt before every case.
    PatBlt(dst.hdc, 0, 0, 2, 1, WHITENESS);
    SetPixel(dst.hdc, 1, 0, RGB(0, 0, 0));
    // The hex rop names the failing case in the message.
    ASSERT_TRUE(BitBlt(dst.hdc, 0, 0, 2, 1, src.hdc, 0, 0, c.rop)) << std::hex << c.rop;
    EXPECT_EQ(dst.Black(0, 0), c.black0) << std::hex << c.rop;
    EXPECT_EQ(dst.Black(1, 0), c.black1) << std::hex << c.rop;
  }
  // Clears the error first so that a stale code cannot satisfy the check. PATCOPY must be refused
  // here, with ERROR_INVALID_PARAMETER.
  SetLastError(0);
  EXPECT_FALSE(BitBlt(dst.hdc, 0, 0, 2, 1, src.hdc, 0, 0, PATCOPY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GdiBmpBlit, WorldTransformTurnsTheImage) {
  const int W = 8, H = 6;
  // Black at the image's top-left and at (2, 1).
  Canvas img(3, 2, 32);
  SetPixel(img.hdc, 0, 0, RGB(0, 0, 0));
  SetPixel(img.hdc, 2, 1, RGB(0, 0, 0));
  struct Case {
    const char *what;
    XFORM xf;
    std::vector<std::pair<int, int>> blacks;
  } const cases[] = {
      {"identity", {1, 0, 0, 1, 0, 0}, {{0, 0}, {2, 1}}},
      {"offset", {1, 0, 0, 1, 3, 2}, {{3, 2}, {5, 3}}},
      // x' = W - y, y' = x: world (x, y) lands on column W - 1 - y, row x.
      {"90 degrees", {0, 1, -1, 0, W, 0}, {{W - 1, 0}, {W - 2, 2}}},
      // x' = y, y' = H - x: world (x, y) lands on column y, row H - 1 - x.
      {"270 degrees", {0, -1, 1, 0, 0, H}, {{1, H - 3}, {0, H - 1}}},
  };
  // Expected lists are in Blacks' row order. For 270 degrees, (2, 1) lands on row 3 and (0, 0) on
  // row 5, so (1, 3) comes first.
  for (const Case &c : cases) {
    // A new mask for each case, so no earlier transform or black pixel carries over.
    Canvas mask(W, H, 1);
    // SetGraphicsMode returns the previous mode, so a new DC must report compatible. The world
    // transform is refused outside advanced mode.
    ASSERT_EQ(SetGraphicsMode(mask.hdc, GM_ADVANCED), GM_COMPATIBLE);
    ASSERT_TRUE(SetWorldTransform(mask.hdc, &c.xf)) << c.what;
    ASSERT_TRUE(BitBlt(mask.hdc, 0, 0, 3, 2, img.hdc, 0, 0, SRCAND)) << c.what;
    EXPECT_EQ(mask.Blacks(W, H), c.blacks) << c.what;
  }
}

// turn is refused in compatible mode. flat has determinant 1*0 - 0*2 = 0, so it has no inverse and
// is refused even in advanced mode.
TEST(GdiBmpBlit, TransformNeedsTheAdvancedModeAndAnInverse) {
  Canvas dc(2, 2, 1);
  const XFORM turn{0, 1, -1, 0, 2, 0}, flat{1, 0, 2, 0, 0, 0}, identity{1, 0, 0, 1, 0, 0};
  EXPECT_FALSE(SetWorldTransform(dc.hdc, &turn));
  EXPECT_EQ(SetGraphicsMode(dc.hdc, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_FALSE(SetWorldTransform(dc.hdc, &flat));
  ASSERT_TRUE(SetWorldTransform(dc.hdc, &turn));
  XFORM got{};
  ASSERT_TRUE(GetWorldTransform(dc.hdc, &got));
  EXPECT_EQ(got.eDx, 2.0f);
  // Back to the compatible mode only with the identity.
  EXPECT_EQ(SetGraphicsMode(dc.hdc, GM_COMPATIBLE), 0);
  ASSERT_TRUE(SetWorldTransform(dc.hdc, &identity));
  EXPECT_EQ(SetGraphicsMode(dc.hdc, GM_COMPATIBLE), GM_ADVANCED);
}

TEST(GdiBmpBlit, MonoSourceBecomesBlackAndWhiteColour) {
  Canvas src(2, 1, 1), dst(2, 1, 32);
  SetPixel(src.hdc, 1, 0, RGB(0, 0, 0));
  // The destination starts black, so the white pixel 0 must come from the blit and not from what
  // was there before.
  PatBlt(dst.hdc, 0, 0, 2, 1, BLACKNESS);
  ASSERT_TRUE(BitBlt(dst.hdc, 0, 0, 2, 1, src.hdc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dst.hdc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dst.hdc, 1, 0), RGB(0, 0, 0));
}

}  // namespace
