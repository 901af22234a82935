/*
 * Provides two dialogs. The password prompt limits input to PASSWORD_MAX_CHARS, flashes while it
 * is not active, and overwrites the typed text when it is destroyed. The yes/no question asks
 * whether to cancel the waiting job. Both localise their controls, may replace the title with the
 * given caption, and push themselves to the foreground.
 */
#include "password_dlg.h"

#include "app.h"
#include "resource.h"
#include "status_string.h"

namespace {
constexpr UINT_PTR kFlashTimer = 1;
constexpr UINT kFlashMs = 1000;
}  // namespace

void WipeString(CStringA &text) {
  int n = text.GetLength();
  if (n > 0) {
    // The zeroing goes through a volatile pointer so the stores are not dropped as dead before
    // Empty releases the text.
    volatile char *p = text.GetBuffer();
    for (int i = 0; i < n; ++i) p[i] = 0;
  }
  text.Empty();
}

BEGIN_MESSAGE_MAP(CPasswordDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CPasswordDlg::CPasswordDlg(const char *caption, CWnd *pParent)
    : CDialog(IDD_PASSWORD, pParent), m_strCaption(caption ? caption : "") {}

CPasswordDlg::~CPasswordDlg() { WipePassword(); }

void CPasswordDlg::WipePassword() { WipeString(m_strPassword); }

void CPasswordDlg::DoDataExchange(CDataExchange *pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
  // When loading, this caps the edit control at PASSWORD_MAX_CHARS. On OK, longer text fails
  // validation and the dialog stays open.
  DDV_MaxChars(pDX, m_strPassword, PASSWORD_MAX_CHARS);
}

BOOL CPasswordDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_PASSWORD);
  // An empty caption keeps the template's own title.
  if (!m_strCaption.IsEmpty()) SetWindowText(m_strCaption.GetString());
  // The timer runs for the dialog's whole life; OnTimer flashes only while another window is
  // active.
  SetTimer(kFlashTimer, kFlashMs);
  ForceForeground(m_hWnd);
  return TRUE;
}

void CPasswordDlg::OnOK() { CDialog::OnOK(); }

void CPasswordDlg::OnTimer(UINT_PTR nIDEvent) {
  if (CWnd::GetActiveWindow() != this) FlashWindow(TRUE);
  CDialog::OnTimer(nIDEvent);
}

BEGIN_MESSAGE_MAP(CCancelQuestionDlg, CDialog)
ON_BN_CLICKED(IDYES, OnYes)
ON_BN_CLICKED(IDNO, OnNo)
END_MESSAGE_MAP()

CCancelQuestionDlg::CCancelQuestionDlg(const char *caption, CWnd *pParent)
    : CDialog(IDD_CANCEL_QUESTION, pParent), m_strCaption(caption ? caption : "") {}

CCancelQuestionDlg::~CCancelQuestionDlg() = default;

BOOL CCancelQuestionDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_CANCEL_QUESTION);
  if (!m_strCaption.IsEmpty()) SetWindowText(m_strCaption.GetString());
  CStringA question = theLocalize.GetString(IDS_PASSWORD_ADMIN_QUESTION);
  SetDlgItemTextA(m_hWnd, IDC_QUESTION, question.GetString());
  ForceForeground(m_hWnd);
  return TRUE;
}

// Escape and the close box answer IDNO, the same as the No button, so the job keeps waiting.
void CCancelQuestionDlg::OnCancel() { EndDialog(IDNO); }

void CCancelQuestionDlg::OnYes() { EndDialog(IDYES); }

void CCancelQuestionDlg::OnNo() { EndDialog(IDNO); }
