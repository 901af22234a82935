/*
 * Tests reading yes/no flags from the printer's Monitoring and ConfigInfoDriver data strings
 * through GetMonitoringFlag and GetDriverModuleFlag. A case table either stores a value or deletes
 * it, then asks for one numeric key and compares the answer. The rows show that a missing value, a
 * missing key, an out-of-range key, an empty value or a lowercase name all answer yes. Further
 * tests check the 255-character limit with a guard after the read buffer, a 256-character value, a
 * single injected read failure and a null handle.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <string>

#include "flags.h"
#include "devmode_fixture.h"
#include "platform/spooler_test.h"

namespace {

class Flags : public BarePrinterTest {
 protected:
  // The toolbox writes the flag strings as raw bytes, without a terminator.
  void Store(LPCWSTR pValue, const std::string &text) {
    // An ASSERT inside this void helper returns only from the helper, so a failed store does not
    // stop the caller's loop.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetPrinterDataW(printer_, pValue, REG_BINARY, reinterpret_cast<const BYTE *>(text.data()),
                              static_cast<DWORD>(text.size())));
  }
};

enum WHICH { MONITORING, MODULE };

// iKey is passed on unchecked, including 0, 6 and -1, to show that keys outside the known set
// answer yes.
struct FLAG_CASE {
  const char *pszText;  // nullptr: no value
  WHICH which;
  LONG iKey;
  BOOL fExpected;
};

TEST_F(Flags, CaseTable) {
  // Every stored key of this string is read by one row, for keys 1, 4, 5 and 6.
  const std::string kFull = "MagModule=1;LamModule=2;FlipperModule=0;DualHopper=1;";
  // In the Monitoring rows, key 1 reads PrinterError, 2 LowRibbon, 3 LowFilm, 4 LowLaminate and 5
  // CleanPrinter. In the module rows, LamModule=1 answers yes for key 2 only, 2 answers yes for
  // keys 2 and 3, and 0 or an empty value answers yes for neither.
  const FLAG_CASE kCases[] = {
      {nullptr, MONITORING, 1, TRUE},
      {nullptr, MONITORING, 5, TRUE},
      {nullptr, MODULE, 3, TRUE},
      {"PrinterError=0;LowRibbon=1;LowFilm=0;", MONITORING, 1, FALSE},
      {"PrinterError=0;LowRibbon=1;LowFilm=0;", MONITORING, 2, TRUE},
      {"PrinterError=0;LowRibbon=1;LowFilm=0;", MONITORING, 3, FALSE},
      {"PrinterError=0;LowRibbon=1;LowFilm=0;", MONITORING, 4, TRUE},  // key missing
      {"LowLaminate=7;", MONITORING, 4, TRUE},                         // anything but 0 is yes
      {"CleanPrinter=;", MONITORING, 5, TRUE},                         // empty value
      {"CleanPrinter=", MONITORING, 5, TRUE},                          // "=" ends the text
      {"CleanPrinter", MONITORING, 5, TRUE},                           // no "="
      {"CleanPrinter;PrinterError=0", MONITORING, 5, FALSE},           // the next "=" anywhere after the name
      {"cleanprinter=0", MONITORING, 5, TRUE},                         // names are case-sensitive
      {"LowLaminateCount=0;LowLaminate=1;", MONITORING, 4, FALSE},     // found inside a longer name
      {"PrinterError=0;", MONITORING, 0, TRUE},
      {"PrinterError=0;", MONITORING, 6, TRUE},
      {"PrinterError=0;", MONITORING, -1, TRUE},
      {"LamModule=1;", MODULE, 2, TRUE},
      {"LamModule=1;", MODULE, 3, FALSE},
      {"LamModule=2;", MODULE, 2, TRUE},
      {"LamModule=2;", MODULE, 3, TRUE},
      {"LamModule=0;", MODULE, 2, FALSE},
      {"LamModule=0;", MODULE, 3, FALSE},
      {"LamModule=;", MODULE, 3, FALSE},
      {"MagModule=1;", MODULE, 3, TRUE},  // LamModule missing
      {kFull.c_str(), MODULE, 1, TRUE},
      {kFull.c_str(), MODULE, 4, FALSE},
      {kFull.c_str(), MODULE, 5, TRUE},
      {kFull.c_str(), MODULE, 6, TRUE},
  };
  for (const FLAG_CASE &c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.pszText ? c.pszText : "(none)") << " key " << c.iKey);
    LPCWSTR pValue = c.which == MONITORING ? u"Monitoring" : u"ConfigInfoDriver";
    // Each row overwrites the value, and a row with no text deletes it, so the text of an earlier
    // row never leaks into a later one.
    if (c.pszText != nullptr)
      Store(pValue, c.pszText);
    else
      DeletePrinterDataW(printer_, pValue);
    BOOL f = c.which == MONITORING ? GetMonitoringFlag(printer_, c.iKey) : GetDriverModuleFlag(printer_, c.iKey);
    EXPECT_EQ(c.fExpected, f);
  }
}

TEST_F(Flags, LongestValueIsReadWhole) {
  // The 12-character key is padded in front with x to 255 characters, so it sits at the very end
  // and is found only if the whole value is read.
  std::string text = ";LowRibbon=0";
  text.insert(0, PRINTER_TEXT_MAX - text.size(), 'x');
  ASSERT_EQ(255u, text.size());
  Store(u"Monitoring", text);
  EXPECT_FALSE(GetMonitoringFlag(printer_, MONITORING_LOW_RIBBON));

  // The buffer is followed by a guard the read must leave alone.
  struct {
    CHAR sz[PRINTER_TEXT_BUFFER];
    CHAR guard[8];
  } block;
  // 0x5A in the guard bytes reveals any write past sz.
  memset(&block, 0x5A, sizeof(block));
  DWORD cb = 0;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), PrinterReadText(printer_, MONITORING_VALUE, block.sz, &cb));
  // std::string(block.sz) stops at a terminator, so an equal string means the read put one right
  // after the 255 characters, within sz.
  EXPECT_EQ(255u, cb);
  EXPECT_EQ(text, std::string(block.sz));
  for (CHAR g : block.guard) EXPECT_EQ(0x5A, g);
}

TEST_F(Flags, LongerValueReadsAsYes) {
  std::string text = ";LowRibbon=0";
  // One character over the limit, so the whole value is refused even though the key would read 0.
  text.insert(0, 256 - text.size(), 'x');
  Store(u"Monitoring", text);
  EXPECT_TRUE(GetMonitoringFlag(printer_, MONITORING_LOW_RIBBON));
  CHAR sz[PRINTER_TEXT_BUFFER];
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), PrinterReadText(printer_, MONITORING_VALUE, sz, nullptr));
  // When the value is too long, the buffer is left as an empty string.
  EXPECT_EQ(0, sz[0]);
}

TEST_F(Flags, ReadFailureReadsAsYes) {
  Store(u"ConfigInfoDriver", "FlipperModule=0;");
  EXPECT_FALSE(GetDriverModuleFlag(printer_, MODULE_FLIPPER));
  // Only the next read of ConfigInfoDriver fails, so the answers go from no, to yes on the failed
  // read, back to no.
  platform::SpoolerFailReads(kTestPrinter, u"PrinterDriverData", u"ConfigInfoDriver", 1, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(GetDriverModuleFlag(printer_, MODULE_FLIPPER));
  EXPECT_FALSE(GetDriverModuleFlag(printer_, MODULE_FLIPPER));
  EXPECT_TRUE(GetDriverModuleFlag(nullptr, MODULE_FLIPPER));
}

}  // namespace
