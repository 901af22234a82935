/*
 * Applies the choices of the Device Options, Image Transfer and Lamination pages to the context's
 * working device mode, and reads supply types from the printer for the detections. A ribbon choice
 * may chain into both sides and split, and each of those ends in DevOptRefresh, so the flipper
 * check and the back-overlay rule always run last. The detections query the printer by name
 * through ReadSupplyType and compare the reported type with the mode. On a difference they run the
 * same function a user's choice would. Media rows are found anew on every read or write.
 */
#include <utility>

#include "pagerules.h"

#include "flags.h"
#include "pageprocs.h"
#include "prnpaths.h"
#include "ribbon.h"
#include "supply.h"

namespace {

constexpr DWORD kPrinterNameLimit = 261;

// The "Type" of a supply reply: a detection result below 1 when there is none.
int ReadSupplyType(SHEET_CONTEXT *ctx, LPCWSTR value, int cartridge, int mode, LONG *type) {
  WCHAR name[kPrinterNameLimit] = {};
  // The printer's name is looked up from the handle, since both queries take a name rather than
  // the handle.
  if (!PrnGetPrinterName(ctx->hPrinter, name, kPrinterNameLimit)) return DETECT_NO_PRINTER;
  CHAR reply[SUPPLY_REPLY_BYTES] = {};
  DWORD got = 0;
  // A negative cartridge selects the general supply query keyed by `value`; 0 or 1 selects the
  // laminate query of that cartridge, and `value` is not used.
  int r = cartridge < 0 ? SupplyInfoQuery(name, value, reply, sizeof(reply), &got, mode)
                        : LaminateInfoQuery(name, cartridge, reply, sizeof(reply), mode);
  // A query result of -1 gets its own answer; 0 and every other negative count as no reply.
  if (r == -1) return DETECT_NO_ADMIN;
  if (r <= 0) return DETECT_NO_REPLY;
  if (!SupplyInfoGetField(SUPPLY_FIELD_TYPE, reply, type, nullptr)) return DETECT_NO_TYPE;
  // DETECT_CHANGED here only means a type was read; the callers decide between changed and
  // matched.
  return DETECT_CHANGED;
}

}  // namespace

void DevOptRefresh(SHEET_CONTEXT *pContext) {
  CARD_DEVMODE &dm = pContext->dm;
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  // Without the flipper module flag the mode is forced to one side and loses back-side-only and
  // split, so the block below then always restores the back overlay.
  if (!GetDriverModuleFlag(pContext->hPrinter, MODULE_FLIPPER)) {
    dm.dmPublic.dmDuplex = 1;
    p.dwDeviceOptions &= ~(DEVOPT_BACK_SIDE_ONLY | DEVOPT_SPLIT);
  }
  if (!(p.dwDeviceOptions & DEVOPT_SPLIT)) {
    // Without split the back side gets its overlay back.
    p.dwOptions |= OPTIONS_BACK_OVERLAY;
    p.dwAreaFlags |= AREA_BACK_OVERLAY;
  }
}

void DevOptSetBothSides(SHEET_CONTEXT *pContext, BOOL bChecked) {
  CARD_DEVMODE &dm = pContext->dm;
  if (bChecked) {
    // Both sides excludes back-side-only; one side drops split and back-on-front, which need a
    // second side.
    dm.dmPublic.dmDuplex = 2;
    dm.dmPrivate.dwDeviceOptions &= ~DEVOPT_BACK_SIDE_ONLY;
  } else {
    dm.dmPublic.dmDuplex = 1;
    dm.dmPrivate.dwDeviceOptions &= ~DEVOPT_SPLIT;
    dm.dmPrivate.dwPrintOptions &= ~PRINTOPT_BACK_ON_FRONT;
  }
  // Sender 2057 skips the media-row reset and only sets the custom transfer from the new duplex:
  // 90 for one side (dmDuplex 1), 75 otherwise.
  ImgXferApplyMediaDefaults(pContext, 2057);
  DevOptRefresh(pContext);
}

void DevOptSetSplit(SHEET_CONTEXT *pContext, BOOL bChecked) {
  CARD_DEVMODE_PRIVATE &p = pContext->dm.dmPrivate;
  if (bChecked) {
    p.dwDeviceOptions |= DEVOPT_SPLIT;
    p.dwOptions &= ~OPTIONS_BACK_OVERLAY;
    // Example: back flags with overlay set and image clear become image plus Full Card, with
    // overlay and the other area choices cleared; if image was already set, only overlay is
    // cleared.
    if ((p.dwAreaFlags & AREA_BACK_OVERLAY) && !(p.dwAreaFlags & AREA_BACK_IMAGE)) {
      // A back area that served the overlay only becomes "Full Card" for the image.
      p.dwAreaFlags |= AREA_BACK_IMAGE | AREA_BACK_FULL_CARD;
      p.dwAreaFlags &= ~(AREA_BACK_OVERLAY | AREA_BACK_OTHER_CHOICES);
    } else {
      p.dwAreaFlags &= ~AREA_BACK_OVERLAY;
    }
  } else {
    p.dwDeviceOptions &= ~DEVOPT_SPLIT;
  }
  // Refresh runs last. On a printer without the flipper flag it clears the split just set and
  // gives the back overlay back.
  DevOptRefresh(pContext);
}

void DevOptChooseRibbon(SHEET_CONTEXT *pContext, LONG iRibbonType) {
  pContext->dm.dmPrivate.iRibbonType = iRibbonType;
  DevOptRefresh(pContext);
  if (RibbonCountResinK(&pContext->dm) == 2) {
    // A two-K ribbon prints both sides from one panel set.
    DevOptSetBothSides(pContext, TRUE);
    DevOptSetSplit(pContext, TRUE);
  } else if (pContext->dm.dmPrivate.dwDeviceOptions & DEVOPT_SPLIT) {
    // Any other ribbon turns split off when it is set, and through the refresh this also restores
    // the back overlay.
    DevOptSetSplit(pContext, FALSE);
  }
}

void DevOptChooseFilm(SHEET_CONTEXT *pContext, LONG iFilmRow) {
  pContext->dm.dmPrivate.iFilmType = iFilmRow;
  ImgXferApplyMediaDefaults(pContext, 2201);
}

int DlgPgDevOptDetectRibbon(HWND, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext, int iQueryMode) {
  LONG type = 0;
  int r = ReadSupplyType(pContext, u"RibbonInfo", -1, iQueryMode, &type);
  if (r != DETECT_CHANGED) return r;
  LONG code = RibbonFromPrinterType(type);
  // Only codes 0 to 6 are taken; anything else counts as an unknown type.
  if (code < 0 || code > 6) return DETECT_NO_TYPE;
  // An unchanged ribbon still gets the refresh, so the flipper and overlay rules hold after a
  // detection.
  if (code == pdm->dmPrivate.iRibbonType) {
    DevOptRefresh(pContext);
    return DETECT_MATCHED;
  }
  DevOptChooseRibbon(pContext, code);
  return DETECT_CHANGED;
}

int DlgPgDevOptDetectFilm(HWND, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext, int iQueryMode) {
  LONG type = 0;
  int r = ReadSupplyType(pContext, u"FilmInfo", -1, iQueryMode, &type);
  if (r != DETECT_CHANGED) return r;
  if (type != 1 && type != 2) return DETECT_NO_TYPE;
  // Maps iFilmType 0 to reply type 1 and 1 to type 2; any other value gives 0, which never
  // matches. Example: iFilmType 0 and reply 2 give current 1, so iFilmType becomes 1.
  LONG current = pdm->dmPrivate.iFilmType == 0 ? 1 : pdm->dmPrivate.iFilmType == 1 ? 2 : 0;
  if (current == type) return DETECT_MATCHED;
  DevOptChooseFilm(pContext, type - 1);
  return DETECT_CHANGED;
}

LONG CustomTransferSet(CARD_DEVMODE *pdm, LONG iValue) {
  // Only card types 6 and 7 have a slot, iCustomTransfer[1] and [2]. Other types change nothing
  // and return 0, the same as an old value of 0.
  LONG *slot = pdm->dmPrivate.iCardType == 6   ? &pdm->dmPrivate.iCustomTransfer[1]
               : pdm->dmPrivate.iCardType == 7 ? &pdm->dmPrivate.iCustomTransfer[2]
                                               : nullptr;
  if (slot == nullptr) return 0;
  LONG old = *slot;
  *slot = iValue;
  return old;
}

MEDIA_INFO_DEFAULT *ImgXferMediaRow(SHEET_CONTEXT *pContext) {
  if (pContext == nullptr || pContext->pMediaRows == nullptr) return nullptr;
  // Walks backwards so that the last row with iFlag 0 and the card type wins.
  for (DWORD i = pContext->cMediaRows; i-- > 0;) {
    MEDIA_INFO_DEFAULT &row = pContext->pMediaRows[i];
    if (row.iFlag == 0 && row.iCardType == pContext->dm.dmPrivate.iCardType) return &row;
  }
  return nullptr;
}

LONG MediaRowGetDwell(SHEET_CONTEXT *pContext) {
  const MEDIA_INFO_DEFAULT *row = ImgXferMediaRow(pContext);
  return row ? row->iTransferDwell : 0;
}

LONG MediaRowGetTemp(SHEET_CONTEXT *pContext) {
  const MEDIA_INFO_DEFAULT *row = ImgXferMediaRow(pContext);
  return row ? row->iTransferTemp : 0;
}

LONG MediaRowSetDwell(SHEET_CONTEXT *pContext, LONG iValue) {
  MEDIA_INFO_DEFAULT *row = ImgXferMediaRow(pContext);
  return row ? std::exchange(row->iTransferDwell, iValue) : 0;
}

LONG MediaRowSetTemp(SHEET_CONTEXT *pContext, LONG iValue) {
  MEDIA_INFO_DEFAULT *row = ImgXferMediaRow(pContext);
  return row ? std::exchange(row->iTransferTemp, iValue) : 0;
}

void ImgXferApplyMediaDefaults(SHEET_CONTEXT *pContext, int iSender) {
  // Senders outside the five listed change nothing.
  if (iSender != 2436 && iSender != 2048 && iSender != 2054 && iSender != 2057 && iSender != 2201) return;
  CARD_DEVMODE &dm = pContext->dm;
  // Every sender but 2057 copies the built-in dwell and temperature of the card type into the
  // context's row. A type missing from the built-in table writes 0 to both, and a context without
  // a matching row ignores the writes.
  if (iSender != 2057) {
    DWORD builtinRows = 0;
    const MEDIA_INFO_DEFAULT *builtin = MediaGetBuiltinTable(&builtinRows);
    const MEDIA_INFO_DEFAULT *defaults = MediaFindRow(builtin, builtinRows, dm.dmPrivate.iCardType);
    MediaRowSetDwell(pContext, defaults ? defaults->iTransferDwell : 0);
    MediaRowSetTemp(pContext, defaults ? defaults->iTransferTemp : 0);
  }
  // Example: sender 2201 with dmDuplex 2 and card type 7 ends with iCustomTransfer[2] = 75. Sender
  // 2436 touches only the media row.
  if (iSender != 2436) CustomTransferSet(&dm, dm.dmPublic.dmDuplex == 1 ? 90 : 75);
}

int DlgPgLamDetectLaminate(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext, int iCartridge, int iQueryMode) {
  if (iCartridge != 0 && iCartridge != 1) return DETECT_NO_TYPE;
  LONG type = 0;
  int r = ReadSupplyType(pContext, nullptr, iCartridge, iQueryMode, &type);
  if (r != DETECT_CHANGED) return r;
  LONG row = LaminateTypeToIndex(type);
  // A type that has no laminate row counts as unknown.
  if (row < 0) return DETECT_NO_TYPE;
  LONG &stored = iCartridge == 0 ? pdm->dmPrivate.iLamTypeFront : pdm->dmPrivate.iLamTypeBack;
  // The match compares the printer's code with the side's code, not with the row index, and it
  // leaves the mode untouched.
  if (LaminateCodeOfSide(pdm, iCartridge) == type) return DETECT_MATCHED;
  // The row is stored before the page selects it, so the selection handler already sees it in the
  // mode.
  stored = row;
  // The page shows the choice and applies what follows from it, as a user's choice would.
  DlgPgLamSelectType(hPage, iCartridge, row);
  return DETECT_CHANGED;
}
