// The status monitor's view of a printer's queue: the live jobs of the client
// machine that started it, and the cancel of the first of them.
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
  // The machine name comes from the job when the spooler knows it.
  CPrintJob(LPCTSTR printerName, int jobId);
  ~CPrintJob() override;

  // The ids of the machine's jobs that are neither deleted nor being deleted, in
  // queue order; *printing (when given) tells whether one of them prints.
  virtual void GetJobs(std::vector<DWORD> &jobIds, BOOL *printing);
  // Cancels the machine's first live job.
  virtual void Cancel();

  const CStringA &GetMachineName() const { return m_strMachineName; }

 protected:
  CStringA m_strMachineName;
};

}  // namespace statusmon
