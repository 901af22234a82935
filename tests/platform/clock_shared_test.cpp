// One clock for a test and the programs it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "child_steps.h"
#include "platform/clock.h"

namespace {

using card_test::StepChild;

// Parses a child's decimal answer with strtoull in base 10; text with no leading digits reads as
// 0, which fails every comparison against a start time or the 2^40 mark below.
uint64_t Number(const std::string &s) { return std::strtoull(s.c_str(), nullptr, 10); }

class SharedClock : public ::testing::Test {
 protected:
  // Runs after every test: the clock is unshared first and then put back in real mode, so no later
  // test inherits a shared file or a virtual time.
  void TearDown() override {
    platform::ClockUnshare();
    platform::ClockSetMode(platform::ClockMode::Real);
  }
};

TEST_F(SharedClock, VirtualTimeMovesForParentAndChildAlike) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  // Sharing after the mode is set publishes the clock through CARD_CLOCK, which child processes
  // started afterwards read from their environment.
  platform::ClockShare();
  ASSERT_TRUE(platform::ClockIsShared());
  ASSERT_NE(getenv("CARD_CLOCK"), nullptr);
  uint64_t start = platform::ClockNowMs();
  {
    // The child runs its steps in order. In virtual mode, a sleep moves the clock instead of
    // waiting, so its three readings are start, start + 500 and start + 750.
    StepChild child({"now", "advance:500", "now", "sleep:250", "now"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Finish(), 0u);
    std::vector<std::string> now = child.AnswersTo("now");
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(Number(now[0]), start);
    EXPECT_EQ(Number(now[1]), start + 500);
    EXPECT_EQ(Number(now[2]), start + 750);
  }
  // The child's advance and sleep moved the shared clock, so the parent reads start + 750 after
  // the child has exited.
  EXPECT_EQ(platform::ClockNowMs(), start + 750);
  // The parent's advance, and a timed-out wait of its own, reach the next child.
  platform::ClockAdvance(1000);
  // A manual-reset event created unsignalled and never set, so the 250 ms wait can only time out,
  // and in virtual mode it moves the shared clock: 750 + 1000 + 250 gives start + 2000 for the
  // next child.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(never, 250), WAIT_TIMEOUT);
  CloseHandle(never);
  StepChild child({"now"});
  EXPECT_EQ(child.Finish(), 0u);
  EXPECT_EQ(child.AnswersTo("now"), std::vector<std::string>{std::to_string(start + 2000)});
}

TEST_F(SharedClock, AScaledClockReadsTheSameInEveryProcess) {
  platform::ClockSetMode(platform::ClockMode::Scaled, 40.0);
  platform::ClockShare();
  // A scaled clock still moves on its own, so the child's single reading is bounded by the
  // parent's readings taken before and after the child runs, not matched exactly.
  uint64_t before = platform::ClockNowMs();
  StepChild child({"now"});
  EXPECT_EQ(child.Finish(), 0u);
  uint64_t after = platform::ClockNowMs();
  std::vector<std::string> now = child.AnswersTo("now");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_LE(before, Number(now[0]));
  EXPECT_LE(Number(now[0]), after);
}

TEST_F(SharedClock, AChildChangesTheModeForEveryone) {
  platform::ClockShare();
  // The parent shares while still in real mode. The child's mode step switches the shared clock to
  // virtual, and the parent then reads the same time the child reported.
  StepChild child({"mode:virtual", "advance:100", "now"});
  EXPECT_EQ(child.Finish(), 0u);
  EXPECT_EQ(platform::ClockGetMode(), platform::ClockMode::Virtual);
  EXPECT_EQ(std::to_string(platform::ClockNowMs()), child.AnswersTo("now").at(0));
}

TEST_F(SharedClock, UnsharingKeepsTheTimeAndStartsNoOneElse) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  // The advance comes before ClockShare, so the shared clock starts at 2^40 plus the start time.
  // Unsharing keeps that reading for the parent, but a child started afterwards gets no
  // CARD_CLOCK.
  platform::ClockAdvance(uint64_t{1} << 40);
  platform::ClockShare();
  platform::ClockAdvance(7);
  uint64_t then = platform::ClockNowMs();
  platform::ClockUnshare();
  EXPECT_FALSE(platform::ClockIsShared());
  EXPECT_EQ(getenv("CARD_CLOCK"), nullptr);
  EXPECT_EQ(platform::ClockNowMs(), then);
  StepChild child({"now"});
  EXPECT_EQ(child.Finish(), 0u);
  EXPECT_LT(Number(child.AnswersTo("now").at(0)), uint64_t{1} << 40);  // its own real clock
}

// A clock file a child must not trust leaves it on a private real clock, which starts
// near zero, far below the shared virtual time of the good file.
TEST_F(SharedClock, AFileThatIsNotASafeClockIsIgnored) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::ClockAdvance(uint64_t{1} << 40);
  platform::ClockShare();
  // The path of the clock file ClockShare created. Its bytes are copied so that each case can be
  // an altered or exact copy placed in the same directory.
  std::string good = getenv("CARD_CLOCK");
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Leaves room for the short and bad-magic variants to still be nonempty files that differ from
  // the good one.
  ASSERT_GT(bytes.size(), 16u);
  std::string dir = good.substr(0, good.rfind('/'));
  struct Case {
    const char *what;
    std::string content;
    mode_t mode;
    bool link;
    bool trusted;
  } cases[] = {
      {"copy", bytes, 0600, false, true},
      {"short", bytes.substr(0, bytes.size() - 1), 0600, false, false},
      {"long", bytes + std::string(1, '\0'), 0600, false, false},
      {"group-readable", bytes, 0640, false, false},
      {"other-writable", bytes, 0602, false, false},
      {"bad-magic", std::string(1, static_cast<char>(bytes[0] ^ 1)) + bytes.substr(1), 0600, false, false},
      {"link", bytes, 0600, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir + "/test-clock-" + c.what;
    // For the link case, the content goes to a .target file and the case path becomes a symlink to
    // it, so the bytes and mode match the trusted copy and only the link differs.
    std::string target = c.link ? path + ".target" : path;
    {
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.link) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    StepChild child({"now"}, {{"CARD_CLOCK", path}});
    EXPECT_EQ(child.Finish(), 0u);
    uint64_t now = Number(child.AnswersTo("now").at(0));
    // Only the exact copy with mode 0600 that is not a link should give a reading at or above
    // 2^40. Every other case must fall back to the child's private real clock.
    EXPECT_EQ(now >= (uint64_t{1} << 40), c.trusted) << now;
    // Both the case path and any link target are removed, so the next case starts with no leftover
    // file of the same name.
    unlink(path.c_str());
    if (c.link) unlink(target.c_str());
  }
  // A relative CARD_CLOCK value is rejected like the untrusted files, leaving the child on its
  // real clock.
  StepChild relative({"now"}, {{"CARD_CLOCK", "clock"}});
  EXPECT_EQ(relative.Finish(), 0u);
  EXPECT_LT(Number(relative.AnswersTo("now").at(0)), uint64_t{1} << 40);
}

}  // namespace
