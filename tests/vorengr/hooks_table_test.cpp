// The drawing hooks of the card surface with an observable colour transform:
// which ROPs translate the brush or the written pixels, the rectangles that
// are translated, and the ribbon that never translates.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <icm.h>

#include "hooks_fixture.h"

namespace {

using hooktest::HookDevice;
using platform::EngBrush;
using platform::EngClip;
using platform::EngSrcOrder;
using platform::EngXlate;

// Three rules are checked: ROPs with no pattern such as 0x0000, 0xCCCC and 0xFFFF translate
// pixels; pattern ROPs such as 0xF0F0, 0x5A5A, 0xC0C0 and 0xFBFB translate the brush; ROPs whose
// two ROP3 bytes differ (0xAACC, 0xCCAA), ones mixing source with destination (0x6666, 0x8888) and
// 0x00CC get no translation.
TEST(HookRopTranslation, FollowsTheTable) {
  const struct {
    ROP4 rop;
    DWORD rule;
  } cases[] = {
      {0x0000, HOOK_XLATE_PIXELS}, {0xCCCC, HOOK_XLATE_PIXELS}, {0xFFFF, HOOK_XLATE_PIXELS},
      {0xF0F0, HOOK_XLATE_BRUSH},  {0x5A5A, HOOK_XLATE_BRUSH},  {0xC0C0, HOOK_XLATE_BRUSH},
      {0xFBFB, HOOK_XLATE_BRUSH},  {0xAACC, 0},                 {0xCCAA, 0},
      {0x6666, 0},                 {0x8888, 0},                 {0x00CC, 0},
  };
  // std::hex makes a failing case print its ROP in hex, the way the table writes it.
  for (const auto &c : cases) EXPECT_EQ(HookRopTranslation(c.rop), c.rule) << std::hex << c.rop;
}

// {30, 40, 10, 20} has its corners swapped to left 10, top 20, and the right and bottom each grow
// by one, giving 31 and 41.
TEST(HookNormalisedRect, OrdersTheCornersAndGrowsByOne) {
  const RECTL r = HookNormalisedRect(RECTL{30, 40, 10, 20});
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 31);
  EXPECT_EQ(r.bottom, 41);
}

// Both test colours must change, or the equality checks below could not tell a translated pixel
// from an untranslated one.
TEST_F(HookDevice, TheTransformChangesMidColours) {
  Open();
  ASSERT_NE(Translated(kInk), kInk);
  ASSERT_NE(Translated(kBackground), kBackground);
}

// The target is 10..30 with an exclusive right edge: pixels 10 and 29 are translated, while column
// 30 and column 9 keep the background.
TEST_F(HookDevice, SrcCopyTranslatesTheTargetRectangleOnly) {
  flowtest::Device &d = Open();
  HSURF src = Source(20, 20, kInk);
  SURFOBJ *s = EngLockSurface(src);
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  RECTL trg{10, 10, 30, 30};
  POINTL org{0, 0};
  ASSERT_TRUE(DrvBitBlt(d.pso, s, nullptr, nullptr, &xlate.xo, &trg, &org, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Pixel(d.pso, 10, 10), Translated(kInk));
  EXPECT_EQ(Pixel(d.pso, 29, 29), Translated(kInk));
  EXPECT_EQ(Pixel(d.pso, 30, 29), kBackground);
  EXPECT_EQ(Pixel(d.pso, 9, 10), kBackground);
  // Without device colour matching in the xlate nothing is translated.
  EngXlate plain(EngSrcOrder::Same, transform, false);
  RECTL trg2{40, 40, 50, 50};
  ASSERT_TRUE(DrvBitBlt(d.pso, s, nullptr, nullptr, &plain.xo, &trg2, &org, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Pixel(d.pso, 45, 45), kInk);
  EngUnlockSurface(s);
  EngDeleteSurface(src);
  Close(d);
}

// Pattern copy translates the brush colour as it draws, but the brush object's iSolidColor still
// holds kInk afterwards.
TEST_F(HookDevice, PatCopyTranslatesTheBrushAndNotThePixels) {
  flowtest::Device &d = Open();
  EngBrush brush(kInk, transform, true);
  RECTL trg{0, 0, 8, 8};
  ASSERT_TRUE(DrvBitBlt(d.pso, nullptr, nullptr, nullptr, nullptr, &trg, nullptr, nullptr, &brush.bo, nullptr, 0xF0F0));
  EXPECT_EQ(Pixel(d.pso, 3, 3), Translated(kInk));
  EXPECT_EQ(brush.bo.iSolidColor, kInk) << "GDI's brush is left as it was";
  // A brush without device colour matching is drawn as it is.
  EngBrush hostBrush(kInk, transform, false);
  RECTL trg2{20, 0, 28, 8};
  ASSERT_TRUE(DrvBitBlt(d.pso, nullptr, nullptr, nullptr, nullptr, &trg2, nullptr, nullptr, &hostBrush.bo, nullptr, 0xF0F0));
  EXPECT_EQ(Pixel(d.pso, 23, 3), kInk);
  Close(d);
}

// A line from (5,50) to (60,50) and a filled rectangle path both draw with the translated brush
// colour.
TEST_F(HookDevice, LinesAndPathsTranslateTheirBrushes) {
  flowtest::Device &d = Open();
  EngBrush brush(kInk, transform, true);
  ASSERT_TRUE(DrvLineTo(d.pso, nullptr, &brush.bo, 5, 50, 60, 50, nullptr, R2_COPYPEN));
  EXPECT_EQ(Pixel(d.pso, 30, 50), Translated(kInk));
  platform::EngPath path;
  path.AddRectangle(RECTL{100, 100, 120, 120});
  ASSERT_TRUE(DrvFillPath(d.pso, &path.po, nullptr, &brush.bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_EQ(Pixel(d.pso, 110, 110), Translated(kInk));
  Close(d);
}

TEST_F(HookDevice, AMirroredStretchTranslatesTheNormalisedRectangleGrownByOne) {
  flowtest::Device &d = Open();
  HSURF src = Source(10, 10, kInk);
  SURFOBJ *s = EngLockSurface(src);
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  RECTL trg{40, 10, 20, 30};  // mirrored left to right
  RECTL rsrc{0, 0, 10, 10};
  ASSERT_TRUE(DrvStretchBlt(d.pso, s, nullptr, nullptr, &xlate.xo, nullptr, nullptr, &trg, &rsrc, nullptr, COLORONCOLOR));
  EXPECT_EQ(Pixel(d.pso, 25, 20), Translated(kInk));
  // The column and row after the rectangle are translated too, drawn or not.
  EXPECT_EQ(Pixel(d.pso, 40, 20), Translated(kBackground));
  EXPECT_EQ(Pixel(d.pso, 25, 30), Translated(kBackground));
  EXPECT_EQ(Pixel(d.pso, 41, 20), kBackground);
  EngUnlockSurface(s);
  EngDeleteSurface(src);
  Close(d);
}

// {-5, -5, 4, 4} is clipped to 0..4, so pixels 0 and 3 are translated and pixel 4 is not; no
// growth by one happens on this path.
TEST_F(HookDevice, ATargetPartlyOffTheSurfaceIsClippedAtZero) {
  flowtest::Device &d = Open();
  RECTL part{-5, -5, 4, 4};
  ASSERT_TRUE(ImageTranslateWith(d.pso, transform, nullptr, &part));
  EXPECT_EQ(Pixel(d.pso, 0, 0), Translated(kBackground));
  EXPECT_EQ(Pixel(d.pso, 3, 3), Translated(kBackground));
  EXPECT_EQ(Pixel(d.pso, 4, 4), kBackground);
  const LONG cx = d.pso->sizlBitmap.cx, cy = d.pso->sizlBitmap.cy;
  // Each rectangle lies wholly off one edge of the surface; the call still succeeds and the edge
  // pixels keep the background.
  const RECTL outside[] = {{cx, 0, cx + 5, 5}, {0, cy, 5, cy + 5}, {-9, 0, 0, 5}, {0, -9, 5, 0}};
  for (const RECTL &r : outside) EXPECT_TRUE(ImageTranslateWith(d.pso, transform, nullptr, &r));
  EXPECT_EQ(Pixel(d.pso, cx - 1, 0), kBackground);
  EXPECT_EQ(Pixel(d.pso, 0, cy - 1), kBackground);
  EXPECT_EQ(Pixel(d.pso, 5, 0), kBackground);
  Close(d);
}

TEST_F(HookDevice, AComplexClipTranslatesOnlyInsideItsRectangles) {
  flowtest::Device &d = Open();
  HSURF src = Source(40, 40, kInk);
  SURFOBJ *s = EngLockSurface(src);
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  // Two clip rectangles cover x 0..10 and 30..40, leaving a gap at x 10..30 where nothing is drawn
  // or translated.
  EngClip clip(RECTL{0, 0, 100, 100}, {RECTL{0, 0, 10, 40}, RECTL{30, 0, 40, 40}});
  RECTL trg{0, 0, 40, 40};
  POINTL org{0, 0};
  ASSERT_TRUE(DrvBitBlt(d.pso, s, nullptr, &clip.co, &xlate.xo, &trg, &org, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Pixel(d.pso, 5, 5), Translated(kInk));
  EXPECT_EQ(Pixel(d.pso, 35, 5), Translated(kInk));
  EXPECT_EQ(Pixel(d.pso, 20, 5), kBackground) << "outside the clip nothing was drawn, nothing is translated";
  // One clip rectangle larger than the target: only the target is translated.
  EngClip wide(RECTL{0, 100, 200, 200}, {RECTL{0, 100, 200, 200}});
  RECTL trg2{50, 150, 60, 160};
  ASSERT_TRUE(DrvBitBlt(d.pso, s, nullptr, &wide.co, &xlate.xo, &trg2, &org, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Pixel(d.pso, 55, 155), Translated(kInk));
  EXPECT_EQ(Pixel(d.pso, 100, 155), kBackground);
  EngUnlockSurface(s);
  EngDeleteSurface(src);
  Close(d);
}

// A transparent blit writes some pixels only: the pixels it leaves keep
// their colour, the ones it writes get the source's translated colour.
TEST_F(HookDevice, TransparentBltTranslatesItsSourceNotTheCard) {
  // The left half of the source is ink and the right half the key colour, so only target columns
  // 20..24 are written.
  flowtest::Device &d = Open();
  constexpr ULONG kKey = 0x00FF00FFu;
  HSURF src = Source(10, 10, kKey);
  SURFOBJ *s = EngLockSurface(src);
  RECTL inkRect{0, 0, 5, 10};
  EngEraseSurface(s, &inkRect, kInk);
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  RECTL trg{20, 20, 30, 30}, rsrc{0, 0, 10, 10};
  ASSERT_TRUE(DrvTransparentBlt(d.pso, s, nullptr, &xlate.xo, &trg, &rsrc, kKey, 0));
  EXPECT_EQ(Pixel(d.pso, 22, 25), Translated(kInk));
  EXPECT_EQ(Pixel(d.pso, 27, 25), kBackground);
  EngUnlockSurface(s);
  EngDeleteSurface(src);
  Close(d);
}

// Half-constant alpha blends the translated ink into the untranslated card.
TEST_F(HookDevice, AlphaBlendMixesTheTranslatedSourceIntoTheCard) {
  flowtest::Device &d = Open();
  HSURF src = Source(10, 10, kInk);
  SURFOBJ *s = EngLockSurface(src);
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  BLENDOBJ blend{};
  blend.BlendFunction.BlendOp = AC_SRC_OVER;
  blend.BlendFunction.SourceConstantAlpha = 128;
  RECTL trg{0, 0, 10, 10}, rsrc{0, 0, 10, 10};
  ASSERT_TRUE(DrvAlphaBlend(d.pso, s, nullptr, &xlate.xo, &trg, &rsrc, &blend));
  const ULONG sv = Translated(kInk);
  ULONG expected = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const ULONG sc = (sv >> sh) & 0xFF, dc = (kBackground >> sh) & 0xFF;
    // Per channel the expected value is (s * 128 + d * 127 + 127) / 255, a rounded blend; for
    // example s = 200 and d = 100 give 38427 / 255 = 150.
    expected |= ((sc * 128 + dc * 127 + 127) / 255) << sh;
  }
  EXPECT_EQ(Pixel(d.pso, 5, 5), expected);
  EngUnlockSurface(s);
  EngDeleteSurface(src);
  Close(d);
}

// With the resin-only ribbon neither the pattern brush nor the copied source is translated, and
// ColorTranslate returns its input unchanged.
TEST_F(HookDevice, AResinOnlyRibbonNeverTranslates) {
  flowtest::Device &d = Open(RIBBON_K_PRM);
  EngBrush brush(kInk, transform, true);
  RECTL trg{0, 0, 8, 8};
  ASSERT_TRUE(DrvBitBlt(d.pso, nullptr, nullptr, nullptr, nullptr, &trg, nullptr, nullptr, &brush.bo, nullptr, 0xF0F0));
  EXPECT_EQ(Pixel(d.pso, 3, 3), kInk);
  HSURF src = Source(8, 8, kInk);
  SURFOBJ *s = EngLockSurface(src);
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  RECTL trg2{20, 0, 28, 8};
  POINTL org{0, 0};
  ASSERT_TRUE(DrvBitBlt(d.pso, s, nullptr, nullptr, &xlate.xo, &trg2, &org, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Pixel(d.pso, 23, 3), kInk);
  EXPECT_EQ(ColorTranslate(d.pdev, kInk), kInk);
  EngUnlockSurface(s);
  EngDeleteSurface(src);
  Close(d);
}

// The hook passes on the engine's FALSE unchanged, and the card keeps its background.
TEST_F(HookDevice, HooksReturnTheEngineResult) {
  flowtest::Device &d = Open();
  EngXlate xlate(EngSrcOrder::Same, transform, true);
  RECTL trg{0, 0, 4, 4};
  POINTL org{0, 0};
  // No source for a source ROP: the engine refuses, and nothing is translated.
  EXPECT_FALSE(DrvBitBlt(d.pso, nullptr, nullptr, nullptr, &xlate.xo, &trg, &org, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Pixel(d.pso, 1, 1), kBackground);
  Close(d);
}

}  // namespace
