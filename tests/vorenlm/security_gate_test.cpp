// The password gate's decisions against a printer and printer data played by the test.
#include <dpapi.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/text.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "monitor.h"
#include "security.h"

using namespace vorenlm;

namespace {

std::vector<BYTE> Blob(const std::string &password) {
  DATA_BLOB in = {static_cast<DWORD>(password.size()), reinterpret_cast<BYTE *>(const_cast<char *>(password.data()))};
  DATA_BLOB out = {};
  EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return blob;
}

class CFakeGate : public CMonitorSecurity {
 public:
  CFakeGate() : CMonitorSecurity(new CPrintMonitorPort()) {}

  BOOL QueryPasswordState(LM_PORT *, BOOL &open) override {
    open = TRUE;
    if (silent) return FALSE;
    if (!protection) {
      m_released = FALSE;
      return TRUE;
    }
    open = validated;
    return TRUE;
  }
  BOOL SendPassword(LM_PORT *, LPCWSTR text) override {
    if (text != nullptr) kept = text;
    else if (kept.empty()) return FALSE;
    sends.push_back(kept);
    if (kept == u"/" + correct) validated = true;
    return TRUE;
  }
  BOOL ReadJobPrinterData(LM_PORT *, LPCWSTR name, std::vector<BYTE> &bytes) override {
    auto found = data.find(name);
    if (found == data.end()) return FALSE;
    bytes = found->second;
    return TRUE;
  }
  BOOL DeleteJobPrinterData(LM_PORT *, LPCWSTR name) override { return data.erase(name) > 0; }
  BOOL SignalPasswordWanted(LM_PORT *) override {
    signals++;
    return TRUE;
  }

  // One gate call as WritePort makes it.
  BOOL Gate() { return RunPasswordGate(nullptr); }
  // The copy went out under a passed gate and the printer used up the validation.
  void CopySent(bool usesValidation = true) {
    OnCopyReleased(nullptr);
    if (usesValidation) validated = false;
  }

  bool silent = false;
  bool protection = true;
  bool validated = false;
  std::u16string correct = u"secret";
  std::u16string kept;
  std::vector<std::u16string> sends;
  std::map<std::u16string, std::vector<BYTE>> data;
  int signals = 0;
};

class SecurityGate : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::ClockSetEpoch(1797415200000LL);
  }
  void TearDown() override {
    if (!policy.empty()) unlink(policy.c_str());
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  // A policy file named by ConfigurationFile.
  void UsePolicy(CFakeGate &gate, const std::string &rules) {
    if (!policy.empty()) unlink(policy.c_str());
    char name[] = "/tmp/card-gate-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    policy = name;
    std::ofstream(policy) << "<Configurations><Configuration ModuleName=\"Password Protection\">" << rules
                          << "</Configuration></Configurations>";
    std::u16string wide = platform::Utf8ToWide(policy);
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE *>(wide.c_str()),
                            reinterpret_cast<const BYTE *>(wide.c_str() + wide.size() + 1));
    gate.data[u"ConfigurationFile"] = bytes;
  }
  std::string policy;
};

TEST_F(SecurityGate, UnprotectedPrinterPassesAtOnce) {
  CFakeGate gate;
  gate.protection = false;
  ASSERT_TRUE(gate.StartDoc(nullptr));
  for (int copy = 0; copy < 3; copy++) {
    EXPECT_TRUE(gate.Gate());
    gate.CopySent();
  }
  EXPECT_EQ(gate.signals, 0);
  EXPECT_TRUE(gate.sends.empty());
}

// No policy: the user is asked, the password from printer data is sent and deleted, and
// the next copy that finds no validation asks again.
TEST_F(SecurityGate, UserPasswordWithoutPolicy) {
  CFakeGate gate;
  ASSERT_TRUE(gate.StartDoc(nullptr));
  EXPECT_EQ(gate.GetPolicy(), nullptr);
  EXPECT_FALSE(gate.Gate());
  EXPECT_EQ(gate.signals, 1);
  gate.data[u"Password"] = Blob("secret");
  EXPECT_FALSE(gate.Gate());  // sent now; the next call finds it validated
  EXPECT_EQ(gate.data.count(u"Password"), 0u);
  ASSERT_EQ(gate.sends.size(), 1u);
  EXPECT_EQ(gate.sends[0], u"/secret");
  EXPECT_EQ(gate.signals, 1);
  EXPECT_TRUE(gate.Gate());
  gate.CopySent();
  EXPECT_FALSE(gate.Gate());
  EXPECT_EQ(gate.signals, 2);
  EXPECT_EQ(gate.sends.size(), 1u);  // nothing is re-sent without a policy
}

TEST_F(SecurityGate, BadPasswordValuesAreDeleted) {
  CFakeGate gate;
  ASSERT_TRUE(gate.StartDoc(nullptr));
  std::vector<BYTE> tampered = Blob("secret");
  tampered[tampered.size() / 2] ^= 0x40;
  const std::vector<BYTE> values[] = {tampered, {1, 2, 3}, Blob(""), Blob("wrong")};
  int signals = 0;
  for (const auto &value : values) {
    gate.data[u"Password"] = value;
    EXPECT_FALSE(gate.Gate());
    EXPECT_EQ(gate.data.count(u"Password"), 0u);
    EXPECT_FALSE(gate.validated);
    if (gate.sends.empty()) EXPECT_EQ(gate.signals, ++signals);
    else signals = gate.signals;
  }
  ASSERT_EQ(gate.sends.size(), 1u);
  EXPECT_EQ(gate.sends[0], u"/wrong");
  EXPECT_FALSE(gate.Gate());
  EXPECT_EQ(gate.signals, signals + 1);
}

// A printer that does not answer holds the copy until QueryRetryTimeout has passed.
TEST_F(SecurityGate, SilentPrinterLetsTheCopyGoAfterTheTimeout) {
  for (DWORD timeout : {0u, 2000u}) {
    CFakeGate gate;
    if (timeout != 0) gate.data[u"QueryRetryTimeout"] = {(BYTE)(timeout & 0xFF), (BYTE)(timeout >> 8), 0, 0};
    DWORD limit = timeout != 0 ? timeout : SECURITY_QUERY_RETRY_DEFAULT;
    ASSERT_TRUE(gate.StartDoc(nullptr));
    EXPECT_EQ(gate.GetQueryRetryTimeout(), limit);
    gate.silent = true;
    const uint64_t start = platform::ClockNowMs();
    int calls = 0;
    while (!gate.Gate()) ASSERT_LE(++calls, (int)limit / 1000 + 2);
    // The gate pauses 1000 ms at every call, also at the one that lets the copy go.
    EXPECT_GT(platform::ClockNowMs() - start, limit + 1000);
    EXPECT_EQ(gate.signals, 0);
  }
}

// The gate pauses 1000 ms after a call that has to wait for the printer or the user; a
// password it has just sent is asked about again at once.
TEST_F(SecurityGate, PausesOnlyWhileItWaits) {
  struct ROW {
    const char *name;
    bool silent, protection, validated, kept, released;
    BOOL open;
    uint64_t pausedMs;
  };
  const ROW rows[] = {
      {"unprotected", false, false, false, false, false, TRUE, 0},
      {"validated", false, true, true, false, false, TRUE, 0},
      {"silent printer", true, true, false, false, false, FALSE, 1000},
      {"user asked", false, true, false, false, false, FALSE, 1000},
      {"kept password re-sent", false, true, false, true, false, FALSE, 0},
      {"previous validation not used up", false, true, true, true, true, FALSE, 1000},
  };
  for (const ROW &row : rows) {
    SCOPED_TRACE(row.name);
    CFakeGate gate;
    if (row.kept || row.released) UsePolicy(gate, "<PassWordOnfirstCard Enabled=\"True\"/>");
    ASSERT_TRUE(gate.StartDoc(nullptr));
    if (row.kept) {
      gate.data[u"Password"] = Blob("secret");
      ASSERT_FALSE(gate.Gate());
      ASSERT_TRUE(gate.Gate());
      gate.CopySent();
    }
    if (row.released) {
      ASSERT_FALSE(gate.Gate());  // re-sent
      ASSERT_TRUE(gate.Gate());
      gate.CopySent(false);
    }
    gate.silent = row.silent;
    gate.protection = row.protection;
    gate.validated = row.validated;
    platform::ClockResetStats();
    BOOL open = FALSE;
    gate.PasswordGate(nullptr, open);
    EXPECT_EQ(open, row.open);
    EXPECT_EQ(platform::ClockGetStats().sleptMs, row.pausedMs);
  }
}

// First card of the day: the kept password is re-sent for later copies the same day,
// each further copy waits until the previous one has used its validation; the next day
// the user is asked.
TEST_F(SecurityGate, FirstCardPolicyResendsTheKeptPassword) {
  CFakeGate gate;
  UsePolicy(gate, "<PassWordOnfirstCard Enabled=\"True\"/>");
  ASSERT_TRUE(gate.StartDoc(nullptr));
  ASSERT_NE(gate.GetPolicy(), nullptr);
  gate.data[u"Password"] = Blob("secret");
  EXPECT_FALSE(gate.Gate());
  EXPECT_TRUE(gate.Gate());
  gate.CopySent();
  EXPECT_FALSE(gate.Gate());  // re-sent from the kept password
  EXPECT_TRUE(gate.IsRevalidated());
  EXPECT_EQ(gate.sends.size(), 2u);
  EXPECT_TRUE(gate.Gate());
  gate.CopySent(false);  // this printer has not used the validation yet
  EXPECT_FALSE(gate.Gate());
  EXPECT_FALSE(gate.Gate());
  gate.validated = false;
  EXPECT_FALSE(gate.Gate());
  EXPECT_TRUE(gate.Gate());
  EXPECT_EQ(gate.signals, 0);
  gate.CopySent();
  // A new job the next day.
  SYSTEMTIME t;
  GetLocalTime(&t);
  platform::ClockAdvance(((24ull - t.wHour) * 60 - t.wMinute) * 60000 + 60000);
  ASSERT_TRUE(gate.StartDoc(nullptr));
  size_t sends = gate.sends.size();
  EXPECT_FALSE(gate.Gate());
  EXPECT_EQ(gate.signals, 1);
  EXPECT_EQ(gate.sends.size(), sends);
}

TEST_F(SecurityGate, DelayPolicyWindow) {
  CFakeGate gate;
  UsePolicy(gate, "<PassWordAfterDelay Enabled=\"True\"><DelayHours DelayTime=\"30 minutes\"/></PassWordAfterDelay>");
  ASSERT_TRUE(gate.StartDoc(nullptr));
  gate.data[u"Password"] = Blob("secret");
  EXPECT_FALSE(gate.Gate());
  EXPECT_TRUE(gate.Gate());
  gate.CopySent();
  platform::ClockAdvance(29 * 60000);
  EXPECT_FALSE(gate.Gate());
  EXPECT_TRUE(gate.Gate());
  EXPECT_EQ(gate.signals, 0);
  gate.CopySent();
  platform::ClockAdvance(2 * 60000);
  EXPECT_FALSE(gate.Gate());
  EXPECT_EQ(gate.signals, 1);
}

TEST_F(SecurityGate, RefusedPolicyActsAsNone) {
  CFakeGate gate;
  UsePolicy(gate, "<PassWordAfterDelay Enabled=\"True\"><DelayHours DelayTime=\"5 minutes\"/></PassWordAfterDelay>");
  ASSERT_TRUE(gate.StartDoc(nullptr));
  EXPECT_EQ(gate.GetPolicy(), nullptr);
  gate.data[u"ConfigurationFile"] = {'/', 0, 'x', 0, 0, 0};
  ASSERT_TRUE(gate.StartDoc(nullptr));
  EXPECT_EQ(gate.GetPolicy(), nullptr);
}

}  // namespace
