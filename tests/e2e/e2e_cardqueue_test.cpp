// The cardqueue command as a person runs it on the spooler service and the printer as
// processes: it lists a held printer's job and lets it go, pauses and resumes a job while the
// job after it prints, deletes a job on a held printer at once, and says in one line what the
// service refuses and why.
#include <gtest/gtest.h>

#include <windows.h>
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
#include "support/job_queue.h"
#include "support/service_run.h"

namespace {

using RUN = support::COMMAND_RUN;

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr int kSafetyLooks = 20000;

class Cardqueue : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ShareScaledClock();
    run.SetAccount(true, "tester");
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
  }
  void TearDown() override {
    e2e::LeaveService(station, kPrinter);
    e2e::EndSharedClock();
  }
  RUN Queue(const std::string &args, const std::string &environment = "") {
    return e2e::Cardqueue(run, args, environment);
  }
  // A card queued on the printer, which is held: its id.
  DWORD QueueCard() {
    std::string why;
    station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why);
    EXPECT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Queued) << station->OutcomeWhy() << why;
    const std::vector<cardtest::QUEUED_JOB> jobs = Jobs();
    return jobs.empty() ? 0 : jobs.back().id;
  }
  static std::vector<cardtest::QUEUED_JOB> Jobs() {
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    if (!OpenPrinterW(kPrinter, &h, &use)) return {};
    std::vector<cardtest::QUEUED_JOB> jobs = cardtest::QueueOf(h);
    ClosePrinter(h);
    return jobs;
  }
  static bool WaitQueueSize(size_t size) {
    for (int look = 0; look < kSafetyLooks; ++look) {
      if (Jobs().size() == size) return true;
      Sleep(100);
    }
    return false;
  }
  std::string Cards(uint32_t cards) {
    std::string summary;
    EXPECT_TRUE(run.WaitCards(cards, summary)) << summary;
    return summary.substr(0, summary.find(" bytes"));
  }
  static std::string Job(DWORD id) { return "job " + std::to_string(id); }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
};

bool Has(const RUN &r, const std::string &text) { return r.output.find(text) != std::string::npos; }

// The held printer and its job are listed in words; released, the job prints and the queue
// says it is empty.
TEST_F(Cardqueue, AHeldPrintersJobIsListedAndPrintsOnceReleased) {
  RUN r = Queue("hold --printer 'Card Printer'");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "printer Card Printer: held\n");
  const DWORD id = QueueCard();
  ASSERT_NE(id, 0u);
  r = Queue("");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(Has(r, "printer Card Printer: held\n  " + Job(id) + ": \"")) << r.output;
  EXPECT_TRUE(Has(r, " bytes, 1 copy: waiting\n")) << r.output;
  EXPECT_TRUE(Has(r, ", owner tester, submitted ")) << r.output;
  EXPECT_EQ(Queue("list --printer 'card printer'").output, r.output) << "a printer's name in any case";
  r = Queue("release");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "printer Card Printer: released\n");
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(WaitQueueSize(0));
  EXPECT_EQ(Queue("list").output, "printer Card Printer: ready\n  no job in the queue\n");
}

// A paused job stays while the job after it prints; resumed, it prints.
TEST_F(Cardqueue, APausedJobWaitsWhileTheNextPrintsAndPrintsOnceResumed) {
  ASSERT_EQ(Queue("hold").code, 0);
  const DWORD paused = QueueCard(), later = QueueCard();
  ASSERT_NE(paused, later);
  RUN r = Queue("pause " + std::to_string(paused));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, Job(paused) + ": paused\n");
  ASSERT_EQ(Queue("release").code, 0);
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(WaitQueueSize(1));
  r = Queue("list");
  EXPECT_TRUE(Has(r, "  " + Job(paused) + ": ")) << r.output;
  EXPECT_TRUE(Has(r, "1 copy: paused\n")) << r.output;
  EXPECT_FALSE(Has(r, Job(later) + ":")) << r.output;
  r = Queue("resume " + std::to_string(paused));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, Job(paused) + ": resumed\n");
  EXPECT_EQ(Cards(2), "cards=2 copies=2 errors=0");
  EXPECT_TRUE(WaitQueueSize(0));
}

// A job deleted while its printer is held leaves the queue at once, unsent, as a paused job
// does: the printer need not be released for it.
TEST_F(Cardqueue, AJobDeletedOnAHeldPrinterIsGoneAtOnce) {
  ASSERT_EQ(Queue("hold").code, 0);
  const DWORD id = QueueCard();
  ASSERT_NE(id, 0u);
  RUN r = Queue("delete " + std::to_string(id));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, Job(id) + ": deleted\n");
  EXPECT_TRUE(Jobs().empty()) << "job status " << (Jobs().empty() ? 0 : Jobs()[0].status);
  EXPECT_EQ(Queue("list").output, "printer Card Printer: held\n  no job in the queue\n");
  ASSERT_EQ(Queue("release").code, 0);
  std::string why;
  ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  EXPECT_EQ(Cards(1), "cards=1 copies=1 errors=0") << "only the job after it printed";
}

// Each refusal is one line naming the job or printer and the reason, exit 1; a bad command
// line is one line and the usage, exit 2.
TEST_F(Cardqueue, RefusalsAndBadCommandLinesSayWhyInOneLine) {
  const std::string none = run.Dir() + "/none.sock";
  const struct {
    const char *args;
    std::string environment;
    int code;
    std::string says;
  } cases[] = {
      {"resume 9999", "", 1, "cardqueue: no job 9999 on printer Card Printer\n"},
      {"delete 9999 --printer 'Card Printer'", "", 1, "cardqueue: no job 9999 on printer Card Printer\n"},
      {"list --printer Elsewhere", "", 1, "cardqueue: no printer Elsewhere on the spooler service at " + run.Socket() + "\n"},
      {"hold --printer Elsewhere", "", 1, "cardqueue: no printer Elsewhere on the spooler service at " + run.Socket() + "\n"},
      {"list", "CARD_SPOOLER_SOCKET='" + none + "'", 1,
       "cardqueue: cannot reach the spooler service at " + none + ": No such file or directory\n"},
      {"list", "env -u CARD_SPOOLER_SOCKET", 1,
       "cardqueue: CARD_SPOOLER_SOCKET is not set: set it to the socket of the spooler service to ask (there is no "
       "default service)\n"},
      {"frobnicate", "", 2, "cardqueue: unknown command \"frobnicate\"\nusage: cardqueue"},
      {"resume", "", 2, "cardqueue: resume needs a JOB-ID\nusage: "},
      {"resume 0", "", 2, "cardqueue: a job id is a number from 1 to 2147483647, not \"0\"\nusage: "},
      {"delete 12x", "", 2, "cardqueue: a job id is a number from 1 to 2147483647, not \"12x\"\nusage: "},
      {"pause 99999999999", "", 2, "not \"99999999999\"\nusage: "},
      {"list 7", "", 2, "cardqueue: unexpected \"7\"\nusage: "},
      {"hold --printer", "", 2, "cardqueue: --printer needs a printer's name\nusage: "},
      {"--all", "", 2, "cardqueue: unknown option --all\nusage: "},
  };
  for (const auto &c : cases) {
    const RUN r = Queue(c.args, c.environment);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    if (c.code == 1) {
      EXPECT_EQ(r.output, c.says) << "one line: " << c.args;
    } else {
      EXPECT_TRUE(Has(r, c.says)) << c.args << "\n" << r.output;
      EXPECT_EQ(r.output.find('\n') + 1, r.output.find("usage: cardqueue")) << "one line, then the usage: " << c.args;
    }
  }
  const RUN help = Queue("--help");
  EXPECT_EQ(help.code, 0);
  for (const char *command : {"list", "pause JOB-ID", "resume JOB-ID", "restart JOB-ID", "delete JOB-ID", "hold",
                              "release", "--printer NAME"})
    EXPECT_TRUE(Has(help, command)) << command << "\n" << help.output;
}

// Another account's job and a printer the account may not manage: the service refuses, and
// the command says so. The job is the administrator's, kept over a restart of the service
// that makes this account an ordinary user of another name; an account the service does not
// know is not served at all.
TEST_F(Cardqueue, TheServiceRefusesAnotherAccountsJobAndThePrinterToAnOrdinaryUser) {
  ASSERT_EQ(Queue("hold").code, 0);
  const DWORD id = QueueCard();
  ASSERT_NE(id, 0u);
  e2e::LeaveService(station, kPrinter);
  run.KillService();
  run.SetAccount(false, "other");
  ASSERT_TRUE(e2e::ReachService(run));
  const std::string deny = "access denied: it is another account's job and this account may not manage the printer\n";
  for (const char *command : {"pause", "resume", "restart", "delete"}) {
    const RUN r = Queue(std::string(command) + " " + std::to_string(id));
    EXPECT_EQ(r.code, 1) << command << "\n" << r.output;
    EXPECT_EQ(r.output, "cardqueue: " + Job(id) + " on printer Card Printer: " + deny) << command;
  }
  for (const char *command : {"hold", "release"}) {
    const RUN r = Queue(command);
    EXPECT_EQ(r.code, 1) << command << "\n" << r.output;
    EXPECT_EQ(r.output, "cardqueue: printer Card Printer: access denied: this account may not manage the printer\n")
        << command;
  }
  EXPECT_EQ(Jobs().size(), 1u) << "the job is as it was";
  run.KillService();
  std::ofstream(run.Dir() + "/accounts") << geteuid() + 1 << " administrator someone\n";
  ASSERT_TRUE(e2e::ReachService(run));
  const RUN r = Queue("list");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(r.output, "cardqueue: cannot reach the spooler service at " + run.Socket() +
                          ": it does not serve this account (access denied: the account is not in its accounts table)\n");
}

}  // namespace
