// Creation, completion, reset and destruction of the device, with the page
// geometry and the device description GDI receives.
#include <windows.h>
#include <winddi.h>

#include <utility>
#include <winspool.h>

#include <cstdlib>
#include <new>

#include "ddientry.h"
#include "devmode.h"
#include "pdev.h"
#include "crypt.h"
#include "pdevint.h"
#include "render.h"
#include "ribbon.h"

namespace {

// Micrometres per inch, used to turn form measures into dots.
constexpr LONG kUmPerInch = 25400;
constexpr FLONG kGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL |
                                GCAPS_HALFTONE | GCAPS_HORIZSTRIKE | GCAPS_VERTSTRIKE | GCAPS_OPAQUERECT |
                                GCAPS_ARBRUSHOPAQUE | GCAPS_ICM;
// Stops the build if the combined flags no longer give this value.
static_assert(kGraphicsCaps == 0x020081DF);

// Widened to 64 bits because micrometres times dpi can exceed a LONG: 85600 at 600 dpi is
// 51,360,000 before division, giving 2022 dots.
LONG UmToDots(LONG um, LONG dpi) { return static_cast<LONG>(static_cast<int64_t>(um) * dpi / kUmPerInch); }

LONG MaxL(LONG a, LONG b) { return a > b ? a : b; }
LONG MinL(LONG a, LONG b) { return a < b ? a : b; }

// Reads DRIVER_INFO_2 (size, then data); the caller frees the block.
DRIVER_INFO_2W *ReadDriverInfo(HANDLE hPrinter, DWORD *pcb) {
  DWORD cbNeeded = 0;
  // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER and report at least the structure's
  // size; any other outcome returns null.
  if (GetPrinterDriverW(hPrinter, nullptr, 2, nullptr, 0, &cbNeeded) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      cbNeeded < sizeof(DRIVER_INFO_2W))
    return nullptr;
  BYTE *pb = static_cast<BYTE *>(calloc(1, cbNeeded));
  if (!pb) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!GetPrinterDriverW(hPrinter, nullptr, 2, pb, cbNeeded, &cbNeeded)) {
    free(pb);
    return nullptr;
  }
  *pcb = cbNeeded;
  return reinterpret_cast<DRIVER_INFO_2W *>(pb);
}

// At most cchMax characters are scanned; a string with no terminator within that bound gives null
// instead of a copy.
LPWSTR CopyWide(LPCWSTR pwsz, size_t cchMax) {
  if (!pwsz) return nullptr;
  size_t n = 0;
  while (n < cchMax && pwsz[n]) ++n;
  if (n == cchMax) return nullptr;
  LPWSTR p = static_cast<LPWSTR>(calloc(n + 1, sizeof(WCHAR)));
  if (p) memcpy(p, pwsz, n * sizeof(WCHAR));
  return p;
}

void FreePdev(CARD_PDEV *pdev) {
  PdevReleaseSurface(pdev);
  if (pdev->hModule) EngFreeModule(pdev->hModule);
  if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
  DrvCtxRelease(&pdev->ctx);
  JobReleaseKeys(pdev);
  free(pdev->pwszDataFile);
  free(pdev->pwszDocName);
  free(pdev->pwszPendingInhibit);
  // Clears the self pointers and signature that DrvEnablePDEV set, before the block is freed.
  pdev->pSelf = pdev->pSelf2 = nullptr;
  pdev->dwSignature = 0;
  free(pdev);
}

}  // namespace

BOOL PdevComputeGeometry(CARD_PDEV *pdev) {
  CARD_DEVMODE *pdm = &pdev->dm;
  // DmResolveForm fills the form cache read below; all of it is in micrometres.
  if (!DmResolveForm(pdev->hPrinter, pdm)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const LONG x = pdm->dmPublic.dmPrintQuality, y = pdm->dmPublic.dmYResolution;
  const CARD_FORM_CACHE &fc = pdm->dmPrivate.FormCache;
  if (x <= 0 || y <= 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const RECTL &img = fc.ImageableArea;
  const RECTL &req = fc.RequestedArea;
  // The printable area is the part of the requested area inside the imageable area.
  const RECTL clip{MaxL(req.left, img.left), MaxL(req.top, img.top), MinL(req.right, img.right),
                   MinL(req.bottom, img.bottom)};
  pdev->cxCard = static_cast<DWORD>(UmToDots(fc.Size.cx, x));
  pdev->cyCard = static_cast<DWORD>(UmToDots(fc.Size.cy, y));
  pdev->rcImageable = RECTL{UmToDots(img.left, x), UmToDots(img.top, y), UmToDots(img.right, x),
                            UmToDots(img.bottom, y)};
  pdev->rcImageableAlt = pdev->rcImageable;
  pdev->cxPhysical = static_cast<DWORD>(UmToDots(fc.RequestedSize.cx, x));
  pdev->cyPhysical = static_cast<DWORD>(UmToDots(fc.RequestedSize.cy, y));
  pdev->rcPrintable = RECTL{UmToDots(clip.left, x), UmToDots(clip.top, y), UmToDots(clip.right, x),
                            UmToDots(clip.bottom, y)};
  // The printable size stays in micrometres for GDIINFO's negative sizes.
  pdev->cxPrintableUm = clip.right - clip.left;
  pdev->cyPrintableUm = clip.bottom - clip.top;
  // The form data comes from printer data: an area that is empty once
  // clipped is refused too, not only one beyond the imageable area.
  if (img.left >= clip.right || img.top >= clip.bottom || pdev->rcPrintable.left >= pdev->rcPrintable.right ||
      pdev->rcPrintable.top >= pdev->rcPrintable.bottom || fc.Size.cx <= 0 || fc.Size.cy <= 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

void PdevFillGdiInfo(const CARD_PDEV *pdev, GDIINFO *pgi) {
  const CARD_DEVMODE *pdm = &pdev->dm;
  const ULONG x = static_cast<ULONG>(pdm->dmPublic.dmPrintQuality);
  const ULONG y = static_cast<ULONG>(pdm->dmPublic.dmYResolution);
  const bool square = x == y;
  const bool mono = pdm->dmPublic.dmColor == DMCOLOR_MONOCHROME;
  const RECTL &pr = pdev->rcPrintable;

  memset(pgi, 0, sizeof *pgi);
  pgi->ulVersion = GDIINFO_VERSION_4015;
  pgi->ulTechnology = DT_RASPRINTER;
  // Negative sizes are micrometres.
  pgi->ulHorzSize = static_cast<ULONG>(-pdev->cxPrintableUm);
  pgi->ulVertSize = static_cast<ULONG>(-pdev->cyPrintableUm);
  pgi->ulHorzRes = static_cast<ULONG>(pr.right - pr.left);
  pgi->ulVertRes = static_cast<ULONG>(pr.bottom - pr.top);
  // Monochrome reports 1 bit per pixel and two colours; otherwise 32 bits per pixel.
  pgi->cBitsPixel = mono ? 1 : 32;
  pgi->cPlanes = 1;
  pgi->ulNumColors = mono ? 2 : 8;
  pgi->flRaster = 0;
  pgi->ulLogPixelsX = x;
  pgi->ulLogPixelsY = y;
  pgi->flTextCaps = 0x3FFF;
  pgi->ulAspectX = x;
  // With unequal resolutions, the Y aspect is half the X; the XY aspect is the diagonal of the two
  // (1.414 or 1.118 times X), so 300 dpi square gives 424.
  pgi->ulAspectY = square ? x : x / 2;
  pgi->ulAspectXY = square ? x * 1414 / 1000 : x * 1118 / 1000;
  pgi->xStyleStep = square ? 1 : 2;
  pgi->yStyleStep = 1;
  // The style step is 1/25 of X, doubled for non-square resolutions to match xStyleStep 2.
  pgi->denStyleStep = static_cast<LONG>(square ? x / 25 : 2 * x / 25);
  pgi->ptlPhysOffset = POINTL{pr.left, pr.top};
  pgi->szlPhysSize = SIZEL{static_cast<LONG>(pdev->cxPhysical), static_cast<LONG>(pdev->cyPhysical)};
  pgi->ulNumPalReg = 0;
  COLORINFO &ci = pgi->ciDevice;
  ci.Red = CIECHROMA{6380, 3350, 0};
  ci.Green = CIECHROMA{2345, 6075, 0};
  ci.Blue = CIECHROMA{1410, 932, 0};
  ci.Cyan = CIECHROMA{2000, 2450, 0};
  ci.Magenta = CIECHROMA{5210, 2100, 0};
  ci.Yellow = CIECHROMA{4750, 5100, 0};
  ci.AlignmentWhite = CIECHROMA{3127, 3290, 0};
  ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 12500;
  ci.MagentaInCyanDye = 585;
  ci.YellowInCyanDye = 120;
  ci.CyanInMagentaDye = 0;
  ci.YellowInMagentaDye = 0;
  ci.CyanInYellowDye = 0;
  ci.MagentaInYellowDye = 10000;
  pgi->ulDevicePelsDPI = 0;
  pgi->ulPrimaryOrder = 0;
  pgi->ulHTPatternSize = HT_PATSIZE_6x6_M;
  pgi->ulHTOutputFormat = HT_FORMAT_4BPP;
  pgi->flHTFlags = HT_FLAG_HAS_BLACK_DYE;

  if (PdevIsLandscape(pdm)) {
    std::swap(pgi->ulHorzSize, pgi->ulVertSize);
    std::swap(pgi->ulHorzRes, pgi->ulVertRes);
    pgi->ulLogPixelsX = y;
    pgi->ulLogPixelsY = x;
    std::swap(pgi->ulAspectX, pgi->ulAspectY);
    pgi->yStyleStep = pgi->xStyleStep;
    pgi->xStyleStep = 1;
    // In landscape, the X offset is the distance from the printable bottom to the physical bottom,
    // and the Y offset is the portrait left.
    pgi->ptlPhysOffset = POINTL{static_cast<LONG>(pdev->cyPhysical) - pr.bottom, pr.left};
    pgi->szlPhysSize = SIZEL{static_cast<LONG>(pdev->cyPhysical), static_cast<LONG>(pdev->cxPhysical)};
  }
}

BOOL PdevFillDevInfo(CARD_PDEV *pdev, DEVINFO *pdi) {
  // Any palette from an earlier call is deleted before a new one is made, so only one is held.
  if (pdev->hpalDefault) {
    EngDeletePalette(pdev->hpalDefault);
    pdev->hpalDefault = nullptr;
  }
  pdev->hpalDefault = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (!pdev->hpalDefault) return FALSE;
  memset(pdi, 0, sizeof *pdi);
  pdi->flGraphicsCaps = kGraphicsCaps;
  pdi->cFonts = 0;
  pdi->iDitherFormat = BMF_32BPP;
  pdi->cxDither = 0;
  pdi->cyDither = 0;
  pdi->hpalDefault = pdev->hpalDefault;
  pdi->flGraphicsCaps2 = 0;
  return TRUE;
}

extern "C" DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW *pdm, LPWSTR, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps,
                                         ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV,
                                         LPWSTR pwszDeviceName, HANDLE hDriver) {
  // A nonzero size with a null buffer is refused before anything is allocated.
  if ((cjCaps && !pdevcaps) || (cjDevInfo && !pdi) || (cPat && !phsurfPatterns)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Zeroed, so the handles and strings FreePdev checks stay null until set.
  CARD_PDEV *pdev = static_cast<CARD_PDEV *>(calloc(1, sizeof(CARD_PDEV)));
  if (!pdev) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pdev->pSelf = pdev;
  pdev->pSelf2 = pdev;
  pdev->dwSignature = CARD_PDEV_SIGNATURE;
  pdev->hPrinter = hDriver;

  DWORD cbDriver = 0;
  DRIVER_INFO_2W *pdi2 = ReadDriverInfo(hDriver, &cbDriver);
  bool ok = pdi2 != nullptr;
  // Loading the driver module is optional; hModule stays null if there is no path.
  if (ok && pdi2->pDriverPath) pdev->hModule = EngLoadModule(pdi2->pDriverPath);

  // Defaults come first; a caller's devmode, if given, is then merged over them.
  if (ok && (!DmSetDefaults(hDriver, &pdev->dm, pwszDeviceName) || (pdm && !DmMerge(hDriver, &pdev->dm, pdm))))
    ok = false;
  // One code covers driver-info, defaults and merge failures; the later steps set their own.
  if (!ok) SetLastError(ERROR_INVALID_DATA);
  ok = ok && PdevComputeGeometry(pdev);

  if (ok) {
    const RECTL &im = pdev->rcImageable;
    // The line width in dots is the imageable height in landscape, else its width.
    LONG cxLine = PdevIsLandscape(&pdev->dm) ? im.bottom - im.top : im.right - im.left;
    ok = DrvCtxInit(&pdev->ctx, &pdev->dm, cxLine, DrvCtxEngineResource, pdev->hModule) != FALSE;
  }
  if (ok) {
    GDIINFO gi;
    PdevFillGdiInfo(pdev, &gi);
    // At most the caller's size is copied, so a shorter buffer gets a prefix.
    if (cjCaps) memcpy(pdevcaps, &gi, cjCaps < sizeof gi ? cjCaps : sizeof gi);
    DEVINFO di;
    ok = PdevFillDevInfo(pdev, &di);
    if (ok && cjDevInfo) memcpy(pdi, &di, cjDevInfo < sizeof di ? cjDevInfo : sizeof di);
  }
  if (ok) {
    // The returned block size bounds the data file name, so a name with no terminator fails.
    pdev->pwszDataFile = CopyWide(pdi2->pDataFile, cbDriver / sizeof(WCHAR));
    if (!pdev->pwszDataFile) {
      SetLastError(ERROR_INVALID_DATA);
      ok = false;
    }
  }
  if (ok && cPat) memset(phsurfPatterns, 0, cPat * sizeof(HSURF));
  // The driver info is freed on both paths; only the copied name is kept.
  free(pdi2);
  if (!ok) {
    // The error is saved because freeing the device may change it.
    DWORD err = GetLastError();
    FreePdev(pdev);
    SetLastError(err);
    return nullptr;
  }
  return reinterpret_cast<DHPDEV>(pdev);
}

extern "C" VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  if (!PdevCheck(pdev)) return;
  pdev->hEngineDevice = hdev;
}

// A back is pending when both devices are two-sided, a document is open and an odd number of pages
// has been sent.
BOOL PdevBackPending(const CARD_PDEV *pOld, const CARD_PDEV *pNew) {
  return PdevIsTwoSided(&pOld->dm) && PdevIsTwoSided(&pNew->dm) && (pOld->dwState & PDEV_STATE_DOC_OPEN) &&
         (pOld->cPagesSent & 1);
}

BOOL PdevCarryOver(CARD_PDEV *pOld, CARD_PDEV *pNew, BOOL fBackPending) {
  // The front may still be rendering into the stores that move.
  if (!RenderJoinSide(pOld) && fBackPending) return FALSE;
  // The colour transform always moves to the new device, so the old one no longer holds it.
  pNew->hColorTransform = pOld->hColorTransform;
  pOld->hColorTransform = nullptr;
  if (!fBackPending) return TRUE;
  // The new device's own buffers, if its surface exists already, give way.
  if (!PdevReleaseStores(&pNew->wbPanelStores) || !PdevReleaseStores(&pNew->wbOutStore) ||
      !WorkBufFree(&pNew->wbMagTracks) || !WorkBufFree(&pNew->wbDataText))
    return FALSE;
  if (!WorkBufMove(&pNew->wbPanelStores, &pOld->wbPanelStores) ||
      !WorkBufMove(&pNew->wbMagTracks, &pOld->wbMagTracks) || !WorkBufMove(&pNew->wbOutStore, &pOld->wbOutStore) ||
      !WorkBufMove(&pNew->wbDataText, &pOld->wbDataText))
    return FALSE;
  // The front's passthrough input flags belong to the card, as its data text does.
  pNew->dwState |= pOld->dwState & (PDEV_STATE_PT_INPUT1 | PDEV_STATE_PT_INPUT2);
  // The card keeps the ribbon type it started with.
  if (pNew->dm.dmPrivate.iRibbonType != pOld->dm.dmPrivate.iRibbonType)
    pNew->dm.dmPrivate.iRibbonType = pOld->dm.dmPrivate.iRibbonType;
  pNew->dwState |= PDEV_STATE_CARRIED;
  // The page count carries over, so the new device's page index lands on the back.
  pNew->cPagesSent = pOld->cPagesSent;
  return TRUE;
}

extern "C" BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  CARD_PDEV *pOld = reinterpret_cast<CARD_PDEV *>(dhpdevOld);
  CARD_PDEV *pNew = reinterpret_cast<CARD_PDEV *>(dhpdevNew);
  // Passing the same device as both old and new is refused.
  if (!PdevCheck(pOld) || !PdevCheck(pNew) || pOld == pNew) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const BOOL fBackPending = PdevBackPending(pOld, pNew);
  if (pOld->dwState & PDEV_STATE_DOC_OPEN) {
    // Set before DrvEndDoc runs on the old device.
    if (fBackPending) pOld->dwState |= PDEV_STATE_CARRIED;
    SURFOBJ *pso = pOld->hsurfCard ? EngLockSurface(pOld->hsurfCard) : nullptr;
    if (!pso) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    BOOL ended = DrvEndDoc(pso, 0);
    EngUnlockSurface(pso);
    // A failed end of document stops the reset before anything is carried over.
    if (!ended) return ended;
  }
  return PdevCarryOver(pOld, pNew, fBackPending);
}

extern "C" VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  // Only a device that passes PdevCheck is freed.
  if (!PdevCheck(pdev)) return;
  FreePdev(pdev);
}
