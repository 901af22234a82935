// The status dialog of an error code: its texts, its own refresh and its buttons.
#include <gtest/gtest.h>

#include "brekmon_dlg.h"
#include "monitor_fixture.h"
#include "resource.h"

namespace {

using monitor_test::kPlain;
using monitor_test::kPlainW;
using namespace platform;

// Built on the virtual clock, so each dialog's refresh timer fires only while the scripted user
// leaves the dialog waiting, however slowly the test itself runs.
class StatusDialogTest : public monitor_test::DialogTest {};

// Each row gives the three texts expected for one code; 421 shares the texts of 5, so a code
// without its own texts can still get the general-error fallback.
TEST_F(StatusDialogTest, TextsOfTheCodeAndTheFallback) {
  struct CASE {
    const char *code;
    const char16_t *title, *description, *remedy;
  } cases[] = {
      {"43", u"Ribbon Out", u"The Print Ribbon installed in the printer is empty.",
       u"Install a new Print Ribbon and press the Resume button located on the Printer's LCD display to continue "
       u"printing. To cancel the print, press the Cancel Print button from the Driver's display dialog and the Cancel "
       u"button located on the Printer's LCD display."},
      {"5", u"General Error", u"A general Printer error has occurred.", u"Press retry on printer or click on Cancel Print."},
      {"100", u"Invalid Password", u"The Password entered is not a valid password.",
       u"Press OK to enter another password. To cancel, press the Cancel Print button."},
      {"21", u"Card Jam", u"A Card has become jammed in the Printer.",
       u"Open the Printer\u2019s Cover, clear any cards in the printer by using the Forward and/or Reverse buttons on "
       u"the printer.  Close the Printer\u2019s Cover.  Press the Cancel Print button from the Driver\u2019s display "
       u"dialog or the Cancel button on the Printer to cancel printing."},
      {"421", u"General Error", u"A general Printer error has occurred.", u"Press retry on printer or click on Cancel Print."},
  };
  // Stored once for every case; each dialog shows this device error in its own control, apart from
  // the code being shown.
  Store(kPlainW, u"DeviceError", "3");
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.code);
    // Clears the script and the record of dialogs, so the single dialog counted below belongs to
    // this case alone.
    UserReset();
    CPrinterInfo info(kPlain, TRUE);
    CBrekMonDlg dialog(&info, 0, TRUE);
    // Queued before ShowStatus, which blocks in the modal dialog; the checks run while it is open,
    // and only then does the OK click close it.
    UserScriptCall(
        [&](HWND h) {
          EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_TITLE), c.title);
          EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_DESCRIPTION), c.description);
          EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_REMEDY), c.remedy);
          EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_DEVICE_ERROR), u"3");
          WCHAR caption[64] = {};
          GetWindowTextW(h, caption, 64);
          EXPECT_EQ(std::u16string(caption), kPlainW);
          EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDCANCEL), u"&Cancel Print");
          // No help file is installed.
          EXPECT_FALSE(UserControlEnabled(IDD_BREKMON_DIALOG, IDC_HELP_BUTTON));
          // The title stands out in a bold font of its own.
          HFONT title = reinterpret_cast<HFONT>(SendDlgItemMessageW(h, IDC_TITLE, WM_GETFONT, 0, 0));
          HFONT body = reinterpret_cast<HFONT>(SendDlgItemMessageW(h, IDC_REMEDY, WM_GETFONT, 0, 0));
          EXPECT_NE(title, body);
          LOGFONTW lf{};
          // GetObjectW returns the bytes it copied, so anything short of a whole LOGFONTW fails
          // here before its fields are read.
          ASSERT_EQ(GetObjectW(title, sizeof(lf), &lf), (int)sizeof(lf));
          EXPECT_EQ(lf.lfWeight, FW_BOLD);
          EXPECT_EQ(lf.lfHeight, 20);
        },
        IDD_BREKMON_DIALOG);
    UserScriptClick(IDOK, IDD_BREKMON_DIALOG);
    CStatusString status(c.code);
    // ShowStatus returns the button that ended the dialog, and the code it showed becomes the last
    // code.
    EXPECT_EQ(dialog.ShowStatus(status), IDOK);
    EXPECT_STREQ(dialog.GetLastCode().GetString(), c.code);
    ASSERT_EQ(UserDialogs().size(), 1u);
    EXPECT_FALSE(UserDialogs()[0].endedIdle);
  }
}

// These codes have no texts: ShowStatus opens nothing, returns IDCANCEL and leaves the last code
// empty, so the next poll treats the code as new.
TEST_F(StatusDialogTest, CodesWithoutTextsShowNothingAndAreNotRemembered) {
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonDlg dialog(&info, 0, TRUE);
  for (const char *code : {"26", "52", "abc"}) {
    CStatusString status(code);
    EXPECT_EQ(dialog.ShowStatus(status), IDCANCEL) << code;
  }
  EXPECT_TRUE(dialog.GetLastCode().IsEmpty());
  EXPECT_TRUE(UserDialogs().empty());
}

TEST_F(StatusDialogTest, TheDialogClosesItselfWhenTheCodeChanges) {
  DWORD mine = OpenJob(u"\\\\DESK");
  Store(kPlainW, u"PrinterError", "43");
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonDlg dialog(&info, static_cast<int>(mine), TRUE);
  // Nine seconds of virtual time pass with the dialog open; every refresh in them still reads 43,
  // so the dialog stays up.
  UserScriptWait(9000);  // four refreshes that still read 43
  // Changing the stored code while the dialog is open makes the next refresh close it with IDOK
  // and clear the last code, with no click from the user.
  UserScriptCall([&](HWND h) {
    EXPECT_TRUE(IsWindow(h));
    Store(kPlainW, u"PrinterError", "1");
  });
  // Nothing more from the user: the next refresh closes the dialog.
  CStatusString status("43");
  EXPECT_EQ(dialog.ShowStatus(status), IDOK);
  EXPECT_TRUE(dialog.GetLastCode().IsEmpty());
  ASSERT_EQ(UserDialogs().size(), 1u);
  EXPECT_FALSE(UserDialogs()[0].endedIdle);
}

TEST_F(StatusDialogTest, CancelPrintEndsTheDialogAndCancelsTheJob) {
  DWORD mine = OpenJob(u"\\\\DESK");
  Store(kPlainW, u"PrinterError", "21");
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonDlg dialog(&info, static_cast<int>(mine), TRUE);
  SpoolerResetCallCounts();
  // IDCANCEL is the Cancel Print button; pressing it both ends the dialog and sends one SetJobW
  // for the job.
  UserScriptClick(IDCANCEL, IDD_BREKMON_DIALOG);
  CStatusString status("21");
  EXPECT_EQ(dialog.ShowStatus(status), IDCANCEL);
  EXPECT_EQ(SpoolerCallCount("SetJobW"), 1u);
  // The owner's cancel takes effect: the job is being deleted.
  HANDLE h = nullptr;
  // The fixture still holds the job's handle open, so the cancelled job stays in the queue with
  // its deleting flag set and GetJobW can still read it.
  ASSERT_TRUE(OpenPrinterW(kPlainW, &h, nullptr));
  BYTE buffer[1024];
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(h, mine, 1, buffer, sizeof(buffer), &needed));
  EXPECT_NE(reinterpret_cast<JOB_INFO_1W *>(buffer)->Status & JOB_STATUS_DELETING, 0u);
  ClosePrinter(h);
}

TEST_F(StatusDialogTest, TheTableAnswersEveryCodeFromItsLastMatchingRow) {
  CStatusString reading;
  int title = -1, description = -1, remedy = -1, help = -1;
  // Lookup fills the four indices from the table; an unknown code like 12345 still gets indices,
  // so no code is left without an answer.
  reading.Lookup(135, &title, &description, &remedy, &help);
  EXPECT_EQ(title, 130);
  EXPECT_EQ(help, 300);
  reading.Lookup(4, &title, &description, &remedy, &help);
  EXPECT_EQ(title, 0);
  EXPECT_EQ(description, 200);
  reading.Lookup(12345, &title, &description, &remedy, &help);
  EXPECT_EQ(title, 0);
  EXPECT_EQ(help, 200);
  // The row count is fixed here, so adding or removing a table row fails this test until it is
  // updated.
  EXPECT_EQ(STATUS_TEXT_ROWS, 54u);
  struct CASE {
    const char *text;
    BOOL error;
  } cases[] = {{"1", FALSE}, {"", FALSE}, {"ready", FALSE}, {"100", TRUE}, {"0", TRUE}, {"43;", TRUE}, {"-1", TRUE}};
  for (const CASE &c : cases) {
    CStatusString s(c.text);
    EXPECT_EQ(s.IsError(), c.error) << c.text;
  }
}

}  // namespace
