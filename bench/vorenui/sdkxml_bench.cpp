// The XML device mode through the programming interface, on the default device
// mode: time per DevmodeToXML and per XMLToDevmode, each running the document
// sheet's pages hidden.
#include <windows.h>
#include <winspool.h>

#include <benchmark/benchmark.h>

#include "bench_printer.h"
#include "sdkxml.h"

namespace {

// Times the driver's DevmodeToXML and XMLToDevmode calls on a printer set up by BenchSetUpPrinter,
// using the device mode it stored as the printer's default. Each benchmark sets up the printer
// again, holds the handle across its timed loop and closes it at the end; XmlToDevmode makes its
// document once, before timing.
constexpr char16_t kPrinter[] = u"Bench Xml Printer";

// The programming interface takes every argument as a LONG_PTR, so pointers pass through this
// cast.
LONG_PTR Arg(const void *p) { return reinterpret_cast<LONG_PTR>(p); }

void DevmodeToXml(benchmark::State &state) {
  HANDLE printer = nullptr;
  CARD_DEVMODE dm;
  if (!BenchSetUpPrinter(kPrinter, &printer, &dm)) {
    state.SkipWithError("printer setup failed");
    return;
  }
  for (auto _ : state) {
    BSTR xml = nullptr;
    QSDKDriverInterface(u"DevmodeToXML", nullptr, Arg(kPrinter), Arg(&xml), Arg(&dm));
    if (xml == nullptr) state.SkipWithError("no document");
    SysFreeString(xml);
  }
  ClosePrinter(printer);
}
BENCHMARK(DevmodeToXml)->Unit(benchmark::kMicrosecond);

void XmlToDevmode(benchmark::State &state) {
  HANDLE printer = nullptr;
  CARD_DEVMODE dm;
  if (!BenchSetUpPrinter(kPrinter, &printer, &dm)) {
    state.SkipWithError("printer setup failed");
    return;
  }
  BSTR xml = nullptr;
  QSDKDriverInterface(u"DevmodeToXML", nullptr, Arg(kPrinter), Arg(&xml), Arg(&dm));
  if (xml == nullptr) {
    state.SkipWithError("no document");
    ClosePrinter(printer);
    return;
  }
  for (auto _ : state) {
    // Each conversion starts from a fresh copy of the default device mode, so no run sees
    // another's output.
    CARD_DEVMODE out = dm;
    QSDKDriverInterface(u"XMLToDevmode", nullptr, Arg(kPrinter), Arg(xml), Arg(&out));
    benchmark::DoNotOptimize(out);
  }
  SysFreeString(xml);
  ClosePrinter(printer);
}
BENCHMARK(XmlToDevmode)->Unit(benchmark::kMicrosecond);

}  // namespace
