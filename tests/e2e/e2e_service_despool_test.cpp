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
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "printersim/decoder.h"
#include "services.h"
#include "spool_copies.h"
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
  std::vector<uint64_t> lastPacket;          // a copy's last packet
  std::vector<uint64_t> cardEnd;             // after its closing key packet
};
constexpr uint64_t kLastPacketSize = 24;
constexpr uint64_t kKeyPacket = 56;

// The copies a printer's summary line counts, "cards=<n> copies=<n> errors=<n>".
std::string Counted(const std::string &summary) { return summary.substr(0, summary.find(" bytes")); }

class ServiceDespool : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ShareScaledClock();
  }
  void TearDown() override {
    e2e::LeaveService(station, kPrinter);
    platform::ProcessTestReset();
    e2e::EndSharedClock();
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
  // A job of `size` bytes that are not card packets, queued on the held printer: its id.
  void QueueRaw(size_t size, DWORD &id) {
    Hold(true);
    PRINTER writer(PRINTER_ACCESS_USE);
    ASSERT_NE(writer.h, nullptr);
    std::u16string name = u"Raw", raw = u"RAW";
    DOC_INFO_1W doc{name.data(), nullptr, raw.data()};
    id = StartDocPrinterW(writer.h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(id, 0u) << GetLastError();
    std::vector<BYTE> bytes(size, 0x20);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(writer.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
    ASSERT_EQ(written, size);
    ASSERT_TRUE(EndDocPrinter(writer.h));
  }
  // Where the copies of a queued job lie, read from its spool file in the service's store.
  void Layout(DWORD id, LAYOUT &layout) {
    std::ifstream in(SpoolFile(id), std::ios::binary);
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
    // The spooler finds the same copies, each ending with a packet of 24 bytes.
    const platform::spool::JOB_COPIES found = platform::spool::ScanJobCopies(bytes.data(), bytes.size());
    ASSERT_EQ(found.Count(), layout.copyBegin.size());
    for (size_t copy = 0; copy < found.copies.size(); copy++) {
      EXPECT_EQ(found.copies[copy].begin, layout.copyBegin[copy]);
      EXPECT_EQ(found.copies[copy].end, layout.copyEnd[copy]);
      EXPECT_EQ(found.copies[copy].end - found.copies[copy].endPart, kLastPacketSize);
      layout.lastPacket.push_back(found.copies[copy].endPart);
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

  // Runs `sql` on the service's database.
  bool Sql(const std::string &sql) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open((run.State() + "/spool.db").c_str(), &db) == SQLITE_OK;
    if (ok) sqlite3_busy_timeout(db, 60000);
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }
  std::string SpoolFile(DWORD id) const {
    char name[32];
    snprintf(name, sizeof name, "/jobs/%08u.spl", static_cast<unsigned>(id));
    return run.State() + name;
  }
  // The job's spool file loses its last bytes, as a crash may leave it, its row whole.
  void CutSpoolFile(DWORD id) {
    struct stat st {};
    ASSERT_EQ(stat(SpoolFile(id).c_str(), &st), 0);
    ASSERT_GT(st.st_size, 3);
    ASSERT_EQ(truncate(SpoolFile(id).c_str(), st.st_size - 3), 0);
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
  // cardqueue shows the job in error with the reason of its last try, whole on its own line.
  const support::COMMAND_RUN listed = e2e::Cardqueue(run, "list");
  EXPECT_NE(listed.output.find("  job " + std::to_string(id) + ": "), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(" copy: error"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("\n    The printer "), std::string::npos) << listed.output;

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
// never answered), or it stopped with the job's end on its way in the store of a spooler
// that kept no copy (schema 2: only a job's last copy went out with its end on its way).
// After the restart the job waits, paused and in error, naming the copy that may have
// printed; a later job prints and it does not. Its owner sees it with cardqueue, its text
// whole, and acts there: resumed, it goes on with the copies after that one; restarted, it
// prints whole again; deleted, it leaves the queue with nothing more printed. Its spool file
// cut short meanwhile, it keeps waiting and then fails, as a job whose spool file cannot be
// read, with nothing sent.
enum class STOPPED { AtACopysEnd, InASchemaTwoStore };

struct MAY_HAVE_PRINTED {
  const char *label;
  int copies;      // of its one card
  size_t copy;     // whose end was on its way (from 0)
  STOPPED stopped;
  bool cutFile;    // its spool file is cut short while the service is down
  DWORD control;   // what its owner does then
  const char *text;
  const char *printed;  // what the printer counted in the end, the later job's card among them
  uint32_t cards;       // the cards among them
};

void PrintTo(const MAY_HAVE_PRINTED &c, std::ostream *os) { *os << c.label; }

class ServiceMayHavePrinted : public ServiceDespool, public ::testing::WithParamInterface<MAY_HAVE_PRINTED> {};

TEST_P(ServiceMayHavePrinted, AfterARestartTheJobWaitsNamingTheCopyAndGoesOnAsItsOwnerSays) {
  const MAY_HAVE_PRINTED &c = GetParam();
  const bool resume = c.control == JOB_CONTROL_RESUME, restart = c.control == JOB_CONTROL_RESTART;
  const std::string command = resume ? "resume" : restart ? "restart" : "delete";
  const std::string done = resume ? "resumed" : restart ? "restarted" : "deleted";
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD sent = 0, later = 0;
  ASSERT_NO_FATAL_FAILURE(QueueJob(1, c.copies, sent));
  LAYOUT layout;
  ASSERT_NO_FATAL_FAILURE(Layout(sent, layout));
  ASSERT_EQ(layout.copyEnd.size(), static_cast<size_t>(c.copies));
  if (c.stopped == STOPPED::AtACopysEnd) {
    ASSERT_NO_FATAL_FAILURE(BreakPrinterAt(layout.copyEnd[c.copy], true));
    Hold(false);
    ASSERT_TRUE(WaitPrinterBytes(layout.copyEnd[c.copy]));
    run.KillService();
  } else {
    // Schema 2's jobs table is this one without the copy a job goes on from.
    run.KillService();
    ASSERT_TRUE(Sql("ALTER TABLE jobs DROP COLUMN copy; UPDATE jobs SET state = 2 WHERE id = " +
                    std::to_string(sent) + "; PRAGMA user_version = 2"));
  }
  if (c.cutFile) {
    ASSERT_NO_FATAL_FAILURE(CutSpoolFile(sent));
  }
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
  const std::string job = "job " + std::to_string(sent);
  const support::COMMAND_RUN listed = e2e::Cardqueue(run, "list");
  EXPECT_EQ(listed.code, 0) << listed.output;
  EXPECT_NE(listed.output.find("  " + job + ": \"Cards\", owner "), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(": paused, error\n    " + std::string(c.text) + "\n"), std::string::npos)
      << listed.output;
  if (!c.cutFile) {
    EXPECT_NE(listed.output.find(" bytes, " + std::to_string(c.copies) + (c.copies == 1 ? " copy" : " copies") +
                                 ": paused, error\n"),
              std::string::npos)
        << listed.output;
  }
  const support::COMMAND_RUN acted = e2e::Cardqueue(run, command + " " + std::to_string(sent));
  EXPECT_EQ(acted.code, 0) << acted.output;
  EXPECT_EQ(acted.output, job + ": " + done + "\n");
  if (c.cutFile) {
    QUEUED failed;
    bool gone = false;
    ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
      if (queue.size() == 1) failed = queue[0];
      gone = queue.empty();
      return gone ||
             (queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR) && !(queue[0].status & JOB_STATUS_PRINTING) &&
              queue[0].text.find(u"may have printed") == std::u16string::npos);
    }));
    ASSERT_FALSE(gone) << "the job went as sent";
    EXPECT_EQ(failed.id, sent);
    EXPECT_TRUE(failed.status & JOB_STATUS_ERROR) << failed.status;
    EXPECT_EQ(Narrow(failed.text), "The job's spool file cannot be read");
    std::string why;
    std::vector<cardprint::PRINTER_STREAM> streams;
    ASSERT_TRUE(cardprint::JobStreams(run.PrinterSocket(), sent, kPrinter, streams, why)) << why;
    EXPECT_TRUE(streams.empty()) << "bytes of the job went out";
  } else {
    ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  }
  EXPECT_EQ(Cards(c.cards), c.printed);
  EXPECT_EQ(Counted(run.Summary()), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ServiceMayHavePrinted,
    ::testing::Values(
        MAY_HAVE_PRINTED{"TheSecondOfThreeResumed", 3, 1, STOPPED::AtACopysEnd, false, JOB_CONTROL_RESUME,
                         "Card 2 of 3 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=2 copies=4 errors=0", 2},
        MAY_HAVE_PRINTED{"TheOnlyOneRestarted", 1, 0, STOPPED::AtACopysEnd, false, JOB_CONTROL_RESTART,
                         "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=2 copies=3 errors=0", 2},
        MAY_HAVE_PRINTED{"TheOnlyOneResumed", 1, 0, STOPPED::AtACopysEnd, false, JOB_CONTROL_RESUME,
                         "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=1 copies=2 errors=0", 1},
        // Nothing of the job went out here: the later job's card alone prints.
        MAY_HAVE_PRINTED{"TheLastOfThreeInASchemaTwoStoreResumed", 3, 2, STOPPED::InASchemaTwoStore, false,
                         JOB_CONTROL_RESUME,
                         "Card 3 of 3 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=1 copies=1 errors=0", 1},
        MAY_HAVE_PRINTED{"ASchemaTwoJobWhoseSpoolFileIsCutShortResumed", 3, 2, STOPPED::InASchemaTwoStore, true,
                         JOB_CONTROL_RESUME,
                         "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=1 copies=1 errors=0", 1},
        MAY_HAVE_PRINTED{"ASchemaTwoJobWhoseSpoolFileIsCutShortRestarted", 3, 2, STOPPED::InASchemaTwoStore, true,
                         JOB_CONTROL_RESTART,
                         "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=1 copies=1 errors=0", 1},
        MAY_HAVE_PRINTED{"TheSecondOfThreeDeleted", 3, 1, STOPPED::AtACopysEnd, false, JOB_CONTROL_DELETE,
                         "Card 2 of 3 may have printed before the spooler stopped: resume the job to go on with the "
                         "cards after it, restart it to print the whole job again, or delete it",
                         "cards=1 copies=3 errors=0", 1}),
    [](const ::testing::TestParamInfo<MAY_HAVE_PRINTED> &info) { return std::string(info.param.label); });

// cardprint's own job comes back after a restart waiting for its owner, its card's end having
// been on its way: the command reports it at once, with the job's status text, never as a job
// that waits failed or prints later.
TEST_F(ServiceDespool, CardprintReportsItsJobHeldForItsOwnerWithTheJobsText) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueCard(id));
  LAYOUT layout;
  ASSERT_NO_FATAL_FAILURE(Layout(id, layout));
  ASSERT_EQ(layout.copyEnd.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(BreakPrinterAt(layout.copyEnd[0], true));
  Hold(false);
  ASSERT_TRUE(WaitPrinterBytes(layout.copyEnd[0]));
  run.KillService();
  ASSERT_TRUE(e2e::ReachService(run));
  const std::string text =
      "Card 1 of 1 may have printed before the spooler stopped: resume the job to go on with the cards after it, "
      "restart it to print the whole job again, or delete it";
  std::string why;
  EXPECT_TRUE(station->WaitForJob(why)) << why;
  EXPECT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::OwnerHold) << station->OutcomeWhy();
  EXPECT_EQ(station->OutcomeWhy(), text);
  ASSERT_TRUE(station->CollectJob(why)) << why;
  char dir[] = "/tmp/cardownerXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string report;
  EXPECT_FALSE(cardprint::WriteReport(*station, cardprint::CARD_OPTIONS{}, dir, report, why));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(report, "Waiting for its owner: " + text + "\n");
  PRINTER admin;
  ASSERT_EQ(admin.Queue().size(), 1u) << "the job waits for its owner";
}

// A job of several copies or cards cut part-way: by a printer loss (the link breaks at a
// byte, and the printer is back at once), by the printer switched off there (started again
// once the job shows what it does), by a printer that stops there (it holds the link without
// answering, and the port times out), or by the service killed there (the printer took the
// byte and hangs). Cut before a copy's last packet, the job goes on as a new document from
// the first copy the printer did not get whole, and the printer prints every copy once. Cut
// in a copy's last packet, the copy may have printed: the job waits for its owner, paused and
// in error, naming that copy, and nothing more of it goes out until its owner resumes it (the
// copies after that one) or restarts it (the whole job). A job paused between the failed try
// and the next goes on from where the failure left it.
enum class CUT_AT {
  InTheMiddle,    // of the copy
  IntoItsKey,     // `into` bytes into its key packet: just after the copy before went out whole
  IntoItsLast,    // `into` bytes into its last packet (of its 24 bytes)
  AfterItsCard,   // just after its card's closing key packet
};
enum class CUT_BY { PrinterLost, PrinterSwitchedOff, PrinterStops, ServiceKilled };

struct CUT_JOB {
  const char *label;
  int cards, copies;
  size_t copy;  // the copy cut (from 0)
  CUT_AT at;
  uint64_t into;
  CUT_BY by;
  bool pause;         // the job is paused after the failure, before the next try
  const char *held;   // "Card k of n" of a job that then waits for its owner; nullptr: it goes on
  std::vector<DWORD> controls;  // what its owner does then, in order
  const char *printed;    // what the printer counted in the end, since it last started
  uint32_t resentCopies;  // in the job's last stream; 0: no stream of the job went out whole
};

void PrintTo(const CUT_JOB &c, std::ostream *os) { *os << c.label; }

std::string HeldText(const char *card) {
  return std::string(card) +
         " may have printed before the printer was lost: resume the job to go on with the cards after it, restart "
         "it to print the whole job again, or delete it";
}

class ServiceCutJob : public ServiceDespool, public ::testing::WithParamInterface<CUT_JOB> {
 protected:
  // The queue's one job shows what it does, and looks at it go on showing that while nothing
  // more of it reaches the printer, through several of the tries a failing job makes.
  void ExpectWaitingForItsOwner(const std::string &text) {
    uint64_t before = 0, now = 0;
    std::string why;
    ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, before, nullptr, why)) << why;
    for (int look = 0; look < 5; look++) {
      Sleep(1000);
      PRINTER admin;
      const std::vector<QUEUED> queue = admin.Queue();
      ASSERT_EQ(queue.size(), 1u);
      EXPECT_EQ(queue[0].status & (JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING),
                static_cast<DWORD>(JOB_STATUS_PAUSED | (text.empty() ? 0 : JOB_STATUS_ERROR)))
          << queue[0].status;
      EXPECT_EQ(Narrow(queue[0].text), text);
      ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, now, nullptr, why)) << why;
      ASSERT_EQ(now, before) << "bytes of the job went out while it waited for its owner";
    }
  }
};

TEST_P(ServiceCutJob, EachCopyPrintsOnceOrTheJobWaitsForItsOwner) {
  const CUT_JOB &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueJob(c.cards, c.copies, id));
  LAYOUT layout;
  ASSERT_NO_FATAL_FAILURE(Layout(id, layout));
  ASSERT_EQ(layout.copyBegin.size(), static_cast<size_t>(c.cards * c.copies));
  ASSERT_LT(c.copy, layout.copyBegin.size());
  uint64_t at = 0;
  switch (c.at) {
    case CUT_AT::InTheMiddle: at = (layout.copyBegin[c.copy] + layout.copyEnd[c.copy]) / 2; break;
    case CUT_AT::IntoItsKey: at = layout.copyBegin[c.copy] + c.into; break;
    case CUT_AT::IntoItsLast: at = layout.lastPacket[c.copy] + c.into; break;
    case CUT_AT::AfterItsCard: at = layout.cardEnd[c.copy]; break;
  }
  if (c.by == CUT_BY::PrinterSwitchedOff) {
    run.StopPrinter();
    ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile(), "--end-after-bytes", std::to_string(at)}));
  } else {
    ASSERT_NO_FATAL_FAILURE(BreakPrinterAt(at, c.by != CUT_BY::PrinterLost));
  }
  Hold(false);
  if (c.by == CUT_BY::ServiceKilled) {
    ASSERT_TRUE(WaitPrinterBytes(at));
    run.KillService();
    ASSERT_TRUE(e2e::ReachService(run));
  }
  if (c.by == CUT_BY::PrinterSwitchedOff) {
    ASSERT_TRUE(run.WaitPrinterEnd());
  }
  if (c.pause) {
    // A printer that stops is paused in the write that waits for it; one switched off once
    // the job failed, and the job's next try finds it paused.
    if (c.by == CUT_BY::PrinterStops) {
      ASSERT_TRUE(WaitPrinterBytes(at));
    } else {
      ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) {
        return queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR);
      })) << "the job never failed";
    }
    PRINTER admin;
    ASSERT_TRUE(SetJobW(admin.h, id, 0, nullptr, JOB_CONTROL_PAUSE)) << GetLastError();
  }
  if (c.pause || c.held) {
    ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) {
      return queue.empty() ||
             (queue.size() == 1 && (queue[0].status & JOB_STATUS_PAUSED) && !(queue[0].status & JOB_STATUS_PRINTING));
    }));
    if (c.by == CUT_BY::PrinterSwitchedOff) {
      ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile()}));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectWaitingForItsOwner(c.held ? HeldText(c.held) : std::string()));
  } else if (c.by == CUT_BY::PrinterSwitchedOff) {
    ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile()}));
  }
  for (DWORD control : c.controls) {
    PRINTER admin;
    ASSERT_TRUE(SetJobW(admin.h, id, 0, nullptr, control)) << GetLastError();
  }
  // The job's last card closes after all its copies: then the printer's counts are final.
  unsigned cards = 0;
  ASSERT_EQ(sscanf(c.printed, "cards=%u", &cards), 1);
  EXPECT_EQ(Cards(cards), c.printed);
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  EXPECT_EQ(Counted(run.Summary()), c.printed);
  // The last stream of the job is a document of its own that held the copies from the cut on.
  // It is the job's last try and its last whole stream, all the printer keeps of the job: the
  // cut stream before it is not kept.
  std::string why;
  std::vector<cardprint::PRINTER_STREAM> streams;
  ASSERT_TRUE(cardprint::JobStreams(run.PrinterSocket(), id, kPrinter, streams, why)) << why;
  if (c.resentCopies == 0) {
    for (const cardprint::PRINTER_STREAM &stream : streams) EXPECT_NE(stream.state, "whole");
    return;
  }
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams.back().state, "whole");
  EXPECT_EQ(streams.back().copies, c.resentCopies);
  EXPECT_EQ(streams.back().errors, 0u);
}

constexpr CUT_BY kLost = CUT_BY::PrinterLost, kOff = CUT_BY::PrinterSwitchedOff, kStops = CUT_BY::PrinterStops,
                 kKilled = CUT_BY::ServiceKilled;

INSTANTIATE_TEST_SUITE_P(
    Copies, ServiceCutJob,
    ::testing::Values(
        CUT_JOB{"ThreeCopiesPrinterLostInTheSecond", 1, 3, 1, CUT_AT::InTheMiddle, 0, kLost, false, nullptr, {},
                "cards=1 copies=3 errors=0", 2},
        CUT_JOB{"TwoCardsPrinterLostInTheSecond", 2, 1, 1, CUT_AT::InTheMiddle, 0, kLost, false, nullptr, {},
                "cards=2 copies=2 errors=0", 1},
        CUT_JOB{"ThreeCopiesLinkLostJustBeforeTheFirstCopysLastPacket", 1, 3, 0, CUT_AT::IntoItsLast, 0, kLost, false,
                nullptr, {}, "cards=1 copies=3 errors=0", 3},
        CUT_JOB{"TwoCardsLinkLostJustAfterTheFirstCard", 2, 1, 0, CUT_AT::AfterItsCard, 0, kLost, false, nullptr, {},
                "cards=2 copies=2 errors=0", 1},
        CUT_JOB{"ThreeCopiesServiceKilledInTheSecond", 1, 3, 1, CUT_AT::InTheMiddle, 0, kKilled, false, nullptr, {},
                "cards=1 copies=3 errors=0", 2},
        CUT_JOB{"TwoCardsServiceKilledInTheSecond", 2, 1, 1, CUT_AT::InTheMiddle, 0, kKilled, false, nullptr, {},
                "cards=2 copies=2 errors=0", 1},
        CUT_JOB{"TwoCardsServiceKilledJustAfterTheFirstCard", 2, 1, 0, CUT_AT::AfterItsCard, 0, kKilled, false,
                nullptr, {}, "cards=2 copies=2 errors=0", 1},
        // In a copy's last packet, the printer may have printed the copy: the job waits.
        CUT_JOB{"ThreeCopiesLinkLostJustAfterTheFirstCopy", 1, 3, 0, CUT_AT::IntoItsLast, 24, kLost, false,
                "Card 1 of 3", {JOB_CONTROL_RESUME}, "cards=1 copies=3 errors=0", 2},
        CUT_JOB{"OneCardLinkLostOneByteIntoItsLastPacketResumed", 1, 1, 0, CUT_AT::IntoItsLast, 1, kLost, false,
                "Card 1 of 1", {JOB_CONTROL_RESUME}, "cards=0 copies=0 errors=0", 0},
        CUT_JOB{"ThreeCopiesLinkLostTwelveBytesIntoTheFirstsLastPacketRestarted", 1, 3, 0, CUT_AT::IntoItsLast, 12,
                kLost, false, "Card 1 of 3", {JOB_CONTROL_RESTART}, "cards=1 copies=3 errors=0", 3},
        CUT_JOB{"ThreeCopiesLinkLost23BytesIntoTheLastsLastPacketResumed", 1, 3, 2, CUT_AT::IntoItsLast, 23, kLost,
                false, "Card 3 of 3", {JOB_CONTROL_RESUME}, "cards=0 copies=2 errors=0", 0},
        CUT_JOB{"OneCardSwitchedOffTwelveBytesIntoItsLastPacketRestarted", 1, 1, 0, CUT_AT::IntoItsLast, 12, kOff,
                false, "Card 1 of 1", {JOB_CONTROL_RESTART}, "cards=1 copies=1 errors=0", 1},
        CUT_JOB{"ThreeCopiesSwitchedOffOneByteIntoTheFirstsLastPacketResumed", 1, 3, 0, CUT_AT::IntoItsLast, 1, kOff,
                false, "Card 1 of 3", {JOB_CONTROL_RESUME}, "cards=1 copies=2 errors=0", 2},
        CUT_JOB{"OneCardStops23BytesIntoItsLastPacketRestarted", 1, 1, 0, CUT_AT::IntoItsLast, 23, kStops, false,
                "Card 1 of 1", {JOB_CONTROL_RESTART}, "cards=1 copies=1 errors=0", 1},
        CUT_JOB{"ThreeCopiesStopsTwelveBytesIntoTheFirstsLastPacketResumed", 1, 3, 0, CUT_AT::IntoItsLast, 12, kStops,
                false, "Card 1 of 3", {JOB_CONTROL_RESUME}, "cards=1 copies=2 errors=0", 2},
        // Paused between the failed try and the next: inside a copy, at a copy's end, and
        // while the end of a copy waits at a printer that stopped.
        CUT_JOB{"ThreeCopiesSwitchedOffInTheSecondPausedResumed", 1, 3, 1, CUT_AT::InTheMiddle, 0, kOff, true,
                nullptr, {JOB_CONTROL_RESUME}, "cards=1 copies=2 errors=0", 2},
        CUT_JOB{"ThreeCopiesSwitchedOffInTheSecondPausedRestartedResumed", 1, 3, 1, CUT_AT::InTheMiddle, 0, kOff,
                true, nullptr, {JOB_CONTROL_RESTART, JOB_CONTROL_RESUME}, "cards=1 copies=3 errors=0", 3},
        CUT_JOB{"ThreeCopiesSwitchedOffJustAfterTheFirstCopyPausedResumed", 1, 3, 1, CUT_AT::IntoItsKey, 1, kOff,
                true, nullptr, {JOB_CONTROL_RESUME}, "cards=1 copies=2 errors=0", 2},
        CUT_JOB{"ThreeCopiesSwitchedOffInTheFirstsLastPacketPausedResumed", 1, 3, 0, CUT_AT::IntoItsLast, 12, kOff,
                true, "Card 1 of 3", {JOB_CONTROL_RESUME}, "cards=1 copies=2 errors=0", 2},
        CUT_JOB{"ThreeCopiesStopsInTheSecondsLastPacketPausedThereResumed", 1, 3, 1, CUT_AT::IntoItsLast, 12, kStops,
                true, "Card 2 of 3", {JOB_CONTROL_RESUME}, "cards=1 copies=2 errors=0", 1},
        CUT_JOB{"ThreeCopiesStopsInTheSecondsLastPacketPausedThereRestarted", 1, 3, 1, CUT_AT::IntoItsLast, 12, kStops,
                true, "Card 2 of 3", {JOB_CONTROL_RESTART}, "cards=1 copies=4 errors=0", 3}),
    [](const ::testing::TestParamInfo<CUT_JOB> &info) { return std::string(info.param.label); });

// A job that is not card packets is one copy, whose last part is its last 4 KiB: the link
// lost in that part, the job waits for its owner as a copy that may have printed, and
// restarted it goes out whole.
TEST_F(ServiceDespool, ARawJobCutInItsLastPartWaitsForItsOwner) {
  constexpr uint64_t kRawSize = 20000, kCut = 18000;
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  ASSERT_NO_FATAL_FAILURE(QueueRaw(kRawSize, id));
  ASSERT_NO_FATAL_FAILURE(BreakPrinterAt(kCut, false));
  Hold(false);
  const std::string held = HeldText("Card 1 of 1");
  QUEUED waiting;
  bool gone = false;
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
    if (queue.size() == 1) waiting = queue[0];
    gone = queue.empty();
    return gone || (queue.size() == 1 && (queue[0].status & JOB_STATUS_PAUSED));
  }));
  ASSERT_FALSE(gone) << "the job went as sent";
  EXPECT_EQ(waiting.id, id);
  EXPECT_EQ(waiting.status & (JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING),
            static_cast<DWORD>(JOB_STATUS_PAUSED | JOB_STATUS_ERROR))
      << waiting.status;
  EXPECT_EQ(Narrow(waiting.text), held);
  uint64_t received = 0;
  std::string why;
  ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, received, nullptr, why)) << why;
  EXPECT_EQ(received, kCut);

  PRINTER admin;
  ASSERT_TRUE(SetJobW(admin.h, id, 0, nullptr, JOB_CONTROL_RESTART)) << GetLastError();
  ASSERT_TRUE(WaitQueue([](const std::vector<QUEUED> &queue) { return queue.empty(); }));
  ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, received, nullptr, why)) << why;
  EXPECT_EQ(received, kCut + kRawSize);
  std::vector<cardprint::PRINTER_STREAM> streams;
  ASSERT_TRUE(cardprint::JobStreams(run.PrinterSocket(), id, kPrinter, streams, why)) << why;
  // Its last stream is the whole job (the printer decodes no card in it).
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams.back().bytes, kRawSize);
}

// A spool file left shorter than its job (its row whole, the file cut after a crash) is
// found before a byte goes out: the job fails as one whose spool file cannot be read, and
// stays in the queue. A card job of copies, and a job that is not card packets, of more
// than the scan's window of 64 KiB, whose scan reads a single head.
class ServiceCutSpoolFile : public ServiceDespool, public ::testing::WithParamInterface<bool> {};

TEST_P(ServiceCutSpoolFile, FailsBeforeAByteGoesOut) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  DWORD id = 0;
  if (GetParam()) {
    ASSERT_NO_FATAL_FAILURE(QueueJob(1, 2, id));
  } else {
    ASSERT_NO_FATAL_FAILURE(QueueRaw(100000, id));
  }
  run.KillService();
  ASSERT_NO_FATAL_FAILURE(CutSpoolFile(id));
  ASSERT_TRUE(e2e::ReachService(run));
  Hold(false);
  QUEUED failed;
  ASSERT_TRUE(WaitQueue([&](const std::vector<QUEUED> &queue) {
    if (queue.size() == 1) failed = queue[0];
    return queue.size() == 1 && (queue[0].status & JOB_STATUS_ERROR) && !(queue[0].status & JOB_STATUS_PRINTING);
  })) << "the job never failed";
  EXPECT_EQ(failed.id, id);
  EXPECT_EQ(Narrow(failed.text), "The job's spool file cannot be read");
  uint64_t received = 0;
  std::string why;
  ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, received, nullptr, why)) << why;
  EXPECT_EQ(received, 0u) << "bytes of the job went out";
}

INSTANTIATE_TEST_SUITE_P(Jobs, ServiceCutSpoolFile, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "CardCopies" : "Raw");
                         });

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

class ServiceFullStore : public ServiceDespool, public ::testing::WithParamInterface<FULL_STORE> {};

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
