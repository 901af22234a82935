// The render threads of the process: started once, on the first page that
// wants more than one thread, and kept until the library is unloaded. A page
// posts a task; idle pool threads join it, up to the number it admits, and
// the page's own thread works on it too, so a task always gets done, even
// with no pool thread to be had.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// Threads the machine gives this process: the processors it may run on, at
// least 1.
LONG RenderPoolMachineThreads();

typedef struct _RENDER_TASK {
  // Called on every thread that joins; returns when the thread finds nothing
  // more to do.
  void (*pfnWork)(void *pvContext);
  void *pvContext;
  LONG cHelpersMax;  // pool threads that may join
  // The pool's own: the helpers change under its lock.
  std::atomic<LONG> cHelpers;
  bool fPosted;
  struct _RENDER_TASK *pNext;
} RENDER_TASK;

// Offers the task to the pool's threads (starting them on first use).
void RenderPoolPost(RENDER_TASK *pTask);
// No pool thread joins the task from now on; returns once every thread that
// joined it has left. A task never posted returns at once.
void RenderPoolRetire(RENDER_TASK *pTask);

// While held, no pool thread takes a task, so the page's own thread does
// every job (for tests). Returns the previous state.
BOOL RenderPoolHold(BOOL fHold);

// What the threads of a task wait on: a change to the task's counters. The
// waiter spins a little first, since the changes come microseconds apart;
// a signal costs a system call only when someone sleeps.
typedef struct _RENDER_EVENT {
  std::atomic<uint32_t> uGeneration;
  std::atomic<LONG> cSleepers;
} RENDER_EVENT;

// Pauses a waiting thread spins through before it sleeps: some ten
// microseconds. On a busy machine a longer spin takes more from the threads
// at work than it saves in wake-ups.
#define RENDER_SPINS 2000

void RenderEventSleep(RENDER_EVENT *pEvent, uint32_t uSeen);
void RenderEventPause();

// After the change is stored (sequentially consistent).
inline void RenderEventSignal(RENDER_EVENT *pEvent) {
  if (pEvent->cSleepers.load() > 0) {
    pEvent->uGeneration.fetch_add(1);
    pEvent->uGeneration.notify_all();
  }
}

// Returns once fnReady() holds; fnReady reads the task's atomics.
template <class READY>
void RenderEventWait(RENDER_EVENT *pEvent, READY fnReady) {
  for (int i = 0; i < RENDER_SPINS; i++) {
    if (fnReady()) return;
    RenderEventPause();
  }
  for (;;) {
    const uint32_t uSeen = pEvent->uGeneration.load();
    pEvent->cSleepers.fetch_add(1);
    const bool fReady = fnReady();
    if (!fReady) RenderEventSleep(pEvent, uSeen);
    pEvent->cSleepers.fetch_sub(1);
    if (fReady || fnReady()) return;
  }
}
