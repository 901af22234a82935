// The reference model of the renderer: the render arithmetic written plainly,
// dot after dot in 64-bit integers, as the renderer first did it. The fast
// code in the driver must write the same bytes; the differential tests hold
// it to that. Steps the fast code does not change (page setup, print and K
// areas, the I line, margins, stores) are the driver's own.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "pdev.h"

namespace refmodel {

// The colour tables and the sharpening filter, one pixel and one dot at a time.
BOOL ConvertPixels(const void *pTables, DWORD *pdwPixels, DWORD cPixels);
BOOL SharpenLine(PVOID pBlock, DWORD *pdwPixels, DWORD cPixels);

// The thermal model of one dot.
LONG DotLevel(LONG lValue, const BYTE *pState, LONG x);
LONG ThermUpdate(BYTE *pState, LONG x, LONG alCarry[4], LONG lLevel, LONG lPrev2, LONG lPrev1);

// One print-head line of the device's current page into its panel line buffers.
BOOL SeparateLine(CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, DWORD dwThreshold);

// The coder and the merging of equal lines.
DWORD CodePanelLine(BYTE *pRecord, BOOL fMarking);
BOOL CodePanelLines(CARD_PDEV *pdev);

// The whole page into the panel stores, as RenderCardPage does (the caller
// flushes with FlushPanelLines).
BOOL RenderCardPage(SURFOBJ *pso);

}  // namespace refmodel
