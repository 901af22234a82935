// What a document and an XML command cost at the real clock, where every wait
// of the driver is paid in full: CreateDC with supply detection on, for a
// printer whose jobs stay in the spooler and for one behind the language
// monitor with the simulated printer on its port, and one DevmodeToXML and one
// XMLToDevmode. The tests' fast clocks hide such waits.
#include <windows.h>
#include <winspool.h>

#include <benchmark/benchmark.h>

#include <memory>

#include "devmode.h"
#include "forms.h"
#include "pagerules.h"
#include "platform/clock.h"
#include "platform/process_test.h"
#include "platform/spooler_test.h"
#include "platform/usbmon.h"
#include "platform/user_test.h"
#include "printersim/endpoint_adapter.h"
#include "printersim/printersim.h"
#include "sdkxml.h"

namespace {

constexpr char16_t kSpooled[] = u"Bench Detect Spooled";
constexpr char16_t kMonitored[] = u"Bench Detect Monitored";
constexpr char16_t kMonitoredPort[] = u"USB007";

LONG_PTR Arg(const void *p) { return reinterpret_cast<LONG_PTR>(p); }

// The printers, set up once at the real clock; each asks for its supplies at print time.
struct PRINTERS {
  std::shared_ptr<printersim::Printer> simulated;
  CARD_DEVMODE spooledDm = {}, monitoredDm = {}, laminatingDm = {};
  bool ok = false;

  PRINTERS() {
    // The table of loaded modules is made before these printers so that it is still there when
    // their teardown at exit frees the monitors' libraries (the drivers load them only later).
    FreeLibrary(nullptr);
    platform::ClockSetMode(platform::ClockMode::Real);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::UserReset();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    simulated = std::make_shared<printersim::Printer>();
    simulated->Update([](printersim::State &s) {
      s.clock = [] { return platform::ClockNowMs(); };
      s.ribbon.type = 6;  // YMCKK
    });
    platform::UsbMonAttach(kMonitoredPort, std::make_shared<printersim::CPrinterEndpoint>(simulated));
    platform::SpoolerDriverSetup driver;
    driver.name = u"Bench Detect Driver";
    driver.monitorName = u"VORENLM.dll";
    ok = platform::SpoolerAddDriver(driver) && platform::SpoolerAddPrinter(kSpooled, u"Bench Spooled Driver") &&
         platform::SpoolerAddPrinter(kMonitored, driver.name, nullptr, kMonitoredPort) &&
         Prepare(kSpooled, &spooledDm) && Prepare(kMonitored, &monitoredDm);
    // The printer has no driver configuration yet: its laminator counts as there. The default
    // device mode asks for the laminate as well; the monitored run asks ribbon and film only.
    monitoredDm.dmPrivate.dwPrintOptions &= ~DETECT_LAMINATE_AT_PRINT;
    laminatingDm = monitoredDm;
    laminatingDm.dmPrivate.dwPrintOptions |= DETECT_LAMINATE_AT_PRINT;
  }
  ~PRINTERS() {
    platform::SpoolerReset();
    platform::UsbMonReset();
  }
  PRINTERS(const PRINTERS &) = delete;
  PRINTERS &operator=(const PRINTERS &) = delete;

  // Forms and the default device mode stored as the installation leaves them, and a
  // device mode with detection on.
  static bool Prepare(const char16_t *name, CARD_DEVMODE *dm) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name, &h, &all)) return false;
    bool ok = FormsWritePrinterData(h) && DmSetDefaults(h, dm, name) && DmWritePrinterDefault(h, dm);
    dm->dmPrivate.dwPrintOptions |= DETECT_SUPPLIES_AT_PRINT;
    ClosePrinter(h);
    return ok;
  }
};

PRINTERS &Printers() {
  static PRINTERS printers;
  return printers;
}

void CreateDcDetecting(benchmark::State &state, const char16_t *printer, const CARD_DEVMODE &dm) {
  if (!Printers().ok) {
    state.SkipWithError("printer setup failed");
    return;
  }
  for (auto _ : state) {
    CARD_DEVMODE copy = dm;
    HDC hdc = CreateDCW(nullptr, printer, nullptr, &copy.dmPublic);
    if (hdc == nullptr) {
      state.SkipWithError("CreateDC failed");
      return;
    }
    DeleteDC(hdc);
  }
}

void BM_CreateDcDetectSpooled(benchmark::State &state) {
  CreateDcDetecting(state, kSpooled, Printers().spooledDm);
}
BENCHMARK(BM_CreateDcDetectSpooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every CreateDC asks the printer for its supplies through the language monitor, each value
// request paying the monitor's 250 ms: ribbon and film, about half a second.
void BM_CreateDcDetectMonitored(benchmark::State &state) {
  CreateDcDetecting(state, kMonitored, Printers().monitoredDm);
}
BENCHMARK(BM_CreateDcDetectMonitored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same with the laminator's two cartridges asked as well: about a second.
void BM_CreateDcDetectMonitoredLaminator(benchmark::State &state) {
  CreateDcDetecting(state, kMonitored, Printers().laminatingDm);
}
BENCHMARK(BM_CreateDcDetectMonitoredLaminator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DevmodeToXmlRealClock(benchmark::State &state) {
  if (!Printers().ok) {
    state.SkipWithError("printer setup failed");
    return;
  }
  CARD_DEVMODE dm = Printers().spooledDm;
  for (auto _ : state) {
    BSTR xml = nullptr;
    QSDKDriverInterface(u"DevmodeToXML", nullptr, Arg(kSpooled), Arg(&xml), Arg(&dm));
    if (xml == nullptr) {
      state.SkipWithError("no document");
      return;
    }
    SysFreeString(xml);
  }
}
BENCHMARK(BM_DevmodeToXmlRealClock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmlToDevmodeRealClock(benchmark::State &state) {
  if (!Printers().ok) {
    state.SkipWithError("printer setup failed");
    return;
  }
  CARD_DEVMODE dm = Printers().spooledDm;
  BSTR xml = nullptr;
  QSDKDriverInterface(u"DevmodeToXML", nullptr, Arg(kSpooled), Arg(&xml), Arg(&dm));
  if (xml == nullptr) {
    state.SkipWithError("no document");
    return;
  }
  for (auto _ : state) {
    CARD_DEVMODE out = dm;
    QSDKDriverInterface(u"XMLToDevmode", nullptr, Arg(kSpooled), Arg(xml), Arg(&out));
    benchmark::DoNotOptimize(out);
  }
  SysFreeString(xml);
}
BENCHMARK(BM_XmlToDevmodeRealClock)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
