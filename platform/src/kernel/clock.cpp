#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/kernel.h"

namespace platform {
namespace {

struct ClockState {
  std::mutex lock;
  ClockMode mode = ClockMode::Real;
  double scale = 1.0;
  // Platform time at the last mode change, and the wall time it was taken at.
  uint64_t baseMs = 0;
  std::chrono::steady_clock::time_point baseWall = std::chrono::steady_clock::now();
  uint64_t virtualMs = 0;
  int64_t epochUnixMs = -1;  // -1: derive local time from the system clock
  int64_t epochAtMs = 0;
  std::atomic<uint64_t> sleeps{0};
  std::atomic<uint64_t> sleptMs{0};
};

ClockState &State() {
  static ClockState state;
  return state;
}

uint64_t NowLocked(ClockState &s) {
  if (s.mode == ClockMode::Virtual) return s.virtualMs;
  auto wall = std::chrono::steady_clock::now() - s.baseWall;
  double ms = std::chrono::duration<double, std::milli>(wall).count();
  if (s.mode == ClockMode::Scaled) ms *= s.scale;
  return s.baseMs + static_cast<uint64_t>(ms);
}

}  // namespace

void ClockSetMode(ClockMode mode, double scale) {
  ClockState &s = State();
  std::lock_guard<std::mutex> g(s.lock);
  uint64_t now = NowLocked(s);
  s.mode = mode;
  s.scale = scale > 0 ? scale : 1.0;
  s.baseMs = now;
  s.virtualMs = now;
  s.baseWall = std::chrono::steady_clock::now();
}

ClockMode ClockGetMode() {
  ClockState &s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mode;
}

uint64_t ClockNowMs() {
  ClockState &s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return NowLocked(s);
}

uint64_t ClockToWallMs(uint64_t ms) {
  ClockState &s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Virtual) return 0;
  if (s.mode == ClockMode::Scaled) return static_cast<uint64_t>(std::ceil(ms / s.scale));
  return ms;
}

void ClockAdvance(uint64_t ms) {
  ClockState &s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Virtual) s.virtualMs += ms;
  else s.baseMs += ms;
}

void ClockSleep(uint32_t ms) {
  // A suspended thread stops here, before and after its sleep.
  ThreadSafePoint();
  ClockState &s = State();
  s.sleeps++;
  s.sleptMs += ms;
  uint64_t wall;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.mode == ClockMode::Virtual) {
      s.virtualMs += ms;
      wall = 0;
    } else {
      wall = s.mode == ClockMode::Scaled ? static_cast<uint64_t>(std::ceil(ms / s.scale)) : ms;
    }
  }
  if (wall > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wall));
  else std::this_thread::yield();
  ThreadSafePoint();
}

ClockStats ClockGetStats() {
  ClockState &s = State();
  return ClockStats{s.sleeps.load(), s.sleptMs.load()};
}

void ClockResetStats() {
  ClockState &s = State();
  s.sleeps = 0;
  s.sleptMs = 0;
}

void ClockSetEpoch(int64_t unixMs) {
  ClockState &s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.epochUnixMs = unixMs;
  s.epochAtMs = static_cast<int64_t>(NowLocked(s));
}

namespace {

void FillSystemTime(LPSYSTEMTIME st, bool local) {
  ClockState &s = State();
  int64_t unixMs;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.epochUnixMs >= 0) {
      unixMs = s.epochUnixMs + (static_cast<int64_t>(NowLocked(s)) - s.epochAtMs);
    } else {
      unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    }
  }
  time_t secs = static_cast<time_t>(unixMs / 1000);
  struct tm tmv {};
  if (local) localtime_r(&secs, &tmv);
  else gmtime_r(&secs, &tmv);
  st->wYear = static_cast<WORD>(tmv.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tmv.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tmv.tm_wday);
  st->wDay = static_cast<WORD>(tmv.tm_mday);
  st->wHour = static_cast<WORD>(tmv.tm_hour);
  st->wMinute = static_cast<WORD>(tmv.tm_min);
  st->wSecond = static_cast<WORD>(tmv.tm_sec);
  st->wMilliseconds = static_cast<WORD>(unixMs % 1000);
}

}  // namespace
}  // namespace platform

void WINAPI Sleep(DWORD dwMilliseconds) { platform::ClockSleep(dwMilliseconds); }
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(platform::ClockNowMs()); }
ULONGLONG WINAPI GetTickCount64(void) { return platform::ClockNowMs(); }
void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (st) platform::FillSystemTime(st, true);
}
void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  if (st) platform::FillSystemTime(st, false);
}
