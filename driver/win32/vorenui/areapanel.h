// The area panel of the K Panel Resin and Print Area pages: the side, the
// fields of the selected area and their up-downs, the units, the numbering and
// the card picture with its area editor. Each page says which area set it edits
// and how its choices colour the picture.
#pragma once

#include <windows.h>
#include <prsht.h>

#include "areaedit.h"
#include "pageprocs.h"
#include "sheets.h"

// Controls of the area panel, the same on both pages.
enum {
  IDC_AREA_ICON = 2135,
  IDC_AREA_FRONT = 2136,
  IDC_AREA_BACK = 2137,
  IDC_AREA_WIDTH = 2138,
  IDC_AREA_WIDTH_SPIN = 2139,
  IDC_AREA_HEIGHT = 2140,
  IDC_AREA_HEIGHT_SPIN = 2141,
  IDC_AREA_X = 2142,
  IDC_AREA_X_SPIN = 2143,
  IDC_AREA_Y = 2144,
  IDC_AREA_Y_SPIN = 2145,
  IDC_AREA_INCHES = 2146,
  IDC_AREA_MM = 2147,
  IDC_AREA_NUMBER = 2148,
  IDC_AREA_NUMBER_SPIN = 2149,
  IDC_AREA_DELETE = 2150,
  IDC_AREA_ADD = 2500,
  IDC_AREA_SIZE_LABEL = 2046,
  IDC_AREA_PICTURE = 2304,
};
// Commands of the area panel that the pages send themselves.
enum {
  CMD_AREA_UNITS = 2159,
  CMD_AREA_FIELDS = 2160,
  CMD_AREA_DRAW = 2163,
  CMD_AREA_ENABLE = 2164,
  CMD_AREA_CARD_SIZE = 2166,
  CMD_AREA_PACK = 2167,
};
#define AREA_FIELDS_ALL 0
#define AREA_FIELDS_NONE 0xFFFF
#define AREA_FLAG_MILLIMETRES 0x1u

typedef struct _AREA_PAGE {
  CARD_AREA_SET *(*pfnAreas)(CARD_DEVMODE *pdm, BOOL bBack);
  // The side's choice as the picture shows it.
  void (*pfnChoice)(const CARD_DEVMODE *pdm, BOOL bBack, LONG *pFull, LONG *pDefined, LONG *pUndefined);
  // The only area of the side was deleted: the choices that depend on areas go.
  void (*pfnLastAreaDeleted)(HWND hDlg, CARD_DEVMODE *pdm, BOOL bBack);
} AREA_PAGE;

BOOL AreaPanelBack(HWND hDlg);
// The selected area's number, 1..5.
LONG AreaPanelSelected(HWND hDlg);
void AreaPanelSend(HWND hDlg, int iCommand, LPARAM lParam);
void AreaPanelEnable(HWND hDlg, BOOL bEnable, BOOL bWithAdd);
// TRUE while the page lets the selected area be typed (its fields are enabled):
// only then does the mouse change areas on the picture.
BOOL AreaPanelEditable(HWND hDlg);
// The side radios for a one-sided card: only the side that prints can be chosen.
void AreaPanelSides(HWND hDlg, const CARD_DEVMODE *pdm);
void AreaPanelInit(HWND hDlg, PROPSHEETPAGEW *pPage);
void AreaPanelDestroy(HWND hDlg);
// TRUE when the command is the panel's.
BOOL AreaPanelCommand(HWND hDlg, int id, UINT code, LPARAM lParam, SHEET_CONTEXT *pContext, const AREA_PAGE *pArea);
// Paint, mouse and up-down messages; TRUE when handled (*pResult the answer).
BOOL AreaPanelMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *pContext,
                      const AREA_PAGE *pArea, INT_PTR *pResult);
// WM_NOTIFY of an area page: the field up-downs step only inside their range.
INT_PTR AreaPanelNotify(HWND hDlg, const NMHDR *pHeader);
// The page's editor record, NULL without a picture.
AREA_EDITOR *AreaPanelEditor(HWND hDlg);
// The procedure of an area page: the common opening, the page's own commands,
// the panel's messages and notifications.
typedef INT_PTR (*AREA_PAGE_COMMAND)(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *pContext);
INT_PTR AreaPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, PAGE_INIT pfnInit,
                     AREA_PAGE_COMMAND pfnCommand, const AREA_PAGE *pArea);
