// The toolbox's start: which function a command line runs, the tab dialog's tabs and
// buttons, and one toolbox per command line.
#include <gtest/gtest.h>

#include "app.h"
#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPlain;
using toolbox_test::kPrinter;

class DispatchTest : public toolbox_test::ToolboxTest {
 protected:
  // What the command line shows first: "sheet:<tab>", "dialog:<template>", "page:<caption>"
  // for a page run alone, or "nothing".
  std::string Shown(const std::u16string &commandLine) {
    // Clears any script left over from the previous case, so the queued call below is the first
    // step that the toolbox's first window meets.
    UserReset();
    // Stays "nothing" when no window ever runs the queued call. This happens for an unknown
    // function, a missing -p or -f, or an empty line.
    std::string shown = "nothing";
    UserScriptCall([&](HWND h) {
      // A property sheet comes first: its caption is the printer, so the current tab's title is
      // what tells the functions apart. For example, -ftoolbox opens on Configuration and -fCLEAN
      // opens on Clean Printer.
      if (HWND sheet = PropSheetFind()) {
        std::vector<PropSheetPageInfo> pages = PropSheetPages(sheet);
        int current = PropSheetCurrentPage(sheet);
        // A negative current page leaves the "?" marker instead of indexing into pages.
        std::u16string title = current >= 0 ? pages[static_cast<size_t>(current)].title : u"?";
        // Narrows each UTF-16 unit to char by plain copy, which is exact only for the ASCII titles
        // these tests expect.
        shown = "sheet:" + std::string(title.begin(), title.end());
        return;
      }
      // Not a sheet: a dialog built from a template reports its template id, and a window without
      // one, such as a page run alone, reports its caption.
      for (const UserWindowInfo &w : UserEnumWindows())
        if (w.hwnd == h)
          shown = w.templateId ? "dialog:" + std::to_string(w.templateId) : "page:" + std::string(w.text.begin(), w.text.end());
    });
    // The close is queued after the call so the window ends and Run returns.
    UserScriptClose();
    Run(commandLine);
    // Steps still queued mean no window took them. Clearing them keeps them from acting on the
    // next case's windows.
    if (UserScriptRemaining() != 0) UserReset();
    return shown;
  }
};

// Function names match regardless of case (CLEANPROMPT and cleanprompt), and a space may lead the
// line and follow -p. A line that lacks -p or -f, or names no known function, opens nothing.
TEST_F(DispatchTest, CommandLinesRunTheirFunction) {
  // Status 1 is the status under which the cleaning prompt appears in the prompt tests, so the
  // CLEANPROMPT cases open their dialog.
  Store(kPlain, u"PrinterStatus", "1");
  struct CASE {
    const char16_t *line;
    const char *shown;
  } cases[] = {
      {u"-p\"Plain Printer\" -fCLEANPROMPT", "dialog:304"},
      {u"-p\"Plain Printer\" -fcleanprompt", "dialog:304"},
      {u"-p\"Card Printer\" -ftoolbox", "sheet:Configuration"},
      {u"-p\"Card Printer\" -fCLEAN", "sheet:Clean Printer"},
      {u"-p\"Card Printer\" -fCalibrateRibbon", "page:Calibrate Ribbon"},
      {u" -p \"Card Printer\" -fCalibrateSettings", "page:Card Printer - Calibration Utility"},
      {u"-p\"Card Printer\" -fCalibrateSensors", "nothing"},
      {u"-p\"Card Printer\" -fCalibrateLaminator", "nothing"},
      {u"-p\"Card Printer\" -fNoSuchFunction", "nothing"},
      {u"-p\"Card Printer\"", "nothing"},
      {u"-fToolBox", "nothing"},
      {u"", "nothing"},
  };
  for (const CASE &c : cases) {
    // Traces the command line narrowed to char, so a failing case names itself.
    SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
    EXPECT_EQ(Shown(c.line), c.shown);
  }
}

// The low-supply functions: each prompt for its own supply, the watcher with no job to
// follow. The prompts' timers and the watcher's watch run on the virtual clock.
TEST_F(DispatchTest, TheLowSupplyFunctionsRunTheirPrompts) {
  ClockSetMode(ClockMode::Virtual);
  Store(kPlain, u"CardCount", "1000");
  struct CASE {
    const char *status;
    const char16_t *function;
    const char *shown;
  } cases[] = {
      {"2", u"LowRibbon", "dialog:310"},   {"3", u"LowFilm", "dialog:310"},     {"4", u"LowLaminate", "dialog:310"},
      {"5", u"LowLaminate1", "dialog:310"}, {"2", u"LowLaminate", "nothing"},  {"3", u"LowSupplies", "nothing"},
  };
  // Each prompt appears only for its own supply's status: status 2 opens LowRibbon but not
  // LowLaminate, while 3, 4 and 5 open LowFilm, LowLaminate and LowLaminate1.
  for (const CASE &c : cases) {
    std::u16string line = std::u16string(u"-p\"Plain Printer\" -f") + c.function;
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    Store(kPlain, u"PrinterStatus", c.status);
    EXPECT_EQ(Shown(line), c.shown);
  }
}

// The guard name followed by the upper-cased command line marks a running toolbox. A second start
// with the same line in any case ends without a window, while a different function on the same
// printer still opens.
TEST_F(DispatchTest, ASecondToolboxWithTheSameCommandLineEndsAtOnce) {
  // The first toolbox holds the instance of its (upper-cased) command line.
  std::u16string text(TOOLBOX_INSTANCE_GUARD);
  text += u"-P\"CARD PRINTER\" -FTOOLBOX";
  // first stays in scope until the test ends, across both Shown calls.
  CBrekUtilApp first;
  ASSERT_TRUE(first.IsFirstInstance(text.c_str()));
  EXPECT_EQ(Shown(u"-p\"Card Printer\" -fToolBox"), "nothing");
  EXPECT_EQ(Shown(u"-p\"Card Printer\" -fClean"), "sheet:Clean Printer");
}

// With no help file registered, the sheet hides both Apply and Help. The tabs come in a fixed
// order, each with its own template.
TEST_F(DispatchTest, TheTabDialogHasFiveTabsAndNoApplyOrHelpWithoutAHelpFile) {
  std::vector<PropSheetPageInfo> pages;
  bool applyVisible = true, helpVisible = true;
  std::u16string caption;
  // The first call lands on the sheet itself, so h is the sheet window and its caption is expected
  // to be the printer's name.
  UserScriptCall([&](HWND h) {
    pages = PropSheetPages(h);
    applyVisible = IsWindowVisible(GetDlgItem(h, ID_APPLY_NOW));
    helpVisible = IsWindowVisible(GetDlgItem(h, IDHELP));
    WCHAR text[64] = {};
    GetWindowTextW(h, text, 64);
    caption = text;
    toolbox_test::DrawPicture(h, "sheet");
  });
  const char *names[] = {"configuration", "calibrate_film", "calibrate_ribbon", "clean", "advanced_settings"};
  // A property sheet page gets its window only when first shown, so each tab is chosen before its
  // picture is drawn.
  for (int i = 0; i < 5; ++i) {
    PropSheetScriptChoosePage(i);
    // i is captured by value, because the lambda runs later inside Run, after the loop has
    // finished.
    UserScriptCall([&, i](HWND h) { toolbox_test::DrawPicture(PropSheetPages(h)[static_cast<size_t>(i)].hwnd, names[i]); });
  }
  // Cancel ends the sheet so that Run returns.
  PropSheetScriptCancel();
  Run(u"-p\"Card Printer\" -fToolBox");
  std::vector<std::u16string> titles;
  std::vector<int> templates;
  for (const PropSheetPageInfo &p : pages) {
    titles.push_back(p.title);
    templates.push_back(p.templateId);
  }
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Configuration", u"Calibrate Film", u"Calibrate Ribbon", u"Clean Printer",
                                                 u"Advanced Settings"}));
  EXPECT_EQ(templates, (std::vector<int>{IDD_DEVICE_OPTIONS, IDD_CALIBRATE_FILM, IDD_CALIBRATE_RIBBON, IDD_CLEAN,
                                         IDD_EE_SETTINGS}));
  EXPECT_EQ(caption, kPrinter);
  EXPECT_FALSE(applyVisible);
  EXPECT_FALSE(helpVisible);
}

}  // namespace

namespace {

using namespace platform;

// Help tests register a help file first, since without one the Help button stays hidden.
class HelpTest : public toolbox_test::ToolboxTest {
 protected:
  // An ASSERT inside this void helper only returns from the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test.
  static void InstallHelpFile(const char16_t *path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brelk Electronics, Inc\\Drivers\\Card Driver", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::u16string text(path);
    // The byte size counts the terminating null: a 30-unit path gives (30 + 1) * 2 = 62 bytes.
    RegSetValueExW(key, u"HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
};

// Help on the first tab and then on tab 3 starts the help viewer twice. The two command lines
// differ in the map id, 150 and then 154.
TEST_F(HelpTest, HelpOpensTheActivePagesTopicWithTheViewerByItsFullPath) {
  ASSERT_NO_FATAL_FAILURE(InstallHelpFile(u"C:\\Program Files\\Card\\card help.chm"));
  bool helpVisible = false;
  // The call lands on the sheet once, before either help click.
  UserScriptCall([&](HWND h) { helpVisible = IsWindowVisible(GetDlgItem(h, IDHELP)); });
  PropSheetScriptHelp();
  PropSheetScriptChoosePage(3);
  PropSheetScriptHelp();
  PropSheetScriptCancel();
  Run(u"-p\"Card Printer\" -fToolBox");
  EXPECT_TRUE(helpVisible);
  std::vector<PROCESS_START> starts = ProcessStarts();
  ASSERT_EQ(starts.size(), 2u);
  // The viewer is expected by its full path under the system directory, not by a bare name left to
  // a path search.
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(starts[0].application, std::u16string(system) + u"\\Hh.exe");
  EXPECT_TRUE(starts[0].shell);
  // The help file's path holds spaces, so it must appear quoted after the map id.
  EXPECT_NE(starts[0].commandLine.find(u"-MapID 150 \"C:\\Program Files\\Card\\card help.chm\""), std::u16string::npos)
      << std::string(starts[0].commandLine.begin(), starts[0].commandLine.end());
  EXPECT_NE(starts[1].commandLine.find(u"-MapID 154 "), std::u16string::npos);
}

}  // namespace
