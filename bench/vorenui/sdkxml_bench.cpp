// The XML device mode through the programming interface, on the default device
// mode: time per DevmodeToXML and per XMLToDevmode, each running the document
// sheet's pages hidden.
#include <windows.h>
#include <winspool.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "devmode.h"
#include "forms.h"
#include "platform/clock.h"
#include "platform/process_test.h"
#include "platform/spooler_test.h"
#include "platform/user_test.h"
#include "sdkxml.h"

namespace {

constexpr char16_t kPrinter[] = u"Bench Xml Printer";

bool SetUpPrinter(HANDLE *printer, CARD_DEVMODE *dm) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::SpoolerReset();
  platform::UserReset();
  platform::ProcessTestReset();
  platform::ProcessSetRecordOnly(true);
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!platform::SpoolerAddPrinter(kPrinter, u"Bench Driver") || !OpenPrinterW(kPrinter, printer, &all) ||
      !FormsWritePrinterData(*printer) || !DmSetDefaults(*printer, dm, kPrinter))
    return false;
  DWORD needed = 0;
  GetPrinterW(*printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterW(*printer, 2, info.data(), needed, &needed)) return false;
  reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = &dm->dmPublic;
  return SetPrinterW(*printer, 2, info.data(), 0) != FALSE;
}

LONG_PTR Arg(const void *p) { return reinterpret_cast<LONG_PTR>(p); }

void DevmodeToXml(benchmark::State &state) {
  HANDLE printer = nullptr;
  CARD_DEVMODE dm;
  if (!SetUpPrinter(&printer, &dm)) {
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
  if (!SetUpPrinter(&printer, &dm)) {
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
    CARD_DEVMODE out = dm;
    QSDKDriverInterface(u"XMLToDevmode", nullptr, Arg(kPrinter), Arg(xml), Arg(&out));
    benchmark::DoNotOptimize(out);
  }
  SysFreeString(xml);
  ClosePrinter(printer);
}
BENCHMARK(XmlToDevmode)->Unit(benchmark::kMicrosecond);

}  // namespace
