// Thermal model, gamma, halftoning and margin fill, against hand-worked values.
#include <gtest/gtest.h>

#include <string.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "halftone.h"
#include "halftone_div.h"
#include "panelline.h"

namespace {

std::vector<BYTE> DyeState() {
  std::vector<BYTE> s(PANEL_STATE_SIZE, 0);
  HtStateInitDye(s.data());
  return s;
}

TEST(HalftoneDotLevel, FirstLineAtTheDyeStartState) {
  std::vector<BYTE> state = DyeState();
  // ((v + 55) x 380 - 35000) x 22 / 5120 - 40, clamped.
  const struct {
    LONG value, level;
  } cases[] = {{128, 108}, {62, 0}, {63, 2}, {0, 0}, {255, 255}};
  for (const auto &c : cases) {
    EXPECT_EQ(DotLevel(c.value, state.data(), 0), c.level) << c.value;
    EXPECT_EQ(DotLevel(c.value, state.data(), 767), c.level) << c.value;
  }
}

TEST(HalftoneThermUpdate, HandWorkedSteps) {
  std::vector<BYTE> state = DyeState();
  THERM_CARRY carry = {};
  // Dot 0, level 108: result (740 x 1024 / 22 + 35000) / 2 = (34443 + 35000) / 2.
  LONG r0 = ThermUpdate(state.data(), 0, &carry, 108, 0, 0);
  EXPECT_EQ(r0, 34721);
  // g = (170 x 70000 + 1000 x (34721 + 23)) / 6000; e = 35000 + (-3564668 / 6000).
  EXPECT_EQ(carry.r[0], 7774);
  EXPECT_EQ(carry.r[1], 7774);
  EXPECT_EQ(carry.r[2], 34406);
  EXPECT_EQ(carry.r[3], 34406);
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_A, 0), 0);
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_B, 0), 0);

  // Dot 1, level 0, c = 34721: result (204800 / 22 + 35000) / 2;
  // g = 34721 + (11900000 + 22177000 - 88191340) / 6000; e = 35000 + (-1828618 / 6000).
  LONG r1 = ThermUpdate(state.data(), 1, &carry, 0, 0, r0);
  EXPECT_EQ(r1, 22154);
  EXPECT_EQ(carry.r[0], 25702);
  EXPECT_EQ(carry.r[2], 34696);
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_A, 1), 7774) << "the previous dot's g";
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_B, 1), 34406) << "the previous dot's e";
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_A, 2), 35000);
}

// The line code's divisions by 6000 and 5120 against the plain ones.
TEST(HalftoneQuotients, ExactOverEveryNumeratorTheCellsAllow) {
  // With cells of 0..65535 a dot's result is at most this, and the two
  // numerators of the cell update stay well inside +-2^28.
  constexpr int64_t kCell = 65535, kResult = ((5 * 255 + 200) * 1024 / 22 + kCell) / 2;
  static_assert(170 * 2 * kCell + 1000 * (2 * kResult + 23) < (int64_t{1} << 28));
  static_assert(-2540 * kResult > -(int64_t{1} << 28));
  static_assert(1000 * 2 * kCell + 3000 + 50 * 2 * kResult + 2 * (10 * kCell / 300) < (int64_t{1} << 28));
  static_assert(-2102 * kCell > -(int64_t{1} << 28));
  // The quotient by 6000 never falls as n grows, so agreeing with n / 6000 at
  // both ends of every step of the quotient it agrees everywhere in between.
  int32_t iFirstWrong = 0;
  bool fWrong = false;
  for (int32_t q = 0; !fWrong && int64_t{6000} * q < (int32_t{1} << 28); q++) {
    const int32_t nLow = 6000 * q;
    const int32_t nHigh = nLow + 5999 < (int32_t{1} << 28) ? nLow + 5999 : (int32_t{1} << 28) - 1;
    for (int32_t n : {nLow, nHigh, -nLow, -nHigh})
      if (HtQuotient6000(n) != n / 6000) {
        fWrong = true;
        iFirstWrong = n;
        break;
      }
  }
  EXPECT_FALSE(fWrong) << "n = " << iFirstWrong;
  // The level's product, clamped to 0..296 x 5120: every value.
  fWrong = false;
  for (int32_t y = 0; y <= 296 * 5120 && !fWrong; y++)
    if (HtQuotient5120(y) != y / 5120) {
      fWrong = true;
      iFirstWrong = y;
    }
  EXPECT_FALSE(fWrong) << "y = " << iFirstWrong;
}

TEST(HalftoneGamma, EnhancedLevels) {
  EXPECT_EQ(HtGammaTable(HT_PANEL_Y)[1], 17);
  EXPECT_EQ(HtGammaTable(HT_PANEL_M)[1], 29);
  EXPECT_EQ(HtGammaTable(HT_PANEL_C)[1], 30);
  for (LONG p : {HT_PANEL_Y, HT_PANEL_M, HT_PANEL_C}) {
    EXPECT_EQ(HtGammaTable(p)[0], 0);
    EXPECT_EQ(HtGammaTable(p)[255], 255);
    for (int i = 224; i < 256; i++) EXPECT_EQ(HtGammaTable(p)[i], i);
  }
  EXPECT_EQ(HtGammaTable(HT_PANEL_Y)[223], 223);
  EXPECT_EQ(HtGammaTable(HT_PANEL_M)[223], 222);
  EXPECT_EQ(HtGammaTable(3), nullptr);
}

TEST(HalftoneResinLevel, FromHistory) {
  const struct {
    BYTE h, l, r;
    LONG value;
  } cases[] = {
      {1, 0, 0, 192},  // on, neighbours off: Q[1] + 180
      {3, 3, 3, 140},  // on twice, neighbours on twice: 0 - 20 - 20 + 180
      {1, 1, 2, 187},  // 12 - 3 - 2 + 180
      {0, 0, 0, 5},    // off: min(N) = 5 = Q[0]
      {0, 1, 1, 5},    // a = 45 above q: q
      {2, 0, 0, 10},   // on last line: q
      {6, 0, 0, 0},
      {4, 0, 3, 5},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ResinLevelFromHistory(c.h, c.l, c.r), c.value) << int(c.h) << " " << int(c.l) << " " << int(c.r);
}

class ResinLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record.assign(PANEL_LINE_RECORD_SIZE, 0xEE);
    state.assign(PANEL_STATE_SIZE, 0);
    lum.assign(LUMINANCE_TABLES_SIZE / 2, 0);
    HtLuminanceBuild(lum.data());
    rows.assign(2 * DIFFUSION_ROW_CELLS, 0);
  }
  BYTE History(LONG x) const { return state[PANEL_STATE_HISTORY + x + 1]; }
  std::vector<BYTE> record, state;
  std::vector<WORD> lum;
  std::vector<SHORT> rows;
  BOOL blank = FALSE;
};

TEST_F(ResinLineTest, LuminanceOfGrey127IsDarkness128) {
  EXPECT_EQ(HtLuminance(lum.data(), 0x007F7F7F), 127);
  EXPECT_EQ(HtLuminance(lum.data(), 0x00FFFFFF), 255);
  EXPECT_EQ(HtLuminance(lum.data(), 0x000000FF), 76);  // 77 x 255 >> 8
}

TEST_F(ResinLineTest, DitherThresholds) {
  std::vector<DWORD> grey(16, 0x007F7F7F);   // darkness 128
  std::vector<DWORD> black(16, 0x00000000);  // darkness 255
  std::vector<DWORD> white(16, 0x00FFFFFF);  // darkness 0
  for (LONG line = 0; line < 16; line++) {
    for (LONG shift : {0, 3}) {
      std::vector<BYTE> s(PANEL_STATE_SIZE, 0);
      ASSERT_TRUE(ResinDither(record.data(), s.data(), &DITHER_MATRIX[0][0], lum.data(), grey.data(), 16, shift,
                              line, &blank));
      for (LONG x = 0; x < 16; x++)
        EXPECT_EQ(s[x + 1] & 1, DITHER_MATRIX[line][(shift + x) & 15] <= 128 ? 1 : 0) << line << "," << x;
    }
  }
  ASSERT_TRUE(ResinDither(record.data(), state.data(), &DITHER_MATRIX[0][0], lum.data(), black.data(), 16, 0, 5,
                          &blank));
  EXPECT_FALSE(blank);
  for (LONG x = 0; x < 16; x++) EXPECT_EQ(History(x), 1);
  ASSERT_TRUE(ResinDither(record.data(), state.data(), &DITHER_MATRIX[0][0], lum.data(), white.data(), 16, 0, 6,
                          &blank));
  EXPECT_TRUE(blank);
  for (LONG x = 0; x < 16; x++) EXPECT_EQ(History(x), 2);
}

TEST_F(ResinLineTest, FirstDiffusionCell) {
  DWORD grey = 0x007F7F7F;  // darkness 128: on, error 128 - 255
  SHORT *e1 = rows.data(), *e2 = rows.data() + DIFFUSION_ROW_CELLS;
  ASSERT_TRUE(ResinDiffuse(record.data(), state.data(), e1, e2, lum.data(), &grey, 1, 0, &blank));
  EXPECT_FALSE(blank);
  EXPECT_EQ(History(0), 1);
  EXPECT_EQ(e1[3], -889) << "7 x -127 to the next dot";
  EXPECT_EQ(e1[2], -889) << "7e + nothing from the line before";
  EXPECT_EQ(e1[4], -635);
  EXPECT_EQ(e1[1], -635);
  EXPECT_EQ(e1[0], -381);
  EXPECT_EQ(e2[2], -635);
  EXPECT_EQ(e2[3], -635);
  EXPECT_EQ(e2[4], -381);
  EXPECT_EQ(e2[1], -381);
  EXPECT_EQ(e2[0], -127);

  // The next line: the cell's -889 / 48 = -18 lowers the same darkness to 110, off.
  ASSERT_TRUE(ResinDiffuse(record.data(), state.data(), e1, e2, lum.data(), &grey, 1, 0, &blank));
  EXPECT_TRUE(blank);
  EXPECT_EQ(History(0), 2);
}

TEST_F(ResinLineTest, FirstPositionCarriesTheLevelOfAnOffDot) {
  std::vector<DWORD> black(4, 0);
  ASSERT_TRUE(ResinDither(record.data(), state.data(), &DITHER_MATRIX[0][0], lum.data(), black.data(), 4, 2, 0,
                          &blank));
  // Position 0 is centred on the spare history byte: value 5, level 60 x 380 x 22 / 5120 - 40.
  EXPECT_EQ(record[PANEL_LINE_DOT_OFFSET + 2], 57);
  // Position 1 is dot 0, on, with an off left and an on right neighbour: 12 - 0 - 3 + 180.
  EXPECT_EQ(record[PANEL_LINE_DOT_OFFSET + 3], 255);
  // Mode-4 margin fill.
  EXPECT_EQ(record[PANEL_LINE_DOT_OFFSET + 0], 33);
  EXPECT_EQ(record[PANEL_LINE_DOT_OFFSET + 1], 32);
  EXPECT_EQ(record[0], PANEL_LINE_RAW);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(record[PANEL_LINE_DOT_OFFSET + 6], 0) << "blank after the dots";
}

TEST_F(ResinLineTest, StateAdvancesWithTheHistoryValue) {
  std::vector<DWORD> white(2, 0x00FFFFFF);
  ASSERT_TRUE(ResinDither(record.data(), state.data(), &DITHER_MATRIX[0][0], lum.data(), white.data(), 2, 0, 0,
                          &blank));
  // Dot 0 prints level 57 from value 5; the model advances with 5:
  // result (225 x 1024 / 22) / 2 = 5236, g = 1000 x 5259 / 6000 = 876, written to A[1] at dot 1.
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_A, 0), 0);
  EXPECT_EQ(HtThermCell(state.data(), HT_THERM_A, 1), 876);
}

TEST_F(ResinLineTest, InhibitLine) {
  const DWORD M = 0xFF000000u, U = 0;
  std::vector<DWORD> mask{M, U, M};
  ASSERT_TRUE(InhibitPanelLine(record.data(), state.data(), mask.data(), 3, 1, &blank));
  EXPECT_FALSE(blank);
  const BYTE *d = record.data() + PANEL_LINE_DOT_OFFSET;
  EXPECT_EQ(d[0], 0) << "the shift stays blank";
  EXPECT_EQ(d[1], 232);
  EXPECT_EQ(d[2], 16) << "w = (32 + 32) >> 2 = 16, below 24";
  EXPECT_EQ(d[3], 232);
  EXPECT_EQ(d[4], 0);
  EXPECT_EQ(History(0), 32);
  EXPECT_EQ(History(1), 0);
  EXPECT_EQ(History(2), 32);

  ASSERT_TRUE(InhibitPanelLine(record.data(), state.data(), mask.data(), 3, 1, &blank));
  EXPECT_EQ(d[1], 224);  // w = 32
  EXPECT_EQ(d[2], 0);    // w = (48 + 16 + 32) >> 2 = 24
  EXPECT_EQ(d[3], 224);
  EXPECT_EQ(History(0), 48);

  std::vector<DWORD> white{0xFFFFFFFFu};
  std::vector<BYTE> fresh(PANEL_STATE_SIZE, 0);
  ASSERT_TRUE(InhibitPanelLine(record.data(), fresh.data(), white.data(), 1, 0, &blank));
  EXPECT_EQ(d[0], 239) << "a marked dot of colour white is not lowered by 7";

  std::vector<DWORD> none(3, 0x00FFFFFFu);
  ASSERT_TRUE(InhibitPanelLine(record.data(), fresh.data(), none.data(), 3, 0, &blank));
  EXPECT_TRUE(blank);
}

TEST(HalftoneFinish, MarginFill) {
  std::vector<BYTE> rec(PANEL_LINE_RECORD_SIZE, 0);
  BYTE *d = rec.data() + PANEL_LINE_DOT_OFFSET;
  auto margin = [&](LONG n) { return std::vector<BYTE>(d, d + n); };

  // 96 or fewer image dots: fill = last = 0, made different.
  memset(d + 10, 255, 50);
  ASSERT_TRUE(FinishPanelLine(rec.data(), 50, 10, FINISH_DYE_Y, 3, 0));
  EXPECT_EQ(margin(8), (std::vector<BYTE>{1, 0, 1, 1, 1, 1, 1, 0}));

  // Resin: 32 and 32, made 33 and 32, over the whole shift.
  rec.assign(PANEL_LINE_RECORD_SIZE, 0);
  d = rec.data() + PANEL_LINE_DOT_OFFSET;
  ASSERT_TRUE(FinishPanelLine(rec.data(), 100, 4, FINISH_RESIN, 3, 2));
  EXPECT_EQ(margin(5), (std::vector<BYTE>{33, 32, 33, 33, 0}));

  // Single-precision weights: dot 1 weighs (100 - 100/96) / 100, so 97 gives 95 (not 96),
  // s1 = 24 + 95 = 119 and fill = 143 x 200 / 9600 = 2; last = 24 x 200 / 9600 = 0.
  rec.assign(PANEL_LINE_RECORD_SIZE, 0);
  d = rec.data() + PANEL_LINE_DOT_OFFSET;
  d[5] = 24;
  d[6] = 97;
  ASSERT_TRUE(FinishPanelLine(rec.data(), 300, 5, FINISH_DYE_M, 0, 0));
  EXPECT_EQ(margin(5), (std::vector<BYTE>{2, 0, 2, 2, 2}));

  // The last image dot weighs 96/96: 200 gives s2 = 200, last = 224 x 200 / 9600 = 4.
  rec.assign(PANEL_LINE_RECORD_SIZE, 0);
  d = rec.data() + PANEL_LINE_DOT_OFFSET;
  d[5 + 299] = 200;
  ASSERT_TRUE(FinishPanelLine(rec.data(), 300, 5, FINISH_DYE_C, 0, 0));
  EXPECT_EQ(margin(3), (std::vector<BYTE>{0, 4, 0}));

  // Full ink both ends: both 255, fill lowered to 254; the margin is the shift less
  // the imageable left and the image offset.
  rec.assign(PANEL_LINE_RECORD_SIZE, 0);
  d = rec.data() + PANEL_LINE_DOT_OFFSET;
  memset(d + 20, 255, 748);
  ASSERT_TRUE(FinishPanelLine(rec.data(), 748, 20, FINISH_FLAT, 5, 5));
  EXPECT_EQ(margin(11), (std::vector<BYTE>{254, 255, 254, 254, 254, 254, 254, 254, 254, 254, 0}));

  // No margin when the imageable left covers the shift.
  rec.assign(PANEL_LINE_RECORD_SIZE, 0);
  d = rec.data() + PANEL_LINE_DOT_OFFSET;
  ASSERT_TRUE(FinishPanelLine(rec.data(), 10, 4, FINISH_DYE_Y, 6, -3));
  EXPECT_EQ(margin(4), (std::vector<BYTE>{0, 0, 0, 0}));

  // More image dots than fit after the shift: only those that fit are weighed.
  rec.assign(PANEL_LINE_RECORD_SIZE + 8, 0);
  d = rec.data() + PANEL_LINE_DOT_OFFSET;
  memset(rec.data() + PANEL_LINE_RECORD_SIZE - 1, 255, 9);  // past the last dot
  ASSERT_TRUE(FinishPanelLine(rec.data(), 700, 100, FINISH_DYE_Y, 0, 0));
  EXPECT_EQ(margin(2), (std::vector<BYTE>{1, 0}));

  SetLastError(0);
  EXPECT_FALSE(FinishPanelLine(rec.data(), 10, 0, 3, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(FinishPanelLine(rec.data(), -1, 0, FINISH_DYE_Y, 0, 0));
}

TEST(HalftoneLines, LongLinesAreClipped) {
  std::vector<BYTE> rec(PANEL_LINE_RECORD_SIZE + 16, 0xEE);
  std::vector<BYTE> state(PANEL_STATE_SIZE, 0);
  std::vector<WORD> lum(LUMINANCE_TABLES_SIZE / 2);
  HtLuminanceBuild(lum.data());
  std::vector<DWORD> line(1000, 0);
  BOOL blank = TRUE;
  ASSERT_TRUE(ResinDither(rec.data(), state.data(), &DITHER_MATRIX[0][0], lum.data(), line.data(), 1000, 700, 0,
                          &blank));
  for (size_t i = PANEL_LINE_DOT_OFFSET + PANEL_LINE_DOTS; i < rec.size(); i++) EXPECT_EQ(rec[i], 0xEE) << i;
  EXPECT_EQ(state[67 + 1] & 1, 1) << "the last dot that fits";
  EXPECT_EQ(state[68 + 1], 0) << "no history past the line";
  std::vector<DWORD> mask(1000, 0xFF000000u);
  ASSERT_TRUE(InhibitPanelLine(rec.data(), state.data(), mask.data(), 1000, 768, &blank));
  EXPECT_TRUE(blank) << "a shift of 768 leaves no image dot";
  EXPECT_FALSE(InhibitPanelLine(rec.data(), state.data(), mask.data(), 10, 769, &blank));
}

}  // namespace
