// The framework string's conversions, string loading and formatting engine.
#include <afx.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"

namespace afx_detail {

// Null or zero length gives empty text without a conversion.
std::u16string Widen(const char *s, size_t n) {
  if (!s || n == 0) return std::u16string();
  return platform::AnsiToWide(std::string_view(s, n));
}

std::string Narrow(const WCHAR *s, size_t n) {
  if (!s || n == 0) return std::string();
  return platform::WideToAnsi(std::u16string_view(s, n));
}

namespace {

// LoadStringW with no buffer hands out the stored text itself, so no length limit applies.
bool LoadStored(HINSTANCE h, UINT id, std::u16string &out) {
  const WCHAR *text = nullptr;
  int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return false;
  out.assign(text, static_cast<size_t>(n));
  return true;
}

}  // namespace

// Returns the length in UTF-16 units, 0 when the string is missing or empty.
int LoadText(HINSTANCE h, UINT id, std::u16string &out) {
  if (!LoadStored(h, id, out)) return 0;
  return static_cast<int>(out.size());
}

int LoadText(HINSTANCE h, UINT id, std::string &out) {
  std::u16string wide;
  if (!LoadStored(h, id, wide)) return 0;
  // The narrow version returns the converted byte count.
  out = platform::WideToAnsi(wide);
  return static_cast<int>(out.size());
}

}  // namespace afx_detail

namespace {

// Width and precision beyond this are refused rather than allocated.
constexpr int kMaxField = 65536;

// One parsed conversion spec; precision -1 means none was given.
struct SPEC {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  enum { NONE, HH, H, L, LL, SIZE } length = NONE;
  int wide = 0;  // -1 narrow text, 1 wide text, 0 as the conversion says
  char conv = 0;
};

template <typename C>
void AppendAscii(std::basic_string<C> &out, const char *s, size_t n) {
  // Each byte is zero-extended into a code unit, which suits ASCII text such as snprintf's number
  // output.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<C>(static_cast<unsigned char>(s[i])));
}

template <typename C>
void Pad(std::basic_string<C> &out, int count, C ch) {
  if (count > 0) out.append(static_cast<size_t>(count), ch);
}

template <typename C>
void AppendField(std::basic_string<C> &out, const std::basic_string<C> &text, const SPEC &spec) {
  // Pads with spaces to width, before the text or after it when left-aligned: width 5 and "ab"
  // give "   ab" or "ab   ". Text at or over width is written whole.
  int pad = spec.width - static_cast<int>(text.size());
  if (!spec.left) Pad(out, pad, static_cast<C>(' '));
  out += text;
  if (spec.left) Pad(out, pad, static_cast<C>(' '));
}

bool SnprintfField(std::string &buf, const std::string &fmt, auto value) {
  // The first call measures, the second writes into n + 1 bytes to make room for the terminator,
  // and the size is then trimmed to n.
  int n = snprintf(nullptr, 0, fmt.c_str(), value);
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n) + 1);
  snprintf(buf.data(), buf.size(), fmt.c_str(), value);
  buf.resize(static_cast<size_t>(n));
  return true;
}

// Rebuilds a host printf spec from the parsed flags with the given length modifier and conversion;
// width 0 and precision -1 are left out.
std::string HostSpec(const SPEC &spec, const char *length, char conv) {
  std::string f = "%";
  if (spec.left) f += '-';
  if (spec.plus) f += '+';
  if (spec.space) f += ' ';
  if (spec.alt) f += '#';
  if (spec.zero) f += '0';
  if (spec.width > 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  f += length;
  f += conv;
  return f;
}

bool FormatInteger(std::string &buf, const SPEC &spec, const AFX_FORMAT_ARG &arg) {
  uint64_t bits;
  if (arg.kind == AFX_FORMAT_ARG::SIGNED) {
    bits = static_cast<uint64_t>(arg.i);
  } else if (arg.kind == AFX_FORMAT_ARG::UNSIGNED) {
    bits = arg.u;
  } else {
    return false;
  }
  // The value is cut to the width the length modifier names and, for d and i, sign-extended from
  // its top bit, then printed as a 64-bit value. For %hd with 65535, widthBits is 16 and bits
  // 0xFFFF has its top bit set, so it prints -1; for %hhu with 300 the mask leaves 44.
  bool isSigned = spec.conv == 'd' || spec.conv == 'i';
  int widthBits = 32;  // int and long are 32 bits on Windows
  if (spec.length == SPEC::HH) widthBits = 8;
  if (spec.length == SPEC::H) widthBits = 16;
  if (spec.length == SPEC::LL || spec.length == SPEC::SIZE) widthBits = 64;
  if (widthBits < 64) {
    uint64_t mask = (uint64_t{1} << widthBits) - 1;
    bits &= mask;
    if (isSigned && (bits >> (widthBits - 1)) != 0) bits |= ~mask;
  }
  std::string f = HostSpec(spec, "ll", spec.conv);
  if (isSigned) return SnprintfField(buf, f, static_cast<long long>(bits));
  return SnprintfField(buf, f, static_cast<unsigned long long>(bits));
}

bool FormatReal(std::string &buf, const SPEC &spec, const AFX_FORMAT_ARG &arg) {
  double d;
  // Integer arguments are converted to double; text and pointer kinds produce no output.
  if (arg.kind == AFX_FORMAT_ARG::REAL) {
    d = arg.d;
  } else if (arg.kind == AFX_FORMAT_ARG::SIGNED) {
    d = static_cast<double>(arg.i);
  } else if (arg.kind == AFX_FORMAT_ARG::UNSIGNED) {
    d = static_cast<double>(arg.u);
  } else {
    return false;
  }
  return SnprintfField(buf, HostSpec(spec, "", spec.conv), d);
}

template <typename C>
std::basic_string<C> NullText() {
  std::basic_string<C> t;
  AppendAscii(t, "(null)", 6);
  return t;
}

template <typename C>
std::basic_string<C> TextOf(const AFX_FORMAT_ARG &arg, bool &ok) {
  ok = true;
  // Text of either width is converted to the output's width, and a null text or null pointer
  // argument gives "(null)". Any other kind sets ok false, and the caller writes nothing for the
  // field.
  if (arg.kind == AFX_FORMAT_ARG::TEXT_A) {
    if (!arg.a) return NullText<C>();
    if constexpr (sizeof(C) == 1) return std::string(arg.a);
    else return afx_detail::Widen(arg.a, afx_detail::Length(arg.a));
  }
  if (arg.kind == AFX_FORMAT_ARG::TEXT_W) {
    if (!arg.w) return NullText<C>();
    if constexpr (sizeof(C) == 1) return afx_detail::Narrow(arg.w, afx_detail::Length(arg.w));
    else return std::u16string(arg.w);
  }
  if (arg.kind == AFX_FORMAT_ARG::POINTER && !arg.p) {
    return NullText<C>();
  }
  ok = false;
  return std::basic_string<C>();
}

// One character of %c / %C: the argument is a code unit of the text's own width
// (or the other width for %C, %hc, %lc), converted through the ANSI code page.
template <typename C>
bool CharOf(const AFX_FORMAT_ARG &arg, const SPEC &spec, std::basic_string<C> &out) {
  uint64_t v;
  if (arg.kind == AFX_FORMAT_ARG::SIGNED) {
    v = static_cast<uint64_t>(arg.i);
  } else if (arg.kind == AFX_FORMAT_ARG::UNSIGNED) {
    v = arg.u;
  } else {
    return false;
  }
  // Decides the width of the argument's unit: with no prefix %c means the output's own width and
  // %C the other; h asks for narrow, l or w for wide. In a narrow output %C and %lc read a WCHAR
  // from the low 16 bits and narrow it; in a wide output %hc reads a char from the low 8 bits and
  // widens it.
  bool own = spec.wide == 0 ? spec.conv == 'c' : (spec.wide > 0) == (sizeof(C) == 2);
  bool wideUnit = own ? sizeof(C) == 2 : sizeof(C) == 1;
  if (wideUnit) {
    WCHAR w = static_cast<WCHAR>(v & 0xFFFF);
    if constexpr (sizeof(C) == 2) out.assign(1, w);
    else out = afx_detail::Narrow(&w, 1);
  } else {
    char a = static_cast<char>(v & 0xFF);
    if constexpr (sizeof(C) == 1) out.assign(1, a);
    else out = afx_detail::Widen(&a, 1);
  }
  return true;
}

template <typename C>
bool ReadNumber(const C *&p, int &value) {
  // No digits leave value at 0. Reading stops with false once the number exceeds kMaxField, so a
  // width such as 99999999 is refused rather than allocated.
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > kMaxField) return false;
    ++p;
  }
  value = static_cast<int>(v);
  return true;
}

template <typename C>
BOOL FormatCore(std::basic_string<C> &out, const C *format, const AFX_FORMAT_ARG *args, size_t count) {
  // Arguments are consumed in order by take, and running out fails the whole call. out is appended
  // to and never cleared, so a FALSE return leaves the text written so far in it.
  size_t next = 0;
  auto take = [&](const AFX_FORMAT_ARG *&a) {
    if (next >= count) return false;
    a = &args[next++];
    return true;
  };
  try {
    for (const C *p = format; *p;) {
      if (*p != '%') {
        out.push_back(*p++);
        continue;
      }
      ++p;
      // "%%" writes one '%'.
      if (*p == '%') {
        out.push_back(*p++);
        continue;
      }
      SPEC spec;
      // Flags repeat in any order; '0' is taken as a flag here, so in "%05d" the width read
      // afterwards is 5.
      for (;; ++p) {
        if (*p == '-') spec.left = true;
        else if (*p == '+') spec.plus = true;
        else if (*p == ' ') spec.space = true;
        else if (*p == '#') spec.alt = true;
        else if (*p == '0') spec.zero = true;
        else break;
      }
      const AFX_FORMAT_ARG *a = nullptr;
      if (*p == '*') {
        ++p;
        if (!take(a) || (a->kind != AFX_FORMAT_ARG::SIGNED && a->kind != AFX_FORMAT_ARG::UNSIGNED)) return FALSE;
        // A width from '*' may be signed or unsigned, an unsigned one masked to 31 bits. A
        // negative width means left alignment of its absolute value, so -8 becomes left-aligned
        // width 8.
        int64_t w = a->kind == AFX_FORMAT_ARG::SIGNED ? a->i : static_cast<int64_t>(a->u & 0x7FFFFFFF);
        if (w < 0) {
          spec.left = true;
          w = -w;
        }
        if (w > kMaxField) return FALSE;
        spec.width = static_cast<int>(w);
      } else if (!ReadNumber(p, spec.width)) {
        return FALSE;
      }
      if (*p == '.') {
        ++p;
        if (*p == '*') {
          ++p;
          if (!take(a) || (a->kind != AFX_FORMAT_ARG::SIGNED && a->kind != AFX_FORMAT_ARG::UNSIGNED)) return FALSE;
          int64_t v = a->kind == AFX_FORMAT_ARG::SIGNED ? a->i : static_cast<int64_t>(a->u & 0x7FFFFFFF);
          if (v > kMaxField) return FALSE;
          // A negative precision from '*' counts as none given.
          spec.precision = v < 0 ? -1 : static_cast<int>(v);
        } else if (!ReadNumber(p, spec.precision)) {
          return FALSE;
        }
      }
      // Length prefixes: h also selects narrow text and l or w wide text for %s and %c; I64 and ll
      // mean 64 bits, I32 changes nothing, and I, z, j and t select the 64-bit size width. L is
      // accepted and ignored.
      if (p[0] == 'h' && p[1] == 'h') {
        spec.length = SPEC::HH;
        p += 2;
      } else if (*p == 'h') {
        spec.length = SPEC::H;
        spec.wide = -1;
        ++p;
      } else if (p[0] == 'l' && p[1] == 'l') {
        spec.length = SPEC::LL;
        p += 2;
      } else if (*p == 'l' || *p == 'w') {
        spec.length = SPEC::L;
        spec.wide = 1;
        ++p;
      } else if (*p == 'L') {
        ++p;
      } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        spec.length = SPEC::LL;
        p += 3;
      } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
      } else if (*p == 'I' || *p == 'z' || *p == 'j' || *p == 't') {
        spec.length = SPEC::SIZE;
        ++p;
      }
      C conv = *p;
      // A format ending right after the spec fails.
      if (conv == 0) return FALSE;
      ++p;
      std::string buf;
      std::basic_string<C> text;
      switch (conv) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
          spec.conv = static_cast<char>(conv);
          if (!take(a)) return FALSE;
          // An argument of the wrong kind uses up its slot but produces no text.
          if (FormatInteger(buf, spec, *a)) AppendAscii(out, buf.data(), buf.size());
          break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
          spec.conv = static_cast<char>(conv);
          if (!take(a)) return FALSE;
          if (FormatReal(buf, spec, *a)) AppendAscii(out, buf.data(), buf.size());
          break;
        case 'p': {
          if (!take(a)) return FALSE;
          // Pointers print as 16 uppercase hex digits, padded with spaces to width; other kinds
          // print nothing.
          if (a->kind == AFX_FORMAT_ARG::POINTER || a->kind == AFX_FORMAT_ARG::UNSIGNED || a->kind == AFX_FORMAT_ARG::SIGNED) {
            uint64_t v = a->kind == AFX_FORMAT_ARG::POINTER ? reinterpret_cast<uintptr_t>(a->p) : a->u;
            char hex[17];
            snprintf(hex, sizeof(hex), "%016llX", static_cast<unsigned long long>(v));
            std::basic_string<C> t;
            AppendAscii(t, hex, 16);
            AppendField(out, t, spec);
          }
          break;
        }
        case 'c': case 'C':
          spec.conv = static_cast<char>(conv);
          if (!take(a)) return FALSE;
          if (CharOf(*a, spec, text)) AppendField(out, text, spec);
          break;
        case 's': case 'S': {
          if (!take(a)) return FALSE;
          bool ok = false;
          text = TextOf<C>(*a, ok);
          if (!ok) break;
          // Precision cuts the text: %.3s of "abcdef" writes "abc".
          if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text.resize(static_cast<size_t>(spec.precision));
          AppendField(out, text, spec);
          break;
        }
        // %n uses up its argument and writes nothing.
        case 'n':
          if (!take(a)) return FALSE;
          break;
        // An unknown conversion fails the call.
        default:
          return FALSE;
      }
    }
  } catch (const std::bad_alloc &) {
    // An allocation failure while out grows turns into FALSE.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL AfxFormatText(std::string &out, const char *format, const AFX_FORMAT_ARG *args, size_t count) {
  // A null format fails at once; otherwise the result is appended to out.
  if (!format) return FALSE;
  return FormatCore(out, format, args, count);
}

BOOL AfxFormatText(std::u16string &out, const WCHAR *format, const AFX_FORMAT_ARG *args, size_t count) {
  if (!format) return FALSE;
  return FormatCore(out, format, args, count);
}
