// The ANSI calls of the 8-bit programs and the change notifications.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh spooler holding one driver, whose name has a non-ASCII character and
// which has two dependent files, and one printer using that driver. h is an ANSI handle to that
// printer, and TearDown closes it before resetting.
class SpoolerAnsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    platform::SpoolerDriverSetup d;
    d.name = u"Caf\u00E9 Driver";
    d.driverPath = u"C:\\drv\\GR.DLL";
    d.helpFile = u"C:\\drv\\UI.HLP";
    d.dependentFiles = {u"A.DLL", u"B.INI"};
    ASSERT_TRUE(platform::SpoolerAddDriver(d));
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Printer", d.name));
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Printer"), &h, nullptr));
  }
  void TearDown() override {
    ClosePrinter(h);
    platform::SpoolerReset();
  }
  HANDLE h = nullptr;
};

TEST_F(SpoolerAnsiTest, DriverLevelThreeInTheAnsiCodePage) {
  DWORD needed = 0;
  // Size query: with no buffer the call fails with ERROR_INSUFFICIENT_BUFFER and sets needed to
  // the size of the structure and all its strings.
  EXPECT_FALSE(GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterDriverA(h, nullptr, 3, buffer.data(), needed, &needed));
  auto *info = reinterpret_cast<DRIVER_INFO_3A *>(buffer.data());
  // The driver name is converted to the ANSI code page, one byte for é.
  EXPECT_STREQ(info->pName, "Caf\xE9 Driver");
  EXPECT_STREQ(info->pHelpFile, "C:\\drv\\UI.HLP");
  // Dependent files form a list of null-ended names closed by one more null. "A.DLL" takes bytes 0
  // to 5, "B.INI" starts at 6 and ends with its null at 11, and byte 12 closes the list.
  EXPECT_STREQ(info->pDependentFiles, "A.DLL");
  EXPECT_STREQ(info->pDependentFiles + 6, "B.INI");
  EXPECT_EQ(info->pDependentFiles[12], 0);
  // Level 4 is refused with ERROR_INVALID_LEVEL even with a buffer that fitted level 3.
  EXPECT_FALSE(GetPrinterDriverA(h, nullptr, 4, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_LEVEL});
}

TEST_F(SpoolerAnsiTest, JobsRecordTheirClientMachine) {
  DOC_INFO_1A doc = {const_cast<LPSTR>("one"), nullptr, const_cast<LPSTR>("RAW")};
  // This job starts before a client machine is set, so it records the default machine name.
  DWORD first = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(first, 0u);
  // Jobs started from here on record this machine name, including jobs started through a wide
  // handle.
  platform::SpoolerSetClientMachine(u"\\\\REMOTE");
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Printer", &other, nullptr));
  DOC_INFO_1W wdoc = {const_cast<LPWSTR>(u"two"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&wdoc)), 0u);
  DWORD needed = 0, count = 0;
  // FirstJob 0 and 0xFFFFFFFF jobs ask for every job; this first call is the size query.
  EXPECT_FALSE(EnumJobsA(h, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumJobsA(h, 0, 0xFFFFFFFF, 1, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  auto *jobs = reinterpret_cast<JOB_INFO_1A *>(buffer.data());
  EXPECT_EQ(jobs[0].JobId, first);
  EXPECT_STREQ(jobs[0].pDocument, "one");
  // The default name starts with a backslash but is not the name set later.
  EXPECT_EQ(jobs[0].pMachineName[0], '\\');
  EXPECT_STRNE(jobs[0].pMachineName, "\\\\REMOTE");
  EXPECT_STREQ(jobs[1].pMachineName, "\\\\REMOTE");
  // Positions count from 1, so the second job stands at 2.
  EXPECT_EQ(jobs[1].Position, 2u);
  ClosePrinter(other);
}

TEST_F(SpoolerAnsiTest, ChangeNotificationFiltersAndCollects) {
  // The clock is switched to virtual mode for the timed waits below and set back to real at the
  // end.
  platform::ClockSetMode(platform::ClockMode::Virtual);
  // Two notifications on the same handle with different filters: one for deleted jobs and one for
  // printer settings.
  HANDLE jobs = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_DELETE_JOB, 0, nullptr);
  HANDLE printer = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
  ASSERT_NE(jobs, INVALID_HANDLE_VALUE);
  ASSERT_NE(printer, INVALID_HANDLE_VALUE);
  // The spooler counts both as open, and the count falls back to 0 once both are closed.
  EXPECT_EQ(platform::SpoolerOpenChangeNotifications(), 2u);
  DOC_INFO_1A doc = {const_cast<LPSTR>("one"), nullptr, const_cast<LPSTR>("RAW")};
  ASSERT_NE(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(WaitForSingleObject(jobs, 100), WAIT_TIMEOUT);  // adding is not deleting
  ASSERT_TRUE(EndDocPrinter(h));
  // Ending the document signals the delete-job notification, while the settings notification stays
  // unsignalled.
  EXPECT_EQ(WaitForSingleObject(jobs, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(printer, 0), WAIT_TIMEOUT);
  DWORD change = 0;
  // FindNext reports which change fired and clears the signal, as the zero wait after it shows.
  ASSERT_TRUE(FindNextPrinterChangeNotification(jobs, &change, nullptr, nullptr));
  EXPECT_EQ(change, DWORD{PRINTER_CHANGE_DELETE_JOB});
  EXPECT_EQ(WaitForSingleObject(jobs, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(FindClosePrinterChangeNotification(jobs));
  // A notification handle that was already closed is refused the second time with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClosePrinterChangeNotification(jobs));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_TRUE(FindClosePrinterChangeNotification(printer));
  // A null printer handle and an empty filter both give INVALID_HANDLE_VALUE and open nothing, as
  // the count of 0 below confirms.
  EXPECT_EQ(FindFirstPrinterChangeNotification(nullptr, PRINTER_CHANGE_DELETE_JOB, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstPrinterChangeNotification(h, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::SpoolerOpenChangeNotifications(), 0u);
  platform::ClockSetMode(platform::ClockMode::Real);
}

}  // namespace
