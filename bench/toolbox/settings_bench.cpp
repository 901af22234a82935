// The settings editor's load (both settings texts read afresh and listed) and apply (one
// changed setting written and confirmed), with the printer exchanges each one costs.
#include <benchmark/benchmark.h>
#include <commctrl.h>
#include <platform/clock.h>
#include <platform/registry_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <platform/user_test.h>

#include "settings_editor.h"
#include "support/sim_printer.h"

namespace {

// Measures the settings editor's read and write paths against a simulated card printer on USB001,
// counting the printer exchanges each one costs. A single SETUP resets the platform's spooler, USB
// monitor, registry and user state, then installs a driver whose monitor is VORENLM.dll, a printer
// on that port, and a report list view that the editor fills. Both benchmarks share that SETUP
// through Setup(). The apply benchmark therefore reads the settings once to fill the list, then
// edits one cell per iteration.
constexpr char16_t kPrinter[] = u"Card Printer";

struct SETUP {
  std::shared_ptr<printersim::Printer> printer;
  HWND listWindow = nullptr;
  CListCtrlEx list;

  SETUP() {
    // The language monitor's waits for replies run on the scaled clock, as in the tests.
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::UserReset();
    printer = std::make_shared<printersim::Printer>();
    // The printer's clock follows the platform clock, so its reply timing matches the monitor's
    // scaled waits.
    printer->Update([](printersim::State &s) { s.clock = [] { return platform::ClockNowMs(); }; });
    platform::UsbMonAttach(u"USB001", std::make_shared<printersim::CPrinterEndpoint>(printer));
    platform::SpoolerDriverSetup driver;
    driver.name = u"Card Driver";
    driver.monitorName = u"VORENLM.dll";
    platform::SpoolerAddDriver(driver);
    platform::SpoolerAddPrinter(kPrinter, u"Card Driver", nullptr, u"USB001");
    listWindow = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_POPUP | LVS_REPORT, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                 nullptr);
    list.SubclassWindow(listWindow);
  }
};

SETUP &Setup() {
  // A function-local static is built on first use and then shared, so the printer and list keep
  // their state from one benchmark to the next.
  static SETUP setup;
  return setup;
}

void BM_SettingsLoad(benchmark::State &state) {
  SETUP &s = Setup();
  CPrinterCalibrate calibrate(kPrinter);
  size_t exchanges = 0;
  for (auto _ : state) {
    // Clearing the log first means the snapshot size counts only this iteration's exchanges.
    s.printer->ClearEvents();
    if (!calibrate.ReadSettings(s.list)) state.SkipWithError("the settings could not be read");
    exchanges += s.printer->EventsSnapshot().size();
  }
  // kAvgIterations divides the total by the iteration count: 30 exchanges over 3 loads reports 10.
  state.counters["exchanges_per_load"] = benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);

void BM_SettingsApply(benchmark::State &state) {
  SETUP &s = Setup();
  CPrinterCalibrate calibrate(kPrinter);
  if (!calibrate.ReadSettings(s.list)) {
    state.SkipWithError("the settings could not be read");
    return;
  }
  size_t exchanges = 0;
  int value = 0;
  for (auto _ : state) {
    // Alternating 1, 2, 1, … makes every apply write a value that differs from the previous one.
    value = value == 1 ? 2 : 1;
    CStringW text;
    text.Format(u"%d", value);
    s.list.SetItemText(0, 2, text.GetString());
    s.printer->ClearEvents();
    if (!calibrate.WriteSettings(s.list)) state.SkipWithError("the settings could not be written");
    exchanges += s.printer->EventsSnapshot().size();
  }
  state.counters["exchanges_per_apply"] = benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsApply)->Unit(benchmark::kMillisecond);

}  // namespace
