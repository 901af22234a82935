// The card rendering loop: the card surface, line by line in the order the
// printer prints, through colour correction, sharpening, the inhibit line and
// the separation into the panel stores.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "devmode.h"

struct _CARD_PDEV;

// How the page is walked.
typedef struct _RENDER_PAGE {
  BOOL fLandscape;     // a line is a column of the surface
  BOOL fReverse;       // the rotation flag after the side and orientation have inverted it
  LONG cx;             // surface columns and rows the page covers
  LONG cy;
  LONG cLines;
  LONG cDots;          // dots of a line that are used, at most 768
  LONG iShift;         // LineShift
  DWORD dwKThreshold;  // red, green, blue bounds of a near-black dot, like a pixel
} RENDER_PAGE;

// Leading blank dots of every print-head line, 0..768.
LONG LineShift(const struct _CARD_PDEV *pdev);
// The K threshold of the device's current page: RGB (2, 2, 2) through the
// side's colour transform and the colour tables, each colour byte at least 2.
BOOL RenderKThreshold(const struct _CARD_PDEV *pdev, DWORD *pdwThreshold);
// Page setup for the device's current page on its card surface.
BOOL RenderPageSetup(const struct _CARD_PDEV *pdev, const SURFOBJ *pso, RENDER_PAGE *pPage);
// Copies the dots of line iLine into pdwOut in print order.
void RenderGatherLine(const SURFOBJ *pso, const RENDER_PAGE *pPage, LONG iLine, DWORD *pdwOut);

// Renders every line of the page into the panel stores. A colour side in
// portrait renders on as many threads as the process has processors, taken
// from the render threads the process keeps: its lines go through the colour
// steps in runs of lines side by side, then each panel's thermal model runs
// on a thread of its own while the threads left over code and store the
// panels' lines; the bytes are the same whatever the number.
BOOL RenderCardPage(SURFOBJ *pso);
// What the page end does: renders the page and stores its last lines. The
// front of a two-sided colour card returns once its lines have been through
// the colour steps, and its panels go on on half of the threads while the
// back is drawn and rendered on the others; RenderJoinSide finishes them.
BOOL RenderSendPage(SURFOBJ *pso);
// Finishes a side still rendering apart: takes the jobs its threads have not
// begun, waits for the others and stores its last lines; FALSE with its
// error when it failed.
BOOL RenderJoinSide(struct _CARD_PDEV *pdev);
// The work buffers a side rendering apart needs, at surface creation.
BOOL RenderSideAlloc(struct _CARD_PDEV *pdev);
// The sharpen blocks of the runs of lines other threads sharpen, once the
// device's own block is made.
BOOL RenderSharpenAlloc(struct _CARD_PDEV *pdev);
// Finishes the side and frees its buffers, the sharpen blocks and the
// device's render runs.
BOOL RenderSideFree(struct _CARD_PDEV *pdev);

// At most cThreads threads per page from now on; 0 follows the machine.
// Returns the previous limit.
LONG RenderSetThreadLimit(LONG cThreads);
// Threads a page renders on at most, under the limit.
LONG RenderThreadCount(void);
