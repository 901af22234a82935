// Files of the driver directory sent to the printer as RAW jobs with a progress
// window, and the small dialogs that only end with a button.
#pragma once

#include <windows.h>

#define DLG_PROGRESS 104
#define IDC_PROGRESS_TEXT 2009
#define IDC_PROGRESS_BAR 2010
#define RAW_SEND_PIECE_BYTES 100

// Failures of a send, as string ids of the library.
#define UI_STR_NO_PATH 4002
#define UI_STR_NO_FILE 4003
#define UI_STR_CANNOT_READ 4004
#define UI_STR_CANCELLED 4006
#define UI_STR_NO_RESOURCE 4008

// The file's full path in the directory of the printer's driver file, or null
// (ERROR_INVALID_DATA when the driver path has no directory). `pFile` is a file
// name or a string id of the library. The caller frees the path with LocalFree.
LPWSTR GetDriverFilePath(HANDLE hPrinter, LPCWSTR pFile);
// Sends the file from the driver directory; the job id, 0 when no job started.
// Every failure is shown once in an error box over the owner.
DWORD RawSendDriverFile(HANDLE hPrinter, LPCWSTR pFile, HWND hOwner);

INT_PTR CALLBACK ProgressDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Ends the dialog with the id of the button pressed (IDOK .. 7).
INT_PTR CALLBACK DlgButtonProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// What the system About box shows: the application text and the start of the
// version line, each a text or a string id of the library (at most 127
// characters), and the version word: major from bit 8, minor bits 4-7, build
// bits 0-3.
struct ABOUT_DESCRIPTION {
  LPCWSTR pApplication;
  LPCWSTR pVersionLine;
  DWORD dwVersion;
};
BOOL ShowShellAbout(LPVOID pReserved, HWND hOwner, const ABOUT_DESCRIPTION *pAbout);
