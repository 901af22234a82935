// Kernel objects: what tests and the rest of the platform may ask beyond the Win32 calls.
//
// Waits and the clock. Every timed wait measures its timeout on the platform clock.
//   Real, Scaled: the wait blocks for the timeout's wall-time equivalent (timeout/scale).
//   Virtual: a wait that is not satisfied at once blocks only while some thread made by
//     CreateThread is still running (not itself inside a wait, not stopped by a suspension,
//     not ended). Once none is, the waiting thread with the earliest deadline advances
//     virtual time to its deadline and returns WAIT_TIMEOUT; the others look again.
//     A single-threaded test therefore never blocks: a 5000 ms wait that nobody can
//     satisfy moves the clock 5000 ms and times out. An INFINITE wait still blocks.
//     Threads the platform did not start (std::thread in a test) are invisible to this
//     rule; tests that use them should run on the Scaled clock.
//
// Suspension is cooperative: a suspended thread stops at its next wait (and at each
// Sleep, through ThreadSafePoint) and runs nothing until resumed. A thread that is
// suspended while blocked does not take the object it waited for until it is resumed.
#pragma once

#include <cstddef>

namespace platform {

// Stops the calling thread here while it is suspended. Sleep calls it before and after
// sleeping; long loops without waits may call it too.
void ThreadSafePoint();

// Open kernel-object handles of the process (a leak check for tests).
size_t KernelOpenHandleCount();

// Platform threads started and not yet ended.
size_t KernelLiveThreadCount();

}  // namespace platform
