// Panel lines and panel stores on a device: positions, store sides and the I line.
#include "vorengr/panel_device_fixture.h"

namespace {

TEST_F(PanelDevice, InhibitPositionFollowsThePrintPanels) {
  const struct {
    LONG ribbon;
    SHORT duplex;
    DWORD options;
    DWORD page;
    LONG position;
  } cases[] = {
      {RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0, 4},
      {RIBBON_YMCKI, DMDUP_VERTICAL, 0, 1, 4},
      {RIBBON_YMCKI, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 0, 3},  // Y, M, C, I
      {RIBBON_YMCKI, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 1, 1},  // K, I
      {RIBBON_YMCKIKI, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 0, 4},
      {RIBBON_YMCKIKI, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 1, 1},
      {RIBBON_YMCK, DMDUP_SIMPLEX, 0, 0, -1},
      {RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0, -1},
  };
  for (const auto &c : cases) {
    // Make and TearDown run per case, so each ribbon gets fresh slots and stores.
    Make(c.ribbon, c.duplex, c.options, c.page);
    EXPECT_EQ(HtInhibitPosition(pdev.get()), c.position) << c.ribbon << " page " << c.page;
    TearDown();
  }
}

TEST_F(PanelDevice, SplitBackKeepsTheResinHistoryApartFromTheInhibitLine) {
  Make(RIBBON_YMCKI, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 1);
  ASSERT_EQ(cStores, 6u);  // front Y, M, C, I; back K, I
  std::vector<DWORD> mask(8, 0xFF000000u);
  std::vector<DWORD> line(8, 0x00FFFFFFu);
  line[2] = 0;  // one black dot
  pdev->dwLineCounter = 0;
  ASSERT_TRUE(InhibitPanelLine(pdev.get(), mask.data(), 8, 0));
  ASSERT_TRUE(ResinDither(pdev.get(), line.data(), 8, 0, 0));
  for (LONG x = 0; x < 8; x++) {
    EXPECT_EQ(StateBlock(0)[x + 1], x == 2 ? 1 : 0) << "K history at " << x;
    EXPECT_EQ(StateBlock(1)[x + 1], 32) << "I history at " << x;
  }
  EXPECT_EQ(pdev->PanelLines.aSlot[0].cbLine, static_cast<DWORD>(PANEL_LINE_RAW_LENGTH));
  EXPECT_EQ(pdev->PanelLines.aSlot[1].cbLine, static_cast<DWORD>(PANEL_LINE_RAW_LENGTH));
  EXPECT_EQ(pdev->PanelLines.aSlot[0].cBlankLines, 0u);
  EXPECT_EQ(pdev->PanelLines.aSlot[1].cBlankLines, 0u);

  ASSERT_TRUE(CodePanelLines(pdev.get()));
  ASSERT_TRUE(StorePanelLines(pdev.get()));
  pdev->dwLineCounter = 1;
  ASSERT_TRUE(FlushPanelLines(pdev.get()));
  for (DWORD i = 0; i < 4; i++) EXPECT_EQ(StoreLength(Store(i)), 0u) << "front store " << i;
  EXPECT_GT(StoreLength(Store(4)), 0u);
  EXPECT_GT(StoreLength(Store(5)), 0u);
  EXPECT_TRUE(PanelStoresEmpty(pdev.get(), 0));
  EXPECT_FALSE(PanelStoresEmpty(pdev.get(), 1));
}

TEST_F(PanelDevice, UnmarkedInhibitPageLeavesAnEmptyIPanel) {
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  std::vector<DWORD> mask(20, 0);
  for (DWORD n = 0; n < 3; n++) {
    pdev->dwLineCounter = n;
    ASSERT_TRUE(InhibitPanelLine(pdev.get(), mask.data(), 20, 0));
    ASSERT_TRUE(CodePanelLines(pdev.get()));
    ASSERT_TRUE(StorePanelLines(pdev.get()));
  }
  pdev->dwLineCounter = 3;
  ASSERT_TRUE(FlushPanelLines(pdev.get()));
  EXPECT_EQ(StoreLength(Store(4)), 0u);
  EXPECT_TRUE(PanelStoresEmpty(pdev.get(), 0));
}

TEST_F(PanelDevice, StoresOfTheSides) {
  Make(RIBBON_YMCKI, DMDUP_VERTICAL, 0, 1);
  ASSERT_EQ(cStores, 10u);
  for (DWORD i = 0; i < cStores; i++) Fill(i);
  // On page 1, which is the back, starting the page empties the back's five stores and keeps the
  // front's.
  ASSERT_TRUE(PanelStoresStartPage(pdev.get()));
  for (DWORD i = 0; i < 5; i++) EXPECT_EQ(StoreLength(Store(i)), 14u) << "front store " << i << " kept";
  EXPECT_TRUE(PanelStoresEmpty(pdev.get(), 1));
  EXPECT_FALSE(PanelStoresEmpty(pdev.get(), 0));

  SetLastError(0);
  // Only sides 0 and 1 exist.
  EXPECT_FALSE(PanelStoresEmpty(pdev.get(), 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  // A simplex card has no back panels: its back is empty by definition.
  TearDown();
  Make(RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0);
  Fill(0);
  EXPECT_TRUE(PanelStoresEmpty(pdev.get(), 1));
  EXPECT_FALSE(PanelStoresEmpty(pdev.get(), 0));
}

TEST_F(PanelDevice, NoAdmittedRibbonHasAnOverlay) {
  // The loop steps through every ribbon constant from RIBBON_YMC to RIBBON_K_PRM. Both sides of
  // each ribbon must refuse with ERROR_INVALID_DATA.
  for (LONG ribbon = RIBBON_YMC; ribbon <= RIBBON_K_PRM; ribbon++) {
    Make(ribbon, DMDUP_VERTICAL, 0, 0);
    for (LONG side : {0, 1}) {
      SetLastError(0);
      EXPECT_EQ(BuildOverlayPanel(pdev.get(), side), nullptr) << ribbon;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    TearDown();
  }
}

TEST_F(PanelDevice, FinishUsesTheDeviceMargin) {
  Make(RIBBON_YMC, DMDUP_SIMPLEX, 0, 0);
  pdev->rcImageable.left = 2;
  pdev->dm.dmPrivate.iImageOffsetV = 1;
  std::vector<BYTE> rec(PANEL_LINE_RECORD_SIZE, 0);
  // Ten dots at shift 6 on a zeroed record; only record bytes 8 to 13 are checked, against the
  // margin and the vertical offset set above.
  ASSERT_TRUE(FinishPanelLine(pdev.get(), rec.data(), 10, 6, FINISH_DYE_Y));
  EXPECT_EQ(std::vector<BYTE>(rec.begin() + 8, rec.begin() + 14), (std::vector<BYTE>{1, 0, 1, 0, 0, 0}));
}

// Refusal is checked twice. A zeroed signature fails each entry point, and once the signature is
// restored, an empty dither buffer still fails the resin dither.
TEST_F(PanelDevice, ABrokenDeviceIsRefused) {
  Make(RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0);
  pdev->dwSignature = 0;
  std::vector<DWORD> line(4, 0);
  SetLastError(0);
  EXPECT_FALSE(ResinDither(pdev.get(), line.data(), 4, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(CodePanelLines(pdev.get()));
  EXPECT_FALSE(FlushPanelLines(pdev.get()));
  pdev->dwSignature = CARD_PDEV_SIGNATURE;
  pdev->wbDither = WORK_BUFFER{};
  SetLastError(0);
  EXPECT_FALSE(ResinDither(pdev.get(), line.data(), 4, 0, 0)) << "no dither matrix";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
