// The Print Area and Overlay page: where each side's image and overlay are
// printed (full card, inside or outside the areas, or all but a chip, stripe
// or signature position), Dimshade in place of the overlay, and the question
// before an apply that would leave dye without UV protection.
#include <commctrl.h>

#include <cstring>
#include <initializer_list>

#include "areapanel.h"
#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "page_printarea_ids.h"
#include "ribbon.h"

namespace {

// The page's own commands, which AreaPanelSend routes back into OnCommand, and the template of the
// UV question that DlgPgPrintAreaValidate shows.
enum {
  CMD_PRINTAREA_ROW = 2176,
  CMD_PRINTAREA_DIMSHADE_ROW = 2181,
  CMD_PRINTAREA_SECURITY = 2303,
  DLG_UV_QUESTION = 153,
};
// OnInitDialog passes each first string id, with its row count, to PageFillList for the two
// drop-down lists.
enum { UI_STR_PRINT_AREA_FIRST = 1458, UI_STR_DIMSHADE_FIRST = 1472 };
// Rows of IDC_PRINTAREA_LIST, in the same order as kRowBits in OnPrintAreaRow and the values RowOf
// returns; PRINT_AREA_ROWS counts them.
enum { ROW_FULL, ROW_DEFINED, ROW_UNDEFINED, ROW_OMIT_CHIP, ROW_OMIT_STRIPE, ROW_OMIT_SIGNATURE, PRINT_AREA_ROWS };
constexpr int kDimshadeRows = 2;
// Clearing Side(kChoiceBits, side) forgets a side's print-area choice but keeps its image and
// overlay bits, which are not in this mask.
constexpr DWORD kChoiceBits = PRINTAREA_FULL | PRINTAREA_DEFINED | PRINTAREA_UNDEFINED | PRINTAREA_OMIT_CHIP |
                              PRINTAREA_OMIT_STRIPE | PRINTAREA_OMIT_SIGNATURE;

// The back's bits of dwAreaFlags are the front's eight bits up.
DWORD Side(DWORD frontBits, BOOL bBack) { return bBack ? frontBits << 8 : frontBits; }
// The two dwOptions bits are not eight bits apart, so Side cannot derive the back's bit and each
// side is named here.
DWORD OverlayBit(BOOL bBack) { return bBack ? PRINTAREA_OPTIONS_BACK_OVERLAY : PRINTAREA_OPTIONS_FRONT_OVERLAY; }
DWORD DimshadeBit(BOOL bBack) { return bBack ? PRINTAREA_DEVOPT_BACK_DIMSHADE : PRINTAREA_DEVOPT_FRONT_DIMSHADE; }
// True when any corner bit is set; the callers apply it to the front only.
BOOL CornerMark(const CARD_DEVMODE *pdm) { return (pdm->dmPrivate.dwPrintOptions & PRINTAREA_SECURITY_CORNERS) != 0; }

// The rectangle set that the area panel edits for the chosen side.
CARD_AREA_SET *Areas(CARD_DEVMODE *pdm, BOOL bBack) {
  return bBack ? &pdm->dmPrivate.PrintAreaBack : &pdm->dmPrivate.PrintAreaFront;
}

// Full is also reported when neither DEFINED nor UNDEFINED is set. For example, a front with only
// OMIT_CHIP counts as full card.
void Choice(const CARD_DEVMODE *pdm, BOOL bBack, LONG *pFull, LONG *pDefined, LONG *pUndefined) {
  DWORD f = pdm->dmPrivate.dwAreaFlags;
  *pDefined = (f & Side(PRINTAREA_DEFINED, bBack)) != 0;
  *pUndefined = (f & Side(PRINTAREA_UNDEFINED, bBack)) != 0;
  *pFull = (f & Side(PRINTAREA_FULL, bBack)) != 0 || (!*pDefined && !*pUndefined);
}

// Clears every choice bit except FULL. Without DEFINED or UNDEFINED, RowOf returns ROW_FULL, so
// the side falls back to full card, and the row command shows that in the list.
void LastAreaDeleted(HWND hDlg, CARD_DEVMODE *pdm, BOOL bBack) {
  pdm->dmPrivate.dwAreaFlags &= ~Side(kChoiceBits & ~PRINTAREA_FULL, bBack);
  AreaPanelSend(hDlg, CMD_PRINTAREA_ROW, 0);
}

// The callbacks that AreaPageProc and AreaPanelCommand call for this page.
const AREA_PAGE kAreaPage = {Areas, Choice, LastAreaDeleted};

void Enable(HWND hDlg, int id, BOOL on) {
  if (HWND h = GetDlgItem(hDlg, id)) EnableWindow(h, on);
}

// With no selection, or when the list is missing, returns row 0; an existing list is also set to
// row 0 so that it matches.
int ChosenRow(HWND hDlg, int id) {
  HWND list = GetDlgItem(hDlg, id);
  LRESULT row = list ? SendMessageW(list, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (row == CB_ERR) {
    if (list) SendMessageW(list, CB_SETCURSEL, 0, 0);
    return 0;
  }
  return static_cast<int>(row);
}

// FULL wins, then DEFINED. The omit bits only count under UNDEFINED: UNDEFINED|OMIT_STRIPE gives
// ROW_OMIT_STRIPE, while OMIT_STRIPE alone gives ROW_FULL.
int RowOf(const CARD_DEVMODE *pdm, BOOL bBack) {
  DWORD f = pdm->dmPrivate.dwAreaFlags;
  if (f & Side(PRINTAREA_FULL, bBack)) return ROW_FULL;
  if (f & Side(PRINTAREA_DEFINED, bBack)) return ROW_DEFINED;
  if (!(f & Side(PRINTAREA_UNDEFINED, bBack))) return ROW_FULL;
  if (f & Side(PRINTAREA_OMIT_CHIP, bBack)) return ROW_OMIT_CHIP;
  if (f & Side(PRINTAREA_OMIT_STRIPE, bBack)) return ROW_OMIT_STRIPE;
  if (f & Side(PRINTAREA_OMIT_SIGNATURE, bBack)) return ROW_OMIT_SIGNATURE;
  return ROW_UNDEFINED;
}

// Shows sizes, units and the three lists before packing, fields, enabling and drawing. The
// read-only step comes last, so no later enabling step can turn a control back on in a sheet that
// may not change.
void Activate(HWND hDlg, LPARAM lParam, const SHEET_CONTEXT *ctx) {
  AreaPanelSides(hDlg, &ctx->dm);
  for (int command : std::initializer_list<int>{CMD_AREA_CARD_SIZE, CMD_AREA_UNITS, CMD_PRINTAREA_ROW, CMD_PRINTAREA_DIMSHADE_ROW,
                      CMD_PRINTAREA_SECURITY})
    AreaPanelSend(hDlg, command, 0);
  AreaPanelSend(hDlg, CMD_AREA_PACK, lParam);
  AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
  AreaPanelSend(hDlg, CMD_AREA_ENABLE, 0);
  AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

// The area fields are editable only when the side is not full card and either has defined areas or
// has undefined areas with no omit preset and, on the front, no corner mark. A corner mark also
// disables the Dimshade list.
void EnableRules(HWND hDlg, const CARD_DEVMODE *pdm) {
  BOOL back = AreaPanelBack(hDlg);
  DWORD f = pdm->dmPrivate.dwAreaFlags;
  BOOL corner = !back && CornerMark(pdm);
  BOOL omit = (f & Side(PRINTAREA_OMIT_CHIP | PRINTAREA_OMIT_STRIPE | PRINTAREA_OMIT_SIGNATURE, back)) != 0;
  BOOL areas = !(f & Side(PRINTAREA_FULL, back)) &&
               ((f & Side(PRINTAREA_DEFINED, back)) || ((f & Side(PRINTAREA_UNDEFINED, back)) && !omit && !corner));
  AreaPanelEnable(hDlg, areas, FALSE);
  Enable(hDlg, IDC_PRINTAREA_DIMSHADE, !corner);
}

// A side that prints neither image nor overlay gets both bits, so it prints something, before the
// enable rules run again.
void ShowRow(HWND hDlg, CARD_DEVMODE *pdm) {
  BOOL back = AreaPanelBack(hDlg);
  SendDlgItemMessageW(hDlg, IDC_PRINTAREA_LIST, CB_SETCURSEL, static_cast<WPARAM>(RowOf(pdm, back)), 0);
  DWORD both = Side(PRINTAREA_IMAGE | PRINTAREA_OVERLAY, back);
  if (!(pdm->dmPrivate.dwAreaFlags & both)) pdm->dmPrivate.dwAreaFlags |= both;
  AreaPanelSend(hDlg, CMD_AREA_ENABLE, 0);
}

// Stores the chosen row's bits for the current side and refreshes the whole page.
void OnPrintAreaRow(HWND hDlg, CARD_DEVMODE *pdm) {
  BOOL back = AreaPanelBack(hDlg);
  int row = ChosenRow(hDlg, IDC_PRINTAREA_LIST);
  // Each omit row also carries UNDEFINED, so RowOf reads it back as the same row.
  static const DWORD kRowBits[PRINT_AREA_ROWS] = {
      PRINTAREA_FULL,
      PRINTAREA_DEFINED,
      PRINTAREA_UNDEFINED,
      PRINTAREA_UNDEFINED | PRINTAREA_OMIT_CHIP,
      PRINTAREA_UNDEFINED | PRINTAREA_OMIT_STRIPE,
      PRINTAREA_UNDEFINED | PRINTAREA_OMIT_SIGNATURE,
  };
  DWORD &f = pdm->dmPrivate.dwAreaFlags;
  // Replaces only this side's choice bits. A row past the table falls back to PRINTAREA_FULL.
  f = (f & ~Side(kChoiceBits, back)) | Side(kRowBits[row < PRINT_AREA_ROWS ? row : 0], back);
  // The omit rows reset this side's areas to their preset rectangle (bFront is !back).
  if (row >= ROW_OMIT_CHIP) DlgPgPrintAreaPreset(hDlg, pdm, !back);
  AreaPanelSend(hDlg, CMD_PAGE_REFRESH, 0);
}

// Row 0 turns Dimshade off and row 1 turns it on, for the side the panel shows.
void OnDimshade(HWND hDlg, CARD_DEVMODE *pdm) {
  BOOL back = AreaPanelBack(hDlg);
  CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  DWORD image = Side(PRINTAREA_IMAGE, back), overlay = Side(PRINTAREA_OVERLAY, back);
  if (ChosenRow(hDlg, IDC_PRINTAREA_DIMSHADE) == 0) {
    p.dwDeviceOptions &= ~DimshadeBit(back);
    if (!(p.dwAreaFlags & overlay)) {
      // With Dimshade off, a side without overlay gets image and overlay back. The overlay panel
      // option is set for the front always, and for the back only without PRINTAREA_DEVOPT_SPLIT.
      if (!back || !(p.dwDeviceOptions & PRINTAREA_DEVOPT_SPLIT)) p.dwOptions |= OverlayBit(back);
      p.dwAreaFlags |= image | overlay;
    }
  } else {
    p.dwDeviceOptions |= DimshadeBit(back);
    p.dwOptions &= ~OverlayBit(back);
    // A side that printed overlay without image switches to image on the full card. For example,
    // front flags 0x200000 become 0x100000|0x4000. Otherwise only the overlay bit is dropped.
    if ((p.dwAreaFlags & overlay) && !(p.dwAreaFlags & image))
      p.dwAreaFlags = (p.dwAreaFlags & ~(overlay | Side(kChoiceBits, back))) | image | Side(PRINTAREA_FULL, back);
    else
      p.dwAreaFlags &= ~overlay;
  }
  AreaPanelSend(hDlg, CMD_PAGE_REFRESH, 0);
}

// A front with a corner mark disables the area list, and a front without a mark size is given the
// large one.
void OnSecurity(HWND hDlg, CARD_DEVMODE *pdm) {
  BOOL front = !AreaPanelBack(hDlg);
  Enable(hDlg, IDC_PRINTAREA_LIST, !(front && CornerMark(pdm)));
  DWORD &o = pdm->dmPrivate.dwPrintOptions;
  if (front && !(o & (PRINTAREA_SECURITY_SMALL | PRINTAREA_SECURITY_LARGE))) o |= PRINTAREA_SECURITY_LARGE;
}

// Texts are localized before the lists are filled, and both lists are filled before the panel
// starts.
void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *) {
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  PageFillList(hDlg, IDC_PRINTAREA_LIST, UI_STR_PRINT_AREA_FIRST, PRINT_AREA_ROWS);
  PageFillList(hDlg, IDC_PRINTAREA_DIMSHADE, UI_STR_DIMSHADE_FIRST, kDimshadeRows);
  AreaPanelInit(hDlg, page);
}

// Unknown ids go to the shared area panel with this page's callbacks.
INT_PTR OnCommand(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  int id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  CARD_DEVMODE *pdm = &ctx->dm;
  switch (id) {
    case CMD_PAGE_REFRESH: Activate(hDlg, lParam, ctx); return TRUE;
    case CMD_AREA_ENABLE: EnableRules(hDlg, pdm); return TRUE;
    case CMD_PRINTAREA_ROW: ShowRow(hDlg, pdm); return TRUE;
    case CMD_PRINTAREA_DIMSHADE_ROW:
      // Selects row 1 when the shown side has its Dimshade bit set.
      SendDlgItemMessageW(hDlg, IDC_PRINTAREA_DIMSHADE, CB_SETCURSEL,
                          (pdm->dmPrivate.dwDeviceOptions & DimshadeBit(AreaPanelBack(hDlg))) ? 1 : 0, 0);
      return TRUE;
    case CMD_PRINTAREA_SECURITY: OnSecurity(hDlg, pdm); return TRUE;
    // Only a selection change acts; other notifications from the list are still reported as
    // handled.
    case IDC_PRINTAREA_LIST:
      if (code == CBN_SELCHANGE) OnPrintAreaRow(hDlg, pdm);
      return TRUE;
    case IDC_PRINTAREA_DIMSHADE:
      if (code == CBN_SELCHANGE) OnDimshade(hDlg, pdm);
      return TRUE;
    default: return AreaPanelCommand(hDlg, id, code, lParam, ctx, &kAreaPage);
  }
}

// Whether a side's dye image would go without UV protection.
BOOL Unprotected(DWORD flags, BOOL bFullCard, DWORD image, DWORD overlay, BOOL bOverlayPanel) {
  // On the full card, the image is unprotected when the side has no overlay or the ribbon has no
  // overlay panel. With areas, it is unprotected when the image and overlay bits differ.
  BOOL i = (flags & image) != 0, o = (flags & overlay) != 0;
  if (bFullCard) return i && (!o || !bOverlayPanel);
  return i != o;
}

}  // namespace

// Empties the side's area set. When the side is neither full nor defined, the first omit bit
// found, in the order chip, stripe, signature, puts its rectangle into rc[0]. For example, W=1000
// with stripe gives right 970, left 775, top 0 and bottom L. A W below fromRight clamps right to
// 0, and a negative left clamps to 0.
void DlgPgPrintAreaPreset(HWND hDlg, CARD_DEVMODE *pdm, BOOL bFront) {
  BOOL back = !bFront;
  CARD_AREA_SET *set = Areas(pdm, back);
  memset(set, 0, sizeof(*set));
  DWORD f = pdm->dmPrivate.dwAreaFlags;
  if (!(f & Side(PRINTAREA_FULL | PRINTAREA_DEFINED, back))) {
    LONG W, L;
    AreaCardSize(pdm, &W, &L);
    // The chip, stripe or signature position: right edge, width from it, top and bottom.
    struct PRESET {
      DWORD bit;
      LONG fromRight, width, top, bottom;
    } presets[] = {{PRINTAREA_OMIT_CHIP, 213, 130, 106, 260},
                   {PRINTAREA_OMIT_STRIPE, 30, 195, 0, L},
                   {PRINTAREA_OMIT_SIGNATURE, 225, 129, 0, L}};
    for (const PRESET &p : presets) {
      if (!(f & Side(p.bit, back))) continue;
      LONG right = W < p.fromRight ? 0 : W - p.fromRight;
      LONG left = right - p.width < 0 ? 0 : right - p.width;
      set->rc[0] = RECT{left, p.top, right, p.bottom};
      break;
    }
  }
  // Without a window only the device mode changes. With one, the area number goes to 1, through
  // the spin when it exists, else through the edit.
  if (hDlg == nullptr) return;
  if (HWND spin = GetDlgItem(hDlg, IDC_AREA_NUMBER_SPIN))
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(1, 0));
  else
    SetDlgItemInt(hDlg, IDC_AREA_NUMBER, 1, FALSE);
}

// Returns a page answer for the apply loop. Printing disabled, or the caps bit, accepts at once.
LONG DlgPgPrintAreaValidate(HWND hDlg, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext) {
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  if ((p.dwDeviceOptions & PRINTAREA_DEVOPT_DISABLE_PRINTING) || (p.dwCapsC & PRINTAREA_CAPSC_NO_UV_CHECK))
    return PAGE_ANSWER_ACCEPT;
  // dmDuplex 1 is simplex. The front is checked unless the card is one-sided back-only; the back
  // is checked when two-sided or back-only.
  BOOL oneSided = pdm->dmPublic.dmDuplex == 1, backOnly = (p.dwDeviceOptions & PRINTAREA_DEVOPT_BACK_ONLY) != 0;
  BOOL ask = FALSE;
  // The front is skipped for an iLamSide of 1 or 3, for front Dimshade or for a corner mark. The
  // back is skipped for 2 or 3 or for back Dimshade. The back's check passes TRUE as its overlay
  // panel.
  if (!(oneSided && backOnly) && RibbonCountPanels(pdm, PANEL_DYE, 1) >= 1 && p.iLamSide != 1 && p.iLamSide != 3 &&
      !(p.dwDeviceOptions & PRINTAREA_DEVOPT_FRONT_DIMSHADE) && !CornerMark(pdm))
    ask = Unprotected(p.dwAreaFlags, (p.dwAreaFlags & PRINTAREA_FULL) != 0, PRINTAREA_IMAGE, PRINTAREA_OVERLAY,
                      RibbonCountPanels(pdm, PANEL_OVERLAY, 1) > 0);
  if (!ask && (!oneSided || backOnly) && RibbonCountPanels(pdm, PANEL_DYE, 2) >= 1 && p.iLamSide != 2 &&
      p.iLamSide != 3 && !(p.dwDeviceOptions & PRINTAREA_DEVOPT_BACK_DIMSHADE))
    ask = Unprotected(p.dwAreaFlags, (p.dwAreaFlags & Side(PRINTAREA_FULL, TRUE)) != 0, Side(PRINTAREA_IMAGE, TRUE),
                      Side(PRINTAREA_OVERLAY, TRUE), TRUE);
  if (!ask) return PAGE_ANSWER_ACCEPT;
  // The question runs on a copy of the sheet's context; without one it is not asked and nothing applies.
  PROPSHEETPAGEW *own = PageRecordOf(hDlg);
  // The question needs this page's record on the same context; otherwise the sheet shows the page.
  if (own == nullptr || SheetContextOfPage(own) != pContext) return PAGE_ANSWER_SHOW_PAGE;
  // A copy of the record with the question's template, so that the page's own record stays
  // unchanged.
  PROPSHEETPAGEW record = *own;
  record.pszTemplate = MAKEINTRESOURCEW(DLG_UV_QUESTION);
  if (!SubDialogContextCreate(&record)) return PAGE_ANSWER_SHOW_PAGE;
  auto *copy = reinterpret_cast<SHEET_CONTEXT *>(record.lParam);
  // The copy's context lists one page.
  copy->cPages = 1;
  copy->dwPageKinds[0] = 0;
  INT_PTR answer = DialogBoxParamW(UiModule(), MAKEINTRESOURCEW(DLG_UV_QUESTION), hDlg, MessageDialogProc,
                                   reinterpret_cast<LPARAM>(&record));
  SubDialogContextFree(&record);
  // A positive id from MessageDialogProc is returned as the page answer; 0 or a failed box shows
  // the page.
  return answer > 0 ? static_cast<LONG>(answer) : PAGE_ANSWER_SHOW_PAGE;
}

INT_PTR CALLBACK DlgPgPrintAreaProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The apply loop sends this with lParam pointing at the LONG answer.
  if (uMsg == WM_COMMAND && LOWORD(wParam) == CMD_PAGE_VALIDATE) {
    // The sheet asks every page with one page's window.
    SHEET_CONTEXT *ctx = PageContextOf(hDlg);
    if (ctx == nullptr) return FALSE;
    if (lParam) *reinterpret_cast<LONG *>(lParam) = DlgPgPrintAreaValidate(hDlg, &ctx->dm, ctx);
    return TRUE;
  }
  // Every other message goes to the shared area page procedure.
  return AreaPageProc(hDlg, uMsg, wParam, lParam, OnInitDialog, OnCommand, &kAreaPage);
}
