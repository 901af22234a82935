// The common property-sheet UI host: the reasons a provider is called with, its
// pages in the sheet, and the result that travels from a page to the caller.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/propsheet_test.h"
#include "platform/spooler_test.h"

namespace {

// Dialog template ids looked up in the loaded test module; the sheet tests expect them to give
// pages titled General and Advanced, in that order.
constexpr int kGeneral = 4600, kAdvanced = 4610;

// What a provider does, and what it saw.
struct PROVIDER {
  // Instance whose dialog templates the pages are built from; SetUp points it at the loaded test
  // DLL.
  HMODULE module = nullptr;
  // One page is added per id, in this order, while the provider handles INIT.
  std::vector<int> templates{kGeneral, kAdvanced};
  // A nonzero value replaces INIT's answer. The first failure case sets -1 so that INIT fails.
  LONG initAnswer = 0;  // 0: the number of pages added
  // Takes effect only with a non-null child. INIT then registers Provider again, with the child as
  // its init value, after adding its own pages.
  bool addChild = false;
  PROVIDER *child = nullptr;
  // Seen.
  std::vector<WORD> reasons;
  // Handles returned for the pages this provider added. The first one is the page whose result
  // ResultPageProc sets on apply.
  std::vector<HANDLE> pageHandles;
  // Stays -1 until INIT asks the host for its page count. That count includes pages from a child
  // added before the call.
  LONG_PTR pageCount = -1;
  // Stays -1 until a page applies. The tests read the host's return as the number of providers
  // that received SET_RESULT.
  LRESULT setResult = -1;
  // Info block from the latest call. ResultPageProc uses it to reach pfnComPropSheet and the group
  // handle.
  PPROPSHEETUI_INFO info = nullptr;
  // The group handle and callback are kept after the sheet closes, so tests can check that the
  // handle no longer works.
  HANDLE group = nullptr;
  PFNCOMPROPSHEET fn = nullptr;
};

// Run compares against this to tag each g_order entry as root or child. SetUp points it at the
// fixture's root_.
PROVIDER *g_root;
std::vector<std::string> g_order;  // "root:reason" / "child:reason"

// A page that confirms its provider's result on PSN_APPLY, as the driver's pages do.
INT_PTR CALLBACK ResultPageProc(HWND h, UINT msg, WPARAM, LPARAM lParam) {
  // In WM_INITDIALOG, lParam is the page's PROPSHEETPAGEW. It is kept so that later messages can
  // reach the PROVIDER stored in its lParam.
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(h, DWLP_USER, lParam);
    return TRUE;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR *>(lParam)->code == PSN_APPLY) {
    auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(h, DWLP_USER));
    auto *p = reinterpret_cast<PROVIDER *>(psp->lParam);
    // Only a provider that added pages through the host has a page handle to name in SET_RESULT.
    if (!p->pageHandles.empty())
      p->setResult = p->info->pfnComPropSheet(p->info->hComPropSheet, CPSFUNC_SET_RESULT,
                                              reinterpret_cast<LPARAM>(p->pageHandles.front()), CPSUI_OK);
    // Reports no error, so the apply goes ahead and the sheet can close.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  return FALSE;
}

// Declared ahead so Run can hand Provider to the host as the child's callback.
LONG CALLBACK Provider(PPROPSHEETUI_INFO info, LPARAM lParam);

LONG Run(PROVIDER &p, PPROPSHEETUI_INFO info, LPARAM lParam) {
  p.reasons.push_back(info->Reason);
  // Entries look like "root:0". The number is the reason value from winddiui.h: 0 INIT, 1
  // GET_INFO_HEADER, 2 DESTROY, 3 SET_RESULT.
  g_order.push_back(std::string(&p == g_root ? "root:" : "child:") + std::to_string(info->Reason));
  p.info = info;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      // Saved so that tests can call the host after the sheet is gone.
      p.group = info->hComPropSheet;
      p.fn = info->pfnComPropSheet;
      for (int t : p.templates) {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof(page);
        page.hInstance = p.module;
        page.pszTemplate = MAKEINTRESOURCEW(t);
        page.pfnDlgProc = ResultPageProc;
        page.lParam = reinterpret_cast<LPARAM>(&p);
        HANDLE h = reinterpret_cast<HANDLE>(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                                                  reinterpret_cast<LPARAM>(&page), 0));
        // If any page fails to add, INIT fails. The first case of AFailedOpenShowsNoSheet shows
        // the host then returns CPSUI_CANCEL.
        if (!h) return -1;
        p.pageHandles.push_back(h);
      }
      // The child is registered after the root's own pages, so its pages follow them. With one
      // template each, the Advanced page lands at index 1.
      if (p.addChild && p.child &&
          !info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW, reinterpret_cast<LPARAM>(Provider),
                                 reinterpret_cast<LPARAM>(p.child)))
        return -1;
      // Asked only after the child is added. In the nested test this gives 2 for the root (one own
      // page plus one from the child) and 1 for the child.
      p.pageCount = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0);
      // Later reasons carry no lParamInit. Provider finds this PROVIDER through UserData instead.
      info->UserData = reinterpret_cast<ULONG_PTR>(&p);
      // With initAnswer 0, INIT answers with the number of pages added, e.g. 2 for the default two
      // templates. An empty template list with initAnswer 1 still answers 1, and the host then
      // reports ERR_CPSUI_NO_PROPSHEETPAGE.
      return p.initAnswer ? p.initAnswer : static_cast<LONG>(p.pageHandles.size());
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto *h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      // The first test checks both flags: no Apply button, and the title shown as "Card Printer
      // Properties".
      h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      h->pTitle = const_cast<LPWSTR>(u"Card Printer");
      h->hInst = p.module;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      // The outcome the host passes down is copied into the info block's Result.
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY: return 1;
    default: return -1;
  }
}

LONG CALLBACK Provider(PPROPSHEETUI_INFO info, LPARAM lParam) {
  // Only INIT carries the PROVIDER in lParamInit. Every later reason relies on the UserData that
  // Run stored during INIT.
  PROVIDER *p = info->Reason == PROPSHEETUI_REASON_INIT ? reinterpret_cast<PROVIDER *>(info->lParamInit)
                                                        : reinterpret_cast<PROVIDER *>(info->UserData);
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    // The host must pass the init value both in the block and as the call's lParam.
    EXPECT_EQ(info->lParamInit, lParam);
  }
  // A call before INIT stored UserData finds null and fails with -1.
  return p ? Run(*p, info, lParam) : -1;
}

class CompstuiTest : public ::testing::Test {
 protected:
  // Runs on the virtual clock, with an empty user-action script and an empty call log. Both
  // providers share the test module's templates.
  void SetUp() override {
    mode_ = platform::ClockGetMode();
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::UserReset();
    g_order.clear();
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    ASSERT_NE(module_, nullptr) << GetLastError();
    root_.module = child_.module = module_;
    g_root = &root_;
  }
  void TearDown() override {
    // Every scripted user action must have been consumed, and none may have reported an error.
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    EXPECT_TRUE(platform::UserScriptErrors().empty());
    platform::UserReset();
    if (module_) FreeLibrary(module_);
    platform::ClockSetMode(mode_);
  }
  // Runs the sheet with root_ as the init value. The host writes its outcome to *result.
  LONG Show(DWORD *result) {
    return CommonPropertySheetUIW(nullptr, Provider, reinterpret_cast<LPARAM>(&root_), result);
  }
  HMODULE module_ = nullptr;
  PROVIDER root_, child_;
  platform::ClockMode mode_{};
};

using Reasons = std::vector<WORD>;

TEST_F(CompstuiTest, OkRunsTheReasonsInOrderAndTheResultReachesTheCaller) {
  // Runs while the sheet is up and checks the page order, the title and the missing Apply button
  // before OK is pressed.
  platform::UserScriptCall([](HWND sheet) {
    std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(sheet);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].title, u"General");
    EXPECT_EQ(pages[1].title, u"Advanced");
    WCHAR title[64] = {};
    GetWindowTextW(sheet, title, 64);
    EXPECT_EQ(std::u16string(title), u"Card Printer Properties");
    EXPECT_EQ(GetDlgItem(sheet, platform::kPropSheetApplyId), nullptr);  // PSUIHDRF_NOAPPLYNOW
  });
  platform::PropSheetScriptOk();
  // Seeded with 99 so that the test can see the host overwrote it.
  DWORD result = 99;
  EXPECT_EQ(Show(&result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  // One page applied, so SET_RESULT arrives once, between the header and DESTROY.
  EXPECT_EQ(root_.reasons, (Reasons{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                    PROPSHEETUI_REASON_SET_RESULT, PROPSHEETUI_REASON_DESTROY}));
  EXPECT_EQ(root_.pageCount, 2);
  EXPECT_EQ(root_.setResult, 1);  // one provider heard it
}

TEST_F(CompstuiTest, CancelLeavesTheResultAndDestroys) {
  platform::PropSheetScriptCancel();
  DWORD result = 99;
  // On Cancel, result is zeroed, no SET_RESULT is sent, and DESTROY still follows the header.
  EXPECT_EQ(Show(&result), CPSUI_CANCEL);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(root_.reasons,
            (Reasons{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER, PROPSHEETUI_REASON_DESTROY}));
}

TEST_F(CompstuiTest, AFailedOpenShowsNoSheet) {
  struct CASE {
    LONG initAnswer;
    std::vector<int> templates;
    LONG expected;
  } cases[] = {
      {-1, {kGeneral}, CPSUI_CANCEL},                 // the provider fails
      {1, {}, ERR_CPSUI_NO_PROPSHEETPAGE},            // nothing to show
  };
  for (const CASE &c : cases) {
    // Each case starts from a fresh provider, since Show records into it.
    root_ = PROVIDER{};
    root_.module = module_;
    root_.initAnswer = c.initAnswer;
    root_.templates = c.templates;
    DWORD result = 99;
    EXPECT_EQ(Show(&result), c.expected);
    EXPECT_EQ(result, 0u);
    // The header is never requested when the open fails. DESTROY still comes straight after INIT.
    EXPECT_EQ(root_.reasons, (Reasons{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_DESTROY}));
    EXPECT_TRUE(platform::UserDialogs().empty());
    // Its handle is gone with it.
    ASSERT_NE(root_.fn, nullptr);
    // The group handle saved during INIT reports zero pages once the failed sheet is torn down.
    EXPECT_EQ(root_.fn(root_.group, CPSFUNC_GET_PAGECOUNT, 0, 0), 0);
  }
}

TEST_F(CompstuiTest, NestedProviderPagesFollowAndResultsClimbToTheTop) {
  root_.templates = {kGeneral};
  root_.addChild = true;
  root_.child = &child_;
  child_.templates = {kAdvanced};
  platform::UserScriptCall([](HWND sheet) {
    std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(sheet);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].title, u"Advanced");
  });
  // The user opens the child's page before OK. Both pages have then been shown and both get
  // PSN_APPLY.
  platform::PropSheetScriptChoosePage(1);
  platform::PropSheetScriptOk();
  DWORD result = 0;
  EXPECT_EQ(Show(&result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_EQ(root_.pageCount, 2);
  EXPECT_EQ(child_.pageCount, 1);
  // The child's SET_RESULT reached two providers: the child, then the root above it.
  EXPECT_EQ(child_.setResult, 2);  // the child, then the root
  // Read as: the child's INIT runs inside the root's INIT. Only the root is asked for the header.
  // The root's page applies (root:3). The child's page applies and the result climbs (child:3,
  // root:3). DESTROY runs child first, then root.
  EXPECT_EQ(g_order, (std::vector<std::string>{"root:0", "child:0", "root:1", "root:3", "child:3", "root:3",
                                                "child:2", "root:2"}));
}

TEST_F(CompstuiTest, ForgedHandlesAndRecordsAreRefused) {
  // Static because a lambda that captures nothing can be passed as a function pointer. The values
  // are reset here for each run.
  static HANDLE group;
  static PFNCOMPROPSHEET fn;
  group = nullptr;
  fn = nullptr;
  auto provider = [](PPROPSHEETUI_INFO info, LPARAM) -> LONG {
    if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
    group = info->hComPropSheet;
    fn = info->pfnComPropSheet;
    PFNCOMPROPSHEET f = info->pfnComPropSheet;
    HANDLE forged = reinterpret_cast<HANDLE>(0x4242);
    // An unknown group handle answers zero pages and -1 for SET_RESULT.
    EXPECT_EQ(f(forged, CPSFUNC_GET_PAGECOUNT, 0, 0), 0);
    EXPECT_EQ(f(forged, CPSFUNC_SET_RESULT, 0, CPSUI_OK), -1);
    // A real group handle with an unknown page handle is refused as well.
    EXPECT_EQ(f(info->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(forged), CPSUI_OK), -1);
    // Additions with a bogus page handle, a null page record or a record with a too-small dwSize
    // all return 0.
    EXPECT_EQ(f(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, 0x1234, 0), 0);
    EXPECT_EQ(f(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, 0, 0), 0);
    PROPSHEETPAGEW bad{};
    bad.dwSize = 8;
    EXPECT_EQ(f(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&bad), 0), 0);
    DWORD err = 0;
    // A failed COMPROPSHEETUI addition writes ERR_CPSUI_GETLASTERROR to the error word passed in
    // lParam2.
    EXPECT_EQ(f(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW, 0, reinterpret_cast<LPARAM>(&err)), 0);
    EXPECT_EQ(static_cast<LONG>(err), ERR_CPSUI_GETLASTERROR);
    // A page made by the caller is taken as it is.
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof(page);
    // The test passes module_ as the init value, so the templates come from the test module.
    page.hInstance = reinterpret_cast<HINSTANCE>(info->lParamInit);
    page.pszTemplate = MAKEINTRESOURCEW(kGeneral);
    page.pfnDlgProc = ResultPageProc;
    HPROPSHEETPAGE made = CreatePropertySheetPageW(&page);
    // A page the provider made itself is accepted. This is the single page the script below
    // counts.
    EXPECT_NE(f(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(made), 0), 0);
    return 1;
  };
  platform::UserScriptCall([](HWND sheet) { EXPECT_EQ(platform::PropSheetPages(sheet).size(), 1u); });
  platform::PropSheetScriptCancel();
  DWORD result = 7;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, provider, reinterpret_cast<LPARAM>(module_), &result), CPSUI_CANCEL);
  EXPECT_EQ(result, 0u);
  // After the sheet the handle of the provider is no longer good.
  ASSERT_NE(fn, nullptr);
  // Once the sheet returns, the saved group handle answers zero pages.
  EXPECT_EQ(fn(group, CPSFUNC_GET_PAGECOUNT, 0, 0), 0);
  // A null provider callback fails at once with ERR_CPSUI_GETLASTERROR.
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, nullptr, 0, &result), ERR_CPSUI_GETLASTERROR);
}

TEST_F(CompstuiTest, SpoolerSidePropertiesNeedTheInterfaceLibrary) {
  // Starts from a clean spooler, so the driver and printer names added here cannot collide.
  platform::SpoolerReset();
  struct CASE {
    const char16_t *configFile;
  } cases[] = {{u"missing_interface.dll"}, {u"cardtestmod.DLL"}};  // absent; present without the sheet exports
  int n = 0;
  for (const CASE &c : cases) {
    // A digit from n makes each case's driver and printer names distinct; n is advanced on the
    // printer line.
    std::u16string driver = u"Sheet Driver " + std::u16string(1, static_cast<char16_t>(u'0' + n));
    std::u16string printer = u"Sheet Printer " + std::u16string(1, static_cast<char16_t>(u'0' + n++));
    platform::SpoolerDriverSetup d;
    d.name = driver;
    d.configFile = c.configFile;
    ASSERT_TRUE(platform::SpoolerAddDriver(d));
    ASSERT_TRUE(platform::SpoolerAddPrinter(printer, driver));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(printer.c_str(), &h, nullptr));
    // Mode 0 asks for the devmode size. It fails with -1 when the config library cannot serve it,
    // and so do printer properties.
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_FALSE(platform::SpoolerPrinterProperties(nullptr, h));
    ClosePrinter(h);
  }
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, nullptr, nullptr, nullptr, 0), -1);
  // A null printer handle fails the same way and sets ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  platform::SpoolerReset();
}

}  // namespace

// Drivers load the host by its system name and find it by its C name.
TEST(CompstuiLibrary, LoadsAsTheSystemLibrary) {
  HMODULE library = LoadLibraryW(u"compstui.dll");
  ASSERT_NE(library, nullptr);
  // Module names match regardless of case, so both names reach the same loaded module.
  EXPECT_EQ(library, GetModuleHandleW(u"COMPSTUI.DLL"));
  // The exported address is the same function the test links against.
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(library, "CommonPropertySheetUIW")),
            reinterpret_cast<void *>(&CommonPropertySheetUIW));
  EXPECT_TRUE(FreeLibrary(library));
}
