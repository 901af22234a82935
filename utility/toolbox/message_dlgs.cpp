/*
 * Two small dialogs that localise their controls and force themselves to the foreground when they
 * open.
 */
#include "message_dlgs.h"

#include "app.h"
#include "resource.h"
#include "toolbox_tables.h"

// The message is fetched at construction, so GetMessage works before the window exists;
// OnInitDialog places it in IDC_TEXT2 only when that control exists.
CSetErrorDlg::CSetErrorDlg(UINT stringId, CWnd *pParent)
    : CDialog(IDD_SET_ERROR, pParent), m_strMessage(theLocalize.GetString(stringId)) {}

CSetErrorDlg::~CSetErrorDlg() = default;

BOOL CSetErrorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_SET_ERROR);
  if (CWnd *text = GetDlgItem(IDC_TEXT2)) text->SetWindowText(m_strMessage);
  ForceForeground(m_hWnd);
  return TRUE;
}

CSetVerify::CSetVerify(CWnd *pParent) : CDialog(IDD_SET_VERIFY, pParent) {}

CSetVerify::~CSetVerify() = default;

BOOL CSetVerify::OnInitDialog() {
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_SET_VERIFY);
  ForceForeground(m_hWnd);
  return TRUE;
}
