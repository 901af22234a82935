// The service as a process against clients that speak its socket themselves and do not
// play fair: announcing messages they never send, holding many connections, taking every
// descriptor the service has. The service holds only what it was sent, ends a message that
// stops coming, and goes on serving the connections it has.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>

#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spool_service.h"
#include "spooler_wire.h"
#include "support/process_stats.h"
#include "support/service_run.h"

using namespace platform::spool;
using cardtest::CpuTicks;
using cardtest::OpenDescriptors;
using cardtest::StatusKiB;

namespace {

// How long a test waits for what must come, on its (scaled) clock; only a fault uses it up.
constexpr uint32_t kSafetyMs = 12000000;  // a minute of the wall at the tests' scale
constexpr int64_t kNoAnswer = -1;

// Whether `fd` becomes readable (or ends) before the safety limit.
bool Readable(int fd, uint64_t deadline) {
  for (;;) {
    const uint64_t now = platform::ClockNowMs();
    if (now >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(std::max<uint64_t>(platform::ClockToWallMs(deadline - now), 1)));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// One connection, spoken to on the wire itself.
class CRawClient {
 public:
  explicit CRawClient(const std::string &path) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) Close();
  }
  CRawClient(const CRawClient &) = delete;
  CRawClient &operator=(const CRawClient &) = delete;
  ~CRawClient() { Close(); }
  int Fd() const { return m_fd; }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  // The first word of the service's next message: its greeting or an answer's error.
  int64_t Word() {
    if (m_fd < 0 || !Readable(m_fd, platform::ClockNowMs() + kSafetyMs)) return kNoAnswer;
    std::vector<uint8_t> message;
    if (!WireReceive(m_fd, message)) return kNoAnswer;
    CWireReader r(message);
    uint32_t word = 0;
    return r.U32(word) ? word : kNoAnswer;
  }
  bool Send(const std::vector<uint8_t> &bytes) {
    return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Until the service has read everything sent on this connection.
  bool Taken(uint64_t deadline) {
    for (;;) {
      int unread = 0;
      if (ioctl(m_fd, SIOCOUTQ, &unread) != 0) return false;
      if (unread == 0) return true;
      if (platform::ClockNowMs() >= deadline) return false;
      platform::ClockSleep(20);
    }
  }
  // Whether the service ended this connection before the safety limit.
  bool Ended(uint64_t deadline) {
    uint8_t b;
    return Readable(m_fd, deadline) && recv(m_fd, &b, 1, MSG_DONTWAIT) == 0;
  }
  // A request the service answers for anyone it serves.
  int64_t ListPrinters() {
    CWireWriter w;
    w.U16(static_cast<uint16_t>(SPOOL_OP::ListPrinters));
    return m_fd >= 0 && WireSend(m_fd, w.Data()) ? Word() : kNoAnswer;
  }

 private:
  int m_fd = -1;
};

class ServiceConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  }
  void TearDown() override {
    platform::SpoolerUseService(nullptr);
    platform::SpoolerReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  std::unique_ptr<CRawClient> Greeted() {
    auto c = std::make_unique<CRawClient>(run.Socket());
    return c->Word() == ERROR_SUCCESS ? std::move(c) : nullptr;
  }

  cardtest::CServiceRun run;
};

// Forty connections each announce the largest message and send one byte of it: the service
// grows nothing beyond what came. Their messages stop coming, and each connection ends;
// one that began no message is not ended, and is served.
TEST_F(ServiceConnections, MessagesAnnouncedButNotSentHoldNoMemoryAndEndTheirConnections) {
  const pid_t service = run.ServicePid();
  const long before = StatusKiB(service, "VmRSS");
  ASSERT_GT(before, 0);
  std::unique_ptr<CRawClient> idle = Greeted();
  ASSERT_NE(idle, nullptr);
  std::vector<std::unique_ptr<CRawClient>> stalled;
  const uint32_t largest = static_cast<uint32_t>(kWireMaxMessage);
  const std::vector<uint8_t> announce = {static_cast<uint8_t>(largest), static_cast<uint8_t>(largest >> 8),
                                         static_cast<uint8_t>(largest >> 16), static_cast<uint8_t>(largest >> 24),
                                         static_cast<uint8_t>(SPOOL_OP::WriteJob)};
  for (int i = 0; i < 40; ++i) {
    stalled.push_back(Greeted());
    ASSERT_NE(stalled.back(), nullptr) << "connection " << i;
    ASSERT_TRUE(stalled.back()->Send(announce));
  }
  // The byte after the length is read into the message's buffer, which exists by then.
  const uint64_t deadline = platform::ClockNowMs() + kSafetyMs;
  for (auto &c : stalled) ASSERT_TRUE(c->Taken(deadline));
  const long during = StatusKiB(service, "VmRSS");
  EXPECT_LT(during, 100 * 1024) << "from " << before << " KiB";

  size_t ended = 0;
  for (auto &c : stalled) ended += c->Ended(deadline) ? 1 : 0;
  EXPECT_EQ(ended, stalled.size());
  EXPECT_EQ(idle->ListPrinters(), ERROR_SUCCESS);
}

// An account holds at most 256 connections; a further one is refused with its own error,
// which the client's call reports, and once a connection ends a new one is served.
TEST_F(ServiceConnections, AnAccountsConnectionsAreBounded) {
  std::vector<std::unique_ptr<CRawClient>> held;
  for (int i = 0; i < CSpoolService::kMaxAccountConnections; ++i) {
    held.push_back(Greeted());
    ASSERT_NE(held.back(), nullptr) << "connection " << i;
  }
  CRawClient further(run.Socket());
  EXPECT_EQ(further.Word(), ERROR_NOT_ENOUGH_QUOTA);
  platform::SpoolerUseService(run.Socket().c_str());
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Card Printer"), &h, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_QUOTA);

  held.back()->Close();
  // The service counts the connection gone once its thread has seen it end.
  const uint64_t deadline = platform::ClockNowMs() + kSafetyMs;
  std::unique_ptr<CRawClient> again;
  while (!again && platform::ClockNowMs() < deadline) {
    again = Greeted();
    if (!again) platform::ClockSleep(100);
  }
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ListPrinters(), ERROR_SUCCESS);
}

// With every descriptor the service may have taken by idle connections, a further client is
// told so at once rather than left waiting in line, the accept loop does not spin on the
// client in line, and the connections the service has are served.
TEST_F(ServiceConnections, OutOfDescriptorsANewClientIsRefusedAndTheServiceDoesNotSpin) {
  const pid_t service = run.ServicePid();
  const int open = OpenDescriptors(service);
  ASSERT_GT(open, 0);
  const rlimit limit{static_cast<rlim_t>(open + 4), static_cast<rlim_t>(open + 4)};
  ASSERT_EQ(prlimit(service, RLIMIT_NOFILE, &limit, nullptr), 0) << strerror(errno);
  std::vector<std::unique_ptr<CRawClient>> idle;
  int64_t refusal = ERROR_SUCCESS;
  while (refusal == ERROR_SUCCESS && idle.size() < 16) {
    idle.push_back(std::make_unique<CRawClient>(run.Socket()));
    refusal = idle.back()->Word();
  }
  idle.pop_back();
  EXPECT_EQ(refusal, ERROR_NO_SYSTEM_RESOURCES);
  ASSERT_FALSE(idle.empty());

  // A client in line while the service has no descriptor to take it with.
  CRawClient waiting(run.Socket());
  ASSERT_GE(waiting.Fd(), 0);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const long start = CpuTicks(service);
  constexpr uint32_t kIntervalMs = 200000;  // a second of the wall at the tests' scale
  platform::ClockSleep(kIntervalMs);
  const long used = CpuTicks(service) - start;
  const long interval = static_cast<long>(platform::ClockToWallMs(kIntervalMs)) * ticksPerSecond / 1000;
  EXPECT_LT(used, interval / 4) << "CPU ticks over " << interval << " ticks";
  EXPECT_EQ(waiting.Word(), ERROR_NO_SYSTEM_RESOURCES);
  for (auto &c : idle) EXPECT_EQ(c->ListPrinters(), ERROR_SUCCESS);
}

// On the clock this process shares with the service, whose virtual time moves only when the
// test moves it: a message whose bytes keep coming, each within the 30 s the service bears,
// ends its connection once it is not whole 120 s after its first byte, and one whole within
// that time is served.
class ServiceOnTheSharedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::ClockShare();
    run.KeepSharedClock();
    ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  }
  void TearDown() override {
    platform::ClockUnshare();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  cardtest::CServiceRun run;
};

// Whether the service ends `fd` before a minute of the wall (the safety limit) is over.
bool EndedByTheService(int fd) {
  pollfd p{fd, POLLIN, 0};
  uint8_t b;
  return poll(&p, 1, 60000) == 1 && recv(fd, &b, 1, MSG_DONTWAIT) == 0;
}

// A message whose bytes keep coming, each within the 30 s the service bears, ends its
// connection once it is not whole 120 s after its first byte; one whole within that time is
// answered.
TEST_F(ServiceOnTheSharedClock, AMessageNotWholeWithin120SecondsEndsItsConnection) {
  const struct {
    uint32_t gapMs;  // between the message's bytes
    bool answered;
  } cases[] = {{8000, true}, {10000, false}, {20000, false}};  // whole after 104 s, 130 s, 260 s
  for (const auto &c : cases) {
    SCOPED_TRACE("a byte every " + std::to_string(c.gapMs) + " ms");
    CRawClient client(run.Socket());
    ASSERT_EQ(client.Word(), ERROR_SUCCESS);
    // A request on a handle the connection never opened: answered with its error once whole.
    CWireWriter request;
    request.U16(static_cast<uint16_t>(SPOOL_OP::GetPrinter)).U64(0x5151);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(request.Data().size()), 0, 0, 0};
    bytes.insert(bytes.end(), request.Data().begin(), request.Data().end());
    bool ended = false;
    for (size_t i = 0; i < bytes.size() && !ended; ++i) {
      if (i > 0) platform::ClockAdvance(c.gapMs);
      // A byte the service no longer takes: it has ended the connection.
      if (!client.Send({bytes[i]})) {
        ended = true;
        break;
      }
      // Until the service has read it, or has ended the connection.
      for (int unread = 1; unread > 0 && !ended;) {
        ASSERT_EQ(ioctl(client.Fd(), SIOCOUTQ, &unread), 0);
        uint8_t b;
        pollfd p{client.Fd(), POLLIN, 0};
        ended = unread > 0 && poll(&p, 1, 1) == 1 && recv(client.Fd(), &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
      }
    }
    if (c.answered) {
      EXPECT_FALSE(ended);
      EXPECT_EQ(client.Word(), ERROR_INVALID_HANDLE) << run.ServiceErrors();
    } else {
      EXPECT_TRUE(ended || EndedByTheService(client.Fd()));
      uint8_t b;
      EXPECT_EQ(recv(client.Fd(), &b, 1, MSG_DONTWAIT), 0);
    }
  }
}

// An account's connections that each send half of the largest message hold together no more
// than the account's bound: each connection whose message would take the account above it is
// ended, and the service stays small. (No stall ends any of them here: time does not move.)
// Once they are gone the account is served again.
TEST_F(ServiceOnTheSharedClock, HalfMessagesOfOneAccountHoldNoMoreThanItsBound) {
  const pid_t service = run.ServicePid();
  const uint32_t largest = static_cast<uint32_t>(kWireMaxMessage);
  std::vector<uint8_t> half = {static_cast<uint8_t>(largest), static_cast<uint8_t>(largest >> 8),
                               static_cast<uint8_t>(largest >> 16), static_cast<uint8_t>(largest >> 24)};
  half.resize(4 + largest / 2, static_cast<uint8_t>(SPOOL_OP::WriteJob));
  const int clients = CSpoolService::kMaxAccountConnections;
  std::vector<std::unique_ptr<CRawClient>> slow;
  int refused = 0;
  for (int i = 0; i < clients; ++i) {
    slow.push_back(std::make_unique<CRawClient>(run.Socket()));
    ASSERT_EQ(slow.back()->Word(), ERROR_SUCCESS) << "connection " << i;
    // The service ends a connection whose message it does not take; its sending then fails.
    const int fd = slow.back()->Fd();
    for (size_t at = 0; at < half.size();) {
      const ssize_t sent = send(fd, half.data() + at, half.size() - at, MSG_NOSIGNAL);
      if (sent <= 0) {
        refused++;
        break;
      }
      at += static_cast<size_t>(sent);
    }
  }
  EXPECT_LT(StatusKiB(service, "VmRSS"), 200 * 1024);
  const int whole = clients - refused;
  EXPECT_GE(whole, 1);
  EXPECT_LE(whole, static_cast<int>(CSpoolService::kMaxAccountMessageBytes / (half.size() - 4)));
  for (auto &c : slow) c->Close();
  // The service counts them gone once their threads have seen them end.
  bool served = false;
  for (int look = 0; look < 60000 && !served; ++look) {
    CRawClient again(run.Socket());
    served = again.Word() == ERROR_SUCCESS && again.ListPrinters() == ERROR_SUCCESS;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(served);
}

}  // namespace
