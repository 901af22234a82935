// The merge, generated from one table of the private fields: each field is
// offered in range, one below, one above, and from a driver one step too old.
#include "devmode_fixture.h"
#include "ribbon.h"

namespace {

// I16 and U16 are two-byte fields, read back signed or unsigned. I32 and ANY32 are four bytes.
// ANY32 marks a field that is taken whole with no range, so its lo and hi are never read.
enum WIDTH { I16, U16, I32, ANY32 };

// One row of the table: count elements of the given width start at offset, each must be taken when
// inside lo..hi inclusive, and only from a source whose dmDriverVersion is at least version.
struct FIELD {
  const char *name;
  size_t offset;  // in the private part
  WIDTH width;
  int count;
  LONG lo, hi;
  WORD version;
};

// An element e lies at offset + e * width, so a multi-element row covers the following bytes. For
// example, iResinHeatFront holds four I32 at 256..271, which is why iMagDataSize starts at 272.
const FIELD kFields[] = {
    {"dwOptions", 8, ANY32, 1, 0, 0, 0x100},
    {"iForm", 12, I32, 1, 0, 1, 0x100},
    {"iRibbonType", 152, I32, 1, 0, 6, 0x100},
    {"iResolution", 156, I32, 1, 0, 0, 0x100},
    {"sIntensity", 160, I16, 1, -99, 99, 0x100},
    {"iLamSide", 164, I32, 1, 0, 4, 0x100},
    {"iLamTypeFront", 168, I32, 1, 0, 6, 0x100},
    {"wLamSpeedFront", 172, U16, 1, 8, 54, 0x100},
    {"wLamSpeedBack", 174, U16, 1, 8, 54, 0x100},
    {"wLamTempFront", 176, U16, 1, 500, 1700, 0x100},
    {"wLamTempBack", 178, U16, 1, 500, 1700, 0x100},
    {"iColorMatching", 192, I32, 1, 0, 1, 0x100},
    {"sColorReserved", 196, I16, 12, -256, 256, 0x100},
    {"sContrast..sColorReserved2", 220, I16, 6, -100, 100, 0x100},
    {"iResinDither", 232, I32, 1, 0, 1, 0x100},
    {"iImageOffsetV", 236, I32, 1, -100, 100, 0x110},
    {"iImageOffsetH", 240, I32, 1, -100, 100, 0x110},
    {"dwReserved244", 244, I32, 1, 0, 0, 0x110},
    {"dwDeviceOptions", 252, ANY32, 1, 0, 0, 0x120},
    {"iResinHeatFront", 256, I32, 4, -99, 99, 0x120},
    {"iMagDataSize", 272, I32, 1, 0, 3, 0x120},
    {"iLegacyOption", 276, I32, 6, 0, 0, 0x120},
    {"wLamSpeedAlt", 300, U16, 1, 8, 54, 0x120},
    {"wLamTempAlt", 302, U16, 1, 500, 1700, 0x120},
    {"dwReserved304", 304, I32, 3, 0, 0, 0x120},
    {"dwAreaFlags", 320, ANY32, 1, 0, 0, 0x120},
    {"iMagCoercivity", 332, I32, 1, 1, 5, 0x140},
    {"iLamOffsetV", 336, I32, 1, -100, 100, 0x140},
    {"iLamOffsetH", 340, I32, 1, -100, 100, 0x140},
    {"iTransferDwell", 344, I32, 3, 10, 30, 0x140},
    {"iTransferTemp", 356, I32, 3, 150, 190, 0x140},
    {"iCustomTransfer", 368, I32, 3, 0, 105, 0x140},
    {"iCardThickness", 700, I32, 1, 0, 3, 0x140},
    {"iCardType", 704, I32, 1, 0, 7, 0x140},
    {"iResinHeatFrontExt", 708, I32, 4, -99, 99, 0x140},
    {"iSurface", 980, I32, 1, 0, 1, 0x150},
    {"dwPrintOptions", 988, ANY32, 1, 0, 0, 0x150},
    {"iFilmType", 992, I32, 1, 0, 1, 0x150},
    {"iResinHeatBack", 996, I32, 4, -99, 99, 0x153},
    {"iResinHeatBackExt", 1012, I32, 4, -99, 99, 0x153},
    {"iColorMode", 1028, I32, 1, 0, 1, 0x150},
    {"iOverlayHeat", 1032, I32, 1, -99, 99, 0x153},
    {"sSharpness", 1036, I16, 1, -256, 256, 0x153},
    {"sMagDensity", 1038, I16, 3, 75, 210, 0x100},
    {"iLamTypeBack", 1048, I32, 1, 0, 6, 0x153},
    {"wLamSpeedAlt2", 1052, U16, 1, 8, 54, 0x150},
    {"wLamTempAlt2", 1054, U16, 1, 500, 1700, 0x150},
    {"iMagTrackFormat", 1060, I32, 3, 0, 3, 0x120},
};

// Fields that no source ever changes: capability words, cache, reserved, defaults block.
const struct {
  // Byte offset and length of a block within dmPrivate.
  size_t offset, bytes;
} kNeverTaken[] = {{4, 4},   {16, 136},  {162, 2},   {248, 4},   {316, 4},
                   {984, 4}, {1044, 4}, {1056, 4}, {1072, 40}, {1112, 24}};

// Two bytes for the 16-bit widths, four for both 32-bit widths.
size_t WidthOf(WIDTH w) { return (w == I16 || w == U16) ? 2 : 4; }

// Truncates value to the field's width and writes it at the element's offset. For example,
// sColorReserved element 3 lands at 196 + 3 * 2 = 202.
void Put(BYTE *priv, const FIELD &f, int element, LONG value) {
  size_t at = f.offset + element * WidthOf(f.width);
  if (WidthOf(f.width) == 2)
    PutAt<WORD>(priv, at, static_cast<WORD>(value));
  else
    PutAt<DWORD>(priv, at, static_cast<DWORD>(value));
}

// Reads the element back so it compares with the table's LONG bounds: I16 sign-extends, so a
// stored -99 returns -99, U16 zero-extends, and 32-bit fields are reinterpreted as LONG.
LONG Get(const BYTE *priv, const FIELD &f, int element) {
  size_t at = f.offset + element * WidthOf(f.width);
  switch (f.width) {
    case I16: return GetAt<SHORT>(priv, at);
    case U16: return GetAt<WORD>(priv, at);
    default: return static_cast<LONG>(GetAt<DWORD>(priv, at));
  }
}

}  // namespace

// Each merge starts from fresh default device modes, so a case never sees what an earlier case
// changed.
class MergeTest : public CardPrinterTest {
 protected:
  // A target whose paper requests are off, so the form resolution leaves iForm alone.
  CARD_DEVMODE Target() {
    CARD_DEVMODE dm = Defaults();
    // The other dmFields bits stay as the defaults set them.
    dm.dmPublic.dmFields &= ~(DM_PAPERSIZE | DM_FORMNAME);
    return dm;
  }
  // Merges a source with one field element set, and answers the target's value.
  LONG MergeOne(const FIELD &f, int element, LONG value, WORD version, LONG *before) {
    // Apart from the version and the one element written below, the source equals the defaults, so
    // any change in the target comes from that element.
    CARD_DEVMODE source = Defaults();
    source.dmPublic.dmDriverVersion = version;
    Put(reinterpret_cast<BYTE *>(&source.dmPrivate), f, element, value);
    CARD_DEVMODE target = Target();
    *before = Get(reinterpret_cast<const BYTE *>(&target.dmPrivate), f, element);
    // The target is rebuilt on every call, so before always holds the same default value for the
    // element.
    EXPECT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
    return Get(reinterpret_cast<const BYTE *>(&target.dmPrivate), f, element);
  }
};

// For every element of every row, the test offers both bounds, one below, one above, and the
// version just under the row's, then the current version.
TEST_F(MergeTest, EveryPrivateFieldTakesOnlyItsRangeFromItsVersion) {
  for (const FIELD &f : kFields) {
    for (int e = 0; e < f.count; ++e) {
      SCOPED_TRACE(std::string(f.name) + "[" + std::to_string(e) + "]");
      LONG before = 0;
      // A field with no range must pass any pattern and zero unchanged at its version, yet take
      // nothing from one version lower.
      if (f.width == ANY32) {
        EXPECT_EQ(MergeOne(f, e, static_cast<LONG>(0xA5A5F00F), f.version, &before), static_cast<LONG>(0xA5A5F00F));
        EXPECT_EQ(MergeOne(f, e, 0, f.version, &before), 0);
        EXPECT_EQ(MergeOne(f, e, static_cast<LONG>(0xA5A5F00F), f.version - 1, &before), before);
        continue;
      }
      // Both bounds are taken as given. For sIntensity, -99 and 99 are taken, while the -100 and
      // 100 below must leave the default.
      EXPECT_EQ(MergeOne(f, e, f.lo, f.version, &before), f.lo);
      EXPECT_EQ(MergeOne(f, e, f.hi, f.version, &before), f.hi);
      EXPECT_EQ(MergeOne(f, e, f.lo - 1, f.version, &before), before) << "one below";
      EXPECT_EQ(MergeOne(f, e, f.hi + 1, f.version, &before), before) << "one above";
      // Picks the bound that differs from the default so that a refused merge can be told apart
      // from an accepted one. If the default equals hi, lo is offered.
      LONG other = before == f.hi ? f.lo : f.hi;
      // One below the row's version, for example 0x13F for the fields first expected at 0x140.
      EXPECT_EQ(MergeOne(f, e, other, f.version - 1, &before), before) << "version too low";
      // 0x153 is the highest version in the table, so every field must be taken from it.
      EXPECT_EQ(MergeOne(f, e, other, 0x153, &before), other) << "current version";
    }
  }
}

TEST_F(MergeTest, CapabilitiesCacheAndReservedAreNeverTaken) {
  CARD_DEVMODE source = Defaults();
  // Fills each block of the source with 0x5A so that any byte that crosses over shows.
  for (const auto &n : kNeverTaken) memset(reinterpret_cast<BYTE *>(&source.dmPrivate) + n.offset, 0x5A, n.bytes);
  CARD_DEVMODE target = Target();
  // A copy taken before the merge, which the blocks must still match afterwards.
  CARD_DEVMODE expected = target;
  ASSERT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
  for (const auto &n : kNeverTaken) {
    if (n.offset == 16) continue;  // the cache is rebuilt, from the printer's forms
    EXPECT_EQ(memcmp(reinterpret_cast<BYTE *>(&target.dmPrivate) + n.offset,
                     reinterpret_cast<BYTE *>(&expected.dmPrivate) + n.offset, n.bytes),
              0)
        << "private offset " << n.offset;
  }
  // The cache block is checked through its name instead. With the paper bits off in the target, it
  // must name CR-80.
  EXPECT_EQ(Name32(target.dmPrivate.FormCache.wszName), u"CR-80");
}

TEST_F(MergeTest, PublicFieldsTakeTheirRangesWhenBothCarryTheBit) {
  // offset counts bytes from the start of the whole CARD_DEVMODE, and dword selects a four-byte
  // rather than a two-byte value.
  struct {
    const char *name;
    size_t offset;
    bool dword;
    DWORD bit;
    LONG lo, hi;
  } fields[] = {
      {"dmOrientation", 76, false, DM_ORIENTATION, 1, 2}, {"dmCopies", 86, false, DM_COPIES, 1, 10000},
      {"dmDefaultSource", 88, false, DM_DEFAULTSOURCE, 256, 256}, {"dmColor", 92, false, DM_COLOR, 1, 2},
      {"dmDuplex", 94, false, DM_DUPLEX, 1, 3}, {"dmICMIntent", 192, true, DM_ICMINTENT, 1, 4},
  };
  for (const auto &f : fields) {
    SCOPED_TRACE(f.name);
    // Writes value into a default source, optionally drops the field's dmFields bit, merges it
    // into a default target and returns what the target holds.
    auto merge = [&](LONG value, bool withBit) {
      CARD_DEVMODE source = Defaults();
      if (f.dword)
        PutAt<DWORD>(&source, f.offset, static_cast<DWORD>(value));
      else
        PutAt<short>(&source, f.offset, static_cast<short>(value));
      if (!withBit) source.dmPublic.dmFields &= ~f.bit;
      CARD_DEVMODE target = Defaults();
      EXPECT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
      return f.dword ? static_cast<LONG>(GetAt<DWORD>(&target, f.offset)) : GetAt<short>(&target, f.offset);
    };
    CARD_DEVMODE defaults = Defaults();
    // The default value, which every refused case must leave in place.
    LONG before = f.dword ? static_cast<LONG>(GetAt<DWORD>(&defaults, f.offset)) : GetAt<short>(&defaults, f.offset);
    EXPECT_EQ(merge(f.lo, true), f.lo);
    EXPECT_EQ(merge(f.hi, true), f.hi);
    EXPECT_EQ(merge(f.lo - 1, true), before);
    EXPECT_EQ(merge(f.hi + 1, true), before);
    // When lo equals hi, as for dmDefaultSource, the only in-range value may be the default
    // itself, so a missing bit could not be seen.
    if (f.lo != f.hi) {
      EXPECT_EQ(merge(before == f.hi ? f.lo : f.hi, false), before) << "bit missing";
    }
  }
}

TEST_F(MergeTest, ScaleCollateAndDeviceFieldsNeverReachTheResult) {
  CARD_DEVMODE source = Defaults();
  // Both bits are set so that the fields are offered explicitly, yet the target must keep its own
  // values.
  source.dmPublic.dmFields |= DM_SCALE | DM_COLLATE;
  source.dmPublic.dmScale = 50;
  source.dmPublic.dmCollate = 1;
  source.dmPublic.dmPrintQuality = 600;
  source.dmPublic.dmTTOption = 2;
  source.dmPublic.dmICMMethod = 4;
  // 10 bytes are five UTF-16 units with no terminator, written over the default name.
  memcpy(source.dmPublic.dmDeviceName, u"Other", 10);
  source.dmPublic.dmSpecVersion = 0x300;
  // The target carries its own device name, which must survive the merge.
  CARD_DEVMODE target = Defaults(u"Mine");
  ASSERT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
  EXPECT_EQ(target.dmPublic.dmScale, 100);
  EXPECT_EQ(target.dmPublic.dmCollate, 0);
  EXPECT_EQ(target.dmPublic.dmPrintQuality, 300);
  EXPECT_EQ(target.dmPublic.dmTTOption, 1);
  EXPECT_EQ(target.dmPublic.dmICMMethod, 3u);
  EXPECT_EQ(target.dmPublic.dmSpecVersion, 0x401);
  EXPECT_EQ(Name32(target.dmPublic.dmDeviceName), u"Mine");
  // The whole dmFields word is compared, so any bit the merge adds or drops fails the test.
  EXPECT_EQ(target.dmPublic.dmFields, 0x05817F03u);
}
