// The Configuration page: the modules the driver assumes, the monitored events and the
// language of the printer's display; and the silent copy of the printer's modules.
#pragma once

#include <afxdlgs.h>

inline constexpr int kFeatureTypes = 4;
inline constexpr int kEventTypes = 4;
inline constexpr int kDeviceConfigAttempts = 30;
inline constexpr DWORD kDeviceConfigSpanMs = 30000;
inline constexpr DWORD kDeviceConfigPauseMs = 1000;

class CDlgDeviceOptions : public CPropertyPage {
 public:
  explicit CDlgDeviceOptions(LPCTSTR printerName);
  ~CDlgDeviceOptions() override;

  BOOL GetEventFlag(int eventType);
  void SetEventFlag(int eventType, BOOL on);
  BOOL GetPrinterFeature(int featureType);
  BOOL GetDriverFeature(int featureType);
  void SetDriverFeature(int featureType, BOOL on);
  // Copies the modules the printer reports into the driver's choice; FALSE when the
  // printer does not answer.
  BOOL AutoDetectOptions();

  BOOL GetDetectionFailed() const { return m_bDetectionFailed; }

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnAutoDetect();
  void OnHelpPage();
  void ShowFeatures(BOOL fromPrinter);
  void FillLanguages();
  void FillList(CListCtrl &list, const int *types, const UINT *textIds, int rows);

  CListCtrl m_events;
  CListCtrl m_features;
  CComboBox m_languages;
  CString m_strPrinterName;
  WORD m_wDisplayLanguage;
  BOOL m_bDetectionFailed;

  DECLARE_MESSAGE_MAP()
};

class CDlgDeviceConfig : public CDlgDeviceOptions {
 public:
  explicit CDlgDeviceConfig(LPCTSTR printerName);
  ~CDlgDeviceConfig() override;

  // Detects without a window; always 1.
  INT_PTR DoModal() override;
};
