// A printer that never answers, with the spooler service and the printers as processes: the
// printer process itself is stopped (SIGSTOP) with its link up, before a job or inside one.
// The job then shows that the printer does not take data once the port's time-out has
// passed and is tried again, a delete takes effect without the printer moving, a supply read
// fails instead of waiting, the service's other printer prints meanwhile, and a service asked
// to stop does not wait for the printer.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "services.h"
#include "support/job_queue.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char16_t kSecond[] = u"Second Printer";
constexpr double kClockScale = 200.0;
// The printer stops itself at this byte of the card's stream, which is far longer.
constexpr uint64_t kStopAtByte = 20000;
// Only a failure waits this long: every wait below ends on what it waits for.
constexpr int kSafetyLooks = 20000;
constexpr DWORD kLookPauseMs = 100;
constexpr auto kSafetyWall = std::chrono::seconds(60);
constexpr char16_t kNoData[] = u"The printer does not take data";
constexpr char16_t kCannotStart[] = u"The printer cannot start the job";

using QUEUED = cardtest::QUEUED_JOB;

struct PRINTER {
  HANDLE h = nullptr;
  explicit PRINTER(const char16_t *name = kPrinter) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name, &h, &defaults)) h = nullptr;
  }
  ~PRINTER() {
    if (h) ClosePrinter(h);
  }
  std::vector<QUEUED> Queue() const { return cardtest::QueueOf(h); }
};

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

class ServiceSilentPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ShareScaledClock(kClockScale);
  }
  void TearDown() override {
    // A printer stopped by the test goes on before anything waits for it.
    run.ThawPrinter();
    second.reset();
    e2e::LeaveService(station, kPrinter);
    platform::ProcessTestReset();
    e2e::EndSharedClock();
  }
  // The printer with `options` and the second printer, the service, and both printers
  // installed through it.
  void Begin(const std::vector<std::string> &printerOptions) {
    ASSERT_TRUE(run.StartPrinter(printerOptions));
    ASSERT_TRUE(run.StartSecondPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
    second = std::make_unique<cardprint::CCardStation>(run.SecondPrinterSocket(), u"USB002");
    std::string why;
    ASSERT_TRUE(second->Install(kSecond, why)) << why;
  }
  void Hold(bool hold) { ASSERT_TRUE(e2e::HoldPrinter(kPrinter, hold)); }
  // A card job, queued on the held printer: its id. Call under ASSERT_NO_FATAL_FAILURE.
  void QueueCard(DWORD &id) { ASSERT_TRUE(e2e::QueueHeldCard(*station, kPrinter, id)); }
  // Looks at the queue of `printer` until `done` says so; false when the safety limit passed first.
  static bool WaitQueue(const std::function<bool(const std::vector<QUEUED> &)> &done,
                        const char16_t *printer = kPrinter) {
    return e2e::WaitQueue(printer, done, kSafetyLooks, kLookPauseMs);
  }
  // Until the job shows that the printer takes nothing; no other failure shows before but
  // that the printer cannot start the job: on a loaded machine under the sanitizers the
  // job's start can find the port still taken by a status request to the printer that does
  // not answer, and tries again.
  void WaitNoData(DWORD id) {
    uint32_t otherErrors = 0;
    QUEUED failing;
    std::u16string other;  // the first other failure shown
    ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
      if (queue.size() != 1 || !(queue[0].status & JOB_STATUS_ERROR)) return false;
      failing = queue[0];
      if (failing.text == kNoData) return true;
      if (failing.text == kCannotStart) return false;
      if (otherErrors++ == 0) other = failing.text;
      return false;
    })) << "the job never showed that the printer takes nothing";
    EXPECT_EQ(otherErrors, 0u) << Narrow(other);
    EXPECT_EQ(failing.id, id);
    EXPECT_FALSE(failing.status & JOB_STATUS_PRINTED) << failing.status;
  }
  // A supply read of the printer that does not answer: it fails, and it is answered while
  // the printer still does not move. Its time on the platform clock.
  void ReadSupplies(uint64_t &took) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    DWORD rc = ERROR_SUCCESS;
    const uint64_t begun = platform::ClockNowMs();
    std::thread reader([&] {
      PRINTER user;
      std::vector<BYTE> data(4096);
      DWORD type = 0, size = 0;
      const DWORD e = GetPrinterDataW(user.h, u"RibbonInfo", &type, data.data(), static_cast<DWORD>(data.size()), &size);
      std::lock_guard<std::mutex> g(lock);
      rc = e;
      done = true;
      ended.notify_all();
    });
    bool answered = false;
    {
      std::unique_lock<std::mutex> g(lock);
      answered = ended.wait_for(g, kSafetyWall, [&] { return done; });
    }
    took = platform::ClockNowMs() - begun;
    // A read that waits for the printer ends once it moves.
    if (!answered) run.ThawPrinter();
    reader.join();
    EXPECT_TRUE(answered) << "the supply read waited for the printer";
    EXPECT_NE(rc, static_cast<DWORD>(ERROR_SUCCESS));
  }
  // The second printer prints a card while the first does not answer.
  void SecondPrinterPrints() {
    std::string why;
    ASSERT_TRUE(second->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
    std::string summary;
    EXPECT_TRUE(run.WaitSecondPrinterCards(1, summary)) << summary;
    EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
    EXPECT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }, kSecond));
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station, second;
};

// Where the printer process stops, and what becomes of the job meanwhile.
struct STOPPED_CASE {
  const char *name;
  bool insideTheJob;  // the printer stops itself in the card's stream, else before the job
  bool deleted;       // the job is deleted while the printer is stopped, else it moves again
};

void PrintTo(const STOPPED_CASE &c, std::ostream *os) { *os << c.name; }

class ServiceStoppedPrinter : public ServiceSilentPrinter, public ::testing::WithParamInterface<STOPPED_CASE> {};

// The printer process stopped before the job (its document's greeting waits) or inside it
// (a write waits). Either way the job shows after the port's time-out that the printer does
// not take data and is tried again; a supply read fails instead of waiting; the other
// printer prints. Then the printer moves again and gets the whole card once, or the job is
// deleted and leaves within the time-out without the printer moving.
TEST_P(ServiceStoppedPrinter, IsAnErrorAfterThePortsTimeOutAndHoldsUpNothingElse) {
  const STOPPED_CASE &c = GetParam();
  std::vector<std::string> options;
  if (c.insideTheJob) options = {"--stop-after-bytes", std::to_string(kStopAtByte)};
  ASSERT_NO_FATAL_FAILURE(Begin(options));
  if (!c.insideTheJob) {
    ASSERT_TRUE(run.FreezePrinter());
    // With no job waiting, a read of its supplies fails as for a printer that is silent.
    uint64_t took = 0;
    ASSERT_NO_FATAL_FAILURE(ReadSupplies(took));
    EXPECT_LT(took, uint64_t{platform::kUsbMonWriteTimeoutMs});
    ASSERT_TRUE(run.ThawPrinter());
  }
  // The card is queued on the held printer while its printer answers (printing asks it what
  // it read so far), and the printer stops before the job goes to it.
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(id));
  if (!c.insideTheJob) {
    ASSERT_TRUE(run.FreezePrinter());
  }
  const uint64_t sent = platform::ClockNowMs();
  Hold(false);
  if (c.insideTheJob) {
    ASSERT_TRUE(run.WaitPrinterFrozen());
  }
  ASSERT_NO_FATAL_FAILURE(WaitNoData(id));
  EXPECT_GE(platform::ClockNowMs() - sent, uint64_t{platform::kUsbMonWriteTimeoutMs});
  uint64_t took = 0;
  ASSERT_NO_FATAL_FAILURE(ReadSupplies(took));
  ASSERT_NO_FATAL_FAILURE(SecondPrinterPrints());
  // Tried again meanwhile, the job still shows why.
  ASSERT_NO_FATAL_FAILURE(WaitNoData(id));
  std::string summary;
  if (c.deleted) {
    const uint64_t deleted = platform::ClockNowMs();
    {
      PRINTER admin;
      ASSERT_TRUE(SetJobW(admin.h, id, 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
    }
    ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
    EXPECT_LE(platform::ClockNowMs() - deleted, uint64_t{platform::kUsbMonWriteTimeoutMs} + 2000);
    ASSERT_TRUE(run.ThawPrinter());
    // The card cut by the stop is dropped, and nothing of the job comes after it.
    ASSERT_TRUE(run.WaitCards(0, summary)) << summary;
    EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=0 copies=0 errors=0");
  } else {
    ASSERT_TRUE(run.ThawPrinter());
    ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
    EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
    ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceStoppedPrinter,
                         ::testing::Values(STOPPED_CASE{"BeforeTheJobThenMovingAgain", false, false},
                                           STOPPED_CASE{"InsideTheJobWhichIsDeleted", true, true}),
                         [](const ::testing::TestParamInfo<STOPPED_CASE> &info) { return info.param.name; });

// What the printer does while the service is asked to stop.
struct STOP_CASE {
  const char *name;
  bool frozen;  // the printer process stops itself inside the card, else it takes nothing (stalled)
};

void PrintTo(const STOP_CASE &c, std::ostream *os) { *os << c.name; }

class ServiceStopWithPrinterThatTakesNothing : public ServiceSilentPrinter,
                                               public ::testing::WithParamInterface<STOP_CASE> {};

// The service asked to stop while its write waits for a printer that takes nothing ends
// within 2 s of the wall (here as time of the scaled clock), and keeps the job: started
// again, it sends the card whole once the printer moves.
TEST_P(ServiceStopWithPrinterThatTakesNothing, EndsWithinTwoSecondsAndKeepsTheJob) {
  const STOP_CASE &c = GetParam();
  std::vector<std::string> options;
  if (c.frozen) options = {"--stop-after-bytes", std::to_string(kStopAtByte)};
  ASSERT_NO_FATAL_FAILURE(Begin(options));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(id));
  if (!c.frozen) {
    ASSERT_TRUE(run.SetFault("stalled", true));
  }
  Hold(false);
  if (c.frozen) {
    ASSERT_TRUE(run.WaitPrinterFrozen());
  } else {
    ASSERT_TRUE(run.WaitHeldWrites(1));
  }
  const uint64_t asked = platform::ClockNowMs();
  ASSERT_TRUE(run.TerminateService()) << run.ServiceErrors();
  constexpr uint64_t kStopWallMs = 2000;
  EXPECT_LT(platform::ClockNowMs() - asked, static_cast<uint64_t>(kStopWallMs * kClockScale));

  if (c.frozen) {
    ASSERT_TRUE(run.ThawPrinter());
  } else {
    ASSERT_TRUE(run.SetFault("stalled", false));
  }
  ASSERT_TRUE(e2e::ReachService(run));
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceStopWithPrinterThatTakesNothing,
                         ::testing::Values(STOP_CASE{"Stalled", false}, STOP_CASE{"Stopped", true}),
                         [](const ::testing::TestParamInfo<STOP_CASE> &info) { return info.param.name; });

}  // namespace
