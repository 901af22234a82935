/*
 * Backs the Configuration page, whose settings pass through CPrinterInfo as the printer's
 * monitoring flags and module flags, plus a passthrough language call for the display. Feature
 * types index kFeatureModules and event types index kEventReads. The two checkbox lists read each
 * row's item data as that type. The AutoDetect profile value decides whether the feature checks
 * show the modules the printer reports, read-only, or the driver's stored choice, which the user
 * may edit. OnOK writes events, features and language back. CDlgDeviceConfig replaces the window
 * with a retrying copy of the printer's modules into the driver's flags.
 */
#include "device_options.h"

#include <vector>

#include "brektlx.h"
#include "message_dlgs.h"
#include "passthrough.h"
#include "printer_info.h"
#include "resource.h"
#include "toolbox_tables.h"

namespace {

// Feature type 0 to 3 picks the module in this order; every feature accessor rejects other types.
const PRINTER_MODULE kFeatureModules[kFeatureTypes] = {PRINTER_MODULE_FLIPPER, PRINTER_MODULE_LAMINATOR,
                                                       PRINTER_MODULE_DUAL_LAMINATOR, PRINTER_MODULE_MAGNETIC};
// The rows of the features list: dual sided, magnetic encoder.
const int kFeatureRows[] = {0, 3};
const UINT kFeatureRowTexts[] = {IDS_FEATURE_DUAL_SIDED, IDS_FEATURE_MAGNETIC};
const int kEventRows[] = {0, 1, 2, 3};
// A zero text id leaves the row blank; OnInitDialog writes the low-supplies label into it later.
const UINT kEventRowTexts[] = {0, IDS_EVENT_CLEAN, IDS_EVENT_ERROR, IDS_EVENT_PASSWORD};
// Event type 0 is read from the low-ribbon flag alone, while SetEventFlag writes it to all three
// supply flags.
const MONITORING_EVENT kEventReads[kEventTypes] = {MONITORING_LOW_RIBBON, MONITORING_CLEAN_PRINTER,
                                                   MONITORING_PRINTER_ERROR, MONITORING_PASSWORD_PROMPT};

}  // namespace

BEGIN_MESSAGE_MAP(CDlgDeviceOptions, CPropertyPage)
ON_COMMAND(ID_HELP, OnHelpPage)
ON_BN_CLICKED(IDC_AUTO_DETECT, OnAutoDetect)
END_MESSAGE_MAP()

CDlgDeviceOptions::CDlgDeviceOptions(LPCTSTR printerName)
    : CPropertyPage(IDD_DEVICE_OPTIONS),
      m_strPrinterName(printerName ? printerName : _T("")),
      m_wDisplayLanguage(1033),
      m_bDetectionFailed(FALSE) {}

CDlgDeviceOptions::~CDlgDeviceOptions() = default;

BOOL CDlgDeviceOptions::GetEventFlag(int eventType) {
  // An out-of-range type or a failed read counts as on, so the row shows checked.
  if (eventType < 0 || eventType >= kEventTypes) return TRUE;
  CPrinterInfo info(m_strPrinterName, TRUE);
  BOOL flag = TRUE;
  if (!info.GetMonitoring(&flag, kEventReads[eventType])) return TRUE;
  return flag;
}

void CDlgDeviceOptions::SetEventFlag(int eventType, BOOL on) {
  if (eventType < 0 || eventType >= kEventTypes) return;
  CPrinterInfo info(m_strPrinterName, TRUE);
  // One "low supplies" row governs ribbon, film and laminate warnings together.
  if (eventType == 0) {
    info.SetMonitoring(on, MONITORING_LOW_RIBBON);
    info.SetMonitoring(on, MONITORING_LOW_FILM);
    info.SetMonitoring(on, MONITORING_LOW_LAMINATE);
  } else {
    info.SetMonitoring(on, kEventReads[eventType]);
  }
}

BOOL CDlgDeviceOptions::GetPrinterFeature(int featureType) {
  if (featureType < 0 || featureType >= kFeatureTypes) return TRUE;
  CPrinterInfo info(m_strPrinterName, TRUE);
  BOOL flag = TRUE;
  // As with events, an unreadable module reads as present.
  if (!info.GetPrinterModuleFlag(&flag, kFeatureModules[featureType], FALSE)) return TRUE;
  return flag;
}

BOOL CDlgDeviceOptions::GetDriverFeature(int featureType) {
  if (featureType < 0 || featureType >= kFeatureTypes) return TRUE;
  CPrinterInfo info(m_strPrinterName, TRUE);
  BOOL flag = TRUE;
  if (!info.GetDriverModuleFlag(&flag, kFeatureModules[featureType], FALSE)) return TRUE;
  return flag;
}

void CDlgDeviceOptions::SetDriverFeature(int featureType, BOOL on) {
  if (featureType < 0 || featureType >= kFeatureTypes) return;
  CPrinterInfo info(m_strPrinterName, TRUE);
  info.SetDriverModuleFlag(on, kFeatureModules[featureType]);
}

BOOL CDlgDeviceOptions::AutoDetectOptions() {
  CPrinterInfo info(m_strPrinterName, TRUE);
  BOOL flag = FALSE;
  // The magnetic query only probes whether the printer answers; if it does not, no driver flag is
  // changed.
  if (!info.GetPrinterModuleFlag(&flag, PRINTER_MODULE_MAGNETIC, TRUE)) return FALSE;
  // Each type then asks the printer again; a read that fails at this point still sets the driver
  // flag on, as GetPrinterFeature gives TRUE.
  for (int type = 0; type < kFeatureTypes; ++type) SetDriverFeature(type, GetPrinterFeature(type));
  return TRUE;
}

void CDlgDeviceOptions::DoDataExchange(CDataExchange *pDX) {
  CPropertyPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_EVENTS_LIST, m_events);
  DDX_Control(pDX, IDC_FEATURES_LIST, m_features);
  DDX_Control(pDX, IDC_LCD_LANGUAGE, m_languages);
}

void CDlgDeviceOptions::FillList(CListCtrl &list, const int *types, const UINT *textIds, int rows) {
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  RECT r{};
  ::GetWindowRect(list.m_hWnd, &r);
  // The single column is 4 pixels narrower than the list's window so it fits inside the frame.
  list.InsertColumn(0, u"", LVCFMT_LEFT, static_cast<int>(r.right - r.left) - 4);
  for (int i = 0; i < rows; ++i) {
    CString text = textIds[i] ? CString(theLocalize.GetString(textIds[i])) : CString();
    // Rows are appended in table order with their localised text.
    list.InsertItem(list.GetItemCount(), CStringW(text).GetString(), types[i]);
  }
}

BOOL CDlgDeviceOptions::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_DEVICE_OPTIONS);
  // A missing AutoDetect value counts as on.
  BOOL autoDetect = ToolboxGetProfileInt(m_strPrinterName, _T("AutoDetect"), 1) != 0;
  CheckDlgButton(m_hWnd, IDC_AUTO_DETECT, autoDetect ? BST_CHECKED : BST_UNCHECKED);
  FillList(m_events, kEventRows, kEventRowTexts, kEventTypes);
  FillList(m_features, kFeatureRows, kFeatureRowTexts, 2);
  // Runs after the lists are filled, since it walks the existing rows.
  ShowFeatures(autoDetect);
  FillLanguages();
  for (int row = 0; row < m_events.GetItemCount(); ++row) {
    int type = static_cast<int>(m_events.GetItemData(row));
    m_events.SetCheck(row, GetEventFlag(type));
    if (type == 0) {
      // The supply row's label mentions laminate when the driver assumes a laminator of either
      // kind, types 1 or 2.
      UINT id = GetDriverFeature(1) || GetDriverFeature(2) ? IDS_EVENT_LOW_SUPPLIES_LAMINATE : IDS_EVENT_LOW_SUPPLIES;
      m_events.SetItemText(row, 0, CStringW(theLocalize.GetString(id)).GetString());
    }
  }
  return TRUE;
}

void CDlgDeviceOptions::ShowFeatures(BOOL fromPrinter) {
  m_bDetectionFailed = FALSE;
  // The member pointer picks where the checks come from: the driver's stored flags, or the printer
  // once its probe answers.
  BOOL (CDlgDeviceOptions::*feature)(int) = &CDlgDeviceOptions::GetDriverFeature;
  BOOL show = TRUE;
  if (fromPrinter) {
    CPrinterInfo info(m_strPrinterName, TRUE);
    BOOL flag = FALSE;
    if (info.GetPrinterModuleFlag(&flag, PRINTER_MODULE_MAGNETIC, TRUE)) {
      feature = &CDlgDeviceOptions::GetPrinterFeature;
    } else {
      show = FALSE;
      // On a failed probe the checks are left as they are, and m_bDetectionFailed makes OnOK write
      // no feature flags.
      CSetErrorDlg error(IDS_COMMUNICATION_FAILED, this);
      error.DoModal();
      m_bDetectionFailed = TRUE;
    }
  }
  if (show) {
    // A dual laminator also checks the laminator row, type 1.
    BOOL twoLaminators = (this->*feature)(2);
    for (int row = 0; row < m_features.GetItemCount(); ++row) {
      int type = static_cast<int>(m_features.GetItemData(row));
      m_features.SetCheck(row, (this->*feature)(type) || (type == 1 && twoLaminators));
    }
  }
  // Detected modules cannot be edited; the list stays disabled even when detection failed, until
  // the box is unticked.
  m_features.EnableWindow(!fromPrinter);
}

void CDlgDeviceOptions::FillLanguages() {
  CPassthroughLanguage language(m_strPrinterName);
  m_languages.ResetContent();
  std::vector<TSTRING> names;
  std::vector<WORD> ids;
  WORD current = 0;
  // The list is filled only when both the names and the current language come back.
  if (language.GetLanguages(&names, &ids) && language.GetLanguage(&current)) {
    // Kept so OnOK sends a language only when the selection differs; it stays 1033 when the query
    // fails.
    m_wDisplayLanguage = current;
    m_languages.EnableWindow(TRUE);
    // Names and ids are paired up to the shorter of the two vectors.
    for (size_t i = 0; i < names.size() && i < ids.size(); ++i) {
      int index = m_languages.AddString(names[i].c_str());
      m_languages.SetItemData(index, ids[i]);
      if (ids[i] == current) m_languages.SetCurSel(index);
    }
  } else {
    m_languages.AddString(theLocalize.GetString(IDS_LANGUAGE_UNKNOWN));
    m_languages.SetCurSel(0);
    // A disabled combo tells OnOK to skip the language.
    m_languages.EnableWindow(FALSE);
  }
}

void CDlgDeviceOptions::OnAutoDetect() {
  if (IsDlgButtonChecked(m_hWnd, IDC_AUTO_DETECT) == BST_CHECKED) {
    ShowFeatures(TRUE);
    return;
  }
  // The user's own choice from now on: a failed detection no longer stands in its way.
  m_bDetectionFailed = FALSE;
  m_features.EnableWindow(TRUE);
  // Unticking starts the manual choice from every row checked.
  for (int row = 0; row < m_features.GetItemCount(); ++row) m_features.SetCheck(row, TRUE);
}

void CDlgDeviceOptions::OnOK() {
  BOOL autoDetect = IsDlgButtonChecked(m_hWnd, IDC_AUTO_DETECT) == BST_CHECKED;
  ToolboxWriteProfileInt(m_strPrinterName, _T("AutoDetect"), autoDetect ? 1 : 0);
  for (int row = 0; row < m_events.GetItemCount(); ++row)
    SetEventFlag(static_cast<int>(m_events.GetItemData(row)), m_events.GetCheck(row));
  // A failed detection leaves all the driver's feature flags untouched.
  if (!m_bDetectionFailed) {
    if (autoDetect) {
      // Auto mode queries the printer afresh instead of trusting the displayed checks.
      for (int type = 0; type < kFeatureTypes; ++type) SetDriverFeature(type, GetPrinterFeature(type));
    } else {
      for (int row = 0; row < m_features.GetItemCount(); ++row) {
        int type = static_cast<int>(m_features.GetItemData(row));
        BOOL on = m_features.GetCheck(row);
        SetDriverFeature(type, on);
        // The laminator row writes the dual-laminator flag too, so the two always agree after a
        // manual save.
        if (type == 1) SetDriverFeature(2, on);
      }
    }
  }
  if (m_languages.IsWindowEnabled()) {
    int selected = m_languages.GetCurSel();
    if (selected >= 0) {
      WORD id = static_cast<WORD>(m_languages.GetItemData(selected));
      if (id != m_wDisplayLanguage) {
        CPassthroughLanguage language(m_strPrinterName);
        language.SetLanguage(id);
      }
    }
  }
  CPropertyPage::OnOK();
}

void CDlgDeviceOptions::OnHelpPage() { ShowHelp(m_strPrinterName, m_hWnd, HELP_CONFIGURATION); }

CDlgDeviceConfig::CDlgDeviceConfig(LPCTSTR printerName) : CDlgDeviceOptions(printerName) {}

CDlgDeviceConfig::~CDlgDeviceConfig() = default;

INT_PTR CDlgDeviceConfig::DoModal() {
  DWORD start = GetTickCount();
  // Returns at once when auto detection is off.
  if (ToolboxGetProfileInt(m_strPrinterName, _T("AutoDetect"), 1) == 0) return 1;
  for (int attempt = 0; attempt < kDeviceConfigAttempts; ++attempt) {
    if (AutoDetectOptions()) break;
    // The unsigned tick difference stays right across a GetTickCount wrap; probe time plus the
    // 1000 ms pauses can reach the 30000 ms span before 30 attempts.
    if (GetTickCount() - start > kDeviceConfigSpanMs) break;
    Sleep(kDeviceConfigPauseMs);
  }
  return 1;
}
