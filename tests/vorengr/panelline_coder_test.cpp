// Panel line coder, equal-line merging and the panel stores.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "panelline.h"
#include "ribbon.h"
#include "store.h"

namespace {

// Builds a record holding an uncoded line: the lead byte is PANEL_LINE_RAW, the given dots start
// at PANEL_LINE_DOT_OFFSET, and every other byte is zero, including dots past the end of a short
// vector.
std::vector<BYTE> RawLine(const std::vector<BYTE> &dots) {
  std::vector<BYTE> rec(PANEL_LINE_RECORD_SIZE, 0);
  rec[0] = PANEL_LINE_RAW;
  memcpy(rec.data() + PANEL_LINE_DOT_OFFSET, dots.data(), dots.size());
  return rec;
}

std::vector<BYTE> Dots(BYTE v) { return std::vector<BYTE>(PANEL_LINE_DOTS, v); }

// answer is what CodePanelLine returns. coded is compared only with the first coded.size() bytes
// of the record, so bytes after the code are not checked.
struct CoderCase {
  const char *name;
  std::vector<BYTE> dots;
  BOOL marking;
  DWORD answer;
  std::vector<BYTE> coded;  // record bytes from 0
};

std::vector<BYTE> Repeat(std::vector<BYTE> unit, int n) {
  std::vector<BYTE> out;
  for (int i = 0; i < n; i++) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One full literal group: header 0xFF, which is 127 plus the 128 bytes that follow. The bytes
// alternate between 1 and 2, so no run of three can form.
std::vector<BYTE> Literal128() {
  std::vector<BYTE> g{0xFF};
  for (int i = 0; i < 128; i++) g.push_back(static_cast<BYTE>(1 + (i & 1)));
  return g;
}

// A run is written as its count minus one, then the value, so 0x7F is a run of 128. A literal
// group is written as 127 plus its count, then the bytes. The answer is the record length counted
// from byte 0, or a special value for blank and low-energy lines.
TEST(PanelLineCoder, Table) {
  std::vector<BYTE> mixed{0, 1, 2};
  mixed.resize(PANEL_LINE_DOTS, 3);
  std::vector<BYTE> alternating;
  for (int i = 0; i < PANEL_LINE_DOTS; i++) alternating.push_back(static_cast<BYTE>(1 + (i & 1)));
  std::vector<BYTE> run130(130, 200);
  run130.resize(PANEL_LINE_DOTS, 0);

  // For mixed, the dots 0, 1 and 2 form a three-byte literal group (0x82). The 765 threes that
  // follow become five runs of 128 and one of 125 (0x7C). That gives 2 + 4 + 10 + 2 = 18 bytes.
  const CoderCase cases[] = {
      {"equal non-zero", Dots(9), FALSE, 14, Cat({{0xA2, 0x00}, Repeat({0x7F, 9}, 6)})},
      {"literal then runs", mixed, FALSE, 18,
       Cat({{0xA2, 0x00, 0x82, 0, 1, 2}, Repeat({0x7F, 3}, 5), {0x7C, 3}})},
      {"blank", Dots(0), FALSE, PANEL_LINE_BLANK_ANSWER, Cat({{0xA2, 0x00}, Repeat({0x7F, 0}, 6)})},
      {"blank with marking", Dots(0), TRUE, PANEL_LINE_BLANK_ANSWER, Cat({{0xA2, 0x00}, Repeat({0x7F, 0}, 6)})},
      {"all literals", alternating, FALSE, 776, Cat({{0xA2, 0x00}, Repeat(Literal128(), 6)})},
      // 130 equal dots: one full run, then the two left over open a literal group.
      {"run remainder of two", run130, FALSE, 17,
       Cat({{0xA2, 0x00, 0x7F, 200, 0x81, 200, 200}, Repeat({0x7F, 0}, 4), {0x7D, 0}})},
      {"low energy", Dots(99), TRUE, 14 + PANEL_LINE_LOW_ENERGY, Cat({{0xA2, 0x00}, Repeat({0x7F, 99}, 6)})},
      {"low energy needs marking", Dots(99), FALSE, 14, Cat({{0xA2, 0x00}, Repeat({0x7F, 99}, 6)})},
  };
  // Each case codes a fresh raw record, so no state carries over from one case to the next.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> rec = RawLine(c.dots);
    EXPECT_EQ(CodePanelLine(rec.data(), c.marking), c.answer);
    ASSERT_LE(c.coded.size(), rec.size());
    EXPECT_EQ(std::vector<BYTE>(rec.begin(), rec.begin() + c.coded.size()), c.coded);
  }
}

// The expected answer is the plain length, 18 bytes, even with marking on. The single dot of 100
// keeps the line out of the low-energy answer that an all-99 line gets in the table.
TEST(PanelLineCoder, SingleDifferentDotInsideRuns) {
  // 400 dots of 99, one of 100, 367 of 99: runs 128, 128, 128, 16; a literal; runs 128, 128, 111.
  std::vector<BYTE> dots = Dots(99);
  dots[400] = 100;
  std::vector<BYTE> rec = RawLine(dots);
  DWORD answer = CodePanelLine(rec.data(), TRUE);
  std::vector<BYTE> expect = Cat({{0xA2, 0x00}, Repeat({0x7F, 99}, 3), {0x0F, 99, 0x80, 100},
                                  Repeat({0x7F, 99}, 2), {0x6E, 99}});
  EXPECT_EQ(answer, expect.size());
  EXPECT_EQ(std::vector<BYTE>(rec.begin(), rec.begin() + expect.size()), expect);
}

// A device-free fixture: two positions, one store each.
class PanelLinesTest : public ::testing::Test {
 protected:
  // The 0xEE fill shows that PanelLinesInit writes every record itself, since BuffersStartBlank
  // finds a blank coded line in all four. Four records give two slots.
  void SetUp() override {
    records.assign(4 * PANEL_LINE_RECORD_SIZE, 0xEE);
    ASSERT_TRUE(PanelLinesInit(&lines, records.data(), 4, PANEL_LINE_RECORD_SIZE));
    ASSERT_EQ(lines.cSlots, 2u);
    descriptors.assign(2 * STORE_DESCRIPTOR_SPACE, 0);
    for (DWORD i = 0; i < 2; i++) {
      DWORD needed = 0;
      ASSERT_TRUE(StoreInit(Store(i), STORE_DESCRIPTOR_SPACE, &needed, nullptr, 0));
    }
    // Two stores, one per position. Every StorePanelLines and FlushPanelLines call below starts at
    // store 0.
    set = {2, STORE_DESCRIPTOR_SPACE, descriptors.data()};
  }
  void TearDown() override {
    for (DWORD i = 0; i < 2; i++) StoreDestroy(Store(i));
  }
  STORE_DESCRIPTOR *Store(DWORD i) {
    return reinterpret_cast<STORE_DESCRIPTOR *>(descriptors.data() + i * STORE_DESCRIPTOR_SPACE);
  }
  // One page line: position pos gets dots, the rest nothing.
  void Line(DWORD pos, const std::vector<BYTE> &dots, DWORD marking = 0) {
    // Setting cbLine marks the position as holding a new raw line. The line is then coded with the
    // given marking bits and stored at base 0, as one page line would be.
    PANEL_LINE_SLOT &slot = lines.aSlot[pos];
    std::vector<BYTE> rec = RawLine(dots);
    memcpy(slot.pbLine, rec.data(), rec.size());
    slot.cbLine = PANEL_LINE_RAW_LENGTH;
    ASSERT_TRUE(CodePanelLines(&lines, marking));
    ASSERT_TRUE(StorePanelLines(&lines, &set, 0));
  }
  // Rewinds the store, then joins chunks until a read fails or returns zero bytes.
  std::vector<BYTE> Contents(DWORD i) {
    std::vector<BYTE> out;
    StoreRewind(Store(i));
    const BYTE *pb = nullptr;
    DWORD cb = 0;
    while (StoreReadChunk(Store(i), &pb, &cb) && cb) out.insert(out.end(), pb, pb + cb);
    return out;
  }
  // Lead byte and line count byte of each stored record of a given record size.
  static std::vector<int> Counts(const std::vector<BYTE> &data, size_t cbRecord) {
    // Byte 1 of each record holds the number of lines it stands for minus one, so 255 means 256
    // lines and 0 means one line.
    std::vector<int> out;
    for (size_t i = 0; i + cbRecord <= data.size(); i += cbRecord) {
      EXPECT_EQ(data[i], PANEL_LINE_RLE);
      out.push_back(data[i + 1]);
    }
    EXPECT_EQ(data.size() % cbRecord, 0u);
    return out;
  }

  std::vector<BYTE> records;
  std::vector<BYTE> descriptors;
  PANEL_LINES lines{};
  PANEL_STORE_SET set{};
};

TEST_F(PanelLinesTest, BuffersStartBlank) {
  for (int r = 0; r < 4; r++) {
    const BYTE *p = records.data() + r * PANEL_LINE_RECORD_SIZE;
    EXPECT_EQ(p[0], 0xA2);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0x7F);
    EXPECT_EQ(p[13], 0);
  }
}

TEST_F(PanelLinesTest, ThreeHundredEqualLinesMakeTwoRecords) {
  for (int i = 0; i < 256; i++) Line(0, Dots(7));
  EXPECT_EQ(StoreLength(Store(0)), 0u) << "the record stays open up to 256 lines";
  for (int i = 256; i < 300; i++) Line(0, Dots(7));
  EXPECT_EQ(StoreLength(Store(0)), 14u);
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 300));
  EXPECT_EQ(Counts(Contents(0), 14), (std::vector<int>{255, 43}));
}

// Blank lines are counted as a run and split when stored. Since 600 = 256 + 256 + 88, the counts
// are 255, 255 and 87, followed by the inked line in a record of its own.
TEST_F(PanelLinesTest, BlankRunIsWrittenInRecordsOf256) {
  for (int i = 0; i < 600; i++) Line(0, Dots(0));
  Line(0, Dots(7));
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 601));
  std::vector<BYTE> data = Contents(0);
  EXPECT_EQ(Counts(data, 14), (std::vector<int>{255, 255, 87, 0}));
  // Offset 31 is 28 + 3, the value byte of the third record's first run.
  EXPECT_EQ(data[2 + 14 * 2 + 1], 0x00) << "the third record is a blank one";
  EXPECT_EQ(data[14 * 3 + 3], 7) << "the last record is the inked line";
}

// A blank run of exactly 256 lines needs one record, not a second empty one.
TEST_F(PanelLinesTest, ExactlyTwoHundredFiftySixBlankLinesAreOneRecord) {
  for (int i = 0; i < 256; i++) Line(0, Dots(0));
  Line(0, Dots(7));
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 257));
  EXPECT_EQ(Counts(Contents(0), 14), (std::vector<int>{255, 0}));
}

// Marking bit 1 makes position 1's lines low-energy. They then merge like a run, even though their
// code is 16 bytes rather than 14.
TEST_F(PanelLinesTest, LowEnergyRunUsesItsOwnRecord) {
  std::vector<BYTE> low = Dots(40);
  low[0] = 41;  // 41, then 767 x 40: a literal and six runs
  for (int i = 0; i < 300; i++) Line(1, low, 1u << 1);
  Line(1, Dots(200), 1u << 1);
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 301));
  std::vector<BYTE> data = Contents(1);
  const size_t cbLow = 2 + 2 + 12;  // 0x80 41, then (127,40) x 5 and (126,40)
  ASSERT_EQ(data.size(), 2 * cbLow + 14);
  EXPECT_EQ(data[1], 255);
  EXPECT_EQ(data[cbLow + 1], 43);
  EXPECT_EQ(data[2 * cbLow + 1], 0);
  EXPECT_EQ(data[2 * cbLow + 3], 200);
}

// Lines that no inked line follows are dropped on flush. Position 0 keeps only its first line, and
// position 1, low-energy throughout, stores nothing.
TEST_F(PanelLinesTest, TrailingBlankAndLowEnergyLinesAreNotStored) {
  Line(0, Dots(7));
  Line(1, Dots(30), 1u << 1);  // low energy from the start
  for (int i = 0; i < 10; i++) {
    Line(0, Dots(0));
    Line(1, Dots(30), 1u << 1);
  }
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 11));
  EXPECT_EQ(Counts(Contents(0), 14), (std::vector<int>{0}));
  EXPECT_EQ(StoreLength(Store(1)), 0u);
}

// Incrementing cBlankLines by hand on each line makes position 0 count all five lines as without
// ink, although its code is not blank. Its store therefore ends up empty.
TEST_F(PanelLinesTest, FlushEmptiesPanelsWithoutInk) {
  // Position 0 gets margin bytes only on every line (no ink counted); position 1 has ink.
  std::vector<BYTE> margin = Dots(0);
  margin[0] = 1;
  for (int i = 0; i < 5; i++) {
    Line(0, margin);
    lines.aSlot[0].cBlankLines++;
    Line(1, Dots(90));
  }
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 5));
  EXPECT_EQ(StoreLength(Store(0)), 0u);
  EXPECT_EQ(StoreLength(Store(1)), 14u);
  // The arguments are the set, the first store and how many stores to check.
  EXPECT_TRUE(PanelStoresEmpty(&set, 0, 1));
  EXPECT_FALSE(PanelStoresEmpty(&set, 0, 2));
}

// A flush closes every open record, so an equal line that comes afterwards is not merged into the
// stored one.
TEST_F(PanelLinesTest, FlushStartsThePositionsAfresh) {
  Line(0, Dots(7));
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 1));
  Line(0, Dots(7));  // equal to the stored line, but it begins a new record
  ASSERT_TRUE(FlushPanelLines(&lines, &set, 0, 2, 1));
  EXPECT_EQ(Counts(Contents(0), 14), (std::vector<int>{0, 0}));
}

// A range past the end, or one with a negative count, fails with ERROR_INVALID_DATA. An empty
// range at the end counts as empty.
TEST_F(PanelLinesTest, StoresOutOfTheSetAreRefused) {
  SetLastError(0);
  EXPECT_FALSE(PanelStoresEmpty(&set, 1, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(PanelStoresEmpty(&set, 0, -1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_TRUE(PanelStoresEmpty(&set, 2, 0));

}

TEST_F(PanelLinesTest, StoreIndexBeyondTheSetFails) {
  PANEL_LINE_SLOT &slot = lines.aSlot[1];
  std::vector<BYTE> rec = RawLine(Dots(5));
  memcpy(slot.pbLine, rec.data(), rec.size());
  slot.cbLine = PANEL_LINE_RAW_LENGTH;
  ASSERT_TRUE(CodePanelLines(&lines, 0));
  // A different second line closes the first, which makes the first line final for the next store
  // call.
  memcpy(slot.pbLine, RawLine(Dots(6)).data(), PANEL_LINE_RECORD_SIZE);
  slot.cbLine = PANEL_LINE_RAW_LENGTH;
  ASSERT_TRUE(CodePanelLines(&lines, 0));
  // The first line is final; with base 1 it would go to store 2 of a set of 2.
  SetLastError(0);
  EXPECT_FALSE(StorePanelLines(&lines, &set, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// Sets the same devmode fields as the device fixture's Make, on a zeroed CARD_DEVMODE.
CARD_DEVMODE Devmode(LONG ribbon, SHORT duplex, DWORD options) {
  CARD_DEVMODE dm;
  memset(&dm, 0, sizeof(dm));
  dm.dmPublic.dmSize = CARD_DM_PUBLIC_SIZE;
  dm.dmPublic.dmDriverExtra = CARD_DM_PRIVATE_SIZE;
  dm.dmPublic.dmDuplex = duplex;
  dm.dmPrivate.dwSignature = CARD_DM_SIGNATURE;
  dm.dmPrivate.dwCapsA = CARD_CAPS_A;
  dm.dmPrivate.dwCapsB = CARD_CAPS_B;
  dm.dmPrivate.dwCapsC = CARD_CAPS_C;
  dm.dmPrivate.dwCapsD = CARD_CAPS_D;
  dm.dmPrivate.iRibbonType = ribbon;
  dm.dmPrivate.dwDeviceOptions = options;
  return dm;
}

// The answer has one bit per panel position. page is the count of pages sent, and odd pages are
// the back of a two-sided card.
TEST(PanelLineMarking, ByRibbonAndPage) {
  struct Case {
    LONG ribbon;
    SHORT duplex;
    DWORD options;
    LONG page;
    DWORD marking;
  } cases[] = {
      {RIBBON_YMC, DMDUP_SIMPLEX, 0, 0, 0},
      {RIBBON_YMCKI, DMDUP_SIMPLEX, 0, 0, 1u << 3},
      {RIBBON_K_PRM, DMDUP_SIMPLEX, 0, 0, 0x1F},
      {RIBBON_YMCK, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 1, 0x1F},  // split back: resin only
      {RIBBON_YMCK, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 0, 1u << 3},
      {RIBBON_YMCKH, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT, 1, 1u << 3},  // never split
  };
  for (const auto &c : cases) {
    CARD_DEVMODE dm = Devmode(c.ribbon, c.duplex, c.options);
    EXPECT_EQ(PanelLineMarking(&dm, c.page), c.marking) << "ribbon " << c.ribbon << " page " << c.page;
  }
}

// The base is the index of the first store on the page's side. Five front panels put an unsplit
// back at 5, a split front of four puts it at 4, and a simplex card has only base 0.
TEST(PanelStoreBase, BackOfATwoSidedCardFollowsTheFront) {
  CARD_DEVMODE two = Devmode(RIBBON_YMCKI, DMDUP_VERTICAL, 0);
  EXPECT_EQ(PanelStoreBase(&two, 0), 0u);
  EXPECT_EQ(PanelStoreBase(&two, 1), 5u);
  CARD_DEVMODE split = Devmode(RIBBON_YMCKI, DMDUP_VERTICAL, RIBBON_OPTION_SPLIT);
  EXPECT_EQ(PanelStoreBase(&split, 3), 4u);  // Y, M, C, I on the front
  CARD_DEVMODE one = Devmode(RIBBON_YMCKI, DMDUP_SIMPLEX, 0);
  EXPECT_EQ(PanelStoreBase(&one, 1), 0u);
}

}  // namespace
