// The password commands: XTEA tokens, the request fields, the command packets and the
// per-machine chains, against the simulated printer's token check.
#include <gtest/gtest.h>
#include <printersim/printersim.h>

#include <cstring>
#include <memory>
#include <random>

#include "lm_test_util.h"
#include "password.h"
#include "print_monitor.h"

using namespace vorenlm;

namespace {

// Wraps the simulated printer's vendor SET and GET in an lmtest::Device; the lambdas hold the
// printer by reference, so the printer must outlive the returned device.
lmtest::Device Link(printersim::Printer &printer) {
  return lmtest::Device{[&printer](const uint8_t *p, size_t n) { return printer.VendorSet(p, n); },
                        [&printer](uint8_t *buf, size_t cap) { return printer.VendorGet(buf, cap); }};
}

// A challenge object whose challenge a test sets.
class CFixedChallenge : public CDataSecurityToken {
 public:
  // Lets a test fix the challenge without a printer reply; bytes must hold at least
  // sizeof(m_challenge) bytes, and setting the flag lets ComputeToken treat the object as holding
  // a challenge.
  void Set(const BYTE *bytes) {
    memcpy(m_challenge, bytes, sizeof(m_challenge));
    m_hasChallenge = TRUE;
  }
};

// One XTEA case: a 128-bit key as four words, a 64-bit block in and the block expected out.
struct XTEA_VECTOR {
  DWORD key[4];
  DWORD plain[2];
  DWORD cipher[2];
};

TEST(PasswordToken, XteaPublishedVectors) {
  const XTEA_VECTOR vectors[] = {
      {{0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f}, {0x41424344, 0x45464748}, {0x497df3d0, 0x72612cb5}},
      {{0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f}, {0x41414141, 0x41414141}, {0xe78f2d13, 0x744341d8}},
      {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xa0390589, 0xf8b8efa5}},
      {{0, 0, 0, 0}, {0x41414141, 0x41414141}, {0xed23375a, 0x821a8c2d}},
  };
  // XteaEncipher works on the block in place, so each case copies its plain words first and leaves
  // the table unchanged.
  for (const XTEA_VECTOR &v : vectors) {
    DWORD block[2] = {v.plain[0], v.plain[1]};
    XteaEncipher(block, v.key);
    EXPECT_EQ(block[0], v.cipher[0]);
    EXPECT_EQ(block[1], v.cipher[1]);
  }
}

// The token is what the printer expects for the key rules: at most 16 characters over
// sixteen "0" bytes.
TEST(PasswordToken, MatchesThePrintersCheck) {
  // A fixed seed makes the random challenges the same on every run.
  std::mt19937 rng(7);
  // The passwords cover no characters, four, exactly sixteen, twenty (past the key length) and
  // bytes above 0x7F.
  const char *passwords[] = {"", "abcd", "0000", "exactly16chars!!", "a twenty char text!!", "\xe9t\xe9"};
  for (const char *password : passwords) {
    for (int round = 0; round < 20; round++) {
      printersim::Block challenge;
      for (auto &b : challenge) b = (uint8_t)rng();
      // The first round for each password uses an all-zero challenge; the other nineteen use
      // random bytes.
      if (round == 0) challenge.fill(0);
      CFixedChallenge object;
      object.Set(challenge.data());
      DWORD size = 0;
      // ComputeToken reports the token length through size, and the token must be one 8-byte
      // block.
      const BYTE *token = object.ComputeToken(password, size);
      ASSERT_NE(token, nullptr);
      ASSERT_EQ(size, 8u);
      // The expected token comes from the simulator's own key rule and token function, so the test
      // checks agreement with the printer rather than a fixed table.
      printersim::Block want = printersim::ChallengeToken(challenge, printersim::KeyFromPassword(password));
      EXPECT_EQ(0, memcmp(token, want.data(), 8)) << password;
    }
  }
  // The key of a 20-character password is its first 16 characters.
  CFixedChallenge a, b;
  const BYTE zero[8] = {};
  a.Set(zero);
  b.Set(zero);
  DWORD size = 0;
  std::vector<BYTE> first(a.ComputeToken("0123456789abcdefXYZW", size), a.ComputeToken("0123456789abcdefXYZW", size) + 8);
  // Both objects hold the same zero challenge, so equal tokens mean the 20-character password and
  // its first 16 characters give the same key.
  EXPECT_EQ(0, memcmp(first.data(), b.ComputeToken("0123456789abcdef", size), 8));
  // A 4-character key is those characters and twelve "0": "abcd" and "abcd0000" agree.
  EXPECT_EQ(0, memcmp(a.ComputeToken("abcd", size), b.ComputeToken("abcd0000", size), 8));
  // A default object has no challenge, so ComputeToken must fail with a null pointer and a size of
  // 0.
  CDataSecurityToken none;
  EXPECT_EQ(none.ComputeToken("abcd", size), nullptr);
  EXPECT_EQ(size, 0u);
}

// One SetRequest case: whether the request is taken, and the current and new fields expected
// afterwards.
struct FIELD_CASE {
  const char16_t *request;
  bool accepted;
  const char *current;  // null: no field
  const char *fresh;
};

TEST(PasswordToken, RequestFields) {
  // The cases show fields padded with '0' to 15 characters, a longer field kept whole, an empty
  // field becoming all padding, a request with no field refused, and a third field after the new
  // one ignored.
  const FIELD_CASE cases[] = {
      {u"Password", false, nullptr, nullptr},
      {u"Password/abc", true, "abc000000000000", nullptr},
      {u"SetUserPassword/old/new", true, "old000000000000", "new000000000000"},
      {u"Password/", true, "000000000000000", nullptr},
      {u"Password/longer than fifteen", true, "longer than fifteen", nullptr},
      {u"SetAdminPassword/a/b/c", true, "a00000000000000", "b00000000000000"},
  };
  for (const FIELD_CASE &c : cases) {
    CPassword password;
    // SetRequest returns a BOOL, so it is compared as nonzero against the expected flag.
    ASSERT_EQ(password.SetRequest(c.request) != FALSE, c.accepted);
    const char *current = password.GetCurrent();
    if (c.current == nullptr) EXPECT_EQ(current, nullptr);
    else EXPECT_STREQ(current, c.current);
    const char *fresh = password.GetNew();
    if (c.fresh == nullptr) EXPECT_EQ(fresh, nullptr);
    else EXPECT_STREQ(fresh, c.fresh);
  }
}

class PasswordSim : public ::testing::Test {
 protected:
  // Every test here starts with password protection on and both passwords known to the simulator,
  // and the chains below are checked against those.
  void SetUp() override {
    printer.Update([](printersim::State &s) {
      s.password.protection = true;
      s.SetUserPassword("user-pw");
      s.SetAdminPassword("admin-pw");
    });
  }
  // Returns false when the registry builds no chain for the request; otherwise it returns the
  // result of running the whole chain against the simulated printer.
  bool Request(CPrintMonitorZRQ &registry, const char16_t *request) {
    CData *chain = registry.GetDataForRequest(request);
    if (chain == nullptr) return false;
    lmtest::Device device = Link(printer);
    return lmtest::ExchangeChain(device, chain);
  }
  // Copies the password state inside Update's callback, so the test reads a snapshot afterwards.
  printersim::PasswordState Password() {
    printersim::PasswordState p;
    printer.Update([&](printersim::State &s) { p = s.password; });
    return p;
  }

  printersim::Printer printer;
};

// Challenges with 0x00 and 0x2C: the token is computed over the raw reply bytes.
TEST_F(PasswordSim, ChallengesWithZeroAndCommaValidate) {
  const printersim::Block challenges[] = {
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x2C, 0x11, 0x00, 0x2C, 0x3B, 0x00, 0xFF, 0x2C},
      {0x41, 0x42, 0x00, 0x43, 0x44, 0x45, 0x46, 0x47},
  };
  // Each challenge gets a fresh registry and a cleared validated flag, so only that exchange can
  // set the flag.
  for (const auto &challenge : challenges) {
    CPrintMonitorZRQ registry;
    printer.Update([&](printersim::State &s) {
      s.password.validated = false;
      s.password.fixedChallenge = challenge;
    });
    EXPECT_TRUE(Request(registry, u"Password/user-pw"));
    EXPECT_TRUE(Password().validated);
  }
  // The fixed challenge is then dropped and the challengeAnyBytes fault turned on; one registry is
  // reused for 40 exchanges, and none of their tokens may be rejected.
  printer.Update([](printersim::State &s) {
    s.password.validated = false;
    s.password.fixedChallenge.reset();
    s.faults.challengeAnyBytes = true;
  });
  CPrintMonitorZRQ registry;
  for (int i = 0; i < 40; i++) {
    printer.Update([](printersim::State &s) { s.password.validated = false; });
    ASSERT_TRUE(Request(registry, u"Password/user-pw"));
    ASSERT_TRUE(Password().validated) << i;
  }
  EXPECT_EQ(Password().tokensRejected, 0u);
}

TEST_F(PasswordSim, WrongPasswordIsNotValidated) {
  CPrintMonitorZRQ registry;
  // The result is not checked; the printer's counters must show one rejected token and no
  // validation.
  Request(registry, u"Password/wrong");
  EXPECT_FALSE(Password().validated);
  EXPECT_EQ(Password().tokensRejected, 1u);
  // A request with no field, or a set request with only the current password, yields no chain.
  EXPECT_EQ(registry.GetDataForRequest(u"Password"), nullptr);
  EXPECT_EQ(registry.GetDataForRequest(u"SetUserPassword/only-one"), nullptr);
}

TEST_F(PasswordSim, SetUserPasswordPayload) {
  CPrintMonitorZRQ registry;
  // A fixed challenge makes the token in the payload predictable, and ClearEvents keeps earlier
  // exchanges out of the command list.
  printer.Update([](printersim::State &s) { s.password.fixedChallenge = printersim::Block{1, 2, 3, 4, 5, 6, 7, 8}; });
  printer.ClearEvents();
  ASSERT_TRUE(Request(registry, u"SetUserPassword/user-pw/fresh"));
  std::vector<printersim::Event> commands;
  for (const auto &e : printer.EventsSnapshot())
    if (e.kind == printersim::EventKind::Command) commands.push_back(e);
  // The chain must send exactly two commands: command 8 with sub-command 4, then command 8 with
  // sub-command 6 carrying the payload.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].command, 8u);
  EXPECT_EQ(commands[0].subCommand, 4u);
  EXPECT_EQ(commands[1].command, 8u);
  EXPECT_EQ(commands[1].subCommand, 6u);
  EXPECT_EQ(commands[1].arg1, 0u);
  // The 24 payload bytes are the 8-byte token for the current password followed by the new
  // password padded with '0' to 16 bytes.
  ASSERT_EQ(commands[1].payload.size(), 24u);
  printersim::Block token =
      printersim::ChallengeToken({1, 2, 3, 4, 5, 6, 7, 8}, printersim::KeyFromPassword("user-pw"));
  EXPECT_TRUE(std::equal(token.begin(), token.end(), commands[1].payload.begin()));
  EXPECT_EQ(std::string(commands[1].payload.begin() + 8, commands[1].payload.end()), "fresh00000000000");
  EXPECT_EQ(commands[1].replyStatus, printersim::kStatusOk);
  // The printer now holds the new user password.
  printer.Update([](printersim::State &s) { s.password.fixedChallenge.reset(); });
  // With the fixed challenge cleared, validating with the new password shows that the printer
  // stored it.
  ASSERT_TRUE(Request(registry, u"Password/fresh"));
  EXPECT_TRUE(Password().validated);
}

TEST_F(PasswordSim, ModeCommands) {
  CPrintMonitorZRQ registry;
  // Disabling and enabling protection take the admin password; after SetAdminPassword only the new
  // one is used to disable again.
  ASSERT_TRUE(Request(registry, u"DisablePassword/admin-pw"));
  EXPECT_FALSE(Password().protection);
  ASSERT_TRUE(Request(registry, u"EnablePassword/admin-pw"));
  EXPECT_TRUE(Password().protection);
  ASSERT_TRUE(Request(registry, u"SetAdminPassword/admin-pw/new-admin"));
  ASSERT_TRUE(Request(registry, u"DisablePassword/new-admin"));
  EXPECT_FALSE(Password().protection);
}

// Each machine keeps its own password; the first machine takes the registry's chain.
TEST_F(PasswordSim, MachinesKeepSeparatePasswords) {
  CPrintMonitorZRQ registry;
  // The first machine asked for gets the registry's own password chain; each later name gets a
  // chain of its own.
  CData *first = registry.GetPasswordData(u"\\\\ALPHA");
  CData *second = registry.GetPasswordData(u"\\\\BETA");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first, registry.GetData(VALUE_ID_PASSWORD));
  EXPECT_NE(first, second);
  EXPECT_EQ(registry.GetPasswordData(u"\\\\ALPHA"), first);
  EXPECT_NE(registry.GetPasswordData(u"\\\\alpha"), first);  // names compare exactly
  // SetRequest on the chain head stores the field in the next link, which holds the password
  // padded with '0' to 15 characters.
  ASSERT_TRUE(first->SetRequest(u"/user-pw"));
  ASSERT_TRUE(second->SetRequest(u"/admin-pw"));
  auto kept = [](CData *chain) { return static_cast<CDataZRQPassword *>(chain->GetNext())->GetPassword().GetCurrent(); };
  EXPECT_STREQ(kept(first), "user-pw00000000");
  EXPECT_STREQ(kept(second), "admin-pw0000000");
  lmtest::Device device = Link(printer);
  // Looking the first machine up again returns its kept chain, which validates with the user
  // password stored in it.
  ASSERT_TRUE(lmtest::ExchangeChain(device, registry.GetPasswordData(u"\\\\ALPHA")));
  EXPECT_TRUE(Password().validated);
  EXPECT_EQ(Password().tokensAccepted, 1u);
}

// A stream of machine names keeps at most a bounded number of chains: the oldest go first.
TEST(PasswordMachines, KeptChainsAreBounded) {
  CPrintMonitorZRQ registry;
  // The first name is asked for before the flood so that it becomes the head of the machine list.
  CData *first = registry.GetPasswordData(u"\\\\FIRST");
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 1000; i++) {
    std::u16string name = u"\\\\PC";
    // Builds the names "\\PC0" to "\\PC999" by widening each ASCII digit to char16_t.
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    ASSERT_NE(registry.GetPasswordData(name.c_str()), nullptr);
  }
  auto *head = dynamic_cast<CDataSecurityToken *>(registry.GetData(VALUE_ID_PASSWORD));
  // The head stays the first machine's chain however many names follow it.
  ASSERT_EQ(head, first);
  DWORD count = 0;
  std::u16string last;
  // Walks the machine list from the head, counting links and keeping the last name seen.
  for (CDataSecurityToken *c = head; c != nullptr; c = c->GetNextMachine(), count++) last = c->GetMachineName();
  EXPECT_EQ(count, PASSWORD_MACHINES_MAX);
  EXPECT_EQ(last, u"\\\\PC999");
  // The entry right after the head is PC969, so PC0 to PC968 are gone and the newest names remain,
  // with PC999 last.
  EXPECT_EQ(head->GetNextMachine()->GetMachineName(), u"\\\\PC969");
}

TEST(PasswordToken, LatchguardReplyForm) {
  CDataSecurityToken object;
  // The reply is the prefix "Latchguard:", sixteen hex digits and a ';'; sizeof - 1 leaves out the
  // terminating NUL.
  const char reply[] = "Latchguard:0102030405060708;";
  ASSERT_TRUE(object.Parse(reinterpret_cast<const BYTE *>(reply), sizeof(reply) - 1));
  BYTE challenge[8];
  ASSERT_TRUE(object.GetChallenge(challenge, 8));
  // Each pair of hex digits becomes one challenge byte, so "0102030405060708" gives the bytes 1 to
  // 8.
  const BYTE want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, memcmp(challenge, want, 8));
  // A reply with any other prefix is not taken as a challenge.
  const char bad[] = "Other:01;";
  EXPECT_FALSE(object.Parse(reinterpret_cast<const BYTE *>(bad), sizeof(bad) - 1));
}

}  // namespace
