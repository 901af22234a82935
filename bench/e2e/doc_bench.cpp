// A whole two-sided, three-copy document of a photographic card, CreateDC to
// DeleteDC, through GDI and the graphics driver: once with the job kept in the
// spooler (WritePrinter only), once despooled through the language monitor and
// the USB port monitor onto the simulated printer, whose firmware reads it.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cardprint.h"

namespace {

constexpr char16_t kMonitored[] = u"Card Printer";
// Same driver files, no language monitor: the job stays in the spooler.
constexpr char16_t kSpooledDriver[] = u"VOREN Card Printer (spooled)";
constexpr char16_t kSpooled[] = u"Card Printer Spooled";
constexpr LONG kCopies = 3;

struct PRINTER_HANDLE {
  HANDLE h = nullptr;
  ~PRINTER_HANDLE() {
    if (h) ClosePrinter(h);
  }
};

// A photograph's texture: the sample card with fine noise, so that neither the
// dithering nor the run-length coding meets flat areas.
cardprint::IMAGE PhotoImage(uint32_t seed) {
  cardprint::IMAGE image = cardprint::MakeSampleCard();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-24, 24);
  for (uint32_t &px : image.pixels) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      int c = static_cast<int>((px >> shift) & 0xFF) + noise(rng);
      c = c < 0 ? 0 : c > 255 ? 255 : c;
      out |= static_cast<uint32_t>(c) << shift;
    }
    px = out;
  }
  return image;
}

// The rows bottom-up, as a device-independent bitmap holds them.
std::vector<uint32_t> BottomUp(const cardprint::IMAGE &image) {
  const size_t cx = static_cast<size_t>(image.cx), cy = static_cast<size_t>(image.cy);
  std::vector<uint32_t> rows(image.pixels.size());
  for (size_t y = 0; y < cy; ++y) memcpy(&rows[(cy - 1 - y) * cx], &image.pixels[y * cx], cx * 4);
  return rows;
}

// A second printer on the same driver files without the monitor, with the card
// forms (written by the user-interface library) and a firmware key.
bool InstallSpooled(std::string &why) {
  platform::SpoolerDriverSetup driver;
  driver.name = kSpooledDriver;
  if (!platform::SpoolerAddDriver(driver) || !platform::SpoolerAddPrinter(kSpooled, kSpooledDriver, nullptr, u"FILE:")) {
    why = "adding the spooled printer failed";
    return false;
  }
  PRINTER_HANDLE admin;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(kSpooled, &admin.h, &all)) {
    why = "opening the spooled printer failed";
    return false;
  }
  std::random_device rd;
  std::vector<BYTE> key(32);
  for (BYTE &b : key) b = static_cast<BYTE>(rd());
  if (SetPrinterDataW(admin.h, u"FirmwareKey", REG_BINARY, key.data(), static_cast<DWORD>(key.size())) !=
      ERROR_SUCCESS) {
    why = "storing the firmware key failed";
    return false;
  }
  DWORD needed = 0;
  GetPrinterDriverW(admin.h, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterDriverW(admin.h, nullptr, 2, info.data(), needed, &needed)) {
    why = "reading the driver files failed";
    return false;
  }
  const DRIVER_INFO_2W *di = reinterpret_cast<const DRIVER_INFO_2W *>(info.data());
  HMODULE ui = di->pConfigFile ? LoadLibraryW(di->pConfigFile) : nullptr;
  auto writeForms = ui ? reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(ui, "FormsWritePrinterData")) : nullptr;
  const bool ok = writeForms && writeForms(admin.h);
  if (ui) FreeLibrary(ui);
  if (!ok) why = "writing the card forms failed";
  return ok;
}

// The road, set up once for the whole program.
struct ROAD {
  std::unique_ptr<cardprint::CCardStation> station;
  cardprint::IMAGE front, back;
  std::vector<uint32_t> frontRows, backRows;
  std::vector<BYTE> devmode, devmodeOneSide;
  std::string why;
  bool ok = false;

  ROAD() {
    // The monitor's waits for the printer run on the scaled clock, as the command does.
    platform::ClockSetMode(platform::ClockMode::Scaled, 100.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    station = std::make_unique<cardprint::CCardStation>();
    front = PhotoImage(1);
    back = PhotoImage(2);
    frontRows = BottomUp(front);
    backRows = BottomUp(back);
    cardprint::CARD_OPTIONS options;
    options.copies = kCopies;
    options.duplex = true;
    cardprint::CARD_OPTIONS oneSide;
    oneSide.copies = 1;
    oneSide.duplex = false;
    ok = station->Install(kMonitored, why) && InstallSpooled(why) && station->DeviceMode(options, devmode, why) &&
         station->DeviceMode(oneSide, devmodeOneSide, why) && station->ApplyProfile(why);
  }
  ~ROAD() {
    station.reset();
    PlatformGdiSetDeviceProfile(kMonitored, nullptr, 0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
};

ROAD *g_road = nullptr;
ROAD &Road() { return *g_road; }

bool DrawPage(HDC hdc, const cardprint::IMAGE &image, const std::vector<uint32_t> &rows) {
  if (StartPage(hdc) <= 0) return false;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = image.cx;
  bmi.bmiHeader.biHeight = image.cy;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  const int cx = GetDeviceCaps(hdc, HORZRES), cy = GetDeviceCaps(hdc, VERTRES);
  if (StretchDIBits(hdc, 0, 0, cx, cy, 0, 0, image.cx, image.cy, rows.data(), &bmi, DIB_RGB_COLORS,
                    SRCCOPY) == 0)
    return false;
  return EndPage(hdc) > 0;
}

// The two-sided document of kCopies copies, or the front alone once.
bool PrintDocument(const char16_t *printer, ROAD &road, bool fOneSide = false) {
  const std::vector<BYTE> &devmode = fOneSide ? road.devmodeOneSide : road.devmode;
  HDC hdc = CreateDCW(nullptr, printer, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
  if (!hdc) return false;
  DOCINFOW doc{sizeof(DOCINFOW), u"Photo card", nullptr, nullptr, 0};
  bool ok = StartDocW(hdc, &doc) > 0 && DrawPage(hdc, road.front, road.frontRows) &&
            (fOneSide || DrawPage(hdc, road.back, road.backRows)) && EndDoc(hdc) > 0;
  if (!ok) AbortDoc(hdc);
  DeleteDC(hdc);
  return ok;
}

void Report(benchmark::State &state, uint64_t bytes, uint64_t cards) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["time_per_card"] = benchmark::Counter(static_cast<double>(cards), benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
  state.counters["bytes_per_card"] = cards ? static_cast<double>(bytes) / static_cast<double>(cards) : 0.0;
  // High-water mark of the whole process, so it includes the benchmarks run before.
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["cores"] = std::thread::hardware_concurrency();
}

// time_per_card: seconds of real time per card printed (an inverted rate).
void BM_DocumentSpooled(benchmark::State &state) {
  ROAD &road = Road();
  if (!road.ok) {
    state.SkipWithError(road.why.c_str());
    return;
  }
  platform::SpoolerTakeOutput(kSpooled);
  uint64_t bytes = 0, cards = 0;
  for (auto _ : state) {
    if (!PrintDocument(kSpooled, road)) {
      state.SkipWithError("printing the document failed");
      return;
    }
    state.PauseTiming();
    bytes += platform::SpoolerTakeOutput(kSpooled).size();
    // The spooler keeps a job for each of its two takers: let the other one go too.
    platform::SpoolerTakeDocuments(kSpooled);
    cards += kCopies;
    state.ResumeTiming();
  }
  Report(state, bytes, cards);
}
BENCHMARK(BM_DocumentSpooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model name in the printer's data, as a writer outside the package would leave it,
// or none (as installed); FALSE when it could not be changed.
bool SetModelName(bool fPresent) {
  static const char16_t kModel[] = u"Card Printer";  // none of the models with a ribbon list of their own
  PRINTER_HANDLE admin;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(kSpooled, &admin.h, &all)) return false;
  if (!fPresent) {
    DeletePrinterDataW(admin.h, u"ModelNameSize");
    DeletePrinterDataW(admin.h, u"ModelNameData");
    return true;
  }
  DWORD size = sizeof(kModel);
  return SetPrinterDataW(admin.h, u"ModelNameSize", REG_BINARY, reinterpret_cast<BYTE *>(&size), sizeof(size)) ==
             ERROR_SUCCESS &&
         SetPrinterDataW(admin.h, u"ModelNameData", REG_BINARY,
                         reinterpret_cast<BYTE *>(const_cast<char16_t *>(kModel)), size) == ERROR_SUCCESS;
}

// One photographic front, one copy, kept in the spooler: CreateDC to EndDoc.
// model_name:0 is the printer as installed. Nothing in the package writes its model name,
// so each Device Options page that the print-time supply detection runs reads it ten times,
// 100 ms apart (1 ms apart on this program's scaled clock): 20 ms of the real time are
// those waits. model_name:1 is the same document on a printer whose model name is known.
void BM_DocumentSpooledOneSide(benchmark::State &state) {
  ROAD &road = Road();
  if (!road.ok) {
    state.SkipWithError(road.why.c_str());
    return;
  }
  if (!SetModelName(state.range(0) != 0)) {
    state.SkipWithError("writing the model name failed");
    return;
  }
  platform::SpoolerTakeOutput(kSpooled);
  uint64_t bytes = 0, cards = 0;
  for (auto _ : state) {
    if (!PrintDocument(kSpooled, road, true)) {
      state.SkipWithError("printing the document failed");
      return;
    }
    state.PauseTiming();
    bytes += platform::SpoolerTakeOutput(kSpooled).size();
    // The spooler keeps a job for each of its two takers: let the other one go too.
    platform::SpoolerTakeDocuments(kSpooled);
    cards += 1;
    state.ResumeTiming();
  }
  SetModelName(false);
  Report(state, bytes, cards);
}
BENCHMARK(BM_DocumentSpooledOneSide)->ArgName("model_name")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocumentToPrinter(benchmark::State &state) {
  ROAD &road = Road();
  if (!road.ok) {
    state.SkipWithError(road.why.c_str());
    return;
  }
  auto printer = road.station->Printer();
  uint64_t bytes = 0, cards = 0;
  for (auto _ : state) {
    if (!PrintDocument(kMonitored, road)) {
      state.SkipWithError("printing the document failed");
      return;
    }
    state.PauseTiming();
    const printersim::JobDecode job = printer->DecodedJob();
    size_t copies = 0;
    for (const printersim::Document &d : job.documents)
      for (const printersim::Card &c : d.cards) copies += c.copies.size();
    if (!job.Ok() || copies != static_cast<size_t>(kCopies)) {
      state.SkipWithError(("the printer read a different job: " + job.ErrorText()).c_str());
      return;
    }
    bytes += job.bytes;
    cards += copies;
    // The printer keeps what it took; start every document on an empty job.
    printer->Update([](printersim::State &s) { s.job = printersim::JobState{}; });
    platform::SpoolerTakeOutput(kMonitored);
    platform::SpoolerTakeDocuments(kMonitored);
    state.ResumeTiming();
  }
  Report(state, bytes, cards);
}
BENCHMARK(BM_DocumentToPrinter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The road lives between the runs, not in a static that outlives the platform.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_road = new ROAD;
  benchmark::RunSpecifiedBenchmarks();
  delete g_road;
  benchmark::Shutdown();
  return 0;
}
