/*
 * Writes the job loop's trace lines to the file named by CARD_MONITOR_TRACE. The file is opened on
 * the first line and its descriptor is kept in one process-wide static. End closes it, and any
 * line after that is dropped.
 */
#include "mon_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace statusmon_trace {
namespace {

constexpr char kTraceVariable[] = "CARD_MONITOR_TRACE";

struct TRACE {
  int fd = -1;
  bool opened = false;
  std::string last;
};

TRACE &Trace() {
  static TRACE trace;
  return trace;
}

// One write a line, so that a reader of a pipe gets whole lines.
void Line(const std::string &text) {
  TRACE &t = Trace();
  // The variable is read only once. An unset or empty name, or a failed open, leaves fd at -1, and
  // every later line is dropped.
  if (!t.opened) {
    t.opened = true;
    const char *path = getenv(kTraceVariable);
    if (path && *path) t.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if (t.fd < 0) return;
  const std::string line = text + "\n";
  ssize_t ignored = write(t.fd, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void Start(int jobId, BOOL found) {
  Line("start pid=" + std::to_string(getpid()) + " job=" + std::to_string(jobId) + " found=" + (found ? "1" : "0"));
}

void Jobs(const std::vector<DWORD> &jobIds, BOOL printing) {
  std::string text = "jobs=";
  for (size_t i = 0; i < jobIds.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(jobIds[i]);
  }
  text += printing ? " printing=1" : " printing=0";
  // A jobs line equal to the previous jobs line is skipped; start and end lines do not reset this
  // comparison.
  if (text == Trace().last) return;
  Trace().last = text;
  Line(text);
}

void End() {
  Line("end");
  TRACE &t = Trace();
  if (t.fd >= 0) close(t.fd);
  t.fd = -1;
}

}  // namespace statusmon_trace
