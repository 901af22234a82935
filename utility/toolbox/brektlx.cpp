/*
 * Runs the toolbox. InitInstance refuses a second start with the same command line, reads the
 * printer and function names, and sets up localisation and the registry key. It then shows either
 * the tab sheet of maintenance pages or one function's dialog, and returns FALSE on every path so
 * the application exits. kToolboxFunctions ties function ids to command-line names and marks which
 * dialogs become sheet pages; CreateFunctionDialog builds them. The file also opens help topics
 * through the system help viewer and keeps per-printer settings in the application profile, under
 * a section named after the printer.
 */
#include "brektlx.h"

#include <objbase.h>
#include <shellapi.h>

#include <new>

#include "calibrate_pages.h"
#include "clean_prompt.h"
#include "cmdline.h"
#include "device_options.h"
#include "localize.h"
#include "low_supply.h"
#include "printer.h"
#include "resource.h"
#include "settings_editor.h"
#include "toolbox_tables.h"

namespace {

constexpr int kProductWordChars = 32;
constexpr int kMakerNameChars = 128;
constexpr UINT kPathChars = 520;

// The buffer holds maxChars plus the terminator, so a longer text is cut at maxChars. A missing id
// gives n of 0 and an empty text.
CString OwnString(UINT id, int maxChars) {
  CString text;
  int n = LoadString(AfxGetResourceHandle(), id, text.GetBuffer(maxChars + 1), maxChars + 1);
  text.ReleaseBuffer(n > 0 ? n : 0);
  return text;
}

// The profile belongs to the application object; without one nothing is stored.
CWinApp *ProfileApp() { return AfxGetApp(); }

}  // namespace

// Both walks of this table go from the last row up. Sheet pages are therefore added in reverse
// table order, and a duplicate name resolves to the later row. Rows with a null Name can only
// appear as sheet pages.
const TOOLBOX_FUNCTION_ENTRY kToolboxFunctions[kToolboxFunctionRows] = {
    {TOOLBOX_EE_SETTINGS, u"CalibrateSettings", TRUE},
    {TOOLBOX_NOTHING, u"CalibrateSensors", TRUE},
    {TOOLBOX_CLEAN, u"Clean", TRUE},
    {TOOLBOX_CLEAN_PROMPT, u"CleanPrompt", FALSE},
    {TOOLBOX_LOW_SUPPLIES, u"LowSupplies", FALSE},
    {TOOLBOX_LOW_RIBBON, u"LowRibbon", FALSE},
    {TOOLBOX_LOW_FILM, u"LowFilm", FALSE},
    {TOOLBOX_LOW_LAMINATE, u"LowLaminate", FALSE},
    {TOOLBOX_LOW_LAMINATE_2, u"LowLaminate1", FALSE},
    {TOOLBOX_CALIBRATE_RIBBON, u"CalibrateRibbon", TRUE},
    {TOOLBOX_CALIBRATE_FILM, nullptr, TRUE},
    {TOOLBOX_DEVICE_OPTIONS, nullptr, TRUE},
    {TOOLBOX_DEVICE_CONFIG, u"DeviceConfig", FALSE},
};

BEGIN_MESSAGE_MAP(CBrekTlxApp, CBrekUtilApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBrekTlxApp::CBrekTlxApp() = default;

CBrekTlxApp::~CBrekTlxApp() = default;

// Any exception from allocation or a constructor becomes null, so callers only test for null.
CDialog *CBrekTlxApp::CreateFunctionDialog(int id, LPCTSTR printerName) {
  try {
    switch (id) {
      case TOOLBOX_EE_SETTINGS: return new CDlgEESettings(printerName, nullptr);
      case TOOLBOX_CALIBRATE_RIBBON: return new CDlgCalibrateRibbon(printerName, IDD_CALIBRATE_RIBBON);
      case TOOLBOX_CALIBRATE_FILM: return new CDlgCalibrateFilm(printerName);
      case TOOLBOX_CALIBRATE_LAMINATOR: return new CDlgCalibrateLam(printerName);
      case TOOLBOX_CLEAN: return new CDlgClean(printerName);
      case TOOLBOX_CLEAN_PROMPT: return new CDlgCleanPromptZRQ(printerName, nullptr);
      case TOOLBOX_DEVICE_OPTIONS: return new CDlgDeviceOptions(printerName);
      case TOOLBOX_DEVICE_CONFIG: return new CDlgDeviceConfig(printerName);
      // The second argument is 0 to 3 for the ribbon, film and the two laminate rows, in that
      // order.
      case TOOLBOX_LOW_RIBBON: return new CDlgLowSupply(printerName, 0, nullptr);
      case TOOLBOX_LOW_FILM: return new CDlgLowSupply(printerName, 1, nullptr);
      case TOOLBOX_LOW_LAMINATE: return new CDlgLowSupply(printerName, 2, nullptr);
      case TOOLBOX_LOW_LAMINATE_2: return new CDlgLowSupply(printerName, 3, nullptr);
      case TOOLBOX_LOW_SUPPLIES: return new CDlgLowSupplyEx(printerName, nullptr);
      default: return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

void CBrekTlxApp::RunToolbox(LPCTSTR printerName, int startId) {
  CBrekTlxTabDlg sheet(printerName);
  std::vector<CDialog *> made;
  int added = 0;
  // nStartPage counts only pages actually added. For example, if two pages were added before the
  // start row is reached, the sheet opens on page 2.
  for (int row = kToolboxFunctionRows - 1; row >= 0; --row) {
    CDialog *object = CreateFunctionDialog(kToolboxFunctions[row].Id, printerName);
    if (!object) continue;
    // Objects that are not property pages, and rows with IsPage FALSE, are still built and kept in
    // made, only to be deleted after the sheet closes.
    CPropertyPage *page = dynamic_cast<CPropertyPage *>(object);
    if (page && kToolboxFunctions[row].IsPage) {
      sheet.AddPage(page);
      if (kToolboxFunctions[row].Id == startId) sheet.m_psh.nStartPage = static_cast<UINT>(added);
      ++added;
    }
    try {
      made.push_back(object);
    } catch (...) {
      delete object;
    }
  }
  sheet.DoModal();
  // Pages are deleted only after DoModal returns, because the sheet refers to them while it is
  // open.
  for (auto it = made.rbegin(); it != made.rend(); ++it) delete *it;
}

BOOL CBrekTlxApp::InitInstance() {
  // The guard text plus the whole command line, passed through InstanceTextUpper, names the
  // instance check. Only a start with the same command line is refused.
  CString instance(TOOLBOX_INSTANCE_GUARD);
  instance += m_lpCmdLine ? m_lpCmdLine : _T("");
  std::u16string upper(instance.GetString());
  InstanceTextUpper(upper);
  if (!IsFirstInstance(upper.c_str())) return FALSE;

  CPrinterCmdLine cmdInfo;
  ParseCommandLine(cmdInfo);
  CString printerName = cmdInfo.GetPrinterName();
  CString functionName = cmdInfo.GetFunctionName();

  CString productWord = OwnString(IDS_PRODUCT_WORD, kProductWordChars);
  CString makerName = OwnString(IDS_MAKER_NAME, kMakerNameChars);
  CString driverName;
  {
    // The driver name is copied while the printer object still exists; the block ends its life
    // right after.
    CPrinter printer(printerName);
    LPCTSTR name = printer.GetDriverName();
    if (name) driverName = name;
  }
  CoInitialize(nullptr);
  theLocalize.Init(productWord, driverName, makerName);
  SetRegistryKey(makerName);

  // Localisation and the registry key are set up before this check, so they happen even when
  // nothing is shown.
  if (printerName.IsEmpty()) return FALSE;
  // "ToolBox" opens the sheet on the device options page and "Clean" on the cleaning page; both
  // names compare without case.
  if (functionName.CompareNoCase(_T("ToolBox")) == 0 || functionName.CompareNoCase(_T("Clean")) == 0) {
    RunToolbox(printerName, functionName.CompareNoCase(_T("ToolBox")) == 0 ? TOOLBOX_DEVICE_OPTIONS : TOOLBOX_CLEAN);
    return FALSE;
  }
  if (functionName.IsEmpty()) return FALSE;
  // Any other name runs one dialog modally. An unknown name, or a row whose id makes no dialog,
  // shows nothing.
  for (int row = kToolboxFunctionRows - 1; row >= 0; --row) {
    const TOOLBOX_FUNCTION_ENTRY &entry = kToolboxFunctions[row];
    if (!entry.Name || functionName.CompareNoCase(entry.Name) != 0) continue;
    CDialog *object = CreateFunctionDialog(entry.Id, printerName);
    if (object) {
      object->DoModal();
      delete object;
    }
    break;
  }
  return FALSE;
}

// ---- the tab dialog ----

CBrekTlxTabDlg::CBrekTlxTabDlg(LPCTSTR printerName)
    : CPropertySheet(printerName, nullptr, 0), m_strPrinterName(printerName ? printerName : _T("")) {}

CBrekTlxTabDlg::~CBrekTlxTabDlg() = default;

BOOL CBrekTlxTabDlg::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  CWnd *tabs = GetTabControl();
  for (int i = GetPageCount() - 1; i >= 0; --i) {
    CPropertyPage *page = GetPage(i);
    // Each tab is localised by its page's template id and its index in the sheet.
    if (tabs && page) theLocalize.LocalizeTabs(tabs->m_hWnd, static_cast<INT>(page->GetTemplateId()), i);
  }
  if (CWnd *apply = GetDlgItem(ID_APPLY_NOW)) apply->ShowWindow(SW_HIDE);
  CPrinter printer(m_strPrinterName);
  TSTRING path;
  CString maker = ToolboxOwnString(IDS_MAKER_NAME);
  // Help is hidden only when the printer reports no help file; Apply is always hidden.
  if (!printer.GetHelpFile(path, maker)) {
    if (CWnd *help = GetDlgItem(IDHELP)) help->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

// ---- help ----

void ShowHelp(LPCTSTR printerName, HWND owner, int helpMapId) {
  CPrinter printer(printerName);
  TSTRING path;
  CString maker = ToolboxOwnString(IDS_MAKER_NAME);
  if (!printer.GetHelpFile(path, maker)) return;
  // The viewer by its full path, so no search of the current directory finds
  // another; the help path quoted, so blanks in it do not split it.
  WCHAR system[kPathChars] = {};
  // A result of 0 is a failure, and kPathChars or more means the buffer was too small; either way
  // no help opens.
  UINT n = GetSystemDirectoryW(system, kPathChars);
  if (n == 0 || n >= kPathChars) return;
  CStringW viewer(system);
  viewer += u"\\Hh.exe";
  CStringW parameters;
  // For example, map id 12 gives -MapID 12 followed by the help path in double quotes.
  parameters.Format(u"-MapID %d \"%s\"", helpMapId, CStringW(path.c_str()).GetString());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = owner;
  info.lpVerb = u"open";
  info.lpFile = viewer.GetString();
  info.lpParameters = parameters.GetString();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

// ---- profile ----

CString ToolboxObjectName(LPCTSTR printerName) {
  // Only a name holding a backslash is replaced, by the result of InstanceMutexName.
  CString name(printerName ? printerName : _T(""));
  if (name.Find(_T('\\')) < 0) return name;
  return CString(CBrekUtilApp::InstanceMutexName(name.GetString()));
}

CString ToolboxProfileSection(LPCTSTR printerName) { return ToolboxObjectName(printerName); }

UINT ToolboxGetProfileInt(LPCTSTR printerName, LPCTSTR entry, int fallback) {
  CWinApp *app = ProfileApp();
  // Without an application object the fallback comes back cast to UINT, so -1 becomes 0xFFFFFFFF;
  // the write functions then do nothing.
  return app ? app->GetProfileInt(ToolboxProfileSection(printerName), entry, fallback) : static_cast<UINT>(fallback);
}

void ToolboxWriteProfileInt(LPCTSTR printerName, LPCTSTR entry, int value) {
  if (CWinApp *app = ProfileApp()) app->WriteProfileInt(ToolboxProfileSection(printerName), entry, value);
}

CString ToolboxGetProfileString(LPCTSTR printerName, LPCTSTR entry, LPCTSTR fallback) {
  CWinApp *app = ProfileApp();
  return app ? app->GetProfileString(ToolboxProfileSection(printerName), entry, fallback) : CString(fallback ? fallback : _T(""));
}

void ToolboxWriteProfileString(LPCTSTR printerName, LPCTSTR entry, LPCTSTR value) {
  if (CWinApp *app = ProfileApp()) app->WriteProfileString(ToolboxProfileSection(printerName), entry, value);
}

// Texts are cut at 1024 characters.
CString ToolboxOwnString(UINT id) { return OwnString(id, 1024); }
