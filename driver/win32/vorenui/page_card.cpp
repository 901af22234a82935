// The Card page: card size, units, card stock, orientation and copies, and the
// test print, About box, toolbox and diagnostics buttons.
#include <commctrl.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "forms.h"
#include "launch.h"
#include "localization.h"
#include "media.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "platform/text.h"
#include "prnpaths.h"
#include "rawsend.h"

namespace {

// Controls of template 113.
enum {
  IDC_SIZE_LIST = 2046,
  IDC_INCHES = 2146,
  IDC_MM = 2147,
  IDC_WIDTH = 2138,
  IDC_WIDTH_SPIN = 2139,
  IDC_LENGTH = 2140,
  IDC_LENGTH_SPIN = 2141,
  IDC_CARD_STOCK = 2048,
  IDC_PORTRAIT = 2049,
  IDC_LANDSCAPE = 2050,
  IDC_COPIES = 2051,
  IDC_COPIES_SPIN = 2052,
  IDC_TEST_PRINT = 2024,
  IDC_ABOUT = 2053,
  IDC_TOOLBOX = 2433,
  IDC_DIAGNOSTICS = 2402,
};
// Commands the page sends itself.
enum { CMD_SHOW_UNITS = 2159, CMD_SHOW_SIZES = 2160, CMD_SHOW_CARD_STOCK = 2164 };

enum { UI_STR_SIZE_FIRST = 1216, UI_STR_CARD_STOCK_FIRST = 1440, UI_STR_NO_DIAGNOSTICS = 4010 };
enum { DLG_ABOUT = 180 };

// Bit of dwAreaFlags that makes the page show and read sizes in millimetres; when it is clear,
// sizes are in inches.
constexpr DWORD kAreaMillimetres = 0x1;
constexpr LONG kCardStocks = 8;
// Rows 6 and 7 of the card stock list carry names the user types, which are stored in the device
// mode; the other rows keep their string resource names.
constexpr LONG kCustomStock1 = 6, kCustomStock2 = 7;
// Form index of the custom size. The size list holds two rows, so index 0 is the one other form.
constexpr LONG kFormCustom = 1;
// dmPaperSize is the form index plus this base, so the custom form asks for paper size 258.
constexpr short kPaperSizeBase = 257;
constexpr int kCopiesMax = 10000;
constexpr DWORD kTextCch = 260;
constexpr DWORD kPrinterNameCch = 522;
constexpr DWORD kProductWordCch = 64;
// The 0 ends the list that is handed to PageCommonNotify.
constexpr int kAllowedUpDowns[] = {IDC_COPIES_SPIN, IDC_WIDTH_SPIN, IDC_LENGTH_SPIN, 0};

// Limits of a printable dimension in micrometres, with both ends included.
struct SIZE_RANGE {
  LONG minUm, maxUm;
};
// The spins use these values divided by 100, that is tenths of a millimetre: width 254 to 620,
// length 762 to 941.
constexpr SIZE_RANGE kWidthRange = {25400, 62000};
constexpr SIZE_RANGE kLengthRange = {76200, 94100};

// Outcome of a typed size. Equal means it matches the shown form. Stored means it was stored as
// custom. TooLarge means negative or over the maximum, and the text is replaced. StillTyping means
// below the minimum, and the text is kept so more digits can follow.
enum class SIZE_TEXT { Equal, Stored, TooLarge, StillTyping };

// Widens byte by byte, so it suits ASCII text such as the snprintf results here.
std::u16string Widen(const char *text) { return std::u16string(text, text + strlen(text)); }

BOOL Millimetres(const CARD_DEVMODE *pdm) { return (pdm->dmPrivate.dwAreaFlags & kAreaMillimetres) != 0; }

// Tenths of a millimetre as shown: inches are truncated, so that reading the
// text back (rounded up) gives the same value.
std::u16string SizeText(LONG tenths, BOOL bMillimetres) {
  char text[32];
  // In millimetres, 540 tenths show as "54.0". In inches, 540 / 254 gives 2 and (540 % 254) * 1000
  // / 254 = 32000 / 254 = 125, so the text is "2.125".
  if (bMillimetres)
    snprintf(text, sizeof(text), "%ld.%ld", static_cast<long>(tenths / 10), static_cast<long>(tenths % 10));
  else
    snprintf(text, sizeof(text), "%ld.%03ld", static_cast<long>(tenths / 254),
             static_cast<long>((tenths % 254) * 1000 / 254));
  return Widen(text);
}

// Zero-fills the record before the lookup so a failed FormsGetCardForm leaves zeros; the form is
// chosen by the device mode's iForm.
BOOL CardForm(const CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx, FORM_INFO_1W *form) {
  memset(form, 0, sizeof(*form));
  return FormsGetCardForm(ctx->hPrinter, pdm, pdm->dmPrivate.iForm, form);
}

// Asks for the form by paper size alone. The length, width and name fields are marked unset and
// only DM_PAPERSIZE is set, so iForm 1 gives 258, before DmResolveForm gets the device mode.
void RequestForm(CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  pdm->dmPublic.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
  pdm->dmPublic.dmFields |= DM_PAPERSIZE;
  pdm->dmPublic.dmPaperSize = static_cast<short>(pdm->dmPrivate.iForm + kPaperSizeBase);
  DmResolveForm(ctx->hPrinter, pdm);
}

// Micrometres the form is larger than its printable area, across and along.
void FormMargins(SIZEL *margins, const CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  // Size and ImageableArea are in thousandths of a millimetre, as in FORM_INFO_1. Both margins
  // stay 0 when the form cannot be read.
  FORM_INFO_1W form;
  *margins = {0, 0};
  if (!CardForm(pdm, ctx, &form)) return;
  margins->cx = form.Size.cx - (form.ImageableArea.right - form.ImageableArea.left);
  margins->cy = form.Size.cy - (form.ImageableArea.bottom - form.ImageableArea.top);
}

// printableUm is the printable size. The stored custom dimension adds the current form's margin on
// the same axis, and then the same paper size request as in RequestForm follows. Returns
// DmResolveForm's result.
BOOL SetCustomSize(BOOL bLength, LONG printableUm, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  SIZEL margins;
  FormMargins(&margins, pdm, ctx);
  if (bLength)
    pdm->dmPrivate.iCustomLength = printableUm + margins.cy;
  else
    pdm->dmPrivate.iCustomWidth = printableUm + margins.cx;
  pdm->dmPublic.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
  pdm->dmPublic.dmFields |= DM_PAPERSIZE;
  pdm->dmPublic.dmPaperSize = static_cast<short>(pdm->dmPrivate.iForm + kPaperSizeBase);
  return DmResolveForm(ctx->hPrinter, pdm);
}

// Stores one dimension of the custom size as the page shows it now: the
// printable size of the current form plus that form's margin.
void StoreShownDimension(BOOL bLength, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  // The printable size comes in tenths of a millimetre, so multiplying by 100 gives micrometres.
  // For example, 540 tenths with a 1000 um margin store 55000.
  LONG width = 0, length = 0;
  SIZEL margins;
  DlgPgStpGetPrintableSize(pdm, ctx, &width, &length);
  FormMargins(&margins, pdm, ctx);
  if (bLength)
    pdm->dmPrivate.iCustomLength = length * 100 + margins.cy;
  else
    pdm->dmPrivate.iCustomWidth = width * 100 + margins.cx;
}

// The other dimension of a typed one comes from the form shown until now.
void SwitchToCustom(BOOL bLength, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx, HWND hDlg) {
  // When the form is already custom, the other dimension is kept as stored.
  if (pdm->dmPrivate.iForm == kFormCustom) return;
  // This must run while iForm still names the old form, since StoreShownDimension reads that
  // form's printable size and margin.
  StoreShownDimension(!bLength, pdm, ctx);
  pdm->dmPrivate.iForm = kFormCustom;
  // CB_SETCURSEL raises no CBN_SELCHANGE, so the list only shows the new row and the form is not
  // requested again here.
  SendDlgItemMessageW(hDlg, IDC_SIZE_LIST, CB_SETCURSEL, kFormCustom, 0);
}

// The device mode keeps a custom size only as a whole pair: every merge drops a
// width without its length or a length without its width, and the size shown
// would be lost at OK. A dimension still 0 beside a set one is therefore stored
// as the page shows it (the custom form shows its largest size for a 0).
// Returns whether one was stored.
BOOL CompleteCustomPair(CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  // Nothing is done when both dimensions are 0 or both are set; only a lone set dimension needs
  // its partner.
  if ((p.iCustomWidth == 0) == (p.iCustomLength == 0)) return FALSE;
  // The argument is TRUE exactly when the length is the missing one, so the 0 dimension is the one
  // filled.
  StoreShownDimension(p.iCustomLength == 0, pdm, ctx);
  return TRUE;
}

SIZE_TEXT ApplySizeText(BOOL bLength, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx, LONG valueUm) {
  const SIZE_RANGE &range = bLength ? kLengthRange : kWidthRange;
  // OnSizeTyped passes -1 for a negative parse, so such text is treated like an oversize entry.
  if (valueUm < 0 || valueUm > range.maxUm) return SIZE_TEXT::TooLarge;
  // A value below the minimum may be the first digits of a valid size: "8" in millimetres is 8000
  // um, under the width minimum of 25400.
  if (valueUm < range.minUm) return SIZE_TEXT::StillTyping;
  LONG width = 0, length = 0;
  DlgPgStpGetPrintableSize(pdm, ctx, &width, &length);
  // The comparison is in whole tenths of a millimetre, since the printable size is truncated to
  // tenths. Equal means the shown form already has this size, and nothing is stored.
  if (valueUm == (bLength ? length : width) * 100) return SIZE_TEXT::Equal;
  // The size is stored against the current form with that form's margin; the caller then moves to
  // the custom form.
  SetCustomSize(bLength, valueUm, pdm, ctx);
  return SIZE_TEXT::Stored;
}

// A size is typed key by key, so a text that ends in its decimal point right
// after the whole millimetres or inches ("85.", "3.") counts as read to its end:
// the digits' value is taken and the text is left for the decimals to come.
// Any other text that the number does not fill is not read.
BOOL SizeTextRead(LPCWSTR text, LPCWSTR end) {
  // A null parse end means nothing was read.
  if (end == nullptr) return FALSE;
  // The number used up the whole text.
  if (*end == 0) return TRUE;
  // Only a lone trailing point right after a digit is accepted, as in "85.". Text such as "85.5x",
  // or text that is only ".", gives FALSE.
  if (end == text || end[0] != u'.' || end[1] != 0 || end[-1] < u'0' || end[-1] > u'9') return FALSE;
  // A point earlier in the text means decimals were already typed, so "8.5." is not read.
  for (LPCWSTR p = text; p < end; ++p)
    if (*p == u'.') return FALSE;
  return TRUE;
}

// Writes both spin positions and both edit texts from the current form, in the units dwAreaFlags
// chooses, and overwrites whatever the user typed.
void ShowSizes(HWND hDlg, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  LONG width = 0, length = 0;
  DlgPgStpGetPrintableSize(pdm, ctx, &width, &length);
  SendDlgItemMessageW(hDlg, IDC_WIDTH_SPIN, UDM_SETPOS, 0, MAKELPARAM(width, 0));
  SendDlgItemMessageW(hDlg, IDC_LENGTH_SPIN, UDM_SETPOS, 0, MAKELPARAM(length, 0));
  PageSetEditText(hDlg, IDC_WIDTH, SizeText(width, Millimetres(pdm)).c_str());
  PageSetEditText(hDlg, IDC_LENGTH, SizeText(length, Millimetres(pdm)).c_str());
}

// Runs on every EN_CHANGE, so partial text must be accepted without rewriting the edit. The stored
// sizes are shown back only for text that is unreadable or too large.
void OnSizeTyped(HWND hDlg, BOOL bLength, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  int edit = bLength ? IDC_LENGTH : IDC_WIDTH;
  if (PageEditGuarded(hDlg, edit)) return;
  WCHAR text[kTextCch] = {};
  GetDlgItemTextW(hDlg, edit, text, kTextCch);
  BOOL refresh = FALSE;
  // Empty text skips parsing, yet still switches to the custom form with refresh FALSE, which
  // leaves the edit empty.
  if (text[0] != 0) {
    LPCWSTR end = nullptr;
    BOOL mm = Millimetres(pdm);
    // Millimetres are parsed with one decimal (tenths), inches with three (thousandths of an
    // inch).
    LONG value = ParseDecimalText(text, mm ? 1 : 3, &end);
    if (!SizeTextRead(text, end)) {
      refresh = TRUE;
    } else {
      // Converts thousandths of an inch to tenths of a millimetre, rounded up. For example,
      // "2.125" gives 2125, and (2125 * 254 + 999) / 1000 = 540, which SizeText truncates back to
      // "2.125".
      LONG tenths = mm ? value : (value < 0 ? -1 : static_cast<LONG>((static_cast<LONGLONG>(value) * 254 + 999) / 1000));
      // Multiplying tenths by 100 gives micrometres; a negative parse stays -1.
      SIZE_TEXT outcome = ApplySizeText(bLength, pdm, ctx, tenths < 0 ? -1 : tenths * 100);
      // An unchanged size leaves the form alone but still completes a half-set custom pair.
      if (outcome == SIZE_TEXT::Equal) {
        if (CompleteCustomPair(pdm, ctx)) RequestForm(pdm, ctx);
        return;
      }
      // StillTyping and Stored keep the text as typed; only TooLarge rewrites it.
      refresh = outcome == SIZE_TEXT::TooLarge;
    }
  }
  // Any typed text that is not Equal moves to the custom form, and the other dimension is kept as
  // it was shown.
  SwitchToCustom(bLength, pdm, ctx, hDlg);
  CompleteCustomPair(pdm, ctx);
  RequestForm(pdm, ctx);
  LONG width = 0, length = 0;
  DlgPgStpGetPrintableSize(pdm, ctx, &width, &length);
  // Only the spin of the edited dimension moves; its edit is rewritten only when refresh is set.
  SendDlgItemMessageW(hDlg, bLength ? IDC_LENGTH_SPIN : IDC_WIDTH_SPIN, UDM_SETPOS, 0,
                      MAKELPARAM(bLength ? length : width, 0));
  if (refresh) ShowSizes(hDlg, pdm, ctx);
}

void OnSizeArrow(HWND hDlg, BOOL bLength, int position, CARD_DEVMODE *pdm, const SHEET_CONTEXT *ctx) {
  // Spin positions are tenths of a millimetre, so 540 becomes 54000 um.
  LONG um = static_cast<LONG>(position) * 100;
  // An out-of-range position stores nothing, but the switch to the custom form below still
  // happens.
  if (DlgPgStpCustomSizeInRange(bLength, um)) SetCustomSize(bLength, um, pdm, ctx);
  SwitchToCustom(bLength, pdm, ctx, hDlg);
  CompleteCustomPair(pdm, ctx);
  // A click from a standard form stored the size under that form's number; the
  // custom form is asked for now, as after a typed size.
  RequestForm(pdm, ctx);
  // Rewrites both edits so the text matches the new size.
  ShowSizes(hDlg, pdm, ctx);
}

// A custom row shows the user's stored name, read up to CARD_CUSTOM_NAME_CCH - 1 characters; an
// empty name falls back to the row's string resource.
std::u16string CardStockName(const CARD_DEVMODE *pdm, LONG row) {
  const WCHAR *custom = row == kCustomStock1   ? pdm->dmPrivate.szCustomCardType1
                        : row == kCustomStock2 ? pdm->dmPrivate.szCustomCardType2
                                               : nullptr;
  if (custom && custom[0]) return std::u16string(custom, platform::WStrLenBounded(custom, CARD_CUSTOM_NAME_CCH - 1));
  WCHAR text[LOCALIZE_TEXT_CCH] = {};
  LoadStringW(UiModule(), static_cast<UINT>(UI_STR_CARD_STOCK_FIRST + row), text, LOCALIZE_TEXT_CCH);
  return text;
}

// Card types outside 0 to 7 show as row 0.
LONG CardStockRow(const CARD_DEVMODE *pdm) {
  LONG row = pdm->dmPrivate.iCardType;
  return row >= 0 && row < kCardStocks ? row : 0;
}

// While the list is dropped down, only its selection moves. When it is closed, the selection is
// cleared and the name is written into the edit field, so the field holds editable text rather
// than a selected row.
void ShowCardStock(HWND hDlg, const CARD_DEVMODE *pdm, BOOL bSelectAll) {
  HWND combo = GetDlgItem(hDlg, IDC_CARD_STOCK);
  if (combo == nullptr) return;
  if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(CardStockRow(pdm)), 0);
    return;
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowTextW(combo, CardStockName(pdm, CardStockRow(pdm)).c_str());
  // Posted requests pass lParam 1, which selects the whole text so that typing replaces the name.
  if (bSelectAll) SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

// Posting rather than sending makes the rewrite happen after the current combo box notification
// has returned.
void PostShowCardStock(HWND hDlg) {
  PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_SHOW_CARD_STOCK, 0), 1);
}

void OnCardStock(HWND hDlg, UINT code, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE *pdm = &ctx->dm;
  HWND combo = GetDlgItem(hDlg, IDC_CARD_STOCK);
  switch (code) {
    case CBN_SELCHANGE: {
      LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
      // No selection counts as stock 0.
      pdm->dmPrivate.iCardType = row == CB_ERR ? 0 : static_cast<LONG>(row);
      // The laminator rows are kept per card stock.
      if (ctx->pLamRows) LocalFree(ctx->pLamRows);
      // LamSettingsLoad fills cLamRows; a null result also resets the count so the pointer and
      // count agree.
      ctx->pLamRows = LamSettingsLoad(ctx->hPrinter, &ctx->cLamRows, pdm->dmPrivate.iCardType);
      if (ctx->pLamRows == nullptr) ctx->cLamRows = 0;
      PostShowCardStock(hDlg);
      return;
    }
    case CBN_EDITUPDATE: {
      LONG type = pdm->dmPrivate.iCardType;
      // Typing is kept only in a closed list on a custom row. Otherwise the shown name is posted
      // back, which undoes the keystroke.
      if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) || (type != kCustomStock1 && type != kCustomStock2)) {
        PostShowCardStock(hDlg);
        return;
      }
      WCHAR text[CARD_CUSTOM_NAME_CCH] = {};
      GetWindowTextW(combo, text, CARD_CUSTOM_NAME_CCH);
      // The custom stock's row is replaced at the same index, so row numbers still equal card
      // types.
      SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(type), 0);
      SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(type), reinterpret_cast<LPARAM>(text));
      WCHAR *name = type == kCustomStock1 ? pdm->dmPrivate.szCustomCardType1 : pdm->dmPrivate.szCustomCardType2;
      // Zero-fills the name and then copies at most CARD_CUSTOM_NAME_CCH - 1 characters, so the
      // stored name always keeps a terminating zero.
      memset(name, 0, CARD_CUSTOM_NAME_CCH * sizeof(WCHAR));
      memcpy(name, text, platform::WStrLenBounded(text, CARD_CUSTOM_NAME_CCH - 1) * sizeof(WCHAR));
      return;
    }
    case CBN_CLOSEUP: PostShowCardStock(hDlg); return;
    default: return;
  }
}

void OnCopies(HWND hDlg, CARD_DEVMODE *pdm) {
  if (PageEditGuarded(hDlg, IDC_COPIES)) return;
  BOOL ok = FALSE;
  int copies = static_cast<int>(GetDlgItemInt(hDlg, IDC_COPIES, &ok, TRUE));
  // Accepts 1 to 10000. The read is signed, so "-3" reads as -3 and is refused, as is 0.
  if (ok && copies >= 1 && copies <= kCopiesMax) {
    pdm->dmPublic.dmCopies = static_cast<short>(copies);
    return;
  }
  // Put the stored value back at once; the up-down writes its edit.
  HWND edit = GetDlgItem(hDlg, IDC_COPIES);
  // The edit's user data is 1 while the up-down writes its edit, and the previous value is
  // restored afterwards.
  LONG_PTR old = SetWindowLongPtrW(edit, GWLP_USERDATA, 1);
  SendDlgItemMessageW(hDlg, IDC_COPIES_SPIN, UDM_SETPOS, 0, MAKELPARAM(pdm->dmPublic.dmCopies, 0));
  WCHAR stored[16] = {};
  GetDlgItemTextW(hDlg, IDC_COPIES, stored, 16);
  SetWindowLongPtrW(edit, GWLP_USERDATA, old);
  // If the edit is still empty, or shows another number, after the up-down wrote it, the stored
  // count is written directly.
  if (stored[0] == 0 || static_cast<int>(GetDlgItemInt(hDlg, IDC_COPIES, &ok, TRUE)) != pdm->dmPublic.dmCopies)
    SetDlgItemInt(hDlg, IDC_COPIES, static_cast<UINT>(pdm->dmPublic.dmCopies), TRUE);
}

void OnDiagnostics(HWND hDlg, SHEET_CONTEXT *ctx) {
  WCHAR printer[kPrinterNameCch] = {};
  WCHAR path[kPrinterNameCch] = {};
  // The printer name, the registered diagnostic program path and the program start must all
  // succeed; the first failure shows the not-available message instead.
  if (PrnGetPrinterName(ctx->hPrinter, printer, kPrinterNameCch) &&
      RegGetProgramPath(PROGRAM_DIAGNOSTIC, printer, path, sizeof(path)) &&
      StartProgramWithArgument(ctx->hWnd, printer, path))
    return;
  PageMessage(hDlg, ctx, UI_STR_NO_DIAGNOSTICS, MB_OK | MB_ICONINFORMATION);
}

void OnInitDialog(HWND hDlg, PROPSHEETPAGEW *page, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE *pdm = &ctx->dm;
  LocalizePageTexts(hDlg, PageTemplateOf(page));
  // The size list gets two rows, from UI_STR_SIZE_FIRST and the string after it. A missing string
  // becomes three spaces, so the row still exists and row indices keep matching iForm.
  for (int i = 0; i < 2; ++i) {
    WCHAR text[LOCALIZE_TEXT_CCH] = {};
    if (LoadLocalizedString(UiModule(), UI_STR_SIZE_FIRST + i, text, LOCALIZE_TEXT_CCH, 0) == 0)
      platform::WStrCopy(text, LOCALIZE_TEXT_CCH, u"   ");
    SendDlgItemMessageW(hDlg, IDC_SIZE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  LONG form = pdm->dmPrivate.iForm;
  // An iForm outside 0 and 1 selects row 0.
  SendDlgItemMessageW(hDlg, IDC_SIZE_LIST, CB_SETCURSEL, form >= 0 && form <= 1 ? form : 0, 0);
  // Spin ranges are in tenths of a millimetre. The maximum goes in the low word, as UDM_SETRANGE
  // expects.
  SendDlgItemMessageW(hDlg, IDC_WIDTH_SPIN, UDM_SETRANGE, 0, MAKELPARAM(kWidthRange.maxUm / 100, kWidthRange.minUm / 100));
  SendDlgItemMessageW(hDlg, IDC_LENGTH_SPIN, UDM_SETRANGE, 0,
                      MAKELPARAM(kLengthRange.maxUm / 100, kLengthRange.minUm / 100));
  for (LONG row = 0; row < kCardStocks; ++row)
    SendDlgItemMessageW(hDlg, IDC_CARD_STOCK, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(CardStockName(pdm, row).c_str()));
  SendDlgItemMessageW(hDlg, IDC_CARD_STOCK, CB_SETCURSEL, static_cast<WPARAM>(CardStockRow(pdm)), 0);
  CheckRadioButton(hDlg, IDC_PORTRAIT, IDC_LANDSCAPE,
                   pdm->dmPublic.dmOrientation == DMORIENT_PORTRAIT ? IDC_PORTRAIT : IDC_LANDSCAPE);
  HWND copies = GetDlgItem(hDlg, IDC_COPIES);
  // As in OnCopies, the copies edit has user data 1 while its text, buddy and position are set;
  // the old value is restored afterwards.
  LONG_PTR old = copies ? SetWindowLongPtrW(copies, GWLP_USERDATA, 1) : 0;
  SetDlgItemInt(hDlg, IDC_COPIES, static_cast<UINT>(pdm->dmPublic.dmCopies), TRUE);
  SendDlgItemMessageW(hDlg, IDC_COPIES_SPIN, UDM_SETRANGE, 0, MAKELPARAM(kCopiesMax, 1));
  SendDlgItemMessageW(hDlg, IDC_COPIES_SPIN, UDM_SETBUDDY, reinterpret_cast<WPARAM>(copies), 0);
  SendDlgItemMessageW(hDlg, IDC_COPIES_SPIN, UDM_SETPOS, 0, MAKELPARAM(pdm->dmPublic.dmCopies, 0));
  if (copies) SetWindowLongPtrW(copies, GWLP_USERDATA, old);
}

INT_PTR OnCommand(HWND hDlg, WPARAM wParam, LPARAM lParam, SHEET_CONTEXT *ctx) {
  CARD_DEVMODE *pdm = &ctx->dm;
  int id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  switch (id) {
    // Re-shows units, sizes and card stock in that order by sending the page its own commands,
    // then applies the read-only disabling. lParam 0 leaves the card stock text unselected.
    case CMD_PAGE_REFRESH:
      SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_SHOW_UNITS, 0), 0);
      SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_SHOW_SIZES, 0), 0);
      SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(CMD_SHOW_CARD_STOCK, 0), 0);
      PageDisableIfReadOnly(hDlg, PageRecordOf(hDlg));
      return TRUE;
    case CMD_SHOW_UNITS: CheckRadioButton(hDlg, IDC_INCHES, IDC_MM, Millimetres(pdm) ? IDC_MM : IDC_INCHES); return TRUE;
    case CMD_SHOW_SIZES: ShowSizes(hDlg, pdm, ctx); return TRUE;
    case CMD_SHOW_CARD_STOCK: ShowCardStock(hDlg, pdm, lParam != 0); return TRUE;
    case IDC_SIZE_LIST:
      if (code == CBN_SELCHANGE) {
        LRESULT row = SendDlgItemMessageW(hDlg, IDC_SIZE_LIST, CB_GETCURSEL, 0, 0);
        // No selection counts as form 0; the new form is requested and its sizes are shown.
        pdm->dmPrivate.iForm = row == CB_ERR ? 0 : static_cast<LONG>(row);
        RequestForm(pdm, ctx);
        ShowSizes(hDlg, pdm, ctx);
      }
      return TRUE;
    case IDC_INCHES:
    case IDC_MM:
      if (code == BN_CLICKED) {
        // Switching units changes only how sizes are shown; the stored size stays the same.
        if (id == IDC_MM)
          pdm->dmPrivate.dwAreaFlags |= kAreaMillimetres;
        else
          pdm->dmPrivate.dwAreaFlags &= ~kAreaMillimetres;
        ShowSizes(hDlg, pdm, ctx);
      }
      return TRUE;
    case IDC_WIDTH:
    case IDC_LENGTH:
      if (code == EN_CHANGE) OnSizeTyped(hDlg, id == IDC_LENGTH, pdm, ctx);
      // Losing focus rewrites the text from the stored size, which replaces any partial entry.
      if (code == EN_KILLFOCUS) ShowSizes(hDlg, pdm, ctx);
      return TRUE;
    case IDC_CARD_STOCK: OnCardStock(hDlg, code, ctx); return TRUE;
    case IDC_PORTRAIT:
    case IDC_LANDSCAPE:
      if (code == BN_CLICKED) pdm->dmPublic.dmOrientation = id == IDC_PORTRAIT ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
      return TRUE;
    case IDC_COPIES:
      if (code == EN_CHANGE) OnCopies(hDlg, pdm);
      return TRUE;
    case IDC_TOOLBOX: {
      WCHAR printer[kPrinterNameCch] = {};
      // Opens the toolbox only when the printer name can be read; a failure shows nothing.
      if (PrnGetPrinterName(ctx->hPrinter, printer, kPrinterNameCch))
        LaunchToolbox(nullptr, printer, TOOLBOX_LAUNCH_TOOLBOX);
      return TRUE;
    }
    case IDC_DIAGNOSTICS: OnDiagnostics(hDlg, ctx); return TRUE;
    case IDC_ABOUT: DlgPgStpShowAbout(hDlg, PageRecordOf(hDlg)); return TRUE;
    case IDC_TEST_PRINT: DlgPgStpTestPrint(hDlg, ctx); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// Printable width and length in tenths of a millimetre, truncated from the form's micrometres, so
// 53980 gives 539. Both are 0 and FALSE is returned when the form cannot be read.
BOOL DlgPgStpGetPrintableSize(const CARD_DEVMODE *pdm, const SHEET_CONTEXT *pContext, LONG *pWidth, LONG *pLength) {
  *pWidth = *pLength = 0;
  FORM_INFO_1W form;
  if (!CardForm(pdm, pContext, &form)) return FALSE;
  *pWidth = (form.ImageableArea.right - form.ImageableArea.left) / 100;
  *pLength = (form.ImageableArea.bottom - form.ImageableArea.top) / 100;
  return TRUE;
}

// Checks a printable size in micrometres, with both ends included.
BOOL DlgPgStpCustomSizeInRange(BOOL bLength, LONG iValueUm) {
  const SIZE_RANGE &range = bLength ? kLengthRange : kWidthRange;
  return iValueUm >= range.minUm && iValueUm <= range.maxUm;
}

// Maps a ribbon code to the word used in test print file names; an unknown code gives an empty
// string.
LPCWSTR TestPrintRibbonName(LONG iRibbonType) {
  static const struct {
    LONG code;
    LPCWSTR name;
  } kNames[] = {{0, u"YMC"},     {1, u"YMCK"},          {2, u"YMCKK"},    {3, u"YMCKH"},   {4, u"YMCKI"},
                {6, u"K_PRM"},   {-1, u"K_STD"},        {-2, u"K_CLR"},   {-4, u"K_MET"},  {-5, u"K_SCR"},
                {-6, u"BO"},     {-7, u"YMCBO"},        {-8, u"YMCKO"},   {-9, u"YMCKOK"}, {-10, u"OVERLAMINATE"},
                {-11, u"YMCKHKH"}, {-12, u"KO"},        {-13, u"YMCFKO"}, {-14, u"YMCFKK"}, {-15, u"YMCFKOK"},
                {-19, u"YMCFK"}};
  for (const auto &n : kNames)
    if (n.code == iRibbonType) return n.name;
  return u"";
}

BOOL DlgPgStpTestPrint(HWND hDlg, SHEET_CONTEXT *pContext) {
  WCHAR caption[kPrinterNameCch] = {};
  PageCaption(pContext, caption, kPrinterNameCch);
  LONG ribbon = pContext->dm.dmPrivate.iRibbonType;
  // Negative ribbon codes are refused before any lookup, so only the table's non-negative entries
  // can reach a file name.
  if (ribbon < 0) {
    char text[64];
    snprintf(text, sizeof(text), "DlgPgStpTestPrint(): Unsupported Ribbon <%ld>", static_cast<long>(ribbon));
    MessageBoxW(hDlg, Widen(text).c_str(), caption, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  WCHAR product[kProductWordCch + 1] = {};
  // The product word starts the file name; without it there is no file to look for.
  if (LoadStringW(UiModule(), UI_STR_PRODUCT_WORD, product, kProductWordCch) == 0) {
    MessageBoxW(hDlg, u"DlgPgStpTestPrint(): Test Print Failed\n", caption, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  LPCWSTR name = TestPrintRibbonName(ribbon);
  // For example, product word P with ribbon 1 gives "P_YMCK_Tst.PRN".
  std::u16string file = std::u16string(product) + u"_" + name + u"_Tst.PRN";
  LPWSTR path = GetDriverFilePath(pContext->hPrinter, file.c_str());
  if (path == nullptr) return FALSE;
  DWORD attributes = GetFileAttributesW(path);
  // GetLastError is read at once, before LocalFree can change it.
  DWORD error = GetLastError();
  LocalFree(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    std::u16string text;
    // A missing file or directory means no test print exists for this product and ribbon. Any
    // other error is shown with the system's own message text.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      text = std::u16string(u"Test print for\n\nPrinter: ") + product + u"\nRibbon Type: " + name + u"\n\nNot Supported";
    } else {
      WCHAR system[LOCALIZE_TEXT_CCH] = {};
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, system,
                     LOCALIZE_TEXT_CCH, nullptr);
      text = system;
    }
    MessageBoxW(hDlg, text.c_str(), caption, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  // The send builds the path in the driver directory itself.
  DWORD job = RawSendDriverFile(pContext->hPrinter, file.c_str(), hDlg);
  // Job 0 means the send failed; otherwise the status monitor follows that job.
  if (job == 0) return FALSE;
  StartStatusMonitor(pContext->hPrinter, job);
  return TRUE;
}

INT_PTR DlgPgStpShowAbout(HWND hDlg, PROPSHEETPAGEW *pPage) {
  // The page record becomes the About box's init parameter, from which it reads the context.
  return DialogBoxParamW(UiModule(), MAKEINTRESOURCEW(DLG_ABOUT), hDlg, DlgAboutProc, reinterpret_cast<LPARAM>(pPage));
}

INT_PTR CALLBACK DlgAboutProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      SHEET_CONTEXT *ctx = SheetContextOfPage(reinterpret_cast<PROPSHEETPAGEW *>(lParam));
      // Each entry fills one control from one localized string. With afterColons set, only the
      // text after the first "::" is shown, so "A::B" shows "B", and text without "::" shows
      // nothing.
      static const struct {
        int control, string;
        bool afterColons;
      } kTexts[] = {{2260, 2260, false}, {2271, 2271, false}, {2263, 2263, false}, {2264, 2264, false},
                    {2262, 2274, false}, {2261, 2261, false}, {2268, 2273, true},  {2267, 2272, true}};
      for (const auto &t : kTexts) {
        WCHAR text[LOCALIZE_TEXT_CCH] = {};
        LoadLocalizedString(UiModule(), t.string, text, LOCALIZE_TEXT_CCH, 0);
        LPCWSTR shown = text;
        if (t.afterColons) {
          std::u16string_view all(text);
          size_t colons = all.find(u"::");
          shown = colons == std::u16string_view::npos ? u"" : text + colons + 2;
        }
        SetDlgItemTextW(hDlg, t.control, shown);
      }
      if (ctx) {
        WCHAR device[CCHDEVICENAME + 1] = {};
        // The device name field holds up to CCHDEVICENAME characters; the buffer's extra zero
        // terminates a full name.
        memcpy(device, ctx->dm.dmPublic.dmDeviceName, sizeof(ctx->dm.dmPublic.dmDeviceName));
        SetDlgItemTextW(hDlg, 2266, device);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK DlgPgStpProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SHEET_CONTEXT *ctx = nullptr;
  INT_PTR result = FALSE;
  if (PageProcPrologue(hDlg, uMsg, wParam, lParam, OnInitDialog, &ctx, &result)) return result;
  switch (uMsg) {
    case WM_COMMAND: return OnCommand(hDlg, wParam, lParam, ctx);
    case WM_NOTIFY: return PageCommonNotify(hDlg, reinterpret_cast<NMHDR *>(lParam), kAllowedUpDowns);
    case WM_VSCROLL: {
      int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // Only a thumb position from the two size spins changes the size. HIWORD is cast to short to
      // keep the position's sign.
      if (LOWORD(wParam) == SB_THUMBPOSITION && (id == IDC_WIDTH_SPIN || id == IDC_LENGTH_SPIN))
        OnSizeArrow(hDlg, id == IDC_LENGTH_SPIN, static_cast<short>(HIWORD(wParam)), &ctx->dm, ctx);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}
