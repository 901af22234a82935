// The settings values against the simulated printer: the read chain with its laminator
// behaviour, and the write chain that sends what the settings editor stored.
#include <gtest/gtest.h>
#include <platform/spooler_test.h>
#include <printersim/printersim.h>
#include <winspool.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "data_settings.h"
#include "lm_test_util.h"
#include "print_monitor.h"

using namespace vorenlm;

namespace {

// Both tests that read settings back and tests that write them name this printer; it is the one
// added on kPort, so the port check accepts it.
constexpr char16_t kPrinter[] = u"Card Printer";
// The port every request is checked against; "Other Printer" sits on USB002, so naming it must
// fail that check.
constexpr char16_t kPort[] = u"USB001";

// Routes the test device's send and receive calls straight to the simulated printer. The lambdas
// hold the printer by reference, so the printer must outlive the returned device.
lmtest::Device Link(printersim::Printer &printer) {
  return lmtest::Device{[&printer](const uint8_t *p, size_t n) { return printer.VendorSet(p, n); },
                        [&printer](uint8_t *buf, size_t cap) { return printer.VendorGet(buf, cap); }};
}

// The text the read chain must give for the given values.
std::string Expected(const SETTING_ENTRY *table, const int16_t *values) {
  SETTINGS_TEXT text;
  // Rows are walked up to the sentinel with a negative id, and each value is taken by the row's
  // id, not its position. For example, row 42 reads values[62].
  for (const SETTING_ENTRY *row = table; row->id >= 0; row++) SettingsTextAppend(text, *row, values[row->id]);
  return text;
}

// Counts entries by their ';' terminators, so 43 means one entry per printer row.
size_t Entries(const std::string &text) { return (size_t)std::count(text.begin(), text.end(), ';'); }

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver", nullptr, kPort));
    // A second printer on another port, used only to show that a printer outside kPort is refused.
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Other Printer", u"Card Driver", nullptr, u"USB002"));
    device = Link(printer);
  }
  void TearDown() override { platform::SpoolerReset(); }

  // One request as the request path runs it: the object, the printer check, the exchange.
  bool Request(const char16_t *request, std::string *text = nullptr) {
    // Each step stops the request at the first failure: no object for the name, a printer check
    // that fails against kPort, or a failed exchange. Text is filled only when all three pass.
    CData *object = registry.GetDataForRequest(request);
    if (object == nullptr) return false;
    if (!ValueAuthorizeRequest(object, kPort)) return false;
    if (!lmtest::ExchangeChain(device, object)) return false;
    if (text) *text = lmtest::ChainText(object);
    return true;
  }

  void StoreSettings(const char16_t *printerName, const std::string &text) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(printerName, &h, &admin));
    // The settings editor stores it as bytes without a terminating zero.
    ASSERT_EQ(SetPrinterDataW(h, u"CurrentSettings", REG_BINARY, (const BYTE *)text.data(), (DWORD)text.size()),
              (DWORD)ERROR_SUCCESS);
    ClosePrinter(h);
  }

  std::vector<printersim::Event> Commands() {
    std::vector<printersim::Event> out;
    for (const auto &e : printer.events())
      if (e.kind == printersim::EventKind::Command) out.push_back(e);
    return out;
  }

  printersim::Printer printer;
  lmtest::Device device;
  // One registry serves every Request call in a test, so whatever it keeps between requests
  // carries over, such as the laminator seen last time.
  CPrintMonitorZRQ registry;
};

TEST_F(SettingsTest, TablesHoldEveryRowInOrder) {
  // Each table ends with a row of id -1 at index COUNT, which is what the loops in Expected stop
  // on.
  EXPECT_EQ(PRINTER_SETTINGS_TABLE[PRINTER_SETTINGS_COUNT].id, -1);
  EXPECT_EQ(LAMINATION_SETTINGS_TABLE[LAMINATION_SETTINGS_COUNT].id, -1);
  EXPECT_STREQ(PRINTER_SETTINGS_TABLE[0].name, "Image Darkness");
  EXPECT_STREQ(PRINTER_SETTINGS_TABLE[42].name, "Mag Flipper Angle Offset");
  // Ids have gaps: position 42 holds id 62, so position and id must not be mixed up.
  EXPECT_EQ(PRINTER_SETTINGS_TABLE[42].id, 62);
  EXPECT_STREQ(LAMINATION_SETTINGS_TABLE[5].name, "Lamination Card Length");
  EXPECT_EQ(LAMINATION_SETTINGS_TABLE[5].id, 11);
}

TEST_F(SettingsTest, CurrentAndDefaultSettingsWithoutLaminator) {
  printer.state().settings[2] = -7;
  printer.state().settings[46] = -1;  // InfoMsgSetting 65535 as the printer keeps it
  printer.state().defaultSettings[2] = 4;
  struct {
    const char16_t *request;
    const std::array<int16_t, printersim::kSettingCount> *values;
    uint32_t arg1;
  } cases[] = {{u"CurrentSettings", &printer.state().settings, 0},
               {u"defaultsettings", &printer.state().defaultSettings, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arg1);
    printer.ClearEvents();
    std::string text;
    ASSERT_TRUE(Request(c.request, &text));
    EXPECT_EQ(text, Expected(PRINTER_SETTINGS_TABLE, c.values->data()));
    EXPECT_EQ(Entries(text), 43u);
    auto sent = Commands();
    // Commands are compared as command*100+sub, so 4/1 is 401, 8/0 is 800 and 19/2 is 1902. Both
    // the first and last command carry the same arg1.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].command * 100 + sent[0].subCommand, 401u);
    EXPECT_EQ(sent[0].arg1, c.arg1);
    EXPECT_EQ(sent[1].command * 100 + sent[1].subCommand, 800u);
    EXPECT_EQ(sent[2].command * 100 + sent[2].subCommand, 1902u);
    EXPECT_EQ(sent[2].arg1, c.arg1);
  }
  std::string text;
  ASSERT_TRUE(Request(u"CurrentSettings", &text));
  EXPECT_NE(text.find("Image Darkness=-7,-35,35,1;"), std::string::npos);
  // Row 46 holds -1, and the text shows -1 even though its range ends at 65535.
  EXPECT_NE(text.find(";InfoMsgSetting=-1,0,65535,2;"), std::string::npos);
  EXPECT_NE(text.find(";HeadResistance=2900,2500,3300,1;"), std::string::npos);
}

// The laminator seen in one request decides the table of the next one.
TEST_F(SettingsTest, LaminatorFlagLagsOneRequest) {
  auto &s = printer.state();
  s.lamSettings[0] = -3;
  const std::string printerText = Expected(PRINTER_SETTINGS_TABLE, s.settings.data());
  // Both texts are built once, before the loop; the steps change only lamModule, never the values.
  const std::string withLam = printerText + Expected(LAMINATION_SETTINGS_TABLE, s.lamSettings.data());
  struct Step {
    int lamModule;
    bool ok;
    size_t entries;
  } steps[] = {{1, true, 49}, {1, true, 49}, {0, true, 43}, {0, true, 43},
               {1, false, 0}, {1, true, 49}, {1, true, 49}};
  int n = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(n++);
    s.device.lamModule = step.lamModule;
    std::string text;
    ASSERT_EQ(Request(u"CurrentSettings", &text), step.ok);
    if (!step.ok) continue;
    EXPECT_EQ(Entries(text), step.entries);
    EXPECT_EQ(text, step.entries == 49 ? withLam : printerText);
  }
}

TEST_F(SettingsTest, PrinterWithoutLaminatorGivesPrinterRowsFromTheStart) {
  std::string text;
  ASSERT_TRUE(Request(u"CurrentSettings", &text));
  EXPECT_EQ(Entries(text), 43u);
  EXPECT_EQ(text.find("Lamination"), std::string::npos);
}

TEST_F(SettingsTest, ShortAndBrokenReplies) {
  struct Case {
    const char *name;
    int command, subCommand;
    size_t shortData;
    size_t cutPart;
    int lamModule;
    bool ok;
  } cases[] = {
      {"printer reply of 10 bytes reads zeros beyond", 4, 1, 10, 0, 0, true},
      {"printer reply without data", 4, 1, 0, 0, 0, false},
      {"printer reply cut inside its packet", 4, 1, SIZE_MAX, 40, 0, false},
      {"lamination reply of 22 bytes", 19, 2, 22, 0, 1, false},
      {"lamination reply of 24 bytes", 19, 2, 24, 0, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry per case, so the laminator state left by an earlier case does not decide
    // this case's tables.
    CPrintMonitorZRQ fresh;
    auto &s = printer.state();
    s.device.lamModule = c.lamModule;
    // The faults are reset before each case's target is set, so no earlier fault lingers on
    // another command.
    s.faults = printersim::Faults{};
    s.faults.target = {c.command, c.subCommand};
    s.faults.shortData = c.shortData;
    s.faults.cutPart = c.cutPart;
    CData *object = fresh.GetDataForRequest(u"CurrentSettings");
    ASSERT_NE(object, nullptr);
    bool ok = lmtest::ExchangeChain(device, object);
    EXPECT_EQ(ok, c.ok);
    // With a 10-byte reply, row id 0 keeps its value while later rows, such as ids 2 and 31, read
    // as zero.
    if (ok && c.shortData == 10) {
      std::string text = lmtest::ChainText(object);
      EXPECT_NE(text.find(";HeadResistance=2900,"), std::string::npos);  // index 0 came
      EXPECT_NE(text.find("Image Darkness=0,"), std::string::npos);
      EXPECT_NE(text.find(";SleepTime=0,0,715,1;"), std::string::npos);  // index 31 did not
    }
  }
}

struct InitCase {
  const char *name;
  std::string stored;
  // Expected commands: command, sub-command, setting id, payload value.
  std::vector<std::array<int, 4>> sent;
};

TEST_F(SettingsTest, InitializeSettingsSendsEveryNamedSettingOnly) {
  const InitCase cases[] = {
      {"one entry", "StandbyTemp=150,0,190,1;", {{4, 2, 59, 150}}},
      {"whole names only", "RibbonCalK=5,-128,127,2;", {{4, 2, 21, 5}}},
      {"16-bit values", "HeadResistance=3000,2500,3300,1;InfoMsgSetting=65535,0,65535,2;",
       {{4, 2, 0, 3000}, {4, 2, 46, -1}}},
      {"table order and lamination rows",
       "Lamination Card Length=90,0,127,1;Mag Flipper Angle Offset=-3,-20,20,1;Image Darkness=12,-35,35,1;",
       {{4, 2, 2, 12}, {4, 2, 62, -3}, {19, 3, 11, 90}}},
      {"nothing named", "Unknown=1,0,1,1;", {}},
  };
  for (const InitCase &c : cases) {
    SCOPED_TRACE(c.name);
    StoreSettings(kPrinter, c.stored);
    printer.ClearEvents();
    // Starting from "x" proves that Request really overwrites the text with an empty reply.
    std::string text = "x";
    // The request returns no data: every object leaves its reply text empty.
    ASSERT_TRUE(Request(u"InitializeSettings/Card Printer", &text));
    EXPECT_EQ(text, "");
    auto sent = Commands();
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); i++) {
      EXPECT_EQ((int)sent[i].command, c.sent[i][0]);
      EXPECT_EQ((int)sent[i].subCommand, c.sent[i][1]);
      EXPECT_EQ((int)sent[i].arg1, 0);
      EXPECT_EQ((int)sent[i].arg2, c.sent[i][2]);
      ASSERT_EQ(sent[i].payload.size(), 2u);
      // The payload is a little-endian 16-bit value, so a stored 65535 arrives as -1.
      EXPECT_EQ((int16_t)(sent[i].payload[0] | (sent[i].payload[1] << 8)), c.sent[i][3]);
    }
  }
  // The printer is never reset between cases, so these values are what the cases left behind.
  EXPECT_EQ(printer.state().settings[2], 12);
  EXPECT_EQ(printer.state().settings[62], -3);
  EXPECT_EQ(printer.state().lamSettings[11], 90);
  EXPECT_EQ(printer.state().settings[46], -1);
}

TEST_F(SettingsTest, InitializeSettingsDelaysNothingAndReadsOnlyAfterASend) {
  StoreSettings(kPrinter, "StandbyTemp=150,0,190,1;");
  CData *object = registry.GetDataForRequest(u"InitializeSettings/Card Printer");
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(ValueAuthorizeRequest(object, kPort));
  lmtest::ExchangeLog log;
  ASSERT_TRUE(lmtest::ExchangeChain(device, object, &log));
  EXPECT_EQ(log.sent.size(), 1u);
  EXPECT_EQ(log.reads, 1u);
  // One delay per row of both tables (43 + 6 = 49), every one zero, while only the single named
  // entry is sent and read.
  ASSERT_EQ(log.delays.size(), 49u);
  for (DWORD d : log.delays) EXPECT_EQ(d, 0u);
}

TEST_F(SettingsTest, InitializeSettingsRefusals) {
  StoreSettings(u"Other Printer", "StandbyTemp=150,0,190,1;");
  struct Case {
    const char *name;
    const char16_t *request;
    bool allowAdmin;
    bool objectMade;
    DWORD error;
  } cases[] = {
      {"no printer name", u"InitializeSettings", true, false, ERROR_INVALID_PARAMETER},
      {"empty printer name", u"InitializeSettings/", true, false, ERROR_INVALID_PARAMETER},
      {"no CurrentSettings", u"InitializeSettings/Card Printer", true, true, ERROR_INVALID_PARAMETER},
      {"printer of another port", u"InitializeSettings/Other Printer", true, true, ERROR_INVALID_PARAMETER},
      {"printer of another server", u"InitializeSettings/\\\\elsewhere\\Card Printer", true, true,
       ERROR_INVALID_PARAMETER},
      {"unknown printer", u"InitializeSettings/Nobody", true, true, ERROR_INVALID_PARAMETER},
      {"ordinary user", u"InitializeSettings/Card Printer", false, true, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    printer.ClearEvents();
    platform::SpoolerSetFullAccessAllowed(c.allowAdmin);
    CData *object = registry.GetDataForRequest(c.request);
    EXPECT_EQ(object != nullptr, c.objectMade);
    if (object != nullptr) {
      // The error is cleared first, so that only what ValueAuthorizeRequest sets is compared.
      SetLastError(0);
      BOOL authorized = ValueAuthorizeRequest(object, kPort);
      DWORD error = GetLastError();
      // The error is compared only on refusal; a case the check lets through here must still be
      // stopped in the exchange below.
      if (!authorized) {
        EXPECT_EQ(error, c.error);
      }
      // The check runs again before the first send, also when the request path skipped it.
      EXPECT_FALSE(lmtest::ExchangeChain(device, object));
    }
    // Whether refused at lookup, at the check or in the exchange, no case may reach the printer.
    EXPECT_TRUE(Commands().empty());
    platform::SpoolerSetFullAccessAllowed(true);
  }
}

// A point-and-print client names the printer with this machine's name in front.
TEST_F(SettingsTest, InitializeSettingsAcceptsThisMachinesName) {
  char host[256] = {};
  // The zeroed buffer and the length minus one keep the host name terminated even if it fills the
  // buffer.
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  std::u16string request = u"InitializeSettings/\\\\";
  // Each byte is widened on its own, which only gives the right name for single-byte host names.
  for (const char *p = host; *p; p++) request += (char16_t)(unsigned char)*p;
  // The lower-case printer name must still match "Card Printer".
  request += u"\\card printer";
  StoreSettings(kPrinter, "StandbyTemp=151,0,190,1;");
  ASSERT_TRUE(Request(request.c_str()));
  EXPECT_EQ(printer.state().settings[59], 151);
}

TEST_F(SettingsTest, InitializeSettingsWithoutThePortCheckSendsNothing) {
  StoreSettings(kPrinter, "StandbyTemp=150,0,190,1;");
  CData *object = registry.GetDataForRequest(u"InitializeSettings/Card Printer");
  ASSERT_NE(object, nullptr);
  // Skipping ValueAuthorizeRequest does not get a send through; the exchange refuses on its own.
  EXPECT_FALSE(lmtest::ExchangeChain(device, object));
  EXPECT_TRUE(Commands().empty());
}

// Needs no fixture: it only maps names to ids and asks whether each id changes the printer.
TEST(ValueRights, OnlyValuesThatActOnThePrinterNeedAdministration) {
  const char16_t *acting[] = {u"CancelPrint",     u"PassthroughOut",   u"PassthroughAPDU", u"Password",
                              u"DisablePassword", u"EnablePassword",   u"SetAdminPassword", u"SetUserPassword",
                              u"InitializeSettings", u"HopperSelect",  u"MoveTo",          u"SimulateButtonPress",
                              u"UtilityCommand",  u"MoveToEx"};
  for (const char16_t *name : acting) EXPECT_TRUE(ValueChangesPrinter(ValueRequestGetId(name)));
  const char16_t *reads[] = {u"CardCount",      u"ConfigInfo",    u"FilmInfo",      u"LaminateInfo_0",
                             u"LaminateInfo_1", u"RibbonInfo",    u"CurrentActivity", u"PrinterError",
                             u"SecurityInfo",   u"SerialNumber",  u"CurrentSettings", u"DefaultSettings",
                             u"StationStatus",  u"LCDInfo",       u"MagData",       u"VersionInfo",
                             u"SensorStatus"};
  for (const char16_t *name : reads) EXPECT_FALSE(ValueChangesPrinter(ValueRequestGetId(name)));
}

TEST_F(SettingsTest, ReadsStayOpenToOrdinaryUsers) {
  // Reads are expected to pass the printer check even without full access. Full access is restored
  // afterwards for the next test.
  platform::SpoolerSetFullAccessAllowed(false);
  std::string text;
  EXPECT_TRUE(Request(u"CurrentSettings", &text));
  EXPECT_EQ(Entries(text), 43u);
  platform::SpoolerSetFullAccessAllowed(true);
}

}  // namespace
