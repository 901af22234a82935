// The one clock of the process. Sleep, GetTickCount, GetLocalTime and every
// wait timeout read it, so tests decide how fast time passes:
//   Real     - wall time (the default for programs);
//   Virtual  - Sleep advances time at once and never blocks (single-threaded tests);
//   Scaled   - time runs `scale` times faster than the wall clock (threads, processes).
//
// Sharing. A test process may share its clock with the programs it starts: after
// ClockShare every process started (they inherit $CARD_CLOCK) reads and changes one
// clock, kept in an owner-only file of the kernel session directory. Mode, epoch,
// virtual time, Sleep and the virtual-time advance of a timed-out wait act on it in
// every process. The Sleep statistics stay each process's own.
//
// Virtual waits across processes. A wait keeps the rule of one process (platform/kernel.h):
// when no other thread of its process can run, it moves virtual time to its deadline and
// times out. One case differs: while the clock is shared and another process has one of
// the wait's named objects open, that process may still satisfy the wait, so the wait
// never moves time itself. It returns when it is satisfied, or times out once the shared
// time has reached its deadline, moved there by the others' Sleeps, timeouts and
// ClockAdvance. Processes that work together in virtual time therefore wait on each
// other's events, and a timeout there means "this much of the others' time".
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

// Moves this process's clock into a shared one and names it in $CARD_CLOCK for the
// processes started afterwards (no change when the clock is shared already). When the
// session directory cannot be used the clock stays private.
void ClockShare();
// Back to a private clock that starts where the shared one stood; unsets $CARD_CLOCK
// (the shared clock's file goes when the process that made it unshares).
void ClockUnshare();
// Whether this process's clock is a shared one. A $CARD_CLOCK naming anything but a
// clock file of this user that nobody else may read leaves the clock private.
bool ClockIsShared();

}  // namespace platform
