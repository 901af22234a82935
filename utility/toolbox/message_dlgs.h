// The toolbox's two small message dialogs: a failed exchange with the printer, and the
// confirmation before the printer's settings go back to their defaults.
#pragma once

#include <afxwin.h>

class CSetErrorDlg : public CDialog {
 public:
  explicit CSetErrorDlg(UINT stringId, CWnd *pParent = nullptr);
  ~CSetErrorDlg() override;

  const CString &GetMessage() const { return m_strMessage; }

 protected:
  BOOL OnInitDialog() override;
  CString m_strMessage;
};

class CSetVerify : public CDialog {
 public:
  explicit CSetVerify(CWnd *pParent = nullptr);
  ~CSetVerify() override;

 protected:
  BOOL OnInitDialog() override;
};
