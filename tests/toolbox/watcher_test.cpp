// The low-supply watcher: it tests the supplies each time a job leaves the queue and
// lives exactly while this client has jobs there, one watcher per printer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ipc.h"
#include "low_supply.h"
#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPlain;

class WatcherTest : public toolbox_test::ToolboxTest {
 protected:
  void TearDown() override {
    for (HANDLE h : jobHandles) ClosePrinter(h);
    ToolboxTest::TearDown();
  }
  // A job of this client that stays in the queue (spooling) until DeleteJob.
  HANDLE OpenJob() {
    SpoolerSetClientMachine(u"\\\\CLIENT");
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(kPlain), &h, &use)) return nullptr;
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
    if (!StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info))) {
      ClosePrinter(h);
      return nullptr;
    }
    jobHandles.push_back(h);
    return h;
  }
  // The application that spools the job gives it up.
  static void DeleteJob(HANDLE job) { AbortPrinter(job); }
  static bool MutexFree(const char16_t *name) {
    CIpc probe;
    return probe.CreateOrDetect(name) == 0;
  }
  std::vector<HANDLE> jobHandles;
};

TEST_F(WatcherTest, PromptsAfterEachJobAndEndsWithTheLastJob) {
  Store(kPlain, u"PrinterStatus", "3");
  Store(kPlain, u"CardCount", "100");
  HANDLE first = OpenJob(), second = OpenJob();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::atomic<bool> prompted{false};
  bool heldWhileRunning = false;
  UserScriptCall(
      [&](HWND) {
        heldWhileRunning = !MutexFree(kPlain);
        prompted = true;
      },
      IDD_LOW_SUPPLY);
  UserScriptClick(IDOK, IDD_LOW_SUPPLY);
  std::thread queue([&] {
    Sleep(2000);
    DeleteJob(first);
    for (int i = 0; i < 600 && !prompted; ++i) Sleep(100);
    Sleep(2000);
    DeleteJob(second);
  });
  CDlgLowSupplyEx watcher(kPlain, nullptr);
  EXPECT_EQ(watcher.DoModal(), 1);
  queue.join();
  EXPECT_TRUE(prompted);
  EXPECT_TRUE(heldWhileRunning);
  EXPECT_EQ(ToolboxGetProfileInt(kPlain, u"LowFilm", 0), 100u);
  EXPECT_TRUE(MutexFree(kPlain));
  // The four supplies were tested after the first job left (only the film prompt showed),
  // and again when the last one left unless the watcher saw that at its timeout instead.
  size_t runs = UserDialogs().size();
  EXPECT_TRUE(runs == 4u || runs == 8u) << runs;
}

TEST_F(WatcherTest, ASecondWatcherForThePrinterEndsAtOnce) {
  ClockSetMode(ClockMode::Virtual);
  OpenJob();
  CIpc running;
  ASSERT_EQ(running.CreateOrDetect(kPlain), 0u);
  uint64_t start = ClockNowMs();
  CDlgLowSupplyEx watcher(kPlain, nullptr);
  EXPECT_EQ(watcher.DoModal(), 1);
  // On the virtual clock only waiting moves time: a watcher that waited would be seen.
  EXPECT_LT(ClockNowMs() - start, uint64_t{kLowSupplyWatchMs});
  EXPECT_TRUE(UserDialogs().empty());
}

TEST_F(WatcherTest, WithoutJobsTheWatcherEndsAtTheTimeout) {
  ClockSetMode(ClockMode::Virtual);
  uint64_t start = ClockNowMs();
  CDlgLowSupplyEx watcher(kPlain, nullptr);
  EXPECT_EQ(watcher.DoModal(), 1);
  EXPECT_GE(ClockNowMs() - start, uint64_t{kLowSupplyWatchMs});
  EXPECT_TRUE(UserDialogs().empty());
}

TEST_F(WatcherTest, AConnectionNameWorksForTheWatcherAndTheProfile) {
  const char16_t *connection = u"\\\\server\\Card Printer";
  CString name = ToolboxObjectName(connection);
  EXPECT_EQ(name.Find(u'\\'), -1);
  EXPECT_NE(name, ToolboxObjectName(u"\\\\server\\Other Printer"));
  EXPECT_EQ(ToolboxObjectName(kPlain), CString(kPlain));
  ToolboxWriteProfileInt(connection, u"MagVerify", 0);
  EXPECT_EQ(ToolboxGetProfileInt(connection, u"MagVerify", 1), 0u);
  CIpc watcher;
  EXPECT_EQ(watcher.CreateOrDetect(name), 0u);
}

}  // namespace
