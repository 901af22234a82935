// Process starts: the program's command line and arguments, exit codes, the
// shell start, and the recording hooks.
#include <gtest/gtest.h>
#include <processthreadsapi.h>
#include <shellapi.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/path.h"
#include "platform/process_test.h"
#include "platform/text.h"

namespace {

// Whitespace separates arguments and quotes group them. 2n backslashes before a quote give n
// backslashes and toggle quoting; other backslashes stay. An empty line gives no arguments, while
// "" gives one empty argument.
TEST(CommandLines, SplitAsTheRuntimeDoes) {
  struct CASE {
    const char16_t *line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"  -p\"Card Printer\" -fClean", {u"-pCard Printer", u"-fClean"}},
      {u"\"a\\\\\"b c\"", {u"a\\b", u"c"}},  // 2 backslashes and a quote: one backslash, the quote closes
      {u"a\\\"b", {u"a\"b"}},              // 1 backslash and a quote: a literal quote
      {u"C:\\dir\\file", {u"C:\\dir\\file"}},  // backslashes before other characters stay
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"\"\"", {u""}},
      {u"", {}},
  };
  for (const CASE &c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << platform::WideToUtf8(c.line);
  // The first token is the program, with its quotes removed. The arguments are the rest with
  // leading blanks trimmed; a line that starts with a blank has no program, so all of it is
  // arguments.
  EXPECT_EQ(platform::CommandLineProgram(u"\"C:\\Program Files\\x.exe\" -a"), u"C:\\Program Files\\x.exe");
  EXPECT_EQ(platform::CommandLineArguments(u"\"C:\\Program Files\\x.exe\"  -a b"), u"-a b");
  EXPECT_EQ(platform::CommandLineProgram(u" -p\"X\""), u"");
  EXPECT_EQ(platform::CommandLineArguments(u" -p\"X\" -ID5"), u"-p\"X\" -ID5");
}

// Each test makes a temporary file whose name reaches the child through CARD_CHILD_OUT; the child
// writes into it what it received, and Output reads it back.
class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ProcessTestReset();
    // mkstemp replaces the Xs and creates the file; only the name is needed, so the descriptor is
    // closed at once.
    char name[] = "/tmp/card-child-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    out = name;
    setenv("CARD_CHILD_OUT", out.c_str(), 1);
    program = platform::PathFromHost(platform::BinDirectory() + "/CardChild.exe");
  }
  void TearDown() override {
    unsetenv("CARD_CHILD_OUT");
    unsetenv("CARD_CHILD_EXIT");
    unlink(out.c_str());
    platform::ProcessTestReset();
  }
  std::string Output() {
    std::ifstream in(out);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Waits for the process and returns its exit code.
  static DWORD Finish(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
  }

  std::string out;
  std::u16string program;
};

TEST_F(Processes, TheProgramSeesItsExactCommandLine) {
  // The child takes its exit code from this variable, which is why 7 comes back.
  setenv("CARD_CHILD_EXIT", "7", 1);
  std::u16string line = u" -p\"Card Printer\" -ID12";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // The line is passed as writable memory, as CreateProcessW's parameter requires.
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_TRUE(CloseHandle(pi.hThread));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // Right after the start the child may still be running or already finished, so both codes are
  // accepted.
  EXPECT_TRUE(code == STILL_ACTIVE || code == 7);
  EXPECT_EQ(Finish(pi.hProcess), 7u);
  EXPECT_EQ(Output(), " -p\"Card Printer\" -ID12\n[-pCard Printer]\n[-ID12]\nvariable=gone\n");
  // Every start is recorded with its exact command line, and shell is false for CreateProcessW.
  ASSERT_EQ(platform::ProcessStarts().size(), 1u);
  EXPECT_EQ(platform::ProcessStarts()[0].commandLine, line);
  EXPECT_FALSE(platform::ProcessStarts()[0].shell);
}

TEST_F(Processes, ShellStartAndFailures) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = program.c_str();
  info.lpParameters = u"-p\"X\" -fToolBox";
  // With SEE_MASK_NOCLOSEPROCESS the call returns the process handle for Finish. The output shows
  // that the child received the parameters after a leading blank.
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(Finish(info.hProcess), 0u);
  EXPECT_EQ(Output(), " -p\"X\" -fToolBox\n[-pX]\n[-fToolBox]\nvariable=gone\n");

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  std::u16string line = u" x";
  std::u16string missing = platform::PathFromHost(platform::BinDirectory() + "/NoSuchProgram.exe");
  // A missing file gives ERROR_FILE_NOT_FOUND, and the temporary file, which exists but is not a
  // program, gives ERROR_ACCESS_DENIED.
  EXPECT_FALSE(CreateProcessW(missing.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  std::u16string notExecutable = platform::PathFromHost(out);
  EXPECT_FALSE(
      CreateProcessW(notExecutable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // The next create fails with the injected error even though the program is valid.
  platform::ProcessFailNextCreate(ERROR_ELEVATION_REQUIRED);
  EXPECT_FALSE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ELEVATION_REQUIRED);
  DWORD code = 0;
  // A handle never returned by a start fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x4321), &code));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(Processes, RecordOnlyStartsNothing) {
  // In record-only mode the start succeeds for a path that does not exist on the host. The handle
  // finishes at once with 0, nothing writes the output file, and the path is recorded as given.
  platform::ProcessSetRecordOnly(true);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  std::u16string line = u" -p\"X\" -fClean";
  ASSERT_TRUE(CreateProcessW(u"C:\\Drivers\\VORENTlx.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  CloseHandle(pi.hThread);
  EXPECT_EQ(Finish(pi.hProcess), 0u);
  EXPECT_EQ(Output(), "");
  ASSERT_EQ(platform::ProcessStarts().size(), 1u);
  EXPECT_EQ(platform::ProcessStarts()[0].application, u"C:\\Drivers\\VORENTlx.exe");
}

}  // namespace
