// The road with the spooler as a service process and the printer as a process of its own:
// a card printed here is despooled by the service through the language monitor onto the
// printer, whose decoder must accept it; what the service keeps outlives it.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "services.h"
#include "support/job_queue.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
// Only a failure waits this long: every wait below ends on what it waits for.
constexpr int kSafetyLooks = 20000;
// Looks at a failing job, one after the other: they span many of the service's tries.
constexpr int kLooksWhileFailing = 3000;

struct PRINTER {
  HANDLE h = nullptr;
  PRINTER(ACCESS_MASK access = PRINTER_ACCESS_USE) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!OpenPrinterW(kPrinter, &h, &defaults)) h = nullptr;
  }
  ~PRINTER() {
    if (h) ClosePrinter(h);
  }
  std::vector<BYTE> Value(const char16_t *name) const {
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(h, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA) return {};
    std::vector<BYTE> data(needed);
    if (GetPrinterDataW(h, name, &type, data.data(), needed, &needed) != ERROR_SUCCESS) return {};
    return data;
  }
  DWORD Jobs() const {
    DWORD needed = 0, returned = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &returned);
    return needed;  // 0: no job
  }
};

class ServiceRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
  }
  void TearDown() override {
    e2e::LeaveService(station, kPrinter);
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // Installs the printer through the service and hands the printer its firmware key.
  void Install() {
    station = std::make_unique<cardprint::CCardStation>();
    std::string why;
    ASSERT_TRUE(station->Install(kPrinter, why)) << why;
    PRINTER admin(PRINTER_ALL_ACCESS);
    ASSERT_NE(admin.h, nullptr);
    std::vector<BYTE> key = admin.Value(u"FirmwareKey");
    ASSERT_EQ(key.size(), 32u);
    ASSERT_TRUE(run.SetPrinterKey(key));
  }

  void PrintTwoCopies() {
    cardprint::CARD_OPTIONS options;
    options.copies = 2;
    std::string why;
    ASSERT_TRUE(station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why)) << why;
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
};

TEST_F(ServiceRoad, ATwoCopyCardPrintsThroughTheService) {
  Install();
  PrintTwoCopies();
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=2 errors=0");
}

// A job that was whole when the service died prints after it starts again; the printer's
// data (its firmware key above all) is still there.
TEST_F(ServiceRoad, ASpooledJobAndThePrinterDataOutliveTheService) {
  Install();
  std::vector<BYTE> key;
  {
    PRINTER admin(PRINTER_ALL_ACCESS);
    key = admin.Value(u"FirmwareKey");
    // Held: the job waits in the queue, spooled, when the service is killed.
    ASSERT_TRUE(SetPrinterW(admin.h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  PrintTwoCopies();
  {
    PRINTER user;
    ASSERT_NE(user.Jobs(), 0u);
  }
  run.KillService();
  ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  platform::SpoolerUseService(run.Socket().c_str());
  PRINTER admin(PRINTER_ALL_ACCESS);
  ASSERT_NE(admin.h, nullptr);
  EXPECT_EQ(admin.Value(u"FirmwareKey"), key);
  ASSERT_NE(admin.Jobs(), 0u) << "the job is queued again";
  ASSERT_TRUE(SetPrinterW(admin.h, 0, nullptr, PRINTER_CONTROL_RESUME));
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=2 errors=0");
}

// A job still being written when the service died is gone afterwards, and its writer's next
// call fails rather than printing half a card.
TEST_F(ServiceRoad, AJobCutOffInSpoolingIsRemovedAndItsWriterFails) {
  Install();
  PRINTER writer;
  ASSERT_NE(writer.h, nullptr);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"half"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(writer.h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  std::vector<BYTE> bytes(100000, 0x55);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(writer.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
  run.KillService();
  ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  EXPECT_FALSE(WritePrinter(writer.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written) &&
               EndDocPrinter(writer.h));
  platform::SpoolerUseService(run.Socket().c_str());
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  EXPECT_EQ(user.Jobs(), 0u);
}

// An ordinary user's process is refused what an ordinary user is refused in-process.
TEST_F(ServiceRoad, AnOrdinaryUserIsRefusedWhatIsTheAdministrators) {
  Install();
  run.KillService();
  run.SetAccount(false);
  ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  platform::SpoolerUseService(run.Socket().c_str());
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(kPrinter, &h, &all));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::SpoolerAddPrinter(u"Another", u"VOREN Card Printer"));
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  BYTE b = 1;
  EXPECT_EQ(SetPrinterDataW(user.h, u"Anything", REG_BINARY, &b, 1), (DWORD)ERROR_ACCESS_DENIED);
  // The password the status monitor leaves is for the language monitor alone.
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(user.h, u"Password", &type, nullptr, 0, &needed), (DWORD)ERROR_ACCESS_DENIED);
}

// A database that is not the service's is refused and left as it was.
TEST_F(ServiceRoad, AForeignDatabaseStopsTheServiceWithAClearError) {
  run.KillService();
  std::string db = run.State() + "/spool.db";
  unlink((db + "-wal").c_str());
  unlink((db + "-shm").c_str());
  { std::ofstream(db, std::ios::trunc) << std::string(4096, 'x'); }
  EXPECT_EQ(run.StartServiceExpectingFailure(), 1);
  EXPECT_NE(run.ServiceErrors().find("damaged or is not a database"), std::string::npos) << run.ServiceErrors();
  std::ifstream in(db);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), std::string(4096, 'x'));
}

// A job the printer does not take shows the failure in the queue while the service tries
// again; once the printer takes data again the job goes out whole from its start, by itself.
TEST_F(ServiceRoad, AJobThePrinterCouldNotTakeShowsTheFailureAndPrintsWholeOnceItCan) {
  Install();
  ASSERT_TRUE(run.SetFault("disconnected", true));
  std::string why;
  // cardprint waits (here a short while) for the job that the service tries again, and then
  // says that the spooler keeps trying.
  station->SetRetryWait(2000);
  EXPECT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  EXPECT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Retrying) << station->OutcomeWhy();
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  // Once shown, the failure stays while the service tries again, since the printer takes
  // nothing: a client looking many times sees it at every look, and its status text never
  // changes between the look's two calls.
  const auto failing = [&](const std::vector<cardtest::QUEUED_JOB> &queue) {
    return queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR) && !queue[0].text.empty();
  };
  std::vector<cardtest::QUEUED_JOB> queue;
  for (int look = 0; look < kSafetyLooks && !failing(queue); ++look) {
    if (look > 0) Sleep(100);
    ASSERT_TRUE(cardtest::ReadQueue(user.h, queue)) << GetLastError();
  }
  ASSERT_TRUE(failing(queue));
  for (int look = 0; look < kLooksWhileFailing; ++look) {
    ASSERT_TRUE(cardtest::ReadQueue(user.h, queue)) << "look " << look << ": error " << GetLastError();
    ASSERT_TRUE(failing(queue)) << "look " << look << ": status " << (queue.empty() ? 0 : queue[0].status);
  }

  ASSERT_TRUE(run.SetFault("disconnected", false));
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
}

}  // namespace
