// Library exports and the DDI entry-point table.
#include <windows.h>
#include <winddi.h>

#include "ddientry.h"
#include "pdev.h"

// DrvEnableDriver refuses an engine version below this one with ERROR_BAD_DRIVER_LEVEL.
#define CARD_ENGINE_VERSION_MIN 0x20000u
#define CARD_DRIVER_VERSION 0x20000u
// The smallest cj accepted; a smaller DRVENABLEDATA is refused before any of its fields is
// written.
#define CARD_DRVENABLEDATA_MIN 16u

namespace {
// Through void (*)(void), the type every function pointer converts to and from cleanly.
template <typename F>
PFN Pfn(F *f) {
  // Each DRVFN keeps its entry's own signature behind PFN; GDI tells the entries apart by iFunc,
  // not by type.
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)(void)>(f));
}
}  // namespace

// Fixed order: GDI reads the table by iFunc, but the order is the driver's
// own and is kept.
const DRVFN g_CardDrvFn[CARD_DRVFN_COUNT] = {
    {INDEX_DrvEnablePDEV, Pfn(DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, Pfn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Pfn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Pfn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Pfn(DrvDisableSurface)},
    {INDEX_DrvIcmCreateColorTransform, Pfn(DrvIcmCreateColorTransform)},
    {INDEX_DrvIcmDeleteColorTransform, Pfn(DrvIcmDeleteColorTransform)},
    {INDEX_DrvIcmCheckBitmapBits, Pfn(DrvIcmCheckBitmapBits)},
    {INDEX_DrvBitBlt, Pfn(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Pfn(DrvStretchBlt)},
    {INDEX_DrvTransparentBlt, Pfn(DrvTransparentBlt)},
    {INDEX_DrvStretchBltROP, Pfn(DrvStretchBltROP)},
    {INDEX_DrvCopyBits, Pfn(DrvCopyBits)},
    {INDEX_DrvAlphaBlend, Pfn(DrvAlphaBlend)},
    {INDEX_DrvLineTo, Pfn(DrvLineTo)},
    {INDEX_DrvStrokePath, Pfn(DrvStrokePath)},
    {INDEX_DrvFillPath, Pfn(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Pfn(DrvStrokeAndFillPath)},
    {INDEX_DrvResetPDEV, Pfn(DrvResetPDEV)},
    {INDEX_DrvTextOut, Pfn(DrvTextOut)},
    {INDEX_DrvStartDoc, Pfn(DrvStartDoc)},
    {INDEX_DrvStartPage, Pfn(DrvStartPage)},
    {INDEX_DrvSendPage, Pfn(DrvSendPage)},
    {INDEX_DrvEndDoc, Pfn(DrvEndDoc)},
    {INDEX_DrvStartBanding, Pfn(DrvStartBanding)},
    {INDEX_DrvNextBand, Pfn(DrvStartBanding)},
    {INDEX_DrvEscape, Pfn(DrvEscape)},
};

// Returns TRUE for every reason, so loading and unloading never fail here and no per-process state
// is made.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  if (dwMode != DRVQUERY_USERMODE || !pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbNeeded = sizeof(DWORD);
  // pcbNeeded is set before this check, so a caller with a short or NULL buffer still learns that
  // 4 bytes are needed.
  if (cbBuf < sizeof(DWORD) || !pBuffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // TRUE here answers that the driver runs in user mode.
  DWORD value = TRUE;
  memcpy(pBuffer, &value, sizeof value);
  return TRUE;
}

extern "C" BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
  if (iEngineVersion < CARD_ENGINE_VERSION_MIN || cj < CARD_DRVENABLEDATA_MIN || !pded) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  pded->iDriverVersion = CARD_DRIVER_VERSION;
  pded->c = CARD_DRVFN_COUNT;
  // The cast only fits the const table to the field's non-const pointer type.
  pded->pdrvfn = const_cast<DRVFN *>(g_CardDrvFn);
  return TRUE;
}

// The table is static data, so disabling the driver has nothing to free.
extern "C" VOID APIENTRY DrvDisableDriver(VOID) {}
