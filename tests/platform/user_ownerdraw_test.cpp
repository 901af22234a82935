// Owner-drawn combo boxes: the owner measures the selection field and the rows
// while the dialog is created, before WM_INITDIALOG, and draws each item it is
// asked to with WM_DRAWITEM into the window's picture.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/user_draw.h"
#include "platform/user_test.h"

namespace {

// Builds an in-memory dialog template with one owner-drawn, fixed-height drop-down list (control
// id kCombo) and creates it in each test's SetUp. OwnerProc records every WM_MEASUREITEM,
// WM_INITDIALOG and WM_DRAWITEM in the shared g_seen. It answers the measures with fixed heights,
// fills the list in WM_INITDIALOG, and paints each requested item solid red, or green when
// selected. The tests can then tell from the pixels of platform::UserDrawWindowPixels where each
// item was drawn and in which state. A last test checks that a second identical DrawFocusRect
// undoes the first.
constexpr int kCombo = 77;
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 160, 0);

// Shared between OwnerProc and the tests; SetUp resets it so each test sees only its own dialog's
// messages.
struct SEEN {
  std::vector<std::pair<UINT, UINT>> messages;  // (message, item id of a measure or draw)
  std::vector<DRAWITEMSTRUCT> draws;
};
SEEN g_seen;

INT_PTR CALLBACK OwnerProc(HWND h, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_MEASUREITEM: {
      auto *mis = reinterpret_cast<MEASUREITEMSTRUCT *>(lParam);
      g_seen.messages.push_back({msg, mis->itemID});
      EXPECT_EQ(mis->CtlType, static_cast<UINT>(ODT_COMBOBOX));
      EXPECT_EQ(mis->CtlID, static_cast<UINT>(kCombo));
      // Item -1 is the selection field and gets 21; the rows get 15. The first test reads both
      // heights back with CB_GETITEMHEIGHT.
      mis->itemHeight = mis->itemID == static_cast<UINT>(-1) ? 21 : 15;
      return TRUE;
    }
    case WM_INITDIALOG:
      g_seen.messages.push_back({msg, 0});
      // The strings are added only here, after both measures, so the measures run on an empty
      // list.
      for (const char16_t *r : {u"YMCK", u"YMCKI", u"K Resin"})
        SendDlgItemMessageW(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r));
      // Row 1 carries item data 4, which the field's draw must hand back in itemData.
      SendDlgItemMessageW(h, kCombo, CB_SETITEMDATA, 1, 4);
      return TRUE;
    case WM_DRAWITEM: {
      auto *dis = reinterpret_cast<DRAWITEMSTRUCT *>(lParam);
      g_seen.messages.push_back({msg, dis->itemID});
      // A copy is stored because the tests inspect the structure after the message has returned.
      g_seen.draws.push_back(*dis);
      // The colour records the selection state in the picture: green for ODS_SELECTED, red
      // otherwise.
      HBRUSH brush = CreateSolidBrush((dis->itemState & ODS_SELECTED) ? kGreen : kRed);
      FillRect(dis->hDC, &dis->rcItem, brush);
      // A new brush per draw is deleted at once, so repeated draws leave no GDI object behind.
      DeleteObject(brush);
      return TRUE;
    }
    default: return FALSE;
  }
}

// A plain template: a dialog with its font and one owner-drawn drop-down list.
std::vector<WORD> Template() {
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  auto text = [&](const char16_t *s) {
    for (; *s; ++s) t.push_back(*s);
    t.push_back(0);
  };
  dword(DS_SETFONT | WS_POPUP | WS_CAPTION);
  dword(0);
  t.push_back(1);  // one control
  for (short v : {0, 0, 160, 80}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  text(u"Owner");
  t.push_back(8);
  text(u"MS Shell Dlg");
  // The control record must start on a DWORD boundary; with WORD entries, an odd count needs one
  // padding WORD.
  if (t.size() % 2) t.push_back(0);
  dword(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VISIBLE | WS_CHILD);
  dword(0);
  for (short v : {10, 10, 140, 60}) t.push_back(static_cast<WORD>(v));
  t.push_back(kCombo);
  // 0xFFFF says the class is given as an ordinal in the next WORD rather than as a name; the tests
  // see the control arrive as ODT_COMBOBOX.
  t.push_back(0xFFFF);
  t.push_back(0x0085);
  text(u"");
  t.push_back(0);
  return t;
}

class OwnerDrawnCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before CreateDialogIndirectParamW, because creation itself sends the measures that the
    // first test checks.
    platform::UserReset();
    g_seen = SEEN{};
    tmpl_ = Template();
    dlg_ = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE *>(tmpl_.data()), nullptr,
                                      OwnerProc, 0);
    ASSERT_NE(dlg_, nullptr);
    combo_ = GetDlgItem(dlg_, kCombo);
  }
  void TearDown() override {
    DestroyWindow(dlg_);
    platform::UserReset();
  }
  // The combo box's rectangle in the dialog's picture.
  RECT InPicture(const platform::USER_PICTURE &pic) {
    RECT r = {};
    GetWindowRect(combo_, &r);
    POINT origin = {0, 0};
    ClientToScreen(dlg_, &origin);
    // GetWindowRect is in screen coordinates. Subtracting the dialog's client origin and adding
    // pic.client moves the rectangle into the picture. For example, a screen x of 120 with a
    // client origin of 100 and a pic.client.left of 3 gives 23.
    r = {r.left + pic.client.left - origin.x, r.top + pic.client.top - origin.y, r.right + pic.client.left - origin.x, r.bottom + pic.client.top - origin.y};
    return r;
  }
  std::vector<WORD> tmpl_;
  HWND dlg_ = nullptr, combo_ = nullptr;
};

TEST_F(OwnerDrawnCombo, MeasuredBeforeTheDialogInitialises) {
  using M = std::pair<UINT, UINT>;
  ASSERT_GE(g_seen.messages.size(), 3u);
  EXPECT_EQ(g_seen.messages[0], (M{WM_MEASUREITEM, static_cast<UINT>(-1)}));
  EXPECT_EQ(g_seen.messages[1], (M{WM_MEASUREITEM, 0u}));
  EXPECT_EQ(g_seen.messages[2], (M{WM_INITDIALOG, 0u}));
  EXPECT_EQ(SendMessageW(combo_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 21);
  EXPECT_EQ(SendMessageW(combo_, CB_GETITEMHEIGHT, 0, 0), 15);
}

TEST_F(OwnerDrawnCombo, PictureHasTheFieldTheOwnerDrew) {
  SendMessageW(combo_, CB_SETCURSEL, 1, 0);
  // Selecting a row may draw by itself, so only draws made while taking the picture count.
  g_seen.draws.clear();
  platform::USER_PICTURE pic;
  ASSERT_TRUE(platform::UserDrawWindowPixels(dlg_, &pic));
  ASSERT_EQ(g_seen.draws.size(), 1u);
  const DRAWITEMSTRUCT &d = g_seen.draws[0];
  EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_COMBOBOX));
  EXPECT_EQ(d.CtlID, static_cast<UINT>(kCombo));
  EXPECT_EQ(d.itemID, 1u);
  EXPECT_EQ(d.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
  EXPECT_NE(d.itemState & ODS_COMBOBOXEDIT, 0u);
  EXPECT_EQ(d.itemData, 4u);
  EXPECT_EQ(d.hwndItem, combo_);
  // The field is as tall as measured, with its border.
  RECT combo = InPicture(pic);
  // With the measured 21, the field's item rectangle is 21 + 6 - 4 = 23 pixels tall.
  EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 21 + 6 - 4);
  // The centre of the item rectangle, which is relative to the combo box, moved into picture
  // coordinates.
  LONG x = combo.left + (d.rcItem.left + d.rcItem.right) / 2, y = combo.top + (d.rcItem.top + d.rcItem.bottom) / 2;
  // The closed field is drawn without ODS_SELECTED, so OwnerProc filled it red.
  EXPECT_EQ(pic.At(x, y), kRed);
  // Below the field the owner drew nothing.
  EXPECT_NE(pic.At(x, combo.top + d.rcItem.bottom + 4), kRed);
}

TEST_F(OwnerDrawnCombo, OpenListDrawsEveryRowWithTheChosenOneSelected) {
  SendMessageW(combo_, CB_SETCURSEL, 2, 0);
  SendMessageW(combo_, CB_SHOWDROPDOWN, TRUE, 0);
  g_seen.draws.clear();
  platform::USER_PICTURE pic;
  ASSERT_TRUE(platform::UserDrawWindowPixels(dlg_, &pic));
  // draws[0] is the selection field; draws[1] to draws[3] are rows 0 to 2.
  ASSERT_EQ(g_seen.draws.size(), 4u);
  for (UINT row = 0; row < 3; ++row) {
    const DRAWITEMSTRUCT &d = g_seen.draws[row + 1];
    EXPECT_EQ(d.itemID, row);
    EXPECT_EQ((d.itemState & ODS_SELECTED) != 0, row == 2) << row;
    EXPECT_EQ(d.itemState & ODS_COMBOBOXEDIT, 0u);
    EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 15);
  }
  RECT combo = InPicture(pic);
  // Row 2 is the current selection, so its rectangle was filled green.
  const RECT &chosen = g_seen.draws[3].rcItem;
  EXPECT_EQ(pic.At(combo.left + chosen.left + 5, combo.top + chosen.top + 5), kGreen);
}

TEST(DrawFocusRect, InvertsTheFrameSoThatASecondCallTakesItAway) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bmi = {};
  // 8 by 8 pixels at 32 bits each; the negative height makes a top-down bitmap.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::memset(bits, 0xFF, 8 * 8 * 4);
  RECT r = {1, 1, 7, 7};
  EXPECT_TRUE(DrawFocusRect(dc, &r));
  // The frame's first pixel is inverted from white to black, while the inside and the pixel
  // outside the rectangle stay white.
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_TRUE(DrawFocusRect(dc, &r));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255)) << x << "," << y;
  // The original bitmap goes back into the DC before ours is deleted, so no deleted bitmap stays
  // selected.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
