#include "render.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <cstring>
#include <utility>

#include "color.h"
#include "halftone.h"
#include "hooks.h"
#include "inhibit.h"
#include "panelline.h"
#include "pdev.h"
#include "ribbon.h"
#include "separate.h"
#include "sharpen.h"

namespace {

BOOL RenderFail() {
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

DWORD *RenderRow(const SURFOBJ *pso, LONG y) {
  return reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta);
}

// The inhibit mask line of one print-head line: a 0 bit of the 1-bpp mask
// (most significant bit first) marks the dot. The mask is read in its own
// order, row by row from the top in portrait and column by column from the
// bottom row up in landscape, whatever way the page is turned.
void RenderMarkInhibit(const SURFOBJ *pMask, const RENDER_PAGE *pPage, LONG iLine, DWORD *pdwMask) {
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

// Where the inhibit mask line goes: the surface's work buffer when it has
// one, else the row buffer that came with the mask.
DWORD *RenderInhibitLine(const CARD_PDEV *pdev, LONG cDots) {
  const DWORD cbNeeded = static_cast<DWORD>(cDots) * WB_INHIBIT_DOT_BYTES;
  if (pdev->wbInhibitLine.cbElement >= cbNeeded)
    if (PVOID pv = WorkBufElement(&pdev->wbInhibitLine, 0)) return static_cast<DWORD *>(pv);
  if (pdev->pMaskRow && pdev->cbMaskRow >= cbNeeded) return reinterpret_cast<DWORD *>(pdev->pMaskRow);
  return nullptr;
}

// The page's inhibit mask, locked, when it can be read; NULL otherwise.
SURFOBJ *RenderLockMask(const CARD_PDEV *pdev) {
  if (!pdev->hsurfInhibitMask) return nullptr;
  SURFOBJ *pMask = EngLockSurface(pdev->hsurfInhibitMask);
  if (pMask && (pMask->iBitmapFormat != BMF_1BPP || !pMask->pvScan0 || pMask->sizlBitmap.cx <= 0 ||
                pMask->sizlBitmap.cy <= 0)) {
    EngUnlockSurface(pMask);
    pMask = nullptr;
  }
  return pMask;
}

std::atomic<LONG> s_cThreadLimit{0};

LONG RenderThreads(LONG cPanels) {
  LONG c = s_cThreadLimit.load();
  if (c <= 0) c = static_cast<LONG>(std::thread::hardware_concurrency());
  if (c < 1) c = 1;
  return c < cPanels ? c : cPanels;
}

// Turns the page's rows by 180 degrees in place, so that row l is line l of a
// page printed from its bottom row, right to left.
void RenderTurnRows(const SURFOBJ *pso, const RENDER_PAGE *pPage) {
  const LONG cx = pPage->cx, cy = pPage->cy;
  for (LONG y = 0; y < cy / 2; y++) {
    DWORD *pTop = RenderRow(pso, y), *pBottom = RenderRow(pso, cy - 1 - y);
    for (LONG x = 0; x < cx; x++) std::swap(pTop[x], pBottom[cx - 1 - x]);
  }
  if (cy & 1) {
    DWORD *pMiddle = RenderRow(pso, cy / 2);
    std::reverse(pMiddle, pMiddle + cx);
  }
}

struct RENDER_WORKER {
  CARD_PDEV *pdev;
  const DWORD *pdwLines;  // line 0 of the page, prepared
  LONG_PTR cLineStride;   // dots from one line to the next
  const RENDER_PAGE *pPage;
  LONG iFirstPanel;  // this worker's panels: iFirstPanel, + cStride, ...
  LONG cStride;
  LONG cPanels;
  BOOL fOk;
  DWORD dwError;
};

// Every line of some panels of a page whose lines are prepared.
void RenderPanelsOf(RENDER_WORKER *pWork) {
  pWork->fOk = TRUE;
  const RENDER_PAGE &page = *pWork->pPage;
  for (LONG l = 0; l < page.cLines && pWork->fOk; l++) {
    const DWORD *pdwLine = pWork->pdwLines + l * pWork->cLineStride;
    for (LONG i = pWork->iFirstPanel; i < pWork->cPanels && pWork->fOk; i += pWork->cStride)
      pWork->fOk = SeparatePanelLine(pWork->pdev, pdwLine, page.cDots, page.iShift, l, i) &&
                   CodeStorePanelSlot(pWork->pdev, static_cast<DWORD>(i));
  }
  if (!pWork->fOk) pWork->dwError = GetLastError();
}

// The panels on cThreads threads, this one among them; FALSE (with the first
// failing panel's error) when any fails.
BOOL RenderPanelsParallel(CARD_PDEV *pdev, const DWORD *pdwLines, LONG_PTR cLineStride, const RENDER_PAGE *pPage,
                          LONG cPanels, LONG cThreads) {
  RENDER_WORKER aWork[SEP_PANELS_MAX];
  std::thread aThread[SEP_PANELS_MAX];
  LONG cStarted = 0;
  for (LONG t = 0; t < cThreads; t++)
    aWork[t] = RENDER_WORKER{pdev, pdwLines, cLineStride, pPage, t, cThreads, cPanels, FALSE, 0};
  for (LONG t = 1; t < cThreads; t++) {
    try {
      aThread[t] = std::thread(RenderPanelsOf, &aWork[t]);
      cStarted = t;
    } catch (...) {
      break;  // the panels of workers that did not start run here
    }
  }
  RenderPanelsOf(&aWork[0]);
  for (LONG t = 1; t <= cStarted; t++) aThread[t].join();
  for (LONG t = cStarted + 1; t < cThreads; t++) RenderPanelsOf(&aWork[t]);
  for (LONG t = 0; t < cThreads; t++)
    if (!aWork[t].fOk) {
      SetLastError(aWork[t].dwError);
      return FALSE;
    }
  return TRUE;
}

// What the page's lines go through before their panels, and what it needs.
struct RENDER_STEPS {
  const COLOR_TABLES *pTables;  // NULL when the tables would change nothing
  PVOID pSharpen;               // NULL when sharpening would change nothing
  SURFOBJ *pMask;               // the inhibit mask, locked
  DWORD *pdwMaskLine;
  SEP_KIND kind;
  DWORD *pdwGather;  // line buffer when the lines cannot be read in place
};

BOOL RenderStepsOpen(CARD_PDEV *pdev, const RENDER_PAGE &page, RENDER_STEPS *pSteps) {
  *pSteps = RENDER_STEPS{};
  if (page.fLandscape || page.fReverse) {
    if (pdev->wbLine.cbElement < static_cast<DWORD>(page.cDots) * sizeof(DWORD)) return RenderFail();
    pSteps->pdwGather = static_cast<DWORD *>(WorkBufElement(&pdev->wbLine, 0));
    if (!pSteps->pdwGather) return RenderFail();
  }
  const CARD_DEVMODE *pdm = &pdev->dm;
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  pSteps->pTables = RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, iPage) > 1
                        ? static_cast<const COLOR_TABLES *>(pdev->ctx.pColorTables)
                        : nullptr;
  // Steps that would leave every pixel as it is are not run.
  if (pSteps->pTables && ClrTablesIdentity(pSteps->pTables)) pSteps->pTables = nullptr;
  pSteps->pSharpen = pdev->ctx.pSharpen && !SharpenIsIdentity(pdev->ctx.pSharpen) ? pdev->ctx.pSharpen : nullptr;

  // A "~i" image still waiting goes into the mask before the mask is read.
  if (pdev->hsurfInhibitMask) InhibitApplyPending(pdev);
  // With printing disabled the page gets no panel line at all, the I line included.
  pSteps->pMask = (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) ? nullptr : RenderLockMask(pdev);
  if (pSteps->pMask && !(pSteps->pdwMaskLine = RenderInhibitLine(pdev, page.cDots))) {
    EngUnlockSurface(pSteps->pMask);
    pSteps->pMask = nullptr;
    return RenderFail();
  }
  pSteps->kind = SepKindOfPage(pdev);
  return TRUE;
}

void RenderStepsClose(RENDER_STEPS *pSteps) {
  if (pSteps->pMask) EngUnlockSurface(pSteps->pMask);
  pSteps->pMask = nullptr;
}

// A colour side's line before its panels: colour tables, sharpening (the
// device's block, whose lines run on from page to page), the I line coded
// and stored at once, print areas and resin-K marks. pLines holds the line
// state the page renders into: the device's own, or a side's.
BOOL RenderPrepareLine(CARD_PDEV *pLines, const RENDER_STEPS &steps, const RENDER_PAGE &page, DWORD *pdwLine) {
  const LONG iLine = static_cast<LONG>(pLines->dwLineCounter);
  BOOL fOk = TRUE;
  if (steps.pTables) fOk = ClrConvertPixels(steps.pTables, pdwLine, static_cast<DWORD>(page.cDots));
  if (fOk && steps.pSharpen) fOk = SharpenLine(steps.pSharpen, pdwLine, static_cast<DWORD>(page.cDots));
  if (fOk && steps.pMask) {
    RenderMarkInhibit(steps.pMask, &page, iLine, steps.pdwMaskLine);
    fOk = InhibitPanelLine(pLines, steps.pdwMaskLine, page.cDots, page.iShift) && CodePanelLines(pLines) &&
          StorePanelLines(pLines);
  }
  fOk = fOk && SeparatePrepareLine(pLines, pdwLine, page.cDots, iLine, page.dwKThreshold, steps.kind);
  pLines->dwLineCounter++;
  return fOk;
}

bool RenderColourKind(SEP_KIND kind) { return kind == SEP_KIND_YMC || kind == SEP_KIND_YMCK; }
LONG RenderPanelsOfKind(SEP_KIND kind) { return kind == SEP_KIND_YMCK ? 4 : 3; }

}  // namespace

// The side that renders apart: the device as its page left it, over the
// side's own line records and state blocks, and the thread that finishes it.
typedef struct _RENDER_SIDE {
  CARD_PDEV dev;
  RENDER_PAGE page;
  LONG cPanels;
  LONG cThreads;
  std::thread thread;
  bool fPending;
  BOOL fOk;
  DWORD dwError;
} RENDER_SIDE;

namespace {

// Threads of the side apart, and of the page rendered while it runs.
LONG RenderSideThreads() {
  const LONG c = RenderThreads(CARD_MAX_PANELS);
  return c / 2 > 0 ? c / 2 : 1;
}

void RenderSideRun(RENDER_SIDE *pSide) {
  const DWORD *pdwLines = static_cast<const DWORD *>(pSide->dev.wbSidePage.pv);
  pSide->fOk = RenderPanelsParallel(&pSide->dev, pdwLines, CARD_MAX_LINE_DOTS, &pSide->page, pSide->cPanels,
                                    pSide->cThreads) &&
               FlushPanelLines(&pSide->dev);
  pSide->dwError = pSide->fOk ? ERROR_SUCCESS : GetLastError();
}

// Whether the page can render apart: the front of a two-sided card whose
// side prints colour, with the buffers for it and more than one thread.
bool RenderCanGoApart(const CARD_PDEV *pdev, const RENDER_PAGE &page, SEP_KIND kind) {
  return RenderColourKind(kind) && PdevIsTwoSided(&pdev->dm) && !(pdev->cPagesSent & 1) &&
         RenderThreads(2) > 1 && pdev->wbSideLines.cElements == pdev->wbPanelLines.cElements &&
         pdev->wbSideLines.cbElement == pdev->wbPanelLines.cbElement && pdev->wbSideLines.pv &&
         pdev->wbSideState.cElements == pdev->wbPanelState.cElements &&
         pdev->wbSideState.cbElement == pdev->wbPanelState.cbElement && pdev->wbSideState.pv &&
         pdev->wbSidePage.cbElement >= CARD_MAX_LINE_DOTS * sizeof(DWORD) &&
         pdev->wbSidePage.cElements >= static_cast<DWORD>(page.cLines);
}

// Prepares every line of the page into the side's page buffer, then starts
// its panels on a thread of their own.
BOOL RenderGoApart(CARD_PDEV *pdev, SURFOBJ *pso, const RENDER_PAGE &page, const RENDER_STEPS &steps) {
  if (!pdev->pSideRender) {
    pdev->pSideRender = new (std::nothrow) RENDER_SIDE();
    if (!pdev->pSideRender) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  RENDER_SIDE *pSide = pdev->pSideRender;
  pSide->dev = *pdev;
  CARD_PDEV &dev = pSide->dev;
  dev.pSelf = dev.pSelf2 = &dev;
  dev.wbPanelLines = pdev->wbSideLines;
  dev.wbPanelState = pdev->wbSideState;
  dev.wbDiffusion = WORK_BUFFER{};
  WorkBufClear(&dev.wbPanelState);
  if (!PanelLinesInit(&dev.PanelLines, static_cast<BYTE *>(dev.wbPanelLines.pv), dev.wbPanelLines.cElements,
                      dev.wbPanelLines.cbElement))
    return RenderFail();
  dev.dwLineCounter = 0;
  pSide->page = page;
  pSide->cPanels = RenderPanelsOfKind(steps.kind);
  pSide->cThreads = RenderSideThreads();
  if (pSide->cThreads > pSide->cPanels) pSide->cThreads = pSide->cPanels;

  DWORD *pdwPage = static_cast<DWORD *>(pdev->wbSidePage.pv);
  const bool fInPlace = !page.fLandscape && !page.fReverse;
  for (LONG l = 0; l < page.cLines; l++) {
    DWORD *pdwLine = pdwPage + static_cast<LONG_PTR>(l) * CARD_MAX_LINE_DOTS;
    if (fInPlace)
      memcpy(pdwLine, RenderRow(pso, l), static_cast<size_t>(page.cDots) * sizeof(DWORD));
    else
      RenderGatherLine(pso, &page, l, pdwLine);
    if (!RenderPrepareLine(&dev, steps, page, pdwLine)) return FALSE;
  }
  pSide->fPending = true;
  try {
    pSide->thread = std::thread(RenderSideRun, pSide);
  } catch (...) {
    RenderSideRun(pSide);  // no thread to be had: the side finishes here
  }
  return TRUE;
}

}  // namespace

BOOL RenderJoinSide(CARD_PDEV *pdev) {
  RENDER_SIDE *pSide = pdev ? pdev->pSideRender : nullptr;
  if (!pSide || !pSide->fPending) return TRUE;
  if (pSide->thread.joinable()) pSide->thread.join();
  pSide->fPending = false;
  if (!pSide->fOk) {
    SetLastError(pSide->dwError);
    return FALSE;
  }
  return TRUE;
}

BOOL RenderSideAlloc(CARD_PDEV *pdev) {
  const CARD_DEVMODE *pdm = &pdev->dm;
  // Only a two-sided card on a machine with more than one core renders a side apart.
  if (!PdevIsTwoSided(pdm) || RenderThreads(2) < 2 || !pdev->wbPanelLines.cElements || !pdev->wbPanelState.cElements)
    return TRUE;
  const RECTL &rc = pdev->rcPrintable;
  const LONGLONG cx = static_cast<LONGLONG>(rc.right) - rc.left, cy = static_cast<LONGLONG>(rc.bottom) - rc.top;
  const LONGLONG cLines = cx > cy ? cx : cy;
  if (cLines <= 0 || cLines > 0x10000) return TRUE;
  return WorkBufAlloc(pdev, &pdev->wbSideLines, pdev->wbPanelLines.cElements, pdev->wbPanelLines.cbElement) &&
         WorkBufAlloc(pdev, &pdev->wbSideState, pdev->wbPanelState.cElements, pdev->wbPanelState.cbElement) &&
         WorkBufAlloc(pdev, &pdev->wbSidePage, static_cast<DWORD>(cLines), WB_LINE_BYTES);
}

BOOL RenderSideFree(CARD_PDEV *pdev) {
  RenderJoinSide(pdev);
  delete pdev->pSideRender;
  pdev->pSideRender = nullptr;
  BOOL ok = WorkBufFree(&pdev->wbSideLines);
  ok &= WorkBufFree(&pdev->wbSideState);
  ok &= WorkBufFree(&pdev->wbSidePage);
  return ok;
}

namespace {
}  // namespace

LONG RenderSetThreadLimit(LONG cThreads) { return s_cThreadLimit.exchange(cThreads < 0 ? 0 : cThreads); }

LONG LineShift(const CARD_PDEV *pdev) {
  LONGLONG ll = static_cast<LONGLONG>(pdev->dm.dmPrivate.iImageOffsetV) + pdev->rcImageable.left -
                static_cast<LONGLONG>(pdev->cxCard) + PANEL_LINE_DOTS;
  return ll < 0 ? 0 : ll > PANEL_LINE_DOTS ? PANEL_LINE_DOTS : static_cast<LONG>(ll);
}

BOOL RenderKThreshold(const CARD_PDEV *pdev, DWORD *pdwThreshold) {
  // As a drawn colour would be: the side's colour transform, then the tables.
  DWORD dwThreshold = ColorTranslate(pdev, 0x00020202u);
  if (pdev->ctx.pColorTables &&
      !ClrConvertPixels(static_cast<const COLOR_TABLES *>(pdev->ctx.pColorTables), &dwThreshold, 1))
    return RenderFail();
  DWORD dwRaised = 0;
  for (int iBit = 0; iBit < 24; iBit += 8) {
    const DWORD b = (dwThreshold >> iBit) & 0xFF;
    dwRaised |= (b < 2 ? 2 : b) << iBit;
  }
  *pdwThreshold = dwRaised;
  return TRUE;
}

BOOL RenderPageSetup(const CARD_PDEV *pdev, const SURFOBJ *pso, RENDER_PAGE *pPage) {
  const RECTL &rc = pdev->rcPrintable;
  LONGLONG cx = static_cast<LONGLONG>(rc.right) - rc.left, cy = static_cast<LONGLONG>(rc.bottom) - rc.top;
  pPage->fLandscape = PdevIsLandscape(&pdev->dm);
  if (pPage->fLandscape) {
    const LONGLONG t = cx;
    cx = cy;
    cy = t;
  }
  // Never walk past the surface, whatever the geometry says.
  if (cx > pso->sizlBitmap.cx) cx = pso->sizlBitmap.cx;
  if (cy > pso->sizlBitmap.cy) cy = pso->sizlBitmap.cy;
  if (cx <= 0 || cy <= 0) return RenderFail();
  pPage->cx = static_cast<LONG>(cx);
  pPage->cy = static_cast<LONG>(cy);
  pPage->fReverse = PdevPageRotated(&pdev->dm, static_cast<LONG>(pdev->cPagesSent));
  pPage->cLines = pPage->fLandscape ? pPage->cx : pPage->cy;
  const LONG cDots = pPage->fLandscape ? pPage->cy : pPage->cx;
  pPage->cDots = cDots < PANEL_LINE_DOTS ? cDots : PANEL_LINE_DOTS;
  pPage->iShift = LineShift(pdev);
  return RenderKThreshold(pdev, &pPage->dwKThreshold);
}

void RenderGatherLine(const SURFOBJ *pso, const RENDER_PAGE *pPage, LONG iLine, DWORD *pdwOut) {
  const LONG cx = pPage->cx, cy = pPage->cy;
  if (!pPage->fLandscape) {
    const DWORD *pRow = RenderRow(pso, pPage->fReverse ? cy - 1 - iLine : iLine);
    for (LONG i = 0; i < pPage->cDots; i++) pdwOut[i] = pRow[pPage->fReverse ? cx - 1 - i : i];
  } else {
    const LONG x = pPage->fReverse ? iLine : cx - 1 - iLine;
    for (LONG i = 0; i < pPage->cDots; i++) pdwOut[i] = RenderRow(pso, pPage->fReverse ? cy - 1 - i : i)[x];
  }
}

namespace {

BOOL RenderPage(SURFOBJ *pso, bool fMayGoApart, bool *pfApart) {
  *pfApart = false;
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  if (pso->hsurf != pdev->hsurfCard) return RenderFail();
  RENDER_PAGE page;
  if (!RenderPageSetup(pdev, pso, &page)) return FALSE;
  RENDER_STEPS steps;
  if (!RenderStepsOpen(pdev, page, &steps)) return FALSE;

  BOOL fOk = TRUE;
  pdev->dwLineCounter = 0;
  if (fMayGoApart && RenderCanGoApart(pdev, page, steps.kind) && RenderJoinSide(pdev)) {
    fOk = RenderGoApart(pdev, pso, page, steps);
    *pfApart = fOk != FALSE;
    RenderStepsClose(&steps);
    return fOk;
  }

  // A colour side in portrait: every line is prepared in its surface row
  // first, then the panels run side by side. While a side renders apart,
  // this page takes the threads it leaves.
  const LONG cPanels = RenderPanelsOfKind(steps.kind);
  LONG cThreads = RenderColourKind(steps.kind) && !page.fLandscape ? RenderThreads(cPanels) : 1;
  if (cThreads > 1 && pdev->pSideRender && pdev->pSideRender->fPending) {
    cThreads = RenderThreads(CARD_MAX_PANELS) - pdev->pSideRender->cThreads;
    cThreads = cThreads < 1 ? 1 : cThreads > cPanels ? cPanels : cThreads;
  }
  if (cThreads > 1) {
    if (page.fReverse) RenderTurnRows(pso, &page);
    for (LONG l = 0; l < page.cLines && fOk; l++) fOk = RenderPrepareLine(pdev, steps, page, RenderRow(pso, l));
    if (fOk)
      fOk = RenderPanelsParallel(pdev, RenderRow(pso, 0), pso->lDelta / static_cast<LONG>(sizeof(DWORD)), &page,
                                 cPanels, cThreads);
  } else {
    for (LONG l = 0; l < page.cLines && fOk; l++) {
      DWORD *pdwLine;
      if (steps.pdwGather) {
        RenderGatherLine(pso, &page, l, steps.pdwGather);
        pdwLine = steps.pdwGather;
      } else {
        pdwLine = RenderRow(pso, l);
      }
      const LONG iLine = static_cast<LONG>(pdev->dwLineCounter);
      if (steps.pTables) fOk = ClrConvertPixels(steps.pTables, pdwLine, static_cast<DWORD>(page.cDots));
      if (fOk && steps.pSharpen) fOk = SharpenLine(steps.pSharpen, pdwLine, static_cast<DWORD>(page.cDots));
      if (fOk && steps.pMask) {
        RenderMarkInhibit(steps.pMask, &page, iLine, steps.pdwMaskLine);
        fOk = InhibitPanelLine(pdev, steps.pdwMaskLine, page.cDots, page.iShift);
      }
      fOk = fOk && SeparateLine(pdev, pdwLine, page.cDots, page.iShift, iLine, page.dwKThreshold) &&
            CodePanelLines(pdev) && StorePanelLines(pdev);
      pdev->dwLineCounter++;
    }
  }
  RenderStepsClose(&steps);
  if (!fOk) SetLastError(ERROR_INVALID_DATA);
  return fOk;
}

}  // namespace

BOOL RenderCardPage(SURFOBJ *pso) {
  bool fApart = false;
  return RenderPage(pso, false, &fApart);
}

BOOL RenderSendPage(SURFOBJ *pso) {
  bool fApart = false;
  if (!RenderPage(pso, true, &fApart)) return FALSE;
  // The side apart stores its last lines itself.
  return fApart || FlushPanelLines(PdevFromSurface(pso));
}
