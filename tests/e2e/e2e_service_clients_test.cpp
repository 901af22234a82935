// What a client process asks of the spooler service besides printing: change notifications
// that it waits on with its own kernel objects, bidi requests answered by the language
// monitor in the service for the client's account, and job control by owner or administrator.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "printersim/printersim.h"
#include "support/job_queue.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char16_t kSchema[] = u"\\Printer.Brelk.Passthrough";
// Only a failure waits this long; every wait below ends on an event.
constexpr DWORD kSafetyMs = 60000;

struct PRINTER {
  HANDLE h = nullptr;
  explicit PRINTER(ACCESS_MASK access = PRINTER_ACCESS_USE) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!OpenPrinterW(kPrinter, &h, &defaults)) h = nullptr;
  }
  ~PRINTER() {
    if (h) ClosePrinter(h);
  }
  // A small raw job; its id.
  DWORD Print(const char16_t *document) const {
    std::u16string name = document, raw = u"RAW";
    DOC_INFO_1W doc{name.data(), nullptr, raw.data()};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    std::vector<BYTE> bytes(1000, 0x20);
    DWORD written = 0;
    if (!job || !WritePrinter(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written) || !EndDocPrinter(h))
      return 0;
    return job;
  }
  std::vector<cardtest::QUEUED_JOB> Jobs() const { return cardtest::QueueOf(h); }
};

class ServiceClients : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    run.SetAccount(true, "boss");
    ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
    platform::SpoolerUseService(run.Socket().c_str());
    station = std::make_unique<cardprint::CCardStation>();
    std::string why;
    ASSERT_TRUE(station->Install(kPrinter, why)) << why;
  }
  void TearDown() override {
    station.reset();
    platform::SpoolerUseService(nullptr);
    platform::SpoolerReset();
    platform::UsbMonReset();
  }
  // The service again, serving this test's account as another one.
  void RestartAs(bool administrator, const char *name) {
    platform::SpoolerUseService(nullptr);
    run.KillService();
    run.SetAccount(administrator, name);
    ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
    platform::SpoolerUseService(run.Socket().c_str());
  }
  static void Pause(bool on) {
    PRINTER admin(PRINTER_ALL_ACCESS);
    ASSERT_NE(admin.h, nullptr);
    ASSERT_TRUE(SetPrinterW(admin.h, 0, nullptr, on ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME));
  }
  // The firmware's serial-number request through the passthrough schema.
  static DWORD AskSerialNumber(HANDLE printer, std::vector<uint8_t> &reply) {
    std::vector<uint8_t> packet = printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0);
    std::u16string schema = kSchema;
    BIDI_REQUEST_CONTAINER request{};
    request.Version = 1;
    request.Count = 1;
    request.aData[0].pSchema = schema.data();
    request.aData[0].data.dwBidiType = BIDI_BLOB;
    request.aData[0].data.u.biData.cbBuf = static_cast<DWORD>(packet.size());
    request.aData[0].data.u.biData.pData = packet.data();
    PBIDI_RESPONSE_CONTAINER response = nullptr;
    DWORD e = SendRecvBidiData(printer, BIDI_ACTION_GET, &request, &response);
    reply.clear();
    if (e == ERROR_SUCCESS) {
      EXPECT_NE(response, nullptr);
      if (!response) return ERROR_INVALID_DATA;
      EXPECT_EQ(response->Count, 1u);
      const BIDI_DATA &d = response->aData[0].data;
      EXPECT_EQ(d.dwBidiType, static_cast<DWORD>(BIDI_BLOB));
      if (response->Count == 1 && d.dwBidiType == BIDI_BLOB && d.u.biData.pData)
        reply.assign(d.u.biData.pData, d.u.biData.pData + d.u.biData.cbBuf);
    }
    if (response) RouterFreeBidiResponseContainer(response);
    return e;
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
};

// The change handle is a kernel object of this process: it waits with an event of its own,
// and is signalled by what the service records.
TEST_F(ServiceClients, ChangesInTheServiceSignalTheClientsHandle) {
  Pause(true);
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  HANDLE change = FindFirstPrinterChangeNotification(user.h, PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_DELETE_JOB, 0,
                                                     nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(platform::SpoolerOpenChangeNotifications(), 1u);
  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(other, nullptr);
  HANDLE both[2] = {other, change};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  const DWORD job = user.Print(u"noticed");
  ASSERT_NE(job, 0u);
  ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, kSafetyMs), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  DWORD what = 0;
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_EQ(what & PRINTER_CHANGE_ADD_JOB, static_cast<DWORD>(PRINTER_CHANGE_ADD_JOB)) << what;
  EXPECT_EQ(what & ~DWORD{PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_DELETE_JOB}, 0u) << what;

  // The process's own event wakes the same wait. The job changes from here to the delete
  // are outside the filter: the next collection holds the delete alone.
  ASSERT_TRUE(SetJobW(user.h, job, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(SetEvent(other));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kSafetyMs), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(ResetEvent(other));

  ASSERT_TRUE(SetJobW(user.h, job, 0, nullptr, JOB_CONTROL_RESUME));
  ASSERT_TRUE(SetJobW(user.h, job, 0, nullptr, JOB_CONTROL_DELETE));
  Pause(false);  // the despool thread removes the deleted job
  ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, kSafetyMs), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_EQ(what, static_cast<DWORD>(PRINTER_CHANGE_DELETE_JOB));
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  EXPECT_EQ(platform::SpoolerOpenChangeNotifications(), 0u);
  CloseHandle(other);
  // The service goes on serving after the feed closed.
  EXPECT_TRUE(user.Jobs().empty());
}

// A feed whose service dies ends: closing it waits for nothing, and the service started
// again gives a feed that works.
TEST_F(ServiceClients, AFeedOutlivesNeitherSideAndComesBackWithTheService) {
  HANDLE change = nullptr;
  {
    PRINTER user;
    ASSERT_NE(user.h, nullptr);
    change = FindFirstPrinterChangeNotification(user.h, PRINTER_CHANGE_JOB, 0, nullptr);
    ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();
  }
  run.KillService();
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  platform::SpoolerUseService(run.Socket().c_str());
  Pause(true);
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  change = FindFirstPrinterChangeNotification(user.h, PRINTER_CHANGE_ADD_JOB, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_NE(user.Print(u"again"), 0u);
  EXPECT_EQ(WaitForSingleObject(change, kSafetyMs), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
}

// A bidi request is answered by the language monitor in the service, with the access of the
// account the client runs as: the passthrough is the administrators'.
TEST_F(ServiceClients, BidiRequestsAreAnsweredForTheCallersAccount) {
  const std::string serial = "VS0012345";
  const std::vector<uint8_t> expected =
      printersim::MakeReplyParts(4, 4, 0, reinterpret_cast<const uint8_t *>(serial.data()), serial.size())[0];
  std::vector<uint8_t> reply;
  {
    PRINTER admin(PRINTER_ALL_ACCESS);
    ASSERT_NE(admin.h, nullptr);
    ASSERT_EQ(AskSerialNumber(admin.h, reply), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(reply, expected);
    // A handle for use only is an ordinary user's handle, even an administrator's.
    PRINTER use;
    EXPECT_EQ(AskSerialNumber(use.h, reply), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  RestartAs(false, "clerk");
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  EXPECT_EQ(AskSerialNumber(user.h, reply), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(reply.empty());
  // A malformed request is refused here and never reaches the service.
  BIDI_REQUEST_CONTAINER bad{};
  bad.Count = 1;
  bad.aData[0].data.dwBidiType = 99;
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  EXPECT_EQ(SendRecvBidiData(user.h, BIDI_ACTION_GET, &bad, &response), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(response, nullptr);
}

// Jobs of several accounts in one queue: each lists them all; an ordinary user controls
// their own and is refused another's, as in-process.
TEST_F(ServiceClients, AnOrdinaryUserControlsOnlyTheirOwnJobs) {
  Pause(true);
  DWORD bossJob = 0;
  {
    PRINTER admin;
    bossJob = admin.Print(u"the boss's");
    ASSERT_NE(bossJob, 0u);
  }
  RestartAs(false, "clerk");
  PRINTER user;
  ASSERT_NE(user.h, nullptr);
  const DWORD clerkJob = user.Print(u"the clerk's");
  ASSERT_NE(clerkJob, 0u);
  const std::vector<cardtest::QUEUED_JOB> jobs = user.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, bossJob);
  EXPECT_EQ(jobs[0].user, u"boss");
  EXPECT_EQ(jobs[1].id, clerkJob);
  EXPECT_EQ(jobs[1].user, u"clerk");
  EXPECT_EQ(jobs[1].document, u"the clerk's");

  struct Case {
    DWORD job, command;
    bool allowed;
  } cases[] = {
      {bossJob, JOB_CONTROL_PAUSE, false},    {bossJob, JOB_CONTROL_RESTART, false},
      {bossJob, JOB_CONTROL_CANCEL, false},   {clerkJob, JOB_CONTROL_PAUSE, true},
      {clerkJob, JOB_CONTROL_RESUME, true},   {clerkJob, JOB_CONTROL_RESTART, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.job << "/" << c.command);
    EXPECT_EQ(SetJobW(user.h, c.job, 0, nullptr, c.command) != FALSE, c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  DWORD needed = 0;
  std::vector<BYTE> info(4096);
  ASSERT_TRUE(GetJobW(user.h, clerkJob, 1, info.data(), static_cast<DWORD>(info.size()), &needed));
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_1W *>(info.data())->Status & JOB_STATUS_PAUSED, 0u);
  ASSERT_TRUE(SetJobW(user.h, clerkJob, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(GetJobW(user.h, clerkJob, 1, info.data(), static_cast<DWORD>(info.size()), &needed));
  EXPECT_NE(reinterpret_cast<const JOB_INFO_1W *>(info.data())->Status & JOB_STATUS_PAUSED, 0u);
  // The boss's job is untouched.
  ASSERT_TRUE(GetJobW(user.h, bossJob, 1, info.data(), static_cast<DWORD>(info.size()), &needed));
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_1W *>(info.data())->Status & (JOB_STATUS_PAUSED | JOB_STATUS_DELETING),
            0u);
}

}  // namespace
