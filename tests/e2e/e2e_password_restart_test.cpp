// A password the status monitor left for a protected printer, protected with the machine key
// the service holds, is still opened by the language monitor after the service was killed and
// started again: the held job prints once the printer has the password.
#include <gtest/gtest.h>

#include <windows.h>
#include <dpapi.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "printersim/printersim.h"
#include "printersim/sim_link.h"
#include "services.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char kPassword[] = "card-user-2026";

class PasswordRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ShareScaledClock();
    // The printer is served from this process, so that the test can make it ask for a
    // password and read what it made of the tokens; the service reaches it by its socket.
    printer = std::make_shared<printersim::Printer>();
    printer->Update([](printersim::State &s) {
      s.password.protection = true;
      s.SetUserPassword(kPassword);
    });
    server = std::make_unique<printersim::LinkServer>(printer);
    std::string why;
    ASSERT_TRUE(server->Listen(run.PrinterSocket(), why)) << why;
    serving = std::thread([this] { server->Run(); });
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
  }
  void TearDown() override {
    e2e::LeaveService(station, kPrinter);
    run.KillService();
    if (server) server->Stop();
    if (serving.joinable()) serving.join();
    platform::ProcessTestReset();
    e2e::EndSharedClock();
  }
  static HANDLE OpenAdmin() {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    return OpenPrinterW(kPrinter, &h, &all) ? h : nullptr;
  }
  static bool Hold(bool hold) {
    HANDLE h = OpenAdmin();
    if (!h) return false;
    const BOOL ok = SetPrinterW(h, 0, nullptr, hold ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME);
    ClosePrinter(h);
    return ok;
  }
  printersim::PasswordState Password() {
    printersim::PasswordState p;
    printer->Update([&](printersim::State &s) { p = s.password; });
    return p;
  }

  cardtest::CServiceRun run;
  std::shared_ptr<printersim::Printer> printer;
  std::unique_ptr<printersim::LinkServer> server;
  std::thread serving;
  std::unique_ptr<cardprint::CCardStation> station;
};

TEST_F(PasswordRestart, TheLanguageMonitorOpensThePasswordLeftBeforeARestart) {
  ASSERT_TRUE(Hold(true));
  std::string why;
  ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  {
    // As the status monitor answers the printer's request: sealed with the service's public
    // half, which this process can never open again.
    HANDLE h = OpenAdmin();
    ASSERT_NE(h, nullptr);
    std::string password = kPassword;
    DATA_BLOB in{static_cast<DWORD>(password.size()), reinterpret_cast<BYTE *>(password.data())};
    DATA_BLOB out{0, nullptr};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(SetPrinterDataW(h, u"Password", REG_BINARY, out.pbData, out.cbData), (DWORD)ERROR_SUCCESS);
    DATA_BLOB back{0, nullptr};
    EXPECT_FALSE(CryptUnprotectData(&out, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &back));
    LocalFree(out.pbData);
    ClosePrinter(h);
  }
  EXPECT_EQ(Password().tokensAccepted, 0u);

  run.KillService();
  ASSERT_TRUE(e2e::ReachService(run));
  ASSERT_TRUE(Hold(false));

  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
  const printersim::PasswordState password = Password();
  EXPECT_EQ(password.tokensAccepted, 1u) << "the printer took the password the monitor opened";
  EXPECT_EQ(password.tokensRejected, 0u);
  uint32_t refused = 1;
  printer->Update([&](printersim::State &s) { refused = s.job.copiesRefused; });
  EXPECT_EQ(refused, 0u);
  ASSERT_TRUE(station->CollectJob(why)) << why;
  const printersim::JobDecode decoded = station->DecodedJob();
  ASSERT_TRUE(decoded.Ok()) << decoded.ErrorText();
  EXPECT_EQ(decoded.CardCount(), 1u);
  // The monitor removed the value once it had used it.
  HANDLE h = OpenAdmin();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DeletePrinterDataW(h, u"Password"), (DWORD)ERROR_FILE_NOT_FOUND);
  ClosePrinter(h);
}

}  // namespace
