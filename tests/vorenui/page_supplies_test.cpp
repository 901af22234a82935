// The Supplies page against the simulated printer: what each activation reads
// through the language monitor and shows, the administrator rule, the message
// after a failed last read, and the layout the page takes.
#include <commctrl.h>
#include <winspool.h>

#include <cstring>

#include "page_fixture.h"
#include "page_supplies_ids.h"
#include "pagecommon.h"
#include "supplyline.h"

namespace {

// The exact text of the single information box the page raises when its last printer read fails.
// NoAnswerShowsUnknownAndSaysSo compares it character for character, so a change to the page's
// wording must be made here as well.
constexpr const char16_t *kUnavailable =
    u"The ribbon information is unavailable at this time.  View the troubleshooting section of the User's Guide "
    u"for more information on how to resolve this issue.";

// Gives every Supplies test one simulated printer with a known ribbon, film and first laminate,
// and a module list without a laminator. Tests change the simulator state before calling Open, so
// the page's first read already sees the change.
class Supplies : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sim_ = nullptr;
    printer_sim_ = AddSimulatedPrinter();
    // This is the baseline state. With nothing changed, the tests expect the ribbon to show "Type:
    // YMCK - Full Color/Resin Black", "Reorder #: R3611" and a bar at 57. They expect the film to
    // show "Reorder #: 800083" and a bar at 100.
    sim_->Update([](printersim::State &s) {
      s.ribbon = {"800033-340", "R3611-2", "A", 18, "x", 57};
      s.film = {"800083-360", "F-1", "B", 1, "y", 100};
      s.laminate[0] = {"800084-711", "L-1", "C", 3, "z", 40};
    });
    // With "LamModule=0;" the page sends no command 19 at all, as the first case of
    // MessageFollowsTheLastRead checks. Tests that need a laminator overwrite this value before
    // calling Open.
    Modules("LamModule=0;");
  }
  // Writes the text together with its terminating NUL (strlen + 1) into the printer's
  // ConfigInfoDriver value. The page reads that value when it opens, so this must run before Open
  // to have any effect.
  void Modules(const char *text) {
    ASSERT_NO_FATAL_FAILURE(test_support::StoreValue(kSimPrinter, u"ConfigInfoDriver", text, strlen(text) + 1));
  }
  // Remembers how many message boxes were recorded so far, so that Boxes returns only the ones
  // raised by this opening. Then it opens dialog template 167 with DlgPgSuppliesProc for the
  // simulated printer.
  void Open() {
    boxesBefore_ = platform::UserMessageBoxes().size();
    ASSERT_NO_FATAL_FAILURE(OpenPage(167, DlgPgSuppliesProc, printer_sim_));
  }
  // Returns the slice of the global record that starts at boxesBefore_. For example, 3 records
  // before Open and 4 after gives one box.
  std::vector<platform::UserMessageBoxRecord> Boxes() {
    std::vector<platform::UserMessageBoxRecord> boxes = platform::UserMessageBoxes();
    return {boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore_), boxes.end()};
  }
  // Reads the progress bar position. When the bar is disabled the tests expect it to read 0, never
  // the raw percentage.
  int Bar(int id) { return static_cast<int>(SendMessageW(Item(id), PBM_GETPOS, 0, 0)); }
  // Tests the WS_VISIBLE bit of the control's own style, so a hidden control is detected even
  // while its parent is not shown.
  bool Visible(int id) { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
  // Counts command-19 events in the simulator's log, whether the command was answered or refused.
  // The log spans the whole test, so callers compare the count before and after Open.
  size_t LaminateQueries() {
    size_t n = 0;
    for (const printersim::Event &e : sim_->EventsSnapshot())
      if ((e.kind == printersim::EventKind::Command || e.kind == printersim::EventKind::RefusedSet) && e.command == 19) ++n;
    return n;
  }
  // Slot 0 of kSupplyGroupIds holds the ribbon controls and slot 1 the film controls. Slots 2 and
  // 3 are used only to check that laminate controls stay hidden.
  const SUPPLY_GROUP_IDS &kRibbon = kSupplyGroupIds[0];
  const SUPPLY_GROUP_IDS &kFilm = kSupplyGroupIds[1];
  HANDLE printer_sim_ = nullptr;
  size_t boxesBefore_ = 0;
};

// The ribbon at several levels: its type, its reorder number without the part
// after the last "-", and a bar that is enabled only while something is left.
TEST_F(Supplies, RibbonLevels) {
  // Each percentage is written into the simulator before a fresh Open. At 0 or below, the bar
  // reads 0 and the bar, full and empty controls are disabled, while type and reorder stay
  // enabled. For example, -5 gives position 0 rather than -5.
  struct CASE {
    int percent;
    bool barEnabled;
  } cases[] = {{100, true}, {57, true}, {3, true}, {0, false}, {-5, false}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.percent);
    sim_->Update([&](printersim::State &s) { s.ribbon.percentRemaining = c.percent; });
    Open();
    EXPECT_EQ(Text(kRibbon.iType), u"Type: YMCK - Full Color/Resin Black");
    EXPECT_TRUE(Enabled(kRibbon.iType));
    EXPECT_EQ(Text(kRibbon.iReorder), u"Reorder #: R3611");
    EXPECT_TRUE(Enabled(kRibbon.iReorder));
    EXPECT_EQ(Bar(kRibbon.iBar), c.barEnabled ? c.percent : 0);
    for (int id : {kRibbon.iBar, kRibbon.iFull, kRibbon.iEmpty}) EXPECT_EQ(Enabled(id), c.barEnabled) << id;
    EXPECT_TRUE(Boxes().empty());
    ClosePage();
  }
}

// Film types 1 and 2 have names. Type 3 shows "Unknown" and disables the type line, while the
// reorder text and the bar at 100 stay the same for all three types.
TEST_F(Supplies, FilmTypesAndTheirNames) {
  struct CASE {
    int type;
    const char16_t *line;
    bool enabled;
  } cases[] = {{1, u"Type: Clear", true}, {2, u"Type: Holographic", true}, {3, u"Type: Unknown", false}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.type);
    sim_->Update([&](printersim::State &s) { s.film.type = c.type; });
    Open();
    EXPECT_EQ(Text(kFilm.iType), c.line);
    EXPECT_EQ(Enabled(kFilm.iType), c.enabled);
    EXPECT_EQ(Text(kFilm.iReorder), u"Reorder #: 800083");
    EXPECT_EQ(Bar(kFilm.iBar), 100);
    ClosePage();
  }
}

// A monochrome ribbon has no name on this page; its number and bar still show.
TEST_F(Supplies, MonochromeRibbonIsUnknownButStillCounted) {
  sim_->Update([](printersim::State &s) { s.ribbon.type = 1; });
  Open();
  EXPECT_EQ(Text(kRibbon.iType), u"Type: Unknown");
  EXPECT_FALSE(Enabled(kRibbon.iType));
  EXPECT_EQ(Text(kRibbon.iReorder), u"Reorder #: R3611");
  // The bar still shows the baseline 57 even though the type is unknown.
  EXPECT_EQ(Bar(kRibbon.iBar), 57);
}

// "ABC-1" has no digits, so the tests expect "Unknown" and a disabled reorder line instead of any
// part of the text.
TEST_F(Supplies, ReorderNumberWithoutDigitsIsUnknown) {
  sim_->Update([](printersim::State &s) { s.ribbon.oemPartNumber = "ABC-1"; });
  Open();
  EXPECT_EQ(Text(kRibbon.iReorder), u"Reorder #: Unknown");
  EXPECT_FALSE(Enabled(kRibbon.iReorder));
}

// Every activation asks the printer again.
TEST_F(Supplies, EachActivationReadsAfresh) {
  // The second value arrives through PSN_SETACTIVE without reopening the page. If the page reused
  // its first read, the bar would stay at 57 instead of 12.
  Open();
  EXPECT_EQ(Bar(kRibbon.iBar), 57);
  sim_->Update([](printersim::State &s) { s.ribbon.percentRemaining = 12; });
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(Bar(kRibbon.iBar), 12);
}

TEST_F(Supplies, UserWithoutAdministrationSeesEverythingDisabled) {
  // Full access is withheld only while the page opens and is restored immediately afterwards. The
  // disabled state must therefore be fixed at activation; it covers even the ribbon group box, and
  // no message box appears.
  platform::SpoolerSetFullAccessAllowed(false);
  Open();
  platform::SpoolerSetFullAccessAllowed(true);
  for (HWND child : {Item(kRibbon.iType), Item(kRibbon.iBar), Item(kFilm.iType), Item(IDC_SUPPLY_RIBBON_GROUP)})
    EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Supplies, NoAnswerShowsUnknownAndSaysSo) {
  // With every set refused, each field falls back to "Unknown" and the ribbon bar is disabled.
  // Exactly one information box appears, with the printer name as its caption.
  sim_->Update([](printersim::State &s) { s.faults.refuseSet = true; });
  Open();
  EXPECT_EQ(Text(kRibbon.iType), u"Type: Unknown");
  EXPECT_EQ(Text(kRibbon.iReorder), u"Reorder #: Unknown");
  EXPECT_FALSE(Enabled(kRibbon.iBar));
  EXPECT_EQ(Text(kFilm.iType), u"Type: Unknown");
  std::vector<platform::UserMessageBoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kUnavailable);
  EXPECT_EQ(boxes[0].caption, kSimPrinter);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
}

// The message follows the last read made: with a laminator the lower laminate
// is read last, although its group stays hidden.
TEST_F(Supplies, MessageFollowsTheLastRead) {
  // The fault is aimed at command 19, so the other reads still succeed and the ribbon keeps its
  // type. With "LamModule=0;" no command 19 is sent, so a refusal raises no box. With
  // "LamModule=1;" one command 19 is sent, and only its refusal raises exactly one box.
  struct CASE {
    const char *modules;
    bool laminateRefused;
    size_t laminateQueries, boxes;
  } cases[] = {
      {"LamModule=0;", true, 0, 0},
      {"LamModule=1;", false, 1, 0},
      {"LamModule=1;", true, 1, 1},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.modules << " refused " << c.laminateRefused);
    ASSERT_NO_FATAL_FAILURE(Modules(c.modules));
    sim_->Update([&](printersim::State &s) {
      s.faults.target = {19, -1};
      s.faults.refuseSet = c.laminateRefused;
    });
    size_t before = LaminateQueries();
    Open();
    EXPECT_EQ(LaminateQueries() - before, c.laminateQueries);
    EXPECT_EQ(Boxes().size(), c.boxes);
    EXPECT_EQ(Text(kRibbon.iType), u"Type: YMCK - Full Color/Resin Black");
    // Even when the laminate is read, its group and its slot-2 bar stay hidden.
    EXPECT_FALSE(Visible(IDC_SUPPLY_LAMINATE0_GROUP));
    EXPECT_FALSE(Visible(kSupplyGroupIds[2].iBar));
    ClosePage();
  }
}

// The page takes the shape of the layout template: its controls at the
// layout's rectangles, the laminate groups hidden.
TEST_F(Supplies, LayoutFollowsTheTemplateOfTwoGroups) {
  Open();
  // Expected rectangles are given in dialog units and converted with MapDialogRect on the page.
  // For example, the ribbon group at {7, 7, 252, 87} is converted using the page's own font
  // metrics.
  struct CASE {
    int id;
    RECT units;
  } cases[] = {
      {IDC_SUPPLY_RIBBON_GROUP, {7, 7, 252, 87}},
      {kRibbon.iBar, {43, 58, 218, 74}},
      {IDC_SUPPLY_FILM_GROUP, {7, 97, 252, 177}},
      {kFilm.iReorder, {15, 129, 244, 137}},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.id);
    RECT want = c.units;
    MapDialogRect(page_, &want);
    RECT got = {};
    GetWindowRect(Item(c.id), &got);
    // A RECT's left/top and right/bottom pairs are laid out like two POINTs. Each pair is
    // converted separately from screen to page client coordinates.
    ScreenToClient(page_, reinterpret_cast<POINT *>(&got.left));
    ScreenToClient(page_, reinterpret_cast<POINT *>(&got.right));
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
    EXPECT_TRUE(Visible(c.id));
  }
  // The list mixes macro constants with an int field, so each element is braced as int to give the
  // initializer list a single type.
  for (int id : {int{IDC_SUPPLY_LAMINATE0_GROUP}, int{IDC_SUPPLY_LAMINATE1_GROUP}, kSupplyGroupIds[3].iType})
    EXPECT_FALSE(Visible(id)) << id;
  Draw(page_, "supplies");
}

// A localised line is a template for one value, never a format.
TEST(SupplyLine, OneValueIsPutInAsText) {
  // The value is put in only when the line contains a single %s and no other %; any other line is
  // shown unchanged. A % inside the value, as in "100%s", is copied literally and is not expanded
  // again.
  struct CASE {
    const char *line, *value, *shown;
  } cases[] = {
      {"Type: %s", "YMC", "Type: YMC"},
      {"%s :Reorder", "R3611", "R3611 :Reorder"},
      {"Type: %s %s", "YMC", "Type: %s %s"},
      {"Type: %n%s", "YMC", "Type: %n%s"},
      {"Type: %d", "YMC", "Type: %d"},
      {"Type:", "YMC", "Type:"},
      {"Type: %", "YMC", "Type: %"},
      {"Type: %s", "100%s", "Type: 100%s"},
  };
  for (const CASE &c : cases) EXPECT_EQ(SupplyLineWithValue<char>(c.line, c.value), c.shown) << c.line;
}

// The layout reads both binary template forms: 153 is a plain one, 175 an
// extended one.
TEST(DialogTemplateWalk, ReadsEveryControlOfBothForms) {
  struct CASE {
    int iTemplate;
    std::vector<DIALOG_TEMPLATE_ITEM> first;
    size_t count;
  } cases[] = {
      {153, {{2004, 10, 10, 20, 20}, {2001, 40, 10, 210, 8}}, 7},
      {175, {{IDC_SUPPLY_RIBBON_GROUP, 7, 7, 245, 80}, {2226, 15, 23, 229, 8}}, 12},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.iTemplate);
    HRSRC resource = FindResourceW(UiModule(), MAKEINTRESOURCEW(c.iTemplate), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    const void *bytes = LockResource(LoadResource(UiModule(), resource));
    std::vector<DIALOG_TEMPLATE_ITEM> items;
    // Copies each item into the vector passed through pItems and returns TRUE for every item, so
    // the whole walk is collected.
    auto collect = [](const DIALOG_TEMPLATE_ITEM *pItem, LPVOID pItems) -> BOOL {
      static_cast<std::vector<DIALOG_TEMPLATE_ITEM> *>(pItems)->push_back(*pItem);
      return TRUE;
    };
    // Only the first two items are compared field by field; the rest are checked by their total
    // count (7 and 12).
    EXPECT_TRUE(DialogTemplateWalk(bytes, SizeofResource(UiModule(), resource), collect, &items));
    ASSERT_EQ(items.size(), c.count);
    for (size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(items[i].dwId, c.first[i].dwId);
      EXPECT_EQ(items[i].x, c.first[i].x);
      EXPECT_EQ(items[i].y, c.first[i].y);
      EXPECT_EQ(items[i].cx, c.first[i].cx);
      EXPECT_EQ(items[i].cy, c.first[i].cy);
    }
    // A template cut short is refused.
    EXPECT_FALSE(DialogTemplateWalk(bytes, 40, collect, &items));
  }
}

}  // namespace
