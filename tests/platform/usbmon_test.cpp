#include "platform/usbmon.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winsplp.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "printersim/endpoint_adapter.h"
#include "printersim/printersim.h"
#include "printersim/sim_link.h"
#include "support/temp_dir.h"

namespace {

using platform::UsbMonCall;

constexpr LPCWSTR kPort = u"USB001";

class UsbMonTest : public ::testing::Test {
 public:
  void SetUp() override {
    platform::UsbMonReset();
    platform::UsbMonAttach(kPort, std::make_shared<printersim::CPrinterEndpoint>(printer_));
    mon_ = platform::UsbMonInitialize(nullptr, &monitor_);
    ASSERT_NE(mon_, nullptr);
    ASSERT_EQ(mon_->cbSize, 160u);
    ASSERT_TRUE(mon_->pfnOpenPort(monitor_, const_cast<LPWSTR>(kPort), &port_));
  }
  void TearDown() override {
    if (port_) mon_->pfnClosePort(port_);
    platform::UsbMonReset();
  }

  BOOL StartChannel() {
    DOC_INFO_2W doc{};
    doc.dwMode = DI_CHANNEL;
    return mon_->pfnStartDocPort(port_, nullptr, 0, 2, reinterpret_cast<LPBYTE>(&doc));
  }
  BOOL Control(DWORD id, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, DWORD &got) {
    std::vector<uint8_t> input = in;
    return mon_->pfnGetPrinterDataFromPort(
        port_, id, nullptr, input.empty() ? nullptr : reinterpret_cast<LPWSTR>(input.data()),
        static_cast<DWORD>(input.size()),
        out.empty() ? nullptr : reinterpret_cast<LPWSTR>(out.data()),
        static_cast<DWORD>(out.size()), &got);
  }
  BOOL VendorSet(const std::vector<uint8_t> &packet) {
    std::vector<uint8_t> in(3, 0);
    in.insert(in.end(), packet.begin(), packet.end());
    std::vector<uint8_t> none;
    DWORD got = 0;
    return Control(IOCTL_USBPRINT_VENDOR_SET_COMMAND, in, none, got);
  }
  // Every part of the pending reply, read as a language monitor does: a part that fills
  // 520 bytes is followed by another read.
  std::vector<std::vector<uint8_t>> ReadReply(DWORD cap) {
    std::vector<std::vector<uint8_t>> parts;
    for (;;) {
      std::vector<uint8_t> out(cap);
      DWORD got = 0;
      EXPECT_TRUE(Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0}, out, got));
      if (got == 0) break;
      out.resize(got);
      parts.push_back(out);
      if (got < 520) break;
    }
    return parts;
  }

  printersim::Printer printer_;
  LPMONITOR2 mon_ = nullptr;
  HANDLE monitor_ = nullptr;
  HANDLE port_ = nullptr;
};

TEST_F(UsbMonTest, VendorSetAndGetCarryAStatusCommandAndItsReply) {
  // The same command sent straight to a twin printer gives the reference reply.
  printersim::Printer twin;
  for (printersim::Printer *p : {&printer_, &twin}) p->state().cardCount = 17;
  const std::vector<uint8_t> packet = printersim::MakeCommandPacket(50, 4, 1, 1, nullptr, 0);
  ASSERT_TRUE(twin.VendorSet(packet.data(), packet.size()));
  std::vector<std::vector<uint8_t>> expected;
  for (;;) {
    std::vector<uint8_t> part(520);
    size_t n = twin.VendorGet(part.data(), part.size());
    if (n == 0) break;
    part.resize(n);
    expected.push_back(part);
    if (n < 520) break;
  }
  ASSERT_FALSE(expected.empty());

  ASSERT_TRUE(StartChannel());
  ASSERT_TRUE(VendorSet(packet));
  EXPECT_EQ(ReadReply(4096), expected);  // at most one 520-byte part per read
  ASSERT_FALSE(printer_.events().empty());
  EXPECT_EQ(printer_.events().back().kind, printersim::EventKind::Command);
  EXPECT_STREQ(printer_.events().back().name, "GET_STATUS");
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
  EXPECT_EQ(platform::UsbMonCallCount(kPort, UsbMonCall::VendorSet), 1u);
  EXPECT_EQ(platform::UsbMonCallCount(kPort, UsbMonCall::GetPrinterDataFromPort),
            1u + platform::UsbMonCallCount(kPort, UsbMonCall::VendorGet));
}

TEST_F(UsbMonTest, LongReplyComesInPartsOfAtMost520Bytes) {
  printer_.state().serialNumber = std::string(1200, 'S');
  ASSERT_TRUE(StartChannel());
  ASSERT_TRUE(VendorSet(printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0)));  // serial number
  auto parts = ReadReply(1000);
  ASSERT_GE(parts.size(), 3u);
  for (size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_EQ(parts[i].size(), 520u);
  EXPECT_LT(parts.back().size(), 520u);
}

TEST_F(UsbMonTest, PartialWritesDeliverEveryByteInOrder) {
  platform::UsbMonSetWriteLimit(kPort, 100);
  DOC_INFO_1W doc{};
  ASSERT_TRUE(mon_->pfnStartDocPort(port_, const_cast<LPWSTR>(u"Card"), 7, 1,
                                    reinterpret_cast<LPBYTE>(&doc)));
  std::vector<uint8_t> data(1234);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  size_t offset = 0;
  int calls = 0;
  while (offset < data.size()) {
    DWORD written = 0;
    ASSERT_TRUE(mon_->pfnWritePort(port_, data.data() + offset,
                                   static_cast<DWORD>(data.size() - offset), &written));
    ASSERT_LE(written, 100u);
    ASSERT_GT(written, 0u);
    offset += written;
    ++calls;
  }
  EXPECT_EQ(calls, 13);
  std::vector<uint8_t> taken;
  EXPECT_TRUE(printer_.ReceivedBytes(taken));
  EXPECT_EQ(taken, data);
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
}

TEST_F(UsbMonTest, FailureSwitchesFailTheNamedCallThenLetItThrough) {
  struct Case {
    UsbMonCall call;
    DWORD error;
  };
  const Case cases[] = {
      {UsbMonCall::StartDocPort, ERROR_DEVICE_NOT_CONNECTED},
      {UsbMonCall::WritePort, ERROR_GEN_FAILURE},
      {UsbMonCall::VendorSet, ERROR_GEN_FAILURE},
      {UsbMonCall::VendorGet, ERROR_BUSY},
      {UsbMonCall::GetPrinterDataFromPort, ERROR_NOT_SUPPORTED},
      {UsbMonCall::EndDocPort, ERROR_GEN_FAILURE},
  };
  const std::vector<uint8_t> packet = printersim::MakeCommandPacket(50, 4, 1, 1, nullptr, 0);
  uint8_t byte = 0x5A;
  auto run = [&](UsbMonCall call) -> BOOL {
    DWORD n = 0;
    std::vector<uint8_t> out(520);
    switch (call) {
      case UsbMonCall::StartDocPort:
        return StartChannel();
      case UsbMonCall::WritePort:
        return mon_->pfnWritePort(port_, &byte, 1, &n);
      case UsbMonCall::VendorSet:
      case UsbMonCall::GetPrinterDataFromPort:
        return VendorSet(packet);
      case UsbMonCall::VendorGet:
        return Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0}, out, n);
      case UsbMonCall::EndDocPort:
        return mon_->pfnEndDocPort(port_);
      default:
        return FALSE;
    }
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    if (c.call != UsbMonCall::StartDocPort) {
      ASSERT_TRUE(StartChannel());
    }
    uint32_t before = platform::UsbMonCallCount(kPort, c.call);
    platform::UsbMonFailCall(kPort, c.call, c.error, 1);
    SetLastError(0);
    EXPECT_FALSE(run(c.call));
    EXPECT_EQ(GetLastError(), c.error);
    if (c.call == UsbMonCall::EndDocPort) {
      EXPECT_TRUE(StartChannel()) << "a failed end still ended the document";
    }
    EXPECT_TRUE(run(c.call));
    EXPECT_EQ(platform::UsbMonCallCount(kPort, c.call), before + 2);
    if (c.call != UsbMonCall::EndDocPort) {
      EXPECT_TRUE(mon_->pfnEndDocPort(port_));
    }
  }
}

TEST_F(UsbMonTest, ErrorsFollowTheWin32Contract) {
  DWORD n = 0;
  uint8_t byte = 0;
  std::vector<uint8_t> out(520), none;
  // Outside a document the device is not open.
  EXPECT_FALSE(mon_->pfnWritePort(port_, &byte, 1, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0}, out, n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(mon_->pfnEndDocPort(port_));

  ASSERT_TRUE(StartChannel());
  EXPECT_FALSE(StartChannel());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(mon_->pfnGetPrinterDataFromPort(port_, 0, const_cast<LPWSTR>(u"Status"), nullptr, 0,
                                               nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(Control(0x220040, {0, 0, 0}, out, n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_FALSE(Control(IOCTL_USBPRINT_VENDOR_SET_COMMAND, {0, 0}, none, n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::vector<uint8_t> small(8);
  EXPECT_FALSE(Control(IOCTL_PAR_QUERY_DEVICE_ID, {}, small, n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(Control(IOCTL_PAR_QUERY_DEVICE_ID, {}, out, n));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data())), printer_.DeviceId());
  EXPECT_EQ(n, printer_.DeviceId().size() + 1);
  // Nothing pending: a vendor get succeeds with no bytes.
  ASSERT_TRUE(Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0}, out, n));
  EXPECT_EQ(n, 0u);
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  EXPECT_EQ(mon_->pfnSendRecvBidiDataFromPort(port_, 0, BIDI_ACTION_GET, nullptr, &response),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(response, nullptr);

  // A gone printer fails every transfer.
  printer_.state().faults.disconnected = true;
  EXPECT_FALSE(mon_->pfnWritePort(port_, &byte, 1, &n));
  EXPECT_FALSE(Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0}, out, n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  printer_.state().faults.disconnected = false;

  // A closed or forged handle fails cleanly; unknown ports do not open, names fold case.
  HANDLE other = nullptr;
  ASSERT_TRUE(mon_->pfnOpenPort(monitor_, const_cast<LPWSTR>(u"usb001"), &other));
  ASSERT_TRUE(mon_->pfnClosePort(other));
  HANDLE forged = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4321));
  for (HANDLE bad : {other, forged}) {
    EXPECT_FALSE(mon_->pfnStartDocPort(bad, nullptr, 0, 1, &byte));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(mon_->pfnClosePort(bad));
  }
  EXPECT_FALSE(mon_->pfnOpenPort(monitor_, const_cast<LPWSTR>(u"USB002"), &other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
}

TEST_F(UsbMonTest, CallHookRunsBeforeTheRoutine) {
  std::vector<UsbMonCall> seen;
  platform::UsbMonSetCallHook(kPort, [&](UsbMonCall call) {
    seen.push_back(call);
    // The hook may change the printer: this write then fails.
    if (call == UsbMonCall::WritePort)
      printer_.Update([](printersim::State &s) { s.faults.writeFail = true; });
  });
  ASSERT_TRUE(StartChannel());
  uint8_t byte = 1;
  DWORD n = 0;
  EXPECT_FALSE(mon_->pfnWritePort(port_, &byte, 1, &n));
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
  platform::UsbMonSetCallHook(kPort, nullptr);
  EXPECT_EQ(seen, (std::vector<UsbMonCall>{UsbMonCall::StartDocPort, UsbMonCall::WritePort,
                                           UsbMonCall::EndDocPort}));
}

// Bulk data and device controls from several threads at once: every byte still arrives
// in order, and nothing crashes (the sanitizer builds watch the rest).
TEST_F(UsbMonTest, ConcurrentWritesAndDeviceControlsAreSafe) {
  ASSERT_TRUE(StartChannel());
  platform::UsbMonSetWriteLimit(kPort, 64);
  struct Shared {
    UsbMonTest *test;
    std::vector<uint8_t> data;
  } shared{this, std::vector<uint8_t>(4096)};
  for (size_t i = 0; i < shared.data.size(); ++i) shared.data[i] = static_cast<uint8_t>(i);
  auto writer = [](LPVOID p) -> DWORD {
    auto *s = static_cast<Shared *>(p);
    size_t offset = 0;
    while (offset < s->data.size()) {
      DWORD n = 0;
      if (!s->test->mon_->pfnWritePort(s->test->port_, s->data.data() + offset,
                                       static_cast<DWORD>(s->data.size() - offset), &n))
        return 1;
      offset += n;
    }
    return 0;
  };
  auto controller = [](LPVOID p) -> DWORD {
    auto *s = static_cast<Shared *>(p);
    const std::vector<uint8_t> packet = printersim::MakeCommandPacket(50, 4, 1, 1, nullptr, 0);
    for (int i = 0; i < 50; ++i) {
      if (!s->test->VendorSet(packet)) return 1;
      std::vector<uint8_t> out(520);
      DWORD got = 0;
      if (!s->test->Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0}, out, got)) return 1;
    }
    return 0;
  };
  HANDLE threads[4];
  threads[0] = CreateThread(nullptr, 0, writer, &shared, 0, nullptr);
  for (int i = 1; i < 4; ++i)
    threads[i] = CreateThread(nullptr, 0, controller, &shared, 0, nullptr);
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE t : threads) {
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
  EXPECT_EQ(printer_.EventsSnapshot().size(), 150u + 4096 / 64);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(printer_.ReceivedBytes(bytes));
  EXPECT_EQ(bytes, shared.data);
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
}

// A device that answers every write but takes none of its bytes: the write fails once the
// port's time-out has passed without a byte taken, and nothing more of that document goes
// to the device; the next document is written as ever.
TEST_F(UsbMonTest, ADeviceThatTakesNothingFailsTheWriteAtThePortsTimeOut) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  printer_.Update([](printersim::State &s) { s.faults.writeLimit = 0; });
  DOC_INFO_1W doc{};
  auto start = [&] {
    return mon_->pfnStartDocPort(port_, const_cast<LPWSTR>(u"Card"), 7, 1, reinterpret_cast<LPBYTE>(&doc));
  };
  std::vector<uint8_t> data(300, 0x42);
  DWORD written = 0;
  auto write = [&] { return mon_->pfnWritePort(port_, data.data(), static_cast<DWORD>(data.size()), &written); };
  ASSERT_TRUE(start());
  const uint64_t before = platform::ClockNowMs();
  EXPECT_FALSE(write());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(platform::ClockNowMs() - before, uint64_t{platform::kUsbMonWriteTimeoutMs});
  EXPECT_EQ(written, 0u);
  // The printer takes bytes again, but not the rest of a document it was offered in vain.
  printer_.Update([](printersim::State &s) { s.faults.writeLimit = SIZE_MAX; });
  const size_t offered = printer_.events().size();
  EXPECT_FALSE(write());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(printer_.events().size(), offered);
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
  ASSERT_TRUE(start());
  EXPECT_TRUE(write());
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(mon_->pfnEndDocPort(port_));
  std::vector<uint8_t> received;
  EXPECT_TRUE(printer_.ReceivedBytes(received));
  EXPECT_EQ(received, data);
  platform::ClockSetMode(platform::ClockMode::Real);
}

}  // namespace

namespace {

// The printer as a process, served from a thread of the test on a socket of its own; it can
// go and come back on the same socket.
class LinkedPrinter {
 public:
  explicit LinkedPrinter(std::string socket) : socket_(std::move(socket)) {
    std::string why;
    EXPECT_TRUE(server_.Listen(socket_, why)) << why;
    serving_ = std::thread([this] { server_.Run(); });
  }
  ~LinkedPrinter() {
    server_.Stop();
    serving_.join();
  }
  // The printer takes no byte (and holds every write unanswered) while stalled.
  bool Stall(bool on) {
    printersim::LinkClient control(socket_);
    std::vector<uint8_t> fault{'s', 't', 'a', 'l', 'l', 'e', 'd', static_cast<uint8_t>(on ? 1 : 0)}, answer;
    return control.Call(printersim::LinkOp::Fault, fault, answer);
  }
  // Until it holds a write unanswered (false: not within a safety limit).
  bool AwaitHeldWrite() {
    printersim::LinkClient control(socket_);
    std::vector<uint8_t> body, answer;
    printersim::PutU32(body, 1);
    printersim::PutU32(body, 60000);
    return control.Call(printersim::LinkOp::HeldWrites, body, answer);
  }
  // The count of job bytes it took (the head of a Received answer for none of them).
  uint64_t Bytes() {
    printersim::LinkClient control(socket_);
    std::vector<uint8_t> answer;
    if (!control.Call(printersim::LinkOp::Received, std::vector<uint8_t>(12, 0), answer) || answer.size() < 8)
      return UINT64_MAX;
    uint64_t total = 0;
    for (int i = 0; i < 8; i++) total |= static_cast<uint64_t>(answer[static_cast<size_t>(i)]) << (8 * i);
    return total;
  }

 private:
  std::string socket_;
  printersim::LinkServer server_{std::make_shared<printersim::Printer>()};
  std::thread serving_;
};

// A port on the printer as a process, with one document's bytes to write.
class UsbMonLink : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UsbMonReset();
    platform::UsbMonAttach(kPort, std::make_shared<printersim::CLinkEndpoint>(socket));
    mon = platform::UsbMonInitialize(nullptr, &monitor);
    ASSERT_TRUE(mon->pfnOpenPort(monitor, const_cast<LPWSTR>(kPort), &port));
  }
  void TearDown() override {
    if (port) {
      EXPECT_TRUE(mon->pfnClosePort(port));
    }
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  BOOL Start() {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
    return mon->pfnStartDocPort(port, const_cast<LPWSTR>(u"Card"), 1, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  BOOL Write() { return mon->pfnWritePort(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written); }

  cardtest::CTempDir dir{"card-usblink"};
  const std::string socket = dir.Path() + "/printer.sock";
  HANDLE monitor = nullptr, port = nullptr;
  LPMONITOR2 mon = nullptr;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1000, 0x5A);
  DWORD written = 0;
};

// A printer that accepts the link and never answers a write: the port gives the write up
// at its time-out and cuts the link, so the printer takes nothing of it, even once it moves
// again; the next document reaches it whole.
TEST_F(UsbMonLink, AWriteThePrinterNeverAnswersFailsAtThePortsTimeOutAndLeavesNothing) {
  platform::ClockSetMode(platform::ClockMode::Scaled, 1000.0);
  LinkedPrinter printer(socket);
  ASSERT_TRUE(printer.Stall(true));
  ASSERT_TRUE(Start());
  const uint64_t before = platform::ClockNowMs();
  EXPECT_FALSE(Write());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(platform::ClockNowMs() - before, uint64_t{platform::kUsbMonWriteTimeoutMs});
  ASSERT_TRUE(printer.Stall(false));
  EXPECT_FALSE(Write()) << "the rest of the given-up document reached the printer";
  EXPECT_TRUE(mon->pfnEndDocPort(port));
  EXPECT_EQ(printer.Bytes(), 0u);
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Write());
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(mon->pfnEndDocPort(port));
  EXPECT_EQ(printer.Bytes(), bytes.size());
}

// A printer lost in the middle of a document gets nothing more of it when it is back, not
// even through the same port handle; the next document reaches it from its own first byte.
TEST_F(UsbMonLink, ADocumentWhoseLinkBrokeReachesNoPrinterAgain) {
  {
    LinkedPrinter first(socket);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write());
    EXPECT_EQ(first.Bytes(), bytes.size());
  }
  EXPECT_FALSE(Write());
  LinkedPrinter back(socket);
  EXPECT_FALSE(Write()) << "the rest of the broken document reached the printer that is back";
  EXPECT_EQ(back.Bytes(), 0u);
  EXPECT_TRUE(mon->pfnEndDocPort(port));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Write());
  EXPECT_TRUE(mon->pfnEndDocPort(port));
  EXPECT_EQ(back.Bytes(), bytes.size());
}

// A peer on the printer's socket that takes every connection and then never reads nor
// answers anything.
class MutePeer {
 public:
  explicit MutePeer(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(listen(listen_, 16), 0);
    taking_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) taken_.push_back(fd);
      }
    });
  }
  ~MutePeer() {
    stop_ = true;
    taking_.join();
    for (int fd : taken_) close(fd);
    close(listen_);
  }

 private:
  int listen_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<int> taken_;  // the taking thread's alone until it ended
  std::thread taking_;
};

// A peer that accepts the link and never reads nor answers: a job's document gives up its
// start after the port's time-out, a channel for value requests gives up within a control
// transfer's time, and the next channel at once, so a value read through it fails as it
// does on a silent printer.
TEST_F(UsbMonLink, APeerThatNeverReadsNorAnswersFailsEachStartWithinItsTime) {
  platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
  MutePeer peer(socket);
  uint64_t before = platform::ClockNowMs();
  EXPECT_FALSE(Start());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(platform::ClockNowMs() - before, uint64_t{platform::kUsbMonWriteTimeoutMs});
  DOC_INFO_2W channel{};
  channel.dwMode = DI_CHANNEL;
  const auto openChannel = [&] {
    return mon->pfnStartDocPort(port, const_cast<LPWSTR>(u"Card"), 0, 2, reinterpret_cast<LPBYTE>(&channel));
  };
  before = platform::ClockNowMs();
  EXPECT_FALSE(openChannel());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  const uint64_t first = platform::ClockNowMs() - before;
  EXPECT_LT(first, uint64_t{platform::kUsbMonWriteTimeoutMs});
  // The printer still owes the first channel its answer: the next one does not wait again.
  before = platform::ClockNowMs();
  EXPECT_FALSE(openChannel());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_LT(platform::ClockNowMs() - before, first / 2);
}

// Inside a document: a device control behind a write that the printer holds unanswered gives
// up within a control transfer's time instead of the write's, and once the printer takes
// the write the link serves on.
TEST_F(UsbMonLink, AControlThePrinterDoesNotAnswerGivesUpWithinItsTimeAndTheLinkServesOn) {
  platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
  LinkedPrinter printer(socket);
  ASSERT_TRUE(Start());
  const auto deviceId = [this] {
    BYTE id[520];
    DWORD got = 0;
    return mon->pfnGetPrinterDataFromPort(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                          reinterpret_cast<LPWSTR>(id), sizeof id, &got) &&
           got > 0;
  };
  ASSERT_TRUE(deviceId());
  // A write the stalled printer holds keeps the link: the control behind it gives up.
  ASSERT_TRUE(printer.Stall(true));
  std::thread writing([this] { EXPECT_TRUE(Write()); });
  const bool held = printer.AwaitHeldWrite();
  const uint64_t before = platform::ClockNowMs();
  EXPECT_FALSE(deviceId());
  EXPECT_LT(platform::ClockNowMs() - before, uint64_t{platform::kUsbMonWriteTimeoutMs});
  EXPECT_TRUE(printer.Stall(false));
  writing.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(deviceId());
  EXPECT_TRUE(mon->pfnEndDocPort(port));
}

// The port monitor told that its process stops: a write that waits for a printer that takes
// nothing gives up at once, and says it was cut short rather than timed out.
TEST_F(UsbMonLink, AStopCutsAWaitingWriteAtOnce) {
  platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
  LinkedPrinter printer(socket);
  ASSERT_TRUE(printer.Stall(true));
  ASSERT_TRUE(Start());
  DWORD error = 0;
  std::thread writing([&] {
    EXPECT_FALSE(Write());
    error = GetLastError();
  });
  EXPECT_TRUE(printer.AwaitHeldWrite());
  const uint64_t stopped = platform::ClockNowMs();
  platform::UsbMonStop();
  writing.join();
  EXPECT_LT(platform::ClockNowMs() - stopped, uint64_t{platform::kUsbMonWriteTimeoutMs});
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(mon->pfnEndDocPort(port));
  EXPECT_TRUE(printer.Stall(false));
}

}  // namespace
