/*
 * Turns a card device mode's colour settings into per-channel lookup tables and applies them to
 * 32-bit pixels. A DRV_CONTEXT, stamped by DrvCtxInit and checked by DrvCtxCheck in the table
 * functions, carries the device mode, a resource loader and its module. ClrTablesLoad fetches a
 * tone curve and the ribbon's colour record through that loader, ClrApplyAdjust folds the settings
 * into a local copy of the record, and ClrTablesBuild expands it into 256-entry tables.
 * ClrTablesAlloc keeps one block in the context until ClrTablesFree or DrvCtxRelease; ClrDrawCurve
 * builds a temporary block to plot the Y curve.
 */
#include "color.h"

#include <string.h>

#include <new>

#include <platform/module.h>

#include <winddi.h>

// ---------------------------------------------------------------------------
// The common context

BOOL DrvCtxInit(DRV_CONTEXT *pCtx, const CARD_DEVMODE *pDevmode, LONG cxLine,
                PFN_DRV_LOAD_RESOURCE pfnLoadResource, HANDLE hResourceModule) {
  if (!pCtx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Zeroing leaves pColorTables and pSharpen null, so releasing a context that never allocated
  // frees nothing.
  memset(pCtx, 0, sizeof(*pCtx));
  pCtx->cbSize = sizeof(*pCtx);
  pCtx->dwSignature = DRV_CONTEXT_SIGNATURE;
  pCtx->pDevmode = pDevmode;
  pCtx->cxLine = cxLine;
  pCtx->pfnLoadResource = pfnLoadResource;
  pCtx->hResourceModule = hResourceModule;
  return TRUE;
}

BOOL DrvCtxCheck(const DRV_CONTEXT *pCtx) {
  if (!pCtx || pCtx->cbSize != sizeof(*pCtx) || pCtx->dwSignature != DRV_CONTEXT_SIGNATURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void DrvCtxRelease(DRV_CONTEXT *pCtx) {
  if (!DrvCtxCheck(pCtx)) return;
  ClrTablesFree(pCtx);
  // pSharpen is freed as a BYTE array, so it must come from new BYTE[]; the nulled fields make a
  // second release free nothing.
  delete[] static_cast<BYTE *>(pCtx->pSharpen);
  pCtx->pSharpen = nullptr;
  pCtx->cbSharpen = 0;
}

BOOL DrvCtxLoadResource(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData,
                        DWORD *pcbData) {
  if (!DrvCtxCheck(pCtx) || !ppData || !pcbData) return FALSE;
  *ppData = nullptr;
  *pcbData = 0;
  // A loader that reports success with a null pointer counts as a failure; either way both outputs
  // end as null and zero.
  if (!pCtx->pfnLoadResource || !pCtx->pfnLoadResource(pCtx, id, ppData, pcbData) || !*ppData) {
    *ppData = nullptr;
    *pcbData = 0;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

BOOL DrvCtxUserResource(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData,
                        DWORD *pcbData) {
  if (!pCtx || !ppData || !pcbData) return FALSE;
  // Only DRV_RES_COLOR_RECORDS maps to the colour records; any other id loads the tone curve.
  WORD wId = id == DRV_RES_COLOR_RECORDS ? DRV_RES_USER_COLOR_RECORDS : DRV_RES_USER_TONE_CURVE;
  HMODULE hModule = static_cast<HMODULE>(pCtx->hResourceModule);
  HRSRC hRes = FindResourceW(hModule, MAKEINTRESOURCEW(wId), RT_RCDATA);
  if (!hRes) return FALSE;
  HGLOBAL hData = LoadResource(hModule, hRes);
  // Resource memory belongs to its module and needs no unlocking or freeing, so the pointer is
  // handed out directly.
  const void *pv = hData ? LockResource(hData) : nullptr;
  if (!pv) return FALSE;
  *ppData = pv;
  *pcbData = SizeofResource(hModule, hRes);
  return TRUE;
}

BOOL DrvCtxEngineResource(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData,
                          DWORD *pcbData) {
  if (!pCtx || !ppData || !pcbData) return FALSE;
  int iName = id == DRV_RES_COLOR_RECORDS ? DRV_RES_ENGINE_COLOR_RECORDS : DRV_RES_ENGINE_TONE_CURVE;
  ULONG cb = 0;
  PVOID pv = EngFindResource(pCtx->hResourceModule, iName, DRV_RES_ENGINE_TYPE, &cb);
  if (!pv) return FALSE;
  *ppData = pv;
  *pcbData = cb;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Tables

namespace {

// Reads a little-endian value byte by byte, so record and curve data need no alignment.
SHORT ReadI16(const BYTE *pb) { return static_cast<SHORT>(pb[0] | (pb[1] << 8)); }

// Keeps the low 16 bits as a signed value: 40000 becomes -25536.
SHORT Wrap16(LONG v) { return static_cast<SHORT>(static_cast<WORD>(static_cast<DWORD>(v))); }

// Settings outside -100..100 leave the record's stored value in place.
bool InAdjustRange(SHORT s) { return s >= -100 && s <= 100; }

BOOL ClrFindRecord(const BYTE *pbRecords, DWORD cbRecords, LONG iRibbonType, COLOR_ADJUST_RECORD *pRecord) {
  // The remaining count is tested before each 26-byte step, so the unsigned difference never
  // underflows and a trailing partial record is ignored: 60 bytes give records at 0 and 26.
  for (DWORD off = 0; cbRecords - off >= sizeof(COLOR_ADJUST_RECORD); off += sizeof(COLOR_ADJUST_RECORD)) {
    const BYTE *pb = pbRecords + off;
    if (ReadI16(pb) != iRibbonType) continue;
    SHORT *ps = &pRecord->sRibbonType;
    // The first matching record wins; its 13 values fill consecutive shorts from sRibbonType on,
    // relying on the packed layout.
    for (int i = 0; i < 13; ++i) ps[i] = ReadI16(pb + 2 * i);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

BOOL ClrApplyAdjust(COLOR_ADJUST_RECORD *pRecord, const CARD_DEVMODE *pDevmode) {
  if (!pRecord || !pDevmode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const CARD_DEVMODE_PRIVATE &dm = pDevmode->dmPrivate;
  // Contrast uses the record's gain before gamma changes it: gain 100 and contrast 10 give base
  // 38; gamma 5 then makes gain 105 and base 33. K is never adjusted.
  if (InAdjustRange(dm.sContrast)) {
    for (int k = CLR_CHANNEL_Y; k <= CLR_CHANNEL_C; ++k)
      pRecord->sBase[k] = Wrap16(dm.sContrast - pRecord->sGain[k] + 128);
  }
  if (InAdjustRange(dm.sGamma)) {
    for (int k = CLR_CHANNEL_Y; k <= CLR_CHANNEL_C; ++k) {
      pRecord->sGain[k] = Wrap16(pRecord->sGain[k] + dm.sGamma);
      pRecord->sBase[k] = Wrap16(pRecord->sBase[k] - dm.sGamma);
    }
  }
  // Balances replace the stored value with its negation rather than adding to it.
  if (InAdjustRange(dm.sYellowBalance)) pRecord->sBalance[CLR_CHANNEL_Y] = Wrap16(-dm.sYellowBalance);
  if (InAdjustRange(dm.sMagentaBalance)) pRecord->sBalance[CLR_CHANNEL_M] = Wrap16(-dm.sMagentaBalance);
  if (InAdjustRange(dm.sCyanBalance)) pRecord->sBalance[CLR_CHANNEL_C] = Wrap16(-dm.sCyanBalance);
  return TRUE;
}

BOOL ClrTablesBuild(const COLOR_ADJUST_RECORD *pRecord, const WORD *pwCurve, COLOR_TABLES *pTables) {
  if (!pRecord || !pwCurve || !pTables) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int k = 0; k < CLR_CHANNELS; ++k) {
    COLOR_CHANNEL_TABLES &t = pTables->Channel[k];
    const LONG b = pRecord->sBase[k];
    const LONG a = pRecord->sGain[k];
    const LONG e = pRecord->sBalance[k];
    for (LONG j = 0; j < CLR_TABLE_ENTRIES; ++j) {
      const LONG curve = pwCurve[j];
      // Offset and balance grow with the entry index and wrap: base 200 at entry 255 gives 51000,
      // stored as -14536.
      t.sOffset[j] = Wrap16(j * b);
      // K's gain is quadratic in the curve, computed in 64 bits since curve values reach 65535:
      // curve 255 and gain 128 give 256 * 128 * 255 >> 8 = 32640.
      if (k == CLR_CHANNEL_K)
        t.sGain[j] = Wrap16(static_cast<LONG>(static_cast<long long>(curve + 1) * a * curve >> 8));
      else
        t.sGain[j] = Wrap16(a * curve);
      t.sBalance[j] = Wrap16(j * e);
    }
  }
  return TRUE;
}

BOOL ClrFindRibbonRecord(const DRV_CONTEXT *pCtx, LONG iRibbonType, COLOR_ADJUST_RECORD *pRecord) {
  if (!DrvCtxCheck(pCtx) || !pRecord) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const void *pvRecords = nullptr;
  DWORD cbRecords = 0;
  if (!DrvCtxLoadResource(pCtx, DRV_RES_COLOR_RECORDS, &pvRecords, &cbRecords) ||
      !ClrFindRecord(static_cast<const BYTE *>(pvRecords), cbRecords, iRibbonType, pRecord)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

BOOL ClrTablesLoad(const DRV_CONTEXT *pCtx, COLOR_TABLES *pTables) {
  if (!DrvCtxCheck(pCtx) || !pTables || !pCtx->pDevmode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const void *pvCurve = nullptr;
  DWORD cbCurve = 0;
  COLOR_ADJUST_RECORD record;
  // The curve needs at least 256 two-byte entries; extra bytes are ignored.
  if (!DrvCtxLoadResource(pCtx, DRV_RES_TONE_CURVE, &pvCurve, &cbCurve) || cbCurve < CLR_TONE_CURVE_SIZE ||
      !ClrFindRibbonRecord(pCtx, pCtx->pDevmode->dmPrivate.iRibbonType, &record)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  WORD awCurve[CLR_TABLE_ENTRIES];
  const BYTE *pbCurve = static_cast<const BYTE *>(pvCurve);
  for (int i = 0; i < CLR_TABLE_ENTRIES; ++i) awCurve[i] = static_cast<WORD>(ReadI16(pbCurve + 2 * i));
  ClrApplyAdjust(&record, pCtx->pDevmode);
  return ClrTablesBuild(&record, awCurve, pTables);
}

BOOL ClrTablesAlloc(DRV_CONTEXT *pCtx) {
  if (!DrvCtxCheck(pCtx)) return FALSE;
  // An existing block of the right size is kept without rebuilding, so later device-mode changes
  // need ClrTablesFree first.
  if (pCtx->pColorTables) {
    if (pCtx->cbColorTables == sizeof(COLOR_TABLES)) return TRUE;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  COLOR_TABLES *pTables = new (std::nothrow) COLOR_TABLES();
  if (!pTables) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // On a failed build the new block is deleted and the context keeps no tables.
  if (!ClrTablesLoad(pCtx, pTables)) {
    delete pTables;
    return FALSE;
  }
  pCtx->pColorTables = pTables;
  pCtx->cbColorTables = sizeof(COLOR_TABLES);
  return TRUE;
}

void ClrTablesFree(DRV_CONTEXT *pCtx) {
  if (!DrvCtxCheck(pCtx)) return;
  delete static_cast<COLOR_TABLES *>(pCtx->pColorTables);
  pCtx->pColorTables = nullptr;
  pCtx->cbColorTables = 0;
}

// ---------------------------------------------------------------------------
// Conversion

namespace {

inline DWORD ClrChannel(const COLOR_CHANNEL_TABLES &t, DWORD v, DWORD k0) {
  // The offset is read unsigned, so -14536 counts as 51000; balance is indexed by how far v lies
  // above the grey level k0, never below zero. Negative sums give 0, sums from 32768 give 255,
  // others tv >> 7, so 12800 gives 100.
  const LONG tv = static_cast<LONG>(t.sGain[v]) + static_cast<LONG>(static_cast<WORD>(t.sOffset[v])) -
                  static_cast<LONG>(t.sBalance[v - k0]);
  if (tv < 0) return 0;
  if (tv < 32768) return static_cast<DWORD>(tv) >> 7;
  return 255;
}

}  // namespace

BOOL ClrConvertPixels(const COLOR_TABLES *pTables, DWORD *pdwPixels, DWORD cPixels) {
  if (!pTables) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (!pdwPixels && cPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const COLOR_CHANNEL_TABLES &tY = pTables->Channel[CLR_CHANNEL_Y];
  const COLOR_CHANNEL_TABLES &tM = pTables->Channel[CLR_CHANNEL_M];
  const COLOR_CHANNEL_TABLES &tC = pTables->Channel[CLR_CHANNEL_C];
  const COLOR_CHANNEL_TABLES &tK = pTables->Channel[CLR_CHANNEL_K];
  bool bHavePrev = false;
  DWORD dwPrevIn = 0;
  DWORD dwPrevOut = 0;
  for (DWORD i = 0; i < cPixels; ++i) {
    const DWORD dwIn = pdwPixels[i];
    // White with no top byte is skipped and leaves the remembered pixel as it was.
    if (dwIn == 0x00FFFFFFu) continue;
    // Only the last converted pixel is remembered, so a run of equal pixels is converted once.
    if (bHavePrev && dwIn == dwPrevIn) {
      pdwPixels[i] = dwPrevOut;
      continue;
    }
    // Bytes become ink amounts: yellow from blue, magenta from green, cyan from the red low byte;
    // k0, their minimum, is the shared grey.
    const DWORD y = 255 - ((dwIn >> 16) & 0xFF);
    const DWORD m = 255 - ((dwIn >> 8) & 0xFF);
    const DWORD c = 255 - (dwIn & 0xFF);
    DWORD k0 = y < m ? y : m;
    if (c < k0) k0 = c;
    const DWORD ny = ClrChannel(tY, y, k0);
    const DWORD nm = ClrChannel(tM, m, k0);
    const DWORD nc = ClrChannel(tC, c, k0);
    DWORD top = dwIn >> 24;
    // A pixel that has a top byte keeps it; otherwise K's tables at the grey level give one, and a
    // negative sum leaves it 0.
    if (top == 0) {
      const LONG t = static_cast<LONG>(tK.sGain[k0]) + static_cast<LONG>(static_cast<WORD>(tK.sOffset[k0]));
      if (t >= 0) top = t < 32768 ? static_cast<DWORD>(t) >> 7 : 255;
    }
    const DWORD dwOut = (top << 24) | ((255 - ny) << 16) | ((255 - nm) << 8) | (255 - nc);
    pdwPixels[i] = dwOut;
    bHavePrev = true;
    dwPrevIn = dwIn;
    dwPrevOut = dwOut;
  }
  return TRUE;
}

BOOL ClrTablesIdentity(const COLOR_TABLES *pTables) {
  if (!pTables) return FALSE;
  for (int k = CLR_CHANNEL_Y; k <= CLR_CHANNEL_C; ++k) {
    const COLOR_CHANNEL_TABLES &t = pTables->Channel[k];
    for (int v = 0; v < CLR_TABLE_ENTRIES; ++v) {
      // Mapping v to v with no balance makes ClrChannel return v, so each output byte equals its
      // input.
      const LONG tv = static_cast<LONG>(t.sGain[v]) + static_cast<LONG>(static_cast<WORD>(t.sOffset[v]));
      if (t.sBalance[v] != 0 || tv < 0 || tv >= 32768 || (tv >> 7) != v) return FALSE;
    }
  }
  // The K tables give no pixel a top byte.
  const COLOR_CHANNEL_TABLES &tK = pTables->Channel[CLR_CHANNEL_K];
  // A sum under 128 shifts to 0 and a negative one leaves the top byte unset.
  for (int v = 0; v < CLR_TABLE_ENTRIES; ++v)
    if (static_cast<LONG>(tK.sGain[v]) + static_cast<LONG>(static_cast<WORD>(tK.sOffset[v])) >= 128) return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------------------
// The dialog's curve

BOOL ClrCurvePoints(const COLOR_TABLES *pTables, const RECT *prc, POINT *pPoints) {
  if (!pTables || !prc || !pPoints) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const COLOR_CHANNEL_TABLES &t = pTables->Channel[CLR_CHANNEL_Y];
  const double width = static_cast<double>(prc->right) - prc->left;
  const double height = static_cast<double>(prc->bottom) - prc->top;
  for (int i = 0; i < CLR_TABLE_ENTRIES; ++i) {
    // Balance is left out; sums reach (32767 + 65535) >> 7 = 767, hence the clamp.
    LONG v = (static_cast<LONG>(t.sGain[i]) + static_cast<LONG>(static_cast<WORD>(t.sOffset[i]))) >> 7;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    // Points round to the nearest pixel: in a 256-wide rectangle entry 128 lands at left + 128;
    // larger values lie nearer prc->bottom.
    pPoints[i].x = prc->left + static_cast<LONG>(i * width / 256.0 + 0.5);
    pPoints[i].y = prc->top + static_cast<LONG>(v * height / 256.0 + 0.5);
  }
  return TRUE;
}

BOOL ClrDrawCurveEx(HDC hdc, const RECT *prc, const DRV_CONTEXT *pCtx) {
  if (!hdc || !prc || !DrvCtxCheck(pCtx)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the points are needed, so the tables are freed before drawing and the context's own
  // tables stay untouched.
  COLOR_TABLES *pTables = new (std::nothrow) COLOR_TABLES();
  if (!pTables) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  POINT aPoints[CLR_TABLE_ENTRIES];
  BOOL bOk = ClrTablesLoad(pCtx, pTables) && ClrCurvePoints(pTables, prc, aPoints);
  delete pTables;
  if (!bOk) return FALSE;
  const int cx = prc->right - prc->left;
  const int cy = prc->bottom - prc->top;
  // Whitens the rectangle, draws the curve, then XORs the whole rectangle with the DC brush
  // colour.
  PatBlt(hdc, prc->left, prc->top, cx, cy, WHITENESS);
  Polyline(hdc, aPoints, CLR_TABLE_ENTRIES);
  HGDIOBJ hOld = SelectObject(hdc, GetStockObject(DC_BRUSH));
  PatBlt(hdc, prc->left, prc->top, cx, cy, PATINVERT);
  if (hOld) SelectObject(hdc, hOld);
  return TRUE;
}

BOOL ClrDrawCurve(HDC hdc, const RECT *prc, const CARD_DEVMODE *pDevmode) {
  DRV_CONTEXT ctx;
  // The context uses the module holding this code; no release follows, as ClrDrawCurveEx stores
  // nothing in it.
  DrvCtxInit(&ctx, pDevmode, 0, DrvCtxUserResource,
             PlatformModuleOf(reinterpret_cast<const void *>(&ClrDrawCurve)));
  return ClrDrawCurveEx(hdc, prc, &ctx);
}
