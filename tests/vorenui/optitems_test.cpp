// The item tree: built only when the capability words ask for it, and the
// fields each item writes.
#include "optitems.h"

#include "sheet_fixture.h"

namespace {

class OptItems : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ctx_ = SheetContextCreate(printer_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ctx_->bMayChange = TRUE;
  }
  void TearDown() override {
    SheetContextDestroy(ctx_);
    SheetTest::TearDown();
  }
  // Applies one item to a fresh copy of the defaults after `prepare`.
  CARD_DEVMODE Apply(int id, LONG sel, const std::function<void(CARD_DEVMODE &)> &prepare = {}) {
    ctx_->dm = Defaults(kTestPrinter);
    if (prepare) prepare(ctx_->dm);
    OPTITEM items[2] = {};
    items[0].UserData = static_cast<ULONG_PTR>(id);
    items[0].Sel = sel;
    items[1].UserData = 58;  // the magnetic track whose format items show: track 2
    items[1].Sel = 1;
    EXPECT_EQ(ApplyOptItems(ctx_, items, 2, nullptr), OPTITEMS_CHANGED);
    return ctx_->dm;
  }
  SHEET_CONTEXT *ctx_ = nullptr;
};

TEST_F(OptItems, NoTreeWithThisBuildsCapabilities) {
  EXPECT_EQ(BuildOptItemSheet(ctx_, SHEET_KIND_DOCUMENT), nullptr);
  ctx_->dm.dmPrivate.dwCapsC &= ~CAPSC_NO_ITEM_TREE;
  PCOMPROPSHEETUI tree = BuildOptItemSheet(ctx_, SHEET_KIND_ADVANCED);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->cbSize, 128);
  EXPECT_EQ(tree->pDlgPage, CPSUI_PDLGPAGE_ADVDOCPROP);
  EXPECT_EQ(tree->CallerVersion, 0x153);
  EXPECT_EQ(tree->OptItemVersion, 0x212);
  EXPECT_EQ(tree->Flags, CPSUIF_ABOUT_CALLBACK | CPSUIF_UPDATE_PERMISSION);
  EXPECT_GT(tree->cOptItem, 0);
}

TEST_F(OptItems, EachItemWritesItsField) {
  CARD_DEVMODE dm = Apply(1, 1);
  EXPECT_EQ(dm.dmPublic.dmOrientation, 2);
  EXPECT_EQ(Apply(1, 0).dmPublic.dmOrientation, 1);
  EXPECT_EQ(Apply(7, 3).dmPublic.dmDefaultSource, 259);
  dm = Apply(10, 1, [](CARD_DEVMODE &d) { d.dmPrivate.dwDeviceOptions |= 0x6; });
  EXPECT_EQ(dm.dmPublic.dmDuplex, 2);
  EXPECT_EQ(dm.dmPrivate.dwDeviceOptions & 0x6, 0x4u);
  dm = Apply(14, 1, [](CARD_DEVMODE &d) { d.dmPrivate.FormCache.dwFlags = 0x1000C; });
  EXPECT_EQ(dm.dmPrivate.iForm, 1);
  EXPECT_EQ(dm.dmPublic.dmPaperSize, 258);
  EXPECT_EQ(dm.dmPrivate.FormCache.dwFlags, 0x2u);
  EXPECT_EQ(Apply(17, 2).dmPrivate.iRibbonType, 2);
  dm = Apply(28, 2);
  EXPECT_EQ(dm.dmPrivate.dwOptions & 0x20000400u, 0x20000000u);
  // Track 2's format groups: choices 0..2, anything else the track's default word.
  EXPECT_EQ(Apply(59, 2).dmPrivate.dwMagTrack[1] & 0x7, 0x4u);
  EXPECT_EQ(Apply(60, 1).dmPrivate.dwMagTrack[1] & 0x700, 0x200u);
  EXPECT_EQ(Apply(61, 7).dmPrivate.dwMagTrack[1] & 0x70000, 0x04410201u & 0x70000);
  EXPECT_EQ(Apply(62, -1).dmPrivate.dwMagTrack[1] & 0x700000, 0x04410201u & 0x700000);
  EXPECT_EQ(Apply(63, 0).dmPrivate.dwMagTrack[1] & 0x7000000, 0x1000000u);
  // 65 is inverted where dwCapsB says so; 73 always.
  EXPECT_EQ(Apply(65, 1, [](CARD_DEVMODE &d) { d.dmPrivate.dwCapsB &= ~0x40000u; }).dmPrivate.dwDeviceOptions & 0x20,
            0x20u);
  EXPECT_EQ(Apply(65, 1, [](CARD_DEVMODE &d) { d.dmPrivate.dwCapsB |= 0x40000u; }).dmPrivate.dwDeviceOptions & 0x20,
            0u);
  EXPECT_EQ(Apply(73, 1).dmPrivate.dwDeviceOptions & 0x20000, 0u);
  EXPECT_EQ(Apply(73, 0).dmPrivate.dwDeviceOptions & 0x20000, 0x20000u);
  EXPECT_EQ(Apply(38, 150).dmPrivate.sIntensity, -99);
  dm = Apply(47, 1);
  EXPECT_EQ(dm.dmPrivate.dwOptions & 0x100200u, 0x100200u);
  EXPECT_EQ(dm.dmPrivate.sIntensity, 81);
  dm = Apply(32, 30, [](CARD_DEVMODE &d) { d.dmPrivate.iLamTypeFront = 1; });
  EXPECT_EQ(dm.dmPrivate.wLamSpeedBack, 30);
  // An item id without a field changes nothing.
  ctx_->dm = Defaults(kTestPrinter);
  CARD_DEVMODE before = ctx_->dm;
  OPTITEM none = {};
  none.UserData = 75;
  EXPECT_EQ(ApplyOptItems(ctx_, &none, 1, nullptr), OPTITEMS_UNCHANGED);
  EXPECT_EQ(memcmp(&before, &ctx_->dm, sizeof(before)), 0);
}

}  // namespace
