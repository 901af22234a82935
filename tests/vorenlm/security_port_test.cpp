// The password gate on a port of the language monitor, driven as the spooler drives it,
// with the simulated printer checking tokens and using up the validation per copy, and
// a few lines of test code playing the status monitor.
#include <dpapi.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/text.h>
#include <platform/usbmon.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "lm_port.h"
#include "lm_test_util.h"
#include "monitor.h"
#include "security.h"

using namespace vorenlm;
using lmtest::Bytes;

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr uint16_t kQg = 0x6751, kQs = 0x7351, kQa = 0x6151;

// One card as the graphics driver writes it: the document's start packet, per copy a key
// packet and the copy's start packet and data, and one closing key packet.
Bytes Card(int copies) {
  Bytes card = lmtest::Packet(kQs, 1, {});
  for (int copy = 0; copy < copies; copy++) {
    card = lmtest::Concat({card, lmtest::Packet(kQa, 1, lmtest::Body(7, 32)), lmtest::Packet(kQs, 1, lmtest::Body(1, 16)),
                           lmtest::Packet(kQg, 1, lmtest::Body(3, 200)), lmtest::Packet(kQg, 1, lmtest::Body(4, 120))});
  }
  return lmtest::Concat({card, lmtest::Packet(kQa, 1, lmtest::Body(7, 32))});
}

struct JOB_RESULT {
  int asked = 0;  // times the status monitor saw PrinterError 100
  bool finished = false;
};

class GatePort : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    printer = std::make_shared<printersim::Printer>();
    printer->Update([](printersim::State &s) {
      s.clock = [] { return platform::ClockNowMs(); };
      s.print.printingPolls = 0;
      s.password.protection = true;
      s.SetUserPassword("card-pw");
    });
    // The spooler's printer sits on USB001; the port under test is a second one.
    platform::UsbMonAttach(u"USB001", std::make_shared<printersim::CPrinterEndpoint>(printer));
    platform::UsbMonAttach(u"USB002", std::make_shared<printersim::CPrinterEndpoint>(printer));
    platform::SpoolerDriverSetup driver;
    driver.name = u"Card Driver";
    driver.monitorName = u"VORENLM.dll";
    ASSERT_TRUE(platform::SpoolerAddDriver(driver));
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver", nullptr, u"USB001"));
    PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &handle, &admin));
    HANDLE monitor = nullptr;
    LPMONITOR2 table = platform::UsbMonInitialize(nullptr, &monitor);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(LMOpenPortEx(nullptr, monitor, const_cast<LPWSTR>(u"USB002"), const_cast<LPWSTR>(kPrinter), &port,
                             table));
    LM_PORT *record = PortFromHandle(port);
    ASSERT_NE(record, nullptr);
    delete record->pMonitor;
    record->pMonitor = new CMonitorSecurity(new CPrintMonitorPort());
  }

  void TearDown() override {
    if (port != nullptr) LMClosePort(port);
    if (handle != nullptr) ClosePrinter(handle);
    if (!policy.empty()) unlink(policy.c_str());
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // The stored value only, as text (never forwarded to a monitor).
  std::string Stored(const char16_t *name) {
    DWORD needed = 0, count = 0;
    EnumPrinterDataExW(handle, u"PrinterDriverData", nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (EnumPrinterDataExW(handle, u"PrinterDriverData", buffer.data(), needed, &needed, &count) != ERROR_SUCCESS)
      return "<absent>";
    auto *values = reinterpret_cast<PRINTER_ENUM_VALUESW *>(buffer.data());
    for (DWORD i = 0; i < count; i++)
      if (std::u16string_view(values[i].pValueName) == name)
        return std::string(reinterpret_cast<const char *>(values[i].pData),
                           strnlen(reinterpret_cast<const char *>(values[i].pData), values[i].cbData));
    return "<absent>";
  }

  // The status monitor's answer: the password, protected, in REG_BINARY `Password`.
  void GivePassword(const std::string &password) {
    DATA_BLOB in = {static_cast<DWORD>(password.size()), reinterpret_cast<BYTE *>(const_cast<char *>(password.data()))};
    DATA_BLOB out = {};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(SetPrinterDataW(handle, u"Password", REG_BINARY, out.pbData, out.cbData), (DWORD)ERROR_SUCCESS);
    LocalFree(out.pbData);
  }

  void UsePolicy(const std::string &rules) {
    char name[] = "/tmp/card-port-policy-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    policy = name;
    std::ofstream(policy) << "<Configurations><Configuration ModuleName=\"Password Protection\">" << rules
                          << "</Configuration></Configurations>";
    std::u16string wide = platform::Utf8ToWide(policy);
    ASSERT_EQ(SetPrinterDataW(handle, u"ConfigurationFile", REG_SZ, reinterpret_cast<const BYTE *>(wide.c_str()),
                              static_cast<DWORD>((wide.size() + 1) * 2)),
              (DWORD)ERROR_SUCCESS);
  }

  // One job through StartDocPort, WritePort until every byte is taken, EndDocPort. The
  // status monitor answers PrinterError 100 with `password` while it has answers left.
  JOB_RESULT Print(const Bytes &bytes, const std::string &password, int answers) {
    JOB_RESULT r;
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(job, 0u);
    if (!LMStartDocPort(port, const_cast<LPWSTR>(kPrinter), job, 1, reinterpret_cast<LPBYTE>(&info))) return r;
    size_t offset = 0;
    bool waiting = false;
    for (int calls = 0; offset < bytes.size() && calls < 400; calls++) {
      DWORD written = 0;
      // FALSE means "try again after a pause", as the spooler treats it (the port may be
      // busy with the status thread's exchange).
      if (!LMWritePort(port, const_cast<BYTE *>(bytes.data()) + offset, static_cast<DWORD>(bytes.size() - offset),
                       &written)) {
        Sleep(1000);
        continue;
      }
      offset += written;
      bool asking = Stored(u"PrinterError") == "100";
      if (asking && !waiting) {
        r.asked++;
        if (answers-- > 0) GivePassword(password);
      }
      if (asking && answers < 0) break;  // nobody answers any more
      waiting = asking;
      if (asking) SetPrinterDataW(handle, u"PrinterError", REG_BINARY, reinterpret_cast<const BYTE *>("1"), 2);
    }
    LMEndDocPort(port);
    r.finished = offset == bytes.size();
    AbortPrinter(handle);
    return r;
  }

  printersim::JobState Job() {
    printersim::JobState job;
    printer->Update([&](printersim::State &s) { job = s.job; });
    return job;
  }
  printersim::PasswordState Password() {
    printersim::PasswordState p;
    printer->Update([&](printersim::State &s) { p = s.password; });
    return p;
  }

  std::shared_ptr<printersim::Printer> printer;
  HANDLE handle = nullptr;
  HANDLE port = nullptr;
  std::string policy;
};

TEST_F(GatePort, UnprotectedPrinterNeverAsks) {
  printer->Update([](printersim::State &s) { s.password.protection = false; });
  JOB_RESULT r = Print(Card(1), "card-pw", 0);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 0);
  EXPECT_EQ(Job().copies, 1u);
  EXPECT_EQ(Job().copiesRefused, 0u);
}

TEST_F(GatePort, UserGivesThePassword) {
  JOB_RESULT r = Print(Card(1), "card-pw", 1);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 1);
  EXPECT_EQ(Job().copies, 1u);
  EXPECT_EQ(Job().copiesRefused, 0u);
  EXPECT_EQ(Stored(u"Password"), "<absent>");
  EXPECT_EQ(Password().tokensAccepted, 1u);
  // Without a policy every copy that finds no validation asks again.
  r = Print(Card(2), "card-pw", 2);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 2);
  EXPECT_EQ(Job().copies, 3u);
  EXPECT_EQ(Job().copiesRefused, 0u);
}

TEST_F(GatePort, WrongPasswordAsksAgain) {
  JOB_RESULT r = Print(Card(1), "not-it", 3);
  EXPECT_FALSE(r.finished);
  EXPECT_GE(r.asked, 3);
  EXPECT_EQ(Password().tokensAccepted, 0u);
  EXPECT_GE(Password().tokensRejected, 3u);
  EXPECT_EQ(Job().copies, 0u);
}

TEST_F(GatePort, FirstCardPolicyResendsForTheSameMachine) {
  UsePolicy("<PassWordOnfirstCard Enabled=\"True\"/>");
  JOB_RESULT r = Print(Card(1), "card-pw", 1);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 1);
  r = Print(Card(1), "card-pw", 0);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 0);
  EXPECT_EQ(Job().copies, 2u);
  EXPECT_EQ(Job().copiesRefused, 0u);
  EXPECT_EQ(Password().tokensAccepted, 2u);
}

// A job whose client machine cannot be told keeps no password, so it never lends one to
// the machine that prints next.
class CUnknownMachineGate : public CMonitorSecurity {
 public:
  CUnknownMachineGate() : CMonitorSecurity(new CPrintMonitorPort()) {}
  bool unknown = true;

 protected:
  BOOL GetJobMachine(LM_PORT *port, std::u16string &machine) override {
    if (!unknown) return CMonitorSecurity::GetJobMachine(port, machine);
    machine.clear();
    return FALSE;
  }
};

TEST_F(GatePort, UnknownMachineKeepsNoPassword) {
  UsePolicy("<PassWordOnfirstCard Enabled=\"True\"/>");
  LM_PORT *record = PortFromHandle(port);
  auto *gate = new CUnknownMachineGate();
  delete record->pMonitor;
  record->pMonitor = gate;
  JOB_RESULT r = Print(Card(1), "card-pw", 1);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 1);
  gate->unknown = false;
  r = Print(Card(1), "card-pw", 1);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 1);  // nothing kept to re-send
  EXPECT_EQ(Job().copies, 2u);
  EXPECT_EQ(Password().tokensAccepted, 2u);
}

// A printer that stops answering: the copy goes out after QueryRetryTimeout.
TEST_F(GatePort, SilentPrinterLetsTheCopyGo) {
  printer->Update([](printersim::State &s) {
    s.faults.target = printersim::CommandFilter{8, 0};
    s.faults.noReply = true;
  });
  JOB_RESULT r = Print(Card(1), "card-pw", 0);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.asked, 0);
  EXPECT_EQ(Job().copies, 1u);
}

// Copies of cards: every copy that reaches the printer finds a validated password, also
// the third copy of a card and the copies of a second card, past which the key state
// alone would let copies go unchecked.
TEST_F(GatePort, CopiesOfCards) {
  UsePolicy("<PassWordOnfirstCard Enabled=\"True\"/>");
  struct CASE {
    Bytes job;
    uint32_t copies;
  } cases[] = {{Card(2), 2}, {Card(3), 3}, {lmtest::Concat({Card(2), Card(2)}), 4}, {Card(1), 1}};
  uint32_t before = 0;
  for (const CASE &c : cases) {
    JOB_RESULT r = Print(c.job, "card-pw", 1);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(Job().copies - before, c.copies);
    EXPECT_EQ(Job().copiesRefused, 0u);
    before = Job().copies;
  }
}

}  // namespace
