// Device colour management: the colour transform GDI asks the device to
// build when the application's colours are to be matched by the device.
#include <windows.h>
#include <winddi.h>
#include <icm.h>

#include "ddientry.h"
#include "pdev.h"

namespace {

// dmICMIntent to the colour space's gamut-match intent.
LCSGAMUTMATCH IntentOf(DWORD dmIntent) {
  switch (dmIntent) {
    case 1: return LCS_GM_BUSINESS;
    case 3: return LCS_GM_GRAPHICS;
    case 4: return LCS_GM_ABS_COLORIMETRIC;
    default: return LCS_GM_IMAGES;
  }
}

HPROFILE OpenMemoryProfile(PVOID pv, ULONG cb) {
  PROFILE profile{PROFILE_MEMBUFFER, pv, cb};
  return OpenColorProfileW(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

// The source profile in a file of its own, named in the colour space. The
// name is made and the file created by GetTempFileNameW, exclusively and for
// the owner only; it is opened again only as that existing file, so nothing
// another user placed there is ever written or read. FALSE when the profile
// could not be written whole: the colour space then stays as received.
BOOL WriteSourceProfile(const void *pv, ULONG cb, WCHAR *pwszFile /* [MAX_PATH] */) {
  WCHAR wszDir[MAX_PATH];
  const DWORD cch = GetTempPathW(MAX_PATH, wszDir);
  if (cch == 0 || cch >= MAX_PATH) return FALSE;
  if (GetTempFileNameW(wszDir, u"ICM", 0, pwszFile) == 0) return FALSE;
  HANDLE h = CreateFileW(pwszFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  DWORD cbWritten = 0;
  const BOOL ok = WriteFile(h, pv, cb, &cbWritten, nullptr) && cbWritten == cb;
  CloseHandle(h);
  return ok;
}

}  // namespace

extern "C" {

HANDLE APIENTRY DrvIcmCreateColorTransform(DHPDEV dhpdev, LPLOGCOLORSPACEW pLogColorSpace, PVOID pvSourceProfile,
                                           ULONG cjSourceProfile, PVOID pvDestProfile, ULONG cjDestProfile,
                                           PVOID pvTargetProfile, ULONG cjTargetProfile, DWORD) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  if (!PdevCheck(pdev)) return nullptr;
  if (!pLogColorSpace || !pvDestProfile || cjDestProfile == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGCOLORSPACEW lcs;
  memcpy(&lcs, pLogColorSpace, sizeof lcs);
  lcs.lcsFilename[MAX_PATH - 1] = 0;
  lcs.lcsIntent = IntentOf(pdev->dm.dmPublic.dmICMIntent);

  WCHAR wszTemp[MAX_PATH] = {};
  if (pvSourceProfile && cjSourceProfile) {
    if (WriteSourceProfile(pvSourceProfile, cjSourceProfile, wszTemp))
      memcpy(lcs.lcsFilename, wszTemp, sizeof lcs.lcsFilename);
  }

  HANDLE hTransform = nullptr;
  HPROFILE hDest = OpenMemoryProfile(pvDestProfile, cjDestProfile);
  HPROFILE hTarget = nullptr;
  bool ok = hDest != nullptr;
  if (ok && pvTargetProfile && cjTargetProfile) ok = (hTarget = OpenMemoryProfile(pvTargetProfile, cjTargetProfile));
  if (ok) hTransform = CreateColorTransformW(&lcs, hDest, hTarget, NORMAL_MODE | ENABLE_GAMUT_CHECKING);
  const DWORD err = GetLastError();
  if (hTarget) CloseColorProfile(hTarget);
  if (hDest) CloseColorProfile(hDest);
  if (wszTemp[0]) DeleteFileW(wszTemp);
  if (!hTransform) {
    SetLastError(err ? err : ERROR_INVALID_DATA);
    return nullptr;
  }
  // The device keeps only its newest transform; an older one stays GDI's to delete.
  pdev->hColorTransform = hTransform;
  return hTransform;
}

BOOL APIENTRY DrvIcmDeleteColorTransform(DHPDEV dhpdev, HANDLE hcmXform) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  if (!PdevCheck(pdev)) return FALSE;
  if (!hcmXform) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handle named is deleted; the device forgets its own only when it is that one.
  const BOOL ok = DeleteColorTransform(hcmXform);
  if (pdev->hColorTransform == hcmXform) pdev->hColorTransform = nullptr;
  return ok;
}

BOOL APIENTRY DrvIcmCheckBitmapBits(DHPDEV dhpdev, HANDLE hColorTransform, SURFOBJ *pso, PBYTE paResults) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  if (!PdevCheck(pdev)) return FALSE;
  if (!pso || !pso->pvBits || !pso->pvScan0) return TRUE;
  if (!paResults || pso->iBitmapFormat != BMF_32BPP || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Row by row: the engine's rows may run bottom-up.
  const DWORD cx = static_cast<DWORD>(pso->sizlBitmap.cx);
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    BYTE *pRow = static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta;
    if (!CheckBitmapBits(hColorTransform, pRow, BM_xBGRQUADS, cx, 1, 0, paResults + static_cast<size_t>(y) * cx,
                         nullptr, 0))
      return FALSE;
  }
  return TRUE;
}

}  // extern "C"
