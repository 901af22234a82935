// The package's programs as the processes they are, all reaching one spooler service: the
// status monitor that the driver starts with a document follows the job from its own
// process; many client processes print at once; what the service keeps outlives it.
#include <gtest/gtest.h>

#include <windows.h>
#include <dpapi.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cardprint.h"
#include "e2e_service_road.h"
#include "devmode.h"
#include "monitor_watch.h"
#include "ribbon.h"
#include "services.h"
#include "support/child_run.h"
#include "spool_store.h"
#include "support/service_run.h"
#include "support/sim_printer.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
// A safety net for a queue that does not reach what is waited for: looks of 100 ms each
// on the platform's clock.
constexpr int kSafetyLooks = 20000;
constexpr DWORD kLookPauseMs = 100;

struct ADMIN {
  HANDLE h = nullptr;
  ADMIN() {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(kPrinter, &h, &all)) h = nullptr;
  }
  ~ADMIN() {
    if (h) ClosePrinter(h);
  }
  // The values here are small: one read with room enough.
  std::vector<BYTE> Value(const char16_t *name) const {
    std::vector<BYTE> data(4096);
    DWORD type = 0, size = 0;
    const DWORD rc = GetPrinterDataW(h, name, &type, data.data(), static_cast<DWORD>(data.size()), &size);
    data.resize(rc == ERROR_SUCCESS ? size : 0);
    return data;
  }
};

class ProcessRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs started from here on (the service, the printer, the status monitor, the
    // clients) run on this clock: the monitor's polls come 200 times sooner.
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::ClockShare();
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
  }
  void TearDown() override {
    e2e::LeaveService(station, kPrinter);
    platform::ProcessTestReset();
    platform::ClockUnshare();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  void Hold(bool hold) {
    ADMIN admin;
    ASSERT_NE(admin.h, nullptr);
    ASSERT_TRUE(SetPrinterW(admin.h, 0, nullptr, hold ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME));
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
};

// The driver starts the monitor at StartDoc as a process; on the held printer the monitor's
// job loop shows the job waiting, and once the printer takes the two copies it has no job
// left and ends.
TEST_F(ProcessRoad, TheStatusMonitorFollowsATwoCopyJobFromItsOwnProcessAndEndsWithIt) {
  cardprint::CMonitorWatch watch;
  std::string why;
  ASSERT_TRUE(watch.Open(run.Dir(), why)) << why;
  Hold(true);
  cardprint::CARD_OPTIONS options;
  options.copies = 2;
  ASSERT_TRUE(station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why)) << why;

  ASSERT_TRUE(watch.ReadUntil([](const std::string &line) { return line.rfind("jobs=", 0) == 0; }, why)) << why;
  ASSERT_GT(watch.JobId(), 0);
  EXPECT_EQ(watch.Lines().front(), "start pid=" + std::to_string(watch.Pid()) + " job=" +
                                       std::to_string(watch.JobId()) + " found=1");
  EXPECT_EQ(watch.Lines().back(), "jobs=" + std::to_string(watch.JobId()) + " printing=0");
  EXPECT_NE(watch.Pid(), getpid());
  const std::string id = std::to_string(watch.JobId());
  const std::u16string idArgument = u"-ID" + std::u16string(id.begin(), id.end());
  bool started = false;
  for (const platform::PROCESS_START &start : platform::ProcessStarts())
    started = started || (start.application.ends_with(u"VORENMon.exe") && start.commandLine.ends_with(idArgument));
  EXPECT_TRUE(started) << "the driver's launcher started the monitor for the job";

  Hold(false);
  ASSERT_TRUE(watch.ReadUntil([](const std::string &line) { return line == "end"; }, why)) << why;
  ASSERT_TRUE(watch.WaitExit(why)) << why;
  const std::vector<std::string> &lines = watch.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 2], "jobs= printing=0");
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=2 errors=0");
  ASSERT_TRUE(station->CollectJob(why)) << why;
  const printersim::JobDecode job = station->DecodedJob();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  EXPECT_EQ(job.documents[0].cards[0].copies.size(), 2u);
}

// The firmware key, the password the status monitor leaves (protected with the machine key
// that the service holds) and the printer's stored settings are there after the service
// was killed and started again.
TEST_F(ProcessRoad, ARestartKeepsTheKeyThePasswordBlobAndTheSettings) {
  std::vector<BYTE> key, profile, inhibit;
  {
    ADMIN admin;
    ASSERT_NE(admin.h, nullptr);
    key = admin.Value(u"FirmwareKey");
    ASSERT_EQ(key.size(), 32u);
    // As the status monitor hands a password over: protected for the machine, then written.
    char password[] = "card-admin-2026";
    DATA_BLOB in{static_cast<DWORD>(sizeof password - 1), reinterpret_cast<BYTE *>(password)};
    DATA_BLOB out{0, nullptr};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(SetPrinterDataW(admin.h, u"Password", REG_BINARY, out.pbData, out.cbData), (DWORD)ERROR_SUCCESS);
    LocalFree(out.pbData);
  }
  std::string why;
  const std::string icc = run.Dir() + "/printer.icc", bmp = run.Dir() + "/inhibit.bmp";
  { std::ofstream(bmp, std::ios::binary) << "BM" << std::string(60, '\0'); }
  { std::ofstream(icc, std::ios::binary) << std::string(200, 'p'); }
  ASSERT_TRUE(station->SetProfile(icc, why)) << why;
  ASSERT_TRUE(station->SetInhibitImage(false, bmp, why)) << why;
  {
    ADMIN admin;
    profile = admin.Value(u"ICMProfile");
    inhibit = admin.Value(u"InhibitImageFileFront");
    ASSERT_FALSE(profile.empty());
    ASSERT_FALSE(inhibit.empty());
  }

  run.KillService();
  ASSERT_TRUE(e2e::ReachService(run));
  ADMIN admin;
  ASSERT_NE(admin.h, nullptr);
  EXPECT_EQ(admin.Value(u"FirmwareKey"), key);
  EXPECT_EQ(admin.Value(u"ICMProfile"), profile);
  EXPECT_EQ(admin.Value(u"InhibitImageFileFront"), inhibit);
  // No client reads the blob back; that it is still there shows in its removal.
  EXPECT_EQ(DeletePrinterDataW(admin.h, u"Password"), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(admin.h, u"Password"), (DWORD)ERROR_FILE_NOT_FOUND);
}

// One service and one printer for the whole run, the printer given another ribbon before each
// card: print-time detection asks the printer each time, so every card goes out for the
// ribbon the printer holds then, also after the service was killed and started again on a
// store in which an earlier run had kept a ribbon answer. No supply answer becomes printer data.
TEST_F(ProcessRoad, EveryCardGoesOutOnTheRibbonThePrinterHoldsAlsoAfterARestart) {
  const cardprint::CARD_OPTIONS options;  // asks for the driver's default ribbon
  std::string why;
  const auto printOn = [&](LONG ribbon) {
    SCOPED_TRACE(cardprint::RibbonName(ribbon));
    ASSERT_TRUE(station->LoadRibbon(ribbon, why)) << why;
    ASSERT_TRUE(station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why)) << why;
    ASSERT_TRUE(station->CollectJob(why)) << why;
    EXPECT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Printed) << station->OutcomeWhy();
    const printersim::JobDecode job = station->DecodedJob();
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    ASSERT_NE(job.CopyAt(0), nullptr);
    EXPECT_EQ(job.CopyAt(0)->RibbonCode(), cardprint::RibbonPrinterType(ribbon));
    for (const char16_t *supply : {u"RibbonInfo", u"FilmInfo", u"LaminateInfo_0", u"LaminateInfo_1"})
      EXPECT_EQ(test_support::StoredValue(kPrinter, supply), "<absent>");
  };
  printOn(RIBBON_YMCK);
  printOn(RIBBON_K_PRM);
  printOn(RIBBON_YMCKK);

  run.KillService();
  {
    // A store written before supply answers stopped being kept.
    platform::spool::CSpoolStore store;
    ASSERT_EQ(store.Open(run.State(), why), platform::spool::STORE_OPEN::Ok) << why;
    const std::string kept = "PartNumber=VR-YMCKK-500;OEMPartNumber=OEM-1150;Grade=1;Type=6;Material=2;PercentRemaining=100;";
    ASSERT_TRUE(store.SaveData(kPrinter, u"PrinterDriverData",
                               {u"RibbonInfo", REG_BINARY, std::vector<uint8_t>(kept.begin(), kept.end() + 1)}));
  }
  ASSERT_TRUE(e2e::ReachService(run));
  printOn(RIBBON_YMC);
  printOn(RIBBON_YMCKH);
  printOn(RIBBON_YMCKI);
  std::string summary;
  ASSERT_TRUE(run.WaitCards(6, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=6 copies=6 errors=0");
}

// A card made for the ribbon the printer held at CreateDC, which another ribbon replaced while
// the job waited, is refused by the printer: not printed, not counted, and the printer
// reports the wrong ribbon, which the language monitor answers as status 41 ("Wrong Ribbon
// Installed"), until the ribbon the card needs is loaded. A card with printing disabled
// fits any ribbon.
TEST_F(ProcessRoad, ACardForAnotherRibbonIsRefusedWithStatus41AndOneWithPrintingDisabledPrints) {
  const auto printerError = [] {
    ADMIN admin;
    DeletePrinterDataW(admin.h, u"PrinterError");  // a refreshed read: the printer's answer
    const std::vector<BYTE> v = admin.Value(u"PrinterError");
    return std::string(v.begin(), std::find(v.begin(), v.end(), 0));
  };
  // A job's end leaves PrinterError at "1" whatever the printer reports, and takes the port
  // meanwhile: the printer's own answer is read once the job has left the queue.
  const auto jobLeft = [] {
    return e2e::WaitQueue(kPrinter, [](const std::vector<cardtest::QUEUED_JOB> &queue) { return queue.empty(); },
                          kSafetyLooks, kLookPauseMs);
  };
  std::string why, summary;
  Hold(true);
  ASSERT_TRUE(station->PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why)) << why;
  ASSERT_TRUE(station->LoadRibbon(RIBBON_YMCK, why)) << why;
  Hold(false);
  // The command may tell the refusal while the language monitor still ends the job.
  ASSERT_TRUE(station->WaitForJob(why)) << why;
  ASSERT_TRUE(jobLeft());
  ASSERT_TRUE(run.WaitCards(0, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=0 copies=0 errors=0");
  EXPECT_EQ(printerError(), "41");

  // The ribbon the card was made for ends the error; a card with printing disabled is then
  // printed on the ribbon there is.
  ASSERT_TRUE(station->LoadRibbon(RIBBON_YMCKI, why)) << why;
  EXPECT_EQ(printerError(), "1");
  // What the command reports of the job that left is the refusal.
  ASSERT_TRUE(station->WaitForJob(why)) << why;
  ASSERT_TRUE(station->CollectJob(why)) << why;
  EXPECT_EQ(station->Outcome(), cardprint::JOB_OUTCOME::Refused) << station->OutcomeWhy();
  EXPECT_NE(station->OutcomeWhy().find("Wrong Ribbon Installed"), std::string::npos) << station->OutcomeWhy();
  ASSERT_TRUE(station->LoadRibbon(RIBBON_YMCK, why)) << why;
  std::vector<BYTE> devmode;
  ASSERT_TRUE(station->DeviceMode(cardprint::CARD_OPTIONS{}, devmode, why)) << why;
  reinterpret_cast<CARD_DEVMODE *>(devmode.data())->dmPrivate.dwDeviceOptions |= RIBBON_OPTION_NO_PRINT;
  HDC hdc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
  ASSERT_NE(hdc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"no print", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(hdc, &doc), 0);
  EXPECT_GT(StartPage(hdc), 0);
  EXPECT_GT(EndPage(hdc), 0);
  EXPECT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
  ASSERT_TRUE(jobLeft());
  EXPECT_EQ(printerError(), "1");
}

// Eight client processes print five cards each at once: the printer's decoder reads forty
// whole cards, each one exactly once, each with the panels of the same image.
TEST_F(ProcessRoad, EightClientProcessesPrintingFiveCardsEachLoseNoJobAndNoByte) {
  constexpr int kClients = 8, kCards = 5;
  std::vector<pid_t> children;
  for (int c = 1; c <= kClients; ++c) {
    const pid_t pid = cardtest::StartChild("card_print_child", {"Card Printer", std::to_string(kCards), std::to_string(c)},
                                           run.Dir() + "/child" + std::to_string(c) + ".err");
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    std::ifstream said(run.Dir() + "/child" + std::to_string(i + 1) + ".err");
    EXPECT_EQ(cardtest::WaitChild(children[i]), 0)
        << "client " << i + 1 << ": " << std::string(std::istreambuf_iterator<char>(said), {});
  }
  std::string summary;
  ASSERT_TRUE(run.WaitCards(kClients * kCards, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=40 copies=40 errors=0");

  std::string why;
  ASSERT_TRUE(station->CollectJob(why)) << why;
  EXPECT_EQ(summary.substr(summary.find("bytes=") + 6), std::to_string(station->JobSize()));
  const printersim::JobDecode job = station->DecodedJob();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.documents.size(), static_cast<size_t>(kClients * kCards));
  std::map<std::string, int> seen;
  const printersim::Copy *first = nullptr;
  for (const printersim::Document &doc : job.documents) {
    ASSERT_EQ(doc.cards.size(), 1u);
    const printersim::Card &card = doc.cards[0];
    ASSERT_TRUE(card.closed);
    ASSERT_EQ(card.copies.size(), 1u);
    const printersim::Copy &copy = card.copies[0];
    ASSERT_TRUE(copy.endOfCard);
    ASSERT_EQ(copy.tracks.size(), 1u);
    seen[copy.tracks[0].text]++;
    if (!first) first = &copy;
    ASSERT_EQ(copy.panels.size(), first->panels.size());
    for (size_t p = 0; p < copy.panels.size(); ++p) {
      EXPECT_EQ(copy.panels[p].code, first->panels[p].code);
      EXPECT_TRUE(copy.panels[p].levels == first->panels[p].levels) << "panel " << p << " of " << copy.tracks[0].text;
    }
  }
  for (int c = 1; c <= kClients; ++c)
    for (int n = 1; n <= kCards; ++n) {
      const std::string text = std::to_string(c) + "0" + std::to_string(n);
      EXPECT_EQ(seen[text], 1) << "card " << text;
    }
}

// Another account of the machine prints through the same service as its table names it, an
// ordinary user; an account the table does not name is refused. The first is the one
// printer's card; the other's call fails with access denied.
TEST_F(ProcessRoad, ASecondAccountPrintsAndOneTheTableDoesNotNameIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as other accounts needs root";
  constexpr uid_t kSecond = 65534, kStranger = 65533;
  run.KillService();
  run.SetAccount(true);
  run.AddAccount(kSecond, false, "second");
  ASSERT_TRUE(e2e::ReachService(run));
  // The directory of the run is this account's; the socket in it is for every account.
  ASSERT_EQ(chmod(run.Dir().c_str(), 0711), 0);
  struct CASE {
    uid_t uid;
    const char *tag;
    int exit;
    const char *says;
  } cases[] = {{kSecond, "2", 0, ""}, {kStranger, "3", 1, "(error 5)"}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.uid);
    const std::string errors = run.Dir() + "/child" + c.tag + ".err";
    const pid_t pid = cardtest::StartChildAs(c.uid, c.uid, "card_print_child", {"Card Printer", "1", c.tag}, errors);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(cardtest::WaitChild(pid), c.exit);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  std::string summary;
  ASSERT_TRUE(run.WaitCards(1, summary)) << summary;
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=1 errors=0");
}

}  // namespace
