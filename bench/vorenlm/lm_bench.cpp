// The language monitor on a port: pass-through of a multi-copy job to a port that takes
// every byte at once, and the latency of value requests answered by the simulated printer.
#include <benchmark/benchmark.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char16_t kPort[] = u"USB001";
constexpr uint16_t kQg = 0x6751, kQs = 0x7351, kQa = 0x6151;

using Bytes = std::vector<uint8_t>;

// The spooler's answer to a WritePort that fails: a pause, then the same bytes again.
constexpr DWORD kRetryPauseMs = 1000;
constexpr int kMaxRetries = 60;

// The simulated printer answers the commands; bulk data is counted and dropped, so the
// port adds no time of its own.
class CSinkEndpoint : public printersim::CPrinterEndpoint {
 public:
  explicit CSinkEndpoint(std::shared_ptr<printersim::Printer> printer) : CPrinterEndpoint(std::move(printer)) {}
  bool Intake(const uint8_t *, size_t len, size_t &taken) override {
    taken = len;
    bytes += len;
    calls++;
    return true;
  }
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> calls{0};
};

void PutWord(Bytes &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// One packet as the graphics driver frames it: body of a multiple of 16, pad count on top.
void AddPacket(Bytes &out, uint16_t magic, size_t body, unsigned pad, uint32_t &seed) {
  const size_t at = out.size();
  out.resize(at + 6 + body + 2);
  PutWord(out, at, magic);
  PutWord(out, at + 2, 1);
  PutWord(out, at + 4, static_cast<uint16_t>(body | (pad << 12)));
  // Encrypted bodies look random; a zero first word would read as a start packet.
  for (size_t i = 0; i < body; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[at + 6 + i] = static_cast<uint8_t>(seed >> 24) | (i < 4 ? 0x80 : 0);
  }
  PutWord(out, at + 6 + body, 0x5065);
}

// Per copy: key packet, copy start, full data packets; one closing key packet per card.
Bytes MultiCopyJob(int copies, int dataPackets) {
  Bytes job;
  uint32_t seed = 7;
  for (int c = 0; c < copies; ++c) {
    AddPacket(job, kQa, 48, 12, seed);
    AddPacket(job, kQs, 16, 8, seed);
    for (int i = 0; i < dataPackets; ++i) AddPacket(job, kQg, 512, 0, seed);
  }
  AddPacket(job, kQa, 48, 12, seed);
  return job;
}

// The spooler side of a port served by the language monitor: the monitor is loaded and
// opened over the USB port monitor as the spooler does it.
class CLmPort {
 public:
  bool Open() {
    platform::SpoolerReset();
    platform::UsbMonReset();
    printer_ = std::make_shared<printersim::Printer>();
    printer_->Update([](printersim::State &s) { s.clock = [] { return platform::ClockNowMs(); }; });
    sink_ = std::make_shared<CSinkEndpoint>(printer_);
    platform::UsbMonAttach(kPort, sink_);
    if (!platform::SpoolerAddPrinter(kPrinter, u"Card Driver", nullptr, kPort)) return false;
    lm_ = InitializePrintMonitor2(&init_, &lmHandle_);
    usb_ = platform::UsbMonInitialize(nullptr, &usbHandle_);
    if (lm_ == nullptr || usb_ == nullptr) return false;
    std::u16string port(kPort), name(kPrinter);
    return lm_->pfnOpenPortEx(lmHandle_, usbHandle_, port.data(), name.data(), &port_, usb_) != FALSE;
  }

  void Close() {
    if (port_ != nullptr) lm_->pfnClosePort(port_);
    port_ = nullptr;
    platform::UsbMonReset();
    platform::SpoolerReset();
  }

  BOOL StartDoc() {
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
    std::u16string name(kPrinter);
    return lm_->pfnStartDocPort(port_, name.data(), 1, 1, reinterpret_cast<LPBYTE>(&info));
  }
  BOOL EndDoc() { return lm_->pfnEndDocPort(port_); }

  // Hands the job over in buffers of `buffer` bytes, each offered again from where the
  // monitor stopped until it has taken all of it; a failed call is tried again after a
  // pause, as the spooler does. Counts the monitor's WritePort calls and the retries.
  bool Write(const Bytes &job, size_t buffer, uint64_t &calls, uint64_t &retries) {
    for (size_t begin = 0; begin < job.size();) {
      const size_t size = std::min(buffer, job.size() - begin);
      size_t offset = 0;
      int stalls = 0, failures = 0;
      while (offset < size) {
        DWORD written = 0;
        ++calls;
        if (!lm_->pfnWritePort(port_, const_cast<uint8_t *>(job.data()) + begin + offset,
                               static_cast<DWORD>(size - offset), &written)) {
          if (++failures > kMaxRetries) return false;
          ++retries;
          Sleep(kRetryPauseMs);
          continue;
        }
        failures = 0;
        stalls = written == 0 ? stalls + 1 : 0;
        if (stalls > 1000) {
          SetLastError(ERROR_TIMEOUT);
          return false;
        }
        offset += std::min<size_t>(written, size - offset);
      }
      begin += size;
    }
    return true;
  }

  BOOL Request(const char16_t *value, char *out, DWORD size, DWORD &needed) {
    std::u16string name(value);
    return lm_->pfnGetPrinterDataFromPort(port_, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), size,
                                          &needed);
  }

  // The printer keeps a log of every command; a long run must not grow it without end.
  void ForgetEvents() {
    printer_->ClearEvents();
    printer_->Update([](printersim::State &s) { s.job = printersim::JobState{}; });
  }

  CSinkEndpoint &Sink() { return *sink_; }

 private:
  std::shared_ptr<printersim::Printer> printer_;
  std::shared_ptr<CSinkEndpoint> sink_;
  MONITORINIT init_ = {sizeof(MONITORINIT), nullptr, nullptr, nullptr, TRUE, nullptr};
  HANDLE lmHandle_ = nullptr, usbHandle_ = nullptr, port_ = nullptr;
  LPMONITOR2 lm_ = nullptr, usb_ = nullptr;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The status thread and the per-copy checks run on their own: time runs fast enough that
// their sleeps stay small beside the data, while their timed waits still hold.
constexpr double kPassThroughScale = 1000.0;

void BM_PassThroughMultiCopyJob(benchmark::State &state) {
  const size_t buffer = static_cast<size_t>(state.range(0));
  const Bytes job = MultiCopyJob(4, 400);
  platform::ClockSetMode(platform::ClockMode::Scaled, kPassThroughScale);
  CLmPort port;
  if (!port.Open()) {
    port.Close();
    platform::ClockSetMode(platform::ClockMode::Real);
    state.SkipWithError("port set-up failed");
    return;
  }
  uint64_t lmCalls = 0, retries = 0, sleptMs = 0;
  double cpuSeconds = 0;
  const uint64_t portCallsBefore = port.Sink().calls;
  for (auto _ : state) {
    state.PauseTiming();
    port.ForgetEvents();
    const bool started = port.StartDoc();
    const platform::ClockStats before = platform::ClockGetStats();
    const double cpuBefore = ThreadCpuSeconds();
    state.ResumeTiming();
    const bool written = started && port.Write(job, buffer, lmCalls, retries);
    state.PauseTiming();
    cpuSeconds += ThreadCpuSeconds() - cpuBefore;
    sleptMs += platform::ClockGetStats().sleptMs - before.sleptMs;
    const bool ended = started && port.EndDoc();
    state.ResumeTiming();
    if (!started || !written || !ended) {
      const std::string what = !started ? "StartDocPort" : !written ? "WritePort" : "EndDocPort";
      state.SkipWithError((what + " failed, error " + std::to_string(GetLastError())).c_str());
      break;
    }
  }
  const double mb = static_cast<double>(job.size()) * static_cast<double>(state.iterations()) / 1e6;
  const double jobs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(job.size()) * state.iterations());
  state.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsRate);
  if (mb > 0) {
    state.counters["WritePort_per_MB"] = static_cast<double>(lmCalls) / mb;
    state.counters["port_WritePort_per_MB"] = static_cast<double>(port.Sink().calls - portCallsBefore) / mb;
    // Platform time slept by the monitor's threads (the per-copy checks and the status
    // thread) while the data went through; the real time above includes it, scaled.
    state.counters["slept_virtual_ms_per_job"] = static_cast<double>(sleptMs) / jobs;
    // The despooling thread's own work, without the sleeps.
    if (cpuSeconds > 0) state.counters["MB_per_cpu_s"] = mb / cpuSeconds;
  }
  state.counters["retries_per_job"] = static_cast<double>(retries) / jobs;
  state.counters["job_bytes"] = static_cast<double>(job.size());
  port.Close();
  platform::ClockSetMode(platform::ClockMode::Real);
}
BENCHMARK(BM_PassThroughMultiCopyJob)
    ->ArgName("buffer")
    ->RangeMultiplier(2)
    ->Range(512, 64 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Value requests with no job open, each through its own channel, on virtual time: the
// requests' own delays are counted, not slept.
// One object per chain here; MagData waits 750 ms, the others 250 ms.
const char16_t *const kValues[] = {u"SerialNumber", u"CardCount",    u"RibbonInfo", u"LCDInfo",    u"StationStatus/3",
                                   u"ConfigInfo",   u"SecurityInfo", u"MagData",    u"VersionInfo"};

void BM_ValueRequest(benchmark::State &state) {
  const char16_t *value = kValues[state.range(0)];
  state.SetLabel(std::string(value, value + std::char_traits<char16_t>::length(value)));
  platform::ClockSetMode(platform::ClockMode::Virtual);
  CLmPort port;
  if (!port.Open()) {
    port.Close();
    platform::ClockSetMode(platform::ClockMode::Real);
    state.SkipWithError("port set-up failed");
    return;
  }
  const platform::ClockStats before = platform::ClockGetStats();
  const uint64_t startMs = platform::ClockNowMs();
  uint64_t count = 0;
  for (auto _ : state) {
    char out[1024];
    DWORD needed = 0;
    if (!port.Request(value, out, sizeof out, needed) || needed > sizeof out) {
      state.SkipWithError("value request failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    if (++count % 4096 == 0) {
      state.PauseTiming();
      port.ForgetEvents();
      state.ResumeTiming();
    }
  }
  if (count > 0) {
    const platform::ClockStats after = platform::ClockGetStats();
    state.counters["virtual_ms"] = static_cast<double>(platform::ClockNowMs() - startMs) / static_cast<double>(count);
    state.counters["sleeps"] = static_cast<double>(after.sleeps - before.sleeps) / static_cast<double>(count);
  }
  port.Close();
  platform::ClockSetMode(platform::ClockMode::Real);
}
BENCHMARK(BM_ValueRequest)->DenseRange(0, std::size(kValues) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
