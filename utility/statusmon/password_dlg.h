// The printer password prompt.
#pragma once

#include <afxwin.h>

// The printer takes at most this many characters.
#define PASSWORD_MAX_CHARS 32

class CPasswordDlg : public CDialog {
 public:
  explicit CPasswordDlg(const char *caption, CWnd *pParent = nullptr);
  ~CPasswordDlg() override;

  // Overwrites the typed password in memory and empties it.
  void WipePassword();

  CStringA m_strPassword;
  CStringA m_strCaption;

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnTimer(UINT_PTR nIDEvent) override;

  DECLARE_MESSAGE_MAP()
};

// Asks a user who may not give the printer's password whether to cancel the job that
// waits for it: IDYES cancel, IDNO (also Escape and closing) leave it waiting.
class CCancelQuestionDlg : public CDialog {
 public:
  explicit CCancelQuestionDlg(const char *caption, CWnd *pParent = nullptr);
  ~CCancelQuestionDlg() override;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnYes();
  void OnNo();

  CStringA m_strCaption;

  DECLARE_MESSAGE_MAP()
};

// Overwrites a text's characters before it is emptied.
void WipeString(CStringA &text);
