// Rendering of one card side: a full-bleed photographic CR-80 front on a
// YMCKI ribbon, through the graphics library's own device, with and without
// sharpening and Enhanced colour, and the same card through the tests'
// reference model of the renderer (the arithmetic written plainly), so one
// run shows how far apart they are. "cores" is the machine's core count,
// "threads" the threads a page renders on (the processors the process may
// run on, or the benchmark's limit).
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devmode.h"
#include "forms.h"
#include "halftone.h"
#include "panelline.h"
#include "pdev.h"
#include "bench_card.h"
#include "platform/spooler_test.h"
#include "printerdata.h"
#include "render.h"
#include "ribbon.h"
#include "store.h"
#include "vorengr/reference_model.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";

using benchcard::PaintPhoto;
using benchcard::WriteCardForm;

class CARD_SIDE {
 public:
  bool Open(SHORT sSharpness, LONG iColorMode, bool fTwoSided = false) {
    platform::SpoolerReset();
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!platform::SpoolerAddPrinter(kPrinter, u"Card Driver") || !OpenPrinterW(kPrinter, &hPrinter_, &admin) ||
        !WriteCardForm(hPrinter_))
      return false;
    CARD_DEVMODE dm;
    WCHAR name[64];
    memcpy(name, kPrinter, sizeof kPrinter);
    if (!DmSetDefaults(hPrinter_, &dm, name)) return false;
    dm.dmPrivate.iRibbonType = RIBBON_YMCKI;
    dm.dmPrivate.sSharpness = sSharpness;
    dm.dmPrivate.iColorMode = iColorMode;
    if (fTwoSided) {
      dm.dmPublic.dmFields |= DM_DUPLEX;
      dm.dmPublic.dmDuplex = DMDUP_VERTICAL;
    }
    if (!benchcard::BenchDeviceEnable(dev_, dm, name, hPrinter_)) return false;
    PaintPhoto(dev_.pso);
    image_.assign(static_cast<const BYTE *>(dev_.pso->pvBits), static_cast<const BYTE *>(dev_.pso->pvBits) + dev_.pso->cjBits);
    return true;
  }

  // What the page start and the page end do around the rendering.
  void Restart() {
    memcpy(dev_.pso->pvBits, image_.data(), image_.size());
    PanelStoresStartPage(dev_.pdev);
    WorkBufClear(&dev_.pdev->wbDiffusion);
    WorkBufClear(&dev_.pdev->wbPanelState);
  }
  bool Render(bool fReference) {
    return (fReference ? refmodel::RenderCardPage(dev_.pso) : RenderCardPage(dev_.pso)) && FlushPanelLines(dev_.pdev);
  }
  // Both sides of a two-sided card as the page flow renders them: the front
  // goes on apart while the back is put on the surface and rendered (the
  // reference renders one after the other). Both pages' surface copies count.
  bool RenderCard(bool fReference) {
    bool ok = true;
    for (DWORD iPage = 0; iPage < 2 && ok; ++iPage) {
      dev_.pdev->cPagesSent = iPage;
      Restart();
      ok = fReference ? Render(true) : RenderSendPage(dev_.pso) != FALSE;
    }
    ok = RenderJoinSide(dev_.pdev) && ok;
    dev_.pdev->cPagesSent = 0;
    return ok;
  }

  double Dots() const { return static_cast<double>(dev_.pso->sizlBitmap.cx) * dev_.pso->sizlBitmap.cy; }
  // Bytes held by the panel stores, and the 64 KB blocks they take.
  void StoreBytes(double *pdBytes, double *pdBlocks) const {
    *pdBytes = *pdBlocks = 0;
    for (DWORD i = 0; i < dev_.pdev->wbPanelStores.cElements; ++i) {
      const DWORD cb = StoreLength(static_cast<const STORE_DESCRIPTOR *>(WorkBufElement(&dev_.pdev->wbPanelStores, i)));
      *pdBytes += cb;
      *pdBlocks += (cb + 65535) / 65536;
    }
  }

  void Close() {
    benchcard::BenchDeviceDisable(dev_);
    if (hPrinter_) ClosePrinter(hPrinter_);
    *this = CARD_SIDE();
  }

 private:
  HANDLE hPrinter_ = nullptr;
  benchcard::BENCH_DEVICE dev_;
  std::vector<BYTE> image_;
};

void BM_RenderPhotoFrontYmcki(benchmark::State &state) {
  CARD_SIDE side;
  if (!side.Open(static_cast<SHORT>(state.range(0)), static_cast<LONG>(state.range(1)))) {
    side.Close();
    state.SkipWithError("device set-up failed");
    return;
  }
  const LONG cWas = RenderSetThreadLimit(static_cast<LONG>(state.range(3)));
  const LONG iVectorWas = HtLimitVectorPath(static_cast<LONG>(state.range(4)));
  for (auto _ : state) {
    state.PauseTiming();
    side.Restart();
    state.ResumeTiming();
    if (!side.Render(state.range(2) != 0)) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  double bytes = 0, blocks = 0;
  side.StoreBytes(&bytes, &blocks);
  state.counters["dots_per_s"] = benchmark::Counter(side.Dots() * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["store_bytes"] = bytes;
  state.counters["store_kb_held"] = blocks * 64;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.counters["threads"] = RenderThreadCount();
  RenderSetThreadLimit(cWas);
  HtLimitVectorPath(iVectorWas);
  side.Close();
}
// threads 0 follows the machine; the reference model always runs on one
// thread. vectors: 0 portable, 1 AVX2, 2 AVX-512 (or the widest the
// processor has below it). Real time, since the panels' threads work while
// this one waits.
BENCHMARK(BM_RenderPhotoFrontYmcki)
    ->ArgNames({"sharpness", "enhanced", "reference", "threads", "vectors"})
    ->ArgsProduct({{0, 50}, {0, 1}, {1}, {1}, {0}})
    ->ArgsProduct({{0, 50}, {0, 1}, {0}, {1, 0}, {2}})
    ->ArgsProduct({{0}, {0}, {0}, {1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A two-sided card, both sides the photograph, on YMCKI: threads 0 follows
// the machine (the front's panels run apart from the back's), 1 renders
// side after side as the reference does.
void BM_RenderTwoSidedPhotoYmcki(benchmark::State &state) {
  CARD_SIDE card;
  const LONG cWas = RenderSetThreadLimit(static_cast<LONG>(state.range(1)));
  if (!card.Open(0, 0, true)) {
    card.Close();
    RenderSetThreadLimit(cWas);
    state.SkipWithError("device set-up failed");
    return;
  }
  for (auto _ : state) {
    if (!card.RenderCard(state.range(0) != 0)) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  state.counters["dots_per_s"] = benchmark::Counter(2 * card.Dots() * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.counters["threads"] = RenderThreadCount();
  card.Close();
  RenderSetThreadLimit(cWas);
}
BENCHMARK(BM_RenderTwoSidedPhotoYmcki)
    ->ArgNames({"reference", "threads"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({0, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
