// The monitor's start: the job id and the cut of "-ID", the command line, the flags of
// `Monitoring` and one monitor per printer.
#include <gtest/gtest.h>

#include <string>

#include "brekmon.h"
#include "brekmon_dlg.h"
#include "mon_cmdline.h"
#include "monitor_fixture.h"

namespace {

// CutJobId returns the number after the last "-ID" and cuts the line at that "-ID". For example,
// "-ID7x -ID9" gives 9 and leaves "-ID7x " behind. A bare "-ID" gives 0 but is still cut off, a
// lower-case "-id" is left alone, and "-ID99999999999" gives 0 with the line cut to empty.
TEST(MonitorStart, JobIdAndTheCutBeforeId) {
  struct CASE {
    const char *line;
    int jobId;
    const char *rest;
  } cases[] = {
      {"-p\"Card Printer\" -ID12", 12, "-p\"Card Printer\" "},
      {"-p\"Card Printer\"", 0, "-p\"Card Printer\""},
      {"-p\"Card Printer\" -ID", 0, "-p\"Card Printer\" "},
      {"-p\"Card Printer\" -ID7x -ID9", 9, "-p\"Card Printer\" -ID7x "},
      // The launcher writes the job id last: a "-ID" inside the printer name is the name's.
      {"-p\"Desk-ID4 Printer\" -ID31", 31, "-p\"Desk-ID4 Printer\" "},
      {"-p\"Desk-IDx\" -ID31", 31, "-p\"Desk-IDx\" "},
      {"-p\"Card Printer\" -id12", 0, "-p\"Card Printer\" -id12"},
      {"-ID99999999999", 0, ""},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.line);
    // CutJobId changes the string it is given, which is why the remainder is checked on line after
    // the call.
    CStringA line(c.line);
    EXPECT_EQ(CBrekMonApp::CutJobId(line), c.jobId);
    EXPECT_STREQ(line.GetString(), c.rest);
  }
}

// A flag is on unless its pair turns it off. Null text, empty text, a missing pair, a pair without
// "=" or one without its closing ";" all leave it TRUE, while the values "0", "10" and an empty
// value all turn it off.
TEST(MonitorStart, MonitoringFlags) {
  struct CASE {
    const char *text;
    BOOL prompt, errors;
  } cases[] = {
      {nullptr, TRUE, TRUE},
      {"", TRUE, TRUE},
      {"LowRibbon=1;CleanPrinter=0;", TRUE, TRUE},
      {"PasswordPrompt=0;PrinterError=1;", FALSE, TRUE},
      {"PrinterError=0;PasswordPrompt=1;", TRUE, FALSE},
      // Without its closing ";" the last pair leaves the flag on.
      {"PrinterError=1;PasswordPrompt=0", TRUE, TRUE},
      {"PasswordPrompt=10;PrinterError=;", FALSE, FALSE},
      {"PasswordPrompt", TRUE, TRUE},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    EXPECT_EQ(CBrekMonApp::MonitoringFlag(c.text, "PasswordPrompt"), c.prompt);
    EXPECT_EQ(CBrekMonApp::MonitoringFlag(c.text, "PrinterError"), c.errors);
  }
}

// Each token is given without its switch character. "p" takes the name either joined to it or from
// the next plain token, and a later plain token replaces that name. After "ID" no plain token
// counts, an upper-case "P" sets nothing, and "s" sets the S flag.
TEST(MonitorStart, CommandLineTakesThePrinterName) {
  struct TOKEN {
    const char *text;
    BOOL flag;
  };
  struct CASE {
    const char *name;
    std::vector<TOKEN> tokens;
    const char *printer;
    BOOL s;
  } cases[] = {
      {"name after the letter", {{"pCard Printer", TRUE}, {"ID12", TRUE}}, "Card Printer", FALSE},
      {"name as the next argument", {{"p", TRUE}, {"Card Printer", FALSE}}, "Card Printer", FALSE},
      {"a later plain token replaces", {{"p", TRUE}, {"One", FALSE}, {"Two", FALSE}}, "Two", FALSE},
      {"-ID ends the target", {{"pOne", TRUE}, {"ID3", TRUE}, {"Other", FALSE}}, "One", FALSE},
      {"letters are case-sensitive", {{"PCard", TRUE}, {"Card", FALSE}}, "", FALSE},
      {"-s is kept", {{"s", TRUE}, {"pCard", TRUE}}, "Card", TRUE},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    CPrinterCmdLine line;
    // The third argument is true only for the last token.
    for (size_t i = 0; i < c.tokens.size(); i++)
      line.ParseParam(c.tokens[i].text, c.tokens[i].flag, i + 1 == c.tokens.size());
    EXPECT_STREQ(line.GetPrinterName().GetString(), c.printer);
    EXPECT_EQ(line.GetSFlag(), c.s);
  }
}

using monitor_test::MonitorTest;

TEST_F(MonitorTest, OneMonitorPerPrinterAndTheFlagsChooseTheDialog) {
  // A monitor started for a further job of the same printer ends at once.
  CBrekMonApp first;
  // The guard is taken in upper case, yet the second monitor's line names "card printer" in lower
  // case and is still refused, so the monitor upper-cases its own guard before comparing.
  CStringA guard(MONITOR_INSTANCE_GUARD);
  guard += "-p\"Card Printer\" ";
  guard.MakeUpper();
  ASSERT_TRUE(first.IsFirstInstance(guard.GetString()));
  {
    CBrekMonApp second;
    char line[] = "-p\"card printer\" -ID77";
    second.InitApplicationInstance(nullptr, line, SW_SHOW);
    EXPECT_FALSE(second.InitInstance());
  }
  // The refused monitor ended before it listed any jobs.
  EXPECT_EQ(platform::SpoolerCallCount("EnumJobsA"), 0u);

  struct CASE {
    const char *monitoring;
    bool noPrompt;
  } cases[] = {{nullptr, false}, {"PasswordPrompt=0;PrinterError=1;", true}, {"PrinterError=1;PasswordPrompt=0", false}};
  for (const CASE &c : cases) {
    if (c.monitoring) Store(monitor_test::kPlainW, u"Monitoring", c.monitoring);
    CPrinterInfo info(monitor_test::kPlain, TRUE);
    // With no Monitoring text or a pair left open, the prompting dialog is chosen; only a closed
    // "PasswordPrompt=0;" picks CBrekMonNoPromptDlg. The caller deletes what it gets.
    CBrekMonDlg *dialog = CBrekMonApp::CreatePollingDialog(&info, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dynamic_cast<CBrekMonNoPromptDlg *>(dialog) != nullptr, c.noPrompt);
    delete dialog;
  }
}

TEST_F(MonitorTest, ProgramWithoutJobsEndsAtTheFirstPoll) {
  CBrekMonApp app;
  char line[] = "-p\"Plain Printer\" -ID5";
  app.InitApplicationInstance(nullptr, line, SW_SHOW);
  // Counts are reset here, so the checks below see only the calls that InitInstance made.
  platform::SpoolerResetCallCounts();
  EXPECT_FALSE(app.InitInstance());
  // Job 5 is unknown: no machine is taken from the queue, the program acts on nothing.
  EXPECT_EQ(platform::SpoolerCallCount("EnumJobsA"), 0u);
  EXPECT_TRUE(platform::UserDialogs().empty());
}

}  // namespace
