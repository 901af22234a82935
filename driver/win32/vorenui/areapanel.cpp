/*
 * Routes an area page's messages, commands and notifications to helpers that read and write the
 * selected area of the device mode's area set, refresh the four fields and their up-downs, and
 * redraw the card picture through the area editor. The selected number lives in the
 * IDC_AREA_NUMBER edit (1-based) and the side in the Back radio, so every helper reads them back
 * from the dialog rather than keeping its own copy. The preview picture is the page's data record,
 * set by AreaPanelInit, and the editor hangs off its pOwnerData. After a change the helpers send
 * CMD_AREA_FIELDS and then CMD_AREA_DRAW to the page itself as WM_COMMAND.
 */
#include "areapanel.h"

#include <commctrl.h>

#include <cstring>

#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "picture.h"

namespace {

// UI_STR_FORM_FIRST plus a form index picks the form's name, and the card-size text is appended
// after it.
enum { UI_STR_FORM_FIRST = 1216, UI_STR_CARD_SIZE = 965 };
enum { ICON_LANDSCAPE = 127, ICON_PORTRAIT = 128 };
constexpr DWORD kLabelCch = 260;
constexpr DWORD kTypedCch = 300;
// Only form indices below this have a name of their own; any other iForm is shown with the name of
// form 0.
constexpr LONG kFormNames = 2;

struct FIELD_CONTROLS {
  AREA_FIELD field;
  int edit, spin;
};
// In the order the fields are shown.
constexpr FIELD_CONTROLS kFields[] = {
    {AREA_FIELD_X, IDC_AREA_X, IDC_AREA_X_SPIN},
    {AREA_FIELD_Y, IDC_AREA_Y, IDC_AREA_Y_SPIN},
    {AREA_FIELD_WIDTH, IDC_AREA_WIDTH, IDC_AREA_WIDTH_SPIN},
    {AREA_FIELD_HEIGHT, IDC_AREA_HEIGHT, IDC_AREA_HEIGHT_SPIN},
};

// Matches either the edit id or the up-down id of a field, and returns nullptr for any other id.
// The command handler dereferences the result directly because it only calls this with the four
// edit ids.
const FIELD_CONTROLS *FieldOf(int id) {
  for (const FIELD_CONTROLS &f : kFields)
    if (f.edit == id || f.spin == id) return &f;
  return nullptr;
}

// Taken afresh from the device mode on each call, so a change of orientation, units or card is
// seen at once.
struct CARD_VIEW {
  BOOL portrait, mm;
  LONG W, L, xRes, yRes;
};
CARD_VIEW ViewOf(const CARD_DEVMODE *pdm) {
  CARD_VIEW v;
  // Any orientation other than landscape, zero included, counts as portrait.
  v.portrait = pdm->dmPublic.dmOrientation != DMORIENT_LANDSCAPE;
  v.mm = (pdm->dmPrivate.dwAreaFlags & AREA_FLAG_MILLIMETRES) != 0;
  AreaCardSize(pdm, &v.W, &v.L);
  v.xRes = pdm->dmPublic.dmPrintQuality;
  v.yRes = pdm->dmPublic.dmYResolution;
  return v;
}

PREVIEW_PICTURE *PictureOf(HWND hDlg) {
  LPVOID data = nullptr;
  PROPSHEETPAGEW *page = PageRecordOf(hDlg);
  if (page == nullptr || !PageDataGet(page, &data)) return nullptr;
  auto *picture = static_cast<PREVIEW_PICTURE *>(data);
  return PreviewCheck(picture) ? picture : nullptr;
}

// Returns a reference into the device mode's own set, so writing through it changes the device
// mode. The index stays within 0..CARD_AREA_COUNT-1 because AreaPanelSelected never returns a
// number outside 1..CARD_AREA_COUNT.
RECT &SelectedArea(HWND hDlg, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  return pArea->pfnAreas(pdm, AreaPanelBack(hDlg))->rc[AreaPanelSelected(hDlg) - 1];
}

// `which` is AREA_FIELDS_ALL, a single edit id, or AREA_FIELDS_NONE, which matches no edit and so
// rewrites no text. The up-down ranges and positions of all four fields are refreshed in every
// case.
void ShowFields(HWND hDlg, LPARAM which, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  CARD_VIEW v = ViewOf(pdm);
  RECT &stored = SelectedArea(hDlg, pdm, pArea);
  // The stored area is clamped into the card first, so an area kept from a larger card is shown
  // inside this one. The clamp can leave it empty.
  AreaClamp(&stored, v.W, v.L);
  // An empty area shows the default 60 x 60 area without storing it.
  RECT shown = AreaEmpty(&stored) ? AreaDefault(v.portrait, v.W, v.L) : stored;
  for (const FIELD_CONTROLS &f : kFields) {
    if (which == AREA_FIELDS_ALL || which == f.edit) {
      WCHAR text[32];
      AreaUnitText(AreaFieldValue(&shown, f.field, v.portrait, v.W, v.L),
                   AreaFieldResolution(f.field, v.portrait, v.xRes, v.yRes), v.mm, text, 32);
      PageSetEditText(hDlg, f.edit, text);
    }
    LONG from, to, position;
    AreaUpDownRange(&shown, f.field, v.portrait, v.W, v.L, &from, &to, &position);
    // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word, hence (to,
    // from).
    SendDlgItemMessageW(hDlg, f.spin, UDM_SETRANGE, 0, MAKELPARAM(to, from));
    SendDlgItemMessageW(hDlg, f.spin, UDM_SETPOS, 0, MAKELPARAM(position, 0));
  }
}

void ShowCardSize(HWND hDlg, const CARD_DEVMODE *pdm) {
  WCHAR label[kLabelCch] = {};
  WCHAR suffix[LOCALIZE_TEXT_CCH] = {};
  LONG form = pdm->dmPrivate.iForm;
  // A form index out of range falls back to form 0 rather than loading an unrelated string.
  if (form < 0 || form >= kFormNames) form = 0;
  int n = LoadLocalizedString(UiModule(), UI_STR_FORM_FIRST + form, label, kLabelCch, 0);
  LoadLocalizedString(UiModule(), UI_STR_CARD_SIZE, suffix, LOCALIZE_TEXT_CCH, 0);
  // Appends the suffix one character at a time and stops one short of the buffer end, which leaves
  // room for the terminator. A negative count from the load appends nothing, and the label is left
  // empty.
  for (int i = 0; suffix[i] && n >= 0 && static_cast<DWORD>(n) + 1 < kLabelCch; ++i) label[n++] = suffix[i];
  label[n < 0 ? 0 : n] = 0;
  SetDlgItemTextW(hDlg, IDC_AREA_SIZE_LABEL, label);
  BOOL portrait = pdm->dmPublic.dmOrientation != DMORIENT_LANDSCAPE;
  if (HICON icon = LoadIconW(UiModule(), MAKEINTRESOURCEW(portrait ? ICON_PORTRAIT : ICON_LANDSCAPE)))
    SendDlgItemMessageW(hDlg, IDC_AREA_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void Pack(HWND hDlg, LPARAM reason, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  LONG before = AreaPanelSelected(hDlg), s = before;
  AreaPack(pArea->pfnAreas(pdm, AreaPanelBack(hDlg)), &s, reason);
  HWND spin = GetDlgItem(hDlg, IDC_AREA_NUMBER_SPIN);
  // The number is rewritten when the selection moved, or when the edit shows something else. For
  // example, typed text "7" reads as 1 through AreaPanelSelected, GetDlgItemInt returns 7, and the
  // edit is set back to 1. The up-down is used when present so its buddy text follows.
  if (s != before || GetDlgItemInt(hDlg, IDC_AREA_NUMBER, nullptr, FALSE) != static_cast<UINT>(s)) {
    if (spin)
      SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(s, 0));
    else
      SetDlgItemInt(hDlg, IDC_AREA_NUMBER, static_cast<UINT>(s), FALSE);
  }
  if (spin) SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(CARD_AREA_COUNT, 1));
}

// Going through the up-down keeps its position and the buddy text in step.
void SelectNumber(HWND hDlg, LONG number) {
  if (HWND spin = GetDlgItem(hDlg, IDC_AREA_NUMBER_SPIN))
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(number, 0));
  else
    SetDlgItemInt(hDlg, IDC_AREA_NUMBER, static_cast<UINT>(number), FALSE);
}

void Delete(HWND hDlg, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  BOOL back = AreaPanelBack(hDlg);
  CARD_AREA_SET *set = pArea->pfnAreas(pdm, back);
  LONG s = AreaPanelSelected(hDlg);
  set->rc[s - 1] = RECT{};
  // Because packing keeps the filled areas at the front, clearing slot 1 while slot 2 is empty
  // means the side has no area left. The page's optional callback is called before packing.
  if (s == 1 && AreaEmpty(&set->rc[1]) && pArea->pfnLastAreaDeleted) pArea->pfnLastAreaDeleted(hDlg, pdm, back);
  Pack(hDlg, AREA_PACK_DELETED, pdm, pArea);
  // A slot has just been freed, so Add can be used again.
  if (HWND add = GetDlgItem(hDlg, IDC_AREA_ADD)) EnableWindow(add, TRUE);
  AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
  AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
}

// Only selects the first free slot; the slot stays empty until Draw stores the default area in it.
void Add(HWND hDlg, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  CARD_AREA_SET *set = pArea->pfnAreas(pdm, AreaPanelBack(hDlg));
  LONG slot = 0;
  while (slot < CARD_AREA_COUNT && !AreaEmpty(&set->rc[slot])) ++slot;
  if (slot < CARD_AREA_COUNT) {
    SelectNumber(hDlg, slot + 1);
    Pack(hDlg, AREA_PACK_NUMBER, pdm, pArea);
    AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
    AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
  }
  // Add is disabled once the last slot was taken or none was free. For example, with four areas
  // filled, slot is 4, number 5 is selected and Add greys out.
  if (slot >= CARD_AREA_COUNT - 1)
    if (HWND add = GetDlgItem(hDlg, IDC_AREA_ADD)) EnableWindow(add, FALSE);
}

void OnTyped(HWND hDlg, const FIELD_CONTROLS &f, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  if (PageEditGuarded(hDlg, f.edit)) return;
  WCHAR text[kTypedCch] = {};
  GetDlgItemTextW(hDlg, f.edit, text, kTypedCch);
  CARD_VIEW v = ViewOf(pdm);
  RECT &stored = SelectedArea(hDlg, pdm, pArea);
  // Works on a copy, so a refused or unchanged value leaves the stored area as it was.
  RECT work = stored;
  AREA_TYPED outcome = AreaApplyTypedText(&work, f.field, text, v.mm, v.portrait, v.W, v.L, v.xRes, v.yRes);
  if (outcome == AREA_TYPED_LEFT || outcome == AREA_TYPED_SAME) return;
  if (outcome == AREA_TYPED_STORED) {
    stored = work;
    // AREA_FIELDS_NONE refreshes only the up-downs and leaves the text being typed untouched.
    AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_NONE);
  } else {
    // A refused value rewrites only this field from the stored area, which replaces the typed
    // text.
    AreaPanelSend(hDlg, CMD_AREA_FIELDS, f.edit);
  }
  AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
}

void OnArrow(HWND hDlg, const FIELD_CONTROLS &f, LONG position, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  CARD_VIEW v = ViewOf(pdm);
  RECT &stored = SelectedArea(hDlg, pdm, pArea);
  // An empty area is first made 60 x 60 at the X and Y positions its up-downs show. In portrait, x
  // 10 and y 100 give {10, 40, 70, 100}; in landscape the two axes swap.
  if (AreaEmpty(&stored)) {
    LONG x = static_cast<short>(LOWORD(SendDlgItemMessageW(hDlg, IDC_AREA_X_SPIN, UDM_GETPOS, 0, 0)));
    LONG y = static_cast<short>(LOWORD(SendDlgItemMessageW(hDlg, IDC_AREA_Y_SPIN, UDM_GETPOS, 0, 0)));
    stored = v.portrait ? RECT{x, y - AREA_MIN_DOTS, x + AREA_MIN_DOTS, y}
                        : RECT{y, x, y + AREA_MIN_DOTS, x + AREA_MIN_DOTS};
  }
  AreaApplyUpDown(&stored, f.field, position, v.portrait, v.W, v.L);
  // Only this field's text is rewritten; ShowFields still refreshes every up-down.
  AreaPanelSend(hDlg, CMD_AREA_FIELDS, f.edit);
  AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
}

void Draw(HWND hDlg, CARD_DEVMODE *pdm, const AREA_PAGE *pArea) {
  PREVIEW_PICTURE *picture = PictureOf(hDlg);
  auto *editor = picture ? static_cast<AREA_EDITOR *>(picture->pOwnerData) : nullptr;
  if (!AreaEdValid(editor)) return;
  BOOL back = AreaPanelBack(hDlg);
  CARD_VIEW v = ViewOf(pdm);
  // Every editor field is reloaded from the device mode on each drawing, because the side, units
  // or orientation may have changed since the last one.
  editor->hdcPicture = picture->hdcMem;
  editor->rcClient = picture->rcClient;
  editor->bPortrait = v.portrait;
  editor->bMillimetres = v.mm;
  pArea->pfnChoice(pdm, back, &editor->bFull, &editor->bDefined, &editor->bUndefined);
  editor->xResolution = v.xRes;
  editor->yResolution = v.yRes;
  editor->cxCard = v.W;
  editor->cyCard = v.L;
  editor->cAreas = CARD_AREA_COUNT;
  editor->pAreas = pArea->pfnAreas(pdm, back);
  // The editor indexes areas from 0, and the panel numbers them from 1.
  editor->iSelected = AreaPanelSelected(hDlg) - 1;
  RECT &selected = editor->pAreas->rc[editor->iSelected];
  // An empty selected slot receives the default area in the set itself, which is how an area
  // picked with Add comes to exist.
  if (AreaEmpty(&selected)) selected = AreaDefault(v.portrait, v.W, v.L);
  AreaEdDraw(editor);
  // Kept as the offset from page to picture coordinates for the mouse.
  MapWindowPoints(hDlg, picture->hControl, reinterpret_cast<POINT *>(&editor->rcClient), 2);
  // Invalidates without erasing; the WM_PAINT that follows copies the picture into its control.
  InvalidateRect(hDlg, nullptr, FALSE);
}

}  // namespace

BOOL AreaPanelBack(HWND hDlg) {
  // A page without a Back radio always edits the front.
  return GetDlgItem(hDlg, IDC_AREA_BACK) != nullptr && IsDlgButtonChecked(hDlg, IDC_AREA_BACK) == BST_CHECKED;
}

LONG AreaPanelSelected(HWND hDlg) {
  BOOL ok = FALSE;
  UINT n = GetDlgItemInt(hDlg, IDC_AREA_NUMBER, &ok, FALSE);
  // Text that is not a number, or is outside 1..CARD_AREA_COUNT, reads as 1, so callers can always
  // index rc[n - 1].
  return ok && n >= 1 && n <= CARD_AREA_COUNT ? static_cast<LONG>(n) : 1;
}

void AreaPanelSend(HWND hDlg, int iCommand, LPARAM lParam) {
  // The command is sent rather than posted, so it is handled before this returns. The notification
  // code is 0, and lParam carries the argument instead of a control handle.
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(iCommand, 0), lParam);
}

BOOL AreaPanelEditable(HWND hDlg) {
  // The width field stands for the whole panel because AreaPanelEnable enables and disables the
  // range it belongs to together.
  HWND field = GetDlgItem(hDlg, IDC_AREA_WIDTH);
  return field != nullptr && IsWindowEnabled(field);
}

void AreaPanelEnable(HWND hDlg, BOOL bEnable, BOOL bWithAdd) {
  // Walks every id from IDC_AREA_WIDTH to IDC_AREA_DELETE and skips the ones the page lacks.
  // IDC_AREA_ADD is outside that range, hence bWithAdd.
  for (int id = IDC_AREA_WIDTH; id <= IDC_AREA_DELETE; ++id)
    if (HWND h = GetDlgItem(hDlg, id)) EnableWindow(h, bEnable);
  if (bWithAdd)
    if (HWND add = GetDlgItem(hDlg, IDC_AREA_ADD)) EnableWindow(add, bEnable);
}

void AreaPanelSides(HWND hDlg, const CARD_DEVMODE *pdm) {
  HWND front = GetDlgItem(hDlg, IDC_AREA_FRONT), back = GetDlgItem(hDlg, IDC_AREA_BACK);
  // With dmDuplex other than 1 both radios are enabled and the current check is kept. Otherwise
  // bit 0x2 of dwDeviceOptions decides which single side is enabled and checked.
  if (pdm->dmPublic.dmDuplex != 1) {
    if (front) EnableWindow(front, TRUE);
    if (back) EnableWindow(back, TRUE);
    return;
  }
  BOOL backOnly = (pdm->dmPrivate.dwDeviceOptions & 0x2u) != 0;
  if (front) EnableWindow(front, !backOnly);
  if (back) EnableWindow(back, backOnly);
  CheckRadioButton(hDlg, IDC_AREA_FRONT, IDC_AREA_BACK, backOnly ? IDC_AREA_BACK : IDC_AREA_FRONT);
}

void AreaPanelInit(HWND hDlg, PROPSHEETPAGEW *pPage) {
  CheckRadioButton(hDlg, IDC_AREA_FRONT, IDC_AREA_BACK, IDC_AREA_FRONT);
  if (HWND spin = GetDlgItem(hDlg, IDC_AREA_NUMBER_SPIN)) {
    // The range runs from 1 to CARD_AREA_COUNT; the maximum goes in the low word.
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(CARD_AREA_COUNT, 1));
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDC_AREA_NUMBER)), 0);
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(1, 0));
  } else {
    SetDlgItemInt(hDlg, IDC_AREA_NUMBER, 1, FALSE);
  }
  if (GetDlgItem(hDlg, IDC_AREA_PICTURE) == nullptr) return;
  PREVIEW_PICTURE *picture = PreviewCreate(hDlg, IDC_AREA_PICTURE);
  if (picture == nullptr) return;
  AREA_EDITOR *editor = AreaEdCreate();
  // The picture becomes the page's data record and the editor hangs off it. If either step fails,
  // both are released.
  if (editor == nullptr || !PageDataSet(pPage, picture)) {
    // Without its record the page works without a picture.
    AreaEdFree(editor);
    PreviewDestroy(picture);
    return;
  }
  picture->pOwnerData = editor;
}

void AreaPanelDestroy(HWND hDlg) {
  PREVIEW_PICTURE *picture = PictureOf(hDlg);
  if (picture == nullptr) return;
  auto *editor = static_cast<AREA_EDITOR *>(picture->pOwnerData);
  // A drag in progress is ended first, so the cursor clipping and the capture are given back
  // before the editor is freed.
  if (AreaEdValid(editor) && editor->bDragging) AreaEdMouseUp(editor);
  AreaEdFree(editor);
  picture->pOwnerData = nullptr;
  PreviewDestroy(picture);
  // Clears the record so a later PictureOf finds nothing.
  PageDataSet(PageRecordOf(hDlg), nullptr);
}

AREA_EDITOR *AreaPanelEditor(HWND hDlg) {
  PREVIEW_PICTURE *picture = PictureOf(hDlg);
  auto *editor = picture ? static_cast<AREA_EDITOR *>(picture->pOwnerData) : nullptr;
  return AreaEdValid(editor) ? editor : nullptr;
}

// Returns TRUE for the ids the panel handles and FALSE for the rest, which are left to the page.
BOOL AreaPanelCommand(HWND hDlg, int id, UINT code, LPARAM lParam, SHEET_CONTEXT *pContext, const AREA_PAGE *pArea) {
  CARD_DEVMODE *pdm = &pContext->dm;
  switch (id) {
    case CMD_AREA_UNITS:
      CheckRadioButton(hDlg, IDC_AREA_INCHES, IDC_AREA_MM,
                       (pdm->dmPrivate.dwAreaFlags & AREA_FLAG_MILLIMETRES) ? IDC_AREA_MM : IDC_AREA_INCHES);
      return TRUE;
    case CMD_AREA_FIELDS: ShowFields(hDlg, lParam, pdm, pArea); return TRUE;
    case CMD_AREA_DRAW: Draw(hDlg, pdm, pArea); return TRUE;
    case CMD_AREA_CARD_SIZE: ShowCardSize(hDlg, pdm); return TRUE;
    case CMD_AREA_PACK: Pack(hDlg, lParam, pdm, pArea); return TRUE;
    case IDC_AREA_FRONT:
    case IDC_AREA_BACK:
      // A change of side is passed to the page as CMD_PAGE_REFRESH, with the radio's id as lParam.
      if (code == BN_CLICKED) AreaPanelSend(hDlg, CMD_PAGE_REFRESH, id);
      return TRUE;
    case IDC_AREA_INCHES:
    case IDC_AREA_MM:
      if (code != BN_CLICKED) return TRUE;
      // Only the display unit changes; the areas stay in dots, and the fields are rewritten in the
      // new unit.
      if (id == IDC_AREA_MM)
        pdm->dmPrivate.dwAreaFlags |= AREA_FLAG_MILLIMETRES;
      else
        pdm->dmPrivate.dwAreaFlags &= ~AREA_FLAG_MILLIMETRES;
      AreaPanelSend(hDlg, CMD_AREA_UNITS, 0);
      AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
      AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
      return TRUE;
    case IDC_AREA_DELETE:
      if (code == BN_CLICKED) Delete(hDlg, pdm, pArea);
      return TRUE;
    case IDC_AREA_ADD:
      if (code == BN_CLICKED) Add(hDlg, pdm, pArea);
      return TRUE;
    case IDC_AREA_WIDTH:
    case IDC_AREA_HEIGHT:
    case IDC_AREA_X:
    case IDC_AREA_Y:
      // EN_CHANGE applies the text on every keystroke. Leaving the field rewrites it from the
      // stored area, which replaces partial or refused text.
      if (code == EN_CHANGE) OnTyped(hDlg, *FieldOf(id), pdm, pArea);
      if (code == EN_KILLFOCUS) AreaPanelSend(hDlg, CMD_AREA_FIELDS, id);
      return TRUE;
    // The number edit's own notifications are ignored; a new number arrives as WM_VSCROLL from its
    // up-down.
    case IDC_AREA_NUMBER: return TRUE;
    default: return FALSE;
  }
}

BOOL AreaPanelMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *pContext,
                      const AREA_PAGE *pArea, INT_PTR *pResult) {
  *pResult = FALSE;
  switch (uMsg) {
    case WM_PAINT:
      // The page paints itself as usual; the picture goes into its control.
      if (PREVIEW_PICTURE *picture = PictureOf(hDlg)) PreviewPaint(picture);
      // Returns FALSE so the dialog's usual painting still runs.
      return FALSE;
    case WM_DESTROY: AreaPanelDestroy(hDlg); return TRUE;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      AREA_EDITOR *editor = GetDlgItem(hDlg, IDC_AREA_PICTURE) ? AreaPanelEditor(hDlg) : nullptr;
      *pResult = TRUE;
      if (editor == nullptr) return TRUE;
      // A drag goes on only with the button held, and only where the page lets the area be typed.
      BOOL editable = AreaPanelEditable(hDlg);
      // Only WM_MOUSEMOVE is checked for the held button; a press or a release counts as held.
      BOOL held = uMsg != WM_MOUSEMOVE || (wParam & MK_LBUTTON) != 0;
      // A drag ends when the fields become disabled, or when a move arrives without the button, as
      // after a release the page did not see.
      if (editor->bDragging && (!editable || !held)) AreaEdMouseUp(editor);
      if (!editable) return TRUE;
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (uMsg == WM_LBUTTONDOWN) {
        AreaEdMouseDown(hDlg, editor, pt);
      } else if (uMsg == WM_LBUTTONUP) {
        AreaEdMouseUp(editor);
      } else if (AreaEdMouseMove(hDlg, editor, pt)) {
        AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
        AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
      }
      return TRUE;
    }
    case WM_CAPTURECHANGED:
      // lParam is the window taking the capture. When the page takes it itself, the drag goes on.
      if (reinterpret_cast<HWND>(lParam) != hDlg)
        if (AREA_EDITOR *editor = AreaPanelEditor(hDlg)) AreaEdCaptureLost(editor);
      *pResult = TRUE;
      return TRUE;
    case WM_VSCROLL: {
      *pResult = TRUE;
      // Only SB_THUMBPOSITION is acted on; its high word is the new position, read as a signed
      // 16-bit value.
      if (LOWORD(wParam) != SB_THUMBPOSITION) return TRUE;
      int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (id == IDC_AREA_NUMBER_SPIN) {
        // A new number packs the set with AREA_PACK_NUMBER, which corrects a number that points
        // past the filled areas.
        Pack(hDlg, AREA_PACK_NUMBER, &pContext->dm, pArea);
        AreaPanelSend(hDlg, CMD_AREA_FIELDS, AREA_FIELDS_ALL);
        AreaPanelSend(hDlg, CMD_AREA_DRAW, 0);
      } else if (const FIELD_CONTROLS *f = FieldOf(id)) {
        OnArrow(hDlg, *f, static_cast<short>(HIWORD(wParam)), &pContext->dm, pArea);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

INT_PTR AreaPanelNotify(HWND hDlg, const NMHDR *pHeader) {
  if (pHeader == nullptr) return FALSE;
  if (pHeader->code != static_cast<UINT>(UDN_DELTAPOS)) return PageCommonNotify(hDlg, pHeader, nullptr);
  // The number up-down may always step. Any up-down that is not the number or a field up-down is
  // refused.
  BOOL allowed = pHeader->idFrom == IDC_AREA_NUMBER_SPIN;
  const FIELD_CONTROLS *f = FieldOf(static_cast<int>(pHeader->idFrom));
  // The id check is needed because FieldOf also matches the edit ids.
  if (f && f->spin == static_cast<int>(pHeader->idFrom)) {
    const auto *step = reinterpret_cast<const NMUPDOWN *>(pHeader);
    LRESULT range = SendDlgItemMessageW(hDlg, f->spin, UDM_GETRANGE, 0, 0);
    // UDM_GETRANGE returns the maximum in the low word. The bounds are ordered here, so an
    // inverted range works too. For example, with a range of 0..1000, iPos 1000 and iDelta +1,
    // next is 1001 and the step is refused.
    LONG upper = static_cast<short>(LOWORD(range)), lower = static_cast<short>(HIWORD(range));
    LONG next = static_cast<LONG>(step->iPos) + step->iDelta;
    allowed = next >= (lower < upper ? lower : upper) && next <= (lower < upper ? upper : lower);
  }
  // A nonzero answer keeps the up-down where it is.
  SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, allowed ? 0 : 1);
  return TRUE;
}

INT_PTR AreaPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, PAGE_INIT pfnInit,
                     AREA_PAGE_COMMAND pfnCommand, const AREA_PAGE *pArea) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  // The prologue answers the messages it takes, initialisation among them, with its own result.
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, pfnInit, &ctx, &result)) return result;
  switch (uMsg) {
    // The page's procedure receives the whole wParam, so it has to split out the id and the
    // notification code itself.
    case WM_COMMAND: return pfnCommand(hDlg, wParam, lParam, ctx);
    case WM_NOTIFY: return AreaPanelNotify(hDlg, reinterpret_cast<NMHDR *>(lParam));
    case WM_HELP:
    // Help and context-menu requests are swallowed.
    case WM_CONTEXTMENU: return TRUE;
    default:
      if (AreaPanelMessage(hDlg, uMsg, wParam, lParam, ctx, pArea, &result)) return result;
      return FALSE;
  }
}
