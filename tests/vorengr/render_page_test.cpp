// The rendering loop: print order of each side and orientation, the shift,
// clipping, whole white pages, the K threshold and the inhibit mask line.
#include "render.h"

#include <stdlib.h>

#include "color.h"
#include "separate.h"
#include "vorengr/panel_device_fixture.h"

namespace {

class RenderTest : public PanelDevice {
 protected:
  void TearDown() override {
    DropSurfaces();
    PanelDevice::TearDown();
  }
  void DropSurfaces() {
    if (hCard) EngDeleteSurface(hCard);
    if (hMask) EngDeleteSurface(hMask);
    hCard = hMask = nullptr;
    if (pdev) pdev->hsurfInhibitMask = nullptr;
  }
  // A white engine bitmap of cx x cy dots (bottom-up, as the card surface is)
  // that fills the card: no imageable margin, shift 768 - dots of a line.
  void Surface(LONG cx, LONG cy) {
    if (hCard) EngDeleteSurface(hCard);
    hCard = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_32BPP, 0, nullptr));
    ASSERT_NE(hCard, nullptr);
    SURFOBJ *p = EngLockSurface(hCard);
    so = *p;
    EngUnlockSurface(p);
    so.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
    for (LONG y = 0; y < cy; y++)
      for (LONG x = 0; x < cx; x++) Px(x, y) = SEP_WHITE;
    pdev->hsurfCard = hCard;
    pdev->rcPrintable = RECTL{0, 0, cx, cy};
    if (PdevIsLandscape(&pdev->dm)) pdev->rcPrintable = RECTL{0, 0, cy, cx};
    pdev->rcImageable = pdev->rcPrintable;
    pdev->cxCard = static_cast<DWORD>(pdev->rcPrintable.right);
  }
  DWORD &Px(LONG x, LONG y) {
    return reinterpret_cast<DWORD *>(static_cast<BYTE *>(so.pvScan0) + static_cast<LONG_PTR>(y) * so.lDelta)[x];
  }
  void Dark(LONG x, LONG y) { Px(x, y) = 0; }
  void Landscape() {
    pdev->dm.dmPublic.dmFields |= DM_ORIENTATION;
    pdev->dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  }
  // A 1-bpp inhibit mask, white (or all black) but for the black pixels given.
  void Mask(LONG cx, LONG cy, std::vector<std::pair<LONG, LONG>> black, bool allBlack = false) {
    hMask = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_1BPP, 0, nullptr));
    ASSERT_NE(hMask, nullptr);
    SURFOBJ *p = EngLockSurface(hMask);
    for (LONG y = 0; y < cy; y++)
      memset(static_cast<BYTE *>(p->pvScan0) + static_cast<LONG_PTR>(y) * p->lDelta, allBlack ? 0 : 0xFF,
             static_cast<size_t>(labs(p->lDelta)));
    for (auto [x, y] : black) {
      BYTE *row = static_cast<BYTE *>(p->pvScan0) + static_cast<LONG_PTR>(y) * p->lDelta;
      row[x >> 3] = static_cast<BYTE>(row[x >> 3] & ~(0x80 >> (x & 7)));
    }
    EngUnlockSurface(p);
    pdev->hsurfInhibitMask = hMask;
    maskLine.assign(PANEL_LINE_DOTS, 0);
    pdev->wbInhibitLine = WORK_BUFFER{1, PANEL_LINE_DOTS * 4, maskLine.data()};
  }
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
  // History bytes of the I panel (position 4 of YMCKI, its own state block).
  std::vector<BYTE> IHistory(LONG dots) { return std::vector<BYTE>(StateBlock(4) + 1, StateBlock(4) + 1 + dots); }

  SURFOBJ so{};
  HSURF hCard = nullptr, hMask = nullptr;
  std::vector<DWORD> maskLine;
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
      {"two-sided front", DMDUP_VERTICAL, 0, false, 0, {2, 1}},
      {"two-sided back", DMDUP_VERTICAL, 0, false, 1, {6 - 1 - 2, 8 - 1 - 1}},
      {"two-sided back rotated", DMDUP_VERTICAL, 0x40000000, false, 1, {2, 1}},
      {"two-sided back, front rotation only", DMDUP_VERTICAL, 0x100, false, 1, {6 - 1 - 2, 8 - 1 - 1}},
      {"landscape", DMDUP_SIMPLEX, 0, true, 0, {1, 6 - 1 - 2}},
      {"landscape rotated", DMDUP_SIMPLEX, 0x100, true, 0, {8 - 1 - 1, 2}},
      {"landscape two-sided back: inverted once", DMDUP_VERTICAL, 0, true, 1, {1, 6 - 1 - 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Make(RIBBON_K_PRM, c.duplex, 0, c.page);
    pdev->dm.dmPrivate.dwOptions = c.options;
    if (c.landscape) Landscape();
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

TEST_F(RenderTest, ShiftPlacesTheImageDots) {
  // Card 16 dots wide, imageable left 2, offset 0: shift 768 + 2 - 16 = 754.
  Make(RIBBON_YMC, DMDUP_SIMPLEX, 0, 0);
  Surface(10, 2);
  pdev->cxCard = 16;
  pdev->rcImageable.left = 2;
  Px(0, 0) = 0x00FFFF00u;  // cyan ink only: C = 255 at the first image dot
  RENDER_PAGE page;
  ASSERT_TRUE(RenderPageSetup(pdev.get(), &so, &page));
  EXPECT_EQ(page.iShift, 754);
  ASSERT_TRUE(SeparateLine(pdev.get(), &Px(0, 0), page.cDots, page.iShift, 0, page.dwKThreshold));
  // Margin of 754 - 2 = 752 bytes: fill 1 (fill and last both 0 made different), last 0, then fill.
  EXPECT_EQ(Dots(2)[0], 1);
  EXPECT_EQ(Dots(2)[1], 0);
  EXPECT_EQ(Dots(2)[751], 1);
  EXPECT_EQ(Dots(2)[752], 0);
  EXPECT_EQ(Dots(2)[753], 0);
  EXPECT_EQ(Dots(2)[754], 255);
  EXPECT_EQ(Dots(0)[754], 0);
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

  // Rotated, the line starts at the right edge: dot 790 is the 10th in print order, 767 beyond 768.
  Make(RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0);
  pdev->dm.dmPrivate.dwOptions = 0x100;
  Surface(800, 2);
  pdev->cxCard = 768;
  Dark(790, 1);
  Dark(20, 0);
  ASSERT_TRUE(RenderCardPage(&so));
  EXPECT_EQ(Printed(2, 768), (std::pair<LONG, LONG>{0, 9}));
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

TEST_F(RenderTest, KThresholdGoesThroughTheColourTables) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  DWORD t = 0;
  ASSERT_TRUE(RenderKThreshold(pdev.get(), &t));
  EXPECT_EQ(t, 0x00020202u) << "no tables: RGB (2, 2, 2)";

  // Base 64: ink 253 becomes 253 x 64 >> 7 = 126, the colour 255 - 126 = 129.
  // Base 255: 253 x 255 = 64515 reads as at least 32768, ink 255, colour 0, raised to 2.
  const struct {
    SHORT base;
    DWORD expect;
  } cases[] = {{64, 0x00818181u}, {255, 0x00020202u}};
  std::vector<WORD> curve(256, 0);
  for (const auto &c : cases) {
    COLOR_ADJUST_RECORD rec{};
    rec.sBase[0] = rec.sBase[1] = rec.sBase[2] = c.base;
    COLOR_TABLES tables{};
    ASSERT_TRUE(ClrTablesBuild(&rec, curve.data(), &tables));
    pdev->ctx.pColorTables = &tables;
    ASSERT_TRUE(RenderKThreshold(pdev.get(), &t));
    EXPECT_EQ(t, c.expect) << c.base;
    pdev->ctx.pColorTables = nullptr;
  }
}

TEST_F(RenderTest, InhibitMaskMarksTheIPanelInTheMasksOwnOrder) {
  // Marked on line l: history 32, halved on each later line; never-marked dots stay 0.
  const struct {
    const char *name;
    bool landscape;
    DWORD options;
    std::pair<LONG, LONG> black;  // mask pixel (x, y)
    LONG line, dot, lines, dots;
  } cases[] = {
      {"portrait: row by line, left to right", false, 0, {3, 2}, 2, 3, 6, 8},
      {"rotated portrait reads the mask the same way", false, 0x100, {3, 2}, 2, 3, 6, 8},
      {"landscape: column by line, bottom row first", true, 0, {3, 1}, 3, 6 - 1 - 1, 8, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
    pdev->dm.dmPrivate.dwOptions = c.options;
    if (c.landscape) Landscape();
    Surface(8, 6);
    Mask(8, 6, {c.black});
    ASSERT_TRUE(RenderCardPage(&so));
    std::vector<BYTE> expect(static_cast<size_t>(c.dots), 0);
    expect[static_cast<size_t>(c.dot)] = static_cast<BYTE>(32 >> (c.lines - 1 - c.line));
    EXPECT_EQ(IHistory(c.dots), expect);
    EXPECT_EQ(pdev->PanelLines.aSlot[4].cBlankLines, static_cast<DWORD>(c.lines - 1));
    ASSERT_TRUE(FlushPanelLines(pdev.get()));
    EXPECT_GT(StoreLength(Store(4)), 0u);
    TearDown();
  }
}

TEST_F(RenderTest, LinesPastTheMaskMarkNothing) {
  // A black mask of 5 x 3 under a page of 8 x 6: lines 0..2 mark dots 0..4,
  // whose history runs 32, 48, 56, then 28, 14, 7.
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  Surface(8, 6);
  Mask(5, 3, {}, true);
  ASSERT_TRUE(RenderCardPage(&so));
  EXPECT_EQ(IHistory(8), (std::vector<BYTE>{7, 7, 7, 7, 7, 0, 0, 0}));
  EXPECT_EQ(pdev->PanelLines.aSlot[4].cBlankLines, 3u);
}

TEST_F(RenderTest, InhibitLineFallsBackToTheMaskRowBuffer) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  Surface(8, 6);
  Mask(8, 6, {{0, 0}});
  pdev->wbInhibitLine = WORK_BUFFER{};
  std::vector<BYTE> row(8 * 4, 0);
  pdev->pMaskRow = row.data();
  pdev->cbMaskRow = static_cast<DWORD>(row.size());
  ASSERT_TRUE(RenderCardPage(&so));
  EXPECT_EQ(IHistory(1)[0], 32 >> 5);

  pdev->cbMaskRow = 7 * 4;  // shorter than a line
  SetLastError(0);
  EXPECT_FALSE(RenderCardPage(&so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  pdev->pMaskRow = nullptr;
  pdev->cbMaskRow = 0;
}

TEST_F(RenderTest, PrintingDisabledWritesNoPanelLineAtAll) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, RIBBON_OPTION_NO_PRINT, 0);
  Surface(8, 6);
  Dark(2, 2);
  Mask(8, 6, {}, true);
  ASSERT_TRUE(RenderCardPage(&so));
  EXPECT_EQ(IHistory(8), std::vector<BYTE>(8, 0)) << "no I line either";
  for (DWORD p = 0; p < 5; p++) EXPECT_EQ(pdev->PanelLines.aSlot[p].cBlankLines, 0u) << p;
  ASSERT_TRUE(FlushPanelLines(pdev.get()));
  for (DWORD i = 0; i < cStores; i++) EXPECT_EQ(StoreLength(Store(i)), 0u) << i;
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
  SetLastError(0);
  EXPECT_FALSE(RenderCardPage(&so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  // A rotated page needs the gather buffer.
  Surface(8, 6);
  pdev->dm.dmPrivate.dwOptions = 0x100;
  pdev->wbLine = WORK_BUFFER{};
  SetLastError(0);
  EXPECT_FALSE(RenderCardPage(&so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  // A printable area larger than the surface is walked only as far as the surface goes.
  Make(RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0);
  Surface(8, 6);
  pdev->rcPrintable = RECTL{0, 0, 20, 30};
  ASSERT_TRUE(RenderCardPage(&so));
  EXPECT_EQ(pdev->dwLineCounter, 6u);
}

}  // namespace
