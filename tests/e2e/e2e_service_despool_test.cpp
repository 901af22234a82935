// The despool of the spooler service under faults, with the service and the printer as
// processes: a printer lost in the middle of a card gets the whole card once it is back, a
// job of several copies or cards cut part-way goes on from the copy that was cut (each copy
// prints once), a paused job waits until it is resumed (also across a restart), a restart
// never sends again unasked a copy whose end may have reached the printer, and a store that
// cannot record how far a job went stops the sending until it can.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "printersim/decoder.h"
#include "services.h"
#include "support/job_queue.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
// The printer ends itself at this byte of the card's stream, which is far longer.
constexpr uint64_t kCutAtByte = 20000;
// Only a failure waits this long: every wait below ends on what it waits for.
constexpr int kSafetyLooks = 20000;
constexpr DWORD kLookPauseMs = 100;

using QUEUED = cardtest::QUEUED_JOB;

struct PRINTER {
  HANDLE h = nullptr;
  explicit PRINTER(ACCESS_MASK access = PRINTER_ALL_ACCESS) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!OpenPrinterW(kPrinter, &h, &defaults)) h = nullptr;
  }
  ~PRINTER() {
    if (h) ClosePrinter(h);
  }
  std::vector<QUEUED> Queue() const { return cardtest::QueueOf(h); }
  std::vector<BYTE> Value(const char16_t *name) const {
    std::vector<BYTE> data(4096);
    DWORD type = 0, size = 0;
    const DWORD rc = GetPrinterDataW(h, name, &type, data.data(), static_cast<DWORD>(data.size()), &size);
    data.resize(rc == ERROR_SUCCESS ? size : 0);
    return data;
  }
};

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// Where the copies and cards of a job lie in its bytes, as the printer's decoder reads them.
struct LAYOUT {
  std::vector<uint64_t> copyBegin, copyEnd;  // a copy's key packet, and its last byte's end
  std::vector<uint64_t> cardEnd;             // after its closing key packet
};
constexpr uint64_t kKeyPacket = 56;

// The copies a printer's summary line counts, "cards=<n> copies=<n> errors=<n>".
std::string Counted(const std::string &summary) { return summary.substr(0, summary.find(" bytes")); }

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
    this->key = key;
  }
  void Hold(bool hold) { ASSERT_TRUE(e2e::HoldPrinter(kPrinter, hold)); }
  // A card job, queued on the held printer: its id. Call under ASSERT_NO_FATAL_FAILURE.
  void QueueCard(DWORD &id) { ASSERT_TRUE(e2e::QueueHeldCard(*station, kPrinter, id)); }
  // Looks at the queue until `done` says so; false when the safety limit passed first.
  static bool WaitQueue(const std::function<bool(const std::vector<QUEUED> &)> &done) {
    return e2e::WaitQueue(kPrinter, done, kSafetyLooks, kLookPauseMs);
  }
  std::string Cards(uint32_t cards) {
    std::string summary;
    EXPECT_TRUE(run.WaitCards(cards, summary)) << summary;
    return summary.substr(0, summary.find(" bytes"));
  }
  // A job of `cards` one-sided cards of `copies` copies each, queued on the held printer: its
  // id. Call under ASSERT_NO_FATAL_FAILURE.
  void QueueJob(int cards, int copies, DWORD &id) {
    Hold(true);
    PRINTER admin;
    const size_t before = admin.Queue().size();
    cardprint::CARD_OPTIONS options;
    options.copies = copies;
    std::vector<BYTE> devmode;
    std::string why;
    ASSERT_TRUE(station->DeviceMode(options, devmode, why)) << why;
    ASSERT_TRUE(station->ApplyProfile(why)) << why;
    HDC hdc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
    ASSERT_NE(hdc, nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), u"Cards", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(hdc, &doc), 0);
    for (int card = 0; card < cards; card++) {
      EXPECT_GT(StartPage(hdc), 0);
      const RECT area{60 + 40 * card, 80, 560, 900};
      HBRUSH brush = CreateSolidBrush(RGB(30 + 90 * card, 60, 160));
      FillRect(hdc, &area, brush);
      DeleteObject(brush);
      EXPECT_GT(EndPage(hdc), 0);
    }
    EXPECT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
    const std::vector<QUEUED> queue = admin.Queue();
    ASSERT_EQ(queue.size(), before + 1);
    id = queue.back().id;
  }
  // Where the copies of a queued job lie, read from its spool file in the service's store.
  void Layout(DWORD id, LAYOUT &layout) {
    char name[32];
    snprintf(name, sizeof name, "/jobs/%08u.spl", static_cast<unsigned>(id));
    std::ifstream in(run.State() + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    printersim::DecoderConfig config;
    printersim::AesKey firmwareKey{};
    ASSERT_EQ(key.size(), firmwareKey.size());
    std::copy(key.begin(), key.end(), firmwareKey.begin());
    config.firmwareKey = firmwareKey;
    config.keepLevels = false;
    const printersim::JobDecode job = printersim::DecodeJobStream(bytes.data(), bytes.size(), config);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    ASSERT_EQ(job.documents.size(), 1u);
    const std::vector<printersim::Card> &cards = job.documents[0].cards;
    for (size_t card = 0; card < cards.size(); card++) {
      const uint64_t end = card + 1 < cards.size() ? cards[card + 1].copies.front().offset : bytes.size();
      const std::vector<printersim::Copy> &copies = cards[card].copies;
      for (size_t copy = 0; copy < copies.size(); copy++) {
        layout.copyBegin.push_back(copies[copy].offset);
        layout.copyEnd.push_back(copy + 1 < copies.size() ? copies[copy + 1].offset : end - kKeyPacket);
      }
      layout.cardEnd.push_back(end);
    }
  }
  // The printer, started again, breaks its link at `byte` of the job: `hang` holds it.
  void BreakPrinterAt(uint64_t byte, bool hang) {
    run.StopPrinter();
    ASSERT_TRUE(run.StartPrinter(
        {"--key-file", run.PrinterKeyFile(), hang ? "--hang-after-bytes" : "--cut-after-bytes", std::to_string(byte)}));
  }
  // Looks at the printer until it took `bytes` bytes; false when the safety limit passed first.
  bool WaitPrinterBytes(uint64_t bytes) {
    for (int look = 0; look < kSafetyLooks; look++) {
      uint64_t total = 0;
      std::string why;
      if (cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, total, nullptr, why) && total >= bytes) return true;
      Sleep(kLookPauseMs);
    }
    return false;
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
  std::vector<BYTE> key;  // the printer's firmware key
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

// The printer accepts the link and never takes a byte. Once the port's time-out has passed
// the job shows that the printer does not take data, while the service tries again; once
// the printer moves the job goes out whole.
TEST_F(ServiceDespool, APrinterThatTakesNothingIsAnErrorAfterThePortsTimeOutAndPrintsOnceItMoves) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(id));
  ASSERT_TRUE(run.SetFault("stalled", true));
  const uint64_t sent = platform::ClockNowMs();
  Hold(false);
  uint32_t otherErrors = 0;
  QUEUED failing;
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
    if (queue.size() != 1 || !(queue[0].status & JOB_STATUS_ERROR)) return false;
    failing = queue[0];
    if (failing.text == u"The printer does not take data") return true;
    ++otherErrors;
    return false;
  })) << "the job never showed that the printer takes nothing";
  EXPECT_GE(platform::ClockNowMs() - sent, uint64_t{platform::kUsbMonWriteTimeoutMs});
  EXPECT_EQ(otherErrors, 0u) << Narrow(failing.text);
  EXPECT_EQ(failing.id, id);
  EXPECT_FALSE(failing.status & JOB_STATUS_PRINTED) << failing.status;

  ASSERT_TRUE(run.SetFault("stalled", false));
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
}

// A job deleted while the printer takes nothing leaves the queue by the port's time-out,
// without the printer moving, and nothing of it reaches the printer.
TEST_F(ServiceDespool, AJobDeletedWhileThePrinterTakesNothingLeavesWithoutThePrinterMoving) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(id));
  ASSERT_TRUE(run.SetFault("stalled", true));
  Hold(false);
  // The service is in its first write, which the printer holds unanswered.
  ASSERT_TRUE(run.WaitHeldWrites(1));
  const uint64_t deleted = platform::ClockNowMs();
  {
    PRINTER admin;
    ASSERT_TRUE(SetJobW(admin.h, id, 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
  }
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  EXPECT_LE(platform::ClockNowMs() - deleted, uint64_t{platform::kUsbMonWriteTimeoutMs} + 2000);
  std::string summary;
  ASSERT_TRUE(run.WaitCards(0, summary)) << summary;
  EXPECT_EQ(summary, "cards=0 copies=0 errors=0 bytes=0");
  ASSERT_TRUE(run.SetFault("stalled", false));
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

// The service dies while the last packet of a copy is on its way (the printer took it and
// never answered). After the restart the job waits, paused and in error, naming the copy that
// may have printed; a later job prints and it does not. Resumed, it goes on with the copies
// after that one; restarted, it prints whole again.
struct MAY_HAVE_PRINTED {
  const char *label;
  int copies;      // of its one card
  size_t copy;     // whose end was on its way (from 0)
  DWORD control;   // what its owner does then
  const char *text;
  const char *printed;  // what the printer counted in the end, the later job's card among them
  uint32_t cards;       // the cards among them
};

void PrintTo(const MAY_HAVE_PRINTED &c, std::ostream *os) { *os << c.label; }

class ServiceMayHavePrinted : public ServiceDespool, public ::testing::WithParamInterface<MAY_HAVE_PRINTED> {};

TEST_P(ServiceMayHavePrinted, AfterARestartTheJobWaitsNamingTheCopyAndGoesOnAsItsOwnerSays) {
  const MAY_HAVE_PRINTED &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD sent = 0, later = 0;
  ASSERT_NO_FATAL_FAILURE(QueueJob(1, c.copies, sent));
  LAYOUT layout;
  ASSERT_NO_FATAL_FAILURE(Layout(sent, layout));
  ASSERT_EQ(layout.copyEnd.size(), static_cast<size_t>(c.copies));
  ASSERT_NO_FATAL_FAILURE(BreakPrinterAt(layout.copyEnd[c.copy], true));
  Hold(false);
  ASSERT_TRUE(WaitPrinterBytes(layout.copyEnd[c.copy]));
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
    EXPECT_EQ(Narrow(queue[0].text), c.text);
  }
  ASSERT_NO_FATAL_FAILURE(QueueJob(1, 1, later));
  Hold(false);
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) { return queue.size() == 1; }));
  PRINTER admin;
  ASSERT_EQ(admin.Queue().size(), 1u);
  EXPECT_EQ(admin.Queue()[0].id, sent);
  ASSERT_TRUE(SetJobW(admin.h, sent, 0, nullptr, c.control)) << GetLastError();
  EXPECT_EQ(Cards(c.cards), c.printed);
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  EXPECT_EQ(Counted(run.Summary()), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ServiceMayHavePrinted,
    ::testing::Values(
        MAY_HAVE_PRINTED{"TheSecondOfThreeResumed", 3, 1, JOB_CONTROL_RESUME,
                         "Card 2 of 3 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=2 copies=4 errors=0", 2},
        MAY_HAVE_PRINTED{"TheOnlyOneRestarted", 1, 0, JOB_CONTROL_RESTART,
                         "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=2 copies=3 errors=0", 2},
        MAY_HAVE_PRINTED{"TheOnlyOneResumed", 1, 0, JOB_CONTROL_RESUME,
                         "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=1 copies=2 errors=0", 1}),
    [](const ::testing::TestParamInfo<MAY_HAVE_PRINTED> &info) { return std::string(info.param.label); });

// A job of several copies or cards cut part-way, by a printer loss (the link breaks at a
// byte, and the printer is back at once) or by the service killed there (the printer took
// the byte and hangs): the job goes on as a new document from the first copy the printer did
// not get whole, and the printer prints every copy once.
enum class CUT_AT { InTheSecondCopy, AfterTheFirstCopy, AfterTheFirstCard };

struct CUT_JOB {
  const char *label;
  int cards, copies;
  CUT_AT at;   // in the middle of the second copy, or just after the first copy's or card's last byte
  bool kill;   // the service killed, else the printer lost
  const char *printed;
  uint32_t resentCopies;  // in the job's last stream
};

void PrintTo(const CUT_JOB &c, std::ostream *os) { *os << c.label; }

class ServiceCutJob : public ServiceDespool, public ::testing::WithParamInterface<CUT_JOB> {};

TEST_P(ServiceCutJob, GoesOnFromTheCopyThatWasCutAndEachCopyPrintsOnce) {
  const CUT_JOB &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueJob(c.cards, c.copies, id));
  LAYOUT layout;
  ASSERT_NO_FATAL_FAILURE(Layout(id, layout));
  ASSERT_EQ(layout.copyBegin.size(), static_cast<size_t>(c.cards * c.copies));
  const uint64_t at = c.at == CUT_AT::AfterTheFirstCard   ? layout.cardEnd[0]
                     : c.at == CUT_AT::AfterTheFirstCopy ? layout.copyEnd[0]
                                                         : (layout.copyBegin[1] + layout.copyEnd[1]) / 2;
  ASSERT_NO_FATAL_FAILURE(BreakPrinterAt(at, c.kill));
  Hold(false);
  if (c.kill) {
    ASSERT_TRUE(WaitPrinterBytes(at));
    run.KillService();
    ASSERT_TRUE(e2e::ReachService(run));
  }
  // The job's last card closes after all its copies: then the printer's counts are final.
  EXPECT_EQ(Cards(static_cast<uint32_t>(c.cards)), c.printed);
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  // The last stream of the job is a document of its own that held the copies from the cut on.
  // It is the job's last try and its last whole stream, all the printer keeps of the job: the
  // cut stream before it is not kept.
  std::string why;
  std::vector<cardprint::PRINTER_STREAM> streams;
  ASSERT_TRUE(cardprint::JobStreams(run.PrinterSocket(), id, kPrinter, streams, why)) << why;
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams.back().state, "whole");
  EXPECT_EQ(streams.back().copies, c.resentCopies);
  EXPECT_EQ(streams.back().errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ServiceCutJob,
    ::testing::Values(
        CUT_JOB{"ThreeCopiesPrinterLostInTheSecond", 1, 3, CUT_AT::InTheSecondCopy, false,
                "cards=1 copies=3 errors=0", 2},
        CUT_JOB{"TwoCardsPrinterLostInTheSecond", 2, 1, CUT_AT::InTheSecondCopy, false, "cards=2 copies=2 errors=0",
                1},
        CUT_JOB{"ThreeCopiesLinkLostJustAfterTheFirstCopy", 1, 3, CUT_AT::AfterTheFirstCopy, false,
                "cards=1 copies=3 errors=0", 2},
        CUT_JOB{"TwoCardsLinkLostJustAfterTheFirstCard", 2, 1, CUT_AT::AfterTheFirstCard, false,
                "cards=2 copies=2 errors=0", 1},
        CUT_JOB{"ThreeCopiesServiceKilledInTheSecond", 1, 3, CUT_AT::InTheSecondCopy, true,
                "cards=1 copies=3 errors=0", 2},
        CUT_JOB{"TwoCardsServiceKilledInTheSecond", 2, 1, CUT_AT::InTheSecondCopy, true, "cards=2 copies=2 errors=0",
                1},
        CUT_JOB{"TwoCardsServiceKilledJustAfterTheFirstCard", 2, 1, CUT_AT::AfterTheFirstCard, true,
                "cards=2 copies=2 errors=0", 1}),
    [](const ::testing::TestParamInfo<CUT_JOB> &info) { return std::string(info.param.label); });

// The store cannot record how far the job went (a full disk; here a trigger in the service's
// database refuses those records): from that record on nothing more of the job goes to the
// printer, the job shows why and waits, and each try records first; once the store takes the
// record again the job goes on in the same document, and the printer prints its card once.
struct FULL_STORE {
  const char *label;
  const char *refused;  // which of the records of how far the job went the store refuses
  bool sentBefore;      // whether bytes of the job went out before the refused record
};

void PrintTo(const FULL_STORE &c, std::ostream *os) { *os << c.label; }

class ServiceFullStore : public ServiceDespool, public ::testing::WithParamInterface<FULL_STORE> {
 protected:
  bool Sql(const std::string &sql) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open((run.State() + "/spool.db").c_str(), &db) == SQLITE_OK;
    if (ok) sqlite3_busy_timeout(db, 60000);
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }
};

TEST_P(ServiceFullStore, NothingMoreOfTheJobGoesUntilTheStoreRecordsHowFarItWent) {
  const FULL_STORE &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueJob(1, 1, id));
  LAYOUT layout;
  ASSERT_NO_FATAL_FAILURE(Layout(id, layout));
  ASSERT_TRUE(Sql(std::string("CREATE TRIGGER full BEFORE UPDATE OF state, copy ON jobs WHEN ") + c.refused +
                  " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  Hold(false);
  const std::u16string kNotRecorded = u"The spooler cannot record how far the job went";
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
    return queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR) && queue[0].text == kNotRecorded;
  })) << "the job never showed that its progress cannot be recorded";
  uint64_t stopped = 0;
  std::string why;
  ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, stopped, nullptr, why)) << why;
  if (c.sentBefore) {
    EXPECT_GT(stopped, layout.copyBegin[0]);
    EXPECT_LT(stopped, layout.copyEnd[0]);
  } else {
    EXPECT_EQ(stopped, 0u);
  }
  // It waits: whatever the tries, nothing more reaches the printer and the error stays.
  for (int look = 0; look < 20; look++) {
    Sleep(1000);
    PRINTER admin;
    const std::vector<QUEUED> queue = admin.Queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(queue[0].status & JOB_STATUS_ERROR) << queue[0].status;
    EXPECT_EQ(Narrow(queue[0].text), Narrow(kNotRecorded));
    uint64_t now = 0;
    ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, now, nullptr, why)) << why;
    ASSERT_EQ(now, stopped) << "bytes of the job went out while its progress could not be recorded";
  }

  ASSERT_TRUE(Sql("DROP TRIGGER full"));
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  // One document: the card was never cut.
  std::vector<cardprint::PRINTER_STREAM> streams;
  ASSERT_TRUE(cardprint::JobStreams(run.PrinterSocket(), id, kPrinter, streams, why)) << why;
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].state, "whole");
  EXPECT_EQ(streams[0].copies, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ServiceFullStore,
    ::testing::Values(FULL_STORE{"FromTheFirstRecord", "1", false},
                      FULL_STORE{"BeforeTheEndOfTheCopy", "NEW.state = 2", true}),
    [](const ::testing::TestParamInfo<FULL_STORE> &info) { return std::string(info.param.label); });

}  // namespace
