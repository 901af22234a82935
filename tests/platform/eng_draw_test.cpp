// The engine's drawing routines on engine bitmaps: raster operations, source
// order, clipping, stretching, transparent and alpha blits, lines, paths and
// the clip / brush / translation services.
#include <windows.h>
#include <winddi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../platform/src/engine/eng_draw_internal.h"

namespace {

using platform::EngBrush;
using platform::EngClip;
using platform::EngPath;
using platform::EngSrcOrder;
using platform::EngXlate;

constexpr DWORD kFlag = 0xFF000000u;  // a driver's per-pixel flag in the top byte

// Creates an engine bitmap and keeps it locked for its lifetime, unlocking before deleting. so()
// is null if creation failed.
class Surface {
 public:
  Surface(LONG cx, LONG cy, ULONG fmt = BMF_32BPP) {
    h_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, fmt, 0, nullptr));
    pso_ = h_ ? EngLockSurface(h_) : nullptr;
  }
  ~Surface() {
    if (pso_) EngUnlockSurface(pso_);
    if (h_) EngDeleteSurface(h_);
  }
  SURFOBJ *so() const { return pso_; }
  // lDelta may be negative for a bottom-up bitmap. The row offset is computed in ptrdiff_t so
  // large products do not overflow LONG.
  BYTE *Row(LONG y) const { return static_cast<BYTE *>(pso_->pvScan0) + static_cast<ptrdiff_t>(y) * pso_->lDelta; }
  // Reads and writes 4-byte pixels through memcpy, so only 32-bpp surfaces suit Get, Set, Fill and
  // Count.
  DWORD Get(LONG x, LONG y) const {
    DWORD v;
    memcpy(&v, Row(y) + x * 4, 4);
    return v;
  }
  void Set(LONG x, LONG y, DWORD v) { memcpy(Row(y) + x * 4, &v, 4); }
  void Fill(DWORD v) {
    for (LONG y = 0; y < pso_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < pso_->sizlBitmap.cx; ++x) Set(x, y, v);
  }
  int Count(DWORD v) const {
    int n = 0;
    for (LONG y = 0; y < pso_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < pso_->sizlBitmap.cx; ++x) n += Get(x, y) == v;
    return n;
  }

 private:
  HSURF h_ = nullptr;
  SURFOBJ *pso_ = nullptr;
};

TEST(EngDraw, SolidBlitWritesTopByteZeroAndLeavesOtherPixelsAlone) {
  Surface s(8, 6);
  s.Fill(kFlag | 0x123456);
  // Colours are in device order R | G << 8 | B << 16, so 0x0000FF is red.
  EngBrush br(0x0000FF, nullptr, false);  // red
  RECTL rc{2, 1, 5, 3};
  // 0xF0F0 is PATCOPY in both halves of the ROP4. The rectangle excludes its right and bottom
  // edges, covering 3 x 2 = 6 pixels.
  ASSERT_TRUE(EngBitBlt(s.so(), nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, &br.bo, nullptr, 0xF0F0));
  // All six pixels become exactly 0x0000FF, so the destination's flag byte is cleared, while the
  // pixels just left and right of the rectangle keep theirs.
  EXPECT_EQ(s.Count(0x0000FFu), 6);
  EXPECT_EQ(s.Get(1, 1), kFlag | 0x123456);
  EXPECT_EQ(s.Get(5, 1), kFlag | 0x123456);
}

TEST(EngDraw, RasterOperationsCombinePatternSourceAndDestination) {
  struct Case {
    BYTE rop;
    DWORD expect;
  } const cases[] = {
      {0xCC, 0x0F0F0F}, {0xF0, 0x00FF00}, {0x66, 0x0F0F0F ^ 0x333333}, {0x55, 0xCCCCCC},
      {0x00, 0}, {0xFF, 0xFFFFFF}, {0x5A, 0x00FF00 ^ 0x333333}, {0x88, 0x0F0F0F & 0x333333},
  };
  for (const Case &c : cases) {
    Surface d(1, 1), src(1, 1);
    d.Set(0, 0, kFlag | 0x333333);
    src.Set(0, 0, 0x0F0F0F);
    EngBrush br(0x00FF00, nullptr, false);
    RECTL rc{0, 0, 1, 1};
    POINTL pt{0, 0};
    ASSERT_TRUE(EngBitBlt(d.so(), src.so(), nullptr, nullptr, nullptr, &rc, &pt, nullptr, &br.bo, nullptr,
                          c.rop | (c.rop << 8)));
    EXPECT_EQ(d.Get(0, 0), c.expect) << "rop " << int(c.rop);
  }
}

TEST(EngDraw, SourcesOfEveryDepthArriveInDeviceOrder) {
  // A 24-bpp source holds B, G, R bytes; translated to the device's R | G << 8 | B << 16.
  Surface src(2, 1, BMF_24BPP), d(2, 1);
  BYTE *row = src.Row(0);
  const BYTE px[6] = {0x30, 0x20, 0x10, 0x03, 0x02, 0x01};
  memcpy(row, px, 6);
  EngXlate x(EngSrcOrder::SwapRB, nullptr, false);
  RECTL rc{0, 0, 2, 1};
  POINTL pt{0, 0};
  ASSERT_TRUE(EngCopyBits(d.so(), src.so(), nullptr, &x.xo, &rc, &pt));
  // The first pixel holds B 0x30, G 0x20, R 0x10, which in device order gives 0x10 | 0x20 << 8 |
  // 0x30 << 16 = 0x302010.
  EXPECT_EQ(d.Get(0, 0), 0x302010u);
  EXPECT_EQ(d.Get(1, 0), 0x030201u);
}

TEST(EngDraw, ClipsLimitWhatIsWritten) {
  EngBrush br(0xFFFFFF, nullptr, false);
  RECTL all{0, 0, 10, 10};
  // One rectangle gives DC_RECT, two give DC_COMPLEX, none with full bounds gives DC_TRIVIAL.
  EngClip rect(RECTL{}, {RECTL{2, 2, 4, 4}});
  EngClip complex(RECTL{0, 0, 10, 10}, {RECTL{0, 0, 1, 1}, RECTL{9, 9, 10, 10}});
  EngClip trivial(RECTL{0, 0, 10, 10}, {});
  EXPECT_EQ(rect.co.iDComplexity, DC_RECT);
  EXPECT_EQ(complex.co.iDComplexity, DC_COMPLEX);
  EXPECT_EQ(trivial.co.iDComplexity, DC_TRIVIAL);
  struct Case {
    CLIPOBJ *pco;
    int written;
  } const cases[] = {{&rect.co, 4}, {&complex.co, 2}, {&trivial.co, 100}, {nullptr, 100}};
  for (const Case &c : cases) {
    Surface s(10, 10);
    ASSERT_TRUE(EngBitBlt(s.so(), nullptr, nullptr, c.pco, nullptr, &all, nullptr, nullptr, &br.bo, nullptr, 0xF0F0));
    EXPECT_EQ(s.Count(0xFFFFFF), c.written);
  }
  // A target partly off the surface is cut at its edges.
  Surface s(4, 4);
  // Only the quarter from 0,0 to 2,2 lies on the 4 x 4 surface, so 4 pixels are written.
  RECTL off{-2, -2, 2, 2};
  ASSERT_TRUE(EngBitBlt(s.so(), nullptr, nullptr, nullptr, nullptr, &off, nullptr, nullptr, &br.bo, nullptr, 0xF0F0));
  EXPECT_EQ(s.Count(0xFFFFFF), 4);
}

TEST(EngDraw, StretchScalesAndAMirroredTargetReversesTheImage) {
  Surface src(2, 1), d(4, 1), m(2, 1);
  src.Set(0, 0, 0x000001);
  src.Set(1, 0, 0x000002);
  // Source width 2 to target width 4 doubles each pixel. The mirrored target has left greater than
  // right.
  RECTL rs{0, 0, 2, 1}, rd{0, 0, 4, 1}, mirrored{2, 0, 0, 1};
  ASSERT_TRUE(EngStretchBlt(d.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs, nullptr,
                            COLORONCOLOR));
  EXPECT_EQ(d.Get(0, 0), 1u);
  EXPECT_EQ(d.Get(1, 0), 1u);
  EXPECT_EQ(d.Get(2, 0), 2u);
  EXPECT_EQ(d.Get(3, 0), 2u);
  ASSERT_TRUE(EngStretchBlt(m.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &rs, nullptr,
                            COLORONCOLOR));
  EXPECT_EQ(m.Get(0, 0), 2u);
  EXPECT_EQ(m.Get(1, 0), 1u);
}

// 32-bpp source copies, plain and stretched, with the source partly off its
// surface, under clips, with and without the red-blue swap: every target
// pixel holds the nearest source sample's colour (top byte 0), or stays as it
// was where the sample is off the source or the clip leaves it out.
TEST(EngDraw, SourceCopiesBetween32BppSurfacesTakeTheNearestSample) {
  // The target is larger than the source, so samples can fall past the source's right and bottom
  // edges.
  constexpr LONG kSrcCx = 7, kSrcCy = 5, kCx = 9, kCy = 8;
  EngClip complex(RECTL{0, 0, kCx, kCy}, {RECTL{0, 0, 4, 3}, RECTL{5, 2, 9, 8}});
  EngXlate swap(EngSrcOrder::SwapRB, nullptr, false);
  struct Case {
    RECTL dst, src;  // src.left, src.top alone for a plain blit (right 0)
    bool clip, swapRB;
  } const cases[] = {
      {{0, 0, 9, 8}, {0, 0, 0, 0}, false, false},     // plain, cut at the source's edges
      {{1, 2, 9, 8}, {-2, 1, 0, 0}, true, true},      // source starts off its surface
      {{-3, -1, 6, 5}, {3, 2, 0, 0}, false, true},    // target starts off its surface
      {{0, 0, 9, 8}, {0, 0, 7, 5}, true, false},      // stretched
      {{8, 7, 0, 0}, {1, 1, 6, 5}, false, true},      // stretched and mirrored both ways
      {{0, 0, 9, 8}, {-2, -1, 7, 4}, false, false},   // stretched from partly off the source
  };
  for (const Case &c : cases) {
    Surface src(kSrcCx, kSrcCy), d(kCx, kCy);
    for (LONG y = 0; y < kSrcCy; ++y)
      for (LONG x = 0; x < kSrcCx; ++x) src.Set(x, y, kFlag | static_cast<DWORD>(0x10203 * (x + 1) + 0x40000 * y + 0x5000 * x));
    // 0x777777 marks target pixels that must stay unwritten.
    d.Fill(0x777777);
    const bool stretch = c.src.right != 0;
    RECTL dst = c.dst, srcRect = c.src;
    POINTL org{c.src.left, c.src.top};
    CLIPOBJ *pco = c.clip ? &complex.co : nullptr;
    XLATEOBJ *pxlo = c.swapRB ? &swap.xo : nullptr;
    ASSERT_TRUE(stretch ? EngStretchBlt(d.so(), src.so(), nullptr, pco, pxlo, nullptr, nullptr, &dst, &srcRect,
                                        nullptr, COLORONCOLOR)
                        : EngBitBlt(d.so(), src.so(), nullptr, pco, pxlo, &dst, &org, nullptr, nullptr, nullptr,
                                    0xCCCC));
    const RECTL n{std::min(dst.left, dst.right), std::min(dst.top, dst.bottom), std::max(dst.left, dst.right),
                  std::max(dst.top, dst.bottom)};
    const RECTL ns{std::min(srcRect.left, srcRect.right), std::min(srcRect.top, srcRect.bottom),
                   std::max(srcRect.left, srcRect.right), std::max(srcRect.top, srcRect.bottom)};
    // A stretch mirrors an axis when exactly one of the target and source rectangles runs
    // backwards on it.
    const bool mirrorX = stretch && (dst.left > dst.right) != (srcRect.left > srcRect.right);
    const bool mirrorY = stretch && (dst.top > dst.bottom) != (srcRect.top > srcRect.bottom);
    // Nearest sample by pixel centres: floor((2i + 1) * sn / (2 * dn)), mirrored first if needed.
    // For example dn 9, sn 7: i = 0 gives 7 / 18 = 0, i = 4 gives 63 / 18 = 3. 64-bit arithmetic
    // keeps the product from overflowing.
    auto sample = [](LONG i, LONG dn, LONG sn, bool mirror) {
      if (mirror) i = dn - 1 - i;
      return static_cast<LONG>((2 * static_cast<int64_t>(i) + 1) * sn / (2 * static_cast<int64_t>(dn)));
    };
    for (LONG y = 0; y < kCy; ++y)
      for (LONG x = 0; x < kCx; ++x) {
        DWORD want = 0x777777;
        // Mirrors the complex clip's two rectangles: 0..3 by 0..2, and 5..8 by 2..7.
        const bool visible = !c.clip || (x < 4 && y < 3) || (x >= 5 && y >= 2);
        if (visible && x >= n.left && x < n.right && y >= n.top && y < n.bottom) {
          // A plain blit maps the target's top-left corner to org, one to one.
          const LONG sx = stretch ? ns.left + sample(x - n.left, n.right - n.left, ns.right - ns.left, mirrorX)
                                  : org.x + x - n.left;
          const LONG sy = stretch ? ns.top + sample(y - n.top, n.bottom - n.top, ns.bottom - ns.top, mirrorY)
                                  : org.y + y - n.top;
          if (sx >= 0 && sx < kSrcCx && sy >= 0 && sy < kSrcCy) {
            const DWORD v = src.Get(sx, sy) & 0xFFFFFFu;
            // With the swap, the red and blue bytes trade places and green stays, e.g. 0x010203
            // becomes 0x030201.
            want = c.swapRB ? ((v & 0xFF) << 16) | (v & 0xFF00) | (v >> 16) : v;
          }
        }
        ASSERT_EQ(d.Get(x, y), want) << "case " << (&c - cases) << " at " << x << "," << y;
      }
  }
}

TEST(EngDraw, TransparentBlitSkipsTheSourceColourBeforeTranslation) {
  Surface src(2, 1), d(2, 1);
  src.Set(0, 0, 0x00FF0000);  // red as 0x00RRGGBB: the transparent colour
  src.Set(1, 0, 0x000000FF);  // blue
  d.Fill(kFlag | 0x777777);
  EngXlate x(EngSrcOrder::SwapRB, nullptr, false);
  RECTL r{0, 0, 2, 1};
  // The transparent colour is compared with the untranslated source. Pixel 0 matches and is
  // skipped, though after the swap it would no longer equal the key.
  ASSERT_TRUE(EngTransparentBlt(d.so(), src.so(), nullptr, &x.xo, &r, &r, 0x00FF0000, 0));
  EXPECT_EQ(d.Get(0, 0), kFlag | 0x777777);
  EXPECT_EQ(d.Get(1, 0), 0xFF0000u);  // blue in device order
}

TEST(EngDraw, AlphaBlendMixesByConstantAndPerPixelAlpha) {
  Surface src(2, 1), d(2, 1);
  src.Set(0, 0, 0x00FFFFFF);
  src.Set(1, 0, 0x80808080);  // premultiplied half-white, alpha 0x80
  d.Fill(0);
  RECTL r{0, 0, 2, 1};
  BLENDOBJ constant{{AC_SRC_OVER, 0, 128, 0}};
  ASSERT_TRUE(EngAlphaBlend(d.so(), src.so(), nullptr, nullptr, &r, &r, &constant));
  // Constant alpha 128 scales white to 0xFF * 128 / 255, which the test expects as 0x80 per
  // channel.
  EXPECT_EQ(d.Get(0, 0), 0x808080u);
  d.Fill(0x00FFFFFF);
  BLENDOBJ perPixel{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  ASSERT_TRUE(EngAlphaBlend(d.so(), src.so(), nullptr, nullptr, &r, &r, &perPixel));
  EXPECT_EQ(d.Get(1, 0), 0xFFFFFFu);  // 0x80 + 0xFF * 0x7F / 0xFF
}

TEST(EngDraw, LinesLeaveTheirLastPointAndPathsFillPixelCentres) {
  Surface s(8, 8);
  EngBrush br(0x0000FF, nullptr, false);
  ASSERT_TRUE(EngLineTo(s.so(), nullptr, &br.bo, 1, 1, 5, 1, nullptr, R2_COPYPEN));
  // The line from x 1 to x 5 on row 1 sets x 1..4 only, 4 pixels, leaving the end point.
  EXPECT_EQ(s.Count(0x0000FF), 4);
  EXPECT_NE(s.Get(5, 1), 0x0000FFu);

  Surface f(8, 8);
  EngPath path;
  path.AddRectangle(RECTL{2, 2, 6, 5});
  ASSERT_TRUE(EngFillPath(f.so(), &path.po, nullptr, &br.bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_EQ(f.Count(0x0000FF), 12);  // columns 2..5, rows 2..4
  EXPECT_EQ(f.Get(2, 2), 0x0000FFu);
  EXPECT_NE(f.Get(6, 2), 0x0000FFu);

  Surface o(8, 8);
  ASSERT_TRUE(EngStrokePath(o.so(), &path.po, nullptr, nullptr, &br.bo, nullptr, nullptr, R2_COPYPEN));
  // The outline runs along the pixels at x 2..6 and y 2..5: 2 * 5 + 2 * 4 - 4 corners = 14.
  EXPECT_EQ(o.Count(0x0000FF), 14);  // the closed outline of a 5 x 4 rectangle
  PATHOBJ copy = path.po;  // a driver's own copy is not a path the engine knows
  EXPECT_FALSE(EngFillPath(f.so(), &copy, nullptr, &br.bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
}

TEST(EngDraw, ClipRectanglesEnumerateInTheAskedOrderAndFitTheBuffer) {
  EngClip c(RECTL{0, 0, 10, 10}, {RECTL{5, 5, 6, 6}, RECTL{0, 0, 1, 1}, RECTL{3, 0, 4, 1}});
  // The start call returns the number of rectangles, 3.
  EXPECT_EQ(CLIPOBJ_cEnumStart(&c.co, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0), 3u);
  struct {
    ULONG c;
    RECTL arcl[1];
  } one;
  std::vector<LONG> lefts;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(&c.co, sizeof one, reinterpret_cast<ULONG *>(&one));
    ASSERT_EQ(one.c, 1u);
    lefts.push_back(one.arcl[0].left);
  } while (more);
  // CD_RIGHTDOWN goes by rows top to bottom, then left to right: the two top-row rectangles at 0
  // and 3, then the one at 5.
  EXPECT_EQ(lefts, (std::vector<LONG>{0, 3, 5}));
  CLIPOBJ_cEnumStart(&c.co, FALSE, CT_RECTANGLES, CD_LEFTUP, 0);
  struct {
    ULONG c;
    RECTL arcl[4];
  } all;
  // CD_LEFTUP reverses the order. All three fit the four-slot buffer, so bEnum returns FALSE on
  // the first call.
  EXPECT_FALSE(CLIPOBJ_bEnum(&c.co, sizeof all, reinterpret_cast<ULONG *>(&all)));
  ASSERT_EQ(all.c, 3u);
  EXPECT_EQ(all.arcl[0].left, 5);
  EXPECT_EQ(all.arcl[1].left, 3);
}

TEST(EngDraw, ColourTransformsComeOnlyFromGdiObjectsWithDeviceIcm) {
  HANDLE t = reinterpret_cast<HANDLE>(0x4242);
  // EngBrush takes the colour, a transform handle and whether device ICM is on. Only the ICM-on
  // brush reports the transform.
  EngBrush on(1, t, true), off(1, t, false);
  EXPECT_EQ(BRUSHOBJ_hGetColorTransform(&on.bo), t);
  EXPECT_TRUE(on.bo.flColorType & BR_DEVICE_ICM);
  EXPECT_EQ(BRUSHOBJ_hGetColorTransform(&off.bo), nullptr);
  BRUSHOBJ copy = on.bo;  // a driver's local copy
  // A copy is not a brush object the engine knows, so it gets no transform. Its colour is still
  // read from its fields.
  EXPECT_EQ(BRUSHOBJ_hGetColorTransform(&copy), nullptr);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&copy), 1u);
  EngXlate xo(EngSrcOrder::SwapRB, t, true);
  EXPECT_EQ(XLATEOBJ_hGetColorTransform(&xo.xo), t);
  EXPECT_TRUE(xo.xo.flXlate & XO_DEVICE_ICM);
  // The red-blue swap turns 0x112233 into 0x332211. A null translation object passes colours
  // through unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(&xo.xo, 0x00112233), 0x00332211u);
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 0x00112233), 0x00112233u);
}

TEST(EngDraw, BadArgumentsFail) {
  Surface s(2, 2);
  RECTL r{0, 0, 2, 2};
  // A bitwise copy of a locked SURFOBJ is not a surface the engine knows, so it is refused with
  // ERROR_INVALID_PARAMETER.
  SURFOBJ forged = *s.so();
  EngBrush br(0, nullptr, false);
  EXPECT_FALSE(EngBitBlt(&forged, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &br.bo, nullptr, 0xF0F0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // PATCOPY without a brush fails, and so does SRCCOPY without a source.
  EXPECT_FALSE(EngBitBlt(s.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xF0F0));
  EXPECT_FALSE(EngBitBlt(s.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xCCCC));
}

}  // namespace
