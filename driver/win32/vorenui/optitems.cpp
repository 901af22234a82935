#include "optitems.h"

#include <cstddef>
#include <cstring>

#include "devmode.h"
#include "rawsend.h"

namespace {

// The About box of the tree: the driver's name, and the maker before the version.
enum { UI_STR_ABOUT_APPLICATION = 960, UI_STR_ABOUT_MAKER = 804 };

// How an item's selection reaches its field.
enum OPT_KIND {
  OPT_LONG,        // the field = selection + add
  OPT_SHORT,       // a 16-bit field = selection + add
  OPT_PUBLIC,      // a 16-bit field of the public part = selection + add
  OPT_BIT,         // bit(s) of a 32-bit field follow the selection (inverted with `invert`)
  OPT_BIT_PAIR,    // selection bit 0 gives `mask`, bit 1 gives `add` (a second mask)
  OPT_SPECIAL,     // handled by its id
};

struct OPT_FIELD {
  int id;
  OPT_KIND kind;
  size_t offset;  // in the private part (OPT_PUBLIC: in the public part)
  DWORD mask;
  LONG add;
  DWORD invertWhenCapsB;  // OPT_BIT: inverted when dwCapsB has this; ~0 always
};

#define PRIV(f) offsetof(CARD_DEVMODE_PRIVATE, f)
#define PUB(f) offsetof(DEVMODEW, f)

const OPT_FIELD kOptFields[] = {
    {1, OPT_SPECIAL, 0, 0, 0, 0},
    {6, OPT_PUBLIC, PUB(dmCopies), 0, 0, 0},
    {7, OPT_PUBLIC, PUB(dmDefaultSource), 0, 256, 0},
    {8, OPT_LONG, PRIV(iResolution), 0, 0, 0},
    {9, OPT_SPECIAL, 0, 0, 0, 0},
    {10, OPT_SPECIAL, 0, 0, 0, 0},
    {14, OPT_SPECIAL, 0, 0, 0, 0},
    {17, OPT_LONG, PRIV(iRibbonType), 0, 0, 0},
    {19, OPT_SPECIAL, 0, 0, 0, 0},
    {21, OPT_BIT, PRIV(dwOptions), 0x10, 0, 0},
    {22, OPT_BIT, PRIV(dwOptions), 0x20, 0, 0},
    {23, OPT_BIT, PRIV(dwOptions), 0x40, 0, 0},
    {24, OPT_BIT, PRIV(dwOptions), 0x80, 0, 0},
    {26, OPT_BIT, PRIV(dwOptions), 0x100, 0, 0},
    {27, OPT_BIT, PRIV(dwOptions), 0x200, 0, 0},
    {28, OPT_BIT_PAIR, PRIV(dwOptions), 0x400, 0x20000000, 0},
    {30, OPT_LONG, PRIV(iLamSide), 0, 0, 0},
    {31, OPT_LONG, PRIV(iLamTypeFront), 0, 0, 0},
    {32, OPT_SPECIAL, 0, 0, 0, 0},
    {33, OPT_SPECIAL, 0, 0, 0, 0},
    {35, OPT_BIT, PRIV(dwOptions), 0x10000, 0, 0},
    {36, OPT_LONG, PRIV(iColorMatching), 0, 0, 0},
    {38, OPT_SPECIAL, 0, 0, 0, 0},
    {39, OPT_SHORT, PRIV(sContrast), 0, 0, 0},
    {40, OPT_SHORT, PRIV(sGamma), 0, 0, 0},
    {41, OPT_SHORT, PRIV(sYellowBalance), 0, 0, 0},
    {42, OPT_SHORT, PRIV(sMagentaBalance), 0, 0, 0},
    {43, OPT_SHORT, PRIV(sCyanBalance), 0, 0, 0},
    {44, OPT_SPECIAL, 0, 0, 0, 0},
    {46, OPT_LONG, PRIV(iResinDither), 0, 0, 0},
    {47, OPT_SPECIAL, 0, 0, 0, 0},
    {48, OPT_BIT, PRIV(dwOptions), 0x200000, 0, 0},
    {50, OPT_LONG, PRIV(iImageOffsetV), 0, 0, 0},
    {51, OPT_LONG, PRIV(iImageOffsetH), 0, 0, 0},
    {52, OPT_LONG, PRIV(dwReserved244), 0, 0, 0},
    {55, OPT_BIT, PRIV(dwDeviceOptions), 0x2, 0, 0},
    {56, OPT_BIT, PRIV(dwDeviceOptions), 0x4, 0, 0},
    {57, OPT_LONG, PRIV(iMagDataSize), 0, 0, 0},
    {59, OPT_SPECIAL, 0, 0x7, 0, 0},
    {60, OPT_SPECIAL, 0, 0x700, 0, 0},
    {61, OPT_SPECIAL, 0, 0x70000, 0, 0},
    {62, OPT_SPECIAL, 0, 0x700000, 0, 0},
    {63, OPT_SPECIAL, 0, 0x7000000, 0, 0},
    {64, OPT_BIT, PRIV(dwDeviceOptions), 0x10, 0, 0},
    {65, OPT_BIT, PRIV(dwDeviceOptions), 0x20, 0, 0x40000},
    {66, OPT_BIT, PRIV(dwDeviceOptions), 0x40, 0, 0},
    {67, OPT_BIT, PRIV(dwDeviceOptions), 0x80, 0, 0},
    {69, OPT_LONG, PRIV(iLegacyOption[0]), 0, 0, 0},
    {70, OPT_LONG, PRIV(iLegacyOption[1]), 0, 0, 0},
    {71, OPT_BIT, PRIV(dwDeviceOptions), 0x4000, 0, 0},
    {72, OPT_BIT, PRIV(dwDeviceOptions), 0x10000, 0, 0},
    {73, OPT_BIT, PRIV(dwDeviceOptions), 0x20000, 0, ~0u},
    {74, OPT_BIT_PAIR, PRIV(dwDeviceOptions), 0x80000, 0x100000, 0},
    {76, OPT_BIT, PRIV(dwDeviceOptions), 0x20000000, 0, 0},
};

// The default format words of the three magnetic tracks.
const DWORD kTrackDefaults[3] = {0x02420204, 0x04410201, 0x04410204};

const OPT_FIELD *FieldOf(int id) {
  for (const OPT_FIELD &f : kOptFields)
    if (f.id == id) return &f;
  return nullptr;
}

void SetBits(DWORD *word, DWORD mask, bool on) { *word = on ? (*word | mask) : (*word & ~mask); }

LONG Clamp99(LONG v) { return v < -99 ? -99 : v > 99 ? 99 : v; }

void ApplySpecial(CARD_DEVMODE &dm, int id, LONG sel, DWORD groupMask, LONG track) {
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  switch (id) {
    case 1: dm.dmPublic.dmOrientation = sel == 1 ? 2 : 1; break;
    case 9: dm.dmPublic.dmColor = 2; break;
    case 10:
      dm.dmPublic.dmDuplex = sel == 1 ? 2 : 1;
      p.dwDeviceOptions &= sel == 1 ? ~0x2u : ~0x4u;
      break;
    case 14:
      p.iForm = sel;
      p.FormCache.dwFlags = (p.FormCache.dwFlags & ~0x1000Cu) | 0x2u;
      dm.dmPublic.dmPaperSize = static_cast<SHORT>(sel + 257);
      break;
    case 19: p.sIntensity = static_cast<SHORT>((p.dwCapsA & 0x10000000u) ? -sel : sel); break;
    case 32:
    case 33: {
      bool speed = id == 32;
      LONG type = p.iLamTypeFront;
      WORD *front = speed ? &p.wLamSpeedFront : &p.wLamTempFront;
      WORD *back = speed ? &p.wLamSpeedBack : &p.wLamTempBack;
      WORD *alt = speed ? &p.wLamSpeedAlt : &p.wLamTempAlt;
      WORD *field = type == 1 ? back : type == 2 ? alt : (type == 0 || type == -1 || type == -2) ? front : nullptr;
      if (field) *field = static_cast<WORD>(sel);
      break;
    }
    case 38: p.sIntensity = static_cast<SHORT>(-Clamp99(sel)); break;
    case 44: p.sIntensity = static_cast<SHORT>(Clamp99(sel)); break;
    case 47:
      // The three go together.
      SetBits(&p.dwOptions, 0x100000 | 0x200, sel != 0);
      p.sIntensity = sel != 0 ? 81 : 0;
      break;
    default:
      if (id >= 59 && id <= 63 && track >= 0 && track <= 2) {
        // The group's three bits: the lowest is choice 0; others take the track's default.
        DWORD low = groupMask & ~(groupMask << 1);
        DWORD value = sel >= 0 && sel <= 2 ? low << sel : kTrackDefaults[track] & groupMask;
        p.dwMagTrack[track] = (p.dwMagTrack[track] & ~groupMask) | value;
      }
      break;
  }
}

}  // namespace

LONG ApplyOptItems(SHEET_CONTEXT *pContext, POPTITEM pItems, DWORD cItems, PCPSUICBPARAM) {
  if (!SheetContextValid(pContext) || pItems == nullptr) return OPTITEMS_UNCHANGED;
  CARD_DEVMODE &dm = pContext->dm;
  BYTE *priv = reinterpret_cast<BYTE *>(&dm.dmPrivate);
  BYTE *pub = reinterpret_cast<BYTE *>(&dm.dmPublic);
  LONG track = 0;
  for (DWORD i = 0; i < cItems; ++i)
    if (pItems[i].UserData == 58) track = pItems[i].Sel;
  LONG changed = OPTITEMS_UNCHANGED;
  for (DWORD i = 0; i < cItems; ++i) {
    const OPT_FIELD *f = FieldOf(static_cast<int>(pItems[i].UserData));
    if (f == nullptr) continue;
    LONG sel = pItems[i].Sel;
    changed = OPTITEMS_CHANGED;
    switch (f->kind) {
      case OPT_LONG: {
        LONG v = sel + f->add;
        memcpy(priv + f->offset, &v, sizeof(v));
        break;
      }
      case OPT_SHORT: {
        SHORT v = static_cast<SHORT>(sel + f->add);
        memcpy(priv + f->offset, &v, sizeof(v));
        break;
      }
      case OPT_PUBLIC: {
        SHORT v = static_cast<SHORT>(sel + f->add);
        memcpy(pub + f->offset, &v, sizeof(v));
        break;
      }
      case OPT_BIT:
      case OPT_BIT_PAIR: {
        DWORD word = 0;
        memcpy(&word, priv + f->offset, sizeof(word));
        if (f->kind == OPT_BIT_PAIR) {
          SetBits(&word, f->mask, (sel & 1) != 0);
          SetBits(&word, static_cast<DWORD>(f->add), (sel & 2) != 0);
        } else {
          bool invert = f->invertWhenCapsB == ~0u || (f->invertWhenCapsB && (dm.dmPrivate.dwCapsB & f->invertWhenCapsB));
          SetBits(&word, f->mask, (sel != 0) != invert);
        }
        memcpy(priv + f->offset, &word, sizeof(word));
        break;
      }
      case OPT_SPECIAL: ApplySpecial(dm, f->id, sel, f->mask, track); break;
    }
  }
  return changed;
}

LONG CALLBACK OptItemCallback(PCPSUICBPARAM pParam) {
  if (pParam == nullptr) return CPSUICB_ACTION_NONE;
  auto *ctx = reinterpret_cast<SHEET_CONTEXT *>(pParam->UserData);
  if (!SheetContextValid(ctx) || !ctx->bMayChange) return CPSUICB_ACTION_NONE;
  ctx->hWnd = pParam->hDlg;
  switch (pParam->Reason) {
    case CPSUICB_REASON_SEL_CHANGED:
    case CPSUICB_REASON_ECB_CHANGED:
    case CPSUICB_REASON_ITEMS_REVERTED:
      return ApplyOptItems(ctx, pParam->pCurItem, 1, pParam) ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_APPLYNOW:
      pParam->Result = CPSUI_OK;
      return CPSUICB_ACTION_ITEMS_APPLIED;
    case CPSUICB_REASON_ABOUT: {
      ABOUT_DESCRIPTION about = {MAKEINTRESOURCEW(UI_STR_ABOUT_APPLICATION), MAKEINTRESOURCEW(UI_STR_ABOUT_MAKER),
                                 OPTITEM_CALLER_VERSION};
      ShowShellAbout(nullptr, pParam->hDlg, &about);
      return CPSUICB_ACTION_NONE;
    }
    default: return CPSUICB_ACTION_NONE;
  }
}

PCOMPROPSHEETUI BuildOptItemSheet(SHEET_CONTEXT *pContext, int iSheetKind) {
  if (!SheetContextValid(pContext) || (pContext->dm.dmPrivate.dwCapsC & CAPSC_NO_ITEM_TREE)) return nullptr;
  if (iSheetKind < SHEET_KIND_DOCUMENT || iSheetKind > SHEET_KIND_DEVICE) return nullptr;
  // One item per field of the table, all from the context's heap.
  const DWORD count = sizeof(kOptFields) / sizeof(kOptFields[0]);
  auto *sheet = static_cast<PCOMPROPSHEETUI>(HeapAlloc(pContext->hHeap, HEAP_ZERO_MEMORY, sizeof(COMPROPSHEETUI)));
  auto *items = static_cast<POPTITEM>(HeapAlloc(pContext->hHeap, HEAP_ZERO_MEMORY, count * sizeof(OPTITEM)));
  if (sheet == nullptr || items == nullptr) return nullptr;
  for (DWORD i = 0; i < count; ++i) {
    items[i].cbSize = sizeof(OPTITEM);
    items[i].Level = 1;
    items[i].UserData = static_cast<ULONG_PTR>(kOptFields[i].id);
    items[i].Flags = OPTIF_CALLBACK;
  }
  sheet->cbSize = sizeof(COMPROPSHEETUI);
  sheet->Flags = CPSUIF_ABOUT_CALLBACK | (pContext->bMayChange ? CPSUIF_UPDATE_PERMISSION : 0);
  sheet->hInstCaller = UiModule();
  sheet->UserData = reinterpret_cast<ULONG_PTR>(pContext);
  sheet->pHelpFile = pContext->pHelpFile;
  sheet->pfnCallBack = OptItemCallback;
  sheet->pOptItem = items;
  sheet->cOptItem = static_cast<WORD>(count);
  sheet->pDlgPage = reinterpret_cast<PDLGPAGE>(static_cast<ULONG_PTR>(iSheetKind));
  sheet->IconID = SHEET_ICON_ID;
  sheet->pOptItemName = pContext->pPrinterName;
  sheet->CallerVersion = OPTITEM_CALLER_VERSION;
  sheet->OptItemVersion = OPTITEM_ITEM_VERSION;
  return sheet;
}
