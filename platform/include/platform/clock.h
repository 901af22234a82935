// The one clock of the process. Sleep, GetTickCount, GetLocalTime and every
// wait timeout read it, so tests decide how fast time passes:
//   Real     - wall time (the default for programs);
//   Virtual  - Sleep advances time at once and never blocks (single-threaded tests);
//   Scaled   - time runs `scale` times faster than the wall clock (threads, processes).
#pragma once

#include <cstdint>

namespace platform {

enum class ClockMode { Real, Virtual, Scaled };

struct ClockStats {
  uint64_t sleeps;    // number of Sleep calls
  uint64_t sleptMs;   // milliseconds asked for by those calls
};

void ClockSetMode(ClockMode mode, double scale = 1.0);
ClockMode ClockGetMode();
// Milliseconds on the platform clock since an arbitrary start.
uint64_t ClockNowMs();
// Blocks for `ms` of platform time (or advances virtual time).
void ClockSleep(uint32_t ms);
// Moves virtual time forward without counting a sleep.
void ClockAdvance(uint64_t ms);
// Converts a platform-time span into a wall-time span for real waits.
uint64_t ClockToWallMs(uint64_t ms);
ClockStats ClockGetStats();
void ClockResetStats();
// Local time at the platform clock's "now"; a test may pin the wall date.
void ClockSetEpoch(int64_t unixMs);

}  // namespace platform
