// What /proc tells of another process: its resident memory, its CPU time and its open
// descriptors, for the tests and benchmarks that watch the service as a process.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace cardtest {

inline std::string ProcFile(pid_t pid, const char *name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A line of /proc/<pid>/status such as "VmRSS" or "VmHWM", in KiB; -1 when it is not there.
inline long StatusKiB(pid_t pid, const std::string &field) {
  const std::string status = ProcFile(pid, "status");
  const std::string key = "\n" + field + ":";
  const size_t at = status.find(key);
  return at == std::string::npos ? -1 : strtol(status.c_str() + at + key.size(), nullptr, 10);
}

// User and system time of all its threads, in clock ticks; -1 when it cannot be read.
inline long CpuTicks(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  // The name may hold blanks; after it come the state (field 3) ... utime and stime (14, 15).
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  long utime = -1, stime = -1;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = atol(field.c_str());
    if (n == 15) stime = atol(field.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

inline int OpenDescriptors(pid_t pid) {
  DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') n++;
  closedir(dir);
  return n;
}

}  // namespace cardtest
