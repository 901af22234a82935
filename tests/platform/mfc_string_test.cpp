// The framework string as its callers use it, in both widths.
#include <afx.h>
#include <gtest/gtest.h>

#include "module/testmod_ids.h"

namespace {

// Bad counts and starts are clamped, not refused: Left(-1) gives "", Left(99) gives all 12
// characters, and Mid(-3, 4) starts at 0 and gives "Card". Find('r', 4) skips the r at 2 and finds
// the one at 6. GetAt past the end gives '\0'.
TEST(MfcString, EditingMembersClampAndKeepTheText) {
  CStringA s("Card Printer");
  EXPECT_EQ(s.GetLength(), 12);
  EXPECT_EQ(s.Left(4), "Card");
  EXPECT_EQ(s.Right(7), "Printer");
  EXPECT_EQ(s.Mid(5), "Printer");
  EXPECT_EQ(s.Mid(5, 3), "Pri");
  EXPECT_EQ(s.Left(-1), "");
  EXPECT_EQ(s.Left(99), "Card Printer");
  EXPECT_EQ(s.Mid(99), "");
  EXPECT_EQ(s.Mid(-3, 4), "Card");
  EXPECT_EQ(s.Right(99), "Card Printer");
  EXPECT_EQ(s.Find('P'), 5);
  EXPECT_EQ(s.Find("inter"), 7);
  EXPECT_EQ(s.Find('r', 4), 6);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.Find('C', 50), -1);
  EXPECT_EQ(s.ReverseFind('r'), 11);
  EXPECT_EQ(s.GetAt(99), '\0');
  EXPECT_EQ(CStringA("abc-Zz\xDC").MakeUpper(), "ABC-ZZ\xDC");  // a to z only
  EXPECT_EQ(CStringW(u"ABC-\u00DC").MakeLower(), u"abc-\u00DC");
  EXPECT_EQ(s.CompareNoCase("CARD PRINTER"), 0);
  EXPECT_LT(CStringA("A").Compare("B"), 0);
  EXPECT_GT(CStringA("\xE9").Compare("z"), 0);  // code units compare unsigned
  CStringA t = s;
  t += " ";
  t += 'X';
  t += u"\u00E9";
  EXPECT_EQ(t, "Card Printer X\xE9");
  EXPECT_TRUE(CStringA().IsEmpty());
  t.Empty();
  EXPECT_TRUE(t.IsEmpty());
  CStringA r("a-b-c");
  // Replace returns the number of replacements. Inserted text is not searched again, so the two
  // hyphens give exactly 2.
  EXPECT_EQ(r.Replace("-", "--"), 2);
  EXPECT_EQ(r, "a--b--c");
  EXPECT_EQ(CStringA("  x \t").Trim(), "x");
}

// Both directions go through the ANSI code page: byte 0x80 becomes U+20AC and back. A character
// with no mapping becomes "?", and a null pointer gives an empty string.
TEST(MfcString, WidthsConvertThroughTheAnsiCodePage) {
  CStringW w("Caf\xE9 \x80");
  EXPECT_EQ(w, u"Caf\u00E9 \u20AC");
  CStringA a(w);
  EXPECT_EQ(a, "Caf\xE9 \x80");
  CStringA unmapped(u"\u4E2D");
  EXPECT_EQ(unmapped, "?");
  CStringA none(static_cast<const char *>(nullptr));
  EXPECT_TRUE(none.IsEmpty());
}

// ReleaseBuffer with no length counts up to the first NUL, here 4 after 'd' is written.
// GetBufferSetLength(2) cuts the text and writes a terminator at index 2. After GetBuffer(8), a
// length of 100 is clamped to 8.
TEST(MfcString, BufferRoundTrips) {
  CStringW s(u"abc");
  WCHAR *p = s.GetBuffer(10);
  p[3] = u'd';
  p[4] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"abcd");
  p = s.GetBufferSetLength(2);
  EXPECT_EQ(p[2], 0);
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"ab");
  s.GetBuffer(8);
  s.ReleaseBuffer(100);  // more than the buffer holds: clamped
  EXPECT_EQ(s.GetLength(), 8);
  s.ReleaseBuffer(1);
  EXPECT_EQ(s, u"a");
}

struct FORMAT_CASE {
  const char *format;
  const char *expected;
};

// Every case gets -36 five times. The unsigned conversions show its 32-bit pattern: 2^32 - 36 =
// 4294967260, which is ffffffdc in hex.
TEST(MfcString, FormatFollowsTheRuntimeReading) {
  CStringA s;
  const FORMAT_CASE cases[] = {
      {"%d|%5d|%-5d|%05d", "-36|  -36|-36  |-0036"},
      {"%u %x %X %#x %o", "4294967260 ffffffdc FFFFFFDC 0xffffffdc 37777777734"},
      {"%ld %hd %I64d %lld", "-36 -36 -36 -36"},
  };
  for (const FORMAT_CASE &c : cases) {
    s.Format(c.format, -36, -36, -36, -36, -36);
    EXPECT_EQ(s, c.expected) << c.format;
  }
  s.Format("%I64d %lld %d", int64_t{-5000000000}, int64_t{5000000000}, int64_t{5000000000});
  // 5000000000 - 2^32 = 705032704, the low 32 bits of the value.
  EXPECT_EQ(s, "-5000000000 5000000000 705032704");  // %d takes 32 bits
  // In narrow Format, %S takes a wide string and converts it through the ANSI code page. %ls and
  // %hs fix the width whatever the string's own width.
  s.Format("%s|%S|%5s|%-5s|%.2s|%ls|%hs", "ab", u"c\u00E9", "x", "y", "long", u"w", "n");
  EXPECT_EQ(s, "ab|c\xE9|    x|y    |lo|w|n");
  // %c keeps only the low byte: -36 & 0xFF = 0xDC. %C converts the wide U+20AC to ANSI 0x80.
  s.Format("%c%c%C %%", 'a', -36, u'\u20AC');
  EXPECT_EQ(s, "a\xDC\x80 %");
  s.Format("%.2f %e %g %*d", 3.14159, 1.5, 0.25, 4, 7);
  EXPECT_EQ(s, "3.14 1.500000e+00 0.25    7");
  // A null %s prints "(null)". A CStringA passed by value to %s prints its text.
  s.Format("%s %s", static_cast<const char *>(nullptr), CStringA("obj"));
  EXPECT_EQ(s, "(null) obj");
  s.Format("%p", reinterpret_cast<void *>(0x12AB));
  EXPECT_EQ(s, "00000000000012AB");

  CStringW w;
  // In wide Format the meanings swap: %s is wide, and %S is narrow and converted from ANSI.
  w.Format(u"%s=%d;%S", u"Name", 5, "ansi\xE9");
  EXPECT_EQ(w, u"Name=5;ansi\u00E9");
  w.Format(u"%c%C", u'\u20AC', static_cast<char>(0x80));
  EXPECT_EQ(w, u"\u20AC\u20AC");
}

// Format returns FALSE when it has to stop and keeps the text it produced up to that point.
// Arguments of the wrong kind give empty fields but still return TRUE. %n writes nothing and is
// dropped from the text.
TEST(MfcString, FormatRefusesWhatItCannotDoSafely) {
  CStringA s;
  EXPECT_FALSE(s.Format("%d %d", 1));  // missing argument: the text up to it stays
  EXPECT_EQ(s, "1 ");
  EXPECT_TRUE(s.Format("%s|%d", 5, "text"));  // wrong kinds give no text
  EXPECT_EQ(s, "|");
  int written = 0;
  EXPECT_TRUE(s.Format("a%nb", &written));
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(s.Format("%999999d", 1));
  EXPECT_FALSE(s.Format("%"));
  // The failed "%" left the string empty, because no text came before the bad directive, so
  // appending gives just "7".
  s.AppendFormat("%d", 7);
  EXPECT_EQ(s, "7");
}

// Loads the test module and makes it the resource handle, so that LoadString, string ids passed to
// constructors and Format with an id all read its string table.
class MfcStringResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    ASSERT_NE(module_, nullptr);
    AfxSetResourceHandle(module_);
  }
  void TearDown() override {
    // The handle is reset before FreeLibrary, so no later lookup reaches a module that has been
    // unloaded.
    AfxSetResourceHandle(nullptr);
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(MfcStringResources, LoadStringInBothWidths) {
  CStringW w;
  EXPECT_TRUE(w.LoadString(IDS_QUERY_BAD));
  EXPECT_EQ(w, u"Device Query: Bad DQP Structure");
  CStringA a;
  EXPECT_TRUE(a.LoadString(IDS_QUERY_MEMORY));
  EXPECT_EQ(a, "Device Query: Failed Memory Allocation");
  EXPECT_FALSE(a.LoadString(9999));
  EXPECT_EQ(a, "Device Query: Failed Memory Allocation");  // a failed load keeps the text
  // A MAKEINTRESOURCEA id passed to the constructor loads that string instead of copying text.
  CStringA byId(MAKEINTRESOURCEA(IDS_CUSTOM));
  EXPECT_EQ(byId, "Custom");
  CStringW formatted;
  // A UINT first argument makes Format load its format string from the resources, and an unknown
  // id makes it fail.
  EXPECT_FALSE(formatted.Format(9999u, 1));
  EXPECT_TRUE(formatted.Format(static_cast<UINT>(IDS_FIRST)));
  EXPECT_EQ(formatted, u"First Available");
}

}  // namespace

namespace {

// The system message texts that the framework's failure routines read.
TEST(SystemMessage, FormatMessageFromTheSystemTable) {
  char text[128];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, text, sizeof(text), nullptr);
  EXPECT_EQ(std::string(text, n), "Access is denied.\r\n");
  SetLastError(0);
  // Five bytes cannot hold the message, so the call returns 0 and sets ERROR_INSUFFICIENT_BUFFER
  // instead of writing part of the text.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, text, 5, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, text, sizeof(text), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, text, sizeof(text), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LPWSTR allocated = nullptr;
  // With ALLOCATE_BUFFER, the buffer argument receives a pointer to storage the call allocates,
  // which must be freed with LocalFree.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_ALREADY_EXISTS,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, n), u"Cannot create a file when that file already exists.\r\n");
  LocalFree(allocated);
}

}  // namespace
