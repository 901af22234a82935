// The printer's names and driver directory, the registry paths, and the supply
// queries and fields.
#include <gtest/gtest.h>
#include <winreg.h>

#include <cstring>
#include <string>

#include "devmode_fixture.h"
#include "platform/path.h"
#include "platform/registry_test.h"
#include "prnpaths.h"
#include "supply.h"

namespace {

class PrinterPaths : public BarePrinterTest {
 protected:
  // The registry is reset before and after each test, so keys written by one test are not seen by
  // the next.
  void SetUp() override {
    BarePrinterTest::SetUp();
    platform::RegistryReset();
  }
  void TearDown() override {
    platform::RegistryReset();
    BarePrinterTest::TearDown();
  }
  // Writes a REG_SZ value under HKEY_LOCAL_MACHINE. The byte count includes the terminator: (size
  // + 1) * sizeof(WCHAR).
  static void SetRegistry(const std::u16string &key, LPCWSTR value, const std::u16string &text) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(hKey, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             (DWORD)((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
  }
  // Writes the text as REG_BINARY printer data without a terminator, so readers get exactly
  // text.size() bytes.
  void Store(LPCWSTR value, const std::string &text) {
    ASSERT_EQ(SetPrinterDataW(printer_, value, REG_BINARY, reinterpret_cast<const BYTE *>(text.data()),
                              (DWORD)text.size()),
              (DWORD)ERROR_SUCCESS);
  }
};

TEST_F(PrinterPaths, NamesAndDirectoryWithinTheirLimits) {
  WCHAR text[300] = {};
  // The buffer size is counted in characters.
  ASSERT_TRUE(PrnGetPrinterName(printer_, text, 300));
  EXPECT_EQ(std::u16string(text), kTestPrinter);
  EXPECT_FALSE(PrnGetPrinterName(printer_, text, 12));  // "Card Printer" needs 13 with its terminator
  EXPECT_TRUE(PrnGetPrinterName(printer_, text, 13));
  ASSERT_TRUE(PrnGetDriverNameByName(kTestPrinter, text, 300));
  EXPECT_EQ(std::u16string(text), kTestDriver);
  EXPECT_FALSE(PrnGetDriverNameByName(u"No Such Printer", text, 300));
  ASSERT_TRUE(PrnGetDriverDirectory(kTestPrinter, text, 300));
  std::u16string directory(text);
  ASSERT_FALSE(directory.empty());
  // The directory is returned without a trailing backslash, so callers append "\\" and a file
  // name.
  EXPECT_NE(directory.back(), u'\\');
  EXPECT_EQ(platform::PathToHost(directory + u"\\VORENGR.so"), platform::BinDirectory() + "/VORENGR.so");
}

TEST_F(PrinterPaths, ProgramPathsAndHelpFileFromTheMakersKeys) {
  const std::u16string config = u"Software\\Brelk Electronics, Inc\\Printing System Config\\";
  // The diagnostic path lives under a fixed subkey, while the status monitor path lives under a
  // subkey named after the printer's driver.
  SetRegistry(config + u"Diagnostics", u"DiagnosticExe", u"C:\\Tools\\diag.exe");
  SetRegistry(config + kTestDriver, u"StatusMonExe", u"C:\\Tools\\mon.exe");
  WCHAR path[MAX_PATH] = {};
  // Unlike the name functions, the buffer size here is given in bytes.
  ASSERT_TRUE(RegGetProgramPath(PROGRAM_DIAGNOSTIC, kTestPrinter, path, sizeof(path)));
  EXPECT_EQ(std::u16string(path), u"C:\\Tools\\diag.exe");
  ASSERT_TRUE(RegGetProgramPath(PROGRAM_STATUSMON, kTestPrinter, path, sizeof(path)));
  EXPECT_EQ(std::u16string(path), u"C:\\Tools\\mon.exe");
  // Calibrate has no value written, and 3 is not a known program, so both fail.
  EXPECT_FALSE(RegGetProgramPath(PROGRAM_CALIBRATE, kTestPrinter, path, sizeof(path)));
  EXPECT_FALSE(RegGetProgramPath(3, kTestPrinter, path, sizeof(path)));
  // 8 bytes cannot hold the 17-character path and its terminator, so the call fails instead of
  // cutting the path.
  EXPECT_FALSE(RegGetProgramPath(PROGRAM_DIAGNOSTIC, kTestPrinter, path, 8));  // does not fit

  const std::u16string drivers = std::u16string(u"Software\\Brelk Electronics, Inc\\Drivers\\") + kTestDriver;
  EXPECT_FALSE(RegGetHelpFile(kTestPrinter, path));
  // 260 bytes: 129 characters and the terminator fit, 130 do not.
  for (size_t length : {129u, 130u, 140u}) {
    std::u16string file(length, u'h');
    SetRegistry(drivers, u"HelpFile", file);
    WCHAR help[130];
    // Filling with 0xAB shows that the returned name carries its own terminator.
    std::memset(help, 0xAB, sizeof(help));
    EXPECT_EQ(RegGetHelpFile(kTestPrinter, help), length <= 129 ? TRUE : FALSE) << length;
    if (length <= 129) {
      EXPECT_EQ(std::u16string(help), file);
    }
  }
}

TEST_F(PrinterPaths, SupplyQueriesByMode) {
  char reply[SUPPLY_REPLY_BYTES];
  DWORD got = 99;
  Store(u"RibbonInfo", "PartNumber=800-123;Type=2;PercentRemaining=57;");
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_USER), 2);
  EXPECT_EQ(std::string(reply), "PartNumber=800-123;Type=2;PercentRemaining=57;");
  // 46 is the length of the stored text without a terminator.
  EXPECT_EQ(got, 46u);
  // 1 shows the read went through the full-access open. The user mode above returns 2.
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_ADMIN_OR_USER), 1);
  // Without full access the second mode reads with default access and the fresh mode refuses.
  platform::SpoolerSetFullAccessAllowed(false);
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_ADMIN_OR_USER), 2);
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_FRESH), -1);
  // A refused fresh query also sets the byte count to 0.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_USER), 2);
  platform::SpoolerSetFullAccessAllowed(true);
  // The fresh mode drops the stored answer first; with no language monitor to ask, nothing is read.
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_FRESH), 0);
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"RibbonInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_USER), 0);
  // A mode-2 read that opens for administration but finds nothing does not try again.
  EXPECT_EQ(SupplyInfoQuery(kTestPrinter, u"FilmInfo", reply, sizeof(reply), &got, SUPPLY_QUERY_ADMIN_OR_USER), 0);
  // A reply that leaves no room for the terminator is no reply.
  Store(u"LaminateInfo_1", std::string(SUPPLY_REPLY_BYTES, 'x'));
  // The laminate value name is LaminateInfo_ followed by the index. Index 2 has nothing stored, so
  // it reads 0.
  EXPECT_EQ(LaminateInfoQuery(kTestPrinter, 1, reply, sizeof(reply), SUPPLY_QUERY_USER), 0);
  Store(u"LaminateInfo_1", "Type=1;");
  EXPECT_EQ(LaminateInfoQuery(kTestPrinter, 1, reply, sizeof(reply), SUPPLY_QUERY_USER), 2);
  EXPECT_EQ(LaminateInfoQuery(kTestPrinter, 2, reply, sizeof(reply), SUPPLY_QUERY_USER), 0);
}

TEST(SupplyFields, KeysValuesAndNumbers) {
  // The fields are separated by ';', but "Type=2,Material=010" joins two fields with a comma. The
  // value of PercentRemaining is empty and ends the text.
  const char *reply = "PartNumber=800-123-A;OEMPartNumber=77;Grade=+0x12;Type=2,Material=010;PercentRemaining=";
  struct CASE {
    int field;
    const char *text;  // nullptr: not found
    LONG number;
  } cases[] = {
      {SUPPLY_FIELD_PART_NUMBER, "800-123", 800},  // the digits "800-123-" read as 800
      {SUPPLY_FIELD_OEM_PART_NUMBER, "77", 77},
      {SUPPLY_FIELD_GRADE, "+0x12", 10},  // only "+012" remains: octal
      {9, "2", 2},                         // the film's Type
      {15, "2", 2},                        // the laminate's Type
      {SUPPLY_FIELD_MATERIAL, "010", 8},
      {SUPPLY_FIELD_PERCENT_REMAINING, "", 0},
      {18, nullptr, 0},
      {-1, nullptr, 0},
  };
  for (const CASE &c : cases) {
    char text[SUPPLY_FIELD_CCH] = "unchanged";
    LONG number = -7;
    BOOL found = SupplyInfoGetField(c.field, reply, &number, text);
    ASSERT_EQ(found, c.text != nullptr ? TRUE : FALSE) << c.field;
    // When nothing is found, the outputs are not checked.
    if (!found) continue;
    EXPECT_STREQ(text, c.text) << c.field;
    EXPECT_EQ(number, c.number) << c.field;
  }
  char text[SUPPLY_FIELD_CCH];
  // The number pointer may be null, and the text is still filled. For this reply it holds "800".
  EXPECT_TRUE(SupplyInfoGetField(SUPPLY_FIELD_PART_NUMBER, "PartNumber=800-123;", nullptr, text));
  EXPECT_STREQ(text, "800");
  EXPECT_FALSE(SupplyInfoGetField(SUPPLY_FIELD_TYPE, "Type", nullptr, text));  // no "="
  EXPECT_FALSE(SupplyInfoGetField(SUPPLY_FIELD_TYPE, ("Type=" + std::string(40, '1')).c_str(), nullptr, text));
  // A value of 31 characters is accepted, while 32 or 40 are refused rather than cut.
  EXPECT_TRUE(SupplyInfoGetField(SUPPLY_FIELD_TYPE, ("Type=" + std::string(31, '1')).c_str(), nullptr, text));
  EXPECT_FALSE(SupplyInfoGetField(SUPPLY_FIELD_TYPE, ("Type=" + std::string(32, '1')).c_str(), nullptr, text));
}

}  // namespace
