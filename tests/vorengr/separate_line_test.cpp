// Colour separation: print areas, resin-black extraction and the panels each ribbon gets.
#include "separate.h"

#include "vorengr/panel_device_fixture.h"

namespace {

// Under this threshold the near-black (2, 1, 2) below is taken as black, but a blue byte of 3 is
// not.
const DWORD kThreshold = 0x00020202u;  // RGB (2, 2, 2)

RECT Rc(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

TEST(SeparateAreas, IntervalsAreSortedMergedAndCut) {
  const RECT areas[CARD_AREA_COUNT] = {
      Rc(100, 0, 200, 10),  // [90, 190)
      Rc(50, 0, 80, 10),    // [40, 70)
      Rc(190, 0, 250, 10),  // overlaps the first
      Rc(250, 0, 260, 10),  // touches the third
      Rc(0, 0, 5, 10),      // ends left of the imageable left
  };
  AREA_INTERVAL iv[AREA_INTERVAL_MAX];
  ASSERT_EQ(AreaIntervals(iv, areas, 10, 5), 2);
  EXPECT_EQ(iv[0].iStart, 40);
  EXPECT_EQ(iv[0].iEnd, 70);
  EXPECT_EQ(iv[1].iStart, 90);
  EXPECT_EQ(iv[1].iEnd, 250);
  // A slot past the returned count is zeroed.
  EXPECT_EQ(iv[2].iStart, 0);
  EXPECT_EQ(iv[2].iEnd, 0);

  EXPECT_EQ(AreaIntervals(iv, areas, 10, 10), 0) << "bottom is outside";
  const RECT cut[CARD_AREA_COUNT] = {Rc(5, 0, 30, 10), Rc(40, 0, 40, 10), {}, {}, {}};
  // With a left of 10, the first rectangle shifts to [-5, 20) and is cut to [0, 20). The second
  // has equal left and right, so it adds nothing.
  ASSERT_EQ(AreaIntervals(iv, cut, 10, 0), 1) << "an empty rectangle counts for nothing";
  EXPECT_EQ(iv[0].iStart, 0);
  EXPECT_EQ(iv[0].iEnd, 20);

  // Extreme rectangles of a device mode stay within the dots a line can have.
  const RECT wide[CARD_AREA_COUNT] = {Rc(-0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0x7FFFFFFF), {}, {}, {}, {}};
  // With a left of -10, the start is cut to 0. Shifting the right edge by 10 would pass the
  // largest LONG, yet the end expected is 0x7FFFFFFF.
  ASSERT_EQ(AreaIntervals(iv, wide, -10, 0), 1);
  EXPECT_EQ(iv[0].iStart, 0);
  EXPECT_EQ(iv[0].iEnd, 0x7FFFFFFF);
}

// Every test starts from a simplex YMCKI device. Make is called again where a test needs another
// ribbon, page or fresh state, and Priv reaches the private half of that device's mode.
class SeparateTest : public PanelDevice {
 protected:
  void SetUp() override { Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0); }
  CARD_DEVMODE_PRIVATE &Priv() { return pdev->dm.dmPrivate; }
};

TEST_F(SeparateTest, PrintAreaModes) {
  Priv().PrintAreaFront.rc[0] = Rc(2, 0, 4, 100);
  // Dots 1 and 2 of the line are the ones set to 7 in the defined-area rows below.
  pdev->rcImageable.left = 1;  // the area is dots 1 and 2 of the line
  const struct {
    DWORD flags;
    std::vector<DWORD> expect;
  } cases[] = {
      {0x8000 | 0x100000, {SEP_WHITE, 7, 7, SEP_WHITE, SEP_WHITE}},  // defined areas
      {0x10000 | 0x100000, {7, SEP_WHITE, SEP_WHITE, 7, 7}},         // undefined areas
      {0x4000 | 0x8000 | 0x100000, {7, 7, 7, 7, 7}},                 // full card wins
      {0x8000 | 0x10000 | 0x100000, {SEP_WHITE, 7, 7, SEP_WHITE, SEP_WHITE}},  // then defined areas
      {0x8000, {7, 7, 7, 7, 7}},                                     // no image-area bit
      {0x800000 | 0x10000000, {7, 7, 7, 7, 7}},                      // the back's bits
  };
  for (const auto &c : cases) {
    Priv().dwAreaFlags = c.flags;
    // The mask leaves 7, a colour pixel with no flag byte, so each dot either keeps 7 or becomes
    // SEP_WHITE.
    std::vector<DWORD> line(5, 0xFF000007u & 0x00FFFFFFu);
    // The last argument is page 0, so in the final row the back's bits leave the front line as it
    // was.
    ASSERT_TRUE(PrintAreaMask(pdev.get(), line.data(), 5, 0));
    EXPECT_EQ(line, c.expect) << std::hex << c.flags;
  }
}

TEST_F(SeparateTest, BackSettingsWithBackSideOnly) {
  Priv().dwDeviceOptions = RIBBON_OPTION_BACK_ONLY;
  Priv().PrintAreaBack.rc[0] = Rc(0, 0, 1, 100);
  // These are the same back bits that left the front's line untouched above. With the back-only
  // option, page 0 applies them, and only dot 0, inside the back rectangle, keeps its colour.
  Priv().dwAreaFlags = 0x800000 | 0x10000000;
  std::vector<DWORD> line(3, 0x00000007u);
  ASSERT_TRUE(PrintAreaMask(pdev.get(), line.data(), 3, 0));
  EXPECT_EQ(line, (std::vector<DWORD>{7, SEP_WHITE, SEP_WHITE}));
}

TEST_F(SeparateTest, NearBlackWithAndWithoutKOnly) {
  const DWORD black = 0x00000000u, nearBlack = 0x00020102u, blue3 = 0x00030000u;
  std::vector<DWORD> line{black, nearBlack, blue3};

  Priv().dwAreaFlags = 0x4;  // front K: full card
  std::vector<DWORD> l1 = line;
  // With a full-card K, pixels within the threshold get a 0xFF flag byte and keep their colour,
  // while blue3 passes through unchanged.
  ASSERT_TRUE(ExtractResinK(pdev.get(), l1.data(), 3, 0, kThreshold));
  EXPECT_EQ(l1, (std::vector<DWORD>{0xFF000000u, 0xFF020102u, blue3}));

  Priv().dwAreaFlags = 0x4 | 0x100;  // K only
  std::vector<DWORD> l2 = line;
  // With 0x100 added, the extracted pixels are replaced by SEP_RESIN_ONLY, so no colour is kept
  // under the resin.
  ASSERT_TRUE(ExtractResinK(pdev.get(), l2.data(), 3, 0, kThreshold));
  EXPECT_EQ(l2, (std::vector<DWORD>{SEP_RESIN_ONLY, SEP_RESIN_ONLY, blue3}));

  Priv().dwAreaFlags = 0x8;  // defined K areas: only dot 1
  Priv().KAreaFront.rc[0] = Rc(1, 0, 2, 10);
  std::vector<DWORD> l3 = line;
  ASSERT_TRUE(ExtractResinK(pdev.get(), l3.data(), 3, 0, kThreshold));
  // Only dot 1 falls inside the K rectangle, so pure black at dot 0 stays a colour pixel.
  EXPECT_EQ(l3, (std::vector<DWORD>{black, 0xFF020102u, blue3}));

  Priv().dwAreaFlags = 0x10;  // undefined: all but dot 1
  std::vector<DWORD> l4 = line;
  ASSERT_TRUE(ExtractResinK(pdev.get(), l4.data(), 3, 0, kThreshold));
  // Undefined areas invert the rectangle set just above: dots 0 and 2 are eligible, and only dot 0
  // is within the threshold.
  EXPECT_EQ(l4, (std::vector<DWORD>{0xFF000000u, nearBlack, blue3}));

  Priv().dwAreaFlags = 0;
  std::vector<DWORD> l5 = line;
  ASSERT_TRUE(ExtractResinK(pdev.get(), l5.data(), 3, 0, kThreshold));
  EXPECT_EQ(l5, line) << "no K mode: no extraction";
}

TEST_F(SeparateTest, WhiteLineIsBlankInEveryPanel) {
  std::vector<DWORD> line(200, SEP_WHITE);
  // The fourth argument, 10, is the offset that Dots(p, 10) below reads the panel line from.
  ASSERT_TRUE(SeparateLine(pdev.get(), line.data(), 200, 10, 0, kThreshold));
  for (DWORD p = 0; p < 4; p++) {
    EXPECT_EQ(pdev->PanelLines.aSlot[p].cbLine, static_cast<DWORD>(PANEL_LINE_RAW_LENGTH)) << p;
    // Each of the four separated panels writes a full raw line and counts it as one blank line.
    EXPECT_EQ(pdev->PanelLines.aSlot[p].cBlankLines, 1u) << p;
  }
  for (DWORD p = 0; p < 3; p++)
    for (LONG x = 0; x < 200; x++) ASSERT_EQ(Dots(p, 10)[x], 0) << p << "," << x;
  EXPECT_EQ(pdev->PanelLines.aSlot[4].cbLine, 0u) << "the I line is not the separation's";
}

TEST_F(SeparateTest, FirstLinesAtTheDyeStartState) {
  // Y = 255 - blue = 128, M = 255 - green = 62, C = 255 - red = 0.
  std::vector<DWORD> line(4, 0x007FC1FFu);
  std::vector<BYTE> first;
  // The last argument is the line index. The first two lines must give identical Y levels, and the
  // third must not.
  for (LONG n = 0; n < 3; n++) {
    ASSERT_TRUE(SeparateYMC(pdev.get(), line.data(), 4, 0, n));
    std::vector<BYTE> y(Dots(0), Dots(0) + 4);
    if (n == 0) {
      EXPECT_EQ(y[0], 108);
      EXPECT_EQ(Dots(1)[0], 0);
      EXPECT_EQ(Dots(2)[0], 0);
      first = y;
    } else if (n == 1) {
      EXPECT_EQ(y, first) << "the second line starts from the same state";
    } else {
      EXPECT_NE(y[0], 108) << "the third line carries the heat of the second";
    }
  }
  EXPECT_EQ(pdev->PanelLines.aSlot[0].cBlankLines, 0u);
  EXPECT_EQ(pdev->PanelLines.aSlot[1].cBlankLines, 0u) << "M is 62, not 0";
  // C is 0 on all three lines, so each one counts as blank. Y and M are nonzero, so neither counts
  // a blank line.
  EXPECT_EQ(pdev->PanelLines.aSlot[2].cBlankLines, 3u);
}

TEST_F(SeparateTest, EnhancedColourWritesTheGammaEntry) {
  Priv().iColorMode = 1;
  // Y, M and C all 128: level 108 in each; Y[108] 109, M[108] 117, C[108] 125.
  std::vector<DWORD> line(2, 0x007F7F7Fu);
  // The gamma entry replaces level 108 per panel, so the three panels get three different values
  // from the same grey.
  ASSERT_TRUE(SeparateYMC(pdev.get(), line.data(), 2, 0, 0));
  EXPECT_EQ(Dots(0)[0], 109);
  EXPECT_EQ(Dots(1)[0], 117);
  EXPECT_EQ(Dots(2)[0], 125);
}

TEST_F(SeparateTest, BlackDyeAndResinK) {
  Priv().dwAreaFlags = 0x4;  // front K full card
  std::vector<DWORD> line(6, SEP_WHITE);
  line[2] = line[3] = 0;
  ASSERT_TRUE(SeparateLine(pdev.get(), line.data(), 6, 0, 0, kThreshold));
  EXPECT_EQ(Dots(0)[2], 255) << "dye under the resin";
  // K history looks one dot ahead, so position 3 prints dot 2: on, right on.
  EXPECT_EQ(Dots(3)[0], 57) << "the first position is an off dot";
  EXPECT_EQ(Dots(3)[3], 255);
  EXPECT_EQ(pdev->PanelLines.aSlot[3].cBlankLines, 0u);
  // The state block is read at position + 1: byte 3 holds position 2's history.
  EXPECT_EQ(StateBlock(3)[2 + 1] & 1, 1) << "position 2 carries dot 3";
  EXPECT_EQ(StateBlock(3)[3 + 1] & 1, 0);

  // Dot 0 has no history byte of its own before it: its K never prints.
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  Priv().dwAreaFlags = 0x4;
  std::vector<DWORD> edge(6, SEP_WHITE);
  edge[0] = 0;
  ASSERT_TRUE(SeparateLine(pdev.get(), edge.data(), 6, 0, 0, kThreshold));
  EXPECT_EQ(edge[0], 0xFF000000u);
  EXPECT_EQ(Dots(3)[0], 57);
  EXPECT_EQ(Dots(0)[0], 255);

  Priv().dwAreaFlags = 0x4 | 0x100;  // K only: no dye under it
  std::vector<DWORD> line2(6, SEP_WHITE);
  line2[2] = 0;
  ASSERT_TRUE(SeparateLine(pdev.get(), line2.data(), 6, 0, 0, kThreshold));
  // With K only, neither Y nor C gets dye under the black dot.
  EXPECT_EQ(Dots(0)[2], 0);
  EXPECT_EQ(Dots(2)[2], 0);
}

TEST_F(SeparateTest, EachRibbonFillsItsPanelsSplitOrNot) {
  // A black line with resin K wanted over the whole card on both sides.
  const struct {
    LONG ribbon;
    DWORD options;
    DWORD page;
    std::vector<DWORD> written;  // record lengths of positions 0..4 after the line
    bool kExtracted;
  } cases[] = {
      {RIBBON_YMC, RIBBON_OPTION_SPLIT, 0, {770, 770, 770}, false},
      {RIBBON_YMCK, 0, 1, {770, 770, 770, 770}, true},
      {RIBBON_YMCK, RIBBON_OPTION_SPLIT, 0, {770, 770, 770, 0}, false},  // the split front has no K
      {RIBBON_YMCK, RIBBON_OPTION_SPLIT, 1, {770, 0, 0, 0}, false},      // the back is resin only
      {RIBBON_YMCKK, RIBBON_OPTION_SPLIT, 0, {770, 770, 770, 770}, true},
      {RIBBON_YMCKK, RIBBON_OPTION_SPLIT, 1, {770, 0, 0, 0}, false},
      {RIBBON_YMCKH, RIBBON_OPTION_SPLIT, 1, {770, 770, 770, 770}, true},  // H ribbons are never split
      {RIBBON_YMCKI, RIBBON_OPTION_SPLIT, 0, {770, 770, 770, 0, 0}, false},
      {RIBBON_YMCKI, RIBBON_OPTION_SPLIT, 1, {770, 0, 0, 0, 0}, false},
      {RIBBON_YMCKIKI, RIBBON_OPTION_SPLIT, 0, {770, 770, 770, 770, 0}, true},
      {RIBBON_YMCKIKI, RIBBON_OPTION_SPLIT, 1, {770, 0, 0, 0, 0}, false},
      {RIBBON_K_PRM, 0, 0, {770}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "ribbon " << c.ribbon << " options " << c.options << " page " << c.page);
    Make(c.ribbon, DMDUP_VERTICAL, c.options, c.page);
    Priv().dwAreaFlags = 0x4 | 0x20;
    std::vector<DWORD> line(8, 0);
    // The written lengths show which panels the line reached. A zero means that panel's slot was
    // not written for this ribbon, option and page.
    ASSERT_TRUE(SeparateLine(pdev.get(), line.data(), 8, 0, 0, kThreshold));
    std::vector<DWORD> written;
    for (size_t p = 0; p < c.written.size(); p++) written.push_back(pdev->PanelLines.aSlot[p].cbLine);
    EXPECT_EQ(written, c.written);
    // Dot 1 shows whether resin K was extracted: a flagged pixel reads 0xFF000000, and otherwise
    // the black stays 0.
    EXPECT_EQ(line[1], c.kExtracted ? 0xFF000000u : 0u);
    // When only slot 0 is written, the whole black line goes to that single panel, and every dot's
    // state byte in slot 0 is 1.
    if (c.written.size() == 1 || c.written[1] == 0) {
      for (LONG x = 0; x < 8; x++) EXPECT_EQ(StateBlock(0)[x + 1], 1) << "halftoned resin at " << x;
    }
  }
}

TEST_F(SeparateTest, PrintingDisabledWritesNothing) {
  Priv().dwDeviceOptions = RIBBON_OPTION_NO_PRINT;
  std::vector<DWORD> line(8, 0);
  ASSERT_TRUE(SeparateLine(pdev.get(), line.data(), 8, 0, 0, kThreshold));
  // The call still reports success, but with the no-print option every slot stays unwritten.
  for (DWORD p = 0; p < pdev->PanelLines.cSlots; p++) EXPECT_EQ(pdev->PanelLines.aSlot[p].cbLine, 0u);
}

TEST_F(SeparateTest, UnknownRibbonIsRefused) {
  Priv().iRibbonType = RIBBON_YMCKO;
  std::vector<DWORD> line(8, 0);
  // Clearing the error first means the code checked below can only come from SeparateLine.
  SetLastError(0);
  EXPECT_FALSE(SeparateLine(pdev.get(), line.data(), 8, 0, 0, kThreshold));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(SeparateTest, LongLinesAreClipped) {
  std::vector<DWORD> line(900, 0);
  // Starting at offset 760, most of the 900 dots have no room. The call succeeds, and per the
  // expectation below, dot 7 from that offset is the last one written.
  ASSERT_TRUE(SeparateLine(pdev.get(), line.data(), 900, 760, 0, kThreshold));
  EXPECT_EQ(Dots(0, 760)[7], 255) << "the last dot that fits";
}

}  // namespace
