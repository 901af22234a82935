#include "render_pool.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "pdev.h"

namespace {

// A page never uses more threads than it has panels to render on: its own
// and these.
#define RENDER_POOL_THREADS_MAX (CARD_MAX_PANELS - 1)

class RENDER_POOL {
 public:
  ~RENDER_POOL() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_fStop = true;
    }
    m_cvWork.notify_all();
    for (LONG i = 0; i < m_cThreads; i++) m_aThread[i].join();
  }

  void Post(RENDER_TASK *pTask) {
    bool fWake;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (!m_fStarted && !m_fStop) Start();
      pTask->cHelpers.store(0, std::memory_order_relaxed);
      pTask->pNext = nullptr;
      pTask->fPosted = true;
      RENDER_TASK **ppLast = &m_pFirst;
      while (*ppLast) ppLast = &(*ppLast)->pNext;
      *ppLast = pTask;
      m_uPosted.fetch_add(1, std::memory_order_release);
      fWake = m_cSleeping > 0;
    }
    if (fWake) m_cvWork.notify_all();
  }

  bool Hold(bool fHold) {
    bool fWas;
    {
      std::lock_guard<std::mutex> g(m_lock);
      fWas = m_fHeld;
      m_fHeld = fHold;
      m_uPosted.fetch_add(1, std::memory_order_release);
    }
    m_cvWork.notify_all();
    return fWas;
  }

  void Retire(RENDER_TASK *pTask) {
    std::unique_lock<std::mutex> l(m_lock);
    if (!pTask->fPosted) return;
    for (RENDER_TASK **pp = &m_pFirst; *pp; pp = &(*pp)->pNext)
      if (*pp == pTask) {
        *pp = pTask->pNext;
        break;
      }
    pTask->fPosted = false;
    // The helpers are on their last job, or leaving: worth a short spin.
    l.unlock();
    for (LONG i = 0; i < RENDER_SPINS && pTask->cHelpers.load(std::memory_order_acquire) > 0; i++)
      RenderEventPause();
    l.lock();
    m_cvLeft.wait(l, [pTask] { return pTask->cHelpers.load(std::memory_order_relaxed) == 0; });
  }

 private:
  // Under the lock.
  void Start() {
    m_fStarted = true;
    LONG c = RenderPoolMachineThreads() - 1;
    if (c > RENDER_POOL_THREADS_MAX) c = RENDER_POOL_THREADS_MAX;
    for (; m_cThreads < c; m_cThreads++) {
      try {
        m_aThread[m_cThreads] = std::thread(&RENDER_POOL::Run, this);
      } catch (...) {
        break;  // the tasks are done by the threads there are
      }
    }
  }

  // A thread that found nothing to do watches for a post a little while
  // before it sleeps, since the next stage of work often comes at once.
  void Run() {
    std::unique_lock<std::mutex> l(m_lock);
    while (!m_fStop) {
      RENDER_TASK *pTask = m_fHeld ? nullptr : m_pFirst;
      while (pTask && pTask->cHelpers.load(std::memory_order_relaxed) >= pTask->cHelpersMax) pTask = pTask->pNext;
      if (pTask) {
        pTask->cHelpers.fetch_add(1, std::memory_order_relaxed);
        l.unlock();
        pTask->pfnWork(pTask->pvContext);
        l.lock();
        if (pTask->cHelpers.fetch_sub(1, std::memory_order_release) == 1) m_cvLeft.notify_all();
        continue;
      }
      const uint32_t uSeen = m_uPosted.load(std::memory_order_relaxed);
      l.unlock();
      bool fPosted = false;
      for (LONG i = 0; i < RENDER_SPINS && !fPosted; i++) {
        RenderEventPause();
        fPosted = m_uPosted.load(std::memory_order_acquire) != uSeen;
      }
      l.lock();
      if (fPosted) continue;
      m_cSleeping++;
      while (!m_fStop && m_uPosted.load(std::memory_order_relaxed) == uSeen) m_cvWork.wait(l);
      m_cSleeping--;
    }
  }

  std::mutex m_lock;
  std::condition_variable m_cvWork;  // a task was posted, or the pool stops
  std::condition_variable m_cvLeft;  // the last helper of a task left it
  RENDER_TASK *m_pFirst = nullptr;   // posted tasks, oldest first
  std::atomic<uint32_t> m_uPosted{0};  // tasks posted so far
  LONG m_cSleeping = 0;                 // threads waiting on m_cvWork
  bool m_fHeld = false;                 // no thread takes a task
  bool m_fStarted = false;
  bool m_fStop = false;
  LONG m_cThreads = 0;
  std::thread m_aThread[RENDER_POOL_THREADS_MAX];
};

// Joined when the library is unloaded or the process exits.
RENDER_POOL g_Pool;

}  // namespace

LONG RenderPoolMachineThreads() {
  static const LONG s_cThreads = [] {
    LONG c = 0;
#if defined(__linux__)
    // A process held to some of the processors (a container, taskset) gets
    // no more threads than it can run at once.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) c = CPU_COUNT(&set);
#endif
    if (c <= 0) c = static_cast<LONG>(std::thread::hardware_concurrency());
    return c < 1 ? 1 : c;
  }();
  return s_cThreads;
}

void RenderPoolPost(RENDER_TASK *pTask) { g_Pool.Post(pTask); }

void RenderPoolRetire(RENDER_TASK *pTask) { g_Pool.Retire(pTask); }

BOOL RenderPoolHold(BOOL fHold) { return g_Pool.Hold(fHold != FALSE) ? TRUE : FALSE; }

void RenderEventSleep(RENDER_EVENT *pEvent, uint32_t uSeen) { pEvent->uGeneration.wait(uSeen); }

void RenderEventPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}
