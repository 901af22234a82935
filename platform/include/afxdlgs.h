// The framework's property pages and the sheet that shows them as tabs.
#pragma once

#include <afxcmn.h>
#include <prsht.h>

#include <vector>

// The sheet's own help command, which it hands on to the active page.
#define WM_COMMANDHELP 0x0365
#define ID_APPLY_NOW 0x3021

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
  ~CPropertyPage() override;

  // Runs the page alone as a modal dialog of its template (no sheet, no OK button).
  INT_PTR DoModal() override;
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  void OnOK() override;
  void OnCancel() override;
  // The sheet's changed state (the Apply button).
  void SetModified(BOOL bChanged = TRUE);
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) override;

  // The sheet the page was added to; null for a page run alone.
  CPropertySheet *GetSheet() const { return m_pSheet; }
  UINT GetTemplateId() const { return m_nIDTemplate; }

  PROPSHEETPAGEW m_psp{};

 protected:
  static INT_PTR CALLBACK PageProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  friend class CPropertySheet;
  CPropertySheet *m_pSheet = nullptr;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet(const WCHAR *caption, CWnd *pParentWnd = nullptr, UINT iSelectPage = 0);
  CPropertySheet(const char *caption, CWnd *pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage *pPage);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage *GetPage(int nPage) const;
  int GetPageIndex(CPropertyPage *pPage) const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage *pPage) { return SetActivePage(GetPageIndex(pPage)); }
  // The sheet's tab control (a temporary object).
  CWnd *GetTabControl() const;
  // Runs the sheet; IDOK or IDCANCEL, -1 when it could not be shown. Without pages it
  // returns IDCANCEL at once.
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();

  PROPSHEETHEADERW m_psh{};

 protected:
  static int CALLBACK SheetCallback(HWND hWnd, UINT message, LPARAM lParam);
  CStringW m_strCaption;
  std::vector<CPropertyPage *> m_pages;
  CWnd *m_pParentWnd = nullptr;
};

