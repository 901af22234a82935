// What the pages share: numbers typed into edit boxes, the validation pass of
// the sheet's apply, page data, sub-dialog contexts, template copies and help.
#include <commctrl.h>
#include <prsht.h>
#include <winreg.h>

#include "pagecommon.h"
#include "platform/registry_test.h"
#include "platform/text.h"
#include "sheet_fixture.h"

namespace {

// The result is the number scaled by 10^decimals, and end points at the first character not
// consumed. Examples: "12.5" with 2 decimals gives 1250, end 4. "7.257" stops after two decimals,
// giving 725, end 4. "123456" with 0 decimals takes five digits, giving 12345, end 5. "12." with 1
// decimal gives 120 and leaves the dot unread. ".5" gives 5. A lone sign or a non-digit gives 0
// with end at the start.
TEST(ParseDecimalText, SignDigitsDecimalsAndEnd) {
  struct CASE {
    const char16_t *text;
    int decimals;
    LONG value;
    size_t end;
  } cases[] = {
      {u"12.5", 2, 1250, 4}, {u"-3", 1, -30, 2},     {u"123456", 0, 12345, 5}, {u"abc", 2, 0, 0},
      {u"+7.25x", 2, 725, 5}, {u"7.257", 2, 725, 4}, {u"12.", 1, 120, 2},      {u"-", 0, 0, 0},
      {u".5", 1, 5, 2},       {u"99999.9", 1, 999999, 7},
  };
  for (const CASE &c : cases) {
    LPCWSTR end = nullptr;
    EXPECT_EQ(ParseDecimalText(c.text, c.decimals, &end), c.value) << platform::WideToUtf8(c.text);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.end) << platform::WideToUtf8(c.text);
  }
}

// The validation pass over the pages of a document sheet whose procedures
// answer from a table.
LONG g_answers[SHEET_PAGE_SLOTS];
// Indexes g_answers and counts validations, so the n-th page asked to validate receives the n-th
// answer in the table.
int g_validations;
// Handles only WM_COMMAND with CMD_PAGE_VALIDATE: it writes the next table answer through lParam
// and returns TRUE. Every other message returns FALSE.
INT_PTR CALLBACK AnsweringProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COMMAND || LOWORD(wParam) != CMD_PAGE_VALIDATE) return FALSE;
  *reinterpret_cast<LONG *>(lParam) = g_answers[g_validations++];
  return TRUE;
}

std::vector<std::pair<UINT, LPARAM>> g_sheetCalls;
// Records the function code and second argument of each call, so tests can check that an apply set
// CPSFUNC_SET_RESULT with CPSUI_OK. It always returns 1.
LONG_PTR CALLBACK RecordingComPropSheet(HANDLE, UINT function, LPARAM lParam1, LPARAM lParam2) {
  g_sheetCalls.push_back({function, lParam2});
  (void)lParam1;
  return 1;
}

// Returns TRUE only for WM_INITDIALOG, so CreateDialogParamW succeeds while the page itself
// handles nothing.
INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// Builds a document sheet context with seven pages and change rights, and records result calls. A
// plain Static window serves as the sheet, and template 113 is the page that receives the
// notifications.
class Validation : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ctx_ = SheetContextCreate(printer_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(BuildPropSheetPages(ctx_, SHEET_KIND_DOCUMENT), 7);
    ctx_->bMayChange = TRUE;
    ctx_->pfnComPropSheet = RecordingComPropSheet;
    ctx_->hPages[0] = reinterpret_cast<HANDLE>(0x1234);
    // PSM_SETCURSEL posted to this window stays in the queue until PostedPage removes it, which
    // lets tests see which page the sheet was asked to show.
    sheet_ = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    page_ = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(113), sheet_, QuietProc, 0);
    ASSERT_NE(page_, nullptr);
    g_sheetCalls.clear();
    g_validations = 0;
  }
  void TearDown() override {
    DestroyWindow(sheet_);
    SheetContextDestroy(ctx_);
    SheetTest::TearDown();
  }
  // Presets DWLP_MSGRESULT to -99 so that an unwritten result is noticeable. It delivers the code
  // as if to pPages[2] and requires PageNotify to report it as handled.
  LRESULT Notify(UINT code) {
    NMHDR header = {sheet_, 0, code};
    SetWindowLongPtrW(page_, DWLP_MSGRESULT, -99);
    INT_PTR handled = PageNotify(page_, &ctx_->pPages[2], &header);
    EXPECT_EQ(handled, TRUE);
    return GetWindowLongPtrW(page_, DWLP_MSGRESULT);
  }
  // Drains the queue of sheet_ and returns the wParam of the last PSM_SETCURSEL, or -1 when none
  // was posted.
  int PostedPage() {
    MSG msg = {};
    int index = -1;
    while (PeekMessageW(&msg, sheet_, 0, 0, PM_REMOVE))
      if (msg.message == PSM_SETCURSEL) index = static_cast<int>(msg.wParam);
    return index;
  }

  SHEET_CONTEXT *ctx_ = nullptr;
  HWND sheet_ = nullptr, page_ = nullptr;
};

TEST_F(Validation, AnswersDecideResultPageAndFlag) {
  // In these cases, answers 1 and 5 accept and set the result, and answer 2 accepts without
  // setting it. Answers 3 and 4 reject, but only 4 moves the sheet to the rejecting page (index 2
  // in its case). A page with no procedure also rejects. Every rejection leaves bApplying FALSE.
  struct CASE {
    std::vector<LONG> answers;  // the first pages' answers; the rest accept
    bool noProcedureAt1;
    bool resultSet;
    LRESULT msgResult;
    int shownPage;
    DWORD applying;
  } cases[] = {
      {{1}, false, true, PSNRET_NOERROR, -1, TRUE},
      {{5, 1, 5}, false, true, PSNRET_NOERROR, -1, TRUE},
      {{1, 2}, false, false, PSNRET_NOERROR, -1, TRUE},
      {{1, 1, 4}, false, false, PSNRET_INVALID_NOCHANGEPAGE, 2, FALSE},
      {{3}, false, false, PSNRET_INVALID_NOCHANGEPAGE, -1, FALSE},
      {{1}, true, false, PSNRET_INVALID_NOCHANGEPAGE, -1, FALSE},
  };
  for (const CASE &c : cases) {
    // Every page is first made to accept, then the case's leading answers override the table.
    // Every procedure is replaced, so the table decides all seven pages.
    for (LONG &a : g_answers) a = 1;
    for (size_t i = 0; i < c.answers.size(); ++i) g_answers[i] = c.answers[i];
    for (DWORD i = 0; i < ctx_->cPages; ++i) ctx_->pPages[i].pfnDlgProc = AnsweringProc;
    if (c.noProcedureAt1) ctx_->pPages[1].pfnDlgProc = nullptr;
    // Each case applies again on the same context, so the applying flag and both counters start
    // from zero.
    ctx_->bApplying = FALSE;
    g_validations = 0;
    g_sheetCalls.clear();
    EXPECT_EQ(Notify(PSN_APPLY), c.msgResult);
    EXPECT_EQ(!g_sheetCalls.empty(), c.resultSet);
    if (!g_sheetCalls.empty()) {
      EXPECT_EQ(g_sheetCalls[0].first, static_cast<UINT>(CPSFUNC_SET_RESULT));
      EXPECT_EQ(g_sheetCalls[0].second, CPSUI_OK);
    }
    EXPECT_EQ(PostedPage(), c.shownPage);
    EXPECT_EQ(ctx_->bApplying, c.applying);
  }
}

// The first apply leaves bApplying TRUE, so the second apply neither validates again nor sets a
// second result: 7 validations and one call in total.
TEST_F(Validation, OnePassPerConfirmationAndNoResultWithoutRights) {
  for (LONG &a : g_answers) a = 1;
  for (DWORD i = 0; i < ctx_->cPages; ++i) ctx_->pPages[i].pfnDlgProc = AnsweringProc;
  EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
  EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
  EXPECT_EQ(g_validations, 7);
  EXPECT_EQ(g_sheetCalls.size(), 1u);
  // Cancel may always go; a user without rights validates but sets no result.
  EXPECT_EQ(Notify(PSN_QUERYCANCEL), FALSE);
  // bApplying is cleared so that the next apply validates again; bMayChange is cleared to check
  // that validation alone runs without rights.
  ctx_->bApplying = FALSE;
  ctx_->bMayChange = FALSE;
  g_sheetCalls.clear();
  g_validations = 0;
  EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
  EXPECT_TRUE(g_sheetCalls.empty());
}

TEST_F(Validation, PageDataAndSubDialogContexts) {
  int data = 0;
  LPVOID got = nullptr;
  // Page data round-trips on a built page record. The same record with its template changed to 118
  // is refused.
  EXPECT_TRUE(PageDataSet(&ctx_->pPages[3], &data));
  EXPECT_TRUE(PageDataGet(&ctx_->pPages[3], &got));
  EXPECT_EQ(got, &data);
  PROPSHEETPAGEW notBuilt = ctx_->pPages[3];
  notBuilt.pszTemplate = MAKEINTRESOURCEW(118);
  EXPECT_FALSE(PageDataSet(&notBuilt, &data));

  PROPSHEETPAGEW record = ctx_->pPages[1];
  // SubDialogContextCreate puts a separate, valid context of seven pages into lParam. Changes to
  // that context leave ctx_ untouched, SubDialogContextFree zeroes lParam, and an all-zero record
  // cannot create a context.
  ASSERT_TRUE(SubDialogContextCreate(&record));
  auto *copy = reinterpret_cast<SHEET_CONTEXT *>(record.lParam);
  ASSERT_NE(copy, ctx_);
  EXPECT_TRUE(SheetContextValid(copy));
  EXPECT_EQ(copy->cPages, 7u);
  // The opener marks its copy; the sheet's own context keeps its pages.
  copy->cPages = 1;
  copy->dwPageKinds[0] = 0;
  EXPECT_EQ(ctx_->cPages, 7u);
  EXPECT_TRUE(SubDialogContextFree(&record));
  EXPECT_EQ(record.lParam, 0);
  PROPSHEETPAGEW own = ctx_->pPages[1];
  EXPECT_FALSE(SubDialogContextFree(&own));  // the sheet's context is not a copy
  PROPSHEETPAGEW invalid = {};
  EXPECT_FALSE(SubDialogContextCreate(&invalid));
}

// Resource type 5 is RT_DIALOG. Each stored size must exceed the measured one by less than 4
// bytes; the copy is exactly the measured size and identical byte for byte; one byte less than the
// measured size measures 0.
TEST(DuplicateDialogTemplate, CopiesExactlyTheCompiledTemplates) {
  HMODULE module = UiModule();
  for (int id : {114, 153, 113}) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    ASSERT_NE(info, nullptr) << id;
    const void *bytes = LockResource(LoadResource(module, info));
    SIZE_T stored = SizeofResource(module, info);
    SIZE_T measured = DialogTemplateSize(bytes, stored);
    // The compiler pads a resource to four bytes at most.
    ASSERT_GT(measured, 0u) << id;
    EXPECT_LE(measured, stored) << id;
    EXPECT_LT(stored - measured, 4u) << id;
    HGLOBAL copy = DuplicateDialogTemplate(bytes, stored);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GlobalSize(copy), measured);
    EXPECT_EQ(memcmp(GlobalLock(copy), bytes, measured), 0);
    GlobalUnlock(copy);
    GlobalFree(copy);
    // A template cut anywhere does not measure.
    EXPECT_EQ(DialogTemplateSize(bytes, measured - 1), 0u) << id;
  }
}

TEST(DuplicateDialogTemplate, ExtendedItemsWithCreationData) {
  // Header of 26 bytes, no menu, class ordinal, title "T", font 8 weight 400 "F";
  // one item at a 4-byte boundary: 24 bytes, class ordinal 0x80, title "", 3 bytes of data.
  std::vector<WORD> w = {1, 0xFFFF, 0, 0, 0, 0, 0x40, 0, 1, 0, 0, 10, 10, 0, 0xFFFF, 0x20, u'T', 0, 8, 400, 0, u'F', 0};
  while ((w.size() * 2) % 4) w.push_back(0);
  // The item starts where the padded header ends. Its first 12 words are the 24-byte fixed part of
  // the item, left as zeros.
  size_t item = w.size();
  w.resize(item + 12, 0);
  // The item continues with class ordinal 0xFFFF 0x80, an empty title as a single 0 word, a
  // creation-data count of 3, and the three data bytes packed into two words.
  w.insert(w.end(), {0xFFFF, 0x80, 0, 3, 0x0201, 0x0003});
  size_t size = w.size() * 2 - 1;  // the last data byte ends the template
  EXPECT_EQ(DialogTemplateSize(w.data(), w.size() * 2), size);
}

// Resets the registry before and after each test, so a HelpFile value written by one test cannot
// reach another.
class Help : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    platform::RegistryReset();
  }
  void TearDown() override {
    platform::RegistryReset();
    SheetTest::TearDown();
  }
};

TEST_F(Help, ViewerByFullPathWithTheTopicAndQuotedFile) {
  SHEET_CONTEXT *ctx = SheetContextCreate(printer_, nullptr);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(BuildPropSheetPages(ctx, SHEET_KIND_DOCUMENT), 7);
  WCHAR file[] = u"C:\\Drivers\\card help.hlp";
  ctx->pHelpFile = file;
  // Help starts Hh.exe from the system directory with "-MapID 40". The context's .hlp name is
  // given as .chm and quoted because it contains a space.
  ASSERT_TRUE(ShowPageHelp(nullptr, &ctx->pPages[1]));  // Device Options: topic 40
  ASSERT_EQ(platform::ProcessStarts().size(), 1u);
  const platform::PROCESS_START start = platform::ProcessStarts()[0];
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(start.application, std::u16string(system) + u"\\Hh.exe");
  EXPECT_NE(start.commandLine.find(u"-MapID 40 \"C:\\Drivers\\card help.chm\""), std::u16string::npos);
  // Without the viewer the help engine opens the context's own file, by its full path.
  platform::ProcessTestReset();
  platform::ProcessSetRecordOnly(true);
  // When the viewer fails to start with ERROR_FILE_NOT_FOUND, winhlp32.exe is started from the
  // system directory on the quoted .hlp file, and dwHelpResult becomes TRUE.
  platform::ProcessFailNextCreate(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(ShowPageHelp(nullptr, &ctx->pPages[0]));
  EXPECT_EQ(ctx->dwHelpResult, DWORD{TRUE});
  ASSERT_EQ(platform::ProcessStarts().size(), 1u);
  EXPECT_EQ(platform::ProcessStarts()[0].application, std::u16string(system) + u"\\winhlp32.exe");
  EXPECT_NE(platform::ProcessStarts()[0].commandLine.find(u"\"C:\\Drivers\\card help.hlp\""), std::u16string::npos);
  // The registry's file comes first; a quote in it gives no help.
  HKEY key = nullptr;
  // A HelpFile value under the driver's key overrides the context's file; for page 0 the topic is
  // 30. A value that contains a quote makes ShowPageHelp return FALSE and start no process.
  std::u16string path = std::u16string(u"Software\\Brelk Electronics, Inc\\Drivers\\") + kTestDriver;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const char16_t *value : {u"D:\\x.chm", u"D:\\x\" -evil.chm"}) {
    std::u16string v = value;
    RegSetValueExW(key, u"HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * 2));
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    BOOL shown = ShowPageHelp(nullptr, &ctx->pPages[0]);
    if (v.find(u'"') == std::u16string::npos) {
      EXPECT_TRUE(shown);
      ASSERT_EQ(platform::ProcessStarts().size(), 1u);
      EXPECT_NE(platform::ProcessStarts()[0].commandLine.find(u"-MapID 30 \"D:\\x.chm\""), std::u16string::npos);
    } else {
      EXPECT_FALSE(shown);
      EXPECT_TRUE(platform::ProcessStarts().empty());
    }
  }
  RegCloseKey(key);
  // A page without a topic has no help.
  PROPSHEETPAGEW lamination = ctx->pPages[0];
  // Template 168 has no help topic, so ShowPageHelp returns FALSE even before any file is
  // considered.
  lamination.pszTemplate = MAKEINTRESOURCEW(168);
  ctx->pHelpFile = nullptr;
  EXPECT_FALSE(ShowPageHelp(nullptr, &lamination));
  SheetContextDestroy(ctx);
}

}  // namespace
