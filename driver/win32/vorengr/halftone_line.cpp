// The thermal model a whole panel line at a time. Along a line every dot reads
// only the cells the previous line left, and the results of the dots before it
// enter only the cells written behind it, so the model runs as a few passes of
// plain loops the compiler turns into vector code. The arithmetic is that of
// DotLevel and ThermUpdate, in 32 bits: with every cell within 0..65535 no term
// can overflow, and the model never leaves that range; a state outside it is
// handed to the per-dot functions.
#include <stddef.h>
#include <string.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "halftone.h"
#include "halftone_div.h"

namespace {

// The widest vector code the processor runs; reading the CPU's features is
// cheap but not free, so once is enough.
LONG HtCpuVectorPath() {
#if defined(__x86_64__) || defined(__i386__)
  static const LONG s_iPath = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return HT_VECTOR_AVX512;
    return __builtin_cpu_supports("avx2") ? HT_VECTOR_AVX2 : HT_VECTOR_PORTABLE;
  }();
  return s_iPath;
#else
  return HT_VECTOR_PORTABLE;
#endif
}

std::atomic<LONG> s_iVectorLimit{HT_VECTOR_AVX512};

// Resin dot values by (centre & 7) << 4 | (left & 3) << 2 | (right & 3).
struct RESIN_VALUES {
  BYTE ab[128];
  RESIN_VALUES() {
    for (int i = 0; i < 128; i++)
      ab[i] = static_cast<BYTE>(ResinLevelFromHistory(static_cast<BYTE>(i >> 4), static_cast<BYTE>((i >> 2) & 3),
                                                      static_cast<BYTE>(i & 3)));
  }
};
const RESIN_VALUES s_ResinValues;

static_assert(PANEL_STATE_REST + sizeof(HT_REST) <= PANEL_STATE_SIZE);

// A cell of a state block where it lies, which is not 4-byte aligned.
typedef int32_t HT_CELL __attribute__((aligned(1), may_alias));

// Where the dot values of a line come from: a dye channel of the surface
// pixels (255 minus the channel byte at iBit), or values given.
struct HT_VALUES {
  const int32_t *piValue;  // NULL for pixels
  const DWORD *pPixel;
  int iBit;
  uint32_t *puInk;  // receives the OR of the values taken from pixels
};

// The model's factors. The vector paths read them through the caller's
// pointer, so that each product is one multiply for a whole vector rather
// than a chain of shifts and adds; the portable path has them as constants.
struct HT_FACTORS {
  int32_t k1000, k170, k2340, k380, k22, k2540, k2102, k50;
};
constexpr HT_FACTORS kHtFactors = {1000, 170, 2340, 380, 22, 2540, 2102, 50};

typedef bool (*HT_LINE_FN)(BYTE *pState, const HT_VALUES &values, LONG cDots, bool fResin, const BYTE *pGamma,
                           BYTE *pbOut, const HT_FACTORS &k);

// One line of one panel. The values are the ink amounts of a dye panel or the
// history values of a resin panel; pbOut receives the level of each dot, or
// its gamma entry. A dye panel's state advances with the level, a resin
// panel's with the value. FALSE (nothing changed) when a cell is out of range.
inline __attribute__((always_inline)) bool HtThermLineBody(BYTE *pState, const HT_VALUES &values, LONG cDots,
                                                           bool fResin, const BYTE *pGamma, BYTE *pbOut,
                                                           const HT_FACTORS &k) {
  const LONG n = cDots;
  alignas(32) int32_t V[HT_LINE_DOTS];
  // The value of dot x: from V for values given, else from the pixel.
  const DWORD *pPixel = values.pPixel;
  const int iBit = values.iBit;
  auto pixelValue = [pPixel, iBit](LONG x) __attribute__((always_inline)) {
    return 255 - static_cast<int32_t>((pPixel[x] >> iBit) & 0xFF);
  };
  auto givenValue = [&V](LONG x) __attribute__((always_inline)) { return V[x]; };
  int32_t v0;
  if (values.piValue) {
    // Values outside a level's range are left to the per-dot functions, whose
    // arithmetic is wide enough for them.
    uint32_t uWide = 0;
    for (LONG x = 0; x < n; x++) {
      V[x] = values.piValue[x];
      uWide |= static_cast<uint32_t>(V[x]);
    }
    if (uWide > 0xFFu) return false;
    v0 = V[0];
  } else {
    v0 = pixelValue(0);
  }
  HT_REST rest;
  memcpy(&rest, pState + PANEL_STATE_REST, offsetof(HT_REST, abLevels));
  const ULONGLONG ullGamma = reinterpret_cast<ULONGLONG>(pGamma);
  // Only a line that could repeat the one at rest is looked at whole first.
  if (rest.cDots == n && rest.lValue == v0 && rest.fResin == (fResin ? 1 : 0) && rest.ullGamma == ullGamma) {
    uint32_t uDiffer = 0;
    if (values.piValue)
      for (LONG x = 0; x < n; x++) uDiffer |= static_cast<uint32_t>(givenValue(x) ^ v0);
    else
      for (LONG x = 0; x < n; x++) uDiffer |= static_cast<uint32_t>(pixelValue(x) ^ v0);
    if (uDiffer == 0) {
      if (!values.piValue) *values.puInk = static_cast<uint32_t>(v0);
      memcpy(pbOut, pState + PANEL_STATE_REST + offsetof(HT_REST, abLevels), static_cast<size_t>(n));
      return true;
    }
  }

  // Dot x reads cells up to x + 3, from the block itself: the new cells go to
  // arrays of their own and are copied back at the end.
  const HT_CELL *A = reinterpret_cast<const HT_CELL *>(pState + PANEL_STATE_THERM_A);
  const HT_CELL *B = reinterpret_cast<const HT_CELL *>(pState + PANEL_STATE_THERM_B);
  uint32_t uBits = 0;
  for (LONG i = 0; i < n + 3; i++) uBits |= static_cast<uint32_t>(A[i]) | static_cast<uint32_t>(B[i]);
  if (uBits > 0xFFFFu) return false;

  // R[x + 2]: ThermUpdate's result of dot x; the two dots before the line count 0.
  // uUneven: some dot's value differs from the first one's.
  alignas(32) int32_t L[HT_LINE_DOTS], R[HT_LINE_DOTS + 2];
  R[0] = R[1] = 0;
  uint32_t uUneven = 0, uInk = 0;
  auto levels = [&](auto value, auto fResinHeat) __attribute__((always_inline)) {
    for (LONG x = 0; x < n; x++) {
      const int32_t v = value(x);
      uInk |= static_cast<uint32_t>(v);
      uUneven |= static_cast<uint32_t>(v ^ v0);
      const int32_t a2 = A[x + 2];
      const int32_t t =
          a2 + (k.k1000 * (A[x + 1] + A[x + 3]) + k.k170 * (B[x + 2] + B[x + 3]) - k.k2340 * a2) / 4096;
      // ((V + 55) 380 - t) 22 / 5120 - 40, clamped to 0..255. Every product
      // up to 40 x 5120 gives 0 and every one from 295 x 5120 on gives 255,
      // so the product is clamped to that range instead, and what is left
      // divides exactly in floats.
      int32_t y = ((v + 55) * k.k380 - t) * k.k22;
      y = y < 40 * 5120 ? 40 * 5120 : y > 295 * 5120 ? 295 * 5120 : y;
      const int32_t level = HtQuotient5120(y - 40 * 5120);
      L[x] = level;
      // (5 heat + 200) 1024 / 22 for a heat of 0..255, as one multiply.
      const uint32_t heat = static_cast<uint32_t>(decltype(fResinHeat)::value ? v : level);
      R[x + 2] =
          static_cast<int32_t>((((5 * heat + 200) * 1525202u >> 15) + static_cast<uint32_t>(a2 & 0xFFFF)) / 2);
    }
  };
  if (!values.piValue)
    levels(pixelValue, std::false_type{});
  else if (fResin)
    levels(givenValue, std::true_type{});
  else
    levels(givenValue, std::false_type{});
  if (!values.piValue) *values.puInk = uInk;
  if (pGamma)
    for (LONG x = 0; x < n; x++) pbOut[x] = pGamma[L[x]];
  else
    for (LONG x = 0; x < n; x++) pbOut[x] = static_cast<BYTE>(L[x]);

  // 10 B / 300 of every cell, which two dots each read: the same as B / 30
  // for a cell that is never negative, and for a cell of 0..65535 the same
  // as this multiply and shift.
  alignas(32) int32_t Q[HT_LINE_DOTS + 2];
  for (LONG i = 0; i < n + 2; i++) Q[i] = static_cast<int32_t>(static_cast<uint32_t>(B[i]) * 34953u >> 20);

  // The new cells: each dot writes what the dot before it computed (0 at dot
  // 0), so the last dot's would go to cell n, which the line leaves as it is.
  // A's cells go straight into the block, since no dot reads A here; B's
  // are read two cells ahead of the writes and wait in E.
  HT_CELL *pA = reinterpret_cast<HT_CELL *>(pState + PANEL_STATE_THERM_A);
  alignas(32) int32_t E[HT_LINE_DOTS];
  // Whether the line left the state as it found it matters only for an even
  // line (see HT_REST), so an uneven one does not look.
  uint32_t uMoved = static_cast<uint32_t>(pA[0] | B[0]);
  pA[0] = 0;
  E[0] = 0;
  auto cells = [&](auto fWatch) __attribute__((always_inline)) {
    for (LONG x = 0; x + 1 < n; x++) {
      const int32_t b = R[x], c = R[x + 1], r = R[x + 2];
      const int32_t b0 = B[x], b1 = B[x + 1], b2 = B[x + 2];
      // Both numerators stay within +-2^28 (cells 0..65535, results below 67095).
      int32_t g = c + HtQuotient6000(k.k170 * (b0 + b1) + k.k1000 * (r + b + 23) - k.k2540 * c);
      g = g > 65535 ? 65535 : g;
      int32_t e = b1 + HtQuotient6000(k.k1000 * (b2 + b0) + 3000 - k.k2102 * b1 + k.k50 * (b + c) + Q[x + 2] + Q[x]);
      e = e > 65535 ? 65535 : e;
      if constexpr (decltype(fWatch)::value) uMoved |= static_cast<uint32_t>((g ^ pA[x + 1]) | (e ^ b1));
      pA[x + 1] = g;
      E[x + 1] = e;
    }
  };
  if (uUneven == 0)
    cells(std::true_type{});
  else
    cells(std::false_type{});
  memcpy(pState + PANEL_STATE_THERM_B, E, sizeof(int32_t) * static_cast<size_t>(n));
  if (uUneven == 0 && uMoved == 0) {
    rest = HT_REST{n, v0, fResin ? 1 : 0, 0, ullGamma, {}};
    memcpy(pState + PANEL_STATE_REST, &rest, offsetof(HT_REST, abLevels));
    memcpy(pState + PANEL_STATE_REST + offsetof(HT_REST, abLevels), pbOut, static_cast<size_t>(n));
  } else {
    rest.cDots = 0;
    memcpy(pState + PANEL_STATE_REST, &rest.cDots, sizeof rest.cDots);
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool HtThermLineAvx2(BYTE *pState, const HT_VALUES &values, LONG cDots, bool fResin,
                                                     const BYTE *pGamma, BYTE *pbOut, const HT_FACTORS &k) {
  return HtThermLineBody(pState, values, cDots, fResin, pGamma, pbOut, k);
}
__attribute__((target("avx512f,avx512bw"))) bool HtThermLineAvx512(BYTE *pState, const HT_VALUES &values,
                                                                  LONG cDots, bool fResin, const BYTE *pGamma,
                                                                  BYTE *pbOut, const HT_FACTORS &k) {
  return HtThermLineBody(pState, values, cDots, fResin, pGamma, pbOut, k);
}
#endif

bool HtThermLinePortable(BYTE *pState, const HT_VALUES &values, LONG cDots, bool fResin, const BYTE *pGamma,
                         BYTE *pbOut, const HT_FACTORS &) {
  return HtThermLineBody(pState, values, cDots, fResin, pGamma, pbOut, kHtFactors);
}

HT_LINE_FN HtLineFunction() {
  const LONG iPath = HtVectorPath();
#if defined(__x86_64__) || defined(__i386__)
  if (iPath == HT_VECTOR_AVX512) return HtThermLineAvx512;
  if (iPath == HT_VECTOR_AVX2) return HtThermLineAvx2;
#endif
  (void)iPath;
  return HtThermLinePortable;
}

// The model dot after dot, for a state the line functions do not take.
void HtThermLineByDot(BYTE *pState, const LONG *plValue, LONG cDots, BOOL fResin, const BYTE *pGamma,
                      BYTE *pbOut) {
  THERM_CARRY carry = {};
  for (LONG x = 0; x < cDots; x++) {
    const LONG lLevel = DotLevel(plValue[x], pState, x);
    const LONG lResult =
        ThermUpdate(pState, x, &carry, fResin ? plValue[x] : lLevel, carry.lResult2, carry.lResult1);
    carry.lResult2 = carry.lResult1;
    carry.lResult1 = lResult;
    pbOut[x] = pGamma ? pGamma[lLevel] : static_cast<BYTE>(lLevel);
  }
}

}  // namespace

LONG HtVectorPath() {
  const LONG iLimit = s_iVectorLimit.load(std::memory_order_relaxed);
  return HtCpuVectorPath() < iLimit ? HtCpuVectorPath() : iLimit;
}

LONG HtLimitVectorPath(LONG iWidest) {
  if (iWidest < HT_VECTOR_PORTABLE) iWidest = HT_VECTOR_PORTABLE;
  if (iWidest > HT_VECTOR_AVX512) iWidest = HT_VECTOR_AVX512;
  return s_iVectorLimit.exchange(iWidest);
}

BOOL HtAllowVectorPath(BOOL fAllow) {
  return HtLimitVectorPath(fAllow ? HT_VECTOR_AVX512 : HT_VECTOR_PORTABLE) != HT_VECTOR_PORTABLE;
}

void HtThermLine(BYTE *pState, const LONG *plValue, LONG cDots, BOOL fResin, const BYTE *pGamma, BYTE *pbOut) {
  if (!pState || !plValue || !pbOut || cDots <= 0) return;
  if (cDots > HT_LINE_DOTS) cDots = HT_LINE_DOTS;
  static_assert(sizeof(LONG) == sizeof(int32_t));
  const HT_VALUES values{reinterpret_cast<const int32_t *>(plValue), nullptr, 0, nullptr};
  if (!HtLineFunction()(pState, values, cDots, fResin != FALSE, pGamma, pbOut, kHtFactors))
    HtThermLineByDot(pState, plValue, cDots, fResin, pGamma, pbOut);
}

BOOL HtDyeLine(BYTE *pState, const DWORD *pLine, LONG cDots, LONG iBit, const BYTE *pGamma, BYTE *pbOut) {
  if (!pState || !pLine || !pbOut || cDots <= 0 || iBit < 0 || iBit > 24) return FALSE;
  if (cDots > HT_LINE_DOTS) cDots = HT_LINE_DOTS;
  uint32_t uInk = 0;
  const HT_VALUES values{nullptr, pLine, static_cast<int>(iBit), &uInk};
  if (!HtLineFunction()(pState, values, cDots, false, pGamma, pbOut, kHtFactors)) {
    LONG alValue[HT_LINE_DOTS];
    for (LONG x = 0; x < cDots; x++) alValue[x] = 255 - static_cast<LONG>((pLine[x] >> iBit) & 0xFF);
    HtThermLineByDot(pState, alValue, cDots, FALSE, pGamma, pbOut);
  }
  return uInk != 0;
}

void HtResinValues(const BYTE *pState, LONG cDots, LONG *plValue) {
  if (!pState || !plValue) return;
  if (cDots > HT_LINE_DOTS) cDots = HT_LINE_DOTS;
  // Position x - 1 is the centre of dot x: byte x of the block; left of the spare byte counts 0.
  const BYTE *pH = pState + PANEL_STATE_HISTORY;
  // A resin panel is mostly empty: where no dot was on in the last eight
  // lines every value is that of an empty history.
  BYTE bAny = 0;
  for (LONG x = 0; x <= cDots; x++) bAny |= pH[x];
  if (bAny == 0) {
    const LONG lEmpty = s_ResinValues.ab[0];
    for (LONG x = 0; x < cDots; x++) plValue[x] = lEmpty;
    return;
  }
  for (LONG x = 0; x < cDots; x++) {
    const BYTE bLeft = x >= 1 ? pH[x - 1] : 0;
    plValue[x] = s_ResinValues.ab[(pH[x] & 7) << 4 | (bLeft & 3) << 2 | (pH[x + 1] & 3)];
  }
}
