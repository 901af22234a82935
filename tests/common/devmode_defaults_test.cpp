/*
 * Compares the default device mode byte for byte with an image of its stored form built by hand.
 * Further tests cover defaults that depend on the printer: the device name cut, the ICM method and
 * print quality set by DmFinish, and the cost of reading forms from a printer that has none. They
 * also cover round trips of the printer default through the spooler and the retry loop of
 * GetPrinterRetry. Retries run on the fixture's virtual clock, so sleep counts are checked without
 * any real waiting.
 */
#include "devmode_fixture.h"
#include "ribbon.h"

namespace {

// The default device mode as stored bytes, written field by field at its offsets.
std::vector<BYTE> GoldenDefault(const std::u16string &device) {
  // Starts from 1356 zero bytes, so any field not written below must also be zero in the real
  // default.
  std::vector<BYTE> g(1356, 0);
  BYTE *p = g.data();
  // The device name is copied raw with no terminator, so a short or empty name leaves the zeros.
  memcpy(p, device.data(), device.size() * 2);
  // The public offsets follow DEVMODEW: spec version, driver version, size 220 and 1136 private
  // bytes, then the field mask at 72.
  PutAt<WORD>(p, 64, 0x401);
  PutAt<WORD>(p, 66, 0x153);
  PutAt<WORD>(p, 68, 220);
  PutAt<WORD>(p, 70, 1136);
  PutAt<DWORD>(p, 72, 0x05817F03);
  // From offset 76 the print fields follow in DEVMODEW order: orientation 1, paper 257, length
  // 877, width 560, scale 100, copies 1, source 256, quality 300, colour 2, duplex 1, Y resolution
  // 300 and TrueType option 1.
  PutAt<short>(p, 76, 1);
  PutAt<short>(p, 78, 257);
  PutAt<short>(p, 80, 877);
  PutAt<short>(p, 82, 560);
  PutAt<short>(p, 84, 100);
  PutAt<short>(p, 86, 1);
  PutAt<short>(p, 88, 256);
  PutAt<short>(p, 90, 300);
  PutAt<short>(p, 92, 2);
  PutAt<short>(p, 94, 1);
  PutAt<short>(p, 96, 300);
  PutAt<short>(p, 98, 1);
  // The form name at offset 102 is ten bytes with no terminator; the zeros that follow end it.
  memcpy(p + 102, u"CR-80", 10);
  // ICM method 3 and ICM intent 3, at offsets 188 and 192.
  PutAt<DWORD>(p, 188, 3);
  PutAt<DWORD>(p, 192, 3);

  // The private part starts at byte 220, and the offsets below are relative to it.
  BYTE *v = p + 220;
  PutAt<DWORD>(v, 0, 0x4F454D44);
  PutAt<DWORD>(v, 4, 0x60008D00);
  PutAt<DWORD>(v, 8, 0x20000410);
  PutAt<DWORD>(v, 16, 2);  // form cache: FORM_PRINTER, "CR-80", index 0
  memcpy(v + 32, u"CR-80", 10);
  // The CR-80 size of 56000 × 87700 with its 0, 0, 56000, 87700 rectangle, written twice.
  const LONG form[] = {56000, 87700, 0, 0, 56000, 87700, 56000, 87700, 0, 0, 56000, 87700};
  for (int i = 0; i < 12; ++i) PutAt<LONG>(v, 100 + 4 * i, form[i]);
  PutAt<LONG>(v, 152, 4);
  PutAt<WORD>(v, 172, 20);
  PutAt<WORD>(v, 174, 20);
  PutAt<WORD>(v, 176, 1300);
  PutAt<WORD>(v, 178, 1500);
  PutAt<DWORD>(v, 180, 0x02420204);
  PutAt<DWORD>(v, 184, 0x04410201);
  PutAt<DWORD>(v, 188, 0x04410204);
  PutAt<LONG>(v, 192, 1);
  PutAt<DWORD>(v, 248, 0x835930D7);
  PutAt<DWORD>(v, 252, 0x00001000);
  PutAt<DWORD>(v, 316, 0x40003802);
  PutAt<DWORD>(v, 320, 0x30704000);
  PutAt<LONG>(v, 332, 2);
  PutAt<LONG>(v, 344, 20);
  PutAt<LONG>(v, 356, 175);
  PutAt<LONG>(v, 700, 2);
  PutAt<DWORD>(v, 984, 0x0011800A);
  PutAt<DWORD>(v, 988, 0x00118400);
  PutAt<short>(v, 1038, 210);
  PutAt<short>(v, 1040, 75);
  PutAt<short>(v, 1042, 210);
  const WORD block[12] = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) PutAt<WORD>(v, 1112 + 2 * i, block[i]);
  return g;
}

// The eight bytes from private offset 24 are left out of the comparison; the golden image keeps
// them zero.
constexpr size_t kPointerSlot = 220 + 24;

}  // namespace

TEST_F(CardPrinterTest, DefaultDeviceModeMatchesTheStoredFormat) {
  CARD_DEVMODE dm = Defaults(u"Card Printer");
  std::vector<BYTE> golden = GoldenDefault(u"Card Printer");
  const BYTE *actual = reinterpret_cast<const BYTE *>(&dm);
  for (size_t i = 0; i < sizeof(dm); ++i) {
    if (i >= kPointerSlot && i < kPointerSlot + 8) continue;
    // ASSERT stops at the first byte that differs. The message gives both the absolute offset and
    // the offset into the private part.
    ASSERT_EQ(actual[i], golden[i]) << "byte " << i << " (private " << static_cast<long>(i) - 220 << ")";
  }
}

TEST_F(CardPrinterTest, DeviceNameIsCutAtThirtyTwoCharacters) {
  // 40 characters, more than the 32 that a device name field holds.
  std::u16string longName(40, u'x');
  CARD_DEVMODE dm = Defaults(longName.c_str());
  // Only the first 32 characters are kept, compared without a terminator because the field has no
  // room for one.
  EXPECT_EQ(std::u16string(dm.dmPublic.dmDeviceName, 32), longName.substr(0, 32));
  // With no name given, the device name stays empty.
  EXPECT_EQ(Name32(Defaults().dmPublic.dmDeviceName), u"");
}

TEST_F(CardPrinterTest, ColourMatchingNeedsSeveralPrintPanelsOnTheFront) {
  struct CASE {
    LONG colorMatching;
    LONG ribbon;
    DWORD icm;
  } cases[] = {
      {1, RIBBON_YMCKI, 3}, {0, RIBBON_YMCKI, 1}, {1, RIBBON_K_PRM, 1},
      {1, RIBBON_YMC, 3},   {0x10001, RIBBON_YMC, 3}, {2, RIBBON_YMC, 1},
  };
  for (const CASE &c : cases) {
    CARD_DEVMODE dm = Defaults();
    dm.dmPrivate.iColorMatching = c.colorMatching;
    dm.dmPrivate.iRibbonType = c.ribbon;
    // 600 is above the 300 used everywhere else, and DmFinish brings it back to 300.
    dm.dmPublic.dmPrintQuality = 600;
    EXPECT_TRUE(DmFinish(printer_, &dm));
    EXPECT_EQ(dm.dmPublic.dmICMMethod, c.icm) << c.colorMatching << " " << c.ribbon;
    EXPECT_EQ(dm.dmPublic.dmPrintQuality, 300);
  }
}

TEST_F(BarePrinterTest, PrinterWithoutFormsCostsTenSleepsPerFormsRead) {
  DWORD count = 0;
  EXPECT_EQ(FormsGetList(printer_, &count, FORM_LIST_PRINTER), nullptr);
  // Ten sleeps totalling 1000 ms, 100 ms each, before the forms read gives up.
  EXPECT_EQ(Sleeps(), 10u);
  EXPECT_EQ(platform::ClockGetStats().sleptMs, 1000u);

  // The defaults read the forms twice (paper number, then card form) and still succeed.
  platform::ClockResetStats();
  CARD_DEVMODE dm;
  EXPECT_TRUE(DmSetDefaults(printer_, &dm, nullptr));
  // Two forms reads of ten sleeps each.
  EXPECT_EQ(Sleeps(), 20u);
  // Without forms the paper number still comes out as 257, but the sizes and the form name stay
  // empty, and DmFinish then fails.
  EXPECT_EQ(dm.dmPublic.dmPaperSize, 257);
  EXPECT_EQ(dm.dmPublic.dmPaperWidth, 0);
  EXPECT_EQ(dm.dmPublic.dmPaperLength, 0);
  EXPECT_EQ(Name32(dm.dmPublic.dmFormName), u"");
  EXPECT_EQ(dm.dmPublic.dmICMMethod, 1u);
  EXPECT_EQ(dm.dmPrivate.FormCache.Size.cx, 0);
  EXPECT_FALSE(DmFinish(printer_, &dm));
}

TEST_F(CardPrinterTest, PrinterDefaultRoundTripsThroughTheSpooler) {
  CARD_DEVMODE dm = Defaults();
  // Nothing has been written for this printer yet, so the read fails.
  EXPECT_FALSE(DmReadPrinterDefault(printer_, &dm));  // nothing stored yet

  dm.dmPrivate.iRibbonType = RIBBON_YMCKK;
  dm.dmPublic.dmCopies = 3;
  ASSERT_TRUE(DmWritePrinterDefault(printer_, &dm));

  CARD_DEVMODE back = Defaults();
  ASSERT_TRUE(DmReadPrinterDefault(printer_, &back));
  EXPECT_EQ(back.dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(back.dmPublic.dmCopies, 3);
  // The stored default comes back with the driver name as its device name.
  EXPECT_EQ(Name32(back.dmPublic.dmDeviceName), kTestDriver);

  DWORD needed = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  // ULONGLONG elements keep the PRINTER_INFO_2W buffer 8-byte aligned, and needed / 8 + 1 rounds
  // the count up.
  std::vector<ULONGLONG> buffer(needed / 8 + 1);
  ASSERT_TRUE(GetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed));
  // Writing the default leaves the printer's own name unchanged.
  EXPECT_EQ(Name32(reinterpret_cast<PRINTER_INFO_2W *>(buffer.data())->pPrinterName), kTestPrinter);

  EXPECT_FALSE(DmReadPrinterDefault(printer_, nullptr));
  EXPECT_FALSE(DmWritePrinterDefault(printer_, nullptr));
  // A null printer handle is refused at once, not retried against the spooler.
  platform::ClockResetStats();
  CARD_DEVMODE untouched = back;
  EXPECT_FALSE(DmReadPrinterDefault(nullptr, &back));
  EXPECT_FALSE(DmWritePrinterDefault(nullptr, &back));
  EXPECT_EQ(Sleeps(), 0u);
  // The failed read leaves the caller's device mode unchanged.
  EXPECT_EQ(memcmp(&untouched, &back, sizeof(back)), 0);
}

TEST_F(CardPrinterTest, GetPrinterRetriesUntilTheSpoolerAnswers) {
  // The spooler fails the next three GetPrinter calls with ERROR_BUSY.
  platform::SpoolerFailGetPrinter(kTestPrinter, 3, ERROR_BUSY);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterRetry(printer_, 2, nullptr, 0, &needed));
  // After three sleeps the call gets through, and with no buffer the real answer is
  // ERROR_INSUFFICIENT_BUFFER with needed filled in.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Sleeps(), 3u);
  EXPECT_GT(needed, 0u);

  platform::ClockResetStats();
  platform::SpoolerFailGetPrinter(kTestPrinter, 20, ERROR_BUSY);
  EXPECT_FALSE(GetPrinterRetry(printer_, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  // With twenty failures queued, the retry stops after ten sleeps and returns ERROR_BUSY.
  EXPECT_EQ(Sleeps(), 10u);
}
