#include "render.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "color.h"
#include "halftone.h"
#include "hooks.h"
#include "inhibit.h"
#include "panelline.h"
#include "pdev.h"
#include "render_pool.h"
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

// Threads a page may render on, at most cMax: the test's or benchmark's
// limit, else the processors the process may run on.
LONG RenderThreads(LONG cMax) {
  LONG c = s_cThreadLimit.load();
  if (c <= 0) c = RenderPoolMachineThreads();
  if (c < 1) c = 1;
  return c < cMax ? c : cMax;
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
// lines in runs of lines, and the panels. The inhibit line, which depends on
// the mask alone, is one more job of the colour steps or of the panels. A
// thread that finds no job of a stage left waits for the stage's last job
// before it goes on to the next; within a stage, no two jobs write the same
// bytes. Any number of threads may take part, and join at any time: the
// page's own thread alone gets through every stage.
//
// Each colour panel's thermal model hands its lines to the coder through a
// ring of lines; the coder writes their margin bytes. Threads that come after
// the panels' models take the coding (in line order, one thread at a time per
// panel); a model whose ring is full codes its lines itself, and so does it at
// the end of the page for what is left.
#define RENDER_THREADS_MAX CARD_MAX_PANELS
#define RENDER_STAGES_MAX 3
#define RENDER_JOBS_MAX (RENDER_THREADS_MAX + SEP_PANELS_MAX + 1)
#define RENDER_RING_LINES 32
#define RENDER_CODE_BATCH 8  // lines a waiting coder lets gather before it is woken

typedef enum _RENDER_STAGE { RENDER_STAGE_TURN, RENDER_STAGE_LINES, RENDER_STAGE_PANELS } RENDER_STAGE;

// One colour panel's lines between its thermal model and its coder. The
// model's own line state is in its copy of the device; the coder's, the
// position's slot, is here.
struct alignas(64) RENDER_PIPE {
  // The model's, read by the coders.
  std::atomic<LONG> cMade;  // lines the model has put in the ring
  std::atomic<bool> fDone;  // the model has made its last line, or failed
  // The coder's, on a cache line of their own.
  alignas(64) std::atomic<LONG> cCoded;  // lines coded and stored
  std::atomic<bool> fCoding;             // a thread is coding this panel's lines
  PANEL_LINE_SLOT slot;
  STORE_DESCRIPTOR *pStore;
  BOOL fMarking;
  LONG iPanel;
  BYTE abRing[RENDER_RING_LINES][PANEL_LINE_RECORD_SIZE];
};

struct RENDER_RUN {
  RENDER_TASK task;
  CARD_PDEV *pdev;  // the line state the page renders into: the device's own or a side's
  const RENDER_STEPS *pSteps;
  const RENDER_PAGE *pPage;
  const SURFOBJ *pso;
  DWORD *pdwLines;       // line 0 of the page as the colour steps leave it
  LONG_PTR cLineStride;  // dots from one line to the next
  bool fCopyLines;       // the lines are copied from the surface first, else they are its rows
  RENDER_STAGE aStage[RENDER_STAGES_MAX];
  LONG cStages;
  LONG cThreads;  // threads the run is planned for
  LONG cChunks;   // runs of lines: chunk k is lines aiChunk[k] .. aiChunk[k + 1] - 1
  LONG aiChunk[RENDER_THREADS_MAX + 1];
  PVOID apSharpen[RENDER_THREADS_MAX];  // the sharpen block of each chunk
  LONG cPanels;                         // colour panels, positions 0 .. cPanels - 1
  LONG cCoders;                         // coding jobs beside the panels' models
  LONG iInhibit;                        // position of the I line, -1 for none
  RENDER_STAGE iInhibitStage;
  // Jobs of each stage taken and finished, and the errors of the jobs (0:
  // none); each job writes its own.
  std::atomic<LONG> aiNextJob[RENDER_STAGES_MAX];
  std::atomic<LONG> acDoneJobs[RENDER_STAGES_MAX];
  std::atomic<bool> fFailed;
  RENDER_EVENT event;
  DWORD adwError[RENDER_STAGES_MAX][RENDER_JOBS_MAX];
  // A job that changes a panel position's line state works on a copy of the
  // device of its own, so that no two threads write the same cache lines;
  // the position's state goes back to the device once every thread is done.
  CARD_PDEV aOwn[PANEL_POSITION_COUNT];
  bool afOwn[PANEL_POSITION_COUNT];  // the copy is made
  bool fPipes;                       // the colour panels' coders keep their positions' state
  RENDER_PIPE aPipe[SEP_PANELS_MAX];
};

LONG RenderJobsOf(const RENDER_RUN &run, RENDER_STAGE stage) {
  const LONG cInhibit = run.iInhibit >= 0 && run.iInhibitStage == stage ? 1 : 0;
  switch (stage) {
    case RENDER_STAGE_TURN:
      return run.cThreads;
    case RENDER_STAGE_LINES:
      return run.cChunks + cInhibit;
    default:
      return run.cPanels + cInhibit + run.cCoders;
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

// The copy of the device a position's job works on, made as the job starts:
// nothing writes the device while the run's jobs are at work.
CARD_PDEV *RenderOwnDevice(RENDER_RUN &run, LONG iPosition) {
  CARD_PDEV *pOwn = &run.aOwn[iPosition];
  *pOwn = *run.pdev;
  pOwn->pSelf = pOwn->pSelf2 = pOwn;
  run.afOwn[iPosition] = true;
  return pOwn;
}

bool RenderTryCode(RENDER_PIPE &pipe) {
  return !pipe.fCoding.load(std::memory_order_relaxed) && !pipe.fCoding.exchange(true);
}

// Codes and stores the panel's lines that are in the ring, in line order;
// the caller holds the panel's coding.
BOOL RenderCodeHeld(RENDER_RUN &run, RENDER_PIPE &pipe) {
  const RENDER_PAGE &page = *run.pPage;
  BOOL fOk = TRUE;
  for (LONG l = pipe.cCoded.load(), cMade = pipe.cMade.load(); l < cMade && fOk; l++) {
    memcpy(pipe.slot.pbLine, pipe.abRing[l % RENDER_RING_LINES], PANEL_LINE_DOT_OFFSET + PANEL_LINE_DOTS);
    pipe.slot.cbLine = PANEL_LINE_RAW_LENGTH;
    fOk = SeparatePanelMargin(run.pdev, pipe.slot.pbLine, page.cDots, page.iShift, pipe.iPanel) &&
          CodePanelSlot(&pipe.slot, pipe.fMarking) && StorePanelSlot(&pipe.slot, pipe.pStore);
    if (fOk)
      pipe.cCoded.store(l + 1);
    else
      run.fFailed.store(true);  // no thread takes this panel's lines again
    RenderEventSignal(&run.event);
  }
  pipe.fCoding.store(false);
  RenderEventSignal(&run.event);
  return fOk;
}

// The model's own coding: until at least cWanted of its lines are coded, by
// this thread when no other is at it.
BOOL RenderCodeUntil(RENDER_RUN &run, RENDER_PIPE &pipe, LONG cWanted) {
  while (pipe.cCoded.load() < cWanted) {
    if (run.fFailed.load()) return TRUE;
    if (RenderTryCode(pipe)) {
      if (!RenderCodeHeld(run, pipe)) return FALSE;
      continue;
    }
    RenderEventWait(&run.event, [&] {
      return pipe.cCoded.load() >= cWanted || !pipe.fCoding.load() || run.fFailed.load();
    });
  }
  return TRUE;
}

// Every line of one colour panel of a page whose lines are prepared, through
// the ring to the coder.
BOOL RenderPanelOf(RENDER_RUN &run, LONG iPanel) {
  const RENDER_PAGE &page = *run.pPage;
  CARD_PDEV *pdev = RenderOwnDevice(run, iPanel);
  RENDER_PIPE &pipe = run.aPipe[iPanel];
  PANEL_LINE_SLOT &slot = pdev->PanelLines.aSlot[iPanel];
  BOOL fOk = TRUE;
  // The coder's count as last read: read again only when the ring seems full.
  LONG cCoded = 0;
  for (LONG l = 0; l < page.cLines && fOk && !run.fFailed.load(std::memory_order_relaxed); l++) {
    if (l - cCoded >= RENDER_RING_LINES && (cCoded = pipe.cCoded.load()) <= l - RENDER_RING_LINES) {
      if (!RenderCodeUntil(run, pipe, l - RENDER_RING_LINES + 1)) {
        fOk = FALSE;
        break;
      }
      cCoded = pipe.cCoded.load();
    }
    slot.pbLine = pipe.abRing[l % RENDER_RING_LINES];
    fOk = SeparatePanelLineBare(pdev, run.pdwLines + l * run.cLineStride, page.cDots, page.iShift, l, iPanel);
    if (fOk) {
      pipe.cMade.store(l + 1);
      if ((l + 1) % RENDER_CODE_BATCH == 0) RenderEventSignal(&run.event);
    }
  }
  pipe.fDone.store(true);
  RenderEventSignal(&run.event);
  return fOk && RenderCodeUntil(run, pipe, pipe.cMade.load());
}

// A coding job: the lines of any panel that no other thread codes, until
// every panel's model is done and its lines are coded.
BOOL RenderCoderOf(RENDER_RUN &run, LONG iFirst) {
  auto fWork = [&run](const RENDER_PIPE &pipe) {
    const bool fDone = pipe.fDone.load();
    const LONG cPending = pipe.cMade.load() - pipe.cCoded.load();
    return cPending > 0 && (fDone || cPending >= RENDER_CODE_BATCH) && !pipe.fCoding.load(std::memory_order_relaxed);
  };
  for (;;) {
    bool fLeft = false;
    for (LONG i = 0; i < run.cPanels; i++) {
      RENDER_PIPE &pipe = run.aPipe[(iFirst + i) % run.cPanels];
      const bool fDone = pipe.fDone.load();
      if (!fDone || pipe.cCoded.load() < pipe.cMade.load()) fLeft = true;
      if (fWork(pipe) && RenderTryCode(pipe) && !RenderCodeHeld(run, pipe)) return FALSE;
    }
    if (!fLeft || run.fFailed.load()) return TRUE;
    RenderEventWait(&run.event, [&] {
      if (run.fFailed.load()) return true;
      bool fAllDone = true;
      for (LONG i = 0; i < run.cPanels; i++) {
        const RENDER_PIPE &pipe = run.aPipe[i];
        if (fWork(pipe)) return true;
        fAllDone = fAllDone && pipe.fDone.load() && pipe.cCoded.load() >= pipe.cMade.load();
      }
      return fAllDone;
    });
  }
}

// Every I line of the page, from the inhibit mask, coded and stored.
BOOL RenderInhibitOf(RENDER_RUN &run) {
  const RENDER_PAGE &page = *run.pPage;
  const RENDER_STEPS &steps = *run.pSteps;
  CARD_PDEV *pdev = RenderOwnDevice(run, run.iInhibit);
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
      // The panels' models first, then the I line, then the coders.
      if (k < run.cPanels) return RenderPanelOf(run, k);
      if (run.iInhibit >= 0 && k == run.cPanels) return RenderInhibitOf(run);
      return RenderCoderOf(run, k);
  }
}

// What each thread of the run does: the jobs of every stage while any are
// left, and before the next stage, waits for the stage's last job. A stage
// after a failed one does nothing.
void RenderRunStages(void *pv) {
  RENDER_RUN *pRun = static_cast<RENDER_RUN *>(pv);
  for (LONG s = 0; s < pRun->cStages; s++) {
    const RENDER_STAGE stage = pRun->aStage[s];
    const LONG cJobs = RenderJobsOf(*pRun, stage);
    while (!pRun->fFailed.load(std::memory_order_relaxed)) {
      const LONG k = pRun->aiNextJob[s].fetch_add(1);
      if (k >= cJobs) break;
      if (!RenderJob(*pRun, stage, k)) {
        const DWORD dwError = GetLastError();
        pRun->adwError[s][k] = dwError != ERROR_SUCCESS ? dwError : ERROR_INVALID_DATA;
        pRun->fFailed.store(true);
      }
      pRun->acDoneJobs[s].fetch_add(1);
      RenderEventSignal(&pRun->event);
    }
    if (s + 1 < pRun->cStages)
      RenderEventWait(&pRun->event,
                      [pRun, s, cJobs] { return pRun->acDoneJobs[s].load() >= cJobs || pRun->fFailed.load(); });
  }
}

// Makes the run ready and offers it to cHelpers pool threads; the jobs are
// done once RenderRunStages has run on the page's thread and RenderRunFinish
// has seen the helpers leave.
void RenderRunStart(RENDER_RUN *pRun, LONG cHelpers) {
  for (LONG s = 0; s < RENDER_STAGES_MAX; s++) {
    pRun->aiNextJob[s].store(0, std::memory_order_relaxed);
    pRun->acDoneJobs[s].store(0, std::memory_order_relaxed);
    for (DWORD &dw : pRun->adwError[s]) dw = 0;
  }
  pRun->fFailed.store(false, std::memory_order_relaxed);
  pRun->event.uGeneration.store(0, std::memory_order_relaxed);
  pRun->event.cSleepers.store(0, std::memory_order_relaxed);
  bool fPanels = false;
  for (LONG s = 0; s < pRun->cStages; s++) fPanels = fPanels || pRun->aStage[s] == RENDER_STAGE_PANELS;
  CARD_PDEV *pdev = pRun->pdev;
  const LONG iPage = static_cast<LONG>(pdev->cPagesSent);
  const DWORD dwMarking = PanelLineMarking(&pdev->dm, iPage);
  const DWORD iFirstStore = PanelStoreBase(&pdev->dm, iPage);
  const WORK_BUFFER &wbStores = pdev->wbPanelStores;
  const PANEL_STORE_SET stores = {wbStores.cElements, wbStores.cbElement, static_cast<BYTE *>(wbStores.pv)};
  pRun->fPipes = fPanels;
  for (LONG i = 0; i < PANEL_POSITION_COUNT; i++) {
    // The job of the position makes its copy of the device when it starts.
    pRun->afOwn[i] = false;
    if (!fPanels || i >= pRun->cPanels || i >= SEP_PANELS_MAX) continue;
    RENDER_PIPE &pipe = pRun->aPipe[i];
    pipe.cMade.store(0, std::memory_order_relaxed);
    pipe.cCoded.store(0, std::memory_order_relaxed);
    pipe.fCoding.store(false, std::memory_order_relaxed);
    pipe.fDone.store(false, std::memory_order_relaxed);
    pipe.slot = pdev->PanelLines.aSlot[i];
    pipe.fMarking = (dwMarking >> i) & 1;
    pipe.iPanel = i;
    pipe.pStore = PanelStoreAt(&stores, iFirstStore + static_cast<DWORD>(i));
  }
  pRun->task.pfnWork = RenderRunStages;
  pRun->task.pvContext = pRun;
  pRun->task.cHelpersMax = cHelpers;
  if (cHelpers > 0) RenderPoolPost(&pRun->task);
}

// Once the page's thread is through the stages: waits for the helpers, puts
// the positions' line state back into the device; FALSE with the error of
// the first failed job (in stage and job order) when any failed.
BOOL RenderRunFinish(RENDER_RUN *pRun) {
  RenderPoolRetire(&pRun->task);
  for (LONG i = 0; i < PANEL_POSITION_COUNT; i++) {
    PANEL_LINE_SLOT &slot = pRun->pdev->PanelLines.aSlot[i];
    const PANEL_LINE_SLOT &own = pRun->aOwn[i].PanelLines.aSlot[i];
    if (pRun->fPipes && i < pRun->cPanels && i < SEP_PANELS_MAX) {
      // The coder's state, and the blank lines the model counted.
      slot = pRun->aPipe[i].slot;
      if (pRun->afOwn[i]) slot.cBlankLines = own.cBlankLines;
    } else if (pRun->afOwn[i]) {
      slot = own;
    }
  }
  for (LONG s = 0; s < pRun->cStages; s++)
    for (DWORD dw : pRun->adwError[s])
      if (dw != 0) {
        SetLastError(dw);
        return FALSE;
      }
  return TRUE;
}

// Runs the stages on the page's thread and as many pool threads as the run
// is planned for.
BOOL RenderRunAll(RENDER_RUN *pRun) {
  RenderRunStart(pRun, pRun->cThreads - 1);
  RenderRunStages(pRun);
  return RenderRunFinish(pRun);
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
  // Threads beyond the panels' models and the I line code the panels' lines.
  const LONG cSpare = run.cThreads - run.cPanels - (run.iInhibit >= 0 && fPanels ? 1 : 0);
  run.cCoders = !fPanels || cSpare < 0 ? 0 : cSpare > run.cPanels ? run.cPanels : cSpare;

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

// A device's renders on more than one thread: the run of its current page,
// and the front of a two-sided card whose panels go on apart: the device as
// its page left it, over the side's own line records and state blocks, and
// the side's run. Made on the first such page, kept with the surface.
typedef struct _RENDER_SIDE {
  RENDER_RUN runPage;
  CARD_PDEV dev;
  RENDER_PAGE page;
  RENDER_STEPS steps;  // only the separation kind: the colour steps are done
  RENDER_RUN run;
  bool fPending;
} RENDER_SIDE;

namespace {

// Threads of the side apart, and of the page rendered while it runs.
LONG RenderSideThreads() {
  const LONG c = RenderThreads(CARD_MAX_PANELS);
  return c / 2 > 0 ? c / 2 : 1;
}

RENDER_SIDE *RenderWorkOf(CARD_PDEV *pdev) {
  if (!pdev->pSideRender) {
    pdev->pSideRender = new (std::nothrow) RENDER_SIDE();
    if (!pdev->pSideRender) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return pdev->pSideRender;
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

// Prepares every line of the page into the side's page buffer, then offers
// its panels to the pool; RenderJoinSide finishes them.
BOOL RenderGoApart(CARD_PDEV *pdev, SURFOBJ *pso, const RENDER_PAGE &page, const RENDER_STEPS &steps) {
  RENDER_SIDE *pSide = RenderWorkOf(pdev);
  if (!pSide) return FALSE;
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

  // The lines are copied from the surface and through the colour steps on
  // every thread there is, before the back takes the surface.
  RENDER_RUN &run = pSide->runPage;
  run.pdwLines = static_cast<DWORD *>(pdev->wbSidePage.pv);
  run.cLineStride = CARD_MAX_LINE_DOTS;
  run.fCopyLines = true;
  if (!RenderRunSetup(&run, &dev, steps, page, pso, RenderThreads(CARD_MAX_PANELS), false, true, false) ||
      !RenderRunAll(&run))
    return FALSE;
  dev.dwLineCounter = static_cast<DWORD>(page.cLines);

  // The panels go to as many pool threads as the side's share; the thread
  // that joins the side takes what is left.
  RENDER_RUN &side = pSide->run;
  side.pdwLines = static_cast<DWORD *>(pdev->wbSidePage.pv);
  side.cLineStride = CARD_MAX_LINE_DOTS;
  side.fCopyLines = false;
  const LONG cThreads = RenderSideThreads();
  if (!RenderRunSetup(&side, &dev, pSide->steps, pSide->page, nullptr, cThreads, false, false, true))
    return FALSE;
  RenderRunStart(&side, cThreads);
  pSide->fPending = true;
  return TRUE;
}

}  // namespace

BOOL RenderJoinSide(CARD_PDEV *pdev) {
  RENDER_SIDE *pSide = pdev ? pdev->pSideRender : nullptr;
  if (!pSide || !pSide->fPending) return TRUE;
  pSide->fPending = false;
  RenderRunStages(&pSide->run);
  return RenderRunFinish(&pSide->run) && FlushPanelLines(&pSide->dev);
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

LONG RenderThreadCount() { return RenderThreads(RENDER_THREADS_MAX); }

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
    cThreads -= pdev->pSideRender->run.cThreads;
    cThreads = cThreads < 1 ? 1 : cThreads;
  }
  RENDER_SIDE *pWork = cThreads > 1 ? RenderWorkOf(pdev) : nullptr;
  if (pWork) {
    RENDER_RUN &run = pWork->runPage;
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
