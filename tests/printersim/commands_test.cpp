// What the firmware answers to each command, and what the commands change.
#include "sim_helpers.h"

#include <gtest/gtest.h>

using namespace printersim;
using simtest::Le16;
using simtest::Text;

namespace {

// Drives the simulated printer through Printer::Transact with a command, a subcommand, two
// arguments and an optional payload. Each test then checks the Reply's status and data, and what
// changed in State. The fixture seeds the track, station-code and LCD texts that several text
// replies echo. Tests also write State directly before sending, to set up conditions, busy state
// and settings. Table cases run in a loop under a trace of their four numbers, so a failure names
// its command.
class Commands : public ::testing::Test {
 protected:
  Commands() {
    // These texts come back verbatim: the tracks in the 15/0 reply as "MAG:TRACK ONE,2222,333;"
    // and the LCD lines in 5/0 as "READY;CARDS 12;".
    State &s = printer.state();
    s.magTracks = {"TRACK ONE", "2222", "333"};
    s.stationCodes = {"5", "0", "12", "7"};
    s.lcdLines = {"READY", "CARDS 12"};
  }
  Reply Send(uint32_t c, uint32_t s, uint32_t a1 = 0, uint32_t a2 = 0, std::vector<uint8_t> payload = {}) {
    return printer.Transact(c, s, a1, a2, payload);
  }
  Printer printer;
};

struct TextCase {
  uint32_t command, subCommand, arg1, arg2;
  const char *text;
};

TEST_F(Commands, TextReplies) {
  const TextCase cases[] = {
      {0, 10, 0, 0, "4,7;1,5;3,12;2,0;"},
      {3, 0, 0, 0, "CARD:0;RIBBON:1;FILM:1;COVER:0;"},
      {4, 4, 0, 0, "VS0012345"},
      {4, 4, 3, 0, "V2.01.07"},
      {5, 0, 0, 0, "READY;CARDS 12;"},
      {7, 0, 0, 0, "Ribbon Info:VR-YMCKI-500,OEM-1150,1,15,2,80;"},
      {7, 0, 0, 1, "Film Info:VF-CLEAR-500,OEM-2150,1,1,1,90;"},
      {8, 0, 0, 0, "LM:0,FL:1,MG:1,GM:0,LG:0,DS:0,SC:0,MF:0,VR:0,KE:0,PE:0;"},
      {15, 0, 0, 0, "MAG:TRACK ONE,2222,333;"},
      {19, 4, 0, 0, "Lam Info:VL-PATCH-1,OEM-3150,1,1,3,70;"},
      {19, 4, 0, 1, "Lam Info:VL-PATCH-2,OEM-3151,1,2,3,60;"},
      {20, 9, 0, 0, "LANG:1033,English;LANG:1031,Deutsch;"},
      {50, 4, 1, 1, "MEM:131072;"},
      {50, 6, 0, 0, "OK"},
      // Commands that act and answer with an empty reply.
      {4, 7, 14, 1, ""},  {5, 1, 0, 0, ""},   {5, 1, 5, 0, ""},   {11, 1, 42, 0, ""},
      {11, 4, 3, 0, ""},  {11, 5, 0, 0, ""},  {15, 1, 0, 0, ""},  {17, 0, 0, 0, ""},
      {18, 0, 2, 0, ""},  {18, 0, 10, 0, ""}, {19, 0, 0, 0, ""},  {20, 4, 0, 0, ""},
      {20, 7, 1031, 0, ""}, {20, 7, 0, 0, ""}, {20, 8, 0, 0, ""}, {50, 0, 1, 1, ""},
  };
  for (const auto &c : cases) {
    Reply r = Send(c.command, c.subCommand, c.arg1, c.arg2);
    SCOPED_TRACE(testing::Message() << c.command << "/" << c.subCommand << "/" << c.arg1 << "/" << c.arg2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(Text(r.data), c.text);
    // total equal to the data size means every text reply comes back whole in one transaction.
    EXPECT_EQ(r.total, r.data.size());
  }
}

TEST_F(Commands, DeviceInfoWithoutTagsAndWithPasswordFields) {
  State &s = printer.state();
  s.device.tags = false;
  s.device.lamModule = 1;
  s.device.smartCard = 1;
  s.password.protection = true;
  s.password.validated = true;
  EXPECT_EQ(Text(Send(8, 0).data), "1,1,1,0,1,0,1,0,0,0,1;");
}

TEST_F(Commands, BinaryReplies) {
  State &s = printer.state();
  s.cardCount = 0x01020304;
  s.lcdLanguage = 1031;
  s.defaultSettings[62] = -20;
  s.lamSettings[11] = 99;

  Reply count = Send(4, 5);
  // The card count comes back little-endian: 0x01020304 as 4, 3, 2, 1.
  EXPECT_EQ(count.data, (std::vector<uint8_t>{4, 3, 2, 1}));

  Reply settings = Send(4, 1, 0);
  // 126 bytes hold 63 16-bit values.
  ASSERT_EQ(settings.data.size(), 126u) << "63 values in one part";
  EXPECT_EQ(settings.partSizes, (std::vector<size_t>{182}));
  EXPECT_EQ(Le16(&settings.data[0]), 2900);
  EXPECT_EQ(Le16(&settings.data[59 * 2]), 150);

  Reply defaults = Send(4, 1, 1);
  ASSERT_EQ(defaults.data.size(), 126u);
  // Read as signed, the stored -20 comes back intact.
  EXPECT_EQ(static_cast<int16_t>(Le16(&defaults.data[62 * 2])), -20);

  Reply lam = Send(19, 2, 0);
  ASSERT_EQ(lam.data.size(), 24u) << "answered with or without a laminator";
  EXPECT_EQ(Le16(&lam.data[22]), 99);
  EXPECT_EQ(Send(19, 2, 1).data.size(), 24u);

  // The language id is returned as two bytes, low byte first.
  EXPECT_EQ(Send(8, 15).data, (std::vector<uint8_t>{1031 & 0xFF, 1031 >> 8}));
  EXPECT_EQ(Send(8, 4).data.size(), 8u);
}

TEST_F(Commands, BadParametersAreRefusedInTheReply) {
  const std::vector<uint8_t> value = {1, 0};
  const struct {
    uint32_t c, s, a1, a2;
    std::vector<uint8_t> payload;
  } cases[] = {
      {4, 1, 2, 0, {}},      {4, 2, 0, 63, value}, {4, 2, 0, 5, {}},     {4, 2, 0, 5, {1, 2, 3}},
      {4, 4, 1, 0, {}},      {4, 7, 13, 0, {}},    {4, 7, 14, 2, {}},    {5, 1, 6, 0, {}},
      {7, 0, 0, 2, {}},      {11, 4, 4, 0, {}},    {18, 0, 4, 0, {}},    {18, 0, 0, 0, {}},
      {19, 2, 2, 0, {}},     {19, 3, 0, 12, value}, {19, 4, 0, 2, {}},   {20, 7, 1040, 0, {}},
      {50, 0, 0, 0, {}},     {50, 4, 1, 0, {}},    {8, 9, 0, 0, {1, 2}}, {8, 5, 2, 0, std::vector<uint8_t>(8)},
      {8, 6, 0, 0, std::vector<uint8_t>(8)},
  };
  for (const auto &c : cases) {
    Reply r = Send(c.c, c.s, c.a1, c.a2, c.payload);
    SCOPED_TRACE(testing::Message() << c.c << "/" << c.s << "/" << c.a1 << "/" << c.a2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, kStatusBadParameter);
    EXPECT_TRUE(r.data.empty());
  }
  // None of the refused requests changed the settings or the LCD language.
  EXPECT_EQ(printer.state().settings, State().settings);
  EXPECT_EQ(printer.state().lcdLanguage, 0u);
}

TEST_F(Commands, SettingsWritesAreStored) {
  auto i16 = [](int16_t v) { return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
  EXPECT_EQ(Send(4, 2, 0, 46, i16(-1)).status, kStatusOk);
  EXPECT_EQ(Send(4, 2, 0, 0, i16(3000)).status, kStatusOk);
  EXPECT_EQ(Send(19, 3, 0, 8, i16(-128)).status, kStatusOk);
  const State &s = printer.state();
  EXPECT_EQ(s.settings[46], -1);
  EXPECT_EQ(s.settings[0], 3000);
  EXPECT_EQ(s.lamSettings[8], -128);
  EXPECT_EQ(s.defaultSettings[0], 2900) << "defaults stay";
  Reply back = Send(4, 1, 0);
  // The -1 written at index 46 reads back as 0xFFFF, its 16-bit two's complement.
  EXPECT_EQ(Le16(&back.data[46 * 2]), 0xFFFF);
}

TEST_F(Commands, CommandsChangeThePrinter) {
  State &s = printer.state();
  s.Raise(Condition::CleaningDue);
  s.Raise(Condition::RibbonLow);
  // Cleaning clears only CleaningDue; RibbonLow stays in the error list.
  Send(20, 8);  // clean
  EXPECT_EQ(s.errors, (std::vector<ErrorEntry>{ConditionEntry(Condition::RibbonLow)}));

  Send(4, 7, 14, 1);
  EXPECT_TRUE(s.magVerify);
  Send(20, 7, 1031);
  EXPECT_EQ(s.lcdLanguage, 1031);
  Send(20, 7, 0);
  EXPECT_EQ(s.lcdLanguage, 0) << "0 stands for 1033";

  s.print.printing = true;
  // Cancelling stops the print and counts one cancel in the job.
  Send(50, 6);
  EXPECT_FALSE(s.print.printing);
  EXPECT_EQ(s.job.cancels, 1u);
}

TEST_F(Commands, StatusTextCarriesMemoryAndEntries) {
  State &s = printer.state();
  s.Raise(Condition::RibbonOut);
  s.Raise(Condition::CleaningDue);
  s.Raise(Condition::RibbonOut);  // raised once only
  s.SetBusy(true);
  // While busy, the memory figure is 32768 instead of 131072. Entries follow the order they were
  // raised, with RibbonOut listed only once.
  EXPECT_EQ(Text(Send(50, 4, 1, 1).data), "MEM:32768;ERR:0,90,5,39;ERR:0,71,1,32;");
  s.SetBusy(false);
  s.Clear(Condition::RibbonOut);
  s.Raise(Condition::CoverOpen);
  // After RibbonOut is cleared, CoverOpen was raised after CleaningDue and so is listed after it.
  EXPECT_EQ(Text(Send(50, 4, 1, 1).data), "MEM:131072;ERR:0,71,1,32;ERR:0,12,1,29;");
}

TEST_F(Commands, ConditionEntries) {
  // Severe conditions carry level 5; notices leave the printer ready (status 32).
  const std::pair<Condition, ErrorEntry> cases[] = {
      {Condition::CoverOpen, {0, 12, 1, 29}},    {Condition::RibbonOut, {0, 90, 5, 39}},
      {Condition::NoRibbon, {0, 25, 5, 39}},     {Condition::RibbonLow, {0, 92, 1, 32}},
      {Condition::FilmOut, {0, 27, 5, 39}},      {Condition::FilmLow, {0, 156, 1, 32}},
      {Condition::CleaningDue, {0, 71, 1, 32}},  {Condition::HopperEmpty, {0, 76, 5, 39}},
      {Condition::CardJam, {0, 15, 5, 39}},      {Condition::HeadLift, {0, 2, 5, 39}},
      {Condition::Laminate1Low, {0, 239, 1, 32}}, {Condition::Laminate2Low, {0, 240, 1, 32}},
  };
  for (const auto &[condition, entry] : cases) EXPECT_EQ(ConditionEntry(condition), entry);
}

TEST_F(Commands, UnknownCommandAnswersWithStatus) {
  Reply r = Send(8, 99, 1, 2);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, kStatusUnknownCommand);
  // An unknown command still leaves an event, with an empty name; a known one carries its name.
  EXPECT_STREQ(printer.events().back().name, "");
  Send(50, 4, 1, 1);
  EXPECT_STREQ(printer.events().back().name, "GET_STATUS");
}

}  // namespace
