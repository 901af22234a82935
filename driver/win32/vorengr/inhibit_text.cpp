// "~t" text in the print-inhibit mask: drawn black with GDI in a font made
// to look like the engine font the application drew the escape with.
#include <windows.h>
#include <winddi.h>

#include <cmath>

#include "inhibit.h"

namespace {

// The family name the IFIMETRICS points at, when it lies inside the record.
void FaceNameOf(const IFIMETRICS *pifi, WCHAR *pwszFace /* [LF_FACESIZE] */) {
  // The face stays empty unless a name is found inside the record.
  pwszFace[0] = 0;
  const PTRDIFF off = pifi->dpwszFamilyName;
  // The offset is taken only when it points past the fixed IFIMETRICS part and before cjThis, so
  // the name is read from inside the record the font object handed over.
  if (off < static_cast<PTRDIFF>(sizeof(IFIMETRICS)) || static_cast<ULONG>(off) >= pifi->cjThis) return;
  // The scan is bounded by the record's end. For example, an offset 20 bytes short of cjThis
  // leaves room for 10 WCHARs, so a name with no terminator there is cut at 10 characters.
  const size_t cchRoom = (pifi->cjThis - static_cast<ULONG>(off)) / sizeof(WCHAR);
  const WCHAR *pwsz = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(pifi) + off);
  size_t n = 0;
  while (n < cchRoom && n < LF_FACESIZE - 1 && pwsz[n]) ++n;
  // At most LF_FACESIZE - 1 characters are copied, so the terminator written at n always fits the
  // array.
  memcpy(pwszFace, pwsz, n * sizeof(WCHAR));
  pwszFace[n] = 0;
}

}  // namespace

BOOL InhibitDrawText(HSURF hsurfMask, LPCWSTR pwszText, INT cch, FONTOBJ *pfo, const RECTL *prcl) {
  if (!hsurfMask || !pwszText || !pfo || !prcl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  IFIMETRICS *pifi = FONTOBJ_pifi(pfo);
  XFORMOBJ *pxo = FONTOBJ_pxoGetXform(pfo);
  XFORML xf{};
  if (!pifi || !pxo || XFORMOBJ_GetXform(pxo, &xf) == DDI_ERROR) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // The em scaled by the length of the transform's vertical vector.
  const double s = std::sqrt(static_cast<double>(xf.eM21) * xf.eM21 + static_cast<double>(xf.eM22) * xf.eM22);
  // For example, fwdUnitsPerEm 2048 with a vertical vector of length 0.01 gives 20.48 + 0.5 =
  // 20.98, which the cast on lfHeight turns into 20.
  const double em = pifi->fwdUnitsPerEm * s + 0.5;
  // A degenerate or non-finite transform, a size below one pixel, or one above 0x7FFF is refused
  // before any GDI object exists.
  if (!std::isfinite(em) || em < 1.0 || em > 0x7FFF) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  LOGFONTW lf{};
  // A negative height asks GDI for the character height rather than the cell height.
  lf.lfHeight = -static_cast<LONG>(em);
  lf.lfWeight = pifi->usWinWeight;
  lf.lfItalic = (pifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  lf.lfUnderline = (pifi->fsSelection & FM_SEL_UNDERSCORE) ? 1 : 0;
  lf.lfStrikeOut = (pifi->fsSelection & FM_SEL_STRIKEOUT) ? 1 : 0;
  lf.lfPitchAndFamily = pifi->jWinPitchAndFamily;
  FaceNameOf(pifi, lf.lfFaceName);

  HFONT hFont = CreateFontIndirectW(&lf);
  HDC hdc = CreateCompatibleDC(nullptr);
  // Each selection is made only when the step before it succeeded. ok is TRUE only when the font
  // ended up selected, and the cleanup below undoes exactly what was selected.
  HGDIOBJ hOldBitmap = hdc ? SelectObject(hdc, reinterpret_cast<HGDIOBJ>(hsurfMask)) : nullptr;
  HGDIOBJ hOldFont = hOldBitmap && hFont ? SelectObject(hdc, hFont) : nullptr;
  BOOL ok = hOldFont != nullptr;
  if (ok) {
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(0, 0, 0));
    RECT rc{prcl->left, prcl->top, prcl->right, prcl->bottom};
    // The text is drawn black on a transparent background. DT_NOCLIP lets it run past prcl.
    ok = DrawTextW(hdc, pwszText, cch, &rc, DT_NOCLIP) != 0;
    RECT rcMeasure{prcl->left, prcl->top, prcl->right, prcl->bottom};
    ok = ok && DrawTextW(hdc, pwszText, cch, &rcMeasure, DT_NOCLIP | DT_CALCRECT) != 0;
  }
  // The error is captured before the cleanup calls can overwrite it, and it is set again before
  // returning.
  const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
  // The old font and bitmap go back into the DC in reverse order, before the DC and the font are
  // deleted.
  if (hOldFont) SelectObject(hdc, hOldFont);
  if (hOldBitmap) SelectObject(hdc, hOldBitmap);
  if (hdc) DeleteDC(hdc);
  if (hFont) DeleteObject(hFont);
  if (!ok) SetLastError(err);
  return ok;
}
