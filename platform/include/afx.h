// The framework's base object and its strings. Both string widths always exist
// (CStringA, CStringW); CString follows UNICODE like every other generic name.
#pragma once

#include <windows.h>
// Before the string class: LoadString is a generic name there too, as in the framework.
#include <winuser.h>
#include <tchar.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// Copying is deleted and the constructor is protected, so objects exist only as derived classes
// and are never copied.
class CObject {
 public:
  virtual ~CObject() = default;

 protected:
  CObject() = default;

 public:
  CObject(const CObject &) = delete;
  CObject &operator=(const CObject &) = delete;
};

// Run-time class information is not offered; the macros keep class declarations
// in their framework form.
#define DECLARE_DYNAMIC(class_name)
// All four macros expand to nothing.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)
#define DECLARE_DYNCREATE(class_name)
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)

// One formatting argument, taken by type so a wrong argument never reads foreign
// memory: a conversion whose argument does not fit gives no text.
struct AFX_FORMAT_ARG {
  // kind tells which union member holds the argument; the formatter reads only that one.
  enum KIND { SIGNED, UNSIGNED, REAL, TEXT_A, TEXT_W, POINTER } kind;
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char *a;
    const WCHAR *w;
    const void *p;
  };
};

// printf-style formatting on the platform's own engine (the Microsoft run-time's
// reading: %s is text of the string's own width, %S the other width, %hs / %ls /
// %ws name the width, %ld is 32 bits, %I64d / %lld 64 bits, %p 16 hex digits).
// %n writes nothing. FALSE for a malformed format or a missing argument; the text
// formed up to there is kept.
BOOL AfxFormatText(std::string &out, const char *format, const AFX_FORMAT_ARG *args, size_t count);
BOOL AfxFormatText(std::u16string &out, const WCHAR *format, const AFX_FORMAT_ARG *args, size_t count);

// The module whose string tables CString::LoadString reads (the application's
// instance, or the program's own module before the application starts).
HINSTANCE AfxGetResourceHandle();
// Changes the module that later LoadString calls without a handle read from.
void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxGetInstanceHandle();

template <typename XCHAR>
class CStringT;
typedef CStringT<char> CStringA;
typedef CStringT<WCHAR> CStringW;
#ifdef UNICODE
typedef CStringW CString;
#else
typedef CStringA CString;
#endif

namespace afx_detail {

// A null pointer counts as length 0.
template <typename C>
inline size_t Length(const C *s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Text of the other width, through the ANSI code page.
std::u16string Widen(const char *s, size_t n);
std::string Narrow(const WCHAR *s, size_t n);
inline void Convert(std::string &out, const WCHAR *s, size_t n) { out = Narrow(s, n); }
inline void Convert(std::u16string &out, const char *s, size_t n) { out = Widen(s, n); }

// LoadString treats a result of 0 or less as failure.
int LoadText(HINSTANCE h, UINT id, std::string &out);
int LoadText(HINSTANCE h, UINT id, std::u16string &out);

// Case changes of the run-time library's "C" locale: a to z only.
template <typename C>
inline C Upper(C c) {
  // Only ASCII letters change; every other code unit passes through unchanged.
  return (c >= 'a' && c <= 'z') ? static_cast<C>(c - 'a' + 'A') : c;
}
template <typename C>
inline C Lower(C c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c - 'A' + 'a') : c;
}
template <typename C>
inline bool IsSpace(C c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The branch order decides the kind. String classes and char pointers come before the generic
// pointer test, nullptr before pointers, and a single wide character or bool is taken as unsigned
// before the integral tests. The final static_assert always fails, so an unsupported type does not
// compile.
template <typename T>
inline AFX_FORMAT_ARG Arg(const T &v) {
  AFX_FORMAT_ARG a;
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, CStringT<char>>) {
    a.kind = AFX_FORMAT_ARG::TEXT_A;
    a.a = v.GetString();
  } else if constexpr (std::is_same_v<D, CStringT<WCHAR>>) {
    a.kind = AFX_FORMAT_ARG::TEXT_W;
    a.w = v.GetString();
  } else if constexpr (std::is_same_v<D, std::string>) {
    a.kind = AFX_FORMAT_ARG::TEXT_A;
    a.a = v.c_str();
  } else if constexpr (std::is_same_v<D, std::u16string>) {
    a.kind = AFX_FORMAT_ARG::TEXT_W;
    a.w = v.c_str();
  } else if constexpr (std::is_same_v<D, char *> || std::is_same_v<D, const char *>) {
    a.kind = AFX_FORMAT_ARG::TEXT_A;
    a.a = v;
  } else if constexpr (std::is_same_v<D, WCHAR *> || std::is_same_v<D, const WCHAR *>) {
    a.kind = AFX_FORMAT_ARG::TEXT_W;
    a.w = v;
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = AFX_FORMAT_ARG::POINTER;
    a.p = nullptr;
  } else if constexpr (std::is_pointer_v<D>) {
    a.kind = AFX_FORMAT_ARG::POINTER;
    a.p = reinterpret_cast<const void *>(v);
  } else if constexpr (std::is_enum_v<D>) {
    a.kind = AFX_FORMAT_ARG::SIGNED;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = AFX_FORMAT_ARG::REAL;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, char16_t> || std::is_same_v<D, bool>) {
    a.kind = AFX_FORMAT_ARG::UNSIGNED;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = AFX_FORMAT_ARG::SIGNED;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = AFX_FORMAT_ARG::UNSIGNED;
    a.u = static_cast<uint64_t>(v);
  } else {
    static_assert(std::is_pointer_v<D>, "no format conversion for this argument type");
  }
  return a;
}

}  // namespace afx_detail

// The framework's string: a counted text that always ends in a NUL. Indexes and
// counts out of range are clamped, never read past the text.
template <typename XCHAR>
class CStringT {
 public:
  typedef XCHAR XCHAR_T;
  // YCHAR is the other width, the source for converting constructors and assignments.
  typedef std::conditional_t<std::is_same_v<XCHAR, char>, WCHAR, char> YCHAR;
  typedef XCHAR *PXSTR;
  typedef const XCHAR *PCXSTR;
  typedef const YCHAR *PCYSTR;

  CStringT() = default;
  CStringT(const CStringT &) = default;
  CStringT(CStringT &&) noexcept = default;
  CStringT &operator=(const CStringT &) = default;
  CStringT &operator=(CStringT &&) noexcept = default;
  ~CStringT() = default;

  // A resource id in place of a text (MAKEINTRESOURCE) loads that string.
  CStringT(PCXSTR psz) { Assign(psz); }
  // Text of the other width is converted through the ANSI code page.
  CStringT(PCYSTR psz) { Assign(psz); }
  // A null pointer or a length of 0 or less gives an empty string.
  CStringT(PCXSTR pch, int nLength) {
    if (pch && nLength > 0) m_str.assign(pch, static_cast<size_t>(nLength));
  }
  CStringT(PCYSTR pch, int nLength) {
    if (pch && nLength > 0) afx_detail::Convert(m_str, pch, static_cast<size_t>(nLength));
  }
  // Explicit, so a single character never converts silently to a string.
  explicit CStringT(XCHAR ch, int nRepeat = 1) {
    if (nRepeat > 0) m_str.assign(static_cast<size_t>(nRepeat), ch);
  }
  CStringT(const CStringT<YCHAR> &other) {
    afx_detail::Convert(m_str, other.GetString(), static_cast<size_t>(other.GetLength()));
  }
  // Terminate cuts the text at its first embedded NUL.
  explicit CStringT(const std::basic_string<XCHAR> &s) : m_str(s) { Terminate(); }

  CStringT &operator=(PCXSTR psz) {
    Assign(psz);
    return *this;
  }
  CStringT &operator=(PCYSTR psz) {
    Assign(psz);
    return *this;
  }
  CStringT &operator=(XCHAR ch) {
    m_str.assign(1, ch);
    return *this;
  }
  CStringT &operator=(const CStringT<YCHAR> &other) {
    afx_detail::Convert(m_str, other.GetString(), static_cast<size_t>(other.GetLength()));
    return *this;
  }

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  // shrink_to_fit also gives back the capacity.
  void Empty() {
    m_str.clear();
    m_str.shrink_to_fit();
  }
  PCXSTR GetString() const { return m_str.c_str(); }
  // The pointer stays valid only until the string is next modified.
  operator PCXSTR() const { return m_str.c_str(); }
  const std::basic_string<XCHAR> &str() const { return m_str; }

  // Out of range reads give NUL and writes are dropped.
  XCHAR GetAt(int i) const { return InRange(i) ? m_str[static_cast<size_t>(i)] : XCHAR(0); }
  XCHAR operator[](int i) const { return GetAt(i); }
  void SetAt(int i, XCHAR ch) {
    if (InRange(i)) m_str[static_cast<size_t>(i)] = ch;
  }

  // The buffer holds at least the requested characters and one more for the NUL;
  // ReleaseBuffer takes the length up to the first NUL (or the given length, at
  // most what the buffer holds).
  PXSTR GetBuffer() { return m_str.data(); }
  // The buffer grows but never shrinks. After writing into it, call ReleaseBuffer to set the real
  // length.
  PXSTR GetBuffer(int nMinBufferLength) {
    if (nMinBufferLength > GetLength()) m_str.resize(static_cast<size_t>(nMinBufferLength));
    return m_str.data();
  }
  PXSTR GetBufferSetLength(int nLength) {
    m_str.resize(nLength > 0 ? static_cast<size_t>(nLength) : 0);
    return m_str.data();
  }
  // With −1 the length runs to the first NUL, so "abc\0" in a 10-unit buffer gives 3. An explicit
  // 20 on a 10-unit buffer gives 10.
  void ReleaseBuffer(int nNewLength = -1) {
    size_t n;
    if (nNewLength < 0) {
      n = 0;
      while (n < m_str.size() && m_str[n] != XCHAR(0)) ++n;
    } else {
      n = std::min(static_cast<size_t>(nNewLength), m_str.size());
    }
    m_str.resize(n);
  }
  void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength < 0 ? 0 : nNewLength); }
  // Reserves capacity only; the length does not change.
  void Preallocate(int nLength) {
    if (nLength > 0) m_str.reserve(static_cast<size_t>(nLength));
  }

  template <typename... Args>
  BOOL Format(PCXSTR pszFormat, const Args &...args) {
    std::basic_string<XCHAR> out;
    BOOL ok = FormatInto(out, pszFormat, args...);
    m_str.swap(out);
    return ok;
  }
  template <typename... Args>
  BOOL Format(UINT nFormatID, const Args &...args) {
    CStringT format;
    if (!format.LoadString(nFormatID)) return FALSE;
    return Format(format.GetString(), args...);
  }
  template <typename... Args>
  BOOL AppendFormat(PCXSTR pszFormat, const Args &...args) {
    std::basic_string<XCHAR> out;
    BOOL ok = FormatInto(out, pszFormat, args...);
    m_str += out;
    return ok;
  }

  BOOL LoadString(UINT nID) { return LoadString(AfxGetResourceHandle(), nID); }
  // On failure the current text is kept.
  BOOL LoadString(HINSTANCE hInstance, UINT nID) {
    std::basic_string<XCHAR> text;
    if (afx_detail::LoadText(hInstance, nID, text) <= 0) return FALSE;
    m_str.swap(text);
    return TRUE;
  }

  CStringT &MakeUpper() {
    for (XCHAR &c : m_str) c = afx_detail::Upper(c);
    return *this;
  }
  CStringT &MakeLower() {
    for (XCHAR &c : m_str) c = afx_detail::Lower(c);
    return *this;
  }
  CStringT &MakeReverse() {
    std::reverse(m_str.begin(), m_str.end());
    return *this;
  }

  // iStart may equal the length; Find of an empty substring there returns the length.
  int Find(XCHAR ch, int iStart = 0) const {
    if (iStart < 0 || iStart > GetLength()) return -1;
    return Pos(m_str.find(ch, static_cast<size_t>(iStart)));
  }
  int Find(PCXSTR pszSub, int iStart = 0) const {
    if (!pszSub || iStart < 0 || iStart > GetLength()) return -1;
    return Pos(m_str.find(pszSub, static_cast<size_t>(iStart)));
  }
  int ReverseFind(XCHAR ch) const { return Pos(m_str.rfind(ch)); }
  // An empty or null set finds nothing.
  int FindOneOf(PCXSTR pszCharSet) const {
    if (!pszCharSet || !*pszCharSet) return -1;
    return Pos(m_str.find_first_of(pszCharSet));
  }

  CStringT Left(int nCount) const { return Mid(0, nCount); }
  CStringT Right(int nCount) const {
    int len = GetLength();
    if (nCount < 0) nCount = 0;
    if (nCount > len) nCount = len;
    return Mid(len - nCount, nCount);
  }
  CStringT Mid(int iFirst) const { return Mid(iFirst, GetLength()); }
  // "abcdef".Mid(4, 10) clamps the count to 2 and gives "ef"; Mid(−3, 2) starts at 0 and gives
  // "ab".
  CStringT Mid(int iFirst, int nCount) const {
    int len = GetLength();
    if (iFirst < 0) iFirst = 0;
    if (iFirst > len) iFirst = len;
    if (nCount < 0) nCount = 0;
    if (nCount > len - iFirst) nCount = len - iFirst;
    return CStringT(m_str.substr(static_cast<size_t>(iFirst), static_cast<size_t>(nCount)));
  }

  CStringT &operator+=(const CStringT &s) {
    m_str += s.m_str;
    return *this;
  }
  CStringT &operator+=(PCXSTR psz) {
    // Resource ids are ignored here, while the constructor and assignment load them.
    if (psz && !IS_INTRESOURCE(psz)) m_str += psz;
    return *this;
  }
  // Goes through the constructor, so a resource id in the other width does load the string.
  CStringT &operator+=(PCYSTR psz) { return *this += CStringT(psz); }
  CStringT &operator+=(XCHAR ch) {
    m_str += ch;
    return *this;
  }
  CStringT &Append(PCXSTR psz) { return *this += psz; }
  CStringT &AppendChar(XCHAR ch) { return *this += ch; }

  // Code-unit order, as the run-time library's strcmp / wcscmp.
  int Compare(PCXSTR psz) const {
    // A null argument compares as empty, and the argument's text ends at its first NUL. The result
    // is reduced to −1, 0 or 1.
    std::basic_string_view<XCHAR> other(psz ? psz : Nul());
    int r = std::basic_string_view<XCHAR>(m_str).compare(other);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  // Units are compared unsigned after ASCII lowering, and past the end this string reads as NUL,
  // so a prefix sorts first. "abc" against "ABD" differs at index 2 and gives −1.
  int CompareNoCase(PCXSTR psz) const {
    if (!psz) psz = Nul();
    size_t i = 0;
    for (;; ++i) {
      auto a = static_cast<std::make_unsigned_t<XCHAR>>(afx_detail::Lower(i < m_str.size() ? m_str[i] : XCHAR(0)));
      auto b = static_cast<std::make_unsigned_t<XCHAR>>(afx_detail::Lower(psz[i]));
      if (a != b) return a < b ? -1 : 1;
      if (a == 0) return 0;
    }
  }

  // Trims the right end first, then the left.
  CStringT &Trim() { return TrimRight().TrimLeft(); }
  CStringT &TrimLeft() {
    size_t i = 0;
    while (i < m_str.size() && afx_detail::IsSpace(m_str[i])) ++i;
    m_str.erase(0, i);
    return *this;
  }
  CStringT &TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && afx_detail::IsSpace(m_str[n - 1])) --n;
    m_str.resize(n);
    return *this;
  }
  CStringT &Trim(XCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT &TrimLeft(XCHAR ch) {
    size_t i = 0;
    while (i < m_str.size() && m_str[i] == ch) ++i;
    m_str.erase(0, i);
    return *this;
  }
  CStringT &TrimRight(XCHAR ch) {
    size_t n = m_str.size();
    while (n > 0 && m_str[n - 1] == ch) --n;
    m_str.resize(n);
    return *this;
  }

  int Replace(XCHAR chOld, XCHAR chNew) {
    int count = 0;
    for (XCHAR &c : m_str)
      if (c == chOld) {
        c = chNew;
        ++count;
      }
    return count;
  }
  // The search resumes after the inserted text, so a replacement that contains the old text cannot
  // loop. "aa" with "a"→"aa" gives "aaaa" and a count of 2. An empty old text does nothing, and a
  // null new text removes.
  int Replace(PCXSTR pszOld, PCXSTR pszNew) {
    size_t oldLen = afx_detail::Length(pszOld);
    if (oldLen == 0) return 0;
    std::basic_string<XCHAR> with(pszNew ? pszNew : Nul());
    int count = 0;
    for (size_t at = m_str.find(pszOld, 0, oldLen); at != std::basic_string<XCHAR>::npos;
         at = m_str.find(pszOld, at + with.size(), oldLen)) {
      m_str.replace(at, oldLen, with);
      ++count;
    }
    return count;
  }
  // Returns how many units were removed.
  int Remove(XCHAR ch) {
    size_t before = m_str.size();
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
  }
  // The index is clamped to 0..length; the new length is returned.
  int Insert(int iIndex, XCHAR ch) {
    m_str.insert(Clamp(iIndex), 1, ch);
    return GetLength();
  }
  int Insert(int iIndex, PCXSTR psz) {
    if (psz) m_str.insert(Clamp(iIndex), psz);
    return GetLength();
  }
  int Delete(int iIndex, int nCount = 1) {
    // An index out of range does nothing, and a count past the end stops at the end.
    if (nCount > 0 && iIndex >= 0 && iIndex < GetLength()) m_str.erase(static_cast<size_t>(iIndex), static_cast<size_t>(nCount));
    return GetLength();
  }
  // The next token after iStart; iStart becomes -1 (and the result empty) at the end.
  CStringT Tokenize(PCXSTR pszTokens, int &iStart) const {
    if (iStart < 0 || iStart >= GetLength() || !pszTokens) {
      iStart = -1;
      return CStringT();
    }
    size_t from = m_str.find_first_not_of(pszTokens, static_cast<size_t>(iStart));
    if (from == std::basic_string<XCHAR>::npos) {
      iStart = -1;
      return CStringT();
    }
    size_t to = m_str.find_first_of(pszTokens, from);
    if (to == std::basic_string<XCHAR>::npos) to = m_str.size();
    iStart = static_cast<int>(to < m_str.size() ? to + 1 : to);
    return CStringT(m_str.substr(from, to - from));
  }

  friend CStringT operator+(const CStringT &a, const CStringT &b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(const CStringT &a, PCXSTR b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(PCXSTR a, const CStringT &b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(const CStringT &a, XCHAR b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(XCHAR a, const CStringT &b) {
    CStringT r(a);
    r += b;
    return r;
  }
  // CString against CString compares whole texts, including embedded NULs. Against a pointer, the
  // comparison goes through Compare.
  friend bool operator==(const CStringT &a, const CStringT &b) { return a.m_str == b.m_str; }
  friend bool operator==(const CStringT &a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(PCXSTR a, const CStringT &b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT &a, const CStringT &b) { return !(a == b); }
  friend bool operator!=(const CStringT &a, PCXSTR b) { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT &b) { return !(b == a); }
  friend bool operator<(const CStringT &a, const CStringT &b) { return a.Compare(b) < 0; }
  friend bool operator>(const CStringT &a, const CStringT &b) { return a.Compare(b) > 0; }
  friend bool operator<=(const CStringT &a, const CStringT &b) { return a.Compare(b) <= 0; }
  friend bool operator>=(const CStringT &a, const CStringT &b) { return a.Compare(b) >= 0; }

 private:
  // A shared empty text that stands in for null arguments.
  static PCXSTR Nul() {
    static const XCHAR nul[1] = {0};
    return nul;
  }
  bool InRange(int i) const { return i >= 0 && i < GetLength(); }
  size_t Clamp(int i) const { return i < 0 ? 0 : std::min(static_cast<size_t>(i), m_str.size()); }
  static int Pos(size_t at) { return at == std::basic_string<XCHAR>::npos ? -1 : static_cast<int>(at); }
  void Terminate() { m_str.resize(afx_detail::Length(m_str.c_str())); }
  void Assign(PCXSTR psz) {
    // A resource id loads that string from the resource module; a failed load leaves the string
    // empty.
    if (psz && IS_INTRESOURCE(psz)) {
      m_str.clear();
      LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(psz)));
    } else if (psz) {
      m_str.assign(psz);
    } else {
      m_str.clear();
    }
  }
  void Assign(PCYSTR psz) {
    if (psz && IS_INTRESOURCE(psz)) {
      m_str.clear();
      LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(psz)));
    } else {
      afx_detail::Convert(m_str, psz, afx_detail::Length(psz));
    }
  }
  template <typename... Args>
  static BOOL FormatInto(std::basic_string<XCHAR> &out, PCXSTR pszFormat, const Args &...args) {
    // A null format returns FALSE with out left empty. Arguments become an AFX_FORMAT_ARG array in
    // their given order, and no arguments pass a null list.
    if (!pszFormat) return FALSE;
    if constexpr (sizeof...(Args) == 0) {
      return AfxFormatText(out, pszFormat, nullptr, 0);
    } else {
      const AFX_FORMAT_ARG list[] = {afx_detail::Arg(args)...};
      return AfxFormatText(out, pszFormat, list, sizeof...(Args));
    }
  }

  // Holds the text without its terminator; c_str supplies the NUL.
  std::basic_string<XCHAR> m_str;
};
