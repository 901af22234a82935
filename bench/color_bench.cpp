// Colour conversion and sharpening of one card side, per dot.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "color.h"
#include "sharpen.h"

namespace {

// Each timed iteration converts and sharpens 661 × 1035 = 684,135 dots, the figure the ns_per_dot
// counter divides by.
constexpr LONG kWidth = 661;
constexpr LONG kLines = 1035;

// Resource callback given to DrvCtxInit: it returns the record bytes for DRV_RES_COLOR_RECORDS and
// the 256-entry curve for any other id, from static buffers built on the first call so the
// pointers stay valid after it returns.
BOOL BenchResources(const DRV_CONTEXT *, DRV_RESOURCE_ID id, const void **ppData, DWORD *pcbData) {
  static BYTE records[26];
  static WORD curve[256];
  static bool ready = false;
  if (!ready) {
    // The first four SHORTs are set and the other nine are zero; 13 SHORTs fill the 26 bytes of
    // records exactly.
    SHORT rec[13] = {4, 128, 128, 128};
    memcpy(records, rec, sizeof(rec));
    // A cube curve rounded to nearest: adding 32512 before dividing by 65025 rounds, e.g. i = 128
    // gives 2129664 / 65025 = 32, and i = 255 gives 255.
    for (DWORD i = 0; i < 256; ++i) curve[i] = static_cast<WORD>((i * i * i + 32512) / 65025);
    ready = true;
  }
  *ppData = id == DRV_RES_COLOR_RECORDS ? static_cast<const void *>(records) : static_cast<const void *>(curve);
  *pcbData = id == DRV_RES_COLOR_RECORDS ? sizeof(records) : sizeof(curve);
  return TRUE;
}

void BM_ColorAndSharpenCardSide(benchmark::State &state) {
  CARD_DEVMODE dm{};
  dm.dmPrivate.iRibbonType = 4;
  dm.dmPrivate.sContrast = 10;
  dm.dmPrivate.sGamma = 20;
  dm.dmPrivate.sYellowBalance = 5;
  // The benchmark argument, 0 or 50, sets the sharpness.
  dm.dmPrivate.sSharpness = static_cast<SHORT>(state.range(0));
  DRV_CONTEXT ctx;
  DrvCtxInit(&ctx, &dm, kWidth, BenchResources, nullptr);
  if (!ClrTablesAlloc(&ctx) || !SharpenAlloc(&ctx)) {
    state.SkipWithError("set-up failed");
    return;
  }
  // A photo-like side: smooth gradients with some noise, so runs of equal pixels are short.
  std::vector<DWORD> side(static_cast<size_t>(kWidth) * kLines);
  DWORD seed = 1;
  for (LONG y = 0; y < kLines; ++y)
    for (LONG x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Bits 28 to 30 of the generator give noise of 0 to 7, added to the low byte and wrapped by
      // the mask: x = 660 gives 254 + 7 = 261, stored as 5.
      const DWORD n = (seed >> 28) & 7;
      side[y * kWidth + x] = ((x * 255 / kWidth + n) & 0xFF) | (((y * 255 / kLines) & 0xFF) << 8) |
                             ((((x + y) * 127 / (kWidth + kLines)) & 0xFF) << 16);
    }
  std::vector<DWORD> line(kWidth);
  for (auto _ : state) {
    for (LONG y = 0; y < kLines; ++y) {
      // Copying each line from the unchanged side keeps every iteration's input the same, whatever
      // the two calls write into line.
      memcpy(line.data(), &side[y * kWidth], kWidth * sizeof(DWORD));
      ClrConvertPixels(static_cast<COLOR_TABLES *>(ctx.pColorTables), line.data(), kWidth);
      SharpenLine(ctx.pSharpen, line.data(), kWidth);
    }
    benchmark::DoNotOptimize(line.data());
  }
  const double dots = static_cast<double>(kWidth) * kLines;
  // A rate of dots per second, inverted, gives the time per dot.
  state.counters["ns_per_dot"] =
      benchmark::Counter(dots * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  DrvCtxRelease(&ctx);
}
BENCHMARK(BM_ColorAndSharpenCardSide)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
