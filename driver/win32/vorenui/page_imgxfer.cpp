// The Image Transfer page: the image position in the device mode, the
// transfer dwell and temperature in the card stock's media row, and a picture
// of the card as it travels through the printer.
#include <commctrl.h>

#include <string>

#include "localization.h"
#include "page_imgxfer_ids.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "pagerules.h"
#include "picture.h"
#include "platform/text.h"

namespace {

enum {
  CMD_IMGXFER_SHOW_DWELL = 2161,
  CMD_IMGXFER_SHOW_TEMP = 2162,
};

constexpr LONG kOffsetLimit = 100;
constexpr LONG kDwellMin = 10, kDwellMax = 30;
constexpr LONG kTempMin = 150, kTempMax = 190;
constexpr DWORD OPTIONS_ROTATE_FRONT = 0x100;
constexpr int kAllowedUpDowns[] = {IDC_IMGXFER_OFFSET_V_UPDOWN, IDC_IMGXFER_OFFSET_H_UPDOWN, 0};
constexpr int kPicture[] = {IDC_IMGXFER_PICTURE};
constexpr int kSenders[] = {2048, 2054, 2057, 2201};
constexpr DWORD kEditCch = 16;

LONG &OffsetField(CARD_DEVMODE *pdm, int iEdit) {
  return iEdit == IDC_IMGXFER_OFFSET_V ? pdm->dmPrivate.iImageOffsetV : pdm->dmPrivate.iImageOffsetH;
}

std::u16string Number(LONG v) { return platform::Utf8ToWide(std::to_string(v)); }

// "%d.%d" of a value in tenths.
std::u16string Tenths(LONG v) {
  std::string text = std::to_string(v / 10) + "." + std::to_string(v < 0 ? -(v % 10) : v % 10);
  if (v < 0 && v > -10) text = "-" + text;
  return platform::Utf8ToWide(text);
}

void ShowValue(HWND hDlg, int iSlider, int iText, LONG iValue, const std::u16string &text) {
  if (HWND slider = GetDlgItem(hDlg, iSlider)) SendMessageW(slider, TBM_SETPOS, TRUE, iValue);
  if (GetDlgItem(hDlg, iText)) SetDlgItemTextW(hDlg, iText, text.c_str());
}

void ShowDwell(HWND hDlg, SHEET_CONTEXT *ctx) {
  LONG dwell = MediaRowGetDwell(ctx);
  ShowValue(hDlg, IDC_IMGXFER_DWELL, IDC_IMGXFER_DWELL_TEXT, dwell, Tenths(dwell));
}

void ShowTemp(HWND hDlg, SHEET_CONTEXT *ctx) {
  LONG temp = MediaRowGetTemp(ctx);
  ShowValue(hDlg, IDC_IMGXFER_TEMP, IDC_IMGXFER_TEMP_TEXT, temp, Tenths(temp * 10));
}

// The card in its orientation, turned when the front is printed rotated.
constexpr PREVIEW_POSITIONS kPositions = {
    {UI_STR_CARD_PORTRAIT, UI_STR_CARD_PORTRAIT_ROTATED, UI_STR_CARD_LANDSCAPE, UI_STR_CARD_LANDSCAPE_ROTATED},
    {IDB_CARD_PORTRAIT, IDB_CARD_PORTRAIT_ROTATED, IDB_CARD_LANDSCAPE, IDB_CARD_LANDSCAPE_ROTATED}};
void RedrawPicture(HWND hDlg, SHEET_CONTEXT *ctx) {
  PREVIEW_PICTURE *p = PreviewHolderPicture(PageRecordOf(hDlg), IDC_IMGXFER_PICTURE);
  if (p == nullptr) return;
  PreviewShowPosition(p, kPositions, ctx->dm.dmPublic.dmOrientation == DMORIENT_LANDSCAPE,
                      (ctx->dm.dmPrivate.dwOptions & OPTIONS_ROTATE_FRONT) != 0);
}

// The stored offset back into its edit; the edit's own handler does not run.
void ShowOffset(HWND hDlg, SHEET_CONTEXT *ctx, int iEdit) {
  PageSetEditText(hDlg, iEdit, Number(OffsetField(&ctx->dm, iEdit)).c_str());
}

void OnOffsetChange(HWND hDlg, SHEET_CONTEXT *ctx, int iEdit) {
  if (PageEditGuarded(hDlg, iEdit)) return;
  WCHAR text[kEditCch] = {};
  GetDlgItemTextW(hDlg, iEdit, text, kEditCch);
  // Still being typed.
  if (text[0] == 0 || (text[0] == u'-' && text[1] == 0)) return;
  LPCWSTR end = text;
  LONG value = ParseDecimalText(text, 0, &end);
  if (end != text && *end == 0 && value >= -kOffsetLimit && value <= kOffsetLimit) {
    OffsetField(&ctx->dm, iEdit) = value;
    return;
  }
  ShowOffset(hDlg, ctx, iEdit);
}

void SetUpDown(HWND hDlg, SHEET_CONTEXT *ctx, int iUpDown, int iEdit, WORD upper, WORD lower) {
  HWND updown = GetDlgItem(hDlg, iUpDown);
  HWND edit = GetDlgItem(hDlg, iEdit);
  if (updown == nullptr || edit == nullptr) return;
  // What the up-down writes into its edit while it is set up is not a user's
  // entry; it stops at its ends, and the edit then shows the whole stored value.
  LONG_PTR old = SetWindowLongPtrW(edit, GWLP_USERDATA, 1);
  SendMessageW(updown, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
  SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  SendMessageW(updown, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(OffsetField(&ctx->dm, iEdit)), 0));
  SetWindowLongPtrW(edit, GWLP_USERDATA, old);
  ShowOffset(hDlg, ctx, iEdit);
}

void Refresh(HWND hDlg) {
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_PAGE_PICTURES, 0), 0);
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_IMGXFER_SHOW_DWELL, 0), 0);
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_IMGXFER_SHOW_TEMP, 0), 0);
  PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  SendDlgItemMessageW(hDlg, IDC_IMGXFER_DWELL, TBM_SETRANGE, TRUE, MAKELPARAM(kDwellMin, kDwellMax));
  SendDlgItemMessageW(hDlg, IDC_IMGXFER_TEMP, TBM_SETRANGE, TRUE, MAKELPARAM(kTempMin, kTempMax));
  SetUpDown(hDlg, ctx, IDC_IMGXFER_OFFSET_V_UPDOWN, IDC_IMGXFER_OFFSET_V, kOffsetLimit,
            static_cast<WORD>(-kOffsetLimit));
  // Reversed: the right arrow lowers the value, towards "-H" on the right.
  SetUpDown(hDlg, ctx, IDC_IMGXFER_OFFSET_H_UPDOWN, IDC_IMGXFER_OFFSET_H, static_cast<WORD>(-kOffsetLimit),
            kOffsetLimit);
  if (GetDlgItem(hDlg, IDC_IMGXFER_PICTURE)) PreviewHolderCreate(hDlg, page, kPicture, 1);
  if (PageRunsAsDialog(ctx)) Refresh(hDlg);
}

// Only the two sliders: the horizontal up-down sends WM_HSCROLL too.
void OnSlider(HWND hDlg, SHEET_CONTEXT *ctx, WPARAM wParam, LPARAM lParam) {
  HWND sender = reinterpret_cast<HWND>(lParam);
  if (sender == nullptr || LOWORD(wParam) == TB_ENDTRACK) return;
  const int id = GetDlgCtrlID(sender);
  if (sender != GetDlgItem(hDlg, id)) return;
  // Without a media row the move is not kept: the slider goes back to its lower end.
  LONG pos = static_cast<LONG>(SendMessageW(sender, TBM_GETPOS, 0, 0));
  if (id == IDC_IMGXFER_DWELL) {
    MediaRowSetDwell(ctx, pos);
    ShowDwell(hDlg, ctx);
  } else if (id == IDC_IMGXFER_TEMP) {
    MediaRowSetTemp(ctx, pos);
    ShowTemp(hDlg, ctx);
  }
}

// The page's own button, or a sender id from another page.
void OnMediaDefaults(HWND hDlg, SHEET_CONTEXT *ctx, LPARAM lParam) {
  HWND own = GetDlgItem(hDlg, IDC_IMGXFER_DEFAULT);
  if (own != nullptr && lParam == reinterpret_cast<LPARAM>(own)) {
    ImgXferApplyMediaDefaults(ctx, IDC_IMGXFER_DEFAULT);
    ShowDwell(hDlg, ctx);
    ShowTemp(hDlg, ctx);
    return;
  }
  for (int sender : kSenders)
    if (lParam == sender) ImgXferApplyMediaDefaults(ctx, sender);
}

INT_PTR OnCommand(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  switch (id) {
    case CMD_PAGE_REFRESH: Refresh(hDlg); return TRUE;
    case CMD_PAGE_PICTURES: RedrawPicture(hDlg, ctx); return TRUE;
    case CMD_IMGXFER_SHOW_DWELL: ShowDwell(hDlg, ctx); return TRUE;
    case CMD_IMGXFER_SHOW_TEMP: ShowTemp(hDlg, ctx); return TRUE;
    case IDC_IMGXFER_OFFSET_V:
    case IDC_IMGXFER_OFFSET_H:
      if (code == EN_CHANGE) OnOffsetChange(hDlg, ctx, id);
      else if (code == EN_KILLFOCUS) ShowOffset(hDlg, ctx, id);
      return TRUE;
    case IDC_IMGXFER_DEFAULT: OnMediaDefaults(hDlg, ctx, lParam); return TRUE;
    case IDOK:
    case IDCANCEL:
      if (!PageRunsAsDialog(ctx)) return FALSE;
      EndDialog(hDlg, id);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK DlgPgImgXferProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam, lParam, ctx);
    case WM_HSCROLL: OnSlider(hDlg, ctx, wParam, lParam); return TRUE;
    case WM_NOTIFY: return PageCommonNotify(hDlg, reinterpret_cast<NMHDR *>(lParam), kAllowedUpDowns);
    case WM_PAINT: PreviewHolderPaint(PageRecordOf(hDlg)); return FALSE;
    case WM_DESTROY: PreviewHolderDestroy(PageRecordOf(hDlg)); return FALSE;
    case WM_CLOSE:
      if (!PageRunsAsDialog(ctx)) return FALSE;
      PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
