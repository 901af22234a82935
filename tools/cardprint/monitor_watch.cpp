/*
 * Follows a status monitor from outside its process, through a named pipe and a process
 * descriptor. Open makes a FIFO in the given directory and opens it non-blocking for reading. It
 * then exports the FIFO's path in CARD_MONITOR_TRACE, so that programs started afterwards write to
 * it. ReadUntil splits what arrives into kept lines, takes the process id and job from a "start"
 * line, and stops at the first line the caller's predicate accepts. Running and WaitExit use the
 * descriptor taken then, so they answer false until such a line came. The destructor closes both
 * descriptors and removes the pipe and the variable.
 */
#include "monitor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cardprint {
namespace {

constexpr char kTraceVariable[] = "CARD_MONITOR_TRACE";
// Bound on each single wait: 120000 ms, reported as "120 s".
constexpr int kSafetyMs = 120000;

// A number after `key` in the line, or -1.
long Field(const std::string &line, const char *key) {
  // Example: "start pid=4321 job=7" with key "pid=" gives 4321. No digits, a negative value or one
  // above 0x7FFFFFFF gives -1.
  const size_t at = line.find(key);
  if (at == std::string::npos) return -1;
  const char *digits = line.c_str() + at + strlen(key);
  char *end = nullptr;
  errno = 0;
  const long v = strtol(digits, &end, 10);
  return errno || end == digits || v < 0 || v > 0x7FFFFFFF ? -1 : v;
}

}  // namespace

CMonitorWatch::~CMonitorWatch() {
  if (m_fd >= 0) close(m_fd);
  if (m_pidfd >= 0) close(m_pidfd);
  if (!m_path.empty()) {
    unlink(m_path.c_str());
    unsetenv(kTraceVariable);
  }
}

bool CMonitorWatch::Open(const std::string &directory, std::string &why) {
  m_path = directory + "/monitor.trace";
  // A leftover file of the same name would make mkfifo fail.
  unlink(m_path.c_str());
  if (mkfifo(m_path.c_str(), 0600) != 0) {
    why = "cannot make the status monitor's pipe " + m_path + ": " + strerror(errno);
    // An empty path keeps the destructor from unlinking someone else's file or unsetting the
    // variable.
    m_path.clear();
    return false;
  }
  // Open before the monitor does, so that its open for writing finds a reader.
  m_fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) {
    why = "cannot open the status monitor's pipe: " + std::string(strerror(errno));
    return false;
  }
  setenv(kTraceVariable, m_path.c_str(), 1);
  return true;
}

bool CMonitorWatch::ReadUntil(const std::function<bool(const std::string &)> &until, std::string &why) {
  for (;;) {
    size_t eol;
    while ((eol = m_pending.find('\n')) != std::string::npos) {
      const std::string line = m_pending.substr(0, eol);
      // The newline goes too; an unfinished last line stays in m_pending until its rest arrives.
      m_pending.erase(0, eol + 1);
      m_lines.push_back(line);
      if (seen) seen(line);
      if (line.rfind("start ", 0) == 0) {
        // A missing or bad field stores -1 in m_pid or m_job.
        m_pid = static_cast<pid_t>(Field(line, "pid="));
        m_job = static_cast<int>(Field(line, "job="));
        // Held from now on, the process is the one that wrote the line even after it ended.
        if (m_pid > 0 && m_pidfd < 0) m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
      }
      // Lines after the accepted one stay buffered for the next call.
      if (until(line)) return true;
    }
    pollfd p{m_fd, POLLIN, 0};
    const int ready = poll(&p, 1, kSafetyMs);
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the full safety time passed with no data.
    if (ready <= 0) {
      why = "the status monitor wrote nothing for " + std::to_string(kSafetyMs / 1000) + " s";
      return false;
    }
    char buffer[512];
    const ssize_t got = read(m_fd, buffer, sizeof buffer);
    if (got > 0) {
      m_pending.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      // The pipe reports its end only once a writer came and left.
      why = "the status monitor closed its pipe";
      return false;
    } else if (errno != EAGAIN && errno != EINTR) {
      why = "cannot read the status monitor's pipe: " + std::string(strerror(errno));
      return false;
    }
  }
}

bool CMonitorWatch::Running() const {
  if (m_pidfd < 0) return false;
  pollfd p{m_pidfd, POLLIN, 0};
  // A pidfd turns readable once its process ends, so a zero-timeout poll returning 0 means it
  // still runs; a poll error counts as ended.
  return poll(&p, 1, 0) == 0;
}

bool CMonitorWatch::WaitExit(std::string &why) {
  if (m_pidfd < 0) {
    why = "the status monitor's process is not known";
    return false;
  }
  pollfd p{m_pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kSafetyMs);
  } while (ready < 0 && errno == EINTR);
  // Zero is the timeout: the process still ran after 120 s.
  if (ready <= 0) {
    why = "the status monitor did not end";
    return false;
  }
  return true;
}

}  // namespace cardprint
