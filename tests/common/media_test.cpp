#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

#include "devmode_fixture.h"
#include "media.h"
#include "platform/spooler_test.h"

namespace {

// Which of the four built-in tables the card type uses, told by their values.
char TableOf(LONG iCardType) {
  // Only table D gives speed 15 for the pair (0, 0). Of the rest, only table B gives 1306 at the
  // front and only table A gives 1500 at the back, so the order of these tests picks one table per
  // card type.
  if (LamGetDefaultSpeed(iCardType, 0, 0, 0) == 15) return 'D';
  if (LamGetDefaultTemperature(iCardType, 0, 0, 0) == 1306) return 'B';
  if (LamGetDefaultTemperature(iCardType, 0, 0, 1) == 1500) return 'A';
  return 'C';
}

TEST(LamBuiltin, CardTypeToTable) {
  // Card types -16 .. 8.
  const char kExpected[] = "AAAAAACDCDCDCDCDABCDDCAAA";
  // Index t + 16 maps card type -16 to the first letter. For example, t = 1 reads index 17, which
  // is 'B', and t = 3 reads index 19, which is 'D'.
  for (LONG t = -16; t <= 8; ++t) EXPECT_EQ(kExpected[t + 16], TableOf(t)) << "card type " << t;
  // The extreme LONG values fall outside the listed range and still get table A.
  EXPECT_EQ('A', TableOf(0x7FFFFFFF));
  EXPECT_EQ('A', TableOf(static_cast<LONG>(0x80000000u)));
}

TEST(LamBuiltin, PositionsOutsideTheMapGiveTableA) {
  DWORD c = 0;
  // Position 15 is used as the reference for table A. Every table has 49 rows.
  const LAMINATOR_SETTING *pA = LamGetBuiltinTable(&c, 15);
  EXPECT_EQ(49u, c);
  EXPECT_EQ(pA, LamGetBuiltinTable(&c, -1));
  EXPECT_EQ(pA, LamGetBuiltinTable(&c, 21));
  EXPECT_EQ(pA, LamGetBuiltinTableOfCardType(&c, 7));
  // Position 16 selects a different table, so not every position maps to A.
  EXPECT_NE(pA, LamGetBuiltinTable(&c, 16));
}

TEST(LamBuiltin, RowOrderAndEveryPairOnce) {
  // Row i pairs front type kOrder[i / 7] with back type kOrder[i % 7], so the 49 rows cover each
  // of the 7 x 7 pairs once. For example, i = 10 gives front 0 and back 2.
  const LONG kOrder[] = {5, 0, 1, 2, 3, 4, 6};
  for (LONG p = 0; p < LAM_POSITION_COUNT; ++p) {
    DWORD c = 0;
    const LAMINATOR_SETTING *pRows = LamGetBuiltinTable(&c, p);
    ASSERT_EQ(49u, c);
    for (DWORD i = 0; i < c; ++i) {
      EXPECT_EQ(kOrder[i / 7], pRows[i].iLamTypeFront) << p << " " << i;
      EXPECT_EQ(kOrder[i % 7], pRows[i].iLamTypeBack) << p << " " << i;
      // Within a row the two sides share one speed.
      EXPECT_EQ(pRows[i].iSpeedFront, pRows[i].iSpeedBack);
    }
  }
}

TEST(LamBuiltin, SpotValues) {
  struct {
    LONG iCardType, iFront, iBack, iSide, iTemp;
  } const kTemps[] = {
      {0, 0, 0, 0, 1300}, {0, 0, 0, 1, 1500}, {0, 6, 6, 0, 961},  {0, 6, 6, 1, 961},  {0, 1, 2, 0, 1412},
      {0, 2, 3, 1, 1454}, {7, 0, 0, 1, 1500}, {1, 0, 0, 0, 1306}, {1, 0, 0, 1, 1306}, {2, 2, 3, 1, 1412},
      // Table D and its two exceptions.
      {3, 0, 4, 1, 1250}, {3, 0, 5, 1, 1252}, {3, 6, 4, 1, 1252}, {3, 2, 5, 1, 1250}, {3, 4, 0, 0, 1252},
      {4, 6, 4, 1, 1252}, {-1, 2, 5, 1, 1250}, {-1, 2, 5, 0, 1412},
      // No row or no such side.
      {0, 7, 0, 0, 0},    {0, 0, -1, 1, 0},   {0, 0, 0, 2, 0},    {0, 0, 0, -1, 0},
  };
  // The last side argument picks the back column when it is 1 and the front column when it is 0.
  // Any other side, or a pair with no row, yields 0.
  for (const auto &c : kTemps) {
    EXPECT_EQ(c.iTemp, LamGetDefaultTemperature(c.iCardType, c.iFront, c.iBack, c.iSide))
        << c.iCardType << " (" << c.iFront << ", " << c.iBack << ") side " << c.iSide;
  }
  EXPECT_EQ(20, LamGetDefaultSpeed(0, 0, 0, 0));
  EXPECT_EQ(20, LamGetDefaultSpeed(0, 0, 0, 1));
  // Card type 3 uses table D, so its speed is 15 rather than the 20 of table A.
  EXPECT_EQ(15, LamGetDefaultSpeed(3, 5, 6, 1));
  EXPECT_EQ(0, LamGetDefaultSpeed(0, 0, 0, 2));
  EXPECT_EQ(0, LamGetDefaultSpeed(0, 9, 0, 0));
}

TEST(LamRows, FindSearchesFromTheEndAndStoreTakesTheDevmode) {
  DWORD c = 0;
  const LAMINATOR_SETTING *pA = LamGetBuiltinTable(&c, 15);
  std::vector<LAMINATOR_SETTING> rows(pA, pA + c);
  // The appended row repeats the pair (1, 2) that the 49 built-in rows already hold. Only a search
  // from the end returns this copy.
  rows.push_back({1, 2, 0, 0, 0, 0});
  EXPECT_EQ(&rows.back(), LamFindRow(rows.data(), static_cast<DWORD>(rows.size()), 1, 2));
  EXPECT_EQ(nullptr, LamFindRow(rows.data(), static_cast<DWORD>(rows.size()), 1, 7));
  // A null array gives no row whatever count is passed.
  EXPECT_EQ(nullptr, LamFindRow(nullptr, 5, 1, 2));

  CARD_DEVMODE dm{};
  dm.dmPrivate.iLamTypeFront = 1;
  dm.dmPrivate.iLamTypeBack = 2;
  dm.dmPrivate.wLamSpeedFront = 30;
  dm.dmPrivate.wLamSpeedBack = 31;
  dm.dmPrivate.wLamTempFront = 1600;
  dm.dmPrivate.wLamTempBack = 1601;
  ASSERT_TRUE(LamStoreDevmodeRow(rows.data(), static_cast<DWORD>(rows.size()), &dm));
  // The devmode's type, speed and temperature fields land in the same matching row, the appended
  // last one, in field order.
  const LAMINATOR_SETTING want{1, 2, 30, 31, 1600, 1601};
  EXPECT_EQ(0, memcmp(&want, &rows.back(), sizeof(want)));

  dm.dmPrivate.iLamTypeBack = 7;
  // Clearing the error first proves the failed store sets ERROR_NOT_FOUND itself.
  SetLastError(0);
  EXPECT_FALSE(LamStoreDevmodeRow(rows.data(), static_cast<DWORD>(rows.size()), &dm));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), GetLastError());
}

TEST(MediaRows, BuiltinRowsAndStore) {
  DWORD c = 0;
  const MEDIA_INFO_DEFAULT *pRows = MediaGetBuiltinTable(&c);
  ASSERT_EQ(18u, c);
  // The expected card types in built-in row order. Row 0 is card type 1 and row 14 is card type 6.
  const LONG kCardTypes[] = {1, 0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, 4, 5, 6, 7, 2, 3};
  for (DWORD i = 0; i < c; ++i) {
    EXPECT_EQ(kCardTypes[i], pRows[i].iCardType);
    EXPECT_EQ(0, pRows[i].iFlag);
    // Card types 0, 1, 6 and 7 get dwell 20 and temperature 175. Every other type gets 18 and 168.
    bool fWarm = kCardTypes[i] == 0 || kCardTypes[i] == 1 || kCardTypes[i] == 6 || kCardTypes[i] == 7;
    EXPECT_EQ(fWarm ? 20 : 18, pRows[i].iTransferDwell) << i;
    EXPECT_EQ(fWarm ? 175 : 168, pRows[i].iTransferTemp) << i;
  }
  // The defaults of a new device mode.
  const MEDIA_INFO_DEFAULT *pZero = MediaFindRow(pRows, c, 0);
  ASSERT_NE(nullptr, pZero);
  EXPECT_EQ(20, pZero->iTransferDwell);
  EXPECT_EQ(175, pZero->iTransferTemp);

  std::vector<MEDIA_INFO_DEFAULT> rows(pRows, pRows + c);
  rows.push_back({6, 1, 0, 0});  // not used: the search passes over it
  CARD_DEVMODE dm{};
  dm.dmPrivate.iCardType = 6;
  dm.dmPrivate.iTransferDwell[0] = 25;
  dm.dmPrivate.iTransferTemp[0] = 180;
  ASSERT_TRUE(MediaInfoStoreDevmode(rows.data(), static_cast<DWORD>(rows.size()), &dm));
  // The media store writes into row 14, the first row with card type 6, and leaves the appended
  // duplicate alone. This is the opposite end from the laminator search.
  EXPECT_EQ(25, rows[14].iTransferDwell);
  EXPECT_EQ(180, rows[14].iTransferTemp);
  EXPECT_EQ(0, rows.back().iTransferDwell);

  // Card type 8 has no row, so the store fails with ERROR_NOT_FOUND.
  dm.dmPrivate.iCardType = 8;
  EXPECT_FALSE(MediaInfoStoreDevmode(rows.data(), static_cast<DWORD>(rows.size()), &dm));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), GetLastError());
}

// A printer of the stand-in spooler, opened with full access.
class MediaStore : public BarePrinterTest {
 protected:
  // Writes the bytes as REG_BINARY under the key and value, and fails the test at once if the
  // write does not succeed.
  void Store(LPCWSTR pKey, LPCWSTR pValue, const void *pData, DWORD cb) {
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetPrinterDataExW(printer_, pKey, pValue, REG_BINARY, static_cast<const BYTE *>(pData), cb));
  }
};

// Gives each row i the values (i, 0, 10 + i, 150 + i), so a stored table cannot be mistaken for
// the built-in one.
std::vector<MEDIA_INFO_DEFAULT> DistinctMediaRows(size_t n) {
  std::vector<MEDIA_INFO_DEFAULT> rows(n);
  for (size_t i = 0; i < n; ++i) {
    LONG x = static_cast<LONG>(i);
    rows[i] = {x, 0, 10 + x, 150 + x};
  }
  return rows;
}

TEST_F(MediaStore, DefaultsBySize) {
  struct {
    DWORD cbStored;  // 0: absent
    DWORD cRows;
    bool fStored;
  } const kCases[] = {{0, 18, false}, {16, 18, false}, {287, 18, false}, {288, 18, true}, {303, 18, true},
                      {304, 19, true}, {1600, 100, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.cbStored);
    std::vector<MEDIA_INFO_DEFAULT> rows = DistinctMediaRows(100);
    // A stored size of 0 means nothing is written, so the value is absent.
    if (c.cbStored != 0) Store(MEDIA_KEY, MEDIA_VALUE, rows.data(), c.cbStored);
    DWORD cRows = 0;
    MEDIA_INFO_DEFAULT *pRows = MediaInfoLoad(printer_, &cRows);
    ASSERT_NE(nullptr, pRows);
    ASSERT_EQ(c.cRows, cRows);
    DWORD cBuiltin = 0;
    // The comparison source is the stored rows or the built-in table, and it covers only the rows
    // the load reports.
    const void *pWant = c.fStored ? static_cast<const void *>(rows.data()) : MediaGetBuiltinTable(&cBuiltin);
    EXPECT_EQ(0, memcmp(pWant, pRows, cRows * sizeof(MEDIA_INFO_DEFAULT)));
    LocalFree(pRows);
  }
}

TEST_F(MediaStore, ReadErrorGivesNoRows) {
  std::vector<MEDIA_INFO_DEFAULT> rows = DistinctMediaRows(18);
  Store(MEDIA_KEY, MEDIA_VALUE, rows.data(), 288);
  // Only the next single read fails, with ERROR_ACCESS_DENIED.
  platform::SpoolerFailReads(kTestPrinter, MEDIA_KEY, MEDIA_VALUE, 1, ERROR_ACCESS_DENIED);
  DWORD cRows = 7;
  EXPECT_EQ(nullptr, MediaInfoLoad(printer_, &cRows));
  // On failure the count is reset to 0 even though it came in as 7.
  EXPECT_EQ(0u, cRows);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // The failure was transient: the next load finds the stored rows.
  MEDIA_INFO_DEFAULT *pRows = MediaInfoLoad(printer_, &cRows);
  ASSERT_NE(nullptr, pRows);
  EXPECT_EQ(0, memcmp(rows.data(), pRows, 288));
  LocalFree(pRows);

  // An absent value is not an error and gives the 18 built-in rows.
  platform::SpoolerSetValueAbsent(kTestPrinter, MEDIA_KEY, MEDIA_VALUE, true);
  pRows = MediaInfoLoad(printer_, &cRows);
  ASSERT_NE(nullptr, pRows);
  EXPECT_EQ(18u, cRows);
  EXPECT_EQ(1, pRows[0].iCardType);  // the built-in rows
  LocalFree(pRows);
}

TEST_F(MediaStore, LaminatorRoundTrip) {
  DWORD cBuiltin = 0;
  const LAMINATOR_SETTING *pD = LamGetBuiltinTableOfCardType(&cBuiltin, 3);
  std::vector<LAMINATOR_SETTING> rows(pD, pD + cBuiltin);
  rows[10].iSpeedFront = 40;
  rows[48].iTempBack = 1700;
  // Saving under card type 3 writes the value named "Media3" below LAM_KEY.
  ASSERT_TRUE(LamSettingsSave(kTestPrinter, rows.data(), static_cast<DWORD>(rows.size()), 3));

  DWORD dwType = 0, cbNeeded = 0;
  std::vector<BYTE> raw(2000);
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetPrinterDataExW(printer_, LAM_KEY, u"Media3", &dwType, raw.data(), 2000, &cbNeeded));
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), dwType);
  // 1176 bytes is 49 rows of 24 bytes.
  EXPECT_EQ(1176u, cbNeeded);

  DWORD cRows = 0;
  LAMINATOR_SETTING *pRows = LamSettingsLoad(printer_, &cRows, 3);
  ASSERT_NE(nullptr, pRows);
  ASSERT_EQ(49u, cRows);
  // The load for card type 3 returns the saved rows byte for byte, including the two edited
  // fields.
  EXPECT_EQ(0, memcmp(rows.data(), pRows, 1176));
  LocalFree(pRows);

  // Another card type keeps its own value.
  pRows = LamSettingsLoad(printer_, &cRows, 1);
  ASSERT_NE(nullptr, pRows);
  const LAMINATOR_SETTING *pPlain = LamFindRow(pRows, cRows, 0, 0);
  ASSERT_NE(nullptr, pPlain);
  // Card type 1 still reads table B, whose (0, 0) front temperature is 1306.
  EXPECT_EQ(1306, pPlain->iTempFront);
  LocalFree(pRows);
}

TEST_F(MediaStore, LaminatorBySize) {
  std::vector<LAMINATOR_SETTING> rows(60, LAMINATOR_SETTING{0, 0, 33, 33, 999, 999});
  struct {
    DWORD cbStored;
    DWORD cRows;
    bool fStored;
  } const kCases[] = {{24, 49, false}, {1175, 49, false}, {1176, 49, true}, {1199, 49, true}, {1200, 50, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.cbStored);
    Store(LAM_KEY, u"Media3", rows.data(), c.cbStored);
    DWORD cRows = 0;
    LAMINATOR_SETTING *pRows = LamSettingsLoad(printer_, &cRows, 3);
    ASSERT_NE(nullptr, pRows);
    EXPECT_EQ(c.cRows, cRows);
    // Short values give table D of card type 3.
    EXPECT_EQ(c.fStored ? 33 : 15, pRows[0].iSpeedFront);
    LocalFree(pRows);
  }
}

TEST_F(MediaStore, NegativeCardTypeHasItsOwnValue) {
  DWORD cBuiltin = 0;
  const LAMINATOR_SETTING *pC = LamGetBuiltinTableOfCardType(&cBuiltin, -4);
  std::vector<LAMINATOR_SETTING> rows(pC, pC + cBuiltin);
  rows[0].iSpeedBack = 9;
  ASSERT_TRUE(LamSettingsSave(kTestPrinter, rows.data(), cBuiltin, -4));
  DWORD dwType = 0, cbNeeded = 0;
  // A null buffer of size 0 only asks for the size. ERROR_MORE_DATA with 1176 shows the value
  // "Media-4" exists with 49 rows.
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA),
            GetPrinterDataExW(printer_, LAM_KEY, u"Media-4", &dwType, nullptr, 0, &cbNeeded));
  EXPECT_EQ(1176u, cbNeeded);
}

TEST_F(MediaStore, SaveNeedsFullAccess) {
  DWORD c = 0;
  const LAMINATOR_SETTING *pA = LamGetBuiltinTable(&c, 15);
  // With full access refused, the save must fail with ERROR_ACCESS_DENIED and write nothing. The
  // lookup below finds no "Media0".
  platform::SpoolerSetFullAccessAllowed(false);
  EXPECT_FALSE(LamSettingsSave(kTestPrinter, pA, c, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  platform::SpoolerSetFullAccessAllowed(true);
  DWORD dwType = 0, cbNeeded = 0;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            GetPrinterDataExW(printer_, LAM_KEY, u"Media0", &dwType, nullptr, 0, &cbNeeded));

  EXPECT_FALSE(LamSettingsSave(u"No Such Printer", pA, c, 0));
  // A null row array fails with ERROR_INVALID_PARAMETER even when a count is given.
  EXPECT_FALSE(LamSettingsSave(kTestPrinter, nullptr, 3, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
