// Named kernel objects shared with another process: an uncontended mutex acquire and
// release, and an event round trip (set one event, the other process sets the answer).
// A forked child keeps the names open, so the objects live in their shared records.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <string>

namespace {

std::u16string Name(const char *what) {
  std::string s = std::string("card-bench-") + what + "-" + std::to_string(getpid());
  return std::u16string(s.begin(), s.end());
}

void EndChild(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

void BM_LocalMutexAcquireRelease(benchmark::State &state) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  for (auto _ : state) {
    WaitForSingleObject(m, INFINITE);
    ReleaseMutex(m);
  }
  CloseHandle(m);
}
BENCHMARK(BM_LocalMutexAcquireRelease);

void BM_SharedMutexAcquireRelease(benchmark::State &state) {
  HANDLE m = CreateMutexW(nullptr, FALSE, Name("mutex").c_str());
  pid_t child = fork();
  if (child == 0) {
    pause();  // holds the name until killed
    _exit(0);
  }
  for (auto _ : state) {
    WaitForSingleObject(m, INFINITE);
    ReleaseMutex(m);
  }
  EndChild(child);
  CloseHandle(m);
}
BENCHMARK(BM_SharedMutexAcquireRelease);

void BM_SharedEventRoundTrip(benchmark::State &state) {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, Name("ping").c_str());
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, Name("pong").c_str());
  pid_t child = fork();
  if (child == 0) {
    for (;;) {
      WaitForSingleObject(ping, INFINITE);
      SetEvent(pong);
    }
  }
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  EndChild(child);
  CloseHandle(ping);
  CloseHandle(pong);
}
BENCHMARK(BM_SharedEventRoundTrip)->UseRealTime();

}  // namespace
