// The K Panel Resin page: its exclusive all-black choices and what they enable,
// the ribbon and flipper rules of its activation, and the area panel it shares
// with the Print Area page (fields, numbering, the drag on the card picture).
#include <commctrl.h>

#include <cstring>

#include "area_page_fixture.h"
#include "page_kpanel_ids.h"
#include "ribbon.h"

namespace {

constexpr LONG W = 661, L = 1035;

class KPanelPage : public AreaPageTest {
 protected:
  void Open() { ASSERT_NO_FATAL_FAILURE(OpenPage(120, DlgPgKPanelProc)); }
  void Refresh(LPARAM lParam = 0) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), lParam); }
  DWORD Flags() { return Dm().dmPrivate.dwAreaFlags; }
  CARD_AREA_SET &Front() { return Dm().dmPrivate.KAreaFront; }
};

bool Same(const RECT &a, const RECT &b) { return memcmp(&a, &b, sizeof(RECT)) == 0; }

TEST_F(KPanelPage, OpeningStoresTheDefaultAreaAndShowsItsFields) {
  Open();
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 60, 60, L}));
  EXPECT_EQ(Text(IDC_AREA_X), u"0.000");
  EXPECT_EQ(Text(IDC_AREA_Y), u"0.000");
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"0.200");
  EXPECT_EQ(Text(IDC_AREA_HEIGHT), u"0.200");
  EXPECT_EQ(Text(IDC_AREA_SIZE_LABEL), u"CR-80 Card Size:");
  EXPECT_FALSE(Enabled(IDC_AREA_MM));
  Click(IDC_KPANEL_DEFINED);
  Click(IDC_AREA_MM);
  EXPECT_NE(Flags() & AREA_FLAG_MILLIMETRES, 0u);
  EXPECT_EQ(Text(IDC_AREA_X), u"0.0");
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"5.1");
  EXPECT_EQ(Text(IDC_AREA_HEIGHT), u"5.1");
  DrawWithCard("120_kpanel_default");
}

TEST_F(KPanelPage, AllBlackChoicesAreExclusiveAndEnableWhatTheyNeed) {
  Open();
  struct STEP {
    int click;
    DWORD bits;
    bool areaFields, underColor;
  } steps[] = {
      {0, 0, false, false},
      {IDC_KPANEL_FULL, KPANEL_FRONT_FULL, false, true},
      {IDC_KPANEL_DEFINED, KPANEL_FRONT_DEFINED, true, true},
      {IDC_KPANEL_UNDEFINED, KPANEL_FRONT_UNDEFINED, true, true},
      {IDC_KPANEL_UNDEFINED, 0, false, false},
  };
  for (const STEP &s : steps) {
    if (s.click) Click(s.click);
    SCOPED_TRACE(s.click);
    EXPECT_EQ(Flags() & (KPANEL_FRONT_FULL | KPANEL_FRONT_DEFINED | KPANEL_FRONT_UNDEFINED), s.bits);
    EXPECT_EQ(Checked(IDC_KPANEL_FULL), (s.bits & KPANEL_FRONT_FULL) != 0);
    EXPECT_EQ(Checked(IDC_KPANEL_DEFINED), (s.bits & KPANEL_FRONT_DEFINED) != 0);
    EXPECT_EQ(Checked(IDC_KPANEL_UNDEFINED), (s.bits & KPANEL_FRONT_UNDEFINED) != 0);
    for (int id : {IDC_AREA_WIDTH, IDC_AREA_Y_SPIN, IDC_AREA_INCHES, IDC_AREA_DELETE, IDC_AREA_ADD})
      EXPECT_EQ(Enabled(id), s.areaFields) << id;
    EXPECT_EQ(Enabled(IDC_KPANEL_K_ONLY), s.underColor);
    EXPECT_EQ(Enabled(IDC_KPANEL_YMC_UNDER_K), s.underColor);
  }
  // The back's choices are its own bits.
  Dm().dmPublic.dmDuplex = 2;
  Refresh();
  Click(IDC_AREA_BACK);
  Click(IDC_KPANEL_DEFINED);
  EXPECT_EQ(Flags() & 0xFCu, KPANEL_BACK_DEFINED);
  Click(IDC_KPANEL_K_ONLY);
  EXPECT_NE(Flags() & KPANEL_BACK_K_ONLY, 0u);
  EXPECT_EQ(Flags() & KPANEL_FRONT_K_ONLY, 0u);
  Click(IDC_KPANEL_YMC_UNDER_K);
  EXPECT_EQ(Flags() & KPANEL_BACK_K_ONLY, 0u);
  // With split panels the back prints no colour under K to choose.
  Dm().dmPrivate.dwDeviceOptions |= KPANEL_DEVOPT_SPLIT;
  Refresh(IDC_AREA_BACK);
  EXPECT_TRUE(Checked(IDC_AREA_BACK));
  EXPECT_FALSE(Enabled(IDC_KPANEL_K_ONLY));
  EXPECT_FALSE(Enabled(IDC_KPANEL_YMC_UNDER_K));
}

TEST_F(KPanelPage, RibbonAndFlipperRulesOfTheActivation) {
  struct CASE {
    const char *modules;
    LONG ribbon;
    short duplexIn;
    DWORD optionsIn;
    bool enabled, backChecked, frontEnabled;
    short duplexOut;
  } cases[] = {
      {"", RIBBON_YMCK, 2, 0, true, false, true, 2},
      {"", RIBBON_YMC, 2, 0, false, false, false, 2},
      {"", RIBBON_K_PRM, 2, 0, false, false, false, 2},
      {"", RIBBON_YMCK, 1, KPANEL_DEVOPT_BACK_ONLY, true, true, false, 1},
      {"FlipperModule=0;", RIBBON_YMCK, 2, KPANEL_DEVOPT_BACK_ONLY | KPANEL_DEVOPT_SPLIT, true, false, true, 1},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.modules << " ribbon " << c.ribbon << " duplex " << c.duplexIn);
    ASSERT_NO_FATAL_FAILURE(
        test_support::StoreValue(kTestPrinter, u"ConfigInfoDriver", c.modules, static_cast<DWORD>(strlen(c.modules) + 1)));
    Open();
    Dm().dmPrivate.iRibbonType = c.ribbon;
    Dm().dmPublic.dmDuplex = c.duplexIn;
    Dm().dmPrivate.dwDeviceOptions = (Dm().dmPrivate.dwDeviceOptions & ~0x6u) | c.optionsIn;
    Refresh();
    EXPECT_EQ(Dm().dmPublic.dmDuplex, c.duplexOut);
    if (c.modules[0]) {
      EXPECT_EQ(Dm().dmPrivate.dwDeviceOptions & 0x6u, 0u);
    }
    EXPECT_EQ(Enabled(IDC_KPANEL_FULL), c.enabled);
    EXPECT_EQ(Enabled(IDC_KPANEL_DEFINED), c.enabled);
    EXPECT_EQ(Checked(IDC_AREA_BACK), c.backChecked);
    EXPECT_EQ(Enabled(IDC_AREA_FRONT), c.frontEnabled);
    if (c.enabled && c.duplexOut == 1) {
      EXPECT_EQ(Enabled(IDC_AREA_BACK), c.backChecked);
    }
    ClosePage();
  }
}

TEST_F(KPanelPage, AddDeleteAndTheLastArea) {
  Open();
  Click(IDC_KPANEL_DEFINED);
  Front().rc[1] = RECT{100, 100, 200, 200};
  Front().rc[2] = RECT{300, 300, 400, 400};
  // "Add" selects the first empty slot, where the drawing puts the default area.
  Click(IDC_AREA_ADD);
  EXPECT_EQ(Number(), 4);
  EXPECT_TRUE(Same(Front().rc[3], RECT{0, L - 60, 60, L}));
  // Area 2 goes: the later ones move up, the number stays.
  SendMessageW(Item(IDC_AREA_NUMBER_SPIN), UDM_SETPOS, 0, MAKELPARAM(2, 0));
  Click(IDC_AREA_DELETE);
  EXPECT_EQ(Number(), 2);
  EXPECT_TRUE(Same(Front().rc[1], RECT{300, 300, 400, 400}));
  EXPECT_TRUE(AreaEmpty(&Front().rc[3]));
  // Deleting the last of three selects the new last one.
  SendMessageW(Item(IDC_AREA_NUMBER_SPIN), UDM_SETPOS, 0, MAKELPARAM(3, 0));
  Click(IDC_AREA_DELETE);
  EXPECT_EQ(Number(), 2);
  Click(IDC_AREA_DELETE);
  EXPECT_EQ(Number(), 1);
  EXPECT_NE(Flags() & KPANEL_FRONT_DEFINED, 0u);
  EXPECT_TRUE(Enabled(IDC_AREA_ADD));
  // The only area goes with the choices that need areas.
  Click(IDC_AREA_DELETE);
  EXPECT_EQ(Flags() & (KPANEL_FRONT_DEFINED | KPANEL_FRONT_UNDEFINED), 0u);
  EXPECT_FALSE(Checked(IDC_KPANEL_DEFINED));
  EXPECT_FALSE(Enabled(IDC_AREA_WIDTH));
  // The drawing stores the default area into slot 1 again.
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 60, 60, L}));
}

TEST_F(KPanelPage, AddStopsAtTheFifthArea) {
  Open();
  Click(IDC_KPANEL_UNDEFINED);
  for (int i = 2; i <= 5; ++i) {
    Click(IDC_AREA_ADD);
    EXPECT_EQ(Number(), i);
  }
  EXPECT_FALSE(Enabled(IDC_AREA_ADD));
  for (const RECT &r : Front().rc) EXPECT_FALSE(AreaEmpty(&r));
}

TEST_F(KPanelPage, TypedValuesAndArrows) {
  Open();
  Click(IDC_KPANEL_DEFINED);
  Type(IDC_AREA_WIDTH, u"0.1");
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"0.1");
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 60, 60, L}));
  Type(IDC_AREA_WIDTH, u"9");
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"0.200");
  Type(IDC_AREA_WIDTH, u"1");
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 60, 300, L}));
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"1");
  KillFocus(IDC_AREA_WIDTH);
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"1.000");
  Type(IDC_AREA_Y, u"0.5");
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 210, 300, L - 150}));
  // The up arrow of Y moves the area up the card, the one of Height makes it taller upward.
  Arrow(IDC_AREA_Y_SPIN, true);
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 211, 300, L - 151}));
  EXPECT_EQ(Text(IDC_AREA_Y), u"0.503");
  Arrow(IDC_AREA_HEIGHT_SPIN, true);
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 212, 300, L - 151}));
  // At the card's edge the arrow is refused.
  Type(IDC_AREA_X, u"0");
  Arrow(IDC_AREA_X_SPIN, false);
  EXPECT_EQ(Front().rc[0].left, 0);
}

// Typed key by key, a decimal point after the whole units is left as typed and
// the area keeps what the digits before it gave; the decimal after it is stored.
TEST_F(KPanelPage, DecimalTypedKeyByKey) {
  Open();
  Click(IDC_KPANEL_DEFINED);
  Click(IDC_AREA_MM);
  EXPECT_EQ(Keys(IDC_AREA_WIDTH, u"20."), Prefixes(u"20."));
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 60, AreaUnitToDots(200, 300, TRUE), L}));
  EXPECT_EQ(Keys(IDC_AREA_WIDTH, u"20.5"), Prefixes(u"20.5"));
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, L - 60, AreaUnitToDots(205, 300, TRUE), L}));
  KillFocus(IDC_AREA_WIDTH);
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"20.5");
}

TEST_F(KPanelPage, LandscapeFieldsFollowTheTurnedCard) {
  Open();
  Dm().dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  Front().rc[0] = RECT{100, 500, 300, 700};
  Click(IDC_KPANEL_DEFINED);
  Refresh();
  // X is the area's top along the card, Y its left.
  EXPECT_EQ(Text(IDC_AREA_X), u"1.667");
  EXPECT_EQ(Text(IDC_AREA_Y), u"0.333");
  EXPECT_EQ(Text(IDC_AREA_WIDTH), u"0.667");
  EXPECT_EQ(Text(IDC_AREA_HEIGHT), u"0.667");
  Arrow(IDC_AREA_Y_SPIN, true);
  EXPECT_TRUE(Same(Front().rc[0], RECT{101, 500, 301, 700}));
  Type(IDC_AREA_WIDTH, u"1");
  EXPECT_TRUE(Same(Front().rc[0], RECT{101, 500, 301, 800}));
  Front().rc[1] = RECT{400, 100, 600, 300};
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_AREA_DRAW, 0), 0);
  DrawWithCard("120_kpanel_landscape");
}

TEST_F(KPanelPage, DragWithCaptureAndClipping) {
  Open();
  Click(IDC_KPANEL_DEFINED);
  Front().rc[0] = RECT{100, 300, 400, 600};
  Front().rc[1] = RECT{450, 700, 600, 900};
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_AREA_DRAW, 0), 0);
  RECT before;
  GetClipCursor(&before);
  // A click on another area selects it; a press on the selected one starts a drag.
  RECT second = Pixels(Front().rc[1]);
  Mouse(WM_LBUTTONDOWN, PagePoint((second.left + second.right) / 2, (second.top + second.bottom) / 2));
  EXPECT_EQ(Number(), 2);
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_LBUTTONUP, PagePoint(0, 0));
  Mouse(WM_LBUTTONDOWN, PagePoint(1, 1));  // nothing there
  EXPECT_EQ(Number(), 2);
  SendMessageW(Item(IDC_AREA_NUMBER_SPIN), UDM_SETPOS, 0, MAKELPARAM(1, 0));
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_AREA_DRAW, 0), 0);
  RECT first = Pixels(Front().rc[0]);
  Mouse(WM_LBUTTONDOWN, PagePoint(first.left, first.top));
  EXPECT_EQ(GetCapture(), page_);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENWSE));
  RECT clip;
  GetClipCursor(&clip);
  EXPECT_LT(clip.right - clip.left, before.right - before.left);
  // Down past the bottom edge: the area stays, then the bottom-right handle follows.
  Mouse(WM_MOUSEMOVE, PagePoint(first.left + 1, first.bottom));
  EXPECT_TRUE(Same(Front().rc[0], RECT{100, 300, 400, 600}));
  Mouse(WM_MOUSEMOVE, PagePoint(first.left + 20, first.bottom + 10));
  const RECT &a = Front().rc[0];
  EXPECT_LT(a.left, a.right);
  EXPECT_LT(a.top, a.bottom);
  EXPECT_EQ(a.left, 100);
  EXPECT_EQ(a.top, 300);
  EXPECT_GT(a.bottom, 600);
  EXPECT_LT(a.right, 400);
  Mouse(WM_LBUTTONUP, PagePoint(first.left + 20, first.bottom + 10));
  EXPECT_EQ(GetCapture(), nullptr);
  GetClipCursor(&clip);
  EXPECT_TRUE(Same(clip, before));
  // Without the button a move only shows the handle's cursor.
  RECT now = Pixels(Front().rc[0]);
  Mouse(WM_MOUSEMOVE, PagePoint((now.left + now.right) / 2, (now.top + now.bottom) / 2));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEALL));
  RECT kept = Front().rc[0];
  Mouse(WM_MOUSEMOVE, PagePoint(now.left + 30, now.top + 30));
  EXPECT_TRUE(Same(Front().rc[0], kept));
  DrawWithCard("120_kpanel_areas");
}

// However the capture goes while a drag is on, the drag ends with it: the
// clipping from before the drag is back and further moves change nothing.
TEST_F(KPanelPage, ADragEndsWhenItsCaptureIsLost) {
  Open();
  Click(IDC_KPANEL_DEFINED);
  const RECT area = {100, 300, 400, 600};
  Front().rc[0] = area;
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_AREA_DRAW, 0), 0);
  HWND other = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  enum LOSS { TAKEN, RELEASED, PRESSED_AGAIN, MOVED_WITHOUT_BUTTON };
  struct CASE {
    const char *what;
    LOSS loss;
  } const cases[] = {
      {"another window takes the capture", TAKEN},
      {"the capture is released", RELEASED},
      {"a second press", PRESSED_AGAIN},
      {"a move without the button", MOVED_WITHOUT_BUTTON},
  };
  RECT before;
  GetClipCursor(&before);
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    Front().rc[0] = area;
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_AREA_DRAW, 0), 0);
    RECT px = Pixels(area);
    POINT at = PagePoint((px.left + px.right) / 2, (px.top + px.bottom) / 2);
    Mouse(WM_LBUTTONDOWN, at);
    ASSERT_EQ(GetCapture(), page_);
    RECT clip;
    GetClipCursor(&clip);
    ASSERT_FALSE(Same(clip, before));
    switch (c.loss) {
      case TAKEN: SetCapture(other); break;
      case RELEASED: ReleaseCapture(); break;
      case PRESSED_AGAIN: Mouse(WM_LBUTTONDOWN, at); break;
      case MOVED_WITHOUT_BUTTON: SendMessageW(page_, WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 15, at.y + 15)); break;
    }
    GetClipCursor(&clip);
    EXPECT_TRUE(Same(clip, before));
    EXPECT_NE(GetCapture(), page_);
    Mouse(WM_MOUSEMOVE, POINT{at.x + 20, at.y + 20});
    EXPECT_TRUE(Same(Front().rc[0], area));
    Mouse(WM_LBUTTONUP, POINT{at.x + 20, at.y + 20});
    GetClipCursor(&clip);
    EXPECT_TRUE(Same(clip, before));
    ReleaseCapture();
    ClipCursor(&before);
  }
  // A drag that keeps its capture still moves the area.
  Drag(area, 20, 20);
  EXPECT_FALSE(Same(Front().rc[0], area));
  DestroyWindow(other);
}

// The mouse changes an area only where its fields could be typed.
TEST_F(KPanelPage, DragsChangeNoAreaTheFieldsCouldNotChange) {
  const RECT area = {100, 300, 400, 600};
  struct CASE {
    const char *what;
    DWORD choice;  // the side's all-black bits
    BOOL mayChange;
  } const cases[] = {
      {"no all-black choice", 0, TRUE},
      {"the full card", 0x4, TRUE},
      {"a read-only sheet", 0x8, FALSE},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    Front() = CARD_AREA_SET{};
    Front().rc[0] = area;
    Dm().dmPrivate.dwAreaFlags = (Dm().dmPrivate.dwAreaFlags & ~0x1Cu) | c.choice;
    ctx_->bMayChange = c.mayChange;
    Refresh();
    ASSERT_FALSE(Enabled(IDC_AREA_WIDTH));
    Drag(area, 25, 25);
    EXPECT_TRUE(Same(Front().rc[0], area));
    EXPECT_EQ(GetCapture(), nullptr);
    ClosePage();
  }
}

}  // namespace
