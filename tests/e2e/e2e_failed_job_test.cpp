// A card whose job fails at the port is never shown as printed: the job stays in the queue
// failed, with a status text, until it is restarted (it then prints whole from its start)
// or deleted; one whose copy was cut in its last packet waits for its owner to resume or
// restart it. And what the printer answers with card data is never kept in printer data.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"
#include "spool_copies.h"
#include "support/job_queue.h"

namespace {

using e2e::kPrinter;

struct PORT_FAULT {
  const char *label;
  std::function<void(printersim::State &)> printerFault;  // switched on at the second write
  platform::UsbMonCall failedCall;                          // or a call of the port that fails for good
};

void PrintTo(const PORT_FAULT &c, std::ostream *os) { *os << c.label; }

using QUEUED_JOB = cardtest::QUEUED_JOB;

std::vector<QUEUED_JOB> Queue(HANDLE h) { return cardtest::QueueOf(h); }

// Cards whose every byte the printer took: a card cut off never ends.
size_t FinishedCards(const printersim::JobDecode &job) {
  size_t n = 0;
  for (size_t i = 0; const printersim::Copy *copy = job.CopyAt(i); ++i)
    if (copy->endOfCard) ++n;
  return n;
}

class FailedJob : public e2e::RoadTest, public ::testing::WithParamInterface<PORT_FAULT> {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &handle, &use));
  }
  void TearDown() override {
    platform::UsbMonSetCallHook(u"USB001", nullptr);
    if (handle) ClosePrinter(handle);
    RoadTest::TearDown();
  }
  void ClearFaults() {
    platform::UsbMonSetCallHook(u"USB001", nullptr);
    for (platform::UsbMonCall call : {platform::UsbMonCall::WritePort, platform::UsbMonCall::StartDocPort})
      platform::UsbMonFailCall(u"USB001", call, ERROR_SUCCESS, 0);
    // The printer is back, the half card thrown out.
    station->Printer()->Update([](printersim::State &s) {
      s.faults.writeFail = false;
      s.faults.disconnected = false;
      s.job = printersim::JobState{};
    });
  }

  HANDLE handle = nullptr;
};

TEST_P(FailedJob, StaysQueuedFailedUntilRestartedAndThenPrintsWhole) {
  const PORT_FAULT &c = GetParam();
  int writes = 0;
  std::vector<QUEUED_JOB> atEnd;
  // Switched on in the despool, read at its end: the same points in every run.
  platform::UsbMonSetCallHook(u"USB001", [&](platform::UsbMonCall call) {
    if (call == platform::UsbMonCall::WritePort && ++writes == 2) {
      if (c.printerFault) station->Printer()->Update(c.printerFault);
      else platform::UsbMonFailCall(u"USB001", c.failedCall, ERROR_GEN_FAILURE, UINT32_MAX);
    }
    if (call == platform::UsbMonCall::EndDocPort) atEnd = Queue(handle);
  });
  if (c.failedCall == platform::UsbMonCall::StartDocPort && !c.printerFault)
    platform::UsbMonFailCall(u"USB001", c.failedCall, ERROR_GEN_FAILURE, UINT32_MAX);

  std::string why;
  EXPECT_FALSE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why));
  EXPECT_NE(why.find("not printed"), std::string::npos) << why;
  if (c.failedCall != platform::UsbMonCall::StartDocPort) {
    ASSERT_EQ(atEnd.size(), 1u);
    EXPECT_FALSE(atEnd[0].status & JOB_STATUS_PRINTED) << atEnd[0].status;
  }
  std::vector<QUEUED_JOB> failed = Queue(handle);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].status & JOB_STATUS_ERROR) << failed[0].status;
  EXPECT_FALSE(failed[0].status & (JOB_STATUS_PRINTED | JOB_STATUS_PRINTING)) << failed[0].status;
  EXPECT_FALSE(failed[0].text.empty());
  EXPECT_EQ(FinishedCards(Job()), 0u) << "a half card was taken as a card";

  ClearFaults();
  ASSERT_TRUE(SetJobW(handle, failed[0].id, 0, nullptr, JOB_CONTROL_RESTART)) << GetLastError();
  EXPECT_TRUE(Queue(handle).empty());
  printersim::JobDecode job = Job();
  EXPECT_TRUE(job.Ok()) << job.ErrorText();
  EXPECT_EQ(FinishedCards(job), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedJob,
    ::testing::Values(PORT_FAULT{"PrinterWritesFail", [](printersim::State &s) { s.faults.writeFail = true; },
                                 platform::UsbMonCall::Count},
                      PORT_FAULT{"PrinterDisconnected", [](printersim::State &s) { s.faults.disconnected = true; },
                                 platform::UsbMonCall::Count},
                      PORT_FAULT{"PortMonitorWritesFail", nullptr, platform::UsbMonCall::WritePort},
                      PORT_FAULT{"PortCannotStartTheJob", nullptr, platform::UsbMonCall::StartDocPort}),
    [](const ::testing::TestParamInfo<PORT_FAULT> &info) { return std::string(info.param.label); });

// A job whose printer takes nothing keeps its failure showing through every try that
// follows, however the port opens for it, until the printer takes bytes again.
TEST_F(FailedJob, TheFailureShowsUntilThePrinterTakesBytesAgain) {
  station->Printer()->Update([](printersim::State &s) { s.faults.writeFail = true; });
  // Looks at the failing job before the printer is back: about five a try, so they span
  // several tries.
  constexpr uint32_t kLooksWhileFailing = 60;
  uint32_t looks = 0, lost = 0, starts = 0;
  bool back = false;
  // Looked at before each start and each write of the port, the same points in every run.
  platform::UsbMonSetCallHook(u"USB001", [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::StartDocPort && call != platform::UsbMonCall::WritePort) return;
    if (back) return;
    const std::vector<QUEUED_JOB> queue = Queue(handle);
    const bool failing = queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR) && !queue[0].text.empty();
    if (looks > 0 && !failing) ++lost;
    if (looks > 0 || failing) ++looks;
    if (looks > 0 && call == platform::UsbMonCall::StartDocPort) ++starts;
    if (looks == kLooksWhileFailing) {
      station->Printer()->Update([](printersim::State &s) {
        s.faults.writeFail = false;
        s.job = printersim::JobState{};
      });
      back = true;
    }
  });
  std::string why;
  EXPECT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  platform::UsbMonSetCallHook(u"USB001", nullptr);
  EXPECT_EQ(looks, kLooksWhileFailing);
  EXPECT_GT(starts, 2u) << "the looks spanned too few tries";
  EXPECT_EQ(lost, 0u) << "of " << looks << " looks";
  EXPECT_TRUE(Queue(handle).empty());
  EXPECT_EQ(FinishedCards(Job()), 1u);
}

// A port that waited its whole time-out for the printer: the job says that the printer does
// not take data, and each try gives up its document at that first write.
TEST_F(FailedJob, APortThatTimesOutShowsThatThePrinterDoesNotTakeData) {
  platform::UsbMonFailCall(u"USB001", platform::UsbMonCall::WritePort, ERROR_TIMEOUT, UINT32_MAX);
  uint32_t writes = 0, ends = 0;
  platform::UsbMonSetCallHook(u"USB001", [&](platform::UsbMonCall call) {
    if (call == platform::UsbMonCall::WritePort) ++writes;
    if (call == platform::UsbMonCall::EndDocPort) ++ends;
  });
  std::string why;
  EXPECT_FALSE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why));
  platform::UsbMonSetCallHook(u"USB001", nullptr);
  const std::vector<QUEUED_JOB> failed = Queue(handle);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].status & JOB_STATUS_ERROR) << failed[0].status;
  EXPECT_EQ(failed[0].text, u"The printer does not take data");
  // Each document ends at its first write: there are no more writes than ends of the port
  // (the job's documents and the monitor's channels).
  EXPECT_GT(writes, 0u);
  EXPECT_LE(writes, ends);
}

TEST_F(FailedJob, DeletingAFailedJobRemovesIt) {
  platform::UsbMonFailCall(u"USB001", platform::UsbMonCall::StartDocPort, ERROR_GEN_FAILURE, UINT32_MAX);
  std::string why;
  EXPECT_FALSE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why));
  std::vector<QUEUED_JOB> failed = Queue(handle);
  ASSERT_EQ(failed.size(), 1u);
  ClearFaults();
  ASSERT_TRUE(SetJobW(handle, failed[0].id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(Queue(handle).empty());
  // Gone: a restart finds nothing, and nothing reaches the printer.
  EXPECT_FALSE(SetJobW(handle, failed[0].id, 0, nullptr, JOB_CONTROL_RESTART));
  EXPECT_EQ(Job().CardCount(), 0u);
}

TEST_F(FailedJob, AJobThatWentOutWholeLeavesTheQueue) {
  std::string why;
  ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  EXPECT_TRUE(Queue(handle).empty());
  EXPECT_EQ(Job().CardCount(), 1u);
}

// A job paused while it is written waits in the queue, and prints whole once resumed; a job
// paused while it is sent goes out to its end, as its stream cannot be cut.
TEST_F(FailedJob, APausedJobWaitsAndOneBeingSentGoesOutWhole) {
  DWORD pausedId = 0;
  platform::SpoolerSetWriteHook([&](DWORD) {
    if (pausedId) return;
    std::vector<QUEUED_JOB> queue = Queue(handle);
    if (queue.size() != 1) return;
    pausedId = queue[0].id;
    SetJobW(handle, pausedId, 0, nullptr, JOB_CONTROL_PAUSE);
  });
  // Held, so that the station does not wait for the job it has paused.
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(kPrinter, &admin, &all));
  ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_PAUSE));
  std::string why;
  station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why);
  platform::SpoolerSetWriteHook(nullptr);
  EXPECT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_RESUME));
  ClosePrinter(admin);
  std::vector<QUEUED_JOB> waiting = Queue(handle);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].id, pausedId);
  EXPECT_EQ(waiting[0].status & (JOB_STATUS_PAUSED | JOB_STATUS_PRINTING | JOB_STATUS_ERROR),
            static_cast<DWORD>(JOB_STATUS_PAUSED))
      << waiting[0].status;
  EXPECT_EQ(Job().bytes, 0u) << "a paused job reached the printer";
  ASSERT_TRUE(SetJobW(handle, pausedId, 0, nullptr, JOB_CONTROL_RESUME)) << GetLastError();
  EXPECT_TRUE(Queue(handle).empty());
  EXPECT_EQ(FinishedCards(Job()), 1u);

  int writes = 0;
  platform::UsbMonSetCallHook(u"USB001", [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::WritePort || ++writes != 2) return;
    std::vector<QUEUED_JOB> queue = Queue(handle);
    if (queue.size() == 1) SetJobW(handle, queue[0].id, 0, nullptr, JOB_CONTROL_PAUSE);
  });
  ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  EXPECT_GE(writes, 2);
  EXPECT_TRUE(Queue(handle).empty());
  printersim::JobDecode job = Job();
  EXPECT_TRUE(job.Ok()) << job.ErrorText();
  EXPECT_EQ(FinishedCards(job), 2u);
}

// A job whose write of its first copy's last packet fails: that copy may have printed, so the
// job waits for its owner, paused and in error, naming the copy, and nothing more of it goes
// out through several of the pauses between the tries of a failing job. Resumed, it sends
// the copies after that one; restarted, the whole job.
TEST_F(FailedJob, ACopyCutInItsLastPacketWaitsForItsOwner) {
  constexpr uint32_t kRetryPauseMs = 1000;
  cardprint::CARD_OPTIONS options;
  options.copies = 3;
  std::string why;
  // Where the copies lie: the job of the same card has the same layout each time (only its
  // session keys differ).
  ASSERT_TRUE(station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why)) << why;
  const std::vector<uint8_t> whole = station->JobBytes();
  const platform::spool::JOB_COPIES layout = platform::spool::ScanJobCopies(whole.data(), whole.size());
  ASSERT_EQ(layout.Count(), 3u);
  const std::u16string held =
      u"Card 1 of 3 may have printed before the printer was lost: resume the job to go on with the cards after "
      u"it, restart it to print the whole job again, or delete it";
  for (const auto &[control, copiesAfter] : {std::pair<DWORD, uint32_t>{JOB_CONTROL_RESUME, 2},
                                             std::pair<DWORD, uint32_t>{JOB_CONTROL_RESTART, 3}}) {
    SCOPED_TRACE(control == JOB_CONTROL_RESUME ? "resumed" : "restarted");
    station->Printer()->Update([](printersim::State &s) { s.job = printersim::JobState{}; });
    // The port's write that begins copy 1's last packet fails, and every one after it.
    bool cut = false;
    platform::UsbMonSetCallHook(u"USB001", [&](platform::UsbMonCall call) {
      if (call != platform::UsbMonCall::WritePort || cut) return;
      if (station->Printer()->ReceivedSize() != layout.copies[0].endPart) return;
      cut = true;
      platform::UsbMonFailCall(u"USB001", platform::UsbMonCall::WritePort, ERROR_GEN_FAILURE, UINT32_MAX);
    });
    // The station waits until the job leaves the queue or waits there.
    station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why);
    ASSERT_TRUE(cut) << "no write of the port began copy 1's last packet";
    ClearFaults();
    // It waits for its owner, the printer back, through several of the spooler's pauses
    // between tries (a second each, on the scaled clock).
    const uint32_t starts = platform::UsbMonCallCount(u"USB001", platform::UsbMonCall::StartDocPort);
    for (int look = 0; look < 4; look++) {
      const std::vector<QUEUED_JOB> queue = Queue(handle);
      ASSERT_EQ(queue.size(), 1u);
      EXPECT_EQ(queue[0].status & (JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING),
                static_cast<DWORD>(JOB_STATUS_PAUSED | JOB_STATUS_ERROR))
          << queue[0].status;
      EXPECT_EQ(queue[0].text, held);
      EXPECT_EQ(platform::UsbMonCallCount(u"USB001", platform::UsbMonCall::StartDocPort), starts);
      EXPECT_EQ(station->Printer()->ReceivedSize(), 0u) << "bytes of the job went out while it waited";
      platform::ClockSleep(kRetryPauseMs);
    }
    const std::vector<QUEUED_JOB> queue = Queue(handle);
    ASSERT_EQ(queue.size(), 1u);
    ASSERT_TRUE(SetJobW(handle, queue[0].id, 0, nullptr, control)) << GetLastError();
    EXPECT_TRUE(Queue(handle).empty());
    const printersim::JobDecode job = station->Printer()->DecodedJob();
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_EQ(FinishedCards(job), copiesAfter);
    EXPECT_EQ(station->Printer()->ReceivedSize(),
              control == JOB_CONTROL_RESUME ? layout.Preamble() + layout.size - layout.copies[1].begin : layout.size);
  }
}

// The stored value of the printer's data, never asking the printer.
bool Stored(HANDLE h, const char16_t *name) {
  DWORD needed = 0, count = 0;
  EnumPrinterDataExW(h, u"PrinterDriverData", nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 1);
  if (EnumPrinterDataExW(h, u"PrinterDriverData", buffer.data(), needed, &needed, &count) != ERROR_SUCCESS)
    return false;
  auto *values = reinterpret_cast<PRINTER_ENUM_VALUESW *>(buffer.data());
  for (DWORD i = 0; i < count; i++)
    if (std::u16string_view(values[i].pValueName) == name) return true;
  return false;
}

TEST_F(FailedJob, TracksReadFromACardAreNeverKeptInPrinterData) {
  station->Printer()->Update([](printersim::State &s) {
    s.device.magModule = 1;
    s.magTracks = {"B4111111111111111^HOLDER/CARD^2912", "4111111111111111=2912", "123"};
  });
  for (const char16_t *name : {u"MagData", u"SerialNumber"}) {
    SCOPED_TRACE(name == std::u16string_view(u"MagData") ? "MagData" : "SerialNumber");
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(handle, name, &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
    std::vector<BYTE> data(needed);
    EXPECT_EQ(GetPrinterDataW(handle, name, &type, data.data(), needed, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  }
  EXPECT_FALSE(Stored(handle, u"MagData"));
  // An answer without card data is kept as before.
  EXPECT_TRUE(Stored(handle, u"SerialNumber"));
}

}  // namespace
