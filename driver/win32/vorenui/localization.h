// Texts of the pages and messages from the outside localisation: the server,
// then the resource library beside the driver, then the library's own strings.
#pragma once

#include <windows.h>

// Our string numbers of the localisation.
#define UI_STR_RESOURCE_LIBRARY 1617
#define LOCALIZE_TEXT_CCH 256
#define LOCALIZE_FALLBACK_TEXT u"String - Unavailable"

typedef struct _LOCALIZE_ENTRY_UI {
  INT iDialog;   // 0: the library's own string numbers
  INT iControl;  // 2430: the dialog's caption
  INT iText;     // the outside library's text number
} LOCALIZE_ROW;

const LOCALIZE_ROW *LocalizeTableRows(DWORD *pcRows);

BOOL LocalizeInit(LPCWSTR pProductWord, LPCWSTR pPrinterName, LPCWSTR pMakerName, BOOL bSkipServer);
void LocalizeRelease();
// The number of openers that have not released yet.
LONG LocalizeReferenceCount();
// Opens the localisation with the product word and maker name of the library's
// strings; FALSE (nothing taken) when they are missing.
BOOL LocalizeInitForPrinter(LPCWSTR pPrinterName);

int LoadLocalizedString(HMODULE hOwnModule, int iControl, LPWSTR pBuffer, int cchBuffer, int iDialog);
void LocalizePageTexts(HWND hDlg, int iTemplate);
