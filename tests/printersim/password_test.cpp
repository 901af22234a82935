// Password commands: challenge, token check, protection mode, new passwords.
#include "sim_helpers.h"

#include <gtest/gtest.h>

using namespace printersim;
using simtest::Text;

namespace {

// Published XTEA vectors give their words big-endian; the printer reads words little-endian.
std::vector<uint8_t> WordsLe(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  // Each word goes out low byte first, so 0x01020304 becomes the bytes 04 03 02 01, the order in
  // which the printer reads its words.
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

TEST(Token, MatchesPublishedXteaVectors) {
  const struct {
    std::vector<uint8_t> key, plain, cipher;
  } cases[] = {
      {WordsLe({0, 0, 0, 0}), WordsLe({0, 0}), WordsLe({0xdee9d4d8, 0xf7131ed9})},
      {WordsLe({0, 0, 0, 0}), WordsLe({0x01020304, 0x05060708}), WordsLe({0x065c1b89, 0x75c6a816})},
      {WordsLe({0x01234567, 0x12345678, 0x23456789, 0x3456789A}), WordsLe({0x01020304, 0x05060708}),
       WordsLe({0x8c67155b, 0x2ef91ead})},
  };
  for (const auto &c : cases) {
    Key k;
    Block b;
    std::copy(c.key.begin(), c.key.end(), k.begin());
    std::copy(c.plain.begin(), c.plain.end(), b.begin());
    // The 16-byte key fills Key and the 8-byte plaintext fills Block exactly, and the token must
    // equal the published ciphertext in the same little-endian byte order.
    Block t = ChallengeToken(b, k);
    EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.end()), c.cipher);
  }
}

TEST(Token, KeyIsThePasswordOverZeroCharacters) {
  Key k = KeyFromPassword("abcd");
  // Padding uses the character '0', not zero bytes, up to 16 characters, and a longer password is
  // cut at the sixteenth.
  EXPECT_EQ(std::string(k.begin(), k.end()), "abcd000000000000");
  k = KeyFromPassword("0123456789ABCDEFGHIJ");
  EXPECT_EQ(std::string(k.begin(), k.end()), "0123456789ABCDEF");
}

class Passwords : public ::testing::Test {
 protected:
  // Each test starts with protection on, the user password "1234" and the administrator password
  // "admin".
  Passwords() {
    printer.state().password.protection = true;
    printer.state().SetUserPassword("1234");
    printer.state().SetAdminPassword("admin");
  }
  // Fetches a challenge and answers it with the token of `password`.
  Reply WithToken(uint32_t sub, uint32_t arg1, std::string_view password, std::vector<uint8_t> extra = {}) {
    // Sub-command 4 returns a fresh challenge, and only its first 8 bytes form the block the token
    // enciphers.
    Reply challenge = printer.Transact(8, 4);
    Block b{};
    std::copy_n(challenge.data.begin(), 8, b.begin());
    // The token is kept so that a test can send it again without a new challenge.
    lastToken = ChallengeToken(b, KeyFromPassword(password));
    std::vector<uint8_t> payload(lastToken.begin(), lastToken.end());
    // The payload carries the token first and then any extra bytes, such as a new 16-byte key.
    payload.insert(payload.end(), extra.begin(), extra.end());
    return printer.Transact(8, sub, arg1, 0, payload);
  }
  std::string Fields() { return Text(printer.Transact(8, 0).data); }

  Printer printer;
  Block lastToken{};
};

TEST_F(Passwords, ValidateWithTheRightPasswordOnly) {
  // "12345" gives the key "1234500000000000", which differs from "1234000000000000" in the fifth
  // character, so the token is refused and counted as rejected.
  EXPECT_EQ(WithToken(9, 0, "12345").status, kStatusDenied);
  EXPECT_FALSE(printer.state().password.validated);
  EXPECT_EQ(WithToken(9, 0, "1234").status, kStatusOk);
  EXPECT_TRUE(printer.state().password.validated);
  EXPECT_EQ(Fields(), "LM:0,FL:1,MG:1,GM:0,LG:1,DS:0,SC:0,MF:0,VR:0,KE:0,PE:1;");
  EXPECT_EQ(printer.state().password.tokensAccepted, 1u);
  EXPECT_EQ(printer.state().password.tokensRejected, 1u);
}

TEST_F(Passwords, ATokenAnswersOneChallengeOnly) {
  ASSERT_EQ(WithToken(9, 0, "1234").status, kStatusOk);
  // Clearing the flag makes any later validation visible; the replay sends the old token without
  // fetching a new challenge, so it must be refused.
  printer.state().password.validated = false;
  std::vector<uint8_t> replay(lastToken.begin(), lastToken.end());
  EXPECT_EQ(printer.Transact(8, 9, 0, 0, replay).status, kStatusDenied);
  EXPECT_FALSE(printer.state().password.validated);
}

TEST_F(Passwords, ModeNeedsTheAdministratorPassword) {
  // Sub-command 5 sets protection to arg1, and a token from the user password is refused for it.
  EXPECT_EQ(WithToken(5, 0, "1234").status, kStatusDenied);
  EXPECT_TRUE(printer.state().password.protection);
  EXPECT_EQ(WithToken(5, 0, "admin").status, kStatusOk);
  EXPECT_FALSE(printer.state().password.protection);
  EXPECT_EQ(WithToken(5, 1, "admin").status, kStatusOk);
  EXPECT_TRUE(printer.state().password.protection);
}

TEST_F(Passwords, SetPasswordStoresTheNewKey) {
  std::vector<uint8_t> fresh = {'9', '8', '7', '6'};
  // The new key is padded with '0' characters to 16 bytes, the same way KeyFromPassword pads
  // "9876", so tokens from "9876" match it.
  fresh.resize(16, '0');
  // An arg1 of 1 picks the administrator password, and arg1 0 picks the user password.
  EXPECT_EQ(WithToken(6, 1, "1234", fresh).status, kStatusDenied) << "user cannot set the admin password";
  EXPECT_EQ(WithToken(6, 0, "1234", fresh).status, kStatusOk);
  EXPECT_EQ(WithToken(9, 0, "1234").status, kStatusDenied);
  EXPECT_EQ(WithToken(9, 0, "9876").status, kStatusOk);
  // Once the administrator password is also "9876", that password is accepted for the mode change.
  EXPECT_EQ(WithToken(6, 1, "admin", fresh).status, kStatusOk);
  EXPECT_EQ(WithToken(5, 0, "9876").status, kStatusOk);
}

TEST_F(Passwords, ChallengesAvoidTextBreakingBytesUnlessAsked) {
  auto countBreaking = [this] {
    int n = 0;
    // Two hundred challenges give enough bytes that a zero or a comma is expected once any byte
    // value may appear.
    for (int i = 0; i < 200; ++i)
      for (uint8_t b : printer.Transact(8, 4).data) n += (b == 0 || b == ',');
    return n;
  };
  EXPECT_EQ(countBreaking(), 0);
  printer.state().faults.challengeAnyBytes = true;
  EXPECT_GT(countBreaking(), 0);

  // A fixed challenge is returned byte for byte as set.
  printer.state().password.fixedChallenge = Block{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(printer.Transact(8, 4).data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
