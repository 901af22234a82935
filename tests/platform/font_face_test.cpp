// The rasteriser: faces chosen from a LOGFONTW, their sizes, glyph indexes
// and pen positions.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/font.h"

namespace {

// Fills only the height, weight and face name, and leaves every other LOGFONTW field zero. The
// face is copied one character at a time, up to LF_FACESIZE - 1 characters, so the zeroed last
// element always terminates the name. An empty face leaves the name empty.
LOGFONTW Font(LONG height, const char16_t *face = u"Arial", LONG weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

// Each case maps a requested face and weight to the family the rasteriser should open, whether
// that face is monospaced, and the weight it reports.
TEST(FontFace, FaceNamesPickTheMatchingFamily) {
  struct {
    const char16_t *face;
    LONG weight;
    const char16_t *family;
    bool monospace;
  } const cases[] = {
      {u"Arial", FW_NORMAL, u"DejaVu Sans", false},
      {u"Courier New", FW_NORMAL, u"DejaVu Sans Mono", true},
      {u"Times New Roman", FW_BOLD, u"DejaVu Serif", false},
      {u"", FW_NORMAL, u"DejaVu Sans", false},
      {u"MS Sans Serif", FW_NORMAL, u"DejaVu Sans", false},
      {u"Microsoft Sans Serif", FW_NORMAL, u"DejaVu Sans", false},
      {u"Tahoma", FW_NORMAL, u"DejaVu Sans", false},
      {u"Sans-Serif", FW_NORMAL, u"DejaVu Sans", false},
      {u"MS Serif", FW_NORMAL, u"DejaVu Serif", false},
      {u"Georgia", FW_NORMAL, u"DejaVu Serif", false},
  };
  for (const auto &c : cases) {
    // A height of -40 asks for a 40-pixel em. Test 194 shows that the second argument is the em
    // size used when the height is 0.
    auto face = platform::FontOpen(Font(-40, c.face, c.weight), 16);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->FamilyName(), std::u16string(c.family));
    EXPECT_EQ(face->Metrics().monospace, c.monospace);
    // The reported weight collapses to two classes. A request of FW_SEMIBOLD (600) or more reports
    // FW_BOLD, and anything lower reports FW_NORMAL; for example, FW_BOLD (700) stays FW_BOLD.
    EXPECT_EQ(face->Metrics().weight, c.weight >= FW_SEMIBOLD ? FW_BOLD : FW_NORMAL);
  }
}

// Follows the LOGFONT sign convention. A negative height is the em size in pixels. A positive
// height is the cell height, matched within one pixel. A zero height takes the default passed as
// the second argument.
TEST(FontFace, HeightsFollowLogfontRules) {
  auto em = platform::FontOpen(Font(-50), 16);
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(em->Metrics().emPixels, 50);
  auto cell = platform::FontOpen(Font(60), 16);
  ASSERT_NE(cell, nullptr);
  EXPECT_NEAR(cell->Metrics().height, 60, 1);
  auto def = platform::FontOpen(Font(0), 33);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Metrics().emPixels, 33);
  // The last error is cleared first, so the check proves that FontOpen itself set
  // ERROR_INVALID_PARAMETER for a 5000-pixel em.
  SetLastError(0);
  EXPECT_EQ(platform::FontOpen(Font(-5000), 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Applications that draw by glyph index rely on the standard order of the
// first glyphs: a character's glyph is its code minus 29.
TEST(FontFace, GlyphIndexesFollowTheStandardOrder) {
  auto face = platform::FontOpen(Font(-40), 16);
  ASSERT_NE(face, nullptr);
  // For example, 'A' is 65, so its glyph index is 36; a space (32) gives 3.
  for (char32_t ch : {U'~', U'1', U'a', U'A', U' '}) EXPECT_EQ(face->GlyphIndex(ch), static_cast<UINT>(ch) - 29);
}

TEST(FontFace, LayoutAdvancesAndGlyphsAreInked) {
  auto face = platform::FontOpen(Font(-40), 16);
  ASSERT_NE(face, nullptr);
  std::vector<LONG> xs;
  std::vector<UINT> glyphs;
  LONG width = 0;
  const char16_t text[] = u"HiH";
  // false marks the input as characters. xs receives each glyph's pen x, glyphs receives the glyph
  // indexes, and width receives the total advance.
  ASSERT_TRUE(face->Layout(text, 3, false, &xs, &glyphs, &width));
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[0], 0);
  EXPECT_LT(xs[0], xs[1]);
  EXPECT_LT(xs[1], xs[2]);
  // The total width lies beyond the last glyph's start because it includes that glyph's advance.
  EXPECT_GT(width, xs[2]);
  platform::FONT_GLYPH g;
  ASSERT_TRUE(face->Glyph(glyphs[0], &g));
  EXPECT_GT(g.cx, 0);
  EXPECT_LT(g.top, 0);  // above the baseline
  size_t inked = 0;
  // The sum of the mask bytes must be nonzero yet below the byte count, so the glyph is neither
  // blank nor solid.
  for (BYTE b : g.bits) inked += b;
  EXPECT_GT(inked, 0u);
  EXPECT_LT(inked, g.bits.size());
  // The same glyphs by index land at the same places.
  std::vector<WCHAR> indexes(glyphs.begin(), glyphs.end());
  std::vector<LONG> xs2;
  std::vector<UINT> glyphs2;
  LONG width2 = 0;
  ASSERT_TRUE(face->Layout(indexes.data(), indexes.size(), true, &xs2, &glyphs2, &width2));
  EXPECT_EQ(xs2, xs);
  EXPECT_EQ(width2, width);
  // Index 0xFFFFFF is outside the face's glyphs, so Glyph reports failure.
  EXPECT_FALSE(face->Glyph(0xFFFFFF, &g));
}

TEST(FontFace, MissingFaceFilesFailCleanly) {
  platform::FontSetDirectory("/nonexistent-font-dir");
  SetLastError(0);
  EXPECT_EQ(platform::FontOpen(Font(-40), 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  platform::FontSetDirectory("");
  EXPECT_NE(platform::FontOpen(Font(-40), 16), nullptr);
}

}  // namespace
