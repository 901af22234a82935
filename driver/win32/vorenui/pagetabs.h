// The panels of a page's tab control: child dialogs of the tab control, one per
// tab, placed in its display area and shown one at a time.
#pragma once

#include <windows.h>

#define TAB_PANELS_MAX 3

// Kept in the tab control's user data.
typedef struct _TAB_PANELS {
  DWORD cPanels;
  HWND hPanels[TAB_PANELS_MAX];
} TAB_PANELS;

// Creates a panel of each template as a child of the tab control, with the same
// procedure and parameter, gives tab i the text pTexts[i] and places every panel
// in the tab's display area; the first is shown. The handle array goes into the
// tab's user data even when a panel could not be made (its slot stays empty).
TAB_PANELS *TabPanelsCreate(HWND hTab, HINSTANCE hInstance, const int *pTemplates, const LPCWSTR *pTexts, DWORD cPanels,
                            DLGPROC pfnDlgProc, LPARAM lParam);
// The panels of the tab control `iTab` of a page, or null.
TAB_PANELS *TabPanelsOf(HWND hPage, int iTab);
HWND TabPanel(HWND hPage, int iTab, DWORD iPanel);
// Sends a message to every panel.
void TabPanelsSend(HWND hPage, int iTab, UINT uMsg, WPARAM wParam, LPARAM lParam);
// TCN_SELCHANGING hides the current tab's panel, TCN_SELCHANGE shows the new one.
// TRUE when the notification came from that tab control.
BOOL TabPanelsNotify(HWND hPage, int iTab, const NMHDR *pHeader);
// Frees the handle array and clears the tab's user data; the panels die with the tab.
void TabPanelsFree(HWND hPage, int iTab);

// Enables or disables every descendant window of a page.
void PageEnableDescendants(HWND hPage, BOOL bEnable);
