#include "render.h"

#include <algorithm>
#include <atomic>
#include <barrier>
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

bool RenderColourKind(SEP_KIND kind) { return kind == SEP_KIND_YMC || kind == SEP_KIND_YMCK; }
LONG RenderPanelsOfKind(SEP_KIND kind) { return kind == SEP_KIND_YMCK ? 4 : 3; }

// A page on several threads, in stages the threads go through together: the
// rows turned by 180 degrees (a page printed turned), the colour steps of the
// lines in one run of lines per thread, and the panels, one thread each. The
// inhibit line, which depends on the mask alone, is one more job of the
// colour steps or of the panels. Every thread waits for all of them at the
// end of a stage; within a stage, no two jobs write the same bytes.
#define RENDER_THREADS_MAX CARD_MAX_PANELS
#define RENDER_STAGES_MAX 3

typedef enum _RENDER_STAGE { RENDER_STAGE_TURN, RENDER_STAGE_LINES, RENDER_STAGE_PANELS } RENDER_STAGE;

struct RENDER_RUN {
  CARD_PDEV *pdev;  // the line state the page renders into: the device's own or a side's
  const RENDER_STEPS *pSteps;
  const RENDER_PAGE *pPage;
  const SURFOBJ *pso;
  DWORD *pdwLines;      // line 0 of the page as the colour steps leave it
  LONG_PTR cLineStride;  // dots from one line to the next
  bool fCopyLines;      // the lines are copied from the surface first, else they are its rows
  RENDER_STAGE aStage[RENDER_STAGES_MAX];
  LONG cStages;
  LONG cThreads;
  LONG cChunks;  // runs of lines: chunk k is lines aiChunk[k] .. aiChunk[k + 1] - 1
  LONG aiChunk[RENDER_THREADS_MAX + 1];
  PVOID apSharpen[RENDER_THREADS_MAX];  // the sharpen block of each chunk
  LONG cPanels;                         // colour panels, positions 0 .. cPanels - 1
  LONG iInhibit;                        // position of the I line, -1 for none
  RENDER_STAGE iInhibitStage;
  // Jobs of the stage still to be taken, and the errors of the jobs (0: none);
  // each job writes its own.
  std::atomic<LONG> aiNextJob[RENDER_STAGES_MAX];
  std::atomic<bool> fFailed;
  DWORD adwError[RENDER_STAGES_MAX][RENDER_THREADS_MAX + 1];
  // A job that changes a panel position's line state works on a copy of the
  // device of its own, so that no two threads write the same cache lines;
  // the position's state goes back to the device once every thread is done.
  CARD_PDEV aOwn[PANEL_POSITION_COUNT];
  bool afOwn[PANEL_POSITION_COUNT];
};

LONG RenderJobsOf(const RENDER_RUN &run, RENDER_STAGE stage) {
  const LONG cInhibit = run.iInhibit >= 0 && run.iInhibitStage == stage ? 1 : 0;
  switch (stage) {
    case RENDER_STAGE_TURN:
      return run.cThreads;
    case RENDER_STAGE_LINES:
      return run.cChunks + cInhibit;
    default:
      return run.cPanels + cInhibit;
  }
}

// Turn job k of the run's cThreads: its share of the row pairs, and the
// middle row of a page with an odd number of rows.
void RenderTurnPart(const RENDER_RUN &run, LONG k) {
  const RENDER_PAGE &page = *run.pPage;
  const LONG cx = page.cx, cy = page.cy, cPairs = cy / 2;
  const LONG yFrom = static_cast<LONG>(static_cast<LONGLONG>(cPairs) * k / run.cThreads);
  const LONG yTo = static_cast<LONG>(static_cast<LONGLONG>(cPairs) * (k + 1) / run.cThreads);
  for (LONG y = yFrom; y < yTo; y++) {
    DWORD *pTop = RenderRow(run.pso, y), *pBottom = RenderRow(run.pso, cy - 1 - y);
    for (LONG x = 0; x < cx; x++) std::swap(pTop[x], pBottom[cx - 1 - x]);
  }
  if (k == 0 && (cy & 1)) {
    DWORD *pMiddle = RenderRow(run.pso, cy / 2);
    std::reverse(pMiddle, pMiddle + cx);
  }
}

// The colour steps of one chunk of lines: colour tables, sharpening with the
// chunk's block, print areas and resin-K marks.
BOOL RenderLinesOf(const RENDER_RUN &run, LONG k) {
  const RENDER_PAGE &page = *run.pPage;
  const RENDER_STEPS &steps = *run.pSteps;
  const DWORD cDots = static_cast<DWORD>(page.cDots);
  const bool fInPlace = !page.fLandscape && !page.fReverse;
  for (LONG l = run.aiChunk[k]; l < run.aiChunk[k + 1]; l++) {
    DWORD *pdwLine = run.pdwLines + l * run.cLineStride;
    if (run.fCopyLines) {
      if (fInPlace)
        memcpy(pdwLine, RenderRow(run.pso, l), cDots * sizeof(DWORD));
      else
        RenderGatherLine(run.pso, &page, l, pdwLine);
    }
    if (steps.pTables && !ClrConvertPixels(steps.pTables, pdwLine, cDots)) return FALSE;
    if (steps.pSharpen && !SharpenLine(run.apSharpen[k], pdwLine, cDots)) return FALSE;
    if (!SeparatePrepareLine(run.pdev, pdwLine, page.cDots, l, page.dwKThreshold, steps.kind)) return FALSE;
  }
  return TRUE;
}

// Every line of one colour panel of a page whose lines are prepared.
BOOL RenderPanelOf(RENDER_RUN &run, LONG iPanel) {
  const RENDER_PAGE &page = *run.pPage;
  CARD_PDEV *pdev = &run.aOwn[iPanel];
  BOOL fOk = TRUE;
  for (LONG l = 0; l < page.cLines && fOk; l++)
    fOk = SeparatePanelLine(pdev, run.pdwLines + l * run.cLineStride, page.cDots, page.iShift, l, iPanel) &&
          CodeStorePanelSlot(pdev, static_cast<DWORD>(iPanel));
  return fOk;
}

// Every I line of the page, from the inhibit mask, coded and stored.
BOOL RenderInhibitOf(RENDER_RUN &run) {
  const RENDER_PAGE &page = *run.pPage;
  const RENDER_STEPS &steps = *run.pSteps;
  CARD_PDEV *pdev = &run.aOwn[run.iInhibit];
  BOOL fOk = TRUE;
  for (LONG l = 0; l < page.cLines && fOk; l++) {
    RenderMarkInhibit(steps.pMask, &page, l, steps.pdwMaskLine);
    fOk = InhibitPanelLine(pdev, steps.pdwMaskLine, page.cDots, page.iShift) &&
          CodeStorePanelSlot(pdev, static_cast<DWORD>(run.iInhibit));
  }
  return fOk;
}

BOOL RenderJob(RENDER_RUN &run, RENDER_STAGE stage, LONG k) {
  switch (stage) {
    case RENDER_STAGE_TURN:
      RenderTurnPart(run, k);
      return TRUE;
    case RENDER_STAGE_LINES:
      // The inhibit line, as long as a panel, goes first.
      if (run.iInhibit >= 0 && run.iInhibitStage == stage) {
        if (k == 0) return RenderInhibitOf(run);
        k--;
      }
      return RenderLinesOf(run, k);
    default:
      if (k == run.cPanels) return RenderInhibitOf(run);
      return RenderPanelOf(run, k);
  }
}

// What each thread of the run does: the jobs of every stage while any are
// left, then waits for the others. A stage after a failed one does nothing.
void RenderRunStages(RENDER_RUN *pRun, std::barrier<> *pBarrier) {
  for (LONG s = 0; s < pRun->cStages; s++) {
    const RENDER_STAGE stage = pRun->aStage[s];
    const LONG cJobs = RenderJobsOf(*pRun, stage);
    while (!pRun->fFailed.load(std::memory_order_relaxed)) {
      const LONG k = pRun->aiNextJob[s].fetch_add(1);
      if (k >= cJobs) break;
      if (!RenderJob(*pRun, stage, k)) {
        const DWORD dwError = GetLastError();
        pRun->adwError[s][k] = dwError != ERROR_SUCCESS ? dwError : ERROR_INVALID_DATA;
        pRun->fFailed.store(true, std::memory_order_relaxed);
      }
    }
    if (s + 1 < pRun->cStages) pBarrier->arrive_and_wait();
  }
}

// Runs the stages on the run's threads, this one among them; FALSE with the
// error of the first failed job (in stage and job order) when any failed.
BOOL RenderRunAll(RENDER_RUN *pRun) {
  for (LONG s = 0; s < RENDER_STAGES_MAX; s++) {
    pRun->aiNextJob[s].store(0, std::memory_order_relaxed);
    for (DWORD &dw : pRun->adwError[s]) dw = 0;
  }
  pRun->fFailed.store(false, std::memory_order_relaxed);
  for (LONG i = 0; i < PANEL_POSITION_COUNT; i++) {
    pRun->afOwn[i] = false;
    for (LONG s = 0; s < pRun->cStages; s++)
      if (pRun->aStage[s] == RENDER_STAGE_PANELS && i < pRun->cPanels) pRun->afOwn[i] = true;
    if (i == pRun->iInhibit) pRun->afOwn[i] = true;
    if (!pRun->afOwn[i]) continue;
    pRun->aOwn[i] = *pRun->pdev;
    pRun->aOwn[i].pSelf = pRun->aOwn[i].pSelf2 = &pRun->aOwn[i];
  }
  std::barrier<> barrier(pRun->cThreads);
  std::thread aThread[RENDER_THREADS_MAX];
  LONG cStarted = 1;
  for (; cStarted < pRun->cThreads; cStarted++) {
    try {
      aThread[cStarted] = std::thread(RenderRunStages, pRun, &barrier);
    } catch (...) {
      break;  // the jobs are shared out among the threads there are
    }
  }
  for (LONG t = cStarted; t < pRun->cThreads; t++) barrier.arrive_and_drop();
  RenderRunStages(pRun, &barrier);
  for (LONG t = 1; t < cStarted; t++) aThread[t].join();
  for (LONG i = 0; i < PANEL_POSITION_COUNT; i++)
    if (pRun->afOwn[i]) pRun->pdev->PanelLines.aSlot[i] = pRun->aOwn[i].PanelLines.aSlot[i];
  for (LONG s = 0; s < pRun->cStages; s++)
    for (DWORD dw : pRun->adwError[s])
      if (dw != 0) {
        SetLastError(dw);
        return FALSE;
      }
  return TRUE;
}

// Sets up the run's stages and chunks. The lines are shared out in runs of
// about the same length, as many as there are threads and sharpen blocks for;
// the block of each run but the last is a copy of the device's block, fed the
// two lines before the run, and the last run goes on with the device's block
// itself, so that it ends as sharpening line after line would leave it.
BOOL RenderRunSetup(RENDER_RUN *pRun, CARD_PDEV *pdev, const RENDER_STEPS &steps, const RENDER_PAGE &page,
                    const SURFOBJ *pso, LONG cThreads, bool fTurn, bool fLines, bool fPanels) {
  RENDER_RUN &run = *pRun;
  run.pdev = pdev;
  run.pSteps = &steps;
  run.pPage = &page;
  run.pso = pso;
  run.cThreads = cThreads < 1 ? 1 : cThreads > RENDER_THREADS_MAX ? RENDER_THREADS_MAX : cThreads;
  run.cStages = 0;
  if (fTurn) run.aStage[run.cStages++] = RENDER_STAGE_TURN;
  if (fLines) run.aStage[run.cStages++] = RENDER_STAGE_LINES;
  if (fPanels) run.aStage[run.cStages++] = RENDER_STAGE_PANELS;
  run.cPanels = RenderPanelsOfKind(steps.kind);
  // The I line comes with the colour steps; where the panels run too, it
  // goes with them.
  run.iInhibit = steps.pMask && fLines ? HtInhibitPosition(pdev) : -1;
  if (run.iInhibit >= static_cast<LONG>(pdev->PanelLines.cSlots)) return RenderFail();
  run.iInhibitStage = fPanels ? RENDER_STAGE_PANELS : RENDER_STAGE_LINES;
  // Colour steps that are only the print areas and the resin-K marks take a
  // small part of the panels' time: more threads than panels would only start.
  if (fPanels && !fTurn && !steps.pTables && !steps.pSharpen && run.cThreads > RenderJobsOf(run, RENDER_STAGE_PANELS))
    run.cThreads = RenderJobsOf(run, RENDER_STAGE_PANELS);

  LONG cChunks = run.cThreads;
  if (cChunks > page.cLines) cChunks = page.cLines > 0 ? page.cLines : 1;
  const WORK_BUFFER &wbRings = pdev->wbSharpenRings;
  const DWORD cbSharpen = pdev->ctx.cbSharpen;
  if (steps.pSharpen) {
    const LONG cRings = wbRings.cbElement >= cbSharpen && wbRings.pv ? static_cast<LONG>(wbRings.cElements) : 0;
    if (cChunks > cRings + 1) cChunks = cRings + 1;
  }
  run.cChunks = cChunks;
  for (LONG k = 0; k <= cChunks; k++)
    run.aiChunk[k] = static_cast<LONG>(static_cast<LONGLONG>(page.cLines) * k / cChunks);
  if (!steps.pSharpen || !fLines) return TRUE;

  for (LONG k = 0; k + 1 < cChunks; k++) {
    run.apSharpen[k] = WorkBufElement(&wbRings, static_cast<DWORD>(k));
    memcpy(run.apSharpen[k], steps.pSharpen, cbSharpen);
  }
  run.apSharpen[cChunks - 1] = steps.pSharpen;
  // The two lines before a run as sharpening reads them: through the colour
  // tables, from the surface as it stands.
  DWORD adwLine[CARD_MAX_LINE_DOTS];
  for (LONG k = 1; k < cChunks; k++) {
    const LONG iFirst = run.aiChunk[k], cFeed = iFirst < 2 ? iFirst : 2;
    if (!SharpenSkipLines(run.apSharpen[k], static_cast<DWORD>(iFirst - cFeed))) return FALSE;
    for (LONG l = iFirst - cFeed; l < iFirst; l++) {
      RenderGatherLine(pso, &page, l, adwLine);
      if (steps.pTables && !ClrConvertPixels(steps.pTables, adwLine, static_cast<DWORD>(page.cDots))) return FALSE;
      if (!SharpenFeedLine(run.apSharpen[k], adwLine, static_cast<DWORD>(page.cDots))) return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

// The side that renders apart: the device as its page left it, over the
// side's own line records and state blocks, and the thread that finishes it.
typedef struct _RENDER_SIDE {
  CARD_PDEV dev;
  RENDER_PAGE page;
  RENDER_STEPS steps;  // only the separation kind: the colour steps are done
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
  RENDER_RUN run;
  run.pdwLines = static_cast<DWORD *>(pSide->dev.wbSidePage.pv);
  run.cLineStride = CARD_MAX_LINE_DOTS;
  run.fCopyLines = false;
  pSide->fOk = RenderRunSetup(&run, &pSide->dev, pSide->steps, pSide->page, nullptr, pSide->cThreads, false, false,
                              true) &&
               RenderRunAll(&run) && FlushPanelLines(&pSide->dev);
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
  pSide->steps = RENDER_STEPS{};
  pSide->steps.kind = steps.kind;
  pSide->cThreads = RenderSideThreads();
  const LONG cPanels = RenderPanelsOfKind(steps.kind);
  if (pSide->cThreads > cPanels) pSide->cThreads = cPanels;

  // The lines are copied from the surface and through the colour steps on
  // every thread there is, before the back takes the surface.
  RENDER_RUN run;
  run.pdwLines = static_cast<DWORD *>(pdev->wbSidePage.pv);
  run.cLineStride = CARD_MAX_LINE_DOTS;
  run.fCopyLines = true;
  if (!RenderRunSetup(&run, &dev, steps, page, pso, RenderThreads(CARD_MAX_PANELS), false, true, false) ||
      !RenderRunAll(&run))
    return FALSE;
  dev.dwLineCounter = static_cast<DWORD>(page.cLines);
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

BOOL RenderSharpenAlloc(CARD_PDEV *pdev) {
  // Sharpening that changes nothing is not run, and one thread sharpens with the device's block.
  const LONG cThreads = RenderThreads(CARD_MAX_PANELS);
  if (cThreads < 2 || !pdev->ctx.pSharpen || !pdev->ctx.cbSharpen || SharpenIsIdentity(pdev->ctx.pSharpen))
    return TRUE;
  return WorkBufAlloc(pdev, &pdev->wbSharpenRings, static_cast<DWORD>(cThreads - 1), pdev->ctx.cbSharpen);
}

BOOL RenderSideFree(CARD_PDEV *pdev) {
  RenderJoinSide(pdev);
  delete pdev->pSideRender;
  pdev->pSideRender = nullptr;
  BOOL ok = WorkBufFree(&pdev->wbSideLines);
  ok &= WorkBufFree(&pdev->wbSideState);
  ok &= WorkBufFree(&pdev->wbSidePage);
  ok &= WorkBufFree(&pdev->wbSharpenRings);
  return ok;
}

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

  // A colour side in portrait: the lines are prepared in their surface rows
  // on every thread there is, then the panels run side by side. While a side
  // renders apart, this page takes the threads it leaves.
  LONG cThreads = RenderColourKind(steps.kind) && !page.fLandscape ? RenderThreads(CARD_MAX_PANELS) : 1;
  if (cThreads > 1 && pdev->pSideRender && pdev->pSideRender->fPending) {
    cThreads -= pdev->pSideRender->cThreads;
    cThreads = cThreads < 1 ? 1 : cThreads;
  }
  if (cThreads > 1) {
    RENDER_RUN run;
    run.pdwLines = RenderRow(pso, 0);
    run.cLineStride = pso->lDelta / static_cast<LONG>(sizeof(DWORD));
    run.fCopyLines = false;
    fOk = RenderRunSetup(&run, pdev, steps, page, pso, cThreads, page.fReverse != FALSE, true, true) &&
          RenderRunAll(&run);
    pdev->dwLineCounter = static_cast<DWORD>(page.cLines);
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
