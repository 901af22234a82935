// What the monitor's job loop saw, one line a change, for whoever watches the program
// from outside (the card-printing command, the process tests): the file CARD_MONITOR_TRACE
// names (a regular file or a pipe), appended to; nothing without it.
//   start pid=<pid> job=<id> found=<0|1>
//   jobs=<id>[,<id>...] printing=<0|1>     (jobs= when the client has none left)
//   end
#pragma once

#include <windows.h>

#include <vector>

namespace statusmon_trace {

void Start(int jobId, BOOL found);
// A line when the jobs or their printing differ from the last line written.
void Jobs(const std::vector<DWORD> &jobIds, BOOL printing);
void End();

}  // namespace statusmon_trace
