// The application-side memory device context: the calls a colour-curve
// drawing makes, on a 32-bpp DIB section.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

class MemoryDc : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateCompatibleDC(nullptr) gives a memory DC compatible with the application's screen; its
    // default bitmap is replaced by the DIB section below.
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = -kH;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    // Unlike a compatible bitmap, a DIB section hands back its pixel memory through bits, so the
    // tests can read pixels directly; with the negative height, row 0 comes first in memory, which
    // At relies on.
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp_, nullptr);
    bits_ = static_cast<DWORD *>(bits);
    // old_ keeps the DC's default bitmap so that TearDown can put it back; the tests below show
    // that a selected object cannot be deleted.
    old_ = SelectObject(dc_, bmp_);
    ASSERT_NE(old_, nullptr);
  }
  void TearDown() override {
    // Deselect first, then delete the bitmap, then the DC; deleting bmp_ while it is still
    // selected would fail the EXPECT.
    SelectObject(dc_, old_);
    EXPECT_TRUE(DeleteObject(bmp_));
    EXPECT_TRUE(DeleteDC(dc_));
  }
  // Each 32-bpp row is exactly kW DWORDs with no padding, so pixel (x, y) is at index y * kW + x;
  // for example, At(2, 1) reads bits_[10], as 0x00RRGGBB.
  DWORD At(int x, int y) const { return bits_[y * kW + x]; }

  static constexpr int kW = 8, kH = 6;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD *bits_ = nullptr;
};

TEST_F(MemoryDc, WhitenessPolylineAndInvertWithTheDcBrush) {
  // WHITENESS sets every colour byte and leaves the top byte zero, so each pixel reads 0x00FFFFFF.
  ASSERT_TRUE(PatBlt(dc_, 0, 0, kW, kH, WHITENESS));
  for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(bits_[i], 0x00FFFFFFu);

  const POINT pts[] = {{0, 0}, {4, 4}, {7, 4}};
  ASSERT_TRUE(Polyline(dc_, pts, 3));
  // Each segment stops before its end point; the default pen is black, 1 pixel.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The diagonal covers (0,0) to (3,3) and the second segment covers (4,4) to (6,4); (4,4) is
      // drawn as the start of the second segment, and (7,4) is never drawn.
      bool on = (x == y && x < 4) || (y == 4 && x >= 4 && x < 7);
      EXPECT_EQ(At(x, y), on ? 0u : 0x00FFFFFFu) << x << "," << y;
    }

  // The stock DC brush paints in the DC's brush colour, which is still at its starting white here.
  HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(DC_BRUSH));
  ASSERT_NE(oldBrush, nullptr);
  EXPECT_EQ(GetDCBrushColor(dc_), RGB(255, 255, 255));
  // PATINVERT XORs the white brush into every pixel, so the white background becomes 0 and the
  // black line turns white; (1,1) was on the diagonal and (2,1) was not.
  ASSERT_TRUE(PatBlt(dc_, 0, 0, kW, kH, PATINVERT));
  EXPECT_EQ(At(1, 1), 0x00FFFFFFu);
  EXPECT_EQ(At(2, 1), 0u);
  EXPECT_EQ(GetPixel(dc_, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(SelectObject(dc_, oldBrush), GetStockObject(DC_BRUSH));
}

TEST_F(MemoryDc, PixelLayoutAndClipping) {
  // As a COLORREF this colour is 0x001020C0, with red low; in 32-bpp DIB memory it reads
  // 0x00C02010, with red in the third byte, as the checks below expect.
  HBRUSH red = CreateSolidBrush(RGB(0xC0, 0x20, 0x10));
  HGDIOBJ oldBrush = SelectObject(dc_, red);
  // Width 10 from x=6 runs past kW=8, so only columns 6 and 7 are painted; (5,3) and (6,4) check
  // both edges of the fill.
  ASSERT_TRUE(PatBlt(dc_, 6, 4, 10, -10, PATCOPY));  // negative height: rows 0..3, clipped at the edge
  EXPECT_EQ(At(7, 0), 0x00C02010u);
  EXPECT_EQ(At(6, 3), 0x00C02010u);
  EXPECT_EQ(At(5, 3), 0u);
  EXPECT_EQ(At(6, 4), 0u);
  EXPECT_EQ(GetPixel(dc_, 7, 0), RGB(0xC0, 0x20, 0x10));
  // x = kW is one past the last column, so GetPixel reports CLR_INVALID instead of reading beyond
  // the row.
  EXPECT_EQ(GetPixel(dc_, kW, 0), CLR_INVALID);
  EXPECT_FALSE(DeleteObject(red));  // still selected
  SelectObject(dc_, oldBrush);
  EXPECT_TRUE(DeleteObject(red));
  // SRCCOPY needs a source DC, which PatBlt does not take, so the call fails.
  EXPECT_FALSE(PatBlt(dc_, 0, 0, 1, 1, SRCCOPY));
  const POINT one[] = {{0, 0}};
  // A polyline needs at least two points; a single point fails.
  EXPECT_FALSE(Polyline(dc_, one, 1));
}

TEST(GdiObjects, SelectedBitmapsAndStaleHandles) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
  ASSERT_NE(bm, nullptr);
  // Selecting bm into a returns a's default bitmap, which is never null.
  HGDIOBJ prevA = SelectObject(a, bm);
  ASSERT_NE(prevA, nullptr);
  EXPECT_EQ(SelectObject(b, bm), nullptr);  // one DC at a time
  // bm is selected into a, so it cannot be deleted yet.
  EXPECT_FALSE(DeleteObject(bm));
  BITMAP info{};
  // GetObjectW fills a BITMAP and returns the number of bytes written; the width and depth given
  // to CreateBitmap come back unchanged.
  ASSERT_EQ(GetObjectW(bm, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmBitsPixel, 32);
  EXPECT_EQ(GetObjectType(a), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_TRUE(DeleteDC(a));
  // After deletion, a is a stale handle: a second DeleteDC and any drawing on it fail.
  EXPECT_FALSE(DeleteDC(a));
  EXPECT_FALSE(PatBlt(a, 0, 0, 1, 1, WHITENESS));
  // Deleting a dropped its selection, so bm is free and can be deleted exactly once.
  EXPECT_TRUE(DeleteObject(bm));  // released with its DC
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_TRUE(DeleteDC(b));
  // Deleting a stock object reports success, yet GetObjectType still finds it.
  EXPECT_TRUE(DeleteObject(GetStockObject(DC_BRUSH)));  // stock objects survive
  EXPECT_NE(GetObjectType(GetStockObject(DC_BRUSH)), 0u);
}

}  // namespace

namespace {

// Monochrome rows filled from any bit to any bit: the bits inside change, the bits
// around them stay.
TEST(MemoryDcMonochrome, FillsSetExactlyTheirBits) {
  constexpr int kW = 40, kH = 3;
  // A 1-bpp DIB needs a two-entry colour table. bi{} leaves entry 0 black, and entry 1 is set to
  // white in blue, green, red, reserved order, so a set bit means white.
  struct MONO_INFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[2];
  } bi{};
  // The fields in header order are: size, width 40, height -3 (top-down), 1 plane, 1 bit per pixel
  // and BI_RGB, then zero for the image size, the resolutions and the colour counts.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  bi.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  void *pv = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO *>(&bi), DIB_RGB_COLORS, &pv, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  const BYTE *bits = static_cast<const BYTE *>(pv);
  // 40 bits are 5 bytes, rounded up to the next multiple of 4, which is 8.
  constexpr int kStride = 8;  // 40 bits in rows of whole DWORDs
  // Pixel x sits in byte x/8, most significant bit first; for example, x = 17 is bit 6 of byte 2.
  auto bit = [&](int x, int y) { return (bits[y * kStride + x / 8] >> (7 - x % 8)) & 1; };
  struct Case {
    int left, right;
    DWORD rop;
  };
  // The cases cover the whole row, a span inside one byte (3..5), spans crossing several bytes,
  // one aligned byte (8..16) and spans reaching either end; each one overlays the earlier ones.
  const Case cases[] = {{0, 40, WHITENESS}, {3, 5, BLACKNESS}, {5, 29, BLACKNESS}, {8, 16, WHITENESS},
                        {1, 39, WHITENESS}, {0, 7, BLACKNESS},  {17, 40, BLACKNESS}};
  // expected starts all zero, so the first check also requires a new DIB section to start with
  // clear bits.
  int expected[kH][kW] = {};
  for (const Case &c : cases) {
    // Only row 1 is painted; rows 0 and 2 must stay zero after every case, and so must bits of row
    // 1 outside the span.
    ASSERT_TRUE(PatBlt(dc, c.left, 1, c.right - c.left, 1, c.rop));
    for (int x = c.left; x < c.right; ++x) expected[1][x] = c.rop == WHITENESS;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(bit(x, y), expected[y][x]) << c.left << "-" << c.right << " at " << x << "," << y;
  }
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
