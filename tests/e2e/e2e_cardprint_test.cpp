// The cardprint command as a user runs it: bad input ends with a clear
// message and exit code 2; a good run leaves the job, the panels and a report; the report
// says what became of the command's own job, also on a service and a printer that others
// print on.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cardprint.h"
#include "devmode.h"
#include "ribbon.h"
#include "e2e_fixture.h"
#include "e2e_service_road.h"
#include "monitor_watch.h"
#include "printersim/sim_link.h"
#include "support/command_run.h"
#include "support/job_queue.h"
#include "support/service_run.h"

namespace {

namespace fs = std::filesystem;

using RUN = support::COMMAND_RUN;

class CardprintCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *bin = getenv("CARD_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "CARD_BIN_DIR names the build's bin directory";
    program = std::string(bin) + "/cardprint";
    ASSERT_TRUE(fs::exists(program)) << program;
    char tmpl[] = "/tmp/cardprintXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The command started with `args` (and `environment` before it), its output to be read
  // by Finish: several can run at once.
  FILE *Start(const std::string &args, const std::string &environment = "") {
    return support::StartCommand("cd '" + dir + "' && " + environment + " '" + program + "' " + args);
  }
  static RUN Finish(FILE *p) { return support::FinishCommand(p); }
  RUN Run(const std::string &args, const std::string &environment = "") { return Finish(Start(args, environment)); }
  static std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }
  void Write(const std::string &name, const std::string &bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }

  std::string program, dir;
};

TEST_F(CardprintCommand, BadInputIsRefusedWithAClearMessage) {
  Write("notes.txt", "just text, not an image");
  Write("cut.bmp", std::string("BM\x36\x00\x00\x00", 6) + std::string(20, '\0'));
  Write("cut.png", "\x89PNG\r\n\x1a\n\x00\x00");
  // A BMP header of 10000 x 10000 pixels: within the side limit, over the pixel limit.
  std::string big("BM", 2);
  big.resize(54, '\0');
  const auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) big[at + i] = static_cast<char>(v >> (8 * i));
  };
  le32(10, 54);
  le32(14, 40);
  le32(18, 10000);
  le32(22, 10000);
  big[26] = 1;
  big[28] = 24;
  Write("big.bmp", big);
  fs::create_directory(dir + "/folder.png");
  const struct {
    const char *args;
    const char *says;
  } cases[] = {
      {"", "no image to print"},
      {"--copies 0 a.png", "--copies takes a number from 1 to 99"},
      {"--copies 100 a.png", "--copies takes a number from 1 to 99"},
      {"--copies 3x a.png", "--copies takes a number"},
      {"--copies", "needs a value"},
      {"--ribbon rainbow a.png", "unknown ribbon \"rainbow\""},
      {"--frobnicate a.png", "unknown option --frobnicate"},
      {"a.png b.png c.png", "at most two images"},
      {"missing.png", "cannot open \"missing.png\""},
      {"notes.txt", "is not a PNG, JPEG or BMP file"},
      {"cut.bmp", "BMP"},
      {"cut.png", "PNG file cannot be read"},
      {"big.bmp", "has more than 67108864 pixels"},
      {"folder.png", "\"folder.png\" is not a file"},
      {"--printer 'a,b' x.png", "--printer takes printable ASCII"},
      {"--text 10,20 x.png", "--text"},
      // Printed text begins on the card of its orientation; an escape is printed nowhere.
      {"--text '638,0,20,HELLO' x.png",
       "--text at 638,0 lies off the card: a portrait card is 638 x 1011 dots (X from 0 to 637, Y from 0 to 1010)"},
      {"--text '0,1011,20,HELLO' x.png", "--text at 0,1011 lies off the card: a portrait card is 638 x 1011 dots"},
      {"--text '10,700,20,HELLO' --landscape x.png",
       "--text at 10,700 lies off the card: a landscape card is 1011 x 638 dots (X from 0 to 1010, Y from 0 to 637)"},
      {"--text '4000,4000,10,~x at 4000' x.png", "--text at 4000,4000 lies off the card"},
      {"--text '4000,4000,10,~2123' --text '900,10,20,WIDE' --landscape missing.png", "cannot open \"missing.png\""},
  };
  for (const auto &c : cases) {
    const RUN r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
  const RUN help = Run("--help");
  EXPECT_EQ(help.code, 0);
  for (const char *says : {"SIZE dots high\n                   (4 to 600 dots); up to 16 lines;",
                           "(638 x 1011 dots portrait, 1011 x 638 landscape)"})
    EXPECT_NE(help.output.find(says), std::string::npos) << says << "\n" << help.output;
}

TEST_F(CardprintCommand, PrintsTheSampleCardOnBothSides) {
  ASSERT_EQ(Run("--sample sample.png").code, 0);
  const RUN r = Run("--copies 2 --ribbon ymck --out result sample.png sample.png");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("2 copies, two-sided"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 card(s)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Decoding errors"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(dir + "/result/job.bin"));
  EXPECT_TRUE(fs::exists(dir + "/result/report.txt"));
  // The second copy is the first one again: its panels are said to be identical, not written.
  EXPECT_TRUE(fs::exists(dir + "/result/card1_copy1_back_0_Y.png")) << r.output;
  EXPECT_TRUE(fs::exists(dir + "/result/card1_copy1_front_0_Y.png")) << r.output;
  EXPECT_FALSE(fs::exists(dir + "/result/card1_copy2_back_0_Y.png")) << r.output;
  EXPECT_NE(r.output.find("the copies' panels are identical, the PNG files show the first copy"), std::string::npos)
      << r.output;
  const RUN blank = Run("--duplex --out blank sample.png");
  ASSERT_EQ(blank.code, 0) << blank.output;
  EXPECT_EQ(FirstLine(blank.output), "Printed: ribbon ymcki, 1 copy, two-sided with a blank back, portrait");
  const RUN text = Run("--out text --text '40,800,60,JANE DOE' --text '0,0,10,~2123456' sample.png");
  ASSERT_EQ(text.code, 0) << text.output;
  EXPECT_NE(text.output.find("front K:"), std::string::npos) << "black text prints with resin\n" << text.output;
  EXPECT_NE(text.output.find("magnetic track 2: 123456"), std::string::npos) << text.output;
  const RUN stripe = Run("--out stripe --text '0,0,10,~1%Bjohn?' sample.png");
  EXPECT_NE(stripe.code, 0) << stripe.output;
  EXPECT_NE(stripe.output.find("magnetic track 1 cannot hold the character \"j\""), std::string::npos)
      << stripe.output;
  Write("notes.icc", std::string(200, 'x'));
  const RUN bad = Run("--profile notes.icc sample.png");
  EXPECT_EQ(bad.code, 2) << bad.output;
  EXPECT_NE(bad.output.find("is not an ICC profile"), std::string::npos) << bad.output;
}

// The simulated printer that the command starts holds the ribbon asked for, so the driver's
// print-time detection finds it there and the card prints on it, in both of the command's modes.
TEST_F(CardprintCommand, PrintsEveryRibbonItIsAskedFor) {
  ASSERT_EQ(Run("--sample sample.png").code, 0);
  const struct {
    const char *name;
    int printerType;
  } ribbons[] = {{"ymc", 10},   {"ymck", 18},    {"ymckk", 6}, {"ymckh", 11},
                 {"ymcki", 15}, {"ymckiki", 16}, {"kprm", 2}};
  for (const char *mode : {"", "--in-process"})
    for (const auto &ribbon : ribbons) {
      const std::string out = std::string("out-") + ribbon.name + (*mode ? "-here" : "");
      const RUN r = Run(std::string(mode) + " --ribbon " + ribbon.name + " --out " + out + " sample.png");
      ASSERT_EQ(r.code, 0) << ribbon.name << " " << mode << "\n" << r.output;
      EXPECT_EQ(FirstLine(r.output), std::string("Printed: ribbon ") + ribbon.name + ", 1 copy, one-sided, portrait")
          << mode << "\n" << r.output;
      EXPECT_NE(r.output.find("copy 1: printer ribbon code " + std::to_string(ribbon.printerType) + ","),
                std::string::npos)
          << ribbon.name << " " << mode << "\n" << r.output;
    }
}

// The command on a spooler service and a printer that others started and print on: it reads
// back only its own job and says what became of it.
class CardprintOnAService : public CardprintCommand {
 protected:
  void SetUp() override {
    CardprintCommand::SetUp();
    ASSERT_EQ(Run("--sample sample.png").code, 0);
  }
  void TearDown() override {
    if (station) e2e::LeaveService(station, kPrinter);
    CardprintCommand::TearDown();
  }
  // The service on the printer at the run's socket, and the printer installed through it.
  void StartService() {
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
  }
  std::string Environment() const {
    return "CARD_SPOOLER_SOCKET='" + run.Socket() + "' CARD_PRINTER_SOCKET='" + run.PrinterSocket() + "'";
  }
  static HANDLE OpenAdmin() {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    return OpenPrinterW(kPrinter, &h, &all) ? h : nullptr;
  }
  // The ids of the printer's queued jobs.
  static std::vector<DWORD> Jobs() {
    std::vector<DWORD> ids;
    HANDLE h = OpenAdmin();
    if (!h) return ids;
    for (const cardtest::QUEUED_JOB &job : cardtest::QueueOf(h)) ids.push_back(job.id);
    ClosePrinter(h);
    return ids;
  }
  // Waits for `ready`, looking every few milliseconds: the safety limit is no clock of the
  // test, which waits for what the other processes do.
  static bool WaitFor(const std::function<bool()> &ready) {
    for (int look = 0; look < 60000; ++look) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // The station's card, queued on the printer that `h` (opened here for its administration)
  // holds. Call under ASSERT_NO_FATAL_FAILURE.
  void QueueOnHeldPrinter(HANDLE &h) {
    h = OpenAdmin();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    std::string why;
    ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
    ASSERT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Queued) << station->OutcomeWhy();
  }
  // The printer's count of printed cards.
  uint32_t Printed() {
    const std::string summary = run.Summary();
    return static_cast<uint32_t>(strtoul(summary.c_str() + summary.find('=') + 1, nullptr, 10));
  }
  // The first line of the report a run of the command left in `out`.
  std::string ReportLine(const std::string &out) const {
    std::ifstream in(dir + "/" + out + "/report.txt");
    std::string line;
    std::getline(in, line);
    return line;
  }
  // The service's job of the printer, once `ready` says so of it; false when none came.
  static bool WaitJob(const std::function<bool(const cardtest::QUEUED_JOB &)> &ready, cardtest::QUEUED_JOB &job) {
    return WaitFor([&] {
      HANDLE h = OpenAdmin();
      if (!h) return false;
      const std::vector<cardtest::QUEUED_JOB> queue = cardtest::QueueOf(h);
      ClosePrinter(h);
      if (queue.size() != 1 || !ready(queue[0])) return false;
      job = queue[0];
      return true;
    });
  }
  // The printer's firmware key, where a printer started again finds it.
  void KeepKeyFile() {
    HANDLE h = OpenAdmin();
    ASSERT_NE(h, nullptr);
    BYTE key[32];
    DWORD type = 0, size = 0;
    ASSERT_EQ(GetPrinterDataW(h, u"FirmwareKey", &type, key, sizeof key, &size), static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
    ASSERT_EQ(size, sizeof key);
    std::ofstream(run.PrinterKeyFile(), std::ios::binary).write(reinterpret_cast<const char *>(key), sizeof key);
  }
  // The printer's record of the latest stream of job `id`.
  cardprint::PRINTER_STREAM LatestStream(DWORD id) {
    std::vector<cardprint::PRINTER_STREAM> streams;
    std::string why;
    EXPECT_TRUE(cardprint::JobStreams(run.PrinterSocket(), id, kPrinter, streams, why)) << why;
    return streams.empty() ? cardprint::PRINTER_STREAM{} : streams.back();
  }

  static constexpr char16_t kPrinter[] = u"Card Printer";
  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
};

// A printer that the command did not start prints the card on the ribbon it holds; the
// report's first line names that ribbon and the one asked for.
TEST_F(CardprintOnAService, APrinterOfOthersPrintsOnItsOwnRibbonAndTheReportSaysSo) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  const RUN r = Run("--ribbon ymck --out ymck sample.png", Environment());
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(FirstLine(r.output),
            "Printed: ribbon ymcki (the printer's; asked for ymck), 1 copy, one-sided, portrait")
      << r.output;
  EXPECT_NE(r.output.find("copy 1: printer ribbon code 15,"), std::string::npos) << r.output;
}

// Eight commands print at once on one service and one printer: each one reads back its own
// card (its magnetic track tells it) and only that, and every run ends well.
TEST_F(CardprintOnAService, EightCommandsAtOnceEachReportTheirOwnCard) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  constexpr int kCommands = 8;
  std::vector<FILE *> running;
  for (int c = 1; c <= kCommands; ++c)
    running.push_back(Start("--out out" + std::to_string(c) + " --text '0,0,10,~2" + std::to_string(c) +
                                "0" + std::to_string(c) + "' sample.png",
                            Environment()));
  for (int c = 1; c <= kCommands; ++c) {
    const RUN r = Finish(running[static_cast<size_t>(c - 1)]);
    EXPECT_EQ(r.code, 0) << "command " << c << "\n" << r.output;
    EXPECT_EQ(FirstLine(r.output), "Printed: ribbon ymcki, 1 copy, one-sided, portrait") << r.output;
    EXPECT_NE(r.output.find("1 document(s), 1 card(s)"), std::string::npos) << r.output;
    const std::string track = "magnetic track 2: " + std::to_string(c) + "0" + std::to_string(c) + "\n";
    EXPECT_NE(r.output.find(track), std::string::npos) << "command " << c << "\n" << r.output;
    EXPECT_EQ(r.output.find("Decoding errors"), std::string::npos) << r.output;
  }
  std::string summary;
  ASSERT_TRUE(run.WaitCards(kCommands, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=8 copies=8 errors=0");
}

// A job that waits in the queue is reported queued, and the command fails; nothing of it
// prints meanwhile (a printer that reports an open cover or no ribbon before the card gets
// none of it), and it prints once what held it is gone.
TEST_F(CardprintOnAService, AJobThatWaitsIsReportedQueuedNotPrinted) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  const auto hold = [](bool on) {
    HANDLE h = OpenAdmin();
    const bool ok = h && SetPrinterW(h, 0, nullptr, on ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME);
    if (h) ClosePrinter(h);
    return ok;
  };
  const struct {
    const char *what;
    std::function<bool(bool)> set;
    const char *reason;
  } cases[] = {
      {"cover open", [&](bool on) { return run.SetFault("cover-open", on); }, "the printer reports error 6"},
      {"ribbon out", [&](bool on) { return run.SetFault("ribbon-out", on); }, "the printer reports error 43"},
      {"printer held", hold, "the printer is held"},
  };
  uint32_t cards = 0;
  for (const auto &c : cases) {
    ASSERT_TRUE(c.set(true)) << c.what;
    const RUN r = Run("--out queued sample.png", Environment());
    EXPECT_NE(r.code, 0) << c.what << "\n" << r.output;
    EXPECT_EQ(FirstLine(r.output), std::string("Queued, not printed yet: ") + c.reason +
                                       "; the job waits in the queue and may print later")
        << c.what << "\n" << r.output;
    EXPECT_EQ(Printed(), cards) << c.what << ": the card printed while the job waited";
    ASSERT_TRUE(c.set(false)) << c.what;
    std::string summary;
    ASSERT_TRUE(run.WaitCards(++cards, summary)) << c.what << ": " << summary;
    EXPECT_TRUE(WaitFor([] { return Jobs().empty(); })) << c.what;
  }
}

// On a service the user keeps, the status monitor that the driver started for the job goes
// on after the command ends: the job waits on the held printer, the command says so and
// ends (its output ends with it), and the monitor follows the job until it leaves the queue.
TEST_F(CardprintOnAService, OnAKeptServiceTheStatusMonitorFollowsAQueuedJobAfterTheCommandEnds) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  ASSERT_EQ(e2e::Cardqueue(run, "hold").code, 0);
  cardprint::CMonitorWatch watch;
  std::string why;
  ASSERT_TRUE(watch.Open(dir, why)) << why;
  const RUN r = Run("--out kept sample.png", Environment());
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(FirstLine(r.output),
            "Queued, not printed yet: the printer is held; the job waits in the queue and may print later")
      << r.output;
  ASSERT_TRUE(watch.ReadUntil([&](const std::string &) { return watch.Pid() > 0; }, why)) << why;
  EXPECT_TRUE(watch.Running()) << "the status monitor ended with the command";
  ASSERT_EQ(e2e::Cardqueue(run, "release").code, 0);
  ASSERT_TRUE(watch.ReadUntil([](const std::string &line) { return line == "end"; }, why)) << why;
  ASSERT_TRUE(watch.WaitExit(why)) << why;
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_TRUE(Jobs().empty());
}

// The printer has the card whole when it begins to report an error that stops printing (a
// cover opened, the ribbon ran out while the card's last byte was on its way): it holds the
// card, its record says so, and the command says that the card waits at the printer, naming
// the error; the card prints once, when the error clears.
TEST_F(CardprintOnAService, ACardWholeAtAPrinterThatStopsWaitsThereAndPrintsWhenTheErrorClears) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  ASSERT_NO_FATAL_FAILURE(KeepKeyFile());
  const RUN first = Run("--out first sample.png", Environment());
  ASSERT_EQ(first.code, 0) << first.output;
  uint64_t size = 0;
  std::string why;
  ASSERT_TRUE(cardprint::ReceivedBytes(run.PrinterSocket(), 0, 0, size, nullptr, why)) << why;
  const struct {
    const char *fault;
    const char *error;
  } cases[] = {{"cover-open", "6"}, {"ribbon-out", "43"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    const uint32_t cards = 0;
    // A printer started again counts its bytes from 1: the error comes inside the card's
    // closing key packet, the last of the job.
    run.StopPrinter();
    ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile(), "--raise-at-byte",
                                  std::string(c.fault) + "=" + std::to_string(size - 8)}));
    const RUN r = Run("--out waits sample.png", Environment());
    EXPECT_NE(r.code, 0) << r.output;
    EXPECT_EQ(ReportLine("waits"), std::string("Waiting at the printer: the printer has the card and holds it while it "
                                                "reports error ") +
                                       c.error + "; it prints when the error clears")
        << r.output;
    EXPECT_NE(r.output.find(std::string("PrinterError=") + c.error + " "), std::string::npos) << r.output;
    EXPECT_EQ(Printed(), cards) << "the card printed while the printer reported the error";
    // The printer's record of the job (the service's second, then third) says that its card waits.
    const cardprint::PRINTER_STREAM record = LatestStream(static_cast<DWORD>(2 + (&c - cases)));
    EXPECT_EQ(record.waiting, 1u);
    EXPECT_EQ(record.cards, 0u);
    ASSERT_TRUE(run.SetFault(c.fault, false));
    std::string summary;
    ASSERT_TRUE(run.WaitCards(cards + 1, summary)) << summary;
    EXPECT_TRUE(WaitFor([] { return Jobs().empty(); }));
    EXPECT_EQ(Printed(), cards + 1);
  }
}

// The printer is lost in the middle of the card and the service tries the job again: the
// command waits, showing the job's status text, and reports the card printed once the
// printer is back. Given up at its --wait, it says that the spooler keeps trying and that
// the card must not be printed again; the card then prints once the printer is back.
TEST_F(CardprintOnAService, APrinterLostMidCardIsWaitedForAndAJobGivenUpOnIsNotCalledFailed) {
  const struct {
    const char *label;
    const char *wait;
    bool backWhileWaiting;
  } cases[] = {{"recovered", "80000", true}, {"given up", "3", false}};
  bool started = false;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    if (!started) {
      ASSERT_TRUE(run.StartPrinter({"--end-after-bytes", "20000"}));
      StartService();
      ASSERT_NO_FATAL_FAILURE(KeepKeyFile());
      started = true;
    } else {
      run.StopPrinter();
      ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile(), "--end-after-bytes", "20000"}));
    }
    const std::string out = std::string("lost-") + c.wait;
    FILE *command = Start(std::string("--wait ") + c.wait + " --out " + out + " sample.png", Environment());
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(run.WaitPrinterEnd());
    cardtest::QUEUED_JOB failing;
    ASSERT_TRUE(WaitJob([](const cardtest::QUEUED_JOB &job) { return (job.status & JOB_STATUS_ERROR) != 0; }, failing));
    if (c.backWhileWaiting) {
      ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile()}));
    }
    const RUN r = Finish(command);
    // Each status text the job showed is told once, as the spooler tried again.
    const std::string told = "cardprint: the spooler keeps trying: ";
    EXPECT_NE(r.output.find(told + std::string(failing.text.begin(), failing.text.end()) + "\n"), std::string::npos)
        << r.output;
    const size_t last = r.output.rfind(told);
    ASSERT_NE(last, std::string::npos) << r.output;
    const std::string text = FirstLine(r.output.substr(last + told.size()));
    if (c.backWhileWaiting) {
      EXPECT_EQ(r.code, 0) << r.output;
      EXPECT_EQ(ReportLine(out), "Printed: ribbon ymcki, 1 copy, one-sided, portrait") << r.output;
    } else {
      EXPECT_NE(r.code, 0) << r.output;
      EXPECT_EQ(ReportLine(out), "Queued, not printed yet: the spooler keeps trying (" + text +
                                     "); the card prints when the printer takes it: do not print it again")
          << r.output;
      ASSERT_TRUE(run.StartPrinter({"--key-file", run.PrinterKeyFile()}));
    }
    // The printer back, the card prints once (the printer's counts begin with its process).
    std::string summary;
    ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
    EXPECT_TRUE(WaitFor([] { return Jobs().empty(); }));
    EXPECT_EQ(Printed(), 1u);
  }
}

// The card waits for a busy printer, whose ribbon is then changed: the printer refuses the
// card made for the ribbon it held before, and the command says so, although the job still
// waits in the queue (its rest held while the printer reports the wrong ribbon).
TEST_F(CardprintOnAService, ACardRefusedForTheRibbonIsReportedRefusedNotQueued) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  ASSERT_TRUE(run.SetFault("busy", true));
  FILE *command = Start("--out refused sample.png", Environment());
  ASSERT_NE(command, nullptr);
  cardtest::QUEUED_JOB job;
  ASSERT_TRUE(WaitJob(
      [](const cardtest::QUEUED_JOB &j) { return (j.status & JOB_STATUS_PRINTING) && !(j.status & JOB_STATUS_SPOOLING); },
      job));
  std::string why;
  ASSERT_TRUE(station->LoadRibbon(1, why)) << why;  // ymck
  ASSERT_TRUE(run.SetFault("busy", false));
  const RUN r = Finish(command);
  EXPECT_NE(r.code, 0) << r.output;
  EXPECT_EQ(ReportLine("refused"),
            "Refused: the card was not printed; the printer refused its card, which was made for another ribbon than "
            "the one it holds (status 41, \"Wrong Ribbon Installed\")")
      << r.output;
  EXPECT_EQ(Printed(), 0u);
}

// A job deleted while it waits on a held printer is reported deleted, never as a job that
// may print later; it leaves the queue at once, unprinted, also once the printer is resumed.
TEST_F(CardprintOnAService, AJobDeletedOnAHeldPrinterIsReportedDeleted) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  HANDLE h = nullptr;
  ASSERT_NO_FATAL_FAILURE(QueueOnHeldPrinter(h));
  std::string why;
  const std::vector<DWORD> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(SetJobW(h, jobs[0], 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(station->WaitForJob(why)) << why;
  ASSERT_TRUE(station->CollectJob(why)) << why;
  std::string report;
  const std::string out = dir + "/deleted";
  EXPECT_FALSE(cardprint::WriteReport(*station, cardprint::CARD_OPTIONS{}, out, report, why));
  EXPECT_EQ(FirstLine(report),
            "Deleted: the card was not printed; its job left the queue before its card reached the printer")
      << report;
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  ClosePrinter(h);
  EXPECT_TRUE(WaitFor([] { return Jobs().empty(); }));
  EXPECT_EQ(Printed(), 0u);
}

// The printer's error and the report's printer values come from the printer when the command
// decides, not from what the language monitor kept: a printer whose ribbon ran out after the
// card printed reports 43, and one that no longer answers is said to be unread.
TEST_F(CardprintOnAService, ThePrinterErrorOfTheReportIsReadFromThePrinterWhenTheCommandDecides) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  const struct {
    const char *fault;
    const char *line;
  } cases[] = {{"ribbon-out", "PrinterError=43 "}, {"disconnected", "Printer status values: the printer's error could not be read now\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    std::string why;
    ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
    ASSERT_EQ(station->PrinterValue(u"PrinterError"), "1");
    ASSERT_TRUE(run.SetFault(c.fault, true));
    ASSERT_TRUE(station->WaitForJob(why)) << why;
    ASSERT_TRUE(station->CollectJob(why)) << why;
    ASSERT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Printed) << station->OutcomeWhy();
    std::string report;
    EXPECT_TRUE(cardprint::WriteReport(*station, cardprint::CARD_OPTIONS{}, dir + "/values", report, why)) << why;
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    ASSERT_TRUE(run.SetFault(c.fault, false));
  }
}

// The printer served from this process, on the run's printer socket, so that it can ask for
// a password.
struct SERVED_PRINTER {
  std::shared_ptr<printersim::Printer> printer = std::make_shared<printersim::Printer>();
  printersim::LinkServer server{printer};
  std::thread serving;
  ::testing::AssertionResult Serve(const std::string &socket) {
    std::string why;
    if (!server.Listen(socket, why)) return ::testing::AssertionFailure() << why;
    serving = std::thread([this] { server.Run(); });
    return ::testing::AssertionSuccess();
  }
  // From now on a job waits at the printer's password gate, nothing of its card sent.
  void AskForPassword() {
    printer->Update([](printersim::State &s) {
      s.password.protection = true;
      s.SetUserPassword("card-user-2026");
    });
  }
  ~SERVED_PRINTER() {
    server.Stop();
    if (serving.joinable()) serving.join();
  }
};

// A job held for the printer's password and deleted there is reported deleted, not printed.
TEST_F(CardprintOnAService, AHeldJobThatIsDeletedIsReportedDeleted) {
  SERVED_PRINTER served;
  served.AskForPassword();
  ASSERT_TRUE(served.Serve(run.PrinterSocket()));
  StartService();
  FILE *command = Start("--out deleted sample.png", Environment());
  ASSERT_NE(command, nullptr);
  // Held at the password gate: the monitor asks for the password, and nothing of the card
  // goes out meanwhile.
  EXPECT_TRUE(WaitFor([&] { return !Jobs().empty() && station->PrinterValue(u"PrinterError") == "100"; }));
  const std::vector<DWORD> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  HANDLE h = OpenAdmin();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(SetJobW(h, jobs[0], 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(h);
  const RUN r = Finish(command);
  EXPECT_NE(r.code, 0) << r.output;
  EXPECT_EQ(FirstLine(r.output),
            "Deleted: the card was not printed; its job left the queue before its card reached the printer")
      << r.output;
  EXPECT_EQ(served.server.FinishedCards(), 0u);
  e2e::LeaveService(station, kPrinter);
  run.KillService();
}

// The service started again on a fresh store numbers its jobs from 1 again: a job of the new
// run, deleted before anything of it reached the printer, is reported deleted, not printed
// with the panels of the earlier run's job of the same number. The earlier run is the
// command's; the later one is the command's station in this process, whose job waits on a
// held printer until it is deleted.
TEST_F(CardprintOnAService, AJobOfAServiceOnAFreshStoreIsNotTakenForAnEarlierRunsJob) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  const RUN first = Run("--out first sample.png", Environment());
  ASSERT_EQ(first.code, 0) << first.output;
  ASSERT_EQ(FirstLine(first.output), "Printed: ribbon ymcki, 1 copy, one-sided, portrait") << first.output;

  e2e::LeaveService(station, kPrinter);
  run.KillService();
  fs::remove_all(run.State());
  StartService();
  HANDLE h = nullptr;
  ASSERT_NO_FATAL_FAILURE(QueueOnHeldPrinter(h));
  std::string why;
  ASSERT_EQ(Jobs(), std::vector<DWORD>{1}) << "the fresh store's first job";
  // Deleted on the held printer, it leaves the queue at once, unsent.
  EXPECT_TRUE(SetJobW(h, 1, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(Jobs().empty());
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  ClosePrinter(h);
  EXPECT_TRUE(WaitFor([] { return Jobs().empty(); }));
  ASSERT_TRUE(station->CollectJob(why)) << why;
  EXPECT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Deleted) << station->OutcomeWhy();
  EXPECT_EQ(station->OutcomeWhy(), "its job left the queue before its card reached the printer");
  EXPECT_EQ(station->JobSize(), 0u);
}

// The service goes away while cardprint waits for its job (here on a held printer, which it
// waits for again): it says that it cannot tell what became of the job, with the error, and
// never that the job was deleted.
TEST_F(CardprintOnAService, AServiceLostWhileWaitingIsAnErrorNotADeletedJob) {
  ASSERT_TRUE(run.StartPrinter());
  StartService();
  HANDLE h = OpenAdmin();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ClosePrinter(h);
  std::string why;
  ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  ASSERT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Queued) << station->OutcomeWhy();
  run.KillService();
  why.clear();
  EXPECT_FALSE(station->WaitForJob(why));
  EXPECT_NE(why.find("(error "), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(station->CollectJob(why));
  EXPECT_NE(why.find("(error "), std::string::npos) << why;
  EXPECT_NE(station->Outcome(), cardprint::JOB_OUTCOME::Deleted) << station->OutcomeWhy();
}

// A job that leaves the queue without printing is told apart by what the printer received
// of it: nothing of its card (deleted before it was sent) or part of it (cut off).
class OwnJob : public e2e::RoadTest {};

TEST_F(OwnJob, AJobDeletedOnItsWayIsReportedDeletedOrCut) {
  const struct {
    platform::UsbMonCall deleteAt;
    uint32_t call;  // the call of that routine before which the job is deleted (0: never)
    cardprint::JOB_OUTCOME outcome;
  } cases[] = {
      {platform::UsbMonCall::WritePort, 1, cardprint::JOB_OUTCOME::Deleted},
      {platform::UsbMonCall::WritePort, 3, cardprint::JOB_OUTCOME::Cut},
      {platform::UsbMonCall::WritePort, 0, cardprint::JOB_OUTCOME::Printed},
  };
  for (const auto &c : cases) {
    uint32_t calls = 0;
    platform::UsbMonSetCallHook(u"USB001", [&](platform::UsbMonCall call) {
      if (call != c.deleteAt || ++calls != c.call) return;
      HANDLE h = nullptr;
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(e2e::kPrinter, &h, &all));
      const std::vector<cardtest::QUEUED_JOB> first = cardtest::QueueOf(h, 0, 1);
      ASSERT_EQ(first.size(), 1u);
      EXPECT_TRUE(SetJobW(h, first[0].id, 0, nullptr, JOB_CONTROL_DELETE));
      ClosePrinter(h);
    });
    std::string why;
    ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
    ASSERT_TRUE(station->CollectJob(why)) << why;
    EXPECT_EQ(station->Outcome(), c.outcome) << station->OutcomeWhy();
    platform::UsbMonSetCallHook(u"USB001", nullptr);
  }
}

// A card with printing disabled carries no ribbon: the report's first line says so instead
// of naming a printer type 0 as the printer's ribbon.
TEST_F(OwnJob, TheReportOfACardWithPrintingDisabledSaysSo) {
  std::string why;
  const cardprint::CARD_OPTIONS options;
  ASSERT_TRUE(station->DeviceMode(options, devmode, why)) << why;
  reinterpret_cast<CARD_DEVMODE *>(devmode.data())->dmPrivate.dwDeviceOptions |= RIBBON_OPTION_NO_PRINT;
  HDC hdc = CreateDCW(nullptr, e2e::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  EXPECT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{60, 80, 400, 300}, RGB(0x20, 0x90, 0xD0));
  EXPECT_GT(EndPage(hdc), 0);
  EXPECT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  ASSERT_TRUE(station->CollectJob(why)) << why;
  char dir[] = "/tmp/cardreportXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string report;
  EXPECT_TRUE(cardprint::WriteReport(*station, options, dir, report, why)) << why;
  fs::remove_all(dir);
  EXPECT_EQ(report.substr(0, report.find('\n')), "Printed: printing disabled, 1 copy, one-sided, portrait") << report;
  EXPECT_NE(report.find("copy 1: printer ribbon code 0, 0 panel(s)"), std::string::npos) << report;
}

}  // namespace
