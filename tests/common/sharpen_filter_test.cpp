/*
 * Checks the sharpening filter through a fixture that builds a driver context for one sharpness
 * and line width, allocates the filter's block and runs each line through SharpenLine in place.
 * Results depend on the lines sent before, so tests send lines first to set them, and Make
 * rebuilds the context for each new sharpness.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "sharpen.h"

namespace {

// Puts v in each of the three low bytes and top in the high byte, e.g. Grey(17, 0x44) is
// 0x44111111.
DWORD Grey(DWORD v, DWORD top = 0) { return (top << 24) | (v * 0x010101u); }

class Sharpen : public ::testing::Test {
 protected:
  void Make(SHORT s, LONG cx) {
    // A value-initialized context has cbSize 0, so only a context made by an earlier Make is
    // released.
    if (ctx_.cbSize) DrvCtxRelease(&ctx_);
    memset(&dm_, 0, sizeof(dm_));
    dm_.dmPrivate.sSharpness = s;
    DrvCtxInit(&ctx_, &dm_, cx, nullptr, nullptr);
    ASSERT_TRUE(SharpenAlloc(&ctx_));
  }
  void TearDown() override { DrvCtxRelease(&ctx_); }
  // Works on a copy and returns it, so a test can compare the output with the input it kept.
  std::vector<DWORD> Line(std::vector<DWORD> px) {
    EXPECT_TRUE(SharpenLine(ctx_.pSharpen, px.data(), static_cast<DWORD>(px.size())));
    return px;
  }

  CARD_DEVMODE dm_{};
  DRV_CONTEXT ctx_{};
};

TEST_F(Sharpen, ZeroIsTheIdentity) {
  Make(0, 64);
  DWORD seed = 7;
  for (int y = 0; y < 20; ++y) {
    std::vector<DWORD> px(64);
    for (DWORD &p : px) p = (seed = seed * 1103515245u + 12345u);
    EXPECT_EQ(Line(px), px) << y;
  }
}

TEST_F(Sharpen, FlatAreasStayFlat) {
  for (SHORT s : {-256, -99, -50, 50, 99}) {
    for (DWORD colour : {0x00000000u, 0x00FFFFFFu, 0x00336699u, 0x7F808080u}) {
      Make(s, 16);
      std::vector<DWORD> px(16, colour);
      for (int y = 0; y < 4; ++y) EXPECT_EQ(Line(px), px) << s << " " << colour;
    }
  }
}

TEST_F(Sharpen, ShortLinesAreUnchanged) {
  Make(90, 8);
  EXPECT_EQ(Line({Grey(10), Grey(250)}), (std::vector<DWORD>{Grey(10), Grey(250)}));
  EXPECT_EQ(Line({Grey(10)}), (std::vector<DWORD>{Grey(10)}));
}

TEST_F(Sharpen, HalfSharpnessOnADarkDotAmongWhite) {
  Make(50, 3);
  Line({Grey(255), Grey(255), Grey(255)});
  Line({Grey(255), Grey(0), Grey(255)});  // the dot straight above is no term
  EXPECT_EQ(Line({Grey(255), Grey(128, 0x44), Grey(255)}), (std::vector<DWORD>{Grey(255), Grey(17, 0x44), Grey(255)}));
}

// The two lines above the first line are the first line itself.
TEST_F(Sharpen, FirstLineIsItsOwnLinesAbove) {
  Make(50, 3);
  // (2048 - 3 x (255 + 128 + 255) + 128 + 4) >> 3 = 33
  EXPECT_EQ(Line({Grey(255), Grey(128), Grey(255)})[1], Grey(33));
}

// The ring is not reset between pages: a later page's first line sees the last lines before it.
TEST_F(Sharpen, RingCarriesAcrossPages) {
  Make(50, 3);
  for (int y = 0; y < 5; ++y) Line({Grey(255), Grey(255), Grey(255)});
  // This gives 17, where the test above gives 33, because here the lines above the last one are
  // white lines rather than that line itself.
  EXPECT_EQ(Line({Grey(255), Grey(128), Grey(255)})[1], Grey(17));
}

TEST_F(Sharpen, LongerLineIsRefused) {
  Make(50, 4);
  std::vector<DWORD> px = {Grey(1), Grey(200), Grey(3), Grey(4), Grey(5)};
  std::vector<DWORD> before = px;
  EXPECT_FALSE(SharpenLine(ctx_.pSharpen, px.data(), 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(px, before);
}

TEST_F(Sharpen, HundredAndAboveActAsNinetyNine) {
  std::vector<std::vector<DWORD>> out;
  for (SHORT s : {99, 100, 256}) {
    Make(s, 5);
    Line({Grey(9), Grey(30), Grey(200), Grey(60), Grey(7)});
    out.push_back(Line({Grey(40), Grey(90), Grey(120), Grey(250), Grey(3)}));
  }
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[0], out[2]);
}

TEST_F(Sharpen, BlockRules) {
  Make(20, 10);
  // For width 10 the block is 64 × 10 + 2088 = 2728 bytes.
  EXPECT_EQ(ctx_.cbSharpen, 64u * 10 + 2088);
  EXPECT_TRUE(SharpenAlloc(&ctx_));
  // Once cxLine is 11, allocation fails. SharpenInit also fails, given a buffer one byte under 64
  // × 11 + 2088 or a null buffer.
  ctx_.cxLine = 11;
  EXPECT_FALSE(SharpenAlloc(&ctx_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  std::vector<BYTE> small(64 * 11 + 2087);
  EXPECT_FALSE(SharpenInit(&ctx_, small.data(), static_cast<DWORD>(small.size())));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(SharpenInit(&ctx_, nullptr, 100000));
  // Width goes back to 10, the width the block was made for, before TearDown releases the context.
  ctx_.cxLine = 10;
}

}  // namespace
