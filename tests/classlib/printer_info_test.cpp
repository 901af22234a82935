/*
 * Tests how the printer-info class reads and writes Key=value; flag strings in printer data, for
 * monitoring events and driver modules, with table-driven parameterised cases that cover malformed
 * stored text. A case stores its starting text, runs one Set or Get call on a fresh object, and
 * compares the stored text or the returned flag. Read-back cases write through one object and read
 * through another. Other tests fetch part numbers and module flags from the simulated printer with
 * refresh, and check empty or missing supply texts.
 */
#include <printer_info.h>

#include "classlib_fixture.h"

namespace classlib_test {
namespace {

// Compared by pointer, so only this constant means "not stored".
const char *const kAbsent = "<absent>";

struct WRITE_CASE {
  const char *name;
  const char16_t *value;
  const char *before;  // kAbsent: not stored
  bool monitoring;     // SetMonitoring, else SetDriverModuleFlag
  int selector;
  BOOL on;
  BOOL result;
  const char *after;
};
// Gives gtest the case name in failure messages.
void PrintTo(const WRITE_CASE &c, std::ostream *os) { *os << c.name; }


// Laminators share LamModule as a count. Turning the dual laminator off sets 0 only when 2 is
// stored, and turning it on stores 2. Selectors outside the enum return FALSE and leave the text
// as it was.
const WRITE_CASE kWrites[] = {
    {"MonitoringAbsentOff", u"Monitoring", kAbsent, true, MONITORING_PRINTER_ERROR, FALSE, TRUE, "PrinterError=0;"},
    {"MonitoringChangedInPlace", u"Monitoring", "LowRibbon=1;PrinterError=1;", true, MONITORING_PRINTER_ERROR, FALSE,
     TRUE, "LowRibbon=1;PrinterError=0;"},
    {"MonitoringKeyAppended", u"Monitoring", "LowRibbon=1;", true, MONITORING_CLEAN_PRINTER, TRUE, TRUE,
     "LowRibbon=1;CleanPrinter=1;"},
    {"SecondLaminateSharesTheKey", u"Monitoring", "LowLaminate=1;", true, MONITORING_LOW_LAMINATE_2, FALSE, TRUE,
     "LowLaminate=0;"},
    {"EventOutOfRange", u"Monitoring", "LowRibbon=1;", true, 7, TRUE, FALSE, "LowRibbon=1;"},
    {"OneLaminatorOffLeavesTwo", u"ConfigInfoDriver", "MagModule=1;LamModule=2;", false, PRINTER_MODULE_LAMINATOR,
     FALSE, TRUE, "MagModule=1;LamModule=2;"},
    {"TwoLaminatorsOff", u"ConfigInfoDriver", "MagModule=1;LamModule=2;", false, PRINTER_MODULE_DUAL_LAMINATOR, FALSE,
     TRUE, "MagModule=1;LamModule=0;"},
    {"TwoLaminatorsOffLeavesOne", u"ConfigInfoDriver", "LamModule=1;", false, PRINTER_MODULE_DUAL_LAMINATOR, FALSE,
     TRUE, "LamModule=1;"},
    {"DualLaminatorOnAbsent", u"ConfigInfoDriver", kAbsent, false, PRINTER_MODULE_DUAL_LAMINATOR, TRUE, TRUE,
     "LamModule=2;"},
    {"FlipperOffAppended", u"ConfigInfoDriver", "MagModule=1;", false, PRINTER_MODULE_FLIPPER, FALSE, TRUE,
     "MagModule=1;FlipperModule=0;"},
    {"ModuleOutOfRange", u"ConfigInfoDriver", "MagModule=1;", false, 4, TRUE, FALSE, "MagModule=1;"},
    // Malformed entries are replaced, never written in front of.
    {"EntryWithoutValue", u"Monitoring", "PrinterError=", true, MONITORING_PRINTER_ERROR, TRUE, TRUE,
     "PrinterError=1;"},
    {"EmptyValueBeforeAnother", u"Monitoring", "PrinterError=;LowRibbon=1;", true, MONITORING_PRINTER_ERROR, TRUE,
     TRUE, "PrinterError=1;LowRibbon=1;"},
    {"LongValue", u"Monitoring", "LowRibbon=1;PrinterError=10", true, MONITORING_PRINTER_ERROR, FALSE, TRUE,
     "LowRibbon=1;PrinterError=0;"},
    {"KeyWithoutEquals", u"Monitoring", "LowRibbon=1;PrinterError", true, MONITORING_PRINTER_ERROR, TRUE, TRUE,
     "LowRibbon=1;PrinterError=1;"},
    {"UnclosedEntryBeforeANewKey", u"Monitoring", "LowRibbon=1", true, MONITORING_CLEAN_PRINTER, TRUE, TRUE,
     "LowRibbon=1;CleanPrinter=1;"},
};

class FlagWriteTest : public PrinterTest, public ::testing::WithParamInterface<WRITE_CASE> {};

TEST_P(FlagWriteTest, WritesTheFlagString) {
  const WRITE_CASE &c = GetParam();
  if (c.before != kAbsent) Store(kPlain, c.value, c.before);
  CPrinterInfo info(kPlain, FALSE);
  BOOL result = c.monitoring ? info.SetMonitoring(c.on, static_cast<MONITORING_EVENT>(c.selector))
                             : info.SetDriverModuleFlag(c.on, static_cast<PRINTER_MODULE>(c.selector));
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(Stored(kPlain, c.value), c.after);
}

TEST_P(FlagWriteTest, ReadsBackWhatWasWritten) {
  const WRITE_CASE &c = GetParam();
  // Only monitoring cases that succeed are read back. flag starts at the opposite value, so an
  // untouched flag fails.
  if (!c.monitoring || !c.result) return;
  if (c.before != kAbsent) Store(kPlain, c.value, c.before);
  CPrinterInfo writer(kPlain, FALSE);
  ASSERT_TRUE(writer.SetMonitoring(c.on, static_cast<MONITORING_EVENT>(c.selector)));
  CPrinterInfo reader(kPlain, FALSE);
  BOOL flag = !c.on;
  EXPECT_TRUE(reader.GetMonitoring(&flag, static_cast<MONITORING_EVENT>(c.selector)));
  EXPECT_EQ(flag, c.on);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagWriteTest, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WRITE_CASE> &i) { return std::string(i.param.name); });

struct READ_CASE {
  const char *name;
  const char16_t *value;
  const char *stored;
  bool monitoring;
  int selector;
  BOOL found;
  BOOL flag;
};
void PrintTo(const READ_CASE &c, std::ostream *os) { *os << c.name; }


// LamModule=2 is on for the dual laminator and off for the single one. The first "MagModule="
// match lies inside NoMagModule, giving 0. An entry without its closing semicolon counts as not
// found.
const READ_CASE kReads[] = {
    {"DualLaminatorOnTwo", u"ConfigInfoDriver", "LamModule=2;", false, PRINTER_MODULE_DUAL_LAMINATOR, TRUE, TRUE},
    {"OneLaminatorOnTwo", u"ConfigInfoDriver", "LamModule=2;", false, PRINTER_MODULE_LAMINATOR, TRUE, FALSE},
    {"FirstOccurrenceInsideALongerWord", u"ConfigInfoDriver", "NoMagModule=0;MagModule=1;", false,
     PRINTER_MODULE_MAGNETIC, TRUE, FALSE},
    {"KeyMissing", u"ConfigInfoDriver", "MagModule=1;", false, PRINTER_MODULE_FLIPPER, FALSE, FALSE},
    {"NoClosingSemicolon", u"Monitoring", "LowRibbon=1;PasswordPrompt=0", true, MONITORING_PASSWORD_PROMPT, FALSE,
     FALSE},
    {"KeyEndsTheText", u"Monitoring", "LowRibbon=1;PasswordPrompt", true, MONITORING_PASSWORD_PROMPT, FALSE, FALSE},
    {"MonitoringOn", u"Monitoring", "CleanPrinter=1;", true, MONITORING_CLEAN_PRINTER, TRUE, TRUE},
    {"ValueAbsent", u"Monitoring", kAbsent, true, MONITORING_LOW_RIBBON, FALSE, FALSE},
    {"EventOutOfRange", u"Monitoring", "LowRibbon=1;", true, 9, FALSE, FALSE},
};

class FlagReadTest : public PrinterTest, public ::testing::WithParamInterface<READ_CASE> {};

TEST_P(FlagReadTest, ReadsTheFlagString) {
  const READ_CASE &c = GetParam();
  if (c.stored != kAbsent) Store(kPlain, c.value, c.stored);
  CPrinterInfo info(kPlain, FALSE);
  BOOL flag = FALSE;
  BOOL found = c.monitoring ? info.GetMonitoring(&flag, static_cast<MONITORING_EVENT>(c.selector))
                            : info.GetDriverModuleFlag(&flag, static_cast<PRINTER_MODULE>(c.selector), FALSE);
  EXPECT_EQ(found, c.found);
  // The flag is only defined when the key was found.
  if (found) {
    EXPECT_EQ(flag, c.flag);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagReadTest, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<READ_CASE> &i) { return std::string(i.param.name); });

// With refresh, part numbers and the magnetic module flag come from the simulator's state.
TEST_F(PrinterTest, PartNumbersAndModulesFromThePrinter) {
  printer->Update([](printersim::State &s) {
    s.ribbon.partNumber = "800300-350";
    s.film.partNumber = "800300-501";
  });
  CPrinterInfo info(kPrinter, TRUE);
  EXPECT_STREQ(info.GetRibbonPartNumber(TRUE), "800300-350");
  EXPECT_STREQ(info.GetFilmPartNumber(TRUE), "800300-501");
  BOOL flag = FALSE;
  EXPECT_TRUE(info.GetPrinterModuleFlag(&flag, PRINTER_MODULE_MAGNETIC, TRUE));
  EXPECT_TRUE(flag);
}

// "Part=1;" yields an empty part number, not nullptr; the laminate part number with nothing stored
// is nullptr.
TEST_F(PrinterTest, ShortSupplyTextGivesAnEmptyPartNumber) {
  Store(kPlain, u"FilmInfo", "Part=1;");
  CPrinterInfo info(kPlain, FALSE);
  ASSERT_NE(info.GetFilmPartNumber(FALSE), nullptr);
  EXPECT_STREQ(info.GetFilmPartNumber(FALSE), "");
  EXPECT_EQ(info.GetLaminatePartNumber(TRUE, FALSE), nullptr);
}

}  // namespace
}  // namespace classlib_test
