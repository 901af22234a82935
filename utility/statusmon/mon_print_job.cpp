#include "mon_print_job.h"

#include <winspool.h>

#include <cstring>
#include <new>

namespace {

constexpr DWORD kJobBufferSize = 1024;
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

CPrintJob::CPrintJob(LPCTSTR printerName, int jobId) : CPrinter(printerName) {
  if (jobId == 0) return;
  HANDLE printer = nullptr;
  if (!OpenForUse(GetPrinterName(), &printer)) return;
  // The job record's texts follow it in the same buffer.
  alignas(JOB_INFO_1W) BYTE buffer[kJobBufferSize];
  DWORD needed = 0;
  if (GetJobW(printer, static_cast<DWORD>(jobId), 1, buffer, sizeof(buffer), &needed)) {
    const JOB_INFO_1W *job = reinterpret_cast<const JOB_INFO_1W *>(buffer);
    m_strMachineName = Narrow(job->pMachineName);
  }
  ClosePrinter(printer);
}

CPrintJob::~CPrintJob() = default;

void CPrintJob::GetJobs(std::vector<DWORD> &jobIds, BOOL *printing) {
  jobIds.clear();
  if (printing) *printing = FALSE;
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
  if (m_strMachineName.IsEmpty() && jobs[returned - 1].pMachineName)
    m_strMachineName = jobs[returned - 1].pMachineName;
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

void CPrintJob::Cancel() {
  std::vector<DWORD> ids;
  GetJobs(ids, nullptr);
  if (ids.empty()) return;
  HANDLE printer = nullptr;
  if (!OpenForUse(GetPrinterName(), &printer)) return;
  SetJobW(printer, ids[0], 0, nullptr, JOB_CONTROL_DELETE);
  ClosePrinter(printer);
}
