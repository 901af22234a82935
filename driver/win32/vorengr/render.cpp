#include "render.h"

#include <algorithm>
#include <atomic>
#include <thread>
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
  const SURFOBJ *pso;
  const RENDER_PAGE *pPage;
  LONG iFirstPanel;  // this worker's panels: iFirstPanel, + cStride, ...
  LONG cStride;
  LONG cPanels;
  BOOL fOk;
  DWORD dwError;
};

// Every line of some panels of a page whose lines are ready in the rows of the surface.
void RenderPanelsOf(RENDER_WORKER *pWork) {
  pWork->fOk = TRUE;
  const RENDER_PAGE &page = *pWork->pPage;
  for (LONG l = 0; l < page.cLines && pWork->fOk; l++) {
    const DWORD *pdwLine = RenderRow(pWork->pso, l);
    for (LONG i = pWork->iFirstPanel; i < pWork->cPanels && pWork->fOk; i += pWork->cStride)
      pWork->fOk = SeparatePanelLine(pWork->pdev, pdwLine, page.cDots, page.iShift, l, i) &&
                   CodeStorePanelSlot(pWork->pdev, static_cast<DWORD>(i));
  }
  if (!pWork->fOk) pWork->dwError = GetLastError();
}

// The panels on cThreads threads, this one among them; FALSE (with the first
// failing panel's error) when any fails.
BOOL RenderPanelsParallel(CARD_PDEV *pdev, const SURFOBJ *pso, const RENDER_PAGE *pPage, LONG cPanels,
                          LONG cThreads) {
  RENDER_WORKER aWork[SEP_PANELS_MAX];
  std::thread aThread[SEP_PANELS_MAX];
  LONG cStarted = 0;
  for (LONG t = 0; t < cThreads; t++) aWork[t] = RENDER_WORKER{pdev, pso, pPage, t, cThreads, cPanels, FALSE, 0};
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

BOOL RenderCardPage(SURFOBJ *pso) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  if (pso->hsurf != pdev->hsurfCard) return RenderFail();
  RENDER_PAGE page;
  if (!RenderPageSetup(pdev, pso, &page)) return FALSE;

  const bool fInPlace = !page.fLandscape && !page.fReverse;
  DWORD *pdwGather = nullptr;
  if (!fInPlace) {
    if (pdev->wbLine.cbElement < static_cast<DWORD>(page.cDots) * sizeof(DWORD)) return RenderFail();
    pdwGather = static_cast<DWORD *>(WorkBufElement(&pdev->wbLine, 0));
    if (!pdwGather) return RenderFail();
  }
  const CARD_DEVMODE *pdm = &pdev->dm;
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  const COLOR_TABLES *pTables = RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, iPage) > 1
                                    ? static_cast<const COLOR_TABLES *>(pdev->ctx.pColorTables)
                                    : nullptr;
  // Steps that would leave every pixel as it is are not run.
  if (pTables && ClrTablesIdentity(pTables)) pTables = nullptr;
  PVOID pSharpen = pdev->ctx.pSharpen && !SharpenIsIdentity(pdev->ctx.pSharpen) ? pdev->ctx.pSharpen : nullptr;

  // A "~i" image still waiting goes into the mask before the mask is read.
  if (pdev->hsurfInhibitMask) InhibitApplyPending(pdev);
  // With printing disabled the page gets no panel line at all, the I line included.
  SURFOBJ *pMask = (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) ? nullptr : RenderLockMask(pdev);
  DWORD *pdwMaskLine = nullptr;
  if (pMask && !(pdwMaskLine = RenderInhibitLine(pdev, page.cDots))) {
    EngUnlockSurface(pMask);
    return RenderFail();
  }

  // A colour side in portrait: every line is prepared in its surface row
  // first, then the panels run side by side.
  const SEP_KIND kind = SepKindOfPage(pdev);
  const LONG cPanels = kind == SEP_KIND_YMCK ? 4 : 3;
  const LONG cThreads = (kind == SEP_KIND_YMC || kind == SEP_KIND_YMCK) && !page.fLandscape ? RenderThreads(cPanels) : 1;
  BOOL fOk = TRUE;
  pdev->dwLineCounter = 0;
  if (cThreads > 1) {
    if (page.fReverse) RenderTurnRows(pso, &page);
    for (LONG l = 0; l < page.cLines && fOk; l++) {
      DWORD *pdwLine = RenderRow(pso, l);
      const LONG iLine = static_cast<LONG>(pdev->dwLineCounter);
      if (pTables) fOk = ClrConvertPixels(pTables, pdwLine, static_cast<DWORD>(page.cDots));
      if (fOk && pSharpen) fOk = SharpenLine(pSharpen, pdwLine, static_cast<DWORD>(page.cDots));
      if (fOk && pMask) {
        RenderMarkInhibit(pMask, &page, iLine, pdwMaskLine);
        fOk = InhibitPanelLine(pdev, pdwMaskLine, page.cDots, page.iShift) && CodePanelLines(pdev) &&
              StorePanelLines(pdev);
      }
      fOk = fOk && SeparatePrepareLine(pdev, pdwLine, page.cDots, iLine, page.dwKThreshold, kind);
      pdev->dwLineCounter++;
    }
    if (fOk) fOk = RenderPanelsParallel(pdev, pso, &page, cPanels, cThreads);
    if (pMask) EngUnlockSurface(pMask);
    if (!fOk) SetLastError(ERROR_INVALID_DATA);
    return fOk;
  }
  for (LONG l = 0; l < page.cLines && fOk; l++) {
    DWORD *pdwLine;
    if (fInPlace) {
      pdwLine = RenderRow(pso, l);
    } else {
      RenderGatherLine(pso, &page, l, pdwGather);
      pdwLine = pdwGather;
    }
    const LONG iLine = static_cast<LONG>(pdev->dwLineCounter);
    if (pTables) fOk = ClrConvertPixels(pTables, pdwLine, static_cast<DWORD>(page.cDots));
    if (fOk && pSharpen) fOk = SharpenLine(pSharpen, pdwLine, static_cast<DWORD>(page.cDots));
    if (fOk && pMask) {
      RenderMarkInhibit(pMask, &page, iLine, pdwMaskLine);
      fOk = InhibitPanelLine(pdev, pdwMaskLine, page.cDots, page.iShift);
    }
    fOk = fOk && SeparateLine(pdev, pdwLine, page.cDots, page.iShift, iLine, page.dwKThreshold) &&
          CodePanelLines(pdev) && StorePanelLines(pdev);
    pdev->dwLineCounter++;
  }
  if (pMask) EngUnlockSurface(pMask);
  if (!fOk) SetLastError(ERROR_INVALID_DATA);
  return fOk;
}
