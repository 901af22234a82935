/*
 * Turns one surface line of 32-bit dots into the panel lines of the current card side.
 * SeparateLine picks the side's kind from the ribbon type, split and page parity, then whitens
 * dots by the print areas and marks near-black dots for resin. It then writes each panel's record
 * through SepPanelLine or hands resin-only sides to the resin routines. Each panel position owns a
 * slot in pdev->PanelLines and an element of pdev->wbPanelState; the state element carries
 * halftone history from one line to the next.
 */
#include "separate.h"

#include <string.h>

#include "halftone.h"
#include "panelline.h"
#include "pdev.h"
#include "ribbon.h"

namespace {

// dwAreaFlags: print-area modes and image-area bit, K-area modes and K-only option.
struct AREA_BITS {
  // The mode and image-area bits a page reads from dwAreaFlags; the front and back sets hold
  // different bits for the same eight meanings.
  DWORD dwFull, dwDefined, dwUndefined, dwImageArea;
  DWORD dwKFull, dwKDefined, dwKUndefined, dwKOnly;
};
const AREA_BITS kFrontBits = {0x4000, 0x8000, 0x10000, 0x100000, 0x4, 0x8, 0x10, 0x100};
const AREA_BITS kBackBits = {0x400000, 0x800000, 0x1000000, 0x10000000, 0x20, 0x40, 0x80, 0x200};

// AREA_NONE comes only from SepKMode; a print-area mode is never NONE.
enum AREA_MODE { AREA_NONE, AREA_FULL, AREA_DEFINED, AREA_UNDEFINED };

// The count of pages already sent is the index of this page; its parity selects back settings on
// two-sided cards.
LONG SepPage(const CARD_PDEV *pdev) { return static_cast<LONG>(pdev->cPagesSent); }

BOOL SepFail() {
  // Gives callers FALSE with ERROR_INVALID_DATA as the last error.
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

// Keeps an area edge in [0, 0x7FFFFFFF]; a rectangle starting 30 dots left of the imageable left
// gives start -30, clamped to 0.
LONG SepClampDot(LONGLONG ll) { return ll < 0 ? 0 : ll > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(ll); }

// Dots of the line that fall in [iStart, iEnd), clipped to the line.
void SepClip(LONG cDots, LONG iStart, LONG iEnd, LONG *piFrom, LONG *piTo) {
  *piFrom = iStart < 0 ? 0 : iStart > cDots ? cDots : iStart;
  *piTo = iEnd < *piFrom ? *piFrom : iEnd > cDots ? cDots : iEnd;
}

// The panel's new line: header, shift, and the dots that fit.
struct SEP_PANEL {
  // The slot of this panel position in pdev->PanelLines.
  PANEL_LINE_SLOT *pSlot;
  // The panel's element of wbPanelState, kept across the lines of the page.
  BYTE *pState;
  BYTE *pDots;  // first image dot
  // Stays TRUE unless a dot of the line prints; SepClosePanel counts blank lines from it.
  BOOL fBlank;
};

// cFit: the image dots the caller writes after the shift; the other dots are zeroed.
BOOL SepOpenPanel(CARD_PDEV *pdev, LONG iPosition, LONG iShift, LONG cFit, SEP_PANEL *pPanel) {
  PANEL_LINES *pLines = &pdev->PanelLines;
  const WORK_BUFFER &wb = pdev->wbPanelState;
  // FALSE here sets no last error; SepPanelLine turns it into ERROR_INVALID_DATA.
  if (pLines->cbSize != sizeof(PANEL_LINES) || static_cast<DWORD>(iPosition) >= pLines->cSlots ||
      wb.cbElement < PANEL_STATE_SIZE)
    return FALSE;
  pPanel->pSlot = &pLines->aSlot[iPosition];
  pPanel->pState = static_cast<BYTE *>(WorkBufElement(&wb, static_cast<DWORD>(iPosition)));
  if (!pPanel->pState) return FALSE;
  // Record layout: kind byte, a zero byte, then from PANEL_LINE_DOT_OFFSET the iShift leading
  // zeros, the cFit image dots and zeros up to PANEL_LINE_DOTS. SepFitDots keeps iShift + cFit
  // within PANEL_LINE_DOTS, so the second length is never negative.
  BYTE *pRecord = pPanel->pSlot->pbLine;
  pRecord[0] = PANEL_LINE_RAW;
  pRecord[1] = 0;
  memset(pRecord + PANEL_LINE_DOT_OFFSET, 0, static_cast<size_t>(iShift));
  memset(pRecord + PANEL_LINE_DOT_OFFSET + iShift + cFit, 0, static_cast<size_t>(PANEL_LINE_DOTS - iShift - cFit));
  pPanel->pDots = pRecord + PANEL_LINE_DOT_OFFSET + iShift;
  pPanel->fBlank = TRUE;
  return TRUE;
}

// fMargin FALSE leaves the margin bytes 0, for SeparatePanelMargin to write.
BOOL SepClosePanel(CARD_PDEV *pdev, SEP_PANEL *pPanel, LONG cDots, LONG iShift, LONG iMode, bool fMargin = true) {
  // With fMargin FALSE the record waits for SeparatePanelMargin, called with the same cDots and
  // iShift.
  if (fMargin && !FinishPanelLine(pdev, pPanel->pSlot->pbLine, cDots, iShift, iMode)) return FALSE;
  pPanel->pSlot->cbLine = PANEL_LINE_RAW_LENGTH;
  if (pPanel->fBlank) pPanel->pSlot->cBlankLines++;
  return TRUE;
}

BOOL SepArgsValid(const CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift) {
  // A null line passes only with no dots; iShift may equal PANEL_LINE_DOTS, which leaves no room
  // for image dots.
  return PdevCheck(pdev) && cDots >= 0 && (pLine || cDots == 0) && iShift >= 0 && iShift <= PANEL_LINE_DOTS;
}

// Image dots of a panel line after the shift.
LONG SepFitDots(LONG cDots, LONG iShift) { return cDots < PANEL_LINE_DOTS - iShift ? cDots : PANEL_LINE_DOTS - iShift; }

// Indexed by panel: 0 to 2 are the Y, M and C dyes, 3 the resin panel.
const LONG kFinishModes[SEP_PANELS_MAX] = {FINISH_DYE_Y, FINISH_DYE_M, FINISH_DYE_C, FINISH_RESIN};

// Y, M, C (and K) of one line. fResinK adds the K panel from the dots' resin flags.
BOOL SepDyeLine(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, bool fResinK) {
  const LONG cPanels = fResinK ? 4 : 3;
  // Stops at the first failure, so panels before it already hold this line.
  for (LONG i = 0; i < cPanels; i++)
    if (!SeparatePanelLine(pdev, pLine, cDots, iShift, iLine, i)) return FALSE;
  return TRUE;
}

AREA_MODE SepPrintMode(DWORD dwFlags, const AREA_BITS &bits) {
  // Full wins over defined, defined over undefined; with no bit set the whole line prints.
  if (dwFlags & bits.dwFull) return AREA_FULL;
  if (dwFlags & bits.dwDefined) return AREA_DEFINED;
  if (dwFlags & bits.dwUndefined) return AREA_UNDEFINED;
  return AREA_FULL;
}

AREA_MODE SepKMode(DWORD dwFlags, const AREA_BITS &bits) {
  // Unlike the print mode, no bit means no resin extraction at all.
  if (dwFlags & bits.dwKFull) return AREA_FULL;
  if (dwFlags & bits.dwKDefined) return AREA_DEFINED;
  if (dwFlags & bits.dwKUndefined) return AREA_UNDEFINED;
  return AREA_NONE;
}

void SepMarkDot(DWORD *pdw, DWORD dwThreshold, bool fKOnly) {
  const DWORD dw = *pdw;
  // A dot is near-black when each of its three low bytes is at or below the matching threshold
  // byte; with threshold bytes 2 each, a dot with bytes 1, 2, 3 fails on the 3. K-only replaces
  // the dot, otherwise the resin flag is added and the colour kept.
  if ((dw & 0xFF) <= (dwThreshold & 0xFF) && ((dw >> 8) & 0xFF) <= ((dwThreshold >> 8) & 0xFF) &&
      ((dw >> 16) & 0xFF) <= ((dwThreshold >> 16) & 0xFF))
    *pdw = fKOnly ? SEP_RESIN_ONLY : (dw | SEP_RESIN_FLAG);
}

}  // namespace

BOOL SepUsesBackSettings(const CARD_DEVMODE *pdm, LONG iPage) {
  if (!pdm) return FALSE;
  // Back settings apply to a back-only option, or to odd page indexes (1, 3, and so on) of
  // two-sided cards.
  if (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_BACK_ONLY) return TRUE;
  return RibbonIsTwoSided(pdm) && (iPage & 1);
}

// Collects the areas crossing card line iCardLine as dot intervals from the imageable left, sorts
// them by start and merges overlapping or touching ones, then writes a {0, 0} entry after them;
// pOut needs one entry more than the intervals found. [10,50), [40,80) and [80,90) become [10,90).
LONG AreaIntervals(AREA_INTERVAL *pOut, const RECT *prcAreas, LONG iImageableLeft, LONG iCardLine) {
  if (!pOut || !prcAreas) return 0;
  LONG c = 0;
  for (LONG i = 0; i < CARD_AREA_COUNT; i++) {
    const RECT &rc = prcAreas[i];
    // Top is inclusive and bottom exclusive; empty rectangles and those ending at or left of the
    // imageable left are skipped.
    if (rc.top <= iCardLine && iCardLine < rc.bottom && rc.left < rc.right && iImageableLeft < rc.right) {
      // The rectangles come from the device mode: no value may overflow here.
      const LONGLONG llStart = static_cast<LONGLONG>(rc.left) - iImageableLeft;
      const LONGLONG llEnd = static_cast<LONGLONG>(rc.right) - iImageableLeft;
      pOut[c++] = AREA_INTERVAL{SepClampDot(llStart), SepClampDot(llEnd)};
    }
  }
  // Exchange sort, repeated until a pass swaps nothing.
  for (bool fSwapped = true; fSwapped;) {
    fSwapped = false;
    for (LONG i = 0; i + 1 < c; i++) {
      if (pOut[i].iStart > pOut[i + 1].iStart) {
        AREA_INTERVAL t = pOut[i];
        pOut[i] = pOut[i + 1];
        pOut[i + 1] = t;
        fSwapped = true;
      }
    }
  }
  LONG cMerged = 0;
  for (LONG i = 0; i < c; i++) {
    // Touching intervals merge too, since the test is start at or before the previous end.
    if (cMerged > 0 && pOut[i].iStart <= pOut[cMerged - 1].iEnd) {
      if (pOut[i].iEnd > pOut[cMerged - 1].iEnd) pOut[cMerged - 1].iEnd = pOut[i].iEnd;
    } else {
      pOut[cMerged++] = pOut[i];
    }
  }
  pOut[cMerged] = AREA_INTERVAL{0, 0};
  return cMerged;
}

BOOL PrintAreaMask(const CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iLine) {
  if (!SepArgsValid(pdev, pLine, cDots, 0)) return SepFail();
  const bool fBack = SepUsesBackSettings(&pdev->dm, SepPage(pdev));
  const AREA_BITS &bits = fBack ? kBackBits : kFrontBits;
  const DWORD dwFlags = pdev->dm.dmPrivate.dwAreaFlags;
  const AREA_MODE mode = SepPrintMode(dwFlags, bits);
  // No masking when the mode is full or the side's image-area bit is clear.
  if (mode == AREA_FULL || !(dwFlags & bits.dwImageArea)) return TRUE;

  const CARD_AREA_SET &areas = fBack ? pdev->dm.dmPrivate.PrintAreaBack : pdev->dm.dmPrivate.PrintAreaFront;
  AREA_INTERVAL aIv[AREA_INTERVAL_MAX];
  // Surface line iLine becomes a card line by adding the imageable top.
  const LONG c = AreaIntervals(aIv, areas.rc, pdev->rcImageable.left, iLine + pdev->rcImageable.top);
  LONG iNext = 0;  // first dot not yet decided
  // One pass more than there are intervals, with an empty interval at cDots, covers the gap after
  // the last one. With 100 dots and [20,40): defined whitens 0 to 19 and 40 to 99, undefined
  // whitens 20 to 39.
  for (LONG i = 0; i <= c; i++) {
    LONG iFrom, iTo;
    if (i < c)
      SepClip(cDots, aIv[i].iStart, aIv[i].iEnd, &iFrom, &iTo);
    else
      iFrom = iTo = cDots;
    if (mode == AREA_DEFINED)
      for (LONG x = iNext; x < iFrom; x++) pLine[x] = SEP_WHITE;
    else
      for (LONG x = iFrom; x < iTo; x++) pLine[x] = SEP_WHITE;
    // iNext only moves forward.
    if (iTo > iNext) iNext = iTo;
  }
  return TRUE;
}

BOOL ExtractResinK(const CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iLine, DWORD dwThreshold) {
  if (!SepArgsValid(pdev, pLine, cDots, 0)) return SepFail();
  const bool fBack = SepUsesBackSettings(&pdev->dm, SepPage(pdev));
  const AREA_BITS &bits = fBack ? kBackBits : kFrontBits;
  const DWORD dwFlags = pdev->dm.dmPrivate.dwAreaFlags;
  const AREA_MODE mode = SepKMode(dwFlags, bits);
  if (mode == AREA_NONE) return TRUE;
  const bool fKOnly = (dwFlags & bits.dwKOnly) != 0;
  if (mode == AREA_FULL) {
    for (LONG x = 0; x < cDots; x++) SepMarkDot(&pLine[x], dwThreshold, fKOnly);
    return TRUE;
  }
  const CARD_AREA_SET &areas = fBack ? pdev->dm.dmPrivate.KAreaBack : pdev->dm.dmPrivate.KAreaFront;
  AREA_INTERVAL aIv[AREA_INTERVAL_MAX];
  const LONG c = AreaIntervals(aIv, areas.rc, pdev->rcImageable.left, iLine + pdev->rcImageable.top);
  LONG iNext = 0;
  for (LONG i = 0; i <= c; i++) {
    LONG iFrom, iTo;
    if (i < c)
      SepClip(cDots, aIv[i].iStart, aIv[i].iEnd, &iFrom, &iTo);
    else
      iFrom = iTo = cDots;
    // Defined marks dots inside the intervals; undefined marks the gaps between them.
    LONG iTestFrom = mode == AREA_DEFINED ? iFrom : iNext;
    LONG iTestTo = mode == AREA_DEFINED ? iTo : iFrom;
    for (LONG x = iTestFrom; x < iTestTo; x++) SepMarkDot(&pLine[x], dwThreshold, fKOnly);
    if (iTo > iNext) iNext = iTo;
  }
  return TRUE;
}

namespace {

BOOL SepPanelLine(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, LONG iPanel,
                  bool fMargin) {
  if (!SepArgsValid(pdev, pLine, cDots, iShift) || iPanel < 0 || iPanel >= SEP_PANELS_MAX) return SepFail();
  const LONG cFit = SepFitDots(cDots, iShift);
  SEP_PANEL panel;
  if (!SepOpenPanel(pdev, iPanel, iShift, cFit, &panel)) return SepFail();
  if (iPanel < SEP_PANEL_K) {
    // The second line starts from the same state as the first.
    if (iLine == 0 || iLine == 1) HtStateInitDye(panel.pState);
    // Y from blue, M from green, C from red.
    const LONG iBit = 16 - 8 * iPanel;
    // A gamma table is used only in colour mode 1.
    const BYTE *pGamma = pdev->dm.dmPrivate.iColorMode == 1 ? HtGammaTable(iPanel) : nullptr;
    // With no fit dots nothing is halftoned and the line counts as blank.
    if (cFit > 0 && HtDyeLine(panel.pState, pLine, cFit, iBit, pGamma, panel.pDots)) panel.fBlank = FALSE;
  } else {
    // The history byte of position x looks one dot ahead; position x - 1 carries this dot.
    // Gathered apart from the history bytes, which the compiler must assume
    // could alias the line.
    BYTE abNext[HT_LINE_DOTS];
    DWORD dwFlags = 0;
    // abNext[x] is 1 when dot x + 1 has any flag in its top byte; the last fit dot has no next
    // dot, so 0.
    for (LONG x = 0; x + 1 < cFit; x++) abNext[x] = (pLine[x + 1] >> 24) != 0 ? 1 : 0;
    if (cFit > 0) abNext[cFit - 1] = 0;
    for (LONG x = 0; x < cFit; x++) dwFlags |= pLine[x] >> 24;
    // Each history byte shifts left once per line and takes the new bit, so its low bits hold that
    // dot's lookahead bits from the latest lines.
    BYTE *pbHistory = panel.pState + PANEL_STATE_HISTORY + 1;
    for (LONG x = 0; x < cFit; x++) pbHistory[x] = static_cast<BYTE>((pbHistory[x] << 1) | abNext[x]);
    if (dwFlags != 0) panel.fBlank = FALSE;
    LONG alValue[HT_LINE_DOTS];
    HtResinValues(panel.pState, cFit, alValue);
    HtThermLine(panel.pState, alValue, cFit, TRUE, nullptr, panel.pDots);
  }
  return SepClosePanel(pdev, &panel, cFit, iShift, kFinishModes[iPanel], fMargin);
}

}  // namespace

BOOL SeparatePanelLine(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, LONG iPanel) {
  return SepPanelLine(pdev, pLine, cDots, iShift, iLine, iPanel, true);
}

BOOL SeparatePanelLineBare(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine,
                           LONG iPanel) {
  return SepPanelLine(pdev, pLine, cDots, iShift, iLine, iPanel, false);
}

BOOL SeparatePanelMargin(const CARD_PDEV *pdev, BYTE *pRecord, LONG cDots, LONG iShift, LONG iPanel) {
  if (!pRecord || cDots < 0 || iShift < 0 || iShift > PANEL_LINE_DOTS || iPanel < 0 || iPanel >= SEP_PANELS_MAX)
    return SepFail();
  return FinishPanelLine(pdev, pRecord, SepFitDots(cDots, iShift), iShift, kFinishModes[iPanel]);
}

BOOL SeparateYMC(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine) {
  return SepDyeLine(pdev, pLine, cDots, iShift, iLine, false);
}

BOOL SeparateYMCK(CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine) {
  return SepDyeLine(pdev, pLine, cDots, iShift, iLine, true);
}

// Pages with the no-print option separate nothing. On a split ribbon the odd pages are resin-only;
// YMCK and YMCKI fronts then lose the K panel, while YMCKK and YMCKIKI keep it. Unknown ribbon
// types give SEP_KIND_INVALID.
SEP_KIND SepKindOfPage(const CARD_PDEV *pdev) {
  const CARD_DEVMODE *pdm = &pdev->dm;
  if (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) return SEP_KIND_NONE;
  const bool fSplit = RibbonIsSplit(pdm) != 0;
  const bool fSplitBack = fSplit && (SepPage(pdev) & 1);
  switch (pdm->dmPrivate.iRibbonType) {
    case RIBBON_YMC:
      return SEP_KIND_YMC;
    case RIBBON_YMCKH:  // H ribbons are never split: four print panels on each side
      return SEP_KIND_YMCK;
    case RIBBON_YMCK:
    case RIBBON_YMCKI:
      if (!fSplit) return SEP_KIND_YMCK;
      return fSplitBack ? SEP_KIND_RESIN : SEP_KIND_YMC;
    case RIBBON_YMCKK:
    case RIBBON_YMCKIKI:
      return fSplitBack ? SEP_KIND_RESIN : SEP_KIND_YMCK;
    case RIBBON_K_PRM:
      return SEP_KIND_RESIN;
    default:
      return SEP_KIND_INVALID;
  }
}

BOOL SeparatePrepareLine(CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iLine, DWORD dwThreshold,
                         SEP_KIND kind) {
  // The mask runs before the kind is checked, so an invalid kind fails after the line is already
  // masked.
  if (!PrintAreaMask(pdev, pLine, cDots, iLine)) return FALSE;
  if (kind == SEP_KIND_INVALID) return SepFail();
  // Only YMCK sides mark resin dots; YMC and resin-only sides skip it.
  return kind != SEP_KIND_YMCK || ExtractResinK(pdev, pLine, cDots, iLine, dwThreshold);
}

BOOL SeparateLine(CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, DWORD dwThreshold) {
  if (!SepArgsValid(pdev, pLine, cDots, iShift)) return SepFail();
  const SEP_KIND kind = SepKindOfPage(pdev);
  if (kind == SEP_KIND_NONE) return TRUE;
  // Lines never hold more than a print head's dots.
  if (cDots > PANEL_LINE_DOTS) cDots = PANEL_LINE_DOTS;
  if (!SeparatePrepareLine(pdev, pLine, cDots, iLine, dwThreshold, kind)) return FALSE;
  // Resin dither setting 1 selects diffusion; any other value selects the dither.
  if (kind == SEP_KIND_RESIN)
    return pdev->dm.dmPrivate.iResinDither == 1 ? ResinDiffuse(pdev, pLine, cDots, iShift, iLine)
                                                : ResinDither(pdev, pLine, cDots, iShift, iLine);
  // YMCK sides add the K panel from the resin flags marked in SeparatePrepareLine.
  return SepDyeLine(pdev, pLine, cDots, iShift, iLine, kind == SEP_KIND_YMCK);
}
