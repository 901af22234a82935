/*
 * Models the card renderer's page path in plain code, for tests to compare with the engine.
 * RenderCardPage walks the page one line at a time: it converts colours through the tables,
 * sharpens, and marks the inhibit line. SeparateLine then chooses dye and resin panels by ribbon,
 * split and page side, writing an uncoded record into each panel's slot. CodePanelLines codes each
 * slot's record and merges it with the previous one before StorePanelLines runs. Thermal state,
 * dot history and diffusion rows live in the device's work buffers and persist from line to line,
 * so lines must arrive in order.
 */
#include "vorengr/reference_model.h"

#include <string.h>

#include "color.h"
#include "halftone.h"
#include "inhibit.h"
#include "panelline.h"
#include "render.h"
#include "ribbon.h"
#include "separate.h"
#include "sharpen.h"

namespace refmodel {

namespace {

BOOL Fail() {
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

// ---------------------------------------------------------------------------
// Colour tables and sharpening

DWORD Channel(const COLOR_CHANNEL_TABLES &t, DWORD v, DWORD k0) {
  // tv is gain plus offset (the offset read as unsigned 16-bit), less the balance at v - k0, which
  // is never negative because k0 is the least of the three inks. Values below 0 give 0, values up
  // to 32767 are divided by 128 (12800 gives 100), and larger values give 255.
  const LONG tv = static_cast<LONG>(t.sGain[v]) + static_cast<LONG>(static_cast<WORD>(t.sOffset[v])) -
                  static_cast<LONG>(t.sBalance[v - k0]);
  if (tv < 0) return 0;
  if (tv < 32768) return static_cast<DWORD>(tv) >> 7;
  return 255;
}

// ---------------------------------------------------------------------------
// Thermal model

const LONG kNeighbour[4] = {5, 45, 45, 10};
// kPenalty and kNeighbour are indexed by a two-bit history, kCentre by three bits.
const LONG kPenalty[4] = {0, 3, 2, 20};
const LONG kCentre[8] = {5, 12, 10, 0, 5, 0, 0, 0};

// Cells of the two thermal arrays are four-byte LONGs copied with memcpy, so the state block need
// not be aligned.
LONG Cell(const BYTE *pState, int iArray, LONG i) {
  LONG l;
  memcpy(&l, pState + (iArray == 0 ? PANEL_STATE_THERM_A : PANEL_STATE_THERM_B) + 4 * i, 4);
  return l;
}

void SetCell(BYTE *pState, int iArray, LONG i, LONG lValue) {
  memcpy(pState + (iArray == 0 ? PANEL_STATE_THERM_A : PANEL_STATE_THERM_B) + 4 * i, &lValue, 4);
}

LONG Min65535(LONGLONG ll) { return ll > 65535 ? 65535 : static_cast<LONG>(ll); }

// History bytes start one byte before dot 0, so x = -1 reads the first byte and anything further
// left reads 0.
BYTE History(const BYTE *pState, LONG x) { return x < -1 ? 0 : pState[PANEL_STATE_HISTORY + x + 1]; }

// Bit 0 of a history byte is the newest line, because each line shifts the byte left and adds its
// dot. An inked centre gets its base less both neighbours' penalties plus 180: centre 1 between
// clear neighbours gives 12 + 180 = 192. An uninked centre whose base is at least the smaller
// neighbour value drops to that value, unless bit 1 was inked.
LONG ResinLevelFromHistory(BYTE bCentre, BYTE bLeft, BYTE bRight) {
  LONG q = kCentre[bCentre & 7];
  if (bCentre & 1) return q - kPenalty[bLeft & 3] - kPenalty[bRight & 3] + 180;
  LONG a = kNeighbour[bLeft & 3] < kNeighbour[bRight & 3] ? kNeighbour[bLeft & 3] : kNeighbour[bRight & 3];
  return (q >= a && (bCentre & 2) == 0) ? a : q;
}

// Carried from dot to dot within one panel line and zeroed at its start. The r cells delay writes
// into the thermal arrays, and lResult1 and lResult2 are the last two ThermUpdate results.
struct CARRY {
  LONG r[4];
  LONG lResult2, lResult1;
};

// The dye level is computed from the thermal state and fed back into it. Only then is it mapped
// through the gamma table, when one is given.
BYTE DyeDot(BYTE *pState, LONG x, CARRY *pCarry, LONG lValue, const BYTE *pGamma) {
  LONG lLevel = DotLevel(lValue, pState, x);
  LONG lResult = ThermUpdate(pState, x, pCarry->r, lLevel, pCarry->lResult2, pCarry->lResult1);
  pCarry->lResult2 = pCarry->lResult1;
  pCarry->lResult1 = lResult;
  return pGamma ? pGamma[lLevel] : static_cast<BYTE>(lLevel);
}

// The centre history is taken at x - 1, the left at x - 2 and the right at x. The thermal state is
// updated with this history value rather than the computed level, and the level is returned
// unmapped.
BYTE ResinDot(BYTE *pState, LONG x, CARRY *pCarry) {
  LONG lValue = ResinLevelFromHistory(History(pState, x - 1), History(pState, x - 2), History(pState, x));
  LONG lLevel = DotLevel(lValue, pState, x);
  LONG lResult = ThermUpdate(pState, x, pCarry->r, lValue, pCarry->lResult2, pCarry->lResult1);
  pCarry->lResult2 = pCarry->lResult1;
  pCarry->lResult1 = lResult;
  return static_cast<BYTE>(lLevel);
}

// Three 256-entry WORD tables, one per pixel byte from the low byte up, are summed and divided by
// 256. The top byte plays no part.
LONG Luminance(const WORD *pTables, DWORD dwPixel) {
  return (static_cast<LONG>(pTables[dwPixel & 0xFF]) + pTables[256 + ((dwPixel >> 8) & 0xFF)] +
          pTables[512 + ((dwPixel >> 16) & 0xFF)]) >>
         8;
}

// ---------------------------------------------------------------------------
// Separation

struct PANEL {
  // The slot being written, the position's state block, the first dot after the shift, the thermal
  // carry, and whether every input value so far was zero.
  PANEL_LINE_SLOT *pSlot;
  BYTE *pState;
  BYTE *pDots;
  CARRY carry;
  BOOL fBlank;
};

// Fails without an error code when the position has no slot or the state elements are too small;
// the caller sets the code. Zeroing all dots first leaves any dot beyond the shifted line at 0.
BOOL OpenPanel(CARD_PDEV *pdev, LONG iPosition, LONG iShift, PANEL *pPanel) {
  PANEL_LINES *pLines = &pdev->PanelLines;
  const WORK_BUFFER &wb = pdev->wbPanelState;
  if (static_cast<DWORD>(iPosition) >= pLines->cSlots || wb.cbElement < PANEL_STATE_SIZE) return FALSE;
  pPanel->pSlot = &pLines->aSlot[iPosition];
  pPanel->pState = static_cast<BYTE *>(WorkBufElement(&wb, static_cast<DWORD>(iPosition)));
  if (!pPanel->pState) return FALSE;
  BYTE *pRecord = pPanel->pSlot->pbLine;
  pRecord[0] = PANEL_LINE_RAW;
  pRecord[1] = 0;
  memset(pRecord + PANEL_LINE_DOT_OFFSET, 0, PANEL_LINE_DOTS);
  pPanel->pDots = pRecord + PANEL_LINE_DOT_OFFSET + iShift;
  pPanel->carry = CARRY{};
  pPanel->fBlank = TRUE;
  return TRUE;
}

BOOL ClosePanel(CARD_PDEV *pdev, PANEL *pPanel, LONG cDots, LONG iShift, LONG iMode) {
  if (!FinishPanelLine(pdev, pPanel->pSlot->pbLine, cDots, iShift, iMode)) return FALSE;
  // A non-zero cbLine is what makes CodePanelLines code this slot on its next call.
  pPanel->pSlot->cbLine = PANEL_LINE_RAW_LENGTH;
  if (pPanel->fBlank) pPanel->pSlot->cBlankLines++;
  return TRUE;
}

BOOL DyeLine(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, bool fResinK) {
  PANEL aPanel[4];
  const LONG cPanels = fResinK ? 4 : 3;
  for (LONG i = 0; i < cPanels; i++)
    if (!OpenPanel(pdev, i, iShift, &aPanel[i])) return Fail();
  if (iLine == 0 || iLine == 1)
    for (LONG i = 0; i < 3; i++)
      for (LONG c = 0; c < PANEL_STATE_CELLS; c++) {
        SetCell(aPanel[i].pState, 0, c, PANEL_THERM_DYE_START);
        SetCell(aPanel[i].pState, 1, c, PANEL_THERM_DYE_START);
      }
  const bool fEnhanced = pdev->dm.dmPrivate.iColorMode == 1;
  const BYTE *apGamma[3] = {nullptr, nullptr, nullptr};
  if (fEnhanced)
    for (LONG i = 0; i < 3; i++) apGamma[i] = HtGammaTable(i);

  // Dots that would run past the record after the shift are dropped. For example, with 768 dots in
  // a line, 800 dots at shift 6 keep 762.
  const LONG cFit = cDots < PANEL_LINE_DOTS - iShift ? cDots : PANEL_LINE_DOTS - iShift;
  for (LONG x = 0; x < cFit; x++) {
    const DWORD dw = pLine[x];
    // Ink is 255 minus each byte. Bits 16-23 feed position 0, bits 8-15 position 1 and bits 0-7
    // position 2, matching the Y, M and C finish modes below.
    const LONG alValue[3] = {255 - static_cast<LONG>((dw >> 16) & 0xFF), 255 - static_cast<LONG>((dw >> 8) & 0xFF),
                             255 - static_cast<LONG>(dw & 0xFF)};
    for (LONG i = 0; i < 3; i++) {
      if (alValue[i] != 0) aPanel[i].fBlank = FALSE;
      aPanel[i].pDots[x] = DyeDot(aPanel[i].pState, x, &aPanel[i].carry, alValue[i], apGamma[i]);
    }
    if (fResinK) {
      PANEL &k = aPanel[3];
      // The K history byte for x records whether the next pixel carries resin, and the last dot
      // records none. The blank test below uses the pixel's own top byte instead.
      const bool fNext = x + 1 < cFit && (pLine[x + 1] >> 24) != 0;
      BYTE *pbHistory = k.pState + PANEL_STATE_HISTORY + x + 1;
      *pbHistory = static_cast<BYTE>((*pbHistory << 1) | (fNext ? 1 : 0));
      if ((dw >> 24) != 0) k.fBlank = FALSE;
      k.pDots[x] = ResinDot(k.pState, x, &k.carry);
    }
  }
  const LONG aiMode[4] = {FINISH_DYE_Y, FINISH_DYE_M, FINISH_DYE_C, FINISH_RESIN};
  for (LONG i = 0; i < cPanels; i++)
    if (!ClosePanel(pdev, &aPanel[i], cFit, iShift, aiMode[i])) return FALSE;
  return TRUE;
}

// The single resin panel: error diffusion (fDiffuse) or the ordered dither.
BOOL ResinLine(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, bool fDiffuse) {
  PANEL_LINE_SLOT *pSlot = &pdev->PanelLines.aSlot[0];
  BYTE *pState = static_cast<BYTE *>(WorkBufElement(&pdev->wbPanelState, 0));
  SHORT *pRow1 = static_cast<SHORT *>(WorkBufElement(&pdev->wbDiffusion, 0));
  SHORT *pRow2 = static_cast<SHORT *>(WorkBufElement(&pdev->wbDiffusion, 1));
  const BYTE *pMatrix = static_cast<const BYTE *>(WorkBufElement(&pdev->wbDither, 0));
  const WORD *pLum = static_cast<const WORD *>(WorkBufElement(&pdev->wbLuminance, 0));
  // Refused unless slot 0, state block 0 and the luminance tables exist, along with both diffusion
  // rows or the dither matrix, depending on the chosen method.
  if (pdev->PanelLines.cSlots == 0 || !pState || !pLum || (fDiffuse ? !pRow1 || !pRow2 : !pMatrix)) return Fail();
  BYTE *pRecord = pSlot->pbLine;
  pRecord[0] = PANEL_LINE_RAW;
  pRecord[1] = 0;
  memset(pRecord + PANEL_LINE_DOT_OFFSET, 0, PANEL_LINE_DOTS);
  const LONG cFit = cDots < PANEL_LINE_DOTS - iShift ? cDots : PANEL_LINE_DOTS - iShift;
  BYTE *pDots = pRecord + PANEL_LINE_DOT_OFFSET + iShift;
  CARRY carry = {};
  LONG e1 = 0, e2 = 0;
  BOOL fBlank = TRUE;
  for (LONG x = 0; x < cFit; x++) {
    BOOL fOn;
    if (fDiffuse) {
      // Rows are indexed at x + 2 because writes reach two cells on either side of j.
      const LONG j = x + 2;
      // v is the darkness plus the error gathered at j, divided by 48. A dot turns on at 128 and
      // keeps the remainder as e, so darkness 200 with no error turns on, leaving e = -55.
      LONG v = (255 - Luminance(pLum, pLine[x])) + pRow1[j] / 48;
      fOn = v >= 128;
      LONG e = fOn ? v - 255 : v;
      pRow1[j] = static_cast<SHORT>(7 * e + pRow2[j]);
      pRow2[j] = static_cast<SHORT>(5 * e + 3 * e1 + e2);
      pRow1[j + 1] = static_cast<SHORT>(pRow1[j + 1] + 7 * e);
      pRow1[j + 2] = static_cast<SHORT>(pRow1[j + 2] + 5 * e);
      pRow1[j - 1] = static_cast<SHORT>(pRow1[j - 1] + 5 * e);
      pRow1[j - 2] = static_cast<SHORT>(pRow1[j - 2] + 3 * e);
      pRow2[j + 1] = static_cast<SHORT>(pRow2[j + 1] + 5 * e);
      pRow2[j + 2] = static_cast<SHORT>(pRow2[j + 2] + 3 * e);
      pRow2[j - 1] = static_cast<SHORT>(pRow2[j - 1] + 3 * e);
      pRow2[j - 2] = static_cast<SHORT>(pRow2[j - 2] + e);
      e2 = e1;
      e1 = e;
    } else {
      // The ordered dither takes its threshold from a 16 by 16 matrix, indexed by line for the row
      // and by shifted dot for the column.
      fOn = (255 - Luminance(pLum, pLine[x])) >= pMatrix[16 * (iLine & 15) + ((iShift + x) & 15)];
    }
    BYTE *pbHistory = pState + PANEL_STATE_HISTORY + x + 1;
    *pbHistory = static_cast<BYTE>((*pbHistory << 1) | (fOn ? 1 : 0));
    if (fOn) fBlank = FALSE;
    pDots[x] = ResinDot(pState, x, &carry);
  }
  if (!FinishPanelLine(pRecord, cFit, iShift, FINISH_RESIN, 0, 0)) return FALSE;
  pSlot->cbLine = PANEL_LINE_RAW_LENGTH;
  if (fBlank) pSlot->cBlankLines++;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Coder

bool IsRun(DWORD dwAnswer) { return dwAnswer == PANEL_LINE_BLANK_ANSWER || dwAnswer > PANEL_LINE_LOW_ENERGY; }

// A blank line's code has a fixed size. A low-energy answer has a flag added to its length, which
// is removed here. Any other answer is the length itself.
DWORD LengthOf(DWORD dwAnswer) {
  if (dwAnswer == PANEL_LINE_BLANK_ANSWER) return PANEL_LINE_BLANK_SIZE;
  return dwAnswer > PANEL_LINE_LOW_ENERGY ? dwAnswer - PANEL_LINE_LOW_ENERGY : dwAnswer;
}

// The swap moves the record that held the open merge into pbLine, where dwFinal marks it final,
// and moves the just-coded line into pbPrevious. A run that counted no lines has nothing to write,
// so its dwFinal is 0.
void Finalise(PANEL_LINE_SLOT *pSlot) {
  BYTE *pb = pSlot->pbLine;
  pSlot->pbLine = pSlot->pbPrevious;
  pSlot->pbPrevious = pb;
  bool fEmptyRun = IsRun(pSlot->dwPrevious) && pSlot->cRun == 0;
  pSlot->dwFinal = fEmptyRun ? 0 : pSlot->dwPrevious;
  pSlot->cFinalRun = pSlot->cRun;
}

// ---------------------------------------------------------------------------
// Page

DWORD *Row(const SURFOBJ *pso, LONG y) {
  // lDelta is widened before the multiply, so the negative stride of a bottom-up surface keeps its
  // sign.
  return reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta);
}

// Each clear bit of the 1bpp mask, read most significant bit first, marks its dot with
// SEP_RESIN_FLAG; every other dot is 0. In landscape, mask column iLine is read from the bottom
// row up. A line past the mask leaves the whole line at 0.
void MarkInhibit(const SURFOBJ *pMask, const RENDER_PAGE *pPage, LONG iLine, DWORD *pdwMask) {
  for (LONG i = 0; i < pPage->cDots; i++) pdwMask[i] = 0;
  const LONG cx = pMask->sizlBitmap.cx, cy = pMask->sizlBitmap.cy;
  auto bitClear = [&](LONG x, LONG y) {
    const BYTE *pRow = static_cast<const BYTE *>(pMask->pvScan0) + static_cast<LONG_PTR>(y) * pMask->lDelta;
    return (pRow[x >> 3] & (0x80 >> (x & 7))) == 0;
  };
  if (!pPage->fLandscape) {
    if (iLine >= cy) return;
    const LONG n = cx < pPage->cDots ? cx : pPage->cDots;
    for (LONG i = 0; i < n; i++)
      if (bitClear(i, iLine)) pdwMask[i] = SEP_RESIN_FLAG;
  } else {
    if (iLine >= cx) return;
    const LONG n = cy < pPage->cDots ? cy : pPage->cDots;
    for (LONG i = 0; i < n; i++)
      if (bitClear(iLine, cy - 1 - i)) pdwMask[i] = SEP_RESIN_FLAG;
  }
}

}  // namespace

// Pure white pixels are left unchanged. For any other pixel, a top byte of 0 is replaced by the
// K-table value at k0, the least ink, while a non-zero top byte is kept; each ink then goes
// through its channel table. For 0x00808080, every ink is 127 and k0 is 127.
BOOL ConvertPixels(const void *pvTables, DWORD *pdwPixels, DWORD cPixels) {
  const COLOR_TABLES *pTables = static_cast<const COLOR_TABLES *>(pvTables);
  if (!pTables) return Fail();
  const COLOR_CHANNEL_TABLES &tY = pTables->Channel[CLR_CHANNEL_Y];
  const COLOR_CHANNEL_TABLES &tM = pTables->Channel[CLR_CHANNEL_M];
  const COLOR_CHANNEL_TABLES &tC = pTables->Channel[CLR_CHANNEL_C];
  const COLOR_CHANNEL_TABLES &tK = pTables->Channel[CLR_CHANNEL_K];
  for (DWORD i = 0; i < cPixels; ++i) {
    const DWORD dwIn = pdwPixels[i];
    if (dwIn == 0x00FFFFFFu) continue;
    const DWORD y = 255 - ((dwIn >> 16) & 0xFF);
    const DWORD m = 255 - ((dwIn >> 8) & 0xFF);
    const DWORD c = 255 - (dwIn & 0xFF);
    DWORD k0 = y < m ? y : m;
    if (c < k0) k0 = c;
    DWORD top = dwIn >> 24;
    if (top == 0) {
      const LONG t = static_cast<LONG>(tK.sGain[k0]) + static_cast<LONG>(static_cast<WORD>(tK.sOffset[k0]));
      if (t >= 0) top = t < 32768 ? static_cast<DWORD>(t) >> 7 : 255;
    }
    pdwPixels[i] = (top << 24) | ((255 - Channel(tY, y, k0)) << 16) | ((255 - Channel(tM, m, k0)) << 8) |
                   (255 - Channel(tC, c, k0));
  }
  return TRUE;
}

// Four line buffers form a ring at ulLineOffset, each holding the N weights of a pixel's four
// bytes. On the first line, the two older buffers get the same line. Each low byte becomes the
// centre weight less eight neighbour weights from this line and the two above, plus 4, shifted
// right by 3 and clamped. End pixels and top bytes are left unchanged.
BOOL SharpenLine(PVOID pBlock, DWORD *pdwPixels, DWORD cPixels) {
  SHARPEN_HEADER *pHead = static_cast<SHARPEN_HEADER *>(pBlock);
  if (!pHead) return Fail();
  auto slot = [&](LONG i) {
    return reinterpret_cast<LONG *>(reinterpret_cast<BYTE *>(pHead) + pHead->ulLineOffset[i & 3]);
  };
  const LONG *N = pHead->lNeighbour;
  const LONG *C = pHead->lCentre;
  auto store = [&](LONG *pSlot) {
    for (DWORD x = 0; x < cPixels; ++x) {
      const DWORD p = pdwPixels[x];
      pSlot[4 * x + 0] = N[p & 0xFF];
      pSlot[4 * x + 1] = N[(p >> 8) & 0xFF];
      pSlot[4 * x + 2] = N[(p >> 16) & 0xFF];
      pSlot[4 * x + 3] = N[p >> 24];
    }
  };
  const LONG iRing = pHead->iRing;
  if (pHead->cLines == 0) {
    store(slot(iRing - 2));
    store(slot(iRing - 1));
  }
  const LONG *pCur = slot(iRing);
  store(slot(iRing));
  const LONG *pUp1 = slot(iRing + 3);
  const LONG *pUp2 = slot(iRing + 2);
  pHead->iRing = (iRing + 1) & 3;
  for (DWORD x = 1; x + 1 < cPixels; ++x) {
    const DWORD p = pdwPixels[x];
    DWORD out = p & 0xFF000000u;
    for (DWORD b = 0; b < 3; ++b) {
      const DWORD l = 4 * (x - 1) + b, m = 4 * x + b, r = 4 * (x + 1) + b;
      LONG v = C[(p >> (8 * b)) & 0xFF] - pCur[l] - pCur[m] - pCur[r] - pUp1[l] - pUp1[r] - pUp2[l] - pUp2[m] -
               pUp2[r] + 4;
      v >>= 3;
      if (v < 0) v = 0;
      if (v > 255) v = 255;
      out |= static_cast<DWORD>(v) << (8 * b);
    }
    pdwPixels[x] = out;
  }
  // Saturating the count means the first-line test never sees 0 again.
  if (pHead->cLines < 0x7FFFFFFF) ++pHead->cLines;
  return TRUE;
}

// t is array A's cell at x + 2, adjusted by its A and B neighbours over 4096. The level is ((v +
// 55) * 380 - t) * 22 / 5120 - 40, clamped to 0..255. With zeroed state, v = 0 gives 459800 / 5120
// = 89, less 40, which is 49; v = 255 clamps to 255.
LONG DotLevel(LONG lValue, const BYTE *pState, LONG x) {
  LONGLONG a1 = Cell(pState, 0, x + 1), a2 = Cell(pState, 0, x + 2), a3 = Cell(pState, 0, x + 3);
  LONGLONG b2 = Cell(pState, 1, x + 2), b3 = Cell(pState, 1, x + 3);
  LONGLONG t = a2 + (1000 * (a1 + a3) + 170 * (b2 + b3) - 2340 * a2) / 4096;
  LONGLONG level = ((lValue + 55LL) * 380 - t) * 22 / 5120 - 40;
  return level < 0 ? 0 : level > 255 ? 255 : static_cast<LONG>(level);
}

// The writes lag behind: cells x of arrays A and B receive the r values from the previous dot
// before r is refreshed. result is returned for the caller to pass back as lPrev1. At level 0 with
// a2 = 0, it is (204800 / 22) / 2 = 4654.
LONG ThermUpdate(BYTE *pState, LONG x, LONG r[4], LONG lLevel, LONG lPrev2, LONG lPrev1) {
  const LONGLONG b = lPrev2, c = lPrev1;
  const LONGLONG bx0 = Cell(pState, 1, x), bx1 = Cell(pState, 1, x + 1), bx2 = Cell(pState, 1, x + 2);
  const LONGLONG a2 = Cell(pState, 0, x + 2);
  LONGLONG result = ((5LL * lLevel + 200) * 1024 / 22 + (a2 & 0xFFFF)) / 2;
  LONG g = Min65535(c + (170 * (bx0 + bx1) + 1000 * (result + b + 23) - 2540 * c) / 6000);
  r[1] = g;
  SetCell(pState, 0, x, r[0]);
  r[0] = g;
  LONG e = Min65535(bx1 + (1000 * bx2 + 1000 * bx0 + 3000 - 2102 * bx1 + 50 * b + 50 * c + 10 * bx2 / 300 +
                           10 * bx0 / 300) /
                              6000);
  SetCell(pState, 1, x, r[2]);
  r[2] = e;
  r[3] = e;
  return static_cast<LONG>(result);
}

// With printing off, the line succeeds with nothing written. On a split ribbon, odd pages are the
// back, where only the resin panel prints. Split YMCK and YMCKI fronts print dye only, while YMCKK
// and YMCKIKI fronts also extract resin K.
BOOL SeparateLine(CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, DWORD dwThreshold) {
  const CARD_DEVMODE *pdm = &pdev->dm;
  if (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) return TRUE;
  if (cDots > PANEL_LINE_DOTS) cDots = PANEL_LINE_DOTS;
  if (!PrintAreaMask(pdev, pLine, cDots, iLine)) return FALSE;
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  const bool fSplit = RibbonIsSplit(pdm) != 0;
  const bool fSplitBack = fSplit && (iPage & 1);
  auto resin = [&]() { return ResinLine(pdev, pLine, cDots, iShift, iLine, pdm->dmPrivate.iResinDither == 1); };
  auto colourAndK = [&]() -> BOOL {
    return ExtractResinK(pdev, pLine, cDots, iLine, dwThreshold) && DyeLine(pdev, pLine, cDots, iShift, iLine, true);
  };
  switch (pdm->dmPrivate.iRibbonType) {
    case RIBBON_YMC:
      return DyeLine(pdev, pLine, cDots, iShift, iLine, false);
    case RIBBON_YMCKH:
      return colourAndK();
    case RIBBON_YMCK:
    case RIBBON_YMCKI:
      if (!fSplit) return colourAndK();
      return fSplitBack ? resin() : DyeLine(pdev, pLine, cDots, iShift, iLine, false);
    case RIBBON_YMCKK:
    case RIBBON_YMCKIKI:
      return fSplitBack ? resin() : colourAndK();
    case RIBBON_K_PRM:
      return resin();
    default:
      return Fail();
  }
}

// The dots are copied first because the code is written into the same record and could overwrite
// dots not yet read.
DWORD CodePanelLine(BYTE *pRecord, BOOL fMarking) {
  BYTE abDots[PANEL_LINE_DOTS];
  memcpy(abDots, pRecord + PANEL_LINE_DOT_OFFSET, PANEL_LINE_DOTS);
  BYTE *pOut = pRecord + PANEL_LINE_CODE_OFFSET;
  DWORD cbOut = 0;
  BYTE *pLiteral = nullptr;
  DWORD cLiteral = 0;
  // A literal header is 127 plus the count, giving 128 to 255, so it never collides with a run
  // header of count minus one, which ranges from 2 to 127.
  auto closeLiteral = [&]() {
    if (pLiteral) *pLiteral = static_cast<BYTE>(127 + cLiteral);
    pLiteral = nullptr;
    cLiteral = 0;
  };
  auto addLiteral = [&](BYTE b) {
    if (pLiteral && cLiteral == 128) closeLiteral();
    if (!pLiteral) pLiteral = &pOut[cbOut++];
    pOut[cbOut++] = b;
    cLiteral++;
  };
  bool fLow = true;
  DWORD i = 0;
  while (i < PANEL_LINE_DOTS) {
    BYTE v = abDots[i];
    DWORD cRun = 1;
    while (i + cRun < PANEL_LINE_DOTS && abDots[i + cRun] == v) cRun++;
    if (v >= PANEL_LINE_LOW_LEVEL) fLow = false;
    // Runs of one or two dots go to literals. Longer runs are written as 128-dot chunks and then a
    // remainder, which becomes a literal again when under three, as when 130 dots give 0x7F and
    // then two literals.
    if (cRun <= 2) {
      for (DWORD k = 0; k < cRun; k++) addLiteral(v);
    } else {
      closeLiteral();
      DWORD cLeft = cRun;
      while (cLeft > 128) {
        pOut[cbOut++] = 127;
        pOut[cbOut++] = v;
        cLeft -= 128;
      }
      if (cLeft >= 3) {
        pOut[cbOut++] = static_cast<BYTE>(cLeft - 1);
        pOut[cbOut++] = v;
      } else {
        for (DWORD k = 0; k < cLeft; k++) addLiteral(v);
      }
    }
    i += cRun;
  }
  closeLiteral();
  pRecord[0] = PANEL_LINE_RLE;
  DWORD cbRecord = PANEL_LINE_CODE_OFFSET + cbOut;
  bool fBlank = true;
  for (DWORD k = 0; k < PANEL_LINE_DOTS; k++) fBlank = fBlank && abDots[k] == 0;
  // The all-zero check takes precedence over the low-energy one, whatever the marking.
  if (fBlank) return PANEL_LINE_BLANK_ANSWER;
  if (fMarking && fLow) return cbRecord + PANEL_LINE_LOW_ENERGY;
  return cbRecord;
}

// Each slot with a new line is coded with the marking bit at its index, then compared with the
// previous record by answer and code bytes. Equal runs only count. Other equal lines bump the
// previous record's count byte, up to PANEL_LINE_MAX_LINES - 1. Anything else makes the previous
// record final. A final record not yet stored makes the call fail.
BOOL CodePanelLines(CARD_PDEV *pdev) {
  PANEL_LINES *pLines = &pdev->PanelLines;
  const DWORD dwMarking = PanelLineMarking(&pdev->dm, static_cast<LONG>(pdev->cPagesSent));
  for (DWORD i = 0; i < pLines->cSlots; i++) {
    PANEL_LINE_SLOT *pSlot = &pLines->aSlot[i];
    if (pSlot->cbLine == 0) continue;
    if (pSlot->dwFinal != 0) return Fail();
    pSlot->cbLine = 0;
    DWORD dwAnswer = CodePanelLine(pSlot->pbLine, (dwMarking >> i) & 1);
    bool fRun = IsRun(dwAnswer);
    bool fEqual = dwAnswer == pSlot->dwPrevious;
    if (fEqual && dwAnswer != PANEL_LINE_BLANK_ANSWER)
      fEqual = memcmp(pSlot->pbLine + PANEL_LINE_CODE_OFFSET, pSlot->pbPrevious + PANEL_LINE_CODE_OFFSET,
                      LengthOf(dwAnswer) - PANEL_LINE_CODE_OFFSET) == 0;
    if (fEqual && fRun) {
      pSlot->cRun++;
      continue;
    }
    if (fEqual && static_cast<DWORD>(pSlot->pbPrevious[1]) + 1 < PANEL_LINE_MAX_LINES) {
      pSlot->pbPrevious[1]++;
      continue;
    }
    Finalise(pSlot);
    pSlot->dwPrevious = dwAnswer;
    pSlot->cRun = fRun ? 1 : 0;
  }
  return TRUE;
}

BOOL RenderCardPage(SURFOBJ *pso) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  RENDER_PAGE page;
  if (!RenderPageSetup(pdev, pso, &page)) return FALSE;
  // Portrait pages in normal order are read straight from the surface; any other page needs each
  // line gathered into wbLine.
  const bool fInPlace = !page.fLandscape && !page.fReverse;
  DWORD *pdwGather = static_cast<DWORD *>(WorkBufElement(&pdev->wbLine, 0));
  if (!fInPlace && !pdwGather) return Fail();
  const CARD_DEVMODE *pdm = &pdev->dm;
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  // Colour tables are used only when the page's side prints more than one panel.
  const void *pTables =
      RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, iPage) > 1 ? pdev->ctx.pColorTables : nullptr;
  if (pdev->hsurfInhibitMask) InhibitApplyPending(pdev);
  SURFOBJ *pMask = nullptr;
  if (!(pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) && pdev->hsurfInhibitMask) {
    pMask = EngLockSurface(pdev->hsurfInhibitMask);
    // A mask that is not 1bpp or has no bits is unlocked and ignored.
    if (pMask && (pMask->iBitmapFormat != BMF_1BPP || !pMask->pvScan0)) {
      EngUnlockSurface(pMask);
      pMask = nullptr;
    }
  }
  DWORD *pdwMaskLine = nullptr;
  if (pMask) {
    pdwMaskLine = static_cast<DWORD *>(WorkBufElement(&pdev->wbInhibitLine, 0));
    if (!pdwMaskLine) pdwMaskLine = reinterpret_cast<DWORD *>(pdev->pMaskRow);
  }
  // A mask without a line buffer fails the page before any line is processed.
  BOOL fOk = pMask == nullptr || pdwMaskLine != nullptr;
  pdev->dwLineCounter = 0;
  for (LONG l = 0; l < page.cLines && fOk; l++) {
    DWORD *pdwLine;
    if (fInPlace) {
      pdwLine = Row(pso, l);
    } else {
      RenderGatherLine(pso, &page, l, pdwGather);
      pdwLine = pdwGather;
    }
    const LONG iLine = static_cast<LONG>(pdev->dwLineCounter);
    if (pTables) fOk = ConvertPixels(pTables, pdwLine, static_cast<DWORD>(page.cDots));
    if (fOk && pdev->ctx.pSharpen) fOk = SharpenLine(pdev->ctx.pSharpen, pdwLine, static_cast<DWORD>(page.cDots));
    if (fOk && pMask) {
      MarkInhibit(pMask, &page, iLine, pdwMaskLine);
      fOk = InhibitPanelLine(pdev, pdwMaskLine, page.cDots, page.iShift);
    }
    // Each line is converted, sharpened, given its inhibit line, separated, coded and stored, in
    // that order. The counter advances even after a failure, and the failure also stops the loop.
    fOk = fOk && refmodel::SeparateLine(pdev, pdwLine, page.cDots, page.iShift, iLine, page.dwKThreshold) &&
          refmodel::CodePanelLines(pdev) && StorePanelLines(pdev);
    pdev->dwLineCounter++;
  }
  if (pMask) EngUnlockSurface(pMask);
  return fOk;
}

}  // namespace refmodel
