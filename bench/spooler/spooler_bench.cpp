// The spooler as a service against the spooler in the process: a printer-data read across
// the socket (latency), and the same card job written and despooled through the language
// monitor onto the simulated printer (cards and bytes per second). The job is recorded once
// from the in-process road, so both spoolers carry the same bytes.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "support/service_run.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
// The graphics driver writes a job in small pieces; the client gathers them.
constexpr size_t kWritePiece = 4096;

struct PRINTER_HANDLE {
  HANDLE h = nullptr;
  ~PRINTER_HANDLE() {
    if (h) ClosePrinter(h);
  }
};

bool OpenAdmin(PRINTER_HANDLE &p) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  return OpenPrinterW(kPrinter, &p.h, &all) != FALSE;
}

bool WriteJob(HANDLE h, const std::vector<uint8_t> &job) {
  std::u16string name = u"bench", raw = u"RAW";
  DOC_INFO_1W doc{name.data(), nullptr, raw.data()};
  if (!StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc))) return false;
  for (size_t at = 0; at < job.size(); at += kWritePiece) {
    DWORD n = static_cast<DWORD>(std::min(kWritePiece, job.size() - at)), written = 0;
    if (!WritePrinter(h, const_cast<uint8_t *>(job.data() + at), n, &written) || written != n) return false;
  }
  return EndDocPrinter(h) != FALSE;
}

// The in-process road: a station, and one two-copy card job recorded from its printer.
struct IN_PROCESS {
  std::unique_ptr<cardprint::CCardStation> station;
  std::vector<uint8_t> job, key;
  std::string why;
  bool Start() {
    // The printer's time runs as fast as in the service (CServiceRun's clock scale).
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerUseService(nullptr);
    platform::SpoolerReset();
    platform::UsbMonReset();
    station = std::make_unique<cardprint::CCardStation>();
    cardprint::CARD_OPTIONS options;
    options.copies = 2;
    if (!station->Install(kPrinter, why) ||
        !station->PrintCard(options, cardprint::MakeSampleCard(), nullptr, why))
      return false;
    job = station->JobBytes();
    PRINTER_HANDLE admin;
    DWORD type = 0, needed = 0;
    key.resize(64);
    if (!OpenAdmin(admin) || GetPrinterDataW(admin.h, u"FirmwareKey", &type, key.data(), 64, &needed) != ERROR_SUCCESS)
      return false;
    key.resize(needed);
    return !job.empty();
  }
  void Stop() {
    station.reset();
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
};

// The service road: the service and the printer as processes, the printer installed through
// the service and given the recorded job's key.
struct SERVICE {
  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
  std::string why;
  bool Start(const std::vector<uint8_t> &key) {
    platform::SpoolerReset();
    platform::UsbMonReset();
    if (!run.StartPrinter() || !run.StartService()) return false;
    platform::SpoolerUseService(run.Socket().c_str());
    station = std::make_unique<cardprint::CCardStation>();
    return station->Install(kPrinter, why) && run.SetPrinterKey(key);
  }
  void Stop() {
    station.reset();
    platform::SpoolerUseService(nullptr);
    platform::SpoolerReset();
    platform::UsbMonReset();
  }
};

void ReportThroughput(benchmark::State &state, size_t jobBytes) {
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jobBytes));
}

// A stored value, read as a program reads printer data.
void TimeReads(benchmark::State &state, PRINTER_HANDLE &printer) {
  std::vector<BYTE> data(256);
  for (auto _ : state) {
    DWORD type = 0, needed = 0;
    benchmark::DoNotOptimize(GetPrinterDataW(printer.h, u"FirmwareKey", &type, data.data(), 256, &needed));
  }
  ClosePrinter(printer.h);
  printer.h = nullptr;
}

void BM_PrinterDataRead_InProcess(benchmark::State &state) {
  IN_PROCESS road;
  PRINTER_HANDLE user;
  if (!road.Start() || !OpenAdmin(user)) {
    state.SkipWithError(("the in-process road did not start: " + road.why).c_str());
    return;
  }
  TimeReads(state, user);
  road.Stop();
}
BENCHMARK(BM_PrinterDataRead_InProcess)->Unit(benchmark::kMicrosecond);

void BM_PrinterDataRead_Service(benchmark::State &state) {
  IN_PROCESS recorded;
  SERVICE road;
  if (!recorded.Start()) {
    state.SkipWithError(("recording the job failed: " + recorded.why).c_str());
    return;
  }
  recorded.Stop();
  PRINTER_HANDLE user;
  if (!road.Start(recorded.key) || !OpenAdmin(user)) {
    state.SkipWithError(("the service did not start: " + road.why + road.run.ServiceErrors()).c_str());
    return;
  }
  TimeReads(state, user);
  road.Stop();
}
BENCHMARK(BM_PrinterDataRead_Service)->Unit(benchmark::kMicrosecond);

// One job per iteration: written, despooled and taken whole by the printer.
void BM_JobThroughput_InProcess(benchmark::State &state) {
  IN_PROCESS road;
  PRINTER_HANDLE writer;
  if (!road.Start() || !OpenPrinterW(kPrinter, &writer.h, nullptr)) {
    state.SkipWithError(("the in-process road did not start: " + road.why).c_str());
    return;
  }
  for (auto _ : state) {
    // The in-process spooler despools in EndDocPrinter: the job is the printer's when it returns.
    if (!WriteJob(writer.h, road.job)) {
      state.SkipWithError("the job was not printed");
      break;
    }
  }
  ReportThroughput(state, road.job.size());
  ClosePrinter(writer.h);
  writer.h = nullptr;
  road.Stop();
}
BENCHMARK(BM_JobThroughput_InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JobThroughput_Service(benchmark::State &state) {
  IN_PROCESS recorded;
  if (!recorded.Start()) {
    state.SkipWithError(("recording the job failed: " + recorded.why).c_str());
    return;
  }
  std::vector<uint8_t> job = recorded.job, key = recorded.key;
  recorded.Stop();
  SERVICE road;
  PRINTER_HANDLE writer;
  if (!road.Start(key) || !OpenPrinterW(kPrinter, &writer.h, nullptr)) {
    state.SkipWithError(("the service did not start: " + road.why + road.run.ServiceErrors()).c_str());
    return;
  }
  uint32_t cards = 0;
  std::string summary;
  for (auto _ : state) {
    if (!WriteJob(writer.h, job) || !road.run.WaitCards(++cards, summary)) {
      state.SkipWithError(("the job was not printed: " + summary).c_str());
      break;
    }
  }
  ReportThroughput(state, job.size());
  ClosePrinter(writer.h);
  writer.h = nullptr;
  road.Stop();
}
BENCHMARK(BM_JobThroughput_Service)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  // The service and the printer are programs beside this one.
  if (!getenv("CARD_BIN_DIR")) {
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string dir(self, n > 0 ? static_cast<size_t>(n) : 0);
    dir = dir.substr(0, dir.rfind('/'));
    setenv("CARD_BIN_DIR", dir.c_str(), 0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
