// The framework's command-line splitting, the application's parse and the entry.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SPLIT_CASE {
  const char *line;
  std::vector<std::string> args;
};

// The cases follow the backslash rules: backslashes are literal unless a quote follows them; 2n
// backslashes before a quote give n backslashes and the quote opens or closes quoting, while 2n+1
// give n backslashes and a literal quote. For example, the source "a\\\\\\\"b" is a, three
// backslashes, a quote and b, which gives a, one backslash, a quote and b. Inside quotes, two
// quotes in a row give one quote.
TEST(MfcCommandLine, SplitsLikeTheRuntime) {
  const SPLIT_CASE cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"-p\"Card Printer\" -fClean", {"-pCard Printer", "-fClean"}},
      {"\"a b\"c d", {"a bc", "d"}},
      {"\"\" x", {"", "x"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"C:\\Program Files\\\" x", {"C:\\Program Files\" x"}},
      {"\"unclosed arg", {"unclosed arg"}},
      {"trail\\", {"trail\\"}},
  };
  // Each case goes through both the narrow and the UTF-16 overload. Widening byte by byte gives
  // the right wide text only because every case is plain ASCII.
  for (const SPLIT_CASE &c : cases) {
    EXPECT_EQ(AfxSplitCommandLine(c.line), c.args) << c.line;
    std::u16string wide(c.line, c.line + strlen(c.line));
    std::vector<std::u16string> wideArgs;
    for (const std::string &a : c.args) wideArgs.emplace_back(a.begin(), a.end());
    EXPECT_EQ(AfxSplitCommandLine(wide.c_str()), wideArgs) << c.line;
  }
}

// Records each ParseParam call as "F:" or "P:" plus the text, with "!" on the last one, so the
// test can check the order, the flag bit and the last bit that the entry passes.
struct RECORDING_INFO : CCommandLineInfo {
  void ParseParam(const TCHAR *pszParam, BOOL bFlag, BOOL bLast) override {
    seen.push_back(std::string(bFlag ? "F:" : "P:") + pszParam + (bLast ? "!" : ""));
  }
  std::vector<std::string> seen;
};

// Appends I, R and X as InitInstance, Run and ExitInstance are called. ExitInstance returns 7 so
// the test can see that this value becomes the entry's result. initResult lets a test make
// InitInstance fail.
struct ORDER_APP : CWinApp {
  BOOL InitInstance() override {
    order += "I";
    RECORDING_INFO info;
    // ParseCommandLine runs inside InitInstance, so the entry must store the command line before
    // it calls InitInstance.
    ParseCommandLine(info);
    seen = info.seen;
    return initResult;
  }
  int Run() override {
    order += "R";
    return CWinApp::Run();
  }
  int ExitInstance() override {
    order += "X";
    return 7;
  }
  BOOL initResult = TRUE;
  std::string order;
  std::vector<std::string> seen;
};

// Constructing the object makes it the application that AfxGetApp returns. In the line, -p"Card
// Printer" is one argument and gives flag "pCard Printer", /s gives flag "s", and plain is a
// parameter. The lone "-" is a flag with empty text and comes last, hence "F:!".
TEST(MfcApplication, EntryRunsTheOneApplicationAndHandsOverSwitches) {
  ORDER_APP app;
  EXPECT_EQ(AfxGetApp(), &app);
  char line[] = "-p\"Card Printer\" /s plain -";
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, line, 1), 7);
  EXPECT_EQ(app.order, "IRX");
  EXPECT_EQ(app.seen, (std::vector<std::string>{"F:pCard Printer", "F:s", "P:plain", "F:!"}));
  EXPECT_STREQ(app.m_lpCmdLine, line);
  EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleW(nullptr));
  ASSERT_NE(app.m_pszAppName, nullptr);
  EXPECT_STREQ(app.m_pszAppName, "platform_tests");  // no title string: the file name

  // When InitInstance fails, Run is skipped, but ExitInstance still runs and its 7 is still
  // returned.
  app.initResult = FALSE;
  app.order.clear();
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, line, 1), 7);
  EXPECT_EQ(app.order, "IX");
}

// The base record reads a "pt" flag followed by two plain parameters as print-to: the first
// parameter is the file and the second the printer. A lone plain parameter means open.
TEST(MfcApplication, FrameworkRecordReadsTheShellSwitches) {
  CCommandLineInfo info;
  info.ParseParam("pt", TRUE, FALSE);
  info.ParseParam("file.prn", FALSE, FALSE);
  info.ParseParam("Card Printer", FALSE, TRUE);
  EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FilePrintTo);
  EXPECT_EQ(info.m_strFileName, "file.prn");
  EXPECT_EQ(info.m_strPrinterName, "Card Printer");
  CCommandLineInfo open;
  open.ParseParam("doc.txt", FALSE, TRUE);
  EXPECT_EQ(open.m_nShellCommand, CCommandLineInfo::FileOpen);
}

// OnHelp is overridden and mapped to ID_HELP, so OnCmdMsg on that id reaches the counter.
struct HELP_APP : CWinApp {
  void OnHelp() override { helped++; }
  int helped = 0;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(HELP_APP, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

TEST(MfcApplication, CommandsRouteThroughTheMessageMap) {
  HELP_APP app;
  EXPECT_TRUE(app.OnCmdMsg(ID_HELP, CN_COMMAND));
  EXPECT_EQ(app.helped, 1);
  // No handler for ID_APP_EXIT is found along this application's route, so OnCmdMsg returns FALSE.
  EXPECT_FALSE(app.OnCmdMsg(ID_APP_EXIT, CN_COMMAND));
}

}  // namespace

namespace {

// Until SetRegistryKey is called, reads return the default and writes fail. After it, values live
// under HKEY_CURRENT_USER\Software\<key>\<application name>\<section>.
TEST(MfcApplication, ProfileLivesUnderTheRegistryKey) {
  CWinApp app("VORENTlx");
  EXPECT_EQ(app.GetProfileInt("Printer 1", "Count", 9), 9u);  // no key set: defaults
  EXPECT_FALSE(app.WriteProfileInt("Printer 1", "Count", 5));
  app.SetRegistryKey("Maker Test Profile");
  EXPECT_TRUE(app.WriteProfileInt("Printer 1", "Count", -2));
  // GetProfileInt returns an unsigned value, so the cast turns 0xFFFFFFFE back into -2.
  EXPECT_EQ(static_cast<int>(app.GetProfileInt("Printer 1", "Count", 9)), -2);
  EXPECT_TRUE(app.WriteProfileString("Printer 1", "Name", "Caf\xE9"));
  EXPECT_EQ(app.GetProfileString("Printer 1", "Name"), "Caf\xE9");
  EXPECT_EQ(app.GetProfileString("Printer 1", "Count", "dflt"), "dflt");  // not a text
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Maker Test Profile\\VORENTlx\\Printer 1", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 0xFFFFFFFEu);
  RegCloseKey(key);
  // Writing a null string deletes the value, so the next read gets the default.
  EXPECT_TRUE(app.WriteProfileString("Printer 1", "Name", nullptr));
  EXPECT_EQ(app.GetProfileString("Printer 1", "Name", "gone"), "gone");
  // Keys are deleted leaf first, because RegDeleteKeyW does not remove a key that still has
  // subkeys.
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Maker Test Profile\\VORENTlx\\Printer 1");
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Maker Test Profile\\VORENTlx");
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Maker Test Profile");
}

}  // namespace

namespace {

// A quoted first token is skipped through its closing quote, and an unquoted one up to a space or
// tab. The blanks after it are skipped too. With nothing after the token, the result is the empty
// string at its end.
TEST(MfcApplication, ProgramNameIsSkippedAsWinMainSkipsIt) {
  char quoted[] = "\"C:\\Program Files\\VORENTlx.exe\"  -p\"A B\" -fClean";
  EXPECT_STREQ(AfxSkipProgramName(quoted), "-p\"A B\" -fClean");
  char plain[] = "VORENMon.exe\t-ID 5";
  EXPECT_STREQ(AfxSkipProgramName(plain), "-ID 5");
  char alone[] = "VORENMon.exe";
  EXPECT_STREQ(AfxSkipProgramName(alone), "");
}

}  // namespace
