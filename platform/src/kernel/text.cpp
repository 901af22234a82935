/*
 * Converts text between UTF-8, the single-byte Windows-1252 code page and UTF-16, compares wide
 * strings without regard to case, and exposes these as Win32 text functions. The byte and
 * character helpers in the anonymous namespace feed the platform string functions.
 * MultiByteToWideChar and WideCharToMultiByte build the whole converted string with those
 * functions, then hand it to CopyConverted for the Win32 size-query and copy contract. Any code
 * page other than CP_UTF8 is handled as Windows-1252, and case folding covers only ASCII and
 * Latin-1 letters.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; 0 where the byte is unassigned.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes 0x80..0x9F go through the table, and an unassigned slot gives back the byte's own value;
// every other byte maps to the same code point, so 0x41 becomes U+0041 and 0xE9 becomes U+00E9.
char16_t AnsiByteToWide(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) {
    char16_t c = kCp1252High[b - 0x80];
    return c ? c : static_cast<char16_t>(b);
  }
  return static_cast<char16_t>(b);
}

// This is the reverse of AnsiByteToWide and returns -1 when there is no byte. A C1 code point
// whose slot is unassigned maps back to itself, so it round-trips. A C1 code point whose slot
// holds another character gives -1.
int WideCharToAnsiByte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] == 0) return c;
  return -1;
}

// Subtracting 32 uppercases a..z and 0xE0..0xFE; 0xF7 is skipped because it is not a letter. For
// example 'a' (0x61) becomes 0x41 and 0xE9 becomes 0xC9, while 0xFF and everything above Latin-1
// stay as they are.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

}  // namespace

// Stops at max when no terminator comes first; a null pointer counts as length 0.
size_t WStrLenBounded(const WCHAR *s, size_t max) {
  if (!s) return 0;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Copies at most cch-1 characters and always terminates, truncating silently: with cch 4 and
// "hello" the result is "hel". A null src writes an empty string.
void WStrCopy(WCHAR *dst, size_t cch, const WCHAR *src) {
  if (!dst || cch == 0) return;
  size_t n = src ? WStrLenBounded(src, cch - 1) : 0;
  if (n) memcpy(dst, src, n * sizeof(WCHAR));
  dst[n] = 0;
}

// Folded units compare first; on a common prefix the shorter string is less, so "ab" against "ABC"
// gives -1.
int WStrCmpI(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool WStrEqualI(std::u16string_view a, std::u16string_view b) { return WStrCmpI(a, b) == 0; }

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // A bad lead byte or a bad continuation byte emits U+FFFD and skips only the lead byte. The
  // following bytes are then decoded again as sequences of their own.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // A sequence that runs past the end emits a single U+FFFD and ends decoding, which drops the
    // remaining bytes.
    if (i + len > s.size()) { out.push_back(0xFFFD); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) { ok = false; break; }
      // Each continuation byte adds six bits. For E2 82 AC: 0x2, then 0x82, then (0x82<<6)|0x2C =
      // 0x20AC.
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    i += len;
    // U+1F600 becomes 0xF600 after the subtraction. That gives the high surrogate 0xD800+0x3D =
    // 0xD83D and the low surrogate 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate followed by a low one joins into one code point; a lone surrogate is
    // encoded as a three-byte value of its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string AnsiToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out.push_back(AnsiByteToWide(static_cast<unsigned char>(c)));
  return out;
}

// An unmappable character becomes '?', which looks the same as a real '?'; WideCharToMultiByte
// tells the two apart itself.
std::string WideToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    int b = WideCharToAnsiByte(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

}  // namespace platform

namespace {

// Shared tail of the two conversions: the Win32 size-query and copy contract.
template <typename Out>
int CopyConverted(const Out &converted, bool terminated, typename Out::value_type *dst, int cchDst) {
  // The terminator counts only when the source length was negative, that is NUL-terminated.
  int needed = static_cast<int>(converted.size()) + (terminated ? 1 : 0);
  // A zero-sized destination is a size query: the call writes nothing and returns the count
  // needed.
  if (cchDst == 0) return needed;
  // The destination is never partly written; on failure the result is 0.
  if (!dst || cchDst < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (!converted.empty()) memcpy(dst, converted.data(), converted.size() * sizeof(converted[0]));
  if (terminated) dst[converted.size()] = 0;
  return needed;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  if (!src || cbSrc == 0 || cchDst < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // For "ab" with length -1 the result is 3, counting the terminator; an explicit length 2 gives 2
  // and no terminator.
  bool terminated = cbSrc < 0;
  size_t len = terminated ? strlen(src) : static_cast<size_t>(cbSrc);
  std::string_view in(src, len);
  std::u16string out = CodePage == CP_UTF8 ? platform::Utf8ToWide(in) : platform::AnsiToWide(in);
  return CopyConverted(out, terminated, dst, cchDst);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                               LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!src || cchSrc == 0 || cbDst < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool terminated = cchSrc < 0;
  size_t len = terminated ? std::char_traits<char16_t>::length(src) : static_cast<size_t>(cchSrc);
  std::u16string_view in(src, len);
  std::string out;
  if (CodePage == CP_UTF8) {
    out = platform::WideToUtf8(in);
    if (usedDefault) *usedDefault = FALSE;
  } else {
    // Converting one character at a time lets each unmappable one take defaultChar and set the
    // flag, while a '?' in the source stays '?' and does not count as a default.
    char def = defaultChar ? defaultChar[0] : '?';
    bool used = false;
    out.reserve(in.size());
    for (char16_t c : in) {
      std::string one = platform::WideToAnsi(std::u16string_view(&c, 1));
      if (one[0] == '?' && c != u'?') {
        used = true;
        one[0] = def;
      }
      out.push_back(one[0]);
    }
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  }
  return CopyConverted(out, terminated, dst, cbDst);
}

int WINAPI lstrlenW(LPCWSTR s) { return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0; }

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // Null is treated as empty, the comparison is ordinal by code unit, and the result is reduced to
  // -1, 0 or 1.
  std::u16string_view x = a ? a : u"", y = b ? b : u"";
  int r = x.compare(y);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return platform::WStrCmpI(a ? a : u"", b ? b : u""); }
