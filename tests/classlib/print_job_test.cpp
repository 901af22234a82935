/*
 * Tests the print-job class's list of queued jobs from one client machine and the printer-notify
 * class's change waits. The fixture adds jobs that stay open on the plain printer, each tagged
 * with a client machine set in the spooler just for that call. GetJobs returns the job ids of one
 * machine in queue order and reports whether one of them is at position 1. WaitForJobChange,
 * BeginNotification, ContinueChangeNotification and EndNotification are checked against job add
 * and delete events. Open handles are closed before the base TearDown resets the spooler.
 */
#include <print_job.h>

#include <thread>

#include "classlib_fixture.h"

namespace classlib_test {
namespace {

class JobQueueTest : public PrinterTest {
 protected:
  void TearDown() override {
    for (HANDLE h : handles) ClosePrinter(h);
    PrinterTest::TearDown();
  }
  // A job left open in the queue, from `machine` (empty: this host).
  DWORD Queue(const char16_t *machine) {
    platform::SpoolerSetClientMachine(machine);
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPlain, &h, nullptr));
    handles.push_back(h);
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(id, 0u);
    platform::SpoolerSetClientMachine(u"");
    return id;
  }
  std::vector<HANDLE> handles;
};

// Queue order is a b c d. The last job, d, is from OTHER, so b and d are returned. first is FALSE
// because a, at position 1, is from HERE.
TEST_F(JobQueueTest, JobsOfOneMachine) {
  DWORD a = Queue(u"\\\\HERE"), b = Queue(u"\\\\OTHER"), c = Queue(u"\\\\HERE"), d = Queue(u"\\\\OTHER");
  CPrintJob other(kPlain);
  std::vector<DWORD> ids;
  BOOL first = TRUE;
  // Without a machine name the last job's machine is taken.
  other.GetJobs(ids, &first);
  EXPECT_EQ(other.GetMachineName(), u"\\\\OTHER");
  EXPECT_EQ(ids, (std::vector<DWORD>{b, d}));
  EXPECT_FALSE(first);
  (void)a;
  (void)c;
}

TEST_F(JobQueueTest, FirstWhenAJobIsAtPositionOne) {
  DWORD a = Queue(u"\\\\HERE"), b = Queue(u"\\\\HERE");
  CPrintJob job(kPlain);
  std::vector<DWORD> ids;
  BOOL first = FALSE;
  job.GetJobs(ids, &first);
  EXPECT_EQ(ids, (std::vector<DWORD>{a, b}));
  EXPECT_TRUE(first);
  // The machine stays; another machine's job at position 1 is not ours.
  ClosePrinter(handles[0]);
  handles.erase(handles.begin());
  Queue(u"\\\\OTHER");
  job.GetJobs(ids, &first);
  EXPECT_EQ(ids, (std::vector<DWORD>{b}));
  EXPECT_TRUE(first);
  // An unknown printer gives no ids and clears first.
  CPrintJob none(u"No Such Printer");
  none.GetJobs(ids, &first);
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(first);
}

TEST_F(JobQueueTest, WaitEndsWhenAnyJobLeavesTheQueue) {
  Queue(u"\\\\OTHER");
  HANDLE job = handles[0];
  // Another user's job ends once the wait has begun.
  std::thread ender([job] {
    while (platform::SpoolerOpenChangeNotifications() == 0) std::this_thread::yield();
    EndDocPrinter(job);
  });
  CPrinterNotify notify(kPlain);
  EXPECT_TRUE(notify.WaitForJobChange(60000));
  ender.join();
  // After the wait, the change handle is closed and no notification is left open.
  EXPECT_EQ(notify.GetChangeHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::SpoolerOpenChangeNotifications(), 0u);
  // Nothing leaves the queue: the wait times out.
  Queue(u"");
  // The new job stays open and nothing leaves the queue, so the 1000 ms wait returns FALSE.
  EXPECT_FALSE(notify.WaitForJobChange(1000));
}

TEST_F(JobQueueTest, ContinueCollectsTheChanges) {
  CPrinterNotify notify(kPlain);
  HANDLE change = notify.BeginNotification(PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_DELETE_JOB, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // Not signalled before anything happens; adding and then deleting a job signals it.
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_TIMEOUT);
  Queue(u"");
  ClosePrinter(handles[0]);
  handles.clear();
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);
  DWORD what = 0;
  // Continue reports both changes and resets the signal. After EndNotification it fails.
  ASSERT_TRUE(notify.ContinueChangeNotification(&what, nullptr, nullptr));
  EXPECT_EQ(what, DWORD{PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_DELETE_JOB});
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(notify.EndNotification());
  EXPECT_FALSE(notify.ContinueChangeNotification(&what, nullptr, nullptr));
  CPrinterNotify none(u"No Such Printer");
  EXPECT_EQ(none.BeginNotification(PRINTER_CHANGE_DELETE_JOB, 0, nullptr), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace classlib_test
