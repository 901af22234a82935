// The Lamination page, put on the document sheet through a changed page table:
// the laminator row it edits, its cartridge panels, the sides, its position
// picture and the detection of the installed laminates on the simulated printer.
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "media.h"
#include "pagecommon.h"
#include "page_lam_ids.h"
#include "pagerules.h"
#include "picture.h"
#include "tab_page_fixture.h"

namespace {

// Gives a row sheet bits for the test's life.
class CPageBits {
 public:
  // The value PageTableSetBits returns is kept in m_old, and the destructor writes it back, so the
  // row gets its earlier bits again even when an assertion ends the test early.
  CPageBits(int iTemplate, DWORD dwBits) : m_template(iTemplate), m_old(PageTableSetBits(iTemplate, dwBits)) {}
  ~CPageBits() { PageTableSetBits(m_template, m_old); }
  // Copying is refused because two objects would each write the same m_old back when they are
  // destroyed.
  CPageBits(const CPageBits &) = delete;
  CPageBits &operator=(const CPageBits &) = delete;

 private:
  int m_template;
  DWORD m_old;
};

// These are bits of dwOptions and dwAreaFlags. The side cases below set and check them next to the
// header's back-side bits.
constexpr DWORD OPTIONS_FRONT_OVERLAY = 0x400;
constexpr DWORD AREA_FRONT_IMAGE = 0x100000;
constexpr DWORD AREA_FRONT_OVERLAY = 0x200000;

// This fixture opens page 118 with the sheet's laminator rows and counts message boxes from its
// first activation, so every case can read Row() and NewMessages() right after Open().
class Lamination : public TabPageTest {
 protected:
  // The sheet's rows are loaded at its INIT; the page is activated with them.
  void Open(HANDLE hPrinter = nullptr, DWORD options = 0) {
    // The order matters. Rows are loaded, then the auto-detect option and its box are set, then
    // the count is taken, and only then is the page activated. Detection on activation therefore
    // sees the chosen option, and any box it shows is counted as new.
    ASSERT_NO_FATAL_FAILURE(OpenPage(118, DlgPgLamProc, hPrinter));
    ASSERT_TRUE(SheetLoadRows(ctx_));
    Dm().dmPrivate.dwPrintOptions = (Dm().dmPrivate.dwPrintOptions & ~DETECT_LAMINATE_AT_PRINT) | options;
    // The box is checked to match the stored option, so the page does not read the box and the
    // device mode in different states.
    CheckDlgButton(page_, IDC_LAM_AUTO_DETECT, options ? BST_CHECKED : BST_UNCHECKED);
    boxesAtOpen_ = platform::UserMessageBoxes().size();
    Notify(PSN_SETACTIVE);
  }
  // Index 0 is the "Cartridge 1" tab's panel and index 1 the "Cartridge 2" one, as
  // PanelsAreTabsOfTheTabControl checks.
  HWND Cartridge(DWORD i) { return Panel(IDC_LAM_TABS, i); }
  CARD_DEVMODE_PRIVATE &P() { return Dm().dmPrivate; }
  // The row is looked up again on every call, so after a type changes it returns the row of the
  // new front and back pair.
  const LAMINATOR_SETTING *Row() {
    return LamFindRow(ctx_->pLamRows, ctx_->cLamRows, P().iLamTypeFront, P().iLamTypeBack);
  }
  // Only boxes shown after Open took its count are returned. For example, with 3 boxes at open and
  // 4 now, this gives the fourth alone.
  std::vector<std::u16string> NewMessages() {
    std::vector<std::u16string> all = MessageTexts();
    return std::vector<std::u16string>(all.begin() + static_cast<long>(boxesAtOpen_), all.end());
  }
  // As a member, it gives template 118 PAGE_BIT_DOCUMENT when the fixture is constructed, before
  // SetUp opens any sheet. It restores the old bits when the fixture is destroyed.
  CPageBits bits_{118, PAGE_BIT_DOCUMENT};
  size_t boxesAtOpen_ = 0;
};

TEST_F(Lamination, DwellAndTemperatureShowTheRowOfThePair) {
  Open();
  ASSERT_NE(Row(), nullptr);
  struct CASE {
    LONG speed;
    const char16_t *shown;
  } cases[] = {{20, u"2.0"}, {8, u"0.8"}, {54, u"5.5"}, {30, u"3.1"}};
  for (const CASE &c : cases) {
    DlgPgLamRowSetSpeed(ctx_, c.speed, 0);
    // The row is changed behind the page, so this command makes the page show the row's dwell
    // again.
    Command(page_, CMD_LAM_SHOW_DWELL);
    EXPECT_EQ(Text(IDC_LAM_DWELL_TEXT), c.shown) << c.speed;
    EXPECT_EQ(SendMessageW(Item(IDC_LAM_DWELL), TBM_GETPOS, 0, 0), c.speed);
  }
  // The bar moves the front speed only.
  DlgPgLamRowSetSpeed(ctx_, 20, 0);
  // The back speed is taken first, to prove that the bar leaves it as it was.
  LONG back = Row()->iSpeedBack;
  TrackIn(page_, IDC_LAM_DWELL, 54);
  EXPECT_EQ(Row()->iSpeedFront, 54);
  EXPECT_EQ(Row()->iSpeedBack, back);
  EXPECT_EQ(Text(IDC_LAM_DWELL_TEXT), u"5.5");
  // Each panel shows and moves its own side's temperature, in tenths of a degree.
  DlgPgLamRowSetTemp(ctx_, 1300, 0);
  DlgPgLamRowSetTemp(ctx_, 1250, 1);
  // Both temperatures were written straight into the row, so activating the page again loads them
  // into the two panels.
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(TextIn(Cartridge(0), IDC_LAM_TEMP_TEXT), u"130.0");
  EXPECT_EQ(TextIn(Cartridge(1), IDC_LAM_TEMP_TEXT), u"125.0");
  TrackIn(Cartridge(1), IDC_LAM_TEMP, 1405);
  EXPECT_EQ(Row()->iTempBack, 1405);
  EXPECT_EQ(Row()->iTempFront, 1300);
  EXPECT_EQ(TextIn(Cartridge(1), IDC_LAM_TEMP_TEXT), u"140.5");
  // "Default" puts the built-in values of the pair back, on both panels.
  Click(IDC_LAM_DEFAULT);
  // The last argument picks the side, 0 for front and 1 for back, for both the speed and the
  // temperature defaults.
  EXPECT_EQ(Row()->iSpeedFront, LamGetDefaultSpeed(P().iCardType, P().iLamTypeFront, P().iLamTypeBack, 0));
  EXPECT_EQ(Row()->iSpeedBack, LamGetDefaultSpeed(P().iCardType, P().iLamTypeFront, P().iLamTypeBack, 1));
  EXPECT_EQ(Row()->iTempFront, LamGetDefaultTemperature(P().iCardType, P().iLamTypeFront, P().iLamTypeBack, 0));
  EXPECT_EQ(Row()->iTempBack, LamGetDefaultTemperature(P().iCardType, P().iLamTypeFront, P().iLamTypeBack, 1));
  Draw(page_, "118_lamination");
}

TEST_F(Lamination, WithoutRowsTheValuesReadZero) {
  Open();
  SheetFreeRows(ctx_);
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(Text(IDC_LAM_DWELL_TEXT), u"0.0");
  EXPECT_EQ(TextIn(Cartridge(0), IDC_LAM_TEMP_TEXT), u"0.0");
  // With the rows freed there is no row to write, and the setter reports 0.
  EXPECT_EQ(DlgPgLamRowSetSpeed(ctx_, 30, 0), 0);
  // The bar move below has nothing to store into; it only has to return.
  TrackIn(page_, IDC_LAM_DWELL, 30);
}

TEST_F(Lamination, TheModulesEnableThePanels) {
  struct CASE {
    const char *modules;
    bool page, cartridge1, cartridge2;
  } cases[] = {
      {"LamModule=1;", true, true, false},
      {"LamModule=2;", true, true, true},
      {"LamModule=0;", false, false, false},
      {"", true, true, true},
  };
  // Each case stores its modules string before Open, so the page reads it when activated. An empty
  // string enables as much as "LamModule=2;".
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.modules);
    ASSERT_NO_FATAL_FAILURE(Modules(c.modules));
    Open();
    EXPECT_EQ(Enabled(IDC_LAM_SIDE), c.page);
    EXPECT_EQ(Enabled(IDC_LAM_DWELL), c.page);
    EXPECT_EQ(EnabledIn(Cartridge(0), IDC_LAM_TYPE_FRONT), c.cartridge1);
    EXPECT_EQ(EnabledIn(Cartridge(0), IDC_LAM_TEMP), c.cartridge1);
    EXPECT_EQ(EnabledIn(Cartridge(1), IDC_LAM_TYPE_BACK), c.cartridge2);
    EXPECT_EQ(EnabledIn(Cartridge(1), IDC_LAM_TEMP), c.cartridge2);
    EXPECT_FALSE(Shown(Item(IDC_LAM_NOTE)));
    // The page is closed so that the next case's Open starts from a fresh page with the new
    // modules.
    ClosePage();
  }
}

TEST_F(Lamination, PanelsAreTabsOfTheTabControl) {
  Open();
  HWND tab = Item(IDC_LAM_TABS);
  ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(GetParent(Cartridge(0)), tab);
  EXPECT_EQ(GetParent(Cartridge(1)), tab);
  for (int i = 0; i < 2; ++i) {
    WCHAR text[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), i == 0 ? u"Cartridge 1" : u"Cartridge 2");
  }
  // Inside the display area, below the row of tabs.
  RECT tabRect = {}, panel = {}, item = {};
  GetClientRect(tab, &tabRect);
  GetWindowRect(Cartridge(1), &panel);
  // A RECT is two POINTs in a row, so converting left/top and then right/bottom moves the whole
  // window rectangle into the tab's client coordinates.
  ScreenToClient(tab, reinterpret_cast<POINT *>(&panel.left));
  ScreenToClient(tab, reinterpret_cast<POINT *>(&panel.right));
  SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  // Each panel sits 4 pixels inside the tab's client area on every side, and its top is 4 pixels
  // below the height of the first tab.
  EXPECT_EQ(panel.left, 4);
  EXPECT_EQ(panel.top, item.bottom - item.top + 4);
  EXPECT_EQ(panel.right, tabRect.right - 4);
  EXPECT_EQ(panel.bottom, tabRect.bottom - 4);
  EXPECT_TRUE(Shown(Cartridge(0)));
  EXPECT_FALSE(Shown(Cartridge(1)));
  ChooseTab(page_, IDC_LAM_TABS, 1);
  EXPECT_FALSE(Shown(Cartridge(0)));
  EXPECT_TRUE(Shown(Cartridge(1)));
  Draw(page_, "118_lamination_cartridge_2");
  // The query of a chosen laminate, asked of any window of the page.
  P().iLamTypeFront = 4;
  P().iLamTypeBack = 5;
  // With types 4 and 5 chosen, the procedure answers TRUE when given the page's window and FALSE
  // when given the second cartridge panel.
  EXPECT_EQ(DlgPgLamProc(page_, WM_COMMAND, MAKEWPARAM(CMD_LAM_QUERY_CHOSEN, 0), 0), TRUE);
  EXPECT_EQ(DlgPgLamProc(Cartridge(1), WM_COMMAND, MAKEWPARAM(CMD_LAM_QUERY_CHOSEN, 0), 0), FALSE);
}

TEST_F(Lamination, LaminateTypesAndSides) {
  Open();
  ChooseIn(Cartridge(1), IDC_LAM_TYPE_BACK, 2);
  EXPECT_EQ(P().iLamTypeBack, 2);
  ChooseIn(Cartridge(0), IDC_LAM_TYPE_FRONT, 3);
  EXPECT_EQ(P().iLamTypeFront, 3);
  // The new pair's row is shown.
  const LAMINATOR_SETTING *row = Row();
  ASSERT_NE(row, nullptr);
  // The shared bar shows the pair's front speed, and the second panel's bar shows the back
  // temperature.
  EXPECT_EQ(SendMessageW(Item(IDC_LAM_DWELL), TBM_GETPOS, 0, 0), row->iSpeedFront);
  EXPECT_EQ(SendMessageW(In(Cartridge(1), IDC_LAM_TEMP), TBM_GETPOS, 0, 0), row->iTempBack);

  struct CASE {
    const char *what;
    DWORD split;
    DWORD options, area;
  } cases[] = {
      {"image only", 0, OPTIONS_FRONT_OVERLAY | OPTIONS_BACK_OVERLAY,
       AREA_FRONT_IMAGE | AREA_FRONT_OVERLAY | AREA_BACK_IMAGE | AREA_BACK_OVERLAY},
      {"image only, split", DEVOPT_SPLIT, OPTIONS_FRONT_OVERLAY,
       AREA_FRONT_IMAGE | AREA_FRONT_OVERLAY | AREA_BACK_IMAGE},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    // Side 3 is chosen first, so that choosing side 0 afterwards is a real change.
    Choose(IDC_LAM_SIDE, 3);
    EXPECT_EQ(P().iLamSide, 3);
    P().dwDeviceOptions = (P().dwDeviceOptions & ~DEVOPT_SPLIT) | c.split;
    // The overlay bits are cleared and the image bits set before side 0 is chosen, so any overlay
    // bit found afterwards was set by that choice.
    P().dwOptions &= ~(OPTIONS_FRONT_OVERLAY | OPTIONS_BACK_OVERLAY);
    P().dwAreaFlags =
        (P().dwAreaFlags & ~(AREA_FRONT_OVERLAY | AREA_BACK_OVERLAY)) | AREA_FRONT_IMAGE | AREA_BACK_IMAGE;
    Choose(IDC_LAM_SIDE, 0);
    EXPECT_EQ(P().iLamSide, 0);
    // Side 0 sets both overlay options and all four area bits. With DEVOPT_SPLIT set, it leaves
    // the back overlay bits clear.
    EXPECT_EQ(P().dwOptions & (OPTIONS_FRONT_OVERLAY | OPTIONS_BACK_OVERLAY), c.options);
    EXPECT_EQ(P().dwAreaFlags & (AREA_FRONT_IMAGE | AREA_FRONT_OVERLAY | AREA_BACK_IMAGE | AREA_BACK_OVERLAY), c.area);
  }
}

TEST_F(Lamination, HorizontalOffsetTakesOnlyValuesInRange) {
  Open();
  P().iLamOffsetH = 10;
  struct CASE {
    const char16_t *typed;
    LONG stored;
    const char16_t *shown;
  } cases[] = {
      {u"-", 10, u"-"},      {u"", 10, u""},    {u"-120", 10, u"10"}, {u"-45", -45, u"-45"}, {u"100", 100, u"100"},
      {u"101", 100, u"100"}, {u"+7", 7, u"+7"}, {u"7x", 7, u"7"},     {u"000042", 7, u"7"},
  };
  // A partial entry, "-" or empty, is left as typed and the stored value is kept. Other rejected
  // entries (out of range, with a trailing letter, or with leading zeros) are replaced by the
  // stored value; for example, "-120" typed after 10 shows 10.
  for (const CASE &c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.typed));
    Type(IDC_LAM_OFFSET_H, c.typed);
    EXPECT_EQ(P().iLamOffsetH, c.stored);
    EXPECT_EQ(Text(IDC_LAM_OFFSET_H), c.shown);
  }
  KillFocus(IDC_LAM_OFFSET_H);
  // On leaving the field the stored 7 is written back, whatever text was left in it.
  EXPECT_EQ(Text(IDC_LAM_OFFSET_H), u"7");
  // The right arrow moves toward -H; the up-down's scroll message is no speed.
  LONG speed = Row()->iSpeedFront;
  // Three presses toward -H take the offset from 7 to 4, one unit each.
  ASSERT_TRUE(SpinIn(page_, IDC_LAM_OFFSET_SPIN, 3));
  EXPECT_EQ(P().iLamOffsetH, 4);
  // The up-down control also sends WM_HSCROLL, and the page must not read that message as a move
  // of the dwell bar.
  SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), reinterpret_cast<LPARAM>(Item(IDC_LAM_OFFSET_SPIN)));
  EXPECT_EQ(Row()->iSpeedFront, speed);
}

// The picture of the lamination position is the page's, in its data slot, until the page goes.
TEST_F(Lamination, PictureLivesInThePageDataSlot) {
  Open();
  LPVOID data = nullptr;
  ASSERT_TRUE(PageDataGet(record_, &data));
  EXPECT_NE(data, nullptr);
  Dm().dmPublic.dmOrientation = 2;
  P().dwOptions |= 0x100;
  Command(page_, CMD_LAM_DRAW_PICTURE);
  // The picture is drawn and painted before the page goes, so the data slot holds a real picture
  // when the window is destroyed.
  SendMessageW(page_, WM_PAINT, 0, 0);
  DestroyWindow(page_);
  page_ = nullptr;
  ASSERT_TRUE(PageDataGet(record_, &data));
  // Destroying the window empties the slot in the page record.
  EXPECT_EQ(data, nullptr);
}

// Every pixel of a preview picture.
std::vector<COLORREF> PixelsOf(const PREVIEW_PICTURE *p) {
  std::vector<COLORREF> out;
  // Pixels go row by row, so pixel (x, y) is at index y * width + x, as the lookup in the picture
  // test expects.
  for (LONG y = 0; y < p->rcClient.bottom; ++y)
    for (LONG x = 0; x < p->rcClient.right; ++x) out.push_back(GetPixel(p->hdcMem, x, y));
  return out;
}

// The library's directory, where a picture file of the page is looked for.
std::u16string LibraryFile(const char16_t *name) {
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(UiModule(), path, MAX_PATH);
  std::u16string dir(path, n);
  // Everything up to and including the last backslash is kept, then the name is appended. If the
  // path has no backslash, npos + 1 wraps to 0 and only the name remains.
  return dir.substr(0, dir.rfind(u'\\') + 1) + name;
}

constexpr COLORREF kFileRed = RGB(200, 10, 30), kFileGreen = RGB(0, 200, 0);

// A 2 x 2 BMP file: red and grey above, grey and green below.
bool WritePictureFile(const std::u16string &path) {
  // Rows bottom up, each pixel blue, green, red, each row padded to 8 bytes.
  const BYTE kBits[16] = {128, 128, 128, 0, 200, 0, 0, 0, 30, 10, 200, 128, 128, 128, 0, 0};
  // 54 bytes of headers come first: 14 of file header and 40 of BITMAPINFOHEADER. With the 16
  // pixel bytes the file is 70 bytes.
  BYTE bmp[54 + sizeof kBits] = {'B', 'M'};
  const DWORD size = sizeof bmp, offset = 54, info[] = {40, 2, 2};
  std::memcpy(&bmp[2], &size, 4);
  std::memcpy(&bmp[10], &offset, 4);
  // The info header size 40, width 2 and height 2 fill bytes 14 to 25. The positive height makes
  // the rows bottom-up.
  std::memcpy(&bmp[14], info, sizeof info);
  // One plane and 24 bits per pixel. The compression field stays zero from the initializer, which
  // means uncompressed BI_RGB.
  bmp[26] = 1, bmp[28] = 24;
  std::memcpy(&bmp[54], kBits, sizeof kBits);
  // CREATE_ALWAYS replaces any file of that name left by an earlier case.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(f, bmp, sizeof bmp, &written, nullptr);
  CloseHandle(f);
  // A short write counts as failure, so a partial file is never read as the picture.
  return ok && written == sizeof bmp;
}

// The lamination position picture: the file of the orientation and rotation
// beside the driver library, else the built-in bitmap, stretched over the
// control with grey letting the button face through, in the page's picture holder.
TEST_F(Lamination, PictureIsTheFileBesideTheDriverElseTheBuiltInBitmap) {
  Open();
  LPVOID data = nullptr;
  ASSERT_TRUE(PageDataGet(record_, &data));
  const auto *holder = static_cast<const PREVIEW_HOLDER *>(data);
  ASSERT_NE(holder, nullptr);
  // Both size fields must read 40.
  EXPECT_EQ(holder->cbSize, 40u);
  EXPECT_EQ(holder->cbSizeEnd, 40u);
  EXPECT_EQ(holder->pPicture[0], nullptr);  // no template of the page holds the first picture
  const PREVIEW_PICTURE *shown = PreviewHolderPicture(record_, IDC_LAM_PICTURE);
  ASSERT_NE(shown, nullptr);
  // The page's picture control has the holder's second slot.
  EXPECT_EQ(holder->pPicture[1], shown);
  RECT client{};
  GetClientRect(Item(IDC_LAM_PICTURE), &client);
  // The picture has the same size as the control's client area, so the pixel comparisons below
  // cover the whole control.
  EXPECT_EQ(shown->rcClient.right, client.right);
  EXPECT_EQ(shown->rcClient.bottom, client.bottom);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct CASE {
    short orientation;
    bool rotated;
    const char16_t *file;
    int bitmap;
  } const cases[] = {
      {DMORIENT_PORTRAIT, false, u"VORENLPN.bmp", 132},
      {DMORIENT_PORTRAIT, true, u"VORENLPR.bmp", 133},
      {DMORIENT_LANDSCAPE, false, u"VORENLLN.bmp", 130},
      {DMORIENT_LANDSCAPE, true, u"VORENLLR.bmp", 131},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.bitmap);
    Dm().dmPublic.dmOrientation = c.orientation;
    P().dwOptions = c.rotated ? P().dwOptions | 0x100 : P().dwOptions & ~0x100u;
    // Without a file: the built-in bitmap, as the picture draws it.
    Command(page_, CMD_LAM_DRAW_PICTURE);
    // The expected image is built the same way: a fresh picture of the control with the resource
    // bitmap stretched over it.
    PREVIEW_PICTURE *expected = PreviewCreate(page_, IDC_LAM_PICTURE);
    ASSERT_NE(expected, nullptr);
    HBITMAP hbm = static_cast<HBITMAP>(
        LoadImageW(UiModule(), MAKEINTRESOURCEW(c.bitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(hbm, nullptr);
    BITMAP bm{};
    GetObjectW(hbm, sizeof bm, &bm);
    PreviewDrawBitmap(expected, hbm, PREVIEW_KEY_COLOR, 0, 0, client.right, client.bottom, 0, 0, bm.bmWidth,
                      bm.bmHeight);
    DeleteObject(hbm);
    std::vector<COLORREF> builtIn = PixelsOf(shown);
    EXPECT_EQ(builtIn, PixelsOf(expected));
    PreviewDestroy(expected);
    EXPECT_EQ(builtIn.front(), face);  // the bitmap's grey corner
    // With the file beside the driver: its red, green and grey over the whole control.
    const std::u16string path = LibraryFile(c.file);
    // Once the file is written, the next draw must take it over the built-in bitmap.
    ASSERT_TRUE(WritePictureFile(path));
    Command(page_, CMD_LAM_DRAW_PICTURE);
    std::vector<COLORREF> fromFile = PixelsOf(shown);
    // The file is deleted right after the draw, so the next case's orientation finds only its own
    // file, or none.
    DeleteFileW(path.c_str());
    const LONG cx = client.right, cy = client.bottom;
    auto at = [&](LONG x, LONG y) { return fromFile[static_cast<size_t>(y * cx + x)]; };
    // Stretched over the control, the 2 x 2 file's four pixels end up in the four corners. Its
    // grey pixels come out as the button face colour.
    EXPECT_EQ(at(0, 0), kFileRed);
    EXPECT_EQ(at(cx - 1, 0), face);
    EXPECT_EQ(at(0, cy - 1), face);
    EXPECT_EQ(at(cx - 1, cy - 1), kFileGreen);
  }
  Draw(page_, "118 Lamination picture");
}

TEST_F(Lamination, OpeningShowsAndKeepsTheStoredOffset) {
  Open();
  P().iLamOffsetH = -30;
  // The page is created again from the same record, so the stored -30 must survive a fresh
  // initialization and not be reset.
  ASSERT_NO_FATAL_FAILURE(Recreate(118, DlgPgLamProc));
  EXPECT_EQ(P().iLamOffsetH, -30);
  EXPECT_EQ(Text(IDC_LAM_OFFSET_H), u"-30");
  // UDM_GETPOS returns the position in the low word, so casting to short brings back the sign:
  // 0xFFE2 reads -30.
  EXPECT_EQ(static_cast<short>(LOWORD(SendMessageW(Item(IDC_LAM_OFFSET_SPIN), UDM_GETPOS, 0, 0))), -30);
}

class LaminationOnPrinter : public Lamination {
 protected:
  void SetUp() override {
    Lamination::SetUp();
    printer_sim_ = AddSimulatedPrinter();
    sim_->Update([](printersim::State &s) {
      // Printer laminate type 4 in slot 0 and type 0 in slot 1. Detection maps these to rows 2 and
      // 0.
      s.laminate[0].type = 4;
      s.laminate[1].type = 0;
    });
  }
  HANDLE printer_sim_ = nullptr;
};

TEST_F(LaminationOnPrinter, AutoDetectSelectsTheReportedLaminates) {
  Open(printer_sim_);
  P().iLamTypeFront = 0;
  P().iLamTypeBack = 1;
  ClickIn(page_, IDC_LAM_AUTO_DETECT);
  EXPECT_NE(P().dwPrintOptions & DETECT_LAMINATE_AT_PRINT, 0u);
  // Printer type 4 is row 2, type 0 row 0.
  EXPECT_EQ(P().iLamTypeFront, 2);
  EXPECT_EQ(SelectionIn(Cartridge(0), IDC_LAM_TYPE_FRONT), 2);
  EXPECT_EQ(P().iLamTypeBack, 0);
  EXPECT_EQ(SelectionIn(Cartridge(1), IDC_LAM_TYPE_BACK), 0);
  // While auto-detect is on, the type lists are locked to the detected laminates.
  EXPECT_FALSE(EnabledIn(Cartridge(0), IDC_LAM_TYPE_FRONT));
  EXPECT_FALSE(EnabledIn(Cartridge(1), IDC_LAM_TYPE_BACK));
  EXPECT_EQ(NewMessages(),
            std::vector<std::u16string>{u"The Supply settings have been successfully synchronized with the Printer."});
  // The message box carries the printer's name as its caption.
  EXPECT_EQ(platform::UserMessageBoxes().back().caption, kSimPrinter);
  // Activated again: nothing changed, nothing said.
  Notify(PSN_SETACTIVE);
  // A second activation with the same laminates shows no further box, so the count stays at 1.
  EXPECT_EQ(NewMessages().size(), 1u);
  ClickIn(page_, IDC_LAM_AUTO_DETECT);
  EXPECT_EQ(P().dwPrintOptions & DETECT_LAMINATE_AT_PRINT, 0u);
  // Turning auto-detect off unlocks the type lists again.
  EXPECT_TRUE(EnabledIn(Cartridge(0), IDC_LAM_TYPE_FRONT));
}

TEST_F(LaminationOnPrinter, UnknownTypesAreUnavailable) {
  // Printer type 2 in both slots maps to no row, so detection reports that supply information is
  // unavailable.
  sim_->Update([](printersim::State &s) { s.laminate[0].type = s.laminate[1].type = 2; });
  Open(printer_sim_, DETECT_LAMINATE_AT_PRINT);
  EXPECT_EQ(NewMessages(), std::vector<std::u16string>{
                               u"The Supply information is unavailable at this time.  View the troubleshooting "
                               u"section of the User's Guide for more information on how to resolve this issue."});
}

TEST_F(LaminationOnPrinter, WithoutAdministrationTheBoxIsTurnedOff) {
  struct CASE {
    const char *what;
    DWORD options;
  } cases[] = {{"auto-detect on", DETECT_LAMINATE_AT_PRINT}, {"auto-detect off", 0}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    // Full access is allowed while the page opens and is taken away before the next activation, so
    // only that activation sees a sheet without administration.
    platform::SpoolerSetFullAccessAllowed(true);
    Open(printer_sim_);
    platform::SpoolerSetFullAccessAllowed(false);
    P().dwPrintOptions = (P().dwPrintOptions & ~DETECT_LAMINATE_AT_PRINT) | c.options;
    CheckDlgButton(page_, IDC_LAM_AUTO_DETECT, c.options ? BST_CHECKED : BST_UNCHECKED);
    LONG front = P().iLamTypeFront;
    Notify(PSN_SETACTIVE);
    EXPECT_FALSE(Enabled(IDC_LAM_AUTO_DETECT));
    EXPECT_FALSE(Checked(IDC_LAM_AUTO_DETECT));
    EXPECT_EQ(P().dwPrintOptions & DETECT_LAMINATE_AT_PRINT, 0u);
    EXPECT_EQ(P().iLamTypeFront, front);
    // No detection runs, and the front type and the unlocked lists stay as they were.
    EXPECT_TRUE(NewMessages().empty());
    EXPECT_TRUE(EnabledIn(Cartridge(0), IDC_LAM_TYPE_FRONT));
    ClosePage();
  }
  // Full access is given back so that later tests open with it.
  platform::SpoolerSetFullAccessAllowed(true);
}

TEST(LaminationRules, CustomTransferOfTheFirstCardTypes) {
  CARD_DEVMODE dm = {};
  for (LONG type = 0; type < 4; ++type) {
    dm.dmPrivate.iCardType = type;
    dm.dmPrivate.iCustomTransfer[0] = dm.dmPrivate.iCustomTransfer[1] = dm.dmPrivate.iCustomTransfer[2] = 5;
    // For types 0 to 2, the call writes 80 into the slot of that type and returns the slot's
    // earlier 5. Type 3 has no slot, so it returns 0 and changes none of them.
    EXPECT_EQ(DlgPgLamCustomTransferSet(&dm, 80), type < 3 ? 5 : 0);
    for (LONG i = 0; i < 3; ++i) EXPECT_EQ(dm.dmPrivate.iCustomTransfer[i], i == type ? 80 : 5);
  }
}

}  // namespace
