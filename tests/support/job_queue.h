// A printer's queue as a client reads it (EnumJobsW level 1), copied out of the records.
// The queue may change between the call that asks for the size and the call that reads
// (a job comes, a status text grows): the read is asked again with the size the failed
// one returned, so a queue is never taken for empty because it changed.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace cardtest {

struct QUEUED_JOB {
  DWORD id = 0, status = 0;
  std::u16string text;  // the status text, empty when there is none
  std::u16string user, document;
};

// The jobs of `printer` from position `first` on, at most `count`. False, with the last
// error of EnumJobsW, only when the queue cannot be read.
inline bool ReadQueue(HANDLE printer, std::vector<QUEUED_JOB> &jobs, DWORD first = 0, DWORD count = 100) {
  jobs.clear();
  std::vector<BYTE> buffer;
  DWORD needed = 0, returned = 0;
  // A queue that changes at every look still settles: each try asks for what it last saw.
  for (int tries = 0; tries < 1000; ++tries) {
    if (EnumJobsW(printer, first, count, 1, buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()),
                  &needed, &returned)) {
      const auto *info = reinterpret_cast<const JOB_INFO_1W *>(buffer.data());
      for (DWORD i = 0; i < returned; ++i)
        jobs.push_back(QUEUED_JOB{info[i].JobId, info[i].Status, info[i].pStatus ? info[i].pStatus : u"",
                                  info[i].pUserName ? info[i].pUserName : u"",
                                  info[i].pDocument ? info[i].pDocument : u""});
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return false;
    buffer.assign(needed, 0);
  }
  return false;
}

// The same for a test that must read the queue: a queue that cannot be read fails the test
// (and reads as empty).
inline std::vector<QUEUED_JOB> QueueOf(HANDLE printer, DWORD first = 0, DWORD count = 100) {
  std::vector<QUEUED_JOB> jobs;
  if (!ReadQueue(printer, jobs, first, count)) ADD_FAILURE() << "the queue cannot be read: error " << GetLastError();
  return jobs;
}

}  // namespace cardtest
