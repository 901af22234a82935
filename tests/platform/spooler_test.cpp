// Conformance of the in-process spooler's client calls: the size-query
// contract, exact error codes, names without case, A against W, access
// refusal and the test controls.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler_test.h"

namespace {

// The printer that SetUp creates for every SpoolerTest; tests open it by this name.
constexpr char16_t kPrinter[] = u"Card Printer";
// The driver name the printer is added with; only DriverInfoNamesTheDriverAndItsFiles installs a
// driver of this name.
constexpr char16_t kDriver[] = u"Voren Card Driver";
// Key of the values that the non-Ex calls use: a value set with SetPrinterDataW is found by
// GetPrinterDataExW under this key, in any case, as the PrinterDataReads cases show.
constexpr char16_t kDriverData[] = u"PrinterDriverData";

// A device mode with a private part, as drivers store them.
std::vector<uint8_t> MakeDevMode(WORD extra, uint8_t fill) {
  // The buffer holds the public DEVMODEW followed by extra private bytes. All of it is filled
  // first and the public part is then overwritten, so only the last extra bytes keep the fill. For
  // 16 and 0xA5 the buffer ends in sixteen 0xA5 bytes.
  std::vector<uint8_t> b(sizeof(DEVMODEW) + extra, fill);
  DEVMODEW dm{};
  // 12 bytes hold the five UTF-16 characters of "Voren" and their null.
  memcpy(dm.dmDeviceName, u"Voren", 12);
  dm.dmSpecVersion = DM_SPECVERSION;
  // dmSize covers only the public part, and dmDriverExtra gives the private bytes after it, so
  // dmSize + dmDriverExtra is the size of the whole buffer.
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = extra;
  dm.dmFields = DM_ORIENTATION;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  memcpy(b.data(), &dm, sizeof(dm));
  return b;
}

// Each test starts from a reset spooler holding one printer, kPrinter, with devMode_ as its
// default device mode; devMode_ stays a member so that tests can compare what comes back against
// it.
class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    devMode_ = MakeDevMode(16, 0xA5);
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, kDriver, reinterpret_cast<DEVMODEW *>(devMode_.data())));
  }
  void TearDown() override { platform::SpoolerReset(); }

  // With access 0 no defaults are passed at all, which gives a handle that may only use the
  // printer. A failed open is recorded as a test failure, and h is returned as the call left it.
  HANDLE Open(ACCESS_MASK access) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter, &h, access ? &d : nullptr));
    return h;
  }

  // Reads a level by the two-call contract: the size query must fail with
  // ERROR_INSUFFICIENT_BUFFER and fill needed, then exactly needed bytes must succeed.
  std::vector<uint8_t> Read(HANDLE h, DWORD level) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<uint8_t> buf(needed);
    EXPECT_TRUE(GetPrinterW(h, level, buf.data(), needed, &needed));
    return buf;
  }

  std::vector<uint8_t> devMode_;
};

TEST_F(SpoolerTest, OpenFindsNamesWithoutCaseAndRefusesUnknownOnes) {
  // h starts non-null so the failed open can be seen to clear it.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &h, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(h, nullptr);
  // The name is matched without case.
  ASSERT_TRUE(OpenPrinterW(u"CARD printer", &h, nullptr));
  EXPECT_TRUE(ClosePrinter(h));
}

TEST_F(SpoolerTest, StaleForgedAndOrphanedHandlesFailCleanly) {
  // h is closed at once and so becomes stale.
  HANDLE h = Open(0);
  ASSERT_TRUE(ClosePrinter(h));
  HANDLE orphan = Open(0);
  ASSERT_TRUE(platform::SpoolerDeletePrinter(kPrinter));
  // orphan belonged to the deleted printer; a new printer with the same name must not make it
  // valid again.
  ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, kDriver));  // same name, new printer
  // needed starts at 7 so each failing call can be seen to reset it to 0.
  DWORD needed = 7, type = 0;
  BYTE data[4];
  // Covers a closed handle, a handle whose printer was deleted, a made-up value and null; each
  // must fail with ERROR_INVALID_HANDLE.
  for (HANDLE bad : {h, orphan, reinterpret_cast<HANDLE>(0x1234), static_cast<HANDLE>(nullptr)}) {
    EXPECT_FALSE(GetPrinterW(bad, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(needed, 0u);
    // GetPrinterDataW returns its error code instead of setting the last error.
    EXPECT_EQ(GetPrinterDataW(bad, u"X", &type, data, sizeof(data), &needed), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(EnumFormsW(bad, 1, nullptr, 0, &needed, &type));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  }
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(ClosePrinter(orphan));  // the handle itself is still closed normally
}

TEST_F(SpoolerTest, GetPrinterFollowsTheSizeQueryContractAtEveryLevel) {
  HANDLE h = Open(0);
  // Level 3 is left out here because it is refused below with ERROR_INVALID_LEVEL.
  for (DWORD level : {1u, 2u, 4u, 5u}) {
    SCOPED_TRACE(level);
    DWORD needed = 0;
    ASSERT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<uint8_t> buf(needed);
    DWORD again = 0;
    // One byte short still fails and reports the same needed size again.
    EXPECT_FALSE(GetPrinterW(h, level, buf.data(), needed - 1, &again));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(again, needed);
    EXPECT_TRUE(GetPrinterW(h, level, buf.data(), needed, &again));
    EXPECT_EQ(again, needed);
  }
  DWORD needed = 5;
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
  // A null needed pointer is not a size query; it fails with RPC_X_NULL_REF_POINTER.
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(RPC_X_NULL_REF_POINTER));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, PrinterInfo2IsSelfContainedWithTheStoredDefaultDevMode) {
  HANDLE h = Open(0);
  std::vector<uint8_t> buf = Read(h, 2);
  PRINTER_INFO_2W pi;
  memcpy(&pi, buf.data(), sizeof(pi));
  // True when p points into buf: level 2 must place every string and the device mode inside the
  // caller's buffer.
  auto inside = [&](const void *p) {
    return p >= static_cast<const void *>(buf.data()) && p < static_cast<const void *>(buf.data() + buf.size());
  };
  ASSERT_TRUE(inside(pi.pDevMode));
  // The stored device mode comes back byte for byte over devMode_.size() bytes, private part
  // included.
  EXPECT_EQ(memcmp(pi.pDevMode, devMode_.data(), devMode_.size()), 0);
  ASSERT_TRUE(inside(pi.pDriverName));
  EXPECT_EQ(std::u16string(pi.pDriverName), kDriver);
  EXPECT_EQ(std::u16string(pi.pPrinterName), kPrinter);
  // No descriptor was set in SetUp, so none is handed out.
  EXPECT_EQ(pi.pSecurityDescriptor, nullptr);
  ClosePrinter(h);

  // A printer created without a default has no device mode to hand out.
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"Bare", kDriver));
  ASSERT_TRUE(OpenPrinterW(u"Bare", &h, nullptr));
  buf = Read(h, 2);
  memcpy(&pi, buf.data(), sizeof(pi));
  EXPECT_EQ(pi.pDevMode, nullptr);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, SetPrinterLevel2RoundTripsEveryMember) {
  // Writes at level 2 need full access; a handle from Open(0) is refused, as the next test shows.
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  std::vector<uint8_t> buf = Read(h, 2);
  PRINTER_INFO_2W pi;
  memcpy(&pi, buf.data(), sizeof(pi));
  // 40 private bytes of 0x3C, unlike SetUp's 16 of 0xA5, so the compare below shows that the new
  // mode replaced the old one.
  std::vector<uint8_t> dm = MakeDevMode(40, 0x3C);
  // A self-relative descriptor with an empty DACL.
  std::vector<uint8_t> sd = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 2, 0, 8, 0, 0, 0, 0, 0};
  std::u16string share = u"cards", port = u"USB002", comment = u"front desk", location = u"hall", sep = u"sep.sep",
                 params = u"-x";
  pi.pShareName = share.data();
  pi.pPortName = port.data();
  pi.pComment = comment.data();
  pi.pLocation = location.data();
  pi.pSepFile = sep.data();
  pi.pParameters = params.data();
  pi.pDevMode = reinterpret_cast<DEVMODEW *>(dm.data());
  pi.pSecurityDescriptor = sd.data();
  // Only sharing is added to the attributes as read, so b.Attributes must come back equal to
  // pi.Attributes.
  pi.Attributes |= PRINTER_ATTRIBUTE_SHARED;
  pi.Priority = 7;
  pi.DefaultPriority = 3;
  pi.StartTime = 60;
  pi.UntilTime = 1200;
  // Command 0: the structure itself is applied.
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&pi), 0));

  // Written back as read, with no descriptor: the descriptor stays.
  std::vector<uint8_t> first = Read(h, 2);
  PRINTER_INFO_2W a;
  memcpy(&a, first.data(), sizeof(a));
  // A null descriptor in a level 2 write leaves the stored descriptor in place, which the memcmp
  // on b checks.
  a.pSecurityDescriptor = nullptr;
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&a), 0));
  std::vector<uint8_t> second = Read(h, 2);
  PRINTER_INFO_2W b;
  memcpy(&b, second.data(), sizeof(b));

  // A null member fails the compare instead of being read.
  auto same = [](LPWSTR x, const std::u16string &want) { return x && std::u16string(x) == want; };
  EXPECT_TRUE(same(b.pPrinterName, kPrinter));
  EXPECT_TRUE(same(b.pShareName, share));
  EXPECT_TRUE(same(b.pPortName, port));
  EXPECT_TRUE(same(b.pDriverName, kDriver));
  EXPECT_TRUE(same(b.pComment, comment));
  EXPECT_TRUE(same(b.pLocation, location));
  EXPECT_TRUE(same(b.pSepFile, sep));
  EXPECT_TRUE(same(b.pParameters, params));
  // The print processor and datatype were never written by the test; these are the values the
  // printer has without them.
  EXPECT_TRUE(same(b.pPrintProcessor, u"winprint"));
  EXPECT_TRUE(same(b.pDatatype, u"RAW"));
  ASSERT_NE(b.pDevMode, nullptr);
  EXPECT_EQ(memcmp(b.pDevMode, dm.data(), dm.size()), 0);
  ASSERT_NE(b.pSecurityDescriptor, nullptr);
  EXPECT_EQ(memcmp(b.pSecurityDescriptor, sd.data(), sd.size()), 0);
  EXPECT_EQ(b.Attributes, pi.Attributes);
  EXPECT_EQ(b.Priority, 7u);
  EXPECT_EQ(b.DefaultPriority, 3u);
  EXPECT_EQ(b.StartTime, 60u);
  EXPECT_EQ(b.UntilTime, 1200u);
  // Status was read, not written, and must come back the same.
  EXPECT_EQ(b.Status, pi.Status);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, FullAccessCanBeRefusedAndWritesNeedAdministration) {
  // From here the spooler refuses full access, as it would for an ordinary user.
  platform::SpoolerSetFullAccessAllowed(false);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // h starts non-null so the refused open can be seen to clear it.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(kPrinter, &h, &all));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(h, nullptr);

  HANDLE user = Open(PRINTER_ACCESS_USE);
  ASSERT_NE(user, nullptr);
  DWORD v = 1;
  // A use-only handle may not write printer data by either call, nor the printer through
  // SetPrinterW, though it may still read level 2.
  EXPECT_EQ(SetPrinterDataW(user, u"X", REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetPrinterDataExW(user, u"PrinterDriverData\\Media\\Info", u"Defaults", REG_BINARY,
                              reinterpret_cast<BYTE *>(&v), 4),
            DWORD(ERROR_ACCESS_DENIED));
  std::vector<uint8_t> buf = Read(user, 2);
  EXPECT_FALSE(SetPrinterW(user, 2, buf.data(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ClosePrinter(user);

  // A handle opened with no defaults only uses the printer, even for an administrator.
  platform::SpoolerSetFullAccessAllowed(true);
  HANDLE plain = Open(0);
  EXPECT_EQ(SetPrinterDataW(plain, u"X", REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), DWORD(ERROR_ACCESS_DENIED));
  ClosePrinter(plain);
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  EXPECT_EQ(SetPrinterDataW(admin, u"X", REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), DWORD(ERROR_SUCCESS));
  ClosePrinter(admin);
}

TEST_F(SpoolerTest, PrinterDataReadsAnswerAsWindowsDoes) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  HANDLE reader = Open(0);  // the store is shared by every handle
  DWORD size = 208;
  ASSERT_EQ(SetPrinterDataW(admin, u"FormsDataSize", REG_DWORD, reinterpret_cast<BYTE *>(&size), 4), DWORD(ERROR_SUCCESS));
  // 288 bytes of 0x11 under a subkey two levels below PrinterDriverData.
  std::vector<BYTE> rows(288, 0x11);
  ASSERT_EQ(SetPrinterDataExW(admin, u"PrinterDriverData\\Media\\Info", u"Defaults", REG_BINARY, rows.data(), 288),
            DWORD(ERROR_SUCCESS));

  // One read per row: a null key means GetPrinterDataW, otherwise GetPrinterDataExW with that key;
  // result, needed and type are what the call must leave behind.
  struct CASE {
    const char16_t *key;  // nullptr: the non-Ex call
    const char16_t *value;
    DWORD bufSize;
    DWORD result;
    DWORD needed;
    DWORD type;
  } cases[] = {
      {nullptr, u"FormsDataSize", 4, ERROR_SUCCESS, 4, REG_DWORD},
      {nullptr, u"formsdatasize", 4, ERROR_SUCCESS, 4, REG_DWORD},
      {nullptr, u"FormsDataSize", 0, ERROR_MORE_DATA, 4, REG_DWORD},
      {nullptr, u"FormsDataSize", 3, ERROR_MORE_DATA, 4, REG_DWORD},
      {u"printerDRIVERdata", u"FormsDataSize", 8, ERROR_SUCCESS, 4, REG_DWORD},
      {nullptr, u"Missing", 4, ERROR_FILE_NOT_FOUND, 0, 0xFFFF},
      {nullptr, u"Defaults", 400, ERROR_FILE_NOT_FOUND, 0, 0xFFFF},  // a subkey is a key of its own
      {u"PrinterDriverData\\media\\INFO", u"defaults", 400, ERROR_SUCCESS, 288, REG_BINARY},
      {u"PrinterDriverData\\Media\\Info", u"Defaults", 287, ERROR_MORE_DATA, 288, REG_BINARY},
      {u"PrinterDriverData\\Media", u"Defaults", 400, ERROR_FILE_NOT_FOUND, 0, 0xFFFF},
  };
  // Example rows: a 3-byte buffer for the 4-byte DWORD gives ERROR_MORE_DATA with needed 4 and the
  // type still reported. A missing value leaves needed at 0 and type at the 0xFFFF it started
  // with.
  for (const CASE &c : cases) {
    SCOPED_TRACE(std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
    // One spare byte so that a bufSize of 0 still has a valid data pointer.
    std::vector<BYTE> buf(c.bufSize + 1);
    // needed starts at a value no row expects, so each row shows what the call wrote there.
    DWORD needed = 12345, type = 0xFFFF;
    DWORD r = c.key ? GetPrinterDataExW(reader, c.key, c.value, &type, buf.data(), c.bufSize, &needed)
                    : GetPrinterDataW(reader, c.value, &type, buf.data(), c.bufSize, &needed);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(type, c.type);
  }
  DWORD type;
  // A null needed pointer is refused with RPC_X_NULL_REF_POINTER.
  EXPECT_EQ(GetPrinterDataW(reader, u"FormsDataSize", &type, nullptr, 4, nullptr), DWORD(RPC_X_NULL_REF_POINTER));
  // An empty key name is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetPrinterDataExW(reader, u"", u"FormsDataSize", &type, nullptr, 0, &size), DWORD(ERROR_INVALID_PARAMETER));

  // Deletion matches names without case, and a second delete of each value finds nothing.
  ASSERT_EQ(DeletePrinterDataW(admin, u"FORMSDATASIZE"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(DeletePrinterDataW(admin, u"FormsDataSize"), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(DeletePrinterDataExW(admin, u"PrinterDriverData\\Media\\Info", u"Defaults"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(DeletePrinterDataExW(admin, u"PrinterDriverData\\Media\\Info", u"Defaults"), DWORD(ERROR_FILE_NOT_FOUND));
  ClosePrinter(reader);
  ClosePrinter(admin);
}

TEST_F(SpoolerTest, AnsiReadsReturnBinaryRawAndConvertTexts) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  const char flags[] = "MagModule=1;LamModule=2;";
  // Binary data is stored without the string's null: 24 bytes.
  ASSERT_EQ(SetPrinterDataW(h, u"ConfigInfoDriver", REG_BINARY, reinterpret_cast<const BYTE *>(flags), sizeof(flags) - 1),
            DWORD(ERROR_SUCCESS));
  const char16_t text[] = u"Caf\u00e9 \u20ac";
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Label", REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof(text)),
            DWORD(ERROR_SUCCESS));
  std::vector<BYTE> big(256, 'x');
  ASSERT_EQ(SetPrinterDataW(h, u"Monitoring", REG_BINARY, big.data(), 256), DWORD(ERROR_SUCCESS));

  char buf[256] = {};
  DWORD type = 0, needed = 0;
  // The name matches without case, and binary bytes come back unconverted.
  ASSERT_EQ(GetPrinterDataA(h, "configinfodriver", &type, reinterpret_cast<BYTE *>(buf), 255, &needed),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(needed, sizeof(flags) - 1);
  EXPECT_EQ(std::string(buf, needed), flags);

  // The REG_SZ text is converted to one byte per character, so 6 characters plus the null give 7
  // bytes, against the 14 stored wide.
  ASSERT_EQ(GetPrinterDataExA(h, "PrinterDriverData", "LABEL", &type, reinterpret_cast<BYTE *>(buf), 255, &needed),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(needed, 7u);
  EXPECT_EQ(std::string(buf, needed), std::string("Caf\xE9 \x80", 7));

  // 256 bytes do not fit in 255, so the call gives ERROR_MORE_DATA with needed 256.
  EXPECT_EQ(GetPrinterDataA(h, "Monitoring", &type, reinterpret_cast<BYTE *>(buf), 255, &needed), DWORD(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 256u);

  // ANSI writes of texts are stored wide.
  ASSERT_EQ(SetPrinterDataA(h, "PrinterError", REG_SZ, reinterpret_cast<const BYTE *>("1\xE9"), 3), DWORD(ERROR_SUCCESS));
  char16_t wide[4] = {};
  ASSERT_EQ(GetPrinterDataW(h, u"printererror", &type, reinterpret_cast<BYTE *>(wide), sizeof(wide), &needed),
            DWORD(ERROR_SUCCESS));
  // "1\xE9" is 3 ANSI bytes with its null; stored wide it is two characters and a null, 6 bytes.
  EXPECT_EQ(needed, 6u);
  EXPECT_EQ(std::u16string(wide), u"1\u00e9");
  ClosePrinter(h);
}

TEST_F(SpoolerTest, EnumPrinterDataExListsAKeyWithTheSizeQuery) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  const char16_t key[] = u"PrinterDriverData\\Laminator\\Settings";
  // Only the first byte of each array is set and the rest are zero, so pData[0] tells the two
  // values apart.
  BYTE one[24] = {1}, two[48] = {2};
  ASSERT_EQ(SetPrinterDataExW(h, key, u"Media0", REG_BINARY, one, sizeof(one)), DWORD(ERROR_SUCCESS));
  ASSERT_EQ(SetPrinterDataExW(h, key, u"Media1", REG_BINARY, two, sizeof(two)), DWORD(ERROR_SUCCESS));
  // count starts at 9 so the size query can be seen to reset it to 0.
  DWORD needed = 0, count = 9;
  ASSERT_EQ(EnumPrinterDataExW(h, key, nullptr, 0, &needed, &count), DWORD(ERROR_MORE_DATA));
  EXPECT_EQ(count, 0u);
  std::vector<BYTE> buf(needed);
  ASSERT_EQ(EnumPrinterDataExW(h, key, buf.data(), needed, &needed, &count), DWORD(ERROR_SUCCESS));
  ASSERT_EQ(count, 2u);
  // The buffer starts with the entries in a row; their names and data point further into the same
  // buffer.
  PRINTER_ENUM_VALUESW v[2];
  memcpy(v, buf.data(), sizeof(v));
  EXPECT_EQ(std::u16string(v[1].pValueName), u"Media1");
  // cbValueName counts bytes with the null: (6 + 1) × 2 = 14.
  EXPECT_EQ(v[1].cbValueName, 14u);
  EXPECT_EQ(v[1].cbData, 48u);
  EXPECT_EQ(v[1].pData[0], 2);
  // A key that holds no values is reported as missing.
  EXPECT_EQ(EnumPrinterDataExW(h, u"PrinterDriverData\\None", nullptr, 0, &needed, &count), DWORD(ERROR_FILE_NOT_FOUND));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, InjectedFailuresAndAbsenceAreCountedPerCall) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  DWORD size = 104;
  ASSERT_EQ(SetPrinterDataW(h, u"FormsCountSize", REG_DWORD, reinterpret_cast<BYTE *>(&size), 4), DWORD(ERROR_SUCCESS));
  // Counting starts here, so the calls made above are not included.
  platform::SpoolerResetCallCounts();
  // The next 3 reads of this value fail with ERROR_BUSY; the value name matches without case, and
  // the 4th read succeeds.
  platform::SpoolerFailReads(kPrinter, kDriverData, u"formscountsize", 3, ERROR_BUSY);
  DWORD got = 0, type, needed;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(GetPrinterDataW(h, u"FormsCountSize", &type, reinterpret_cast<BYTE *>(&got), 4, &needed), DWORD(ERROR_BUSY));
  EXPECT_EQ(GetPrinterDataW(h, u"FormsCountSize", &type, reinterpret_cast<BYTE *>(&got), 4, &needed), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(got, 104u);
  // Failed calls are counted too: 3 + 1 = 4, while the Ex call has not been made yet.
  EXPECT_EQ(platform::SpoolerCallCount("GetPrinterDataW"), 4u);
  EXPECT_EQ(platform::SpoolerCallCount("GetPrinterDataExW"), 0u);

  // While the value is marked absent it cannot be read; once the mark is cleared it reads again
  // without being written anew.
  platform::SpoolerSetValueAbsent(kPrinter, kDriverData, u"FormsCountSize", true);
  EXPECT_EQ(GetPrinterDataExW(h, kDriverData, u"FormsCountSize", &type, reinterpret_cast<BYTE *>(&got), 4, &needed),
            DWORD(ERROR_FILE_NOT_FOUND));
  platform::SpoolerSetValueAbsent(kPrinter, kDriverData, u"FormsCountSize", false);
  EXPECT_EQ(GetPrinterDataExW(h, kDriverData, u"FormsCountSize", &type, reinterpret_cast<BYTE *>(&got), 4, &needed),
            DWORD(ERROR_SUCCESS));

  // After the injected ERROR_BUSY answers, the third call gives the usual size-query failure, and
  // all three calls are counted.
  platform::SpoolerFailGetPrinter(kPrinter, 2, ERROR_BUSY);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
  }
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(platform::SpoolerCallCount("GetPrinterW"), 3u);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, DriverInfoNamesTheDriverAndItsFiles) {
  platform::SpoolerDriverSetup d;
  d.name = kDriver;
  d.driverPath = u"C:\\drivers\\VORENGR.DLL";
  d.configFile = u"C:\\drivers\\VORENUI.DLL";
  d.helpFile = u"C:\\drivers\\VOREN.HLP";
  d.dependentFiles = {u"VORENLM.DLL", u"VOREN.INI"};
  // Installs the driver that SetUp's printer was given by name, so the printer now reports these
  // files.
  ASSERT_TRUE(platform::SpoolerAddDriver(d));
  HANDLE h = Open(0);
  DWORD needed = 0;
  ASSERT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed));
  DRIVER_INFO_2W d2;
  memcpy(&d2, buf.data(), sizeof(d2));
  EXPECT_EQ(std::u16string(d2.pName), kDriver);
  EXPECT_EQ(std::u16string(d2.pDriverPath), d.driverPath);

  // An environment name in other case is accepted at level 3.
  ASSERT_FALSE(GetPrinterDriverW(h, u"windows X64", 3, nullptr, 0, &needed));
  buf.assign(needed, 0);
  ASSERT_TRUE(GetPrinterDriverW(h, u"windows X64", 3, buf.data(), needed, &needed));
  DRIVER_INFO_3W d3;
  memcpy(&d3, buf.data(), sizeof(d3));
  EXPECT_EQ(std::u16string(d3.pHelpFile), d.helpFile);
  // The dependent files form a list of null-ended names: 11 + 1 + 9 + 1 = 22 units, then the
  // closing null at index 22.
  EXPECT_EQ(std::u16string(d3.pDependentFiles, 22), std::u16string(u"VORENLM.DLL\0VOREN.INI\0", 22));
  EXPECT_EQ(d3.pDependentFiles[22], 0);

  // The x86 environment is refused with ERROR_INVALID_ENVIRONMENT.
  EXPECT_FALSE(GetPrinterDriverW(h, u"Windows NT x86", 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, JobBytesReachThePrinterOnlyWhenTheDocumentEnds) {
  HANDLE h = Open(0);
  DWORD written = 0;
  // Writing before StartDocPrinter fails with ERROR_SPL_NO_STARTDOC.
  EXPECT_FALSE(WritePrinter(h, const_cast<char *>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));
  std::u16string doc = u"card";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("abc"), 3, &written));
  EXPECT_EQ(written, 3u);
  DWORD needed = 0;
  ASSERT_FALSE(GetJobW(h, job, 1, nullptr, 0, &needed));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetJobW(h, job, 1, buf.data(), needed, &needed));
  JOB_INFO_1W ji;
  memcpy(&ji, buf.data(), sizeof(ji));
  EXPECT_EQ(std::u16string(ji.pDocument), doc);
  // While the document is open the job is spooling and nothing has reached the printer's output.
  EXPECT_TRUE(ji.Status & JOB_STATUS_SPOOLING);
  EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter).empty());
  ASSERT_TRUE(EndDocPrinter(h));
  // Only after EndDocPrinter do the bytes reach the output, which SpoolerTakeOutput hands over.
  std::vector<uint8_t> out = platform::SpoolerTakeOutput(kPrinter);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  ClosePrinter(h);
}

// A job written in pieces of every size, small ones gathered before they reach the spool
// file, arrives whole and in order; so do many jobs ended before anything is taken.
TEST_F(SpoolerTest, JobsWrittenInPiecesOfAnySizeArriveWholeAndInOrder) {
  struct Case {
    const char *what;
    std::vector<size_t> pieces;  // 0: EndPagePrinter
  };
  std::vector<size_t> packets;
  // Each packet has three pieces: 6 bytes, 16 × (i % 33) bytes, from 0 to 512, and 2 bytes, giving
  // 18000 pieces in all. A 0 in this list is taken by the loop below as EndPagePrinter, so every
  // 33rd packet ends a page there.
  for (int i = 0; i < 6000; ++i) packets.insert(packets.end(), {6, static_cast<size_t>(16 * (i % 33)), 2});
  const std::vector<Case> cases{
      {"three writes per packet", packets},
      {"a piece larger than the gathering between small ones", {3, 5, 200000, 7, 65536, 1, 65535, 2}},
      {"pages ended between pieces", {100, 0, 70000, 0, 0, 9}},
  };
  HANDLE h = Open(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DOC_INFO_1W info{const_cast<LPWSTR>(u"job"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    std::vector<uint8_t> expected;
    for (size_t n : c.pieces) {
      if (n == 0) {
        ASSERT_TRUE(EndPagePrinter(h));
        continue;
      }
      std::vector<uint8_t> piece(n);
      // Each byte depends on its offset in the whole job, so a lost, doubled or reordered piece
      // changes the result: byte i of a piece written after 100 bytes is 100 + 7i, cut to 8 bits.
      for (size_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>(expected.size() + i * 7);
      DWORD written = 0;
      ASSERT_TRUE(WritePrinter(h, piece.data(), static_cast<DWORD>(n), &written));
      EXPECT_EQ(written, n);
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    ASSERT_TRUE(EndDocPrinter(h));
    // After EndDocPrinter the whole job is in the output and in exactly one taken document.
    EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter) == expected);
    std::vector<platform::SPOOLED_DOCUMENT> docs = platform::SpoolerTakeDocuments(kPrinter);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(docs[0].data == expected);
  }
  // More jobs than the spooler keeps files open for, taken documents first.
  std::vector<uint8_t> all;
  constexpr int kJobs = 40;
  // 40 jobs, each with its own size, 1000 + i, and fill byte i, named job A, job B and so on.
  for (int i = 0; i < kJobs; ++i) {
    std::u16string name = u"job " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    DOC_INFO_1W info{name.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    std::vector<uint8_t> bytes(1000 + static_cast<size_t>(i), static_cast<uint8_t>(i));
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
    ASSERT_TRUE(EndDocPrinter(h));
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  // Documents come back in the order their jobs ended, each with its name and bytes.
  std::vector<platform::SPOOLED_DOCUMENT> docs = platform::SpoolerTakeDocuments(kPrinter);
  ASSERT_EQ(docs.size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(docs[i].document, u"job " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    EXPECT_TRUE(docs[i].data == std::vector<uint8_t>(1000 + static_cast<size_t>(i), static_cast<uint8_t>(i)));
  }
  // Taking the documents did not take the output: it still holds all 40 jobs joined in order, and
  // a second take finds it empty.
  EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter) == all);
  EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter).empty());
  EXPECT_TRUE(platform::SpoolerTakeDocuments(kPrinter).empty());
  ClosePrinter(h);
}

// A spool file that cannot take the job's bytes (here a file size limit) fails the job:
// the write that meets it, every later write, and the end of the document, which prints
// nothing. The bytes that were only gathered fail at the end of the document.
TEST_F(SpoolerTest, ASpoolFileThatCannotTakeTheBytesFailsTheWholeJob) {
  struct Case {
    const char *what;
    rlim_t limit;
    size_t pieces, pieceBytes;
    bool writeFails;
  };
  // In the first case 20 × 100 = 2000 bytes meet a 1000-byte limit, yet every write succeeds and
  // only EndDocPrinter fails. In the second, 300 × 1000 = 300000 bytes meet a limit of 100000, so
  // some write fails while the job is still being written.
  const Case cases[] = {
      {"the bytes gathered when the document ends", 1000, 20, 100, false},
      {"the bytes of a full gathering", 100000, 300, 1000, true},
  };
  // A write past the file size limit sends SIGXFSZ, which by default ends the process; with the
  // signal ignored, the write fails with an error instead.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  HANDLE h = Open(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DOC_INFO_1W info{const_cast<LPWSTR>(u"job"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised back to before.
    small.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<uint8_t> piece(c.pieceBytes, 0x5A);
    size_t failed = 0, firstFailed = c.pieces;
    for (size_t i = 0; i < c.pieces; ++i) {
      // written starts at 1 so a failing write can be seen to set it to 0.
      DWORD written = 1;
      if (WritePrinter(h, piece.data(), static_cast<DWORD>(piece.size()), &written)) continue;
      EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
      EXPECT_EQ(written, 0u);
      firstFailed = std::min(firstFailed, i);
      ++failed;
    }
    const BOOL ended = EndDocPrinter(h);
    // Saved at once so that the calls after it cannot change the last error first.
    const DWORD error = GetLastError();
    // The limit is restored before the checks, so a failing check cannot leave the process
    // limited.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    if (c.writeFails) {
      // From the first failure on, every write fails.
      EXPECT_GT(failed, 0u);
      EXPECT_EQ(failed, c.pieces - firstFailed);
      // No write can fail before the limit is reached: with 100000 / 1000, not before the 100th
      // piece.
      EXPECT_GE(firstFailed, c.limit / c.pieceBytes);
    } else {
      EXPECT_EQ(failed, 0u);
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(error, DWORD(ERROR_WRITE_FAULT));
    // A failed job leaves nothing in the output or among the documents.
    EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter).empty());
    EXPECT_TRUE(platform::SpoolerTakeDocuments(kPrinter).empty());
  }
  // The handle takes the next job as ever.
  DOC_INFO_1W info{const_cast<LPWSTR>(u"next"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("ok"), 2, &written));
  ASSERT_TRUE(EndDocPrinter(h));
  std::vector<uint8_t> out = platform::SpoolerTakeOutput(kPrinter);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ok");
  ClosePrinter(h);
  sigaction(SIGXFSZ, &old, nullptr);
}

// A job deleted while it is written: the next write fails as cancelled, and the job,
// gathered bytes and all, prints nothing.
TEST_F(SpoolerTest, AJobDeletedWhileWrittenStopsAndPrintsNothing) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  DOC_INFO_1W info{const_cast<LPWSTR>(u"job"), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("abc"), 3, &written));
  // The job is deleted while its document is still open and "abc" has only been written.
  ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  // 9, so the failing write can be seen to set written to 0.
  written = 9;
  EXPECT_FALSE(WritePrinter(h, const_cast<char *>("def"), 3, &written));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
  EXPECT_EQ(written, 0u);
  // Its result is not checked; what matters is that nothing reaches the printer.
  EndDocPrinter(h);
  EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter).empty());
  EXPECT_TRUE(platform::SpoolerTakeDocuments(kPrinter).empty());
  ClosePrinter(h);
}

// A handle's writes reach its own job whatever happens between them: other jobs started
// and written on the printer, the document ended, the handle closed, the printer deleted.
TEST_F(SpoolerTest, EachWriteReachesItsHandlesJobOrFailsAsTheHandleNowStands) {
  enum class BETWEEN { OtherJob, DocumentEnded, HandleClosed, PrinterDeleted };
  struct Case {
    const char *what;
    BETWEEN between;
    DWORD error;  // of the write after it; 0: it succeeds
  };
  const Case cases[] = {
      {"another handle's job", BETWEEN::OtherJob, 0},
      {"the document ended", BETWEEN::DocumentEnded, ERROR_SPL_NO_STARTDOC},
      {"the handle closed", BETWEEN::HandleClosed, ERROR_INVALID_HANDLE},
      {"the printer deleted", BETWEEN::PrinterDeleted, ERROR_INVALID_HANDLE},
  };
  auto start = [](HANDLE h, const char16_t *name) {
    DOC_INFO_1W info{const_cast<LPWSTR>(name), nullptr, nullptr};
    return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)) != 0;
  };
  auto write = [](HANDLE h, const char *text) {
    DWORD written = 0;
    return WritePrinter(h, const_cast<char *>(text), static_cast<DWORD>(strlen(text)), &written) &&
           written == strlen(text);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh spooler, because the last case deletes the printer.
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, kDriver));
    // a and b are two handles to the same printer; a's job is started and written before the event
    // in between.
    HANDLE a = Open(0), b = Open(0);
    ASSERT_TRUE(start(a, u"a"));
    ASSERT_TRUE(write(a, "a1"));
    switch (c.between) {
      case BETWEEN::OtherJob:
        // Several jobs, so that the queue's records move.
        for (const char16_t *name : {u"b", u"c", u"d"}) {
          ASSERT_TRUE(start(b, name));
          ASSERT_TRUE(write(b, "b"));
          ASSERT_TRUE(write(a, "a"));
          ASSERT_TRUE(EndDocPrinter(b));
        }
        break;
      case BETWEEN::DocumentEnded: ASSERT_TRUE(EndDocPrinter(a)); break;
      case BETWEEN::HandleClosed: ASSERT_TRUE(ClosePrinter(a)); break;
      case BETWEEN::PrinterDeleted: ASSERT_TRUE(platform::SpoolerDeletePrinter(kPrinter)); break;
    }
    SetLastError(0);
    // The write after the event must succeed only when the case expects no error; otherwise the
    // last error must be that case's code.
    EXPECT_EQ(write(a, "a2"), c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (c.between == BETWEEN::OtherJob) {
      ASSERT_TRUE(EndDocPrinter(a));
      std::vector<platform::SPOOLED_DOCUMENT> docs = platform::SpoolerTakeDocuments(kPrinter);
      ASSERT_EQ(docs.size(), 4u);
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::string(docs[i].data.begin(), docs[i].data.end()), "b");
      // b's three jobs end first and so come first. a's job holds "a1", one "a" from each round,
      // then "a2".
      EXPECT_EQ(std::string(docs[3].data.begin(), docs[3].data.end()), "a1aaaa2");
    }
    // In the closed-handle case a is already closed.
    if (c.between != BETWEEN::HandleClosed) ClosePrinter(a);
    ClosePrinter(b);
  }
}

// Threads that write their own jobs at once, each through its own handle, get each job
// whole and in order.
TEST_F(SpoolerTest, ThreadsWritingTheirOwnJobsAtOnceGetThemWhole) {
  constexpr int kThreads = 4, kPackets = 3000;
  std::vector<HANDLE> handles(kThreads);
  for (HANDLE &h : handles) h = Open(0);
  std::vector<std::vector<uint8_t>> sent(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::u16string name = u"job " + std::u16string(1, static_cast<char16_t>(u'0' + t));
      DOC_INFO_1W info{name.data(), nullptr, nullptr};
      ASSERT_NE(StartDocPrinterW(handles[t], 1, reinterpret_cast<LPBYTE>(&info)), 0u);
      std::vector<uint8_t> piece;
      for (int i = 0; i < kPackets; ++i)
        for (size_t n : {size_t{6}, static_cast<size_t>(16 * (i % 33)), size_t{2}}) {
          piece.assign(n, static_cast<uint8_t>(t * 64 + i));
          DWORD written = 0;
          ASSERT_TRUE(WritePrinter(handles[t], piece.data(), static_cast<DWORD>(n), &written));
          sent[t].insert(sent[t].end(), piece.begin(), piece.end());
        }
      ASSERT_TRUE(EndDocPrinter(handles[t]));
    });
  for (auto &t : threads) t.join();
  std::vector<platform::SPOOLED_DOCUMENT> docs = platform::SpoolerTakeDocuments(kPrinter);
  ASSERT_EQ(docs.size(), static_cast<size_t>(kThreads));
  for (const platform::SPOOLED_DOCUMENT &d : docs) {
    // Document names run from "job 0" to "job 3", so the last character gives the thread, and the
    // check does not rely on the order of the documents.
    const int t = d.document.back() - u'0';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_TRUE(d.data == sent[t]) << t;
  }
  // 4 threads × 3000 packets × 3 writes = 36000 calls, the zero-byte writes included.
  EXPECT_EQ(platform::SpoolerCallCount("WritePrinter"), uint64_t{kThreads} * kPackets * 3);
  for (HANDLE h : handles) ClosePrinter(h);
}

// Several threads share handles and values, as spooler threads do.
TEST_F(SpoolerTest, HandlesAndValuesAreSafeToShareBetweenThreads) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  std::vector<std::thread> threads;
  // Four threads each set, read back and compare their own value 200 times through the one shared
  // admin handle, and open and close the printer in every round.
  for (DWORD t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::u16string name = u"Value" + std::u16string(1, char16_t(u'0' + t));
      for (DWORD i = 0; i < 200; ++i) {
        // i is both the loop counter and the 4-byte value written.
        ASSERT_EQ(SetPrinterDataW(admin, name.c_str(), REG_DWORD, reinterpret_cast<BYTE *>(&i), 4), DWORD(ERROR_SUCCESS));
        DWORD got = 0, type, needed;
        ASSERT_EQ(GetPrinterDataW(admin, name.c_str(), &type, reinterpret_cast<BYTE *>(&got), 4, &needed),
                  DWORD(ERROR_SUCCESS));
        // Each thread has its own value name, Value0 to Value3, so it reads back only its own
        // writes.
        ASSERT_EQ(got, i);
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));
        ASSERT_TRUE(ClosePrinter(h));
      }
    });
  for (auto &t : threads) t.join();
  // 4 × 200 opens in the threads plus the Open that made admin give 801.
  EXPECT_EQ(platform::SpoolerCallCount("OpenPrinterW"), 801u);
  ClosePrinter(admin);
}

}  // namespace

namespace {

// The printer password waits in printer data for the language monitor alone: a client
// may write and delete it, but never read it back or see it listed.
TEST_F(SpoolerTest, PasswordIsWrittenButNeverReadBackByClients) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  const BYTE blob[] = {1, 2, 3, 4};
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Password"), REG_BINARY, const_cast<BYTE *>(blob), 4),
            DWORD(ERROR_SUCCESS));
  BYTE out[16] = {};
  DWORD type = 0, needed = 0;
  // The read is refused even though the name matches without case, and the same holds for the Ex
  // and ANSI calls.
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"PASSWORD"), &type, out, sizeof(out), &needed),
            DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetPrinterDataExW(h, kDriverData, u"Password", &type, out, sizeof(out), &needed),
            DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetPrinterDataA(h, const_cast<LPSTR>("password"), &type, out, sizeof(out), &needed),
            DWORD(ERROR_ACCESS_DENIED));
  // out is still zero, so no refused read wrote into it.
  EXPECT_EQ(out[0], 0);
  const BYTE other[] = {9};
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Other"), REG_BINARY, const_cast<BYTE *>(other), 1),
            DWORD(ERROR_SUCCESS));
  DWORD cb = 0, count = 0;
  // Size query; its result is not checked, only cb is used.
  EnumPrinterDataExW(h, kDriverData, nullptr, 0, &cb, &count);
  std::vector<BYTE> list(cb);
  ASSERT_EQ(EnumPrinterDataExW(h, kDriverData, list.data(), cb, &cb, &count), DWORD(ERROR_SUCCESS));
  // Two values exist under the key, but only Other is listed.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_ENUM_VALUESW *>(list.data())->pValueName), u"Other");
  // The client may still delete the password.
  EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"Password")), DWORD(ERROR_SUCCESS));
  ClosePrinter(h);
}

}  // namespace

namespace {

TEST_F(SpoolerTest, WritesFailOnDemandAndKeepOnlyWhatWasTaken) {
  HANDLE h = Open(0);
  DOC_INFO_1W info{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  // As the writes below show, the next write still succeeds, and the one after it fails with
  // ERROR_WRITE_FAULT and 0 bytes written.
  platform::SpoolerFailWrites(kPrinter, 1, ERROR_WRITE_FAULT);
  BYTE data[3] = {1, 2, 3};
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(h, data, 3, &written));
  EXPECT_EQ(written, 3u);
  EXPECT_FALSE(WritePrinter(h, data, 3, &written));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
  EXPECT_EQ(written, 0u);
  // A count of 0 with ERROR_SUCCESS turns the injected failures off, and the next write succeeds
  // again.
  platform::SpoolerFailWrites(kPrinter, 0, ERROR_SUCCESS);
  EXPECT_TRUE(WritePrinter(h, data, 1, &written));
  // The job is aborted instead of ended.
  EXPECT_TRUE(AbortPrinter(h));
  ClosePrinter(h);
}

}  // namespace
