// The status monitor's view of a printer's queue: the live jobs of the client
// machine that started it, and the cancel of the job it was started for.
//
// This is the monitor's own class of that name, with 8-bit text.
#pragma once

#include <afx.h>

#include <vector>

#include "printer.h"

// The monitor's classes keep their names beside the class library's in a namespace
// of their own, so both may end up in one link.
inline namespace statusmon {

class CPrintJob : public CPrinter {
 public:
  // The machine name comes from the job; a job the spooler does not know leaves the
  // monitor with no jobs at all (IsJobFound is FALSE).
  CPrintJob(LPCTSTR printerName, int jobId);
  ~CPrintJob() override;

  // The ids of the machine's jobs that are neither deleted nor being deleted, in
  // queue order; *printing (when given) tells whether one of them prints.
  virtual void GetJobs(std::vector<DWORD> &jobIds, BOOL *printing);
  // The job the monitor was started for while it is live, else the machine's first live
  // job; 0 when the machine has none.
  DWORD GetCurrentJob();
  // Cancels the current job.
  virtual void Cancel();
  // Cancels `target` while it is still one of the client's jobs (0: none).
  void CancelJob(DWORD target);

  const CStringA &GetMachineName() const { return m_strMachineName; }
  BOOL IsJobFound() const { return m_bFound; }

 protected:
  CStringA m_strMachineName;
  int m_jobId = 0;
  BOOL m_bFound = FALSE;
};

}  // namespace statusmon
