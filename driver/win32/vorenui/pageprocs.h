// The procedures of the pages and dialogs of the sheets, and what the pages
// offer one another.
#pragma once

#include <windows.h>
#include <prsht.h>

#include "sheets.h"

// Card page.
INT_PTR CALLBACK DlgPgStpProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL DlgPgStpTestPrint(HWND hDlg, SHEET_CONTEXT *pContext);
INT_PTR DlgPgStpShowAbout(HWND hDlg, PROPSHEETPAGEW *pPage);
INT_PTR CALLBACK DlgAboutProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The test-print name of a ribbon code, "" for a code without a test print.
LPCWSTR TestPrintRibbonName(LONG iRibbonType);
// Printable size of the device mode's form, tenths of a millimetre (0, 0 when it
// does not resolve).
BOOL DlgPgStpGetPrintableSize(const CARD_DEVMODE *pdm, const SHEET_CONTEXT *pContext, LONG *pWidth, LONG *pLength);
BOOL DlgPgStpCustomSizeInRange(BOOL bLength, LONG iValueUm);

// Device Options page (and the ribbon dialog).
INT_PTR CALLBACK DlgPgDevOptProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
int DlgPgDevOptDetectSupplies(HWND hDlg, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext);
BOOL DlgPgDevOptGetModelCode(HANDLE hPrinter, HWND hDlg, LONG *pModelCode);

// K Panel Resin page and Print Area page (with its UV protection question).
INT_PTR CALLBACK DlgPgKPanelProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgPgPrintAreaProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
void DlgPgPrintAreaPreset(HWND hDlg, CARD_DEVMODE *pdm, BOOL bFront);
LONG DlgPgPrintAreaValidate(HWND hDlg, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext);

// Image Color page and the Advanced Image Color dialog. A row's value as shown
// (with bDefault, the ribbon's own value for a field that holds 0); the store of
// a slider position into its row, FALSE when the row has no field.
INT_PTR CALLBACK DlgPgImgColorProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
int ImgColorGetValue(const CARD_DEVMODE *pdm, int iRow, BOOL bDefault);
int ImgColorSetValue(CARD_DEVMODE *pdm, int iRow, int iValue);
void DlgPgImgColorShowAdvanced(HWND hDlg, SHEET_CONTEXT *pContext);

// Image Transfer page.
INT_PTR CALLBACK DlgPgImgXferProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// What every page procedure does first. WM_INITDIALOG keeps the page record in
// DWLP_USER and runs the page's own initialisation; the validation pass is
// accepted without touching a control, since it may come with another page's
// window. TRUE when the message is answered (*pResult); otherwise *ppContext is
// the page's checked context, for the page's own handlers.
typedef void (*PAGE_INIT)(HWND hDlg, PROPSHEETPAGEW *pPage, SHEET_CONTEXT *pContext);
BOOL PageProcPrologue(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, PAGE_INIT pfnInit,
                      SHEET_CONTEXT **ppContext, INT_PTR *pResult);

// TRUE for the context of a modal dialog of its own (one page of kind 0).
BOOL PageRunsAsDialog(const SHEET_CONTEXT *pContext);

// The page record and checked context of a page or dialog window.
PROPSHEETPAGEW *PageRecordOf(HWND hDlg);
SHEET_CONTEXT *PageContextOf(HWND hDlg);
// Fills a list with `rows` strings of the library from `firstString` on, each row
// with its index as item data; a string that cannot be had is three blanks.
void PageFillList(HWND hDlg, int iList, int iFirstString, int cRows);
// The printer's name for message captions.
void PageCaption(const SHEET_CONTEXT *pContext, LPWSTR pBuffer, DWORD cch);
// A message of the library's strings in a box with the printer's name as caption.
int PageMessage(HWND hDlg, const SHEET_CONTEXT *pContext, int iString, UINT uType);
// WM_NOTIFY of a page: the common notifications, and up-down arrows allowed only
// for the ids given (a zero ends the list).
INT_PTR PageCommonNotify(HWND hDlg, const NMHDR *pHeader, const int *pAllowedUpDowns);
// Sets an edit's text only when it differs, with a guard the edit's own EN_CHANGE
// handler tests, so that a rewrite never re-enters it.
void PageSetEditText(HWND hDlg, int iEdit, LPCWSTR pText);
BOOL PageEditGuarded(HWND hDlg, int iEdit);
// A control's state, when the window holds it.
void PageEnableItem(HWND hDlg, int iControl, BOOL bEnable);
void PageCheckItem(HWND hDlg, int iControl, BOOL bChecked);
// Sends a window one of its commands (nothing to a null window).
void PageCommand(HWND hWnd, int iCommand);
// An option that cannot work here: its box unchecked and disabled, and its
// command sent so that the page applies the unchecked state.
void PageTurnOffOption(HWND hDlg, int iBox);
// Fills a drop-down list with the localised strings iFirstString.. (a row without
// a text shows three blanks), each row's index as its item data, and selects
// iSelected (row 0 when outside the rows).
void PageFillList(HWND hDlg, int iList, int iFirstString, int cRows, LONG iSelected);
// The selected row of a list; a list without a selection is set to row 0.
LONG PageListRow(HWND hDlg, int iList);

// Magnetic Encoding page and its track panels.
INT_PTR CALLBACK DlgPgMagProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Lamination page and its cartridge panels. The row functions work on the
// laminator row of the device mode's laminate pair; index 0 front, 1 back.
INT_PTR CALLBACK DlgPgLamProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
LONG DlgPgLamRowSetSpeed(SHEET_CONTEXT *pContext, LONG iValue, LONG iIndex);
LONG DlgPgLamRowGetSpeed(const SHEET_CONTEXT *pContext, LONG iIndex);
LONG DlgPgLamRowGetTemp(const SHEET_CONTEXT *pContext, LONG iIndex);
LONG DlgPgLamRowSetTemp(SHEET_CONTEXT *pContext, LONG iValue, LONG iIndex);
int DlgPgLamDetectBoth(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext);
LONG DlgPgLamCustomTransferSet(CARD_DEVMODE *pdm, LONG iValue);
// Selects a detected laminate row in the list of cartridge 0 or 1 as a user's
// choice would; nothing when the page has no such panel.
void DlgPgLamSelectType(HWND hPage, int iCartridge, LONG iRow);
