/*
 * Checks the ribbon and laminate helpers against fixed expectations: panel counts by ribbon, panel
 * mask, side and page, colour panels per side, resin-K counts, the mapping between ribbon codes
 * and printer types, and laminate codes. Each test builds a CARD_DEVMODE with MakeDevmode. The
 * panel-count test takes a row of kCountTable, parses it into COUNTS, and adds up the columns a
 * mask selects with ExpectedForMask. The split columns are used only on a two-sided card, and a
 * one-sided card's back counts are all zero.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "media.h"
#include "ribbon.h"

namespace {

// The capability word is always CARD_CAPS_B and the split is the only device option set, so a test
// that needs another capability changes the result afterwards.
CARD_DEVMODE MakeDevmode(LONG iRibbon, bool fDuplex, bool fSplit) {
  CARD_DEVMODE dm{};
  dm.dmPublic.dmDuplex = fDuplex ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
  dm.dmPrivate.dwCapsB = CARD_CAPS_B;
  dm.dmPrivate.dwDeviceOptions = fSplit ? RIBBON_OPTION_SPLIT : 0;
  dm.dmPrivate.iRibbonType = iRibbon;
  return dm;
}

// print / dye / resin / overlay / H / F / I of one side.
struct COUNTS {
  LONG a[7];
};

// A row that doesn't yield seven numbers fails the test but is still returned, with its unread
// columns at zero.
COUNTS Parse(const char *psz) {
  COUNTS c{};
  EXPECT_EQ(7, sscanf(psz, "%d/%d/%d/%d/%d/%d/%d", &c.a[0], &c.a[1], &c.a[2], &c.a[3], &c.a[4], &c.a[5], &c.a[6]));
  return c;
}

// Single-bit masks pick one column, and mask 16 always counts 0. Mask 3 is not masks 1 and 2
// added: it sums print, overlay, H, F and I, so "4/3/1/0/1/0/0" gives 4 + 0 + 1 + 0 + 0 = 5, while
// masks 1 and 2 alone give 4 and 0. A mask missing from the switch fails the test and yields -1.
LONG ExpectedForMask(const COUNTS &c, LONG iMask) {
  switch (iMask) {
    case 1: return c.a[0];
    case 4: return c.a[1];
    case 8: return c.a[2];
    case 2: return c.a[3];
    case 32: return c.a[4];
    case 64: return c.a[5];
    case 128: return c.a[6];
    case 16: return 0;
    case 3: return c.a[0] + c.a[3] + c.a[4] + c.a[5] + c.a[6];
    case 65: return c.a[0] + c.a[5];
    case 192: return c.a[5] + c.a[6];
    case 193: return c.a[0] + c.a[5] + c.a[6];
  }
  ADD_FAILURE() << "mask " << iMask;
  return -1;
}

// One side without split, split front, split back.
const char *const kCountTable[7][3] = {
    {"3/3/0/0/0/0/0", "3/3/0/0/0/0/0", "3/3/0/0/0/0/0"},
    {"4/3/1/0/0/0/0", "3/3/0/0/0/0/0", "1/0/1/0/0/0/0"},
    {"4/3/1/0/0/0/0", "4/3/1/0/0/0/0", "1/0/1/0/0/0/0"},
    {"4/3/1/0/1/0/0", "4/3/1/0/1/0/0", "4/3/1/0/1/0/0"},
    {"4/3/1/0/0/0/1", "3/3/0/0/0/0/1", "1/0/1/0/0/0/1"},
    {"4/3/1/0/0/0/1", "4/3/1/0/0/0/1", "1/0/1/0/0/0/1"},
    {"1/0/1/0/0/0/0", "1/0/1/0/0/0/0", "1/0/1/0/0/0/0"},
};

const LONG kMasks[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 65, 192, 193};

TEST(RibbonCountPanels, FullTableForEveryRibbonDuplexSplitAndSide) {
  for (LONG iRibbon = 0; iRibbon <= 6; ++iRibbon) {
    for (bool fDuplex : {false, true}) {
      for (bool fSplit : {false, true}) {
        CARD_DEVMODE dm = MakeDevmode(iRibbon, fDuplex, fSplit);
        // The split needs a two-sided card (dmDuplex not 1).
        bool fSplitApplies = fSplit && fDuplex;
        // Columns 1 and 2 are read only when the split applies. For example, ribbon 1 two-sided
        // with the split counts print 3 on the front and 1 on the back. A one-sided card reads
        // column 0 for the front and counts nothing on the back, even with fSplit set.
        COUNTS front = Parse(kCountTable[iRibbon][fSplitApplies ? 1 : 0]);
        COUNTS back = fDuplex ? Parse(kCountTable[iRibbon][fSplitApplies ? 2 : 0]) : COUNTS{};
        for (LONG iMask : kMasks) {
          SCOPED_TRACE(::testing::Message() << "ribbon " << iRibbon << " duplex " << fDuplex << " split " << fSplit
                                            << " mask " << iMask);
          LONG cFront = ExpectedForMask(front, iMask);
          LONG cBack = ExpectedForMask(back, iMask);
          EXPECT_EQ(cFront, RibbonCountPanels(&dm, iMask, RIBBON_SIDE_FRONT));
          EXPECT_EQ(cBack, RibbonCountPanels(&dm, iMask, RIBBON_SIDE_BACK));
          EXPECT_EQ(cFront + cBack, RibbonCountPanels(&dm, iMask, RIBBON_SIDE_BOTH));
          // The user-interface library asks side 4 with page 0: the front.
          EXPECT_EQ(cFront, RibbonCountPanels(&dm, iMask, RIBBON_SIDE_OF_PAGE, 0));
          // Odd pages go to the back on a two-sided card and fall on the front otherwise; page 2
          // is the front again.
          EXPECT_EQ(fDuplex ? cBack : cFront, RibbonCountPanels(&dm, iMask, RIBBON_SIDE_OF_PAGE, 1));
          EXPECT_EQ(cFront, RibbonCountPanels(&dm, iMask, RIBBON_SIDE_OF_PAGE, 2));
        }
      }
    }
  }
}

TEST(RibbonCountPanels, PrinterWithoutDuplexCountsTheFrontOnly) {
  CARD_DEVMODE dm = MakeDevmode(RIBBON_YMCK, true, true);
  // Only the capability bit is cleared, so the device mode still asks for duplex and split.
  dm.dmPrivate.dwCapsB &= ~RIBBON_CAPSB_DUPLEX;
  EXPECT_EQ(0, RibbonCountPanels(&dm, PANEL_PRINT, RIBBON_SIDE_BACK));
  EXPECT_EQ(3, RibbonCountPanels(&dm, PANEL_PRINT, RIBBON_SIDE_BOTH));
  // The split still sends odd pages to the back, which then prints nothing.
  EXPECT_EQ(0, RibbonCountPanels(&dm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, 1));
  // A ribbon without K to split keeps every page on the front.
  dm.dmPrivate.iRibbonType = RIBBON_YMCKH;
  EXPECT_EQ(4, RibbonCountPanels(&dm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, 1));
}

TEST(RibbonCountPanels, OutsideInputsCountNothing) {
  CARD_DEVMODE dm = MakeDevmode(7, true, false);
  EXPECT_EQ(0, RibbonCountPanels(&dm, PANEL_PRINT, RIBBON_SIDE_FRONT));
  dm.dmPrivate.iRibbonType = RIBBON_K_STD;
  EXPECT_EQ(0, RibbonCountPanels(&dm, PANEL_PRINT, RIBBON_SIDE_FRONT));
  dm.dmPrivate.iRibbonType = RIBBON_YMCK;
  EXPECT_EQ(0, RibbonCountPanels(&dm, PANEL_PRINT, 5));
  EXPECT_EQ(0, RibbonCountPanels(&dm, PANEL_PRINT, 0));
  EXPECT_EQ(0, RibbonCountPanels(nullptr, PANEL_PRINT, RIBBON_SIDE_FRONT));
}

TEST(RibbonHasColorPanels, SidesAndBoth) {
  CARD_DEVMODE dm = MakeDevmode(RIBBON_YMCK, true, true);
  EXPECT_TRUE(RibbonHasColorPanels(&dm, RIBBON_SIDE_FRONT));
  // The split leaves the back of a two-sided YMCK card with no colour panel, so page 1 is false as
  // well. A K_PRM ribbon has colour on neither side.
  EXPECT_FALSE(RibbonHasColorPanels(&dm, RIBBON_SIDE_BACK));
  EXPECT_TRUE(RibbonHasColorPanels(&dm, RIBBON_SIDE_BOTH));
  EXPECT_FALSE(RibbonHasColorPanels(&dm, RIBBON_SIDE_OF_PAGE, 1));
  dm.dmPrivate.iRibbonType = RIBBON_K_PRM;
  EXPECT_FALSE(RibbonHasColorPanels(&dm, RIBBON_SIDE_BOTH));
}

TEST(RibbonColumns, ResinKAndResinKind) {
  // Only ribbon code 0 has no resin kind. An out-of-range code such as -3 counts no resin K and
  // has kind -1.
  const LONG kResinK[7] = {0, 1, 2, 0, 1, 2, 0};
  const LONG kKind[7] = {-1, 2, 2, 2, 2, 2, 2};
  for (LONG iRibbon = 0; iRibbon <= 6; ++iRibbon) {
    CARD_DEVMODE dm = MakeDevmode(iRibbon, true, true);
    EXPECT_EQ(kResinK[iRibbon], RibbonCountResinK(&dm)) << iRibbon;
    EXPECT_EQ(kKind[iRibbon], RibbonGetResinKind(&dm)) << iRibbon;
  }
  CARD_DEVMODE dm = MakeDevmode(-3, true, true);
  EXPECT_EQ(0, RibbonCountResinK(&dm));
  EXPECT_EQ(-1, RibbonGetResinKind(&dm));
}

TEST(RibbonPrinterType, BothDirections) {
  struct {
    LONG iCode, iType;
  } const kPairs[] = {
      {0, 10},   {1, 18},   {2, 6},    {3, 11},   {4, 15},   {5, 16},   {6, 2},
      {-2, 3},   {-4, 4},   {-6, 9},   {-7, 12},  {-8, 7},   {-9, 8},   {-12, 5},
      {-13, 19}, {-14, 22}, {-15, 20}, {-16, 13}, {-18, 14}, {-19, 21},
  };
  for (const auto &p : kPairs) {
    EXPECT_EQ(p.iCode, RibbonFromPrinterType(p.iType)) << p.iType;
    // Negative codes are checked from printer type to code only. Setting RIBBON_OPTION_NO_PRINT
    // makes any code report type 0, and type 0 maps back to -1 below.
    if (p.iCode >= 0) {
      CARD_DEVMODE dm = MakeDevmode(p.iCode, false, false);
      EXPECT_EQ(p.iType, RibbonToPrinterType(&dm)) << p.iCode;
      dm.dmPrivate.dwDeviceOptions |= RIBBON_OPTION_NO_PRINT;
      EXPECT_EQ(0, RibbonToPrinterType(&dm)) << p.iCode;
    }
  }
  for (LONG iType : {0, 1, 17, 23, 24, 1000, -1, -10, static_cast<LONG>(0x80000000u)})
    EXPECT_EQ(-1, RibbonFromPrinterType(iType)) << iType;
}

TEST(Laminate, TypeToIndexAndCodeOfSide) {
  struct {
    LONG iIn, iOut;
  } const kToIndex[] = {{0, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {-1, 6}, {1, -1}, {2, -1}, {8, -1}, {-2, -1}};
  // Types 0 and 3 to 7 map to indexes 0 to 5, and type -1 maps to index 6. Types 1, 2, 8 and -2
  // have no index.
  for (const auto &c : kToIndex) EXPECT_EQ(c.iOut, LaminateTypeToIndex(c.iIn)) << c.iIn;

  // kCode maps a stored index back to a laminate code, and indexes 6 and 7 both give -1. The back
  // holds 7 - iType so the two sides differ in each round: round 2 checks front 2 → 4 and back 5 →
  // 7. Side 2 gives -1.
  const LONG kCode[] = {0, 3, 4, 5, 6, 7, -1, -1};
  for (LONG iType = 0; iType < 8; ++iType) {
    CARD_DEVMODE dm{};
    dm.dmPrivate.iLamTypeFront = iType;
    dm.dmPrivate.iLamTypeBack = 7 - iType;
    EXPECT_EQ(kCode[iType], LaminateCodeOfSide(&dm, 0)) << iType;
    EXPECT_EQ(kCode[7 - iType], LaminateCodeOfSide(&dm, 1)) << iType;
    EXPECT_EQ(-1, LaminateCodeOfSide(&dm, 2));
  }
  CARD_DEVMODE dm{};
  dm.dmPrivate.iLamTypeFront = -1;
  EXPECT_EQ(-1, LaminateCodeOfSide(&dm, 0));
}

}  // namespace
