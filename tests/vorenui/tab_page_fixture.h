// A page whose controls partly live on the panels of a tab control: a user's
// actions and read-back inside one panel.
#pragma once

#include "page_fixture.h"
#include "pagetabs.h"

class TabPageTest : public PageTest {
 protected:
  // The page made again over the same context, so that it starts from what a test set.
  void Recreate(int iTemplate, DLGPROC proc) {
    DestroyWindow(page_);
    page_ =
        CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(iTemplate), sheet_, proc, reinterpret_cast<LPARAM>(record_));
    ASSERT_NE(page_, nullptr);
  }
  HWND Panel(int iTab, DWORD i) { return TabPanel(page_, iTab, i); }
  static HWND In(HWND dlg, int id) { return GetDlgItem(dlg, id); }
  static void ChooseIn(HWND dlg, int id, int row) {
    SendMessageW(In(dlg, id), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(In(dlg, id)));
  }
  static void ClickIn(HWND dlg, int id) { SendMessageW(In(dlg, id), BM_CLICK, 0, 0); }
  static int SelectionIn(HWND dlg, int id) { return static_cast<int>(SendMessageW(In(dlg, id), CB_GETCURSEL, 0, 0)); }
  static bool EnabledIn(HWND dlg, int id) { return IsWindowEnabled(In(dlg, id)) != FALSE; }
  static bool CheckedIn(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
  static std::u16string TextIn(HWND dlg, int id) {
    WCHAR text[300] = {};
    GetWindowTextW(In(dlg, id), text, 300);
    return text;
  }
  // Shown among its siblings (the page itself is never shown in these tests).
  static bool Shown(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }
  static void Command(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // A track bar moved as a user drags it: the position, then the scroll messages.
  static void TrackIn(HWND dlg, int id, int pos) {
    SendMessageW(In(dlg, id), TBM_SETPOS, TRUE, pos);
    SendMessageW(dlg, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(In(dlg, id)));
    SendMessageW(dlg, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(In(dlg, id)));
  }
  // Presses of an up-down's arrow in Win32's order (negative: down); false when the
  // page refused one.
  static bool SpinIn(HWND dlg, int id, int steps) {
    HWND spin = In(dlg, id);
    for (int i = 0; i < std::abs(steps); ++i) {
      NMUPDOWN nm = {};
      nm.hdr = {spin, static_cast<UINT_PTR>(id), static_cast<UINT>(UDN_DELTAPOS)};
      nm.iPos = static_cast<short>(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)));
      LRESULT range = SendMessageW(spin, UDM_GETRANGE, 0, 0);
      int up = static_cast<short>(LOWORD(range)) >= static_cast<short>(HIWORD(range)) ? 1 : -1;
      nm.iDelta = steps < 0 ? -up : up;
      SendMessageW(dlg, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
      if (GetWindowLongPtrW(dlg, DWLP_MSGRESULT)) return false;
      SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(nm.iPos + nm.iDelta), 0));
    }
    return true;
  }
  // A click on a tab: the page hears of the change before and after.
  static void ChooseTab(HWND dlg, int id, int index) {
    NMHDR header = {In(dlg, id), static_cast<UINT_PTR>(id), static_cast<UINT>(TCN_SELCHANGING)};
    SendMessageW(dlg, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
    SendMessageW(In(dlg, id), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    header.code = static_cast<UINT>(TCN_SELCHANGE);
    SendMessageW(dlg, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
  }
  void Modules(const char *text) {
    ASSERT_NO_FATAL_FAILURE(test_support::StoreValue(kTestPrinter, u"ConfigInfoDriver", text, strlen(text) + 1));
  }
  std::vector<std::u16string> MessageTexts() {
    std::vector<std::u16string> texts;
    for (const platform::UserMessageBoxRecord &box : platform::UserMessageBoxes()) texts.push_back(box.text);
    return texts;
  }
};
