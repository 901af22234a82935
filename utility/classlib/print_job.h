// The jobs one client machine has in a printer's queue, and a wake-up when the
// printer's queue changes.
#pragma once

#include <vector>

#include "printer.h"

class CPrintJob : public CPrinter {
 public:
  explicit CPrintJob(LPCTSTR printerName);
  ~CPrintJob() override;

  // The ids of the client machine's jobs in queue order; *first becomes TRUE when one
  // of them is at position 1. Without a machine name yet, the machine of the last job
  // in the queue is taken and kept.
  void GetJobs(std::vector<DWORD> &jobIds, BOOL *first);

  const TSTRING &GetMachineName() const { return m_machineName; }

 protected:
  TSTRING m_machineName;
};

class CPrinterNotify : public CPrinter {
 public:
  explicit CPrinterNotify(LPCTSTR printerName);
  // Ends a notification its user left open.
  ~CPrinterNotify() override;

  HANDLE BeginNotification(DWORD changeFlags, DWORD options, PPRINTER_NOTIFY_OPTIONS notifyOptions);
  BOOL ContinueChangeNotification(DWORD *change, PPRINTER_NOTIFY_OPTIONS notifyOptions, PPRINTER_NOTIFY_INFO *info);
  BOOL EndNotification();
  // TRUE when a job left the printer's queue within the time.
  BOOL WaitForJobChange(DWORD milliseconds);

  HANDLE GetChangeHandle() const { return m_change; }

 protected:
  HANDLE m_printer = INVALID_HANDLE_VALUE;
  HANDLE m_change = INVALID_HANDLE_VALUE;
};
