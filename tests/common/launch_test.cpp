// Starting the toolbox and the status monitor: program paths, command lines, the
// instance test against a running copy, and the shell start after a refused start.
#include <gtest/gtest.h>

#include <string>

#include "devmode_fixture.h"
#include "instance_name.h"
#include "launch.h"
#include "prnpaths.h"
#include "platform/path.h"
#include "platform/process_test.h"
#include "platform/text.h"

namespace {

class Launch : public BarePrinterTest {
 protected:
  // Every test starts with the process recorder cleared and in record-only mode, so launches are
  // listed in ProcessStarts instead of run. The expected program paths are built from the test
  // printer's driver directory.
  void SetUp() override {
    BarePrinterTest::SetUp();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    WCHAR directory[MAX_PATH] = {};
    ASSERT_TRUE(PrnGetDriverDirectory(kTestPrinter, directory, MAX_PATH));
    driverDirectory = directory;
  }
  void TearDown() override {
    // The held mutexes are closed before the reset, so no test's running copies are seen by the
    // next test.
    for (HANDLE h : held) CloseHandle(h);
    platform::ProcessTestReset();
    BarePrinterTest::TearDown();
  }
  // Plays a running copy of a program: holds the mutex it names its instance with.
  void HoldInstance(const std::u16string &text, const char *guard, LAUNCHED_PROGRAM program) {
    // The guard text goes first and the whole name is upper-cased before encoding. The monitor
    // name is built as ANSI with signed char encoding and the toolbox name as wide text. The
    // launch code must form the same name, or the held mutex would not stop a start.
    std::u16string name;
    if (program == LAUNCHED_MONITOR) {
      std::string ansi = guard + platform::WideToAnsi(text);
      InstanceTextUpper(ansi);
      name = platform::AnsiToWide(InstanceNameEncode<char, signed char>(ansi));
    } else {
      std::u16string wide = platform::AnsiToWide(guard) + text;
      InstanceTextUpper(wide);
      name = InstanceNameEncode<char16_t, char16_t>(wide);
    }
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(h, nullptr);
    held.push_back(h);
  }
  std::u16string driverDirectory;
  std::vector<HANDLE> held;
};

TEST_F(Launch, ToolboxFunctionsAndTheirCommandLines) {
  ASSERT_TRUE(LaunchToolbox(nullptr, kTestPrinter, TOOLBOX_LAUNCH_DEVICE_CONFIG));
  ASSERT_TRUE(LaunchToolbox(nullptr, kTestPrinter, TOOLBOX_LAUNCH_CLEAN_PROMPT));
  // Function codes 12 and -1 are refused, as is a printer the spooler does not know. None of the
  // three is recorded as a start.
  EXPECT_FALSE(LaunchToolbox(nullptr, kTestPrinter, 12));
  EXPECT_FALSE(LaunchToolbox(nullptr, kTestPrinter, -1));
  EXPECT_FALSE(LaunchToolbox(nullptr, u"No Such Printer", TOOLBOX_LAUNCH_TOOLBOX));
  auto starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].application, driverDirectory + u"\\VORENTlx.exe");
  // The command line starts with a space, quotes the printer name after -p, and names the function
  // after -f.
  EXPECT_EQ(starts[0].commandLine, u" -p\"Card Printer\" -fDeviceConfig");
  EXPECT_EQ(starts[1].commandLine, u" -p\"Card Printer\" -fCleanPrompt");
  EXPECT_FALSE(starts[0].shell);
  // A printer name that would not fit the command line's room is refused, not cut.
  std::u16string longName(250, u'n');
  ASSERT_TRUE(platform::SpoolerAddPrinter(longName, kTestDriver));
  EXPECT_FALSE(LaunchToolbox(nullptr, longName.c_str(), TOOLBOX_LAUNCH_DEVICE_CONFIG));
  // The refused long name adds no start to the two recorded above.
  EXPECT_EQ(platform::ProcessStarts().size(), 2u);
}

TEST_F(Launch, ARunningCopyIsNotStartedAgain) {
  HoldInstance(u"-p\"Card Printer\" -fDeviceConfig", TOOLBOX_INSTANCE_GUARD_TEXT, LAUNCHED_TOOLBOX);
  // The held monitor text ends after the quoted printer name and has no -ID part, yet it still
  // blocks the start for job 6.
  HoldInstance(u"-p\"Card Printer\" ", MONITOR_INSTANCE_GUARD_TEXT, LAUNCHED_MONITOR);
  // A launch that finds a running copy reports success without starting anything.
  EXPECT_TRUE(LaunchToolbox(nullptr, kTestPrinter, TOOLBOX_LAUNCH_DEVICE_CONFIG));
  EXPECT_TRUE(LaunchStatusMonitor(kTestPrinter, 6, u"VORENMon.exe"));
  EXPECT_TRUE(platform::ProcessStarts().empty());
  // Another function is another instance; so is the monitor of another printer.
  EXPECT_TRUE(LaunchToolbox(nullptr, kTestPrinter, TOOLBOX_LAUNCH_TOOLBOX));
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"Card Printer 2", kTestDriver));
  EXPECT_TRUE(LaunchStatusMonitor(u"Card Printer 2", 6, u"VORENMon.exe"));
  auto starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].commandLine, u" -p\"Card Printer\" -fToolBox");
  EXPECT_EQ(starts[1].application, driverDirectory + u"\\VORENMon.exe");
  // The monitor takes its program name from the caller and the job number after -ID.
  EXPECT_EQ(starts[1].commandLine, u" -p\"Card Printer 2\" -ID6");
}

TEST_F(Launch, StatusMonitorForAJob) {
  // This overload takes an open printer handle instead of a name. A null handle is refused.
  ASSERT_TRUE(StartStatusMonitor(printer_, 7));
  auto starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].application, driverDirectory + u"\\VORENMon.exe");
  EXPECT_EQ(starts[0].commandLine, u" -p\"Card Printer\" -ID7");
  EXPECT_FALSE(StartStatusMonitor(nullptr, 7));
}

TEST_F(Launch, RefusedStartsGoThroughTheShellOnlyForRights) {
  // Only the next process creation fails, with ERROR_ELEVATION_REQUIRED. The launch then retries
  // through the shell and the retry is recorded with shell set.
  platform::ProcessFailNextCreate(ERROR_ELEVATION_REQUIRED);
  ASSERT_TRUE(StartProgramWithArgument(nullptr, u"Card Printer", u"C:\\Tools\\diag.exe"));
  auto starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].shell);
  EXPECT_EQ(starts[0].application, u"C:\\Tools\\diag.exe");
  // The printer name is one argument, blanks and all.
  EXPECT_EQ(starts[0].commandLine, u" \"Card Printer\"");

  platform::ProcessTestReset();  // real starts: the toolbox is not built beside this driver
  std::u16string missing = platform::PathFromHost(platform::BinDirectory() + "/NoSuchTool.exe");
  // A missing program fails with an error other than the elevation error, so no shell retry
  // follows. Only the one direct attempt is recorded.
  EXPECT_FALSE(StartProgramWithArgument(nullptr, u"x", missing.c_str()));
  starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_FALSE(starts[0].shell);
}

// A printer name that would end its quotes or split the line starts nothing.
TEST_F(Launch, NamesThatWouldReSplitTheCommandLineStartNothing) {
  // Each name holds either a quote that would close the -p argument or a tab or newline that would
  // split it. All three starts are refused for every name.
  for (const char16_t *name : {u"A\" -pOther -x\"", u"Card\tPrinter", u"Card\nPrinter"}) {
    ASSERT_TRUE(platform::SpoolerAddPrinter(name, kTestDriver));
    EXPECT_FALSE(LaunchToolbox(nullptr, name, TOOLBOX_LAUNCH_TOOLBOX));
    EXPECT_FALSE(LaunchStatusMonitor(name, 4, u"VORENMon.exe"));
    EXPECT_FALSE(StartProgramWithArgument(nullptr, name, u"C:\\Tools\\diag.exe"));
  }
  EXPECT_TRUE(platform::ProcessStarts().empty());
  ASSERT_TRUE(StartProgramWithArgument(nullptr, u"Plain", u"C:\\Tools\\diag.exe"));
  ASSERT_EQ(platform::ProcessStarts().size(), 1u);
  // A name with no blanks is passed without quotes.
  EXPECT_EQ(platform::ProcessStarts()[0].commandLine, u" Plain");
}

TEST_F(Launch, ADriverPathWithoutADirectory) {
  platform::SpoolerDriverSetup driver;
  driver.name = u"Flat Driver";
  // A driver path with no directory part leaves no folder to find the programs in, so both
  // launches are refused and nothing is started.
  driver.driverPath = u"VORENGR.DLL";
  ASSERT_TRUE(platform::SpoolerAddDriver(driver));
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"Flat Printer", u"Flat Driver"));
  EXPECT_FALSE(LaunchToolbox(nullptr, u"Flat Printer", TOOLBOX_LAUNCH_TOOLBOX));
  EXPECT_FALSE(LaunchStatusMonitor(u"Flat Printer", 1, u"VORENMon.exe"));
  EXPECT_TRUE(platform::ProcessStarts().empty());
}

}  // namespace
