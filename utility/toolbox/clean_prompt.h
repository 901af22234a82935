// The cleaning reminder: after a job has left the queue, when the printer asks for
// cleaning and the reminder is due, offers to clean now or to be reminded later.
#pragma once

#include <afxcmn.h>

class CDlgCleanPrompt : public CDialog {
 public:
  CDlgCleanPrompt(LPCTSTR printerName, CWnd *pParent);
  ~CDlgCleanPrompt() override;

  // TRUE when the printer reports that it wants cleaning.
  virtual BOOL IsCleanRequested();
  // 37 to 40 for the choices 0 to 3, -1 otherwise.
  virtual UINT GetReminderTextId(int choice);
  // The prints after which the reminder is due; "never" as the largest number.
  UINT GetReminderThreshold();
  int GetPrintsSinceReminder();
  BOOL IsReminderDue();
  // Starts another toolbox on the Clean Printer tab.
  static BOOL LaunchClean(LPCTSTR printerName);

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCleanNow();
  void OnRemindMe();

  CString m_strPrinterName;
  CComboBox m_remindList;
  int m_nRadioChoice;  // 0 Clean Now, 1 Remind Me

  DECLARE_MESSAGE_MAP()
};

class CDlgCleanPromptZRQ : public CDlgCleanPrompt {
 public:
  CDlgCleanPromptZRQ(LPCTSTR printerName, CWnd *pParent);
  ~CDlgCleanPromptZRQ() override;

  // Waits for the job to leave the queue first.
  BOOL IsCleanRequested() override;
};

// A job leaving the queue is awaited this long.
inline constexpr DWORD kCleanJobWaitMs = 120000;
