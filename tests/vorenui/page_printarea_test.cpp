// The Print Area page, which no sheet of this build shows: here a page table
// that puts it on the document sheet. Its print area and Dimshade rules, the
// preset omitted areas, and the UV protection question before an apply.
#include <commctrl.h>

#include <cstring>

#include "area_page_fixture.h"
#include "pagecommon.h"
#include "page_printarea_ids.h"
#include "ribbon.h"

namespace {

constexpr LONG W = 661, L = 1035;

// The Print Area row of the page table on the document sheet for a test's life.
class CPrintAreaOnDocumentSheet {
 public:
  CPrintAreaOnDocumentSheet() : m_old(PageTableSetBits(119, PAGE_BIT_DOCUMENT | PAGE_BIT_HELP)) {}
  ~CPrintAreaOnDocumentSheet() { PageTableSetBits(119, m_old); }
  CPrintAreaOnDocumentSheet(const CPrintAreaOnDocumentSheet &) = delete;
  CPrintAreaOnDocumentSheet &operator=(const CPrintAreaOnDocumentSheet &) = delete;

 private:
  DWORD m_old;
};

bool Same(const RECT &a, const RECT &b) { return memcmp(&a, &b, sizeof(RECT)) == 0; }

class PrintAreaPage : public AreaPageTest {
 protected:
  void Open() { ASSERT_NO_FATAL_FAILURE(OpenPage(119, DlgPgPrintAreaProc)); }
  void Refresh() { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0); }
  DWORD &Flags() { return Dm().dmPrivate.dwAreaFlags; }
  CARD_AREA_SET &Front() { return Dm().dmPrivate.PrintAreaFront; }
  CPrintAreaOnDocumentSheet onSheet_;
};

TEST_F(PrintAreaPage, ListsShowTheRowsOfTheSide) {
  Open();
  EXPECT_EQ(platform::UserItems(119, IDC_PRINTAREA_LIST),
            (std::vector<std::u16string>{u"Full Card", u"Defined Area(s)", u"Undefined Area(s)", u"Omit Smart Chip Area",
                                         u"Omit Mag Stripe Area", u"Omit Signature Area"}));
  EXPECT_EQ(platform::UserItems(119, IDC_PRINTAREA_DIMSHADE),
            (std::vector<std::u16string>{u"No Dimshade", u"Apply Dimshade"}));
  struct CASE {
    DWORD bits;
    int row;
  } cases[] = {{0, 0},
               {PRINTAREA_FULL | PRINTAREA_DEFINED, 0},
               {PRINTAREA_DEFINED, 1},
               {PRINTAREA_UNDEFINED, 2},
               {PRINTAREA_UNDEFINED | PRINTAREA_OMIT_CHIP | PRINTAREA_OMIT_STRIPE, 3},
               {PRINTAREA_UNDEFINED | PRINTAREA_OMIT_STRIPE, 4},
               {PRINTAREA_UNDEFINED | PRINTAREA_OMIT_SIGNATURE, 5},
               {PRINTAREA_OMIT_SIGNATURE, 0}};
  for (const CASE &c : cases) {
    Flags() = (Flags() & ~0x3FC000u) | c.bits;
    Refresh();
    EXPECT_EQ(Selection(IDC_PRINTAREA_LIST), c.row) << std::hex << c.bits;
  }
}

TEST_F(PrintAreaPage, OmitMagStripeAreaPresetsTheStripe) {
  Open();
  Choose(IDC_PRINTAREA_LIST, 4);
  EXPECT_TRUE(Same(Front().rc[0], RECT{436, 0, 631, L}));
  for (int i = 1; i < CARD_AREA_COUNT; ++i) EXPECT_TRUE(AreaEmpty(&Front().rc[i]));
  EXPECT_EQ(Flags() & 0xFC000u, PRINTAREA_UNDEFINED | PRINTAREA_OMIT_STRIPE);
  EXPECT_EQ(Number(), 1);
  EXPECT_FALSE(Enabled(IDC_AREA_WIDTH));
  EXPECT_FALSE(Enabled(IDC_AREA_DELETE));
  EXPECT_TRUE(Enabled(IDC_PRINTAREA_DIMSHADE));
  // The card is drawn black with the stripe white.
  AREA_EDITOR *e = Editor();
  ASSERT_NE(e, nullptr);
  RECT stripe = Pixels(Front().rc[0]), card = AreaEdCardRect(e);
  EXPECT_EQ(GetPixel(e->hdcPicture, (stripe.left + stripe.right) / 2 + 1, (card.top + card.bottom) / 2 + 1),
            RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(e->hdcPicture, card.left + 6, (card.top + card.bottom) / 2 + 1), RGB(0, 0, 0));
  DrawWithCard("119_print_area_omit_stripe");
  // Turned a quarter, the stripe runs across the picture near its top.
  Dm().dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  Refresh();
  RECT turned = Pixels(Front().rc[0]), turnedCard = AreaEdCardRect(e);
  EXPECT_GT(turned.right - turned.left, turned.bottom - turned.top);
  EXPECT_LT(turned.top, (turnedCard.top + turnedCard.bottom) / 2);
  EXPECT_EQ(GetPixel(e->hdcPicture, (turnedCard.left + turnedCard.right) / 2 + 1, (turned.top + turned.bottom) / 2 + 1),
            RGB(255, 255, 255));
  // Below the stripe the card is black between its white grid lines.
  int black = 0;
  for (LONG dy = 0; dy < 2; ++dy)
    for (LONG dx = 0; dx < 2; ++dx)
      black += GetPixel(e->hdcPicture, (turnedCard.left + turnedCard.right) / 2 + dx, turnedCard.bottom - 8 - dy) ==
               RGB(0, 0, 0);
  EXPECT_GT(black, 0);
  EXPECT_EQ(Text(IDC_AREA_Y), u"1.453");
  DrawWithCard("119_print_area_landscape");
  Dm().dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  Refresh();
  // The other presets.
  Choose(IDC_PRINTAREA_LIST, 3);
  EXPECT_TRUE(Same(Front().rc[0], RECT{W - 213 - 130, 106, W - 213, 260}));
  Choose(IDC_PRINTAREA_LIST, 5);
  EXPECT_TRUE(Same(Front().rc[0], RECT{W - 225 - 129, 0, W - 225, L}));
  // "Defined Area(s)" keeps the areas and opens the fields.
  Choose(IDC_PRINTAREA_LIST, 1);
  EXPECT_TRUE(Same(Front().rc[0], RECT{W - 225 - 129, 0, W - 225, L}));
  EXPECT_TRUE(Enabled(IDC_AREA_WIDTH));
  EXPECT_EQ(Flags() & 0xFC000u, PRINTAREA_DEFINED);
}

// The preset stripe is the list's choice: the mouse moves it no more than the
// disabled fields could, and the list keeps saying what is printed.
TEST_F(PrintAreaPage, DragOnAPresetAreaMovesNothing) {
  Open();
  Choose(IDC_PRINTAREA_LIST, 4);
  const RECT stripe = {436, 0, 631, L};
  ASSERT_TRUE(Same(Front().rc[0], stripe));
  RECT px = Pixels(stripe);
  for (POINT corner : {POINT{px.left, px.top}, POINT{px.right, px.bottom}}) {
    Mouse(WM_LBUTTONDOWN, PagePoint(corner.x, corner.y));
    Mouse(WM_MOUSEMOVE, PagePoint(corner.x - 30, corner.y - 30));
    Mouse(WM_LBUTTONUP, PagePoint(corner.x - 30, corner.y - 30));
  }
  Drag(stripe, -40, 10);
  EXPECT_TRUE(Same(Front().rc[0], stripe));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Selection(IDC_PRINTAREA_LIST), 4);
  // "Defined Area(s)" opens the fields, and the same drag moves the area.
  Choose(IDC_PRINTAREA_LIST, 1);
  Drag(stripe, -40, 10);
  EXPECT_FALSE(Same(Front().rc[0], stripe));
}

TEST_F(PrintAreaPage, PresetOnANarrowCardStaysOnIt) {
  Open();
  Dm().dmPublic.dmPaperWidth = 100;  // 118 dots
  Flags() = (Flags() & ~0x3FC000u) | PRINTAREA_UNDEFINED | PRINTAREA_OMIT_SIGNATURE;
  DlgPgPrintAreaPreset(nullptr, &Dm(), TRUE);
  EXPECT_TRUE(Same(Front().rc[0], RECT{0, 0, 0, L}));
  Flags() = (Flags() & ~0x3FC000u) | PRINTAREA_FULL | PRINTAREA_OMIT_STRIPE;
  DlgPgPrintAreaPreset(nullptr, &Dm(), TRUE);
  EXPECT_TRUE(AreaEmpty(&Front().rc[0]));
}

TEST_F(PrintAreaPage, DimshadeReplacesTheOverlayAndGivesItBack) {
  Open();
  Flags() = (Flags() & ~0x3FC000u) | PRINTAREA_DEFINED | PRINTAREA_OVERLAY;
  Dm().dmPrivate.dwOptions |= PRINTAREA_OPTIONS_FRONT_OVERLAY;
  Refresh();
  Choose(IDC_PRINTAREA_DIMSHADE, 1);
  EXPECT_NE(Dm().dmPrivate.dwDeviceOptions & PRINTAREA_DEVOPT_FRONT_DIMSHADE, 0u);
  EXPECT_EQ(Dm().dmPrivate.dwOptions & PRINTAREA_OPTIONS_FRONT_OVERLAY, 0u);
  // The choice that served the overlay only now prints the image on the full card.
  EXPECT_EQ(Flags() & 0x3FC000u, PRINTAREA_FULL | PRINTAREA_IMAGE);
  EXPECT_EQ(Selection(IDC_PRINTAREA_LIST), 0);
  EXPECT_EQ(Selection(IDC_PRINTAREA_DIMSHADE), 1);
  Choose(IDC_PRINTAREA_DIMSHADE, 0);
  EXPECT_EQ(Dm().dmPrivate.dwDeviceOptions & PRINTAREA_DEVOPT_FRONT_DIMSHADE, 0u);
  EXPECT_NE(Dm().dmPrivate.dwOptions & PRINTAREA_OPTIONS_FRONT_OVERLAY, 0u);
  EXPECT_EQ(Flags() & 0x3FC000u, PRINTAREA_FULL | PRINTAREA_IMAGE | PRINTAREA_OVERLAY);
  // Dimshade on a choice for both takes only the overlay off it.
  Choose(IDC_PRINTAREA_DIMSHADE, 1);
  EXPECT_EQ(Flags() & 0x3FC000u, PRINTAREA_FULL | PRINTAREA_IMAGE);
  // On the back with split panels the overlay stays off.
  Dm().dmPublic.dmDuplex = 2;
  Dm().dmPrivate.dwDeviceOptions |= PRINTAREA_DEVOPT_SPLIT | PRINTAREA_DEVOPT_BACK_DIMSHADE;
  Dm().dmPrivate.dwOptions &= ~PRINTAREA_OPTIONS_BACK_OVERLAY;
  Flags() = (Flags() & ~0x3FC00000u) | (PRINTAREA_FULL << 8) | (PRINTAREA_IMAGE << 8);
  Refresh();
  Click(IDC_AREA_BACK);
  EXPECT_EQ(Selection(IDC_PRINTAREA_DIMSHADE), 1);
  Choose(IDC_PRINTAREA_DIMSHADE, 0);
  EXPECT_EQ(Dm().dmPrivate.dwDeviceOptions & PRINTAREA_DEVOPT_BACK_DIMSHADE, 0u);
  EXPECT_EQ(Dm().dmPrivate.dwOptions & PRINTAREA_OPTIONS_BACK_OVERLAY, 0u);
  EXPECT_EQ(Flags() & 0x30000000u, 0x30000000u);
}

TEST_F(PrintAreaPage, ActivationCompletesWhatTheChoiceAppliesTo) {
  Open();
  Flags() &= ~(PRINTAREA_IMAGE | PRINTAREA_OVERLAY);
  Refresh();
  EXPECT_EQ(Flags() & (PRINTAREA_IMAGE | PRINTAREA_OVERLAY), PRINTAREA_IMAGE | PRINTAREA_OVERLAY);
  Flags() &= ~PRINTAREA_OVERLAY;
  Refresh();
  EXPECT_EQ(Flags() & (PRINTAREA_IMAGE | PRINTAREA_OVERLAY), PRINTAREA_IMAGE);
}

TEST_F(PrintAreaPage, VisualSecurityMarkHoldsTheFrontLists) {
  Open();
  Dm().dmPrivate.dwPrintOptions &= ~0x3F0u;
  Refresh();
  EXPECT_EQ(Dm().dmPrivate.dwPrintOptions & 0x30u, PRINTAREA_SECURITY_LARGE);
  EXPECT_TRUE(Enabled(IDC_PRINTAREA_LIST));
  Dm().dmPrivate.dwPrintOptions |= 0x80u;
  Flags() = (Flags() & ~0x3FC000u) | PRINTAREA_UNDEFINED;
  Refresh();
  EXPECT_FALSE(Enabled(IDC_PRINTAREA_LIST));
  EXPECT_FALSE(Enabled(IDC_PRINTAREA_DIMSHADE));
  EXPECT_FALSE(Enabled(IDC_AREA_WIDTH));
  Flags() = (Flags() & ~0x3FC000u) | PRINTAREA_DEFINED;
  Refresh();
  EXPECT_TRUE(Enabled(IDC_AREA_WIDTH));
}

TEST_F(PrintAreaPage, DeletingTheOnlyAreaLeavesFullCard) {
  Open();
  Choose(IDC_PRINTAREA_LIST, 1);
  EXPECT_FALSE(AreaEmpty(&Front().rc[0]));
  Click(IDC_AREA_DELETE);
  EXPECT_EQ(Flags() & 0xFC000u, 0u);
  EXPECT_EQ(Selection(IDC_PRINTAREA_LIST), 0);
  EXPECT_FALSE(Enabled(IDC_AREA_WIDTH));
}

// The UV question, asked only where this build's capability word lacks its bit.
class UvQuestion : public PrintAreaPage {
 protected:
  void SetUpQuestion(DWORD areaBits) {
    Open();
    Dm().dmPrivate.dwCapsC &= ~PRINTAREA_CAPSC_NO_UV_CHECK;
    Dm().dmPrivate.iRibbonType = RIBBON_YMCK;
    Dm().dmPrivate.iLamSide = 0;
    Dm().dmPublic.dmDuplex = 1;
    Dm().dmPrivate.dwDeviceOptions &= ~(PRINTAREA_DEVOPT_BACK_ONLY | PRINTAREA_DEVOPT_FRONT_DIMSHADE | 0x40u);
    Dm().dmPrivate.dwPrintOptions &= ~PRINTAREA_SECURITY_CORNERS;
    Flags() = (Flags() & ~0x3FC000u) | areaBits;
  }
  size_t Questions() {
    size_t n = 0;
    for (const platform::UserDialogRecord &d : platform::UserDialogs()) n += d.templateId == 153;
    return n;
  }
};

TEST_F(UvQuestion, WhenTheCheckRunsAndWhatItAsks) {
  struct CASE {
    DWORD bits;
    bool clearCaps, disablePrinting;
    LONG lamSide;
    bool asks;
  } cases[] = {
      {PRINTAREA_DEFINED | PRINTAREA_IMAGE, true, false, 0, true},
      // No overlay panel on a YMCK front: full card for both still asks.
      {PRINTAREA_FULL | PRINTAREA_IMAGE | PRINTAREA_OVERLAY, true, false, 0, true},
      {PRINTAREA_DEFINED | PRINTAREA_IMAGE | PRINTAREA_OVERLAY, true, false, 0, false},
      {PRINTAREA_DEFINED | PRINTAREA_IMAGE, true, false, 1, false},
      {PRINTAREA_DEFINED | PRINTAREA_IMAGE, true, true, 0, false},
      {PRINTAREA_DEFINED | PRINTAREA_IMAGE, false, false, 0, false},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bits << " caps " << c.clearCaps << " lam " << c.lamSide);
    SetUpQuestion(c.bits);
    if (!c.clearCaps) Dm().dmPrivate.dwCapsC |= PRINTAREA_CAPSC_NO_UV_CHECK;
    if (c.disablePrinting) Dm().dmPrivate.dwDeviceOptions |= 0x40u;
    Dm().dmPrivate.iLamSide = c.lamSide;
    size_t before = Questions();
    if (c.asks) platform::UserScriptClick(IDC_UV_YES, 153);
    EXPECT_EQ(DlgPgPrintAreaValidate(page_, &Dm(), ctx_), PAGE_ANSWER_ACCEPT);
    EXPECT_EQ(Questions() - before, c.asks ? 1u : 0u);
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    ClosePage();
  }
}

TEST_F(UvQuestion, NoKeepsTheSheetOnThePageAndYesApplies) {
  SetUpQuestion(PRINTAREA_DEFINED | PRINTAREA_IMAGE);
  platform::UserScriptClick(IDC_UV_NO, 153);
  EXPECT_EQ(Notify(PSN_APPLY), PSNRET_INVALID_NOCHANGEPAGE);
  EXPECT_EQ(Questions(), 1u);
  EXPECT_EQ(platform::UserControlText(153, 2001), u"");
  platform::UserScriptCall([this](HWND dialog) {
    Draw(dialog, "153_document_properties");
    EXPECT_EQ(platform::UserControlText(153, 2001), u"ATTENTION!");
  }, 153);
  platform::UserScriptClick(IDC_UV_YES, 153);
  EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
  EXPECT_EQ(Questions(), 2u);
  // The sheet's own context keeps its pages; the question ran on a copy.
  EXPECT_GT(ctx_->cPages, 1u);
}

}  // namespace
