// The text rasteriser over FreeType and the DejaVu faces.
#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/font.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr char kSystemFontDir[] = "/usr/share/fonts/truetype/dejavu";
// The largest em, in pixels, that Open accepts.
constexpr LONG kMaxPixels = 4096;

// Guards the FreeType library, face creation and destruction, and g_dir.
std::mutex g_libLock;
FT_Library g_lib = nullptr;
std::string g_dir = kSystemFontDir;

// Rounds 26.6 fixed point to the nearest whole pixel: 200 gives (200 + 32) >> 6 = 3.
LONG Round26(FT_Pos v) { return static_cast<LONG>((v + 32) >> 6); }

// The needle's bytes are widened one for one, and the match ignores case.
bool Contains(const std::u16string &hay, const char *needle) {
  std::u16string n(needle, needle + strlen(needle));
  if (n.size() > hay.size()) return false;
  for (size_t i = 0; i + n.size() <= hay.size(); ++i)
    if (WStrEqualI(std::u16string_view(hay).substr(i, n.size()), n)) return true;
  return false;
}

bool EndsWithI(std::u16string_view hay, const char *needle) {
  std::u16string n(needle, needle + strlen(needle));
  return n.size() <= hay.size() && WStrEqualI(hay.substr(hay.size() - n.size()), n);
}

// "Serif" names a serif face unless it follows "Sans" ("MS Sans Serif",
// "Microsoft Sans Serif", "Sans-Serif"); every face not known as serif is sans.
bool IsSerifFace(const std::u16string &face) {
  // Any of these names anywhere in the face name makes it serif, before the word test below.
  static const char *const kSerifFamilies[] = {"Times", "Georgia", "Garamond", "Palatino", "Cambria",
                                               "Book Antiqua", "Bookman", "Constantia"};
  for (const char *family : kSerifFamilies)
    if (Contains(face, family)) return true;
  const std::u16string serif = u"serif";
  // Every occurrence of "serif" is tried, with spaces and hyphens before it skipped. So
  // "Sans-Serif" and "MS Sans Serif" stay sans, while a plain "Serif" counts as serif.
  for (size_t i = 0; i + serif.size() <= face.size(); ++i) {
    if (!WStrEqualI(std::u16string_view(face).substr(i, serif.size()), serif)) continue;
    std::u16string_view before = std::u16string_view(face).substr(0, i);
    while (!before.empty() && (before.back() == u' ' || before.back() == u'-')) before.remove_suffix(1);
    if (!EndsWithI(before, "Sans")) return true;
  }
  return false;
}

// The name is the base, then a hyphen and the style when bold or italic. A bold italic "Courier
// New" gets the mono base with "-BoldOblique.ttf"; serif faces use "Italic" for the slant.
std::string FileFor(const std::u16string &face, bool bold, bool italic) {
  std::string base = "DejaVuSans";
  const char *slant = "Oblique";
  if (Contains(face, "Mono") || Contains(face, "Courier")) {
    base = "DejaVuSansMono";
  } else if (IsSerifFace(face)) {
    base = "DejaVuSerif";
    slant = "Italic";
  }
  std::string style;
  if (bold) style += "Bold";
  if (italic) style += slant;
  return base + (style.empty() ? "" : "-" + style) + ".ttf";
}

class CFreeTypeFace : public CFontFace {
 public:
  ~CFreeTypeFace() override {
    // Faces are freed under the library lock, as they were created under it.
    std::lock_guard<std::mutex> g(g_libLock);
    if (m_face) FT_Done_Face(m_face);
  }

  bool Open(const std::string &path, const LOGFONTW &lf, LONG defaultHeight) {
    {
      std::lock_guard<std::mutex> g(g_libLock);
      // The library is created on the first open and kept for every later face.
      if (!g_lib && FT_Init_FreeType(&g_lib) != 0) return false;
      if (FT_New_Face(g_lib, path.c_str(), 0, &m_face) != 0) {
        m_face = nullptr;
        return false;
      }
    }
    // A units-per-em of 0 is read as 2048.
    const LONG upem = m_face->units_per_EM ? m_face->units_per_EM : 2048;
    LONG winAsc = m_face->ascender, winDesc = -m_face->descender;
    // Windows ascent and descent come from the OS/2 table when present; otherwise the face's
    // ascender and negated descender are used.
    if (const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2))) {
      winAsc = os2->usWinAscent;
      winDesc = os2->usWinDescent;
    }
    LONG em;
    // A height of 0 takes the default, negated into a character height.
    LONG h = lf.lfHeight ? lf.lfHeight : -defaultHeight;
    if (h < 0) {
      // A negative height is the em itself. Beyond kMaxPixels it becomes kMaxPixels + 1 so the
      // range check fails, and the 64-bit negation cannot overflow.
      em = -static_cast<int64_t>(h) > kMaxPixels ? kMaxPixels + 1 : -h;
    } else {
      // A positive height is a cell height. With 2048 units per em and ascent plus descent of 2400
      // units, a height of 20 gives (40960 + 1200) / 2400 = 17 pixels.
      em = static_cast<LONG>((static_cast<int64_t>(h) * upem + (winAsc + winDesc) / 2) / std::max<LONG>(1, winAsc + winDesc));
    }
    if (em < 1 || em > kMaxPixels) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(em)) != 0) return false;
    FONT_METRICS &m = m_metrics;
    m.emPixels = em;
    m.unitsPerEm = upem;
    m.winAscender = winAsc;
    m.winDescender = winDesc;
    m.ascent = static_cast<LONG>((static_cast<int64_t>(winAsc) * em + upem / 2) / upem);
    m.descent = static_cast<LONG>((static_cast<int64_t>(winDesc) * em + upem / 2) / upem);
    m.height = m.ascent + m.descent;
    m.maxCharInc = Round26(m_face->size->metrics.max_advance);
    // Without an OS/2 table, the average width stays the widest advance.
    m.avgCharWidth = m.maxCharInc;
    auto px = [&](LONG units) { return static_cast<LONG>((static_cast<int64_t>(units) * em + upem / 2) / upem); };
    if (const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2))) {
      m.avgCharWidth = px(os2->xAvgCharWidth);
      m.strikeoutPos = px(os2->yStrikeoutPosition);
      m.strikeoutSize = std::max<LONG>(1, px(os2->yStrikeoutSize));
    } else {
      // Fallbacks: the strike-out sits a third of the ascent up and is em / 14 thick, at least 1.
      m.strikeoutPos = m.ascent / 3;
      m.strikeoutSize = std::max<LONG>(1, em / 14);
    }
    // Kept as a positive pixel distance below the baseline, at least 1.
    m.underlinePos = std::max<LONG>(1, -px(m_face->underline_position));
    m.underlineSize = std::max<LONG>(1, px(m_face->underline_thickness));
    // Weight and slant come from the face's style flags, and the weight is only normal or bold.
    m.weight = (m_face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    m.italic = (m_face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    m.monospace = FT_IS_FIXED_WIDTH(m_face);
    const char *family = m_face->family_name ? m_face->family_name : "DejaVu Sans";
    m_family = Utf8ToWide(family);
    return true;
  }

  const FONT_METRICS &Metrics() const override { return m_metrics; }
  const std::u16string &FamilyName() const override { return m_family; }

  UINT GlyphIndex(char32_t ch) override {
    // m_lock serialises use of the face, whose single glyph slot each load overwrites.
    std::lock_guard<std::mutex> g(m_lock);
    return FT_Get_Char_Index(m_face, ch);
  }

  bool Glyph(UINT index, FONT_GLYPH *out) override {
    std::lock_guard<std::mutex> g(m_lock);
    // Indexes past the face's glyph count fail without loading.
    if (index >= static_cast<UINT>(m_face->num_glyphs)) return false;
    if (FT_Load_Glyph(m_face, index, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot slot = m_face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    out->index = index;
    out->left = slot->bitmap_left;
    // top is negated so y grows downward from the baseline, matching the engine's glyph origin.
    out->top = -slot->bitmap_top;
    out->cx = static_cast<LONG>(bm.width);
    out->cy = static_cast<LONG>(bm.rows);
    out->advance = Round26(slot->advance.x);
    try {
      out->bits.assign(static_cast<size_t>(out->cx) * static_cast<size_t>(out->cy), 0);
    } catch (...) {
      return false;
    }
    for (LONG y = 0; y < out->cy; ++y) {
      const unsigned char *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (LONG x = 0; x < out->cx; ++x) {
        // Monochrome bitmaps are read bit by bit; any other pixel mode is thresholded at 128.
        bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : row[x] >= 128;
        out->bits[static_cast<size_t>(y) * out->cx + x] = on ? 1 : 0;
      }
    }
    return true;
  }

  bool Layout(const WCHAR *text, size_t n, bool glyphIndexes, std::vector<LONG> *originsX, std::vector<UINT> *glyphs,
              LONG *width) override {
    try {
      originsX->clear();
      glyphs->clear();
      LONG x = 0;
      for (size_t i = 0; i < n; ++i) {
        // A high surrogate followed by a low one combines: 0xD83D, 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, and i skips the low unit. A lone surrogate is looked up as it
        // stands.
        char32_t ch = text[i];
        // A surrogate pair is one character; its origin is at the first unit.
        if (!glyphIndexes && ch >= 0xD800 && ch < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
          ch = 0x10000 + ((ch - 0xD800) << 10) + (text[++i] - 0xDC00);
        // With glyphIndexes, each WCHAR is used directly as the glyph index.
        UINT index = glyphIndexes ? static_cast<UINT>(ch) : GlyphIndex(ch);
        LONG advance = Advance(index);
        originsX->push_back(x);
        glyphs->push_back(index);
        x += advance;
      }
      *width = x;
      return true;
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
  }

 private:
  // A glyph's pen advance, loaded once: measuring a text loads no glyph twice.
  LONG Advance(UINT index) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_advances.find(index);
    if (it != m_advances.end()) return it->second;
    LONG advance = 0;
    // An index the face lacks or cannot load has advance 0, cached like any other.
    if (index < static_cast<UINT>(m_face->num_glyphs) && FT_Load_Glyph(m_face, index, FT_LOAD_TARGET_MONO) == 0)
      advance = Round26(m_face->glyph->advance.x);
    m_advances.emplace(index, advance);
    return advance;
  }

  std::mutex m_lock;
  std::unordered_map<UINT, LONG> m_advances;  // by glyph index
  FT_Face m_face = nullptr;
  FONT_METRICS m_metrics{};
  std::u16string m_family;
};

using FACE_KEY = std::pair<std::string, LONG>;  // file, and the font's height or the negated default
// At most this many faces stay in the table; a font still holding an evicted face keeps it alive.
constexpr size_t kMaxOpenFaces = 64;
std::mutex g_openLock;

// Opening a face reads its file; the faces opened stay for every font after.
// Never destroyed, so that no font outlives the faces' table at exit.
std::map<FACE_KEY, std::shared_ptr<CFreeTypeFace>> &OpenFaces() {
  static auto *faces = new std::map<FACE_KEY, std::shared_ptr<CFreeTypeFace>>;
  return *faces;
}

}  // namespace

std::shared_ptr<CFontFace> FontOpen(const LOGFONTW &lf, LONG defaultHeight) {
  // The face name is read only up to LF_FACESIZE characters, terminated or not.
  std::u16string face(lf.lfFaceName, WStrLenBounded(lf.lfFaceName, LF_FACESIZE));
  std::string dir;
  {
    std::lock_guard<std::mutex> g(g_libLock);
    dir = g_dir;
  }
  // An lfWeight of 600 or more picks the bold file.
  const std::string path = dir + "/" + FileFor(face, lf.lfWeight >= 600, lf.lfItalic != 0);
  // A face is its file at one height: every font that comes to the same pair shares it.
  const FACE_KEY key{path, lf.lfHeight ? lf.lfHeight : -defaultHeight};
  {
    std::lock_guard<std::mutex> g(g_openLock);
    auto it = OpenFaces().find(key);
    if (it != OpenFaces().end()) return it->second;
  }
  auto p = std::shared_ptr<CFreeTypeFace>(new (std::nothrow) CFreeTypeFace);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Cleared first so that Open's own ERROR_INVALID_PARAMETER for a bad size can be told apart;
  // every other failure becomes ERROR_FILE_NOT_FOUND.
  SetLastError(ERROR_SUCCESS);
  if (!p->Open(path, lf, defaultHeight)) {
    if (GetLastError() != ERROR_INVALID_PARAMETER) SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  try {
    std::lock_guard<std::mutex> g(g_openLock);
    auto &faces = OpenFaces();
    // When the table is full, the first entry in key order is evicted.
    if (faces.size() >= kMaxOpenFaces) faces.erase(faces.begin());
    // If another call stored the same key meanwhile, emplace returns that face and p is dropped.
    return faces.emplace(key, p).first->second;
  } catch (...) {
    return p;  // served unshared
  }
}

void FontSetDirectory(const std::string &dir) {
  std::lock_guard<std::mutex> g(g_libLock);
  // An empty directory restores the system one; faces already opened stay keyed by their old
  // paths.
  g_dir = dir.empty() ? kSystemFontDir : dir;
}

}  // namespace platform
