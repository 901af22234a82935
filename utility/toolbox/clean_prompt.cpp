/*
 * Shows the cleaning reminder for one printer and records the user's answer in the toolbox
 * profile. OnInitDialog opens the dialog only when the printer's PrinterStatus asks for cleaning
 * and enough cards have printed since the stored RemindCount baseline. The CleanRemind choice sets
 * that threshold. OnOK either starts a second toolbox instance on the Clean Printer tab or saves
 * the chosen interval. It then resets the baseline so the next count starts fresh. The ZRQ variant
 * first waits for a queue change before reading the status.
 */
#include "clean_prompt.h"

#include <processthreadsapi.h>

#include <cstdlib>
#include <vector>

#include "app.h"
#include "brektlx.h"
#include "print_job.h"
#include "printer_info.h"
#include "resource.h"
#include "toolbox_tables.h"

namespace {

// Size in wide characters of the buffer for this program's own path; LaunchClean fails on a longer
// path rather than start a truncated one.
constexpr DWORD kModulePathChars = 520;

}  // namespace

BEGIN_MESSAGE_MAP(CDlgCleanPrompt, CDialog)
ON_BN_CLICKED(IDC_CLEAN_NOW, OnCleanNow)
ON_BN_CLICKED(IDC_REMIND_ME, OnRemindMe)
END_MESSAGE_MAP()

CDlgCleanPrompt::CDlgCleanPrompt(LPCTSTR printerName, CWnd *pParent)
    : CDialog(IDD_CLEAN_PROMPT, pParent), m_strPrinterName(printerName ? printerName : _T("")), m_nRadioChoice(0) {}

CDlgCleanPrompt::~CDlgCleanPrompt() = default;

// Only a PrinterStatus value of exactly 1 counts as a request; a missing value reads as no
// request.
BOOL CDlgCleanPrompt::IsCleanRequested() {
  CPrinter printer(m_strPrinterName);
  LPSTR status = printer.GetPrinterData(_T("PrinterStatus"), FALSE, TRUE);
  return status && std::atol(status) == 1;
}

UINT CDlgCleanPrompt::GetReminderTextId(int choice) {
  // The four reminder strings must have consecutive resource ids starting at IDS_REMIND_NEVER.
  return choice >= 0 && choice <= 3 ? static_cast<UINT>(IDS_REMIND_NEVER + choice) : static_cast<UINT>(-1);
}

UINT CDlgCleanPrompt::GetReminderThreshold() {
  // CleanRemind 1, 2 and 3 need more than 9, 49 and 99 prints; 4, which is also the value when
  // nothing is stored, gives 0 so any count is due; any other value gives the largest UINT so the
  // reminder is never due.
  switch (static_cast<int>(ToolboxGetProfileInt(m_strPrinterName, _T("CleanRemind"), 4))) {
    case 1: return 9;
    case 2: return 49;
    case 3: return 99;
    case 4: return 0;
    default: return static_cast<UINT>(-1);
  }
}

int CDlgCleanPrompt::GetPrintsSinceReminder() {
  CPrinter printer(m_strPrinterName);
  LPSTR counter = printer.GetPrinterData(_T("CardCount"), FALSE, TRUE);
  if (!counter) return 0;
  CString cardCount(counter);
  CString remindCount = ToolboxGetProfileString(m_strPrinterName, _T("RemindCount"), _T("0"));
  // A "0" baseline, as OnOK writes it, is replaced by the current card counter, so counting
  // restarts from now and this call reports 0.
  if (remindCount == _T("0")) {
    ToolboxWriteProfileString(m_strPrinterName, _T("RemindCount"), cardCount);
    return 0;
  }
  // Example: CardCount 1250 against a RemindCount of 1200 gives 50, which passes the threshold of
  // 49 for choice 2; the distance is taken unsigned so a counter that went down still counts.
  long since = std::atol(counter) - std::atol(CStringA(remindCount).GetString());
  return static_cast<int>(since < 0 ? -since : since);
}

BOOL CDlgCleanPrompt::IsReminderDue() { return static_cast<UINT>(GetPrintsSinceReminder()) >= GetReminderThreshold(); }

BOOL CDlgCleanPrompt::LaunchClean(LPCTSTR printerName) {
  CStringW commandLine;
  commandLine.Format(u" -p \"%s\" -fClean", CStringW(printerName ? printerName : _T("")).GetString());
  // CreateProcessW may write into its command line, so the text is copied into a writable buffer
  // with its terminator.
  std::vector<WCHAR> line(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);
  WCHAR program[kModulePathChars] = {};
  DWORD n = GetModuleFileNameW(nullptr, program, kModulePathChars);
  if (n == 0 || n >= kModulePathChars) return FALSE;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return FALSE;
  // The new toolbox is never waited on, so both handles are closed at once.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return TRUE;
}

void CDlgCleanPrompt::DoDataExchange(CDataExchange *pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_REMIND_LIST, m_remindList);
  DDX_Radio(pDX, IDC_CLEAN_NOW, m_nRadioChoice);
}

BOOL CDlgCleanPrompt::OnInitDialog() {
  // The dialog is ended before it is ever shown, so callers see IDCANCEL when no prompt was due.
  if (!IsCleanRequested() || !IsReminderDue()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  int choice = static_cast<int>(ToolboxGetProfileInt(m_strPrinterName, _T("CleanRemind"), 4));
  // Set before CDialog::OnInitDialog so its data exchange puts the radio buttons in this state:
  // Clean Now when CleanRemind is 4, Remind Me otherwise.
  m_nRadioChoice = choice == 4 ? 0 : 1;
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_CLEAN_PROMPT);
  SetWindowText(m_strPrinterName);
  m_remindList.ResetContent();
  for (int i = 0; i <= 3; ++i) {
    int index = m_remindList.AddString(theLocalize.GetString(GetReminderTextId(i)));
    m_remindList.SetItemData(index, static_cast<DWORD_PTR>(i));
    // Each row's item data is its choice 0 to 3, so a stored 4 selects no row here.
    if (i == choice) m_remindList.SetCurSel(index);
  }
  if (choice == 4) {
    // With Clean Now preselected the list gets index 1 as a fallback and stays disabled until
    // Remind Me is clicked.
    m_remindList.SetCurSel(1);
    m_remindList.EnableWindow(FALSE);
  }
  ForceForeground(m_hWnd);
  return TRUE;
}

void CDlgCleanPrompt::OnCleanNow() { m_remindList.EnableWindow(FALSE); }

void CDlgCleanPrompt::OnRemindMe() { m_remindList.EnableWindow(TRUE); }

void CDlgCleanPrompt::OnOK() {
  // Runs first so the data exchange copies the radio buttons into m_nRadioChoice before it is
  // tested.
  CDialog::OnOK();
  int selected = m_remindList.GetCurSel();
  // With no row selected the choice falls back to 1.
  int choice = selected >= 0 ? static_cast<int>(m_remindList.GetItemData(selected)) : 1;
  if (m_nRadioChoice == 0) {
    LaunchClean(m_strPrinterName);
    choice = 4;
  }
  // A "0" baseline makes the next GetPrintsSinceReminder restart the count from the card counter
  // then current.
  ToolboxWriteProfileString(m_strPrinterName, _T("RemindCount"), _T("0"));
  if (choice != 0) {
    ToolboxWriteProfileInt(m_strPrinterName, _T("CleanRemind"), choice);
  } else {
    // "Never" lives in the printer's monitoring flags alone: the reminder the user chose
    // before stays, so that ticking Clean Printer again brings the prompt back.
    CPrinterInfo info(m_strPrinterName, TRUE);
    info.SetMonitoring(FALSE, MONITORING_CLEAN_PRINTER);
  }
}

CDlgCleanPromptZRQ::CDlgCleanPromptZRQ(LPCTSTR printerName, CWnd *pParent) : CDlgCleanPrompt(printerName, pParent) {}

CDlgCleanPromptZRQ::~CDlgCleanPromptZRQ() = default;

BOOL CDlgCleanPromptZRQ::IsCleanRequested() {
  {
    CPrinterNotify notify(m_strPrinterName);
    notify.WaitForJobChange(kCleanJobWaitMs);
  }
  return CDlgCleanPrompt::IsCleanRequested();
}
