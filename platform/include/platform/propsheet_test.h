// Test hooks of property sheets: the scripted user of a sheet and read-back of
// its pages, on top of the window manager's script (platform/user_test.h). A sheet
// runs as a modal dialog, so the script's actions reach it like any dialog: the
// helpers below queue the actions a user of a sheet takes.
//
// Also the spooler's side of the printer sheets that has no Win32 name of its own
// here (the printer interface library exports a PrinterProperties of its own).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/user_test.h"

namespace platform {

// Control ids of the sheet frame: the tab control and the Apply button; OK, Cancel
// and Help are IDOK, IDCANCEL and IDHELP.
constexpr int kPropSheetTabId = 0x3020;
constexpr int kPropSheetApplyId = 0x3021;

inline void PropSheetScriptChoosePage(int index) { UserScriptChoose(kPropSheetTabId, index); }
void PropSheetScriptChoosePageTitle(std::u16string title);
inline void PropSheetScriptOk() { UserScriptClick(IDOK); }
inline void PropSheetScriptCancel() { UserScriptClick(IDCANCEL); }
inline void PropSheetScriptApply() { UserScriptClick(kPropSheetApplyId); }
inline void PropSheetScriptHelp() { UserScriptClick(IDHELP); }

struct PropSheetPageInfo {
  std::u16string title;  // the tab's text
  int templateId;        // 0 for a template named by text or given in memory
  HWND hwnd;             // null until the page was first shown
  bool hasHelp;          // PSP_HASHELP
};
// Read-back of an open sheet; `sheet` null means the newest open sheet.
HWND PropSheetFind();
std::vector<PropSheetPageInfo> PropSheetPages(HWND sheet = nullptr);
int PropSheetCurrentPage(HWND sheet = nullptr);  // -1 without a sheet
bool PropSheetApplyEnabled(HWND sheet = nullptr);

// What the spooler's PrinterProperties does: loads the printer's interface library
// (the driver's configuration file) and shows its device sheet through
// CommonPropertySheetUIW. The header carries DPS_NOPERMISSION when the printer does
// not open with PRINTER_ALL_ACCESS. TRUE when the sheet was shown.
BOOL SpoolerPrinterProperties(HWND hWnd, HANDLE hPrinter);

}  // namespace platform
