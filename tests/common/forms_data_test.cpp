/*
 * Tests the printer's stored form data and the helpers that read it. It checks the layout of
 * FormsData and AltFormsData as two 40-byte records followed by two 64-byte names, and the size
 * reporting and retry of PdReadData and PdReadSize. It also checks that forged count or size
 * values make the forms unreadable, that a withheld resource fails the write, the four kinds of
 * form list, and how the custom card size is clamped. The stored bytes are read both directly and
 * through the driver's own readers against the same 208-byte layout.
 */
#include "devmode_fixture.h"

namespace {

// The first call has no buffer and only learns the size. If the second read fails, an empty vector
// is returned, which the size assertions then catch.
std::vector<BYTE> ReadValue(HANDLE printer, const char16_t *name) {
  DWORD type = 0, needed = 0;
  GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  std::vector<BYTE> bytes(needed);
  if (GetPrinterDataW(printer, name, &type, bytes.data(), needed, &needed) != ERROR_SUCCESS) bytes.clear();
  return bytes;
}

}  // namespace

TEST_F(CardPrinterTest, FormsAreStoredAsRecordsThenNames) {
  for (const char16_t *name : {u"FormsData", u"AltFormsData"}) {
    std::vector<BYTE> data = ReadValue(printer_, name);
    // 208 bytes = 2 records of 40 (0..79), then two names of 64 bytes, which is 32 UTF-16 units
    // each, at 80 and 144.
    ASSERT_EQ(data.size(), 208u);
    const LONG expected[2][6] = {{56000, 87700, 0, 0, 56000, 87700}, {62300, 94100, 0, 0, 62300, 94100}};
    for (int i = 0; i < 2; ++i) {
      // Each record starts with a DWORD of 2, then an 8-byte slot at +8 that must be zero, then
      // six LONGs from +16: the width and length, then the area's left, top, right and bottom.
      EXPECT_EQ(GetAt<DWORD>(data.data(), 40 * i), 2u);
      EXPECT_EQ(GetAt<ULONGLONG>(data.data(), 40 * i + 8), 0u);
      for (int k = 0; k < 6; ++k) EXPECT_EQ(GetAt<LONG>(data.data(), 40 * i + 16 + 4 * k), expected[i][k]);
    }
    EXPECT_EQ(Name32(reinterpret_cast<const WCHAR *>(data.data() + 80)), u"CR-80");
    EXPECT_EQ(Name32(reinterpret_cast<const WCHAR *>(data.data() + 144)), u"Custom");
  }
  for (const char16_t *name : {u"FormsCountData", u"AltFormsCountData"}) {
    std::vector<BYTE> count = ReadValue(printer_, name);
    ASSERT_EQ(count.size(), 4u);
    EXPECT_EQ(GetAt<DWORD>(count.data(), 0), 2u);
  }
  // The size value must match the 208 bytes of data read above.
  EXPECT_EQ(GetAt<DWORD>(ReadValue(printer_, u"FormsSize").data(), 0), 208u);
}

TEST_F(CardPrinterTest, ReadDataReportsTheSizeItNeeds) {
  std::vector<BYTE> buffer(208);
  DWORD needed = 0;
  // One byte short fails, yet still reports the full 208 needed.
  EXPECT_FALSE(PdReadData(printer_, buffer.data(), 207, &needed, PDI_FORMS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 208u);
  EXPECT_TRUE(PdReadData(printer_, buffer.data(), 208, &needed, PDI_FORMS));
  EXPECT_EQ(needed, 208u);

  // Starting at 7 shows that a failing size read zeroes the output.
  DWORD size = 7;
  EXPECT_FALSE(PdReadSize(printer_, &size, PDI_COUNT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(PdReadSize(printer_, &size, PDI_CARTRIDGE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(CardPrinterTest, ReadsRetryAfterEveryFailure) {
  // The first three reads fail busy. The read succeeds on the fourth call after one sleep per
  // failure, which gives 3 sleeps and 4 calls.
  platform::SpoolerFailReads(kTestPrinter, u"PrinterDriverData", u"FormsSize", 3, ERROR_BUSY);
  DWORD size = 0;
  EXPECT_TRUE(PdReadSize(printer_, &size, PDI_FORMS));
  EXPECT_EQ(size, 208u);
  EXPECT_EQ(Sleeps(), 3u);
  EXPECT_EQ(platform::SpoolerCallCount("GetPrinterDataW"), 4u);
}

TEST_F(CardPrinterTest, ForgedFormsCountMakesTheFormsUnreadable) {
  // ULONGLONG storage keeps the records, which contain pointers, 8-byte aligned.
  std::vector<ULONGLONG> buffer(208 / 8);
  DWORD count = 0, needed = 0;
  ASSERT_TRUE(FormsReadPrinterData(printer_, &count, buffer.data(), 208, &needed, FORMS_WHICH_NORMAL));
  EXPECT_EQ(count, 2u);
  const FORM_INFO_1W *records = reinterpret_cast<const FORM_INFO_1W *>(buffer.data());
  // The read points each name into the caller's buffer, so the second record's pName lands at byte
  // 144.
  EXPECT_EQ(reinterpret_cast<const BYTE *>(records[1].pName), reinterpret_cast<const BYTE *>(buffer.data()) + 144);

  // 0 and 3 disagree with the two records stored. For 0x40000000, the product with the 40-byte
  // record is 10 × 2^32, which wraps to 0 in a DWORD.
  for (DWORD forged : {0u, 3u, 0x40000000u}) {
    ASSERT_TRUE(PdWrite(printer_, &forged, sizeof(forged), PDI_FORMS_COUNT));
    EXPECT_FALSE(FormsReadPrinterData(printer_, &count, buffer.data(), 208, &needed, FORMS_WHICH_NORMAL)) << forged;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(FormsGetList(printer_, &count, FORM_LIST_PRINTER), nullptr);
  }
  // One form that the data holds is fine.
  DWORD one = 1;
  // A count of 1, below the two records stored, is accepted and lists just the first form.
  ASSERT_TRUE(PdWrite(printer_, &one, sizeof(one), PDI_FORMS_COUNT));
  FORM_INFO_1W *list = FormsGetList(printer_, &count, FORM_LIST_PRINTER);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 1u);
  LocalFree(list);
}

// The size value is a claim about the data; a huge one must not become the
// size a reader allocates.
TEST_F(CardPrinterTest, ForgedFormsSizesMakeTheFormsUnreadable) {
  // 16 MiB, far beyond the 208 bytes actually stored.
  DWORD forged = 16u << 20;
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"FormsSize"), REG_DWORD, reinterpret_cast<LPBYTE>(&forged),
                            sizeof(forged)),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<ULONGLONG> buffer(208 / 8);
  DWORD count = 0, needed = 0;
  EXPECT_FALSE(FormsReadPrinterData(printer_, &count, buffer.data(), 208, &needed, FORMS_WHICH_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // On rejection, needed is set to 0 rather than to the forged size.
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(FormsGetList(printer_, &count, FORM_LIST_PRINTER), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  // The same for a count whose size value claims more than a u32.
  ASSERT_TRUE(FormsWritePrinterData(printer_));
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"FormsCountSize"), REG_DWORD,
                            reinterpret_cast<LPBYTE>(&forged), sizeof(forged)),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(FormsReadPrinterData(printer_, &count, buffer.data(), 208, &needed, FORMS_WHICH_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(FormsGetList(printer_, &count, FORM_LIST_PRINTER), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(CardPrinterTest, MissingFormNameStringFailsTheWrite) {
  platform::ResourceWithholdString(UiModule(), 1217);
  EXPECT_FALSE(FormsWritePrinterData(printer_));
  // Each resource is withheld alone, so each failed write has a single cause.
  platform::ResourceRestoreString(UiModule(), 1217);
  platform::ResourceWithhold(UiModule(), RT_RCDATA, MAKEINTRESOURCEW(3001));
  EXPECT_FALSE(FormsWritePrinterData(printer_));
  platform::ResourceRestoreAll();
  EXPECT_TRUE(FormsWritePrinterData(printer_));
}

// Builds all four kinds of list. A kind value of 4 is checked last and gives no list.
TEST_F(CardPrinterTest, FormListsOfEveryKind) {
  DWORD spooler = 0, printerForms = 0, both = 0, alternative = 0;
  FORM_INFO_1W *lists[4] = {FormsGetList(printer_, &spooler, FORM_LIST_SPOOLER),
                            FormsGetList(printer_, &printerForms, FORM_LIST_PRINTER),
                            FormsGetList(printer_, &both, FORM_LIST_PRINTER_THEN_SPOOLER),
                            FormsGetList(printer_, &alternative, FORM_LIST_ALTERNATIVE)};
  for (FORM_INFO_1W *list : lists) ASSERT_NE(list, nullptr);
  EXPECT_EQ(printerForms, 2u);
  EXPECT_EQ(alternative, 2u);
  // The combined list puts the two printer forms first, then every spooler form, so Custom is at 1
  // and the first spooler form, Letter, is at 2.
  EXPECT_EQ(both, spooler + 2);
  EXPECT_EQ(std::u16string(lists[0][0].pName), u"Letter");
  EXPECT_EQ(lists[0][8].Size.cx, 210000);
  EXPECT_EQ(std::u16string(lists[2][1].pName), u"Custom");
  EXPECT_EQ(std::u16string(lists[2][2].pName), u"Letter");
  for (FORM_INFO_1W *list : lists) LocalFree(list);
  EXPECT_EQ(FormsGetList(printer_, &spooler, 4), nullptr);
}

TEST_F(CardPrinterTest, CardFormClampsTheCustomSize) {
  CARD_DEVMODE dm = Defaults();
  FORM_INFO_1W form = {};
  // Index 0 keeps CR-80's size whatever the custom fields say.
  ASSERT_TRUE(FormsGetCardForm(printer_, &dm, 0, &form));
  EXPECT_EQ(form.Size.cx, 56000);
  EXPECT_EQ(form.Size.cy, 87700);

  dm.dmPrivate.iCustomWidth = 20000;
  dm.dmPrivate.iCustomLength = 100000;
  // On index 1, a width of 20000 is raised to 25400 and a length of 100000 is lowered to 94100,
  // and the area's right and bottom follow.
  ASSERT_TRUE(FormsGetCardForm(printer_, &dm, 1, &form));
  EXPECT_EQ(form.Size.cx, 25400);
  EXPECT_EQ(form.Size.cy, 94100);
  EXPECT_EQ(form.ImageableArea.right, 25400);
  EXPECT_EQ(form.ImageableArea.bottom, 94100);

  // Only indexes 0 and 1 exist. A null form also fails.
  EXPECT_FALSE(FormsGetCardForm(printer_, &dm, 2, &form));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(FormsGetCardForm(printer_, &dm, 0, nullptr));
}

// Row 1 keeps the 1000 right margin (62300 - 61300) and the 2000 bottom margin, giving 29000 and
// 78000. Row 2 needs 13000 on each side of a 25400 width, which does not fit, so both edges meet
// at 12700. A zero width or length ends as 62000 or 94100, as rows 2 and 3 show.
TEST(FormsClamp, MarginsStayWhenTheyFitElseMeetInTheMiddle) {
  CARD_DEVMODE_PRIVATE priv = {};
  priv.dwCapsB = CARD_CAPS_B;
  struct {
    LONG width, length;
    RECTL area;
    SIZEL outSize;
    RECTL outArea;
  } cases[] = {
      {30000, 80000, {1000, 2000, 61300, 92100}, {30000, 80000}, {1000, 2000, 29000, 78000}},
      {25400, 0, {13000, 0, 49300, 94100}, {25400, 94100}, {12700, 0, 12700, 94100}},
      {0, 76200, {0, 40000, 62300, 54000}, {62000, 76200}, {0, 38100, 62000, 38100}},
      {70000, 70000, {0, 0, 70000, 99000}, {62000, 76200}, {0, 0, 62000, 76200}},
  };
  for (const auto &c : cases) {
    priv.iCustomWidth = c.width;
    priv.iCustomLength = c.length;
    FORM_INFO_1W form = {FORM_PRINTER, nullptr, {62300, 94100}, c.area};
    FormsClampCustomSize(&priv, 1, &form);
    EXPECT_EQ(form.Size.cx, c.outSize.cx);
    EXPECT_EQ(form.Size.cy, c.outSize.cy);
    EXPECT_EQ(form.ImageableArea.left, c.outArea.left);
    EXPECT_EQ(form.ImageableArea.top, c.outArea.top);
    EXPECT_EQ(form.ImageableArea.right, c.outArea.right);
    EXPECT_EQ(form.ImageableArea.bottom, c.outArea.bottom);
  }
  // Only form 1, and only with the clamp capability.
  FORM_INFO_1W form = {FORM_PRINTER, nullptr, {56000, 87700}, {0, 0, 56000, 87700}};
  // Index 0 is not clamped.
  FormsClampCustomSize(&priv, 0, &form);
  EXPECT_EQ(form.Size.cx, 56000);
  // With the capability cleared, index 1 keeps 62300.
  priv.dwCapsB = 0;
  form.Size = {62300, 94100};
  FormsClampCustomSize(&priv, 1, &form);
  EXPECT_EQ(form.Size.cx, 62300);
}
