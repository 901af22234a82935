// Entry points of the DRVFN table whose drawing, colour-management and
// document work is not in this library yet. Each checks what GDI handed it
// like the finished one will, then refuses with ERROR_NOT_SUPPORTED so a
// caller sees a clean failure instead of a silently empty card.
#include <windows.h>
#include <winddi.h>

#include "ddientry.h"
#include "pdev.h"

namespace {

BOOL RefuseSurface(SURFOBJ *pso) {
  if (!PdevFromSurface(pso)) return FALSE;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL RefuseDevice(DHPDEV dhpdev) {
  if (!PdevCheck(reinterpret_cast<CARD_PDEV *>(dhpdev))) return FALSE;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

extern "C" {

HANDLE APIENTRY DrvIcmCreateColorTransform(DHPDEV dhpdev, LPLOGCOLORSPACEW, PVOID, ULONG, PVOID, ULONG, PVOID, ULONG,
                                           DWORD) {
  RefuseDevice(dhpdev);
  return nullptr;
}

BOOL APIENTRY DrvIcmDeleteColorTransform(DHPDEV dhpdev, HANDLE) { return RefuseDevice(dhpdev); }

BOOL APIENTRY DrvIcmCheckBitmapBits(DHPDEV dhpdev, HANDLE, SURFOBJ *, PBYTE) { return RefuseDevice(dhpdev); }

BOOL APIENTRY DrvBitBlt(SURFOBJ *psoTrg, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                        BRUSHOBJ *, POINTL *, ROP4) {
  return RefuseSurface(psoTrg);
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ *psoDest, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                            POINTL *, RECTL *, RECTL *, POINTL *, ULONG) {
  return RefuseSurface(psoDest);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ *psoDst, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, RECTL *, ULONG, ULONG) {
  return RefuseSurface(psoDst);
}

BOOL APIENTRY DrvStretchBltROP(SURFOBJ *psoDest, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                               POINTL *, RECTL *, RECTL *, POINTL *, ULONG, BRUSHOBJ *, DWORD) {
  return RefuseSurface(psoDest);
}

BOOL APIENTRY DrvCopyBits(SURFOBJ *psoDest, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *) {
  return RefuseSurface(psoDest);
}

BOOL APIENTRY DrvAlphaBlend(SURFOBJ *psoDest, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, RECTL *, BLENDOBJ *) {
  return RefuseSurface(psoDest);
}

BOOL APIENTRY DrvLineTo(SURFOBJ *pso, CLIPOBJ *, BRUSHOBJ *, LONG, LONG, LONG, LONG, RECTL *, MIX) {
  return RefuseSurface(pso);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ *pso, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX) {
  return RefuseSurface(pso);
}

BOOL APIENTRY DrvFillPath(SURFOBJ *pso, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG) {
  return RefuseSurface(pso);
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, LINEATTRS *,
                                   BRUSHOBJ *, POINTL *, MIX, FLONG) {
  return RefuseSurface(pso);
}

BOOL APIENTRY DrvTextOut(SURFOBJ *pso, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                         POINTL *, MIX) {
  return RefuseSurface(pso);
}

BOOL APIENTRY DrvStartDoc(SURFOBJ *pso, LPWSTR, DWORD) { return RefuseSurface(pso); }
BOOL APIENTRY DrvStartPage(SURFOBJ *pso) { return RefuseSurface(pso); }
BOOL APIENTRY DrvSendPage(SURFOBJ *pso) { return RefuseSurface(pso); }
BOOL APIENTRY DrvEndDoc(SURFOBJ *pso, FLONG) { return RefuseSurface(pso); }

ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG, ULONG, PVOID, ULONG, PVOID) {
  if (!PdevFromSurface(pso)) return 0xFFFFFFFFu;
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

}  // extern "C"

// No banding is asked for: the card is one surface.
extern "C" BOOL APIENTRY DrvStartBanding(SURFOBJ *pso, POINTL *) { return PdevFromSurface(pso) ? TRUE : FALSE; }
