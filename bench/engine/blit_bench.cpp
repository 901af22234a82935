// The engine stand-in's blit of a card-sized 32-bpp picture with the colour
// translation GDI hands the driver for a device-independent bitmap (red and
// blue swapped), by one thread and by four at once, each on its own surfaces.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winddi.h>

#include <thread>

#include "eng_draw_internal.h"

namespace {

constexpr LONG kCx = 1016, kCy = 648;

struct SURFACE {
  HSURF h = nullptr;
  SURFOBJ *pso = nullptr;
  SURFACE() {
    h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kCx, kCy}, 0, BMF_32BPP, 0, nullptr));
    if (h) pso = EngLockSurface(h);
  }
  ~SURFACE() {
    if (pso) EngUnlockSurface(pso);
    if (h) EngDeleteSurface(h);
  }
  SURFACE(const SURFACE &) = delete;
  SURFACE &operator=(const SURFACE &) = delete;
};

void BM_EngBitBltSwapRB(benchmark::State &state) {
  SURFACE src, dst;
  if (!src.pso || !dst.pso) {
    state.SkipWithError("no surfaces");
    return;
  }
  for (LONG y = 0; y < kCy; ++y) {
    DWORD *row = reinterpret_cast<DWORD *>(static_cast<BYTE *>(src.pso->pvScan0) + static_cast<LONG_PTR>(y) * src.pso->lDelta);
    for (LONG x = 0; x < kCx; ++x) row[x] = static_cast<DWORD>(x * 7 + y * 13) & 0xFFFFFF;
  }
  platform::EngXlate xlate(platform::EngSrcOrder::SwapRB, nullptr, false);
  RECTL rc{0, 0, kCx, kCy};
  POINTL org{0, 0};
  for (auto _ : state) {
    if (!EngBitBlt(dst.pso, src.pso, nullptr, nullptr, &xlate.xo, &rc, &org, nullptr, nullptr, nullptr, 0xCCCC)) {
      state.SkipWithError("EngBitBlt failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels_per_s"] =
      benchmark::Counter(static_cast<double>(kCx) * kCy * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Each thread reports the same count; the average keeps it the machine's.
  state.counters["cores"] = benchmark::Counter(std::thread::hardware_concurrency(), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_EngBitBltSwapRB)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
