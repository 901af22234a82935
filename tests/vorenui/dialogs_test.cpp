// The pages and dialogs that no sheet shows: the adjustment dialogs with the
// two entries that start the toolbox, and the Diagnostics page.
#include <commctrl.h>

#include <algorithm>

#include "optitems.h"
#include "page_adjust_ids.h"
#include "page_fixture.h"
#include "pagecommon.h"
#include "platform/process_test.h"
#include "rawsend.h"
#include "standalone.h"

namespace {

std::vector<std::pair<UINT, UINT>> g_order;  // (message, item id of a measure)

INT_PTR CALLBACK RecordingDevOptProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MEASUREITEM) g_order.push_back({uMsg, reinterpret_cast<MEASUREITEMSTRUCT *>(lParam)->itemID});
  if (uMsg == WM_INITDIALOG) g_order.push_back({uMsg, 0});
  return DlgPgDevOptProc(hDlg, uMsg, wParam, lParam);
}

class HiddenDialogs : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ctx_ = SheetContextCreate(printer_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_GT(BuildPropSheetPages(ctx_, SHEET_KIND_DOCUMENT), 0);
    ctx_->bMayChange = TRUE;
    pagesBefore_ = ctx_->cPages;
    kindBefore_ = ctx_->dwPageKinds[0];
  }
  // A record of the sheet's context for a template no sheet builds.
  PROPSHEETPAGEW RecordFor(int iTemplate, DLGPROC proc) {
    PROPSHEETPAGEW record = ctx_->pPages[0];
    record.pszTemplate = MAKEINTRESOURCEW(iTemplate);
    record.pfnDlgProc = proc;
    return record;
  }
  HWND Create(int iTemplate, DLGPROC proc) {
    record_copy_ = RecordFor(iTemplate, proc);
    page_ = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(iTemplate), sheet_, proc,
                               reinterpret_cast<LPARAM>(&record_copy_));
    return page_;
  }
  void Command(int id) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  DWORD pagesBefore_ = 0, kindBefore_ = 0;
  PROPSHEETPAGEW record_copy_ = {};
};

// The two entries, each by a direct command to the adjustment procedure.
TEST_F(HiddenDialogs, AdjustmentEntriesStartTheToolbox) {
  struct CASE {
    int entry;
    int noticeAnswer;  // 0: no notice comes
    const char16_t *launched;
  } cases[] = {
      {IDC_ADJUST_SENSORS, 0, u" -p\"Card Printer\" -fCalibrateSensors\n"},
      {IDC_ADJUST_SETTINGS, IDOK, u" -p\"Card Printer\" -fCalibrateSettings\n"},
      {IDC_ADJUST_SETTINGS, IDCANCEL, u""},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.entry);
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    ASSERT_NE(Create(DLG_ADJUST_CALIBRATION, DlgAdjustProc), nullptr);
    size_t dialogs = platform::UserDialogs().size();
    if (c.noticeAnswer) platform::UserScriptClick(c.noticeAnswer, DLG_ADJUST_SETTINGS_NOTICE);
    Command(c.entry);
    EXPECT_EQ(Launched(), c.launched);
    std::vector<platform::UserDialogRecord> ran = platform::UserDialogs();
    ASSERT_EQ(ran.size(), dialogs + (c.noticeAnswer ? 1 : 0));
    if (c.noticeAnswer) {
      EXPECT_EQ(ran.back().templateId, DLG_ADJUST_SETTINGS_NOTICE);
      EXPECT_EQ(ran.back().result, c.noticeAnswer);
    }
    // The notice ran on a copy: the sheet's own context is untouched.
    EXPECT_EQ(ctx_->cPages, pagesBefore_);
    EXPECT_EQ(ctx_->dwPageKinds[0], kindBefore_);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(HiddenDialogs, AdjustmentTemplatesHoldTheirTexts) {
  struct CASE {
    int iTemplate, control;
    const char16_t *text;
  } cases[] = {
      // Without any localisation the controls of the table's rows read the
      // placeholder; the others keep their template's text.
      {DLG_ADJUST_CALIBRATION, IDC_CALIBRATION_TEXT_FIRST, LOCALIZE_FALLBACK_TEXT},
      {DLG_ADJUST_CALIBRATION, IDC_CALIBRATION_SEND, LOCALIZE_FALLBACK_TEXT},
      {DLG_ADJUST_SETTINGS, IDC_SETTING_LABEL_FIRST, LOCALIZE_FALLBACK_TEXT},
      {DLG_ADJUST_SETTINGS, IDC_SETTING_LABEL_FIRST + 5, u"Lamination Placement:"},
      {DLG_ADJUST_NO_SETTINGS, IDC_ADJUST_NOTICE_TEXT, u"Unable to read settings from the printer."},
  };
  const char *names[] = {"adjust_calibration", "adjust_settings", "adjust_no_settings", "adjust_notice"};
  for (int t = DLG_ADJUST_CALIBRATION; t <= DLG_ADJUST_SETTINGS_NOTICE; ++t) {
    ASSERT_NE(Create(t, DlgAdjustProc), nullptr) << t;
    for (const CASE &c : cases) {
      if (c.iTemplate != t) continue;
      EXPECT_EQ(Text(c.control), c.text) << c.control;
    }
    if (t == DLG_ADJUST_SETTINGS) {
      LRESULT range = SendMessageW(Item(IDC_SETTING_SPIN_FIRST + 5), UDM_GETRANGE, 0, 0);
      EXPECT_EQ(static_cast<short>(HIWORD(range)), -100);
      EXPECT_EQ(static_cast<short>(LOWORD(range)), 100);
    }
    Draw(page_, names[t - DLG_ADJUST_CALIBRATION]);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// The page table holds the Diagnostics procedure for no sheet; its report
// button says that the utility is unavailable.
TEST_F(HiddenDialogs, DiagnosticsPageAnswersOnlyItsReportButton) {
  EXPECT_EQ(PageTableProcedure(168), DlgPgDiagProc);
  for (DWORD i = 0; i < ctx_->cPages; ++i) EXPECT_NE(PageTemplateOf(&ctx_->pPages[i]), 168);
  ASSERT_NE(Create(168, DlgPgDiagProc), nullptr);
  Notify(PSN_SETACTIVE);
  size_t boxes = platform::UserMessageBoxes().size();
  Command(2602);
  Command(2604);
  EXPECT_EQ(platform::UserMessageBoxes().size(), boxes);
  Command(2603);
  std::vector<platform::UserMessageBoxRecord> shown = platform::UserMessageBoxes();
  ASSERT_EQ(shown.size(), boxes + 1);
  EXPECT_EQ(shown.back().text, u"The Diagnostic Utility is currently unavailable.");
  EXPECT_EQ(shown.back().caption, kTestPrinter);
  LONG answer = PAGE_ANSWER_SILENT;
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_VALIDATE, 0), reinterpret_cast<LPARAM>(&answer));
  EXPECT_EQ(answer, PAGE_ANSWER_ACCEPT);
  EXPECT_EQ(Text(2603), u"Tendwell-Diagnostics Report");
  Draw(page_, "diagnostics");
}

// The ribbon dialog on the Device Options procedure: its owner-drawn list is
// measured with the dialog's font before the dialog initialises.
TEST_F(HiddenDialogs, RibbonDialogMeasuresItsListFirst) {
  g_order.clear();
  ASSERT_NE(Create(172, RecordingDevOptProc), nullptr);
  using M = std::pair<UINT, UINT>;
  ASSERT_EQ(g_order.size(), 3u);
  EXPECT_EQ(g_order[0], (M{WM_MEASUREITEM, static_cast<UINT>(-1)}));
  EXPECT_EQ(g_order[1], (M{WM_MEASUREITEM, 0u}));
  EXPECT_EQ(g_order[2], (M{WM_INITDIALOG, 0u}));
  HDC dc = GetDC(page_);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(page_, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm = {};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  SelectObject(dc, old);
  ReleaseDC(page_, dc);
  EXPECT_EQ(SendMessageW(Item(2054), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), tm.tmHeight + 2);
  EXPECT_EQ(SendMessageW(Item(2054), CB_GETITEMHEIGHT, 0, 0), tm.tmHeight);
}

// A ribbon whose name starts with panel letters shows them in their panel
// colours; a name with another letter in front is drawn plain.
TEST_F(HiddenDialogs, RibbonRowsShowTheirPanelColours) {
  ASSERT_NE(Create(172, DlgPgDevOptProc), nullptr);
  Notify(PSN_SETACTIVE);
  // Pixels of a colour in the list's field, and its longest run in one line.
  struct FOUND {
    int pixels = 0, run = 0;
  };
  auto find = [&](int row, COLORREF colour) {
    SendMessageW(Item(2054), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    platform::USER_PICTURE pic;
    EXPECT_TRUE(platform::UserDrawWindowPixels(page_, &pic));
    RECT r = {};
    GetWindowRect(Item(2054), &r);
    POINT origin = {0, 0};
    ClientToScreen(page_, &origin);
    r = {r.left + pic.client.left - origin.x, r.top + pic.client.top - origin.y, r.right + pic.client.left - origin.x, r.bottom + pic.client.top - origin.y};
    FOUND f;
    // The start of the name in the field; the drop button's arrow lies far to the right.
    LONG field = static_cast<LONG>(SendMessageW(Item(2054), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
    for (LONG y = r.top; y < r.top + field; ++y)
      for (LONG x = r.left, run = 0; x < r.left + 100; ++x) {
        run = pic.At(x, y) == colour ? run + 1 : 0;
        f.pixels += run > 0;
        f.run = std::max(f.run, static_cast<int>(run));
      }
    return f;
  };
  const COLORREF yellow = RGB(255, 255, 0), magenta = RGB(255, 0, 255), cyan = RGB(0, 255, 255), black = RGB(0, 0, 0);
  constexpr int kCell = 9;  // a cell is wider than any stroke of a letter
  // Row 1 "YMCK - ...": a cell for each of its four panels.
  for (COLORREF c : {yellow, magenta, cyan, black}) EXPECT_GE(find(1, c).run, kCell) << std::hex << c;
  Draw(page_, "ribbon_dialog");
  // Row 4 "YMCKI - ...": the I is no panel letter, so the name is drawn plain.
  for (COLORREF c : {yellow, magenta, cyan}) EXPECT_EQ(find(4, c).pixels, 0) << std::hex << c;
  EXPECT_LT(find(4, black).run, kCell);
  // Row 6 "K - Premium Resin": one black cell and no colour.
  EXPECT_GE(find(6, black).run, kCell);
  EXPECT_EQ(find(6, yellow).pixels, 0);
}

// The system About box: the version line grows by each part only while it
// stays within the box's 128 characters.
TEST_F(HiddenDialogs, SystemAboutBoxShowsTheVersionWord) {
  const std::u16string long120(120, u'x');
  struct CASE {
    LPCWSTR app, line;
    DWORD version;
    std::u16string shownApp, shownLine;
  } cases[] = {
      {MAKEINTRESOURCEW(960), u"Card", 0x153, u"Raster Printer Driver", u"Card.  Version 1.5.3"},
      {u"Tool", MAKEINTRESOURCEW(804), 0x2A7, u"Tool", u"Brelk Electronics, Inc.  Version 2.10.7"},
      {u"Tool", long120.c_str(), 0x153, u"Tool", long120 + u"1.5.3"},
  };
  for (const CASE &c : cases) {
    ABOUT_DESCRIPTION about = {c.app, c.line, c.version};
    EXPECT_TRUE(ShowShellAbout(nullptr, sheet_, &about));
    std::vector<platform::UserShellAboutRecord> shown = platform::UserShellAbouts();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().owner, sheet_);
    EXPECT_EQ(shown.back().app, c.shownApp);
    EXPECT_EQ(shown.back().other, c.shownLine);
  }
  // The item tree's About answer shows it for the driver.
  CPSUICBPARAM param = {};
  param.cbSize = sizeof(param);
  param.Reason = CPSUICB_REASON_ABOUT;
  param.hDlg = sheet_;
  param.UserData = reinterpret_cast<ULONG_PTR>(ctx_);
  EXPECT_EQ(OptItemCallback(&param, TRUE), CPSUICB_ACTION_NONE);
  ASSERT_EQ(platform::UserShellAbouts().size(), 4u);
  EXPECT_EQ(platform::UserShellAbouts().back().other, u"Brelk Electronics, Inc.  Version 1.5.3");
}

TEST_F(HiddenDialogs, ErrorBoxShowsATextOrAnOwnString) {
  struct CASE {
    LPCWSTR textOrId;
    BOOL shown;
    const char16_t *text;
  } cases[] = {
      {MAKEINTRESOURCEW(4006), TRUE, u"The Operation Was Cancelled by the User"},
      {u"Plain words", TRUE, u"Plain words"},
      {MAKEINTRESOURCEW(4011), FALSE, nullptr},
      {nullptr, FALSE, nullptr},
  };
  for (const CASE &c : cases) {
    size_t before = platform::UserMessageBoxes().size();
    EXPECT_EQ(ErrorBox(sheet_, c.textOrId), c.shown);
    std::vector<platform::UserMessageBoxRecord> boxes = platform::UserMessageBoxes();
    ASSERT_EQ(boxes.size(), before + (c.shown ? 1 : 0));
    if (!c.shown) continue;
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().type, static_cast<UINT>(MB_OK | MB_SYSTEMMODAL | MB_ICONERROR));
  }
}

TEST_F(HiddenDialogs, DeviceSheetPageShowsThePrintersIcon) {
  ASSERT_NE(Create(112, DlgButtonProc), nullptr);
  EXPECT_NE(SendMessageW(Item(2011), STM_GETIMAGE, IMAGE_ICON, 0), 0);
  Draw(page_, "device_settings_icon");
}

}  // namespace
