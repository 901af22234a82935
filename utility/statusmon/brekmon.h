// The status monitor application: it follows the jobs that one client machine
// has in a printer's queue and shows the printer's errors while they print.
#pragma once

#include "app.h"

class CBrekMonDlg;
class CPrinterInfo;

// Between two polls of the job loop.
#define MONITOR_POLL_MS 2000

class CBrekMonApp : public CBrekUtilApp {
 public:
  CBrekMonApp();
  ~CBrekMonApp() override;

  // Runs the whole program and returns FALSE, so no message loop follows.
  BOOL InitInstance() override;

  // The job id after the first "-ID" of the text, which is cut before that "-";
  // 0 (and the text unchanged) without "-ID".
  static int CutJobId(CStringA &commandLine);
  // A `Monitoring` key is on unless "key=<text>;" holds a text other than "1".
  static BOOL MonitoringFlag(const char *monitoring, const char *key);
  // The polling object the flags of `Monitoring` choose; the caller owns it.
  static CBrekMonDlg *CreatePollingDialog(CPrinterInfo *printerInfo, int jobId);
  // Polls until the client has no more live jobs.
  static void RunJobLoop(CBrekMonDlg *dialog);

  DECLARE_MESSAGE_MAP()
};
