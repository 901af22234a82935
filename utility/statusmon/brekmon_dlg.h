// The polling object of the status monitor and the dialogs it shows: the status
// dialog for an error code, the password hand-over, and the notice that cancels a
// job waiting for its password when prompting is switched off.
#pragma once

#include <afxwin.h>

#include "mon_print_job.h"
#include "printer_info.h"
#include "status_string.h"

// HandlePasswordStatus results.
#define PASSWORD_STATUS_CONTINUE 1
#define PASSWORD_STATUS_DONE 2
#define PASSWORD_STATUS_WAITING 4

class CBrekMonDlg : public CDialog {
 public:
  CBrekMonDlg(CPrinterInfo *printerInfo, int jobId, BOOL showErrors);
  ~CBrekMonDlg() override;

  // One poll; TRUE while the client still has live jobs in the queue.
  virtual BOOL CheckStatus();
  virtual BOOL GetPrinterValue(const char *valueName, CStringA &text);
  virtual int HandlePasswordStatus(CStatusString &status);
  virtual BOOL WaitForStatusClear(CStatusString &status);
  virtual int ShowStatus(CStatusString &status);

  const CStringA &GetLastCode() const { return m_strLastCode; }
  BOOL IsJobFound() const { return m_printJob.IsJobFound(); }

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnPaint() override;
  HCURSOR OnQueryDragIcon() override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnHelpButton();
  // Protects the password and hands it to the language monitor in `Password`.
  // FALSE when the user may not manage the printer, so the write was refused.
  BOOL WritePassword(const CStringA &password);
  void DeletePassword();

  CStringA m_strDescription;
  CStringA m_strRemedy;
  CStringA m_strTitle;
  CStringA m_strDeviceError;
  HICON m_hIcon;
  CFont m_fontTitle;
  CStringA m_strLastCode;
  CPrinterInfo *m_pPrinterInfo;
  CStringA m_strHelpMapId;
  CPrintJob m_printJob;
  BOOL m_bShowErrors;
  // The job whose password only an administrator can give and that the user chose
  // to leave waiting; the user is not asked again for it. 0 when none.
  DWORD m_dwRefusedJob;

  DECLARE_MESSAGE_MAP()
};

class CBrekMonNoPromptDlg : public CBrekMonDlg {
 public:
  CBrekMonNoPromptDlg(CPrinterInfo *printerInfo, int jobId, BOOL showErrors);
  ~CBrekMonNoPromptDlg() override;

  // Runs the password-prompt-disabled notice.
  INT_PTR DoModal() override;
  int HandlePasswordStatus(CStatusString &status) override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR nIDEvent) override;

  DWORD m_dwStartTime;
  int m_nTickCount;
  int m_nJobId;
  // The status dialog of an error runs on this object too; only the notice behaves
  // as the notice.
  BOOL m_bNotice;

  DECLARE_MESSAGE_MAP()
};
