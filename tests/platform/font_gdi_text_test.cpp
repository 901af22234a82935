// Fonts as GDI objects and text on memory DCs: DrawTextW measures and draws
// with the same glyphs the engine uses.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Fixture with a memory DC holding a 200 x 80, 32-bpp top-down DIB section (negative height)
// painted white. It also creates a font with a 30-pixel em whose other LOGFONT fields, the face
// name among them, are zero.
class MemoryText : public ::testing::Test {
 protected:
  void SetUp() override {
    dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 200, -80, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    // old keeps the DC's original bitmap so TearDown can reselect it before deleting bmp.
    old = SelectObject(dc, bmp);
    ASSERT_TRUE(PatBlt(dc, 0, 0, 200, 80, WHITENESS));
    LOGFONTW lf{};
    lf.lfHeight = -30;
    font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
  }
  // The original bitmap is restored before bmp is deleted. The font is deleted last, after the DC,
  // because tests may leave it selected.
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteObject(font);
  }
  // Returns the bounding box of all pixels exactly equal to c, with right and bottom exclusive. It
  // starts inverted at {200, 80, -1, -1} so the first hit sets it. If nothing matches, right stays
  // -1, which the tests read as "nothing drawn".
  RECT Ink(COLORREF c) {
    RECT r{200, 80, -1, -1};
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x)
        if (GetPixel(dc, x, y) == c) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  HFONT font = nullptr;
};

TEST_F(MemoryText, FontsAreObjectsOfTheirOwn) {
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  LOGFONTW lf{};
  // GetObjectW returns the number of bytes copied. A full LOGFONTW is expected, and the -30 height
  // comes back unchanged.
  EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -30);
  // SelectObject returns the font it replaced, here the DC's default. Reselecting that default
  // afterwards hands back this font.
  HGDIOBJ stock = SelectObject(dc, font);
  ASSERT_NE(stock, nullptr);
  EXPECT_FALSE(DeleteObject(font));  // still selected
  EXPECT_EQ(SelectObject(dc, stock), font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_GT(tm.tmHeight, 16);  // the DC's own font: 16 pixels to the em, and its cell
  EXPECT_LT(tm.tmHeight, 22);
  // A handle that is not a DC makes SelectObject return nullptr instead of selecting anything.
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(0x1234), font), nullptr);
}

TEST_F(MemoryText, DrawTextMeasuresAndDrawsWhereItSaid) {
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  RECT calc{10, 20, 10, 20};
  // DT_CALCRECT only measures. The empty rectangle at (10, 20) grows right and down to fit the
  // text, and a count of -1 means the string is null-terminated. The return value is the text
  // height.
  const int h = DrawTextW(dc, u"Mask", -1, &calc, DT_NOCLIP | DT_CALCRECT);
  EXPECT_GT(h, 30);
  EXPECT_EQ(calc.bottom - calc.top, h);
  SIZE ext{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Mask", 4, &ext));
  // For one line of text, the measured width must equal the extent GetTextExtentPoint32W reports
  // for the same font.
  EXPECT_EQ(calc.right - calc.left, ext.cx);
  EXPECT_EQ(Ink(RGB(0, 0, 0)).right, -1) << "measuring draws nothing";

  RECT rc{10, 20, 10, 20};
  EXPECT_EQ(DrawTextW(dc, u"Mask", 4, &rc, DT_NOCLIP), h);
  const RECT ink = Ink(RGB(0, 0, 0));
  EXPECT_GE(ink.left, calc.left);
  // The test allows ink to overhang the measured right edge by up to two pixels.
  EXPECT_LE(ink.right, calc.right + 2);
  EXPECT_GE(ink.top, calc.top);
  EXPECT_LE(ink.bottom, calc.bottom);
  // More than 40 pixels of ink confirms that the four glyphs were really drawn at this size.
  EXPECT_GT(ink.right - ink.left, 40);
}

TEST_F(MemoryText, ClippedDrawTextStaysInItsRectangleAndOpaqueFillsTheCell) {
  SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkColor(dc, RGB(255, 0, 0));
  // The rectangle is 30 pixels wide, narrower than "WWWW" at a 30-pixel em. Without DT_NOCLIP,
  // both the glyphs and their background are cut to it.
  RECT rc{10, 10, 40, 70};
  EXPECT_GT(DrawTextW(dc, u"WWWW", 4, &rc, 0), 0);
  // SetBkMode is not called here, so the default opaque mode paints the red background cell behind
  // the blue glyphs.
  const RECT blue = Ink(RGB(0, 0, 255)), red = Ink(RGB(255, 0, 0));
  EXPECT_GE(blue.left, 10);
  EXPECT_LE(blue.right, 40);
  EXPECT_EQ(red.left, 10);  // OPAQUE: the cell behind the glyphs
  EXPECT_LE(red.right, 40);
}

}  // namespace
