// The language monitor's MONITOR2 routines called directly, over the USB port monitor.
#include <atomic>
#include <memory>

#include "lm_port.h"
#include "port_fixture.h"

using lmport::PortTest;

namespace {

constexpr char16_t kDirectPort[] = u"USB002";

class MonitorTest : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    platform::UsbMonAttach(kDirectPort, std::make_shared<printersim::CPrinterEndpoint>(printer));
    lm = InitializePrintMonitor2(&init, &lmHandle);
    ASSERT_NE(lm, nullptr);
    usb = platform::UsbMonInitialize(nullptr, &usbHandle);
    ASSERT_NE(usb, nullptr);
  }
  void TearDown() override {
    for (HANDLE port : open) lm->pfnClosePort(port);
    PortTest::TearDown();
  }

  HANDLE Open(const char16_t *name, LPMONITOR2 below = nullptr) {
    HANDLE port = nullptr;
    std::u16string n(name), p(lmport::kPrinter);
    if (!lm->pfnOpenPortEx(lmHandle, usbHandle, n.data(), p.data(), &port, below ? below : usb)) return nullptr;
    open.push_back(port);
    return port;
  }
  BOOL StartJob(HANDLE port) {
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
    std::u16string p(lmport::kPrinter);
    return lm->pfnStartDocPort(port, p.data(), 0, 1, reinterpret_cast<LPBYTE>(&info));
  }
  BOOL StartChannel(HANDLE port) {
    DOC_INFO_2W info = {};
    info.dwMode = DI_CHANNEL;
    return lm->pfnStartDocPort(port, nullptr, 0, 2, reinterpret_cast<LPBYTE>(&info));
  }

  MONITORINIT init = {sizeof(MONITORINIT), nullptr, nullptr, nullptr, TRUE, nullptr};
  HANDLE lmHandle = nullptr, usbHandle = nullptr;
  LPMONITOR2 lm = nullptr, usb = nullptr;
  std::vector<HANDLE> open;
};

TEST_F(MonitorTest, TableHasTheNineRoutines) {
  EXPECT_EQ(lm->cbSize, sizeof(MONITOR2));
  EXPECT_EQ(lmHandle, static_cast<HANDLE>(&init));
  EXPECT_NE(lm->pfnOpenPortEx, nullptr);
  EXPECT_NE(lm->pfnSendRecvBidiDataFromPort, nullptr);
  EXPECT_EQ(lm->pfnOpenPort, nullptr);
  EXPECT_EQ(lm->pfnEnumPorts, nullptr);
  EXPECT_EQ(lm->pfnXcvOpenPort, nullptr);
}

TEST_F(MonitorTest, SecondOpenInOtherCaseIsBusy) {
  ASSERT_NE(Open(kDirectPort), nullptr);
  EXPECT_EQ(Open(u"usb002"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
}

TEST_F(MonitorTest, PortMonitorWithoutReadPortIsRefused) {
  MONITOR2 below = *usb;
  below.pfnReadPort = nullptr;
  EXPECT_EQ(Open(kDirectPort, &below), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(MonitorTest, ValueRequestErrorsAndShortBuffer) {
  printer->Update([](printersim::State &s) { s.serialNumber = "VS0012345"; });
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  char out[10];
  memset(out, 0x55, sizeof(out));
  DWORD needed = 0;
  std::u16string name = u"SerialNumber";
  // "VS0012345" and its zero need 10 bytes; 9 are offered.
  EXPECT_TRUE(lm->pfnGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 9, &needed));
  EXPECT_EQ(needed, 10u);
  EXPECT_EQ(out[0], 0x55);
  EXPECT_TRUE(lm->pfnGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 10, &needed));
  EXPECT_STREQ(out, "VS0012345");
  for (const char16_t *bad : {u"DeviceError", u"GetPots"}) {
    std::u16string b(bad);
    EXPECT_FALSE(lm->pfnGetPrinterDataFromPort(port, 0, b.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 10, &needed));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  }
}

TEST_F(MonitorTest, SecondDocumentWaitsForTheSlotThenFails) {
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(StartJob(port));
  uint64_t start = platform::ClockNowMs();
  EXPECT_FALSE(StartJob(port));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
  EXPECT_GE(platform::ClockNowMs() - start, 5000u);
  // A channel does not wait, and finds the document open.
  start = platform::ClockNowMs();
  EXPECT_FALSE(StartChannel(port));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
  EXPECT_LT(platform::ClockNowMs() - start, 5000u);
  // Those refusals gave the start/end lock back: the document ends and a new one starts
  // at once.
  EXPECT_TRUE(lm->pfnEndDocPort(port));
  start = platform::ClockNowMs();
  EXPECT_TRUE(StartJob(port));
  EXPECT_LT(platform::ClockNowMs() - start, 5000u);
  EXPECT_TRUE(lm->pfnEndDocPort(port));
}

TEST_F(MonitorTest, FailedPortEndDocLeavesThePortUsable) {
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(StartJob(port));
  platform::UsbMonFailCall(kDirectPort, platform::UsbMonCall::EndDocPort, ERROR_GEN_FAILURE, 1);
  EXPECT_FALSE(lm->pfnEndDocPort(port));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_GEN_FAILURE);
  uint64_t start = platform::ClockNowMs();
  EXPECT_TRUE(StartJob(port));
  EXPECT_LT(platform::ClockNowMs() - start, 5000u);
  EXPECT_TRUE(lm->pfnEndDocPort(port));
}

TEST_F(MonitorTest, ClosePortWithOpenDocumentThenEndDoc) {
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(StartJob(port));
  open.clear();
  EXPECT_TRUE(lm->pfnClosePort(port));
  // The record outlives the close until the document ends; the monitor is gone.
  lm->pfnEndDocPort(port);
  // The name is free again.
  EXPECT_NE(Open(kDirectPort), nullptr);
}

TEST_F(MonitorTest, ChannelRequestOpensAndClosesAroundExchange) {
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  uint32_t starts = platform::UsbMonCallCount(kDirectPort, platform::UsbMonCall::StartDocPort);
  char out[64];
  DWORD needed = 0;
  std::u16string name = u"CardCount";
  ASSERT_TRUE(lm->pfnGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 64, &needed));
  EXPECT_EQ(platform::UsbMonCallCount(kDirectPort, platform::UsbMonCall::StartDocPort), starts + 1);
  // Inside a document the request runs in it.
  ASSERT_TRUE(StartJob(port));
  starts = platform::UsbMonCallCount(kDirectPort, platform::UsbMonCall::StartDocPort);
  ASSERT_TRUE(lm->pfnGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 64, &needed));
  EXPECT_EQ(platform::UsbMonCallCount(kDirectPort, platform::UsbMonCall::StartDocPort), starts);
  EXPECT_TRUE(lm->pfnEndDocPort(port));
}

struct REQUEST {
  BOOL ok = FALSE;
  DWORD error = 0;
  char out[64] = {};
};

REQUEST ReadSerialNumber(LPMONITOR2 lm, HANDLE port) {
  REQUEST r;
  std::u16string name = u"SerialNumber";
  DWORD needed = 0;
  r.ok = lm->pfnGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(r.out),
                                       sizeof(r.out), &needed);
  r.error = r.ok ? ERROR_SUCCESS : GetLastError();
  return r;
}

// On a thread of the platform: returns once every other thread of the platform waits
// (nothing else can run then, and this wait times out on the virtual clock).
void UntilTheOthersWait() {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 1000);
  CloseHandle(never);
}

// A request that comes while a document ends waits for the port and is answered after it,
// instead of failing because the port had no document open and no free slot at that moment.
TEST_F(MonitorTest, ARequestWhileADocumentEndsIsAnsweredAfterIt) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(StartJob(port));
  REQUEST r;
  std::unique_ptr<lmport::CPlatformThread> request;
  platform::UsbMonSetCallHook(kDirectPort, [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::EndDocPort || request) return;
    request = std::make_unique<lmport::CPlatformThread>([&] { r = ReadSerialNumber(lm, port); });
    UntilTheOthersWait();  // the request waits for the port that the document's end holds
  });
  BOOL ended = FALSE;
  lmport::CPlatformThread([&] { ended = lm->pfnEndDocPort(port); }).Join();
  platform::UsbMonSetCallHook(kDirectPort, nullptr);
  EXPECT_TRUE(ended);
  ASSERT_TRUE(request && request->Started());
  request->Join();
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_STREQ(r.out, "VS0012345");
}

// A document ends only after the exchange that runs inside it: the request that found the
// job's document open gets its answer, although the job ends in the middle of it.
TEST_F(MonitorTest, ADocumentEndsOnlyAfterTheExchangeRunningInsideIt) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(StartJob(port));
  HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr), ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> armed{true};
  platform::UsbMonSetCallHook(kDirectPort, [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::GetPrinterDataFromPort || !armed.exchange(false)) return;
    SetEvent(inside);
    // Until the document has ended, or long after its end would have come.
    WaitForSingleObject(ended, 20000);
  });
  REQUEST r;
  lmport::CPlatformThread request([&] { r = ReadSerialNumber(lm, port); });
  BOOL endedWell = FALSE;
  lmport::CPlatformThread([&] {
    WaitForSingleObject(inside, INFINITE);
    endedWell = lm->pfnEndDocPort(port);
    SetEvent(ended);
  }).Join();
  request.Join();
  platform::UsbMonSetCallHook(kDirectPort, nullptr);
  CloseHandle(inside);
  CloseHandle(ended);
  EXPECT_TRUE(endedWell);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_STREQ(r.out, "VS0012345");
}

// A port whose document neither opens nor ends for as long as the mutex may be waited for
// makes the request fail with ERROR_BUSY.
TEST_F(MonitorTest, APortTakenForTheMutexWaitIsBusy) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  HANDLE port = Open(kDirectPort);
  ASSERT_NE(port, nullptr);
  // A document is starting: it has the port's slot, but is not open yet.
  HANDLE slot = static_cast<vorenlm::LM_PORT *>(port)->hJobSlot;
  ASSERT_EQ(WaitForSingleObject(slot, 0), WAIT_OBJECT_0);
  const uint64_t start = platform::ClockNowMs();
  REQUEST r = ReadSerialNumber(lm, port);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, DWORD(ERROR_BUSY));
  EXPECT_GE(platform::ClockNowMs() - start, 5000u);
  SetEvent(slot);
  r = ReadSerialNumber(lm, port);
  EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(MonitorTest, InvalidHandlesAreRefused) {
  LONG fake[64] = {};
  HANDLE bad = fake;
  DWORD n = 0;
  EXPECT_FALSE(lm->pfnWritePort(bad, nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(lm->pfnEndDocPort(bad));
  EXPECT_FALSE(lm->pfnClosePort(bad));
  EXPECT_EQ(lm->pfnSendRecvBidiDataFromPort(bad, 0, u"Get", nullptr, nullptr), (DWORD)ERROR_INVALID_PARAMETER);
}

}  // namespace
