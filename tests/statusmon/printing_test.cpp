// The monitor beside a job that prints through the language monitor on the simulated
// printer: an error shown once per code, and the printer password handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "brekmon.h"
#include "brekmon_dlg.h"
#include "mon_print_job.h"
#include "monitor_fixture.h"
#include "resource.h"

namespace {

using monitor_test::kPrinter;
using monitor_test::kPrinterW;
using namespace platform;
using Bytes = std::vector<uint8_t>;

Bytes Packet(uint16_t magic, const Bytes &body) {
  Bytes b(6 + body.size() + 2);
  b[0] = static_cast<uint8_t>(magic);
  b[1] = static_cast<uint8_t>(magic >> 8);
  b[2] = 1;  // print channel
  b[4] = static_cast<uint8_t>(body.size());
  b[5] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), b.begin() + 6);
  b[6 + body.size()] = 0x65;
  b[7 + body.size()] = 0x50;
  return b;
}

Bytes Body(uint32_t word, size_t size) {
  Bytes b(size);
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(word >> (8 * i));
  return b;
}

// One card of one copy as the graphics driver writes it: the document's start packet,
// the copy's key packet, start packet and data, and the closing key packet.
Bytes Card() {
  Bytes card;
  for (const Bytes &p : {Packet(printersim::kMagicQs, {}), Packet(printersim::kMagicQa, Body(7, 32)),
                         Packet(printersim::kMagicQs, Body(1, 16)), Packet(printersim::kMagicQg, Body(3, 200)),
                         Packet(printersim::kMagicQg, Body(4, 120)), Packet(printersim::kMagicQa, Body(7, 32))})
    card.insert(card.end(), p.begin(), p.end());
  return card;
}

class PrintingTest : public monitor_test::MonitorTest {
 protected:
  void TearDown() override {
    Release();
    if (printing.joinable()) printing.join();
    UsbMonSetCallHook(monitor_test::kPort, nullptr);
    monitor_test::MonitorTest::TearDown();
  }

  // Prints the card on a thread of its own; returns the job id once the job exists.
  DWORD StartPrinting() {
    printing = std::thread([this] {
      HANDLE h = nullptr;
      PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
      if (!OpenPrinterW(kPrinterW, &h, &use)) {
        jobId = 0xFFFFFFFF;
        return;
      }
      DOC_INFO_1W info = {const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
      DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
      jobId = id ? id : 0xFFFFFFFF;
      Bytes card = Card();
      DWORD written = 0;
      WritePrinter(h, card.data(), static_cast<DWORD>(card.size()), &written);
      EndDocPrinter(h);  // despools through the language monitor
      ClosePrinter(h);
    });
    while (jobId == 0) Sleep(10);
    return jobId;
  }

  // Lets a held job finish.
  void Release() {
    printer->Update([](printersim::State &s) { s.errors.clear(); });
    hold = false;
  }

  // The monitor's job loop, at most `polls` polls; `each` runs after every poll.
  int Poll(CBrekMonDlg &dialog, int polls, const std::function<void(int)> &each = {}) {
    int n = 0;
    while (n < polls && dialog.CheckStatus()) {
      if (each) each(n);
      ++n;
      Sleep(MONITOR_POLL_MS);
    }
    return n;
  }

  static void CancelAsAdministrator(DWORD id) {
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinterW), &admin, &all));
    EXPECT_TRUE(SetJobW(admin, id, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(admin);
  }

  // Only a failure looks this often.
  static constexpr int kSafetyPolls = 60000;

  std::thread printing;
  std::atomic<DWORD> jobId{0};
  std::atomic<bool> hold{false};
};

TEST_F(PrintingTest, AnErrorIsShownOncePerCodeWhileTheJobPrints) {
  // The port takes the job's data only when released, so the job prints until then.
  hold = true;
  UsbMonSetCallHook(monitor_test::kPort, [this](UsbMonCall call) {
    while (call == UsbMonCall::WritePort && hold) Sleep(50);
  });
  DWORD id = StartPrinting();
  ASSERT_NE(id, 0xFFFFFFFFu);
  // The ribbon runs out while the card prints.
  CPrintJob watch(kPrinter, static_cast<int>(id));
  BOOL busy = FALSE;
  for (int i = 0; i < 1000 && !busy; i++) {
    std::vector<DWORD> ids;
    watch.GetJobs(ids, &busy);
    if (!busy) Sleep(100);
  }
  ASSERT_TRUE(busy);
  printer->Update([](printersim::State &s) { s.Raise(printersim::Condition::RibbonOut); });
  CPrinterInfo info(kPrinter, TRUE);
  CBrekMonDlg dialog(&info, static_cast<int>(id), TRUE);
  std::string shown;
  UserScriptCall(
      [&](HWND) {
        shown = Stored(kPrinterW, u"PrinterError");
        EXPECT_EQ(UserControlText(IDD_BREKMON_DIALOG, IDC_TITLE), u"Ribbon Out");
      },
      IDD_BREKMON_DIALOG);
  UserScriptClick(IDOK, IDD_BREKMON_DIALOG);
  // The same code on the next polls opens no second dialog; then the ribbon is replaced.
  int after = 0;
  int polls = Poll(dialog, 400, [&](int) {
    if (!shown.empty() && ++after == 5) Release();
  });
  EXPECT_LT(polls, 400);
  EXPECT_EQ(shown, "43");
  ASSERT_EQ(UserDialogs().size(), 1u);
  EXPECT_EQ(UserDialogs()[0].templateId, IDD_BREKMON_DIALOG);
  EXPECT_EQ(UserDialogs()[0].result, IDOK);
}

TEST_F(PrintingTest, ThePasswordTheUserTypesReachesThePrinter) {
  printer->Update([](printersim::State &s) {
    s.print.printingPolls = 0;
    s.password.protection = true;
    s.SetUserPassword("card-pw");
  });
  DWORD id = StartPrinting();
  ASSERT_NE(id, 0xFFFFFFFFu);
  CPrinterInfo info(kPrinter, TRUE);
  CBrekMonDlg dialog(&info, static_cast<int>(id), TRUE);
  UserScriptCall(
      [](HWND h) {
        WCHAR caption[64] = {};
        GetWindowTextW(h, caption, 64);
        EXPECT_EQ(std::u16string(caption), kPrinterW);
      },
      IDD_PASSWORD);
  UserScriptType(IDC_PASSWORD, u"card-pw", IDD_PASSWORD);
  // Once the monitor has handed the password over, it gives the printer some seconds to
  // clear the code. Here those seconds wait for the language monitor: the monitor's
  // thread is suspended in the prompt, without a wait there, so that it stops at its
  // first pause after the hand-over; it goes on once the printer took the password and
  // the language monitor reported its new status.
  HANDLE inPrompt = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> suspended{false};
  UserScriptCall(
      [&](HWND) {
        SetEvent(inPrompt);
        while (!suspended) std::this_thread::yield();
      },
      IDD_PASSWORD);
  UserScriptClick(IDOK, IDD_PASSWORD);
  int polls = 0;
  std::function<void()> monitor = [&] { polls = Poll(dialog, 400); };
  HANDLE monitorThread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        (*static_cast<std::function<void()> *>(p))();
        return 0;
      },
      &monitor, 0, nullptr);
  ASSERT_NE(monitorThread, nullptr);
  EXPECT_EQ(WaitForSingleObject(inPrompt, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(SuspendThread(monitorThread), 0u);
  suspended = true;
  bool reported = false;
  for (int i = 0; i < kSafetyPolls && !reported; i++) {
    uint32_t accepted = 0;
    printer->Update([&](printersim::State &s) { accepted = s.password.tokensAccepted; });
    reported = accepted > 0 && Stored(kPrinterW, u"PrinterError") != "100";  // 100: password wanted
    if (!reported) Sleep(100);
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(ResumeThread(monitorThread), 1u);
  EXPECT_EQ(WaitForSingleObject(monitorThread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(monitorThread);
  CloseHandle(inPrompt);
  EXPECT_LT(polls, 400);
  printing.join();

  printersim::State state;
  printer->Update([&](printersim::State &s) { state = s; });
  EXPECT_EQ(state.job.copies, 1u);
  EXPECT_EQ(state.job.copiesRefused, 0u);
  EXPECT_EQ(state.password.tokensAccepted, 1u);
  // The language monitor took the password and removed it.
  EXPECT_EQ(Stored(kPrinterW, u"Password"), "<absent>");
  ASSERT_EQ(UserDialogs().size(), 1u);
  EXPECT_EQ(UserDialogs()[0].templateId, IDD_PASSWORD);
  EXPECT_EQ(UserDialogs()[0].result, IDOK);
}

// A user without the right to give the password, a printer that asks for it: Yes to the
// monitor's question ends the job, which the printer never prints; No leaves it waiting
// for an administrator, and the monitor asks no more while it waits.
TEST_F(PrintingTest, AUserWhoCannotGiveThePasswordChoosesWhetherTheJobEnds) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    UserReset();
    Store(kPrinterW, u"PrinterError", "1");  // as an earlier job left it
    printer->Update([](printersim::State &s) {
      s.print.printingPolls = 0;
      s.password.protection = true;
      s.SetUserPassword("card-pw");
    });
    jobId = 0;
    DWORD id = StartPrinting();
    ASSERT_NE(id, 0xFFFFFFFFu);
    // The language monitor holds the job for its password; from then on this process
    // is a user who may only print.
    bool held = false;
    for (int i = 0; i < kSafetyPolls && !held; i++) {
      held = Stored(kPrinterW, u"PrinterError") == "100";
      if (!held) Sleep(100);
    }
    ASSERT_TRUE(held);
    SpoolerSetFullAccessAllowed(false);
    CPrinterInfo info(kPrinter, TRUE);
    CBrekMonDlg dialog(&info, static_cast<int>(id), TRUE);
    UserScriptType(IDC_PASSWORD, u"card-pw", IDD_PASSWORD);
    UserScriptClick(IDOK, IDD_PASSWORD);
    std::string codeAsked;
    UserScriptCall([&](HWND) { codeAsked = Stored(kPrinterW, u"PrinterError"); }, IDD_CANCEL_QUESTION);
    UserScriptClick(answer, IDD_CANCEL_QUESTION);
    int afterAnswer = 0;
    CPrintJob watch(kPrinter, static_cast<int>(id));
    std::vector<DWORD> waiting;
    int polls = Poll(dialog, kSafetyPolls, [&](int) {
      if (UserDialogs().size() < 2 || answer != IDNO) return;
      // Left waiting: some polls later the job is still there, then an administrator
      // takes it out of the queue.
      if (++afterAnswer == 20) {
        watch.GetJobs(waiting, nullptr);
        SpoolerSetFullAccessAllowed(true);
        CancelAsAdministrator(id);
      }
    });
    EXPECT_LT(polls, kSafetyPolls);
    SpoolerSetFullAccessAllowed(true);
    if (polls == kSafetyPolls) CancelAsAdministrator(id);  // only after a failure: the thread can end
    printing.join();
    EXPECT_EQ(codeAsked, "100");
    if (answer == IDNO) {
      EXPECT_GE(afterAnswer, 20);
      EXPECT_EQ(waiting, std::vector<DWORD>{id});
    }
    printersim::State state;
    printer->Update([&](printersim::State &st) { state = st; });
    EXPECT_EQ(state.job.copies, 0u);
    EXPECT_EQ(state.password.tokensAccepted, 0u);
    EXPECT_EQ(Stored(kPrinterW, u"Password"), "<absent>");
    // The prompt and the question, once each.
    ASSERT_EQ(UserDialogs().size(), 2u);
    EXPECT_EQ(UserDialogs()[0].templateId, IDD_PASSWORD);
    EXPECT_EQ(UserDialogs()[1].templateId, IDD_CANCEL_QUESTION);
    EXPECT_EQ(UserDialogs()[1].result, answer);
  }
}

}  // namespace
