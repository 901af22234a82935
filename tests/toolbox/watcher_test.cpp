// The low-supply watcher: it tests the supplies each time a job leaves the queue and
// lives exactly while this client has jobs there, one watcher per printer.
#include <gtest/gtest.h>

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
  // On the virtual clock the queue's steps come only while the watcher waits: each
  // timed wait below ends when every platform thread is waiting and it is the earliest.
  ClockSetMode(ClockMode::Virtual);
  Store(kPlain, u"PrinterStatus", "3");
  Store(kPlain, u"CardCount", "100");
  HANDLE first = OpenJob(), second = OpenJob();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HANDLE prompted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE watching = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool heldWhileRunning = false;
  UserScriptCall(
      [&](HWND) {
        heldWhileRunning = !MutexFree(kPlain);
        SetEvent(prompted);
      },
      IDD_LOW_SUPPLY);
  UserScriptClick(IDOK, IDD_LOW_SUPPLY);
  struct QUEUE {
    HANDLE jobs[2];
    HANDLE watching, prompted;
    uint64_t removedAt[2];
  } queue = {{first, second}, watching, prompted, {0, 0}};
  struct WATCH {
    HANDLE watching;
    INT_PTR result;
  } watch = {watching, 0};
  uint64_t start = ClockNowMs();
  // The queue's thread first, waiting without a timeout until the watcher's thread runs:
  // neither can move the clock while this thread, which the clock does not see, starts
  // the other.
  HANDLE queueThread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto *q = static_cast<QUEUE *>(p);
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(q->watching, INFINITE);
        WaitForSingleObject(never, 2000);
        q->removedAt[0] = ClockNowMs();
        DeleteJob(q->jobs[0]);
        WaitForSingleObject(q->prompted, INFINITE);
        WaitForSingleObject(never, 2000);
        q->removedAt[1] = ClockNowMs();
        DeleteJob(q->jobs[1]);
        CloseHandle(never);
        return 0;
      },
      &queue, 0, nullptr);
  ASSERT_NE(queueThread, nullptr);
  HANDLE watcherThread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto *w = static_cast<WATCH *>(p);
        SetEvent(w->watching);
        CDlgLowSupplyEx watcher(kPlain, nullptr);
        w->result = watcher.DoModal();
        return 0;
      },
      &watch, 0, nullptr);
  ASSERT_NE(watcherThread, nullptr);
  HANDLE threads[2] = {watcherThread, queueThread};
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(watcherThread);
  CloseHandle(queueThread);
  CloseHandle(prompted);
  CloseHandle(watching);
  EXPECT_EQ(watch.result, 1);
  EXPECT_TRUE(heldWhileRunning);
  EXPECT_EQ(ToolboxGetProfileInt(kPlain, u"LowFilm", 0), 100u);
  EXPECT_TRUE(MutexFree(kPlain));
  // Each job left while the watcher waited, within its watch.
  EXPECT_EQ(queue.removedAt[0] - start, 2000u);
  EXPECT_GE(queue.removedAt[1] - queue.removedAt[0], 2000u);
  EXPECT_LT(queue.removedAt[1] - queue.removedAt[0], uint64_t{kLowSupplyWatchMs});
  // The four supplies were tested after each job left; only the film prompt showed, once.
  EXPECT_EQ(UserDialogs().size(), 8u);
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
