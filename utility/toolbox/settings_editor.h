// The Advanced Settings page: the printer's internal settings of class 1 with their
// defaults, edited in place and written back through the language monitor; and the
// magnetic-stripe verification switch.
#pragma once

#include <afxdlgs.h>

#include <memory>
#include <vector>

#include "printer.h"
#include "settings_list.h"

// The printer's settings, read and written in the settings text "name=value,min,max,class;".
class CPrinterCalibrate : public CPrinter {
 public:
  explicit CPrinterCalibrate(LPCTSTR printerName);
  ~CPrinterCalibrate() override;

  virtual BOOL ReadSettings(CListCtrlEx &list);
  virtual BOOL WriteSettings(CListCtrlEx &list);
  virtual BOOL BuildItems(const CStringW &text);
  // Entry k: the text after k ";" up to the next ";".
  static BOOL GetEntry(const CStringW &text, int index, CStringW &entry);
  static BOOL GetEntryName(const CStringW &entry, CStringW &name);
  // Field 0 written back with "%d".
  static BOOL GetEntryValueText(const CStringW &entry, CStringW &text);
  static BOOL GetEntryMinimum(const CStringW &entry, int &value);
  static BOOL GetEntryMaximum(const CStringW &entry, int &value);
  static BOOL GetEntryClass(const CStringW &entry, int &value);
  // Field n after the "=", read as atoi reads it.
  static BOOL GetEntryField(const CStringW &entry, int field, int &value);

  size_t GetItemCount() const { return m_items.size(); }

 protected:
  void DeleteItems();
  // The printer's settings text of the value, read afresh.
  BOOL ReadText(LPCTSTR valueName, CStringW &text);

  std::vector<std::unique_ptr<CListLParam>> m_items;
};

class CDlgEESettings : public CPropertyPage {
 public:
  CDlgEESettings(LPCTSTR printerName, CWnd *pParent);
  ~CDlgEESettings() override;

  BOOL OnSetActive() override;
  void OnOK() override;
  CListCtrlEx &GetList() { return m_list; }

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  HCURSOR OnQueryDragIcon() override;
  void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  void OnLButtonDown(UINT nFlags, POINT point);
  void OnRestoreDefaults();
  void OnApplyButton();
  void OnMagVerify();
  void OnHelpPage();
  LRESULT OnEnableApply(WPARAM wParam, LPARAM lParam);
  LRESULT OnReactivate(WPARAM wParam, LPARAM lParam);
  // Reads the settings into the list; on failure Restore Defaults goes off and the error shows.
  void ReadIntoList();
  BOOL ApplyStep();
  // Sends the box's state when it differs from the one last sent and keeps it; FALSE
  // when the printer was not reached.
  BOOL ApplyMagVerify();

  CString m_strPrinterName;
  CListCtrlEx m_list;
  CPrinterCalibrate m_calibrate;
  HICON m_hIcon;

  DECLARE_MESSAGE_MAP()
};
