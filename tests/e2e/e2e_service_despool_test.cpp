// The despool of the spooler service under faults, with the service and the printer as
// processes: a printer lost in the middle of a card gets the whole card once it is back, a
// paused job waits until it is resumed (also across a restart), and a restart never sends
// again unasked a job whose end may have reached the printer.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "services.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
// The printer ends itself at this byte of the card's stream, which is far longer.
constexpr uint64_t kCutAtByte = 20000;
// Only a failure waits this long: every wait below ends on what it waits for.
constexpr int kSafetyLooks = 20000;
constexpr DWORD kLookPauseMs = 100;

struct QUEUED {
  DWORD id = 0, status = 0;
  std::u16string text;
};

struct PRINTER {
  HANDLE h = nullptr;
  explicit PRINTER(ACCESS_MASK access = PRINTER_ALL_ACCESS) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!OpenPrinterW(kPrinter, &h, &defaults)) h = nullptr;
  }
  ~PRINTER() {
    if (h) ClosePrinter(h);
  }
  std::vector<QUEUED> Queue() const {
    std::vector<QUEUED> jobs;
    DWORD needed = 0, returned = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &returned);
    if (needed == 0) return jobs;
    std::vector<BYTE> buffer(needed);
    if (!EnumJobsW(h, 0, 100, 1, buffer.data(), needed, &needed, &returned)) return jobs;
    const auto *info = reinterpret_cast<const JOB_INFO_1W *>(buffer.data());
    for (DWORD i = 0; i < returned; i++)
      jobs.push_back(QUEUED{info[i].JobId, info[i].Status, info[i].pStatus ? info[i].pStatus : u""});
    return jobs;
  }
  std::vector<BYTE> Value(const char16_t *name) const {
    std::vector<BYTE> data(4096);
    DWORD type = 0, size = 0;
    const DWORD rc = GetPrinterDataW(h, name, &type, data.data(), static_cast<DWORD>(data.size()), &size);
    data.resize(rc == ERROR_SUCCESS ? size : 0);
    return data;
  }
};

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

class ServiceDespool : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::ClockShare();
    platform::SpoolerReset();
    platform::UsbMonReset();
  }
  void TearDown() override {
    e2e::LeaveService(station, kPrinter);
    platform::ProcessTestReset();
    platform::ClockUnshare();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  // The printer with `options`, the service, and the printer installed through it; the
  // firmware key is kept where a printer started again finds it.
  void Begin(const std::vector<std::string> &printerOptions) {
    ASSERT_TRUE(run.StartPrinter(printerOptions));
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
    PRINTER admin;
    ASSERT_NE(admin.h, nullptr);
    const std::vector<BYTE> key = admin.Value(u"FirmwareKey");
    ASSERT_EQ(key.size(), 32u);
    std::ofstream(run.PrinterKeyFile(), std::ios::binary).write(reinterpret_cast<const char *>(key.data()), 32);
  }
  void Hold(bool hold) {
    PRINTER admin;
    ASSERT_NE(admin.h, nullptr);
    ASSERT_TRUE(SetPrinterW(admin.h, 0, nullptr, hold ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME));
  }
  // A card job, queued on the held printer: its id. Call under ASSERT_NO_FATAL_FAILURE.
  void QueueCard(DWORD &id) {
    Hold(true);
    PRINTER admin;
    const size_t before = admin.Queue().size();
    std::string why;
    station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why);
    const std::vector<QUEUED> queue = admin.Queue();
    ASSERT_EQ(queue.size(), before + 1) << why;
    id = queue.back().id;
  }
  // Looks at the queue until `done` says so; false when the safety limit passed first.
  static bool WaitQueue(const std::function<bool(const std::vector<QUEUED> &)> &done) {
    PRINTER admin;
    for (int look = 0; look < kSafetyLooks; look++) {
      if (done(admin.Queue())) return true;
      Sleep(kLookPauseMs);
    }
    return false;
  }
  std::string Cards(uint32_t cards) {
    std::string summary;
    EXPECT_TRUE(run.WaitCards(cards, summary)) << summary;
    return summary.substr(0, summary.find(" bytes"));
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
};

// The printer ends at a byte in the middle of the card. The job shows the error while the
// printer is gone; once it is back, the job goes again from its start as a new document, and
// the printer decodes one whole card.
TEST_F(ServiceDespool, APrinterLostInTheMiddleOfACardGetsTheWholeCardOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(Begin({"--end-after-bytes", std::to_string(kCutAtByte)}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(id));
  Hold(false);
  ASSERT_TRUE(run.WaitPrinterEnd());
  QUEUED failing;
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
    if (queue.size() == 1) failing = queue[0];
    return queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR);
  })) << "the job never showed the error";
  EXPECT_EQ(failing.id, id);
  EXPECT_FALSE(failing.status & JOB_STATUS_PRINTED) << failing.status;
  EXPECT_FALSE(failing.text.empty());

  ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile()}));
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  std::string why;
  ASSERT_TRUE(station->CollectJob(why)) << why;
  EXPECT_GT(station->JobSize(), kCutAtByte);
  const printersim::JobDecode job = station->DecodedJob();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.documents.size(), 1u);
  ASSERT_EQ(job.documents[0].cards.size(), 1u);
  EXPECT_TRUE(job.documents[0].cards[0].closed);
}

// A paused job stays in the queue while the jobs after it print, before and after a restart
// of the service, and prints once it is resumed.
TEST_F(ServiceDespool, APausedJobWaitsUntilItIsResumedAlsoAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD paused = 0, later = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(paused));
  {
    PRINTER admin;
    ASSERT_TRUE(SetJobW(admin.h, paused, 0, nullptr, JOB_CONTROL_PAUSE));
  }
  // A later job, sent after the paused one would have been, is the witness that it waits.
  for (const char *when : {"before the restart", "after the restart"}) {
    SCOPED_TRACE(when);
    ASSERT_NO_FATAL_FAILURE(QueueCard(later));
    Hold(false);
    ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) { return queue.size() == 1; }));
    PRINTER admin;
    const std::vector<QUEUED> queue = admin.Queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].id, paused);
    EXPECT_EQ(queue[0].status & (JOB_STATUS_PAUSED | JOB_STATUS_PRINTING | JOB_STATUS_ERROR),
              static_cast<DWORD>(JOB_STATUS_PAUSED))
        << queue[0].status;
    run.KillService();
    ASSERT_TRUE(e2e::ReachService(run));
  }
  EXPECT_EQ(Cards(2), "cards=2 copies=2 errors=0");

  PRINTER admin;
  ASSERT_TRUE(SetJobW(admin.h, paused, 0, nullptr, JOB_CONTROL_RESUME)) << GetLastError();
  EXPECT_EQ(Cards(3), "cards=3 copies=3 errors=0");
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  // The printer read the resumed job once, whole, and nothing of it while it was paused.
  std::string why;
  std::vector<cardprint::PRINTER_STREAM> streams;
  ASSERT_TRUE(cardprint::JobStreams(run.PrinterSocket(), paused, kPrinter, streams, why)) << why;
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].state, "whole");
  EXPECT_EQ(streams[0].cards, 1u);
  EXPECT_EQ(streams[0].errors, 0u);
}

// The service dies once every byte of the card reached the printer, while the printer still
// prints it. After the restart the job waits, paused and in error, saying that it may have
// printed; a later job prints and it does not; restarted by its owner, it prints again.
TEST_F(ServiceDespool, AJobWhoseEndReachedThePrinterIsNotPrintedAgainAfterARestart) {
  // The printer reports printing for good after its data: the job cannot end by itself.
  ASSERT_NO_FATAL_FAILURE(Begin({"--printing-polls", "4000000000"}));
  DWORD sent = 0, later = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(sent));
  Hold(false);
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0");
  run.KillService();
  ASSERT_TRUE(e2e::ReachService(run));
  {
    PRINTER admin;
    const std::vector<QUEUED> queue = admin.Queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].id, sent);
    EXPECT_EQ(queue[0].status & (JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING),
              static_cast<DWORD>(JOB_STATUS_PAUSED | JOB_STATUS_ERROR))
        << queue[0].status;
    EXPECT_NE(Narrow(queue[0].text).find("may have printed"), std::string::npos) << Narrow(queue[0].text);
  }
  ASSERT_NO_FATAL_FAILURE(QueueCard(later));
  Hold(false);
  EXPECT_EQ(Cards(2), "cards=2 copies=2 errors=0");
  // With the job that may have printed still queued, the later one does not wait for the
  // printer to finish: it leaves once it went out.
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) { return queue.size() == 1; }));
  PRINTER admin;
  ASSERT_EQ(admin.Queue().size(), 1u);
  EXPECT_EQ(admin.Queue()[0].id, sent);
  ASSERT_TRUE(SetJobW(admin.h, sent, 0, nullptr, JOB_CONTROL_RESTART)) << GetLastError();
  EXPECT_EQ(Cards(3), "cards=3 copies=3 errors=0");
}

}  // namespace
