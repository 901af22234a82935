// The thermal model a whole panel line at a time. Along a line every dot reads
// only the cells the previous line left, and the results of the dots before it
// enter only the cells written behind it, so the model runs as a few passes of
// plain loops the compiler turns into vector code. The arithmetic is that of
// DotLevel and ThermUpdate, in 32 bits: with every cell within 0..65535 no term
// can overflow, and the model never leaves that range; a state outside it is
// handed to the per-dot functions.
#include <stddef.h>
#include <string.h>

#include <cstdint>

#include "halftone.h"

namespace {

// Reading the CPU's features is cheap but not free; once is enough.
bool HtCpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool s_fAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return s_fAvx2;
#else
  return false;
#endif
}

bool s_fVectorPathAllowed = true;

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

typedef bool (*HT_LINE_FN)(BYTE *pState, const int32_t *piValue, LONG cDots, bool fResin, const BYTE *pGamma,
                           BYTE *pbOut);

// One line of one panel. piValue: the dot values (ink amounts of a dye panel,
// history values of a resin panel); pbOut receives the level of each dot, or
// its gamma entry. A dye panel's state advances with the level, a resin
// panel's with the value. FALSE (nothing changed) when a cell is out of range.
inline __attribute__((always_inline)) bool HtThermLineBody(BYTE *pState, const int32_t *piValue, LONG cDots,
                                                           bool fResin, const BYTE *pGamma, BYTE *pbOut) {
  const LONG n = cDots;
  uint32_t uUneven = 0;
  for (LONG x = 0; x < n; x++) uUneven |= static_cast<uint32_t>(piValue[x] ^ piValue[0]);
  HT_REST rest;
  memcpy(&rest, pState + PANEL_STATE_REST, offsetof(HT_REST, abLevels));
  const ULONGLONG ullGamma = reinterpret_cast<ULONGLONG>(pGamma);
  if (uUneven == 0 && rest.cDots == n && rest.lValue == piValue[0] && rest.fResin == (fResin ? 1 : 0) &&
      rest.ullGamma == ullGamma) {
    memcpy(pbOut, pState + PANEL_STATE_REST + offsetof(HT_REST, abLevels), static_cast<size_t>(n));
    return true;
  }

  // Dot x reads cells up to x + 3.
  alignas(32) int32_t A[HT_LINE_DOTS + 3], B[HT_LINE_DOTS + 3];
  memcpy(A, pState + PANEL_STATE_THERM_A, sizeof(int32_t) * static_cast<size_t>(n + 3));
  memcpy(B, pState + PANEL_STATE_THERM_B, sizeof(int32_t) * static_cast<size_t>(n + 3));
  uint32_t uBits = 0;
  for (LONG i = 0; i < n + 3; i++) uBits |= static_cast<uint32_t>(A[i]) | static_cast<uint32_t>(B[i]);
  if (uBits > 0xFFFFu) return false;

  // R[x + 2]: ThermUpdate's result of dot x; the two dots before the line count 0.
  alignas(32) int32_t L[HT_LINE_DOTS], R[HT_LINE_DOTS + 2];
  R[0] = R[1] = 0;
  for (LONG x = 0; x < n; x++) {
    const int32_t a2 = A[x + 2];
    const int32_t t = a2 + (1000 * (A[x + 1] + A[x + 3]) + 170 * (B[x + 2] + B[x + 3]) - 2340 * a2) / 4096;
    int32_t level = ((piValue[x] + 55) * 380 - t) * 22 / 5120 - 40;
    level = level < 0 ? 0 : level > 255 ? 255 : level;
    L[x] = level;
    // Both sums are never negative here, which spares the divisions their sign fix.
    const uint32_t heat = static_cast<uint32_t>(fResin ? piValue[x] : level);
    R[x + 2] = static_cast<int32_t>(((5 * heat + 200) * 1024 / 22 + static_cast<uint32_t>(a2 & 0xFFFF)) / 2);
  }
  if (pGamma)
    for (LONG x = 0; x < n; x++) pbOut[x] = pGamma[L[x]];
  else
    for (LONG x = 0; x < n; x++) pbOut[x] = static_cast<BYTE>(L[x]);

  // The new cells: each dot writes what the dot before it computed (0 at dot 0).
  alignas(32) int32_t G[HT_LINE_DOTS + 1], E[HT_LINE_DOTS + 1];
  G[0] = E[0] = 0;
  for (LONG x = 0; x < n; x++) {
    const int32_t b = R[x], c = R[x + 1], r = R[x + 2];
    int32_t g = c + (170 * (B[x] + B[x + 1]) + 1000 * (r + b + 23) - 2540 * c) / 6000;
    G[x + 1] = g > 65535 ? 65535 : g;
    const int32_t q2 = static_cast<int32_t>(static_cast<uint32_t>(10 * B[x + 2]) / 300);
    const int32_t q0 = static_cast<int32_t>(static_cast<uint32_t>(10 * B[x]) / 300);
    int32_t e = B[x + 1] + (1000 * B[x + 2] + 1000 * B[x] + 3000 - 2102 * B[x + 1] + 50 * b + 50 * c + q2 + q0) / 6000;
    E[x + 1] = e > 65535 ? 65535 : e;
  }
  uint32_t uMoved = 0;
  for (LONG x = 0; x < n; x++) uMoved |= static_cast<uint32_t>((G[x] ^ A[x]) | (E[x] ^ B[x]));
  memcpy(pState + PANEL_STATE_THERM_A, G, sizeof(int32_t) * static_cast<size_t>(n));
  memcpy(pState + PANEL_STATE_THERM_B, E, sizeof(int32_t) * static_cast<size_t>(n));
  if (uUneven == 0 && uMoved == 0) {
    rest = HT_REST{n, piValue[0], fResin ? 1 : 0, 0, ullGamma, {}};
    memcpy(pState + PANEL_STATE_REST, &rest, offsetof(HT_REST, abLevels));
    memcpy(pState + PANEL_STATE_REST + offsetof(HT_REST, abLevels), pbOut, static_cast<size_t>(n));
  } else {
    rest.cDots = 0;
    memcpy(pState + PANEL_STATE_REST, &rest.cDots, sizeof rest.cDots);
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool HtThermLineAvx2(BYTE *pState, const int32_t *piValue, LONG cDots, bool fResin,
                                                     const BYTE *pGamma, BYTE *pbOut) {
  return HtThermLineBody(pState, piValue, cDots, fResin, pGamma, pbOut);
}
#endif

bool HtThermLinePortable(BYTE *pState, const int32_t *piValue, LONG cDots, bool fResin, const BYTE *pGamma,
                         BYTE *pbOut) {
  return HtThermLineBody(pState, piValue, cDots, fResin, pGamma, pbOut);
}

HT_LINE_FN HtLineFunction() {
#if defined(__x86_64__) || defined(__i386__)
  if (s_fVectorPathAllowed && HtCpuHasAvx2()) return HtThermLineAvx2;
#endif
  return HtThermLinePortable;
}

}  // namespace

BOOL HtAllowVectorPath(BOOL fAllow) {
  const BOOL fWas = s_fVectorPathAllowed;
  s_fVectorPathAllowed = fAllow != FALSE;
  return fWas;
}

void HtThermLine(BYTE *pState, const LONG *plValue, LONG cDots, BOOL fResin, const BYTE *pGamma, BYTE *pbOut) {
  if (!pState || !pbOut || cDots <= 0) return;
  if (cDots > HT_LINE_DOTS) cDots = HT_LINE_DOTS;
  static_assert(sizeof(LONG) == sizeof(int32_t));
  if (HtLineFunction()(pState, reinterpret_cast<const int32_t *>(plValue), cDots, fResin != FALSE, pGamma, pbOut))
    return;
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

void HtResinValues(const BYTE *pState, LONG cDots, LONG *plValue) {
  if (!pState || !plValue) return;
  if (cDots > HT_LINE_DOTS) cDots = HT_LINE_DOTS;
  // Position x - 1 is the centre of dot x: byte x of the block; left of the spare byte counts 0.
  const BYTE *pH = pState + PANEL_STATE_HISTORY;
  for (LONG x = 0; x < cDots; x++) {
    const BYTE bLeft = x >= 1 ? pH[x - 1] : 0;
    plValue[x] = s_ResinValues.ab[(pH[x] & 7) << 4 | (bLeft & 3) << 2 | (pH[x + 1] & 3)];
  }
}
