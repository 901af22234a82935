// Colour separation: one print-head line of surface pixels into the lines of
// the ribbon's panels, after the print areas and the resin-black areas of the
// side have been applied to it.
#pragma once

#include <windows.h>

#include "devmode.h"

struct _CARD_PDEV;

// Surface pixels: red in bits 0-7, green 8-15, blue 16-23; the top byte is
// the resin-K flag (non-zero: print the dot with resin K).
#define SEP_WHITE 0x00FFFFFFu
#define SEP_RESIN_ONLY 0xFFFFFFFFu
#define SEP_RESIN_FLAG 0xFF000000u

// Dot interval [iStart, iEnd) of a line; a list ends with (0, 0).
typedef struct _AREA_INTERVAL {
  LONG iStart;
  LONG iEnd;
} AREA_INTERVAL;
#define AREA_INTERVAL_MAX (CARD_AREA_COUNT + 1)

// TRUE when the page is printed with the back's settings (back side only, or
// an odd page of a two-sided card).
BOOL SepUsesBackSettings(const CARD_DEVMODE *pdm, LONG iPage);

// The intervals of the five rectangles (card dots) that cross iCardLine,
// relative to iImageableLeft, sorted and merged; returns their number.
// pOut holds AREA_INTERVAL_MAX entries.
LONG AreaIntervals(AREA_INTERVAL *pOut, const RECT *prcAreas, LONG iImageableLeft, LONG iCardLine);

// Whitens the dots outside (defined areas) or inside (undefined areas) the
// side's print areas.
BOOL PrintAreaMask(const struct _CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iLine);
// Marks the near-black dots of the side's K areas for resin K. dwThreshold
// holds the red, green and blue bounds like a pixel.
BOOL ExtractResinK(const struct _CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iLine, DWORD dwThreshold);

// The dye panels Y, M, C (positions 0..2), and with K the resin panel at position 3.
BOOL SeparateYMC(struct _CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine);
BOOL SeparateYMCK(struct _CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine);

// The whole separation of one line of the device's current page.
BOOL SeparateLine(struct _CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, DWORD dwThreshold);
