// Follows the status monitor that the driver starts with a document, from outside its
// process: the monitor writes what its job loop sees to a pipe (CARD_MONITOR_TRACE), read
// here line by line; its end is waited for on the process itself. Every wait is on an
// event; the time given is only a safety net against a program that never comes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace cardprint {

class CMonitorWatch {
 public:
  CMonitorWatch() = default;
  ~CMonitorWatch();
  CMonitorWatch(const CMonitorWatch &) = delete;
  CMonitorWatch &operator=(const CMonitorWatch &) = delete;

  // Makes the pipe in `directory` and names it to the programs this process starts from now.
  bool Open(const std::string &directory, std::string &why);
  // Reads lines until one satisfies `until` (true) or the monitor closes the pipe or the
  // safety net runs out (false). Every line read is kept and handed to `seen`.
  bool ReadUntil(const std::function<bool(const std::string &)> &until, std::string &why);
  // Waits for the monitor's process to end once its "end" line came.
  bool WaitExit(std::string &why);

  // Whether the monitor's process, known by its "start" line, still runs.
  bool Running() const;

  pid_t Pid() const { return m_pid; }
  int JobId() const { return m_job; }
  const std::vector<std::string> &Lines() const { return m_lines; }
  std::function<void(const std::string &)> seen;

 private:
  std::string m_path;
  int m_fd = -1, m_pidfd = -1;
  pid_t m_pid = -1;
  int m_job = 0;
  std::string m_pending;
  std::vector<std::string> m_lines;
};

}  // namespace cardprint
