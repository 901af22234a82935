// The toolbox application: one function for one printer per start, chosen by the
// command line; the tab dialog with the maintenance pages; help; the per-user profile.
#pragma once

#include <afxdlgs.h>

#include "app.h"

enum TOOLBOX_FUNCTION_ID {
  TOOLBOX_EE_SETTINGS = 0,
  TOOLBOX_NOTHING = 1,
  TOOLBOX_CALIBRATE_RIBBON = 2,
  TOOLBOX_CALIBRATE_FILM = 3,
  TOOLBOX_CALIBRATE_LAMINATOR = 4,
  TOOLBOX_CLEAN = 5,
  TOOLBOX_CLEAN_PROMPT = 6,
  TOOLBOX_DEVICE_OPTIONS = 7,
  TOOLBOX_DEVICE_CONFIG = 8,
  TOOLBOX_LOW_RIBBON = 9,
  TOOLBOX_LOW_FILM = 10,
  TOOLBOX_LOW_LAMINATE = 11,
  TOOLBOX_LOW_LAMINATE_2 = 12,
  TOOLBOX_LOW_SUPPLIES = 13,
};

struct TOOLBOX_FUNCTION_ENTRY {
  int Id;
  LPCWSTR Name;  // null: the row has no name of its own
  BOOL IsPage;
};

inline constexpr int kToolboxFunctionRows = 13;
extern const TOOLBOX_FUNCTION_ENTRY kToolboxFunctions[kToolboxFunctionRows];

class CBrekTlxApp : public CBrekUtilApp {
 public:
  CBrekTlxApp();
  ~CBrekTlxApp() override;

  // Runs the function of the command line and returns FALSE: no message loop follows.
  BOOL InitInstance() override;

  // A new dialog object for the function, owned by the caller; null for ids without one.
  static CDialog *CreateFunctionDialog(int id, LPCTSTR printerName);
  // The tab dialog with every page of the table, opened on the page of startId.
  static void RunToolbox(LPCTSTR printerName, int startId);

  DECLARE_MESSAGE_MAP()
};

class CBrekTlxTabDlg : public CPropertySheet {
 public:
  explicit CBrekTlxTabDlg(LPCTSTR printerName);
  ~CBrekTlxTabDlg() override;

  BOOL OnInitDialog() override;

 protected:
  CString m_strPrinterName;
};

// Opens one topic of the printer's help file; nothing when it has none.
void ShowHelp(LPCTSTR printerName, HWND owner, int helpMapId);

// The toolbox profile: per user, one section per printer. A printer name that cannot
// name a registry key (a connection "\\server\printer") is encoded as digits.
CString ToolboxProfileSection(LPCTSTR printerName);
UINT ToolboxGetProfileInt(LPCTSTR printerName, LPCTSTR entry, int fallback);
void ToolboxWriteProfileInt(LPCTSTR printerName, LPCTSTR entry, int value);
CString ToolboxGetProfileString(LPCTSTR printerName, LPCTSTR entry, LPCTSTR fallback);
void ToolboxWriteProfileString(LPCTSTR printerName, LPCTSTR entry, LPCTSTR value);
// A name that the system accepts for a named object or a key: the printer name, or
// its digit encoding when it holds a backslash.
CString ToolboxObjectName(LPCTSTR printerName);
// A text of the program's own string table.
CString ToolboxOwnString(UINT id);
