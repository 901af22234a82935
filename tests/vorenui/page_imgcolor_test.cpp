// The Image Color page and its Advanced dialog: the value rows and their
// clamps, the enabling by ribbon and sides, the slider messages, the two Default
// buttons, the dialog on a copy, and the previews drawn with the card's arithmetic.
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "color.h"
#include "page_devopt_ids.h"
#include "page_fixture.h"
#include "page_imgcolor_ids.h"
#include "pagerules.h"
#include "picture.h"
#include "platform/path.h"
#include "preview.h"
#include "ribbon.h"

namespace {

// The resource the scripted calls wait for, so the script acts in the Advanced dialog and not in
// some other window.
constexpr int kAdvancedDialog = 169;

// A row's slider and value text take the row's id plus a fixed offset; the row id itself, with
// offset 0, names the row's own control, as the enabling test checks.
int Slider(int row) { return row + IMGCOLOR_SLIDER_OFFSET; }
int ValueText(int row) { return row + IMGCOLOR_TEXT_OFFSET; }

class ImageColor : public PageTest {
 protected:
  void Open() { ASSERT_NO_FATAL_FAILURE(OpenPage(115, DlgPgImgColorProc)); }
  // The tests write Dm() directly, so the page shows nothing of it until this command makes it
  // reread the device mode.
  void Refresh() { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0); }
  // A slider moved as a track bar reports it: the position, then the scroll code.
  static void Move(HWND dlg, int slider, int pos, UINT code) {
    // The position goes to the track bar first and the scroll message carries 0 as its high word,
    // so whatever the page stores it must read from the track bar: Move(page_, slider, 11,
    // TB_LINEUP) is expected to store 11.
    HWND h = GetDlgItem(dlg, slider);
    SendMessageW(h, TBM_SETPOS, TRUE, pos);
    SendMessageW(dlg, WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(h));
  }
  static int Pos(HWND dlg, int slider) {
    return static_cast<int>(SendDlgItemMessageW(dlg, slider, TBM_GETPOS, 0, 0));
  }
  static std::u16string TextOf(HWND dlg, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dlg, id, text, 64);
    return text;
  }
  // Opens the Advanced dialog from the page; `inside` runs in it before `end` closes it.
  void Advanced(std::function<void(HWND)> inside, int end) {
    // Both are queued before the button is sent, because the dialog runs modally inside that
    // SendMessageW; without the queued click its loop would never return to the test.
    platform::UserScriptCall(std::move(inside), kAdvancedDialog);
    platform::UserScriptClick(end, kAdvancedDialog);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_IMGCOLOR_ADVANCED, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(IDC_IMGCOLOR_ADVANCED)));
  }
};

// Rows 2064 to 2069 keep any 16-bit value; 2070 to 2073 are held to -99..99.
TEST_F(ImageColor, ValueRowsStoreIntoTheirFieldsWithTheirClamps) {
  // A device mode of the test's own, not the page's, so the row functions are tried without any
  // window.
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  dm.dmPrivate.iRibbonType = RIBBON_YMCK;
  // The resin kind indexes the resin heat arrays, so it is held to 0..3 before the cases take
  // addresses in them.
  const LONG kind = RibbonGetResinKind(&dm);
  ASSERT_GE(kind, 0);
  ASSERT_LT(kind, 4);
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  // isShort says how to read the field back: SHORT for the colour rows and intensity, LONG for the
  // heats. Sharpness keeps 70000 only as a 16-bit value, 70000 - 65536 = 4464, while intensity
  // 150, resin front -120 and overlay 100 come back as 99, -99 and 99.
  struct CASE {
    int row, value;
    const void *field;
    bool isShort;
    int stored;
  } const cases[] = {
      {IMGCOLOR_ROW_YELLOW, -100, &p.sYellowBalance, true, -100},
      {IMGCOLOR_ROW_MAGENTA, 150, &p.sMagentaBalance, true, 150},
      {IMGCOLOR_ROW_CYAN, 7, &p.sCyanBalance, true, 7},
      {IMGCOLOR_ROW_CONTRAST, -250, &p.sContrast, true, -250},
      {IMGCOLOR_ROW_GAMMA, 33, &p.sGamma, true, 33},
      {IMGCOLOR_ROW_SHARPNESS, 70000, &p.sSharpness, true, static_cast<SHORT>(70000)},
      {IMGCOLOR_ROW_INTENSITY, 80, &p.sIntensity, true, 80},
      {IMGCOLOR_ROW_INTENSITY, 150, &p.sIntensity, true, 99},
      {IMGCOLOR_ROW_RESIN_FRONT, -120, &p.iResinHeatFront[kind], false, -99},
      {IMGCOLOR_ROW_RESIN_BACK, 12, &p.iResinHeatBack[kind], false, 12},
      {IMGCOLOR_ROW_OVERLAY, 100, &p.iOverlayHeat, false, 99},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.value);
    EXPECT_TRUE(ImgColorSetValue(&dm, c.row, c.value));
    int got = c.isShort ? *static_cast<const SHORT *>(c.field) : *static_cast<const LONG *>(c.field);
    EXPECT_EQ(got, c.stored);
    // Reading with TRUE gives back exactly the stored number, clamped or wrapped.
    EXPECT_EQ(ImgColorGetValue(&dm, c.row, TRUE), c.stored);
  }
  // The ids just outside the rows are refused.
  EXPECT_FALSE(ImgColorSetValue(&dm, 2063, 5));
  EXPECT_FALSE(ImgColorSetValue(&dm, 2074, 5));
}

// A ribbon without a resin kind has no slot: its rows show 0 and store nothing.
TEST_F(ImageColor, ResinRowsOfARibbonWithoutResinStoreNothing) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  dm.dmPrivate.iRibbonType = RIBBON_YMC;
  ASSERT_LT(RibbonGetResinKind(&dm), 0);
  // Copied whole so the byte compare proves that neither refused store touched any field.
  const CARD_DEVMODE before = dm;
  EXPECT_FALSE(ImgColorSetValue(&dm, IMGCOLOR_ROW_RESIN_FRONT, 21));
  EXPECT_FALSE(ImgColorSetValue(&dm, IMGCOLOR_ROW_RESIN_BACK, 21));
  EXPECT_EQ(memcmp(&dm, &before, sizeof dm), 0);
  EXPECT_EQ(ImgColorGetValue(&dm, IMGCOLOR_ROW_RESIN_FRONT, TRUE), 0);
}

TEST_F(ImageColor, AZeroFieldShowsTheRibbonsOwnValue) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  COLOR_ADJUST_RECORD record{};
  DRV_CONTEXT ctx{};
  // The context gives the ribbon's colour record, which a zero field falls back on.
  ASSERT_TRUE(DrvCtxInit(&ctx, &dm, 0, DrvCtxUserResource, UiModule()));
  ASSERT_TRUE(ClrFindRibbonRecord(&ctx, dm.dmPrivate.iRibbonType, &record));
  dm.dmPrivate.sYellowBalance = dm.dmPrivate.sContrast = 0;
  // A zero yellow shows the record's balance negated; a zero contrast shows gain + base - 128, so
  // a record with gain 100 and base 28 would show 0.
  EXPECT_EQ(ImgColorGetValue(&dm, IMGCOLOR_ROW_YELLOW, TRUE), -record.sBalance[CLR_CHANNEL_Y]);
  EXPECT_EQ(ImgColorGetValue(&dm, IMGCOLOR_ROW_CONTRAST, TRUE),
            record.sGain[CLR_CHANNEL_Y] + record.sBase[CLR_CHANNEL_Y] - 128);
  // The records of this build make every default 0.
  for (int row = IMGCOLOR_ROW_YELLOW; row <= IMGCOLOR_ROW_OVERLAY; ++row) {
    ImgColorSetValue(&dm, row, 0);
    EXPECT_EQ(ImgColorGetValue(&dm, row, TRUE), 0) << row;
  }
}

// Which rows a refresh enables, by ribbon and sides.
TEST_F(ImageColor, RowsFollowTheRibbonAndTheSides) {
  Open();
  struct CASE {
    LONG ribbon;
    short duplex;
    DWORD options;
    bool intensity, front, back, colour;
  } const cases[] = {
      {RIBBON_K_PRM, 1, 0, false, true, false, false},
      {RIBBON_YMCK, 1, 0, true, true, false, true},
      {RIBBON_YMCK, 2, 0, true, true, true, true},
      {RIBBON_YMCK, 2, DEVOPT_SPLIT, true, false, true, true},
      {RIBBON_YMCK, 1, DEVOPT_BACK_SIDE_ONLY, true, false, true, true},
      {RIBBON_YMC, 1, 0, true, false, false, true},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << "ribbon " << c.ribbon << " duplex " << c.duplex << " options " << c.options);
    Dm().dmPrivate.iRibbonType = c.ribbon;
    Dm().dmPublic.dmDuplex = c.duplex;
    Dm().dmPrivate.dwDeviceOptions = c.options;
    Refresh();
    // The row's own control, its slider and its text are checked alike for every case.
    for (int offset : {0, static_cast<int>(IMGCOLOR_SLIDER_OFFSET), static_cast<int>(IMGCOLOR_TEXT_OFFSET)}) {
      EXPECT_EQ(Enabled(IMGCOLOR_ROW_INTENSITY + offset), c.intensity);
      EXPECT_EQ(Enabled(IMGCOLOR_ROW_RESIN_FRONT + offset), c.front);
      EXPECT_EQ(Enabled(IMGCOLOR_ROW_RESIN_BACK + offset), c.back);
    }
    EXPECT_EQ(Enabled(IDC_IMGCOLOR_ADVANCED), c.colour);
    EXPECT_TRUE(Enabled(2309));
  }
}

TEST_F(ImageColor, AValueBeyondTheSliderShowsInTheText) {
  Open();
  Dm().dmPrivate.sIntensity = 80;
  Refresh();
  // The track bar stops at 50, so 80 shows there as 50 while the text keeps 80; -7 lies inside the
  // range and shows in both.
  EXPECT_EQ(Pos(page_, Slider(IMGCOLOR_ROW_INTENSITY)), 50);
  EXPECT_EQ(Text(ValueText(IMGCOLOR_ROW_INTENSITY)), u"80");
  Dm().dmPrivate.sIntensity = -7;
  Refresh();
  EXPECT_EQ(Pos(page_, Slider(IMGCOLOR_ROW_INTENSITY)), -7);
  EXPECT_EQ(Text(ValueText(IMGCOLOR_ROW_INTENSITY)), u"-7");
}

// Every code but the end of the track stores; line, page and thumb-position moves refresh.
TEST_F(ImageColor, SliderCodesStoreAndRefreshAsTheyShould) {
  Open();
  Dm().dmPrivate.iRibbonType = RIBBON_YMCK;
  Refresh();
  const int slider = Slider(IMGCOLOR_ROW_INTENSITY), text = ValueText(IMGCOLOR_ROW_INTENSITY);
  struct CASE {
    UINT code;
    bool stores, refreshes;
  } const cases[] = {
      {TB_LINEUP, true, true},    {TB_LINEDOWN, true, true},  {TB_PAGEUP, true, true},
      {TB_PAGEDOWN, true, true},  {TB_THUMBPOSITION, true, true}, {TB_THUMBTRACK, true, false},
      {TB_TOP, true, false},      {TB_BOTTOM, true, false},   {TB_ENDTRACK, false, false},
  };
  // Each case moves to a new position, 11, 12 and on, never the reset 3, so a store always shows
  // as a change.
  int value = 10;
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    // Field and text are both put back to 3, so a refresh from the previous case cannot pass for
    // this one's.
    Dm().dmPrivate.sIntensity = 3;
    SetDlgItemTextW(page_, text, u"3");
    Move(page_, slider, ++value, c.code);
    EXPECT_EQ(Dm().dmPrivate.sIntensity, c.stores ? value : 3);
    // The text follows the field only when the code refreshes; TB_THUMBTRACK, TB_TOP and TB_BOTTOM
    // store but leave "3" shown.
    EXPECT_EQ(Text(text), c.refreshes ? platform::Utf8ToWide(std::to_string(value)) : u"3");
  }
}

// A scroll message from anything but the page's sliders stores nothing.
TEST_F(ImageColor, ScrollsOfOtherControlsAreIgnored) {
  Open();
  const CARD_DEVMODE before = Dm();
  // One scroll comes from a control that is not a slider and one carries no control at all; the
  // byte compare shows neither changed the device mode.
  SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 40), reinterpret_cast<LPARAM>(Item(IDC_COLOR_MATCHING)));
  SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 40), 0);
  EXPECT_EQ(memcmp(&Dm(), &before, sizeof before), 0);
}

// The page's Default clears intensity, both heats of the current resin kind and the overlay heat,
// and leaves the colour values that belong to the Advanced dialog alone.
TEST_F(ImageColor, PageDefaultResetsTheHeatsOnly) {
  Open();
  CARD_DEVMODE_PRIVATE &p = Dm().dmPrivate;
  p.iRibbonType = RIBBON_YMCK;
  const LONG kind = RibbonGetResinKind(&Dm());
  ASSERT_GE(kind, 0);
  ASSERT_LT(kind, 4);
  p.sIntensity = 20;
  p.iResinHeatFront[kind] = 30;
  p.iResinHeatBack[kind] = -30;
  p.iOverlayHeat = 11;
  p.sContrast = 9;
  p.sYellowBalance = -4;
  Click(IDC_IMGCOLOR_DEFAULT);
  EXPECT_EQ(p.sIntensity, 0);
  EXPECT_EQ(p.iResinHeatFront[kind], 0);
  EXPECT_EQ(p.iResinHeatBack[kind], 0);
  EXPECT_EQ(p.iOverlayHeat, 0);
  EXPECT_EQ(p.sContrast, 9);
  EXPECT_EQ(p.sYellowBalance, -4);
  EXPECT_EQ(Text(ValueText(IMGCOLOR_ROW_INTENSITY)), u"0");
}

// The dialog works on a copy: its context already holds -100 while the page's device mode must
// still match byte for byte after Cancel.
TEST_F(ImageColor, AdvancedCancelLeavesTheDeviceModeAsItWas) {
  Open();
  Dm().dmPrivate.iRibbonType = RIBBON_YMCK;
  const CARD_DEVMODE before = Dm();
  bool ran = false;
  Advanced(
      [&](HWND dlg) {
        ran = true;
        Move(dlg, Slider(IMGCOLOR_ROW_YELLOW), -100, TB_THUMBPOSITION);
        Move(dlg, Slider(IMGCOLOR_ROW_CONTRAST), 25, TB_LINEUP);
        EXPECT_EQ(TextOf(dlg, ValueText(IMGCOLOR_ROW_YELLOW)), u"-100");
        EXPECT_EQ(PageContextOf(dlg)->dm.dmPrivate.sYellowBalance, -100);
      },
      IDCANCEL);
  EXPECT_TRUE(ran);
  EXPECT_EQ(memcmp(&Dm(), &before, sizeof before), 0);
}

// The dialog's Default clears the six colour values but not intensity; magenta is moved after it,
// so its 60 is what OK commits.
TEST_F(ImageColor, AdvancedOkCommitsAndItsDefaultResetsTheSixValues) {
  Open();
  CARD_DEVMODE_PRIVATE &p = Dm().dmPrivate;
  p.iRibbonType = RIBBON_YMCK;
  p.sIntensity = 40;
  p.sSharpness = p.sContrast = p.sGamma = 5;
  p.sYellowBalance = p.sMagentaBalance = p.sCyanBalance = 6;
  Advanced(
      [&](HWND dlg) {
        // The dialog shows the copy's values and enables the colour rows.
        EXPECT_EQ(Pos(dlg, Slider(IMGCOLOR_ROW_GAMMA)), 5);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, Slider(IMGCOLOR_ROW_CYAN))));
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_IMGCOLOR_ADVANCED_DEFAULT, BN_CLICKED), 0);
        EXPECT_EQ(Pos(dlg, Slider(IMGCOLOR_ROW_GAMMA)), 0);
        Move(dlg, Slider(IMGCOLOR_ROW_MAGENTA), 60, TB_PAGEDOWN);
      },
      IDOK);
  EXPECT_EQ(p.sSharpness, 0);
  EXPECT_EQ(p.sContrast, 0);
  EXPECT_EQ(p.sGamma, 0);
  EXPECT_EQ(p.sYellowBalance, 0);
  EXPECT_EQ(p.sCyanBalance, 0);
  EXPECT_EQ(p.sMagentaBalance, 60);
  EXPECT_EQ(p.sIntensity, 40);
}

// What the preview should hold: the picture file, converted with the device
// mode, stretched with grey left out over a picture of the same size.
std::vector<COLORREF> ExpectedPreview(HWND dlg, const CARD_DEVMODE &dm, const PREVIEW_PICTURE *shown) {
  // A second preview on the dialog's preview control, built from the same file and device mode,
  // gives the pixels to compare against.
  PREVIEW_PICTURE *p = PreviewCreate(dlg, IDC_IMGCOLOR_PREVIEW);
  EXPECT_NE(p, nullptr);
  std::vector<COLORREF> out;
  if (!p) return out;
  HBITMAP hbm = PreviewLoadBitmap(p, u"VORENColor.bmp", nullptr);
  BITMAP bm{};
  EXPECT_NE(hbm, nullptr);
  EXPECT_EQ(GetObjectW(hbm, sizeof bm, &bm), static_cast<int>(sizeof bm));
  // Only a 24-bit bitmap is expected here before it is converted.
  EXPECT_EQ(bm.bmBitsPixel, 24);
  EXPECT_TRUE(ImgColorPreviewConvert(hbm, &dm));
  EXPECT_TRUE(PreviewDrawBitmap(p, hbm, PREVIEW_KEY_COLOR, 0, 0, p->rcClient.right, p->rcClient.bottom, 0, 0,
                                bm.bmWidth, bm.bmHeight));
  DeleteObject(hbm);
  // Read over the shown picture's size, row by row, in the order Shown uses, so the two vectors
  // compare with ==.
  for (LONG y = 0; y < shown->rcClient.bottom; ++y)
    for (LONG x = 0; x < shown->rcClient.right; ++x) out.push_back(GetPixel(p->hdcMem, x, y));
  PreviewDestroy(p);
  return out;
}

std::vector<COLORREF> Shown(const PREVIEW_PICTURE *p) {
  std::vector<COLORREF> out;
  for (LONG y = 0; y < p->rcClient.bottom; ++y)
    for (LONG x = 0; x < p->rcClient.right; ++x) out.push_back(GetPixel(p->hdcMem, x, y));
  return out;
}

TEST_F(ImageColor, ThePreviewShowsThePictureAsTheCardWouldPrintIt) {
  Open();
  Dm().dmPrivate.iRibbonType = RIBBON_YMCK;
  Dm().dmPrivate.sSharpness = 0;
  Advanced(
      [&](HWND dlg) {
        // The picture the dialog itself drew when it opened.
        const PREVIEW_PICTURE *p = PreviewHolderPicture(PageRecordOf(dlg), IDC_IMGCOLOR_PREVIEW);
        ASSERT_NE(p, nullptr);
        std::vector<COLORREF> plain = Shown(p);
        // With no adjustment the picture is the file's; its grey corners show the face.
        CARD_DEVMODE unchanged = PageContextOf(dlg)->dm;
        EXPECT_EQ(plain, ExpectedPreview(dlg, unchanged, p));
        // The first pixel is a corner where the grey is left out, so the face shows through.
        EXPECT_EQ(plain.front(), GetSysColor(COLOR_BTNFACE));
        // size/2 + width/2 is the centre: for a 100 x 80 picture, 4000 + 50 = 4050 is row 40,
        // column 50, which must hold the picture.
        EXPECT_NE(plain[plain.size() / 2 + p->rcClient.right / 2], GetSysColor(COLOR_BTNFACE));
        // A contrast move redraws it through the colour tables.
        Move(dlg, Slider(IMGCOLOR_ROW_CONTRAST), 40, TB_THUMBPOSITION);
        std::vector<COLORREF> contrast = Shown(p);
        EXPECT_NE(contrast, plain);
        // The redrawn picture must equal a fresh conversion with the dialog's copy after the move.
        EXPECT_EQ(contrast, ExpectedPreview(dlg, PageContextOf(dlg)->dm, p));
        // The curve is drawn for the same settings.
        const PREVIEW_PICTURE *curve = PreviewHolderPicture(PageRecordOf(dlg), IDC_IMGCOLOR_CURVE);
        ASSERT_NE(curve, nullptr);
        // A curve left blank would be all button face.
        EXPECT_NE(Shown(curve), std::vector<COLORREF>(Shown(curve).size(), GetSysColor(COLOR_BTNFACE)));
      },
      IDCANCEL);
  Draw(page_, "115 Image Color");
}

TEST_F(ImageColor, ThePageHasNoPicturesAndTheDialogFreesItsOwn) {
  Open();
  // Only the dialog's record holds pictures; the page's record never has any.
  EXPECT_EQ(PreviewHolderOf(record_), nullptr);
  HWND seen = nullptr;
  Advanced([&](HWND dlg) { seen = dlg; EXPECT_NE(PreviewHolderOf(PageRecordOf(dlg)), nullptr); }, IDCANCEL);
  EXPECT_NE(seen, nullptr);
  // After Cancel the dialog window is gone and the page's record still holds no pictures.
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(PreviewHolderOf(record_), nullptr);
}

}  // namespace
