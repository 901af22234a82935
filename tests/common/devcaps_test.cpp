/*
 * Tests DrvDeviceCapabilities for the card printer. kScalarCaps pairs each capability with what it
 * returns when no output buffer is given, and unsupported codes return 0xFFFFFFFF. Another test
 * checks what is written into output buffers, and another checks that a caller's device mode adds
 * no fields. The bare fixture shows that the form lists fail without stored forms while other
 * capabilities still answer.
 */
#include "devmode_fixture.h"

namespace {

// The DWORD form of -1, which DrvDeviceCapabilities returns for a capability it does not answer.
constexpr DWORD kError = 0xFFFFFFFF;

struct CAP_CASE {
  WORD cap;
  DWORD answer;
};

// The version, driver, size, extra and field answers are the values the default device mode stores
// at offsets 64 to 72: 0x401, 0x153, 220, 1136 and 0x05817F03.
const CAP_CASE kScalarCaps[] = {
    {DC_FIELDS, 0x05817F03}, {DC_MINEXTENT, 0x7FFF6338}, {DC_MAXEXTENT, 0x7FFF7FFF}, {DC_BINS, 1},
    {DC_DUPLEX, 1},          {DC_SIZE, 220},             {DC_EXTRA, 1136},           {DC_VERSION, 0x401},
    {DC_DRIVER, 0x153},      {DC_BINNAMES, 1},           {DC_ENUMRESOLUTIONS, 1},    {DC_FILEDEPENDENCIES, 0},
    {DC_TRUETYPE, 1},        {DC_PAPERS, 2},             {DC_PAPERSIZE, 2},          {DC_PAPERNAMES, 2},
    {DC_MEDIAREADY, 2},      {DC_ORIENTATION, 270},      {DC_COPIES, 10000},         {DC_COLLATE, 0},
    {DC_BINADJUST, kError},  {DC_COLORDEVICE, kError},   {DC_NUP, kError},           {0, kError},
    {200, kError},
};

}  // namespace

TEST_F(CardPrinterTest, CapabilitiesAnswerTheirTable) {
  for (const CAP_CASE &c : kScalarCaps)
    EXPECT_EQ(DrvDeviceCapabilities(printer_, const_cast<PWSTR>(kTestPrinter), c.cap, nullptr, nullptr), c.answer)
        << "capability " << c.cap;
}

TEST_F(CardPrinterTest, CapabilitiesFillTheirOutput) {
  auto ask = [&](WORD cap, void *out) {
    return DrvDeviceCapabilities(printer_, const_cast<PWSTR>(kTestPrinter), cap, out, nullptr);
  };
  WORD papers[4] = {};
  ASSERT_EQ(ask(DC_PAPERS, papers), 2u);
  EXPECT_EQ(papers[0], 257);
  EXPECT_EQ(papers[1], 258);

  POINT sizes[2] = {};
  ASSERT_EQ(ask(DC_PAPERSIZE, sizes), 2u);
  // DC_PAPERSIZE reports tenths of a millimetre, so the 56000 × 87700 stored CR-80 form reads as
  // 560 × 877.
  EXPECT_EQ(sizes[0].x, 560);
  EXPECT_EQ(sizes[0].y, 877);
  EXPECT_EQ(sizes[1].x, 623);
  EXPECT_EQ(sizes[1].y, 941);

  POINT extent = {};
  // The packed answer holds x in the low word and y in the high word: 0x6338 is 25400 and 0x7FFF
  // is 32767.
  EXPECT_EQ(ask(DC_MINEXTENT, &extent), 0x7FFF6338u);
  EXPECT_EQ(extent.x, 25400);
  EXPECT_EQ(extent.y, 32767);
  EXPECT_EQ(ask(DC_MAXEXTENT, &extent), 0x7FFF7FFFu);
  EXPECT_EQ(extent.x, 32767);

  WCHAR names[2][64];
  // The 0xAB fill shows which characters the call writes. The last of the 64 characters in the
  // second slot ends up zero.
  memset(names, 0xAB, sizeof(names));
  ASSERT_EQ(ask(DC_PAPERNAMES, names), 2u);
  EXPECT_EQ(std::u16string(names[0]), u"CR-80");
  EXPECT_EQ(std::u16string(names[1]), u"Custom");
  EXPECT_EQ(names[1][63], 0);

  WCHAR bin[24];
  ASSERT_EQ(ask(DC_BINNAMES, bin), 1u);
  EXPECT_EQ(std::u16string(bin), u"First Available");
  WORD bins[1] = {};
  ask(DC_BINS, bins);
  EXPECT_EQ(bins[0], 256);

  LONG resolution[2] = {};
  ASSERT_EQ(ask(DC_ENUMRESOLUTIONS, resolution), 1u);
  EXPECT_EQ(resolution[0], 300);
  EXPECT_EQ(resolution[1], 300);

  // No file dependencies: a buffer sized by that answer holds nothing, so nothing is written.
  WCHAR files[64] = {u'x'};
  EXPECT_EQ(ask(DC_FILEDEPENDENCIES, files), 0u);
  EXPECT_EQ(files[0], u'x');
}

TEST_F(CardPrinterTest, CapabilitiesMergeTheCallersDeviceMode) {
  CARD_DEVMODE dm = Defaults();
  // Only DM_COPIES is set, yet the answer is still the default field mask, so the caller's mask
  // cannot widen it.
  dm.dmPublic.dmFields = DM_COPIES;  // no field the defaults lack gets in
  EXPECT_EQ(DrvDeviceCapabilities(printer_, nullptr, DC_FIELDS, nullptr, &dm.dmPublic), 0x05817F03u);
}

TEST_F(BarePrinterTest, CapabilitiesWithoutFormsFailTheFormLists) {
  for (WORD cap : {DC_PAPERS, DC_PAPERSIZE, DC_PAPERNAMES})
    EXPECT_EQ(DrvDeviceCapabilities(printer_, nullptr, cap, nullptr, nullptr), kError) << cap;
  // Capabilities that do not use the forms still answer on a printer without them.
  EXPECT_EQ(DrvDeviceCapabilities(printer_, nullptr, DC_COPIES, nullptr, nullptr), 10000u);
}
