/*
 * Hosts one dialog panel per tab inside a tab control and switches panels as the selection
 * changes. TabPanelsCreate builds the panels and keeps their record in the tab control's
 * GWLP_USERDATA. Every other function finds that record again from the page and the tab's control
 * id, so Create must come first and TabPanelsFree last. Selection notifications hide the current
 * panel while the tab is changing and show the new one afterwards.
 */
#include "pagetabs.h"

#include <commctrl.h>

#include <new>

namespace {

constexpr LONG kPanelMargin = 4;

void PlacePanel(HWND hTab, HWND hPanel) {
  RECT client = {};
  RECT item = {};
  GetClientRect(hTab, &client);
  LONG rows = static_cast<LONG>(SendMessageW(hTab, TCM_GETROWCOUNT, 0, 0));
  LONG itemHeight =
      SendMessageW(hTab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)) ? item.bottom - item.top : 0;
  // Example: two rows of tabs 20 high put the panel at y = 44, with a height of the client height
  // less 48.
  LONG top = rows * itemHeight + kPanelMargin;
  MoveWindow(hPanel, kPanelMargin, top, client.right - 2 * kPanelMargin,
             client.bottom - rows * itemHeight - 2 * kPanelMargin, FALSE);
}

BOOL CALLBACK EnableOne(HWND hWnd, LPARAM lParam) {
  EnableWindow(hWnd, static_cast<BOOL>(lParam));
  return TRUE;
}

}  // namespace

TAB_PANELS *TabPanelsCreate(HWND hTab, HINSTANCE hInstance, const int *pTemplates, const LPCWSTR *pTexts, DWORD cPanels,
                            DLGPROC pfnDlgProc, LPARAM lParam) {
  // More panels than TAB_PANELS_MAX fail before anything is created.
  if (hTab == nullptr || cPanels > TAB_PANELS_MAX) return nullptr;
  auto *panels = new (std::nothrow) TAB_PANELS{};
  if (panels == nullptr) return nullptr;
  panels->cPanels = cPanels;
  for (DWORD i = 0; i < cPanels; ++i) {
    // A panel that fails to create stays null, but its tab is still inserted, so tab and panel
    // indices keep matching.
    HWND panel = CreateDialogParamW(hInstance, MAKEINTRESOURCEW(pTemplates[i]), hTab, pfnDlgProc, lParam);
    panels->hPanels[i] = panel;
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(pTexts[i]);
    SendMessageW(hTab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  // The rows of tabs are known once every tab is in.
  for (DWORD i = 0; i < cPanels; ++i) {
    if (panels->hPanels[i] == nullptr) continue;
    PlacePanel(hTab, panels->hPanels[i]);
    // Only the first panel starts visible.
    ShowWindow(panels->hPanels[i], i == 0 ? SW_SHOW : SW_HIDE);
  }
  SetWindowLongPtrW(hTab, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panels));
  return panels;
}

TAB_PANELS *TabPanelsOf(HWND hPage, int iTab) {
  HWND tab = GetDlgItem(hPage, iTab);
  return tab ? reinterpret_cast<TAB_PANELS *>(GetWindowLongPtrW(tab, GWLP_USERDATA)) : nullptr;
}

HWND TabPanel(HWND hPage, int iTab, DWORD iPanel) {
  TAB_PANELS *panels = TabPanelsOf(hPage, iTab);
  return panels && iPanel < panels->cPanels ? panels->hPanels[iPanel] : nullptr;
}

void TabPanelsSend(HWND hPage, int iTab, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  TAB_PANELS *panels = TabPanelsOf(hPage, iTab);
  if (panels == nullptr) return;
  for (DWORD i = 0; i < panels->cPanels; ++i)
    if (panels->hPanels[i]) SendMessageW(panels->hPanels[i], uMsg, wParam, lParam);
}

BOOL TabPanelsNotify(HWND hPage, int iTab, const NMHDR *pHeader) {
  if (pHeader == nullptr || pHeader->idFrom != static_cast<UINT_PTR>(iTab)) return FALSE;
  if (pHeader->code != TCN_SELCHANGING && pHeader->code != TCN_SELCHANGE) return FALSE;
  // During TCN_SELCHANGING the selection is still the old tab, which gets hidden. During
  // TCN_SELCHANGE it is the new one, which gets shown.
  LRESULT current = SendMessageW(GetDlgItem(hPage, iTab), TCM_GETCURSEL, 0, 0);
  // A result of -1 means no selection, and no panel is shown or hidden.
  if (current >= 0)
    if (HWND panel = TabPanel(hPage, iTab, static_cast<DWORD>(current)))
      ShowWindow(panel, pHeader->code == TCN_SELCHANGE ? SW_SHOW : SW_HIDE);
  // The tab may change.
  SetWindowLongPtrW(hPage, DWLP_MSGRESULT, FALSE);
  return TRUE;
}

void TabPanelsFree(HWND hPage, int iTab) {
  HWND tab = GetDlgItem(hPage, iTab);
  if (tab == nullptr) return;
  delete reinterpret_cast<TAB_PANELS *>(GetWindowLongPtrW(tab, GWLP_USERDATA));
  // Clearing the pointer makes later lookups find no panels instead of the freed record.
  SetWindowLongPtrW(tab, GWLP_USERDATA, 0);
}

// EnumChildWindows reaches every descendant, so the controls inside the tab panels are switched
// too.
void PageEnableDescendants(HWND hPage, BOOL bEnable) { EnumChildWindows(hPage, EnableOne, bEnable); }
