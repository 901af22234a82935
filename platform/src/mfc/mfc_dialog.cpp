// The framework's modal dialog and its data exchange with the controls.
#include <afxwin.h>

#include <cstdlib>

namespace {

// Counts nested DoModal runs on this thread, so temporary maps are deleted only when the outermost
// run returns.
thread_local int t_modalDepth = 0;

}  // namespace

CDialog::CDialog() = default;

// The help ID starts as the template ID.
CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd) : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  // A dialog already showing, or one without a template, fails with -1 and
  // ERROR_INVALID_PARAMETER.
  if (m_hWnd || !m_nIDTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  ++t_modalDepth;
  // this travels as the init parameter, and DialogProc attaches the window to this object on
  // WM_INITDIALOG.
  INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), parent, &CDialog::DialogProc,
                                     reinterpret_cast<LPARAM>(this));
  // WM_NCDESTROY normally detaches already; this covers a window still attached.
  if (m_hWnd) Detach();
  if (--t_modalDepth == 0) AfxDeleteTempMaps();
  return result;
}

BOOL CDialog::OnInitDialog() {
  // Pushes the member values into the controls; TRUE lets the system set the initial focus.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Failed validation keeps the dialog open, with focus on the control that failed.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult) {
  if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  if (!m_hWnd) return FALSE;
  // DoDataExchange runs DDX and DDV calls in order. The first failure sets m_bFailed, later calls
  // then do nothing, and the result is FALSE.
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

void CDialog::DoDataExchange(CDataExchange *) {}

INT_PTR CALLBACK CDialog::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only WM_INITDIALOG carries the CDialog pointer. A failed Attach returns FALSE and leaves the
  // window unbound, so later messages find no object and get default handling. An exception from
  // OnInitDialog ends the dialog with -1.
  if (message == WM_INITDIALOG) {
    CDialog *dialog = reinterpret_cast<CDialog *>(lParam);
    if (!dialog || !dialog->Attach(hDlg)) return FALSE;
    try {
      return dialog->OnInitDialog();
    } catch (...) {
      ::EndDialog(hDlg, -1);
      return FALSE;
    }
  }
  CWnd *wnd = FromHandlePermanent(hDlg);
  if (!wnd) return FALSE;
  // The object is detached on the last message, so DoModal and the destructor see no window.
  if (message == WM_NCDESTROY) {
    wnd->Detach();
    return FALSE;
  }
  BOOL savedDefaulted = wnd->m_bDefaulted;
  wnd->m_bDefaulted = FALSE;
  LRESULT result = 0;
  BOOL handled = FALSE;
  try {
    handled = wnd->OnWndMsg(message, wParam, lParam, &result);
  } catch (...) {
    handled = FALSE;
  }
  // A handler may have deleted its own object.
  bool defaulted = false;
  // m_bDefaulted is read and restored only while the handle still maps to the same object.
  if (FromHandlePermanent(hDlg) == wnd) {
    defaulted = wnd->m_bDefaulted;
    wnd->m_bDefaulted = savedDefaulted;
  }
  // Returning FALSE asks the dialog manager for default processing. WM_QUERYDRAGICON is answered
  // with the handler's value itself; any other handled message just returns TRUE, and result is
  // not stored elsewhere.
  if (!handled || defaulted) return FALSE;
  if (message == WM_QUERYDRAGICON) return static_cast<INT_PTR>(result);
  return TRUE;
}

const AFX_MSGMAP *CDialog::GetMessageMap() const { return GetThisMessageMap(); }
const AFX_MSGMAP *CDialog::GetThisMessageMap() {
  typedef CDialog ThisClass;
  static const AFX_MSGMAP_ENTRY entries[] = {
      ON_COMMAND(IDOK, OnOK)
      ON_COMMAND(IDCANCEL, OnCancel)
      {0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, &entries[0]};
  return &map;
}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  // The last control is recorded even when it is missing, so Fail and DDV_MaxChars act on the most
  // recent DDX call's control; a DDV call therefore has to follow the DDX call of its own field.
  HWND control = m_pDlgWnd && m_pDlgWnd->m_hWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
  m_hWndLastControl = control;
  m_idLastControl = nIDC;
  return control;
}

void CDataExchange::Fail() {
  // Focus moves to the control that failed, and all later exchanges in this pass are skipped.
  if (m_hWndLastControl) ::SetFocus(m_hWndLastControl);
  m_bFailed = TRUE;
}

void DDX_Text(CDataExchange *pDX, int nIDC, CStringA &value) {
  if (!pDX || pDX->m_bFailed) return;
  HWND control = pDX->PrepareEditCtrl(nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate) {
    // An empty control leaves value empty without reading. Otherwise the buffer holds n characters
    // plus the terminator and is trimmed to what was actually read.
    int n = ::GetWindowTextLengthA(control);
    value.Empty();
    if (n > 0) {
      int got = ::GetWindowTextA(control, value.GetBuffer(n + 1), n + 1);
      value.ReleaseBuffer(got > 0 ? got : 0);
    }
  } else {
    ::SetWindowTextA(control, value.GetString());
  }
}

void DDX_Text(CDataExchange *pDX, int nIDC, CStringW &value) {
  if (!pDX || pDX->m_bFailed) return;
  HWND control = pDX->PrepareEditCtrl(nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate) {
    int n = ::GetWindowTextLengthW(control);
    value.Empty();
    if (n > 0) {
      int got = ::GetWindowTextW(control, value.GetBuffer(n + 1), n + 1);
      value.ReleaseBuffer(got > 0 ? got : 0);
    }
  } else {
    ::SetWindowTextW(control, value.GetString());
  }
}

void DDX_Text(CDataExchange *pDX, int nIDC, int &value) {
  if (!pDX || pDX->m_bFailed) return;
  HWND control = pDX->PrepareEditCtrl(nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate) {
    // The 32-byte buffer cuts text after 31 characters. strtol skips leading white space, so " 42"
    // is accepted, while "12a" stops at 'a' and "" leaves end at text; either one shows a message
    // and fails the exchange.
    char text[32] = {};
    ::GetWindowTextA(control, text, static_cast<int>(sizeof(text)));
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < INT32_MIN || v > INT32_MAX) {
      ::MessageBoxW(pDX->m_pDlgWnd ? pDX->m_pDlgWnd->m_hWnd : nullptr, u"Please enter an integer.", nullptr,
                    MB_OK | MB_ICONEXCLAMATION);
      pDX->Fail();
      return;
    }
    value = static_cast<int>(v);
  } else {
    CStringA text;
    text.Format("%d", value);
    ::SetWindowTextA(control, text.GetString());
  }
}

namespace {

template <typename STRING>
void MaxChars(CDataExchange *pDX, const STRING &value, int nChars) {
  // A negative limit is ignored. When saving, a value longer than nChars shows a message and
  // fails: nChars 10 with 12 characters fails. When loading, the limit goes as EM_LIMITTEXT to the
  // control of the last DDX call.
  if (!pDX || pDX->m_bFailed || nChars < 0) return;
  if (pDX->m_bSaveAndValidate) {
    if (value.GetLength() > nChars) {
      CStringW text;
      text.Format(u"Enter no more than %d characters.", nChars);
      ::MessageBoxW(pDX->m_pDlgWnd ? pDX->m_pDlgWnd->m_hWnd : nullptr, text.GetString(), nullptr,
                    MB_OK | MB_ICONEXCLAMATION);
      pDX->Fail();
    }
  } else if (pDX->m_hWndLastControl) {
    ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
  }
}

}  // namespace

void DDV_MaxChars(CDataExchange *pDX, const CStringA &value, int nChars) { MaxChars(pDX, value, nChars); }
void DDV_MaxChars(CDataExchange *pDX, const CStringW &value, int nChars) { MaxChars(pDX, value, nChars); }
