// The registry's job-data object and the printer-data store of values.
#include "print_monitor.h"

namespace vorenlm {

// This returns null, so in this registry FeedJobData gets no job object and returns null, and
// ResetJobData returns FALSE.
CData *CPrintMonitorZRQ::CreateJobData() { return nullptr; }

BOOL CPrintMonitor::IsJobDataIdle() { return TRUE; }

BOOL CPrintMonitor::IsCopyStartPending() { return FALSE; }

CData *CPrintMonitor::FeedJobData(const BYTE *buffer, DWORD size) {
  CData *job = GetData(VALUE_ID_JOB_DATA);
  // The job object is returned only when its Parse accepted the buffer.
  if (job == nullptr || !job->Parse(buffer, size)) return nullptr;
  return job;
}

BOOL CPrintMonitor::ResetJobData(HANDLE) {
  CData *job = GetData(VALUE_ID_JOB_DATA);
  return job != nullptr && job->SetRequest(nullptr);
}

BOOL CPrintMonitor::SaveValueAsPrinterData(HANDLE, DWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace vorenlm
