// The single-instance test, the mutex holder and the failure text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app.h"
#include "ipc.h"
#include "platform/kernel.h"

namespace {

// One case: an ANSI text and the instance name it must give.
struct NAME_CASE {
  const char *text;
  const char *name;
};

// Codes are written from the last character back, and chars are signed: "AB" gives 66 then 65, so
// "6665"; 0xDC as a signed char is -36; "-ID" gives 68, 73, 45, so "687345"; empty text gives an
// empty name.
TEST(InstanceName, EncodesFromTheLastCharacterWithSignedAnsiCodes) {
  const NAME_CASE cases[] = {
      {"AB", "6665"},
      {"\xDC", "-36"},
      {"A\xDC", "-3665"},
      {"-ID", "687345"},
      {"", ""},
  };
  for (const NAME_CASE &c : cases) EXPECT_EQ(CBrekUtilApp::InstanceMutexName(c.text), c.name) << c.text;
  EXPECT_EQ(CBrekUtilApp::InstanceMutexName(u"AB"), u"6665");
  EXPECT_EQ(CBrekUtilApp::InstanceMutexName(u"\u00DC\uFFFF"), u"65535220");  // 16-bit codes unsigned
}

// The guard encodes to 124 characters; 68 extra 'A' add 136 more for 260 in all, and these
// trailing 'A' are encoded first, so the guard's digits come last.
TEST(InstanceName, IsCutAfterTwoHundredSixtyCharacters) {
  const CStringW guard(TOOLBOX_INSTANCE_GUARD);
  const CStringW guardName = CBrekUtilApp::InstanceMutexName(guard.GetString());
  ASSERT_EQ(guardName.GetLength(), 124);
  CStringW fits = guard + CStringW(u'A', 68);
  CStringW name = CBrekUtilApp::InstanceMutexName(fits.GetString());
  EXPECT_EQ(name.GetLength(), 260);
  EXPECT_EQ(name.Right(124), guardName);  // the whole guard still in
  // One more 'A' makes 262, so the cut now takes off part of the guard's digits at the end.
  CStringW pushes = guard + CStringW(u'A', 69);
  name = CBrekUtilApp::InstanceMutexName(pushes.GetString());
  EXPECT_EQ(name.GetLength(), 260);
  EXPECT_NE(name.Right(124), guardName);
  // Whole numbers only: three-digit codes run past 260.
  EXPECT_EQ(CBrekUtilApp::InstanceMutexName(CStringW(u'd', 100).GetString()).GetLength(), 261);
  // Leading characters are the last encoded and the first cut.
  CStringW tail(u'x', 140);
  // Each 'x' encodes as 120, so 140 of them already pass 260 and the differing prefixes are never
  // reached, giving equal names.
  EXPECT_EQ(CBrekUtilApp::InstanceMutexName((CStringW(u"-pOne") + tail).GetString()),
            CBrekUtilApp::InstanceMutexName((CStringW(u"-pTwo") + tail).GetString()));
}

// The process id keeps names apart between concurrent test runs; the text is plain ASCII, so
// widening byte by byte keeps it intact.
std::u16string Unique(const char *what) {
  std::string s = std::string("CLASSLIB ") + what + " " + std::to_string(getpid());
  return std::u16string(s.begin(), s.end());
}

TEST(SingleInstance, SecondApplicationOfTheSameTextIsNotFirst) {
  size_t handles = platform::KernelOpenHandleCount();
  std::u16string text = Unique("SAME");
  {
    CBrekUtilApp first;
    EXPECT_TRUE(first.IsFirstInstance(text.c_str()));
    {
      CBrekUtilApp second;
      EXPECT_FALSE(second.IsFirstInstance(text.c_str()));
      // An object that already failed once can still claim a different text.
      EXPECT_TRUE(second.IsFirstInstance(Unique("OTHER").c_str()));
    }
  }
  // Both earlier holders have left scope, so the same text is free again.
  CBrekUtilApp later;
  EXPECT_TRUE(later.IsFirstInstance(text.c_str()));
  // The later object is still alive at this check, so its open handle is counted.
  EXPECT_GT(platform::KernelOpenHandleCount(), handles);
}

// The programs are separate processes: a child holds the instance until told to go.
TEST(SingleInstance, SeesTheInstanceOfAnotherProcess) {
  std::u16string text = Unique("PROCESS");
  // up carries the child's result to the parent; down keeps the child waiting until the parent
  // closes its write end.
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(up[0]);
    close(down[1]);
    char first;
    {
      CBrekUtilApp app;
      first = app.IsFirstInstance(text.c_str()) ? 'T' : 'F';
      (void)!write(up[1], &first, 1);
      char go;
      (void)!read(down[0], &go, 1);
    }
    // _exit skips the test framework's exit-time code in the forked copy.
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  char childFirst = 0;
  ASSERT_EQ(read(up[0], &childFirst, 1), 1);
  EXPECT_EQ(childFirst, 'T');
  {
    CBrekUtilApp app;
    EXPECT_FALSE(app.IsFirstInstance(text.c_str()));
  }
  // Closing the write end makes the child's read return, so its app leaves scope.
  close(down[1]);
  // Waiting for the child ensures its instance is gone before the final check.
  waitpid(pid, nullptr, 0);
  close(up[0]);
  CBrekUtilApp after;
  EXPECT_TRUE(after.IsFirstInstance(text.c_str()));
}

TEST(Ipc, CreateOrDetectReportsTheHolder) {
  std::u16string name = Unique("WATCHER");
  {
    CIpc holder;
    EXPECT_EQ(holder.CreateOrDetect(name.c_str()), 0u);
    CIpc second;
    // A repeated call on the same object still reports the existing holder.
    EXPECT_EQ(second.CreateOrDetect(name.c_str()), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(second.CreateOrDetect(name.c_str()), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
  CIpc after;
  EXPECT_EQ(after.CreateOrDetect(name.c_str()), 0u);
  std::u16string tooLong(40000, u'n');
  CIpc failing;
  EXPECT_EQ(failing.CreateOrDetect(tooLong.c_str()), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(FailureText, SystemTextUpToTheLineBreakOrUnknown) {
  EXPECT_EQ(FormatLastErrorText(ERROR_ACCESS_DENIED), u"Access is denied.");
  EXPECT_EQ(FormatLastErrorText(0xDEAD), u"Unknown Error");
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  // FormatLastError returns the current error code and leaves the last error unchanged.
  EXPECT_EQ(FormatLastError(u"CPrinter", u"Open", u"OpenPrinter"), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace

namespace {

TEST(CustomResource, BytesOfTheProgramsResourceModule) {
  HMODULE module = LoadLibraryW(u"cardtestmod.DLL");
  if (!module) GTEST_SKIP() << "test module not built";
  AfxSetResourceHandle(module);
  // The size starts at 99 to show the call overwrites it: 24 bytes, six LONG values.
  DWORD size = 99;
  const LONG *bytes = static_cast<const LONG *>(LoadCustomResource(3000, MAKEINTRESOURCEW(10), size));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[5], 6);
  EXPECT_EQ(LoadCustomResource(3000, u"NOSUCHTYPE", size), nullptr);
  EXPECT_EQ(size, 0u);
  // Resetting the handle before FreeLibrary keeps later lookups off the unloaded module.
  AfxSetResourceHandle(nullptr);
  FreeLibrary(module);
}

}  // namespace
