/*
 * Keeps the platform clock behind Sleep, GetTickCount(64), GetLocalTime and GetSystemTime, in one
 * of three modes: Real reports elapsed monotonic time, Scaled multiplies it by a factor, and
 * Virtual holds a counter that only sleeps and ClockAdvance move. The state lives in a never-freed
 * per-process ClockState until ClockShare copies it into a file mapping and names that file in
 * $CARD_CLOCK, so processes started with that variable map the same clock on their first call.
 * Every accessor goes through WithClock, which joins once, then takes the process mutex and, when
 * mapped, the robust shared mutex in that order. ClockUnshare copies the shared data back before
 * unmapping, so the clock continues without a jump.
 */
#include <windows.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/kernel.h"
#include "session.h"

namespace platform {
namespace {

// What the clock is; one copy per process, or one in a shared mapping.
struct ClockData {
  // Kept as a fixed-size int32_t so the layout is the same inside the shared mapping; ModeOf casts
  // it back.
  int32_t mode = static_cast<int32_t>(ClockMode::Real);
  // Used only in Scaled mode; ClockSetMode never stores a value of zero or below.
  double scale = 1.0;
  // Platform time at the last mode change, and the monotonic wall time (ns) it was taken
  // at; CLOCK_MONOTONIC is one clock for every process of the host.
  uint64_t baseMs = 0;
  int64_t baseWallNs = 0;
  // Virtual mode's current time; only sleeps and ClockAdvance move it.
  uint64_t virtualMs = 0;
  int64_t epochUnixMs = -1;  // -1: derive local time from the system clock
  // Platform time at which epochUnixMs was set. Local time then runs at the platform clock's pace:
  // epoch 1 000 000 set at platform 5 000 and read at platform 7 500 gives 1 002 500.
  int64_t epochAtMs = 0;
};

// Magic, version and size together mark a file as a shared clock of this exact layout; MapShared
// refuses any mismatch.
constexpr uint64_t kClockMagic = 0x314b4c4344524143ull;  // "CARDCLK1"
constexpr uint32_t kClockVersion = 1;
constexpr const char *kClockVariable = "CARD_CLOCK";

// The file behind a shared clock. The lock is robust: a process that dies holding it
// leaves the state as it was between two whole updates.
struct SharedClock {
  uint64_t magic;
  uint32_t version;
  uint32_t size;
  pthread_mutex_t lock;
  ClockData data;
};

// Monotonic nanoseconds, unaffected by changes to the system time.
int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The per-process clock; `data` is used only while `shared` is null, and the sleep counters stay
// process-local even when the clock is shared.
struct ClockState {
  std::mutex lock;  // also guards `shared`
  ClockData data;
  SharedClock *shared = nullptr;
  std::string path;      // the shared clock's file, when this process made it
  std::once_flag joined;
  std::atomic<uint64_t> sleeps{0};
  std::atomic<uint64_t> sleptMs{0};
};

// Setting baseWallNs at first use makes a Real clock read 0 then: 1.5 s later ClockNowMs returns
// 1500.
ClockState &State() {
  static ClockState *state = [] {
    auto *s = new ClockState;  // never destroyed: threads may read the clock at exit
    s->data.baseWallNs = WallNs();
    return s;
  }();
  return *state;
}

void LockShared(SharedClock *c) {
  // EOWNERDEAD means the lock was taken from a dead owner; marking it consistent keeps it usable,
  // otherwise unlocking would leave it permanently unrecoverable.
  if (pthread_mutex_lock(&c->lock) == EOWNERDEAD) pthread_mutex_consistent(&c->lock);
}

// Maps the clock named by $CARD_CLOCK; null for anything but a clock file of ours.
SharedClock *MapShared(const char *path) {
  // Only an absolute path is accepted; an unset, empty or relative value leaves the process on its
  // private clock.
  if (path == nullptr || path[0] != '/') return nullptr;
  int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  void *p = MAP_FAILED;
  // Mapped only if KernelFileIsPrivate accepts the descriptor for this size; otherwise p stays
  // MAP_FAILED and null is returned.
  if (KernelFileIsPrivate(fd, sizeof(SharedClock)))
    p = mmap(nullptr, sizeof(SharedClock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto *c = static_cast<SharedClock *>(p);
  if (c->magic != kClockMagic || c->version != kClockVersion || c->size != sizeof(SharedClock)) {
    munmap(p, sizeof(SharedClock));
    return nullptr;
  }
  return c;
}

void JoinOnce(ClockState &s) {
  // The environment is read once, on the first clock use of the process. Mapping runs outside the
  // mutex, which is taken only to publish the result.
  std::call_once(s.joined, [&s] {
    SharedClock *c = MapShared(getenv(kClockVariable));
    std::lock_guard<std::mutex> g(s.lock);
    s.shared = c;
  });
}

// Runs `f` on the clock's data under its lock(s).
template <typename F>
auto WithClock(F f) {
  ClockState &s = State();
  JoinOnce(s);
  std::lock_guard<std::mutex> g(s.lock);
  // Lock order is always the process mutex, then the shared mutex; ClockShare and ClockUnshare
  // follow the same order.
  if (s.shared == nullptr) return f(s.data);
  LockShared(s.shared);
  // Releases the shared mutex when f returns or throws, before the process mutex guard is
  // destroyed.
  struct Unlock {
    SharedClock *c;
    ~Unlock() { pthread_mutex_unlock(&c->lock); }
  } unlock{s.shared};
  return f(s.shared->data);
}

ClockMode ModeOf(const ClockData &d) { return static_cast<ClockMode>(d.mode); }

// Real: baseMs plus whole milliseconds since baseWallNs; Scaled multiplies that span first, so
// baseMs 1000 with 2000 ms elapsed at scale 0.5 reads 2000. A negative span counts as 0 and
// fractions are dropped.
uint64_t NowOf(const ClockData &d) {
  if (ModeOf(d) == ClockMode::Virtual) return d.virtualMs;
  double ms = static_cast<double>(WallNs() - d.baseWallNs) / 1e6;
  if (ms < 0) ms = 0;
  if (ModeOf(d) == ClockMode::Scaled) ms *= d.scale;
  return d.baseMs + static_cast<uint64_t>(ms);
}

// Real time a wait of `ms` platform milliseconds takes: none in Virtual mode, rounded up in Scaled
// mode, so 10 ms at scale 3 gives 4 ms.
uint64_t ToWallOf(const ClockData &d, uint64_t ms) {
  if (ModeOf(d) == ClockMode::Virtual) return 0;
  if (ModeOf(d) == ClockMode::Scaled) return static_cast<uint64_t>(std::ceil(static_cast<double>(ms) / d.scale));
  return ms;
}

}  // namespace

void ClockSetMode(ClockMode mode, double scale) {
  WithClock([&](ClockData &d) {
    // Reads the time under the old mode before rebasing, so the reading continues without a jump;
    // baseMs and virtualMs both take it so any new mode starts there.
    uint64_t now = NowOf(d);
    d.mode = static_cast<int32_t>(mode);
    d.scale = scale > 0 ? scale : 1.0;
    d.baseMs = now;
    d.virtualMs = now;
    d.baseWallNs = WallNs();
  });
}

ClockMode ClockGetMode() {
  return WithClock([](ClockData &d) { return ModeOf(d); });
}

uint64_t ClockNowMs() {
  return WithClock([](ClockData &d) { return NowOf(d); });
}

uint64_t ClockToWallMs(uint64_t ms) {
  return WithClock([ms](ClockData &d) { return ToWallOf(d, ms); });
}

// Virtual mode moves its counter; Real and Scaled modes shift the base, so later readings jump
// forward by `ms`.
void ClockAdvance(uint64_t ms) {
  WithClock([ms](ClockData &d) {
    if (ModeOf(d) == ClockMode::Virtual) d.virtualMs += ms;
    else d.baseMs += ms;
  });
}

void ClockSleep(uint32_t ms) {
  // A suspended thread stops here, before and after its sleep.
  ThreadSafePoint();
  ClockState &s = State();
  // Counted in every mode, with the requested rather than the actual wall time.
  s.sleeps++;
  s.sleptMs += ms;
  uint64_t wall = WithClock([ms](ClockData &d) {
    // A virtual sleep advances the clock itself, under the lock, and then only yields.
    if (ModeOf(d) == ClockMode::Virtual) d.virtualMs += ms;
    return ToWallOf(d, ms);
  });
  if (wall > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wall));
  else std::this_thread::yield();
  ThreadSafePoint();
}

ClockStats ClockGetStats() {
  ClockState &s = State();
  // The two loads are separate, so a sleep running alongside may appear in one count and not the
  // other.
  return ClockStats{s.sleeps.load(), s.sleptMs.load()};
}

void ClockResetStats() {
  ClockState &s = State();
  s.sleeps = 0;
  s.sleptMs = 0;
}

void ClockSetEpoch(int64_t unixMs) {
  WithClock([unixMs](ClockData &d) {
    // Any negative value returns local time to the system clock.
    d.epochUnixMs = unixMs;
    d.epochAtMs = static_cast<int64_t>(NowOf(d));
  });
}

void ClockShare() {
  ClockState &s = State();
  JoinOnce(s);
  std::lock_guard<std::mutex> g(s.lock);
  // Joining first means a clock named by an inherited $CARD_CLOCK also counts as shared.
  if (s.shared != nullptr) return;  // shared already: $CARD_CLOCK names it
  std::string dir = KernelSessionDirectory(true);
  // With no session directory the clock silently stays private.
  if (dir.empty()) return;
  static std::atomic<unsigned> serial{0};
  // The pid and a per-process serial keep repeated share and unshare calls from reusing a name;
  // O_EXCL refuses a file that already exists.
  std::string path = dir + "/clock-" + std::to_string(static_cast<long>(getpid())) + "-" +
                     std::to_string(serial.fetch_add(1));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  void *p = MAP_FAILED;
  // The grown file reads as zeros, so its magic stays invalid until the last header write.
  if (ftruncate(fd, sizeof(SharedClock)) == 0)
    p = mmap(nullptr, sizeof(SharedClock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    // A file that could not be mapped is removed, not left behind.
    unlink(path.c_str());
    return;
  }
  auto *c = static_cast<SharedClock *>(p);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&c->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  // Starts from the private data so every reading continues from the same value.
  c->data = s.data;
  c->version = kClockVersion;
  c->size = sizeof(SharedClock);
  c->magic = kClockMagic;  // last: a half-made file is refused
  setenv(kClockVariable, path.c_str(), 1);
  s.shared = c;
  // Only the creating process records the path, so only it unlinks the file; a joiner's path stays
  // empty.
  s.path = path;
}

void ClockUnshare() {
  ClockState &s = State();
  JoinOnce(s);
  std::lock_guard<std::mutex> g(s.lock);
  // Cleared even when not shared, so processes started afterwards use private clocks.
  unsetenv(kClockVariable);
  if (s.shared == nullptr) return;
  LockShared(s.shared);
  // Copied under the shared lock so the private clock continues from the shared state.
  s.data = s.shared->data;
  pthread_mutex_unlock(&s.shared->lock);
  munmap(s.shared, sizeof(SharedClock));
  s.shared = nullptr;
  if (!s.path.empty()) {
    unlink(s.path.c_str());
    rmdir(s.path.substr(0, s.path.rfind('/')).c_str());  // only once nothing else is there
  }
  s.path.clear();
}

bool ClockIsShared() {
  ClockState &s = State();
  JoinOnce(s);
  std::lock_guard<std::mutex> g(s.lock);
  return s.shared != nullptr;
}

namespace {

void FillSystemTime(LPSYSTEMTIME st, bool local) {
  int64_t unixMs = WithClock([](ClockData &d) -> int64_t {
    // Adds platform time elapsed since the epoch was set; in Virtual mode local time only moves
    // when the virtual clock does.
    if (d.epochUnixMs >= 0) return d.epochUnixMs + (static_cast<int64_t>(NowOf(d)) - d.epochAtMs);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  });
  // unixMs 61 250 gives secs 61 and wMilliseconds 250.
  time_t secs = static_cast<time_t>(unixMs / 1000);
  struct tm tmv {};
  if (local) localtime_r(&secs, &tmv);
  else gmtime_r(&secs, &tmv);
  // struct tm counts years from 1900 and months from 0; tm_wday and wDayOfWeek both count from 0.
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

// Routed through the platform clock so scaled and virtual modes also govern Win32 sleeps.
void WINAPI Sleep(DWORD dwMilliseconds) { platform::ClockSleep(dwMilliseconds); }
// Truncated to 32 bits, so the value wraps after 2^32 ms.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(platform::ClockNowMs()); }
ULONGLONG WINAPI GetTickCount64(void) { return platform::ClockNowMs(); }
// A null pointer is ignored.
void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (st) platform::FillSystemTime(st, true);
}
void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  if (st) platform::FillSystemTime(st, false);
}
