// The rendering loop: print order of each side and orientation, the shift,
// clipping and whole white pages.
#include "render.h"

#include "separate.h"
#include "vorengr/panel_device_fixture.h"

namespace {

class RenderTest : public PanelDevice {
 protected:
  // A white card surface of cx x cy dots that fills the card (no imageable margin).
  void Surface(LONG cx, LONG cy) {
    pixels.assign(static_cast<size_t>(cx) * cy, SEP_WHITE);
    so = SURFOBJ{};
    so.hsurf = reinterpret_cast<HSURF>(0x5150);
    so.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
    so.sizlBitmap = SIZEL{cx, cy};
    so.pvBits = so.pvScan0 = pixels.data();
    so.lDelta = cx * 4;
    so.iBitmapFormat = BMF_32BPP;
    so.iType = STYPE_BITMAP;
    pdev->hsurfCard = so.hsurf;
    pdev->rcPrintable = RECTL{0, 0, cx, cy};
    pdev->rcImageable = RECTL{0, 0, cx, cy};
    pdev->cxCard = static_cast<DWORD>(PdevIsLandscape(&pdev->dm) ? cy : cx);
  }
  void Dark(LONG x, LONG y) { pixels[static_cast<size_t>(y) * so.sizlBitmap.cx + x] = 0; }
  // Resin history of the single resin panel: bit (lines - 1 - l) of dot i is line l.
  bool On(LONG line, LONG dot, LONG lines) { return (StateBlock(0)[dot + 1] >> (lines - 1 - line)) & 1; }
  // The one (line, dot) that printed, or (-1, -1).
  std::pair<LONG, LONG> Printed(LONG lines, LONG dots) {
    std::pair<LONG, LONG> found{-1, -1};
    for (LONG l = 0; l < lines; l++)
      for (LONG i = 0; i < dots; i++)
        if (On(l, i, lines)) {
          EXPECT_EQ(found.first, -1) << "more than one dot printed";
          found = {l, i};
        }
    return found;
  }

  std::vector<DWORD> pixels;
  SURFOBJ so{};
};

TEST_F(RenderTest, PrintOrderOfEachSide) {
  // A surface of 8 x 6 with one dark pixel at (1, 2); a K ribbon shows each printed dot in its history.
  const struct {
    const char *name;
    SHORT duplex;
    DWORD options;
    bool landscape;
    DWORD page;
    std::pair<LONG, LONG> at;  // (line, dot)
  } cases[] = {
      {"portrait front", DMDUP_SIMPLEX, 0, false, 0, {2, 1}},
      {"portrait front rotated", DMDUP_SIMPLEX, 0x100, false, 0, {6 - 1 - 2, 8 - 1 - 1}},
      {"two-sided back", DMDUP_VERTICAL, 0, false, 1, {6 - 1 - 2, 8 - 1 - 1}},
      {"two-sided back rotated", DMDUP_VERTICAL, 0x40000000, false, 1, {2, 1}},
      {"landscape", DMDUP_SIMPLEX, 0, true, 0, {1, 6 - 1 - 2}},
      {"landscape rotated", DMDUP_SIMPLEX, 0x100, true, 0, {8 - 1 - 1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Make(RIBBON_K_PRM, c.duplex, 0, c.page);
    pdev->dm.dmPrivate.dwOptions = c.options;
    if (c.landscape) {
      pdev->dm.dmPublic.dmFields |= DM_ORIENTATION;
      pdev->dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    }
    Surface(8, 6);
    Dark(1, 2);
    ASSERT_TRUE(RenderCardPage(&so));
    const LONG lines = c.landscape ? 8 : 6, dots = c.landscape ? 6 : 8;
    EXPECT_EQ(pdev->dwLineCounter, static_cast<DWORD>(lines));
    EXPECT_EQ(Printed(lines, dots), c.at);
    TearDown();
  }
}

TEST_F(RenderTest, LineShiftIsClamped) {
  Make(RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0);
  Surface(638, 4);
  EXPECT_EQ(LineShift(pdev.get()), 130);
  pdev->rcImageable.left = 12;
  pdev->dm.dmPrivate.iImageOffsetV = -2;
  EXPECT_EQ(LineShift(pdev.get()), 140);
  pdev->dm.dmPrivate.iImageOffsetV = -1000;
  EXPECT_EQ(LineShift(pdev.get()), 0);
  pdev->dm.dmPrivate.iImageOffsetV = 1000;
  EXPECT_EQ(LineShift(pdev.get()), 768);
}

TEST_F(RenderTest, WideLinesUseTheirFirst768DotsInPrintOrder) {
  Make(RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0);
  Surface(800, 2);
  pdev->cxCard = 768;  // shift 0
  Dark(767, 0);
  Dark(790, 1);  // past the print head: never printed
  ASSERT_TRUE(RenderCardPage(&so));
  EXPECT_EQ(Printed(2, 768), (std::pair<LONG, LONG>{0, 767}));
  EXPECT_EQ(StateBlock(0)[768 + 1], 0);
}

TEST_F(RenderTest, WhiteCardLeavesNoPanelRecords) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  Surface(40, 12);
  ASSERT_TRUE(RenderCardPage(&so));
  ASSERT_TRUE(FlushPanelLines(pdev.get()));
  for (DWORD i = 0; i < cStores; i++) EXPECT_EQ(StoreLength(Store(i)), 0u) << i;
  EXPECT_TRUE(PanelStoresEmpty(pdev.get(), 0));
}

TEST_F(RenderTest, InkedCardFillsItsPanels) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  pdev->dm.dmPrivate.dwAreaFlags = 0x4;  // resin K over the whole card
  Surface(40, 12);
  for (LONG y = 4; y < 8; y++) Dark(10, y);
  ASSERT_TRUE(RenderCardPage(&so));
  ASSERT_TRUE(FlushPanelLines(pdev.get()));
  for (DWORD i = 0; i < 4; i++) EXPECT_GT(StoreLength(Store(i)), 0u) << "panel " << i;
  EXPECT_EQ(StoreLength(Store(4)), 0u) << "no inhibit mask: no I panel";
  EXPECT_FALSE(PanelStoresEmpty(pdev.get(), 0));
}

TEST_F(RenderTest, InhibitMaskMarksItsBlackPixels) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  Surface(8, 6);
  HSURF hMask = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 6}, 0, BMF_1BPP, 0, nullptr));
  ASSERT_NE(hMask, nullptr);
  SURFOBJ *pso = EngLockSurface(hMask);
  ASSERT_NE(pso, nullptr);
  for (LONG y = 0; y < 6; y++) memset(static_cast<BYTE *>(pso->pvScan0) + y * pso->lDelta, 0xFF, 1);
  static_cast<BYTE *>(pso->pvScan0)[2 * pso->lDelta] &= static_cast<BYTE>(~(0x80 >> 3));  // black at (3, 2)
  EngUnlockSurface(pso);
  std::vector<DWORD> maskLine(8);
  pdev->hsurfInhibitMask = hMask;
  pdev->wbInhibitLine = WORK_BUFFER{1, 8 * 4, maskLine.data()};

  ASSERT_TRUE(RenderCardPage(&so));
  // The I panel (position 4, its own state block) halves the history of a
  // marked dot on each later line: 32 on line 2, then 16, 8, 4.
  for (LONG x = 0; x < 8; x++) EXPECT_EQ(StateBlock(4)[x + 1], x == 3 ? 4 : 0) << x;
  EXPECT_EQ(pdev->PanelLines.aSlot[4].cBlankLines, 5u) << "one line of six was marked";
  pdev->hsurfInhibitMask = nullptr;
  EngDeleteSurface(hMask);
}

TEST_F(RenderTest, ForeignOrEmptySurfacesAreRefused) {
  Make(RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0);
  Surface(8, 6);
  so.hsurf = reinterpret_cast<HSURF>(0x7777);
  SetLastError(0);
  EXPECT_FALSE(RenderCardPage(&so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  Surface(8, 6);
  pdev->rcPrintable = RECTL{0, 0, 8, 0};
  SetLastError(0);
  EXPECT_FALSE(RenderCardPage(&so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  Surface(8, 6);
  so.iBitmapFormat = BMF_1BPP;
  EXPECT_FALSE(RenderCardPage(&so));

  // A rotated page needs the gather buffer.
  Surface(8, 6);
  pdev->dm.dmPrivate.dwOptions = 0x100;
  pdev->wbLine = WORK_BUFFER{};
  SetLastError(0);
  EXPECT_FALSE(RenderCardPage(&so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
