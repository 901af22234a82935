/*
 * Lists the jobs one client machine has in a printer's queue and waits for changes to that queue.
 * GetJobs opens the printer with use access, enumerates JOB_INFO_1 records into the CPrinter
 * buffer and filters them by m_machineName. CPrinterNotify holds a printer handle and a change
 * handle from BeginNotification until EndNotification. ContinueChangeNotification reads a
 * signalled change, and WaitForJobChange runs the whole cycle once for job deletions.
 */
#include "print_job.h"

#include "app.h"

#include <new>

namespace {

// A queue that grows between the size query and the enumeration is enumerated again.
constexpr int kEnumerationTries = 3;

}  // namespace

CPrintJob::CPrintJob(LPCTSTR printerName) : CPrinter(printerName) {}

CPrintJob::~CPrintJob() = default;

void CPrintJob::GetJobs(std::vector<DWORD> &jobIds, BOOL *first) {
  jobIds.clear();
  if (first) *first = FALSE;
  HANDLE printer;
  if (!Open(&printer, FALSE)) return;
  DWORD returned = 0;
  bool listed = false;
  for (int tries = 0; tries < kEnumerationTries && !listed; tries++) {
    DWORD needed = 0;
    returned = 0;
    // Asks for every job at level 1 with no buffer; success here means there is nothing to list.
    if (EnumJobs(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &returned)) {
      listed = true;  // an empty queue
      returned = 0;
      break;
    }
    // Any other error, a zero size or a failed allocation stops with an empty list.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0 || !SizeBuffer(needed)) break;
    listed = EnumJobs(printer, 0, 0xFFFFFFFF, 1, m_buffer.data(), needed, &needed, &returned);
    // Only "buffer too small" on the filled call, a queue that grew, leads to another round, at
    // most three in all.
    if (!listed && GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
  }
  if (listed && returned > 0) {
    const JOB_INFO_1 *jobs = reinterpret_cast<const JOB_INFO_1 *>(m_buffer.data());
    try {
      // The first machine name found becomes the filter for this and every later call.
      if (m_machineName.empty() && jobs[returned - 1].pMachineName) m_machineName = jobs[returned - 1].pMachineName;
      for (DWORD i = 0; i < returned; i++) {
        // Jobs without a machine name never match.
        if (!jobs[i].pMachineName || m_machineName != jobs[i].pMachineName) continue;
        jobIds.push_back(jobs[i].JobId);
        if (jobs[i].Position == 1 && first) *first = TRUE;
      }
    } catch (const std::bad_alloc &) {
      // An allocation failure leaves an empty list, never a partial one.
      jobIds.clear();
    }
  }
  ClosePrinter(printer);
}

CPrinterNotify::CPrinterNotify(LPCTSTR printerName) : CPrinter(printerName) {}

CPrinterNotify::~CPrinterNotify() { EndNotification(); }

HANDLE CPrinterNotify::BeginNotification(DWORD changeFlags, DWORD options, PPRINTER_NOTIFY_OPTIONS notifyOptions) {
  // One notification at a time: a second begin would lose the first one's handles.
  EndNotification();
  HANDLE printer;
  if (!Open(&printer, FALSE)) return INVALID_HANDLE_VALUE;
  m_printer = printer;
  HANDLE change = FindFirstPrinterChangeNotification(m_printer, changeFlags, options, notifyOptions);
  // Both failure values are checked; the printer is closed so nothing stays held.
  if (change == INVALID_HANDLE_VALUE || change == nullptr) {
    FormatLastError(_T("CPrinterNotify"), _T("BeginNotification()"), _T("FindFirstPrinterChangeNotification"));
    ClosePrinter(m_printer);
    m_printer = INVALID_HANDLE_VALUE;
    return INVALID_HANDLE_VALUE;
  }
  m_change = change;
  return change;
}

BOOL CPrinterNotify::ContinueChangeNotification(DWORD *change, PPRINTER_NOTIFY_OPTIONS notifyOptions,
                                                PPRINTER_NOTIFY_INFO *info) {
  // Without a change handle from BeginNotification this fails and formats the last error.
  if (m_change != INVALID_HANDLE_VALUE &&
      FindNextPrinterChangeNotification(m_change, change, notifyOptions, reinterpret_cast<LPVOID *>(info)))
    return TRUE;
  FormatLastError(_T("CPrinterNotify"), _T("ContinueChangeNotification"), _T("FindNextPrinterChangeNotification"));
  return FALSE;
}

BOOL CPrinterNotify::EndNotification() {
  BOOL ok = TRUE;
  if (m_change != INVALID_HANDLE_VALUE) {
    // Each handle is closed and reset on its own; any failed close makes the result FALSE.
    if (!FindClosePrinterChangeNotification(m_change)) ok = FALSE;
    m_change = INVALID_HANDLE_VALUE;
  }
  if (m_printer != INVALID_HANDLE_VALUE) {
    if (!ClosePrinter(m_printer)) ok = FALSE;
    m_printer = INVALID_HANDLE_VALUE;
  }
  return ok;
}

BOOL CPrinterNotify::WaitForJobChange(DWORD milliseconds) {
  if (BeginNotification(PRINTER_CHANGE_DELETE_JOB, 0, nullptr) == INVALID_HANDLE_VALUE) return FALSE;
  // A timeout or failed wait gives FALSE; the notification is ended either way.
  DWORD result = WaitForSingleObject(m_change, milliseconds);
  EndNotification();
  return result == WAIT_OBJECT_0;
}
