/*
 * Runs the status monitor from start to end inside InitInstance. It cuts the job id from the
 * command line and builds a guard from what is left. It loads the product and maker strings, looks
 * up the driver name and sets up localization. It then lets the Monitoring value choose a polling
 * object over a CPrinterInfo that reads afresh, and polls every MONITOR_POLL_MS until the client's
 * jobs are gone.
 */
#include "brekmon.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "brekmon_dlg.h"
#include "mon_cmdline.h"
#include "mon_trace.h"
#include "printer_info.h"
#include "resource.h"
#include "status_string.h"

namespace {

constexpr int kProductWordChars = 32;
constexpr int kMakerNameChars = 128;

// At most maxChars characters are loaded; a missing string gives an empty text.
CStringA OwnString(UINT id, int maxChars) {
  CStringA text;
  int n = LoadStringA(AfxGetResourceHandle(), id, text.GetBuffer(maxChars + 1), maxChars + 1);
  text.ReleaseBuffer(n > 0 ? n : 0);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBrekMonApp, CBrekUtilApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBrekMonApp::CBrekMonApp() = default;

CBrekMonApp::~CBrekMonApp() = default;

int CBrekMonApp::CutJobId(CStringA &commandLine) {
  // The ANSI code page is single-byte, so a byte search is the multibyte search.
  const char *text = commandLine.GetString();
  // The launcher writes the job id last: a printer name may hold "-ID" itself.
  const char *found = nullptr;
  // The last match is kept. Example: "Lab-ID printer -ID42" gives 42, and the text is cut to
  // "Lab-ID printer ".
  for (const char *at = std::strstr(text, "-ID"); at != nullptr; at = std::strstr(at + 1, "-ID")) found = at;
  if (!found) return 0;
  const char *digits = found + 3;
  long id = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    id = id * 10 + (*digits - '0');
    if (id > 0x7FFFFFFF) {
      id = 0;
      break;
    }
  }
  // The text is cut even when no digits follow, and the blank before "-ID" stays.
  commandLine = commandLine.Left(static_cast<int>(found - text));
  return static_cast<int>(id);
}

BOOL CBrekMonApp::MonitoringFlag(const char *monitoring, const char *key) {
  if (!monitoring || !key) return TRUE;
  const char *at = std::strstr(monitoring, key);
  if (!at) return TRUE;
  size_t keyLength = std::strlen(key);
  // The value starts one character after the key (after the "=").
  if (at[keyLength] == 0) return TRUE;
  const char *value = at + keyLength + 1;
  const char *end = std::strchr(value, ';');
  if (!end) return TRUE;
  // Only a value of exactly "1" is on, so "PrinterError=0;" and "PrinterError=10;" are off. A
  // missing key, a key at the end of the text or a value with no ";" counts as on.
  return !(end - value == 1 && value[0] == '1') ? FALSE : TRUE;
}

CBrekMonDlg *CBrekMonApp::CreatePollingDialog(CPrinterInfo *printerInfo, int jobId) {
  // Each flag is read afresh, as the printer's data may change between the reads.
  LPSTR text = printerInfo->GetPrinterData("Monitoring", FALSE, TRUE);
  BOOL passwordPrompt = MonitoringFlag(text, "PasswordPrompt");
  text = printerInfo->GetPrinterData("Monitoring", FALSE, TRUE);
  BOOL printerError = MonitoringFlag(text, "PrinterError");
  // A null result from either allocation reaches RunJobLoop, which then returns at once.
  if (passwordPrompt) return new (std::nothrow) CBrekMonDlg(printerInfo, jobId, printerError);
  return new (std::nothrow) CBrekMonNoPromptDlg(printerInfo, jobId, printerError);
}

void CBrekMonApp::RunJobLoop(CBrekMonDlg *dialog) {
  if (!dialog) return;
  while (dialog->CheckStatus()) Sleep(MONITOR_POLL_MS);
  statusmon_trace::End();
}

BOOL CBrekMonApp::InitInstance() {
  CStringA commandLine(m_lpCmdLine ? m_lpCmdLine : "");
  // The id is cut before the guard is built, so monitors for different jobs of the same printer
  // share one guard.
  int jobId = CutJobId(commandLine);
  CStringA guard(MONITOR_INSTANCE_GUARD);
  guard += commandLine;
  guard.MakeUpper();
  if (!IsFirstInstance(guard.GetString())) return FALSE;

  CPrinterCmdLine cmdInfo;
  ParseCommandLine(cmdInfo);
  const char *printerName = cmdInfo.GetPrinterName().GetString();

  CStringA productWord = OwnString(IDS_PRODUCT_WORD, kProductWordChars);
  CStringA makerName = OwnString(IDS_MAKER_NAME, kMakerNameChars);

  CStringA driverName;
  {
    CPrinter printer(printerName);
    LPCTSTR name = printer.GetDriverName();
    // Without a driver name, driverName stays empty.
    if (name) driverName = name;
  }
  BSTR driverNameString = SysAllocString(CStringW(driverName).GetString());

  CoInitialize(nullptr);
  theLocalize.Init(productWord.GetString(), driverName.GetString(), makerName.GetString());

  CPrinterInfo *printerInfo = new (std::nothrow) CPrinterInfo(printerName, TRUE);
  if (printerInfo) {
    CBrekMonDlg *dialog = CreatePollingDialog(printerInfo, jobId);
    // The trace starts only when a polling object exists.
    if (dialog) statusmon_trace::Start(jobId, dialog->IsJobFound());
    RunJobLoop(dialog);
    // The dialog is deleted before printerInfo, which it points to.
    delete dialog;
    delete printerInfo;
  }
  SysFreeString(driverNameString);
  return FALSE;
}
