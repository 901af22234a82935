/*
 * Tests DrvConvertDevMode and DevQueryPrintEx against the card printer. ConvertTest wraps the
 * conversion call and casts away const as its signature needs. The conversion tests cover the size
 * handshake for the driver default, merging an application's device mode over the defaults, null
 * device modes, and the error codes left on failure. DevQueryTest builds DEVQUERYPRINT_INFO
 * blocks. It checks that a bad level is reported as text cut to the caller's buffer, while level 1
 * accepts any job device mode.
 */
#include "devmode_fixture.h"
#include "ribbon.h"

class ConvertTest : public CardPrinterTest {
 protected:
  BOOL Convert(const DEVMODEW *in, void *out, LONG *size, DWORD mode, const char16_t *printer = kTestPrinter) {
    return DrvConvertDevMode(const_cast<LPWSTR>(printer), const_cast<DEVMODEW *>(in), static_cast<DEVMODEW *>(out),
                             size, mode);
  }
};

TEST_F(ConvertTest, DriverDefaultNeedsTheWholeDeviceMode) {
  // 1356 bytes is the full device mode, 220 public plus 1136 private; the 0xCD fill shows any
  // write.
  std::vector<BYTE> out(1356, 0xCD);
  LONG size = 1355;
  EXPECT_FALSE(Convert(nullptr, out.data(), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A buffer one byte short fails with ERROR_INSUFFICIENT_BUFFER, reports the 1356 bytes needed
  // and writes nothing.
  EXPECT_EQ(size, 1356);
  EXPECT_EQ(out[0], 0xCD);

  size = 1356;
  // A null output buffer fails the same way, even when the size claims enough room.
  EXPECT_FALSE(Convert(nullptr, nullptr, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  size = 2000;
  ASSERT_TRUE(Convert(nullptr, out.data(), &size, CDM_DRIVER_DEFAULT));
  // A larger buffer succeeds, and the size is cut back to the bytes actually written.
  EXPECT_EQ(size, 1356);
  // The default carries the driver name as its device name.
  CARD_DEVMODE expected = Defaults(kTestDriver);
  EXPECT_EQ(memcmp(out.data(), &expected, 1356), 0);
}

TEST_F(ConvertTest, ConvertMergesTheInputOverTheDefaults) {
  CARD_DEVMODE in = Defaults(u"Application");
  in.dmPublic.dmCopies = 7;
  in.dmPrivate.iRibbonType = RIBBON_YMCK;
  // dwCapsA is zeroed so the test can show that the output takes it from the driver, not from the
  // input.
  in.dmPrivate.dwCapsA = 0;
  for (DWORD mode : {CDM_CONVERT, CDM_CONVERT351}) {
    CARD_DEVMODE out;
    memset(&out, 0xCD, sizeof(out));
    LONG size = sizeof(out);
    ASSERT_TRUE(Convert(&in.dmPublic, &out, &size, mode));
    EXPECT_EQ(size, 1356);
    EXPECT_EQ(out.dmPublic.dmCopies, 7);
    EXPECT_EQ(out.dmPrivate.iRibbonType, RIBBON_YMCK);
    EXPECT_EQ(out.dmPrivate.dwCapsA, CARD_CAPS_A);
    // The application's device name is replaced by the driver name.
    EXPECT_EQ(Name32(out.dmPublic.dmDeviceName), kTestDriver);
  }
  // Input and output in the same memory.
  CARD_DEVMODE same = in;
  LONG size = sizeof(same);
  // The merge must still come out right when input and output share the same memory.
  ASSERT_TRUE(Convert(&same.dmPublic, &same, &size, CDM_CONVERT));
  EXPECT_EQ(same.dmPublic.dmCopies, 7);
  EXPECT_EQ(same.dmPrivate.iRibbonType, RIBBON_YMCK);
}

TEST_F(ConvertTest, MissingDeviceModes) {
  CARD_DEVMODE in = Defaults();
  in.dmPublic.dmCopies = 9;
  std::vector<BYTE> out(1356, 0xCD);
  LONG size = 1356;
  // CDM_CONVERT with a null input succeeds without writing, and so do both modes with a null
  // output; out[0] stays 0xCD after all three calls.
  EXPECT_TRUE(Convert(nullptr, out.data(), &size, CDM_CONVERT));
  EXPECT_TRUE(Convert(&in.dmPublic, nullptr, &size, CDM_CONVERT));
  EXPECT_TRUE(Convert(&in.dmPublic, nullptr, &size, CDM_CONVERT351));
  EXPECT_EQ(out[0], 0xCD);

  // With a null input, only CDM_CONVERT351 fills the buffer with the defaults.
  ASSERT_TRUE(Convert(nullptr, out.data(), &size, CDM_CONVERT351));
  CARD_DEVMODE expected = Defaults(kTestDriver);
  EXPECT_EQ(memcmp(out.data(), &expected, 1356), 0);
}

TEST_F(ConvertTest, FailuresCarryTheirError) {
  std::vector<BYTE> out(1356);
  LONG size = 1356;
  // A null size pointer gives ERROR_INVALID_PARAMETER, and mode 9 is not a known mode, so it gives
  // ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(Convert(nullptr, out.data(), nullptr, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Convert(nullptr, out.data(), &size, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

  HANDLE none = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &none, nullptr));
  DWORD openError = GetLastError();
  // The last error is cleared first, so the check below passes only if the failed conversion sets
  // the open failure's code itself.
  SetLastError(0);
  EXPECT_FALSE(Convert(nullptr, out.data(), &size, CDM_DRIVER_DEFAULT, u"No Such Printer"));
  EXPECT_EQ(GetLastError(), openError);
  EXPECT_NE(openError, 0u);
}

class DevQueryTest : public CardPrinterTest {
 protected:
  // Fills only the fields these tests need; the rest of the block stays zero.
  DEVQUERYPRINT_INFO Info(WORD level, DEVMODEW *dm, WCHAR *text, DWORD cch) {
    DEVQUERYPRINT_INFO info = {};
    info.cbSize = sizeof(info);
    info.Level = level;
    info.hPrinter = printer_;
    info.pDevMode = dm;
    info.pszErrorStr = text;
    info.cchErrorStr = cch;
    return info;
  }
};

TEST_F(DevQueryTest, BadStructureIsReportedAndCutToTheBuffer) {
  WCHAR text[16];
  memset(text, 0xAB, sizeof(text));
  DEVQUERYPRINT_INFO info = Info(0, nullptr, text, 10);
  EXPECT_FALSE(DevQueryPrintEx(&info));
  // cchNeeded is 32: the 31 characters of the message plus its terminator.
  EXPECT_EQ(info.cchNeeded, 32u);
  // With room for 10 characters the text keeps 9 plus a terminator, and text[10] still holds the
  // fill.
  EXPECT_EQ(std::u16string(text), u"Device Qu");
  EXPECT_EQ(text[10], static_cast<WCHAR>(0xABAB));

  WCHAR whole[64];
  info = Info(0, nullptr, whole, 64);
  EXPECT_FALSE(DevQueryPrintEx(&info));
  EXPECT_EQ(std::u16string(whole), u"Device Query: Bad DQP Structure");

  // A null buffer or a zero count still reports the length needed.
  info = Info(0, nullptr, nullptr, 64);
  EXPECT_FALSE(DevQueryPrintEx(&info));
  EXPECT_EQ(info.cchNeeded, 32u);
  info = Info(0, nullptr, whole, 0);
  EXPECT_FALSE(DevQueryPrintEx(&info));
  EXPECT_EQ(info.cchNeeded, 32u);

  EXPECT_FALSE(DevQueryPrintEx(nullptr));
}

TEST_F(DevQueryTest, EveryJobDeviceModeIsAccepted) {
  DEVQUERYPRINT_INFO info = Info(1, nullptr, nullptr, 0);
  EXPECT_TRUE(DevQueryPrintEx(&info));

  CARD_DEVMODE dm = Defaults();
  // Private fields filled with 0x7F and a negative copy count still pass, with only the signature
  // restored, and no message is written.
  memset(&dm.dmPrivate, 0x7F, sizeof(dm.dmPrivate));
  dm.dmPrivate.dwSignature = CARD_DM_SIGNATURE;
  dm.dmPublic.dmCopies = -3;
  WCHAR text[64] = {u'x'};
  info = Info(1, &dm.dmPublic, text, 64);
  EXPECT_TRUE(DevQueryPrintEx(&info));
  EXPECT_EQ(text[0], u'x');
}
