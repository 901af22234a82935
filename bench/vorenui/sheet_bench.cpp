// The document sheet opened, confirmed and closed through the spooler's
// DocumentPropertiesW, as an application's "Printing Preferences" does: time
// per sheet, and the printer-data reads each sheet costs.
#include <windows.h>
#include <winspool.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_printer.h"
#include "devmode.h"
#include "forms.h"
#include "platform/clock.h"
#include "platform/process_test.h"
#include "platform/propsheet_test.h"
#include "platform/spooler_test.h"
#include "platform/user_test.h"

namespace {

// Times one document sheet shown through DocumentPropertiesW and answered with a scripted OK or
// Cancel, on a printer set up by BenchSetUpPrinter, and reports the printer-data reads per sheet.
// It runs once per answer, confirm 0 and 1, and resets the spooler, window and process state at
// its end.
constexpr char16_t kPrinter[] = u"Bench Printer";

bool SetUpPrinter(HANDLE *printer) {
  CARD_DEVMODE dm;
  return BenchSetUpPrinter(kPrinter, printer, &dm);
}

void DocumentSheetOpenApplyClose(benchmark::State &state) {
  const bool confirm = state.range(0) != 0;
  HANDLE printer = nullptr;
  if (!SetUpPrinter(&printer)) {
    state.SkipWithError("printer setup failed");
    return;
  }
  CARD_DEVMODE in, out;
  DmSetDefaults(printer, &in, kPrinter);
  // Counting starts after setup, so the installation steps' reads are not charged to the sheets.
  platform::SpoolerResetCallCounts();
  for (auto _ : state) {
    // DM_IN_PROMPT shows the sheet and the scripted answer ends it, so an answer is set before
    // every call.
    if (confirm)
      platform::PropSheetScriptOk();
    else
      platform::PropSheetScriptCancel();
    LONG r = DocumentPropertiesW(nullptr, printer, nullptr, &out.dmPublic, &in.dmPublic,
                                 DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
    benchmark::DoNotOptimize(r);
  }
  // The three GetPrinterData variants are summed; kAvgIterations divides by the iterations, so 30
  // reads over 10 sheets report 3.
  double reads = static_cast<double>(platform::SpoolerCallCount("GetPrinterDataW") +
                                     platform::SpoolerCallCount("GetPrinterDataExW") +
                                     platform::SpoolerCallCount("GetPrinterDataA"));
  state.counters["printer_data_reads"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
  ClosePrinter(printer);
  platform::UserReset();
  platform::ProcessTestReset();
  platform::SpoolerReset();
}
BENCHMARK(DocumentSheetOpenApplyClose)->ArgName("confirm")->Arg(0)->Arg(1);

}  // namespace
