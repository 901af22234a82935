// A well-formedness check of XML 1.0 text without a document type declaration,
// over UTF-8, in one pass and without recursion (a document may nest deeply).
#include "com/xmlwellformed.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform_xml {

bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool XmlNameStartChar(char32_t c) {
  return c == u':' || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool XmlNameChar(char32_t c) {
  return XmlNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

namespace {

// Stands for a byte sequence that is not UTF-8; no XML character.
constexpr char32_t kNotUtf8 = 0xFFFFFFFFu;

class CScanner {
 public:
  CScanner(const char *pText, size_t cbText)
      : m_p(reinterpret_cast<const unsigned char *>(pText)), m_end(m_p + cbText) {}

  bool Document() {
    Take("\xEF\xBB\xBF");  // a byte order mark
    if (LookingAtDeclaration() && !Declaration()) return false;
    if (!Misc()) return false;
    // No document type: no DTD, no entity of the document's own.
    if (!Looking("<") || Looking("<!")) return false;
    return Element() && Misc() && m_p == m_end;
  }

 private:
  bool Looking(std::string_view s) const {
    return static_cast<size_t>(m_end - m_p) >= s.size() && memcmp(m_p, s.data(), s.size()) == 0;
  }
  bool Take(std::string_view s) {
    if (!Looking(s)) return false;
    m_p += s.size();
    return true;
  }
  // The character at the position and its length in bytes; kNotUtf8 at the end
  // or at a sequence that is not UTF-8 (overlong, a surrogate, beyond U+10FFFF).
  char32_t Peek(size_t *pLength) const {
    *pLength = 0;
    if (m_p >= m_end) return kNotUtf8;
    const unsigned char b = m_p[0];
    if (b < 0x80) {
      *pLength = 1;
      return b;
    }
    size_t n = 0;
    char32_t c = 0, least = 0;
    if ((b & 0xE0) == 0xC0) n = 2, c = b & 0x1F, least = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F, least = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 4, c = b & 0x07, least = 0x10000;
    else return kNotUtf8;
    if (static_cast<size_t>(m_end - m_p) < n) return kNotUtf8;
    for (size_t i = 1; i < n; ++i) {
      if ((m_p[i] & 0xC0) != 0x80) return kNotUtf8;
      c = (c << 6) | (m_p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNotUtf8;
    *pLength = n;
    return c;
  }
  // One character XML allows.
  bool Char() {
    size_t length = 0;
    if (!XmlChar(Peek(&length))) return false;
    m_p += length;
    return true;
  }
  bool Space() {
    const unsigned char *start = m_p;
    while (m_p < m_end && (*m_p == 0x20 || *m_p == 0x9 || *m_p == 0xD || *m_p == 0xA)) ++m_p;
    return m_p != start;
  }
  bool Eq() {
    Space();
    if (!Take("=")) return false;
    Space();
    return true;
  }
  bool Name(std::string_view *pName) {
    const unsigned char *start = m_p;
    size_t length = 0;
    if (!XmlNameStartChar(Peek(&length))) return false;
    m_p += length;
    while (XmlNameChar(Peek(&length))) m_p += length;
    *pName = std::string_view(reinterpret_cast<const char *>(start), static_cast<size_t>(m_p - start));
    return true;
  }
  // A quoted value of the declaration, its characters as `allowed` says.
  template <typename ALLOWED>
  bool Quoted(ALLOWED allowed) {
    if (m_p >= m_end || (*m_p != '"' && *m_p != '\'')) return false;
    const unsigned char quote = *m_p++;
    const unsigned char *start = m_p;
    while (m_p < m_end && *m_p != quote) ++m_p;
    if (m_p >= m_end) return false;
    std::string_view value(reinterpret_cast<const char *>(start), static_cast<size_t>(m_p - start));
    ++m_p;
    return allowed(value);
  }
  // "<?xml" followed by white space or "?>": the declaration, which only the
  // text's start may hold; anywhere else it is a processing instruction of a
  // reserved target.
  bool LookingAtDeclaration() const {
    if (!Looking("<?xml") || m_end - m_p < 6) return false;
    const unsigned char next = m_p[5];
    return next == 0x20 || next == 0x9 || next == 0xD || next == 0xA || next == '?';
  }
  bool Declaration() {
    Take("<?xml");
    auto version = [](std::string_view v) {
      if (v.size() < 3 || v.substr(0, 2) != "1.") return false;
      for (char c : v.substr(2))
        if (c < '0' || c > '9') return false;
      return true;
    };
    auto encoding = [](std::string_view v) {
      if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) return false;
      for (char c : v)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
          return false;
      return true;
    };
    auto standalone = [](std::string_view v) { return v == "yes" || v == "no"; };
    if (!Space() || !Take("version") || !Eq() || !Quoted(version)) return false;
    bool space = Space();
    if (space && Take("encoding")) {
      if (!Eq() || !Quoted(encoding)) return false;
      space = Space();
    }
    if (space && Take("standalone")) {
      if (!Eq() || !Quoted(standalone)) return false;
      Space();
    }
    return Take("?>");
  }
  // After "<!--": no "--" inside, none before the closing ">".
  bool Comment() {
    for (;;) {
      if (Looking("--")) return Take("-->");
      if (!Char()) return false;
    }
  }
  // After "<?": a target other than "xml" in any case, then its text.
  bool Pi() {
    std::string_view target;
    if (!Name(&target)) return false;
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
      return false;
    if (Take("?>")) return true;
    if (!Space()) return false;
    for (;;) {
      if (Take("?>")) return true;
      if (!Char()) return false;
    }
  }
  // After "<![CDATA[".
  bool CData() {
    for (;;) {
      if (Take("]]>")) return true;
      if (!Char()) return false;
    }
  }
  // After "&": a character reference to a character XML allows, or one of the
  // five predefined entities.
  bool Reference() {
    const bool hex = Take("#x");
    if (hex || Take("#")) {
      char32_t code = 0;
      size_t digits = 0;
      for (; m_p < m_end; ++m_p, ++digits) {
        const unsigned char c = *m_p;
        unsigned value = 0;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
        else break;
        // Past U+10FFFF the number stays there: no wrap brings it back.
        code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + value;
      }
      return digits > 0 && Take(";") && XmlChar(code);
    }
    std::string_view name;
    if (!Name(&name) || !Take(";")) return false;
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
  }
  bool AttributeValue() {
    if (m_p >= m_end || (*m_p != '"' && *m_p != '\'')) return false;
    const unsigned char quote = *m_p++;
    for (;;) {
      if (m_p >= m_end) return false;
      if (*m_p == quote) {
        ++m_p;
        return true;
      }
      if (*m_p == '<') return false;
      if (*m_p == '&') {
        ++m_p;
        if (!Reference()) return false;
      } else if (!Char()) {
        return false;
      }
    }
  }
  // A start tag from its "<"; *pEmpty when it closes itself.
  bool StartTag(std::string_view *pName, bool *pEmpty) {
    Take("<");
    if (!Name(pName)) return false;
    m_attributes.clear();
    for (;;) {
      const bool space = Space();
      if (Take("/>")) return *pEmpty = true, true;
      if (Take(">")) return *pEmpty = false, true;
      std::string_view attribute;
      if (!space || !Name(&attribute) || !m_attributes.insert(attribute).second) return false;
      if (!Eq() || !AttributeValue()) return false;
    }
  }
  // The root element with everything inside it.
  bool Element() {
    std::vector<std::string_view> open;
    do {
      std::string_view name;
      bool empty = false;
      if (!StartTag(&name, &empty)) return false;
      if (!empty) open.push_back(name);
      while (!open.empty()) {
        if (Take("</")) {
          std::string_view closing;
          if (!Name(&closing) || (Space(), !Take(">")) || closing != open.back()) return false;
          open.pop_back();
        } else if (Take("<!--")) {
          if (!Comment()) return false;
        } else if (Take("<![CDATA[")) {
          if (!CData()) return false;
        } else if (Take("<?")) {
          if (!Pi()) return false;
        } else if (Looking("<")) {
          break;  // a child's start tag
        } else if (Take("&")) {
          if (!Reference()) return false;
        } else if (Looking("]]>") || !Char()) {
          return false;
        }
      }
    } while (!open.empty());
    return true;
  }
  // Comments, processing instructions and white space.
  bool Misc() {
    for (;;) {
      if (Space()) continue;
      if (Take("<!--")) {
        if (!Comment()) return false;
      } else if (Take("<?")) {
        if (!Pi()) return false;
      } else {
        return true;
      }
    }
  }

  const unsigned char *m_p;
  const unsigned char *const m_end;
  std::unordered_set<std::string_view> m_attributes;
};

}  // namespace

bool XmlWellFormed(const char *pText, size_t cbText) {
  if (pText == nullptr) return false;
  try {
    return CScanner(pText, cbText).Document();
  } catch (const std::bad_alloc &) {
    return false;
  }
}

}  // namespace platform_xml
