// The maintenance pages: calibration and cleaning send their packet as a RAW job that
// the printer takes; cleaning restarts the reminder's count; the message dialogs.
#include <gtest/gtest.h>

#include "message_dlgs.h"
#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPrinter;

class MaintenanceTest : public toolbox_test::ToolboxTest {};

TEST_F(MaintenanceTest, CalibrateAndCleanSendTheirPacketsAsRawJobs) {
  struct CASE {
    int page;
    int button;
    uint32_t command, subCommand;
  } cases[] = {
      {1, IDC_CALIBRATE, 20, 4},  // film
      {2, IDC_CALIBRATE, 17, 0},  // ribbon
      {3, IDC_CLEAN, 20, 8},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.page);
    printer->ClearEvents();
    UserReset();
    PropSheetScriptChoosePage(c.page);
    UserScriptClick(c.button);
    PropSheetScriptCancel();
    Run(u"-p\"Card Printer\" -fToolBox");
    // The spooler despools a RAW job through the port when its document ends, on the
    // sending thread: the printer holds the packet once the button's job is sent.
    ASSERT_EQ(Commands(c.command, c.subCommand).size(), 1u);
    // The stored packet whole, as the printer took it: 40 bytes, its command and
    // sub-command, no arguments and no payload. (The spooler keeps no copy of a job it
    // despooled through a port.)
    printersim::Event taken = Commands(c.command, c.subCommand)[0];
    EXPECT_EQ(taken.bytes, 40u);
    EXPECT_EQ(taken.arg1, 0u);
    EXPECT_TRUE(taken.payload.empty());
  }
  // The cleaning started here restarts the reminder's count.
  EXPECT_EQ(ToolboxGetProfileString(kPrinter, u"RemindCount", u"?"), CString(u"0"));
  EXPECT_EQ(ToolboxGetProfileString(kPrinter, u"CleanCount", u"?"), CString(u"0"));
}

TEST_F(MaintenanceTest, CleaningAnUnreachablePrinterStillRestartsTheCountAndSaysSo) {
  ToolboxWriteProfileString(u"No Printer", u"RemindCount", u"1234");
  std::u16string message;
  bool sheetOpen = false;
  UserScriptClick(IDC_CLEAN);
  UserScriptCall([&](HWND) { message = UserControlText(IDD_SET_ERROR, IDC_TEXT2); }, IDD_SET_ERROR);
  UserScriptClick(IDOK, IDD_SET_ERROR);
  UserScriptCall([&](HWND) { sheetOpen = PropSheetFind() != nullptr; });
  PropSheetScriptCancel();
  Run(u"-p\"No Printer\" -fClean");
  EXPECT_EQ(message, u"Unable to communicate with printer.\n\nVerify the printer is connected and you have the proper "
                     u"permissions to communicate with this printer.");
  EXPECT_TRUE(sheetOpen);
  EXPECT_EQ(ToolboxGetProfileString(u"No Printer", u"RemindCount", u"?"), CString(u"0"));
  EXPECT_EQ(ToolboxGetProfileString(u"No Printer", u"CleanCount", u"?"), CString(u"0"));
}

TEST_F(MaintenanceTest, MessageDialogs) {
  struct CASE {
    UINT id;
    const char16_t *text;
  } cases[] = {
      {IDS_WRITE_FAILED, u"Unable to read settings from the printer.\n\nVerify the printer is connected and that the "
                         u"printer model matches the printer driver."},
      {9999, u""},
  };
  for (const CASE &c : cases) {
    std::u16string shown = u"?";
    UserScriptCall([&](HWND h) {
      shown = UserControlText(IDD_SET_ERROR, IDC_TEXT2);
      toolbox_test::DrawPicture(h, "set_error");
    });
    UserScriptClick(IDOK);
    CSetErrorDlg error(c.id);
    EXPECT_EQ(error.DoModal(), IDOK);
    EXPECT_EQ(shown, c.text);
  }
  UserScriptCall([](HWND h) { toolbox_test::DrawPicture(h, "set_verify"); });
  UserScriptClick(IDOK);
  UserScriptClick(IDCANCEL);
  UserScriptClose();
  for (INT_PTR expected : {IDOK, IDCANCEL, IDCANCEL}) {
    CSetVerify verify;
    EXPECT_EQ(verify.DoModal(), expected);
  }
}

}  // namespace
