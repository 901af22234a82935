// Memory of the spooler service and of the card-printing command as processes: the service's
// resident set with a hundred cards queued on a held printer, before, while and after slow
// clients of one account each send half of a largest message, and the peaks of cardprint, the
// service and the simulated printer while cardprint prints a 99-copy two-sided card through
// them. The figures are counters in KiB. And at the real clock, the wall time the service
// takes to end once asked to stop (SIGTERM) while its write waits for a printer that takes
// nothing.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>

#include <dirent.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardprint.h"
#include "services.h"
#include "spooler_wire.h"
#include "printersim/sim_link.h"
#include "support/process_stats.h"

namespace {

using cardtest::OpenDescriptors;
using cardtest::StatusKiB;

std::string BinDir() {
  const char *bin = getenv("CARD_BIN_DIR");
  if (bin) return bin;
  std::error_code ec;
  const std::string dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  setenv("CARD_BIN_DIR", dir.c_str(), 1);
  return dir;
}

// The platform's clock, scaled and shared with the processes the benchmark starts, for as
// long as one lives; the real clock again after it, however the benchmark ends.
struct SHARED_SCALED_CLOCK {
  SHARED_SCALED_CLOCK() {
    platform::ClockSetMode(platform::ClockMode::Scaled, 100.0);
    platform::ClockShare();
  }
  ~SHARED_SCALED_CLOCK() {
    platform::ClockUnshare();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
};

// Starts the service and its printer as processes; false, the benchmark skipped, when they
// do not start here.
bool StartServices(benchmark::State &state, const std::string &bin, cardprint::CServiceProcesses &services,
                   double clockScale = 100.0) {
  std::string why;
  if (services.FindOrStart(bin, clockScale, why) && services.ServicePid() > 0 && services.PrinterPid() > 0) return true;
  state.SkipWithError(("the service does not start here: " + why).c_str());
  return false;
}

void BM_ServiceWithHundredQueuedJobs(benchmark::State &state) {
  constexpr int kJobs = 100;
  const std::string bin = BinDir();
  SHARED_SCALED_CLOCK clock;
  for (auto _ : state) {
    cardprint::CServiceProcesses services;
    if (!StartServices(state, bin, services)) return;
    std::string why;
    cardprint::CCardStation station(services.PrinterSocket());
    if (!station.Install(u"Card Printer", why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    {
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE h = nullptr;
      if (!OpenPrinterW(u"Card Printer", &h, &all) || !SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE)) {
        state.SkipWithError("the printer cannot be held");
        return;
      }
      ClosePrinter(h);
    }
    state.counters["service_rss_idle_kib"] = StatusKiB(services.ServicePid(), "VmRSS");
    const cardprint::IMAGE card = cardprint::MakeSampleCard();
    for (int i = 0; i < kJobs; ++i)
      if (!station.PrintCard(cardprint::CARD_OPTIONS{}, card, nullptr, why)) {
        state.SkipWithError(why.c_str());
        return;
      }
    state.counters["service_rss_kib"] = StatusKiB(services.ServicePid(), "VmRSS");
    state.counters["service_hwm_kib"] = StatusKiB(services.ServicePid(), "VmHWM");
    cardprint::EndDriverPrograms();
  }
}
BENCHMARK(BM_ServiceWithHundredQueuedJobs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connection to the service that has read its greeting; -1 when it was not served.
int Greeted(const std::string &socketPath) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  uint8_t greeting[8];
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
      recv(fd, greeting, sizeof greeting, MSG_WAITALL) != static_cast<ssize_t>(sizeof greeting) || greeting[4] != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Connections of one account that each announce the largest message and send half of it, as
// slow clients that then send a byte now and then: the service's resident set before they
// come, once they have sent, and once they are gone (the service has closed every one).
void BM_ServiceSlowClientsOfOneAccount(benchmark::State &state) {
  const int clients = static_cast<int>(state.range(0));
  const std::string bin = BinDir();
  SHARED_SCALED_CLOCK clock;
  for (auto _ : state) {
    cardprint::CServiceProcesses services;
    if (!StartServices(state, bin, services)) break;
    const pid_t service = services.ServicePid();
    const int descriptors = OpenDescriptors(service);
    state.counters["service_rss_before_kib"] = StatusKiB(service, "VmRSS");
    const uint32_t largest = static_cast<uint32_t>(platform::spool::kWireMaxMessage);
    std::vector<uint8_t> half(4 + largest / 2, 0);
    for (int i = 0; i < 4; i++) half[static_cast<size_t>(i)] = static_cast<uint8_t>(largest >> (8 * i));
    half[4] = 1;  // an operation, never completed
    std::vector<int> open;
    int ended = 0;
    for (int c = 0; c < clients; ++c) {
      const int fd = Greeted(services.SpoolerSocket());
      if (fd < 0) {
        state.SkipWithError("a connection was not served");
        break;
      }
      open.push_back(fd);
      // A connection the service ends takes no more of it.
      for (size_t at = 0; at < half.size();) {
        const ssize_t sent = send(fd, half.data() + at, half.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) {
          ended++;
          break;
        }
        at += static_cast<size_t>(sent);
      }
    }
    state.counters["service_rss_during_kib"] = StatusKiB(service, "VmRSS");
    state.counters["service_hwm_kib"] = StatusKiB(service, "VmHWM");
    state.counters["connections_ended_by_the_service"] = ended;
    for (int fd : open) close(fd);
    // Until the service has closed every connection's end.
    for (int look = 0; look < 60000 && OpenDescriptors(service) > descriptors; ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.counters["service_rss_after_kib"] = StatusKiB(service, "VmRSS");
  }
}
BENCHMARK(BM_ServiceSlowClientsOfOneAccount)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The printer holds the service's write of a card unanswered (it takes nothing); the service
// is asked to stop, and the counter is the wall time until it has ended, at the real clock,
// where the port's own time-out for that write would be 90 s.
void BM_ServiceStopsWhileAWriteWaits(benchmark::State &state) {
  const std::string bin = BinDir();
  for (auto _ : state) {
    cardprint::CServiceProcesses services;
    if (!StartServices(state, bin, services, 1.0)) break;
    std::string why;
    cardprint::CCardStation station(services.PrinterSocket());
    if (!station.Install(u"Card Printer", why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    printersim::LinkClient control(services.PrinterSocket());
    std::vector<uint8_t> stalled{'s', 't', 'a', 'l', 'l', 'e', 'd', 1}, answer, one;
    printersim::PutU32(one, 1);
    printersim::PutU32(one, 60000);
    // Queued on the held printer (printing waits for a card's end, which never comes here),
    // then let go to a printer that takes nothing.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    const bool queued = OpenPrinterW(u"Card Printer", &h, &all) && SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE) &&
                        station.PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why) &&
                        control.Call(printersim::LinkOp::Fault, stalled, answer) &&
                        SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME);
    if (h) ClosePrinter(h);
    if (!queued || !control.Call(printersim::LinkOp::HeldWrites, one, answer)) {
      state.SkipWithError(("the printer never held the card's write: " + why).c_str());
      break;
    }
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, services.ServicePid(), 0));
    const auto asked = std::chrono::steady_clock::now();
    kill(services.ServicePid(), SIGTERM);
    pollfd p{fd, POLLIN, 0};
    while (fd >= 0 && poll(&p, 1, 60000) < 0 && errno == EINTR) {
    }
    state.counters["stop_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (fd >= 0) close(fd);
    stalled.back() = 0;
    control.Call(printersim::LinkOp::Fault, stalled, answer);
    cardprint::EndDriverPrograms();
  }
}
BENCHMARK(BM_ServiceStopsWhileAWriteWaits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CardprintNinetyNineCopiesTwoSided(benchmark::State &state) {
  const std::string bin = BinDir();
  char pattern[] = "/tmp/cardprint-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no directory for the results");
    return;
  }
  const std::string dir = pattern;
  const std::string program = bin + "/cardprint";
  SHARED_SCALED_CLOCK clock;
  for (auto _ : state) {
    // The service and the printer are started here, so that each one's peak can be read.
    cardprint::CServiceProcesses services;
    if (!StartServices(state, bin, services)) break;
    const std::string command = "'" + program + "' --sample '" + dir + "/sample.png' >/dev/null && exec '" +
                                program + "' --copies 99 --duplex --out '" + dir + "/out' '" + dir +
                                "/sample.png' '" + dir + "/sample.png' >/dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
      setenv(cardprint::kSpoolerSocketVariable, services.SpoolerSocket().c_str(), 1);
      setenv(cardprint::kPrinterSocketVariable, services.PrinterSocket().c_str(), 1);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cardprint failed");
      break;
    }
    // cardprint's peak covers the programs it started and waited for.
    state.counters["cardprint_peak_kib"] = static_cast<double>(usage.ru_maxrss);
    state.counters["service_hwm_kib"] = StatusKiB(services.ServicePid(), "VmHWM");
    state.counters["printer_hwm_kib"] = StatusKiB(services.PrinterPid(), "VmHWM");
    std::error_code ec;
    state.counters["job_kib"] = static_cast<double>(std::filesystem::file_size(dir + "/out/job.bin", ec)) / 1024;
    cardprint::EndDriverPrograms();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_CardprintNinetyNineCopiesTwoSided)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
