// The password prompt's outcomes and the notice of the no-prompt mode, on a printer
// whose error code the test sets (no language monitor takes the password here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brekmon_dlg.h"
#include "monitor_fixture.h"
#include "mon_print_job.h"
#include "platform/user_draw.h"
#include "resource.h"

namespace {

using monitor_test::kPlain;
using monitor_test::kPlainW;
using namespace platform;

class PasswordPromptTest : public monitor_test::DialogTest {};

TEST_F(PasswordPromptTest, OutcomesOfThePrompt) {
  struct CASE {
    const char *name;
    const char16_t *typed;  // null: the user cancels
    int result;
    const char *lastCode;
    uint64_t writes, cancels;
  } cases[] = {
      {"OK without a password asks again at the next poll", u"", PASSWORD_STATUS_CONTINUE, "100", 0, 0},
      {"Cancel cancels the client's job", nullptr, PASSWORD_STATUS_DONE, "", 0, 1},
      // Nobody takes the password: after ten readings the monitor removes it itself.
      {"a password the printer never takes", u"card-pw", PASSWORD_STATUS_CONTINUE, "", 1, 0},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    UserReset();
    DWORD mine = OpenJob(u"\\\\DESK");
    Store(kPlainW, u"PrinterError", "100");
    CPrinterInfo info(kPlain, TRUE);
    CBrekMonDlg dialog(&info, static_cast<int>(mine), TRUE);
    if (c.typed) {
      UserScriptType(IDC_PASSWORD, c.typed, IDD_PASSWORD);
      UserScriptClick(IDOK, IDD_PASSWORD);
    } else {
      UserScriptClick(IDCANCEL, IDD_PASSWORD);
    }
    SpoolerResetCallCounts();
    uint64_t start = ClockNowMs();
    CStatusString status("100");
    EXPECT_EQ(dialog.HandlePasswordStatus(status), c.result);
    EXPECT_STREQ(dialog.GetLastCode().GetString(), c.lastCode);
    EXPECT_EQ(SpoolerCallCount("SetPrinterDataA") + SpoolerCallCount("SetPrinterDataW"), c.writes);
    EXPECT_EQ(SpoolerCallCount("SetJobW"), c.cancels);
    EXPECT_EQ(Stored(kPlainW, u"Password"), "<absent>");
    if (c.writes) {
      EXPECT_EQ(SpoolerCallCount("DeletePrinterDataA") + SpoolerCallCount("DeletePrinterDataW"), 1u);
      EXPECT_GE(ClockNowMs() - start, 10000u);
    }
    ASSERT_EQ(UserDialogs().size(), 1u);
    EXPECT_EQ(UserDialogs()[0].templateId, IDD_PASSWORD);
  }
  // Other codes never open the prompt.
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonDlg dialog(&info, 0, TRUE);
  for (const char *code : {"1", "43", "", "x100"}) {
    CStatusString status(code);
    EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_CONTINUE) << code;
  }
  EXPECT_EQ(UserDialogs().size(), 1u);
}

// Giving the password needs the right to manage the printer: without it the monitor
// asks at once, waiting for nothing, whether to cancel the job. Yes cancels it as
// Cancel Print does; No leaves it waiting, and the monitor does not ask again for it.
TEST_F(PasswordPromptTest, AUserWithoutRightsIsAskedWhetherToCancelTheJob) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    UserReset();
    DWORD mine = OpenJob(u"\\\\DESK");
    Store(kPlainW, u"PrinterError", "100");
    SpoolerSetFullAccessAllowed(false);
    CPrinterInfo info(kPlain, TRUE);
    CBrekMonDlg dialog(&info, static_cast<int>(mine), TRUE);
    UserScriptType(IDC_PASSWORD, u"card-pw", IDD_PASSWORD);
    UserScriptClick(IDOK, IDD_PASSWORD);
    std::u16string question, caption;
    UserScriptCall(
        [&](HWND h) {
          question = UserControlText(IDD_CANCEL_QUESTION, IDC_QUESTION);
          WCHAR text[64] = {};
          GetWindowTextW(h, text, 64);
          caption = text;
          if (const char *dir = std::getenv("CARD_DRAW_DIR"))
            UserDrawWindow(h, std::string(dir) + "/statusmon_138.png");
        },
        IDD_CANCEL_QUESTION);
    UserScriptClick(answer, IDD_CANCEL_QUESTION);
    SpoolerResetCallCounts();
    uint64_t start = ClockNowMs();
    CStatusString status("100");
    EXPECT_EQ(dialog.HandlePasswordStatus(status), answer == IDYES ? PASSWORD_STATUS_DONE : PASSWORD_STATUS_WAITING);
    EXPECT_EQ(ClockNowMs() - start, 0u);
    EXPECT_EQ(question,
              u"Only an administrator of this printer can give its password. Do you want to cancel this print job?");
    EXPECT_EQ(caption, kPlainW);
    EXPECT_EQ(Stored(kPlainW, u"Password"), "<absent>");
    EXPECT_TRUE(UserMessageBoxes().empty());
    CPrintJob jobs(kPlain, static_cast<int>(mine));
    std::vector<DWORD> live;
    jobs.GetJobs(live, nullptr);
    if (answer == IDYES) {
      EXPECT_EQ(SpoolerCallCount("SetJobW"), 1u);
      EXPECT_TRUE(live.empty());
      SpoolerSetFullAccessAllowed(true);
      continue;
    }
    EXPECT_EQ(SpoolerCallCount("SetJobW"), 0u);
    EXPECT_EQ(live, std::vector<DWORD>{mine});
    // Later polls at 100 for this job, also after the printer went on in between
    // (another copy of it), neither prompt nor ask again.
    EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_WAITING);
    CStatusString printing("1");
    EXPECT_EQ(dialog.HandlePasswordStatus(printing), PASSWORD_STATUS_CONTINUE);
    EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_WAITING);
    EXPECT_EQ(UserDialogs().size(), 2u);
    EXPECT_EQ(SpoolerCallCount("SetJobW"), 0u);
    // The client's next job that waits for its password is asked for again.
    DWORD next = OpenJob(u"\\\\DESK");
    ASSERT_TRUE(SetJobW(plain, mine, 0, nullptr, JOB_CONTROL_DELETE));
    UserScriptClick(IDCANCEL, IDD_PASSWORD);
    EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_DONE);
    ASSERT_EQ(UserDialogs().size(), 3u);
    EXPECT_EQ(UserDialogs()[2].templateId, IDD_PASSWORD);
    jobs.GetJobs(live, nullptr);
    EXPECT_TRUE(live.empty()) << next;
    SpoolerSetFullAccessAllowed(true);
  }
}

TEST_F(PasswordPromptTest, NoPromptModeWaitsThirtySecondsThenTheNoticeCancels) {
  DWORD mine = OpenJob(u"\\\\DESK");
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonNoPromptDlg dialog(&info, static_cast<int>(mine), TRUE);
  CStatusString status("100");
  EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_WAITING);
  Sleep(20000);
  EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_WAITING);
  Sleep(10500);
  UserScriptCall(
      [](HWND) {
        EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_TITLE), u"Password Prompt is Disabled");
        EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_REMEDY),
                  u"This print job will cancel after 30 seconds or click OK to cancel now");
        EXPECT_FALSE(UserControlVisible(IDD_BREKMON_DIALOG, IDCANCEL));
        EXPECT_FALSE(UserControlVisible(IDD_BREKMON_DIALOG, IDC_HELP_BUTTON));
      },
      IDD_BREKMON_DIALOG);
  UserScriptClick(IDOK, IDD_BREKMON_DIALOG);  // "click OK to cancel now"
  SpoolerResetCallCounts();
  EXPECT_EQ(dialog.HandlePasswordStatus(status), IDCANCEL);
  EXPECT_EQ(SpoolerCallCount("SetJobW"), 1u);
  // The cancelled job is going; the client's next job waits at 100 again and, left
  // alone, the notice cancels it when its count passes 30.
  OpenJob(u"\\\\DESK");
  EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_WAITING);
  Sleep(30500);
  SpoolerResetCallCounts();
  EXPECT_EQ(dialog.HandlePasswordStatus(status), IDCANCEL);
  EXPECT_EQ(SpoolerCallCount("SetJobW"), 1u);
  ASSERT_EQ(UserDialogs().size(), 2u);
  EXPECT_TRUE(UserDialogs()[1].endedIdle == false);
  // An error's status dialog of the same object is the plain status dialog.
  UserScriptCall([](HWND) { EXPECT_TRUE(UserControlVisible(IDD_BREKMON_DIALOG, IDCANCEL)); }, IDD_BREKMON_DIALOG);
  UserScriptClick(IDOK, IDD_BREKMON_DIALOG);
  CStatusString ribbon("43");
  EXPECT_EQ(dialog.ShowStatus(ribbon), IDOK);
}

TEST_F(PasswordPromptTest, NoPromptModeWithErrorsOffShowsNothing) {
  DWORD mine = OpenJob(u"\\\\DESK");
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonNoPromptDlg dialog(&info, static_cast<int>(mine), FALSE);
  CStatusString status("100");
  EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_WAITING);
  Sleep(31000);
  EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_CONTINUE);
  EXPECT_EQ(dialog.HandlePasswordStatus(status), PASSWORD_STATUS_CONTINUE);
  EXPECT_TRUE(UserDialogs().empty());
}

}  // namespace
