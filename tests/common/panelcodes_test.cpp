/*
 * Checks the panel codes the job stream writes per card side and the heat chosen for each panel
 * class. The codes are read position by position until the first zero, then compared with the
 * ribbon model's panel counts for every ribbon, duplex and split combination, and with fixed
 * sequences. The heat tests fill each heat source in a device mode with a distinct value, so the
 * returned number shows which field was chosen. They also check that out-of-range heats are
 * clamped to -99..99.
 */
#include <gtest/gtest.h>

#include <vector>

#include "panelcodes.h"
#include "ribbon.h"

namespace {

// Builds a device mode with only the fields panel codes depend on: duplex, capabilities, the split
// option and the ribbon type.
CARD_DEVMODE MakeDevmode(LONG iRibbon, bool fDuplex, bool fSplit) {
  CARD_DEVMODE dm{};
  dm.dmPublic.dmDuplex = fDuplex ? DMDUP_HORIZONTAL : DMDUP_SIMPLEX;
  dm.dmPrivate.dwCapsB = CARD_CAPS_B;
  dm.dmPrivate.dwDeviceOptions = fSplit ? RIBBON_OPTION_SPLIT : 0;
  dm.dmPrivate.iRibbonType = iRibbon;
  return dm;
}

// Reads at most 16 positions and stops at the first zero. After a zero, every later position must
// also be zero, so a side's codes form one unbroken run.
std::vector<LONG> CodesOfSide(const CARD_DEVMODE &dm, LONG iSide) {
  std::vector<LONG> codes;
  for (LONG i = 0; i < 16; ++i) {
    LONG iCode = PanelCodeOf(&dm, iSide, i);
    if (iCode == 0) {
      for (LONG j = i; j < 16; ++j) EXPECT_EQ(0, PanelCodeOf(&dm, iSide, j)) << "gap at " << j;
      break;
    }
    codes.push_back(iCode);
  }
  return codes;
}

LONG CountCode(const std::vector<LONG> &codes, LONG iCode) {
  LONG c = 0;
  for (LONG x : codes) c += (x == iCode);
  return c;
}

// The job stream writes one panel per position the codes define; the ribbon
// model sizes the stores. The two must agree on every ribbon, side and option.
TEST(PanelCodeOf, AgreesWithTheRibbonModel) {
  for (LONG iRibbon = 0; iRibbon <= 6; ++iRibbon) {
    for (bool fDuplex : {false, true}) {
      for (bool fSplit : {false, true}) {
        CARD_DEVMODE dm = MakeDevmode(iRibbon, fDuplex, fSplit);
        for (LONG iSide : {RIBBON_SIDE_FRONT, RIBBON_SIDE_BACK}) {
          SCOPED_TRACE(::testing::Message() << "ribbon " << iRibbon << " duplex " << fDuplex << " split " << fSplit
                                            << " side " << iSide);
          std::vector<LONG> codes = CodesOfSide(dm, iSide);
          LONG cH = RibbonCountPanels(&dm, PANEL_H, iSide);
          // Each print panel takes one position, and any H panels share a single extra position.
          LONG cPositions = RibbonCountPanels(&dm, PANEL_PRINT_F_I, iSide) + (cH > 0 ? 1 : 0);
          ASSERT_EQ(cPositions, static_cast<LONG>(codes.size()));
          EXPECT_EQ(RibbonCountPanels(&dm, PANEL_RESIN, iSide), CountCode(codes, PANEL_CODE_K));
          EXPECT_EQ(RibbonCountPanels(&dm, PANEL_I, iSide), CountCode(codes, PANEL_CODE_I));
          // The Y, M and C codes together must match the ribbon's dye panel count.
          EXPECT_EQ(RibbonCountPanels(&dm, PANEL_DYE, iSide),
                    CountCode(codes, PANEL_CODE_Y) + CountCode(codes, PANEL_CODE_M) + CountCode(codes, PANEL_CODE_C));
          // The H panel comes after the print panels.
          if (cH > 0) {
            EXPECT_EQ(1, CountCode(codes, PANEL_CODE_H));
            EXPECT_EQ(PANEL_CODE_H, codes.back());
          }
        }
      }
    }
  }
}

TEST(PanelCodeOf, Sequences) {
  using V = std::vector<LONG>;
  struct {
    LONG iRibbon;
    bool fDuplex, fSplit;
    V front, back;
  } const kCases[] = {
      {RIBBON_YMCKIKI, true, true, {1, 2, 3, 4, 10}, {4, 10}},
      {RIBBON_YMCKIKI, true, false, {1, 2, 3, 4, 10}, {1, 2, 3, 4, 10}},
      {RIBBON_YMCKI, true, true, {1, 2, 3, 10}, {4, 10}},
      {RIBBON_YMCK, true, true, {1, 2, 3}, {4}},
      {RIBBON_YMCKK, true, true, {1, 2, 3, 4}, {4}},
      {RIBBON_YMCKH, true, true, {1, 2, 3, 4, 6}, {1, 2, 3, 4, 6}},
      {RIBBON_YMCKH, false, true, {1, 2, 3, 4, 6}, {}},
      {RIBBON_K_PRM, true, true, {4}, {4}},
      {RIBBON_YMC, false, false, {1, 2, 3}, {}},
  };
  for (const auto &c : kCases) {
    CARD_DEVMODE dm = MakeDevmode(c.iRibbon, c.fDuplex, c.fSplit);
    EXPECT_EQ(c.front, CodesOfSide(dm, RIBBON_SIDE_FRONT)) << c.iRibbon;
    EXPECT_EQ(c.back, CodesOfSide(dm, RIBBON_SIDE_BACK)) << c.iRibbon;
  }
}

TEST(PanelCodeOf, OutsideTheTableIsZero) {
  CARD_DEVMODE dm = MakeDevmode(RIBBON_YMCKI, true, false);
  // Negative and very large positions, the both-sides value, side 0, a null device mode and an
  // unsupported ribbon type all give code 0.
  EXPECT_EQ(0, PanelCodeOf(&dm, RIBBON_SIDE_FRONT, -1));
  EXPECT_EQ(0, PanelCodeOf(&dm, RIBBON_SIDE_FRONT, 1000));
  EXPECT_EQ(0, PanelCodeOf(&dm, RIBBON_SIDE_BOTH, 0));
  EXPECT_EQ(0, PanelCodeOf(&dm, 0, 0));
  EXPECT_EQ(0, PanelCodeOf(nullptr, RIBBON_SIDE_FRONT, 0));
  dm.dmPrivate.iRibbonType = RIBBON_YMCKO;
  EXPECT_EQ(0, PanelCodeOf(&dm, RIBBON_SIDE_FRONT, 0));
}

class PanelHeat : public ::testing::Test {
 protected:
  // Each heat source gets its own value: intensity 11, overlay 22, front resin 30 + k, back resin
  // 40 + k, and the Ext arrays 50 + k and 60 + k. So 32 means front resin slot 2 and 42 means back
  // resin slot 2.
  CARD_DEVMODE Make(LONG iRibbon, DWORD dwOptions) {
    CARD_DEVMODE dm = MakeDevmode(iRibbon, true, false);
    dm.dmPrivate.dwDeviceOptions = dwOptions;
    dm.dmPrivate.sIntensity = 11;
    dm.dmPrivate.iOverlayHeat = 22;
    for (LONG k = 0; k < 4; ++k) {
      dm.dmPrivate.iResinHeatFront[k] = 30 + k;
      dm.dmPrivate.iResinHeatBack[k] = 40 + k;
      dm.dmPrivate.iResinHeatFrontExt[k] = 50 + k;
      dm.dmPrivate.iResinHeatBackExt[k] = 60 + k;
    }
    return dm;
  }
};

TEST_F(PanelHeat, Cases) {
  const DWORD kSplit = RIBBON_OPTION_SPLIT, kBackOnly = RIBBON_OPTION_BACK_ONLY;
  struct {
    LONG iRibbon;
    DWORD dwOptions;
    LONG iSide, iClass, iHeat;
  } const kCases[] = {
      {RIBBON_YMCKI, 0, 1, PANEL_HEAT_OVERLAY, 22},  // I panel
      {RIBBON_YMCKI, 0, 1, PANEL_HEAT_RESIN, 32},    // K, resin kind 2 front
      {RIBBON_YMCKI, 0, 2, PANEL_HEAT_RESIN, 42},    // K, resin kind 2 back
      {RIBBON_YMCKI, 0, 1, PANEL_HEAT_DYE, 11},      // Y, M, C
      {RIBBON_YMCKH, 0, 2, PANEL_HEAT_OVERLAY, 22},  // H panel
      {RIBBON_YMCKH, 0, 2, PANEL_HEAT_DYE, 11},
      {RIBBON_K_PRM, 0, 1, PANEL_HEAT_RESIN, 32},
      {RIBBON_K_PRM, 0, 2, PANEL_HEAT_RESIN, 42},
      {RIBBON_K_PRM, 0, 1, PANEL_HEAT_DYE, 32},      // a resin-only side
      {RIBBON_K_PRM, kBackOnly, 1, PANEL_HEAT_RESIN, 42},
      {RIBBON_K_PRM, kBackOnly, 2, PANEL_HEAT_RESIN, 32},
      {RIBBON_YMC, 0, 1, PANEL_HEAT_RESIN, 11},      // no resin panel
      {RIBBON_YMCK, kSplit, 1, PANEL_HEAT_RESIN, 11},  // split front has no K
      {RIBBON_YMCK, kSplit, 2, PANEL_HEAT_DYE, 42},    // the split-off K alone on the back
      {RIBBON_YMCK, kSplit | kBackOnly, 2, PANEL_HEAT_RESIN, 32},
  };
  for (const auto &c : kCases) {
    CARD_DEVMODE dm = Make(c.iRibbon, c.dwOptions);
    EXPECT_EQ(c.iHeat, PanelHeatOf(&dm, c.iSide, c.iClass))
        << "ribbon " << c.iRibbon << " options " << c.dwOptions << " side " << c.iSide << " class " << c.iClass;
  }
}

TEST_F(PanelHeat, ClampedToTheRecordRange) {
  CARD_DEVMODE dm = Make(RIBBON_YMCKI, 0);
  dm.dmPrivate.sIntensity = 150;
  dm.dmPrivate.iOverlayHeat = -1000;
  dm.dmPrivate.iResinHeatFront[2] = 0x7FFFFFFF;
  // Each class clamps to -99..99: intensity 150 gives 99, overlay -1000 gives -99, and the largest
  // LONG gives 99.
  EXPECT_EQ(99, PanelHeatOf(&dm, 1, PANEL_HEAT_DYE));
  EXPECT_EQ(-99, PanelHeatOf(&dm, 1, PANEL_HEAT_OVERLAY));
  EXPECT_EQ(99, PanelHeatOf(&dm, 1, PANEL_HEAT_RESIN));
  // Side 3 is neither front nor back and gives 0.
  EXPECT_EQ(0, PanelHeatOf(&dm, 3, PANEL_HEAT_RESIN));
}

}  // namespace
