/*
 * Builds the item tree of the common property sheet for the document or device sheet, and moves
 * each item's selection to and from the card device mode. BuildOptItemSheet turns the template
 * catalogue into heap arrays of items, types and parameters. It fills each selection through
 * ReadSel, using the field table keyed by item id, and installs a callback per sheet kind. On each
 * host event, Callback writes the item with ApplyOptItems, then UpdateDependents reloads the items
 * that share or depend on the changed field. Item 58's selection picks which entry of dwMagTrack
 * the format items 59 to 63 read and write, so the track is always looked up over the whole tree.
 */
#include "optitems.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include "devmode.h"
#include "localization.h"
#include "pagecommon.h"
#include "page_printarea_ids.h"
#include "pageprocs.h"
#include "rawsend.h"
#include "ribbon.h"

namespace {

// The About box of the tree: the driver's name, and the maker before the version.
// The driver's name is also the tree's caller name.
enum { UI_STR_ABOUT_APPLICATION = 960, UI_STR_ABOUT_MAKER = 804 };

// Own strings of the choices that the pages list too.
enum {
  // First of a run of consecutive own string numbers; choice c of a list loads firstString + c, so
  // the seven ribbon choices load 1248 to 1254.
  UI_STR_FORM_FIRST = 1216,
  UI_STR_RIBBON_FIRST = 1248,
  UI_STR_LAM_SIDE_FIRST = 1296,
  UI_STR_LAM_TYPE_FIRST = 1312,
  UI_STR_COLOR_MATCHING_FIRST = 1328,
  UI_STR_RESIN_DITHER_FIRST = 1344,
  UI_STR_MAG_MODE_FIRST = 1360,
  UI_STR_TRACK_FIRST = 1721,
};

// The question before an apply when a printed side would go without protection.
enum { DLG_COATING_QUESTION = 153 };

// How an item's selection reaches its field.
enum OPT_KIND {
  OPT_LONG,        // the field = selection + add
  OPT_SHORT,       // a 16-bit field = selection + add
  OPT_PUBLIC,      // a 16-bit field of the public part = selection + add
  OPT_BIT,         // bit(s) of a 32-bit field follow the selection (inverted with `invert`)
  OPT_BIT_PAIR,    // selection bit 0 gives `mask`, bit 1 gives `add` (a second mask)
  OPT_SPECIAL,     // handled by its id
};

// One row per item id that reaches the device mode. Items whose id has no row (37, 45, 58, 75) are
// skipped by ApplyOptItems, and Reload shows them as 0.
struct OPT_FIELD {
  int id;
  OPT_KIND kind;
  // A byte offset, because reads and writes go through memcpy on the raw bytes of the private or
  // public part.
  size_t offset;  // in the private part (OPT_PUBLIC: in the public part)
  DWORD mask;
  // Added on write and subtracted on read. For id 7, selection 0 stores dmDefaultSource 256, and
  // 256 reads back as 0. For OPT_BIT_PAIR it is the second mask instead.
  LONG add;
  // 0 never inverts. Id 65 inverts only while dwCapsB has 0x40000, and id 73 (~0) always inverts.
  DWORD invertWhenCapsB;  // OPT_BIT: inverted when dwCapsB has this; ~0 always
};

#define PRIV(f) offsetof(CARD_DEVMODE_PRIVATE, f)
#define PUB(f) offsetof(DEVMODEW, f)

// Special rows keep offset 0 unused. Rows 59 to 63 carry in `mask` the three bits of their group
// within a track word.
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

// Linear search that returns the first row with the id, or nullptr when the item has no field.
const OPT_FIELD *FieldOf(int id) {
  for (const OPT_FIELD &f : kOptFields)
    if (f.id == id) return &f;
  return nullptr;
}

// Sets or clears every bit of `mask` at once, leaving the other bits as they were.
void SetBits(DWORD *word, DWORD mask, bool on) { *word = on ? (*word | mask) : (*word & ~mask); }

// Limits to -99..99, so 150 becomes 99 and -120 becomes -99.
LONG Clamp99(LONG v) { return v < -99 ? -99 : v > 99 ? 99 : v; }

// Writes the items whose selection is not a plain copy into one field; `groupMask` and `track`
// matter only for ids 59 to 63.
void ApplySpecial(CARD_DEVMODE &dm, int id, LONG sel, DWORD groupMask, LONG track) {
  CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  switch (id) {
    // Selection 1 gives orientation 2; any other selection gives 1.
    case 1: dm.dmPublic.dmOrientation = sel == 1 ? 2 : 1; break;
    // The item has a single choice, so the colour value does not depend on the selection.
    case 9: dm.dmPublic.dmColor = 2; break;
    case 10:
      dm.dmPublic.dmDuplex = sel == 1 ? 2 : 1;
      // Choosing both sides clears 0x2, the bit of item 55; choosing one side clears 0x4, the bit
      // of item 56. UpdateDependents case 10 reloads the matching item.
      p.dwDeviceOptions &= sel == 1 ? ~0x2u : ~0x4u;
      break;
    case 14:
      p.iForm = sel;
      p.FormCache.dwFlags = (p.FormCache.dwFlags & ~0x1000Cu) | 0x2u;
      // The paper size follows the form number, so form 1 gives paper size 258.
      dm.dmPublic.dmPaperSize = static_cast<SHORT>(sel + 257);
      break;
    // When dwCapsA has 0x10000000 the sign is flipped: selection 20 stores -20, and ReadSpecial
    // flips it back.
    case 19: p.sIntensity = static_cast<SHORT>((p.dwCapsA & 0x10000000u) ? -sel : sel); break;
    case 32:
    case 33: {
      bool speed = id == 32;
      LONG type = p.iLamTypeFront;
      WORD *front = speed ? &p.wLamSpeedFront : &p.wLamTempFront;
      WORD *back = speed ? &p.wLamSpeedBack : &p.wLamTempBack;
      WORD *alt = speed ? &p.wLamSpeedAlt : &p.wLamTempAlt;
      // The front lamination type picks the field: 1 gives the back fields, 2 the alternate
      // fields, and 0, -1 or -2 the front fields. Any other type writes nothing.
      WORD *field = type == 1 ? back : type == 2 ? alt : (type == 0 || type == -1 || type == -2) ? front : nullptr;
      if (field) *field = static_cast<WORD>(sel);
      break;
    }
    // Darkness is stored negated after clamping, so 120 stores -99 and ReadSpecial shows 99.
    case 38: p.sIntensity = static_cast<SHORT>(-Clamp99(sel)); break;
    case 44: p.sIntensity = static_cast<SHORT>(Clamp99(sel)); break;
    case 47:
      // The three go together.
      SetBits(&p.dwOptions, 0x100000 | 0x200, sel != 0);
      p.sIntensity = sel != 0 ? 81 : 0;
      break;
    default:
      // Only the five format items with a track of 0 to 2 are handled; any other id falls through
      // untouched.
      if (id >= 59 && id <= 63 && track >= 0 && track <= 2) {
        // The group's three bits: the lowest is choice 0; others take the track's default.
        DWORD low = groupMask & ~(groupMask << 1);
        // Selections 0, 1 and 2 give 0x100, 0x200 and 0x400 for that group. Any other selection
        // takes the group's bits from the track's default word.
        DWORD value = sel >= 0 && sel <= 2 ? low << sel : kTrackDefaults[track] & groupMask;
        // Only the group's bits change, so the other format fields of the same track word are
        // kept.
        p.dwMagTrack[track] = (p.dwMagTrack[track] & ~groupMask) | value;
      }
      break;
  }
}

// Reads back what ApplySpecial writes: the selection an item shows.
LONG ReadSpecial(const CARD_DEVMODE &dm, int id, DWORD groupMask, LONG track) {
  const CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  switch (id) {
    case 1: return dm.dmPublic.dmOrientation == 2 ? 1 : 0;
    case 10: return dm.dmPublic.dmDuplex == 2 ? 1 : 0;
    case 14: return p.iForm;
    // Undoes the sign flip of case 19 under the same capability bit.
    case 19: return (p.dwCapsA & 0x10000000u) ? -p.sIntensity : p.sIntensity;
    case 32:
    case 33: {
      bool speed = id == 32;
      LONG type = p.iLamTypeFront;
      if (type == 1) return speed ? p.wLamSpeedBack : p.wLamTempBack;
      if (type == 2) return speed ? p.wLamSpeedAlt : p.wLamTempAlt;
      return speed ? p.wLamSpeedFront : p.wLamTempFront;
    }
    // Undoes the negation of case 38. The clamp is not undone, because the stored value is already
    // in range.
    case 38: return -p.sIntensity;
    case 44: return p.sIntensity;
    // Only bit 0x100000 is tested, though the preset also sets 0x200 and the intensity.
    case 47: return (p.dwOptions & 0x100000u) ? 1 : 0;
    default:
      if (id >= 59 && id <= 63 && track >= 0 && track <= 2) {
        DWORD low = groupMask & ~(groupMask << 1);
        DWORD value = p.dwMagTrack[track] & groupMask;
        for (LONG k = 0; k < 3; ++k)
          if (value == low << k) return k;
        // -1 when the group holds no single one of its three bits, for example when no bit or two
        // bits are set.
        return -1;
      }
      // Id 9 and any id without a handled case show choice 0.
      return 0;
  }
}

// TRUE when an item's bit holds the opposite of its selection.
bool Inverted(const CARD_DEVMODE &dm, const OPT_FIELD *f) {
  // True for ~0 rows, and for rows whose capability bits are present in dwCapsB. A row with 0 is
  // never inverted.
  return f->invertWhenCapsB == ~0u || (f->invertWhenCapsB && (dm.dmPrivate.dwCapsB & f->invertWhenCapsB));
}

// The inverse of the writes in ApplyOptItems: it reads the field's raw bytes and converts them to
// a selection.
LONG ReadSel(const CARD_DEVMODE &dm, const OPT_FIELD *f, LONG track) {
  const BYTE *priv = reinterpret_cast<const BYTE *>(&dm.dmPrivate);
  const BYTE *pub = reinterpret_cast<const BYTE *>(&dm.dmPublic);
  switch (f->kind) {
    case OPT_LONG: {
      LONG v = 0;
      memcpy(&v, priv + f->offset, sizeof(v));
      return v - f->add;
    }
    case OPT_SHORT:
    case OPT_PUBLIC: {
      SHORT v = 0;
      // Both kinds read 16 bits; OPT_SHORT reads from the private part and OPT_PUBLIC from the
      // public part.
      memcpy(&v, (f->kind == OPT_SHORT ? priv : pub) + f->offset, sizeof(v));
      return v - f->add;
    }
    case OPT_BIT:
    case OPT_BIT_PAIR: {
      DWORD word = 0;
      memcpy(&word, priv + f->offset, sizeof(word));
      // Returns two bits: for id 28, a word holding 0x400 and 0x20000000 gives 3, and one holding
      // only 0x20000000 gives 2.
      if (f->kind == OPT_BIT_PAIR) return ((word & f->mask) ? 1 : 0) | ((word & static_cast<DWORD>(f->add)) ? 2 : 0);
      // The bit's state is flipped when the row is inverted, so for id 73 a set bit shows 0 (off).
      return ((word & f->mask) != 0) != Inverted(dm, f) ? 1 : 0;
    }
    case OPT_SPECIAL: return ReadSpecial(dm, f->id, f->mask, track);
  }
  return 0;
}

// The item catalogue. A choice lists either own strings (from `firstString`) or
// the texts given; an up-down has its range.
enum OPT_SHEETS { ON_DOCUMENT = 1, ON_DEVICE = 2 };

// One template per tree item. `level` is the depth in the tree and `id` becomes the item's
// UserData. `cChoices` counts only for list and two-state items; up-downs always get 2 parameters
// and push buttons 1.
struct OPT_TEMPLATE {
  BYTE level;
  BYTE dmPubId;
  WORD id;
  DWORD help;
  BYTE type;
  BYTE sheets;
  const char16_t *name;
  int firstString;  // 0: the texts below
  WORD cChoices;
  const char16_t *choices[4];
  LONG low, high;  // TVOT_UDARROW
  // Must equal OPTITEM_TEMPLATE_MARKER on every row, or BuildOptItemSheet builds nothing.
  WORD marker;
};

// IT, OFF_ON and RANGE fill the tail of a row, from firstString to the marker.
#define IT OPTITEM_TEMPLATE_MARKER
// No own strings, two texts, and no range.
#define OFF_ON 0, 2, {u"Off", u"On"}, 0, 0, IT
// No choices; only the up-down's low and high are set.
#define RANGE(lo, hi) 0, 0, {}, lo, hi, IT

// The order of rows is the order of items in the tree; `sheets` says which sheet lists each row.
const OPT_TEMPLATE kTemplates[] = {
    {1, 0, 1, 30, TVOT_LISTBOX, ON_DOCUMENT, u"Orientation", 0, 2, {u"Portrait", u"Landscape"}, 0, 0, IT},
    {1, 0, 6, 30, TVOT_UDARROW, ON_DOCUMENT, u"Copies", RANGE(1, 10000)},
    {1, 0, 7, 30, TVOT_LISTBOX, ON_DOCUMENT, u"Card Source", 1200, 1, {}, 0, 0, IT},
    {1, 0, 8, 30, TVOT_LISTBOX, ON_DOCUMENT, u"Resolution", 0, 1, {u"300 dpi"}, 0, 0, IT},
    {1, 0, 9, 50, TVOT_LISTBOX, ON_DOCUMENT, u"Color", 0, 1, {u"Color"}, 0, 0, IT},
    {1, 0, 10, 40, TVOT_2STATES, ON_DOCUMENT, u"Print Both Sides", OFF_ON},
    {1, 0, 14, 30, TVOT_LISTBOX, ON_DOCUMENT, u"Card Size", UI_STR_FORM_FIRST, 2, {}, 0, 0, IT},
    {1, 0, 17, 40, TVOT_LISTBOX, ON_DOCUMENT, u"Ribbon Type", UI_STR_RIBBON_FIRST, 7, {}, 0, 0, IT},
    {2, 0, 19, 50, TVOT_UDARROW, ON_DOCUMENT, u"Intensity", RANGE(-99, 99)},
    {2, 0, 21, 100, TVOT_2STATES, ON_DOCUMENT, u"Resin Option 1", OFF_ON},
    {2, 0, 22, 100, TVOT_2STATES, ON_DOCUMENT, u"Resin Option 2", OFF_ON},
    {2, 0, 23, 100, TVOT_2STATES, ON_DOCUMENT, u"Resin Option 3", OFF_ON},
    {2, 0, 24, 100, TVOT_2STATES, ON_DOCUMENT, u"Resin Option 4", OFF_ON},
    {2, 0, 26, 40, TVOT_2STATES, ON_DOCUMENT, u"Rotate Front 180 Degrees", OFF_ON},
    {2, 0, 27, 40, TVOT_2STATES, ON_DOCUMENT, u"Overlay Option", OFF_ON},
    {2, 0, 28, 110, TVOT_LISTBOX, ON_DOCUMENT, u"Overlay", 0, 4, {u"None", u"Front", u"Back", u"Both Sides"}, 0, 0, IT},
    {1, 0, 30, 80, TVOT_LISTBOX, ON_DOCUMENT, u"Lamination Side", UI_STR_LAM_SIDE_FIRST, 5, {}, 0, 0, IT},
    {2, 0, 31, 80, TVOT_LISTBOX, ON_DOCUMENT, u"Lamination Type", UI_STR_LAM_TYPE_FIRST, 5, {}, 0, 0, IT},
    {2, 0, 32, 80, TVOT_UDARROW, ON_DOCUMENT, u"Lamination Speed", RANGE(0, 999)},
    {2, 0, 33, 80, TVOT_UDARROW, ON_DOCUMENT, u"Lamination Temperature", RANGE(0, 999)},
    {2, 0, 35, 40, TVOT_2STATES, ON_DOCUMENT, u"Print Option", OFF_ON},
    {1, 0, 36, 50, TVOT_LISTBOX, ON_DOCUMENT, u"Color Matching", UI_STR_COLOR_MATCHING_FIRST, 2, {}, 0, 0, IT},
    {2, 0, 37, 50, TVOT_2STATES, ON_DOCUMENT, u"Ribbon's Color Defaults", OFF_ON},
    {3, 0, 38, 50, TVOT_UDARROW, ON_DOCUMENT, u"Darkness", RANGE(-99, 99)},
    {3, 0, 39, 50, TVOT_UDARROW, ON_DOCUMENT, u"Contrast", RANGE(-50, 50)},
    {3, 0, 40, 50, TVOT_UDARROW, ON_DOCUMENT, u"Gamma", RANGE(-50, 50)},
    {3, 0, 41, 50, TVOT_UDARROW, ON_DOCUMENT, u"Yellow Balance", RANGE(-100, 100)},
    {3, 0, 42, 50, TVOT_UDARROW, ON_DOCUMENT, u"Magenta Balance", RANGE(-100, 100)},
    {3, 0, 43, 50, TVOT_UDARROW, ON_DOCUMENT, u"Cyan Balance", RANGE(-100, 100)},
    {3, 0, 44, 50, TVOT_UDARROW, ON_DOCUMENT, u"Dye-Sub Intensity", RANGE(-99, 99)},
    {3, 0, 45, 50, TVOT_UDARROW, ON_DOCUMENT, u"Sharpness", RANGE(-50, 50)},
    {1, 0, 46, 50, TVOT_LISTBOX, ON_DOCUMENT, u"Resin Dither", UI_STR_RESIN_DITHER_FIRST, 2, {}, 0, 0, IT},
    {2, 0, 47, 50, TVOT_2STATES, ON_DOCUMENT, u"Resin Black Preset", OFF_ON},
    {2, 0, 48, 40, TVOT_2STATES, ON_DOCUMENT, u"Invert F-panel Image", OFF_ON},
    {1, 0, 50, 51, TVOT_UDARROW, ON_DOCUMENT, u"Vertical Image Position", RANGE(-100, 100)},
    {1, 0, 51, 51, TVOT_UDARROW, ON_DOCUMENT, u"Horizontal Image Position", RANGE(-100, 100)},
    {1, 0, 52, 51, TVOT_UDARROW, ON_DOCUMENT, u"Image Position Reserve", RANGE(-100, 100)},
    {2, 0, 55, 40, TVOT_2STATES, ON_DOCUMENT, u"Print Back Side Only", OFF_ON},
    {2, 0, 56, 40, TVOT_2STATES, ON_DOCUMENT, u"Split 1 Set of Ribbon Panels", OFF_ON},
    {1, 0, 57, 70, TVOT_LISTBOX, ON_DOCUMENT, u"Encoding Mode", UI_STR_MAG_MODE_FIRST, 4, {}, 0, 0, IT},
    {2, 0, 58, 70, TVOT_LISTBOX, ON_DOCUMENT, u"Magnetic Track", UI_STR_TRACK_FIRST, 3, {}, 0, 0, IT},
    {3, 0, 59, 70, TVOT_LISTBOX, ON_DOCUMENT, u"Bit Density", 0, 3, {u"75 BPI", u"128 BPI", u"210 BPI"}, 0, 0, IT},
    {3, 0, 60, 70, TVOT_LISTBOX, ON_DOCUMENT, u"LRC Generation", 0, 3, {u"No LRC", u"Even", u"Odd"}, 0, 0, IT},
    {3, 0, 61, 70, TVOT_LISTBOX, ON_DOCUMENT, u"Character Size", 0, 3, {u"5 Bits", u"7 Bits", u"8 Bits"}, 0, 0, IT},
    {3, 0, 62, 70, TVOT_LISTBOX, ON_DOCUMENT, u"Character Parity", 0, 3, {u"No Parity", u"Even", u"Odd"}, 0, 0, IT},
    {3, 0, 63, 70, TVOT_LISTBOX, ON_DOCUMENT, u"ASCII Offset", 0, 3, {u"NULL", u"SPACE", u"ZERO"}, 0, 0, IT},
    {2, 0, 64, 70, TVOT_2STATES, ON_DOCUMENT, u"Shift Data Left", OFF_ON},
    {1, 0, 75, 30, TVOT_PUSHBUTTON, ON_DOCUMENT, u"Resolution Settings", 0, 0, {}, 0, 0, IT},
    {1, 0, 65, 20, TVOT_2STATES, ON_DEVICE, u"Device Option 1", OFF_ON},
    {1, 0, 66, 20, TVOT_2STATES, ON_DEVICE, u"Disable Printing", OFF_ON},
    {1, 0, 67, 20, TVOT_2STATES, ON_DEVICE, u"Low Coercivity", OFF_ON},
    {1, 0, 69, 20, TVOT_UDARROW, ON_DEVICE, u"Legacy Option 1", RANGE(-100, 100)},
    {1, 0, 70, 20, TVOT_UDARROW, ON_DEVICE, u"Legacy Option 2", RANGE(-100, 100)},
    {1, 0, 71, 20, TVOT_2STATES, ON_DEVICE, u"Device Option 2", OFF_ON},
    {1, 0, 72, 20, TVOT_2STATES, ON_DEVICE, u"Device Option 3", OFF_ON},
    {1, 0, 73, 20, TVOT_2STATES, ON_DEVICE, u"Device Option 4", OFF_ON},
    {1, 0, 74, 20, TVOT_LISTBOX, ON_DEVICE, u"Device Option Pair", 0, 4, {u"None", u"First", u"Second", u"Both"}, 0, 0,
     IT},
    {1, 0, 76, 20, TVOT_2STATES, ON_DEVICE, u"Device Option 5", OFF_ON},
};

#undef OFF_ON
#undef RANGE
#undef IT

// The dialogs behind the push buttons; a button whose template the library
// does not hold does nothing.
struct OPT_PUSH_DIALOG {
  int id;
  int iTemplate;
};
// Item ids mapped to dialog template numbers; 32 and 33 open the same template, and the first
// matching row wins.
const OPT_PUSH_DIALOG kPushDialogs[] = {{14, 102}, {32, 106}, {33, 106}, {58, 108}, {75, 111}};

// Copies the text with its terminator onto the sheet's heap. It returns nullptr when the
// allocation fails, which callers treat as failure.
LPWSTR HeapText(HANDLE heap, const char16_t *text) {
  size_t n = std::char_traits<char16_t>::length(text) + 1;
  auto *copy = static_cast<LPWSTR>(HeapAlloc(heap, 0, n * sizeof(WCHAR)));
  if (copy) memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

// Matches on UserData, which holds the template id. A null list or an id that is not on this sheet
// gives nullptr.
POPTITEM FindItem(POPTITEM pItems, DWORD cItems, int id) {
  for (DWORD i = 0; pItems && i < cItems; ++i)
    if (pItems[i].UserData == static_cast<ULONG_PTR>(id)) return &pItems[i];
  return nullptr;
}

// The track whose format items show: item 58 of the whole tree.
LONG TrackOf(POPTITEM pItems, DWORD cItems) {
  POPTITEM track = FindItem(pItems, cItems, 58);
  // A missing track item, or a selection outside 0 to 2, falls back to track 0.
  return track && track->Sel >= 0 && track->Sel <= 2 ? track->Sel : 0;
}

void SetDisabled(POPTITEM item, bool disabled) {
  // A null item is ignored, so rules about items that are not on this sheet do nothing.
  if (item) item->Flags = disabled ? (item->Flags | OPTIF_DISABLED) : (item->Flags & ~OPTIF_DISABLED);
}

// Items the ribbon makes meaningless: the split without a K panel to move, colour
// matching and its defaults without dye panels, the dither without resin.
void RibbonEnableRules(const CARD_DEVMODE &dm, POPTITEM pItems, DWORD cItems) {
  // The split is disabled when RibbonCountResinK reports no resin K panel for the current ribbon.
  SetDisabled(FindItem(pItems, cItems, 56), RibbonCountResinK(&dm) == 0);
  bool dye = RibbonCountPanels(&dm, PANEL_DYE, RIBBON_SIDE_FRONT) > 0;
  SetDisabled(FindItem(pItems, cItems, 36), !dye);
  SetDisabled(FindItem(pItems, cItems, 37), !dye);
  SetDisabled(FindItem(pItems, cItems, 46), RibbonCountPanels(&dm, PANEL_RESIN, RIBBON_SIDE_FRONT) == 0);
}

// Shows the device mode's value in each listed item again.
void Reload(const CARD_DEVMODE &dm, POPTITEM pItems, DWORD cItems, std::initializer_list<int> ids) {
  // The track is read once before the loop, so reloading item 58 in the same list does not change
  // which track the others read.
  LONG track = TrackOf(pItems, cItems);
  for (int id : ids) {
    POPTITEM item = FindItem(pItems, cItems, id);
    const OPT_FIELD *f = FieldOf(id);
    if (item == nullptr) continue;
    // Items without a field row show 0.
    item->Sel = f ? ReadSel(dm, f, track) : 0;
    // The changed flag asks the host to redraw the item.
    item->Flags |= OPTIF_CHANGED;
  }
}

// Brings the items that depend on a changed one into line; TRUE when it did.
bool UpdateDependents(SHEET_CONTEXT *ctx, int id, POPTITEM pItems, DWORD cItems, PCPSUICBPARAM pParam) {
  // Returns true only when it altered other items, so Callback can report a change even when the
  // item itself had no field.
  CARD_DEVMODE &dm = ctx->dm;
  switch (id) {
    case 8:
      // A new resolution resets the Resolution Settings button and disables it.
      if (POPTITEM button = FindItem(pItems, cItems, 75)) {
        button->Sel = 0;
        button->Flags |= OPTIF_DISABLED | OPTIF_CHANGED;
      }
      return true;
    case 17: {
      RibbonEnableRules(dm, pItems, cItems);
      // A split the ribbon cannot do is not kept.
      POPTITEM split = FindItem(pItems, cItems, 56);
      // Clears the split in the device mode as well as in the tree, so a disabled item cannot keep
      // its setting.
      if (split && (split->Flags & OPTIF_DISABLED)) dm.dmPrivate.dwDeviceOptions &= ~RIBBON_OPTION_SPLIT;
      // 75 and 37 have no field row, so this also resets them to 0.
      Reload(dm, pItems, cItems, {56, 75, 36, 46, 22, 37, 23, 24, 21});
      return true;
    }
    case 10: {
      // The option of the side the choice gave up shows off, as it now is.
      POPTITEM sides = FindItem(pItems, cItems, 10);
      if (sides == nullptr) return false;
      // Matches case 10 of ApplySpecial: selection 1 cleared item 55's bit, and any other
      // selection cleared item 56's bit.
      Reload(dm, pItems, cItems, {sides->Sel == 1 ? 55 : 56});
      return true;
    }
    // The lamination type picks which fields speed and temperature read, so both are shown again.
    case 31: Reload(dm, pItems, cItems, {32, 33}); return true;
    case 37: {
      POPTITEM defaults = FindItem(pItems, cItems, 37);
      // Turning the defaults off leaves the values as they are.
      if (defaults == nullptr || defaults->Sel == 0) return false;
      // The ribbon's defaults, as the Image Color page shows them for a field at 0.
      CARD_DEVMODE zero = dm;
      CARD_DEVMODE_PRIVATE &z = zero.dmPrivate;
      // All seven fields are zeroed in the copy only; the real device mode gets the values through
      // the apply below.
      z.sContrast = z.sGamma = z.sYellowBalance = z.sMagentaBalance = z.sCyanBalance = z.sIntensity = z.sSharpness = 0;
      const struct {
        int item, row;
      } rows[] = {{39, 2067}, {40, 2068}, {41, 2064}, {42, 2065}, {43, 2066}, {44, 2070}, {45, 2069}};
      for (const auto &r : rows)
        if (POPTITEM item = FindItem(pItems, cItems, r.item)) {
          item->Sel = ImgColorGetValue(&zero, r.row, TRUE);
          item->Flags |= OPTIF_CHANGED;
          // Each value is written at once. Item 45 has no field row, so it only shows the value.
          ApplyOptItems(ctx, item, 1, pParam);
        }
      return true;
    }
    // Item 58 has no field row, so it drops to 0, and the format items then show track 0.
    case 57: Reload(dm, pItems, cItems, {58, 64}); [[fallthrough]];
    case 58: Reload(dm, pItems, cItems, {59, 60, 61, 62, 63}); return true;
    default: return false;
  }
}

// A side that prints dye panels wants the ribbon's overlay on it or a laminate.
bool Unprotected(const CARD_DEVMODE &dm, LONG side) {
  // True when the side prints dye panels yet has neither a laminate nor an enabled overlay.
  const CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  if (RibbonCountPanels(&dm, PANEL_DYE, side) == 0) return false;
  // iLamSide 3 counts for both sides, 1 for the front and 2 for the back. For example, a front
  // with dye and iLamSide 2 is not laminated.
  bool laminated = p.iLamSide == 3 || p.iLamSide == (side == RIBBON_SIDE_FRONT ? 1 : 2);
  DWORD overlay = side == RIBBON_SIDE_FRONT ? PRINTAREA_OPTIONS_FRONT_OVERLAY : PRINTAREA_OPTIONS_BACK_OVERLAY;
  // The overlay protects the side only when the ribbon has an overlay panel for it and the print
  // area option bit for that side is set.
  bool coated = RibbonCountPanels(&dm, PANEL_OVERLAY, side) > 0 && (p.dwOptions & overlay);
  return !laminated && !coated;
}

// Before an apply: TRUE to go on. The user is asked when a printed side would go
// without its protective coating; "No" keeps the sheet open.
BOOL PreApplyAccepted(SHEET_CONTEXT *ctx, HWND hOwner) {
  const CARD_DEVMODE &dm = ctx->dm;
  // The question is skipped when printing is off or the capability bit turns the check off.
  if ((dm.dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) ||
      (dm.dmPrivate.dwCapsC & PRINTAREA_CAPSC_NO_UV_CHECK))
    return TRUE;
  // The back is checked only when the ribbon setup is two-sided.
  bool ask = Unprotected(dm, RIBBON_SIDE_FRONT) || (RibbonIsTwoSided(&dm) && Unprotected(dm, RIBBON_SIDE_BACK));
  if (!ask) return TRUE;
  // The dialog is described as a sheet page record, so AdjustShowNotice can show it with the
  // context as lParam; only IDOK goes on.
  PROPSHEETPAGEW record = {};
  record.dwSize = sizeof(record);
  record.hInstance = UiModule();
  record.pszTemplate = MAKEINTRESOURCEW(DLG_COATING_QUESTION);
  record.lParam = reinterpret_cast<LPARAM>(ctx);
  return AdjustShowNotice(hOwner, &record, DLG_COATING_QUESTION) == IDOK;
}

// Opens the dialog mapped to the item's id. An unmapped id, or a template missing from UiModule,
// does nothing, and the dialog's result is not used.
void PushButton(SHEET_CONTEXT *ctx, POPTITEM item, HWND hOwner) {
  if (item == nullptr) return;
  for (const OPT_PUSH_DIALOG &d : kPushDialogs) {
    if (d.id != static_cast<int>(item->UserData)) continue;
    if (FindResourceW(UiModule(), MAKEINTRESOURCEW(d.iTemplate), RT_DIALOG) == nullptr) return;
    PROPSHEETPAGEW record = {};
    record.dwSize = sizeof(record);
    record.hInstance = UiModule();
    record.pszTemplate = MAKEINTRESOURCEW(d.iTemplate);
    record.lParam = reinterpret_cast<LPARAM>(ctx);
    AdjustShowNotice(hOwner, &record, d.iTemplate);
    return;
  }
}

LONG Callback(PCPSUICBPARAM pParam, BOOL bDocument) {
  if (pParam == nullptr) return CPSUICB_ACTION_NONE;
  auto *ctx = reinterpret_cast<SHEET_CONTEXT *>(pParam->UserData);
  // A context that is not valid, or one without change permission, turns every event into no
  // action, so the device mode stays as it was.
  if (!SheetContextValid(ctx) || !ctx->bMayChange) return CPSUICB_ACTION_NONE;
  // Keeps the sheet window in the context for code that runs from the callback.
  ctx->hWnd = pParam->hDlg;
  switch (pParam->Reason) {
    case CPSUICB_REASON_SEL_CHANGED:
    case CPSUICB_REASON_ECB_CHANGED: {
      if (pParam->pCurItem == nullptr) return CPSUICB_ACTION_NONE;
      // Applies only the current item; its dependents follow in UpdateDependents.
      LONG applied = ApplyOptItems(ctx, pParam->pCurItem, 1, pParam);
      int id = static_cast<int>(pParam->pCurItem->UserData);
      bool followed = UpdateDependents(ctx, id, pParam->pOptItem, pParam->cOptItem, pParam);
      return applied || followed ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
    }
    case CPSUICB_REASON_ITEMS_REVERTED: {
      // Only the items the host put back carry the changed flag; every other
      // item shows what the device mode holds already, and several items share
      // a field, so applying them all would rewrite settings nobody touched.
      LONG applied = OPTITEMS_UNCHANGED;
      for (DWORD i = 0; pParam->pOptItem && i < pParam->cOptItem; ++i)
        if (pParam->pOptItem[i].Flags & OPTIF_CHANGED)
          applied |= ApplyOptItems(ctx, &pParam->pOptItem[i], 1, pParam);
      return applied ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
    }
    case CPSUICB_REASON_PUSHBUTTON:
    // Both push reasons go to PushButton, which ignores a null current item.
    case CPSUICB_REASON_EXTPUSH: PushButton(ctx, pParam->pCurItem, pParam->hDlg); return CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_APPLYNOW:
      // A refused question keeps the sheet open without applying.
      if (!PreApplyAccepted(ctx, pParam->hDlg)) return CPSUICB_ACTION_NO_APPLY_EXIT;
      // The device sheet's settings are the printer's default device mode.
      if (!bDocument && !DmWritePrinterDefault(ctx->hPrinter, &ctx->dm)) return CPSUICB_ACTION_NO_APPLY_EXIT;
      // Reports success to the host after both checks pass.
      pParam->Result = CPSUI_OK;
      return CPSUICB_ACTION_ITEMS_APPLIED;
    case CPSUICB_REASON_ABOUT: {
      // The two strings are passed as resource numbers, not as text.
      ABOUT_DESCRIPTION about = {MAKEINTRESOURCEW(UI_STR_ABOUT_APPLICATION), MAKEINTRESOURCEW(UI_STR_ABOUT_MAKER),
                                 OPTITEM_CALLER_VERSION};
      ShowShellAbout(nullptr, pParam->hDlg, &about);
      return CPSUICB_ACTION_NONE;
    }
    default: return CPSUICB_ACTION_NONE;
  }
}

// Each sheet kind gets its own entry point, so Callback knows which sheet it serves.
LONG CALLBACK DocumentCallback(PCPSUICBPARAM pParam) { return Callback(pParam, TRUE); }
LONG CALLBACK DeviceCallback(PCPSUICBPARAM pParam) { return Callback(pParam, FALSE); }

}  // namespace

// Writes the selection of each item with a field row into the device mode. It returns
// OPTITEMS_CHANGED when at least one item had a row, even if the stored value did not change.
LONG ApplyOptItems(SHEET_CONTEXT *pContext, POPTITEM pItems, DWORD cItems, PCPSUICBPARAM pParam) {
  if (!SheetContextValid(pContext) || pItems == nullptr) return OPTITEMS_UNCHANGED;
  CARD_DEVMODE &dm = pContext->dm;
  BYTE *priv = reinterpret_cast<BYTE *>(&dm.dmPrivate);
  BYTE *pub = reinterpret_cast<BYTE *>(&dm.dmPublic);
  // The format items write the track that item 58 of the whole tree shows.
  LONG track = pParam && pParam->pOptItem ? TrackOf(pParam->pOptItem, pParam->cOptItem) : TrackOf(pItems, cItems);
  LONG changed = OPTITEMS_UNCHANGED;
  for (DWORD i = 0; i < cItems; ++i) {
    const OPT_FIELD *f = FieldOf(static_cast<int>(pItems[i].UserData));
    if (f == nullptr) continue;
    LONG sel = pItems[i].Sel;
    changed = OPTITEMS_CHANGED;
    switch (f->kind) {
      case OPT_LONG: {
        // For id 7, selection 0 stores 256.
        LONG v = sel + f->add;
        memcpy(priv + f->offset, &v, sizeof(v));
        break;
      }
      case OPT_SHORT: {
        // The sum is cut to 16 bits; the template ranges keep it within a SHORT.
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
          // Selection 3 sets both masks and 0 clears both; for id 74, selection 2 sets only
          // 0x100000.
          SetBits(&word, static_cast<DWORD>(f->add), (sel & 2) != 0);
        } else {
          // On an inverted row, selection 1 clears the bit.
          SetBits(&word, f->mask, (sel != 0) != Inverted(dm, f));
        }
        memcpy(priv + f->offset, &word, sizeof(word));
        break;
      }
      case OPT_SPECIAL: ApplySpecial(dm, f->id, sel, f->mask, track); break;
    }
  }
  return changed;
}

// Lets the rest of the driver reach the callback with the sheet kind given explicitly.
LONG OptItemCallback(PCPSUICBPARAM pParam, BOOL bDocument) { return Callback(pParam, bDocument); }

// Returns nullptr when the context is not valid, when dwCapsC turns the tree off, when the kind is
// out of range, when a marker is wrong or when any allocation fails. All memory comes from the
// context's heap.
PCOMPROPSHEETUI BuildOptItemSheet(SHEET_CONTEXT *pContext, int iSheetKind) {
  if (!SheetContextValid(pContext) || (pContext->dm.dmPrivate.dwCapsC & CAPSC_NO_ITEM_TREE)) return nullptr;
  if (iSheetKind < SHEET_KIND_DOCUMENT || iSheetKind > SHEET_KIND_DEVICE) return nullptr;
  // Picks the sheet bit that each template's `sheets` must contain.
  const BYTE sheet = iSheetKind == SHEET_KIND_DEVICE ? ON_DEVICE : ON_DOCUMENT;
  HANDLE heap = pContext->hHeap;
  POPTITEM items = nullptr;
  POPTTYPE types = nullptr;
  POPTPARAM params = nullptr;
  DWORD cItems = 0, cParams = 0;
  // Counted first, then filled into the arrays.
  for (int pass = 0; pass < 2; ++pass) {
    DWORD item = 0, param = 0;
    for (const OPT_TEMPLATE &t : kTemplates) {
      if (t.marker != OPTITEM_TEMPLATE_MARKER) return nullptr;
      if (!(t.sheets & sheet)) continue;
      // Copies and Intensity need 2 parameters, Resolution Settings 1, and Orientation its 2
      // choices.
      WORD count = t.type == TVOT_UDARROW ? 2 : t.type == TVOT_PUSHBUTTON ? 1 : t.cChoices;
      if (pass == 1) {
        OPTITEM &it = items[item];
        OPTTYPE &ty = types[item];
        it.cbSize = sizeof(OPTITEM);
        it.Level = t.level;
        // The template id is the key that FindItem and FieldOf use later.
        it.UserData = t.id;
        it.HelpIndex = t.help;
        it.DMPubID = t.dmPubId;
        // The callback flag makes the host call pfnCallBack when the item changes.
        it.Flags = OPTIF_CALLBACK;
        it.pName = HeapText(heap, t.name);
        it.pOptType = &ty;
        ty.cbSize = sizeof(OPTTYPE);
        ty.Type = t.type;
        ty.Count = count;
        // The parameters of all items lie in one array; each item starts at the running total of
        // earlier counts.
        ty.pOptParam = &params[param];
        for (WORD c = 0; c < count; ++c) {
          OPTPARAM &pa = params[param + c];
          pa.cbSize = sizeof(OPTPARAM);
          if (t.type == TVOT_UDARROW) {
            // The unit, then the range.
            pa.pData = HeapText(heap, u"");
            if (c == 1) {
              // The low end keeps its sign through the LONG_PTR cast, so -99 survives.
              pa.IconID = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(t.low));
              pa.lParam = t.high;
            }
          } else if (t.type == TVOT_PUSHBUTTON) {
            pa.pData = HeapText(heap, t.name);
          } else if (t.firstString) {
            WCHAR text[LOCALIZE_TEXT_CCH] = {};
            // Choice c loads own string firstString + c, so Lamination Side loads 1296 to 1300.
            LoadLocalizedString(UiModule(), t.firstString + c, text, LOCALIZE_TEXT_CCH, 0);
            pa.pData = HeapText(heap, text);
          } else {
            pa.pData = HeapText(heap, t.choices[c]);
          }
          // A failed copy stops the build.
          if (pa.pData == nullptr) return nullptr;
        }
        if (it.pName == nullptr) return nullptr;
      }
      // Both passes count the same way, so pass 1's indices stay inside the arrays sized by pass
      // 0.
      ++item;
      param += count;
    }
    if (pass == 0) {
      cItems = item;
      cParams = param;
      items = static_cast<POPTITEM>(HeapAlloc(heap, HEAP_ZERO_MEMORY, cItems * sizeof(OPTITEM)));
      types = static_cast<POPTTYPE>(HeapAlloc(heap, HEAP_ZERO_MEMORY, cItems * sizeof(OPTTYPE)));
      // At least one parameter is allocated, so the size is never zero.
      params = static_cast<POPTPARAM>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (cParams ? cParams : 1) * sizeof(OPTPARAM)));
      if (items == nullptr || types == nullptr || params == nullptr) return nullptr;
    }
  }
  // Each item shows what the device mode holds.
  const CARD_DEVMODE &dm = pContext->dm;
  for (DWORD i = 0; i < cItems; ++i)
    if (const OPT_FIELD *f = FieldOf(static_cast<int>(items[i].UserData))) items[i].Sel = ReadSel(dm, f, 0);
  // Items the ribbon makes meaningless start disabled.
  RibbonEnableRules(dm, items, cItems);

  auto *ui = static_cast<PCOMPROPSHEETUI>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(COMPROPSHEETUI)));
  WCHAR caller[LOCALIZE_TEXT_CCH] = {};
  // The caller name is the same string the About box shows as the application.
  LoadLocalizedString(UiModule(), UI_STR_ABOUT_APPLICATION, caller, LOCALIZE_TEXT_CCH, 0);
  LPWSTR callerName = HeapText(heap, caller);
  if (ui == nullptr || callerName == nullptr) return nullptr;
  ui->cbSize = sizeof(COMPROPSHEETUI);
  // The update permission is granted only when the context may change the device mode.
  ui->Flags = CPSUIF_ABOUT_CALLBACK | (pContext->bMayChange ? CPSUIF_UPDATE_PERMISSION : 0);
  ui->hInstCaller = UiModule();
  ui->pCallerName = callerName;
  ui->UserData = reinterpret_cast<ULONG_PTR>(pContext);
  ui->pHelpFile = pContext->pHelpFile;
  ui->pfnCallBack = iSheetKind == SHEET_KIND_DEVICE ? DeviceCallback : DocumentCallback;
  ui->pOptItem = items;
  // The count fits in a WORD because it is bounded by the template table.
  ui->cOptItem = static_cast<WORD>(cItems);
  // The sheet kind is stored as a number in the page pointer's place.
  ui->pDlgPage = reinterpret_cast<PDLGPAGE>(static_cast<ULONG_PTR>(iSheetKind));
  ui->IconID = SHEET_ICON_ID;
  ui->pOptItemName = pContext->pPrinterName;
  ui->CallerVersion = OPTITEM_CALLER_VERSION;
  ui->OptItemVersion = OPTITEM_ITEM_VERSION;
  return ui;
}
