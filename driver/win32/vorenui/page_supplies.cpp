// The Supplies page: at every activation it asks the printer, through the
// language monitor, which ribbon, film and laminates are installed, what is
// left of each and how to reorder it. It changes nothing in the device mode.
#include <commctrl.h>

#include <cstring>
#include <string>

#include "flags.h"
#include "localization.h"
#include "media.h"
#include "page_supplies_ids.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "platform/text.h"
#include "prnpaths.h"
#include "ribbon.h"
#include "supply.h"
#include "supplyline.h"

namespace {

// The ribbon, film and laminate names are consecutive strings, indexed from their first ids by
// TypeNameString.
enum {
  UI_STR_RIBBON_FIRST = 1248,
  UI_STR_LAMINATE_FIRST = 1312,
  UI_STR_FILM_FIRST = 1504,
  UI_STR_UNKNOWN = 1677,
  UI_STR_TYPE_LINE = 1740,
  UI_STR_REORDER_LINE = 1741,
  UI_STR_SUPPLIES_UNAVAILABLE = 4009,
};

// One group per entry of kSupplyGroupIds: ribbon, film and two laminates.
constexpr int kSupplies = 4;
constexpr LONG kRibbonNames = 7;
constexpr LONG kLaminateNames = 6;
constexpr DWORD kPrinterNameCch = 522;

std::u16string Localized(int iString) {
  WCHAR text[LOCALIZE_TEXT_CCH] = {};
  LoadLocalizedString(UiModule(), iString, text, LOCALIZE_TEXT_CCH, 0);
  return text;
}

// Controls that are missing are skipped.
void EnableIds(HWND hDlg, std::initializer_list<int> ids, BOOL bOn) {
  for (int id : ids)
    if (HWND h = GetDlgItem(hDlg, id)) EnableWindow(h, bOn);
}

// The reply field of a supply: the ribbon's reorder number is the maker's own.
int FieldOf(int iSupply, int iKey) {
  // Ribbon fields start at 0, film at 6 and both laminates at 12; each laminate reads its own
  // reply. For example, film with key 2 is field 8.
  int base = iSupply == 0 ? 0 : iSupply == 1 ? 6 : 12;
  return base + iKey;
}

// The name of the installed supply's type, 0 when it has none; -1 for a
// laminate whose index has no name (its line keeps its text).
int TypeNameString(int iSupply, LPCSTR pReply) {
  // A type field that cannot be read gives 0.
  LONG type = 0;
  if (!SupplyInfoGetField(FieldOf(iSupply, SUPPLY_FIELD_TYPE), pReply, &type, nullptr)) return 0;
  if (iSupply == 0) {
    LONG code = RibbonFromPrinterType(type);
    // Ribbon codes 0 to 6 have names; any other code gives 0.
    return code >= 0 && code < kRibbonNames ? UI_STR_RIBBON_FIRST + code : 0;
  }
  // Film types 1 and 2 map to the first two film strings.
  if (iSupply == 1) return type == 1 || type == 2 ? UI_STR_FILM_FIRST + type - 1 : 0;
  LONG index = LaminateTypeToIndex(type);
  if (index >= 0 && index < kLaminateNames) return UI_STR_LAMINATE_FIRST + index;
  // Laminate index 6 gives -1, so its line is disabled without new text.
  return index == kLaminateNames ? -1 : 0;
}

// Passed as the EnumChildWindows lParam to LayoutFromTemplateProc.
struct LAYOUT {
  HWND hPage;
  const void *pTemplate;
  SIZE_T cbTemplate;
};

struct FIND_ITEM {
  DWORD dwId;
  BOOL bFound;
  DIALOG_TEMPLATE_ITEM item;
};

// Copies the first item with the wanted id and returns FALSE after it; every other item returns
// TRUE.
BOOL FindItem(const DIALOG_TEMPLATE_ITEM *pItem, LPVOID pContext) {
  auto *find = static_cast<FIND_ITEM *>(pContext);
  if (pItem->dwId != find->dwId) return TRUE;
  find->item = *pItem;
  find->bFound = TRUE;
  return FALSE;
}

// Takes the page into the shape of template 175.
void LayoutPage(HWND hDlg) {
  // If the template cannot be found, loaded or locked, the page keeps its shape.
  HMODULE module = UiModule();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(DLG_SUPPLIES_LAYOUT), RT_DIALOG);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void *bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return;
  LAYOUT layout = {hDlg, bytes, SizeofResource(module, resource)};
  EnumChildWindows(hDlg, LayoutFromTemplateProc, reinterpret_cast<LPARAM>(&layout));
  FreeResource(loaded);
}

void DisableEveryControl(HWND hDlg) {
  EnumChildWindows(
      hDlg, [](HWND hChild, LPARAM) -> BOOL { return EnableWindow(hChild, FALSE), TRUE; }, 0);
}

// Fills one group from the printer's reply (empty when the supply was not read).
void ShowSupply(HWND hDlg, int iSupply, LPCSTR pReply) {
  SuppliesShowRemaining(hDlg, iSupply, pReply);
  SuppliesShowType(hDlg, iSupply, pReply);
  SuppliesShowReorder(hDlg, iSupply, pReply);
}

// Only a page refresh acts: layout first, so the query fills the controls the template shows, and
// the read-only disabling last.
INT_PTR OnCommand(HWND hDlg, WPARAM wParam) {
  if (LOWORD(wParam) != CMD_PAGE_REFRESH) return TRUE;
  LayoutPage(hDlg);
  SuppliesQueryAll(hDlg, PageRecordOf(hDlg));
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
  return TRUE;
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *pPage, SHEET_CONTEXT *) {
  LocalizePageTexts(hDlg, PageTemplateOf(pPage));
}

}  // namespace

// EnumChildWindows also visits grandchildren, so only the page's direct children are placed.
BOOL CALLBACK LayoutFromTemplateProc(HWND hChild, LPARAM lParam) {
  const auto *layout = reinterpret_cast<const LAYOUT *>(lParam);
  if (GetParent(hChild) != layout->hPage) return TRUE;
  // An id-less control never takes another id-less control's place.
  FIND_ITEM find = {static_cast<DWORD>(GetDlgCtrlID(hChild)), FALSE, {}};
  // Controls without an id are never looked up, so they stay hidden.
  if (find.dwId != DIALOG_ITEM_NO_ID && find.dwId != 0xFFFF)
    DialogTemplateWalk(layout->pTemplate, layout->cbTemplate, FindItem, &find);
  if (!find.bFound) {
    ShowWindow(hChild, SW_HIDE);
    return TRUE;
  }
  // The template's dialog units are mapped to pixels of this page.
  RECT r = {find.item.x, find.item.y, find.item.x + find.item.cx, find.item.y + find.item.cy};
  MapDialogRect(layout->hPage, &r);
  ShowWindow(hChild, SW_SHOW);
  MoveWindow(hChild, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  return TRUE;
}

// The bar ranges from 0 to 100, is reset, then stepped once by the percent. A missing or zero
// percent leaves it empty and disables the bar and its labels.
BOOL SuppliesShowRemaining(HWND hDlg, int iSupply, LPCSTR pReply) {
  if (iSupply < 0 || iSupply >= kSupplies) return FALSE;
  const SUPPLY_GROUP_IDS &ids = kSupplyGroupIds[iSupply];
  HWND bar = GetDlgItem(hDlg, ids.iBar);
  if (bar == nullptr) return FALSE;
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  LONG percent = 0;
  if (!SupplyInfoGetField(FieldOf(iSupply, SUPPLY_FIELD_PERCENT_REMAINING), pReply, &percent, nullptr)) percent = 0;
  if (percent > 0) {
    SendMessageW(bar, PBM_SETSTEP, static_cast<WPARAM>(percent), 0);
    SendMessageW(bar, PBM_STEPIT, 0, 0);
  }
  EnableIds(hDlg, {ids.iBar, ids.iFull, ids.iEmpty}, percent > 0);
  return percent > 0;
}

BOOL SuppliesShowType(HWND hDlg, int iSupply, LPCSTR pReply) {
  if (iSupply < 0 || iSupply >= kSupplies) return FALSE;
  int line = kSupplyGroupIds[iSupply].iType;
  if (GetDlgItem(hDlg, line) == nullptr) return FALSE;
  int name = TypeNameString(iSupply, pReply);
  // A nameless laminate index disables the line but keeps its text.
  if (name < 0) {
    EnableIds(hDlg, {line}, FALSE);
    return FALSE;
  }
  // A type of 0 shows the unknown text on a disabled line.
  std::u16string text = SupplyLineWithValue(Localized(UI_STR_TYPE_LINE), Localized(name ? name : UI_STR_UNKNOWN));
  SetDlgItemTextW(hDlg, line, text.c_str());
  EnableIds(hDlg, {line}, name != 0);
  return name != 0;
}

BOOL SuppliesShowReorder(HWND hDlg, int iSupply, LPCSTR pReply) {
  if (iSupply < 0 || iSupply >= kSupplies) return FALSE;
  int line = kSupplyGroupIds[iSupply].iReorder;
  if (GetDlgItem(hDlg, line) == nullptr) return FALSE;
  // The ribbon shows the OEM part number; the others show their own part number.
  int key = iSupply == 0 ? SUPPLY_FIELD_OEM_PART_NUMBER : SUPPLY_FIELD_PART_NUMBER;
  CHAR number[SUPPLY_FIELD_CCH] = {};
  LONG digits = 0;
  // Known only when the field is read with at least one digit.
  BOOL known = SupplyInfoGetField(FieldOf(iSupply, key), pReply, &digits, number) && digits > 0;
  std::string value = known ? std::string(number) : platform::WideToAnsi(Localized(UI_STR_UNKNOWN));
  std::string text = SupplyLineWithValue(platform::WideToAnsi(Localized(UI_STR_REORDER_LINE)), value);
  SetDlgItemTextA(hDlg, line, text.c_str());
  EnableIds(hDlg, {line}, known);
  return known;
}

// Film is read only when its type line exists. Each laminate is read only when its module flag is
// set and its bar exists. An unread supply is shown from an empty reply.
void SuppliesQueryAll(HWND hDlg, PROPSHEETPAGEW *pPage) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  if (ctx == nullptr) return;
  WCHAR printer[kPrinterNameCch] = {};
  int last = 0;
  BOOL named = PrnGetPrinterName(ctx->hPrinter, printer, kPrinterNameCch);
  if (named) {
    BOOL laminator = GetDriverModuleFlag(ctx->hPrinter, MODULE_LAM) ||
                     GetDriverModuleFlag(ctx->hPrinter, MODULE_LAM_SECOND);
    BOOL second = GetDriverModuleFlag(ctx->hPrinter, MODULE_LAM_SECOND);
    const struct {
      LPCWSTR pValue;
      BOOL bRead;
    } supplies[kSupplies] = {
        {u"RibbonInfo", TRUE},
        {u"FilmInfo", GetDlgItem(hDlg, kSupplyGroupIds[1].iType) != nullptr},
        {u"LaminateInfo_0", laminator && GetDlgItem(hDlg, kSupplyGroupIds[2].iBar) != nullptr},
        {u"LaminateInfo_1", second && GetDlgItem(hDlg, kSupplyGroupIds[3].iBar) != nullptr},
    };
    for (int i = 0; i < kSupplies; ++i) {
      CHAR reply[SUPPLY_REPLY_BYTES] = {};
      if (supplies[i].bRead) {
        last = SupplyInfoQuery(printer, supplies[i].pValue, reply, SUPPLY_REPLY_BYTES, nullptr, SUPPLY_QUERY_FRESH);
        if (last == -1) {
          // A user who may not administer the printer cannot ask it afresh.
          DisableEveryControl(hDlg);
          return;
        }
        // A non-positive result empties the reply, so the group shows nothing read.
        if (last <= 0) reply[0] = 0;
      }
      ShowSupply(hDlg, i, reply);
    }
    // last holds the result of the last supply read. The ribbon is always read, so at least one
    // query sets it.
    if (last > 0) return;
  }
  WCHAR text[LOCALIZE_TEXT_CCH] = {};
  LoadLocalizedString(UiModule(), UI_STR_SUPPLIES_UNAVAILABLE, text, LOCALIZE_TEXT_CCH, 0);
  // The caption is the printer name when one was found.
  MessageBoxW(hDlg, text, named ? printer : nullptr, MB_OK | MB_ICONINFORMATION);
}

INT_PTR CALLBACK DlgPgSuppliesProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  // PageProcPrologue answers first; only the messages it leaves reach the switch.
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam);
    case WM_NOTIFY: return PageCommonNotify(hDlg, reinterpret_cast<NMHDR *>(lParam), nullptr);
    case WM_HELP:
    // Help requests are swallowed without showing anything.
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
