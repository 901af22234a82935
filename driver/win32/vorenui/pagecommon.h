// What every page and small dialog of the sheets shares: numbers typed into
// edit boxes, the sheet's apply, reset and cancel, read-only pages, a data slot
// per page, dialogs on a copy of the sheet context, 32-byte printer commands,
// dialog templates and the help button.
#pragma once

#include <windows.h>
#include <prsht.h>

#include "sheets.h"

// Answers of CMD_PAGE_VALIDATE.
#define PAGE_ANSWER_ACCEPT 1
#define PAGE_ANSWER_RESET 2
#define PAGE_ANSWER_SILENT 3
#define PAGE_ANSWER_SHOW_PAGE 4
#define PAGE_ANSWER_ACCEPT_TOO 5

#define UI_STR_COMMAND_INVALID 4007
#define UI_STR_CANNOT_WRITE 4005
#define RAW_COMMAND_BYTES 32

LONG ParseDecimalText(LPCWSTR pText, int iDecimals, LPCWSTR *ppEnd);
// The dialog-procedure result of a page's WM_NOTIFY; the notification's own
// result is left in the page's DWLP_MSGRESULT, as the sheet reads it.
INT_PTR PageNotify(HWND hPage, const PROPSHEETPAGEW *pPage, const NMHDR *pHeader);
BOOL PageDisableIfReadOnly(HWND hPage, const PROPSHEETPAGEW *pPage);
BOOL PageDataGet(const PROPSHEETPAGEW *pPage, LPVOID *ppData);
BOOL PageDataSet(const PROPSHEETPAGEW *pPage, LPVOID pData);
BOOL SubDialogContextCreate(PROPSHEETPAGEW *pRecord);
BOOL SubDialogContextFree(PROPSHEETPAGEW *pRecord);
INT_PTR CALLBACK MessageDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL SendRawCommand32(HANDLE hPrinter, const BYTE *pCommand, HWND hOwner);
// The template's size in bytes, 0 when it does not parse within `cbLimit`.
SIZE_T DialogTemplateSize(const void *pTemplate, SIZE_T cbLimit);
// One control of a template, in dialog units; an id-less control has DIALOG_ITEM_NO_ID.
#define DIALOG_ITEM_NO_ID 0xFFFFFFFFu
struct DIALOG_TEMPLATE_ITEM {
  DWORD dwId;
  short x, y, cx, cy;
};
// FALSE stops the walk.
typedef BOOL (*DIALOG_ITEM_PROC)(const DIALOG_TEMPLATE_ITEM *pItem, LPVOID pContext);
// Calls `pfnItem` for every control of a template in either binary form; FALSE when
// it does not parse within `cbLimit` or the walk was stopped.
BOOL DialogTemplateWalk(const void *pTemplate, SIZE_T cbLimit, DIALOG_ITEM_PROC pfnItem, LPVOID pContext);
// Past the menu, class and title of a DLGTEMPLATE's header.
const WORD *DialogTemplateSkipHeader(const DLGTEMPLATE *pTemplate);
// A moveable copy of exactly the template's bytes; `cbResource` bounds the reading.
HGLOBAL DuplicateDialogTemplate(const void *pTemplate, SIZE_T cbResource);
BOOL ShowPageHelp(HWND hWnd, const PROPSHEETPAGEW *pPage);
// A text, or a string id of the library's own table (at most 80 characters),
// in a system-modal error box; FALSE when there is nothing to show.
BOOL ErrorBox(HWND hOwner, LPCWSTR pTextOrId);
inline BOOL ErrorBox(HWND hOwner, int iString) { return ErrorBox(hOwner, MAKEINTRESOURCEW(iString)); }
