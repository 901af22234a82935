// Named mutexes and events shared with other processes of the session: ownership,
// waits, abandonment, auto and manual reset, and the shared virtual clock. The test and
// its child programs meet on named events, never on time.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "child_steps.h"
#include "platform/clock.h"
#include "platform/kernel.h"

namespace {

using card_test::StepChild;

class SharedObjects : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HANDLE h : handles_) CloseHandle(h);
    platform::ClockUnshare();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  HANDLE Event(const char16_t *name, bool manual = false) {
    HANDLE h = CreateEventW(nullptr, manual, FALSE, name);
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }
  HANDLE Keep(HANDLE h) {
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }

 private:
  std::vector<HANDLE> handles_;
};

TEST_F(SharedObjects, AMutexTheChildOwnsBlocksTheParentUntilItReleases) {
  HANDLE held = Event(u"held");
  HANDLE go = Event(u"go");
  StepChild child({"own:M", "open-event:held", "open-event:go", "set:held", "wait:go", "release:M", "wait:go"});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(WaitForSingleObject(held, INFINITE), WAIT_OBJECT_0);

  HANDLE m = Keep(OpenMutexW(SYNCHRONIZE, FALSE, u"M"));
  HANDLE again = Keep(CreateMutexW(nullptr, TRUE, u"M"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE local = Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE both[] = {local, m};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ReleaseMutex(again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  // Told to go, the child releases: the wait mixed with a local event takes the mutex.
  ASSERT_TRUE(SetEvent(go));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // recursion, by either handle
  ASSERT_TRUE(SetEvent(local));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(again));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  ASSERT_TRUE(SetEvent(go));
  EXPECT_EQ(child.Finish(), 0u);
  EXPECT_EQ(child.AnswersTo("own:M"), std::vector<std::string>{"created"});
  EXPECT_EQ(child.AnswersTo("release:M"), std::vector<std::string>{"released"});
}

TEST_F(SharedObjects, TheParentsMutexBlocksTheChild) {
  HANDLE m = Keep(CreateMutexW(nullptr, TRUE, u"P"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE ready = Event(u"ready");
  StepChild child({"open-mutex:P", "wait:P:0", "open-event:ready", "set:ready", "wait:P", "release:P"});
  ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(child.AnswersTo("wait:P:0"), std::vector<std::string>{"timeout"});
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(child.Finish(), 0u);
  EXPECT_EQ(child.AnswersTo("wait:P"), std::vector<std::string>{"signalled"});
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

// A child that ends owning the mutex, killed or by its own exit, abandons it to the next.
TEST_F(SharedObjects, AChildThatEndsOwningTheMutexAbandonsIt) {
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "exited");
    HANDLE held = Event(u"held");
    HANDLE m = CreateMutexW(nullptr, FALSE, u"A");
    ASSERT_NE(m, nullptr);
    StepChild child({"open-mutex:A", "wait:A", "open-event:held", "event:never", "set:held",
                     killed ? "wait:never" : "exit:3"});
    ASSERT_EQ(WaitForSingleObject(held, INFINITE), WAIT_OBJECT_0);
    if (killed) {
      EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // it waits, owning
      child.Kill();
    } else {
      EXPECT_EQ(child.Finish(), 3u);
    }
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), static_cast<DWORD>(WAIT_ABANDONED_0));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
  }
}

// Set once, an auto-reset event wakes one of two waiting processes; a manual-reset one
// wakes both and stays set until reset.
TEST_F(SharedObjects, AnAutoResetEventWakesExactlyOneProcess) {
  HANDLE e = Event(u"E");
  HANDLE woke = Event(u"woke");
  std::vector<std::string> steps = {"open-event:E", "open-event:woke", "wait:E", "set:woke"};
  StepChild first(steps), second(steps);
  ASSERT_TRUE(SetEvent(e));
  ASSERT_EQ(WaitForSingleObject(woke, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // taken by that one
  HANDLE children[] = {first.process(), second.process()};
  DWORD ended = WaitForMultipleObjects(2, children, FALSE, INFINITE);
  ASSERT_LT(ended - WAIT_OBJECT_0, 2u);
  EXPECT_EQ(WaitForSingleObject(children[1 - (ended - WAIT_OBJECT_0)], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(e));
  EXPECT_EQ(first.Finish(), 0u);
  EXPECT_EQ(second.Finish(), 0u);
  EXPECT_EQ(first.AnswersTo("wait:E"), std::vector<std::string>{"signalled"});
  EXPECT_EQ(second.AnswersTo("wait:E"), std::vector<std::string>{"signalled"});
}

TEST_F(SharedObjects, AManualResetEventWakesEveryProcessUntilReset) {
  HANDLE e = Event(u"ME", true);
  std::vector<std::string> steps = {"open-event:ME", "wait:ME"};
  StepChild first(steps), second(steps);
  ASSERT_TRUE(SetEvent(e));
  EXPECT_EQ(first.Finish(), 0u);
  EXPECT_EQ(second.Finish(), 0u);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  StepChild resets({"open-event:ME", "reset:ME", "wait:ME:0"});
  EXPECT_EQ(resets.Finish(), 0u);
  EXPECT_EQ(resets.AnswersTo("wait:ME:0"), std::vector<std::string>{"timeout"});
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(SharedObjects, NamesBelongToTheirSession) {
  Keep(CreateMutexW(nullptr, FALSE, u"N"));
  Event(u"NE");
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"missing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"missing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::vector<std::string> steps = {"open-mutex:N", "open-event:NE", "mutex:N", "event:NE", "event:N"};
  StepChild same(steps);
  StepChild other(steps, {{"CARD_KERNEL_SESSION", "other-" + std::to_string(getpid())}});
  EXPECT_EQ(same.Finish(), 0u);
  EXPECT_EQ(other.Finish(), 0u);
  using Answers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(same.Answers(), (Answers{{"open-mutex:N", "created"},
                                     {"open-event:NE", "created"},
                                     {"mutex:N", "exists"},
                                     {"event:NE", "exists"},
                                     {"event:N", "failed 6"}}));
  EXPECT_EQ(other.Answers(), (Answers{{"open-mutex:N", "failed 2"},
                                      {"open-event:NE", "failed 2"},
                                      {"mutex:N", "created"},
                                      {"event:NE", "created"},
                                      {"event:N", "failed 6"}}));
}

// On a shared virtual clock a wait that another process may satisfy waits for it, in the
// others' time; one that nobody else can satisfy moves time by its timeout.
TEST_F(SharedObjects, VirtualWaitsOnSharedObjectsFollowTheOthersTime) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::ClockShare();
  HANDLE e = Event(u"V");
  HANDLE ready = Event(u"ready");
  HANDLE stop = Event(u"stop", true);
  {
    // The child sets the event 300 ms after it is ready, whenever the wait began.
    uint64_t before = platform::ClockNowMs();
    StepChild child({"open-event:V", "open-event:ready", "set:ready", "sleep:300", "set:V"});
    ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(child.Finish(), 0u);
    EXPECT_EQ(platform::ClockNowMs(), before + 300);
  }
  {
    // The child keeps the event open and lets time pass until told to stop.
    StepChild child({"open-event:V", "open-event:ready", "open-event:stop", "set:ready", "sleep-until:stop:100"});
    ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    uint64_t before = platform::ClockNowMs();
    EXPECT_EQ(WaitForSingleObject(e, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_GE(platform::ClockNowMs(), before + 1000);
    ASSERT_TRUE(SetEvent(stop));
    EXPECT_EQ(child.Finish(), 0u);
  }
  uint64_t alone = platform::ClockNowMs();
  EXPECT_EQ(WaitForSingleObject(e, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(platform::ClockNowMs(), alone + 500);
}

}  // namespace
