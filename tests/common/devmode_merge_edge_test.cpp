/*
 * Tests DmMerge on sources that are partial, old or out of range. Each case starts from the
 * printer defaults, changes one part of a source device mode and merges it into a fresh default
 * target. It then checks whether each value was taken or the target's value kept. The cases cover
 * driver versions, the custom card size taken as a pair, print area coordinates, magnetic track
 * words and custom card names. They also cover public ranges, sources with a foreign signature or
 * a short private or public part, and the paper fields.
 */
#include "devmode_fixture.h"
#include "ribbon.h"

class MergeEdgeTest : public CardPrinterTest {
 protected:
  // The default device mode with only its driver version changed, so rules that depend on the
  // version can be tried.
  CARD_DEVMODE Source(WORD version = 0x153) {
    CARD_DEVMODE dm = Defaults();
    dm.dmPublic.dmDriverVersion = version;
    return dm;
  }
  CARD_DEVMODE Merged(const DEVMODEW *source) {
    CARD_DEVMODE target = Defaults();
    EXPECT_TRUE(DmMerge(printer_, &target, source));
    return target;
  }
};

TEST_F(MergeEdgeTest, OlderDriversPrintTheBackWithTheFrontHeats) {
  for (WORD version : {0x150, 0x152, 0x153}) {
    CARD_DEVMODE source = Source(version);
    // Every heat gets a value distinct from the others, so it shows which array a merged value
    // came from.
    for (int i = 0; i < 4; ++i) {
      source.dmPrivate.iResinHeatFront[i] = 10 + i;
      source.dmPrivate.iResinHeatFrontExt[i] = -20 - i;
      source.dmPrivate.iResinHeatBack[i] = 50 + i;
      source.dmPrivate.iResinHeatBackExt[i] = 60 + i;
    }
    CARD_DEVMODE target = Merged(&source.dmPublic);
    for (int i = 0; i < 4; ++i) {
      // Below version 0x153 the back heats are taken from the source's front heats; from 0x153 the
      // back heats are taken as given.
      EXPECT_EQ(target.dmPrivate.iResinHeatBack[i], version >= 0x153 ? 50 + i : 10 + i) << version;
      EXPECT_EQ(target.dmPrivate.iResinHeatBackExt[i], version >= 0x153 ? 60 + i : -20 - i) << version;
    }
  }
}

TEST_F(MergeEdgeTest, CustomSizeIsTakenAsAPair) {
  struct {
    LONG width, length, outWidth, outLength;
  } cases[] = {
      {30000, 76199, 40000, 80000}, {30000, 76200, 30000, 76200}, {62001, 80000, 40000, 80000},
      {25400, 94100, 25400, 94100}, {0, 0, 0, 0},                 {0, 80000, 40000, 80000},
  };
  for (const auto &c : cases) {
    CARD_DEVMODE source = Source();
    source.dmPrivate.iCustomWidth = c.width;
    source.dmPrivate.iCustomLength = c.length;
    CARD_DEVMODE target = Defaults();
    target.dmPrivate.iCustomWidth = 40000;
    target.dmPrivate.iCustomLength = 80000;
    // A length of 76199 or a width of 62001 rejects the whole pair, and so does a lone zero width.
    // 0 × 0 passes as a pair, and a rejected pair keeps both target values, 40000 × 80000.
    ASSERT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
    EXPECT_EQ(target.dmPrivate.iCustomWidth, c.outWidth) << c.width << "/" << c.length;
    EXPECT_EQ(target.dmPrivate.iCustomLength, c.outLength) << c.width << "/" << c.length;
  }
}

TEST_F(MergeEdgeTest, AreaCoordinatesAreTestedOneByOne) {
  CARD_DEVMODE source = Source();
  source.dmPrivate.PrintAreaFront.rc[0] = {-1, 0, 825, 1200};
  source.dmPrivate.KAreaBack.rc[4] = {826, 1201, 10, 20};
  CARD_DEVMODE target = Defaults();
  target.dmPrivate.PrintAreaFront.rc[0] = {5, 6, 7, 8};
  target.dmPrivate.KAreaBack.rc[4] = {1, 2, 3, 4};
  ASSERT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
  // Each coordinate is judged alone. In rc[0], -1 keeps the target's 5 while 0, 825 and 1200 are
  // taken; in rc[4], 826 and 1201 are rejected while 10 and 20 are taken.
  const RECT &a = target.dmPrivate.PrintAreaFront.rc[0];
  EXPECT_EQ(a.left, 5);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(a.right, 825);
  EXPECT_EQ(a.bottom, 1200);
  const RECT &b = target.dmPrivate.KAreaBack.rc[4];
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.top, 2);
  EXPECT_EQ(b.right, 10);
  EXPECT_EQ(b.bottom, 20);
}

TEST_F(MergeEdgeTest, MagneticTrackWordsNeedEveryGroupValid) {
  struct {
    DWORD word;
    bool taken;
  } cases[] = {
      {0x02420208, true},  {0x02420203, false}, {0x02420284, true},  {0x12420204 | 0x20000000, true},
      {0x02420004, false}, {0x02420304, false}, {0x02480204, true},  {0x02430204, false},
      {0x02020204, false}, {0x00420204, false}, {0x07420204, false}, {0x04110101, true},
  };
  for (const auto &c : cases) {
    CARD_DEVMODE source = Source();
    source.dmPrivate.dwMagTrack[1] = c.word;
    CARD_DEVMODE target = Merged(&source.dmPublic);
    // A rejected word leaves the target's default, 0x04410201.
    EXPECT_EQ(target.dmPrivate.dwMagTrack[1], c.taken ? c.word : 0x04410201u) << std::hex << c.word;
  }
}

TEST_F(MergeEdgeTest, CustomCardNamesMustBeTerminatedAndNotEmpty) {
  auto merge = [&](const std::u16string &name, bool second) {
    CARD_DEVMODE source = Source();
    WCHAR *slot = second ? source.dmPrivate.szCustomCardType2 : source.dmPrivate.szCustomCardType1;
    // The slot is 64 WCHARs, 128 bytes; names longer than 64 characters are cut to 64 with no
    // terminator.
    memset(slot, 0, 128);
    memcpy(slot, name.data(), std::min<size_t>(name.size(), 64) * 2);
    CARD_DEVMODE target = Defaults();
    // 36 bytes copies the 18 characters without a terminator, so a kept name reads back as
    // "Previous long name".
    memcpy(target.dmPrivate.szCustomCardType1, u"Previous long name", 36);
    memcpy(target.dmPrivate.szCustomCardType2, u"Previous long name", 36);
    EXPECT_TRUE(DmMerge(printer_, &target, &source.dmPublic));
    const WCHAR *out = second ? target.dmPrivate.szCustomCardType2 : target.dmPrivate.szCustomCardType1;
    return std::vector<WCHAR>(out, out + 64);
  };
  for (bool second : {false, true}) {
    std::vector<WCHAR> gold = merge(u"Gold", second);
    EXPECT_EQ(std::u16string(gold.data()), u"Gold");
    // Everything past "Gold" is zero, so the tail of the previous name is cleared.
    EXPECT_TRUE(std::all_of(gold.begin() + 4, gold.end(), [](WCHAR c) { return c == 0; }));
    EXPECT_EQ(std::u16string(merge(std::u16string(63, u'a'), second).data()), std::u16string(63, u'a'));
    // 64 characters leave no terminator in the slot, so the name is rejected; an empty name is
    // rejected as well.
    EXPECT_EQ(std::u16string(merge(std::u16string(64, u'a'), second).data(), 18), u"Previous long name");
    EXPECT_EQ(std::u16string(merge(u"", second).data()), u"Previous long name");
  }
  // Text after the first terminator is not copied.
  CARD_DEVMODE source = Source();
  memset(source.dmPrivate.szCustomCardType1, 0, 128);
  memcpy(source.dmPrivate.szCustomCardType1, u"ab\0cd", 10);
  CARD_DEVMODE target = Merged(&source.dmPublic);
  // Index 3 would hold 'c' if the slot were copied whole.
  EXPECT_EQ(target.dmPrivate.szCustomCardType1[3], 0);
}

TEST_F(MergeEdgeTest, PublicValuesOutOfRangeKeepTheTarget) {
  // 0 and -5 are below 1, and 10001 is above the 10000 copies that DC_COPIES reports; default
  // source 7 is rejected too.
  for (short copies : {0, 10001, -5}) {
    CARD_DEVMODE source = Source();
    source.dmPublic.dmCopies = copies;
    source.dmPublic.dmDefaultSource = 7;
    CARD_DEVMODE target = Merged(&source.dmPublic);
    EXPECT_EQ(target.dmPublic.dmCopies, 1);
    EXPECT_EQ(target.dmPublic.dmDefaultSource, 256);
  }
}

TEST_F(MergeEdgeTest, ThirtyTwoBitOrForeignSourcesGiveOnlyTheirPublicPart) {
  // A 32-bit device mode: 1124 private bytes, the signature where it belongs.
  std::vector<BYTE> small(220 + 1124, 0);
  CARD_DEVMODE full = Source();
  full.dmPublic.dmCopies = 5;
  full.dmPrivate.iRibbonType = RIBBON_YMCKK;
  memcpy(small.data(), &full, small.size());
  PutAt<WORD>(small.data(), 70, 1124);
  CARD_DEVMODE target = Merged(reinterpret_cast<DEVMODEW *>(small.data()));
  EXPECT_EQ(target.dmPublic.dmCopies, 5);
  // The public copy count is taken, but the private ribbon type stays at the default RIBBON_YMCKI.
  EXPECT_EQ(target.dmPrivate.iRibbonType, RIBBON_YMCKI);

  CARD_DEVMODE foreign = full;
  // With a different signature the private part is ignored, and only the public values come
  // through.
  foreign.dmPrivate.dwSignature = 0x41424344;
  target = Merged(&foreign.dmPublic);
  EXPECT_EQ(target.dmPublic.dmCopies, 5);
  EXPECT_EQ(target.dmPrivate.iRibbonType, RIBBON_YMCKI);

  CARD_DEVMODE ancient = full;
  // A driver version of 0xFF also keeps the private part out.
  ancient.dmPublic.dmDriverVersion = 0xFF;
  target = Merged(&ancient.dmPublic);
  EXPECT_EQ(target.dmPrivate.iRibbonType, RIBBON_YMCKI);

  target = Merged(&full.dmPublic);
  // The full, current source is the control case: its ribbon type does come through.
  EXPECT_EQ(target.dmPrivate.iRibbonType, RIBBON_YMCKK);
}

TEST_F(MergeEdgeTest, ShortPublicPartsAreReadWithinTheirSize) {
  CARD_DEVMODE full = Source();
  full.dmPublic.dmCopies = 4;
  full.dmPublic.dmICMIntent = 2;
  full.dmPublic.dmFields |= DM_FORMNAME;
  memcpy(full.dmPublic.dmFormName, u"Custom", 12);
  // Exactly as long as it says, so any read past it is caught by the sanitizer build.
  for (WORD size : {148, 100, 76, 75, 40}) {
    SCOPED_TRACE(size);
    // At least 72 bytes, so the size and extra fields at offsets 68 and 70 can be written.
    std::vector<BYTE> bytes(size < 72 ? 72 : size);
    memcpy(bytes.data(), &full, bytes.size());
    PutAt<WORD>(bytes.data(), 68, size);
    // dmDriverExtra 0: no private part follows.
    PutAt<WORD>(bytes.data(), 70, 0);
    CARD_DEVMODE target = Merged(reinterpret_cast<DEVMODEW *>(bytes.data()));
    // Copies sit at offset 86, so they are read only when dmSize reaches 88. The ICM intent at 192
    // and the form name at 102 to 165 never lie wholly within any size tried, so the defaults
    // stay.
    EXPECT_EQ(target.dmPublic.dmCopies, size >= 88 ? 4 : 1);
    EXPECT_EQ(target.dmPublic.dmICMIntent, 3u);
    EXPECT_EQ(Name32(target.dmPublic.dmFormName), u"CR-80");
  }
}

TEST_F(MergeEdgeTest, PrivatePartAtAnOddPublicSize) {
  CARD_DEVMODE full = Source();
  full.dmPrivate.iRibbonType = RIBBON_YMC;
  // The private part starts right after dmSize bytes, here 221, so it is unaligned.
  std::vector<BYTE> bytes(221 + 1136, 0);
  memcpy(bytes.data(), &full.dmPublic, 220);
  memcpy(bytes.data() + 221, &full.dmPrivate, 1136);
  // dmDriverExtra keeps the 1136 copied with the public part.
  PutAt<WORD>(bytes.data(), 68, 221);
  CARD_DEVMODE target = Merged(reinterpret_cast<DEVMODEW *>(bytes.data()));
  EXPECT_EQ(target.dmPrivate.iRibbonType, RIBBON_YMC);
}

TEST_F(MergeEdgeTest, PaperRequestCases) {
  constexpr DWORD kSize = DM_PAPERLENGTH | DM_PAPERWIDTH;
  struct {
    const char *label;
    DWORD fields;
    short width, length, paper;
    const char16_t *name;
    short outPaper;
    const char16_t *outName;
    short outWidth, outLength;
  } cases[] = {
      {"none", 0, 570, 880, 258, u"Custom", 257, u"CR-80", 560, 877},
      {"size only", kSize, 570, 880, 0, nullptr, 258, u"Custom", 570, 880},
      {"number only", DM_PAPERSIZE, 0, 0, 258, nullptr, 258, u"Custom", 620, 941},
      {"name only", DM_FORMNAME, 0, 0, 0, u"Custom", 258, u"Custom", 620, 941},
      {"size and number", kSize | DM_PAPERSIZE, 561, 876, 258, nullptr, 257, u"CR-80", 561, 876},
      {"number zero and name", DM_PAPERSIZE | DM_FORMNAME, 0, 0, 0, u"Custom", 258, u"Custom", 620, 941},
      {"size not positive", kSize, -570, 880, 0, nullptr, 257, u"CR-80", 560, 877},
  };
  // In the table, a positive size alone makes the paper Custom (258) at that size, and a number or
  // name alone gives Custom at 620 × 941. A size with number 258 keeps CR-80 (257) but takes the
  // size, and a negative width leaves the defaults.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    CARD_DEVMODE source = Source();
    // Clears the three paper bits from the source's mask and sets only those of the case.
    source.dmPublic.dmFields = (source.dmPublic.dmFields & ~(kSize | DM_PAPERSIZE | DM_FORMNAME)) | c.fields;
    source.dmPublic.dmPaperWidth = c.width;
    source.dmPublic.dmPaperLength = c.length;
    source.dmPublic.dmPaperSize = c.paper;
    // Clears all 32 characters of the form name, so only the case's name is present.
    memset(source.dmPublic.dmFormName, 0, 64);
    if (c.name) memcpy(source.dmPublic.dmFormName, c.name, std::char_traits<char16_t>::length(c.name) * 2);
    CARD_DEVMODE target = Merged(&source.dmPublic);
    EXPECT_EQ(target.dmPublic.dmPaperSize, c.outPaper);
    EXPECT_EQ(Name32(target.dmPublic.dmFormName), c.outName);
    EXPECT_EQ(target.dmPublic.dmPaperWidth, c.outWidth);
    EXPECT_EQ(target.dmPublic.dmPaperLength, c.outLength);
    // In every case the width and length bits are cleared from the merged mask.
    EXPECT_EQ(target.dmPublic.dmFields & kSize, 0u);
  }
}

TEST_F(MergeEdgeTest, NullPointersFail) {
  CARD_DEVMODE dm = Defaults();
  EXPECT_FALSE(DmMerge(printer_, nullptr, &dm.dmPublic));
  EXPECT_FALSE(DmMerge(printer_, &dm, nullptr));
  // DmMergePaper also fails on a null target or a null source.
  EXPECT_FALSE(DmMergePaper(nullptr, &dm.dmPublic));
  EXPECT_FALSE(DmMergePaper(&dm, nullptr));
}
