// The Image Color previews convert a picture with the colour arithmetic of the
// printed card: the same tables and the same filter, line by line from the top.
#include <cstring>
#include <vector>

#include "color.h"
#include "common/devmode_fixture.h"
#include "drvcontext.h"
#include "preview.h"
#include "sharpen.h"
#include "sheets.h"

namespace {

// kStride is 24 because 7 pixels of 3 bytes make 21 bytes, and the next multiple of 4 is 24. That
// leaves 3 padding bytes at the end of each row, and the contrast test checks that they keep their
// 0xEE fill.
constexpr LONG kWidth = 7, kHeight = 5;
constexpr LONG kStride = 24;  // 7 x 3 bytes, rounded up to whole DWORDs

std::vector<BYTE> Picture() {
  // Every byte starts as 0xEE so the padding can be told apart. Each pixel then gets a gradient of
  // 40x, 50y and 17(x+y). For example, pixel (6,4) becomes 240, 200, 170, and no value passes 255.
  std::vector<BYTE> bits(static_cast<size_t>(kStride * kHeight), 0xEE);
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) {
      BYTE *p = &bits[static_cast<size_t>(y * kStride + x * 3)];
      p[0] = static_cast<BYTE>(40 * x);
      p[1] = static_cast<BYTE>(50 * y);
      p[2] = static_cast<BYTE>(17 * (x + y));
    }
  return bits;
}

// What the printed card's arithmetic makes of one row, packed as the renderer packs it.
std::vector<DWORD> DirectRow(const CARD_DEVMODE &dm, const BYTE *row) {
  DRV_CONTEXT ctx{};
  EXPECT_TRUE(DrvCtxInit(&ctx, &dm, kWidth, DrvCtxUserResource, ::UiModule()));
  EXPECT_TRUE(ClrTablesAlloc(&ctx));
  std::vector<DWORD> line(kWidth);
  // The pixel's first byte goes in the low 8 bits and its third byte in bits 16 to 23. This is the
  // packing the contrast test rebuilds from the preview's bytes before it compares.
  for (LONG x = 0; x < kWidth; ++x) line[x] = row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
  // Without colour tables the row comes back packed but unconverted.
  if (ctx.pColorTables) {
    EXPECT_TRUE(ClrConvertPixels(static_cast<COLOR_TABLES *>(ctx.pColorTables), line.data(), kWidth));
  }
  DrvCtxRelease(&ctx);
  return line;
}

class Preview : public CardPrinterTest {};

TEST_F(Preview, ZeroSettingsLeaveEveryPixel) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  // With all four settings at 0 the conversion must still report success and change no byte,
  // padding included.
  dm.dmPrivate.sContrast = dm.dmPrivate.sGamma = dm.dmPrivate.sSharpness = dm.dmPrivate.sIntensity = 0;
  std::vector<BYTE> bits = Picture(), before = bits;
  ASSERT_TRUE(ImgColorPreviewConvertBits(&dm, bits.data(), kWidth, kHeight, kStride));
  EXPECT_EQ(bits, before);
}

TEST_F(Preview, ContrastChangesPixelsAsThePrintedCard) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  // DirectRow applies only the colour tables, one row at a time. Sharpness is turned off so that a
  // pixel-by-pixel comparison with it can hold.
  dm.dmPrivate.sSharpness = 0;
  dm.dmPrivate.sContrast = 40;
  std::vector<BYTE> bits = Picture(), before = bits;
  ASSERT_TRUE(ImgColorPreviewConvertBits(&dm, bits.data(), kWidth, kHeight, kStride));
  EXPECT_NE(bits, before);
  for (LONG y = 0; y < kHeight; ++y) {
    // The expected row is built from the untouched copy, because bits has already been converted
    // in place.
    std::vector<DWORD> expected = DirectRow(dm, &before[static_cast<size_t>(y * kStride)]);
    for (LONG x = 0; x < kWidth; ++x) {
      const BYTE *p = &bits[static_cast<size_t>(y * kStride + x * 3)];
      EXPECT_EQ(static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16), expected[x]) << x << "," << y;
    }
    // The padding of the row is not touched.
    EXPECT_EQ(bits[static_cast<size_t>(y * kStride + kStride - 1)], 0xEE);
  }
}

TEST_F(Preview, SharpnessOfAHundredAndMoreIsReadAsTheRendererReadsIt) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  // The result at 99 is the reference. The loop expects 100 and 256 to give exactly the same
  // bytes.
  dm.dmPrivate.sSharpness = 99;
  std::vector<BYTE> at99 = Picture();
  ASSERT_TRUE(ImgColorPreviewConvertBits(&dm, at99.data(), kWidth, kHeight, kStride));
  for (SHORT s : {SHORT{100}, SHORT{256}}) {
    dm.dmPrivate.sSharpness = s;
    std::vector<BYTE> bits = Picture();
    ASSERT_TRUE(ImgColorPreviewConvertBits(&dm, bits.data(), kWidth, kHeight, kStride));
    EXPECT_EQ(bits, at99) << s;
  }
}

TEST_F(Preview, PicturesOfOtherDepthsAreLeftAlone) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biPlanes = 1;
  // A 32-bit section rather than the 24-bit layout the other tests use. The conversion must refuse
  // it and return FALSE.
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP dib32 = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib32, nullptr);
  EXPECT_FALSE(ImgColorPreviewConvert(dib32, &dm));
  // EXPECT_FALSE does not return early, so the section is still freed when the expectation fails.
  DeleteObject(dib32);
}

}  // namespace
