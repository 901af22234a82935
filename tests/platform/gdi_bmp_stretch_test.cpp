// Memory-DC pictures in colour: 24-bpp DIB sections, compatible bitmaps,
// StretchBlt, and the colour/mono conversions that go by the DCs' colours.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "gdi_bmp_writer.h"

namespace {

// With no ppBits, the bits pointer is not returned. Positive cy makes the section bottom-up, and
// 24 bpp needs no colour table.
HBITMAP Dib24(LONG cx, LONG cy, void **ppBits = nullptr) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, ppBits, nullptr, 0);
}

// A memory DC over a bitmap it owns.
struct Canvas {
  HBITMAP hbm;
  HDC hdc;
  HGDIOBJ old;
  // Takes ownership of any bitmap handed in, whether from CreateDIBSection, CreateBitmap,
  // CreateCompatibleBitmap or LoadImageW, and deletes it in the destructor.
  explicit Canvas(HBITMAP h) : hbm(h), hdc(CreateCompatibleDC(nullptr)) { old = SelectObject(hdc, hbm); }
  ~Canvas() {
    SelectObject(hdc, old);
    DeleteDC(hdc);
    DeleteObject(hbm);
  }
  std::vector<COLORREF> Row(int y, int cx) const {
    std::vector<COLORREF> out;
    for (int x = 0; x < cx; ++x) out.push_back(GetPixel(hdc, x, y));
    return out;
  }
};

// kGrey and RGB(128, 128, 129), used later, differ by one in blue, which shows the background
// match is exact.
constexpr COLORREF kRed = RGB(200, 10, 20), kGrey = RGB(128, 128, 128), kBlue = RGB(5, 6, 250);
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

TEST(GdiBmpStretch, TwentyFourBitSectionKeepsBottomUpBlueGreenRedRows) {
  void *pv = nullptr;
  Canvas c(Dib24(3, 2, &pv));
  ASSERT_NE(pv, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(c.hbm, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
  // 3 pixels * 3 bytes = 9, rounded up to 12.
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);  // 9 bytes padded to whole DWORDs
  EXPECT_EQ(ds.dsBm.bmBits, pv);
  ASSERT_NE(SetPixel(c.hdc, 1, 0, RGB(1, 2, 3)), CLR_INVALID);
  // The top row is the last in memory.
  const BYTE *top = static_cast<const BYTE *>(pv) + 12;
  // Bytes 3 to 5 are pixel x = 1, stored as blue, green, red: 3, 2, 1.
  EXPECT_EQ(top[3], 3);
  EXPECT_EQ(top[4], 2);
  EXPECT_EQ(top[5], 1);
  // Bytes written in place are what GDI reads.
  static_cast<BYTE *>(pv)[0] = 0xFF;
  EXPECT_EQ(GetPixel(c.hdc, 0, 1), RGB(0, 0, 0xFF));
}

TEST(GdiBmpStretch, TwentyFourBitFileLoadsAsTwentyFourBitSectionOnlyWhenAskedFor) {
  bmptest::TempDir dir;
  bmptest::Picture p(5, 3, 0x102030);
  p.At(4, 0) = 0xFF0000;
  auto path = dir.Write("c.bmp", bmptest::Encode(p, 24));
  struct Case {
    UINT flags;
    WORD bpp;
  } const cases[] = {{LR_LOADFROMFILE | LR_CREATEDIBSECTION, 24}, {LR_LOADFROMFILE, 32}};
  for (const Case &k : cases) {
    auto hbm = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, k.flags));
    ASSERT_NE(hbm, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(hbm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, k.bpp);
    Canvas c(hbm);
    EXPECT_EQ(GetPixel(c.hdc, 4, 0), RGB(255, 0, 0)) << k.bpp;
    EXPECT_EQ(GetPixel(c.hdc, 0, 2), RGB(0x10, 0x20, 0x30)) << k.bpp;
  }
}

TEST(GdiBmpStretch, CompatibleBitmapTakesTheFormatOfTheSelectedBitmap) {
  HDC fresh = CreateCompatibleDC(nullptr);
  Canvas colour(Dib24(2, 2));
  struct Case {
    HDC hdc;
    WORD bpp;
  } const cases[] = {{nullptr, 32}, {fresh, 1}, {colour.hdc, 24}};
  for (const Case &k : cases) {
    HBITMAP hbm = CreateCompatibleBitmap(k.hdc, 7, 3);
    ASSERT_NE(hbm, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(hbm, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, k.bpp);
    EXPECT_EQ(bm.bmWidth, 7);
    EXPECT_EQ(bm.bmHeight, 3);
    DeleteObject(hbm);
  }
  // A zero width is refused with nullptr.
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 3), nullptr);
  DeleteDC(fresh);
}

TEST(GdiBmpStretch, StretchTakesTheNearestSourcePixelAndMirrors) {
  Canvas src(Dib24(2, 1)), dst(CreateCompatibleBitmap(nullptr, 4, 2));
  SetPixel(src.hdc, 0, 0, kRed);
  SetPixel(src.hdc, 1, 0, kBlue);
  // 2x1 to 4x2 repeats each source pixel twice across and each row twice down.
  ASSERT_TRUE(StretchBlt(dst.hdc, 0, 0, 4, 2, src.hdc, 0, 0, 2, 1, SRCCOPY));
  const std::vector<COLORREF> doubled = {kRed, kRed, kBlue, kBlue};
  EXPECT_EQ(dst.Row(0, 4), doubled);
  EXPECT_EQ(dst.Row(1, 4), doubled);
  // A negative width with origin x = 3 fills columns 3 down to 0, mirroring the row.
  ASSERT_TRUE(StretchBlt(dst.hdc, 3, 0, -4, 1, src.hdc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dst.Row(0, 4), (std::vector<COLORREF>{kBlue, kBlue, kRed, kRed}));
  // Shrinking takes every other pixel.
  Canvas narrow(CreateCompatibleBitmap(nullptr, 1, 1));
  ASSERT_TRUE(StretchBlt(narrow.hdc, 0, 0, 1, 1, dst.hdc, 0, 1, 4, 1, SRCCOPY));
  // From red, red, blue, blue the single sample is blue, so it is not taken from x = 0.
  EXPECT_EQ(GetPixel(narrow.hdc, 0, 0), kBlue);
}

TEST(GdiBmpStretch, ColourToMonoMarksTheSourceBackgroundColour) {
  Canvas src(Dib24(3, 1)), mask(CreateBitmap(3, 1, 1, 1, nullptr));
  SetPixel(src.hdc, 0, 0, kGrey);
  SetPixel(src.hdc, 1, 0, kWhite);
  SetPixel(src.hdc, 2, 0, RGB(128, 128, 129));
  // Only pixels exactly equal to the source DC's background colour become white; all others, white
  // included, become black.
  SetBkColor(src.hdc, kGrey);
  ASSERT_TRUE(BitBlt(mask.hdc, 0, 0, 3, 1, src.hdc, 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Row(0, 3), (std::vector<COLORREF>{kWhite, kBlack, kBlack}));
}

TEST(GdiBmpStretch, MonoToColourUsesTheTargetTextAndBackgroundColours) {
  Canvas mask(CreateBitmap(2, 1, 1, 1, nullptr)), dst(Dib24(2, 1));
  SetPixel(mask.hdc, 0, 0, kWhite);
  SetTextColor(dst.hdc, kRed);
  SetBkColor(dst.hdc, kBlue);
  ASSERT_TRUE(BitBlt(dst.hdc, 0, 0, 2, 1, mask.hdc, 0, 0, SRCCOPY));
  // The white mask pixel takes the background colour (blue). Pixel 1 was never set and is expected
  // to read black, so it takes the text colour (red).
  EXPECT_EQ(dst.Row(0, 2), (std::vector<COLORREF>{kBlue, kRed}));
}

// The mask, XOR, AND, XOR sequence that leaves key-coloured pixels out.
TEST(GdiBmpStretch, InvertAndInvertThroughAMaskIsATransparentCopy) {
  Canvas img(Dib24(3, 1)), mask(CreateBitmap(3, 1, 1, 1, nullptr)), dst(Dib24(3, 1));
  SetPixel(img.hdc, 0, 0, kRed);
  SetPixel(img.hdc, 1, 0, kGrey);
  SetPixel(img.hdc, 2, 0, kBlue);
  for (int x = 0; x < 3; ++x) SetPixel(dst.hdc, x, 0, RGB(10, 20, 30 + x));
  SetBkColor(img.hdc, kGrey);
  // The mask is white only at the grey key pixel. XOR puts img into dst; AND then zeroes every
  // non-key pixel, since dst's default colours map mask white to white and black to black. The
  // second XOR leaves img there and restores dst at the key.
  ASSERT_TRUE(BitBlt(mask.hdc, 0, 0, 3, 1, img.hdc, 0, 0, SRCCOPY));
  ASSERT_TRUE(BitBlt(dst.hdc, 0, 0, 3, 1, img.hdc, 0, 0, SRCINVERT));
  ASSERT_TRUE(BitBlt(dst.hdc, 0, 0, 3, 1, mask.hdc, 0, 0, SRCAND));
  ASSERT_TRUE(BitBlt(dst.hdc, 0, 0, 3, 1, img.hdc, 0, 0, SRCINVERT));
  EXPECT_EQ(dst.Row(0, 3), (std::vector<COLORREF>{kRed, RGB(10, 20, 31), kBlue}));
}

}  // namespace
