// Fault switches and the event log.
#include "sim_helpers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace printersim;
using simtest::Text;

namespace {

std::vector<uint8_t> StatusPacket() { return MakeCommandPacket(50, 4, 1, 1, nullptr, 0); }

size_t Get(Printer &printer) {
  uint8_t buf[kMaxPart];
  return printer.VendorGet(buf, sizeof buf);
}

// The first SET leaves a reply unread; once refuseSet is on, the second SET fails and also takes
// that earlier reply with it, so the GET finds nothing and the log's last entry names the refused
// command 50.
TEST(Faults, RefusedSetLeavesNoReplyNotEvenAnOldOne) {
  Printer printer;
  auto packet = StatusPacket();
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  printer.state().faults.refuseSet = true;
  EXPECT_FALSE(printer.VendorSet(packet.data(), packet.size()));
  EXPECT_EQ(Get(printer), 0u);
  EXPECT_EQ(printer.events().back().kind, EventKind::RefusedSet);
  EXPECT_EQ(printer.events().back().command, 50u);
}

// With noReply the SET still acts: magVerify turns true. But Transact sees no part at all, so it
// reports failure with an empty partSizes.
TEST(Faults, NoReplyCarriesTheCommandOut) {
  Printer printer;
  printer.state().faults.noReply = true;
  Reply r = printer.Transact(4, 7, 14, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.partSizes.empty());
  EXPECT_TRUE(printer.state().magVerify);
  EXPECT_EQ(Get(printer), 0u);
}

// Each GET while slowGets is above zero answers 0 bytes. The fourth GET gets the whole 67-byte
// part: 56 bytes of framing plus the 11 bytes of "MEM:131072;".
TEST(Faults, SlowReplyByGetCount) {
  Printer printer;
  printer.state().faults.slowGets = 3;
  auto packet = StatusPacket();
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  EXPECT_EQ(Get(printer), 0u);
  EXPECT_EQ(Get(printer), 0u);
  EXPECT_EQ(Get(printer), 0u);
  EXPECT_EQ(Get(printer), 56u + 11u);

  // Transact stops after ten empty GETs, so a count of 10 is never outlasted.
  printer.state().faults.slowGets = 10;
  EXPECT_FALSE(printer.Transact(50, 4, 1, 1).ok) << "ten empty GETs and the host gives up";
}

// The clock lambda reads `now`, so the test sets the time itself. slowMs counts from the SET: at
// 749 the GET is empty, and at exactly 750 the 67-byte part comes.
TEST(Faults, SlowReplyByTimeAndHook) {
  Printer printer;
  uint64_t now = 0;
  printer.state().clock = [&now] { return now; };
  printer.state().faults.slowMs = 750;
  auto packet = StatusPacket();
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  now = 749;
  EXPECT_EQ(Get(printer), 0u);
  now = 750;
  EXPECT_EQ(Get(printer), 67u);

  std::vector<std::pair<uint32_t, uint32_t>> seen;
  printer.state().faults.slowMs = 0;
  // The hook gets the command and subcommand. Transact(8, 0) must call it exactly once, with (8,
  // 0).
  printer.state().faults.delayHook = [&seen](uint32_t c, uint32_t s) { seen.emplace_back(c, s); };
  EXPECT_TRUE(printer.Transact(8, 0).ok);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 0}}));

  // A SET from inside the hook (another thread in real use) replaces the reply.
  printer.state().faults.delayHook = [&printer](uint32_t, uint32_t) {
    // The hook clears itself first, so later SETs and GETs in this test run without it.
    printer.state().faults.delayHook = nullptr;
    auto serial = MakeCommandPacket(4, 4, 0, 0, nullptr, 0);
    printer.VendorSet(serial.data(), serial.size());
  };
  // The GET during which the hook's SET happens returns nothing. The next GET holds the
  // serial-number reply of command 4/4, not the status reply.
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  EXPECT_EQ(Get(printer), 0u);
  EXPECT_EQ(Get(printer), 56u + printer.state().serialNumber.size());
}

// shortData cuts the reply data to 2 bytes and makes the total field say 2 as well. cutPart
// instead breaks the transfer itself: only 20 of the 67 bytes arrive.
TEST(Faults, ShortReplyAndCutPart) {
  Printer printer;
  printer.state().faults.shortData = 2;
  Reply count = printer.Transact(4, 5);
  ASSERT_TRUE(count.ok);
  EXPECT_EQ(count.data.size(), 2u);
  EXPECT_EQ(count.total, 2u);

  // Assigning Faults{} switches every fault off before the next one is set.
  printer.state().faults = Faults{};
  printer.state().faults.cutPart = 20;
  auto packet = StatusPacket();
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  EXPECT_EQ(Get(printer), 20u) << "a broken transfer: fewer bytes than the part";
}

TEST(Faults, MissingTags) {
  Printer printer;
  printer.state().faults.missingTags = true;
  printer.state().magTracks = {"1", "2", "3"};
  // Each row holds command, subcommand, two arguments and the data text expected while missingTags
  // is on. With it on, the status command answers with empty data.
  const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, const char *> cases[] = {
      {50, 4, 1, 1, ""},
      {7, 0, 0, 0, "VR-YMCKI-500,OEM-1150,1,15,2,80;"},
      {7, 0, 0, 1, "VF-CLEAR-500,OEM-2150,1,1,1,90;"},
      {19, 4, 0, 0, "VL-PATCH-1,OEM-3150,1,1,3,70;"},
      {15, 0, 0, 0, "1,2,3;"},
      {0, 10, 0, 0, "1;1;1;1;"},
      {20, 9, 0, 0, "1033,English;1031,Deutsch;"},
  };
  for (const auto &[c, s, a1, a2, text] : cases) EXPECT_EQ(Text(printer.Transact(c, s, a1, a2).data), text);
}

// A part filled to exactly kMaxPart makes the host read again and find nothing, so Transact fails.
// The data still starts with the status text, followed by zero padding.
TEST(Faults, LastPartExactlyFull) {
  Printer printer;
  printer.state().faults.lastPartFull = true;
  Reply r = printer.Transact(50, 4, 1, 1);
  EXPECT_FALSE(r.ok) << "the host reads again after a full part and finds nothing";
  EXPECT_EQ(r.partSizes, (std::vector<size_t>{kMaxPart}));
  EXPECT_EQ(Text(r.data).substr(0, 12), std::string("MEM:131072;\0", 12));
}

// target limits the reply faults to 50/4. noReply fails only that command, while 4/5 still
// answers, and refuseSet refuses only the status SET.
TEST(Faults, TargetLimitsReplyFaultsToOneCommand) {
  Printer printer;
  Faults &f = printer.state().faults;
  f.target = {50, 4};
  f.noReply = true;
  f.refuseSet = false;
  EXPECT_FALSE(printer.Transact(50, 4, 1, 1).ok);
  EXPECT_TRUE(printer.Transact(4, 5).ok);
  f.noReply = false;
  f.refuseSet = true;
  auto status = StatusPacket();
  auto other = MakeCommandPacket(4, 5, 0, 0, nullptr, 0);
  EXPECT_FALSE(printer.VendorSet(status.data(), status.size()));
  EXPECT_TRUE(printer.VendorSet(other.data(), other.size()));
}

// While disconnected, the pending reply is dropped, SETs and writes fail, and DeviceId is empty.
// taken starts at 1 to show that Write resets it to 0. Reconnecting restores DeviceId and
// transactions.
TEST(Faults, DisconnectedPrinterAnswersNothing) {
  Printer printer;
  auto packet = StatusPacket();
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  printer.state().faults.disconnected = true;
  EXPECT_EQ(Get(printer), 0u) << "the unread reply is lost with the printer";
  EXPECT_FALSE(printer.VendorSet(packet.data(), packet.size()));
  size_t taken = 1;
  EXPECT_FALSE(printer.Write(packet.data(), packet.size(), taken));
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(printer.DeviceId(), "");
  printer.state().faults.disconnected = false;
  EXPECT_EQ(printer.DeviceId().rfind("MFG:", 0), 0u);
  EXPECT_TRUE(printer.Transact(50, 4, 1, 1).ok);
}

// The count of 400 requires exactly one event per Transact from the two threads and none from the
// 200 Update calls.
TEST(Events, ThreadsShareThePrinter) {
  Printer printer;
  auto poll = [&printer] {
    for (int i = 0; i < 200; ++i) printer.Transact(50, 4, 1, 1);
  };
  std::thread a(poll), b(poll);
  for (int i = 0; i < 200; ++i) printer.Update([i](State &s) { s.SetBusy(i % 2 == 0); });
  a.join();
  b.join();
  EXPECT_EQ(printer.EventsSnapshot().size(), 400u);
}

TEST(Events, EveryCommandIsLoggedWithArgumentsAndPayload) {
  Printer printer;
  printer.Transact(18, 0, 9, 0);
  // bytes is 42: a 40-byte command packet plus the 2-byte payload.
  printer.Transact(4, 2, 0, 59, {150, 0});
  // An unknown command is still logged, with kStatusUnknownCommand as its reply status.
  printer.Transact(77, 3, 4, 5);
  std::vector<uint8_t> bad = {1, 2, 3};
  printer.VendorSet(bad.data(), bad.size());
  // WriteData logs a DataWrite event, not a command, with the 3 bytes it took.
  printer.WriteData(bad.data(), bad.size());

  auto ev = printer.EventsSnapshot();
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0].kind, EventKind::Command);
  EXPECT_STREQ(ev[0].name, "MOVE_TO");
  EXPECT_EQ(ev[0].arg1, 9u);
  EXPECT_EQ(ev[1].arg2, 59u);
  EXPECT_EQ(ev[1].payload, (std::vector<uint8_t>{150, 0}));
  EXPECT_EQ(ev[1].bytes, 42u);
  EXPECT_EQ(ev[2].command, 77u);
  EXPECT_EQ(ev[2].subCommand, 3u);
  EXPECT_EQ(ev[2].replyStatus, kStatusUnknownCommand);
  EXPECT_EQ(ev[3].kind, EventKind::BadPacket);
  EXPECT_EQ(ev[3].replyStatus, kStatusBadPacket);
  EXPECT_EQ(ev[4].kind, EventKind::DataWrite);
  EXPECT_EQ(ev[4].bytes, 3u);
  printer.ClearEvents();
  EXPECT_TRUE(printer.events().empty());
}

}  // namespace
