// Pictures of the test module's dialogs. No golden images: each test compares two
// pictures of one dialog, or looks for colours where the control lies.
// With CARD_DRAW_DIR set, the dialogs are also written there as PNG files for a
// person to look at.
#include "platform/user_draw.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <processthreadsapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/user_test.h"

namespace {

// Ids of the three dialog resources loaded from the test module, each followed by the ids of the
// controls the tests look up inside it.
constexpr int kOptionsDlg = 4100;
constexpr int kLaminate = 4101, kName = 4102, kRibbon = 4103, kFront = 4104, kStatus = 4106;
constexpr int kPasswordDlg = 4200;
constexpr int kPassword = 4201, kCopies = 4202, kList = 4204, kTabs = 4205;
constexpr int kSettingsDlg = 4300;
constexpr int kSettings = 4301, kHeat = 4302;

// One dialog procedure serves all three dialogs. It acts only on WM_INITDIALOG, giving the combo
// box, list box, tab control, list view and track bar their contents, so the pictures taken after
// opening show filled controls. Returning TRUE leaves the system to set the first focus; FALSE for
// every other message gives default handling.
INT_PTR CALLBACK FillProc(HWND h, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return FALSE;
  for (const char16_t *r : {u"YMCKO", u"YMCKK"})
    SendDlgItemMessageW(h, kRibbon, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r));
  for (const char16_t *s : {u"One", u"Two", u"Three"})
    SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  for (const char16_t *s : {u"Front", u"Back"}) {
    tab.pszText = const_cast<LPWSTR>(s);
    // Index 9 is past the last tab, so each tab is appended and the order stays Front, Back; the
    // case that selects tab 1 therefore picks Back.
    SendDlgItemMessageW(h, kTabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&tab));
  }
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 100;
  col.pszText = const_cast<LPWSTR>(u"Setting");
  SendDlgItemMessageW(h, kSettings, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  for (const char16_t *s : {u"Alpha", u"Beta"}) {
    it.pszText = const_cast<LPWSTR>(s);
    SendDlgItemMessageW(h, kSettings, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    // Rows go in at 0 and then 1, so Alpha comes before Beta, and row 1, which a later case
    // selects, is Beta.
    ++it.iItem;
  }
  // The range 0..10 holds the position 7 that one case sets. TRUE makes the track bar redraw with
  // the new range.
  SendDlgItemMessageW(h, kHeat, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  return TRUE;
}

class UserDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserReset();
    // Open takes its dialog templates from this module, so every test first checks that it loaded
    // and reports the load error if it did not.
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    platform::UserReset();
    if (module_) FreeLibrary(module_);
  }
  HWND Open(int id) {
    // A modeless dialog with no owner. EXPECT rather than ASSERT is used because a fatal assertion
    // cannot return from a function that returns a value; callers assert on the handle.
    HWND d = CreateDialogParamW(module_, MAKEINTRESOURCEW(id), nullptr, FillProc, 0);
    EXPECT_NE(d, nullptr);
    return d;
  }
  // On failure this returns the undrawn picture and records the error, so a later check fails as
  // well instead of the test stopping here.
  static platform::USER_PICTURE Draw(HWND h) {
    platform::USER_PICTURE pic;
    EXPECT_TRUE(platform::UserDrawWindowPixels(h, &pic)) << GetLastError();
    return pic;
  }
  // Where a control of `dlg` lies in the dialog's picture.
  static RECT Place(HWND dlg, int id, const platform::USER_PICTURE &pic) {
    // The dialog's window rectangle lies at pic.client in the picture, so a control keeps its
    // offset from the dialog. For example, with the dialog at screen (100,50), pic.client at
    // (4,30) and the control at (130,90), the control lands at (34,70).
    RECT d{}, c{};
    GetWindowRect(dlg, &d);
    GetWindowRect(GetDlgItem(dlg, id), &c);
    const LONG dx = pic.client.left - d.left, dy = pic.client.top - d.top;
    return RECT{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
  }
  static int Count(const platform::USER_PICTURE &pic, const RECT &r, COLORREF c) {
    // Counts exact matches of one colour over the half-open rectangle r.
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) n += pic.At(x, y) == c;
    return n;
  }
  // Pixels that differ inside and outside `r`.
  static std::pair<int, int> Differences(const platform::USER_PICTURE &a, const platform::USER_PICTURE &b,
                                         const RECT &r) {
    // first counts differing pixels inside r and second counts those outside. Only a's size is
    // walked, so both pictures must have the same width and height.
    std::pair<int, int> n{0, 0};
    for (LONG y = 0; y < a.height; ++y)
      for (LONG x = 0; x < a.width; ++x)
        if (a.At(x, y) != b.At(x, y)) (x >= r.left && x < r.right && y >= r.top && y < r.bottom ? n.first : n.second)++;
    return n;
  }
  HMODULE module_ = nullptr;
};

TEST_F(UserDrawTest, PictureIsTheWindowInItsFrameWithTheCaptionInTheBar) {
  // Checks the picture's shape: the window rectangle with a dialog frame on every side and a
  // caption bar above it.
  HWND d = Open(kOptionsDlg);
  ASSERT_NE(d, nullptr);
  platform::USER_PICTURE pic = Draw(d);
  RECT wr{};
  GetWindowRect(d, &wr);
  const LONG frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  // For example, with a frame of 3 and a caption of 19, a 200 x 100 window gives a 206 x 125
  // picture.
  EXPECT_EQ(pic.width, wr.right - wr.left + 2 * frame);
  EXPECT_EQ(pic.height, wr.bottom - wr.top + 2 * frame + caption);
  EXPECT_EQ(pic.client.right - pic.client.left, wr.right - wr.left);
  EXPECT_EQ(pic.client.bottom - pic.client.top, wr.bottom - wr.top);
  EXPECT_EQ(pic.captionHeight, caption);
  EXPECT_EQ(pic.pixels.size(), static_cast<size_t>(pic.width * pic.height));

  // The caption's letters sit in the bar's left half (the close box is on the right).
  const RECT title{pic.client.left, pic.client.top - caption, pic.width / 2, pic.client.top};
  // The dialog may be drawn active or inactive, so ink of either caption colour counts. The second
  // count is skipped when both colours are equal, so no pixel is counted twice.
  const COLORREF ink = GetSysColor(COLOR_CAPTIONTEXT), inactiveInk = GetSysColor(COLOR_INACTIVECAPTIONTEXT);
  EXPECT_GT(Count(pic, title, ink) + (ink == inactiveInk ? 0 : Count(pic, title, inactiveInk)), 20);
  // Another caption changes the bar and nothing else.
  ASSERT_TRUE(SetWindowTextW(d, u"Other Title"));
  platform::USER_PICTURE other = Draw(d);
  // title spans from the client's left edge to the middle of the picture across the caption bar.
  // Every changed pixel must fall inside it.
  auto diff = Differences(pic, other, title);
  EXPECT_GT(diff.first, 20);
  EXPECT_EQ(diff.second, 0);
  // The face of the dialog is the button face colour.
  EXPECT_EQ(pic.At(pic.client.right - 2, pic.client.top + 2), GetSysColor(COLOR_BTNFACE));
}

// What a control holds shows inside the control and nowhere else.
TEST_F(UserDrawTest, ControlStateChangesOnlyItsControl) {
  // One case is one message sent to one control of one dialog.
  struct CASE {
    int dialog, control;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  // select is passed by address in a case. It stays alive through the loop, so the list view reads
  // it when the message is sent.
  LVITEMW select{};
  select.stateMask = LVIS_SELECTED;
  select.state = LVIS_SELECTED;
  const CASE cases[] = {
      {kOptionsDlg, kLaminate, BM_SETCHECK, BST_CHECKED, 0},
      {kOptionsDlg, kFront, BM_SETCHECK, BST_CHECKED, 0},
      {kOptionsDlg, kRibbon, CB_SETCURSEL, 1, 0},
      {kPasswordDlg, kList, LB_SETCURSEL, 2, 0},
      {kPasswordDlg, kTabs, TCM_SETCURSEL, 1, 0},
      {kSettingsDlg, kSettings, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select)},
      {kSettingsDlg, kHeat, TBM_SETPOS, TRUE, 7},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.control);
    HWND d = Open(c.dialog);
    ASSERT_NE(d, nullptr);
    platform::USER_PICTURE before = Draw(d);
    // The message goes in between two pictures of the same freshly opened dialog, so any
    // difference comes from it alone.
    SendDlgItemMessageW(d, c.control, c.msg, c.wParam, c.lParam);
    platform::USER_PICTURE after = Draw(d);
    // The control's place is taken from the first picture; both pictures share it because nothing
    // moves.
    auto diff = Differences(before, after, Place(d, c.control, before));
    EXPECT_GT(diff.first, 4);
    EXPECT_EQ(diff.second, 0);
    // Each case opens its own dialog, so the state one case sets does not reach the next case's
    // pictures.
    DestroyWindow(d);
  }
}

// Each control is drawn enabled, then disabled. Controls disabled in earlier rounds stay disabled
// while later ones are checked.
TEST_F(UserDrawTest, DisabledControlsAreDrawnInTheGreyTextColour) {
  HWND d = Open(kOptionsDlg);
  ASSERT_NE(d, nullptr);
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT), text = GetSysColor(COLOR_WINDOWTEXT);
  for (int id : {kStatus, kLaminate, IDCANCEL}) {
    SCOPED_TRACE(id);
    platform::USER_PICTURE on = Draw(d);
    const RECT r = Place(d, id, on);
    EXPECT_EQ(Count(on, r, grey), 0);
    EXPECT_GT(Count(on, r, text), 10);
    // The rectangle r from the enabled picture is reused for the disabled one, because disabling a
    // control does not move it.
    EnableWindow(GetDlgItem(d, id), FALSE);
    platform::USER_PICTURE off = Draw(d);
    EXPECT_GT(Count(off, r, grey), 10);
    EXPECT_EQ(Count(off, r, text), 0);
  }
}

TEST_F(UserDrawTest, PasswordFieldShowsItsPasswordCharacterNotTheText) {
  HWND d = Open(kPasswordDlg);
  ASSERT_NE(d, nullptr);
  // The same letters in the password field and, as stars, in a plain field:
  // the two fields show the same pixels from their left edges.
  ASSERT_TRUE(SetDlgItemTextW(d, kPassword, u"1234"));
  // The plain field shows the stars as text. If the password field draws '*' for each of its four
  // characters, both fields match pixel for pixel.
  ASSERT_TRUE(SetDlgItemTextW(d, kCopies, u"****"));
  platform::USER_PICTURE pic = Draw(d);
  const RECT a = Place(d, kPassword, pic), b = Place(d, kCopies, pic);
  int inked = 0;
  // The walk covers the plain field's height and all but its last 2 columns, measured from each
  // field's top-left corner.
  for (LONG y = 0; y < b.bottom - b.top; ++y)
    for (LONG x = 0; x < b.right - b.left - 2; ++x) {
      EXPECT_EQ(pic.At(a.left + x, a.top + y), pic.At(b.left + x, b.top + y)) << x << "," << y;
      // Counting text-coloured pixels guards against two blank fields that match trivially.
      inked += pic.At(b.left + x, b.top + y) == GetSysColor(COLOR_WINDOWTEXT);
    }
  EXPECT_GT(inked, 4);
}

TEST_F(UserDrawTest, BadArgumentsFailWithTheirErrors) {
  platform::USER_PICTURE pic;
  // A value that is not a window's handle here must fail with the invalid-handle error.
  EXPECT_FALSE(platform::UserDrawWindowPixels(reinterpret_cast<HWND>(0x1234), &pic));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  HWND d = Open(kOptionsDlg);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(platform::UserDrawWindowPixels(d, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // pic has not been drawn yet, so writing it is refused as a bad parameter.
  EXPECT_FALSE(platform::UserWritePng(pic, "unused.png"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(platform::UserDrawWindowPixels(d, &pic));
  // A folder that does not exist gives the path error instead of a written file.
  EXPECT_FALSE(platform::UserWritePng(pic, "/nonexistent-dir/picture.png"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // One pixel short of width times height: the size and the pixel count no longer agree, and
  // writing is refused.
  pic.pixels.pop_back();
  EXPECT_FALSE(platform::UserWritePng(pic, "unused.png"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A window larger than any screen is refused rather than drawn.
  ASSERT_TRUE(SetWindowPos(d, nullptr, 0, 0, 5000, 100, SWP_NOZORDER | SWP_NOMOVE));
  EXPECT_FALSE(platform::UserDrawWindowPixels(d, &pic));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The PNG holds the picture's size; the file goes to a scratch folder and is removed.
TEST_F(UserDrawTest, PngFileHasThePictureSize) {
  HWND d = Open(kSettingsDlg);
  ASSERT_NE(d, nullptr);
  platform::USER_PICTURE pic = Draw(d);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("user_draw_" + std::to_string(GetCurrentProcessId()) + ".png");
  ASSERT_TRUE(platform::UserDrawWindow(d, path.string())) << GetLastError();
  std::vector<unsigned char> head(24);
  {
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char *>(head.data()), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(f.gcount(), 24);
  }
  // The file is removed before the checks, so a failed expectation does not leave it behind.
  std::filesystem::remove(path);
  // The PNG signature takes the first 8 bytes.
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature, signature + 8, head.begin()));
  // Next come the IHDR chunk's 4-byte length and 4-byte type, so the big-endian width starts at
  // byte 16 and the height at byte 20.
  auto be32 = [&](size_t at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
  EXPECT_EQ(be32(16), pic.width);
  EXPECT_EQ(be32(20), pic.height);
}

// Ink of `colour` inside `r`: the first and last inked column and row.
RECT InkBox(const platform::USER_PICTURE &pic, const RECT &r, COLORREF colour) {
  // The box starts inside out (left past right, top past bottom), so the first inked pixel sets
  // every side. With no ink it stays inverted. Right and bottom are the last inked column and row,
  // inclusive. Ink only at (12,15) gives {12,15,12,15}.
  RECT ink{r.right, r.bottom, r.left - 1, r.top - 1};
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (pic.At(x, y) == colour) {
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

// A window with one of each control, made in code; its dialog face comes from the
// dialog class.
HWND Gallery() {
  // The dialog class gives the face colour. Only the outer window is checked; the children below
  // are made without checks, because this window is only written out for a person.
  HWND w = CreateWindowExW(0, u"#32770", u"Every Control",
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0, 420, 300,
                           nullptr, nullptr, nullptr, nullptr);
  if (!w) return nullptr;
  struct ITEM {
    const char16_t *cls, *text;
    DWORD style, exStyle;
    int x, y, cx, cy, id;
  };
  // Fields: class, text, style, extended style, x, y, width, height and id. Ids 10 to 24 are used
  // below.
  const ITEM items[] = {
      {u"Button", u"Options", BS_GROUPBOX, 0, 8, 4, 196, 110, 10},
      {u"Button", u"&Three state", BS_AUTO3STATE, 0, 16, 22, 120, 16, 11},
      {u"Button", u"Push like", BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, 16, 42, 80, 22, 12},
      {u"Static", u"Centred text that wraps over two lines", SS_CENTER, 0, 16, 68, 120, 34, 13},
      {u"Static", u"", SS_ICON, 0, 150, 22, 32, 32, 14},
      {u"Static", u"", SS_ETCHEDHORZ, 0, 8, 120, 196, 2, 15},
      {u"Static", u"Right", SS_RIGHT | SS_SUNKEN, 0, 8, 128, 100, 18, 16},
      {u"Edit", u"Several words in a field that wraps at its edge", ES_MULTILINE, WS_EX_CLIENTEDGE, 8, 152, 196, 40,
       17},
      {u"ComboBox", u"Simple", CBS_SIMPLE, 0, 8, 196, 96, 60, 18},
      {u"msctls_progress32", u"", 0, 0, 112, 196, 92, 14, 19},
      {u"msctls_progress32", u"", PBS_SMOOTH, 0, 112, 214, 92, 14, 20},
      {u"msctls_trackbar32", u"", TBS_VERT | TBS_AUTOTICKS, 0, 112, 232, 30, 60, 21},
      {u"ScrollBar", u"", 0, 0, 150, 236, 60, 17, 22},
      {u"SysTabControl32", u"", 0, 0, 212, 4, 200, 110, 23},
      {u"SysListView32", u"", LVS_REPORT, WS_EX_CLIENTEDGE, 212, 120, 200, 100, 24},
      {u"Button", u"Default", BS_DEFPUSHBUTTON, 0, 232, 240, 80, 24, IDOK},
      {u"Button", u"Disabled", BS_PUSHBUTTON | WS_DISABLED, 0, 320, 240, 80, 24, IDCANCEL},
  };
  for (const ITEM &i : items)
    CreateWindowExW(i.exStyle, i.cls, i.text, i.style | WS_CHILD | WS_VISIBLE, i.x, i.y, i.cx, i.cy, w,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(i.id)), nullptr, nullptr);
  // Id 11 is the three-state box, set to its middle state; id 12, the push-like box, is checked.
  SendDlgItemMessageW(w, 11, BM_SETCHECK, BST_INDETERMINATE, 0);
  SendDlgItemMessageW(w, 12, BM_SETCHECK, BST_CHECKED, 0);
  for (const char16_t *s : {u"First", u"Second"})
    SendDlgItemMessageW(w, 18, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Selects "Second", the second string added.
  SendDlgItemMessageW(w, 18, CB_SETCURSEL, 1, 0);
  SendDlgItemMessageW(w, 19, PBM_SETPOS, 60, 0);
  SendDlgItemMessageW(w, 20, PBM_SETPOS, 30, 0);
  // The range 0..8 must come before the position 3 so that 3 lies inside it.
  SendDlgItemMessageW(w, 21, TBM_SETRANGE, TRUE, MAKELPARAM(0, 8));
  SendDlgItemMessageW(w, 21, TBM_SETPOS, TRUE, 3);
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  for (const char16_t *s : {u"Card", u"Ribbon", u"Film"}) {
    tab.pszText = const_cast<LPWSTR>(s);
    // Index 9 is past the end, so the tabs stay in the order Card, Ribbon, Film, and tab 1 is
    // Ribbon.
    SendDlgItemMessageW(w, 23, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&tab));
  }
  SendDlgItemMessageW(w, 23, TCM_SETCURSEL, 1, 0);
  HWND lv = GetDlgItem(w, 24);
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  const char16_t *heads[] = {u"Name", u"Value"};
  for (int c = 0; c < 2; ++c) {
    col.cx = 90;
    col.iSubItem = c;
    col.pszText = const_cast<LPWSTR>(heads[c]);
    SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  const char16_t *rows[][2] = {{u"Heat", u"7"}, {u"Speed", u"Fast"}};
  for (int r = 0; r < 2; ++r) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = r;
    it.pszText = const_cast<LPWSTR>(rows[r][0]);
    // LVM_INSERTITEM takes only the first column. The second column's text is set afterwards on
    // row r, as subitem 1.
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    it.iSubItem = 1;
    it.pszText = const_cast<LPWSTR>(rows[r][1]);
    SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
  }
  LVITEMW st{};
  st.stateMask = LVIS_SELECTED | LVIS_STATEIMAGEMASK;
  // With check boxes on, state image 2 shows checked, so row 1 is both selected and checked.
  st.state = LVIS_SELECTED | INDEXTOSTATEIMAGEMASK(2);
  SendMessageW(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&st));
  return w;
}

// A 4 x 2 bitmap: blue in its top-left pixel, red everywhere else.
HBITMAP SmallBitmap() {
  BITMAPINFO bmi{};
  // Positive height makes a bottom-up DIB, but SetPixel works in logical coordinates, so y = 0 is
  // still the top row.
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, hbm);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, x == 0 && y == 0 ? RGB(0, 0, 255) : RGB(255, 0, 0));
  // The bitmap is taken back out of the memory DC before the DC is deleted, so the statics can
  // show it afterwards.
  SelectObject(dc, old);
  DeleteDC(dc);
  return hbm;
}

// A bitmap static shows its bitmap: at its own size, the control taking that
// size; centred, the rest in the colour of the top-left pixel; or stretched.
TEST_F(UserDrawTest, BitmapStaticsShowTheirBitmap) {
  HWND w = CreateWindowExW(0, u"#32770", u"Bitmaps", WS_POPUP | WS_CAPTION, 0, 0, 200, 120, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  struct CASE {
    DWORD style;
    int id;
  } const cases[] = {{SS_BITMAP, 31}, {SS_BITMAP | SS_CENTERIMAGE, 32}, {SS_BITMAP | SS_REALSIZECONTROL, 33}};
  HBITMAP bitmap = SmallBitmap();
  for (const CASE &c : cases) {
    // The statics are 40 x 20 and lie at x = 10, 60 and 110, side by side, so their places do not
    // overlap.
    HWND st = CreateWindowExW(0, u"Static", u"", c.style | WS_CHILD | WS_VISIBLE, 10 + 50 * (c.id - 31), 10, 40, 20,
                              w, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
    ASSERT_NE(st, nullptr);
    SendMessageW(st, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(st, STM_GETIMAGE, IMAGE_BITMAP, 0)), bitmap);
  }
  RECT own{};
  // A plain SS_BITMAP static takes the bitmap's size, so 40 x 20 shrinks to 4 x 2.
  GetClientRect(GetDlgItem(w, 31), &own);
  EXPECT_EQ(own.right, 4);
  EXPECT_EQ(own.bottom, 2);
  platform::USER_PICTURE pic = Draw(w);
  const RECT plain = Place(w, 31, pic), centred = Place(w, 32, pic), stretched = Place(w, 33, pic);
  // 4 x 2 = 8 pixels: 7 red and the blue one at the top left.
  EXPECT_EQ(Count(pic, plain, RGB(255, 0, 0)), 7);
  EXPECT_EQ(pic.At(plain.left, plain.top), RGB(0, 0, 255));
  // Centred: the bitmap's red in the middle, blue all around it.
  EXPECT_EQ(Count(pic, centred, RGB(255, 0, 0)), 7);
  // The 800 pixels of the box less the 7 red ones are blue, because the border takes the top-left
  // pixel's colour.
  EXPECT_EQ(Count(pic, centred, RGB(0, 0, 255)), 40 * 20 - 7);
  // Centring places the 4 x 2 bitmap at ((40-4)/2, (20-2)/2) = (18,9), so its blue corner is at
  // (18,9) and red follows at (19,9).
  EXPECT_EQ(pic.At(centred.left + 18, centred.top + 9), RGB(0, 0, 255));
  EXPECT_EQ(pic.At(centred.left + 19, centred.top + 9), RGB(255, 0, 0));
  // Stretched: the top-left pixel covers a quarter of the width and half the height.
  EXPECT_EQ(Count(pic, stretched, RGB(0, 0, 255)), 10 * 10);
  EXPECT_EQ(Count(pic, stretched, RGB(255, 0, 0)), 40 * 20 - 100);
  DestroyWindow(w);
  DeleteObject(bitmap);
}

// Static text wraps between words and keeps to its side of the box.
TEST_F(UserDrawTest, StaticTextWrapsAndAligns) {
  HWND w = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  struct CASE {
    DWORD style;
    const char16_t *text;
  };
  const CASE cases[] = {
      {SS_LEFT, u"Card"}, {SS_LEFT, u"Remove the card and close the cover"}, {SS_CENTER, u"Card"}, {SS_RIGHT, u"Card"}};
  std::vector<RECT> boxes;
  // One static at a time: each is drawn alone and destroyed, so no ink from another case falls
  // into the box.
  for (const CASE &c : cases) {
    HWND s = CreateWindowExW(0, u"Static", c.text, c.style | WS_CHILD | WS_VISIBLE, 10, 10, 90, 60, w, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(s, nullptr);
    platform::USER_PICTURE pic = Draw(w);
    // Ink is looked for in the static's own rectangle, 90 x 60 at (10,10).
    boxes.push_back(InkBox(pic, RECT{10, 10, 100, 70}, GetSysColor(COLOR_WINDOWTEXT)));
    DestroyWindow(s);
  }
  const LONG oneLine = boxes[0].bottom - boxes[0].top;
  // More than twice the height of one line means at least three lines.
  EXPECT_GT(boxes[1].bottom - boxes[1].top, 2 * oneLine);  // three lines or more
  // 99 is the box's last column, so wrapped text stays inside it.
  EXPECT_LE(boxes[1].right, 99);
  EXPECT_LE(boxes[0].left, 11);
  // The centred word leaves gaps on the left and right that differ by at most 2 pixels.
  EXPECT_NEAR(boxes[2].left - 10, 99 - boxes[2].right, 2);
  // Right-aligned ink ends within 2 columns of the last column, 99.
  EXPECT_GE(boxes[3].right, 97);
  DestroyWindow(w);
}

// For a person: CARD_DRAW_DIR=<folder under the build> writes every test dialog.
TEST_F(UserDrawTest, WritesTheDialogsWhereAsked) {
  const char *dir = std::getenv("CARD_DRAW_DIR");
  // Without the variable, or with it empty, nothing is written and the test shows as skipped.
  if (!dir || !*dir) GTEST_SKIP() << "CARD_DRAW_DIR is not set";
  std::filesystem::create_directories(dir);
  for (int id : {kOptionsDlg, kPasswordDlg, kSettingsDlg}) {
    HWND d = Open(id);
    ASSERT_NE(d, nullptr);
    // Every dialog gets the same settings; each one picks out the ids it holds, so the files show
    // checked, selected and disabled states.
    CheckDlgButton(d, kLaminate, BST_CHECKED);
    CheckDlgButton(d, kFront, BST_CHECKED);
    SendDlgItemMessageW(d, kRibbon, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(d, kName, u"Card name");
    SetDlgItemTextW(d, kPassword, u"1234");
    SendDlgItemMessageW(d, kList, LB_SETCURSEL, 1, 0);
    SendDlgItemMessageW(d, kHeat, TBM_SETPOS, TRUE, 4);
    EnableWindow(GetDlgItem(d, kStatus), FALSE);
    // Each dialog goes to its own file, named dialog_<id>.png.
    const std::string path = std::string(dir) + "/dialog_" + std::to_string(id) + ".png";
    EXPECT_TRUE(platform::UserDrawWindow(d, path)) << path << ": " << GetLastError();
    DestroyWindow(d);
  }
  // The code-made window with one of each control is written last, as controls.png.
  HWND g = Gallery();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(platform::UserDrawWindow(g, std::string(dir) + "/controls.png")) << GetLastError();
}

}  // namespace
