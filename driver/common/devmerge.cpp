// Every device mode that enters the driver is taken field by field over a
// complete one: only values inside the accepted ranges survive, and nothing is
// read outside the source's stated public size and private part.
#include "devmode.h"

namespace {

// A size request counts only when both of these bits are set, since length and width are used as a
// pair.
constexpr DWORD kPaperSizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;

// Reads a T at offset only when it ends within the source's own dmSize, so a short or older
// DEVMODEW never yields bytes past its public part. For example, dmSize 68 with a 4-byte field at
// offset 66 gives 70 > 68, so the call returns FALSE and *out is untouched. memcpy keeps both
// reads independent of the source's alignment.
template <typename T>
bool ReadPublic(const DEVMODEW *src, size_t offset, T *out) {
  WORD size;
  memcpy(&size, reinterpret_cast<const BYTE *>(src) + offsetof(DEVMODEW, dmSize), sizeof(size));
  if (offset + sizeof(T) > size) return false;
  memcpy(out, reinterpret_cast<const BYTE *>(src) + offset, sizeof(T));
  return true;
}

// An unaligned read with no bounds check, so callers must already know that offset + sizeof(T)
// lies inside the block.
template <typename T>
T ReadAt(const BYTE *base, size_t offset) {
  T value;
  memcpy(&value, base + offset, sizeof(T));
  return value;
}

// The public size the source claims; DmMerge and ReadPublic derive every later bound on the source
// from it.
WORD SourceSize(const DEVMODEW *src) {
  return ReadAt<WORD>(reinterpret_cast<const BYTE *>(src), offsetof(DEVMODEW, dmSize));
}

// A short public field, taken when its DM_ bit is in `fields` and it is in range.
void TakeShort(short &target, const DEVMODEW *src, size_t offset, DWORD fields, DWORD bit, LONG lo, LONG hi) {
  // lo and hi are LONG, so bounds such as 10000 are compared after the short is widened. A missing
  // bit, a read past dmSize or an out-of-range value leaves target as it was.
  short value;
  if ((fields & bit) && ReadPublic(src, offset, &value) && value >= lo && value <= hi) target = value;
}

// MK_WHOLE copies a 4-byte field with no range test, so lo and hi are ignored for it.
typedef enum _MERGE_KIND : BYTE { MK_I16, MK_U16, MK_I32, MK_WHOLE } MERGE_KIND;

// One ranged private field (or array of fields): taken from a source of at
// least `version` when each element lies within [lo, hi].
typedef struct _MERGE_RANGE {
  // Byte offset within CARD_DEVMODE_PRIVATE, used for both the source and the target private part.
  WORD offset;
  MERGE_KIND kind;
  // Number of consecutive elements, each the width of the kind.
  BYTE count;
  LONG lo;
  LONG hi;
  // Lowest source dmDriverVersion for which MergePrivate applies this entry.
  WORD version;
} MERGE_RANGE;

// offsetof ties each entry to the compiled layout whose offsets devmode.h checks.
#define MR(member, kind, count, lo, hi, version) \
  {offsetof(CARD_DEVMODE_PRIVATE, member), kind, count, lo, hi, version}

// Entries are independent of each other, so their order does not matter, and 0..0 accepts only
// zero. Fields that are neither listed here nor handled in MergePrivate, such as the dwCaps words
// and FormCache, keep the target's value.
const MERGE_RANGE kPrivateRanges[] = {
    MR(dwOptions, MK_WHOLE, 1, 0, 0, CARD_DM_VERSION_BASE),
    MR(iForm, MK_I32, 1, 0, 1, CARD_DM_VERSION_BASE),
    MR(iRibbonType, MK_I32, 1, 0, 6, CARD_DM_VERSION_BASE),
    MR(iResolution, MK_I32, 1, 0, 0, CARD_DM_VERSION_BASE),
    MR(sIntensity, MK_I16, 1, -99, 99, CARD_DM_VERSION_BASE),
    MR(iLamSide, MK_I32, 1, 0, 4, CARD_DM_VERSION_BASE),
    MR(iLamTypeFront, MK_I32, 1, 0, 6, CARD_DM_VERSION_BASE),
    MR(wLamSpeedFront, MK_U16, 1, 8, 54, CARD_DM_VERSION_BASE),
    MR(wLamSpeedBack, MK_U16, 1, 8, 54, CARD_DM_VERSION_BASE),
    MR(wLamTempFront, MK_U16, 1, 500, 1700, CARD_DM_VERSION_BASE),
    MR(wLamTempBack, MK_U16, 1, 500, 1700, CARD_DM_VERSION_BASE),
    MR(sMagDensity, MK_I16, 3, 75, 210, CARD_DM_VERSION_BASE),
    MR(iColorMatching, MK_I32, 1, 0, 1, CARD_DM_VERSION_BASE),
    MR(iResinDither, MK_I32, 1, 0, 1, CARD_DM_VERSION_BASE),
    MR(iImageOffsetV, MK_I32, 1, -100, 100, CARD_DM_VERSION_OFFSETS),
    MR(iImageOffsetH, MK_I32, 1, -100, 100, CARD_DM_VERSION_OFFSETS),
    MR(dwReserved244, MK_I32, 1, 0, 0, CARD_DM_VERSION_OFFSETS),
    MR(dwDeviceOptions, MK_WHOLE, 1, 0, 0, CARD_DM_VERSION_DEVICE),
    MR(iResinHeatFront, MK_I32, 4, -99, 99, CARD_DM_VERSION_DEVICE),
    MR(iMagDataSize, MK_I32, 1, 0, 3, CARD_DM_VERSION_DEVICE),
    MR(iMagTrackFormat, MK_I32, 3, 0, 3, CARD_DM_VERSION_DEVICE),
    MR(iLegacyOption, MK_I32, 6, 0, 0, CARD_DM_VERSION_DEVICE),
    MR(wLamSpeedAlt, MK_U16, 1, 8, 54, CARD_DM_VERSION_DEVICE),
    MR(wLamTempAlt, MK_U16, 1, 500, 1700, CARD_DM_VERSION_DEVICE),
    MR(dwReserved304, MK_I32, 3, 0, 0, CARD_DM_VERSION_DEVICE),
    MR(dwAreaFlags, MK_WHOLE, 1, 0, 0, CARD_DM_VERSION_DEVICE),
    MR(iMagCoercivity, MK_I32, 1, 1, 5, CARD_DM_VERSION_AREAS),
    MR(iLamOffsetV, MK_I32, 1, -100, 100, CARD_DM_VERSION_AREAS),
    MR(iLamOffsetH, MK_I32, 1, -100, 100, CARD_DM_VERSION_AREAS),
    MR(iTransferDwell, MK_I32, 3, 10, 30, CARD_DM_VERSION_AREAS),
    MR(iTransferTemp, MK_I32, 3, 150, 190, CARD_DM_VERSION_AREAS),
    MR(iCustomTransfer, MK_I32, 3, 0, 105, CARD_DM_VERSION_AREAS),
    MR(iCardThickness, MK_I32, 1, 0, 3, CARD_DM_VERSION_AREAS),
    MR(iCardType, MK_I32, 1, 0, 7, CARD_DM_VERSION_AREAS),
    MR(iResinHeatFrontExt, MK_I32, 4, -99, 99, CARD_DM_VERSION_AREAS),
    MR(iSurface, MK_I32, 1, 0, 1, CARD_DM_VERSION_NAMES),
    MR(dwPrintOptions, MK_WHOLE, 1, 0, 0, CARD_DM_VERSION_NAMES),
    MR(iFilmType, MK_I32, 1, 0, 1, CARD_DM_VERSION_NAMES),
    MR(wLamSpeedAlt2, MK_U16, 1, 8, 54, CARD_DM_VERSION_NAMES),
    MR(wLamTempAlt2, MK_U16, 1, 500, 1700, CARD_DM_VERSION_NAMES),
    MR(iResinHeatBack, MK_I32, 4, -99, 99, CARD_DM_VERSION_BACK_HEATS),
    MR(iResinHeatBackExt, MK_I32, 4, -99, 99, CARD_DM_VERSION_BACK_HEATS),
    MR(sSharpness, MK_I16, 1, -256, 256, CARD_DM_VERSION_BACK_HEATS),
    MR(iOverlayHeat, MK_I32, 1, -99, 99, CARD_DM_VERSION_BACK_HEATS),
    MR(iLamTypeBack, MK_I32, 1, 0, 6, CARD_DM_VERSION_BACK_HEATS),
    MR(iColorMode, MK_I32, 1, 0, 1, CARD_DM_VERSION_NAMES),
};

#undef MR

// Each element is judged on its own. For example, sMagDensity (75..210) with a source of {210, 50,
// 80} takes the first and third elements and keeps the target's second.
void TakeRange(BYTE *target, const BYTE *source, const MERGE_RANGE &r) {
  // MK_I32 and MK_WHOLE are both 4 bytes wide.
  size_t width = (r.kind == MK_I16 || r.kind == MK_U16) ? 2 : 4;
  for (size_t i = 0; i < r.count; ++i) {
    size_t offset = r.offset + i * width;
    LONG value = 0;
    switch (r.kind) {
      case MK_I16: value = ReadAt<SHORT>(source, offset); break;
      case MK_U16: value = ReadAt<WORD>(source, offset); break;
      case MK_I32: value = ReadAt<LONG>(source, offset); break;
      // continue skips the range test, so whole fields are copied as they are.
      case MK_WHOLE: memcpy(target + offset, source + offset, width); continue;
    }
    // I16 values are sign-extended and U16 values zero-extended before the test, so a
    // wLamTempFront of 0xFFFF is read as 65535 and refused.
    if (value >= r.lo && value <= r.hi) memcpy(target + offset, source + offset, width);
  }
}

// Every bit group of a magnetic track word must hold one of its listed values.
bool MagTrackValid(DWORD word) {
  struct GROUP {
    DWORD mask;
    DWORD values[4];
  };
  static const GROUP kGroups[] = {
      {0x0000000F, {0x1, 0x2, 0x4, 0x8}},
      {0x00000700, {0x100, 0x200, 0x400, 0x400}},
      {0x000F0000, {0x10000, 0x20000, 0x40000, 0x80000}},
      {0x00700000, {0x100000, 0x200000, 0x400000, 0x400000}},
      {0x07000000, {0x1000000, 0x2000000, 0x4000000, 0x4000000}},
  };
  // Zero is never a listed value, so each group must hold one of its bits; bits outside the five
  // masks are not examined. For example, a word of 0 fails at the first group and the target's
  // track word is kept.
  for (const GROUP &g : kGroups) {
    DWORD v = word & g.mask;
    if (v != g.values[0] && v != g.values[1] && v != g.values[2] && v != g.values[3]) return false;
  }
  return true;
}

// Each of the 20 coordinates is taken on its own. Reading them as DWORD turns a negative LONG into
// a large value, so -1 (0xFFFFFFFF) is refused just like any value above 825 for x or 1200 for y.
void TakeAreaSet(CARD_AREA_SET *target, const BYTE *source, size_t offset) {
  for (int r = 0; r < CARD_AREA_COUNT; ++r) {
    LONG *dst[4] = {&target->rc[r].left, &target->rc[r].top, &target->rc[r].right, &target->rc[r].bottom};
    for (int c = 0; c < 4; ++c) {
      DWORD value = ReadAt<DWORD>(source, offset + (r * 4 + c) * sizeof(LONG));
      DWORD limit = (c % 2 == 0) ? 825 : 1200;  // left/right are x, top/bottom y
      if (value <= limit) *dst[c] = static_cast<LONG>(value);
    }
  }
}

// A name is taken only when it is not empty and ends inside its 64 characters.
void TakeCustomName(WCHAR (&target)[CARD_CUSTOM_NAME_CCH], const BYTE *source, size_t offset) {
  // Works on a local copy, so the terminator scan and the copy see the same characters.
  WCHAR name[CARD_CUSTOM_NAME_CCH];
  memcpy(name, source + offset, sizeof(name));
  if (name[0] == 0) return;
  bool terminated = false;
  // Scans backward from the last slot down to slot 1 for any zero; finding one bounds the forward
  // count below.
  for (int i = CARD_CUSTOM_NAME_CCH - 1; i >= 1 && !terminated; --i) terminated = name[i] == 0;
  if (!terminated) return;
  // name[0] is known to be nonzero, so counting starts at 1 and stops at or before the zero found
  // above.
  size_t len = 1;
  while (name[len] != 0) ++len;
  // The whole target is cleared first, so no part of the previous name remains after a shorter new
  // one.
  memset(target, 0, sizeof(target));
  memcpy(target, name, len * sizeof(WCHAR));
}

// src is the source's private part, which DmMerge has checked to be at least CARD_DM_PRIVATE_SIZE
// bytes, so every ReadAt here stays inside it. Each group of fields is gated by the source
// version, and any field a version does not carry keeps the target's value.
void MergePrivate(CARD_DEVMODE *pTarget, const BYTE *src, WORD version) {
  CARD_DEVMODE_PRIVATE &priv = pTarget->dmPrivate;
  BYTE *dst = reinterpret_cast<BYTE *>(&priv);
  for (const MERGE_RANGE &r : kPrivateRanges)
    if (version >= r.version) TakeRange(dst, src, r);

  // The three track words are taken for every accepted version, each one separately.
  for (int i = 0; i < 3; ++i) {
    DWORD word = ReadAt<DWORD>(src, offsetof(CARD_DEVMODE_PRIVATE, dwMagTrack) + i * sizeof(DWORD));
    if (MagTrackValid(word)) priv.dwMagTrack[i] = word;
  }
  DmClampColorAdjust(&priv, src);

  if (version >= CARD_DM_VERSION_DEVICE) {
    LONG width = ReadAt<LONG>(src, offsetof(CARD_DEVMODE_PRIVATE, iCustomWidth));
    LONG length = ReadAt<LONG>(src, offsetof(CARD_DEVMODE_PRIVATE, iCustomLength));
    // Width and length are taken only as a pair. For example, width 54000 with length 85600 is
    // taken, while width 54000 with length 0 is not.
    if (width >= 25400 && width <= 62000 && length >= 76200 && length <= 94100) {
      priv.iCustomWidth = width;
      priv.iCustomLength = length;
    }
    // Both values being zero clears the custom size, a case the range test above would refuse.
    if (width == 0 && length == 0) priv.iCustomWidth = priv.iCustomLength = 0;
  }
  if (version >= CARD_DM_VERSION_AREAS) {
    TakeAreaSet(&priv.PrintAreaFront, src, offsetof(CARD_DEVMODE_PRIVATE, PrintAreaFront));
    TakeAreaSet(&priv.PrintAreaBack, src, offsetof(CARD_DEVMODE_PRIVATE, PrintAreaBack));
    TakeAreaSet(&priv.KAreaFront, src, offsetof(CARD_DEVMODE_PRIVATE, KAreaFront));
    TakeAreaSet(&priv.KAreaBack, src, offsetof(CARD_DEVMODE_PRIVATE, KAreaBack));
  }
  if (version >= CARD_DM_VERSION_NAMES) {
    TakeCustomName(priv.szCustomCardType1, src, offsetof(CARD_DEVMODE_PRIVATE, szCustomCardType1));
    TakeCustomName(priv.szCustomCardType2, src, offsetof(CARD_DEVMODE_PRIVATE, szCustomCardType2));
    // Drivers before the back heats printed the back with the front's heats.
    if (version < CARD_DM_VERSION_BACK_HEATS) {
      // This branch covers sources from NAMES up to just below BACK_HEATS, copying the front heats
      // just merged (or kept) over the back heats. Sources below NAMES keep the target's back
      // heats.
      memcpy(priv.iResinHeatBack, priv.iResinHeatFront, sizeof(priv.iResinHeatBack));
      memcpy(priv.iResinHeatBackExt, priv.iResinHeatFrontExt, sizeof(priv.iResinHeatBackExt));
    }
  }
}

}  // namespace

// Paper is taken only as a whole request. If the source supplies none of size, number or name, the
// target is left alone. Otherwise, each of the three that the source did not supply is cleared, so
// DmResolveForm cannot fall back to one left in the target. Returns TRUE except for null pointers.
BOOL DmMergePaper(CARD_DEVMODE *pTarget, const DEVMODEW *pSource) {
  if (!pTarget || !pSource) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A source too short to hold dmFields is ignored without an error.
  if (SourceSize(pSource) < CARD_DM_MIN_SOURCE_SIZE) return TRUE;
  DEVMODEW &tgt = pTarget->dmPublic;
  DWORD srcFields = ReadAt<DWORD>(reinterpret_cast<const BYTE *>(pSource), offsetof(DEVMODEW, dmFields));
  // The size bits count even when the target lacks them, while DM_PAPERSIZE and DM_FORMNAME must
  // be set in both source and target.
  DWORD g = srcFields & (tgt.dmFields | kPaperSizeBits);

  short length = 0, width = 0, paper = 0;
  WCHAR name[CCHFORMNAME];
  // A size needs both bits, both fields within dmSize and both values positive. For example,
  // length 856 with width 0 yields no size.
  bool tookSize = (g & kPaperSizeBits) == kPaperSizeBits &&
                  ReadPublic(pSource, offsetof(DEVMODEW, dmPaperLength), &length) &&
                  ReadPublic(pSource, offsetof(DEVMODEW, dmPaperWidth), &width) && length > 0 && width > 0;
  bool tookPaper = (g & DM_PAPERSIZE) && ReadPublic(pSource, offsetof(DEVMODEW, dmPaperSize), &paper) && paper != 0;
  // The whole CCHFORMNAME array must lie inside the source's dmSize.
  bool tookName = (g & DM_FORMNAME) && ReadPublic(pSource, offsetof(DEVMODEW, dmFormName), &name) && name[0] != 0;
  if (!tookSize && !tookPaper && !tookName) return TRUE;

  // Only the one request that came in is left for the form resolution.
  if (tookSize) {
    tgt.dmPaperLength = length;
    tgt.dmPaperWidth = width;
    // The size bits are set so that the first test in DmResolveForm sees this request.
    tgt.dmFields |= kPaperSizeBits;
  } else {
    tgt.dmPaperLength = tgt.dmPaperWidth = 0;
  }
  tgt.dmPaperSize = tookPaper ? paper : 0;
  if (tookName)
    memcpy(tgt.dmFormName, name, sizeof(tgt.dmFormName));
  else
    memset(tgt.dmFormName, 0, sizeof(tgt.dmFormName));
  return TRUE;
}

// Takes the public fields that both target and source flag, then the private part, then always
// runs DmFinish on the target, even when nothing was taken. DmFinish's result is not passed back
// to the caller.
BOOL DmMerge(HANDLE hPrinter, CARD_DEVMODE *pTarget, const DEVMODEW *pSource) {
  if (!pTarget || !pSource) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE *src = reinterpret_cast<const BYTE *>(pSource);
  WORD srcSize = SourceSize(pSource);
  if (srcSize >= CARD_DM_MIN_SOURCE_SIZE) {
    DEVMODEW &tgt = pTarget->dmPublic;
    // A field is taken only when both the target and the source flag it.
    DWORD fields = tgt.dmFields & ReadAt<DWORD>(src, offsetof(DEVMODEW, dmFields));
    TakeShort(tgt.dmOrientation, pSource, offsetof(DEVMODEW, dmOrientation), fields, DM_ORIENTATION, 1, 2);
    // DmMergePaper reads the source's dmFields itself rather than this intersection, and its
    // result is ignored.
    DmMergePaper(pTarget, pSource);
    TakeShort(tgt.dmScale, pSource, offsetof(DEVMODEW, dmScale), fields, DM_SCALE, 1, 100);
    TakeShort(tgt.dmCopies, pSource, offsetof(DEVMODEW, dmCopies), fields, DM_COPIES, 1, 10000);
    // DMBIN_USER is the only source bin accepted.
    TakeShort(tgt.dmDefaultSource, pSource, offsetof(DEVMODEW, dmDefaultSource), fields, DM_DEFAULTSOURCE,
              DMBIN_USER, DMBIN_USER);
    TakeShort(tgt.dmColor, pSource, offsetof(DEVMODEW, dmColor), fields, DM_COLOR, 1, 2);
    TakeShort(tgt.dmDuplex, pSource, offsetof(DEVMODEW, dmDuplex), fields, DM_DUPLEX, 1, 3);
    TakeShort(tgt.dmCollate, pSource, offsetof(DEVMODEW, dmCollate), fields, DM_COLLATE, 0, 1);
    DWORD intent;
    if ((fields & DM_ICMINTENT) && ReadPublic(pSource, offsetof(DEVMODEW, dmICMIntent), &intent) && intent >= 1 &&
        intent <= 4)
      tgt.dmICMIntent = intent;

    WORD srcExtra = ReadAt<WORD>(src, offsetof(DEVMODEW, dmDriverExtra));
    WORD srcVersion = ReadAt<WORD>(src, offsetof(DEVMODEW, dmDriverVersion));
    // The private part is found directly after the source's stated public size, not at the
    // target's offset. This lets a source with a shorter DEVMODEW still map its private fields.
    const BYTE *srcPrivate = src + srcSize;
    // Private fields are merged only when both sides carry a full private part, the source version
    // is at least BASE and the source's first private DWORD is the signature.
    if (tgt.dmDriverExtra >= CARD_DM_PRIVATE_SIZE && srcExtra >= CARD_DM_PRIVATE_SIZE &&
        srcVersion >= CARD_DM_VERSION_BASE && ReadAt<DWORD>(srcPrivate, 0) == CARD_DM_SIGNATURE)
      MergePrivate(pTarget, srcPrivate, srcVersion);
  }
  DmFinish(hPrinter, pTarget);
  return TRUE;
}
