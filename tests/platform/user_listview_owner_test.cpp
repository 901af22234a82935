// The owner-drawn list view: its owner measures the rows once (again after a new
// font), draws each row that shows into the list's picture, and the hit test and
// the row rectangles follow the measured height.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/user_draw.h"
#include "platform/user_test.h"

namespace {

constexpr int kListId = 77;
constexpr UINT kRowHeight = 30;
constexpr COLORREF kInk = RGB(200, 0, 0);

struct OWNER {
  int measures = 0;
  std::vector<DRAWITEMSTRUCT> draws;
};
OWNER g_owner;

LRESULT CALLBACK OwnerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_MEASUREITEM) {
    auto *m = reinterpret_cast<MEASUREITEMSTRUCT *>(lParam);
    if (m->CtlType == ODT_LISTVIEW && m->CtlID == kListId && wParam == kListId) {
      ++g_owner.measures;
      m->itemHeight = kRowHeight;
    }
    return TRUE;
  }
  if (msg == WM_DRAWITEM) {
    auto *d = reinterpret_cast<DRAWITEMSTRUCT *>(lParam);
    g_owner.draws.push_back(*d);
    // The row's first cell, in the owner's colour.
    HBRUSH ink = CreateSolidBrush(kInk);
    HGDIOBJ old = SelectObject(d->hDC, ink);
    PatBlt(d->hDC, d->rcItem.left + 2, d->rcItem.top + 2, 38, static_cast<int>(kRowHeight) - 4, PATCOPY);
    SelectObject(d->hDC, old);
    DeleteObject(ink);
    return TRUE;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

class ListViewOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserReset();
    g_owner = OWNER{};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"CardListOwner";
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, u"CardListOwner", u"Owner", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    list_ = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, 10, 10,
                            260, 150, owner_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    for (int i = 0; i < 2; ++i) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 100;
      col.pszText = const_cast<LPWSTR>(i ? u"Value" : u"Name");
      SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
    }
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    for (int i = 0; i < 6; ++i) {  // four rows show under the header, two do not
      it.iItem = i;
      it.lParam = 100 + i;
      it.pszText = const_cast<LPWSTR>(u"row");
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
  }
  void TearDown() override {
    DestroyWindow(owner_);
    platform::UserReset();
  }
  HWND owner_ = nullptr, list_ = nullptr;
};

TEST_F(ListViewOwnerTest, TheOwnerDrawsEachRowThatShowsIntoThePicture) {
  platform::USER_PICTURE pic;
  ASSERT_TRUE(platform::UserDrawWindowPixels(owner_, &pic));
  EXPECT_EQ(g_owner.measures, 1);
  ASSERT_EQ(g_owner.draws.size(), 5u);  // rows 0-3 whole, row 4 cut by the list's bottom
  for (size_t i = 0; i < g_owner.draws.size(); ++i) {
    const DRAWITEMSTRUCT &d = g_owner.draws[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_LISTVIEW));
    EXPECT_EQ(d.CtlID, static_cast<UINT>(kListId));
    EXPECT_EQ(d.itemID, i);
    EXPECT_EQ(d.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
    EXPECT_EQ(d.hwndItem, list_);
    EXPECT_EQ(d.itemData, 100 + i);
    EXPECT_EQ(d.rcItem.top, static_cast<LONG>(20 + i * kRowHeight));
    EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, static_cast<LONG>(kRowHeight));
    EXPECT_EQ(d.rcItem.right, 200);
    // The owner's ink lands in the picture at the row, in the list's place.
    if (d.rcItem.bottom <= 150) {
      EXPECT_EQ(pic.At(pic.client.left + 10 + 20, pic.client.top + 10 + d.rcItem.top + kRowHeight / 2), kInk);
    }
  }
  // Between the rows' first cells the list's own background stays.
  EXPECT_EQ(pic.At(pic.client.left + 10 + 150, pic.client.top + 10 + 20 + kRowHeight / 2), GetSysColor(COLOR_WINDOW));
  // Drawn again, the owner is not asked to measure again; a new font makes it.
  ASSERT_TRUE(platform::UserDrawWindowPixels(owner_, &pic));
  EXPECT_EQ(g_owner.measures, 1);
  SendMessageW(list_, WM_SETFONT, 0, TRUE);
  ASSERT_TRUE(platform::UserDrawWindowPixels(owner_, &pic));
  EXPECT_EQ(g_owner.measures, 2);
}

TEST_F(ListViewOwnerTest, HitTestAndRowRectanglesFollowTheMeasuredHeight) {
  struct CASE {
    POINT pt;
    int row;
    UINT flags;
    int sub;
  } cases[] = {
      {{5, 25}, 0, LVHT_ONITEMLABEL, 0},
      {{150, 20 + 30 + 29}, 1, LVHT_ONITEMLABEL, 1},
      {{50, 20 + 5 * 30 + 1}, -1, LVHT_BELOW, 0},  // below the list's client area
      {{50, 10}, -1, LVHT_ABOVE, 0},               // on the header
      {{230, 25}, -1, LVHT_NOWHERE, 0},            // right of the columns
      {{-1, 25}, -1, LVHT_TOLEFT, 0},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
    LVHITTESTINFO hit{};
    hit.pt = c.pt;
    EXPECT_EQ(SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), c.row);
    EXPECT_EQ(hit.iItem, c.row);
    EXPECT_EQ(hit.flags, c.flags);
    EXPECT_EQ(hit.iSubItem, c.sub);
    hit = LVHITTESTINFO{};
    hit.pt = c.pt;
    EXPECT_EQ(SendMessageW(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), c.row);
  }
  RECT r{};
  r.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(list_, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.top, 20 + 2 * 30);
  EXPECT_EQ(r.bottom, 20 + 3 * 30);
  EXPECT_EQ(g_owner.measures, 1);
}

}  // namespace
