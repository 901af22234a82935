// The spooler's form list: the built-in forms in their usual order, and user
// forms added beside them.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/spooler_test.h"

namespace {

// Fixture that starts from an empty spooler with one printer and opens it twice. admin_ has
// PRINTER_ALL_ACCESS and user_ has default access, so tests can compare what each handle may do to
// the form list.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Card Printer", u"Voren Card Driver"));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Card Printer", &admin_, &all));
    ASSERT_TRUE(OpenPrinterW(u"Card Printer", &user_, nullptr));
  }
  void TearDown() override {
    ClosePrinter(admin_);
    ClosePrinter(user_);
    platform::SpoolerReset();
  }

  // Two-call sizing. The first call, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER, set
  // needed, and reset count from the sentinel 7 to 0. The copied records keep pName pointers into
  // buf, so the caller must keep buf alive while reading names; that is why buf is passed in by
  // reference.
  std::vector<FORM_INFO_1W> Enum(std::vector<BYTE> &buf) {
    DWORD needed = 0, count = 7;
    EXPECT_FALSE(EnumFormsW(user_, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 0u);
    buf.assign(needed, 0);
    EXPECT_TRUE(EnumFormsW(user_, 1, buf.data(), needed, &needed, &count));
    std::vector<FORM_INFO_1W> forms(count);
    memcpy(forms.data(), buf.data(), count * sizeof(FORM_INFO_1W));
    return forms;
  }

  HANDLE admin_ = nullptr, user_ = nullptr;
};

TEST_F(FormsTest, BuiltInFormsKeepTheirPaperNumbers) {
  std::vector<BYTE> buf;
  std::vector<FORM_INFO_1W> forms = Enum(buf);
  // The built-in forms come first in a fixed order of 118. The positions below index into that
  // order.
  ASSERT_EQ(forms.size(), 118u);
  struct {
    size_t position;
    const char16_t *name;
    LONG cx, cy;
  } expected[] = {{0, u"Letter", 215900, 279400},  {4, u"Legal", 215900, 355600}, {7, u"A3", 297000, 420000},
                  {8, u"A4", 210000, 297000},      {10, u"A5", 148000, 210000},   {19, u"Envelope #10", 104775, 241300},
                  {27, u"Envelope C5", 162000, 229000}, {69, u"A6", 105000, 148000}};
  // Sizes are in thousandths of a millimetre; for example, Letter at 215900 is 215.9 mm wide.
  for (auto &e : expected) {
    const FORM_INFO_1W &f = forms[e.position];
    EXPECT_EQ(std::u16string(f.pName), e.name);
    EXPECT_EQ(f.Flags, DWORD(FORM_BUILTIN));
    EXPECT_EQ(f.Size.cx, e.cx);
    EXPECT_EQ(f.Size.cy, e.cy);
    // A built-in form's imageable area covers the whole sheet, so its right and bottom equal the
    // size.
    EXPECT_EQ(f.ImageableArea.right, e.cx);
    EXPECT_EQ(f.ImageableArea.bottom, e.cy);
    // Each name must point inside the caller's buffer, where EnumFormsW packed the strings after
    // the records.
    EXPECT_GE(reinterpret_cast<BYTE *>(f.pName), buf.data());
    EXPECT_LT(reinterpret_cast<BYTE *>(f.pName), buf.data() + buf.size());
  }
  DWORD needed = 0, count = 0;
  // Only level 1 is accepted; level 2 fails with ERROR_INVALID_LEVEL.
  EXPECT_FALSE(EnumFormsW(user_, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(FormsTest, AUserFormOfCardSizeFollowsTheBuiltInOnes) {
  std::u16string name = u"ID Card";
  // The card is 54000 by 86000 thousandths of a millimetre, that is 54 by 86 mm, with the whole
  // sheet imageable.
  FORM_INFO_1W card{FORM_USER, name.data(), {54000, 86000}, {0, 0, 54000, 86000}};
  // user_ lacks administrative access, so adding a form is refused. The same form then succeeds
  // through admin_, and a second add of the same name fails with ERROR_FILE_EXISTS.
  EXPECT_FALSE(AddFormW(user_, 1, reinterpret_cast<LPBYTE>(&card)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(AddFormW(admin_, 1, reinterpret_cast<LPBYTE>(&card)));
  EXPECT_FALSE(AddFormW(admin_, 1, reinterpret_cast<LPBYTE>(&card)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));

  std::vector<BYTE> buf;
  std::vector<FORM_INFO_1W> forms = Enum(buf);
  // The user form follows the 118 built-in ones, so it is last.
  ASSERT_EQ(forms.size(), 119u);
  EXPECT_EQ(std::u16string(forms.back().pName), name);
  EXPECT_EQ(forms.back().Flags, DWORD(FORM_USER));
  EXPECT_EQ(forms.back().Size.cx, 54000);

  DWORD needed = 0;
  // Lookup ignores case: "id CARD" finds "ID Card". This first call only sizes the buffer.
  ASSERT_FALSE(GetFormW(user_, u"id CARD", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> one(needed);
  ASSERT_TRUE(GetFormW(user_, u"id CARD", 1, one.data(), needed, &needed));
  FORM_INFO_1W got;
  // Only the fixed record is copied; its pName still points into one.
  memcpy(&got, one.data(), sizeof(got));
  EXPECT_EQ(got.Size.cy, 86000);
  EXPECT_FALSE(GetFormW(user_, u"No Form", 1, one.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FORM_NAME));

  FORM_INFO_1W bad = card;
  std::u16string other = u"Bad";
  bad.pName = other.data();
  // A zero width is rejected with ERROR_INVALID_FORM_SIZE before any name conflict could matter.
  bad.Size.cx = 0;
  EXPECT_FALSE(AddFormW(admin_, 1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FORM_SIZE));
  // Built-in forms cannot be deleted. The user form is deleted by a differently cased name, so
  // deletion also ignores case.
  EXPECT_FALSE(DeleteFormW(admin_, u"Letter"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeleteFormW(admin_, u"ID CARD"));
}

}  // namespace
