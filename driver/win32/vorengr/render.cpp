#include "render.h"

#include "color.h"
#include "halftone.h"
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
// (most significant bit first) marks the dot.
void RenderMarkInhibit(const SURFOBJ *pMask, const RENDER_PAGE *pPage, LONG iLine, DWORD *pdwMask, LONG cDots) {
  for (LONG i = 0; i < cDots; i++) pdwMask[i] = 0;
  const LONG cx = pMask->sizlBitmap.cx, cy = pMask->sizlBitmap.cy;
  auto bitClear = [&](LONG x, LONG y) {
    const BYTE *pRow = static_cast<const BYTE *>(pMask->pvScan0) + static_cast<LONG_PTR>(y) * pMask->lDelta;
    return (pRow[x >> 3] & (0x80 >> (x & 7))) == 0;
  };
  if (!pPage->fLandscape) {
    if (iLine >= cy) return;
    const LONG n = cx < cDots ? cx : cDots;
    for (LONG i = 0; i < n; i++)
      if (bitClear(i, iLine)) pdwMask[i] = SEP_RESIN_FLAG;
  } else {
    if (iLine >= cx) return;
    const LONG n = cy < cDots ? cy : cDots;
    for (LONG i = 0; i < n; i++)
      if (bitClear(iLine, cy - 1 - i)) pdwMask[i] = SEP_RESIN_FLAG;
  }
}

}  // namespace

LONG LineShift(const CARD_PDEV *pdev) {
  LONGLONG ll = static_cast<LONGLONG>(pdev->dm.dmPrivate.iImageOffsetV) + pdev->rcImageable.left -
                static_cast<LONGLONG>(pdev->cxCard) + PANEL_LINE_DOTS;
  return ll < 0 ? 0 : ll > PANEL_LINE_DOTS ? PANEL_LINE_DOTS : static_cast<LONG>(ll);
}

BOOL RenderPageReversed(const CARD_DEVMODE *pdm, LONG iPage) {
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  const bool fTwoSided = RibbonIsTwoSided(pdm) != 0;
  bool fBack = false;
  if (p.dwCapsA & 0x40000000u)
    fBack = fTwoSided ? (iPage & 1) != 0 : ((p.dwCapsB & 0x2u) && (p.dwDeviceOptions & RIBBON_OPTION_BACK_ONLY));
  bool fReverse = fBack ? (p.dwOptions & 0x40000000u) != 0 : ((p.dwCapsA & 0x100u) && (p.dwOptions & 0x100u));
  if (PdevIsLandscape(pdm) || (fTwoSided && (iPage & 1))) fReverse = !fReverse;
  return fReverse;
}

BOOL RenderPageSetup(const CARD_PDEV *pdev, const SURFOBJ *pso, RENDER_PAGE *pPage) {
  const RECTL &rc = pdev->rcPrintable;
  if (rc.right <= rc.left || rc.bottom <= rc.top || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0)
    return RenderFail();
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  pPage->fLandscape = PdevIsLandscape(&pdev->dm);
  pPage->fReverse = RenderPageReversed(&pdev->dm, iPage);
  pPage->cLines = pPage->fLandscape ? pso->sizlBitmap.cx : pso->sizlBitmap.cy;
  const LONG cDots = pPage->fLandscape ? pso->sizlBitmap.cy : pso->sizlBitmap.cx;
  pPage->cDots = cDots < PANEL_LINE_DOTS ? cDots : PANEL_LINE_DOTS;
  pPage->iShift = LineShift(pdev);

  DWORD dwThreshold = 0x00020202u;
  // The threshold is not put through a colour transform: none reaches the
  // device while its ICM entry points are not supported.
  if (pdev->ctx.pColorTables &&
      !ClrConvertPixels(static_cast<const COLOR_TABLES *>(pdev->ctx.pColorTables), &dwThreshold, 1))
    return RenderFail();
  DWORD dwRaised = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    DWORD b = (dwThreshold >> shift) & 0xFF;
    dwRaised |= (b < 2 ? 2 : b) << shift;
  }
  pPage->dwKThreshold = dwRaised;
  return TRUE;
}

void RenderGatherLine(const SURFOBJ *pso, const RENDER_PAGE *pPage, LONG iLine, DWORD *pdwOut) {
  const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
  if (!pPage->fLandscape) {
    const LONG y = pPage->fReverse ? cy - 1 - iLine : iLine;
    const DWORD *pRow = RenderRow(pso, y);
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
    if (pdev->wbLine.cbElement < page.cDots * sizeof(DWORD)) return RenderFail();
    pdwGather = static_cast<DWORD *>(WorkBufElement(&pdev->wbLine, 0));
    if (!pdwGather) return RenderFail();
  }
  const CARD_DEVMODE *pdm = &pdev->dm;
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  const COLOR_TABLES *pTables =
      RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, iPage) > 1
          ? static_cast<const COLOR_TABLES *>(pdev->ctx.pColorTables)
          : nullptr;

  SURFOBJ *pMask = pdev->hsurfInhibitMask ? EngLockSurface(pdev->hsurfInhibitMask) : nullptr;
  DWORD *pdwMaskLine = nullptr;
  LONG cMaskDots = 0;  // the mask line holds one u32 per dot of the imageable width
  if (pMask && (pMask->iBitmapFormat != BMF_1BPP || !pMask->pvScan0)) {
    EngUnlockSurface(pMask);
    pMask = nullptr;
  }
  if (pMask) {
    const LONG cFit = static_cast<LONG>(pdev->wbInhibitLine.cbElement / sizeof(DWORD));
    cMaskDots = cFit < page.cDots ? cFit : page.cDots;
    pdwMaskLine = static_cast<DWORD *>(WorkBufElement(&pdev->wbInhibitLine, 0));
    if (!pdwMaskLine || cMaskDots <= 0) {
      EngUnlockSurface(pMask);
      return RenderFail();
    }
  }

  BOOL fOk = TRUE;
  pdev->dwLineCounter = 0;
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
    if (fOk && pdev->ctx.pSharpen) fOk = SharpenLine(pdev->ctx.pSharpen, pdwLine, static_cast<DWORD>(page.cDots));
    if (fOk && pMask) {
      RenderMarkInhibit(pMask, &page, iLine, pdwMaskLine, cMaskDots);
      fOk = InhibitPanelLine(pdev, pdwMaskLine, cMaskDots, page.iShift);
    }
    fOk = fOk && SeparateLine(pdev, pdwLine, page.cDots, page.iShift, iLine, page.dwKThreshold) &&
          CodePanelLines(pdev) && StorePanelLines(pdev);
    pdev->dwLineCounter++;
  }
  if (pMask) EngUnlockSurface(pMask);
  if (!fOk) SetLastError(ERROR_INVALID_DATA);
  return fOk;
}
