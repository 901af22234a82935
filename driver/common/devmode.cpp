/*
 * Builds, completes and stores the driver's CARD_DEVMODE. DmSetDefaults zero-fills the structure,
 * sets every default and then calls DmFinish; DmMerge in devmerge.cpp also ends in DmFinish.
 * DmFinish calls DmResolveForm, which turns the paper request in the public part into a form from
 * the printer's or the spooler's list and rewrites the form cache and paper fields; DmFinish then
 * fixes the resolution and the ICM method. DmReadPrinterDefault and DmWritePrinterDefault move the
 * device mode to and from the printer's PRINTER_INFO_2 through ReadPrinterInfo2 and
 * GetPrinterRetry.
 */
#include "devmode.h"

#include <winspool.h>

#include "forms.h"
#include "media.h"
#include "platform/text.h"
#include "ribbon.h"

namespace {

constexpr DWORD kPaperSizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
constexpr LONG kResolutionDpi = 300;  // the only row of the resolution table

const DWORD kDefaultMagTrack[3] = {0x02420204, 0x04410201, 0x04410204};
const SHORT kDefaultMagDensity[3] = {210, 75, 210};
const WORD kDefaultsBlock[12] = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

// Clears the whole array first, so characters beyond the copied length are zero; a null src leaves
// an empty name.
void CopyName32(WCHAR (&dst)[CARD_FORM_NAME_CCH], const WCHAR *src) {
  memset(dst, 0, sizeof(dst));
  if (src) memcpy(dst, src, platform::WStrLenBounded(src, CARD_FORM_NAME_CCH) * sizeof(WCHAR));
}

void FreeList(FORM_INFO_1W *list) {
  if (list) LocalFree(list);
}

// Resolves entry `index` of a form list into the cache (by name, else by size).
BOOL FindListEntry(HANDLE hPrinter, DWORD kind, LONG index, CARD_FORM_CACHE *cache) {
  DWORD count = 0;
  FORM_INFO_1W *list = FormsGetList(hPrinter, &count, kind);
  BOOL ok = list && index >= 0 && static_cast<DWORD>(index) < count && FormsFind(hPrinter, &list[index], FALSE, cache);
  FreeList(list);
  return ok;
}

// Position of a form name in the spooler's list, -1 when absent.
LONG FindSpoolerForm(HANDLE hPrinter, const WCHAR *name, FORM_INFO_1W *found) {
  DWORD count = 0;
  FORM_INFO_1W *list = FormsGetList(hPrinter, &count, FORM_LIST_SPOOLER);
  LONG position = -1;
  size_t len = platform::WStrLenBounded(name, CARD_FORM_NAME_CCH);
  // The first match wins. Lengths are compared before content, and each list name is counted up to
  // CARD_FORM_NAME_CCH + 1, so a longer list name cannot match a 32-character name by its prefix.
  for (DWORD i = 0; list && i < count && position < 0; ++i) {
    if (platform::WStrLenBounded(list[i].pName, CARD_FORM_NAME_CCH + 1) == len &&
        memcmp(list[i].pName, name, len * sizeof(WCHAR)) == 0) {
      position = static_cast<LONG>(i);
      *found = list[i];
      // pName points into the list that is freed below, so it is cleared rather than handed back.
      found->pName = nullptr;
    }
  }
  FreeList(list);
  return position;
}

// Reads PRINTER_INFO_2 into a block the caller frees with LocalFree.
PRINTER_INFO_2W *ReadPrinterInfo2(HANDLE hPrinter, DWORD *pcb) {
  // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER. A success at this step, or a needed
  // size smaller than the structure, is reported as ERROR_INVALID_DATA.
  DWORD needed = 0;
  if (GetPrinterRetry(hPrinter, 2, nullptr, 0, &needed)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return nullptr;
  if (needed < sizeof(PRINTER_INFO_2W)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // LPTR zero-fills the block.
  BYTE *block = static_cast<BYTE *>(LocalAlloc(LPTR, needed));
  if (!block) return nullptr;
  if (!GetPrinterRetry(hPrinter, 2, block, needed, &needed)) {
    LocalFree(block);
    return nullptr;
  }
  *pcb = needed;
  return reinterpret_cast<PRINTER_INFO_2W *>(block);
}

}  // namespace

// Starts from an all-zero structure, so every field not set here is zero, including the custom
// names and the form cache. DmFinish's result is ignored, so the call returns TRUE even when no
// form resolves.
BOOL DmSetDefaults(HANDLE hPrinter, CARD_DEVMODE *pdm, LPCWSTR pDeviceName) {
  if (!pdm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(pdm, 0, sizeof(*pdm));
  DEVMODEW &pub = pdm->dmPublic;
  if (pDeviceName) CopyName32(pub.dmDeviceName, pDeviceName);
  pub.dmSpecVersion = DM_SPECVERSION;
  pub.dmDriverVersion = CARD_DM_DRIVER_VERSION;
  pub.dmSize = CARD_DM_PUBLIC_SIZE;
  pub.dmDriverExtra = CARD_DM_PRIVATE_SIZE;
  pub.dmFields = CARD_DM_DEFAULT_FIELDS;
  pub.dmOrientation = DMORIENT_PORTRAIT;
  // In DmResolveForm, a dmPaperSize equal to CARD_FORM_PAPER_BASE names entry 0 of the printer's
  // form list.
  pub.dmPaperSize = CARD_FORM_PAPER_BASE;
  pub.dmScale = 100;
  pub.dmCopies = 1;
  pub.dmDefaultSource = DMBIN_USER;
  pub.dmPrintQuality = kResolutionDpi;
  pub.dmColor = DMCOLOR_COLOR;
  pub.dmDuplex = DMDUP_SIMPLEX;
  pub.dmYResolution = kResolutionDpi;
  pub.dmTTOption = DMTT_BITMAP;
  pub.dmCollate = DMCOLLATE_FALSE;
  pub.dmICMMethod = DMICMMETHOD_NONE;
  pub.dmICMIntent = 3;

  CARD_DEVMODE_PRIVATE &priv = pdm->dmPrivate;
  priv.dwSignature = CARD_DM_SIGNATURE;
  priv.dwCapsA = CARD_CAPS_A;
  priv.dwOptions = 0x20000410;
  priv.iRibbonType = RIBBON_YMCKI;
  // The four laminator calls differ only in their last argument: 0 for the front fields and 1 for
  // the back fields.
  priv.wLamSpeedFront = static_cast<WORD>(LamGetDefaultSpeed(0, 0, 0, 0));
  priv.wLamSpeedBack = static_cast<WORD>(LamGetDefaultSpeed(0, 0, 0, 1));
  priv.wLamTempFront = static_cast<WORD>(LamGetDefaultTemperature(0, 0, 0, 0));
  priv.wLamTempBack = static_cast<WORD>(LamGetDefaultTemperature(0, 0, 0, 1));
  memcpy(priv.dwMagTrack, kDefaultMagTrack, sizeof(priv.dwMagTrack));
  priv.iColorMatching = 1;
  priv.dwCapsB = CARD_CAPS_B;
  priv.dwDeviceOptions = 0x00001000;
  priv.dwCapsC = CARD_CAPS_C;
  priv.dwAreaFlags = 0x30704000;
  priv.iMagCoercivity = 2;
  DWORD rows = 0;
  const MEDIA_INFO_DEFAULT *media = MediaGetBuiltinTable(&rows);
  // Only the first transfer entry is set, and only when MediaFindRow returns a row.
  if (const MEDIA_INFO_DEFAULT *row = MediaFindRow(media, rows, 0)) {
    priv.iTransferDwell[0] = row->iTransferDwell;
    priv.iTransferTemp[0] = row->iTransferTemp;
  }
  priv.iCardThickness = 2;
  priv.dwCapsD = CARD_CAPS_D;
  priv.dwPrintOptions = 0x00118400;
  memcpy(priv.sMagDensity, kDefaultMagDensity, sizeof(priv.sMagDensity));
  memcpy(priv.wDefaultsBlock, kDefaultsBlock, sizeof(priv.wDefaultsBlock));

  DmFinish(hPrinter, pdm);
  return TRUE;
}

BOOL DmFinish(HANDLE hPrinter, CARD_DEVMODE *pdm) {
  // A form failure returns FALSE before the resolution or the ICM method are touched.
  if (!DmResolveForm(hPrinter, pdm)) return FALSE;
  DEVMODEW &pub = pdm->dmPublic;
  pub.dmPrintQuality = kResolutionDpi;
  pub.dmYResolution = kResolutionDpi;
  // Only the low word is considered, and values above 1 count as 0. Driver colour matching needs
  // matching switched on and more than one front print panel on the ribbon.
  WORD matching = LOWORD(pdm->dmPrivate.iColorMatching);
  if (matching > 1) matching = 0;
  pub.dmICMMethod = (matching == 1 && RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_FRONT, 0) > 1)
                        ? DMICMMETHOD_DRIVER
                        : DMICMMETHOD_NONE;
  return TRUE;
}

// Tries the requests in order: size, paper number, form name, then the private iForm. The first
// that resolves fills the cache. fromSize, paperSizeSet and byName record which public fields the
// request already holds, so the code below leaves those fields alone.
BOOL DmResolveForm(HANDLE hPrinter, CARD_DEVMODE *pdm) {
  if (!pdm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DEVMODEW &pub = pdm->dmPublic;
  CARD_DEVMODE_PRIVATE &priv = pdm->dmPrivate;
  CARD_FORM_CACHE cache;
  memset(&cache, 0, sizeof(cache));
  bool resolved = false, fromSize = false, paperSizeSet = false, byName = false;

  if ((pub.dmFields & kPaperSizeBits) == kPaperSizeBits && pub.dmPaperWidth > 0 && pub.dmPaperLength > 0) {
    FORM_INFO_1W request = {};
    // Public sizes are in tenths of a millimetre and the cache holds micrometres, so 856 becomes
    // 85600.
    LONG cx = pub.dmPaperWidth * 100, cy = pub.dmPaperLength * 100;
    request.Size = {cx, cy};
    request.ImageableArea = {0, 0, cx, cy};
    resolved = fromSize = FormsFind(hPrinter, &request, FALSE, &cache);
  }

  if (!resolved && (pub.dmFields & DM_PAPERSIZE) && pub.dmPaperSize != 0) {
    LONG number = pub.dmPaperSize;
    // Numbers from CARD_FORM_PAPER_BASE upward index the printer's list. Numbers from 1 up to just
    // below the base index the spooler's list counting from 1, so number 3 is spooler entry 2.
    if (number >= CARD_FORM_PAPER_BASE)
      resolved = FindListEntry(hPrinter, FORM_LIST_PRINTER, number - CARD_FORM_PAPER_BASE, &cache);
    else if (number >= 1)
      resolved = FindListEntry(hPrinter, FORM_LIST_SPOOLER, number - 1, &cache);
    paperSizeSet = resolved;
  }

  if (!resolved && (pub.dmFields & DM_FORMNAME) && pub.dmFormName[0]) {
    // The extra zero slot guarantees a terminator even when dmFormName is full.
    WCHAR name[CARD_FORM_NAME_CCH + 1] = {};
    memcpy(name, pub.dmFormName, sizeof(pub.dmFormName));
    FORM_INFO_1W request = {};
    request.Flags = FORM_PRINTER;  // a name request: no size fallback
    request.pName = name;
    if (FormsFind(hPrinter, &request, TRUE, &cache)) {
      // A name match records the form that was found as the one requested.
      cache.dwFlags = 0;
      cache.RequestedSize = cache.Size;
      cache.RequestedArea = cache.ImageableArea;
      pub.dmPaperSize = static_cast<short>(cache.iFormIndex + CARD_FORM_PAPER_BASE);
      resolved = paperSizeSet = byName = true;
    } else {
      FORM_INFO_1W spoolerForm = {};
      LONG position = FindSpoolerForm(hPrinter, name, &spoolerForm);
      if (position >= 0 && FormsFind(hPrinter, &spoolerForm, FALSE, &cache)) {
        pub.dmPaperSize = static_cast<short>(position + 1);
        resolved = paperSizeSet = true;
      }
    }
  }

  if (!resolved) {
    LONG form = priv.iForm;
    // An iForm above 1 falls back to entry 0. A negative iForm fails FindListEntry and ends the
    // call with FALSE.
    if (form > 1) form = 0;
    if (!FindListEntry(hPrinter, FORM_LIST_PRINTER, form, &cache)) return FALSE;
    pub.dmPaperSize = static_cast<short>(form + CARD_FORM_PAPER_BASE);
    resolved = paperSizeSet = true;
  }

  if (!fromSize) {
    pub.dmPaperWidth = static_cast<short>(cache.Size.cx / 100);
    pub.dmPaperLength = static_cast<short>(cache.Size.cy / 100);
  }
  // The size bits are cleared, so the next completion resolves from the paper number or name
  // instead of this size.
  pub.dmFields &= ~kPaperSizeBits;
  if (!paperSizeSet) pub.dmPaperSize = static_cast<short>(cache.iFormIndex + CARD_FORM_PAPER_BASE);
  // A form found by name keeps the caller's form name.
  if (!byName) CopyName32(pub.dmFormName, cache.wszName);
  priv.iForm = cache.iFormIndex;
  priv.FormCache = cache;

  FORM_INFO_1W card = {};
  // The card form overrides the size and area in the cache. If it fails, FALSE is returned after
  // the cache has already been stored.
  if (!FormsGetCardForm(hPrinter, pdm, priv.iForm, &card)) return FALSE;
  priv.FormCache.Size = card.Size;
  priv.FormCache.ImageableArea = card.ImageableArea;
  // The requested size and area follow the card form only for printer-list numbers.
  if (paperSizeSet && pub.dmPaperSize >= CARD_FORM_PAPER_BASE) {
    priv.FormCache.RequestedSize = card.Size;
    priv.FormCache.RequestedArea = card.ImageableArea;
  }
  if (!fromSize) {
    pub.dmPaperWidth = static_cast<short>(card.Size.cx / 100);
    pub.dmPaperLength = static_cast<short>(card.Size.cy / 100);
  }
  return TRUE;
}

// Makes up to 10 attempts, 100 ms apart. The error is set again after Sleep so that a final
// failure still reports GetPrinterW's code.
BOOL GetPrinterRetry(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (GetPrinterW(hPrinter, dwLevel, pPrinter, cbBuf, pcbNeeded)) return TRUE;
    DWORD error = GetLastError();
    if (error == ERROR_INSUFFICIENT_BUFFER) return FALSE;
    Sleep(100);
    SetLastError(error);
  }
  return FALSE;
}

BOOL DmReadPrinterDefault(HANDLE hPrinter, CARD_DEVMODE *pdm) {
  if (!hPrinter || !pdm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = 0;
  PRINTER_INFO_2W *info = ReadPrinterInfo2(hPrinter, &size);
  if (!info) return FALSE;
  const BYTE *begin = reinterpret_cast<const BYTE *>(info), *end = begin + size;
  const BYTE *dm = reinterpret_cast<const BYTE *>(info->pDevMode);
  BOOL ok = FALSE;
  // The stored device mode must lie inside the block the spooler handed back.
  if (!dm || dm < begin || end - dm < static_cast<ptrdiff_t>(CARD_DM_MIN_SOURCE_SIZE) ||
      end - dm < static_cast<ptrdiff_t>(info->pDevMode->dmSize) + info->pDevMode->dmDriverExtra) {
    SetLastError(ERROR_INVALID_DATA);
  } else {
    ok = DmMerge(hPrinter, pdm, info->pDevMode);
    // The device name is replaced by the driver name from PRINTER_INFO_2.
    if (ok && info->pDriverName) CopyName32(pdm->dmPublic.dmDeviceName, info->pDriverName);
  }
  LocalFree(info);
  return ok;
}

BOOL DmWritePrinterDefault(HANDLE hPrinter, CARD_DEVMODE *pdm) {
  if (!hPrinter || !pdm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = 0;
  PRINTER_INFO_2W *info = ReadPrinterInfo2(hPrinter, &size);
  if (!info) return FALSE;
  // Every other PRINTER_INFO_2 field is written back exactly as it was read.
  info->pDevMode = &pdm->dmPublic;
  info->pSecurityDescriptor = nullptr;
  BOOL ok = SetPrinterW(hPrinter, 2, reinterpret_cast<LPBYTE>(info), 0);
  // The error is captured before LocalFree so that the caller sees SetPrinterW's code.
  DWORD error = GetLastError();
  LocalFree(info);
  SetLastError(error);
  return ok;
}

// Reads each of the 18 shorts from the source and writes it only when it is within its limit;
// otherwise the target keeps its value. For example, a source sContrast of 150 (index 12, limit
// 100) is refused, while an sColorReserved[0] of 200 (limit 256) is taken.
void DmClampColorAdjust(CARD_DEVMODE_PRIVATE *pTarget, const void *pSourcePrivate) {
  if (!pTarget || !pSourcePrivate) return;
  // Twelve reserved parameters, then contrast, gamma, the three balances and one more.
  constexpr size_t kWide = 12, kAll = 18;
  constexpr size_t kFirst = offsetof(CARD_DEVMODE_PRIVATE, sColorReserved);
  // Checks that the 18 shorts are contiguous, so one loop with a fixed stride can walk them.
  static_assert(offsetof(CARD_DEVMODE_PRIVATE, sColorReserved2) == kFirst + (kAll - 1) * sizeof(SHORT));
  const BYTE *src = static_cast<const BYTE *>(pSourcePrivate) + kFirst;
  BYTE *dst = reinterpret_cast<BYTE *>(pTarget) + kFirst;
  for (size_t i = 0; i < kAll; ++i) {
    SHORT value;
    memcpy(&value, src + i * sizeof(SHORT), sizeof(value));
    const SHORT limit = i < kWide ? 256 : 100;
    if (value >= -limit && value <= limit) memcpy(dst + i * sizeof(SHORT), &value, sizeof(value));
  }
}
