// Every value object against the simulated printer: the command the printer received and
// the text made from its reply.
#include <gtest/gtest.h>
#include <platform/text.h>
#include <printersim/printersim.h>

#include <functional>

#include "lm_test_util.h"
#include "print_monitor.h"

using namespace vorenlm;

namespace {

// Wraps the simulator's vendor set and get calls in an lmtest::Device. The lambdas hold the
// printer by reference, so the printer must outlive the returned Device, as it does in each test
// below where both are locals of one scope.
lmtest::Device Link(printersim::Printer &printer) {
  return lmtest::Device{
      [&printer](const uint8_t *p, size_t n) { return printer.VendorSet(p, n); },
      [&printer](uint8_t *buf, size_t cap) { return printer.VendorGet(buf, cap); }};
}

// One table row: the request text, a setup run on the simulator state before the exchange, the
// expected outcome and text, and the fields of the last command the printer should have seen. A
// row with ok true and empty text marks a command value, which ReplyText treats specially.
struct SimCase {
  const char *name;
  const char16_t *request;
  std::function<void(printersim::State &)> setup;
  bool ok;
  std::string text;
  int command;  // last command the printer received; -1 for none
  int subCommand;
  int arg1;
  int arg2;
  // Compared with the last delay the exchange recorded in its ExchangeLog, not with any earlier
  // one.
  DWORD delay;
};

// Leaves the simulator's default state; rows such as VersionInfo and LCDInfo expect text that
// comes only from those defaults.
void Nothing(printersim::State &) {}

// Each supply gets six fields that reappear in the same order in the expected text, e.g. the
// ribbon's 15 becomes Type=15 and its 85 becomes PercentRemaining=85.
void Supplies(printersim::State &s) {
  s.ribbon = {"800033-340", "OEM-R", "1", 15, "0", 85};
  s.film = {"800083-360", "OEM-F", "2", 1, "3", 40};
  s.laminate[0] = {"800084-711", "OEM-L1", "1", 2, "4", 70};
  s.laminate[1] = {"800084-712", "OEM-L2", "1", 3, "5", 10};
}

const std::string kRibbonText =
    "PartNumber=800033-340;OEMPartNumber=OEM-R;Grade=1;Type=15;Material=0;PercentRemaining=85;";
// Shared by ConfigInfoTagged and ConfigInfoPlain, so the reply text must come out the same whether
// or not the device answers with tags; the three 1s are the modules the setups switch on.
const std::string kDeviceText =
    "LamModule=1;FlipperModule=1;MagModule=1;Glintmark=0;unknown=0;DockingStation=0;SmartCard=0;"
    "MifareEncoder=0;ProxEncoder=0;KestraEncoder=0;unknown=0;";

std::vector<SimCase> Cases() {
  // Starts from a default-constructed DeviceInfo, so every field not set below shows as 0 in
  // kDeviceText.
  auto laminator = [](printersim::State &s) {
    s.device = printersim::DeviceInfo{};
    s.device.lamModule = 1;
    s.device.flipperModule = 1;
    s.device.magModule = 1;
  };
  // Request names are matched regardless of case ("laminateinfo_1"), and reply text is
  // reformatted, e.g. the serial "VS01,77" comes back as "VS01;77" because the comma becomes a
  // semicolon.
  return {
      {"RibbonInfo", u"RibbonInfo", Supplies, true, kRibbonText, 7, 0, 0, 0, 250},
      {"FilmInfo", u"FilmInfo", Supplies, true,
       "PartNumber=800083-360;OEMPartNumber=OEM-F;Grade=2;Type=1;Material=3;PercentRemaining=40;",
       7, 0, 0, 1, 250},
      {"LaminateInfo0", u"LaminateInfo_0", Supplies, true,
       "PartNumber=800084-711;OEMPartNumber=OEM-L1;Grade=1;Type=2;Material=4;PercentRemaining=70;",
       19, 4, 0, 0, 250},
      {"LaminateInfo1", u"laminateinfo_1", Supplies, true,
       "PartNumber=800084-712;OEMPartNumber=OEM-L2;Grade=1;Type=3;Material=5;PercentRemaining=10;",
       19, 4, 0, 1, 250},
      {"RibbonWithoutTag", u"RibbonInfo",
       [](printersim::State &s) {
         Supplies(s);
         // Same supply data as RibbonInfo, but with tags missing the ribbon reply must fail and
         // yield no text.
         s.faults.missingTags = true;
       },
       false, "", 7, 0, 0, 0, 250},
      {"ConfigInfoTagged", u"ConfigInfo", laminator, true, kDeviceText, 8, 0, 0, 0, 250},
      {"ConfigInfoPlain", u"ConfigInfo",
       [](printersim::State &s) {
         s.device = printersim::DeviceInfo{};
         s.device.lamModule = 1;
         s.device.flipperModule = 1;
         s.device.magModule = 1;
         // The only difference from ConfigInfoTagged; the expected text is identical.
         s.device.tags = false;
       },
       true, kDeviceText, 8, 0, 0, 0, 250},
      {"SecurityInfo", u"SecurityInfo",
       [](printersim::State &s) {
         // With lamModule left out, the security text begins 0,1,1, and protection and validated
         // show up as Password=1 and Validation=1.
         s.device = printersim::DeviceInfo{};
         s.device.flipperModule = 1;
         s.device.magModule = 1;
         s.password.protection = true;
         s.password.validated = true;
       },
       true,
       "unknown=0;unknown=1;unknown=1;unknown=0;Password=1;unknown=0;unknown=0;unknown=0;unknown=0;"
       "unknown=0;Validation=1;",
       8, 0, 0, 0, 250},
      {"SerialNumber", u"SerialNumber", [](printersim::State &s) { s.serialNumber = "VS01,77"; },
       true, "VS01;77", 4, 4, 0, 0, 250},
      {"VersionInfo", u"VersionInfo", Nothing, true, "Firmware=V2.01.07", 4, 4, 3, 0, 250},
      {"LCDInfo", u"LCDInfo", Nothing, true, "READY\r\nVOREN CARD\r\n", 5, 0, 0, 0, 250},
      {"SensorStatus", u"SensorStatus",
       [](printersim::State &s) { s.sensorText = "CARD:0,RIBBON:1;COVER:0;"; }, true,
       "CARD:0,RIBBON:1;COVER:0;", 3, 0, 0, 0, 250},
      {"MagData", u"MagData",
       [](printersim::State &s) {
         // Each track becomes a numbered TrackN field; MagData is the only read value here that
         // expects a 750 delay.
         s.magTracks = {"ABC123", "4567", "89"};
       },
       true, "Track1=ABC123;Track2=4567;Track3=89;", 15, 0, 0, 0, 750},
      {"MagDataWithoutTag", u"MagData",
       [](printersim::State &s) {
         s.magTracks = {"A", "B", "C"};
         // Missing tags fail MagData just as they fail RibbonInfo.
         s.faults.missingTags = true;
       },
       false, "", 15, 0, 0, 0, 750},
      {"CardCount", u"CardCount", [](printersim::State &s) { s.cardCount = 1234; }, true, "1234", 4,
       5, 0, 0, 250},
      {"CardCountShort", u"CardCount",
       [](printersim::State &s) {
         s.cardCount = 1234;
         // With shortData set, the card count reply falls short and the exchange must fail.
         s.faults.shortData = 2;
       },
       false, "", 4, 5, 0, 0, 250},
      {"StationStatus3", u"StationStatus/3",
       [](printersim::State &s) {
         // The same four codes give different texts depending on the number after the slash, while
         // every StationStatus row expects the same command 0 with sub-command 10.
         s.stationCodes = {"5", "0", "12", "7"};
       },
       true, "4", 0, 10, 0, 0, 250},
      {"StationStatus2", u"StationStatus/2",
       [](printersim::State &s) {
         s.stationCodes = {"5", "0", "12", "7"};
       },
       true, "5", 0, 10, 0, 0, 250},
      {"StationStatus4", u"StationStatus/4",
       [](printersim::State &s) {
         s.stationCodes = {"5", "0", "12", "7"};
       },
       true, "10", 0, 10, 0, 0, 250},
      {"StationStatus5", u"StationStatus/5",
       [](printersim::State &s) {
         s.stationCodes = {"5", "0", "12", "7"};
       },
       true, "-1", 0, 10, 0, 0, 250},
      {"StationStatusUnknownCode", u"StationStatus/3",
       [](printersim::State &s) {
         // A code the value does not translate is passed through unchanged.
         s.stationCodes = {"X9", "0", "0", "0"};
       },
       true, "X9", 0, 10, 0, 0, 250},
      {"StationStatus1", u"StationStatus/1", Nothing, true, "-1", 0, 10, 0, 0, 250},
      {"StationStatus6", u"StationStatus/6", Nothing, false, "", 0, 10, 0, 0, 250},
      {"StationStatusNoSections", u"StationStatus/3",
       [](printersim::State &s) { s.faults.missingTags = true; }, true, "-1", 0, 10, 0, 0, 250},
      {"CancelPrint", u"CancelPrint", Nothing, true, "OK", 50, 6, 0, 0, 250},
      {"PrinterErrorIdle", u"PrinterError", Nothing, true, "1", 50, 4, 1, 1, 250},
      {"PrinterErrorCoverOpen", u"PrinterError",
       [](printersim::State &s) {
         // Error type 145 lies in class 24 of the grouped error listing, so PrinterError answers
         // "24".
         s.errors = {{0, 145, 0, 1}};
       },
       true, "24", 50, 4, 1, 1, 250},
      {"CurrentActivityIdle", u"CurrentActivity",
       [](printersim::State &s) {
         // Print state 32 maps to activity 1 in the activity table.
         s.errors = {{0, 0, 0, 32}};
       },
       true, "1", 50, 4, 1, 1, 250},
      {"CurrentActivityUnknown", u"CurrentActivity",
       [](printersim::State &s) {
         // Print state 7 is absent from the activity table, which yields -2.
         s.errors = {{0, 0, 0, 7}};
       },
       true, "-2", 50, 4, 1, 1, 250},
      {"StatusWithoutMem", u"PrinterError",
       [](printersim::State &s) { s.faults.missingTags = true; }, false, "", 50, 4, 1, 1, 250},
      // Command values: the printer acts, the request returns no text.
      {"MoveTo2", u"MoveTo/2", Nothing, true, "", 18, 0, 10, 0, 250},
      {"MoveTo6", u"MoveTo/6", Nothing, true, "", 15, 1, 0, 0, 250},
      {"MoveTo7", u"MoveTo/7", Nothing, false, "", -1, 0, 0, 0, 250},
      {"MoveToEx", u"MoveToEx/4", Nothing, true, "", 11, 1, 4, 0, 250},
      {"HopperSelect4", u"HopperSelect/4", Nothing, true, "", 11, 4, 3, 0, 250},
      {"HopperSelect3", u"HopperSelect/3", Nothing, false, "", -1, 0, 0, 0, 250},
      {"Button5", u"SimulateButtonPress/5", Nothing, true, "", 5, 1, 5, 0, 250},
      {"Button6", u"SimulateButtonPress/6", Nothing, false, "", -1, 0, 0, 0, 250},
      {"Utility1", u"UtilityCommand/1", Nothing, true, "", 17, 0, 0, 0, 250},
      {"Utility2", u"UtilityCommand/2", Nothing, true, "", 11, 5, 0, 0, 250},
      {"Utility9", u"UtilityCommand/9", Nothing, true, "", 50, 0, 1, 1, 10000},
      {"Utility3", u"UtilityCommand/3", Nothing, false, "", -1, 0, 0, 0, 250},
      // Transport faults.
      {"LastPartFull", u"SerialNumber", [](printersim::State &s) { s.faults.lastPartFull = true; },
       false, "", 4, 4, 0, 0, 250},
      {"NoReply", u"VersionInfo", [](printersim::State &s) { s.faults.noReply = true; }, false, "",
       4, 4, 3, 0, 250},
      {"SetRefused", u"VersionInfo", [](printersim::State &s) { s.faults.refuseSet = true; }, false,
       "", -1, 0, 0, 0, 250},
  };
}

// Parameters print as their case, not as bytes.
void PrintTo(const SimCase &c, std::ostream *os) { *os << c.name; }

class SimValueTest : public ::testing::TestWithParam<SimCase> {};

// Runs one SimCase: it prepares the simulator, looks the request up in a fresh registry and
// exchanges the whole chain over the vendor link. It then checks the text, and the last command
// and delay the printer saw.
TEST_P(SimValueTest, ReplyText) {
  const SimCase &c = GetParam();
  printersim::Printer printer;
  // The setup must run before the exchange, since the simulator answers from this state.
  c.setup(printer.state());
  CPrintMonitorZRQ registry;
  CData *value = registry.GetDataForRequest(c.request);
  ASSERT_NE(value, nullptr);
  lmtest::Device link = Link(printer);
  lmtest::ExchangeLog log;
  bool exchanged = lmtest::ExchangeChain(link, value, &log);
  // Joins the text of every object in the chain; for a single-object chain that is the value's own
  // text.
  std::string text = lmtest::ChainText(value);
  // A request succeeds only with a non-empty text, as GetPrinterDataFromPort reports it.
  bool ok = exchanged && !text.empty();
  // A command value succeeds yet returns no text, so by the rule above ok must be false for it,
  // even though exchanged is checked true below.
  bool commandValue = c.ok && c.text.empty();
  EXPECT_EQ(ok, c.ok && !commandValue);
  // Failing rows are not checked for text, and a failed exchange may still have sent a command.
  if (c.ok) {
    EXPECT_TRUE(exchanged);
    EXPECT_EQ(text, c.text);
  }
  // Keeps only the last Command event, so for chains that send several commands only the final one
  // is compared.
  const printersim::Event *last = nullptr;
  for (const auto &e : printer.events()) {
    if (e.kind == printersim::EventKind::Command) last = &e;
  }
  // -1 means the printer received no command at all, as for refused parameters such as MoveTo/7 or
  // when the set is refused.
  if (c.command < 0) {
    EXPECT_EQ(last, nullptr);
  } else {
    ASSERT_NE(last, nullptr);
    EXPECT_EQ((int)last->command, c.command);
    EXPECT_EQ((int)last->subCommand, c.subCommand);
    EXPECT_EQ((int)last->arg1, c.arg1);
    EXPECT_EQ((int)last->arg2, c.arg2);
    // Guards back() against an empty vector, which would be undefined behaviour.
    ASSERT_FALSE(log.delays.empty());
    EXPECT_EQ(log.delays.back(), c.delay);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, SimValueTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SimCase> &info) {
                           // Case names become test names, so they must be unique and contain only
                           // letters, digits and underscores, as gtest requires.
                           return std::string(info.param.name);
                         });

// Memory 40000 is below 65536, so the status is busy and Evaluate returns false. Types 71 then 92
// give status code 1, and both lie in error class 1.
TEST(SimStatus, PollChainAgainstThePrinter) {
  printersim::Printer printer;
  printer.state().cardCount = 77;
  printer.state().freeMemory = 40000;
  printer.state().errors = {{0, 71, 1, 32}, {0, 92, 1, 32}};
  CPrintMonitorZRQ registry;
  lmtest::Device link = Link(printer);
  ASSERT_TRUE(lmtest::ExchangeChain(link, registry.GetData(VALUE_ID_STATUS)));
  CDataStatusZRQ *status = registry.GetStatusData();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(std::string(status->GetResponse()), "Print=32;Count=77;Memory=40000;");
  int errorClass = 0, statusCode = 0;
  EXPECT_FALSE(status->Evaluate(errorClass, statusCode));  // busy
  EXPECT_EQ(errorClass, 1);
  EXPECT_EQ(statusCode, 1);
  // The card count's text "77" comes first, then the status text, following the chain order of
  // card count then status.
  EXPECT_EQ(lmtest::ChainText(registry.GetData(VALUE_ID_STATUS)),
            "77Print=32;Count=77;Memory=40000;");
}

// 1200 bytes need three parts at 464 data bytes each, 464 + 464 + 272, hence three reads.
TEST(SimStatus, LongReplyInSeveralParts) {
  printersim::Printer printer;
  printer.state().serialNumber = std::string(1200, 'S');
  CPrintMonitorZRQ registry;
  CData *value = registry.GetDataForRequest(u"SerialNumber");
  lmtest::Device link = Link(printer);
  lmtest::ExchangeLog log;
  ASSERT_TRUE(lmtest::ExchangeChain(link, value, &log));
  EXPECT_EQ(log.reads, 3u);
  EXPECT_EQ(std::string(value->GetResponse()), std::string(1200, 'S'));
}

}  // namespace
