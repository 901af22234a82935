// Dialogs from the test module's templates, run modally with a scripted user.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/user_test.h"

namespace {

// Resource ids of the two dialog templates in the loaded module and of their controls; the
// scripted steps, the dialog procedures and the checks address every control only through these
// ids, so they must match the templates.
constexpr int kOptionsDlg = 4100;
constexpr int kLaminate = 4101, kName = 4102, kRibbon = 4103, kFront = 4104, kBack = 4105;
constexpr int kPasswordDlg = 4200;
constexpr int kPassword = 4201, kCopies = 4202, kCopiesSpin = 4203, kList = 4204, kTabs = 4205;

// Holds what the dialog procedures observe, which the test checks once the modal loop has
// returned, and the settings that OptionsProc reads while it runs; it is reset to SEEN{} before
// every run.
struct SEEN {
  LPARAM init = 0;
  std::vector<std::pair<int, int>> commands;  // (control id, notification)
  std::vector<UINT> notifies;
  // Counts WM_TIMER messages; with endAfterTimers 0 the dialog never ends itself, because the
  // count is at least 1 when it is compared.
  int timers = 0;
  int endAfterTimers = 0;
  // Timer period for timer id 1; 0 means no timer is set.
  UINT timerMs = 0;
  bool endInInit = false;
  bool shown = false;
  // Filled only by AnsiOptionsProc.
  std::string ansiText;
  // Number of recorded WM_COMMAND messages with exactly this control and notification, e.g.
  // count(kName, EN_CHANGE).
  int count(int id, int code) const {
    return static_cast<int>(std::count(commands.begin(), commands.end(), std::make_pair(id, code)));
  }
};
// Global because a DLGPROC has no context to capture; SetUp and each case loop reset it.
SEEN g_seen;

// Fills the ribbon combo with three strings at init, so "K Resin" is item 2, records every
// command, notification and timer, and ends the dialog on an OK or Cancel click, on the configured
// timer count, or during init.
INT_PTR CALLBACK OptionsProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // The param given to DialogBoxParamW or CreateDialogParamW arrives here, e.g. 0x1234 in the
      // first test and 7 in the modeless one.
      g_seen.init = lParam;
      for (const char16_t *r : {u"YMCKO", u"YMCKK", u"K Resin"})
        SendDlgItemMessageW(h, kRibbon, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r));
      if (g_seen.timerMs) SetTimer(h, 1, g_seen.timerMs, nullptr);
      // Ending during init means the dialog is never shown, and the run returns 9 with no time
      // spent.
      if (g_seen.endInInit) EndDialog(h, 9);
      return TRUE;
    case WM_SHOWWINDOW:
      // A nonzero wParam means the window is being shown; returning FALSE keeps default
      // processing.
      if (wParam) g_seen.shown = true;
      return FALSE;
    case WM_COMMAND:
      // Recorded before the OK/Cancel check, so notifications such as EN_CHANGE and EN_KILLFOCUS
      // are counted as well.
      g_seen.commands.push_back({LOWORD(wParam), HIWORD(wParam)});
      // Only a button click ends the dialog, and the result is the button id, so Run returns IDOK
      // or IDCANCEL.
      if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && HIWORD(wParam) == BN_CLICKED)
        EndDialog(h, LOWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // lParam points to an NMHDR for every WM_NOTIFY, so reading its code is valid whatever the
      // sender.
      g_seen.notifies.push_back(reinterpret_cast<NMHDR *>(lParam)->code);
      return TRUE;
    case WM_TIMER:
      // Pre-increment: with endAfterTimers 3 the third timer gives timers == 3 and ends with 42;
      // at 2000 ms that is 6000 ms of clock time.
      if (++g_seen.timers == g_seen.endAfterTimers) EndDialog(h, 42);
      return TRUE;
    default: return FALSE;
  }
}

// Does its own init only; every other message goes to OptionsProc, so recording and ending work as
// there. OptionsProc's init does not run, so the ribbon combo is not filled.
INT_PTR CALLBACK PasswordProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // A limit of 4 keeps "secret" at "secr": four accepted keys give 4 EN_CHANGE, and the two
    // rejected ones give 2 EN_MAXTEXT.
    SendDlgItemMessageW(h, kPassword, EM_LIMITTEXT, 4, 0);
    // Range 0 to 10; a spin from 3 by 20 is held at 10.
    SendDlgItemMessageW(h, kCopiesSpin, UDM_SETRANGE32, 0, 10);
    for (const char16_t *s : {u"One", u"Two", u"Three"})
      SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    for (const char16_t *s : {u"Front", u"Back"}) {
      tab.pszText = const_cast<LPWSTR>(s);
      // The index is past the end; the test expects the tabs in insertion order, Front then Back.
      SendDlgItemMessageW(h, kTabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&tab));
    }
    return TRUE;
  }
  return OptionsProc(h, msg, wParam, lParam);
}

// Runs each test on the virtual clock, so timers and waits advance clock time exactly without real
// waiting, and with the user emulation reset and the template module loaded.
class UserDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved so TearDown can restore the mode for later tests.
    mode_ = platform::ClockGetMode();
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::UserReset();
    g_seen = SEEN{};
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    // A failed ASSERT in SetUp stops the test; the error code is streamed for diagnosis.
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // Every scripted step must have been used.
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    platform::UserReset();
    // The test requires that no windows remain after the reset.
    EXPECT_EQ(platform::UserWindowCount(), 0u);
    // Guarded because a failed load leaves module_ null.
    if (module_) FreeLibrary(module_);
    platform::ClockSetMode(mode_);
  }
  // Modal run with no owner; returns the EndDialog result, or -1 when the template cannot be
  // loaded.
  INT_PTR Run(int id, DLGPROC proc = OptionsProc, LPARAM param = 0) {
    return DialogBoxParamW(module_, MAKEINTRESOURCEW(id), nullptr, proc, param);
  }
  HMODULE module_ = nullptr;
  platform::ClockMode mode_{};
};

TEST_F(UserDialogTest, ScriptedUserDrivesTheTemplateDialogAndOkEndsIt) {
  using namespace platform;
  // Steps are queued before Run, and as the checks show they run in order inside its modal loop;
  // the template id ties a step to that dialog.
  UserScriptCall(
      [](HWND d) {
        WCHAR caption[32];
        GetWindowTextW(d, caption, 32);
        EXPECT_EQ(std::u16string(caption), u"Card Options");
        EXPECT_EQ(UserControlText(kOptionsDlg, kLaminate), u"&Laminate");
        EXPECT_EQ(UserItems(kOptionsDlg, kRibbon), (std::vector<std::u16string>{u"YMCKO", u"YMCKK", u"K Resin"}));
        // Set in code: the edit notifies, the combo does not.
        SetDlgItemTextW(d, kName, u"Front only");
        // CB_SETCURSEL returns the new index; the out-of-range 7 returns CB_ERR and leaves no
        // selection, hence -1 below.
        EXPECT_EQ(SendDlgItemMessageW(d, kRibbon, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendDlgItemMessageW(d, kRibbon, CB_SETCURSEL, 7, 0), CB_ERR);
        EXPECT_EQ(UserSelection(kOptionsDlg, kRibbon), -1);
        // One EN_CHANGE from the code's text; typing "ab" brings it to 3.
        EXPECT_EQ(g_seen.count(kName, EN_CHANGE), 1);
        EXPECT_EQ(g_seen.count(kRibbon, CBN_SELCHANGE), 0);
      },
      kOptionsDlg);
  UserScriptClick(kLaminate, kOptionsDlg);
  // Matches "K Resin" regardless of case, giving selection 2.
  UserScriptChooseText(kRibbon, u"k resin");
  UserScriptClick(kFront);
  // The later click leaves Back checked and Front unchecked, as the next call checks.
  UserScriptClick(kBack);
  UserScriptType(kName, u"ab");
  UserScriptCall([](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, kLaminate), BST_CHECKED);
    EXPECT_EQ(UserCheckState(kOptionsDlg, kFront), BST_UNCHECKED);
    EXPECT_EQ(UserCheckState(kOptionsDlg, kBack), BST_CHECKED);
    EXPECT_EQ(UserSelection(kOptionsDlg, kRibbon), 2);
    EXPECT_EQ(UserControlText(kOptionsDlg, kRibbon), u"K Resin");
    EXPECT_EQ(UserControlText(kOptionsDlg, kName), u"ab");
  });
  // The click on OK also takes the focus from the edit, which yields the single EN_KILLFOCUS
  // counted below.
  UserScriptClick(IDOK, kOptionsDlg);

  EXPECT_EQ(Run(kOptionsDlg, OptionsProc, 0x1234), IDOK);
  EXPECT_EQ(g_seen.init, 0x1234);
  EXPECT_EQ(g_seen.count(kLaminate, BN_CLICKED), 1);
  EXPECT_EQ(g_seen.count(kRibbon, CBN_SELCHANGE), 1);
  EXPECT_EQ(g_seen.count(kName, EN_CHANGE), 3);  // the code's text, then one per key
  EXPECT_EQ(g_seen.count(kName, EN_KILLFOCUS), 1);  // the click on OK took the focus away
  EXPECT_EQ(g_seen.count(IDOK, BN_CLICKED), 1);
  // One record per modal run, holding its template id, result and whether it ended idle.
  ASSERT_EQ(UserDialogs().size(), 1u);
  EXPECT_EQ(UserDialogs()[0].templateId, kOptionsDlg);
  EXPECT_FALSE(UserDialogs()[0].endedIdle);
  // The streamed element is evaluated only when the check fails, that is when the list is not
  // empty.
  EXPECT_TRUE(UserScriptErrors().empty()) << UserScriptErrors()[0];
  // The dialog window is gone once the modal run returns.
  EXPECT_FALSE(IsWindow(UserFindDialog(kOptionsDlg)));
}

TEST_F(UserDialogTest, ExtendedTemplateControlsKeysAndCommonControls) {
  using namespace platform;
  UserScriptType(kPassword, u"secret");
  UserScriptSpin(kCopiesSpin, 3);
  // One UDN_DELTAPOS per step: 3 up plus 1 down gives the 4 counted below.
  UserScriptSpin(kCopiesSpin, -1);
  UserScriptChooseText(kList, u"Two");
  UserScriptChoose(kTabs, 1);
  UserScriptType(kCopies, u"1a2");
  UserScriptCall([](HWND d) {
    EXPECT_EQ(UserControlText(kPasswordDlg, kPassword), u"secr");  // limited to 4
    EXPECT_EQ(SendDlgItemMessageW(d, kPassword, EM_GETPASSWORDCHAR, 0, 0), u'*');
    EXPECT_EQ(UserControlText(kPasswordDlg, kCopies), u"12");  // digits only
    EXPECT_EQ(UserSelection(kPasswordDlg, kList), 1);
    EXPECT_EQ(UserSelection(kPasswordDlg, kTabs), 1);
    EXPECT_EQ(UserItems(kPasswordDlg, kTabs), (std::vector<std::u16string>{u"Front", u"Back"}));
    // Static labels share id -1; the lookup returns the label's text.
    EXPECT_EQ(UserControlText(kPasswordDlg, -1), u"Printer Password:");
  });
  // Enter activates the default button, so the run ends with IDOK and exactly one BN_CLICKED from
  // IDOK.
  UserScriptKey(VK_RETURN, kPasswordDlg);

  EXPECT_EQ(Run(kPasswordDlg, PasswordProc), IDOK);
  EXPECT_EQ(g_seen.count(kPassword, EN_CHANGE), 4);
  EXPECT_EQ(g_seen.count(kPassword, EN_MAXTEXT), 2);
  EXPECT_EQ(g_seen.count(kList, LBN_SELCHANGE), 1);
  EXPECT_EQ(std::count(g_seen.notifies.begin(), g_seen.notifies.end(), UDN_DELTAPOS), 4);
  EXPECT_EQ(std::count(g_seen.notifies.begin(), g_seen.notifies.end(), TCN_SELCHANGE), 1);
  EXPECT_EQ(g_seen.count(IDOK, BN_CLICKED), 1);
  EXPECT_TRUE(UserScriptErrors().empty());
}

TEST_F(UserDialogTest, SpinWritesTheBuddyText) {
  using namespace platform;
  UserScriptSpin(kCopiesSpin, 3);
  UserScriptCall([](HWND) { EXPECT_EQ(UserControlText(kPasswordDlg, kCopies), u"3"); });
  // 3 + 20 = 23 is held at the range maximum of 10.
  UserScriptSpin(kCopiesSpin, 20);
  UserScriptCall([](HWND d) {
    EXPECT_EQ(UserControlText(kPasswordDlg, kCopies), u"10");  // held at the maximum
    EXPECT_EQ(LOWORD(SendDlgItemMessageW(d, kCopiesSpin, UDM_GETPOS, 0, 0)), 10);
  });
  // With no template id the step applies to the dialog that is running.
  UserScriptClick(IDCANCEL);
  EXPECT_EQ(Run(kPasswordDlg, PasswordProc), IDCANCEL);
}

// How a modal loop ends: by the dialog, by the script, or idle.
TEST_F(UserDialogTest, ModalLoopTimersAndIdleEnd) {
  using namespace platform;
  struct CASE {
    const char *name;
    UINT timerMs;
    int endAfterTimers;
    bool endInInit;
    int waitMs;  // a scripted wait before OK; 0: no script
    INT_PTR result;
    bool idle;
    int timers;
    uint64_t elapsed;
    bool shown;
  };
  // Traced: three timers at 2000 ms end at 6000; a 5000 ms wait lets timers fire at 2000 and 4000;
  // ending in init takes no time; no timer and no script ends idle at once; timers with no user
  // reach the 10000 ms idle limit after 5 timers.
  const CASE cases[] = {
      {"dialog ends itself on its third timer", 2000, 3, false, 0, 42, false, 3, 6000, true},
      {"a scripted wait lets timers run, then OK", 2000, 0, false, 5000, IDOK, false, 2, 5000, true},
      {"ended while it initialises: never shown", 2000, 0, true, 0, 9, false, 0, 0, false},
      {"nothing to do ends at once", 0, 0, false, 0, IDCANCEL, true, 0, 0, true},
      {"timers but no user: ends at the idle limit", 2000, 0, false, 0, IDCANCEL, true, 5, 10000, true},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so UserDialogs holds only this run.
    UserReset();
    UserSetIdleLimit(10000);
    g_seen = SEEN{};
    g_seen.timerMs = c.timerMs;
    g_seen.endAfterTimers = c.endAfterTimers;
    g_seen.endInInit = c.endInInit;
    if (c.waitMs) {
      UserScriptWait(c.waitMs);
      UserScriptClick(IDOK);
    }
    // The virtual clock makes the elapsed time exact.
    uint64_t start = ClockNowMs();
    EXPECT_EQ(Run(kOptionsDlg), c.result);
    EXPECT_EQ(ClockNowMs() - start, c.elapsed);
    EXPECT_EQ(g_seen.timers, c.timers);
    EXPECT_EQ(g_seen.shown, c.shown);
    ASSERT_EQ(UserDialogs().size(), 1u);
    EXPECT_EQ(UserDialogs()[0].endedIdle, c.idle);
    EXPECT_EQ(UserDialogs()[0].result, c.result);
  }
}

// Each mistake is recorded once, the dialog ends idle with IDCANCEL, and the laminate click never
// reaches the procedure.
TEST_F(UserDialogTest, ScriptMistakesAreRecordedAndEndTheDialog) {
  using namespace platform;
  struct CASE {
    const char *name;
    std::function<void()> script;
  };
  const CASE cases[] = {
      {"missing control", [] { UserScriptClick(999); }},
      {"disabled control",
       [] {
         // Disabled first, so the later click is a mistake and not a BN_CLICKED.
         UserScriptCall([](HWND d) { EnableWindow(GetDlgItem(d, kLaminate), FALSE); });
         UserScriptClick(kLaminate);
       }},
      {"read-only edit",
       [] {
         UserScriptCall([](HWND d) { SendDlgItemMessageW(d, kName, EM_SETREADONLY, TRUE, 0); });
         UserScriptType(kName, u"x");
       }},
      {"another dialog expected", [] { UserScriptClick(IDOK, kPasswordDlg); }},
      {"an answer while a dialog waits", [] { UserScriptAnswer(IDYES); }},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    UserReset();
    g_seen = SEEN{};
    c.script();
    EXPECT_EQ(Run(kOptionsDlg), IDCANCEL);
    EXPECT_EQ(UserScriptErrors().size(), 1u);
    EXPECT_EQ(g_seen.count(kLaminate, BN_CLICKED), 0);
    EXPECT_TRUE(UserDialogs().at(0).endedIdle);
  }
  // Clears what the last case left before TearDown checks it.
  UserReset();
}

// Reads the WM_SETTEXT text as 8-bit characters, because a dialog made by an 8-bit call has an
// 8-bit procedure, then forwards.
INT_PTR CALLBACK AnsiOptionsProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETTEXT) g_seen.ansiText = reinterpret_cast<const char *>(lParam);
  return OptionsProc(h, msg, wParam, lParam);
}

TEST_F(UserDialogTest, EightBitCallsConvertWithTheAnsiCodePage) {
  using namespace platform;
  UserScriptCall([](HWND d) {
    // A dialog made by an 8-bit call has an 8-bit dialog procedure.
    SetWindowTextW(d, u"Caf\u00E9");
    EXPECT_EQ(g_seen.ansiText, "Caf\xE9");
    char caption[8];
    // Returns the length 4 without the terminator.
    EXPECT_EQ(GetWindowTextA(d, caption, 8), 4);
    EXPECT_STREQ(caption, "Caf\xE9");
    SendDlgItemMessageA(d, kRibbon, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Caf\xE9"));
    EXPECT_EQ(UserItems(kOptionsDlg, kRibbon).back(), u"Caf\u00E9");
    char buf[16];
    // Index 3 is the string just added after the three from init.
    EXPECT_EQ(SendDlgItemMessageA(d, kRibbon, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buf)), 4);
    EXPECT_STREQ(buf, "Caf\xE9");
    SetDlgItemTextW(d, kName, u"\u20AC 5");
    EXPECT_EQ(GetDlgItemTextA(d, kName, buf, 16), 3u);
    EXPECT_STREQ(buf, "\x80 5");
    // A buffer of 2 holds one character and the terminator, so 1 is returned.
    EXPECT_EQ(GetDlgItemTextA(d, kName, buf, 2), 1u);  // cut to the buffer, terminated
    EXPECT_STREQ(buf, "\x80");
    // A signed value round-trips through the text, and ok is set.
    SetDlgItemInt(d, kName, static_cast<UINT>(-17), TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(d, kName, &ok, TRUE)), -17);
    EXPECT_TRUE(ok);
    SetDlgItemTextA(d, kName, "12x");
    // "12x" is not wholly a number, so the result is 0 and ok is FALSE even though it starts with
    // digits.
    EXPECT_EQ(GetDlgItemInt(d, kName, &ok, FALSE), 0u);
    EXPECT_FALSE(ok);
  });
  UserScriptClick(IDOK);
  EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(kOptionsDlg), nullptr, AnsiOptionsProc, 0), IDOK);
}

TEST_F(UserDialogTest, MissingTemplateFails) {
  // 4999 is not a template in the module, so the modal call returns -1 and the modeless one
  // returns null.
  EXPECT_EQ(Run(4999), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCEW(4999), nullptr, OptionsProc, 0), nullptr);
}

TEST_F(UserDialogTest, ModelessDialogUnderAMessageLoop) {
  using namespace platform;
  // CreateDialogParamW returns after WM_INITDIALOG, so the init param is visible at once.
  HWND d = CreateDialogParamW(module_, MAKEINTRESOURCEW(kOptionsDlg), nullptr, OptionsProc, 7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(g_seen.init, 7);
  ShowWindow(d, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), d);
  UserScriptClick(kLaminate);
  UserScriptKey(VK_ESCAPE);
  MSG m;
  int handled = 0;
  // With the script used up, the loop ends instead of waiting for ever.
  while (GetMessageW(&m, nullptr, 0, 0)) {
    // IsDialogMessageW turns Escape into the IDCANCEL click; other messages are dispatched.
    if (!IsDialogMessageW(d, &m)) DispatchMessageW(&m);
    ++handled;
  }
  // GetMessageW returned 0, which happens only for WM_QUIT.
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(g_seen.count(kLaminate, BN_CLICKED), 1);
  EXPECT_EQ(g_seen.count(IDCANCEL, BN_CLICKED), 1);
  EXPECT_GT(handled, 0);
  // The window still exists after EndDialog ran, so DestroyWindow succeeds.
  EXPECT_TRUE(DestroyWindow(d));
}

}  // namespace

namespace {

constexpr int kSettingsDlg = 4300, kSettings = 4301, kHeat = 4302;

// Records only list-view notifications, the control named in WM_HELP, and the thumb position;
// scrollPos stays -1 until a TB_THUMBPOSITION arrives.
struct SETTINGS_SEEN {
  std::vector<std::pair<int, UINT>> notifies;  // (item, code)
  int helpCtrl = 0;
  int scrollPos = -1;
};
SETTINGS_SEEN g_settings;

INT_PTR CALLBACK SettingsProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND lv = GetDlgItem(h, kSettings);
      // Mask and value are both LVS_EX_CHECKBOXES, which turns check boxes on.
      SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 80;
      for (const char16_t *t : {u"Setting", u"Value"}) {
        col.pszText = const_cast<LPWSTR>(t);
        SendMessageW(lv, LVM_INSERTCOLUMNW, 9, reinterpret_cast<LPARAM>(&col));
      }
      const char16_t *names[] = {u"Alpha", u"Beta", u"Gamma"};
      for (int i = 0; i < 3; ++i) {
        LVITEMW it{};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = const_cast<LPWSTR>(names[i]);
        // Item i gets 100 + i, so the search for 101 finds item 1.
        it.lParam = 100 + i;
        SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
        // The same item struct, now for sub-item 1, sets "On" in the Value column.
        it.iSubItem = 1;
        it.pszText = const_cast<LPWSTR>(u"On");
        SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      }
      SendDlgItemMessageW(h, kHeat, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
      return TRUE;
    }
    case WM_NOTIFY: {
      auto *nm = reinterpret_cast<NMLISTVIEW *>(lParam);
      // The header is valid for any notification; iItem is kept only when the list view sent it.
      if (nm->hdr.idFrom == kSettings) g_settings.notifies.push_back({nm->iItem, nm->hdr.code});
      return TRUE;
    }
    case WM_HELP: g_settings.helpCtrl = reinterpret_cast<HELPINFO *>(lParam)->iCtrlId; return TRUE;
    case WM_HSCROLL:
      // For TB_THUMBPOSITION the high word is the position.
      if (LOWORD(wParam) == TB_THUMBPOSITION) g_settings.scrollPos = HIWORD(wParam);
      return TRUE;
    case WM_COMMAND:
      // Only IDCANCEL ends the dialog; the close box yields it.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(h, IDCANCEL);
      return TRUE;
    default: return FALSE;
  }
}

TEST_F(UserDialogTest, ListViewTrackBarHelpAndCloseBox) {
  using namespace platform;
  g_settings = SETTINGS_SEEN{};
  UserScriptCall([](HWND d) {
    HWND lv = GetDlgItem(d, kSettings);
    EXPECT_EQ(UserItems(kSettingsDlg, kSettings), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = 101;
    // Start -1 searches from the first item.
    EXPECT_EQ(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
    WCHAR buf[16];
    LVITEMW it{};
    it.iSubItem = 1;
    it.pszText = buf;
    it.cchTextMax = 16;
    // Returns the length 2 of "On" in item 2.
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&it)), 2);
    EXPECT_EQ(std::u16string(buf), u"On");
    // Check boxes are state images: 1 unchecked, 2 checked.
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    // No item is selected before the script chooses one.
    EXPECT_EQ(UserSelection(kSettingsDlg, kSettings), -1);
  });
  UserScriptChooseText(kSettings, u"Gamma");
  UserScriptKey(VK_F1);
  UserScriptTrack(kHeat, 7);
  // Closing through the close box gives IDCANCEL, and the run does not end idle.
  UserScriptClose(kSettingsDlg);
  EXPECT_EQ(Run(kSettingsDlg, SettingsProc), IDCANCEL);
  const std::vector<std::pair<int, UINT>> want = {
      {2, LVN_ITEMCHANGING}, {2, LVN_ITEMCHANGED}, {2, NM_CLICK}};
  std::vector<std::pair<int, UINT>> got;
  // Drops the LVN_INSERTITEM notifications from init, leaving only the three caused by choosing
  // "Gamma" (item 2).
  for (auto &n : g_settings.notifies)
    if (n.second != LVN_INSERTITEM) got.push_back(n);
  EXPECT_EQ(got, want);
  EXPECT_EQ(g_settings.helpCtrl, kSettings);  // help for the control with the focus
  EXPECT_EQ(g_settings.scrollPos, 7);
  EXPECT_FALSE(UserDialogs().at(0).endedIdle);
}

}  // namespace
