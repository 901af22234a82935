/*
 * Decides and shows the low-supply prompts. ShouldShow compares PrinterStatus with each supply's
 * code and limits prompts to one per interval of printed cards. It keeps the card count and the
 * do-not-show choice in the profile per supply. CDlgLowSupplyEx shows no window of its own:
 * DoModal waits for job deletions on the printer, and each time it reuses the same dialog object
 * for all four supply types in turn. It stops once the job list is empty or the stop event is set.
 */
#include "low_supply.h"

#include <cstdlib>
#include <vector>

#include "app.h"
#include "brektlx.h"
#include "ipc.h"
#include "printer_info.h"
#include "resource.h"
#include "toolbox_tables.h"

namespace {

// statusCode is the PrinterStatus value that means this supply is low; countValue holds the card
// counter at the last prompt; showValue becomes 0 when the user ticks do-not-show.
struct SUPPLY {
  long statusCode;
  LPCTSTR countValue;
  LPCTSTR showValue;
  UINT titleId;
  UINT messageId;
};

// Indexed by supply type 0 to 3; both laminate types share one message.
const SUPPLY kSupplies[kLowSupplyTypes] = {
    {2, _T("LowRibbon"), _T("NoLowRibbon"), IDS_RIBBON_LOW_TITLE, IDS_RIBBON_LOW_MESSAGE},
    {3, _T("LowFilm"), _T("NoLowFilm"), IDS_FILM_LOW_TITLE, IDS_FILM_LOW_MESSAGE},
    {4, _T("LowLaminate"), _T("NoLowLaminate"), IDS_LAMINATE1_LOW_TITLE, IDS_LAMINATE_LOW_MESSAGE},
    {5, _T("LowLaminate2"), _T("NoLowLaminate2"), IDS_LAMINATE2_LOW_TITLE, IDS_LAMINATE_LOW_MESSAGE},
};

// Type 3 and anything above it read the second laminate's part number.
LPSTR PartNumber(CPrinterInfo &info, int type) {
  switch (type) {
    case 0: return info.GetRibbonPartNumber(FALSE);
    case 1: return info.GetFilmPartNumber(FALSE);
    case 2: return info.GetLaminatePartNumber(FALSE, FALSE);
    default: return info.GetLaminatePartNumber(TRUE, FALSE);
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgLowSupply, CDialog)
ON_COMMAND(IDOK, OnOK)
ON_WM_TIMER()
END_MESSAGE_MAP()

CDlgLowSupply::CDlgLowSupply(LPCTSTR printerName, int supplyType, CWnd *pParent)
    : CDialog(IDD_LOW_SUPPLY, pParent), m_nSupplyType(supplyType), m_strPrinterName(printerName ? printerName : _T("")) {}

CDlgLowSupply::~CDlgLowSupply() = default;

BOOL CDlgLowSupply::ShouldShow(int type) {
  if (type < 0 || type >= kLowSupplyTypes) return FALSE;
  const SUPPLY &supply = kSupplies[type];
  CPrinterInfo info(m_strPrinterName, FALSE);
  LPSTR status = info.GetPrinterData(_T("PrinterStatus"), FALSE, TRUE);
  if (!status) return FALSE;
  // Once the supply is no longer low its count and do-not-show choice are reset, so the next
  // shortage prompts again.
  if (std::atol(status) != supply.statusCode) {
    ToolboxWriteProfileInt(m_strPrinterName, supply.countValue, 0);
    ToolboxWriteProfileInt(m_strPrinterName, supply.showValue, 1);
    return FALSE;
  }
  int last = static_cast<int>(ToolboxGetProfileInt(m_strPrinterName, supply.countValue, 0));
  // The interval in cards is read from a localised string.
  int interval = std::atoi(CStringA(theLocalize.GetString(IDS_LOW_SUPPLY_INTERVAL)).GetString());
  // Print access, as the cleaning reminder reads it: a user who may only print is
  // shown the prompt too.
  LPSTR counterText = info.GetCardCount(FALSE);
  if (!counterText) return FALSE;
  long counter = std::atol(counterText);
  long since = counter - last;
  // Example: interval 100, last 0, counter 5230 gives 5230 > 100, so the prompt is due and 5230 is
  // stored; at 5300 the distance is 70, so nothing shows.
  if ((since < 0 ? -since : since) <= interval) return FALSE;
  BOOL show = ToolboxGetProfileInt(m_strPrinterName, supply.showValue, 1) != 0;
  // The counter is stored even when do-not-show suppresses the prompt, so the interval restarts
  // either way.
  ToolboxWriteProfileInt(m_strPrinterName, supply.countValue, static_cast<int>(counter));
  return show;
}

void CDlgLowSupply::DoDataExchange(CDataExchange *pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_LOW_MESSAGE, m_strMessage);
  DDX_Text(pDX, IDC_REORDER, m_strReorder);
}

BOOL CDlgLowSupply::OnInitDialog() {
  // The object serves one prompt after the other: no earlier supply's part number stays.
  m_strReorder.Empty();
  if (!ShouldShow(m_nSupplyType)) {
    EndDialog(IDOK);
    return TRUE;
  }
  // Message and reorder text are set before CDialog::OnInitDialog so its data exchange puts them
  // into the controls.
  const SUPPLY &supply = kSupplies[m_nSupplyType];
  CString title(theLocalize.GetString(supply.titleId));
  m_strMessage = theLocalize.GetString(supply.messageId);
  {
    CPrinterInfo info(m_strPrinterName, TRUE);
    LPSTR part = PartNumber(info, m_nSupplyType);
    // The reorder line appears only when the printer reports a non-empty part number.
    if (part && *part) m_strReorder.Format(ToolboxOwnString(IDS_REORDER).GetString(), CString(part).GetString());
  }
  CDialog::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_LOW_SUPPLY);
  CString caption;
  // The localised title is a format string that takes the printer name.
  caption.Format(title.GetString(), m_strPrinterName.GetString());
  SetWindowText(caption);
  ForceForeground(m_hWnd);
  SetTimer(kLowSupplyFlashTimer, kLowSupplyFlashMs);
  return TRUE;
}

void CDlgLowSupply::OnTimer(UINT_PTR nIDEvent) {
  KillTimer(kLowSupplyFlashTimer);
  // Every 2000 ms the window flashes, but only while another window is active.
  if (CWnd::GetActiveWindow() != this) FlashWindow(TRUE);
  SetTimer(kLowSupplyFlashTimer, kLowSupplyFlashMs);
  CDialog::OnTimer(nIDEvent);
}

void CDlgLowSupply::OnOK() {
  LPCTSTR showValue = nullptr;
  // The checkbox is read before CDialog::OnOK ends the dialog; the profile is written after.
  if (m_nSupplyType >= 0 && m_nSupplyType < kLowSupplyTypes && IsDlgButtonChecked(m_hWnd, IDC_DO_NOT_SHOW) == BST_CHECKED)
    showValue = kSupplies[m_nSupplyType].showValue;
  CDialog::OnOK();
  if (showValue) ToolboxWriteProfileInt(m_strPrinterName, showValue, 0);
}

// ---- the watcher ----

CDlgLowSupplyEx::CDlgLowSupplyEx(LPCTSTR printerName, CWnd *pParent)
    : CDlgLowSupply(printerName, 0, pParent), m_hStop(nullptr), m_printJob(printerName), m_notify(printerName) {
  // An auto-reset event, initially unsignalled; without it DoModal skips watching.
  m_hStop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_hStop) FormatLastError(_T("CDlgLowSupplyEx"), _T("CDlgLowSupplyEx()"), _T("CreateEvent()"));
}

CDlgLowSupplyEx::~CDlgLowSupplyEx() {
  if (m_hStop) {
    // Signals stop so a wait in WatchJobs ends, then pauses one second before the handle is
    // closed.
    SetEvent(m_hStop);
    Sleep(1000);
    CloseHandle(m_hStop);
  }
}

INT_PTR CDlgLowSupplyEx::DoModal() { return m_hStop ? WatchJobs() : 1; }

int CDlgLowSupplyEx::WatchJobs() {
  CIpc ipc;
  // A connection "\\server\printer" cannot name a mutex: its digit encoding does.
  if (ipc.CreateOrDetect(ToolboxObjectName(m_strPrinterName)) != 0) return 1;
  HANDLE change = m_notify.BeginNotification(PRINTER_CHANGE_DELETE_JOB, 0, nullptr);
  if (!change || change == INVALID_HANDLE_VALUE) return 1;
  for (;;) {
    HANDLE waits[2] = {change, m_hStop};
    DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kLowSupplyWatchMs);
    if (woken == WAIT_OBJECT_0) {
      // The prompts are retried up to three times, a second apart, while ShowAllPrompts reports
      // FALSE.
      for (int run = 0; run < 3 && !ShowAllPrompts(); ++run) Sleep(1000);
      if (!HasJobs()) break;
      DWORD what = 0;
      // Re-arms the notification so the next job deletion signals the handle again.
      m_notify.ContinueChangeNotification(&what, nullptr, nullptr);
    } else if (woken == WAIT_TIMEOUT) {
      // Every 300000 ms without a deletion the queue is checked anyway.
      if (!HasJobs()) break;
    } else {
      break;
    }
  }
  m_notify.EndNotification();
  return 1;
}

BOOL CDlgLowSupplyEx::ShowAllPrompts() {
  for (int type = 0; type < kLowSupplyTypes; ++type) {
    SetSupplyType(type);
    // The base DoModal runs the real dialog; OnInitDialog ends it at once when ShouldShow says the
    // prompt is not due.
    CDialog::DoModal();
  }
  return TRUE;
}

BOOL CDlgLowSupplyEx::HasJobs() {
  std::vector<DWORD> jobs;
  BOOL first = FALSE;
  // Only whether the returned list is empty matters; the flag is ignored.
  m_printJob.GetJobs(jobs, &first);
  return !jobs.empty();
}
