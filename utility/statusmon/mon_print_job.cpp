#include "mon_print_job.h"

#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A job record with its texts is never larger than this.
constexpr DWORD kJobRecordLimit = 1u << 20;
// A queue that grows between the size query and the read is read again.
constexpr int kEnumAttempts = 3;

BOOL OpenForUse(LPCTSTR name, HANDLE *printer) {
  PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
  *printer = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(name), printer, &defaults)) {
    *printer = nullptr;
    return FALSE;
  }
  return TRUE;
}

// The spooler's machine names are compared as the 8-bit text of the ANSI code page.
CStringA Narrow(const WCHAR *text) {
  if (!text) return CStringA();
  return CStringA(text);
}

}  // namespace

CPrintJob::CPrintJob(LPCTSTR printerName, int jobId) : CPrinter(printerName), m_jobId(jobId) {
  if (jobId <= 0) return;
  HANDLE printer = nullptr;
  if (!OpenForUse(GetPrinterName(), &printer)) return;
  // The record's texts follow it: the buffer is as large as the spooler asks (a long
  // document name must not make the job unreadable).
  DWORD needed = 0;
  GetJobW(printer, static_cast<DWORD>(jobId), 1, nullptr, 0, &needed);
  if (needed >= sizeof(JOB_INFO_1W) && needed <= kJobRecordLimit) {
    try {
      std::vector<JOB_INFO_1W> buffer((needed + sizeof(JOB_INFO_1W) - 1) / sizeof(JOB_INFO_1W));
      if (GetJobW(printer, static_cast<DWORD>(jobId), 1, reinterpret_cast<BYTE *>(buffer.data()),
                  static_cast<DWORD>(buffer.size() * sizeof(JOB_INFO_1W)), &needed)) {
        m_strMachineName = Narrow(buffer[0].pMachineName);
        m_bFound = TRUE;
      }
    } catch (const std::bad_alloc &) {
    }
  }
  ClosePrinter(printer);
}

CPrintJob::~CPrintJob() = default;

void CPrintJob::GetJobs(std::vector<DWORD> &jobIds, BOOL *printing) {
  jobIds.clear();
  if (printing) *printing = FALSE;
  // A job that could not be read gives no machine: another machine's jobs are never taken.
  if (!m_bFound) return;
  HANDLE printer = nullptr;
  if (!OpenForUse(GetPrinterName(), &printer)) return;
  std::vector<BYTE> buffer;
  DWORD returned = 0;
  bool read = false;
  for (int attempt = 0; attempt < kEnumAttempts && !read; ++attempt) {
    DWORD needed = 0;
    returned = 0;
    if (EnumJobsA(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &returned)) {
      read = true;  // an empty queue
      returned = 0;
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) break;
    try {
      buffer.assign(needed, 0);
    } catch (const std::bad_alloc &) {
      break;
    }
    if (EnumJobsA(printer, 0, 0xFFFFFFFF, 1, buffer.data(), needed, &needed, &returned)) {
      read = true;
    } else if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      break;
    }
  }
  ClosePrinter(printer);
  if (!read || returned == 0) return;
  if (static_cast<size_t>(returned) > buffer.size() / sizeof(JOB_INFO_1A)) return;
  const JOB_INFO_1A *jobs = reinterpret_cast<const JOB_INFO_1A *>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    const JOB_INFO_1A &job = jobs[i];
    const char *machine = job.pMachineName ? job.pMachineName : "";
    if (std::strcmp(machine, m_strMachineName.GetString()) != 0) continue;
    if (job.Status & (JOB_STATUS_DELETED | JOB_STATUS_DELETING)) continue;
    try {
      jobIds.push_back(job.JobId);
    } catch (const std::bad_alloc &) {
      return;
    }
    if ((job.Status & JOB_STATUS_PRINTING) && printing) *printing = TRUE;
  }
}

DWORD CPrintJob::GetCurrentJob() {
  // The job the monitor was started for while it is live; after it, the machine's next job
  // (the one the monitor now follows). Never another machine's.
  std::vector<DWORD> ids;
  GetJobs(ids, nullptr);
  if (ids.empty()) return 0;
  DWORD current = ids[0];
  for (DWORD id : ids)
    if (id == static_cast<DWORD>(m_jobId)) current = id;
  return current;
}

void CPrintJob::Cancel() { CancelJob(GetCurrentJob()); }

void CPrintJob::CancelJob(DWORD target) {
  if (target == 0) return;
  std::vector<DWORD> ids;
  GetJobs(ids, nullptr);
  if (std::find(ids.begin(), ids.end(), target) == ids.end()) return;
  HANDLE printer = nullptr;
  if (!OpenForUse(GetPrinterName(), &printer)) return;
  SetJobW(printer, target, 0, nullptr, JOB_CONTROL_DELETE);
  ClosePrinter(printer);
}
