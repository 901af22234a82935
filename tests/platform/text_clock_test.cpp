/*
 * Tests per-thread last error, ANSI code page conversion, case-insensitive wide comparison, UTF-8
 * round trips and the virtual clock's sleep counting and pinned epoch.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/text.h"

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_INVALID_DATA);
  DWORD other = 1;
  // A new thread starts with its own last error of ERROR_SUCCESS; this thread's value is
  // untouched.
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(AnsiCodePage, RoundTripsWindows1252) {
  const char ansi[] = "Caf\xE9 \x80 \x93x\x94";
  WCHAR wide[32];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 32);
  // Ten characters plus the terminator, since the length -1 includes it.
  ASSERT_EQ(n, 11);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00e9 \u20ac \u201cx\u201d");
  char back[32];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 32, nullptr, nullptr), 11);
  EXPECT_STREQ(back, ansi);
}

TEST(AnsiCodePage, SizeQueryAndShortBuffer) {
  // A size query with no buffer returns 3 characters plus the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR small[2];
  // Two slots cannot hold four, so the call returns 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  BOOL usedDefault = FALSE;
  char out[4];
  // A character outside the code page becomes the default '?', and the length 1 excludes any
  // terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4e2d", 1, out, 4, nullptr, &usedDefault), 1);
  EXPECT_EQ(out[0], '?');
  EXPECT_TRUE(usedDefault);
}

TEST(Text, CaseInsensitiveNames) {
  EXPECT_TRUE(platform::WStrEqualI(u"PrinterDriverData\\Media", u"printerdriverdata\\MEDIA"));
  EXPECT_FALSE(platform::WStrEqualI(u"Media", u"Medium"));
  // The bytes come back unchanged after a trip through wide text.
  EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide("\xC3\xA9\xF0\x9F\x98\x80")), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Clock, VirtualSleepAdvancesAtOnce) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::ClockResetStats();
  DWORD start = GetTickCount();
  Sleep(5000);
  Sleep(100);
  // Virtual sleeps advance time at once: 5000 + 100.
  EXPECT_EQ(GetTickCount() - start, 5100u);
  platform::ClockStats stats = platform::ClockGetStats();
  EXPECT_EQ(stats.sleeps, 2u);
  EXPECT_EQ(stats.sleptMs, 5100u);
  platform::ClockSetMode(platform::ClockMode::Real);
}

TEST(Clock, LocalTimeFollowsPinnedEpoch) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::ClockSetEpoch(0);
  Sleep(90061000);  // one day, one hour, one minute, one second
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wMinute, 1);
  EXPECT_EQ(st.wSecond, 1);
  // Both settings are global, so they are put back for later tests.
  platform::ClockSetEpoch(-1);
  platform::ClockSetMode(platform::ClockMode::Real);
}
