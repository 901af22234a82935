// The page table, the title cache of the pages, and the stand-in procedure of
// the pages that are not built yet.
#include <commctrl.h>
#include <prsht.h>

#include <cstring>

#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "rawsend.h"
#include "sheets.h"

namespace {

// One row per slot: template id, page procedure and page bits, found by template id through
// FindRow. The row for 134 holds no procedure. Rows with StandInPageProc accept every apply until
// PageTableSetProcedure replaces them.
PAGE_TABLE_ROW g_pageTable[SHEET_PAGE_SLOTS] = {
    {112, StandInPageProc, PAGE_BIT_DEVICE},
    {113, DlgPgStpProc, PAGE_BIT_DOCUMENT | PAGE_BIT_HELP},
    {114, DlgPgDevOptProc, PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP},
    {115, DlgPgImgColorProc, PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP},
    {116, DlgPgImgXferProc, PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP},
    {117, DlgPgMagProc, PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP},
    {118, DlgPgLamProc, 0},
    {134, nullptr, 0},
    {119, DlgPgPrintAreaProc, 0},
    {120, DlgPgKPanelProc, PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP},
    {167, StandInPageProc, PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP},
    {168, StandInPageProc, 0},
};

// iTemplate 0 marks a free slot, so PageTitleCacheClear's zeroing empties the whole cache.
struct TITLE_SLOT {
  int iTemplate;
  WCHAR szTitle[SHEET_TITLE_CCH];
};
// Process-wide and unlocked, like the sheets that read it.
TITLE_SLOT g_titles[SHEET_PAGE_SLOTS];

}  // namespace

// The count is the fixed array size, so callers also get rows whose procedure is null.
const PAGE_TABLE_ROW *PageTableRows(DWORD *pcRows) {
  *pcRows = SHEET_PAGE_SLOTS;
  return g_pageTable;
}

namespace {

PAGE_TABLE_ROW *FindRow(int iTemplate) {
  for (PAGE_TABLE_ROW &row : g_pageTable)
    if (row.wTemplate == iTemplate) return &row;
  return nullptr;
}

}  // namespace

DLGPROC PageTableSetProcedure(int iTemplate, DLGPROC pfnDlgProc) {
  PAGE_TABLE_ROW *row = FindRow(iTemplate);
  // The result is the previous procedure. It is also null for a row that held none, so null alone
  // does not show that the template is unknown.
  if (row == nullptr) return nullptr;
  DLGPROC old = row->pfnDlgProc;
  row->pfnDlgProc = pfnDlgProc;
  return old;
}

DWORD PageTableSetBits(int iTemplate, DWORD dwBits) {
  PAGE_TABLE_ROW *row = FindRow(iTemplate);
  if (row == nullptr) return 0;
  DWORD old = row->dwBits;
  row->dwBits = dwBits;
  return old;
}

void PageTitleCacheClear() { memset(g_titles, 0, sizeof(g_titles)); }

// Takes the template's own slot, otherwise the first free one. Returns null once every slot holds
// another template.
LPCWSTR PageTitleCacheGet(int iTemplate) {
  TITLE_SLOT *slot = nullptr;
  for (TITLE_SLOT &s : g_titles)
    if (s.iTemplate == iTemplate) {
      slot = &s;
      break;
    }
  if (slot == nullptr)
    for (TITLE_SLOT &s : g_titles)
      if (s.iTemplate == 0) {
        slot = &s;
        break;
      }
  if (slot == nullptr) return nullptr;
  slot->iTemplate = iTemplate;
  // The title is loaded again on every call, even for a slot the template already held.
  LoadLocalizedString(nullptr, CONTROL_CAPTION, slot->szTitle, SHEET_TITLE_CCH, iTemplate);
  return slot->szTitle;
}

// Answers as a page that accepts whatever it holds: texts localised, read-only
// sheets disabled, every apply accepted.
INT_PTR CALLBACK StandInPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      auto *page = reinterpret_cast<PROPSHEETPAGEW *>(lParam);
      // WM_NOTIFY reads the page record back from DWLP_USER.
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      LocalizePageTexts(hDlg, PageTemplateOf(page));
      PageDisableIfReadOnly(hDlg, page);
      return TRUE;
    }
    case WM_COMMAND:
      // lParam points at the caller's answer; without that pointer the command is left unhandled.
      if (LOWORD(wParam) == CMD_PAGE_VALIDATE && lParam) {
        *reinterpret_cast<LONG *>(lParam) = PAGE_ANSWER_ACCEPT;
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      auto *page = reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(hDlg, DWLP_USER));
      auto *header = reinterpret_cast<NMHDR *>(lParam);
      if (page == nullptr || header == nullptr) return FALSE;
      // The help notification goes to the page's help topic; every other notification goes to the
      // common sheet handling.
      if (header->code == static_cast<UINT>(PSN_HELP)) return ShowPageHelp(hDlg, page);
      return PageNotify(hDlg, page, header);
    }
    default: return FALSE;
  }
}
