/*
 * Checks the ZRQ packet classes on packets built by lmtest::Packet, whose 6-byte head holds magic,
 * channel and a Length word counting the body, followed by a 2-byte trailer. The walk cases run
 * ParseStream over joined packets and compare the head bytes consumed, the length up to the end of
 * the packet the walk stopped on, and that packet's offset. The encrypting walker also reports a
 * key state, which a second pass over the rest of a stream turns off again. Further tests cover
 * single-packet Parse, building control packets with their payload limit, and receiving reply
 * parts with their data and remaining count.
 */
#include <gtest/gtest.h>

#include "lm_test_util.h"
#include "zrq_packet.h"

using namespace vorenlm;
using lmtest::Body;
using lmtest::Bytes;
using lmtest::Concat;
using lmtest::Packet;

namespace {

const Bytes kData = Packet(ZRQ_MAGIC_QG, 1, Body(7, 100));        // 108 bytes
const Bytes kCommand = Packet(ZRQ_MAGIC_QG, 0, Body(1, 32));      // 40 bytes
const Bytes kStart = Packet(ZRQ_MAGIC_QS, 1, {});                 // 8 bytes, Length 0
// The Length word carries pad bits above ZRQ_LENGTH_MASK, so 0xC030 counts as 48 and 0x8010 below
// counts as 16.
const Bytes kKey = Packet(ZRQ_MAGIC_QA, 1, Body(0, 48), 0xC030);  // 56 bytes, pad bits set
const Bytes kCopy = Packet(ZRQ_MAGIC_QS, 1, Body(0x12345678, 16), 0x8010);  // 24 bytes
const Bytes kStatusZero = Packet(ZRQ_MAGIC_QS, 1, Body(0, 8));              // 16 bytes
const Bytes kStatus99 = Packet(ZRQ_MAGIC_QG, 1, Body(99, 8));               // 16 bytes
const Bytes kBad = {'X', 'X', 0, 0, 0, 0, 0, 0};

// Keeps the first n bytes, giving a packet that is not yet whole.
Bytes Cut(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

struct WalkCase {
  const char *name;
  bool encrypt;
  Bytes buffer;
  BOOL result;
  DWORD consumed;
  DWORD length;
  long current;  // offset of the current packet, -1 for none
  DWORD keyState;
};

// Parameters print as their case, not as bytes.
void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, WalksWholePackets) {
  const WalkCase &c = GetParam();
  CPacketZRQ plain;
  CPacketZRQEncrypt encrypt;
  // The same checks run on either walker; only the encrypting one has a key state to compare.
  CPacketZRQ &walker = c.encrypt ? encrypt : plain;
  DWORD consumed = 0;
  BOOL result = walker.ParseStream(c.buffer.data(), (DWORD)c.buffer.size(), consumed);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(consumed, c.consumed);
  EXPECT_EQ(walker.GetLength(), c.length);
  // The current packet is given as its offset in the buffer, or -1 when the walk found no whole
  // packet.
  long current = walker.GetPacket() ? (long)(walker.GetPacket() - c.buffer.data()) : -1;
  EXPECT_EQ(current, c.current);
  if (c.encrypt) {
    EXPECT_EQ(encrypt.GetKeyState(), c.keyState);
  }
  if (c.current >= 0) {
    // consumed + length = every byte up to the end of the current packet.
    DWORD size = (ZrqReadWord(walker.GetPacket() + 4) & ZRQ_LENGTH_MASK) + 8;
    // For TwoData, 6 + 210 = 108 + 108; for KeyEndsWalk, 6 + 58 = 8 + 56.
    EXPECT_EQ(consumed + walker.GetLength(), (DWORD)c.current + size);
  }
}

// The walk stops on kCommand, kStatusZero or kStatus99 at offset 108, and it leaves out an
// incomplete tail (DataThenPartial stays at 0). A bad magic fails while still reporting the
// packets before it. The encrypting walker stops on a key packet at offset 8, where the plain
// walker runs on to the last packet at 64.
INSTANTIATE_TEST_SUITE_P(
    Packets, WalkTest,
    ::testing::Values(
        WalkCase{"Empty", false, {}, TRUE, 0, 0, -1, 0},
        WalkCase{"FiveBytes", false, Cut(kData, 5), TRUE, 0, 0, -1, 0},
        WalkCase{"FirstIncomplete", false, Cut(kData, 50), TRUE, 0, 0, -1, 0},
        WalkCase{"TwoData", false, Concat({kData, kData}), TRUE, 6, 210, 108, 0},
        WalkCase{"DataThenPartial", false, Concat({kData, Cut(kData, 60)}), TRUE, 6, 102, 0, 0},
        WalkCase{"BadMagicAfterGood", false, Concat({kData, kBad}), FALSE, 6, 102, 0, 0},
        WalkCase{"BadMagicFirst", false, kBad, FALSE, 0, 0, -1, 0},
        WalkCase{"CommandMidBuffer", false, Concat({kData, kCommand, kData}), TRUE, 6, 142, 108, 0},
        WalkCase{"StatusZeroEnds", false, Concat({kData, kStatusZero, kData}), TRUE, 6, 118, 108,
                 0},
        WalkCase{"Status99Ends", false, Concat({kData, kStatus99, kData}), TRUE, 6, 118, 108, 0},
        WalkCase{"PlainIgnoresKey", false, Concat({kStart, kKey, kCopy}), TRUE, 6, 82, 64, 0},
        WalkCase{"KeyEndsWalk", true, Concat({kStart, kKey, kCopy}), TRUE, 6, 58, 8, 1},
        WalkCase{"AfterKeyToEnd", true, Concat({kCopy, kData}), TRUE, 6, 126, 24, 0},
        WalkCase{"KeyFirst", true, Concat({kKey, kKey}), TRUE, 6, 50, 0, 1}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

// The stream is walked in two passes: the first stops on the first key packet, and the second
// starts right after it.
TEST(PacketEncrypt, KeyStateAnswersStatusTests) {
  Bytes stream = Concat({kStart, kKey, kCopy, kData, kKey, kData});
  CPacketZRQEncrypt walker;
  DWORD consumed = 0;
  ASSERT_TRUE(walker.ParseStream(stream.data(), (DWORD)stream.size(), consumed));
  // The key packet that turned the state on opens a copy.
  EXPECT_TRUE(walker.CheckStatus(0));
  EXPECT_TRUE(walker.CheckStatus(15));
  EXPECT_FALSE(walker.CheckStatus(99));
  // Consumed plus length is the end of that key packet, 8 + 56 = 64, where the next pass begins.
  size_t at = consumed + walker.GetLength();
  ASSERT_EQ(at, kStart.size() + kKey.size());
  consumed = 0;
  ASSERT_TRUE(walker.ParseStream(stream.data() + at, (DWORD)(stream.size() - at), consumed));
  // The second pass runs past kCopy and kData and stops on the second key packet, which clears the
  // key state.
  EXPECT_EQ(walker.GetPacket(), stream.data() + at + kCopy.size() + kData.size());
  EXPECT_EQ(walker.GetKeyState(), 0u);
  // The key packet that turned it off answers the end test.
  EXPECT_FALSE(walker.CheckStatus(0));
  EXPECT_TRUE(walker.CheckStatus(99));
  EXPECT_FALSE(walker.CheckStatus(15));
}

// Parse answers 0 for too few bytes, -1 for a bad magic and 1 for a whole packet. GetLength then
// counts the bytes after the 6-byte head, 108 - 6 = 102.
TEST(PacketParse, ResultsAndLength) {
  CPacketZRQ walker;
  EXPECT_EQ(walker.Parse(kBad.data(), 5), 0);  // too short to look at the magic
  EXPECT_EQ(walker.Parse(kBad.data(), 8), -1);
  EXPECT_EQ(walker.Parse(kData.data(), 107), 0);
  EXPECT_EQ(walker.Parse(kData.data(), 108), 1);
  EXPECT_EQ(walker.GetLength(), 102u);
  EXPECT_EQ(walker.Parse(kKey.data(), (DWORD)kKey.size()), 1);
  EXPECT_EQ(walker.GetLength(), 50u);  // the pad bits do not count
}

// A full control packet is 38 head bytes, 480 payload bytes and the trailer, making 520. Its
// Length word is 520 - 8 = 512, and the arguments 4, 2, 0, 59 and the payload length sit in dwords
// from offset 14 on.
TEST(PacketBuild, PayloadLimits) {
  CPacketZRQControl packet;
  Bytes payload(481, 0xAB);
  ASSERT_TRUE(packet.Build(4, 2, 0, 59, 480, payload.data()));
  ASSERT_EQ(packet.GetLength(), 520u);
  const BYTE *p = packet.GetPacket();
  EXPECT_EQ(ZrqReadWord(p), ZRQ_MAGIC_QG);
  EXPECT_EQ(ZrqReadWord(p + 2), 0);
  EXPECT_EQ(ZrqReadWord(p + 4), 512);
  EXPECT_EQ(ZrqReadDword(p + 6), 1u);
  EXPECT_EQ(ZrqReadDword(p + 10), 0u);
  EXPECT_EQ(ZrqReadDword(p + 14), 4u);
  EXPECT_EQ(ZrqReadDword(p + 18), 2u);
  EXPECT_EQ(ZrqReadDword(p + 22), 0u);
  EXPECT_EQ(ZrqReadDword(p + 26), 59u);
  EXPECT_EQ(ZrqReadDword(p + 30), 480u);
  EXPECT_EQ(ZrqReadDword(p + 34), 0u);
  EXPECT_EQ(p[38], 0xAB);
  EXPECT_EQ(p[517], 0xAB);
  EXPECT_EQ(ZrqReadWord(p + 518), ZRQ_TRAILER);

  // A 481-byte payload is refused and leaves GetPacket null rather than the earlier 520-byte
  // packet.
  EXPECT_FALSE(packet.Build(4, 2, 0, 59, 481, payload.data()));
  EXPECT_EQ(packet.GetPacket(), nullptr);
  EXPECT_FALSE(packet.Build(4, 2, 0, 59, 0xFFFFFFF0u, payload.data()));  // no 16-bit wrap

  // Without a payload the packet is 40 bytes with Length 32, and the trailer follows the head
  // directly.
  ASSERT_TRUE(packet.Build(50, 4, 1, 1, 0, nullptr));
  EXPECT_EQ(packet.GetLength(), 40u);
  EXPECT_EQ(ZrqReadWord(packet.GetPacket() + 4), 32);
  EXPECT_EQ(ZrqReadWord(packet.GetPacket() + 38), ZRQ_TRAILER);
}

// 600 bytes split into a 520-byte part with 464 data bytes and a 192-byte part with the other 136.
// After the first part 600 - 464 = 136 remain, and after the second none remain.
TEST(PacketReceive, MultiPartRemaining) {
  Bytes data(600);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)('a' + i % 26);
  auto parts = lmtest::ReplyParts(data);
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(parts[0].size(), 520u);
  CPacketZRQControl packet;
  ASSERT_TRUE(packet.Receive(parts[0].data(), (DWORD)parts[0].size()));
  EXPECT_EQ(packet.GetRemaining(), 136);
  DWORD size = 0;
  const BYTE *got = packet.GetData(size);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(size, 464u);
  EXPECT_EQ(Bytes(got, got + size), Bytes(data.begin(), data.begin() + 464));
  ASSERT_TRUE(packet.Receive(parts[1].data(), (DWORD)parts[1].size()));
  EXPECT_EQ(ZrqReadWord(parts[1].data() + 4), 184);
  EXPECT_EQ(packet.GetRemaining(), 0);
  got = packet.GetData(size);
  EXPECT_EQ(size, 136u);
  EXPECT_EQ(Bytes(got, got + size), Bytes(data.begin() + 464, data.end()));
  // After a part is received, GetLength is the whole part size, here 54 + 136 + 2 = 192.
  EXPECT_EQ(packet.GetLength(), parts[1].size());
}

TEST(PacketReceive, RefusesWhatIsNoPacket) {
  CPacketZRQControl packet;
  EXPECT_FALSE(packet.Receive(kBad.data(), (DWORD)kBad.size()));
  EXPECT_FALSE(packet.Receive(kData.data(), 20));  // no whole packet
  EXPECT_FALSE(packet.Receive(nullptr, 0));
}

// Data starts after a 48-byte reply head. A QS reply gives none, a QG body of 47 bytes gives none,
// and a body of exactly 48 gives an empty but non-null buffer.
TEST(PacketGetData, NothingWithoutReplyData) {
  CPacketZRQControl packet;
  // Size starts at 99 to show that GetData writes 0 when it returns nothing.
  DWORD size = 99;
  Bytes qs = lmtest::ReplyPart(lmtest::TextBytes("MEM:1;"), 6, ZRQ_MAGIC_QS);
  ASSERT_TRUE(packet.Receive(qs.data(), (DWORD)qs.size()));
  EXPECT_EQ(packet.GetData(size), nullptr);
  EXPECT_EQ(size, 0u);

  Bytes short47 = Packet(ZRQ_MAGIC_QG, 0, Bytes(47));
  ASSERT_TRUE(packet.Receive(short47.data(), (DWORD)short47.size()));
  EXPECT_EQ(packet.GetData(size), nullptr);

  Bytes empty48 = Packet(ZRQ_MAGIC_QG, 0, Bytes(48));
  ASSERT_TRUE(packet.Receive(empty48.data(), (DWORD)empty48.size()));
  EXPECT_NE(packet.GetData(size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(PacketGetData, PadBitsInAReplyGiveNoData) {
  // Taking the whole Length word would read 0x8000 bytes past a 56-byte packet.
  Bytes reply = Packet(ZRQ_MAGIC_QG, 0, Bytes(50), 0x8000 | 50);
  // The masked Length of 50 would leave 2 data bytes, yet a reply with a pad bit gives no data and
  // no remaining count.
  CPacketZRQControl packet;
  ASSERT_TRUE(packet.Receive(reply.data(), (DWORD)reply.size()));
  DWORD size = 0;
  EXPECT_EQ(packet.GetData(size), nullptr);
  EXPECT_EQ(packet.GetRemaining(), 0);
}

}  // namespace
