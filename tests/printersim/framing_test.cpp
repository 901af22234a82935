// Reply framing: parts of at most 520 bytes, one part per GET, a new SET replaces an
// unread reply, malformed command packets get an error reply.
#include "sim_helpers.h"

#include <gtest/gtest.h>

using namespace printersim;
using simtest::Le16;
using simtest::Le32;

namespace {

// Command 3 with no payload; its reply data is the state's sensorText, so tests can choose the
// reply size.
std::vector<uint8_t> SensorPacket() { return MakeCommandPacket(3, 0, 0, 0, nullptr, 0); }

// dataSize bytes of sensor text with the lastPartFull fault on or off, and the part sizes the
// reply must split into.
struct PartCase {
  size_t dataSize;
  bool lastPartFull;
  std::vector<size_t> partSizes;
};

// Parameters print as their case, not as bytes.
void PrintTo(const PartCase &c, std::ostream *os) { *os << c.dataSize << " bytes"; }

class ReplyParts : public ::testing::TestWithParam<PartCase> {};

// A part holds at most 464 data bytes: 520 minus 56 bytes of framing. For 1000 bytes that is 464 +
// 464 + 72, so the parts are 520, 520 and 128. A data size of exactly 464 fills one part, so an
// empty 56-byte part follows to end the reply.
TEST_P(ReplyParts, SplitIntoFullPartsAndAShortLastPart) {
  const PartCase &c = GetParam();
  Printer printer;
  std::string text;
  // The letters cycle a to z so that misplaced bytes show in the comparison.
  for (size_t i = 0; i < c.dataSize; ++i) text += static_cast<char>('a' + i % 26);
  printer.state().sensorText = text;
  printer.state().faults.lastPartFull = c.lastPartFull;

  auto parts = simtest::Parts(printer, SensorPacket());
  ASSERT_EQ(parts.size(), c.partSizes.size());
  std::string data;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto &p = parts[i];
    EXPECT_EQ(p.size(), c.partSizes[i]) << "part " << i;
    ASSERT_GE(p.size(), kReplyDataOffset + 2u);
    EXPECT_EQ(Le16(&p[0]), kMagicQg);
    EXPECT_EQ(Le16(&p[2]), 0u);
    // Length counts everything after the first 8 bytes: a 56-byte part has Length 48.
    EXPECT_EQ(Le16(&p[4]), p.size() - 8) << "Length = 48 + data";
    EXPECT_EQ(Le32(&p[6]), kStatusOk);
    EXPECT_EQ(Le32(&p[14]), 3u);
    // With lastPartFull every part is padded full, so the total is parts × 464. For example, 465
    // bytes give 2 × 464 = 928.
    size_t total = c.lastPartFull ? (c.partSizes.size() * kMaxPartData) : c.dataSize;
    EXPECT_EQ(Le32(&p[22]), i == 0 ? total : 0u) << "total only in the first part";
    EXPECT_EQ(Le16(&p[p.size() - 2]), kTrailer);
    // The data lies between the header and the 2-byte trailer.
    data.append(p.begin() + kReplyDataOffset, p.end() - 2);
  }
  EXPECT_EQ(data.substr(0, c.dataSize), text);
  // Bytes past dataSize can only be the padding of a full last part.
  EXPECT_EQ(data.find_first_not_of('\0', c.dataSize), std::string::npos) << "padding is zero";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReplyParts,
    ::testing::Values(PartCase{0, false, {56}}, PartCase{1, false, {57}}, PartCase{463, false, {519}},
                      PartCase{464, false, {520, 56}}, PartCase{465, false, {520, 57}},
                      PartCase{928, false, {520, 520, 56}}, PartCase{1000, false, {520, 520, 128}},
                      PartCase{10, true, {520}}, PartCase{464, true, {520}},
                      PartCase{465, true, {520, 520}}));

// A 100-byte buffer takes 100 bytes of the first 520-byte part and the rest of it is lost. The
// next GET gets the second part: 56 bytes plus 600 − 464 = 136 bytes of data. After that nothing
// is left, and a null buffer takes nothing.
TEST(Framing, GetWithSmallBufferTakesOnePartAndLosesItsRest) {
  Printer printer;
  printer.state().sensorText = std::string(600, 'x');
  auto packet = SensorPacket();
  ASSERT_TRUE(printer.VendorSet(packet.data(), packet.size()));
  uint8_t buf[kMaxPart];
  EXPECT_EQ(printer.VendorGet(buf, 100), 100u);
  EXPECT_EQ(printer.VendorGet(buf, sizeof buf), 56u + 136u) << "second part";
  EXPECT_EQ(printer.VendorGet(buf, sizeof buf), 0u);
  EXPECT_EQ(printer.VendorGet(nullptr, 10), 0u);
}

TEST(Framing, NewSetReplacesUnreadReply) {
  Printer printer;
  printer.state().sensorText = std::string(1000, 's');
  auto sensor = SensorPacket();
  uint8_t buf[kMaxPart];

  // Unread at all.
  auto count = MakeCommandPacket(4, 5, 0, 0, nullptr, 0);
  // This count reply is never read: Transact's own SET replaces it, so the data is the serial
  // number.
  ASSERT_TRUE(printer.VendorSet(count.data(), count.size()));
  Reply r = printer.Transact(4, 4, 0, 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(simtest::Text(r.data), printer.state().serialNumber);

  // Read halfway through a multi-part reply.
  ASSERT_TRUE(printer.VendorSet(sensor.data(), sensor.size()));
  // Only the first full part of the sensor reply is read before the next SET. The following GET
  // must return the 60-byte count reply: 56 bytes of framing plus 4 bytes of data, with command 4
  // at offset 14 and subcommand 5 at 18.
  ASSERT_EQ(printer.VendorGet(buf, sizeof buf), kMaxPart);
  ASSERT_TRUE(printer.VendorSet(count.data(), count.size()));
  ASSERT_EQ(printer.VendorGet(buf, sizeof buf), 60u);
  EXPECT_EQ(Le32(&buf[14]), 4u);
  EXPECT_EQ(Le32(&buf[18]), 5u);
  EXPECT_EQ(printer.VendorGet(buf, sizeof buf), 0u) << "nothing of the old reply is left";
}

// Builds a well-formed SET of 4/2 with second argument 3 and payload {1, 2}, then applies
// `change`. The unchanged packet sets settings[3] to 0x0201.
std::vector<uint8_t> Mutated(void (*change)(std::vector<uint8_t> &)) {
  uint8_t payload[2] = {1, 2};
  auto p = MakeCommandPacket(4, 2, 0, 3, payload, 2);
  change(p);
  return p;
}

// Each malformed packet is still taken by VendorSet but answered with a 56-byte kStatusBadPacket
// reply and one BadPacket event. settings[3] must stay 0.
TEST(Framing, MalformedCommandPacketsGetABadPacketReply) {
  const std::vector<std::pair<const char *, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"short", std::vector<uint8_t>(39, 0)},
      {"magic Qs", Mutated([](auto &p) { p[1] = 's'; })},
      {"magic garbage", Mutated([](auto &p) { p[0] = 0; })},
      {"channel 1", Mutated([](auto &p) { p[2] = 1; })},
      {"Length too big", Mutated([](auto &p) { p[4] = 0x30; })},
      {"Length too small", Mutated([](auto &p) { p[4] = 31; })},
      {"payload length differs", Mutated([](auto &p) { p[30] = 3; })},
      {"trailer", Mutated([](auto &p) { p[p.size() - 1] = 0; })},
      {"extra byte", Mutated([](auto &p) { p.push_back(0); })},
      {"cut", Mutated([](auto &p) { p.pop_back(); })},
      {"Length over 512", [] {
         // A 481-byte payload makes a 521-byte packet, whose Length of 521 − 8 = 513 is over 512.
         std::vector<uint8_t> big(481, 0);
         return MakeCommandPacket(4, 2, 0, 3, big.data(), big.size());
       }()},
  };
  for (const auto &[name, packet] : cases) {
    Printer printer;
    EXPECT_TRUE(printer.VendorSet(packet.data(), packet.size())) << name;
    uint8_t buf[kMaxPart];
    ASSERT_EQ(printer.VendorGet(buf, sizeof buf), 56u) << name;
    EXPECT_EQ(Le32(&buf[6]), kStatusBadPacket) << name;
    ASSERT_EQ(printer.events().size(), 1u) << name;
    EXPECT_EQ(printer.events()[0].kind, EventKind::BadPacket) << name;
    EXPECT_EQ(printer.state().settings[3], 0) << name << ": nothing was set";
  }
  // A fresh printer shows that the packet Mutated builds, left unchanged, is itself valid.
  Printer printer;
  auto good = Mutated([](auto &) {});
  ASSERT_TRUE(printer.VendorSet(good.data(), good.size()));
  EXPECT_EQ(printer.state().settings[3], 0x0201) << "the unmutated packet is accepted";
}

TEST(Framing, LargestPayloadIsAccepted) {
  Printer printer;
  // The largest payload makes a packet of exactly kMaxPart bytes, as the bytes check below shows.
  std::vector<uint8_t> payload(kMaxControlPayload, 0);
  Reply r = printer.Transact(99, 1, 0, 0, payload);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, kStatusUnknownCommand) << "well formed, but no such command";
  ASSERT_EQ(printer.events().size(), 1u);
  EXPECT_EQ(printer.events()[0].kind, EventKind::Command);
  EXPECT_EQ(printer.events()[0].payload.size(), kMaxControlPayload);
  EXPECT_EQ(printer.events()[0].bytes, kMaxPart);
}

}  // namespace
