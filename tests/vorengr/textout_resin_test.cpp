// Black text printed with the resin panel: the card pixels under the glyphs
// get the resin flag and keep their colour; other text is drawn as colour.
#include "escape_fixture.h"

namespace {

using esctest::EscapeDevice;
using esctest::kBlue;
using esctest::kWhite;

constexpr DWORD kResin = 0xFF000000u;

class TextResin : public EscapeDevice {
 protected:
  static size_t Count(SURFOBJ *pso, DWORD value) {
    size_t n = 0;
    for (LONG y = 0; y < pso->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < pso->sizlBitmap.cx; ++x) n += Px(pso, x, y) == value;
    return n;
  }
  // Dots printed with ink; lower levels only warm the head.
  static size_t Dots(const printersim::Panel &p) {
    size_t n = 0;
    for (uint8_t v : p.levels) n += v > 100;
    return n;
  }
};

TEST_F(TextResin, BlackTextMarksResinUnderTheGlyphsOnly) {
  flowtest::Device &d = Open(RIBBON_YMCKI);
  ASSERT_NE(d.pdev->hsurfText, nullptr);
  auto s = Str(u"RESIN", 40, 120);
  ASSERT_TRUE(Draw(d, *s, 0x000000));
  const size_t marked = Count(d.pso, kResin | kWhite);
  EXPECT_GT(marked, 200u);
  EXPECT_EQ(marked + Count(d.pso, kWhite), static_cast<size_t>(d.pso->sizlBitmap.cx) * d.pso->sizlBitmap.cy);
  // Every marked pixel lies in the string's background, and the colour under it is untouched.
  const RECTL bk = s->so.rclBkGround;
  for (LONG y = 0; y < d.pso->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < d.pso->sizlBitmap.cx; ++x)
      if (Px(d.pso, x, y) & kResin) {
        ASSERT_TRUE(x >= bk.left && x < bk.right && y >= bk.top && y < bk.bottom);
      }

  // The card prints those dots from the K panel alone.
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
  auto job = Decode(Take());
  ASSERT_TRUE(job.errors.empty()) << job.ErrorText();
  const auto &copy = job.documents.at(0).cards.at(0).copies.at(0);
  const printersim::Panel *k = copy.FindPanel(1, 4);
  ASSERT_NE(k, nullptr);
  EXPECT_GE(Dots(*k), marked / 2);
  EXPECT_LE(Dots(*k), marked * 2);
  for (uint16_t code : {1, 2, 3})  // an empty panel is not sent at all
    if (const printersim::Panel *p = copy.FindPanel(1, code)) {
      EXPECT_EQ(Dots(*p), 0u) << p->CodeName();
    }
}

TEST_F(TextResin, ResinStaysInsideAComplexClip) {
  flowtest::Device &d = Open(RIBBON_YMCKI);
  std::vector<RECTL> bands;
  for (LONG i = 0; i < 25; ++i) bands.push_back(RECTL{40 + 12 * i, 0, 46 + 12 * i, 400});
  platform::EngClip clip(RECTL{0, 0, d.pso->sizlBitmap.cx, d.pso->sizlBitmap.cy}, bands);
  auto s = Str(u"MMMMMMMMMM", 40, 120);
  ASSERT_TRUE(Draw(d, *s, 0x000000, &clip.co));
  bool late = false;
  size_t marked = 0;
  for (LONG y = 0; y < d.pso->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < d.pso->sizlBitmap.cx; ++x)
      if (Px(d.pso, x, y) & kResin) {
        ++marked;
        ASSERT_LT((x - 40) % 12, 6) << x;
        late |= x >= 40 + 12 * 20;
      }
  EXPECT_GT(marked, 0u);
  EXPECT_TRUE(late);  // past the first batch of 20 rectangles
}

TEST_F(TextResin, OtherTextIsDrawnInColour) {
  struct {
    LONG ribbon;
    ULONG colour;
    bool optionOn;
  } const cases[] = {
      {RIBBON_YMCKI, kBlue, true},   // not black
      {RIBBON_YMC, 0x000000, true},  // no resin panel
      {RIBBON_YMCKI, 0x000000, false},
  };
  for (const auto &c : cases) {
    if (!c.optionOn) dm.dmPrivate.dwOptions &= ~0x10u;
    flowtest::Device &d = Open(c.ribbon);
    auto s = Str(u"Colour", 40, 120);
    ASSERT_TRUE(Draw(d, *s, c.colour));
    EXPECT_EQ(Count(d.pso, kResin | kWhite), 0u);
    EXPECT_GT(Count(d.pso, c.colour), 100u);
    dm.dmPrivate.dwOptions |= 0x10u;
  }
}

// A work area wider than the resin path takes falls back to colour text.
TEST_F(TextResin, TooWideAStringIsDrawnInColourInstead) {
  flowtest::Device &d = Open(RIBBON_YMCKI);
  const std::u16string text = u"Wi";
  const INT dx[2] = {30, 300000};
  platform::EngString s(&Font(), text.data(), text.size(), false, POINTL{40, 120}, dx);
  ASSERT_TRUE(s.ok);
  ASSERT_TRUE(Draw(d, s, 0x000000));
  EXPECT_EQ(Count(d.pso, kResin | kWhite), 0u);
  EXPECT_GT(Count(d.pso, 0x000000), 50u);
}

}  // namespace
