// Merge and completion of an application's device mode, as the user-interface
// and graphics libraries do for every job: time per call, with the printer-data
// reads and retry sleeps each call costs. Sleeps run on the virtual clock.
#include <windows.h>
#include <winspool.h>

#include <benchmark/benchmark.h>

#include "devmode.h"
#include "forms.h"
#include "platform/clock.h"
#include "platform/spooler_test.h"

namespace {

// With forms set to 1 the card forms are written to the printer data first; comparing both runs
// shows what their presence costs each merge in reads and sleeps.
void MergeApplicationDevmode(benchmark::State &state) {
  const bool withForms = state.range(0) != 0;
  // On the virtual clock, retry sleeps are counted rather than waited out, so they do not inflate
  // the timing.
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::SpoolerReset();
  if (!platform::SpoolerAddPrinter(u"Bench Printer", u"Bench Driver")) {
    state.SkipWithError("no printer");
    return;
  }
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(u"Bench Printer", &printer, &defaults) || (withForms && !FormsWritePrinterData(printer))) {
    state.SkipWithError("printer setup failed");
    return;
  }
  CARD_DEVMODE application;
  DmSetDefaults(printer, &application, u"Application");
  application.dmPublic.dmCopies = 2;
  // Setting these field bits marks the paper width and length as given, so the merge has custom
  // sizes to take.
  application.dmPublic.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  application.dmPublic.dmPaperWidth = 561;
  application.dmPublic.dmPaperLength = 876;
  application.dmPrivate.iRibbonType = 1;

  // Counts are reset after set-up, so the counters cover only the calls in the timed loop.
  platform::SpoolerResetCallCounts();
  platform::ClockResetStats();
  for (auto _ : state) {
    CARD_DEVMODE target;
    // The target is rebuilt from the defaults each iteration, so every merge starts from the same
    // state.
    DmSetDefaults(printer, &target, nullptr);
    DmMerge(printer, &target, &application.dmPublic);
    benchmark::DoNotOptimize(target);
  }
  double reads = static_cast<double>(platform::SpoolerCallCount("GetPrinterDataW") +
                                     platform::SpoolerCallCount("GetPrinterDataExW"));
  double sleeps = static_cast<double>(platform::ClockGetStats().sleeps);
  // kAvgIterations divides the totals by the iteration count, giving reads and sleeps per call.
  state.counters["printer_data_reads"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
  state.counters["sleeps"] = benchmark::Counter(sleeps, benchmark::Counter::kAvgIterations);
  ClosePrinter(printer);
  platform::SpoolerReset();
}

}  // namespace

BENCHMARK(MergeApplicationDevmode)->ArgName("forms")->Arg(1)->Arg(0);
