/*
 * Tests the colour conversion tables. A fake resource loader hands ClrTablesLoad and
 * ClrTablesAlloc ten ribbon records and a cubic tone curve, and a CARD_DEVMODE carries the ribbon
 * type and the contrast, gamma and balance settings. ClrConvertPixels is then checked against
 * results worked out by hand. Pixels hold 255 minus each dye amount in their low three bytes, and
 * each dye is scaled by weights out of 128, so the expected values are shifted right by 7 and
 * capped at 255. Further tests cover failure codes, reuse of allocated tables, the resources built
 * into the user interface module and the curve drawn into a memory DC.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <platform/module.h>

#include <cstring>
#include <vector>

#include "color.h"

namespace {

// Resources served from memory, so a test can leave one out.
struct FakeResources {
  // records answers DRV_RES_COLOR_RECORDS and curve answers every other resource id; an empty
  // vector makes that load fail.
  std::vector<BYTE> records;
  std::vector<BYTE> curve;
};

std::vector<BYTE> ShippedRecords() {
  // Ten records of 13 SHORTs, 26 bytes each and 260 in all. The first SHORT is the ribbon code,
  // the next three are 128 and the rest are zero; codes 0 to 6 and three negative codes are
  // present, but -1 is not.
  const SHORT codes[] = {0, 1, 2, 3, 6, -19, -11, -18, 4, 5};
  std::vector<BYTE> out;
  for (SHORT code : codes) {
    SHORT rec[13] = {code, 128, 128, 128};
    const BYTE *pb = reinterpret_cast<const BYTE *>(rec);
    out.insert(out.end(), pb, pb + sizeof(rec));
  }
  return out;
}

std::vector<BYTE> CubicCurve() {
  std::vector<BYTE> out;
  for (DWORD i = 0; i < 256; ++i) {
    // This is i³/255² rounded, since 32512 is about half of 65025. For i = 128, (2097152 + 32512)
    // / 65025 = 32, and i = 255 gives 255; each value is stored low byte first.
    WORD w = static_cast<WORD>((i * i * i + 32512) / 65025);
    out.push_back(static_cast<BYTE>(w));
    out.push_back(static_cast<BYTE>(w >> 8));
  }
  return out;
}

// hResourceModule carries the FakeResources pointer passed to DrvCtxInit, so the context serves
// the fixture's vectors instead of a module's resources.
BOOL FakeLoad(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData, DWORD *pcbData) {
  const FakeResources *pRes = static_cast<const FakeResources *>(pCtx->hResourceModule);
  const std::vector<BYTE> &v = id == DRV_RES_COLOR_RECORDS ? pRes->records : pRes->curve;
  // An empty vector makes the load fail, as a missing resource would.
  if (v.empty()) return FALSE;
  *ppData = v.data();
  *pcbData = static_cast<DWORD>(v.size());
  return TRUE;
}

struct Settings {
  SHORT contrast, gamma, yellow, magenta, cyan;
};

class ColorTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing the whole device mode leaves every setting that Build does not write at 0.
    memset(&dm_, 0, sizeof(dm_));
    // Code 4 is one of the codes in ShippedRecords.
    dm_.dmPrivate.iRibbonType = 4;
    res_.records = ShippedRecords();
    res_.curve = CubicCurve();
    DrvCtxInit(&ctx_, &dm_, 0, FakeLoad, &res_);
  }
  void TearDown() override { DrvCtxRelease(&ctx_); }

  // Writes all five settings into dm_ before each load, so every table set reflects only the
  // settings passed in.
  COLOR_TABLES Build(Settings s) {
    dm_.dmPrivate.sContrast = s.contrast;
    dm_.dmPrivate.sGamma = s.gamma;
    dm_.dmPrivate.sYellowBalance = s.yellow;
    dm_.dmPrivate.sMagentaBalance = s.magenta;
    dm_.dmPrivate.sCyanBalance = s.cyan;
    COLOR_TABLES t;
    EXPECT_TRUE(ClrTablesLoad(&ctx_, &t));
    return t;
  }
  static DWORD Convert(const COLOR_TABLES &t, DWORD px) {
    EXPECT_TRUE(ClrConvertPixels(&t, &px, 1));
    return px;
  }
  // A pixel of the given dye amounts (Y, M, C) and top byte.
  static DWORD Dyes(DWORD y, DWORD m, DWORD c, DWORD top = 0) {
    // Each channel holds 255 minus its dye, so Dyes(0, 0, 0) is white 0x00FFFFFF and yellow sits
    // in bits 16 to 23.
    return (top << 24) | ((255 - y) << 16) | ((255 - m) << 8) | (255 - c);
  }

  CARD_DEVMODE dm_;
  FakeResources res_;
  DRV_CONTEXT ctx_;
};

TEST_F(ColorTables, ZeroSettingsKeepEveryPixelAndLeaveTheTopByteZero) {
  COLOR_TABLES t = Build({0, 0, 0, 0, 0});
  std::vector<DWORD> px;
  // Multiplying g by 0x010101 gives the 256 greys, each with three equal bytes.
  for (DWORD g = 0; g < 256; ++g) px.push_back(g * 0x010101u);
  DWORD seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    // A fixed-seed linear congruential sequence, so the 5000 extra pixels are the same on every
    // run. Bits 4 to 27 fill the low three bytes and the top byte stays zero.
    seed = seed * 1103515245u + 12345u;
    px.push_back((seed >> 4) & 0x00FFFFFFu);
  }
  std::vector<DWORD> out = px;
  ASSERT_TRUE(ClrConvertPixels(&t, out.data(), static_cast<DWORD>(out.size())));
  EXPECT_EQ(out, px);
}

TEST_F(ColorTables, GammaContrastAndBalance) {
  COLOR_TABLES gamma = Build({0, 100, 0, 0, 0});
  for (DWORD v = 0; v < 256; ++v) {
    const DWORD curve = (v * v * v + 32512) / 65025;
    // Curve and input are blended with weights 100 and 28 out of 128. For v = 128 the curve gives
    // 32, and (3200 + 3584) >> 7 = 53.
    const DWORD expected = (100 * curve + 28 * v) >> 7;
    EXPECT_EQ(Convert(gamma, Dyes(v, 0, 0)), Dyes(expected, 0, 0)) << v;
  }
  COLOR_TABLES contrast = Build({100, 0, 0, 0, 0});
  // Contrast 100 scales by 228/128, so 150 × 228 >> 7 = 267, which is capped at 255.
  EXPECT_EQ(Convert(contrast, Dyes(150, 0, 0)), Dyes(255, 0, 0));
  EXPECT_EQ(Convert(contrast, Dyes(100, 0, 0)), Dyes(178, 0, 0));  // 100 x 228 >> 7

  const SHORT b = 60;
  COLOR_TABLES yellow = Build({0, 0, b, 0, 0});
  // Grey pixels carry equal dyes, so the yellow balance leaves them unchanged.
  for (DWORD g = 0; g < 256; g += 15) EXPECT_EQ(Convert(yellow, Dyes(g, g, g)), Dyes(g, g, g)) << g;
  // The balance term is b times 150, the yellow less the magenta. (25600 + 9000) >> 7 = 270, which
  // is capped at 255.
  EXPECT_EQ(Convert(yellow, Dyes(200, 50, 80)), Dyes((128 * 200 + b * 150) >> 7 > 255 ? 255 : (128 * 200 + b * 150) >> 7, 50, 80));
  // (15360 + 6000) >> 7 = 166, below the cap, so here the uncapped sum is checked.
  EXPECT_EQ(Convert(yellow, Dyes(120, 20, 100)), Dyes((128 * 120 + b * 100) >> 7, 20, 100));
}

// Strong settings wrap the 16-bit offset tables; that is the printer's output.
TEST_F(ColorTables, SixteenBitWrapAtStrongSettings) {
  COLOR_TABLES high = Build({100, -100, 0, 0, 0});  // base 328: 200 x 328 wraps to 64
  // 199 × 328 = 65272 still fits in 16 bits; it gives 509 after the shift and is capped at 255. At
  // 200 the product passes 65535 and leaves 64, which shifts to 0.
  EXPECT_EQ(Convert(high, Dyes(199, 0, 0)), Dyes(255, 0, 0));
  EXPECT_EQ(Convert(high, Dyes(200, 0, 0)), Dyes(0, 0, 0));
  EXPECT_EQ(Convert(high, Dyes(255, 0, 0)), Dyes(0, 0, 0));
  COLOR_TABLES low = Build({-100, 100, 0, 0, 0});  // base -72, read as unsigned
  // Read as unsigned, -72 is 65464, so a dye of 1 gives 511 after the shift and is capped at 255.
  EXPECT_EQ(Convert(low, Dyes(1, 0, 0)), Dyes(255, 0, 0));
}

TEST_F(ColorTables, TopByteAndWhite) {
  COLOR_TABLES t = Build({40, 20, 10, 0, 0});
  // White carries no dye in any channel and comes back unchanged.
  EXPECT_EQ(Convert(t, 0x00FFFFFFu), 0x00FFFFFFu);
  // A non-zero top byte passes through the conversion untouched.
  EXPECT_EQ(Convert(t, Dyes(10, 20, 30, 0x80)) >> 24, 0x80u);
  EXPECT_EQ(Convert(t, Dyes(10, 20, 30, 0)) >> 24, 0u);  // K tables of the shipped records are 0
}

TEST_F(ColorTables, AllocationAndMissingData) {
  // A null table pointer fails even with a zero pixel count, and it sets ERROR_INVALID_DATA.
  EXPECT_FALSE(ClrConvertPixels(nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  for (LONG code = 0; code <= 6; ++code) {
    dm_.dmPrivate.iRibbonType = code;
    COLOR_TABLES t;
    EXPECT_TRUE(ClrTablesLoad(&ctx_, &t)) << code;
  }
  // -1 matches no record code, so loading fails with ERROR_INVALID_DATA.
  dm_.dmPrivate.iRibbonType = -1;
  COLOR_TABLES t;
  EXPECT_FALSE(ClrTablesLoad(&ctx_, &t));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  dm_.dmPrivate.iRibbonType = 4;
  ASSERT_TRUE(ClrTablesAlloc(&ctx_));
  void *pFirst = ctx_.pColorTables;
  // A second allocation on the same context keeps the tables it already holds.
  EXPECT_TRUE(ClrTablesAlloc(&ctx_));
  EXPECT_EQ(ctx_.pColorTables, pFirst);
  // A size that does not match COLOR_TABLES makes the allocation fail with ERROR_INVALID_DATA. The
  // size is restored before the tables are freed.
  ctx_.cbColorTables = 100;
  EXPECT_FALSE(ClrTablesAlloc(&ctx_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  ctx_.cbColorTables = sizeof(COLOR_TABLES);
  ClrTablesFree(&ctx_);
  EXPECT_EQ(ctx_.pColorTables, nullptr);

  // 510 bytes is one WORD short of the 256-entry curve, so the curve is rejected as invalid data.
  res_.curve.resize(510);
  EXPECT_FALSE(ClrTablesAlloc(&ctx_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  res_.curve.clear();
  // With no curve at all the allocation fails and pColorTables stays null.
  EXPECT_FALSE(ClrTablesAlloc(&ctx_));
  EXPECT_EQ(ctx_.pColorTables, nullptr);
}

// The user interface's own resources: the records and the tone curve as shipped.
TEST(ColorResources, UserInterfaceResourcesAreTheShippedTables) {
  CARD_DEVMODE dm{};
  dm.dmPrivate.iRibbonType = 4;
  DRV_CONTEXT ctx;
  // DrvCtxUserResource loads from the module that holds ClrTablesLoad, so the built-in resources
  // are compared here, not the fake ones.
  DrvCtxInit(&ctx, &dm, 0, DrvCtxUserResource, PlatformModuleOf(reinterpret_cast<const void *>(&ClrTablesLoad)));
  const void *pv = nullptr;
  DWORD cb = 0;
  ASSERT_TRUE(DrvCtxLoadResource(&ctx, DRV_RES_COLOR_RECORDS, &pv, &cb));
  std::vector<BYTE> records = ShippedRecords();
  ASSERT_EQ(cb, records.size());
  EXPECT_EQ(memcmp(pv, records.data(), cb), 0);
  ASSERT_TRUE(DrvCtxLoadResource(&ctx, DRV_RES_TONE_CURVE, &pv, &cb));
  ASSERT_EQ(cb, 512u);
  const BYTE *pb = static_cast<const BYTE *>(pv);
  auto at = [&](int i) { return pb[2 * i] | (pb[2 * i + 1] << 8); };
  // The shipped curve matches CubicCurve. 31³ + 32512 = 62303 is below 65025, so entries 0 to 31
  // round to 0 and entry 32 is the first 1.
  for (int i = 0; i <= 31; ++i) EXPECT_EQ(at(i), 0) << i;
  EXPECT_EQ(at(32), 1);
  EXPECT_EQ(at(64), 4);
  EXPECT_EQ(at(128), 32);
  EXPECT_EQ(at(192), 109);
  EXPECT_EQ(at(255), 255);
  EXPECT_TRUE(ClrTablesAlloc(&ctx));
  DrvCtxRelease(&ctx);
}

TEST(ColorCurve, DrawsTheYCurveIntoAMemoryDc) {
  CARD_DEVMODE dm{};
  dm.dmPrivate.iRibbonType = 4;
  HDC hdc = CreateCompatibleDC(nullptr);
  ASSERT_NE(hdc, nullptr);
  // A 32-bit 256 × 256 bitmap gives one pixel for each curve point in the rectangle.
  HBITMAP hbm = CreateBitmap(256, 256, 1, 32, nullptr);
  ASSERT_NE(hbm, nullptr);
  HGDIOBJ hOld = SelectObject(hdc, hbm);
  RECT rc = {0, 0, 256, 256};
  ASSERT_TRUE(ClrDrawCurve(hdc, &rc, &dm));
  // Zero settings: the identity, so point i lies at (i, i); the rest is inverted to black.
  for (int i = 0; i < 255; i += 17) EXPECT_EQ(GetPixel(hdc, i, i) & 0xFFFFFF, 0xFFFFFFu) << i;
  // Points off the diagonal, above it and below it, stay black.
  EXPECT_EQ(GetPixel(hdc, 200, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(GetPixel(hdc, 20, 200) & 0xFFFFFF, 0u);
  // The old bitmap is selected back before the new one is deleted, because a bitmap still selected
  // into a DC must not be deleted.
  SelectObject(hdc, hOld);
  DeleteObject(hbm);
  DeleteDC(hdc);
}

}  // namespace
