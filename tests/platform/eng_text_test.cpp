// The engine's text objects and EngTextOut on 1- and 32-bpp surfaces, under
// trivial, rectangle and complex clips.
#include <windows.h>
#include <winddi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "../../platform/src/engine/eng_draw_internal.h"
#include "../../platform/src/engine/eng_text_internal.h"

namespace {

using platform::EngBrush;
using platform::EngClip;
using platform::EngFont;
using platform::EngString;

// The background is filled with this top byte set; every pixel the engine writes clears it, so
// kFlag marks pixels that text drawing left alone.
constexpr DWORD kFlag = 0xFF000000u;
// In a MIX, the foreground rop is in the low byte and the background rop in the next byte; both
// copy here.
constexpr MIX kCopy = R2_COPYPEN | (R2_COPYPEN << 8);
using Pixels = std::set<std::pair<LONG, LONG>>;

// Surface owns an engine bitmap, locked for the object's whole life; the destructor unlocks it
// before deleting it. Surfaces are made without BMF_TOPDOWN, so lDelta is negative.
class Surface {
 public:
  Surface(LONG cx, LONG cy, ULONG fmt) : fmt_(fmt) {
    h_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, fmt, 0, nullptr));
    pso_ = h_ ? EngLockSurface(h_) : nullptr;
  }
  ~Surface() {
    if (pso_) EngUnlockSurface(pso_);
    if (h_) EngDeleteSurface(h_);
  }
  SURFOBJ *so() const { return pso_; }
  BYTE *Row(LONG y) const { return static_cast<BYTE *>(pso_->pvScan0) + static_cast<ptrdiff_t>(y) * pso_->lDelta; }
  DWORD Get(LONG x, LONG y) const {
    // For 1 bpp, pixel x is bit 7 - x%8 of byte x/8.
    if (fmt_ == BMF_1BPP) return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1u;
    DWORD v;
    memcpy(&v, Row(y) + x * 4, 4);
    return v;
  }
  // On 1 bpp, each pixel writes its whole byte, so any non-zero v sets every bit covering the row.
  void Fill(DWORD v) {
    for (LONG y = 0; y < pso_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < pso_->sizlBitmap.cx; ++x)
        if (fmt_ == BMF_1BPP) Row(y)[x >> 3] = v ? 0xFF : 0;
        else memcpy(Row(y) + x * 4, &v, 4);
  }
  // The set is ordered, so two surfaces' pixel sets can be compared with ==.
  Pixels Where(DWORD v) const {
    Pixels out;
    for (LONG y = 0; y < pso_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < pso_->sizlBitmap.cx; ++x)
        if (Get(x, y) == v) out.emplace(x, y);
    return out;
  }

 private:
  ULONG fmt_;
  HSURF h_ = nullptr;
  SURFOBJ *pso_ = nullptr;
};

class EngText : public ::testing::Test {
 protected:
  void SetUp() override {
    LOGFONTW lf{};
    // A negative lfHeight asks for a 40-pixel character height, which
    // ObjectsAnswerTheirServicesAndCopiesAreRefused checks through the transform.
    lf.lfHeight = -40;
    face = platform::FontOpen(lf, 16);
    ASSERT_NE(face, nullptr);
    font = std::make_unique<EngFont>(face, lf, 300);
    ASSERT_TRUE(font->Ok());
  }
  // EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning void.
  std::unique_ptr<EngString> Str(const char16_t *text, POINTL at) {
    auto s = std::make_unique<EngString>(font.get(), text, std::char_traits<char16_t>::length(text), false, at, nullptr);
    EXPECT_TRUE(s->ok);
    return s;
  }
  std::shared_ptr<platform::CFontFace> face;
  std::unique_ptr<EngFont> font;
};

TEST_F(EngText, GlyphsLandInsideTheBackgroundAndOnlyThere) {
  Surface s32(240, 80, BMF_32BPP), s1(240, 80, BMF_1BPP);
  s32.Fill(kFlag | 0x123456);
  s1.Fill(1);
  auto str = Str(u"HiW", POINTL{10, 50});
  // Passing the string's background box as the opaque rectangle makes EngTextOut fill it with
  // paper before drawing the glyphs.
  RECTL bk = str->so.rclBkGround;
  EngClip trivial(RECTL{0, 0, 240, 80}, {});
  EngBrush ink(0x0000FF, nullptr, false), paper(0xFFFFFF, nullptr, false);
  ASSERT_TRUE(EngTextOut(s32.so(), &str->so, &font->fo, &trivial.co, nullptr, &bk, &ink.bo, &paper.bo, nullptr, kCopy));
  // On 1 bpp the brush colour is the pixel index: ink is 1 and paper is 0, which shows against the
  // surface filled with 1.
  BRUSHOBJ one{1, nullptr, 0}, zero{0, nullptr, 0};
  ASSERT_TRUE(EngTextOut(s1.so(), &str->so, &font->fo, &trivial.co, nullptr, &bk, &one, &zero, nullptr, kCopy));

  const Pixels inked = s32.Where(0x0000FF);
  // More than 100 ink pixels proves that glyphs were drawn, not just the background.
  EXPECT_GT(inked.size(), 100u);
  // The 1-bpp surface has its glyph bits exactly where the 32-bpp one has ink.
  Pixels ones;
  for (LONG y = bk.top; y < bk.bottom; ++y)
    for (LONG x = bk.left; x < bk.right; ++x)
      if (s1.Get(x, y)) ones.emplace(x, y);
  // The equality also keeps all ink inside bk, because ones is gathered only from the box.
  EXPECT_EQ(ones, inked);
  for (LONG y = 0; y < 80; ++y)
    for (LONG x = 0; x < 240; ++x) {
      const bool in = x >= bk.left && x < bk.right && y >= bk.top && y < bk.bottom;
      const DWORD v = s32.Get(x, y);
      if (in) {
        // Inside the box every pixel is ink or paper with the top byte cleared; outside it every
        // pixel keeps kFlag.
        EXPECT_TRUE(v == 0x0000FF || v == 0xFFFFFF) << x << "," << y;
      } else if (!inked.count({x, y})) {
        EXPECT_EQ(v, kFlag | 0x123456) << x << "," << y;
      }
    }
}

TEST_F(EngText, ComplexClipIsEnumeratedPastOneBatch) {
  Surface s(240, 80, BMF_32BPP);
  s.Fill(0xFFFFFF);
  // 30 one-pixel columns, every fourth x: more than one batch of 20.
  std::vector<RECTL> columns;
  // Column i admits only x = 10 + 4i, so columns from i = 20 on, at x of 90 and above, lie past
  // the first batch.
  for (LONG i = 0; i < 30; ++i) columns.push_back(RECTL{10 + 4 * i, 0, 11 + 4 * i, 80});
  EngClip clip(RECTL{0, 0, 240, 80}, columns);
  ASSERT_EQ(clip.co.iDComplexity, DC_COMPLEX);
  auto str = Str(u"MMMMMM", POINTL{8, 50});
  EngBrush ink(0x000000, nullptr, false);
  // With no opaque rectangle and no background brush, only glyph pixels change.
  ASSERT_TRUE(EngTextOut(s.so(), &str->so, &font->fo, &clip.co, nullptr, nullptr, &ink.bo, nullptr, nullptr, kCopy));
  const Pixels inked = s.Where(0x000000);
  bool lateColumn = false;
  for (const auto &[x, y] : inked) {
    EXPECT_EQ((x - 10) % 4, 0) << x;
    // Ink at x of 90 or more proves that clip rectangles after the first batch were enumerated.
    lateColumn |= x >= 10 + 4 * 20;
  }
  EXPECT_TRUE(lateColumn);
}

TEST_F(EngText, RectangleClipAndExtraRectangles) {
  Surface s(240, 80, BMF_32BPP);
  s.Fill(0xFFFFFF);
  auto str = Str(u"HHHH", POINTL{10, 50});
  // A single clip rectangle gives DC_RECT; it admits only x below 30.
  EngClip rect(RECTL{0, 0, 240, 80}, {RECTL{0, 0, 30, 80}});
  ASSERT_EQ(rect.co.iDComplexity, DC_RECT);
  // The extra rectangles are filled with the ink brush under the same clip, and the list ends with
  // an empty rectangle.
  RECTL extra[2] = {RECTL{0, 60, 200, 62}, RECTL{0, 0, 0, 0}};
  EngBrush ink(0x000000, nullptr, false);
  ASSERT_TRUE(EngTextOut(s.so(), &str->so, &font->fo, &rect.co, extra, nullptr, &ink.bo, nullptr, nullptr, kCopy));
  for (const auto &[x, y] : s.Where(0x000000)) EXPECT_LT(x, 30);
  // (5,61) lies in both the extra rectangle and the clip, so it is inked; (100,61) lies in the
  // extra rectangle but outside the clip, so it stays white.
  EXPECT_EQ(s.Get(5, 61), 0x000000u);
  EXPECT_EQ(s.Get(100, 61), 0xFFFFFFu);
}

TEST_F(EngText, ObjectsAnswerTheirServicesAndCopiesAreRefused) {
  auto str = Str(u"~1", POINTL{0, 40});
  ULONG c = 0;
  GLYPHPOS *pgp = nullptr;
  STROBJ_vEnumStart(&str->so);
  // Enumeration returns FALSE when this batch is the last one; here both glyphs come in one batch.
  EXPECT_FALSE(STROBJ_bEnumPositionsOnly(&str->so, &c, &pgp));
  ASSERT_EQ(c, 2u);
  // The first glyph sits at the string's origin x = 0, and the second lies further right.
  EXPECT_EQ(pgp[0].ptl.x, 0);
  EXPECT_GT(pgp[1].ptl.x, 0);
  EXPECT_EQ(pgp[0].hg, 97u);
  // A full enumeration also hands out each glyph's bitmap through pgdf->pgb.
  EXPECT_FALSE(STROBJ_bEnum(&str->so, &c, &pgp));
  ASSERT_NE(pgp[0].pgdf, nullptr);
  EXPECT_GT(pgp[0].pgdf->pgb->sizlBitmap.cx, 0);

  // A by-value copy is not the object the engine made, so the engine's services refuse it:
  // enumeration returns DDI_ERROR and EngTextOut fails with ERROR_INVALID_PARAMETER.
  STROBJ copy = str->so;
  EXPECT_EQ(STROBJ_bEnumPositionsOnly(&copy, &c, &pgp), static_cast<BOOL>(DDI_ERROR));
  Surface s(40, 40, BMF_32BPP);
  BRUSHOBJ ink{0, nullptr, 0};
  SetLastError(0);
  EXPECT_FALSE(EngTextOut(s.so(), &copy, &font->fo, nullptr, nullptr, nullptr, &ink, nullptr, nullptr, kCopy));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  IFIMETRICS *pifi = FONTOBJ_pifi(&font->fo);
  ASSERT_NE(pifi, nullptr);
  // dpwszFamilyName is a byte offset from the start of the IFIMETRICS to the family name.
  const WCHAR *family = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(pifi) + pifi->dpwszFamilyName);
  EXPECT_EQ(std::u16string(family), u"DejaVu Sans");
  EXPECT_EQ(pifi->usWinWeight, FW_NORMAL);
  EXPECT_TRUE(pifi->fsSelection & FM_SEL_REGULAR);
  XFORML xf{};
  // An unrotated font has a pure scale transform, and eM22 times the em size gives back the
  // 40-pixel height.
  EXPECT_EQ(XFORMOBJ_GetXform(FONTOBJ_pxoGetXform(&font->fo), &xf), static_cast<ULONG>(GX_SCALE));
  EXPECT_NEAR(xf.eM22 * pifi->fwdUnitsPerEm, 40.0, 0.01);
  FONTOBJ foCopy = font->fo;
  // A copied FONTOBJ is refused in the same way, so FONTOBJ_pifi returns null.
  EXPECT_EQ(FONTOBJ_pifi(&foCopy), nullptr);
}

}  // namespace
