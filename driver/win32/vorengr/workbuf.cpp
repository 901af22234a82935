// Work buffers of the device and the checks every entry point makes.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstdlib>

#include "pdev.h"

// A device passes only when it is non-null, both of its self pointers point back at it and its
// signature matches; any failure sets ERROR_INVALID_DATA, so a caller can return FALSE at once.
BOOL PdevCheck(const CARD_PDEV *pdev) {
  if (!pdev || pdev->pSelf != pdev || pdev->pSelf2 != pdev || pdev->dwSignature != CARD_PDEV_SIGNATURE) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

// The device comes from the surface's dhpdev and must pass PdevCheck; the surface itself must be a
// 32-bpp bitmap with both of its bits pointers set, or null is returned with the last error set.
CARD_PDEV *PdevFromSurface(SURFOBJ *pso) {
  if (!pso) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(pso->dhpdev);
  if (!PdevCheck(pdev)) return nullptr;
  if (!pso->pvBits || !pso->pvScan0 || pso->iBitmapFormat != BMF_32BPP || pso->iType != STYPE_BITMAP) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return pdev;
}

// pwszName must hold PRINTER_NAME_CCH characters, since at most PRINTER_NAME_CCH - 1 plus a
// terminator are written; it is emptied first, so every failure leaves an empty string.
BOOL PrinterGetName(HANDLE hPrinter, WCHAR *pwszName) {
  if (!pwszName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pwszName[0] = 0;
  DWORD cbNeeded = 0;
  // The size query has to fail with ERROR_INSUFFICIENT_BUFFER; a success, any other error, or a
  // size too small for the fixed PRINTER_INFO_5W part returns FALSE without setting an error of
  // its own.
  if (GetPrinterW(hPrinter, 5, nullptr, 0, &cbNeeded) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      cbNeeded < sizeof(PRINTER_INFO_5W))
    return FALSE;
  BYTE *pb = static_cast<BYTE *>(calloc(1, cbNeeded));
  if (!pb) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  BOOL ok = FALSE;
  if (GetPrinterW(hPrinter, 5, pb, cbNeeded, &cbNeeded)) {
    const PRINTER_INFO_5W *pi = reinterpret_cast<const PRINTER_INFO_5W *>(pb);
    size_t n = 0;
    // Counting stops at PRINTER_NAME_CCH, so an overlong name is never read past the limit; n
    // reaching the limit means the name and its terminator cannot fit.
    if (pi->pPrinterName)
      while (n < PRINTER_NAME_CCH && pi->pPrinterName[n]) ++n;
    if (!pi->pPrinterName) {
      SetLastError(ERROR_INVALID_DATA);
    } else if (n >= PRINTER_NAME_CCH) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
      memcpy(pwszName, pi->pPrinterName, n * sizeof(WCHAR));
      pwszName[n] = 0;
      ok = TRUE;
    }
  }
  // The buffer is freed on every path after calloc succeeds.
  free(pb);
  return ok;
}

// Two-sided needs both bit 0 of the private dwCapsB and a public duplex other than DMDUP_SIMPLEX.
BOOL PdevIsTwoSided(const CARD_DEVMODE *pdm) {
  return (pdm->dmPrivate.dwCapsB & 0x1) && pdm->dmPublic.dmDuplex != DMDUP_SIMPLEX;
}

// The orientation value counts only when DM_ORIENTATION is set in dmFields; otherwise the result
// is FALSE.
BOOL PdevIsLandscape(const CARD_DEVMODE *pdm) {
  return (pdm->dmPublic.dmFields & DM_ORIENTATION) && pdm->dmPublic.dmOrientation == DMORIENT_LANDSCAPE;
}

BOOL WorkBufAlloc(const CARD_PDEV *pdev, WORK_BUFFER *pwb, DWORD cElements, DWORD cbElement) {
  if (!pwb || cbElement == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // A buffer that already holds something is kept as it is, neither reallocated nor cleared, and
  // only when its element size matches and it has at least cElements elements.
  if (pwb->pv || pwb->cElements) {
    // Only a buffer carried over from the previous device of the document may already exist.
    if (!pdev || !(pdev->dwState & PDEV_STATE_CARRIED) || !pwb->pv || pwb->cbElement != cbElement ||
        pwb->cElements < cElements) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    return TRUE;
  }
  // Zero elements records only the element size and allocates nothing, so WorkBufElement then
  // returns null for every index.
  if (cElements == 0) {
    *pwb = WORK_BUFFER{0, cbElement, nullptr};
    return TRUE;
  }
  // The product is taken in 64 bits so that it cannot wrap: 0x10000 elements of 0x10000 bytes give
  // 2^32, which is refused instead of wrapping to 0.
  if (static_cast<uint64_t>(cElements) * cbElement > 0x7FFFFFFFu) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // calloc zeroes the new elements, so a fresh buffer needs no WorkBufClear.
  PVOID pv = calloc(cElements, cbElement);
  if (!pv) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *pwb = WORK_BUFFER{cElements, cbElement, pv};
  return TRUE;
}

// A null pointer counts as freed; a count without memory is refused and left untouched. Resetting
// every field lets a second free or a later WorkBufAlloc see an empty buffer.
BOOL WorkBufFree(WORK_BUFFER *pwb) {
  if (!pwb) return TRUE;
  if (pwb->cElements && !pwb->pv) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  free(pwb->pv);
  *pwb = WORK_BUFFER{0, 0, nullptr};
  return TRUE;
}

void WorkBufClear(WORK_BUFFER *pwb) {
  if (pwb && pwb->pv) memset(pwb->pv, 0, static_cast<size_t>(pwb->cElements) * pwb->cbElement);
}

// Returns the address of element i, or null when there is no memory or i is cElements or beyond.
PVOID WorkBufElement(const WORK_BUFFER *pwb, DWORD i) {
  if (!pwb || !pwb->pv || i >= pwb->cElements) return nullptr;
  return static_cast<BYTE *>(pwb->pv) + static_cast<size_t>(i) * pwb->cbElement;
}

// The target must be empty, so nothing it owns is lost; the source is emptied, so the memory has
// one owner and cannot be freed twice.
BOOL WorkBufMove(WORK_BUFFER *pwbTo, WORK_BUFFER *pwbFrom) {
  if (!pwbTo || !pwbFrom || pwbTo->pv || pwbTo->cElements) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  *pwbTo = *pwbFrom;
  *pwbFrom = WORK_BUFFER{0, 0, nullptr};
  return TRUE;
}
