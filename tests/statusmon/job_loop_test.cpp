// The monitor's job list and its poll while jobs only wait in the queue.
#include <gtest/gtest.h>

#include "brekmon_dlg.h"
#include "mon_print_job.h"
#include "monitor_fixture.h"

namespace {

using monitor_test::kPlain;
using monitor_test::kPlainW;

class JobLoopTest : public monitor_test::MonitorTest {};

TEST_F(JobLoopTest, OnlyTheStartingMachinesLiveJobsCount) {
  DWORD other1 = OpenJob(u"\\\\OTHER");
  DWORD mine1 = OpenJob(u"\\\\DESK");
  DWORD mine2 = OpenJob(u"\\\\DESK");
  DWORD other2 = OpenJob(u"\\\\OTHER");
  DWORD gone = OpenJob(u"\\\\DESK");
  ASSERT_NE(gone, 0u);
  // A job being deleted no longer counts.
  ASSERT_TRUE(SetJobW(jobHandles.back(), gone, 0, nullptr, JOB_CONTROL_DELETE));
  ASSERT_NE(JobStatus(plain, gone) & JOB_STATUS_DELETING, 0u);

  CPrintJob job(kPlain, static_cast<int>(mine2));
  EXPECT_STREQ(job.GetMachineName().GetString(), "\\\\DESK");
  std::vector<DWORD> ids;
  BOOL printing = TRUE;
  job.GetJobs(ids, &printing);
  EXPECT_EQ(ids, (std::vector<DWORD>{mine1, mine2}));
  EXPECT_FALSE(printing);  // they spool; none prints

  // Without a known job no machine is taken from the queue: the monitor acts on nothing.
  for (int id : {0, 9999}) {
    CPrintJob unknown(kPlain, id);
    EXPECT_FALSE(unknown.IsJobFound());
    unknown.GetJobs(ids, nullptr);
    EXPECT_TRUE(unknown.GetMachineName().IsEmpty());
    EXPECT_TRUE(ids.empty());
    platform::SpoolerResetCallCounts();
    unknown.Cancel();
    EXPECT_EQ(platform::SpoolerCallCount("SetJobW"), 0u);
  }
  (void)other1;
  (void)other2;
}

// A long document name makes the job record larger than any fixed buffer; the job is still
// read, and another machine's job queued behind it is never taken for the monitor's.
TEST_F(JobLoopTest, LongDocumentNameIsReadAndNoOtherMachineIsTaken) {
  const std::u16string document(500, u'd');
  DWORD mine = OpenJob(u"\\\\DESK", document.c_str());
  DWORD other = OpenJob(u"\\\\OTHER");
  ASSERT_NE(mine, 0u);
  CPrintJob job(kPlain, static_cast<int>(mine));
  EXPECT_TRUE(job.IsJobFound());
  EXPECT_STREQ(job.GetMachineName().GetString(), "\\\\DESK");
  std::vector<DWORD> ids;
  job.GetJobs(ids, nullptr);
  EXPECT_EQ(ids, (std::vector<DWORD>{mine}));
  job.Cancel();
  EXPECT_NE(JobStatus(plain, mine) & JOB_STATUS_DELETING, 0u);
  EXPECT_EQ(JobStatus(plain, other) & JOB_STATUS_DELETING, 0u);
}

TEST_F(JobLoopTest, WaitingJobsArePolledWithoutReadingTheStatus) {
  DWORD mine = OpenJob(u"\\\\DESK");
  Store(kPlainW, u"PrinterError", "43");
  CPrinterInfo info(kPlain, TRUE);
  CBrekMonDlg dialog(&info, static_cast<int>(mine), TRUE);
  platform::SpoolerResetCallCounts();
  EXPECT_TRUE(dialog.CheckStatus());
  EXPECT_TRUE(dialog.CheckStatus());
  EXPECT_EQ(platform::SpoolerCallCount("GetPrinterDataA") + platform::SpoolerCallCount("GetPrinterDataW"), 0u);
  EXPECT_TRUE(platform::UserDialogs().empty());
  EXPECT_TRUE(dialog.GetLastCode().IsEmpty());

  // The client's jobs leave the queue (another machine's job stays): the loop ends.
  OpenJob(u"\\\\OTHER");
  AbortPrinter(jobHandles.front());
  EXPECT_FALSE(dialog.CheckStatus());
}

TEST_F(JobLoopTest, NoPrinterNoJobs) {
  CPrintJob job("No Such Printer", 3);
  std::vector<DWORD> ids{1, 2};
  BOOL printing = TRUE;
  job.GetJobs(ids, &printing);
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(printing);
  job.Cancel();
  CPrinterInfo info("No Such Printer", TRUE);
  CBrekMonDlg dialog(&info, 3, TRUE);
  EXPECT_FALSE(dialog.CheckStatus());
}

// Cancel Print deletes the job the monitor was started for, not the machine's first one.
TEST_F(JobLoopTest, CancelDeletesOnlyTheMonitorsOwnJob) {
  OpenJob(u"\\\\OTHER");
  DWORD first = OpenJob(u"\\\\DESK");
  DWORD second = OpenJob(u"\\\\DESK");
  CPrintJob job(kPlain, static_cast<int>(second));
  platform::SpoolerResetCallCounts();
  job.Cancel();
  EXPECT_EQ(platform::SpoolerCallCount("SetJobW"), 1u);
  EXPECT_NE(JobStatus(plain, second) & JOB_STATUS_DELETING, 0u);
  EXPECT_EQ(JobStatus(plain, first) & JOB_STATUS_DELETING, 0u);
}

}  // namespace
