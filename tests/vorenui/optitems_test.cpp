// The item tree: built only when the capability words ask for it, and the
// fields each item writes.
#include "optitems.h"

#include <map>
#include <set>

#include "platform/user_test.h"
#include "sheet_fixture.h"

namespace {

class OptItems : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    // Failing here only leaves SetUp, so later lines would see a null ctx_; TearDown still passes
    // ctx_ to SheetContextDestroy.
    ctx_ = SheetContextCreate(printer_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    // Every test runs with the context marked as changeable; each test below expects the items to
    // write into ctx_->dm.
    ctx_->bMayChange = TRUE;
  }
  void TearDown() override {
    SheetContextDestroy(ctx_);
    SheetTest::TearDown();
  }
  // Applies one item to a fresh copy of the defaults after `prepare`.
  CARD_DEVMODE Apply(int id, LONG sel, const std::function<void(CARD_DEVMODE &)> &prepare = {}) {
    // Each call starts from a fresh copy of the defaults, so calls in one test never see what an
    // earlier Apply wrote; `prepare` runs after that reset and before the items are applied.
    ctx_->dm = Defaults(kTestPrinter);
    if (prepare) prepare(ctx_->dm);
    OPTITEM items[2] = {};
    items[0].UserData = static_cast<ULONG_PTR>(id);
    items[0].Sel = sel;
    // Selection n of item 58 picks dwMagTrack[n], so the format items 59 to 63 applied with it are
    // read back from dwMagTrack[1].
    items[1].UserData = 58;  // the magnetic track whose format items show: track 2
    items[1].Sel = 1;
    // The helper itself fails the test when ApplyOptItems reports anything but OPTITEMS_CHANGED,
    // so each Apply call must change the device mode.
    EXPECT_EQ(ApplyOptItems(ctx_, items, 2, nullptr), OPTITEMS_CHANGED);
    return ctx_->dm;
  }
  // The tree of a sheet kind with the switch that suppresses it clear.
  PCOMPROPSHEETUI Tree(int iKind) {
    // The build returns nullptr while this bit is set, as NoTreeWithThisBuildsCapabilities shows.
    // The clear stays in ctx_->dm, which is why the revert test compares against a copy taken
    // after building.
    ctx_->dm.dmPrivate.dwCapsC &= ~CAPSC_NO_ITEM_TREE;
    return BuildOptItemSheet(ctx_, iKind);
  }
  // Returns the first item whose UserData is `id`; when none matches, it records a non-fatal
  // failure and returns nullptr, which Choose turns into -1.
  static POPTITEM Item(PCOMPROPSHEETUI tree, int id) {
    for (WORD i = 0; i < tree->cOptItem; ++i)
      if (tree->pOptItem[i].UserData == static_cast<ULONG_PTR>(id)) return &tree->pOptItem[i];
    ADD_FAILURE() << "no item " << id;
    return nullptr;
  }
  // What the host does when the user changes an item's selection.
  static LONG Choose(PCOMPROPSHEETUI tree, int id, LONG sel, WORD reason = CPSUICB_REASON_SEL_CHANGED) {
    POPTITEM item = Item(tree, id);
    if (item == nullptr) return -1;
    item->Sel = sel;
    CPSUICBPARAM param = {};
    param.cbSize = sizeof(param);
    param.Reason = reason;
    param.pOptItem = tree->pOptItem;
    param.cOptItem = tree->cOptItem;
    param.pCurItem = item;
    param.UserData = tree->UserData;
    return tree->pfnCallBack(&param);
  }
  // A call of the host about the whole tree (apply now, items reverted).
  static LONG TreeCall(PCOMPROPSHEETUI tree, WORD reason, ULONG_PTR *pResult = nullptr) {
    CPSUICBPARAM param = {};
    param.cbSize = sizeof(param);
    param.Reason = reason;
    param.pOptItem = tree->pOptItem;
    param.cOptItem = tree->cOptItem;
    param.UserData = tree->UserData;
    LONG action = tree->pfnCallBack(&param);
    if (pResult) *pResult = param.Result;
    return action;
  }
  static LONG ApplyNow(PCOMPROPSHEETUI tree, ULONG_PTR *pResult) {
    return TreeCall(tree, CPSUICB_REASON_APPLYNOW, pResult);
  }
  // The user's revert: the host puts back the items' selections and marks
  // those it put back with OPTIF_CHANGED.
  static LONG Revert(PCOMPROPSHEETUI tree) { return TreeCall(tree, CPSUICB_REASON_ITEMS_REVERTED); }
  // The device mode the spooler keeps as the printer's default, as stored.
  CARD_DEVMODE StoredDefault() {
    CARD_DEVMODE dm = {};
    PRINTER_INFO_2W *info = PrinterInfo2();
    EXPECT_NE(info, nullptr);
    if (info && info->pDevMode) memcpy(&dm, info->pDevMode, sizeof(dm));
    return dm;
  }
  SHEET_CONTEXT *ctx_ = nullptr;
};

TEST_F(OptItems, NoTreeWithThisBuildsCapabilities) {
  // The defaults carry CAPSC_NO_ITEM_TREE, so the document sheet gets no tree until that bit is
  // cleared.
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

// Worked values: item 1 writes Sel + 1 into dmOrientation (1 gives 2, 0 gives 1); item 14 with Sel
// 1 gives form 1, paper 258, and replaces the cache flags 0x1000C with 0x2.
TEST_F(OptItems, EachItemWritesItsField) {
  CARD_DEVMODE dm = Apply(1, 1);
  EXPECT_EQ(dm.dmPublic.dmOrientation, 2);
  EXPECT_EQ(Apply(1, 0).dmPublic.dmOrientation, 1);
  EXPECT_EQ(Apply(7, 3).dmPublic.dmDefaultSource, 259);
  dm = Apply(10, 1, [](CARD_DEVMODE &d) { d.dmPrivate.dwDeviceOptions |= 0x6; });
  // Both side bits (0x6) were set beforehand; choosing two sides keeps only 0x4.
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
  // A choice sets one bit inside its group: choice c writes 1 << c at the group's lowest bit, so
  // Sel 2 in the 0x7 group gives 0x4 and Sel 1 in the 0x700 group gives 0x200.
  EXPECT_EQ(Apply(60, 1).dmPrivate.dwMagTrack[1] & 0x700, 0x200u);
  // Sel 7 is out of range, so the 0x70000 group takes the default word's bits, which are 0x10000.
  EXPECT_EQ(Apply(61, 7).dmPrivate.dwMagTrack[1] & 0x70000, 0x04410201u & 0x70000);
  EXPECT_EQ(Apply(62, -1).dmPrivate.dwMagTrack[1] & 0x700000, 0x04410201u & 0x700000);
  EXPECT_EQ(Apply(63, 0).dmPrivate.dwMagTrack[1] & 0x7000000, 0x1000000u);
  // 65 is inverted where dwCapsB says so; 73 always.
  EXPECT_EQ(Apply(65, 1, [](CARD_DEVMODE &d) { d.dmPrivate.dwCapsB &= ~0x40000u; }).dmPrivate.dwDeviceOptions & 0x20,
            0x20u);
  // With 0x40000 set in dwCapsB, the same Sel 1 clears bit 0x20 instead of setting it.
  EXPECT_EQ(Apply(65, 1, [](CARD_DEVMODE &d) { d.dmPrivate.dwCapsB |= 0x40000u; }).dmPrivate.dwDeviceOptions & 0x20,
            0u);
  // Item 73 is inverted without any capability check: Sel 1 clears 0x20000 and Sel 0 sets it.
  EXPECT_EQ(Apply(73, 1).dmPrivate.dwDeviceOptions & 0x20000, 0u);
  EXPECT_EQ(Apply(73, 0).dmPrivate.dwDeviceOptions & 0x20000, 0x20000u);
  // Item 38's selection is not stored as it stands: Sel 150 reads back as -99 in sIntensity.
  EXPECT_EQ(Apply(38, 150).dmPrivate.sIntensity, -99);
  // One item can write several fields: item 47 sets both bits of 0x100200 and also puts 81 in
  // sIntensity.
  dm = Apply(47, 1);
  EXPECT_EQ(dm.dmPrivate.dwOptions & 0x100200u, 0x100200u);
  EXPECT_EQ(dm.dmPrivate.sIntensity, 81);
  dm = Apply(32, 30, [](CARD_DEVMODE &d) { d.dmPrivate.iLamTypeFront = 1; });
  // Sel 30 of item 32 lands in the back-side speed even with a front laminate type set.
  EXPECT_EQ(dm.dmPrivate.wLamSpeedBack, 30);
  // An item id without a field changes nothing.
  ctx_->dm = Defaults(kTestPrinter);
  // The snapshot is taken after the reset, so any byte that ApplyOptItems wrote would show in the
  // memcmp.
  CARD_DEVMODE before = ctx_->dm;
  OPTITEM none = {};
  none.UserData = 75;
  EXPECT_EQ(ApplyOptItems(ctx_, &none, 1, nullptr), OPTITEMS_UNCHANGED);
  EXPECT_EQ(memcmp(&before, &ctx_->dm, sizeof(before)), 0);
}

// Ribbon 2, four copies and laminate side 3 are set before building, so Sel 2, 4 and 3 on items
// 17, 6 and 30 below show that the tree reads the device mode.
TEST_F(OptItems, TreeHoldsEveryItemNamedTypedAndShowingTheDeviceMode) {
  ctx_->dm.dmPrivate.iRibbonType = 2;
  ctx_->dm.dmPublic.dmCopies = 4;
  ctx_->dm.dmPrivate.iLamSide = 3;
  std::set<int> all;
  for (int kind : {SHEET_KIND_DOCUMENT, SHEET_KIND_DEVICE}) {
    PCOMPROPSHEETUI tree = Tree(kind);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(std::u16string(tree->pCallerName), u"Raster Printer Driver");
    EXPECT_EQ(tree->pDlgPage, kind == SHEET_KIND_DEVICE ? CPSUI_PDLGPAGE_PRINTERPROP : CPSUI_PDLGPAGE_DOCPROP);
    for (WORD i = 0; i < tree->cOptItem; ++i) {
      const OPTITEM &item = tree->pOptItem[i];
      int id = static_cast<int>(item.UserData);
      // The set spans both sheet kinds, so an id that is in both the document tree and the device
      // tree fails here too.
      EXPECT_TRUE(all.insert(id).second) << "item " << id << " twice";
      ASSERT_NE(item.pName, nullptr) << id;
      EXPECT_GT(std::u16string(item.pName).size(), 0u) << id;
      ASSERT_NE(item.pOptType, nullptr) << id;
      EXPECT_EQ(item.pOptType->cbSize, sizeof(OPTTYPE));
      ASSERT_GT(item.pOptType->Count, 0) << id;
      ASSERT_NE(item.pOptType->pOptParam, nullptr) << id;
      // Every option of every item must have a non-null pData, since the host shows each one.
      for (WORD c = 0; c < item.pOptType->Count; ++c) EXPECT_NE(item.pOptType->pOptParam[c].pData, nullptr) << id;
    }
  }
  // Every item of the field table, the defaults switch, the value without a
  // field, the track and the push button.
  std::set<int> expected = {1,  6,  7,  8,  9,  10, 14, 17, 19, 21, 22, 23, 24, 26, 27, 28, 30, 31, 32, 33,
                            35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 55, 56, 57,
                            58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 69, 70, 71, 72, 73, 74, 75, 76};
  EXPECT_EQ(all, expected);

  PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Item(tree, 17)->Sel, 2);
  EXPECT_EQ(Item(tree, 6)->Sel, 4);
  EXPECT_EQ(Item(tree, 30)->Sel, 3);
  EXPECT_EQ(Item(tree, 17)->pOptType->Type, TVOT_LISTBOX);
  ASSERT_EQ(Item(tree, 17)->pOptType->Count, 7);
  // Index 2 of ribbon item 17's seven options is the text that the Sel 2 above selects.
  EXPECT_EQ(std::u16string(Item(tree, 17)->pOptType->pOptParam[2].pData), u"YMCKK - Full Color/2 Resin Black");
  const OPTTYPE *copies = Item(tree, 6)->pOptType;
  EXPECT_EQ(copies->Type, TVOT_UDARROW);
  // For an up-down arrow, pOptParam[1] carries the range: IconID is the lowest count (1) and
  // lParam the highest (10000).
  EXPECT_EQ(copies->pOptParam[1].IconID, 1u);
  EXPECT_EQ(copies->pOptParam[1].lParam, 10000);
  EXPECT_EQ(Item(tree, 75)->pOptType->Type, TVOT_PUSHBUTTON);
}

TEST_F(OptItems, FormatItemsWriteTheTrackThatItem58Shows) {
  PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
  ASSERT_NE(tree, nullptr);
  // The first word is captured before any choice to prove that track selections 1 and 2 never
  // write index 0.
  const DWORD track1 = ctx_->dm.dmPrivate.dwMagTrack[0];
  for (LONG track : {1, 2}) {
    // Each pass first points item 58 at the track, then checks that 59 and 62 write
    // dwMagTrack[track]: Sel 1 of 59 gives 0x2 and Sel 0 of 62 gives 0x100000.
    EXPECT_EQ(Choose(tree, 58, track), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_EQ(Choose(tree, 59, 1), CPSUICB_ACTION_OPTIF_CHANGED);  // 128 BPI
    EXPECT_EQ(ctx_->dm.dmPrivate.dwMagTrack[track] & 0x7, 0x2u) << track;
    EXPECT_EQ(Choose(tree, 62, 0), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_EQ(ctx_->dm.dmPrivate.dwMagTrack[track] & 0x700000, 0x100000u) << track;
  }
  EXPECT_EQ(ctx_->dm.dmPrivate.dwMagTrack[0], track1);
}

// Each case starts from the defaults with ribbon 1, applies its `prepare`, builds a new tree,
// makes one choice and checks both the tree's items and ctx_->dm.
TEST_F(OptItems, DependentItemsFollowTheirItem) {
  struct CASE {
    const char *what;
    int id;
    LONG sel;
    std::function<void(CARD_DEVMODE &)> prepare;
    std::function<void(PCOMPROPSHEETUI, const CARD_DEVMODE &)> check;
  } cases[] = {
      {"resolution clears the push button", 8, 0, {},
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &) {
         // Item 75 is set back to 0 and marked disabled and changed, so the host redraws it.
         EXPECT_EQ(Item(t, 75)->Sel, 0);
         EXPECT_EQ(Item(t, 75)->Flags & (OPTIF_DISABLED | OPTIF_CHANGED), OPTIF_DISABLED | OPTIF_CHANGED);
       }},
      {"a monochrome ribbon", 17, 6,
       [](CARD_DEVMODE &d) { d.dmPrivate.dwDeviceOptions |= 0x4; },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &d) {
         // Ribbon 6 disables items 36, 37 and 56 but leaves 46 enabled, clears bit 0x4, and marks
         // every item it touched as changed.
         for (int id : {36, 37, 56}) EXPECT_NE(Item(t, id)->Flags & OPTIF_DISABLED, 0u) << id;
         EXPECT_EQ(Item(t, 46)->Flags & OPTIF_DISABLED, 0u);
         EXPECT_EQ(d.dmPrivate.dwDeviceOptions & 0x4, 0u);
         for (int id : {56, 75, 36, 46, 22, 37, 23, 24, 21}) EXPECT_NE(Item(t, id)->Flags & OPTIF_CHANGED, 0u) << id;
         EXPECT_EQ(Item(t, 56)->Sel, 0);
       }},
      {"a ribbon with two K panels", 17, 2, {},
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &) {
         // With ribbon 2 none of the four items is disabled, unlike ribbon 6 above.
         for (int id : {36, 37, 46, 56}) EXPECT_EQ(Item(t, id)->Flags & OPTIF_DISABLED, 0u) << id;
       }},
      {"two sides give up the back side only", 10, 1,
       [](CARD_DEVMODE &d) { d.dmPrivate.dwDeviceOptions |= 0x6; },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &d) {
         EXPECT_EQ(d.dmPublic.dmDuplex, 2);
         EXPECT_EQ(d.dmPrivate.dwDeviceOptions & 0x6, 0x4u);
         // Only the option that was given up (55) moves to 0 and is marked changed; 56 keeps Sel 1
         // and gets no flag.
         EXPECT_EQ(Item(t, 55)->Sel, 0);
         EXPECT_NE(Item(t, 55)->Flags & OPTIF_CHANGED, 0u);
         EXPECT_EQ(Item(t, 56)->Sel, 1);
         EXPECT_EQ(Item(t, 56)->Flags & OPTIF_CHANGED, 0u);
       }},
      {"one side gives up the split", 10, 0,
       [](CARD_DEVMODE &d) {
         d.dmPrivate.iRibbonType = 2;  // two K panels: the split is offered
         d.dmPrivate.dwDeviceOptions |= 0x6;
       },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &d) {
         // The mirror case: one side clears 0x4 and leaves 0x2, so item 56 drops to 0 while 55
         // stays at 1 and unmarked.
         EXPECT_EQ(d.dmPublic.dmDuplex, 1);
         EXPECT_EQ(d.dmPrivate.dwDeviceOptions & 0x6, 0x2u);
         EXPECT_EQ(Item(t, 56)->Sel, 0);
         EXPECT_NE(Item(t, 56)->Flags & OPTIF_CHANGED, 0u);
         EXPECT_EQ(Item(t, 55)->Sel, 1);
         EXPECT_EQ(Item(t, 55)->Flags & OPTIF_CHANGED, 0u);
       }},
      {"the laminate's speed and temperature", 31, 1,
       [](CARD_DEVMODE &d) {
         d.dmPrivate.wLamSpeedBack = 23;
         d.dmPrivate.wLamTempBack = 171;
       },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &) {
         // Choosing laminate 31 loads items 32 and 33 from the back-side speed (23) and
         // temperature (171).
         EXPECT_EQ(Item(t, 32)->Sel, 23);
         EXPECT_EQ(Item(t, 33)->Sel, 171);
       }},
      {"the ribbon's colour defaults", 37, 1,
       [](CARD_DEVMODE &d) {
         d.dmPrivate.sContrast = 20;
         d.dmPrivate.sYellowBalance = -30;
         d.dmPrivate.sIntensity = 12;
       },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &d) {
         // Choosing 37's Sel 1 resets items 39 to 45 and the colour fields to 0, whatever they
         // held before.
         for (int id : {39, 40, 41, 42, 43, 44, 45}) {
           EXPECT_EQ(Item(t, id)->Sel, 0) << id;
           EXPECT_NE(Item(t, id)->Flags & OPTIF_CHANGED, 0u) << id;
         }
         EXPECT_EQ(d.dmPrivate.sContrast, 0);
         EXPECT_EQ(d.dmPrivate.sYellowBalance, 0);
         EXPECT_EQ(d.dmPrivate.sIntensity, 0);
       }},
      {"the encoding mode", 57, 2,
       [](CARD_DEVMODE &d) {
         d.dmPrivate.dwDeviceOptions |= 0x10;
         d.dmPrivate.dwMagTrack[0] = (d.dmPrivate.dwMagTrack[0] & ~0x7u) | 0x1;
       },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &d) {
         // Encoding mode Sel 2 sets iMagDataSize to 2 and moves items 58, 64 and 59; 59 reads 0
         // because the track word's low group holds 0x1.
         EXPECT_EQ(d.dmPrivate.iMagDataSize, 2);
         EXPECT_EQ(Item(t, 58)->Sel, 0);
         EXPECT_EQ(Item(t, 64)->Sel, 1);
         EXPECT_EQ(Item(t, 59)->Sel, 0);
         for (int id : {58, 64, 59, 63}) EXPECT_NE(Item(t, id)->Flags & OPTIF_CHANGED, 0u) << id;
       }},
      {"the track reloads its format", 58, 2,
       [](CARD_DEVMODE &d) { d.dmPrivate.dwMagTrack[2] = 0x04410201; },
       [](PCOMPROPSHEETUI t, const CARD_DEVMODE &) {
         // Reloading reverses the write rule: each group's bits, shifted down, are 1 << Sel, so
         // 0x400000 in the 0x700000 group is 0x4 and gives Sel 2.
         EXPECT_EQ(Item(t, 59)->Sel, 0);  // 0x1
         EXPECT_EQ(Item(t, 60)->Sel, 1);  // 0x200
         EXPECT_EQ(Item(t, 61)->Sel, 0);  // 0x10000
         EXPECT_EQ(Item(t, 62)->Sel, 2);  // 0x400000
         EXPECT_EQ(Item(t, 63)->Sel, 2);  // 0x4000000
       }},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    ctx_->dm = Defaults(kTestPrinter);
    ctx_->dm.dmPrivate.iRibbonType = 1;
    if (c.prepare) c.prepare(ctx_->dm);
    PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
    ASSERT_NE(tree, nullptr);
    // Every case's choice must return OPTIF_CHANGED, which tells the host to redraw the flagged
    // items.
    EXPECT_EQ(Choose(tree, c.id, c.sel), CPSUICB_ACTION_OPTIF_CHANGED);
    c.check(tree, ctx_->dm);
  }
}

// A revert writes only the items the host put back: items that share a field
// (intensity is shown by four) keep what the device mode holds.
TEST_F(OptItems, RevertAppliesOnlyTheItemsPutBack) {
  // Intensity 20, bit 0x200 and monochrome are the values that a wrong revert through one of
  // intensity's other items would overwrite.
  ctx_->dm.dmPrivate.sIntensity = 20;
  ctx_->dm.dmPrivate.dwOptions |= 0x200;
  ctx_->dm.dmPublic.dmColor = 1;  // monochrome
  ctx_->dm.dmPublic.dmCopies = 4;
  const CARD_DEVMODE start = ctx_->dm;
  PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
  ASSERT_NE(tree, nullptr);
  // Taken after Tree, because building clears CAPSC_NO_ITEM_TREE in ctx_->dm and `start` still has
  // that bit.
  const CARD_DEVMODE built = ctx_->dm;  // the tree's switch cleared
  // Nothing changed: nothing is written.
  EXPECT_EQ(Revert(tree), CPSUICB_ACTION_NONE);
  EXPECT_EQ(memcmp(&ctx_->dm, &built, sizeof(built)), 0);
  EXPECT_EQ(ctx_->dm.dmPrivate.sIntensity, 20);
  EXPECT_EQ(ctx_->dm.dmPublic.dmColor, 1);
  // One item changed and put back: that item goes back, nothing else moves.
  EXPECT_EQ(Choose(tree, 6, 9), CPSUICB_ACTION_OPTIF_CHANGED);
  EXPECT_EQ(ctx_->dm.dmPublic.dmCopies, 9);
  // Acts as the host: it restores copies to 4 and flags only item 6, so the revert must give back
  // exactly the device mode as it was after building.
  Item(tree, 6)->Sel = start.dmPublic.dmCopies;
  Item(tree, 6)->Flags |= OPTIF_CHANGED;
  EXPECT_EQ(Revert(tree), CPSUICB_ACTION_OPTIF_CHANGED);
  EXPECT_EQ(memcmp(&ctx_->dm, &built, sizeof(built)), 0);
}

// "Print Both Sides" turns the option of the side it gave up off in the tree
// too, so that a later revert does not turn it on again.
TEST_F(OptItems, BothSidesKeepsItsItemsInLineThroughARevert) {
  struct CASE {
    LONG sel;
    int gaveUp;
    DWORD bit;
  } const cases[] = {{1, 55, 0x2}, {0, 56, 0x4}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.sel);
    ctx_->dm = Defaults(kTestPrinter);
    ctx_->dm.dmPrivate.iRibbonType = 2;  // two K panels: the split is offered
    ctx_->dm.dmPrivate.dwDeviceOptions |= 0x6;
    PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
    ASSERT_NE(tree, nullptr);
    // The item that will be given up must start selected, or the checks below would prove nothing.
    ASSERT_EQ(Item(tree, c.gaveUp)->Sel, 1);
    EXPECT_EQ(Choose(tree, 10, c.sel), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_EQ(ctx_->dm.dmPrivate.dwDeviceOptions & c.bit, 0u);
    EXPECT_EQ(Item(tree, c.gaveUp)->Sel, 0);
    EXPECT_NE(Item(tree, c.gaveUp)->Flags & OPTIF_CHANGED, 0u);
    const CARD_DEVMODE chosen = ctx_->dm;
    // The return value is not checked; what matters is that the device mode stays byte for byte as
    // chosen, so the given-up option is not turned back on.
    Revert(tree);
    EXPECT_EQ(ctx_->dm.dmPrivate.dwDeviceOptions & c.bit, 0u);
    EXPECT_EQ(memcmp(&ctx_->dm, &chosen, sizeof(chosen)), 0);
  }
}

TEST_F(OptItems, ApplyNowChecksTheCoatingAndTheDeviceSheetWritesThePrinterDefault) {
  // Snapshot of the printer's stored default before any apply, for the byte comparison below.
  CARD_DEVMODE stored = StoredDefault();
  // The document sheet applies its own copy; the printer's default stays.
  PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
  ASSERT_NE(tree, nullptr);
  Choose(tree, 6, 9);
  ULONG_PTR result = 0;
  EXPECT_EQ(ApplyNow(tree, &result), CPSUICB_ACTION_ITEMS_APPLIED);
  EXPECT_EQ(result, static_cast<ULONG_PTR>(CPSUI_OK));
  CARD_DEVMODE now = StoredDefault();
  // A document-sheet apply must leave the stored default untouched, even though copies changed in
  // ctx_->dm.
  EXPECT_EQ(memcmp(&now, &stored, sizeof(now)), 0);

  // The device sheet makes its device mode the printer's default.
  ctx_->dm = Defaults(kTestPrinter);
  tree = Tree(SHEET_KIND_DEVICE);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Choose(tree, 66, 1), CPSUICB_ACTION_OPTIF_CHANGED);
  EXPECT_EQ(ApplyNow(tree, &result), CPSUICB_ACTION_ITEMS_APPLIED);
  EXPECT_EQ(result, static_cast<ULONG_PTR>(CPSUI_OK));
  now = StoredDefault();
  EXPECT_EQ(now.dmPrivate.dwDeviceOptions & 0x40, 0x40u);
  // After a device-sheet apply, the stored default equals ctx_->dm in full, including bit 0x40
  // that item 66 set.
  EXPECT_EQ(memcmp(&now, &ctx_->dm, sizeof(now)), 0);

  // With the coating check on, an unprotected front asks first: "No" applies
  // nothing, "Yes" applies.
  for (int answer : {4, IDOK}) {
    ctx_->dm = Defaults(kTestPrinter);
    // This bit cleared, with ribbon 1 and laminate side 0, is the setup under which applying asks
    // dialog 153.
    ctx_->dm.dmPrivate.dwCapsC &= ~0x40000000u;
    ctx_->dm.dmPrivate.iRibbonType = 1;
    ctx_->dm.dmPrivate.iLamSide = 0;
    tree = Tree(SHEET_KIND_DEVICE);
    ASSERT_NE(tree, nullptr);
    Choose(tree, 76, 1);
    // The click is queued before ApplyNow because dialog 153 opens inside the callback.
    platform::UserScriptClick(answer, 153);
    result = 0;
    LONG action = ApplyNow(tree, &result);
    now = StoredDefault();
    if (answer == 4) {
      EXPECT_EQ(action, CPSUICB_ACTION_NO_APPLY_EXIT);
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(now.dmPrivate.dwDeviceOptions & 0x20000000, 0u);
    } else {
      EXPECT_EQ(action, CPSUICB_ACTION_ITEMS_APPLIED);
      EXPECT_EQ(now.dmPrivate.dwDeviceOptions & 0x20000000, 0x20000000u);
    }
  }
  size_t asked = 0;
  for (const platform::UserDialogRecord &d : platform::UserDialogs()) asked += d.templateId == 153;
  // Exactly two questions, one per pass, so dialog 153 is asked on each apply with this setup.
  EXPECT_EQ(asked, 2u);
}

TEST_F(OptItems, PushButtonsWithoutABuiltDialogDoNothing) {
  PCOMPROPSHEETUI tree = Tree(SHEET_KIND_DOCUMENT);
  ASSERT_NE(tree, nullptr);
  CARD_DEVMODE before = ctx_->dm;
  // Passing each item's current Sel means only the PUSHBUTTON reason reaches the callback; without
  // a built dialog it must return 0, open no dialog and change no byte.
  for (int id : {75, 14, 58}) EXPECT_EQ(Choose(tree, id, Item(tree, id)->Sel, CPSUICB_REASON_PUSHBUTTON), 0) << id;
  EXPECT_TRUE(platform::UserDialogs().empty());
  EXPECT_EQ(memcmp(&before, &ctx_->dm, sizeof(before)), 0);
}

}  // namespace
