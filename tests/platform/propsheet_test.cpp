// Property sheets from the test module's page templates, driven by a scripted user.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/propsheet_test.h"

namespace {

using platform::PropSheetPageInfo;

// Page template ids in the test module; kShared is a control id present on more than one page, and
// kTitleString is the string id that names the first page.
constexpr int kGeneral = 4600, kAdvanced = 4610, kExtra = 4620;
constexpr int kShared = 4650;
constexpr int kTitleString = 4690;

// Global because the page procedure is a plain callback with no context, so SetUp resets it for
// each test. Through operator[], an answer map yields 0 for a template not set, which means
// accept.
struct LOG {
  std::vector<std::string> events;
  std::map<int, LRESULT> applyAnswer;  // template -> PSN_APPLY answer (once)
  std::map<int, LRESULT> killAnswer;   // template -> PSN_KILLACTIVE answer
  // Per template, the reply to PSM_QUERYSIBLINGS.
  std::map<int, LRESULT> siblingAnswer;
  std::vector<LPARAM> initParams;
  std::vector<UINT> callbacks;
};
LOG g_log;

// Reads the page record stored in DWLP_USER at WM_INITDIALOG; the template was given as
// MAKEINTRESOURCE, so the pointer value is the id. Before init the result is 0.
int TemplateOf(HWND page) {
  auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(page, DWLP_USER));
  return psp ? static_cast<int>(reinterpret_cast<uintptr_t>(psp->pszTemplate)) : 0;
}

// Logs each event as "kind:template", plus lParam for apply and reset. Answers go through
// DWLP_MSGRESULT, and returning TRUE makes the sheet read them.
INT_PTR CALLBACK PageProc(HWND h, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lParam);
      // Must come first: TemplateOf, two lines down, reads this value.
      SetWindowLongPtrW(h, DWLP_USER, lParam);
      g_log.initParams.push_back(psp->lParam);
      g_log.events.push_back("init:" + std::to_string(TemplateOf(h)));
      return TRUE;
    }
    case WM_NOTIFY: {
      auto *n = reinterpret_cast<PSHNOTIFY *>(lParam);
      int t = TemplateOf(h);
      std::string id = std::to_string(t);
      LRESULT answer = 0;
      switch (n->hdr.code) {
        case PSN_SETACTIVE: g_log.events.push_back("setactive:" + id); break;
        case PSN_KILLACTIVE:
          g_log.events.push_back("killactive:" + id);
          // A nonzero answer refuses leaving the page, so it stays in front.
          answer = g_log.killAnswer[t];
          break;
        case PSN_APPLY:
          // lParam is 1 when OK caused the apply and 0 for the Apply button, which is how the
          // tests tell the two apart.
          g_log.events.push_back("apply:" + id + ":" + std::to_string(n->lParam));
          answer = g_log.applyAnswer[t];
          // Resetting to PSNRET_NOERROR makes an invalid answer count only once, so a second OK
          // succeeds.
          g_log.applyAnswer[t] = PSNRET_NOERROR;
          break;
        // lParam is 1 when the close box ended the sheet and 0 for Cancel or an idle end.
        case PSN_RESET: g_log.events.push_back("reset:" + id + ":" + std::to_string(n->lParam)); break;
        case PSN_QUERYCANCEL: g_log.events.push_back("querycancel:" + id); break;
        case PSN_HELP: g_log.events.push_back("help:" + id); break;
        // Other notifications are left to the sheet's defaults.
        default: return FALSE;
      }
      SetWindowLongPtrW(h, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    case PSM_QUERYSIBLINGS:
      SetWindowLongPtrW(h, DWLP_MSGRESULT, g_log.siblingAnswer[TemplateOf(h)]);
      return TRUE;
    default: return FALSE;
  }
}

// Records each callback message in order; returning 1 lets PSPCB_CREATE go ahead.
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW *) {
  g_log.callbacks.push_back(msg);
  return 1;
}

// PSP_USETITLE is added only with a title; without one, the page is titled by its template's
// caption, which gives "Advanced" for kAdvanced.
PROPSHEETPAGEW Page(HMODULE module, int id, LPARAM param, DWORD flags = 0, LPCWSTR title = nullptr) {
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof(p);
  p.dwFlags = flags | (title ? PSP_USETITLE : 0);
  p.hInstance = module;
  p.pszTemplate = MAKEINTRESOURCEW(id);
  p.pszTitle = title;
  p.pfnDlgProc = PageProc;
  p.lParam = param;
  return p;
}

class PropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_ = platform::ClockGetMode();
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::UserReset();
    g_log = LOG{};
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  // After UserReset no window may remain, so a sheet or page left behind fails the test.
  void TearDown() override {
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    EXPECT_TRUE(platform::UserScriptErrors().empty()) << platform::UserScriptErrors().front();
    platform::UserReset();
    EXPECT_EQ(platform::UserWindowCount(), 0u);
    if (module_) FreeLibrary(module_);
    platform::ClockSetMode(mode_);
  }
  // A sheet of the three test pages; the first takes its title from the string table.
  INT_PTR Run(DWORD flags = 0, UINT start = 0, DWORD pageFlags = 0) {
    PROPSHEETPAGEW pages[] = {
        Page(module_, kGeneral, 11, pageFlags, MAKEINTRESOURCEW(kTitleString)),
        Page(module_, kAdvanced, 22, pageFlags),
        Page(module_, kExtra, 33, pageFlags, u"Custom Text"),
    };
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof(h);
    h.dwFlags = PSH_PROPSHEETPAGE | flags;
    h.hInstance = module_;
    h.pszCaption = u"Card Printer";
    h.nPages = 3;
    h.nStartPage = start;
    h.ppsp = pages;
    return PropertySheetW(&h);
  }
  HMODULE module_ = nullptr;
  platform::ClockMode mode_{};
};

using Events = std::vector<std::string>;

// Only pages that get shown are created: page 0 at start and page 1 when chosen. OK sends
// killactive to the page in front, then apply with lParam 1 to each created page in order. Page 2,
// never shown, gets nothing, and the result is 1.
TEST_F(PropSheetTest, PagesAreMadeWhenFirstShownAndOkAppliesEveryShownPage) {
  platform::UserScriptCall([](HWND sheet) {
    std::vector<PropSheetPageInfo> pages = platform::PropSheetPages(sheet);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].title, u"Titled From Strings");
    EXPECT_EQ(pages[1].title, u"Advanced");
    EXPECT_EQ(pages[2].title, u"Custom Text");
    EXPECT_EQ(pages[1].templateId, kAdvanced);
    ASSERT_NE(pages[0].hwnd, nullptr);
    EXPECT_EQ(pages[1].hwnd, nullptr);
    EXPECT_EQ(GetParent(pages[0].hwnd), sheet);
    DWORD style = static_cast<DWORD>(GetWindowLongW(pages[0].hwnd, GWL_STYLE));
    // A page is a plain child window with no caption or popup style.
    EXPECT_EQ(style & (WS_CHILD | WS_CAPTION | WS_POPUP), static_cast<DWORD>(WS_CHILD));
    WCHAR title[64] = {};
    GetWindowTextW(sheet, title, 64);
    EXPECT_EQ(std::u16string(title), u"Card Printer");
    EXPECT_EQ(platform::PropSheetCurrentPage(sheet), 0);
  });
  platform::PropSheetScriptChoosePage(1);
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_EQ(platform::PropSheetCurrentPage(sheet), 1);
    EXPECT_FALSE(IsWindowVisible(platform::PropSheetPages(sheet)[0].hwnd));
  });
  platform::PropSheetScriptOk();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "killactive:4600", "init:4610", "setactive:4610",
                                  "killactive:4610", "apply:4600:1", "apply:4610:1"}));
  // WM_INITDIALOG carries the sheet's copy of each page record.
  EXPECT_EQ(g_log.initParams, (std::vector<LPARAM>{11, 22}));
  // No sheet is left once Run returns.
  EXPECT_EQ(platform::PropSheetFind(), nullptr);
}

TEST_F(PropSheetTest, StartPageAndTitleChoiceByScript) {
  platform::PropSheetScriptChoosePageTitle(u"Custom Text");
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_EQ(platform::PropSheetCurrentPage(sheet), 2);
    WCHAR title[64] = {};
    GetWindowTextW(sheet, title, 64);
    EXPECT_EQ(std::u16string(title), u"Card Printer Properties");
  });
  platform::PropSheetScriptCancel();
  // The sheet starts on page 1, and the script picks page 2 by its title. PSH_PROPTITLE adds "
  // Properties" to the caption. Cancel asks the page in front, then resets each created page with
  // lParam 0, and the result is 0.
  EXPECT_EQ(Run(PSH_PROPTITLE, 1), 0);
  EXPECT_EQ(g_log.events, (Events{"init:4610", "setactive:4610", "killactive:4610", "init:4620", "setactive:4620",
                                  "querycancel:4620", "reset:4610:0", "reset:4620:0"}));
}

TEST_F(PropSheetTest, KillActiveRefusalKeepsThePageInFront) {
  // General refuses to be left, so choosing page 1 keeps page 0 in front and kAdvanced is never
  // created.
  g_log.killAnswer[kGeneral] = TRUE;
  platform::PropSheetScriptChoosePage(1);
  platform::UserScriptCall([](HWND sheet) { EXPECT_EQ(platform::PropSheetCurrentPage(sheet), 0); });
  platform::PropSheetScriptCancel();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "killactive:4600", "querycancel:4600", "reset:4600:0"}));
}

// Changed and UnChanged switch Apply on and off. Apply sends apply with lParam 0, disables Apply
// again and keeps the sheet open.
TEST_F(PropSheetTest, ChangedEnablesApplyAndApplyKeepsTheSheetOpen) {
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_FALSE(platform::PropSheetApplyEnabled(sheet));
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    PropSheet_Changed(sheet, page);
    EXPECT_TRUE(platform::PropSheetApplyEnabled(sheet));
    PropSheet_UnChanged(sheet, page);
    EXPECT_FALSE(platform::PropSheetApplyEnabled(sheet));
    PropSheet_Changed(sheet, page);
  });
  platform::PropSheetScriptApply();
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_FALSE(platform::PropSheetApplyEnabled(sheet));
    EXPECT_EQ(platform::PropSheetFind(), sheet);
  });
  platform::PropSheetScriptCancel();
  // Cancel after a successful Apply still reports saved changes.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "killactive:4600", "apply:4600:0",
                                  "querycancel:4600", "reset:4600:0"}));
}

// answer is kAdvanced's reply to its first apply, and pageAfter is the page expected in front
// after that first OK.
struct INVALID_CASE {
  LRESULT answer;
  int pageAfter;
};

class PropSheetInvalidTest : public PropSheetTest, public ::testing::WithParamInterface<INVALID_CASE> {};

// The first OK applies page 0, then kAdvanced rejects. PSNRET_INVALID brings page 1 to the front;
// PSNRET_INVALID_NOCHANGEPAGE leaves page 0 there. The second OK applies both pages, since the
// reject was only used once.
TEST_P(PropSheetInvalidTest, AnInvalidPageKeepsTheSheetOpenUntilItAccepts) {
  g_log.applyAnswer[kAdvanced] = GetParam().answer;
  platform::PropSheetScriptChoosePage(1);
  platform::PropSheetScriptChoosePage(0);
  platform::PropSheetScriptOk();
  int expected = GetParam().pageAfter;
  platform::UserScriptCall([expected](HWND sheet) {
    EXPECT_EQ(platform::PropSheetFind(), sheet);
    EXPECT_EQ(platform::PropSheetCurrentPage(sheet), expected);
  });
  platform::PropSheetScriptOk();
  EXPECT_EQ(Run(), 1);
  size_t applies = 0;
  // rfind with position 0 tests only the prefix.
  for (const std::string &e : g_log.events) applies += e.rfind("apply:", 0) == 0;
  EXPECT_EQ(applies, 4u);  // both pages, twice
}

INSTANTIATE_TEST_SUITE_P(Answers, PropSheetInvalidTest,
                         ::testing::Values(INVALID_CASE{PSNRET_INVALID, 1}, INVALID_CASE{PSNRET_INVALID_NOCHANGEPAGE, 0}));

TEST_F(PropSheetTest, SheetMessagesFromPages) {
  g_log.siblingAnswer[kAdvanced] = 77;
  platform::UserScriptCall([](HWND sheet) {
    HWND tab = PropSheet_GetTabControl(sheet);
    ASSERT_NE(tab, nullptr);
    // The tab has three items, one per page, although only one page window exists yet.
    EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(GetDlgCtrlID(tab), platform::kPropSheetTabId);
    // A page shows another page the way the driver's pages do: posted.
    PostMessageW(sheet, PSM_SETCURSEL, 1, 0);
  });
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_EQ(platform::PropSheetCurrentPage(sheet), 1);
    // The query goes to the created pages until one answers nonzero: page 0 answers 0 from the
    // empty map, so kAdvanced's 77 is the result.
    EXPECT_EQ(PropSheet_QuerySiblings(sheet, 1, 2), 77);
    EXPECT_EQ(PropSheet_IndexToId(sheet, 1), kAdvanced);
    EXPECT_EQ(PropSheet_IdToIndex(sheet, kExtra), 2);
    EXPECT_EQ(PropSheet_HwndToIndex(sheet, PropSheet_GetCurrentPageHwnd(sheet)), 1);
    EXPECT_EQ(PropSheet_PageToIndex(sheet, PropSheet_IndexToPage(sheet, 2)), 2);
    PropSheet_SetTitleW(sheet, PSH_PROPTITLE, u"Other");
    WCHAR title[64] = {};
    GetWindowTextW(sheet, title, 64);
    EXPECT_EQ(std::u16string(title), u"Other Properties");
    // Pressing OK from inside the script ends the sheet like a user's OK, with applies using
    // lParam 1.
    PropSheet_PressButton(sheet, PSBTN_OK);
  });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "killactive:4600", "init:4610", "setactive:4610",
                                  "killactive:4610", "apply:4600:1", "apply:4610:1"}));
}

TEST_F(PropSheetTest, ScriptReachesTheShownPageOfSharedControlIds) {
  platform::PropSheetScriptChoosePage(1);
  // kShared exists on pages 0 and 1, and the click goes only to the page in front.
  platform::UserScriptClick(kShared);
  platform::UserScriptCall([](HWND sheet) {
    std::vector<PropSheetPageInfo> pages = platform::PropSheetPages(sheet);
    EXPECT_EQ(IsDlgButtonChecked(pages[1].hwnd, kShared), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(pages[0].hwnd, kShared), BST_UNCHECKED);
  });
  platform::PropSheetScriptChoosePage(0);
  platform::UserScriptClick(kShared);
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_EQ(IsDlgButtonChecked(platform::PropSheetPages(sheet)[0].hwnd, kShared), BST_CHECKED);
  });
  platform::PropSheetScriptCancel();
  EXPECT_EQ(Run(), 0);
}

// PSH_NOAPPLYNOW removes the Apply button, and PSP_HASHELP enables Help. Pressing Help sends
// PSN_HELP to the page in front without ending the sheet.
TEST_F(PropSheetTest, HelpFollowsThePageAndNoApplyNowHidesApply) {
  platform::UserScriptCall([](HWND sheet) {
    EXPECT_EQ(GetDlgItem(sheet, platform::kPropSheetApplyId), nullptr);
    HWND help = GetDlgItem(sheet, IDHELP);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(IsWindowEnabled(help));
  });
  platform::PropSheetScriptHelp();
  platform::PropSheetScriptOk();
  EXPECT_EQ(Run(PSH_NOAPPLYNOW, 0, PSP_HASHELP), 1);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "help:4600", "killactive:4600", "apply:4600:1"}));
}

TEST_F(PropSheetTest, CloseBoxAndIdleEndResetThePages) {
  // The close box asks the page, as Cancel does, but resets with lParam 1. The idle run that
  // follows sends no query, resets with 0 and is recorded as endedIdle.
  platform::UserScriptClose();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "querycancel:4600", "reset:4600:1"}));
  g_log = LOG{};
  EXPECT_EQ(Run(), 0);  // nobody acts: the sheet ends idle
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "reset:4600:0"}));
  std::vector<platform::UserDialogRecord> runs = platform::UserDialogs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[1].endedIdle);
}

TEST_F(PropSheetTest, PageHandlesLiveUntilTheSheetEnds) {
  UINT refs = 0;
  // With PSP_USEREFPARENT, refs counts live page handles, and PSP_USECALLBACK reports ADDREF at
  // creation. Pages made after clearing the flags change neither.
  PROPSHEETPAGEW p = Page(module_, kGeneral, 5, PSP_USECALLBACK | PSP_USEREFPARENT);
  p.pfnCallback = PageCallback;
  p.pcRefParent = &refs;
  HPROPSHEETPAGE pages[2] = {CreatePropertySheetPageW(&p), nullptr};
  ASSERT_NE(pages[0], nullptr);
  EXPECT_EQ(refs, 1u);
  p.dwFlags = 0;
  pages[1] = CreatePropertySheetPageW(&p);
  HPROPSHEETPAGE spare = CreatePropertySheetPageW(&p);
  EXPECT_TRUE(DestroyPropertySheetPage(spare));
  // A destroyed handle is refused a second time with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(DestroyPropertySheetPage(spare));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(g_log.callbacks, (std::vector<UINT>{PSPCB_ADDREF}));
  PROPSHEETHEADERW h{};
  // The first-version header size is accepted.
  h.dwSize = PROPSHEETHEADERW_V1_SIZE;
  h.nPages = 2;
  h.phpage = pages;
  platform::PropSheetScriptOk();
  EXPECT_EQ(PropertySheetW(&h), 1);
  // Only page 0 is shown, so CREATE follows ADDREF. RELEASE comes when the sheet destroys the
  // page, which brings refs back to 0.
  EXPECT_EQ(g_log.callbacks, (std::vector<UINT>{PSPCB_ADDREF, PSPCB_CREATE, PSPCB_RELEASE}));
  EXPECT_EQ(refs, 0u);
  // The sheet destroyed its pages.
  EXPECT_FALSE(DestroyPropertySheetPage(pages[0]));
  EXPECT_FALSE(DestroyPropertySheetPage(pages[1]));
}

TEST_F(PropSheetTest, RecordsLongerThanTheirTypeReachThePageWhole) {
  struct LONG_PAGE {
    PROPSHEETPAGEW psp;
    int extra;
  } pages[2] = {{Page(module_, kGeneral, 1), 1234}, {Page(module_, kAdvanced, 2), 5678}};
  // dwSize covers the extra field, and the sheet copies dwSize bytes. That is why the
  // WM_INITDIALOG record still carries 1234.
  pages[0].psp.dwSize = pages[1].psp.dwSize = sizeof(LONG_PAGE);
  // Static so that the lambda needs no capture and converts to a dialog procedure pointer.
  static int seen;
  seen = 0;
  pages[0].psp.pfnDlgProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> INT_PTR {
    if (msg == WM_INITDIALOG) seen = reinterpret_cast<LONG_PAGE *>(l)->extra;
    return PageProc(h, msg, w, l);
  };
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.nPages = 2;
  h.ppsp = &pages[0].psp;
  platform::PropSheetScriptChoosePage(1);
  platform::PropSheetScriptOk();
  EXPECT_EQ(PropertySheetW(&h), 1);
  EXPECT_EQ(seen, 1234);
  EXPECT_EQ(g_log.initParams, (std::vector<LPARAM>{1, 2}));
}

// Titles and caption given as 8-bit text are converted through the ANSI code page; page 1 has no
// title, so it takes its template caption.
TEST_F(PropSheetTest, EightBitSheetTakesItsTextsInTheAnsiCodePage) {
  PROPSHEETPAGEA pages[2]{};
  for (PROPSHEETPAGEA &p : pages) {
    p.dwSize = sizeof(p);
    p.hInstance = module_;
    p.pfnDlgProc = PageProc;
  }
  pages[0].pszTemplate = MAKEINTRESOURCEA(kGeneral);
  pages[0].dwFlags = PSP_USETITLE;
  pages[0].pszTitle = "Caf\xE9";
  pages[1].pszTemplate = MAKEINTRESOURCEA(kAdvanced);
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE;
  h.pszCaption = "Karte";
  h.nPages = 2;
  h.ppsp = pages;
  platform::UserScriptCall([](HWND sheet) {
    std::vector<PropSheetPageInfo> got = platform::PropSheetPages(sheet);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].title, u"Caf\u00e9");
    EXPECT_EQ(got[1].title, u"Advanced");
    WCHAR title[64] = {};
    GetWindowTextW(sheet, title, 64);
    EXPECT_EQ(std::u16string(title), u"Karte Properties");
  });
  platform::PropSheetScriptCancel();
  EXPECT_EQ(PropertySheetA(&h), 0);
  EXPECT_EQ(g_log.events, (Events{"init:4600", "setactive:4600", "querycancel:4600", "reset:4600:0"}));
}

TEST_F(PropSheetTest, BadRecordsFail) {
  // Each bad header makes the sheet return -1: null, a dwSize of 8, more than MAXPROPPAGES pages,
  // a null page array, or a handle that no create returned.
  EXPECT_EQ(PropertySheetW(nullptr), -1);
  PROPSHEETHEADERW h{};
  h.dwSize = 8;
  EXPECT_EQ(PropertySheetW(&h), -1);
  h.dwSize = sizeof(h);
  h.nPages = MAXPROPPAGES + 1;
  EXPECT_EQ(PropertySheetW(&h), -1);
  h.nPages = 1;
  h.phpage = nullptr;
  EXPECT_EQ(PropertySheetW(&h), -1);
  HPROPSHEETPAGE forged[1] = {reinterpret_cast<HPROPSHEETPAGE>(0x1234)};
  h.phpage = forged;
  EXPECT_EQ(PropertySheetW(&h), -1);
  PROPSHEETPAGEW p = Page(module_, kGeneral, 0);
  // A page record too short for its type, or none at all, gives no handle.
  p.dwSize = 16;
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
  // A template that is not there: the sheet cannot show its page.
  p = Page(module_, 4999, 0);
  // The create succeeds because the template is looked up only when the sheet shows the page. The
  // sheet then returns 0 with no page events.
  HPROPSHEETPAGE missing[1] = {CreatePropertySheetPageW(&p)};
  ASSERT_NE(missing[0], nullptr);
  h.phpage = missing;
  platform::PropSheetScriptCancel();
  EXPECT_EQ(PropertySheetW(&h), 0);
  EXPECT_TRUE(g_log.events.empty());
}

}  // namespace
