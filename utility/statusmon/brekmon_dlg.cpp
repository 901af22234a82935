/*
 * Drives the monitor's polling and the dialogs it opens. CheckStatus lists the client's jobs and
 * reads PrinterError while one of them prints. It lets HandlePasswordStatus deal with the password
 * code and otherwise shows the status dialog for each new error code. m_strLastCode is shared by
 * the poll and the open dialog: the poll skips a code equal to it, and the dialog's timer closes
 * the dialog once the printer's code no longer matches it. CBrekMonNoPromptDlg replaces the prompt
 * with a timed notice that cancels the job, and m_bNotice switches its handlers.
 */
#include "brekmon_dlg.h"

#include <dpapi.h>
#include <shellapi.h>
#include <winspool.h>

#include "app.h"
#include "mon_trace.h"
#include "password_dlg.h"
#include "resource.h"

namespace {

constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT kStatusMs = 2000;
constexpr UINT_PTR kNoticeTimer = 2;
constexpr UINT kNoticeMs = 1000;
// Together with kNoticeMs, the notice cancels the job on its 31st tick, about 31 seconds after it
// opens.
constexpr int kNoticeTicks = 30;
// The password code must last longer than this, counted from the poll that first saw it, before
// the notice opens.
constexpr DWORD kNoticeDelayMs = 29999;
// Up to ten readings, 1000 ms apart, after a password write: about 10 seconds.
constexpr int kClearReadings = 10;
constexpr DWORD kClearPauseMs = 1000;
constexpr LONG kTitleFontHeight = 20;

BOOL IsPasswordCode(const CStatusString &status) {
  int code = 0;
  return status.GetCode(&code) && code == STATUS_PASSWORD_CODE;
}

BOOL SameText(const CStringA &a, const CStringA &b) { return strcmp(a.GetString(), b.GetString()) == 0; }

CStringA OwnString(UINT id) {
  CStringA text;
  text.LoadString(AfxGetResourceHandle(), id);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBrekMonDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_HELP_BUTTON, OnHelpButton)
END_MESSAGE_MAP()

CBrekMonDlg::CBrekMonDlg(CPrinterInfo *printerInfo, int jobId, BOOL showErrors)
    : CDialog(IDD_BREKMON_DIALOG),
      m_hIcon(LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_pPrinterInfo(printerInfo),
      m_printJob(printerInfo ? printerInfo->GetPrinterName() : "", jobId),
      m_bShowErrors(showErrors),
      m_dwRefusedJob(0) {}

CBrekMonDlg::~CBrekMonDlg() = default;

// Reads afresh; a failed read returns FALSE and leaves text as it was.
BOOL CBrekMonDlg::GetPrinterValue(const char *valueName, CStringA &text) {
  if (!m_pPrinterInfo || !valueName) return FALSE;
  LPSTR value = m_pPrinterInfo->GetPrinterData(valueName, FALSE, TRUE);
  if (!value) return FALSE;
  text = value;
  return TRUE;
}

BOOL CBrekMonDlg::CheckStatus() {
  std::vector<DWORD> ids;
  BOOL printing = FALSE;
  m_printJob.GetJobs(ids, &printing);
  statusmon_trace::Jobs(ids, printing);
  if (ids.empty()) return FALSE;
  // Jobs are queued but none is printing, so nothing is read this poll.
  if (!printing) return TRUE;
  CStatusString status;
  GetPrinterValue("PrinterError", status);
  int result = HandlePasswordStatus(status);
  // A password code that has been handled or is still awaited is never shown as an error.
  if (result == PASSWORD_STATUS_DONE || result == PASSWORD_STATUS_WAITING) return TRUE;
  if (status.IsError()) {
    // A repeat of the last code is skipped, and with errors switched off nothing is shown. The
    // poll is blocked while the dialog is open.
    if (!SameText(status, m_strLastCode) && m_bShowErrors) ShowStatus(status);
  } else {
    // A non-error code replaces the last one, so an error seen before is shown again if it comes
    // back.
    m_strLastCode = status;
  }
  return TRUE;
}

int CBrekMonDlg::ShowStatus(CStatusString &status) {
  // A code with no strings is not shown, and IDCANCEL is returned.
  if (!status.GetStrings(m_strTitle, m_strDescription, m_strRemedy, m_strHelpMapId)) return IDCANCEL;
  GetPrinterValue("DeviceError", m_strDeviceError);
  // Set before the dialog opens, because OnTimer compares the printer's code with it.
  m_strLastCode = status;
  // The status dialog itself, whichever polling object shows it.
  return static_cast<int>(CDialog::DoModal());
}

int CBrekMonDlg::HandlePasswordStatus(CStatusString &status) {
  if (!IsPasswordCode(status)) return PASSWORD_STATUS_CONTINUE;
  const DWORD job = m_printJob.GetCurrentJob();
  if (m_dwRefusedJob != 0 && job == m_dwRefusedJob) return PASSWORD_STATUS_WAITING;
  const char *printerName = m_pPrinterInfo ? m_pPrinterInfo->GetPrinterName() : "";
  CPasswordDlg prompt(printerName);
  if (prompt.DoModal() != IDOK) {
    prompt.WipePassword();
    m_printJob.Cancel();
    return PASSWORD_STATUS_DONE;
  }
  // An empty password is not written. With m_strLastCode set to this code, CheckStatus does not
  // show it as a new error.
  if (prompt.m_strPassword.IsEmpty()) {
    m_strLastCode = status;
    return PASSWORD_STATUS_CONTINUE;
  }
  BOOL written = WritePassword(prompt.m_strPassword);
  prompt.WipePassword();
  if (!written) {
    // Nobody here can give the password: the user may still end the job, or leave it
    // waiting for an administrator.
    CCancelQuestionDlg question(printerName);
    // The job asked about, not whichever is current once the answer comes.
    if (question.DoModal() == IDYES) {
      m_printJob.CancelJob(job);
      return PASSWORD_STATUS_DONE;
    }
    m_dwRefusedJob = job;
    m_strLastCode = status;
    return PASSWORD_STATUS_WAITING;
  }
  // If the code does not clear within the readings, the stored password is removed. Emptying
  // m_strLastCode lets the next poll show any error that is still there.
  if (!WaitForStatusClear(status)) DeletePassword();
  m_strLastCode.Empty();
  return PASSWORD_STATUS_CONTINUE;
}

BOOL CBrekMonDlg::WritePassword(const CStringA &password) {
  if (!m_pPrinterInfo) return TRUE;
  DWORD length = static_cast<DWORD>(password.GetLength());
  if (length > PASSWORD_MAX_CHARS) length = PASSWORD_MAX_CHARS;
  DATA_BLOB in = {length, reinterpret_cast<BYTE *>(const_cast<char *>(password.GetString()))};
  DATA_BLOB out = {0, nullptr};
  // Machine scope lets any account on this machine unprotect the data. If protection fails, TRUE
  // is returned: nothing is written, and the caller goes on to wait for the code to clear.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) return TRUE;
  // Otherwise the printer's code tells whether the password arrived; only a
  // refusal of the write itself is the user's to know at once.
  SetLastError(ERROR_SUCCESS);
  // The last error was cleared before the write, so an earlier ERROR_ACCESS_DENIED is not taken
  // for this one.
  BOOL written = m_pPrinterInfo->SetPrinterData("Password", out.pbData, out.cbData);
  DWORD error = GetLastError();
  LocalFree(out.pbData);
  return written || error != ERROR_ACCESS_DENIED;
}

void CBrekMonDlg::DeletePassword() {
  if (!m_pPrinterInfo) return;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  // Opens its own handle with PRINTER_ALL_ACCESS; if the printer cannot be opened that way, the
  // value stays.
  if (!OpenPrinterA(const_cast<LPSTR>(m_pPrinterInfo->GetPrinterName()), &printer, &defaults)) return;
  DeletePrinterDataA(printer, const_cast<LPSTR>("Password"));
  ClosePrinter(printer);
}

BOOL CBrekMonDlg::WaitForStatusClear(CStatusString &status) {
  for (int i = 0; i < kClearReadings; ++i) {
    GetPrinterValue("PrinterError", status);
    if (!status.IsError()) return TRUE;
    Sleep(kClearPauseMs);
  }
  return FALSE;
}

void CBrekMonDlg::DoDataExchange(CDataExchange *pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_DESCRIPTION, m_strDescription);
  DDX_Text(pDX, IDC_REMEDY, m_strRemedy);
  DDX_Text(pDX, IDC_TITLE, m_strTitle);
  DDX_Text(pDX, IDC_DEVICE_ERROR, m_strDeviceError);
}

BOOL CBrekMonDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_BREKMON_DIALOG);
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  if (m_pPrinterInfo) SetWindowText(m_pPrinterInfo->GetPrinterName());
  // The font outlives each run of DoModal on the same object, so it is created only once.
  if (!m_fontTitle.m_hObject) {
    LOGFONTW font;
    CFont *dialogFont = GetFont();
    if (dialogFont && dialogFont->GetLogFont(&font)) {
      font.lfHeight = kTitleFontHeight;
      font.lfWeight = FW_BOLD;
      m_fontTitle.CreateFontIndirect(&font);
    }
  }
  if (m_fontTitle.m_hObject) {
    if (CWnd *title = GetDlgItem(IDC_TITLE)) title->SetFont(&m_fontTitle);
  }
  SetTimer(kStatusTimer, kStatusMs);
  ForceForeground(m_hWnd);
  CStringA maker = OwnString(IDS_MAKER_NAME);
  TSTRING helpFile;
  // The help button is disabled when no help file is found for the maker.
  if (!m_pPrinterInfo || !m_pPrinterInfo->GetHelpFile(helpFile, maker.GetString())) {
    if (CWnd *help = GetDlgItem(IDC_HELP_BUTTON)) help->EnableWindow(FALSE);
  }
  return TRUE;
}

void CBrekMonDlg::OnTimer(UINT_PTR nIDEvent) {
  (void)nIDEvent;
  KillTimer(kStatusTimer);
  if (CWnd::GetActiveWindow() != this) FlashWindow(TRUE);
  std::vector<DWORD> ids;
  m_printJob.GetJobs(ids, nullptr);
  CStringA code;
  // With no jobs the code stays empty, which differs from any shown error, so the dialog closes.
  if (!ids.empty()) GetPrinterValue("PrinterError", code);
  if (!SameText(code, m_strLastCode)) {
    // Emptied so that the next poll shows the same error again if it is read again.
    m_strLastCode.Empty();
    EndDialog(IDOK);
    return;
  }
  SetTimer(kStatusTimer, kStatusMs);
}

void CBrekMonDlg::OnCancel() {
  EndDialog(IDCANCEL);
  m_printJob.Cancel();
}

void CBrekMonDlg::OnHelpButton() {
  if (!m_pPrinterInfo) return;
  CStringA maker = OwnString(IDS_MAKER_NAME);
  TSTRING helpFile;
  if (!m_pPrinterInfo->GetHelpFile(helpFile, maker.GetString())) return;
  // The path is one argument of the viewer, whatever blanks it holds.
  if (helpFile.find('"') != TSTRING::npos) return;
  CStringA parameters("-MapID ");
  parameters += m_strHelpMapId;
  parameters += " ";
  // Example: map id 12 and C:\Help Files\a.chm give the parameters -MapID 12 "C:\Help
  // Files\a.chm".
  if (helpFile.find_first_of(" \t") != TSTRING::npos) {
    parameters += "\"";
    parameters += helpFile.c_str();
    parameters += "\"";
  } else {
    parameters += helpFile.c_str();
  }
  CStringW wideParameters(parameters);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.hwnd = m_hWnd;
  info.lpVerb = u"open";
  info.lpFile = u"Hh.exe";
  info.lpParameters = wideParameters.GetString();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

void CBrekMonDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  RECT client;
  GetClientRect(&client);
  // Centres the icon in the minimised window; the +1 rounds an odd difference up.
  int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CBrekMonDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// ---- password prompting switched off ----

BEGIN_MESSAGE_MAP(CBrekMonNoPromptDlg, CBrekMonDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()

CBrekMonNoPromptDlg::CBrekMonNoPromptDlg(CPrinterInfo *printerInfo, int jobId, BOOL showErrors)
    : CBrekMonDlg(printerInfo, jobId, showErrors), m_dwStartTime(0), m_nTickCount(0), m_nJobId(jobId), m_bNotice(FALSE) {}

CBrekMonNoPromptDlg::~CBrekMonNoPromptDlg() = default;

// The notice texts are set before the dialog runs, so DoDataExchange shows them. m_bNotice is on
// only while the notice runs.
INT_PTR CBrekMonNoPromptDlg::DoModal() {
  m_strTitle = theLocalize.GetString(IDS_NOTICE_TITLE);
  m_strDescription = theLocalize.GetString(IDS_NOTICE_DESCRIPTION);
  m_strRemedy = theLocalize.GetString(IDS_NOTICE_REMEDY);
  m_bNotice = TRUE;
  INT_PTR result = CDialog::DoModal();
  m_bNotice = FALSE;
  return result;
}

int CBrekMonNoPromptDlg::HandlePasswordStatus(CStatusString &status) {
  if (!IsPasswordCode(status)) return CBrekMonDlg::HandlePasswordStatus(status);
  DWORD now = GetTickCount();
  if (m_dwStartTime == 0) {
    // 0 means "not started", so a start at tick 0 counts from tick 1.
    m_dwStartTime = now ? now : 1;
    return PASSWORD_STATUS_WAITING;
  }
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
  if (now - m_dwStartTime > kNoticeDelayMs) {
    // With errors switched off the code goes on to CheckStatus, which then shows nothing.
    if (!m_bShowErrors) return PASSWORD_STATUS_CONTINUE;
    // A separate object runs the notice, with showErrors set to TRUE.
    CBrekMonNoPromptDlg notice(m_pPrinterInfo, m_nJobId, TRUE);
    INT_PTR result = notice.DoModal();
    m_dwStartTime = 0;
    // Each notice handler ends with IDCANCEL, the value 2, which CheckStatus reads as
    // PASSWORD_STATUS_DONE. The wait starts over with the next password code.
    return static_cast<int>(result);
  }
  return PASSWORD_STATUS_WAITING;
}

BOOL CBrekMonNoPromptDlg::OnInitDialog() {
  CBrekMonDlg::OnInitDialog();
  if (!m_bNotice) return TRUE;
  if (CWnd *help = GetDlgItem(IDC_HELP_BUTTON)) help->ShowWindow(SW_HIDE);
  if (CWnd *cancel = GetDlgItem(IDCANCEL)) cancel->ShowWindow(SW_HIDE);
  // The status timer set by the base keeps firing as well; OnTimer ignores it while the notice
  // runs.
  SetTimer(kNoticeTimer, kNoticeMs);
  m_nTickCount = 0;
  return TRUE;
}

void CBrekMonNoPromptDlg::OnTimer(UINT_PTR nIDEvent) {
  if (!m_bNotice) {
    CBrekMonDlg::OnTimer(nIDEvent);
    return;
  }
  if (nIDEvent != kNoticeTimer) return;
  ++m_nTickCount;
  if (CWnd::GetActiveWindow() != this) FlashWindow(TRUE);
  std::vector<DWORD> ids;
  m_printJob.GetJobs(ids, nullptr);
  // If the jobs are gone, the notice closes without cancelling. After more than kNoticeTicks ticks
  // it cancels the job.
  if (ids.empty()) {
    EndDialog(IDCANCEL);
  } else if (m_nTickCount > kNoticeTicks) {
    EndDialog(IDCANCEL);
    m_printJob.Cancel();
  }
}

void CBrekMonNoPromptDlg::OnOK() {
  if (!m_bNotice) {
    CBrekMonDlg::OnOK();
    return;
  }
  // In the notice, OK cancels the job just as Cancel does, and the Cancel button itself is hidden.
  EndDialog(IDCANCEL);
  m_printJob.Cancel();
}

void CBrekMonNoPromptDlg::OnCancel() {
  if (!m_bNotice) {
    CBrekMonDlg::OnCancel();
    return;
  }
  EndDialog(IDCANCEL);
  m_printJob.Cancel();
}
