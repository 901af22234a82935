// Test control of process starts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

struct PROCESS_START {
  std::u16string application;  // the program file as the caller named it
  std::u16string commandLine;  // the command line as the caller passed it
  bool shell = false;          // started through ShellExecuteEx
};

// Forgets the record, runs programs for real again and drops a pending failure.
void ProcessTestReset();
// While set, starts are recorded and succeed without running anything; their
// handles show a process that ended with code 0.
void ProcessSetRecordOnly(bool recordOnly);
// The next CreateProcess (or ShellExecuteEx) fails with `error` before looking at
// the program.
void ProcessFailNextCreate(DWORD error);
std::vector<PROCESS_START> ProcessStarts();

}  // namespace platform
