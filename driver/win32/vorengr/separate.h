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

// How the lines of the device's current page are separated.
typedef enum _SEP_KIND {
  SEP_KIND_NONE,     // printing disabled: no panel line at all
  SEP_KIND_YMC,      // dye panels Y, M, C (positions 0..2)
  SEP_KIND_YMCK,     // the same and resin K from the near-black dots (position 3)
  SEP_KIND_RESIN,    // a single halftoned resin panel (position 0)
  SEP_KIND_INVALID,  // a ribbon code the renderer does not know
} SEP_KIND;
#define SEP_PANEL_K 3
#define SEP_PANELS_MAX 4
SEP_KIND SepKindOfPage(const struct _CARD_PDEV *pdev);
// What the separation does to a line before its panels: the print areas,
// then with K the resin-K marks of the near-black dots; pLine changes in place.
BOOL SeparatePrepareLine(struct _CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iLine, DWORD dwThreshold,
                         SEP_KIND kind);
// One dye panel (0..2) or the K panel (3) of a prepared line. The panels of a
// line share nothing, so different panels may run on different threads.
BOOL SeparatePanelLine(struct _CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine,
                       LONG iPanel);
// The same with the margin bytes left 0, and the margin bytes of such a line
// written later, where the line is coded: the margin depends on the line's
// dots alone, so another thread may write it.
BOOL SeparatePanelLineBare(struct _CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine,
                           LONG iPanel);
BOOL SeparatePanelMargin(const struct _CARD_PDEV *pdev, BYTE *pRecord, LONG cDots, LONG iShift, LONG iPanel);

// The whole separation of one line of the device's current page.
BOOL SeparateLine(struct _CARD_PDEV *pdev, DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, DWORD dwThreshold);
