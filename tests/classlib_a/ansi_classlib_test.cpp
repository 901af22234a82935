// The class library as the status monitor builds it, with 8-bit text in the ANSI code
// page: names outside ASCII reach the spooler and come back unchanged, and the
// instance name writes 8-bit codes as signed numbers.
#include <gtest/gtest.h>

#include <string>

#include "app.h"
#include "classlib/classlib_fixture.h"
#include "printer.h"
#include "printer_info.h"

using namespace classlib_test;

namespace {

// TCHAR is one byte here, so CPrinter and CBrekUtilApp take char strings and the literals below
// pass as LPCSTR.
static_assert(sizeof(TCHAR) == 1, "this program tests the 8-bit build");

class AnsiPrinter : public PrinterTest {
 protected:
  void SetUp() override {
    PrinterTest::SetUp();
    platform::SpoolerDriverSetup driver;
    driver.name = u"Pilote Caf\u00e9";
    driver.driverPath = u"C:\\Drivers\\x64\\VORENGR.DLL";
    driver.helpFile = u"C:\\Drivers\\x64\\Aide\\VORENUI.HLP";
    ASSERT_TRUE(platform::SpoolerAddDriver(driver));
    // The spooler is given UTF-16 names, but the test then reaches the same driver and printer
    // through 8-bit literals. Each name must therefore convert through the code page in both
    // directions.
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Imprimante \u00e9t\u00e9 \u20ac", u"Pilote Caf\u00e9", nullptr, u"FILE:"));
  }
  // "Imprimante été €" in Windows-1252.
  static constexpr char kName[] = "Imprimante \xE9t\xE9 \x80";
};

TEST_F(AnsiPrinter, NamesAndDataThroughTheAnsiCalls) {
  CPrinter printer(kName);
  LPCSTR driver = printer.GetDriverName();
  ASSERT_NE(driver, nullptr);
  EXPECT_STREQ(driver, "Pilote Caf\xE9");
  // 15 is the length of "PrinterError=0;" without its terminator, so the stored value holds no
  // trailing zero.
  ASSERT_TRUE(printer.SetPrinterData("Monitoring", reinterpret_cast<const BYTE *>("PrinterError=0;"), 15));
  EXPECT_EQ(Stored(u"Imprimante \u00e9t\u00e9 \u20ac", u"Monitoring"), "PrinterError=0;");
  LPSTR text = printer.GetPrinterData("Monitoring", FALSE, FALSE);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "PrinterError=0;");
  TSTRING help;
  ASSERT_TRUE(printer.GetHelpFile(help, nullptr));
  // The driver was given ...\x64\Aide\VORENUI.HLP, and the help file read back is VORENUI.chm
  // directly under x64.
  EXPECT_EQ(help, "C:\\Drivers\\x64\\VORENUI.chm");
  // The zero and 0xFF bytes check that the raw job is passed on byte for byte, not as text.
  const BYTE job[] = {1, 2, 3, 0, 0xFF};
  ASSERT_TRUE(printer.SendRawJob(job, sizeof(job)));
  auto docs = platform::SpoolerTakeDocuments(u"Imprimante \u00e9t\u00e9 \u20ac");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].document, u"Support Services");
  EXPECT_EQ(docs[0].data, std::vector<BYTE>(job, job + sizeof(job)));

  CPrinterInfo info(kName, TRUE);
  BOOL on = TRUE;
  ASSERT_TRUE(info.GetMonitoring(&on, MONITORING_PRINTER_ERROR));
  // on starts TRUE, so FALSE shows that GetMonitoring wrote it. The Monitoring value set above has
  // PrinterError=0.
  EXPECT_FALSE(on);
  EXPECT_EQ(CPrinter("No Such Printer").GetDriverName(), nullptr);
}

TEST(AnsiInstanceName, EightBitCodesAreSigned) {
  EXPECT_EQ(std::string(CBrekUtilApp::InstanceMutexName("AB").GetString()), "6665");
  // Characters come out last first, as signed decimals. "AB" gives 66 then 65, and 0xDC read as a
  // signed char is 220 - 256 = -36, written after the 65 of "A".
  EXPECT_EQ(std::string(CBrekUtilApp::InstanceMutexName("\xDC" "A").GetString()), "65-36");
}

}  // namespace
