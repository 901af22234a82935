/*
 * Tests the passthrough language class, which reads and sets the printer's LCD language and passes
 * raw packets through the bidi interface or printer data. The real path runs through the fixture's
 * simulated printer, and the simulator's state and event log are checked afterwards. A subclass
 * replaces SendRecvBidi with scripted replies, so parsing of language lists and malformed replies
 * can be tested without a printer. The packet class's Build payload limit and its countdown of a
 * multi-part reply's announced total are checked directly, using hand-built reply bytes.
 */
#include <passthrough.h>
#include <platform/com.h>

#include "classlib_fixture.h"

namespace classlib_test {
namespace {

TEST_F(PrinterTest, LcdLanguageThroughTheBidiInterface) {
  {
    CPassthroughLanguage lang(kPrinter);
    std::vector<TSTRING> names;
    std::vector<WORD> ids;
    ASSERT_TRUE(lang.GetLanguages(&names, &ids));
    EXPECT_EQ(ids, (std::vector<WORD>{1033, 1031}));
    EXPECT_EQ(names, (std::vector<TSTRING>{u"English", u"Deutsch"}));

    WORD id = 0;
    ASSERT_TRUE(lang.GetLanguage(&id));
    // GetLanguage turns the printer's 0 into 1033, and SetLanguage(1033) stores 0, so both
    // directions translate the same pair.
    EXPECT_EQ(id, 1033);  // the printer reports 0
    ASSERT_TRUE(lang.SetLanguage(1031));
    printer->Update([](printersim::State &s) { EXPECT_EQ(s.lcdLanguage, 1031); });
    ASSERT_TRUE(lang.GetLanguage(&id));
    EXPECT_EQ(id, 1031);
    ASSERT_TRUE(lang.SetLanguage(1033));
    printer->Update([](printersim::State &s) { EXPECT_EQ(s.lcdLanguage, 0); });
  }
  // Exactly one command 20/7 carried argument 0, the one sent by SetLanguage(1033).
  uint32_t setZero = 0;
  for (const auto &e : printer->EventsSnapshot())
    if (e.kind == printersim::EventKind::Command && e.command == 20 && e.subCommand == 7 && e.arg1 == 0) setZero++;
  EXPECT_EQ(setZero, 1u);
  // The inner block has destroyed `lang`, so no COM object may remain.
  EXPECT_EQ(platform::ComLiveObjects(), 0);
}

// Command 8/15 goes out as printer data; the reply is at least 56 bytes and the printer saw the
// command once.
TEST_F(PrinterTest, PassthroughThroughPrinterData) {
  CPassthroughLanguage lang(kPrinter);
  std::vector<uint8_t> packet = printersim::MakeCommandPacket(8, 15, 0, 0, nullptr, 0);
  BYTE *reply = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(lang.SendRecvPrinterData(packet.data(), static_cast<DWORD>(packet.size()), &reply, &size));
  ASSERT_GE(size, 56u);
  EXPECT_EQ(reply[0], 0x51);
  EXPECT_EQ(reply[1], 0x67);
  EXPECT_EQ(Commands(8, 15), 1u);
  // The request is kept as upper-case hex with its NUL; the reply, read with refresh, is asked afresh.
  std::string hex = Stored(kPrinter, u"PassthroughIn");
  // Two hex digits per byte plus the NUL; the first packet bytes 0x51 and 0x67 show as "5167".
  EXPECT_EQ(hex.size(), packet.size() * 2 + 1);
  EXPECT_EQ(hex.substr(0, 4), "5167");
}

// Replies made up by the test instead of the printer.
class CScriptedPassthrough : public CPassthroughLanguage {
 public:
  CScriptedPassthrough() : CPassthroughLanguage(kPrinter) {}
  // Records what was sent and hands back a pointer into `answer`, or nullptr when it is empty; it
  // always reports success.
  BOOL SendRecvBidi(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength) override {
    sent.assign(bytes, bytes + length);
    *reply = answer.empty() ? nullptr : answer.data();
    *replyLength = static_cast<DWORD>(answer.size());
    return TRUE;
  }
  void AnswerText(const std::string &text) {
    // Builds a command 20/9 reply around the text and keeps only its first part.
    auto parts = printersim::MakeReplyParts(20, 9, 0, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    answer = parts.at(0);
  }
  std::vector<BYTE> sent, answer;
};

// Entries are LANG:id,name separated by semicolons. A last entry without a name makes the call
// FALSE, but entries parsed before it stay in the output. An empty text is TRUE with no entries.
TEST(PassthroughParse, LanguageListTexts) {
  struct CASE {
    const char *text;
    BOOL result;
    std::vector<WORD> ids;
    std::vector<TSTRING> names;
  } cases[] = {
      {"LANG:1033,English;LANG:1031,Deutsch;", TRUE, {1033, 1031}, {u"English", u"Deutsch"}},
      {"LANG:1033,English;LANG:1031", FALSE, {1033}, {u"English"}},
      {"LANG:1036,Francais", TRUE, {1036}, {u"Francais"}},
      {"", TRUE, {}, {}},
  };
  for (const CASE &c : cases) {
    CScriptedPassthrough p;
    p.AnswerText(c.text);
    std::vector<TSTRING> names;
    std::vector<WORD> ids;
    EXPECT_EQ(p.GetLanguages(&names, &ids), c.result) << c.text;
    EXPECT_EQ(ids, c.ids) << c.text;
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(PassthroughParse, CommandPacketAndBadReplies) {
  CScriptedPassthrough p;
  p.AnswerText("x");
  // SetLanguage(1033) sends the same 40-byte packet as command 20/7 with argument 0.
  ASSERT_TRUE(p.SetLanguage(1033));
  ASSERT_EQ(p.sent.size(), 40u);
  EXPECT_EQ(p.sent, printersim::MakeCommandPacket(20, 7, 0, 0, nullptr, 0));

  WORD id = 0;
  p.answer[0] = 'Q';
  p.answer[1] = 'a';  // a key packet is no reply
  EXPECT_FALSE(p.GetLanguage(&id));
  EXPECT_FALSE(p.GetLanguages(nullptr, nullptr));
  // Four bytes are too short for a reply.
  p.answer.resize(4);
  EXPECT_FALSE(p.GetLanguage(&id));
  p.AnswerText("");
  EXPECT_FALSE(p.GetLanguage(&id));  // no language id in the data
}

TEST(PacketBuild, PayloadLimit) {
  CPacketZRQControl packet;
  std::vector<BYTE> payload(481, 0xAB);
  // A 480-byte payload gives a 520-byte packet, and the word at bytes 4 and 5 reads 512,
  // little-endian. One byte more is refused.
  EXPECT_TRUE(packet.Build(1, 2, 3, 4, 480, payload.data()));
  EXPECT_EQ(packet.GetLength(), 520);
  EXPECT_EQ(packet.GetPacket()[4] | (packet.GetPacket()[5] << 8), 512);
  EXPECT_FALSE(packet.Build(1, 2, 3, 4, 481, payload.data()));
}

// The announced total of a reply in several parts is counted down by each part's data;
// a total at the bottom of the signed range stays there.
TEST(PacketReceive, TheAnnouncedTotalIsCountedDownWithoutWrapping) {
  // Builds one reply part: bytes 4-5 hold 48 plus the data length, bytes 22-25 the announced total
  // (little-endian), data starts at 54, followed by two closing bytes. For 100 data bytes the part
  // is 156 bytes.
  auto reply = [](uint32_t total, size_t data) {
    std::vector<BYTE> bytes(54 + data + 2, 0);
    const DWORD lengthWord = static_cast<DWORD>(48 + data);
    bytes[0] = 'Q';
    bytes[1] = 'g';
    bytes[4] = static_cast<BYTE>(lengthWord);
    bytes[5] = static_cast<BYTE>(lengthWord >> 8);
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<BYTE>(total >> (8 * i));
    bytes[54 + data] = 0x65;
    bytes[55 + data] = 0x50;
    return bytes;
  };
  struct CASE {
    uint32_t total;
    int afterFirst, afterSecond;
  } cases[] = {
      {1000, 900, 800},
      {100, 0, 0},  // complete after the first part; the second begins anew
      {0x7FFFFFFF, 0x7FFFFFFF - 100, 0x7FFFFFFF - 200},
      {0x80000000, INT32_MIN, INT32_MIN},
      {0xFFFFFFFF, -101, -101},
  };
  // Each part carries 100 bytes, so 1000 goes to 900 and then 800. A result at or below zero makes
  // the next part start anew: 100 gives 0 twice, 0xFFFFFFFF (-1) gives -101 twice, and 0x80000000
  // stays at INT32_MIN rather than wrapping.
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.total);
    CPacketZRQControl packet;
    std::vector<BYTE> part = reply(c.total, 100);
    ASSERT_TRUE(packet.Receive(part.data(), static_cast<DWORD>(part.size())));
    EXPECT_EQ(packet.GetRemaining(), c.afterFirst);
    EXPECT_EQ(packet.GetLength(), static_cast<int>(part.size()));
    DWORD size = 0;
    ASSERT_NE(packet.GetData(size), nullptr);
    EXPECT_EQ(size, 100u);
    ASSERT_TRUE(packet.Receive(part.data(), static_cast<DWORD>(part.size())));
    EXPECT_EQ(packet.GetRemaining(), c.afterSecond);
  }
}

}  // namespace
}  // namespace classlib_test
