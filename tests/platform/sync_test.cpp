/*
 * Tests the platform's Win32-style threads, events, mutexes, critical sections and version check
 * inside one process, all on the virtual clock. The SyncTest fixture counts the open kernel
 * handles before each test and expects the same count after, so every test must close all it
 * creates. RunOnThread runs a lambda on a platform thread, waits for it to end and returns its
 * exit code, which lets one test try an object from a second thread.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel.h"

namespace {

// Every test here runs on the virtual clock: waits that nobody can satisfy move time
// instead of blocking.
class SyncTest : public ::testing::Test {
 protected:
  // The mode is set before the count is taken, so the count compares like with like in TearDown.
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Virtual);
    handlesBefore_ = platform::KernelOpenHandleCount();
  }
  void TearDown() override {
    // A mismatch means a handle made by the test was never closed.
    EXPECT_EQ(platform::KernelOpenHandleCount(), handlesBefore_) << "a handle was leaked";
    platform::ClockSetMode(platform::ClockMode::Real);
  }

 private:
  size_t handlesBefore_ = 0;
};

// Runs `body` on a platform thread and waits for it.
template <typename Body>
DWORD RunOnThread(Body body) {
  // Box lives on this frame and the thread reaches it by pointer, so the thread must end before
  // this function returns; the infinite wait below ensures that. The body's result becomes the
  // thread's exit code.
  struct Box {
    Body body;
    static DWORD WINAPI Proc(LPVOID p) { return static_cast<Box *>(p)->body(); }
  } box{body};
  HANDLE t = CreateThread(nullptr, 0, Box::Proc, &box, 0, nullptr);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  CloseHandle(t);
  return code;
}

// Expected wait results for one event kind and initial state, each wait taken with a zero timeout.
struct EventCase {
  BOOL manual;
  BOOL initial;
  DWORD first, second;     // two waits at once after creation
  DWORD afterSet1, afterSet2;  // two waits after one SetEvent
};

TEST_F(SyncTest, AutoResetReleasesOneWaitManualResetStaysSignalled) {
  // Auto-reset, initially set: the first wait consumes the signal, the second times out, and after
  // one SetEvent only the first wait succeeds again. Manual-reset, initially set: both waits
  // succeed before and after SetEvent.
  const EventCase cases[] = {
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0},
  };
  for (const EventCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), c.afterSet1);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.afterSet2);
    ASSERT_TRUE(ResetEvent(e));
    // After ResetEvent every kind times out.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
  }
}

TEST_F(SyncTest, TimedWaitNobodyCanSatisfyAdvancesVirtualTimeByItsTimeout) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint64_t before = platform::ClockNowMs();
  // Nothing else can set the event, so the virtual clock jumps by exactly 5000 ms.
  EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(platform::ClockNowMs() - before, 5000u);
  // A zero-timeout wait does not move time.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_EQ(platform::ClockNowMs() - before, 5000u);
  CloseHandle(e);
}

TEST_F(SyncTest, ScaledClockWaitTimesOutAfterItsTimeoutOfPlatformTime) {
  // The scaled clock is only checked to have passed at least the 2000 ms timeout, not exactly.
  platform::ClockSetMode(platform::ClockMode::Scaled, 1000.0);
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  uint64_t before = platform::ClockNowMs();
  EXPECT_EQ(WaitForSingleObject(e, 2000), WAIT_TIMEOUT);
  EXPECT_GE(platform::ClockNowMs() - before, 2000u);
  CloseHandle(e);
}

TEST_F(SyncTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  // Created owned with count 1; the two waits raise it to 3, which is why three releases succeed
  // below and the fourth fails.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Another thread neither takes nor releases it.
  EXPECT_EQ(RunOnThread([&]() -> DWORD {
              // The thread returns 1 only if its 100 ms wait timed out and its release failed with
              // ERROR_NOT_OWNER.
              DWORD wait = WaitForSingleObject(m, 100);
              BOOL released = ReleaseMutex(m);
              return wait == WAIT_TIMEOUT && !released && GetLastError() == ERROR_NOT_OWNER;
            }),
            1u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReleaseMutex(m)) << i;
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // Once fully released, another thread takes it; it releases before ending so the mutex is not
  // left abandoned.
  EXPECT_EQ(RunOnThread([&]() -> DWORD {
              DWORD wait = WaitForSingleObject(m, 0);
              ReleaseMutex(m);
              return wait;
            }),
            WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST_F(SyncTest, MutexOfAnEndedOwnerIsAbandonedToTheNextWaiter) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  // The thread takes the mutex and ends still owning it.
  RunOnThread([&]() -> DWORD { return WaitForSingleObject(m, 0); });
  // The abandoned result still grants ownership, so this thread must release it next.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST_F(SyncTest, NamesAreSharedWithinTheProcess) {
  // Both creates ask for ownership, but the second one meets an existing mutex, so the ownership
  // count stays at one and a single release below frees it.
  HANDLE a = CreateMutexW(nullptr, TRUE, u"MUTEX1234");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateMutexW(nullptr, TRUE, u"MUTEX1234");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE c = OpenMutexW(SYNCHRONIZE, FALSE, u"MUTEX1234");
  ASSERT_NE(c, nullptr);
  // One object: the first creator owns it, whichever handle is used.
  EXPECT_EQ(RunOnThread([&]() -> DWORD { return WaitForSingleObject(c, 10); }), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_EQ(RunOnThread([&]() -> DWORD {
              DWORD w = WaitForSingleObject(a, 0);
              ReleaseMutex(a);
              return w;
            }),
            WAIT_OBJECT_0);

  // The name already belongs to a mutex, so an event cannot be created under it.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"MUTEX1234"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Names are compared with case here: the lowercase name is not found.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"mutex1234"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The ANSI form of the name opens the same mutex.
  HANDLE ansi = OpenMutexA(SYNCHRONIZE, FALSE, "MUTEX1234");
  EXPECT_NE(ansi, nullptr);
  CloseHandle(ansi);
  for (HANDLE h : {a, b, c}) CloseHandle(h);
  // Once every handle is closed the name is free again.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"MUTEX1234"), nullptr);
}

TEST_F(SyncTest, ClosedForgedAndWrongKindHandlesFailCleanly) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(e));
  // A value that no create call returned.
  HANDLE forged = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234));
  // Each bad handle fails SetEvent with ERROR_INVALID_HANDLE, fails a wait with WAIT_FAILED, and
  // cannot be closed.
  for (HANDLE bad : {e, forged, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(bad));
  }
  EXPECT_FALSE(SetEvent(m));  // a mutex is not an event
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // ResumeThread reports failure on a handle that is not a thread as (DWORD)-1.
  EXPECT_EQ(ResumeThread(m), static_cast<DWORD>(-1));
  CloseHandle(m);
}

TEST_F(SyncTest, WaitForMultipleObjectsAnyAndAll) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE both[] = {a, b};
  // Wait-all times out after 1000 virtual ms because a is unset; b's signal is not consumed.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_TIMEOUT);
  // The failed wait-all took nothing.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(a);
  SetEvent(b);
  // With both set, wait-any returns the lowest index, 0, and consumes only a, leaving b set for
  // the wait-all below.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  HANDLE twice[] = {a, a};
  // The same handle twice in a wait-all is rejected with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A count of zero fails.
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  CloseHandle(a);
  CloseHandle(b);
}

struct Counter {
  std::atomic<int> runs{0};
};

// The exit code 42 is checked after the thread ends.
DWORD WINAPI CountOnce(LPVOID p) {
  static_cast<Counter *>(p)->runs++;
  return 42;
}

TEST_F(SyncTest, ThreadCreatedSuspendedRunsNothingUntilResumed) {
  Counter counter;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0x4000, CountOnce, &counter, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(t), id);
  // The suspended thread runs nothing, so the wait times out after 30000 virtual ms without
  // blocking.
  EXPECT_EQ(WaitForSingleObject(t, 30000), WAIT_TIMEOUT);
  EXPECT_EQ(counter.runs.load(), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // ResumeThread returns the previous suspend count, 1 from CREATE_SUSPENDED.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(counter.runs.load(), 1);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  // On a thread that has ended, it returns 0.
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

// A worker that does one step for every "go" and reports it with "done".
struct Worker {
  // Both events are auto-reset, so each go is consumed by one step and each done by one wait.
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> steps{0};
  std::atomic<bool> stop{false};
  static DWORD WINAPI Proc(LPVOID p) {
    auto *w = static_cast<Worker *>(p);
    // stop is read only after a go wakes the loop, so setting stop and then go ends the thread.
    while (WaitForSingleObject(w->go, INFINITE) == WAIT_OBJECT_0 && !w->stop) {
      w->steps++;
      SetEvent(w->done);
    }
    return 0;
  }
  ~Worker() {
    CloseHandle(go);
    CloseHandle(done);
  }
};

TEST_F(SyncTest, SuspendedThreadStopsAtItsNextWaitUntilResumed) {
  Worker w;
  HANDLE t = CreateThread(nullptr, 0, Worker::Proc, &w, 0, nullptr);
  SetEvent(w.go);
  ASSERT_EQ(WaitForSingleObject(w.done, 5000), WAIT_OBJECT_0);
  // SuspendThread returns the previous count: 0, then 1, leaving the count at 2.
  EXPECT_EQ(SuspendThread(t), 0u);
  EXPECT_EQ(SuspendThread(t), 1u);
  SetEvent(w.go);
  EXPECT_EQ(WaitForSingleObject(w.done, 5000), WAIT_TIMEOUT);
  // Resume from 2 to 1: still suspended, so the go given earlier stays unanswered.
  EXPECT_EQ(ResumeThread(t), 2u);
  EXPECT_EQ(WaitForSingleObject(w.done, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(w.steps.load(), 1);
  // Resume from 1 to 0: the thread runs again.
  EXPECT_EQ(ResumeThread(t), 1u);
  // Resumed, it takes the "go" it was given while suspended.
  EXPECT_EQ(WaitForSingleObject(w.done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(w.steps.load(), 2);
  w.stop = true;
  SetEvent(w.go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
}

TEST_F(SyncTest, ThreadThatSuspendsItselfStopsAtOnce) {
  // me is filled in only after CreateThread returns, so the thread waits on ready before using it.
  struct Self {
    HANDLE me = nullptr;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> after{0};
  } s;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto *self = static_cast<Self *>(p);
        WaitForSingleObject(self->ready, INFINITE);
        // The thread suspends itself, so after is not incremented until the test resumes it.
        SuspendThread(self->me);
        self->after++;
        return 0;
      },
      &s, 0, nullptr);
  s.me = t;
  SetEvent(s.ready);
  EXPECT_EQ(WaitForSingleObject(t, 1000), WAIT_TIMEOUT);
  EXPECT_EQ(s.after.load(), 0);
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(s.after.load(), 1);
  CloseHandle(t);
  CloseHandle(s.ready);
}

TEST_F(SyncTest, VirtualTimeoutsEndInDeadlineOrder) {
  struct Timed {
    DWORD ms;
    uint64_t endedAt = 0;
  };
  // Timeouts given out of order; each should still end at start plus its own ms.
  Timed timed[] = {{3000}, {1000}, {2000}};
  // Static so the captureless lambdas, which convert to a thread procedure, can reach them.
  static HANDLE s_gate, s_never;
  s_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s_never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (Timed &t : timed) {
    threads.push_back(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto *t = static_cast<Timed *>(p);
          WaitForSingleObject(s_gate, INFINITE);  // all start their waits at one time
          // s_never is never set, so every wait ends by its timeout.
          DWORD r = WaitForSingleObject(s_never, t->ms);
          t->endedAt = platform::ClockNowMs();
          return r;
        },
        &t, 0, nullptr));
  }
  // Read before the gate opens, so each endedAt - start equals that thread's ms: 1000, 2000 and
  // 3000.
  uint64_t start = platform::ClockNowMs();
  SetEvent(s_gate);
  EXPECT_EQ(WaitForMultipleObjects(3, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (const Timed &t : timed) EXPECT_EQ(t.endedAt - start, t.ms);
  for (HANDLE h : threads) {
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, WAIT_TIMEOUT);
    CloseHandle(h);
  }
  CloseHandle(s_gate);
  CloseHandle(s_never);
}

TEST_F(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // Entered twice: one Leave leaves it still held, so another thread's TryEnter returns 0 both
  // times.
  EXPECT_EQ(RunOnThread([&]() -> DWORD { return TryEnterCriticalSection(&cs); }), 0u);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(RunOnThread([&]() -> DWORD { return TryEnterCriticalSection(&cs); }), 0u);
  LeaveCriticalSection(&cs);
  // After the second Leave another thread can enter and leave.
  EXPECT_EQ(RunOnThread([&]() -> DWORD {
              EnterCriticalSection(&cs);
              LeaveCriticalSection(&cs);
              return 1;
            }),
            1u);
  DeleteCriticalSection(&cs);
}

TEST(Version, IsNeverFivePointZero) {
  struct Case {
    DWORD major, minor;
    BYTE condition;
    BOOL expected;
  };
  // The cases hold for a reported version of 6.1: equal to 6.1 but not 5.0, at least 5.1 but not
  // 6.2, above 6.0, below 10.0.
  const Case cases[] = {
      {5, 0, VER_EQUAL, FALSE},         {6, 1, VER_EQUAL, TRUE},
      {5, 1, VER_GREATER_EQUAL, TRUE},  {6, 2, VER_GREATER_EQUAL, FALSE},
      {6, 0, VER_GREATER, TRUE},        {10, 0, VER_LESS, TRUE},
  };
  for (const Case &c : cases) {
    OSVERSIONINFOEXW info{};
    // VerifyVersionInfoW requires the structure size to be filled in.
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    ULONGLONG mask = 0;
    VER_SET_CONDITION(mask, VER_MAJORVERSION, c.condition);
    VER_SET_CONDITION(mask, VER_MINORVERSION, c.condition);
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask), c.expected)
        << c.major << "." << c.minor << " condition " << int(c.condition);
    if (!c.expected) {
      // A failed check sets ERROR_OLD_WIN_VERSION.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    }
  }
}

}  // namespace
