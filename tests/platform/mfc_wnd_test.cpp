// The framework's window classes over the window manager: a dialog object attached
// to its window, message maps, data exchange, fonts and the handle maps.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/user_test.h"

namespace {

// kDlg is the template id of the test dialog, looked up in the module that SetUp makes the
// resource handle; the other four are control ids on that template, shared by data exchange, the
// message map and the scripted user.
constexpr int kDlg = 4800;
constexpr int kName = 4801;
constexpr int kLabel = 4802;
constexpr int kApply = 4803;
constexpr int kCount = 4804;

// The dialog's hooks only count and record, so a test can check after DoModal returns how often
// init, Apply and Cancel ran, which timers fired and which handle the object held while open.
class CTestDlg : public CDialog {
 public:
  CTestDlg() : CDialog(kDlg) {}

  CStringA m_strName;
  CStringW m_strLabel;
  int m_nCount = 0;
  // DDV_MaxChars uses this limit on the way out and also gives it to the edit control on the way
  // in, which is why the first test reads 8 back through EM_GETLIMITTEXT.
  int m_nMaxName = 8;
  int m_nInits = 0;
  int m_nApplies = 0;
  int m_nCancels = 0;
  std::vector<UINT_PTR> m_timers;
  // Zero means OnInitDialog starts no timer, and a zero m_nEndAfterTimers means ticks never end
  // the dialog.
  UINT m_nTimerMs = 0;
  int m_nEndAfterTimers = 0;
  // Kept because m_hWnd is cleared once the dialog ends, so a test can still ask the handle map
  // about the old window.
  HWND m_hSeen = nullptr;

 protected:
  // One function serves both directions: at init the members fill the controls, and on OK the
  // controls fill the members. A failed DDV or a non-number in kCount stops the exchange and keeps
  // the dialog open. DDV_MaxChars must come right after the DDX_Text of the same control.
  void DoDataExchange(CDataExchange *pDX) override {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kName, m_strName);
    DDV_MaxChars(pDX, m_strName, m_nMaxName);
    DDX_Text(pDX, kLabel, m_strLabel);
    DDX_Text(pDX, kCount, m_nCount);
  }
  // The base call runs the first exchange into the controls, so the timer and the recorded handle
  // belong to a dialog that is already filled; returning TRUE leaves focus to the default.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ++m_nInits;
    m_hSeen = m_hWnd;
    if (m_nTimerMs) SetTimer(5, m_nTimerMs);
    return TRUE;
  }
  void OnCancel() override {
    ++m_nCancels;
    CDialog::OnCancel();
  }
  // Each tick appends its id. With 1000 ms and 3, the third tick comes at 3000 virtual ms and
  // calls EndDialog(42), which becomes DoModal's result.
  void OnTimer(UINT_PTR id) override {
    m_timers.push_back(id);
    if (m_nEndAfterTimers && static_cast<int>(m_timers.size()) >= m_nEndAfterTimers) EndDialog(42);
  }
  void OnApply() { ++m_nApplies; }

  DECLARE_MESSAGE_MAP()
};

// WM_TIMER goes to OnTimer and kApply's BN_CLICKED to OnApply; OK and Cancel keep CDialog's
// handling, so Apply never ends the dialog.
BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(kApply, OnApply)
END_MESSAGE_MAP()

class MfcWndTest : public ::testing::Test {
 protected:
  // With the virtual clock, timer waits finish at once and elapsed time is exact; TearDown
  // requires that every scripted step was used and none failed.
  void SetUp() override {
    mode_ = platform::ClockGetMode();
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::UserReset();
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    ASSERT_NE(module_, nullptr);
    AfxSetResourceHandle(module_);
  }
  void TearDown() override {
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    EXPECT_TRUE(platform::UserScriptErrors().empty());
    platform::UserReset();
    AfxSetResourceHandle(nullptr);
    if (module_) FreeLibrary(module_);
    platform::ClockSetMode(mode_);
  }
  HMODULE module_ = nullptr;
  platform::ClockMode mode_{};
};

TEST_F(MfcWndTest, DialogExchangesDataBothWaysAndOkKeepsTheTypedText) {
  using namespace platform;
  CTestDlg dlg;
  dlg.m_strName = "Card";
  dlg.m_strLabel = u"Name of the card:";
  dlg.m_nCount = 3;
  // Scripted steps only queue here. DoModal plays them in order inside its modal loop once the
  // window exists: first this check of the filled controls, then the typing, two Apply clicks and
  // OK.
  UserScriptCall(
      [&](HWND h) {
        EXPECT_EQ(CWnd::FromHandlePermanent(h), &dlg);
        EXPECT_EQ(dlg.m_hWnd, h);
        EXPECT_EQ(UserControlText(kDlg, kName), u"Card");
        EXPECT_EQ(UserControlText(kDlg, kLabel), u"Name of the card:");
        EXPECT_EQ(UserControlText(kDlg, kCount), u"3");
        // The limit of the check reaches the edit control.
        EXPECT_EQ(SendDlgItemMessageW(h, kName, EM_GETLIMITTEXT, 0, 0), 8);
      },
      kDlg);
  UserScriptType(kName, u"Visitor");
  UserScriptType(kCount, u"12");
  UserScriptClick(kApply);
  UserScriptClick(kApply);
  UserScriptClick(IDOK);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nInits, 1);
  EXPECT_EQ(dlg.m_nApplies, 2);
  EXPECT_EQ(dlg.m_nCancels, 0);
  EXPECT_STREQ(dlg.m_strName.GetString(), "Visitor");
  EXPECT_EQ(dlg.m_nCount, 12);
  // The object lets go of the window when the dialog ends.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  // The old handle no longer maps to the object, so the permanent map entry was removed when the
  // window went away.
  EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hSeen), nullptr);
}

// Each case writes bad text straight into the controls, clicks OK, checks that the window
// survived, then cancels. Exactly one message box per case shows that the failed check reported
// once.
TEST_F(MfcWndTest, FailedChecksKeepTheDialogOpen) {
  using namespace platform;
  struct CASE {
    const char *name;
    const char16_t *nameText;
    const char16_t *countText;
    size_t boxes;
  };
  const CASE cases[] = {
      {"a text beyond its limit (set in code, past the edit's limit)", u"A much longer name", u"1", 1},
      {"no number where one is exchanged", u"Card", u"twelve", 1},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so the script and the message box count start empty for each dialog.
    UserReset();
    CTestDlg dlg;
    UserScriptCall([&](HWND h) {
      SetDlgItemTextW(h, kName, c.nameText);
      SetDlgItemTextW(h, kCount, c.countText);
    });
    UserScriptClick(IDOK);
    UserScriptCall([&](HWND h) { EXPECT_TRUE(IsWindow(h)); });
    UserScriptClick(IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_nCancels, 1);
    EXPECT_EQ(UserMessageBoxes().size(), c.boxes);
  }
}

TEST_F(MfcWndTest, TimersReachTheMapAndEndTheDialog) {
  CTestDlg dlg;
  dlg.m_nTimerMs = 1000;
  dlg.m_nEndAfterTimers = 3;
  uint64_t start = platform::ClockNowMs();
  EXPECT_EQ(dlg.DoModal(), 42);
  EXPECT_EQ(dlg.m_timers, (std::vector<UINT_PTR>{5, 5, 5}));
  // Three ticks at 1000 ms, with the dialog ending on the third, make exactly 3000 virtual ms
  // pass.
  EXPECT_EQ(platform::ClockNowMs() - start, 3000u);
}

// Escape and the close box both reach OnCancel, which is counted once and ends with IDCANCEL.
TEST_F(MfcWndTest, EscapeAndTheCloseBoxCancel) {
  using namespace platform;
  for (bool close : {false, true}) {
    UserReset();
    CTestDlg dlg;
    if (close) {
      UserScriptClose(kDlg);
    } else {
      UserScriptKey(VK_ESCAPE, kDlg);
    }
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_nCancels, 1);
  }
}

TEST_F(MfcWndTest, WindowCallsTemporaryObjectsAndFonts) {
  using namespace platform;
  CTestDlg dlg;
  CFont bold;
  CWnd *label = nullptr;
  UserScriptCall([&](HWND h) {
    label = dlg.GetDlgItem(kLabel);
    ASSERT_NE(label, nullptr);
    // The label has no permanent object, so GetDlgItem hands out a temporary object, and asking
    // again for the same window returns that same temporary.
    EXPECT_EQ(label, dlg.GetDlgItem(kLabel));  // one temporary per window
    EXPECT_EQ(CWnd::FromHandlePermanent(label->m_hWnd), nullptr);
    EXPECT_EQ(label->GetDlgCtrlID(), kLabel);
    EXPECT_EQ(dlg.GetDlgItem(999), nullptr);

    // Four 8-bit characters are converted through the ANSI code page, so the control holds "Café"
    // in 16-bit form, and the 8-bit length is 4.
    EXPECT_TRUE(label->SetWindowTextA("Caf\xE9"));  // 8-bit text in the ANSI code page
    EXPECT_EQ(UserControlText(kDlg, kLabel), u"Caf\u00E9");
    CStringW wide;
    label->GetWindowTextW(wide);
    EXPECT_EQ(std::u16string(wide.GetString()), u"Caf\u00E9");
    CStringA narrow;
    label->GetWindowTextA(narrow);
    EXPECT_STREQ(narrow.GetString(), "Caf\xE9");
    EXPECT_EQ(label->GetWindowTextLengthA(), 4);

    CWnd *apply = dlg.GetDlgItem(kApply);
    apply->EnableWindow(FALSE);
    EXPECT_FALSE(UserControlEnabled(kDlg, kApply));
    apply->ShowWindow(SW_HIDE);
    EXPECT_FALSE(UserControlVisible(kDlg, kApply));

    CFont *font = dlg.GetFont();
    ASSERT_NE(font, nullptr);
    LOGFONTW lf;
    ASSERT_TRUE(font->GetLogFont(&lf));
    lf.lfHeight = 20;
    lf.lfWeight = FW_BOLD;
    ASSERT_TRUE(bold.CreateFontIndirect(&lf));
    // A CFont holds one handle, so a second create on the same object fails while the first font
    // stays.
    EXPECT_FALSE(bold.CreateFontIndirect(&lf));  // one handle per object
    label->SetFont(&bold);
    // WM_GETFONT returns bold's handle, showing SetFont reached the control and not only the
    // wrapper.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(h, kLabel, WM_GETFONT, 0, 0)), static_cast<HFONT>(bold));
    EXPECT_EQ(label->GetFont()->m_hObject, bold.m_hObject);

    EXPECT_TRUE(dlg.SetWindowTextW(u"Printer One"));
    CStringA caption;
    dlg.GetWindowTextA(caption);
    EXPECT_STREQ(caption.GetString(), "Printer One");
    EXPECT_EQ(CWnd::FromHandle(h), &dlg);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    // Ending from inside the script leaves the modal loop with 7 as DoModal's result.
    dlg.EndDialog(7);
  });
  EXPECT_EQ(dlg.DoModal(), 7);
  // The font outlives the dialog; the temporaries went with the modal loop.
  EXPECT_NE(bold.m_hObject, nullptr);
  // bold still owns its handle after the dialog ended, so deleting it succeeds.
  EXPECT_TRUE(bold.DeleteObject());
}

// A template id the module lacks, or no template at all, makes DoModal return -1 without creating
// a window.
TEST_F(MfcWndTest, MissingTemplateFailsWithoutAWindow) {
  CDialog missing(4899);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(missing.m_hWnd, nullptr);
  CDialog none;
  EXPECT_EQ(none.DoModal(), -1);
}

}  // namespace
