// Low-supply prompts: one supply tested once, or the watcher that tests all four
// each time a job leaves the queue while this client has jobs there.
#pragma once

#include <afxcmn.h>

#include "print_job.h"

inline constexpr int kLowSupplyTypes = 4;
inline constexpr UINT_PTR kLowSupplyFlashTimer = 2048;
inline constexpr UINT kLowSupplyFlashMs = 2000;
inline constexpr DWORD kLowSupplyWatchMs = 300000;

class CDlgLowSupply : public CDialog {
 public:
  CDlgLowSupply(LPCTSTR printerName, int supplyType, CWnd *pParent);
  ~CDlgLowSupply() override;

  // Whether the prompt of the type is due; keeps the profile's count and show values.
  BOOL ShouldShow(int supplyType);
  void SetSupplyType(int supplyType) { m_nSupplyType = supplyType; }
  int GetSupplyType() const { return m_nSupplyType; }
  const CString &GetReorderText() const { return m_strReorder; }

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnTimer(UINT_PTR nIDEvent) override;

  int m_nSupplyType;
  CString m_strPrinterName;
  CString m_strMessage;
  CString m_strReorder;

  DECLARE_MESSAGE_MAP()
};

class CDlgLowSupplyEx : public CDlgLowSupply {
 public:
  CDlgLowSupplyEx(LPCTSTR printerName, CWnd *pParent);
  ~CDlgLowSupplyEx() override;

  // The watcher: returns 1 when this client has no more jobs, at once when another
  // watcher runs for the printer.
  INT_PTR DoModal() override;
  int WatchJobs();
  BOOL ShowAllPrompts();
  BOOL HasJobs();

 protected:
  HANDLE m_hStop;
  CPrintJob m_printJob;
  CPrinterNotify m_notify;
};
