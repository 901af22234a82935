/*
 * Tests the printer class: reading printer data with and without refresh, the read-buffer
 * threshold, writing and deleting values, raw jobs to the spool and through the monitor, and
 * help-file lookup. Printer-data reads are checked against the spooler's call counter and stored
 * values. Help lookup prefers a registry HelpFile value under a maker key. Otherwise it takes the
 * driver's help file name, places it in the driver's directory and changes its extension to .chm.
 */
#include <printer.h>
#include <printer_info.h>
#include <winreg.h>

#include <cstring>

#include "classlib_fixture.h"

namespace classlib_test {
namespace {

TEST_F(PrinterTest, RefreshReadAsksThePrinterAgain) {
  printer->Update([](printersim::State &s) { s.cardCount = 5; });
  CPrinterInfo fresh(kPrinter, TRUE);
  ASSERT_NE(fresh.GetCardCount(TRUE), nullptr);
  EXPECT_STREQ(fresh.GetCardCount(TRUE), "5");
  printer->Update([](printersim::State &s) { s.cardCount = 9; });
  // Without refresh the kept answer is read; with it the printer is asked again.
  CPrinterInfo kept(kPrinter, FALSE);
  EXPECT_STREQ(kept.GetCardCount(TRUE), "5");
  EXPECT_STREQ(fresh.GetCardCount(FALSE), "5");
  EXPECT_STREQ(fresh.GetCardCount(TRUE), "9");
  EXPECT_EQ(Stored(kPrinter, u"CardCount"), std::string("9\0", 2));
}

TEST_F(PrinterTest, RefreshNeedsFullAccess) {
  printer->Update([](printersim::State &s) { s.cardCount = 5; });
  CPrinterInfo info(kPrinter, TRUE);
  ASSERT_STREQ(info.GetCardCount(TRUE), "5");
  printer->Update([](printersim::State &s) { s.cardCount = 6; });
  platform::SpoolerSetFullAccessAllowed(false);
  // A refresh without full access gives nullptr; the plain read still returns the kept "5".
  EXPECT_EQ(info.GetCardCount(TRUE), nullptr);
  EXPECT_STREQ(info.GetCardCount(FALSE), "5");
}

TEST_F(PrinterTest, ReadsOnceUpTo255BytesAndTwiceAbove) {
  struct CASE {
    size_t size;
    uint64_t calls;
  } cases[] = {{1, 1}, {255, 1}, {256, 2}, {4000, 2}};
  // The value is stored without a NUL, yet comes back NUL-terminated. Up to 255 bytes take one
  // GetPrinterDataW call, and 256 or more take two.
  for (const CASE &c : cases) {
    std::string value(c.size, 'x');
    value.back() = 'y';  // stored without a NUL
    Store(kPlain, u"Blob", value);
    platform::SpoolerResetCallCounts();
    CPrinter p(kPlain);
    LPSTR text = p.GetPrinterData(u"Blob", FALSE, FALSE);
    ASSERT_NE(text, nullptr) << c.size;
    EXPECT_EQ(strlen(text), c.size);
    EXPECT_EQ(std::string(text), value);
    EXPECT_EQ(platform::SpoolerCallCount("GetPrinterDataW"), c.calls) << c.size;
  }
}

TEST_F(PrinterTest, MissingValueReadsAsNull) {
  CPrinter p(kPlain);
  EXPECT_EQ(p.GetPrinterData(u"Nothing", FALSE, FALSE), nullptr);
  // An unknown printer reads as nullptr, like a missing value.
  CPrinter none(u"No Such Printer");
  EXPECT_EQ(none.GetPrinterData(u"Nothing", FALSE, FALSE), nullptr);
}

TEST_F(PrinterTest, SetPrinterDataWritesBytesAndLengthZeroDeletes) {
  CPrinter p(kPlain);
  const char text[] = "LowRibbon=1;";
  ASSERT_TRUE(p.SetPrinterData(u"Monitoring", reinterpret_cast<const BYTE *>(text), 12));
  EXPECT_EQ(Stored(kPlain, u"Monitoring"), "LowRibbon=1;");
  // Length 0 deletes the value even though bytes are passed. Deleting again fails. Without full
  // access, writes fail and nothing is stored.
  EXPECT_TRUE(p.SetPrinterData(u"Monitoring", reinterpret_cast<const BYTE *>(text), 0));
  EXPECT_EQ(Stored(kPlain, u"Monitoring"), "<absent>");
  EXPECT_FALSE(p.SetPrinterData(u"Monitoring", nullptr, 0));  // nothing left to delete
  platform::SpoolerSetFullAccessAllowed(false);
  EXPECT_FALSE(p.SetPrinterData(u"Monitoring", reinterpret_cast<const BYTE *>(text), 12));
  EXPECT_EQ(Stored(kPlain, u"Monitoring"), "<absent>");
}

TEST_F(PrinterTest, SendRawJobWritesOneSupportServicesJob) {
  std::vector<BYTE> bytes(3000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<BYTE>(i * 7);
  CPrinter p(kPlain);
  ASSERT_TRUE(p.SendRawJob(bytes.data(), static_cast<DWORD>(bytes.size())));
  auto docs = platform::SpoolerTakeDocuments(kPlain);
  ASSERT_EQ(docs.size(), 1u);
  // One RAW job named "Support Services" holds all 3000 bytes unchanged; a failing spooler write
  // makes SendRawJob FALSE.
  EXPECT_EQ(docs[0].document, u"Support Services");
  EXPECT_EQ(docs[0].datatype, u"RAW");
  EXPECT_EQ(docs[0].data, bytes);

  platform::SpoolerFailWrites(kPlain, 0, ERROR_WRITE_FAULT);
  EXPECT_FALSE(p.SendRawJob(bytes.data(), 10));
}

TEST_F(PrinterTest, SendRawJobReachesThePrinterThroughTheMonitor) {
  std::vector<uint8_t> clean = printersim::MakeCommandPacket(17, 0, 0, 0, nullptr, 0);
  CPrinter p(kPrinter);
  ASSERT_TRUE(p.SendRawJob(clean.data(), static_cast<DWORD>(clean.size())));
  // The language monitor hands a job's command packets to the printer one by one.
  EXPECT_EQ(Commands(17, 0), 1u);
}

class HelpFileTest : public PrinterTest {
 protected:
  // Adds a driver whose help file lies in a Help subdirectory, and a printer using it, on top of
  // the fixture's printers.
  void SetUp() override {
    PrinterTest::SetUp();
    platform::SpoolerDriverSetup driver;
    driver.name = u"Help Driver";
    driver.driverPath = u"C:\\Drivers\\x64\\VORENGR.DLL";
    driver.helpFile = u"C:\\Drivers\\x64\\Help\\VORENUI.HLP";
    ASSERT_TRUE(platform::SpoolerAddDriver(driver));
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Help Printer", u"Help Driver"));
  }
  static void SetHelpValue(const char16_t *maker, const char16_t *value) {
    std::u16string key = std::u16string(u"Software\\") + maker + u"\\Drivers\\Help Driver";
    HKEY hk = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hk, nullptr),
              ERROR_SUCCESS);
    std::u16string v(value);
    // REG_SZ size is in bytes: two per char16_t, NUL included.
    ASSERT_EQ(RegSetValueExW(hk, u"HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                             static_cast<DWORD>((v.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(hk);
  }
};

TEST_F(HelpFileTest, RegistryValueWins) {
  SetHelpValue(u"Brelk Electronics, Inc", u"D:\\Manuals\\card.chm");
  CPrinter p(u"Help Printer");
  TSTRING path;
  // nullptr selects the maker key written above. "Other Maker" has no key, so the help file's base
  // name goes into the driver's directory with a .chm extension.
  ASSERT_TRUE(p.GetHelpFile(path, nullptr));
  EXPECT_EQ(path, u"D:\\Manuals\\card.chm");
  // Another maker's key is not the package's.
  ASSERT_TRUE(p.GetHelpFile(path, u"Other Maker"));
  EXPECT_EQ(path, u"C:\\Drivers\\x64\\VORENUI.chm");
}

TEST_F(HelpFileTest, WithoutRegistryValueTheDriversHelpFileAsChm) {
  CPrinter p(u"Help Printer");
  TSTRING path;
  // GetDriverHelpPath already puts the help file's name in the driver's directory, dropping the
  // Help subdirectory; GetHelpFile only changes the extension.
  ASSERT_TRUE(p.GetDriverHelpPath(path));
  EXPECT_EQ(path, u"C:\\Drivers\\x64\\VORENUI.HLP");
  ASSERT_TRUE(p.GetHelpFile(path, nullptr));
  EXPECT_EQ(path, u"C:\\Drivers\\x64\\VORENUI.chm");
  ASSERT_NE(p.GetDriverName(), nullptr);
  EXPECT_EQ(std::u16string(p.GetDriverName()), u"Help Driver");
}

TEST_F(HelpFileTest, DriverWithoutHelpFileFails) {
  CPrinter p(kPlain);
  TSTRING path;
  // The plain driver has no help file. An unknown printer fails too and has no driver name.
  EXPECT_FALSE(p.GetHelpFile(path, nullptr));
  CPrinter none(u"No Such Printer");
  EXPECT_FALSE(none.GetHelpFile(path, nullptr));
  EXPECT_EQ(none.GetDriverName(), nullptr);
}

}  // namespace
}  // namespace classlib_test
