// The settings list: name, default and current value of each setting, drawn by the
// list itself, with the current value edited in place within the setting's range.
#pragma once

#include <afxcmn.h>

// One setting as read from the printer; a row's item data points to it.
class CListLParam : public CObject {
 public:
  CStringW m_strValue;  // the current value as the list showed it after reading
  CStringW m_strName;
  int m_nEntry = 0;  // position of the entry in the settings text
  int m_nMax = 0;
  int m_nMin = 0;
  int m_nClass = 0;
};

// TRUE when the text is exactly one decimal integer (an optional "-", then digits)
// that fits an int.
BOOL ParseSettingValue(const WCHAR *text, int &value);

class CListCtrlEx;

class CListSpinEdit : public CEdit {
 public:
  explicit CListSpinEdit(int row);
  ~CListSpinEdit() override;

  // The edit over `cell` of the list and its up-down control limited to [min, max].
  BOOL Open(CListCtrlEx *list, const RECT &cell, int minimum, int maximum, const CStringW &text);
  void GetRange(int &minimum, int &maximum) const { m_spin.GetRange32(minimum, maximum); }
  int GetRow() const { return m_nRow; }

 protected:
  void OnChange();
  void OnKillFocus();
  // Only digits, and a "-" before them, are typed.
  LRESULT OnChar(WPARAM wParam, LPARAM lParam);

  CSpinButtonCtrl m_spin;
  int m_nRow;

  DECLARE_MESSAGE_MAP()
};

class CListCtrlEx : public CListCtrl {
 public:
  CListCtrlEx();
  ~CListCtrlEx() override;

  // The three columns, once: a list that has them keeps them.
  BOOL InsertColumns(UINT nameId, UINT defaultId, UINT currentId);
  BOOL InsertSettingRow(CListLParam *item, const WCHAR *name, const WCHAR *defaultText, const WCHAR *currentText);
  BOOL FindSettingRow(CListLParam *item, CStringW &defaultText, CStringW &currentText) const;
  // Copies every numeric default into the Current column.
  void RestoreDefaults();
  RECT GetCellRect(int row, int column) const;
  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
  // Closes an open editor as leaving it would, so its value is not lost.
  void CommitEdit();
  CListSpinEdit *GetEditor() const { return m_pEdit; }

 protected:
  void OnClick(NMHDR *pNMHDR, LRESULT *pResult);
  LRESULT OnOpenEdit(WPARAM wParam, LPARAM lParam);
  LRESULT OnCloseEdit(WPARAM wParam, LPARAM lParam);
  LRESULT OnEditChanged(WPARAM wParam, LPARAM lParam);
  void OnVScroll(UINT nSBCode, UINT nPos, HWND hScrollBar);
  BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
  void NotifyPage(UINT message);
  CListLParam *RowItem(int row) const;

  CListSpinEdit *m_pEdit;

  DECLARE_MESSAGE_MAP()
};
