/*
 * Edits the card's areas, each held as a rectangle of card dots in slots of a CARD_AREA_SET, and
 * shows them scaled in a picture control, turned a quarter when the card is not portrait. The
 * field functions turn the displayed X, Y, width and height, in thousandths of an inch or tenths
 * of a millimetre, into stored edges and back, for typed text and for up-down controls. The pixel
 * functions map dots through AreaEdScale and AreaEdCardRect, which the hit test, the drag and
 * AreaEdDraw all share. A drag starts in AreaEdMouseDown, which captures the mouse and saves the
 * cursor clipping; AreaEdMouseMove edits the selected slot in place; AreaEdMouseUp or
 * AreaEdCaptureLost ends it and restores the clipping. The editor state lives in one GlobalAlloc
 * block made by AreaEdCreate and checked by AreaEdValid at most entry points.
 */
#include "areaedit.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pagecommon.h"

// Only 64-bit builds check the size, so a layout change to AREA_EDITOR stops the build there.
static_assert(sizeof(void *) != 8 || sizeof(AREA_EDITOR) == AREA_EDITOR_SIZE);

namespace {

// Half-width in pixels of each hit box around a corner or an edge.
constexpr LONG kTolerance = 3;
// Typed text of this many characters or more is refused.
constexpr DWORD kTypedTextCch = 260;
// Grid pitch in inches; the millimetre grid is 5 mm written in inches, so AreaEdGridPitch
// multiplies either one by dots per inch.
constexpr double kGridInches = 0.2;
constexpr double kGridInchesMm = 0.19685039;  // 5 mm

// Non-negative values round to nearest with halves up; negative ones are truncated toward zero, so
// -1.7 gives -1.
LONG RoundHalfUp(double v) { return static_cast<LONG>(v + 0.5); }

// The area in the displayed orientation: width DW and height DH.
RECT Displayed(const RECT &a, BOOL bPortrait, LONG W) {
  if (bPortrait) return a;
  // The stored top becomes the displayed left, and the displayed top is measured from the stored
  // right. With W = 1000, stored {100, 200, 300, 400} shows as {200, 700, 400, 900}.
  return RECT{a.top, W - a.right, a.bottom, W - a.left};
}
RECT FromDisplayed(const RECT &d, BOOL bPortrait, LONG W) {
  if (bPortrait) return d;
  // The exact inverse of Displayed: {200, 700, 400, 900} with W = 1000 returns {100, 200, 300,
  // 400}.
  return RECT{W - d.bottom, d.left, W - d.top, d.right};
}

// Half-open on the right and bottom, so boxes that meet on an edge do not both match.
BOOL InBox(POINT pt, LONG left, LONG right, LONG top, LONG bottom) {
  return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
}

// Pixels per millimetre come from resolution over physical size; a zero or negative value fails
// before any division.
BOOL DisplayCaps(HDC hdc, double *pxPerMm, double *pyPerMm) {
  int hres = GetDeviceCaps(hdc, HORZRES), hsize = GetDeviceCaps(hdc, HORZSIZE);
  int vres = GetDeviceCaps(hdc, VERTRES), vsize = GetDeviceCaps(hdc, VERTSIZE);
  if (hres <= 0 || hsize <= 0 || vres <= 0 || vsize <= 0) return FALSE;
  *pxPerMm = static_cast<double>(hres) / hsize;
  *pyPerMm = static_cast<double>(vres) / vsize;
  return TRUE;
}

// Displayed card dots and the resolutions along the displayed axes.
void DisplayedCard(const AREA_EDITOR *e, LONG *pDW, LONG *pDH, LONG *pResX, LONG *pResY) {
  *pDW = e->bPortrait ? e->cxCard : e->cyCard;
  *pDH = e->bPortrait ? e->cyCard : e->cxCard;
  *pResX = e->bPortrait ? e->xResolution : e->yResolution;
  *pResY = e->bPortrait ? e->yResolution : e->xResolution;
}

HFONT LabelFont(HDC hdc, int points) {
  // A negative height asks for that character height in points: 12 points at 96 pixels per inch
  // gives -16.
  int height = -points * GetDeviceCaps(hdc, LOGPIXELSY) / 72;
  return CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, nullptr);
}

// A grid line end moved in to the card's rounded outline inside a corner square.
LONG CornerInset(LONG B, LONG distance) {
  // B is the corner radius; distance runs from the straight part of the edge toward the card's
  // side. With B = 10 and distance 6 the root is 8, so the line end moves in by 2.
  if (distance < 0 || distance >= B) return distance < 0 ? 0 : B;
  return B - AreaEdSqrt(B * B - distance * distance);
}

void DrawGrid(const AREA_EDITOR *e, HDC hdc, const RECT &card, LONG B) {
  double across = AreaEdGridPitch(e, FALSE), down = AreaEdGridPitch(e, TRUE);
  // A pitch below one pixel draws no lines at all.
  if (across < 1.0 || down < 1.0) return;
  for (LONG k = 1;; ++k) {
    // Horizontal lines start at the bottom edge and step upward, and vertical lines start at the
    // left edge, matching an origin at the lower-left corner; each loop stops before reaching the
    // opposite edge.
    LONG y = card.bottom - RoundHalfUp(k * down);
    if (y <= card.top) break;
    // e1 is how far the line lies inside a corner square, or -1 when it lies between them and runs
    // full length. With card.top = 0, B = 10 and y = 4, e1 is 6.
    LONG e1 = y < card.top + B ? card.top + B - y : y > card.bottom - B ? y - (card.bottom - B) : -1;
    LONG inset = e1 < 0 ? 0 : CornerInset(B, e1);
    MoveToEx(hdc, card.left + inset, y, nullptr);
    LineTo(hdc, card.right - inset, y);
  }
  for (LONG k = 1;; ++k) {
    LONG x = card.left + RoundHalfUp(k * across);
    if (x >= card.right) break;
    LONG e1 = x < card.left + B ? card.left + B - x : x > card.right - B ? x - (card.right - B) : -1;
    LONG inset = e1 < 0 ? 0 : CornerInset(B, e1);
    MoveToEx(hdc, x, card.top + inset, nullptr);
    LineTo(hdc, x, card.bottom - inset);
  }
}

constexpr WCHAR kOriginLabel[] = u"(0,0) ";
// The six characters of kOriginLabel, without the terminator.
constexpr int kOriginLabelCch = 6;

// The origin's label stands left of the card's lower-left corner; where the left
// margin is too narrow for it (a card shown wide), it goes under the corner instead,
// so that it is never cut at the picture's edge.
UINT OriginLabelPlace(HDC hdc, const RECT &card, POINT *pAt) {
  SIZE extent{};
  // A failed measurement also places the label left of the corner. The returned alignment goes
  // straight to SetTextAlign, and AreaEdOriginLabelRect picks its box by the TA_RIGHT bit.
  if (!GetTextExtentPoint32W(hdc, kOriginLabel, kOriginLabelCch, &extent) || extent.cx <= card.left) {
    *pAt = POINT{card.left, card.bottom};
    return TA_RIGHT | TA_BASELINE;
  }
  *pAt = POINT{0, card.bottom};
  return TA_LEFT | TA_TOP;
}

// Draws "X" centred under the card, "Y " right-aligned against the card's left side at mid-height,
// and the origin label. Each font is deleted only after the previous font is selected back, and a
// font that fails to be made just skips its own labels.
void DrawLabels(HDC hdc, const RECT &card) {
  SetBkMode(hdc, TRANSPARENT);
  HFONT big = LabelFont(hdc, 12), small = LabelFont(hdc, 8);
  if (big) {
    HGDIOBJ old = SelectObject(hdc, big);
    SetTextAlign(hdc, TA_CENTER | TA_TOP);
    TextOutW(hdc, (card.left + card.right) / 2, card.bottom, u"X", 1);
    SetTextAlign(hdc, TA_RIGHT | TA_BASELINE);
    TextOutW(hdc, card.left, (card.top + card.bottom) / 2, u"Y ", 2);
    SelectObject(hdc, old);
  }
  if (small) {
    HGDIOBJ old = SelectObject(hdc, small);
    POINT at{};
    SetTextAlign(hdc, OriginLabelPlace(hdc, card, &at));
    TextOutW(hdc, at.x, at.y, kOriginLabel, kOriginLabelCch);
    SelectObject(hdc, old);
  }
  if (big) DeleteObject(big);
  if (small) DeleteObject(small);
}

}  // namespace

// The block is zeroed, moveable and locked for the editor's whole life; its handle is kept in
// hSelf, so AreaEdFree needs only the pointer. Every field other than the four set here starts at
// zero.
AREA_EDITOR *AreaEdCreate() {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(AREA_EDITOR));
  auto *e = memory ? static_cast<AREA_EDITOR *>(GlobalLock(memory)) : nullptr;
  if (e == nullptr) {
    if (memory) GlobalFree(memory);
    return nullptr;
  }
  e->cbSize = sizeof(AREA_EDITOR);
  e->dwSignature = AREA_EDITOR_SIGNATURE;
  e->hSelf = memory;
  e->cAreas = CARD_AREA_COUNT;
  return e;
}

void AreaEdFree(AREA_EDITOR *pEditor) {
  // An editor that fails AreaEdValid is left alone; the signature is cleared before the block is
  // released.
  if (!AreaEdValid(pEditor)) return;
  HGLOBAL memory = pEditor->hSelf;
  pEditor->dwSignature = 0;
  GlobalUnlock(memory);
  GlobalFree(memory);
}

BOOL AreaEdValid(const AREA_EDITOR *pEditor) {
  return pEditor != nullptr && pEditor->cbSize == sizeof(AREA_EDITOR) && pEditor->dwSignature == AREA_EDITOR_SIGNATURE;
}

// Paper sizes are in tenths of a millimetre, so the size times dots per inch over 254 gives dots,
// truncated: 856 at 300 dpi gives 1011. The width uses dmPrintQuality and the length dmYResolution
// as their resolutions.
void AreaCardSize(const CARD_DEVMODE *pdm, LONG *pW, LONG *pL) {
  *pW = static_cast<LONG>(pdm->dmPublic.dmPaperWidth) * pdm->dmPublic.dmPrintQuality / 254;
  *pL = static_cast<LONG>(pdm->dmPublic.dmPaperLength) * pdm->dmPublic.dmYResolution / 254;
}

RECT AreaDefault(BOOL bPortrait, LONG W, LONG L) {
  (void)W;
  // The default is an AREA_MIN_DOTS square at the displayed lower-left corner. In portrait it sits
  // at the card's bottom; in landscape the stored origin already shows as lower-left. A portrait
  // card shorter than the square gets it at the top-left.
  if (bPortrait && L > AREA_MIN_DOTS - 1) return RECT{0, L - AREA_MIN_DOTS, AREA_MIN_DOTS, L};
  return RECT{0, 0, AREA_MIN_DOTS, AREA_MIN_DOTS};
}

BOOL AreaEmpty(const RECT *pArea) {
  // An all-zero rectangle marks an unused slot; AreaPack skips it and AreaClamp produces it.
  return pArea->left == 0 && pArea->top == 0 && pArea->right == 0 && pArea->bottom == 0;
}

// Values are in displayed dots, with Y measured upward from the displayed bottom. In portrait with
// L = 1000, an area from top 700 to bottom 900 has Y 100 and height 200.
LONG AreaFieldValue(const RECT *pArea, AREA_FIELD field, BOOL bPortrait, LONG W, LONG L) {
  RECT d = Displayed(*pArea, bPortrait, W);
  LONG DH = bPortrait ? L : W;
  switch (field) {
    case AREA_FIELD_X: return d.left;
    case AREA_FIELD_Y: return DH - d.bottom;
    case AREA_FIELD_WIDTH: return d.right - d.left;
    case AREA_FIELD_HEIGHT: return d.bottom - d.top;
    default: return 0;
  }
}

LONG AreaFieldResolution(AREA_FIELD field, BOOL bPortrait, LONG xResolution, LONG yResolution) {
  BOOL across = field == AREA_FIELD_X || field == AREA_FIELD_WIDTH;
  // X and width follow the displayed horizontal axis, which in landscape runs along the stored y,
  // so they take yResolution there and xResolution in portrait.
  return across == bPortrait ? xResolution : yResolution;
}

// Dots become thousandths of an inch or tenths of a millimetre, rounded half up: 300 dots at 300
// dpi give 1000 or 254. A resolution of zero or less gives 0.
LONG AreaDotsToUnit(LONG dots, LONG dpi, BOOL bMillimetres) {
  if (dpi <= 0) return 0;
  LONGLONG scale = bMillimetres ? 254 : 1000;
  return static_cast<LONG>((static_cast<LONGLONG>(dots) * scale + dpi / 2) / dpi);
}

LONG AreaUnitToDots(LONG value, LONG dpi, BOOL bMillimetres) {
  LONGLONG v = static_cast<LONGLONG>(value) * dpi;
  // The inverse, rounded half up: 254 tenths of a millimetre at 300 dpi give 76327 / 254 = 300
  // dots.
  return static_cast<LONG>(bMillimetres ? (v + 127) / 254 : (v + 500) / 1000);
}

// Millimetres get one decimal and inches three: 300 dots at 300 dpi read "25.4" or "1.000". The
// ASCII text is widened and cut to cch - 1 characters, always ending in a terminator.
void AreaUnitText(LONG dots, LONG dpi, BOOL bMillimetres, LPWSTR pText, DWORD cch) {
  if (cch == 0) return;
  LONG t = AreaDotsToUnit(dots, dpi, bMillimetres);
  char text[32];
  if (bMillimetres)
    snprintf(text, sizeof(text), "%ld.%ld", static_cast<long>(t / 10), static_cast<long>(t % 10));
  else
    snprintf(text, sizeof(text), "%ld.%03ld", static_cast<long>(t / 1000), static_cast<long>(t % 1000));
  DWORD i = 0;
  for (; text[i] && i + 1 < cch; ++i) pText[i] = static_cast<WCHAR>(text[i]);
  pText[i] = 0;
}

// Non-empty areas move to the front in their order, with each vacated slot cleared, and the count
// is returned. The selection is a number from 1 to CARD_AREA_COUNT, and anything else becomes 1.
LONG AreaPack(CARD_AREA_SET *pSet, LONG *piSelected, LPARAM iReason) {
  LONG n = 0;
  for (LONG i = 0; i < CARD_AREA_COUNT; ++i) {
    if (AreaEmpty(&pSet->rc[i])) continue;
    if (i != n) {
      pSet->rc[n] = pSet->rc[i];
      pSet->rc[i] = RECT{};
    }
    ++n;
  }
  LONG s = *piSelected;
  if (s < 1 || s > CARD_AREA_COUNT) s = 1;
  // For 2136, 2137 and a deletion, the selection must name a filled slot, or 1 when none is left:
  // with two areas left, number 3 becomes 2. AREA_PACK_NUMBER also allows the next free slot, n +
  // 1; other reasons go back to 1 beyond that.
  if (iReason == 2136 || iReason == 2137 || iReason == AREA_PACK_DELETED) {
    if (s > n) s = n > 0 ? n : 1;
  } else if (iReason == AREA_PACK_NUMBER) {
    if (s > n + 1) s = n + 1;
  } else if (s > n + 1) {
    s = 1;
  }
  *piSelected = s;
  return n;
}

// Left and top are clamped into the card, right and bottom between them and the card edge, and a
// zero width or height empties the area. With W = 1000, {900, 0, 1200, 50} becomes {900, 0, 1000,
// 50}, while a left of 1200 empties it. Returns whether anything changed.
BOOL AreaClamp(RECT *pArea, LONG W, LONG L) {
  RECT a = *pArea;
  a.left = std::clamp(a.left, LONG{0}, W);
  a.top = std::clamp(a.top, LONG{0}, L);
  a.right = std::clamp(a.right, a.left, W);
  a.bottom = std::clamp(a.bottom, a.top, L);
  if (a.right == a.left || a.bottom == a.top) a = RECT{};
  BOOL changed = memcmp(&a, pArea, sizeof(a)) != 0;
  *pArea = a;
  return changed;
}

BOOL AreaParseUnitText(LPCWSTR pText, BOOL bMillimetres, LONG *pValue) {
  LPCWSTR end = nullptr;
  // The whole text must be consumed, with one decimal place for millimetres and three for inches;
  // on failure *pValue is not touched.
  LONG value = ParseDecimalText(pText, bMillimetres ? 1 : 3, &end);
  if (end == pText || *end != 0) return FALSE;
  *pValue = value;
  return TRUE;
}

// Takes displayed dots and returns AREA_FIELD_COUNT on success, or the field to blame; *pArea is
// written only on success. In portrait with L = 1000, Y 100 and height 200 give displayed top 700
// and bottom 900.
AREA_FIELD AreaFromFields(const LONG dots[AREA_FIELD_COUNT], BOOL bPortrait, LONG W, LONG L, RECT *pArea) {
  const LONG DW = bPortrait ? W : L, DH = bPortrait ? L : W;
  const LONG x = dots[AREA_FIELD_X], y = dots[AREA_FIELD_Y];
  const LONG width = dots[AREA_FIELD_WIDTH], height = dots[AREA_FIELD_HEIGHT];
  // Each test names the field that puts the area off the card: a size that
  // does not fit the card alone, else the position.
  if (x < 0) return AREA_FIELD_X;
  if (y < 0) return AREA_FIELD_Y;
  if (width <= 0 || width > DW) return AREA_FIELD_WIDTH;
  if (height <= 0 || height > DH) return AREA_FIELD_HEIGHT;
  if (x > DW - width) return AREA_FIELD_X;
  if (y > DH - height) return AREA_FIELD_Y;
  RECT d = {x, DH - y - height, x + width, DH - y};
  *pArea = FromDisplayed(d, bPortrait, W);
  return AREA_FIELD_COUNT;
}

// STORED means *pArea changed; SAME means the value equals the one shown; LEFT means the text is
// kept but not applied; REFUSED means the text is rejected. The comparison is made in units, so
// typing back the shown value never moves an edge by a rounding dot.
AREA_TYPED AreaApplyTypedText(RECT *pArea, AREA_FIELD field, LPCWSTR pText, BOOL bMillimetres, BOOL bPortrait,
                              LONG W, LONG L, LONG xResolution, LONG yResolution) {
  size_t length = 0;
  while (length < kTypedTextCch && pText[length]) ++length;
  if (length >= kTypedTextCch) return AREA_TYPED_REFUSED;
  if (length == 0 || (length == 1 && pText[0] == u'.')) return AREA_TYPED_LEFT;
  LONG value = 0;
  if (!AreaParseUnitText(pText, bMillimetres, &value)) {
    // A number that ends in its decimal point is still being typed.
    LPCWSTR end = nullptr;
    ParseDecimalText(pText, bMillimetres ? 1 : 3, &end);
    return end != pText && end[0] == u'.' && end[1] == 0 ? AREA_TYPED_LEFT : AREA_TYPED_REFUSED;
  }
  // An empty slot starts from the default area, so typing into it creates one.
  RECT a = AreaEmpty(pArea) ? AreaDefault(bPortrait, W, L) : *pArea;
  LONG dpi = AreaFieldResolution(field, bPortrait, xResolution, yResolution);
  if (value == AreaDotsToUnit(AreaFieldValue(&a, field, bPortrait, W, L), dpi, bMillimetres)) return AREA_TYPED_SAME;
  LONG dots = AreaUnitToDots(value, dpi, bMillimetres);
  if (dots < 0) return AREA_TYPED_REFUSED;
  BOOL size = field == AREA_FIELD_WIDTH || field == AREA_FIELD_HEIGHT;
  // A size under AREA_MIN_DOTS is left unstored instead of refused.
  if (size && dots < AREA_MIN_DOTS) return AREA_TYPED_LEFT;
  RECT d = Displayed(a, bPortrait, W);
  LONG DW = bPortrait ? W : L, DH = bPortrait ? L : W;
  LONG width = d.right - d.left, height = d.bottom - d.top;
  switch (field) {
    case AREA_FIELD_WIDTH:
      // A width keeps the displayed left edge, so it may reach the card's right edge at most.
      if (dots > DW - d.left) return AREA_TYPED_REFUSED;
      d.right = d.left + dots;
      break;
    case AREA_FIELD_HEIGHT:
      // A height keeps the displayed bottom edge and grows upward, so it may be at most the
      // bottom's distance from the card's top.
      if (dots > d.bottom) return AREA_TYPED_REFUSED;
      d.top = d.bottom - dots;
      break;
    case AREA_FIELD_X:
      // A move keeps the size, so the limit is the card less the width: DW = 1000 and width 200
      // allow X up to 800.
      if (dots > d.left + DW - d.right) return AREA_TYPED_REFUSED;
      d.left = dots;
      d.right = dots + width;
      break;
    case AREA_FIELD_Y:
      if (dots > d.top + DH - d.bottom) return AREA_TYPED_REFUSED;
      d.bottom = DH - dots;
      d.top = d.bottom - height;
      break;
    default: return AREA_TYPED_REFUSED;
  }
  *pArea = FromDisplayed(d, bPortrait, W);
  return AREA_TYPED_STORED;
}

// Takes a position in stored dots from the range AreaUpDownRange gave, and writes the stored edge
// that the displayed field maps to; nothing is clamped here. In landscape the displayed width is
// the stored height, so it sets a.bottom, and a new Y sets a.left.
void AreaApplyUpDown(RECT *pArea, AREA_FIELD field, LONG position, BOOL bPortrait, LONG W, LONG L) {
  (void)L;
  RECT &a = *pArea;
  LONG width = a.right - a.left, height = a.bottom - a.top;
  switch (field) {
    case AREA_FIELD_WIDTH:
      (bPortrait ? a.right : a.bottom) = position;
      break;
    case AREA_FIELD_HEIGHT:
      (bPortrait ? a.top : a.right) = position;
      break;
    case AREA_FIELD_X:
      if (bPortrait) {
        a.left = position;
        a.right = position + width;
      } else {
        a.top = position;
        a.bottom = position + height;
      }
      break;
    case AREA_FIELD_Y:
      if (bPortrait) {
        a.bottom = position;
        a.top = position - height;
      } else {
        a.left = position;
        a.right = position + width;
      }
      break;
    default: break;
  }
  (void)W;
}

// Gives each field's range and position in stored dots, to pair with AreaApplyUpDown. In portrait
// with L = 1000 and an area from top 700 to bottom 900, Y runs from 1000 down to 200 with position
// 900.
void AreaUpDownRange(const RECT *pArea, AREA_FIELD field, BOOL bPortrait, LONG W, LONG L, LONG *pFrom, LONG *pTo,
                     LONG *pPosition) {
  const RECT &a = *pArea;
  // Some ranges run downward, so that the up arrow moves the area up on the screen.
  switch (field) {
    case AREA_FIELD_X:
      *pFrom = 0;
      *pTo = bPortrait ? a.left + W - a.right : a.top + L - a.bottom;
      *pPosition = bPortrait ? a.left : a.top;
      return;
    case AREA_FIELD_Y:
      *pFrom = bPortrait ? L : 0;
      *pTo = bPortrait ? a.bottom - a.top : a.left + W - a.right;
      *pPosition = bPortrait ? a.bottom : a.left;
      return;
    case AREA_FIELD_WIDTH:
      *pFrom = bPortrait ? a.left + AREA_MIN_DOTS : a.top + AREA_MIN_DOTS;
      *pTo = bPortrait ? W : L;
      *pPosition = bPortrait ? a.right : a.bottom;
      return;
    case AREA_FIELD_HEIGHT:
      *pFrom = bPortrait ? a.bottom - AREA_MIN_DOTS : a.left + AREA_MIN_DOTS;
      *pTo = bPortrait ? 0 : W;
      *pPosition = bPortrait ? a.top : a.right;
      return;
    default: *pFrom = *pTo = *pPosition = 0; return;
  }
}

RECT AreaEdMargins(const AREA_EDITOR *pEditor) {
  LONG w = pEditor->rcClient.right - pEditor->rcClient.left;
  LONG h = pEditor->rcClient.bottom - pEditor->rcClient.top;
  // Leaves a tenth of the width on the left and a tenth of the height below the card, the sides
  // where DrawLabels puts its text.
  return RECT{w / 10, 0, 0, h / 10};
}

// Gives pixels per card dot on both axes, or zeros and FALSE when a size or resolution is missing
// or the space is empty. Scaling by the smaller fit keeps the card whole: with room 300 by 200 and
// a natural 600 by 300, the factor is 0.5.
BOOL AreaEdScale(const AREA_EDITOR *pEditor, double *pxScale, double *pyScale) {
  *pxScale = *pyScale = 0.0;
  double pxPerMm = 0, pyPerMm = 0;
  LONG DW, DH, resX, resY;
  DisplayedCard(pEditor, &DW, &DH, &resX, &resY);
  if (DW <= 0 || DH <= 0 || resX <= 0 || resY <= 0 || !DisplayCaps(pEditor->hdcPicture, &pxPerMm, &pyPerMm))
    return FALSE;
  RECT m = AreaEdMargins(pEditor);
  double availW = (pEditor->rcClient.right - pEditor->rcClient.left) - m.left;
  double availH = (pEditor->rcClient.bottom - pEditor->rcClient.top) - m.bottom;
  // The card's natural size on this display; one factor keeps its proportions.
  double naturalW = static_cast<double>(DW) / resX * pxPerMm;
  double naturalH = static_cast<double>(DH) / resY * pyPerMm;
  double scale = std::min(availW / naturalW, availH / naturalH);
  if (scale <= 0) return FALSE;
  *pxScale = pxPerMm * scale / resX;
  *pyScale = pyPerMm * scale / resY;
  return TRUE;
}

RECT AreaEdCardRect(const AREA_EDITOR *pEditor) {
  double xs, ys;
  if (!AreaEdScale(pEditor, &xs, &ys)) return RECT{};
  LONG DW, DH, resX, resY;
  DisplayedCard(pEditor, &DW, &DH, &resX, &resY);
  RECT m = AreaEdMargins(pEditor);
  LONG w = pEditor->rcClient.right - pEditor->rcClient.left;
  LONG h = pEditor->rcClient.bottom - pEditor->rcClient.top;
  LONG cw = RoundHalfUp(DW * xs), ch = RoundHalfUp(DH * ys);
  // The card is centred across but kept at least the left margin from the left.
  LONG left = std::max(m.left, (w - cw) / 2);
  LONG free = h - ch;
  // The card is centred down, but with at least the bottom margin below it. With h = 200, ch = 150
  // and margin 20, free is 50 and top is 25; with ch = 170 top becomes 10, leaving 20 below.
  LONG top = free - std::max(m.bottom, free / 2);
  return RECT{left, top, left + cw, top + ch};
}

// Turns the stored area to the displayed frame, then scales and offsets each edge by the card's
// corner, rounding every edge on its own.
RECT AreaEdDotsToPixels(const AREA_EDITOR *pEditor, const RECT *pArea) {
  double xs, ys;
  if (!AreaEdScale(pEditor, &xs, &ys)) return RECT{};
  RECT card = AreaEdCardRect(pEditor);
  RECT d = Displayed(*pArea, pEditor->bPortrait, pEditor->cxCard);
  return RECT{card.left + RoundHalfUp(d.left * xs), card.top + RoundHalfUp(d.top * ys),
              card.left + RoundHalfUp(d.right * xs), card.top + RoundHalfUp(d.bottom * ys)};
}

// The inverse of AreaEdDotsToPixels, turning displayed {l, t, r, b} back to stored {W - b, l, W -
// t, r}. It cannot undo the rounding exactly, since one pixel spans several dots.
RECT AreaEdPixelsToDots(const AREA_EDITOR *pEditor, const RECT *pPixels) {
  double xs, ys;
  if (!AreaEdScale(pEditor, &xs, &ys)) return RECT{};
  RECT card = AreaEdCardRect(pEditor);
  double l = (pPixels->left - card.left) / xs, r = (pPixels->right - card.left) / xs;
  double t = (pPixels->top - card.top) / ys, b = (pPixels->bottom - card.top) / ys;
  if (pEditor->bPortrait) return RECT{RoundHalfUp(l), RoundHalfUp(t), RoundHalfUp(r), RoundHalfUp(b)};
  LONG W = pEditor->cxCard;
  return RECT{RoundHalfUp(W - b), RoundHalfUp(l), RoundHalfUp(W - t), RoundHalfUp(r)};
}

int AreaEdHitTest(const RECT *pRect, POINT pt) {
  const LONG L = pRect->left, T = pRect->top, R = pRect->right, B = pRect->bottom, k = kTolerance;
  const struct {
    LONG left, right, top, bottom;
  } boxes[] = {
      {L - k, L + k, T - k, T + k}, {L + k, R - k, T, T + k},     {R - k, R + k, T - k, T + k},
      {R - k, R, T + k, B - k},     {R - k, R + k, B - k, B + k}, {L + k, R - k, B - k, B},
      {L - k, L + k, B - k, B + k}, {L, L + k, T + k, B - k},     {L + k, R - k, T + k, B - k},
  };
  // Boxes are tried in order, and the first match gives its 1-based index: corners and edges
  // clockwise from top-left as 1 to 8, then 9 for the inside. Corner boxes reach kTolerance
  // outside the area, while edge boxes lie just inside it.
  for (int i = 0; i < 9; ++i)
    if (InBox(pt, boxes[i].left, boxes[i].right, boxes[i].top, boxes[i].bottom)) return i + 1;
  return AREA_HANDLE_NONE;
}

// Opposite handles share a cursor: the two diagonals, top and bottom, right and left, and a
// four-way cursor for the inside.
LPCWSTR AreaEdCursor(int iHandle) {
  switch (iHandle) {
    case 1:
    case 5: return IDC_SIZENWSE;
    case 2:
    case 6: return IDC_SIZENS;
    case 3:
    case 7: return IDC_SIZENESW;
    case 4:
    case 8: return IDC_SIZEWE;
    case 9: return IDC_SIZEALL;
    default: return IDC_ARROW;
  }
}

// Works in pixels and returns the handle for the next step. The move handle shifts the area by the
// step since the last point.
int AreaEdDragHandle(int iHandle, RECT *pRect, POINT pt, POINT ptLast) {
  RECT &r = *pRect;
  if (iHandle == AREA_HANDLE_MOVE) {
    OffsetRect(&r, pt.x - ptLast.x, pt.y - ptLast.y);
    return iHandle;
  }
  if (iHandle < AREA_HANDLE_TOP_LEFT || iHandle > AREA_HANDLE_LEFT) return AREA_HANDLE_NONE;
  // The edges each handle moves: left, top, right, bottom.
  static const bool kEdges[8][4] = {{true, true, false, false},  {false, true, false, false},
                                    {false, true, true, false},  {false, false, true, false},
                                    {false, false, true, true},  {false, false, false, true},
                                    {true, false, false, true},  {true, false, false, false}};
  const bool *e = kEdges[iHandle - 1];
  // A step that would turn the area inside out leaves it and goes on with the opposite handle.
  if ((e[0] && pt.x >= r.right) || (e[1] && pt.y >= r.bottom) || (e[2] && pt.x <= r.left) ||
      (e[3] && pt.y <= r.top))
    return (iHandle + 3) % 8 + 1;
  if (e[0]) r.left = pt.x;
  if (e[1]) r.top = pt.y;
  if (e[2]) r.right = pt.x;
  if (e[3]) r.bottom = pt.y;
  return iHandle;
}

// Corner handles keep the cursor on their own side of the opposite corner, edge handles keep it
// within the card, and the move handle pulls the card in by the grab offset. With a card from 0 to
// 300, an area from 50 to 150 and a grab at 80, x stays within 30 to 230, so the area stays on the
// card.
RECT AreaEdClipRect(HWND hPage, POINT pt, const AREA_EDITOR *pEditor) {
  RECT clip = AreaEdCardRect(pEditor);
  RECT area = AreaEdDotsToPixels(pEditor, &pEditor->pAreas->rc[pEditor->iSelected]);
  switch (pEditor->iHandle) {
    case 1: clip.right = area.right; clip.bottom = area.bottom; break;
    case 3: clip.bottom = area.bottom; clip.left = area.left; break;
    case 5: clip.top = area.top; clip.left = area.left; break;
    case 7: clip.top = area.top; clip.right = area.right; break;
    case 9:
      clip.left += pt.x - area.left;
      clip.top += pt.y - area.top;
      clip.right += pt.x - area.right;
      clip.bottom += pt.y - area.bottom;
      break;
    default: break;
  }
  // The corners become screen coordinates through dialog item 2304; when that item is missing they
  // stay as they are.
  HWND picture = GetDlgItem(hPage, 2304);
  POINT corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
  if (picture) {
    ClientToScreen(picture, &corners[0]);
    ClientToScreen(picture, &corners[1]);
  }
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

namespace {
// Adds the client rectangle's top-left corner to the point.
POINT PicturePoint(const AREA_EDITOR *e, POINT pt) { return POINT{pt.x + e->rcClient.left, pt.y + e->rcClient.top}; }
}  // namespace

BOOL AreaEdMouseDown(HWND hPage, AREA_EDITOR *pEditor, POINT pt) {
  if (!AreaEdValid(pEditor) || pEditor->pAreas == nullptr) return FALSE;
  // A press while a drag is still on means its button up never came: the drag
  // ends here, so that the clipping it saved is the one given back.
  if (pEditor->bDragging) return AreaEdMouseUp(pEditor);
  // Slots are tried in order and the first area hit wins. A hit on the selected area starts a
  // drag, with the clipping saved for the end of it.
  POINT p = PicturePoint(pEditor, pt);
  for (LONG i = 0; i < CARD_AREA_COUNT; ++i) {
    const RECT &area = pEditor->pAreas->rc[i];
    if (AreaEmpty(&area)) continue;
    RECT px = AreaEdDotsToPixels(pEditor, &area);
    int handle = AreaEdHitTest(&px, p);
    if (handle == AREA_HANDLE_NONE) continue;
    if (i == pEditor->iSelected) {
      pEditor->iHandle = handle;
      SetCursor(LoadCursorW(nullptr, AreaEdCursor(handle)));
      SetCapture(hPage);
      pEditor->bDragging = TRUE;
      pEditor->ptLast = p;
      GetClipCursor(&pEditor->rcClipSaved);
      RECT clip = AreaEdClipRect(hPage, p, pEditor);
      ClipCursor(&clip);
    } else {
      // A hit on another area sets up-down 2149 to its 1-based number, then sends commands 2167
      // with AREA_PACK_NUMBER, 2160 and 2163 to the page, in that order.
      SendDlgItemMessageW(hPage, 2149, UDM_SETPOS, 0, MAKELPARAM(i + 1, 0));
      SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(2167, 0), AREA_PACK_NUMBER);
      SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(2160, 0), 0);
      SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(2163, 0), 0);
    }
    return TRUE;
  }
  return FALSE;
}

BOOL AreaEdMouseMove(HWND hPage, AREA_EDITOR *pEditor, POINT pt) {
  (void)hPage;
  if (!AreaEdValid(pEditor) || pEditor->pAreas == nullptr) return FALSE;
  if (pEditor->iSelected < 0 || pEditor->iSelected >= CARD_AREA_COUNT) return FALSE;
  POINT p = PicturePoint(pEditor, pt);
  RECT &area = pEditor->pAreas->rc[pEditor->iSelected];
  RECT px = AreaEdDotsToPixels(pEditor, &area);
  // Without a drag, only the cursor is set, for the selected area, and an empty area shows the
  // arrow.
  if (!pEditor->bDragging) {
    SetCursor(LoadCursorW(nullptr, AreaEdCursor(AreaEmpty(&area) ? 0 : AreaEdHitTest(&px, p))));
    return FALSE;
  }
  RECT moved = px;
  pEditor->iHandle = AreaEdDragHandle(pEditor->iHandle, &moved, p, pEditor->ptLast);
  RECT dots = AreaEdPixelsToDots(pEditor, &moved);
  // Edges the step left where they were keep their dots: a pixel spans several.
  BOOL portrait = pEditor->bPortrait;
  // In landscape the displayed left, right, top and bottom correspond to the stored top, bottom,
  // right and left, as in AreaEdPixelsToDots.
  if (moved.left == px.left) (portrait ? dots.left : dots.top) = portrait ? area.left : area.top;
  if (moved.right == px.right) (portrait ? dots.right : dots.bottom) = portrait ? area.right : area.bottom;
  if (moved.top == px.top) (portrait ? dots.top : dots.right) = portrait ? area.top : area.right;
  if (moved.bottom == px.bottom) (portrait ? dots.bottom : dots.left) = portrait ? area.bottom : area.left;
  // The selected slot changes in place on every move, and ptLast follows so the next step is
  // measured from here.
  area = dots;
  pEditor->ptLast = p;
  return TRUE;
}

BOOL AreaEdCaptureLost(AREA_EDITOR *pEditor) {
  if (!AreaEdValid(pEditor) || !pEditor->bDragging) return FALSE;
  pEditor->bDragging = FALSE;
  pEditor->iHandle = AREA_HANDLE_NONE;
  // Capture is already gone here, so only the state and the clipping are restored; AreaEdMouseUp
  // adds ReleaseCapture. Returns FALSE when no drag is on.
  ClipCursor(&pEditor->rcClipSaved);
  return TRUE;
}

BOOL AreaEdMouseUp(AREA_EDITOR *pEditor) {
  if (!AreaEdCaptureLost(pEditor)) return FALSE;
  ReleaseCapture();
  return TRUE;
}

double AreaEdGridPitch(const AREA_EDITOR *pEditor, BOOL bDown) {
  double xs, ys;
  if (!AreaEdScale(pEditor, &xs, &ys)) return 0.0;
  LONG DW, DH, resX, resY;
  DisplayedCard(pEditor, &DW, &DH, &resX, &resY);
  double inches = pEditor->bMillimetres ? kGridInchesMm : kGridInches;
  // Inches times dots per inch gives dots, and dots times the scale give pixels: 0.2 inch at 300
  // dpi is 60 dots, or 30 pixels at 0.5.
  return bDown ? inches * resY * ys : inches * resX * xs;
}

LONG AreaEdSqrt(LONG value) {
  if (value <= 0) return 0;
  // Starts from the value itself, with at most 64 steps. For 64 the steps run 32.5, 17.2, 10.5,
  // 8.3 and 8.0, which rounds to 8.
  double x = value, next = x;
  // Newton's steps until they settle within a half.
  for (int i = 0; i < 64; ++i) {
    next = (x + value / x) / 2;
    if (x - next < 0.5 && next - x < 0.5) break;
    x = next;
  }
  return RoundHalfUp(next);
}

// Gives the box the origin label covers, using the same font, text and placement as DrawLabels, or
// an empty rectangle when the editor, font or metrics are missing.
RECT AreaEdOriginLabelRect(const AREA_EDITOR *pEditor) {
  if (!AreaEdValid(pEditor) || pEditor->hdcPicture == nullptr) return RECT{};
  HDC hdc = pEditor->hdcPicture;
  RECT card = AreaEdCardRect(pEditor);
  HFONT small = LabelFont(hdc, 8);
  if (!small) return RECT{};
  HGDIOBJ old = SelectObject(hdc, small);
  SIZE extent{};
  TEXTMETRICW tm{};
  POINT at{};
  RECT r{};
  if (GetTextExtentPoint32W(hdc, kOriginLabel, kOriginLabelCch, &extent) && GetTextMetricsW(hdc, &tm)) {
    // With right and baseline alignment the box ends at the point and spans the ascent above it
    // and the descent below; with top-left alignment it starts at the point.
    if (OriginLabelPlace(hdc, card, &at) & TA_RIGHT) r = RECT{at.x - extent.cx, at.y - tm.tmAscent, at.x, at.y + tm.tmDescent};
    else r = RECT{at.x, at.y, at.x + extent.cx, at.y + extent.cy};
  }
  SelectObject(hdc, old);
  DeleteObject(small);
  return r;
}

BOOL AreaEdDraw(AREA_EDITOR *pEditor) {
  if (!AreaEdValid(pEditor) || pEditor->hdcPicture == nullptr || pEditor->pAreas == nullptr) return FALSE;
  HDC hdc = pEditor->hdcPicture;
  // SaveDC and RestoreDC on every exit keep the selected pens, brushes and text settings from
  // leaking out of the picture's DC.
  int saved = SaveDC(hdc);
  RECT all = {0, 0, pEditor->rcClient.right - pEditor->rcClient.left, pEditor->rcClient.bottom - pEditor->rcClient.top};
  FillRect(hdc, &all, GetSysColorBrush(COLOR_BTNFACE));
  RECT card = AreaEdCardRect(pEditor);
  if (card.right <= card.left || card.bottom <= card.top) {
    RestoreDC(hdc, saved);
    return FALSE;
  }
  // B is a tenth of the card's shorter side; RoundRect takes the corner's full ellipse of 2B, so
  // the radius is B, the same radius DrawGrid's CornerInset uses.
  LONG B = std::min(card.right - card.left, card.bottom - card.top) / 10;
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  // The card is filled black when bFull or bUndefined is set, and white otherwise.
  SelectObject(hdc, GetStockObject(pEditor->bFull || pEditor->bUndefined ? BLACK_BRUSH : WHITE_BRUSH));
  RoundRect(hdc, card.left, card.top, card.right, card.bottom, 2 * B, 2 * B);
  // Grid lines are black for bFull or bDefined, white for bUndefined alone, and absent otherwise.
  int pen = pEditor->bFull || pEditor->bDefined ? BLACK_PEN : pEditor->bUndefined ? WHITE_PEN : NULL_PEN;
  SelectObject(hdc, GetStockObject(pen));
  if (pen != NULL_PEN) DrawGrid(pEditor, hdc, card, B);
  int brush = pEditor->bDefined ? BLACK_BRUSH : pEditor->bUndefined ? WHITE_BRUSH : NULL_BRUSH;
  SelectObject(hdc, GetStockObject(brush));
  for (LONG i = 0; i < CARD_AREA_COUNT; ++i) {
    if (AreaEmpty(&pEditor->pAreas->rc[i])) continue;
    RECT px = AreaEdDotsToPixels(pEditor, &pEditor->pAreas->rc[i]), shown;
    // Each area is drawn only where it overlaps the card.
    if (IntersectRect(&shown, &px, &card)) Rectangle(hdc, shown.left, shown.top, shown.right, shown.bottom);
  }
  // The focus frame is drawn only with bDefined or bUndefined set and the selected slot filled.
  if ((pEditor->bDefined || pEditor->bUndefined) && pEditor->iSelected >= 0 && pEditor->iSelected < CARD_AREA_COUNT &&
      !AreaEmpty(&pEditor->pAreas->rc[pEditor->iSelected])) {
    RECT focus = AreaEdDotsToPixels(pEditor, &pEditor->pAreas->rc[pEditor->iSelected]);
    DrawFocusRect(hdc, &focus);
  }
  DrawLabels(hdc, card);
  RestoreDC(hdc, saved);
  return TRUE;
}
