/*
 * Turns one scan line of card image into a raw panel-line record, with resin lines made by error
 * diffusion or ordered dithering, print-inhibit lines made from a mask, and dye dots mapped
 * through per-panel gamma tables. Each panel has a state block holding two arrays of LONG cells, a
 * rest field and one history byte per dot. The history byte shifts left every line with the new
 * dot in bit 0, so the state must persist across a side's lines. For resin, the per-dot loop first
 * writes every history byte, then HtResinLine derives the levels. FinishPanelLine then fills the
 * margin before the shifted image. The CARD_PDEV overloads locate the panel slot, state block and
 * tables in work buffers, and record the line's length and blank count only on success.
 */
#include "halftone.h"

#include <string.h>

#include "panelline.h"
#include "pdev.h"
#include "ribbon.h"

// Gamma curves of the dye panels: steep from 0, the identity from 223 (Y) or 224 (M, C) on.
static const BYTE s_abGammaY[256] = {
      0,  17,  20,  22,  24,  26,  28,  29,  31,  32,  34,  35,  36,  37,  38,  39,
     40,  42,  43,  44,  45,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  54,
     55,  56,  57,  58,  58,  59,  60,  61,  62,  62,  63,  64,  65,  65,  66,  67,
     68,  68,  69,  70,  71,  71,  72,  73,  73,  74,  75,  76,  76,  77,  78,  78,
     79,  80,  80,  81,  82,  82,  83,  84,  85,  85,  86,  87,  87,  88,  89,  89,
     90,  91,  91,  92,  93,  93,  94,  95,  96,  96,  97,  98,  98,  99, 100, 100,
    101, 102, 102, 103, 104, 104, 105, 106, 107, 107, 108, 109, 109, 110, 111, 111,
    112, 113, 114, 114, 115, 116, 116, 117, 118, 119, 119, 120, 121, 121, 122, 123,
    124, 124, 125, 126, 127, 127, 128, 129, 130, 131, 131, 132, 133, 134, 134, 135,
    136, 137, 138, 138, 139, 140, 141, 142, 143, 143, 144, 145, 146, 147, 148, 149,
    149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 159, 160, 161, 162, 163,
    164, 165, 166, 167, 168, 169, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180,
    182, 183, 184, 185, 186, 188, 189, 190, 191, 193, 194, 195, 196, 198, 199, 200,
    202, 203, 204, 206, 207, 209, 210, 211, 213, 214, 216, 217, 218, 220, 221, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

static const BYTE s_abGammaM[256] = {
      0,  29,  32,  34,  36,  38,  39,  41,  42,  44,  45,  46,  47,  49,  50,  51,
     52,  53,  54,  55,  56,  57,  58,  59,  59,  60,  61,  62,  63,  64,  65,  65,
     66,  67,  68,  68,  69,  70,  71,  72,  72,  73,  74,  74,  75,  76,  77,  77,
     78,  79,  79,  80,  81,  82,  82,  83,  84,  84,  85,  86,  86,  87,  88,  88,
     89,  90,  90,  91,  91,  92,  93,  93,  94,  95,  95,  96,  97,  97,  98,  99,
     99, 100, 100, 101, 102, 102, 103, 104, 104, 105, 106, 106, 107, 107, 108, 109,
    109, 110, 111, 111, 112, 112, 113, 114, 114, 115, 116, 116, 117, 118, 118, 119,
    119, 120, 121, 121, 122, 123, 123, 124, 125, 125, 126, 126, 127, 128, 128, 129,
    130, 130, 131, 132, 132, 133, 134, 134, 135, 136, 136, 137, 138, 138, 139, 140,
    140, 141, 142, 143, 143, 144, 145, 145, 146, 147, 148, 148, 149, 150, 150, 151,
    152, 153, 153, 154, 155, 156, 156, 157, 158, 159, 160, 160, 161, 162, 163, 164,
    164, 165, 166, 167, 168, 169, 170, 170, 171, 172, 173, 174, 175, 176, 177, 178,
    179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 191, 192, 193, 194, 195,
    197, 198, 199, 201, 202, 204, 205, 207, 208, 210, 212, 213, 215, 217, 219, 222,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

static const BYTE s_abGammaC[256] = {
      0,  30,  34,  36,  39,  41,  42,  44,  46,  47,  48,  50,  51,  52,  54,  55,
     56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  70,
     71,  72,  73,  74,  75,  75,  76,  77,  78,  79,  79,  80,  81,  82,  83,  83,
     84,  85,  86,  86,  87,  88,  89,  89,  90,  91,  91,  92,  93,  94,  94,  95,
     96,  96,  97,  98,  98,  99, 100, 100, 101, 102, 103, 103, 104, 105, 105, 106,
    107, 107, 108, 109, 109, 110, 111, 111, 112, 113, 113, 114, 114, 115, 116, 116,
    117, 118, 118, 119, 120, 120, 121, 122, 122, 123, 124, 124, 125, 126, 126, 127,
    128, 128, 129, 130, 130, 131, 131, 132, 133, 133, 134, 135, 135, 136, 137, 137,
    138, 139, 139, 140, 141, 141, 142, 143, 143, 144, 145, 145, 146, 147, 148, 148,
    149, 150, 150, 151, 152, 152, 153, 154, 154, 155, 156, 157, 157, 158, 159, 160,
    160, 161, 162, 162, 163, 164, 165, 165, 166, 167, 168, 168, 169, 170, 171, 172,
    172, 173, 174, 175, 176, 176, 177, 178, 179, 180, 181, 181, 182, 183, 184, 185,
    186, 187, 188, 189, 190, 191, 191, 192, 193, 194, 195, 196, 198, 199, 200, 201,
    202, 203, 204, 205, 207, 208, 209, 210, 212, 213, 214, 216, 217, 219, 221, 222,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// Ordered-dither thresholds 1..255 (255 twice): row = line & 15, column = (shift + dot) & 15.
const BYTE DITHER_MATRIX[16][16] = {
    {  1,  17, 129, 145,   5,  21, 133, 149,   3,  19, 131, 147,   7,  23, 135, 151},
    { 33,  49, 161, 177,  37,  53, 165, 181,  35,  51, 163, 179,  39,  55, 167, 183},
    { 65,  81, 193, 209,  69,  85, 197, 213,  67,  83, 195, 211,  71,  87, 199, 215},
    { 97, 113, 225, 241, 101, 117, 229, 245,  99, 115, 227, 243, 103, 119, 231, 247},
    {137, 153,   9,  25, 141, 157,  13,  29, 139, 155,  11,  27, 143, 159,  15,  31},
    {169, 185,  41,  57, 173, 189,  45,  61, 171, 187,  43,  59, 175, 191,  47,  63},
    {201, 217,  73,  89, 205, 221,  77,  93, 203, 219,  75,  91, 207, 223,  79,  95},
    {233, 249, 105, 121, 237, 253, 109, 125, 235, 251, 107, 123, 239, 255, 111, 127},
    {  4,  20, 132, 148,   8,  24, 136, 152,   2,  18, 130, 146,   6,  22, 134, 150},
    { 36,  52, 164, 180,  40,  56, 168, 184,  34,  50, 162, 178,  38,  54, 166, 182},
    { 68,  84, 196, 212,  72,  88, 200, 216,  66,  82, 194, 210,  70,  86, 198, 214},
    {100, 116, 228, 244, 104, 120, 232, 248,  98, 114, 226, 242, 102, 118, 230, 246},
    {140, 156,  12,  28, 144, 160,  16,  32, 138, 154,  10,  26, 142, 158,  14,  30},
    {172, 188,  44,  60, 176, 192,  48,  64, 170, 186,  42,  58, 174, 190,  46,  62},
    {204, 220,  76,  92, 208, 224,  80,  96, 202, 218,  74,  90, 206, 222,  78,  94},
    {236, 252, 108, 124, 240, 255, 112, 128, 234, 250, 106, 122, 238, 254, 110, 126},
};

namespace {

// Neighbour table N, neighbour penalty P (both by history & 3) and centre table Q (by history & 7).
const LONG s_alNeighbour[4] = {5, 45, 45, 10};
const LONG s_alPenalty[4] = {0, 3, 2, 20};
// These tables are indexed by the low bits of history bytes, where bit 0 is the current line's dot
// and bit 1 the previous line's.
const LONG s_alCentre[8] = {5, 12, 10, 0, 5, 0, 0, 0};

// Dot x reads cells up to x + 3.
bool HtDotInRange(LONG x) { return x >= 0 && x + 3 < PANEL_STATE_CELLS; }

// A cell is a 4-byte LONG at the array's base plus 4 * i. memcpy reads it whatever the block's
// alignment. No range check is made here; HtThermCell and HtDotInRange do it.
LONG HtCell(const BYTE *pState, LONG iArray, LONG i) {
  LONG l;
  memcpy(&l, pState + (iArray == HT_THERM_A ? PANEL_STATE_THERM_A : PANEL_STATE_THERM_B) + 4 * i, 4);
  return l;
}

void HtSetCell(BYTE *pState, LONG iArray, LONG i, LONG lValue) {
  memcpy(pState + (iArray == HT_THERM_A ? PANEL_STATE_THERM_A : PANEL_STATE_THERM_B) + 4 * i, &lValue, 4);
}

// Caps only the top: negative values pass through unchanged.
LONG HtMin65535(LONGLONG ll) { return ll > 65535 ? 65535 : static_cast<LONG>(ll); }

// The history byte of dot position x; position -1 is the spare byte, anything left of it is 0.
BYTE HtHistory(const BYTE *pState, LONG x) { return x < -1 ? 0 : pState[PANEL_STATE_HISTORY + x + 1]; }

// Header and blank line of a record being built; returns the dots that fit after the shift.
LONG HtBeginLine(BYTE *pRecord, LONG cDots, LONG iShift) {
  // Every dot is cleared first, so dots before the shift and past the image stay 0 unless
  // FinishPanelLine fills them.
  pRecord[0] = PANEL_LINE_RAW;
  pRecord[1] = 0;
  memset(pRecord + PANEL_LINE_DOT_OFFSET, 0, PANEL_LINE_DOTS);
  // Example: with iShift 10, at most PANEL_LINE_DOTS - 10 image dots are used, and the rest of
  // cDots is dropped.
  LONG cFit = PANEL_LINE_DOTS - iShift;
  return cDots < cFit ? cDots : cFit;
}

bool HtLineArgsValid(const BYTE *pRecord, const BYTE *pState, const DWORD *pLine, LONG cDots, LONG iShift,
                     const BOOL *pfBlank) {
  // A null line is accepted only with cDots 0. An iShift equal to PANEL_LINE_DOTS leaves no dots
  // to fit.
  return pRecord && pState && pfBlank && cDots >= 0 && (pLine || cDots == 0) && iShift >= 0 &&
         iShift <= PANEL_LINE_DOTS;
}

// Keeps the low 16 bits, so a sum above 32767 wraps to a negative value.
SHORT HtWrap16(LONG l) { return static_cast<SHORT>(l); }

// The levels of a resin line whose history bytes have been updated.
void HtResinLine(BYTE *pState, LONG cDots, BYTE *pbOut) {
  LONG alValue[HT_LINE_DOTS];
  HtResinValues(pState, cDots, alValue);
  HtThermLine(pState, alValue, cDots, TRUE, nullptr, pbOut);
}

}  // namespace

// Panels other than Y, M and C get nullptr, which HtDyeDot treats as no mapping.
const BYTE *HtGammaTable(LONG iPanel) {
  switch (iPanel) {
    case HT_PANEL_Y:
      return s_abGammaY;
    case HT_PANEL_M:
      return s_abGammaM;
    case HT_PANEL_C:
      return s_abGammaC;
    default:
      return nullptr;
  }
}

// An out-of-range index or a null block reads as 0 instead of failing.
LONG HtThermCell(const BYTE *pState, LONG iArray, LONG i) {
  if (!pState || i < 0 || i >= PANEL_STATE_CELLS) return 0;
  return HtCell(pState, iArray, i);
}

void HtSetThermCell(BYTE *pState, LONG iArray, LONG i, LONG lValue) {
  // Each write to the cells also zeroes the rest field, as ThermUpdate does. Out-of-range writes
  // are ignored.
  if (pState && i >= 0 && i < PANEL_STATE_CELLS) {
    HtForgetRest(pState);
    HtSetCell(pState, iArray, i, lValue);
  }
}

void HtForgetRest(BYTE *pState) {
  const LONG cNone = 0;
  memcpy(pState + PANEL_STATE_REST, &cNone, sizeof cNone);
}

// Only the two cell arrays are set; the history bytes are left as they are.
void HtStateInitDye(BYTE *pState) {
  if (!pState) return;
  HtForgetRest(pState);
  for (LONG i = 0; i < PANEL_STATE_CELLS; i++) {
    HtSetCell(pState, HT_THERM_A, i, PANEL_THERM_DYE_START);
    HtSetCell(pState, HT_THERM_B, i, PANEL_THERM_DYE_START);
  }
}

// The three weights sum to 256, so HtLuminance's shift by 8 returns 0..255. Example: 0xFFFFFF
// gives 255 * 256 >> 8 = 255. The largest entry, 151 * 255 = 38505, fits a WORD.
void HtLuminanceBuild(WORD *pTables) {
  if (!pTables) return;
  for (int i = 0; i < 256; i++) {
    pTables[i] = static_cast<WORD>(77 * i);
    pTables[256 + i] = static_cast<WORD>(151 * i);
    pTables[512 + i] = static_cast<WORD>(28 * i);
  }
}

// Only the low three bytes are weighed; the top byte is ignored.
LONG HtLuminance(const WORD *pTables, DWORD dwPixel) {
  return (static_cast<LONG>(pTables[dwPixel & 0xFF]) + pTables[256 + ((dwPixel >> 8) & 0xFF)] +
          pTables[512 + ((dwPixel >> 16) & 0xFF)]) >>
         8;
}

// Reads A cells x + 1..x + 3 and B cells x + 2..x + 3. A dot outside HtDotInRange gives level 0.
// Example: with all cells 0, value 0 gives (55 * 380) * 22 / 5120 - 40 = 49. The result is clamped
// to 0..255.
LONG DotLevel(LONG lValue, const BYTE *pState, LONG x) {
  if (!pState || !HtDotInRange(x)) return 0;
  LONGLONG a1 = HtCell(pState, HT_THERM_A, x + 1), a2 = HtCell(pState, HT_THERM_A, x + 2);
  LONGLONG a3 = HtCell(pState, HT_THERM_A, x + 3);
  LONGLONG b2 = HtCell(pState, HT_THERM_B, x + 2), b3 = HtCell(pState, HT_THERM_B, x + 3);
  LONGLONG t = a2 + (1000 * (a1 + a3) + 170 * (b2 + b3) - 2340 * a2) / 4096;
  LONGLONG level = ((lValue + 55LL) * 380 - t) * 22 / 5120 - 40;
  return level < 0 ? 0 : level > 255 ? 255 : static_cast<LONG>(level);
}

LONG ThermUpdate(BYTE *pState, LONG x, THERM_CARRY *pCarry, LONG lLevel, LONG lPrev2, LONG lPrev1) {
  if (!pState || !pCarry || !HtDotInRange(x)) return 0;
  const LONGLONG b = lPrev2, c = lPrev1;
  const LONGLONG bx0 = HtCell(pState, HT_THERM_B, x), bx1 = HtCell(pState, HT_THERM_B, x + 1);
  const LONGLONG bx2 = HtCell(pState, HT_THERM_B, x + 2);
  const LONGLONG a2 = HtCell(pState, HT_THERM_A, x + 2);
  HtForgetRest(pState);

  // Example: level 0 with a2 = 0 gives (200 * 1024 / 22) / 2 = 4654. Level 255 gives 34327. Only
  // a2's low 16 bits enter.
  LONGLONG result = ((5LL * lLevel + 200) * 1024 / 22 + (a2 & 0xFFFF)) / 2;

  LONG g = HtMin65535(c + (170 * (bx0 + bx1) + 1000 * (result + b + 23) - 2540 * c) / 6000);
  pCarry->r[1] = g;
  // The A cell at x receives the value computed at the previous dot, carried in r[0], while this
  // dot's value waits in r[0] for cell x + 1. The first dot of a line writes whatever the carry
  // holds.
  HtSetCell(pState, HT_THERM_A, x, pCarry->r[0]);
  pCarry->r[0] = g;

  LONG e = HtMin65535(bx1 + (1000 * bx2 + 1000 * bx0 + 3000 - 2102 * bx1 + 50 * b + 50 * c + 10 * bx2 / 300 +
                             10 * bx0 / 300) /
                                6000);
  // The B array is delayed the same way through r[2]. Cell x is never read again on this line,
  // since later dots read from x + 1 on.
  HtSetCell(pState, HT_THERM_B, x, pCarry->r[2]);
  pCarry->r[2] = e;
  pCarry->r[3] = e;
  return static_cast<LONG>(result);
}

BYTE HtDyeDot(BYTE *pState, LONG x, THERM_CARRY *pCarry, LONG lValue, const BYTE *pGamma) {
  LONG lLevel = DotLevel(lValue, pState, x);
  // The two previous results are passed in, and the carry then shifts them: lResult1 becomes
  // lResult2, and this dot's result becomes lResult1.
  LONG lResult = ThermUpdate(pState, x, pCarry, lLevel, pCarry->lResult2, pCarry->lResult1);
  pCarry->lResult2 = pCarry->lResult1;
  pCarry->lResult1 = lResult;
  return pGamma ? pGamma[lLevel] : static_cast<BYTE>(lLevel);
}

BYTE HtResinDot(BYTE *pState, LONG x, THERM_CARRY *pCarry) {
  // The centre history is the one HtHistory gives for x - 1, with x - 2 as left and x as right.
  // Unlike HtDyeDot, ThermUpdate receives this history value, not DotLevel's level, and the byte
  // returned is the level without gamma.
  LONG lValue = ResinLevelFromHistory(HtHistory(pState, x - 1), HtHistory(pState, x - 2), HtHistory(pState, x));
  LONG lLevel = DotLevel(lValue, pState, x);
  LONG lResult = ThermUpdate(pState, x, pCarry, lValue, pCarry->lResult2, pCarry->lResult1);
  pCarry->lResult2 = pCarry->lResult1;
  pCarry->lResult1 = lResult;
  return static_cast<BYTE>(lLevel);
}

// Example, centre on: centre 1 gives q = 12. A left of 3 takes penalty 20 and a right of 0 takes
// 0, so 12 - 20 - 0 + 180 = 172. Example, centre off: centre 0 gives q = 5, and neighbours 0 and 1
// give a = min(5, 45) = 5. Since q ≥ a and bit 1 is clear, the result is 5. Centre 2 keeps q = 10.
LONG ResinLevelFromHistory(BYTE bCentre, BYTE bLeft, BYTE bRight) {
  LONG q = s_alCentre[bCentre & 7];
  if (bCentre & 1) return q - s_alPenalty[bLeft & 3] - s_alPenalty[bRight & 3] + 180;
  LONG a = s_alNeighbour[bLeft & 3] < s_alNeighbour[bRight & 3] ? s_alNeighbour[bLeft & 3]
                                                                : s_alNeighbour[bRight & 3];
  return (q >= a && (bCentre & 2) == 0) ? a : q;
}

BOOL ResinDiffuse(BYTE *pRecord, BYTE *pState, SHORT *pRow1, SHORT *pRow2, const WORD *pLuminance,
                  const DWORD *pLine, LONG cDots, LONG iShift, BOOL *pfBlank) {
  if (!HtLineArgsValid(pRecord, pState, pLine, cDots, iShift, pfBlank) || !pRow1 || !pRow2 || !pLuminance) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG cFit = HtBeginLine(pRecord, cDots, iShift);
  BYTE *pDots = pRecord + PANEL_LINE_DOT_OFFSET + iShift;
  LONG e1 = 0, e2 = 0;  // errors of the two dots before this one
  BOOL fBlank = TRUE;
  for (LONG x = 0; x < cFit; x++) {
    // Rows are indexed from x + 2 so the writes to j - 1 and j - 2 stay in bounds. Each row needs
    // cFit + 4 entries.
    const LONG j = x + 2;
    // Value is inverted luminance plus the carried error / 48. Example: black gives 255, which is
    // on with error 0. White gives 0 plus carry, which is on only once the carry reaches 128.
    LONG v = (255 - HtLuminance(pLuminance, pLine[x])) + pRow1[j] / 48;
    BOOL fOn = v >= 128;
    LONG e = fOn ? v - 255 : v;
    // pRow1 holds errors for this line ahead of j, and for the next line at j and behind. pRow2 is
    // for the line after, which pRow1[j] takes over when it is rewritten.
    pRow1[j] = HtWrap16(7 * e + pRow2[j]);
    pRow2[j] = HtWrap16(5 * e + 3 * e1 + e2);
    pRow1[j + 1] = HtWrap16(pRow1[j + 1] + 7 * e);
    pRow1[j + 2] = HtWrap16(pRow1[j + 2] + 5 * e);
    pRow1[j - 1] = HtWrap16(pRow1[j - 1] + 5 * e);
    pRow1[j - 2] = HtWrap16(pRow1[j - 2] + 3 * e);
    pRow2[j + 1] = HtWrap16(pRow2[j + 1] + 5 * e);
    pRow2[j + 2] = HtWrap16(pRow2[j + 2] + 3 * e);
    pRow2[j - 1] = HtWrap16(pRow2[j - 1] + 3 * e);
    pRow2[j - 2] = HtWrap16(pRow2[j - 2] + e);
    e2 = e1;
    e1 = e;

    BYTE *pbHistory = pState + PANEL_STATE_HISTORY + x + 1;
    *pbHistory = static_cast<BYTE>((*pbHistory << 1) | (fOn ? 1 : 0));
    if (fOn) fBlank = FALSE;
  }
  // Levels come only after the whole line's history is written, because each dot also reads its
  // right neighbour's history.
  HtResinLine(pState, cFit, pDots);
  *pfBlank = fBlank;
  // In resin mode the margin before the shift is filled with fixed values.
  return FinishPanelLine(pRecord, cFit, iShift, FINISH_RESIN, 0, 0);
}

BOOL ResinDither(BYTE *pRecord, BYTE *pState, const BYTE *pMatrix, const WORD *pLuminance,
                 const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, BOOL *pfBlank) {
  if (!HtLineArgsValid(pRecord, pState, pLine, cDots, iShift, pfBlank) || !pMatrix || !pLuminance) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG cFit = HtBeginLine(pRecord, cDots, iShift);
  BYTE *pDots = pRecord + PANEL_LINE_DOT_OFFSET + iShift;
  // Row iLine & 15 and column (iShift + x) & 15 tie the pattern to record positions, not image
  // positions.
  const BYTE *pRow = pMatrix + 16 * (iLine & 15);
  BOOL fBlank = TRUE;
  for (LONG x = 0; x < cFit; x++) {
    // Thresholds are at least 1, so white (inverted 0) is never on and black (255) is always on.
    BOOL fOn = (255 - HtLuminance(pLuminance, pLine[x])) >= pRow[(iShift + x) & 15];
    BYTE *pbHistory = pState + PANEL_STATE_HISTORY + x + 1;
    *pbHistory = static_cast<BYTE>((*pbHistory << 1) | (fOn ? 1 : 0));
    if (fOn) fBlank = FALSE;
  }
  HtResinLine(pState, cFit, pDots);
  *pfBlank = fBlank;
  return FinishPanelLine(pRecord, cFit, iShift, FINISH_RESIN, 0, 0);
}

BOOL InhibitPanelLine(BYTE *pRecord, BYTE *pState, const DWORD *pMask, LONG cDots, LONG iShift,
                      BOOL *pfBlank) {
  if (!HtLineArgsValid(pRecord, pState, pMask, cDots, iShift, pfBlank)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG cFit = HtBeginLine(pRecord, cDots, iShift);
  BYTE *pDots = pRecord + PANEL_LINE_DOT_OFFSET + iShift;
  BOOL fBlank = TRUE;
  for (LONG x = 0; x < cFit; x++) {
    // A dot is marked when the mask pixel's top byte is nonzero.
    BOOL fMarked = (pMask[x] >> 24) != 0;
    BOOL fNextMarked = x + 1 < cFit && (pMask[x + 1] >> 24) != 0;
    LONG hLeft = HtHistory(pState, x - 1);  // already this line's
    LONG hCentre = HtHistory(pState, x), hRight = HtHistory(pState, x + 1);
    // Example: with no history and no marked next dot, w = 0. The dot then gets 239, or 232 when
    // the low 24 bits are not all ones.
    LONG w = ((hLeft + hRight / 2 + (fNextMarked ? 32 : 0)) >> 2) + hCentre;
    BYTE *pbHistory = pState + PANEL_STATE_HISTORY + x + 1;
    if (fMarked) {
      LONG lLevel = 239 - w / 4 - ((pMask[x] & 0x00FFFFFF) == 0x00FFFFFF ? 0 : 7);
      pDots[x] = static_cast<BYTE>(lLevel);
      *pbHistory = static_cast<BYTE>(hCentre / 2 + 32);
      fBlank = FALSE;
    } else {
      pDots[x] = w < 24 ? 16 : 0;
      *pbHistory = static_cast<BYTE>(hCentre / 2);
    }
  }
  *pfBlank = fBlank;
  return TRUE;
}

namespace {

// The weights of the first and the last 96 image dots of a line, for the
// margin fill: (100 - i 100 / 96) / 100 falling from the first dot, k 100 /
// 96 / 100 rising to the last (k = 1..96), each as single precision works it out.
struct EDGE_WEIGHTS {
  // Being constexpr, the weights exist before any line is made. afLead runs from 1.0 down to about
  // 0.0104, and afTrail from about 0.0104 up to 1.0.
  float afLead[96] = {}, afTrail[96] = {};
  constexpr EDGE_WEIGHTS() {
    for (int i = 0; i < 96; i++) {
      afLead[i] = (100.0f - static_cast<float>(i) * 100.0f / 96.0f) / 100.0f;
      afTrail[i] = (static_cast<float>(i + 1) * 100.0f / 96.0f) / 100.0f;
    }
  }
};
constexpr EDGE_WEIGHTS s_EdgeWeights;

}  // namespace

BOOL FinishPanelLine(BYTE *pRecord, LONG cImageDots, LONG iShift, LONG iMode, LONG iImageableLeft,
                     LONG iImageOffsetV) {
  const bool fResin = iMode == FINISH_RESIN;
  if (!pRecord || iShift < 0 || iShift > PANEL_LINE_DOTS || cImageDots < 0 ||
      !(fResin || iMode == FINISH_DYE_Y || iMode == FINISH_DYE_M || iMode == FINISH_DYE_C ||
        iMode == FINISH_FLAT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the dots that fit after the shift are weighed.
  if (cImageDots > PANEL_LINE_DOTS - iShift) cImageDots = PANEL_LINE_DOTS - iShift;
  BYTE *pDots = pRecord + PANEL_LINE_DOT_OFFSET;
  const BYTE *pImage = pDots + iShift;
  // The margin is the shift. For dye and flat lines it is reduced by a positive imageable left and
  // vertical offset, but never below 0. Example: shift 40, left 10, offset 5 gives 25.
  LONG m = iShift;
  if (!fResin) {
    if (iImageableLeft > 0) m -= iImageableLeft;
    if (iImageOffsetV > 0) m -= iImageOffsetV;
    if (m < 0) m = 0;
  }
  // Without a margin the edge values are not needed.
  if (m > 0) {
    LONG lFill = 0, lLast = 0;
    if (fResin) {
      // Resin fill and last both start at 32, so the rule below makes the dots 33, 32, 33, 33, and
      // so on.
      lFill = lLast = 32;
    } else if (cImageDots > 96) {
      // The edge weights are single precision, each product truncated before the sum.
      const EDGE_WEIGHTS &w = s_EdgeWeights;
      LONG s1 = 0, s2 = 0;
      for (LONG i = 0; i < 96; i++) s1 += static_cast<LONG>(w.afLead[i] * static_cast<float>(pImage[i]));
      const BYTE *pTail = pImage + cImageDots - 96;
      for (LONG i = 0; i < 96; i++) s2 += static_cast<LONG>(w.afTrail[i] * static_cast<float>(pTail[i]));
      // Example: an edge that is all 255 sums to about 12,300, and (12,300 + 24) * 200 / 9600 is
      // about 256, which is capped to 255. Dye lines of 96 dots or fewer keep 0 and 0.
      lFill = (s1 + 24) * 200 / 9600;
      lLast = (s2 + 24) * 200 / 9600;
      if (lFill > 255) lFill = 255;
      if (lLast > 255) lLast = 255;
    }
    // Keeps the first two margin dots different: equal values move fill up by one, or down to 254
    // at 255.
    if (lFill == lLast) lFill = lFill == 255 ? 254 : lFill + 1;
    pDots[0] = static_cast<BYTE>(lFill);
    // With a one-dot margin only the fill is written.
    if (m >= 2) pDots[1] = static_cast<BYTE>(lLast);
    for (LONG i = 2; i < m; i++) pDots[i] = static_cast<BYTE>(lFill);
  }
  return TRUE;
}

namespace {

BYTE *HtBlock(const WORK_BUFFER *pwb, DWORD i, DWORD cbMin) {
  // An element smaller than cbMin counts as missing.
  if (pwb->cbElement < cbMin) return nullptr;
  return static_cast<BYTE *>(WorkBufElement(pwb, i));
}

PANEL_LINE_SLOT *HtSlot(CARD_PDEV *pdev, LONG iPosition) {
  PANEL_LINES *pLines = &pdev->PanelLines;
  // A cbSize different from the structure's size makes every slot unavailable.
  if (pLines->cbSize != sizeof(PANEL_LINES) || iPosition < 0 || static_cast<DWORD>(iPosition) >= pLines->cSlots)
    return nullptr;
  return &pLines->aSlot[iPosition];
}

void HtLineDone(PANEL_LINE_SLOT *pSlot, BOOL fBlank) {
  // Every line is recorded at the raw length; blank lines are also counted.
  pSlot->cbLine = PANEL_LINE_RAW_LENGTH;
  if (fBlank) pSlot->cBlankLines++;
}

BOOL HtMissing() {
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

}  // namespace

BOOL ResinDiffuse(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG) {
  if (!PdevCheck(pdev)) return FALSE;
  // Resin uses slot 0 and state block 0. The two diffusion rows are elements 0 and 1 of one
  // buffer.
  PANEL_LINE_SLOT *pSlot = HtSlot(pdev, 0);
  BYTE *pState = HtBlock(&pdev->wbPanelState, 0, PANEL_STATE_SIZE);
  BYTE *pRow1 = HtBlock(&pdev->wbDiffusion, 0, DIFFUSION_ROW_SIZE);
  BYTE *pRow2 = HtBlock(&pdev->wbDiffusion, 1, DIFFUSION_ROW_SIZE);
  BYTE *pLum = HtBlock(&pdev->wbLuminance, 0, LUMINANCE_TABLES_SIZE);
  if (!pSlot || !pState || !pRow1 || !pRow2 || !pLum) return HtMissing();
  // The slot is marked done only when building the line succeeded.
  BOOL fBlank = FALSE;
  if (!ResinDiffuse(pSlot->pbLine, pState, reinterpret_cast<SHORT *>(pRow1), reinterpret_cast<SHORT *>(pRow2),
                    reinterpret_cast<const WORD *>(pLum), pLine, cDots, iShift, &fBlank))
    return FALSE;
  HtLineDone(pSlot, fBlank);
  return TRUE;
}

BOOL ResinDither(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine) {
  if (!PdevCheck(pdev)) return FALSE;
  PANEL_LINE_SLOT *pSlot = HtSlot(pdev, 0);
  BYTE *pState = HtBlock(&pdev->wbPanelState, 0, PANEL_STATE_SIZE);
  BYTE *pMatrix = HtBlock(&pdev->wbDither, 0, DITHER_MATRIX_SIZE);
  BYTE *pLum = HtBlock(&pdev->wbLuminance, 0, LUMINANCE_TABLES_SIZE);
  if (!pSlot || !pState || !pMatrix || !pLum) return HtMissing();
  BOOL fBlank = FALSE;
  if (!ResinDither(pSlot->pbLine, pState, pMatrix, reinterpret_cast<const WORD *>(pLum), pLine, cDots, iShift, iLine,
                   &fBlank))
    return FALSE;
  HtLineDone(pSlot, fBlank);
  return TRUE;
}

LONG HtInhibitPosition(const CARD_PDEV *pdev) {
  // cPagesSent is the page index passed on, which decides the side whose panels are counted.
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  if (RibbonCountPanels(&pdev->dm, PANEL_I, RIBBON_SIDE_OF_PAGE, iPage) <= 0) return -1;
  // The I panel follows the side's print panels: 4 after Y, M, C, K; 3 on a
  // split front without K; 1 after the K of a split back.
  return RibbonCountPanels(&pdev->dm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, iPage);
}

BOOL InhibitPanelLine(CARD_PDEV *pdev, const DWORD *pMask, LONG cDots, LONG iShift) {
  if (!PdevCheck(pdev)) return FALSE;
  const LONG iPosition = HtInhibitPosition(pdev);
  if (iPosition < 0) return TRUE;  // no I panel on this side: nothing to write
  // Its own state block: on a split back the first block carries the K panel's history.
  PANEL_LINE_SLOT *pSlot = HtSlot(pdev, iPosition);
  BYTE *pState = HtBlock(&pdev->wbPanelState, static_cast<DWORD>(iPosition), PANEL_STATE_SIZE);
  if (!pSlot || !pState) return HtMissing();
  BOOL fBlank = FALSE;
  if (!InhibitPanelLine(pSlot->pbLine, pState, pMask, cDots, iShift, &fBlank)) return FALSE;
  HtLineDone(pSlot, fBlank);
  return TRUE;
}

BOOL FinishPanelLine(const CARD_PDEV *pdev, BYTE *pRecord, LONG cImageDots, LONG iShift, LONG iMode) {
  if (!PdevCheck(pdev)) return FALSE;
  // The device's imageable left and vertical image offset shrink the margin of dye and flat lines.
  return FinishPanelLine(pRecord, cImageDots, iShift, iMode, pdev->rcImageable.left,
                         pdev->dm.dmPrivate.iImageOffsetV);
}
