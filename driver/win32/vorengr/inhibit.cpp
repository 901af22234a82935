// Print-inhibit masks: built at page start for a side with an I panel,
// darkened by the side's printer-data image, by "~i" images and by "~t"
// text, read by the renderer, released at page end.
#include "inhibit.h"

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstdlib>

#include "pdev.h"
#include "ribbon.h"

namespace {

// Upper bound that InhibitBuild accepts for either side of the mask. It is checked before
// MaskCreate rounds the width up to a multiple of 32.
constexpr LONG kMaxMaskSide = 0x7FFF;

// Declared ahead because InhibitApplyPrinterImage uses it. It is defined further down in a second
// anonymous namespace.
BOOL ApplyBitmap(CARD_PDEV *pdev, HBITMAP hImage, HSURF hsurfMask, POINTL ptPos, LONG iOrientation, BOOL fAlign);

// BITMAPINFO with room for the two palette entries of a 1-bpp DIB. Entry 0 stays zeroed (black)
// and MaskCreate sets entry 1 to white.
struct MASK_BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[2];
};

// The mask's extent before its width is rounded: the printable area, turned in landscape.
void MaskExtent(const CARD_PDEV *pdev, LONG *pcx, LONG *pcy) {
  const RECTL &pr = pdev->rcPrintable;
  LONG cx = pr.right - pr.left, cy = pr.bottom - pr.top;
  if (PdevIsLandscape(&pdev->dm)) {
    const LONG t = cx;
    cx = cy;
    cy = t;
  }
  *pcx = cx;
  *pcy = cy;
}

// Builds a 1-bpp DIB section whose bits are all 1 (white). A DC is created only to select the
// bitmap and fill it, and it is deleted again before returning. If the fill fails, the bitmap is
// deleted and null is returned.
HBITMAP MaskCreate(LONG cx, LONG cy) {
  MASK_BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // Rounds the row up to whole 32-bit words. For example, cx 1012 gives (1012 + 31) & ~31 = 1024.
  bmi.bmiHeader.biWidth = (cx + 31) & ~31;
  bmi.bmiHeader.biHeight = cy;  // bottom-up rows
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 1;
  bmi.bmiHeader.biCompression = BI_RGB;
  bmi.bmiColors[1] = RGBQUAD{255, 255, 255, 255};
  void *pvBits = nullptr;
  HBITMAP hbm = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(&bmi), DIB_RGB_COLORS, &pvBits,
                                 nullptr, 0);
  if (!hbm) return nullptr;
  HDC hdc = CreateCompatibleDC(nullptr);
  HGDIOBJ hOld = hdc ? SelectObject(hdc, hbm) : nullptr;
  // The fill uses the rounded width, so the padding bits beyond cx are white as well.
  const BOOL ok = hOld && PatBlt(hdc, 0, 0, bmi.bmiHeader.biWidth, cy, WHITENESS);
  if (hOld) SelectObject(hdc, hOld);
  if (hdc) DeleteDC(hdc);
  if (!ok) {
    DeleteObject(hbm);
    return nullptr;
  }
  return hbm;
}

}  // namespace

// Every pointer is zeroed after it is freed, so a second call frees nothing again. InhibitBuild
// relies on this when it calls it both before building and on each failure path.
BOOL InhibitRelease(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return TRUE;
  if (pdev->hsurfInhibitMask) DeleteObject(reinterpret_cast<HGDIOBJ>(pdev->hsurfInhibitMask));
  pdev->hsurfInhibitMask = nullptr;
  free(pdev->pwszPendingInhibit);
  pdev->pwszPendingInhibit = nullptr;
  free(pdev->pMaskRow);
  pdev->pMaskRow = nullptr;
  pdev->cbMaskRow = 0;
  return TRUE;
}

BOOL InhibitBuild(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  if (RibbonCountPanels(&pdev->dm, PANEL_I, RIBBON_SIDE_OF_PAGE, static_cast<LONG>(pdev->cPagesSent)) <= 0)
    return TRUE;
  // Drops any mask and buffers left from an earlier page before new ones are made.
  InhibitRelease(pdev);

  LONG cx = 0, cy = 0;
  MaskExtent(pdev, &cx, &cy);
  const LONG cxPrintable = pdev->rcPrintable.right - pdev->rcPrintable.left;
  // Sizes are checked before anything is allocated. An empty or oversized printable area fails
  // with no mask.
  if (cx <= 0 || cy <= 0 || cx > kMaxMaskSide || cy > kMaxMaskSide) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // The row buffer follows the printable width and ignores the landscape swap that MaskExtent
  // applies.
  pdev->cbMaskRow = static_cast<DWORD>(cxPrintable) * WB_INHIBIT_DOT_BYTES;
  HBITMAP hbm = MaskCreate(cx, cy);
  if (!hbm) {
    // InhibitRelease calls GDI and free between the failure and the return, so the error from
    // MaskCreate is saved and restored.
    const DWORD err = GetLastError();
    InhibitRelease(pdev);
    SetLastError(err);
    return FALSE;
  }
  pdev->hsurfInhibitMask = reinterpret_cast<HSURF>(hbm);
  // An image that cannot be read leaves the mask white; the escapes still draw into it.
  InhibitApplyPrinterImage(pdev);

  // calloc zeroes the name buffer, so no "~i" name is pending when a page starts.
  pdev->pwszPendingInhibit = static_cast<LPWSTR>(calloc(1, INHIBIT_NAME_BYTES));
  pdev->pMaskRow = static_cast<PBYTE>(calloc(1, pdev->cbMaskRow));
  // If either allocation fails, the mask is released too, so the page renders with no mask at all.
  if (!pdev->pwszPendingInhibit || !pdev->pMaskRow) {
    InhibitRelease(pdev);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Per-page start values for the text and image positions used by the escapes.
  pdev->iInhibitTextX = -1;
  pdev->aiInhibitPos[0] = pdev->aiInhibitPos[1] = 0;
  return TRUE;
}

BOOL InhibitReadSideValue(CARD_PDEV *pdev, WCHAR *pwszValue) {
  if (!PdevCheck(pdev) || !pwszValue) return FALSE;
  // Buffer length in characters: 1040 / 2 = 520.
  constexpr size_t kCch = INHIBIT_VALUE_BYTES / sizeof(WCHAR);
  pwszValue[0] = 0;
  WCHAR buf[kCch] = {};
  DWORD type = 0, cbNeeded = 0;
  // Every page of a one-sided document is a front, whatever its number.
  const bool fBack = RibbonResolveSide(&pdev->dm, RIBBON_SIDE_OF_PAGE, static_cast<LONG>(pdev->cPagesSent)) ==
                     RIBBON_SIDE_BACK;
  const LPCWSTR pwszName = fBack ? INHIBIT_VALUE_BACK : INHIBIT_VALUE_FRONT;
  // The value must be REG_SZ and fit the buffer. A larger value fails the call itself or the
  // cbNeeded check.
  if (GetPrinterDataW(pdev->hPrinter, pwszName, &type, reinterpret_cast<LPBYTE>(buf), INHIBIT_VALUE_BYTES,
                      &cbNeeded) != ERROR_SUCCESS ||
      type != REG_SZ || cbNeeded > INHIBIT_VALUE_BYTES)
    return FALSE;
  // A path that fills the buffer without its terminator would be cut: not taken.
  const size_t cch = cbNeeded / sizeof(WCHAR);
  size_t n = 0;
  while (n < cch && buf[n]) ++n;
  // The length stops at the first terminator. If the scan reaches 520, no terminator fits, so the
  // value is refused.
  if (n == 0 || n >= kCch) return FALSE;
  memcpy(pwszValue, buf, n * sizeof(WCHAR));
  pwszValue[n] = 0;
  return TRUE;
}

BOOL InhibitApplyPrinterImage(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  WCHAR path[INHIBIT_VALUE_BYTES / sizeof(WCHAR)];
  // Having no mask or no printer-data value counts as success, because there is nothing to apply.
  if (!pdev->hsurfInhibitMask || !InhibitReadSideValue(pdev, path)) return TRUE;
  // Loaded once: the image whose shape decides the orientation is the one combined.
  HBITMAP hImage = InhibitImageLoad(path);
  if (!hImage) return FALSE;
  BITMAP bmImage{}, bmMask{};
  BOOL ok = GetObjectW(hImage, sizeof bmImage, &bmImage) == sizeof bmImage &&
            GetObjectW(pdev->hsurfInhibitMask, sizeof bmMask, &bmMask) == sizeof bmMask;
  if (ok) {
    // Orientation comes from comparing shapes, and a square counts as tall. For example, a 1024 x
    // 648 mask with a 648 x 1012 image gives TALL_ON_WIDE, which turns the image by 90 degrees.
    const bool wideMask = bmMask.bmHeight < bmMask.bmWidth, wideImage = bmImage.bmHeight < bmImage.bmWidth;
    const LONG iOrientation = wideMask ? (wideImage ? INHIBIT_WIDE_ON_WIDE : INHIBIT_TALL_ON_WIDE)
                                       : (wideImage ? INHIBIT_WIDE_ON_TALL : INHIBIT_TALL_ON_TALL);
    ok = ApplyBitmap(pdev, hImage, pdev->hsurfInhibitMask, POINTL{0, 0}, iOrientation, TRUE);
  }
  DeleteObject(hImage);
  return ok;
}

// Takes the height before the width. GM_ADVANCED must be set first, or SetWorldTransform fails.
BOOL MaskSetOrientation(LONG cyMask, LONG cxMask, HDC hdc, LONG iOrientation) {
  XFORM xf{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  switch (iOrientation) {
    case INHIBIT_WIDE_ON_WIDE:
    case INHIBIT_TALL_ON_TALL: break;
    // Maps image point (x, y) to mask point (cxMask - y, x). With cxMask 1024, the origin lands at
    // (1024, 0).
    case INHIBIT_TALL_ON_WIDE: xf = XFORM{0.0f, 1.0f, -1.0f, 0.0f, static_cast<FLOAT>(cxMask), 0.0f}; break;
    // Maps (x, y) to (y, cyMask - x), which is a turn the other way anchored at the mask's bottom.
    case INHIBIT_WIDE_ON_TALL: xf = XFORM{0.0f, -1.0f, 1.0f, 0.0f, 0.0f, static_cast<FLOAT>(cyMask)}; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  return SetGraphicsMode(hdc, GM_ADVANCED) != 0 && SetWorldTransform(hdc, &xf);
}

namespace {

// ANDs a loaded image into the mask (InhibitApplyImage without the load).
BOOL ApplyBitmap(CARD_PDEV *pdev, HBITMAP hImage, HSURF hsurfMask, POINTL ptPos, LONG iOrientation, BOOL fAlign) {
  HGDIOBJ hMask = reinterpret_cast<HGDIOBJ>(hsurfMask);
  BITMAP bmImage{}, bmMask{};
  HDC hdcImage = CreateCompatibleDC(nullptr), hdcMask = CreateCompatibleDC(nullptr);
  HGDIOBJ hOldImage = hdcImage ? SelectObject(hdcImage, hImage) : nullptr;
  HGDIOBJ hOldMask = hdcMask ? SelectObject(hdcMask, hMask) : nullptr;
  BOOL ok = hOldImage && hOldMask && GetObjectW(hImage, sizeof bmImage, &bmImage) == sizeof bmImage &&
            GetObjectW(hMask, sizeof bmMask, &bmMask) == sizeof bmMask &&
            MaskSetOrientation(bmMask.bmHeight, bmMask.bmWidth, hdcMask, iOrientation);
  if (ok) {
    const bool turned = iOrientation == INHIBIT_TALL_ON_WIDE || iOrientation == INHIBIT_WIDE_ON_TALL;
    // When turned, the transformed x axis runs along the mask's height, so the target's extents
    // are swapped.
    const LONG cxTarget = turned ? bmMask.bmHeight : bmMask.bmWidth;
    const LONG cyTarget = turned ? bmMask.bmWidth : bmMask.bmHeight;
    LONG x = ptPos.x, y = ptPos.y;
    if (fAlign) {
      // The right and bottom edges of the printable area as the target sees
      // them: the mask's width is rounded up, the printable area is not.
      LONG cxArea = 0, cyArea = 0;
      MaskExtent(pdev, &cxArea, &cyArea);
      LONG cxEdge = cxArea, cyEdge = cyArea;
      if (iOrientation == INHIBIT_TALL_ON_WIDE) {
        cxEdge = cxTarget;
        cyEdge = cyTarget;
      } else if (iOrientation == INHIBIT_WIDE_ON_TALL) {
        // Turned by 270 degrees the target's height runs along the mask's width.
        cxEdge = cxTarget;
        cyEdge = cxArea;
      }
      // This pushes a smaller image to the far edges. For example, unturned with a printable width
      // of 1012 and an image 900 wide, x grows by 112, so the image ends at the printable edge and
      // not at the rounded width of 1024.
      if (cxEdge > bmImage.bmWidth) x += cxEdge - bmImage.bmWidth;
      if (cyEdge > bmImage.bmHeight) y += cyEdge - bmImage.bmHeight;
    }
    // Only the part of the image that fits the target is copied.
    const LONG cx = bmImage.bmWidth < cxTarget ? bmImage.bmWidth : cxTarget;
    const LONG cy = bmImage.bmHeight < cyTarget ? bmImage.bmHeight : cyTarget;
    // SRCAND leaves a mask bit set only where the source pixel is white. An image can therefore
    // only add black dots, never clear them.
    ok = BitBlt(hdcMask, x, y, cx, cy, hdcImage, 0, 0, SRCAND);
  }
  // The error is kept before the cleanup calls below can overwrite it.
  const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
  if (hOldMask) {
    // The identity transform is restored before the mask is deselected from the DC.
    const XFORM identity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    SetWorldTransform(hdcMask, &identity);
    SelectObject(hdcMask, hOldMask);
  }
  if (hOldImage) SelectObject(hdcImage, hOldImage);
  if (hdcMask) DeleteDC(hdcMask);
  if (hdcImage) DeleteDC(hdcImage);
  if (!ok) SetLastError(err);
  return ok;
}

}  // namespace

BOOL InhibitApplyImage(CARD_PDEV *pdev, LPCWSTR pwszFile, HSURF hsurfMask, POINTL ptPos, LONG iOrientation,
                       BOOL fAlign) {
  if (!PdevCheck(pdev)) return FALSE;
  // The orientation must be one of the four INHIBIT_ values, 0 to 3.
  if (!pwszFile || !hsurfMask || iOrientation < INHIBIT_WIDE_ON_WIDE || iOrientation > INHIBIT_WIDE_ON_TALL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HBITMAP hImage = InhibitImageLoad(pwszFile);
  if (!hImage) return FALSE;
  const BOOL ok = ApplyBitmap(pdev, hImage, hsurfMask, ptPos, iOrientation, fAlign);
  // Saved so that DeleteObject cannot replace the reason ApplyBitmap failed.
  const DWORD err = GetLastError();
  DeleteObject(hImage);
  SetLastError(err);
  return ok;
}

BOOL InhibitApplyPending(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  if (!pdev->pwszPendingInhibit || !pdev->pwszPendingInhibit[0]) return TRUE;
  // This copies at most 259 characters into a buffer that is zeroed one past that, so the name is
  // always terminated.
  WCHAR name[INHIBIT_NAME_CCH + 1] = {};
  size_t n = 0;
  while (n < INHIBIT_NAME_CCH && pdev->pwszPendingInhibit[n]) ++n;
  memcpy(name, pdev->pwszPendingInhibit, n * sizeof(WCHAR));
  // The pending name is cleared before the mask or resolution is checked. Each name is therefore
  // tried at most once, even when it is dropped.
  memset(pdev->pwszPendingInhibit, 0, INHIBIT_NAME_BYTES);
  if (!pdev->hsurfInhibitMask) return TRUE;
  WCHAR path[INHIBIT_VALUE_BYTES / sizeof(WCHAR)];
  if (!InhibitNameResolve(pdev, name, path, sizeof path / sizeof path[0])) return FALSE;
  return InhibitApplyImage(pdev, path, pdev->hsurfInhibitMask, POINTL{pdev->aiInhibitPos[0], pdev->aiInhibitPos[1]},
                           INHIBIT_WIDE_ON_WIDE, FALSE);
}
