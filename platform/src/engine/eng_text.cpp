// The engine's text objects and EngTextOut: glyphs from the platform's
// rasteriser drawn into 1-, 24- and 32-bpp surfaces under a clip.
#include <windows.h>
#include <winddi.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "eng_internal.h"
#include "eng_text_internal.h"
#include "platform/text.h"

namespace platform {

namespace {

// Kinds a registered address can have; Is checks the kind as well as the address, so a font's
// address cannot pass as a string or a transform.
enum class TextKind { Font, Xform, String };

std::mutex g_lock;
// Live EngFonts, their embedded EngXforms and built EngStrings, by address; an address absent here
// is refused by every service below.
std::unordered_map<const void *, TextKind> g_objs;
ULONG g_uniq = 0;

// If the map cannot grow, the exception is swallowed and the object stays unregistered, so the
// constructor does not throw.
void Register(const void *p, TextKind k) {
  std::lock_guard<std::mutex> g(g_lock);
  try {
    g_objs[p] = k;
  } catch (...) {
  }
}
void Unregister(const void *p) {
  std::lock_guard<std::mutex> g(g_lock);
  g_objs.erase(p);
}
// True only when p is registered with exactly kind k; a null pointer fails without taking the
// lock.
bool Is(const void *p, TextKind k) {
  if (!p) return false;
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_objs.find(p);
  return it != g_objs.end() && it->second == k;
}

}  // namespace

// Case-insensitive search that slides a window of the needle's length over hay.
static bool Contains16(const std::u16string &hay, std::u16string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (WStrEqualI(std::u16string_view(hay).substr(i, needle.size()), needle)) return true;
  return false;
}

namespace {

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to a negative value.
FWORD Fw(LONG v) { return static_cast<FWORD>(std::clamp<LONG>(v, -32768, 32767)); }

}  // namespace

// With a null face, ifi stays empty, Ok() is false and nothing is registered.
EngFont::EngFont(std::shared_ptr<CFontFace> f, const LOGFONTW &lf, LONG dpi) : face(std::move(f)) {
  if (!face) return;
  const FONT_METRICS &m = face->Metrics();
  underline = lf.lfUnderline != 0;
  strikeout = lf.lfStrikeOut != 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    fo.iUniq = ++g_uniq;
  }
  fo.iFace = 1;
  fo.cxMax = static_cast<ULONG>(std::max<LONG>(m.maxCharInc, 0));
  fo.flFontType = FO_TYPE_TRUETYPE;
  fo.sizLogResPpi = SIZE{dpi, dpi};
  // Point size, rounded to nearest: a 50-pixel em at 600 dpi gives (3600 + 300) / 600 = 6. A dpi
  // of 0 divides by 1.
  fo.ulStyleSize = static_cast<ULONG>((m.emPixels * 72 + dpi / 2) / std::max<LONG>(dpi, 1));

  const std::u16string &family = face->FamilyName();
  // The style name follows the face's own weight and slant; the LOGFONTW's weight and italic flag
  // only feed usWinWeight and fsSelection below.
  std::u16string style = m.weight >= FW_BOLD ? (m.italic ? u"Bold Oblique" : u"Bold") : (m.italic ? u"Oblique" : u"Book");
  std::u16string full = family + u" " + style;
  // Face and unique names are both the full name. This order must match the slots array below.
  const std::u16string *names[4] = {&family, &style, &full, &full};
  size_t cb = sizeof(IFIMETRICS);
  for (const auto *n : names) cb += (n->size() + 1) * sizeof(WCHAR);
  try {
    // On allocation failure ifi stays empty, so Ok() is false and the font is never registered.
    ifi.assign(cb, 0);
  } catch (...) {
    ifi.clear();
    return;
  }
  IFIMETRICS ifm{};
  ifm.cjThis = static_cast<ULONG>(cb);
  size_t at = sizeof(IFIMETRICS);
  // Each dpwsz field is a byte offset from the record's start. With a 5-character family, the
  // style name starts at sizeof(IFIMETRICS) + 12.
  PTRDIFF *slots[4] = {&ifm.dpwszFamilyName, &ifm.dpwszStyleName, &ifm.dpwszFaceName, &ifm.dpwszUniqueName};
  for (int i = 0; i < 4; ++i) {
    *slots[i] = static_cast<PTRDIFF>(at);
    memcpy(ifi.data() + at, names[i]->c_str(), (names[i]->size() + 1) * sizeof(WCHAR));
    at += (names[i]->size() + 1) * sizeof(WCHAR);
  }
  ifm.jWinCharSet = ANSI_CHARSET;
  ifm.jWinPitchAndFamily =
      static_cast<BYTE>(m.monospace ? (FIXED_PITCH | FF_MODERN)
                                    : (VARIABLE_PITCH | (Contains16(family, u"Serif") ? FF_ROMAN : FF_SWISS)));
  // An lfWeight of 0 takes the face's weight; other values are clamped to 1..1000.
  ifm.usWinWeight = static_cast<USHORT>(lf.lfWeight ? std::clamp<LONG>(lf.lfWeight, 1, 1000) : m.weight);
  // Regular is set only when neither italic nor bold is.
  ifm.fsSelection = static_cast<USHORT>((lf.lfItalic ? FM_SEL_ITALIC : 0) | (underline ? FM_SEL_UNDERSCORE : 0) |
                                        (strikeout ? FM_SEL_STRIKEOUT : 0) |
                                        (ifm.usWinWeight >= FW_BOLD ? FM_SEL_BOLD : 0) |
                                        (!lf.lfItalic && ifm.usWinWeight < FW_BOLD ? FM_SEL_REGULAR : 0));
  const LONG upem = m.unitsPerEm;
  // Converts pixels at this size back to font units: 2 pixels at 2048 units per em with a 16-pixel
  // em give 256. The divisor is at least 1.
  auto units = [&](LONG px) { return static_cast<LONG>((static_cast<int64_t>(px) * upem) / std::max<LONG>(m.emPixels, 1)); };
  ifm.fwdUnitsPerEm = Fw(upem);
  ifm.fwdLowestPPEm = 1;
  ifm.fwdWinAscender = Fw(m.winAscender);
  ifm.fwdWinDescender = Fw(m.winDescender);
  ifm.fwdMacAscender = ifm.fwdTypoAscender = Fw(m.winAscender);
  ifm.fwdMacDescender = ifm.fwdTypoDescender = Fw(-m.winDescender);
  ifm.fwdAveCharWidth = Fw(units(m.avgCharWidth));
  ifm.fwdMaxCharInc = Fw(units(m.maxCharInc));
  ifm.fwdUnderscoreSize = Fw(units(m.underlineSize));
  // underlinePos is a positive distance below the baseline, so it is negated for y-up font units.
  ifm.fwdUnderscorePosition = Fw(-units(m.underlinePos));
  ifm.fwdStrikeoutSize = Fw(units(m.strikeoutSize));
  ifm.fwdStrikeoutPosition = Fw(units(m.strikeoutPos));
  ifm.chFirstChar = 0x20;
  ifm.chLastChar = 0xFF;
  ifm.chDefaultChar = '?';
  ifm.chBreakChar = ' ';
  ifm.wcFirstChar = 0x20;
  ifm.wcLastChar = 0xFFFD;
  ifm.wcDefaultChar = u'?';
  ifm.wcBreakChar = u' ';
  ifm.ptlBaseline = POINTL{1, 0};
  ifm.ptlAspect = POINTL{1, 1};
  ifm.ptlCaret = POINTL{0, 1};
  ifm.rclFontBox = RECTL{0, m.winAscender, units(m.maxCharInc), -m.winDescender};
  memcpy(ifm.achVendId, "PfsT", 4);
  // The record is copied to the front of ifi last, after the strings behind it are in place.
  memcpy(ifi.data(), &ifm, sizeof ifm);

  // Converts font units to device pixels; XFORMOBJ_GetXform reports it as a pure scale.
  const FLOATL scale = static_cast<FLOATL>(m.emPixels) / static_cast<FLOATL>(std::max<LONG>(upem, 1));
  xform = XFORML{scale, 0.0f, 0.0f, scale, 0.0f, 0.0f};
  xo.owner = this;
  // Registered last, so a font whose construction stopped early stays invisible to the services.
  Register(this, TextKind::Font);
  Register(&xo, TextKind::Xform);
}

EngFont::~EngFont() {
  Unregister(this);
  Unregister(&xo);
}

EngString::EngString(EngFont *f, const WCHAR *t, size_t n, bool glyphIndexes, POINTL baseline, const INT *dx)
    : font(f) {
  // A null or unusable font leaves ok false and the string unregistered.
  if (!font || !font->Ok()) return;
  std::vector<LONG> xs;
  std::vector<UINT> glyphs;
  try {
    text.assign(t, n);
    // Layout yields one origin and one glyph per character, a surrogate pair counting as one, and
    // the total advance in width.
    if (!font->face->Layout(text.data(), n, glyphIndexes, &xs, &glyphs, &width)) return;
    // With advances given, the origins follow them (one per WCHAR given).
    if (dx) {
      LONG x = 0;
      size_t unit = 0;
      // With dx, the origins become running sums: dx {10, 12, 9} gives origins 0, 10, 22 and width
      // 31. A character that starts with a high surrogate consumes two entries.
      for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = x;
        LONG step = 0;
        // A surrogate pair counts its two advances.
        size_t units = (!glyphIndexes && unit + 1 < n && text[unit] >= 0xD800 && text[unit] < 0xDC00) ? 2 : 1;
        for (size_t k = 0; k < units && unit < n; ++k) step += dx[unit++];
        x += step;
      }
      width = x;
    }
    pos.resize(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
      pos[i].hg = glyphs[i];
      pos[i].pgdf = nullptr;
      // Positions are absolute and share the baseline's y. pgdf stays null until FillGlyphBits
      // runs.
      pos[i].ptl = POINTL{baseline.x + xs[i], baseline.y};
    }
  } catch (...) {
    return;
  }
  const FONT_METRICS &m = font->face->Metrics();
  so.cGlyphs = static_cast<ULONG>(pos.size());
  // Default placement is claimed only when positions come from the font's own advances.
  so.flAccel = SO_HORIZONTAL | (dx ? 0 : SO_FLAG_DEFAULT_PLACEMENT) | (glyphIndexes ? SO_GLYPHINDEX_TEXTOUT : 0);
  // A fixed increment is reported only for a monospace face without dx; otherwise it is 0.
  so.ulCharInc = m.monospace && !dx ? static_cast<ULONG>(m.maxCharInc) : 0;
  // The background box runs from ascent above to descent below the baseline and is as wide as the
  // string; a negative width counts as 0.
  so.rclBkGround = RECTL{baseline.x, baseline.y - m.ascent, baseline.x + std::max<LONG>(width, 0), baseline.y + m.descent};
  so.pgp = pos.empty() ? nullptr : pos.data();
  so.pwszOrg = text.data();
  ok = true;
  Register(this, TextKind::String);
}

EngString::~EngString() { Unregister(this); }

namespace {

bool FillGlyphBits(EngString *s) {
  // Bits are built once per string. Later calls, and strings with no glyphs, return true at once.
  if (!s->bits.empty() || s->pos.empty()) return true;
  try {
    s->bits.resize(s->pos.size());
    s->defs.resize(s->pos.size());
    for (size_t i = 0; i < s->pos.size(); ++i) {
      FONT_GLYPH g;
      // A glyph the face cannot render becomes an empty 0 by 0 bitmap instead of failing the
      // string.
      if (!s->font->face->Glyph(s->pos[i].hg, &g)) g = FONT_GLYPH{};
      // One bit per pixel, most significant first, with rows padded to whole bytes: a
      // 10-pixel-wide glyph has 2-byte rows, and x = 9 sets 0x40 of the second byte.
      const size_t cbRow = (static_cast<size_t>(g.cx) + 7) / 8;
      std::vector<BYTE> &b = s->bits[i];
      // At least one byte follows the header, even for an empty glyph.
      b.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(cbRow * static_cast<size_t>(g.cy), 1), 0);
      GLYPHBITS head{};
      head.ptlOrigin = POINTL{g.left, g.top};
      head.sizlBitmap = SIZEL{g.cx, g.cy};
      memcpy(b.data(), &head, offsetof(GLYPHBITS, aj));
      BYTE *aj = b.data() + offsetof(GLYPHBITS, aj);
      for (LONG y = 0; y < g.cy; ++y)
        for (LONG x = 0; x < g.cx; ++x)
          if (g.bits[static_cast<size_t>(y) * g.cx + x]) aj[y * cbRow + (x >> 3)] |= static_cast<BYTE>(0x80u >> (x & 7));
      // pgb points into bits[i], which is not resized again while pos refers to it.
      s->defs[i].pgb = reinterpret_cast<GLYPHBITS *>(b.data());
      s->pos[i].pgdf = &s->defs[i];
    }
  } catch (...) {
    // Partial bitmaps are dropped and every pgdf cleared, so nothing points into freed memory and
    // a later call may retry.
    s->bits.clear();
    s->defs.clear();
    for (auto &p : s->pos) p.pgdf = nullptr;
    return false;
  }
  return true;
}

// Surface access by format; every 32-bpp pixel written has top byte 0.
struct TEXT_SURF {
  BYTE *scan0;
  // delta is the signed byte step between rows, applied once per row index.
  LONG delta, cx, cy;
  ULONG fmt;
  ULONG Get(LONG x, LONG y) const {
    const BYTE *r = scan0 + static_cast<ptrdiff_t>(y) * delta;
    switch (fmt) {
      case BMF_32BPP: {
        ULONG v;
        memcpy(&v, r + static_cast<size_t>(x) * 4, 4);
        return v & 0x00FFFFFFu;
      }
      case BMF_24BPP: return r[x * 3] | (static_cast<ULONG>(r[x * 3 + 1]) << 8) | (static_cast<ULONG>(r[x * 3 + 2]) << 16);
      // Any format other than 32 or 24 bpp is read as 1 bpp, most significant bit first.
      default: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    }
  }
  void Put(LONG x, LONG y, ULONG v) const {
    BYTE *r = scan0 + static_cast<ptrdiff_t>(y) * delta;
    switch (fmt) {
      case BMF_32BPP:
        v &= 0x00FFFFFFu;
        memcpy(r + static_cast<size_t>(x) * 4, &v, 4);
        break;
      case BMF_24BPP:
        r[x * 3] = static_cast<BYTE>(v);
        r[x * 3 + 1] = static_cast<BYTE>(v >> 8);
        r[x * 3 + 2] = static_cast<BYTE>(v >> 16);
        break;
      default: {
        const BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
        // Only bit 0 of v counts on 1 bpp: a colour of 0xFFFFFF sets the pixel and 0 clears it.
        if (v & 1) r[x >> 3] |= bit;
        else r[x >> 3] &= static_cast<BYTE>(~bit);
      }
    }
  }
};

// A binary raster operation (R2_ code) of pen p over destination d.
ULONG Rop2(ULONG code, ULONG p, ULONG d) {
  // Codes outside 1..16 act as R2_COPYPEN. The bits of code - 1 pick which pen/destination
  // combinations give ones. R2_COPYPEN (13) gives 12, picking p&~d and p&d, which is p. R2_XORPEN
  // (7) gives 6, picking ~p&d and p&~d.
  if (code < 1 || code > 16) code = R2_COPYPEN;
  const ULONG t = code - 1;
  ULONG r = 0;
  // Complements set bits above the colour; Put keeps only the bits its format holds.
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r;
}

// Rectangles are half-open: touching edges do not overlap, and out is left unchanged when there is
// no overlap.
bool Meet(const RECTL &a, const RECTL &b, RECTL *out) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

// The visible rectangles of a clip on the surface.
bool ClipRects(CLIPOBJ *pco, const TEXT_SURF &s, std::vector<RECTL> *out) {
  const RECTL surface{0, 0, s.cx, s.cy};
  RECTL r;
  // No clip, or a trivial one, means the whole surface.
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    out->push_back(surface);
    return true;
  }
  if (pco->iDComplexity == DC_RECT) {
    if (Meet(pco->rclBounds, surface, &r)) out->push_back(r);
    return true;
  }
  // Laid out as an enumeration block of up to 20 rectangles; its size tells CLIPOBJ_bEnum how many
  // fit.
  struct {
    ULONG c;
    RECTL arcl[20];
  } batch;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more;
  do {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG *>(&batch));
    // The count is capped at 20 so it cannot read past arcl. Each piece is cut to the surface and
    // to the clip's bounds.
    for (ULONG i = 0; i < std::min<ULONG>(batch.c, 20); ++i)
      if (Meet(batch.arcl[i], surface, &r) && Meet(r, pco->rclBounds, &r)) out->push_back(r);
  } while (more);
  return true;
}

void FillRect(const TEXT_SURF &s, const std::vector<RECTL> &vis, const RECTL &rc, ULONG color, ULONG code) {
  // Reversed edges are normalised, so a rectangle with right < left still fills.
  const RECTL n{std::min(rc.left, rc.right), std::min(rc.top, rc.bottom), std::max(rc.left, rc.right),
                std::max(rc.top, rc.bottom)};
  RECTL r;
  for (const RECTL &v : vis)
    if (Meet(n, v, &r))
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) s.Put(x, y, Rop2(code, color, s.Get(x, y)));
}

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

}  // namespace

// Validates the arguments, collects the clip's visible rectangles and fills the opaque rectangle.
// It then draws each glyph's set bits and the extra rectangles under the same clip.
BOOL EngTextDraw(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                 BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *, MIX mix) {
  if (!pso || !pso->pvScan0 || !EngIsEngineSurface(pso) ||
      (pso->iBitmapFormat != BMF_1BPP && pso->iBitmapFormat != BMF_24BPP && pso->iBitmapFormat != BMF_32BPP) ||
      pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0)
    return Fail(ERROR_INVALID_PARAMETER);
  // The string must be live and built here; a font, when given, must be the string's own.
  if (!Is(pstro, TextKind::String) || (pfo && !Is(pfo, TextKind::Font))) return Fail(ERROR_INVALID_PARAMETER);
  EngString *s = reinterpret_cast<EngString *>(pstro);
  if (pfo && reinterpret_cast<EngFont *>(pfo) != s->font) return Fail(ERROR_INVALID_PARAMETER);
  // An iSolidColor of 0xFFFFFFFF marks a brush with no solid colour. Such a brush is refused only
  // when glyphs or extra rectangles need it.
  const bool fore = pboFore && pboFore->iSolidColor != 0xFFFFFFFFu;
  if (!fore && (s->so.cGlyphs || prclExtra)) return Fail(ERROR_INVALID_PARAMETER);

  const TEXT_SURF surf{static_cast<BYTE *>(pso->pvScan0), pso->lDelta, pso->sizlBitmap.cx, pso->sizlBitmap.cy,
                       pso->iBitmapFormat};
  std::vector<RECTL> vis;
  try {
    ClipRects(pco, surf, &vis);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  // The low byte of mix is the foreground raster operation and the next byte the background one. A
  // background of 0 falls back to the foreground.
  const ULONG fgCode = mix & 0xFF, bgCode = (mix >> 8) & 0xFF;
  if (prclOpaque && pboOpaque && pboOpaque->iSolidColor != 0xFFFFFFFFu)
    FillRect(surf, vis, *prclOpaque, pboOpaque->iSolidColor, bgCode ? bgCode : fgCode);
  if (!fore) return TRUE;
  const ULONG color = pboFore->iSolidColor;
  if (!FillGlyphBits(s)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  for (size_t i = 0; i < s->pos.size(); ++i) {
    const GLYPHPOS &gp = s->pos[i];
    if (!gp.pgdf || !gp.pgdf->pgb) continue;
    const GLYPHBITS *gb = gp.pgdf->pgb;
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    const size_t cbRow = (static_cast<size_t>(cx) + 7) / 8;
    // This is the glyph box on the surface. A glyph at (100, 50) with origin (1, -12) and size 8
    // by 12 covers x 101..108 and y 38..49.
    const RECTL box{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y, gp.ptl.x + gb->ptlOrigin.x + cx,
                    gp.ptl.y + gb->ptlOrigin.y + cy};
    RECTL r;
    for (const RECTL &v : vis)
      if (Meet(box, v, &r))
        for (LONG y = r.top; y < r.bottom; ++y)
          for (LONG x = r.left; x < r.right; ++x) {
            const LONG gx = x - box.left, gy = y - box.top;
            // Only set bits are drawn; clear bits keep the destination.
            if (gb->aj[gy * cbRow + (gx >> 3)] & (0x80u >> (gx & 7))) surf.Put(x, y, Rop2(fgCode, color, surf.Get(x, y)));
          }
  }
  // Underline and strike-out rectangles, up to the all-zero one.
  for (const RECTL *p = prclExtra; p && (p->left || p->top || p->right || p->bottom); ++p)
    FillRect(surf, vis, *p, color, fgCode);
  return TRUE;
}

}  // namespace platform

using platform::EngFont;
using platform::EngString;

// There is nothing to reset, because each enumeration returns the whole position array in one
// batch.
VOID APIENTRY STROBJ_vEnumStart(STROBJ *) {}

// Returns positions only: pgdf is null unless FillGlyphBits already ran on this string.
BOOL APIENTRY STROBJ_bEnumPositionsOnly(STROBJ *pstro, ULONG *pc, PGLYPHPOS *ppgpost) {
  if (!pc || !ppgpost) return static_cast<BOOL>(DDI_ERROR);
  *pc = 0;
  *ppgpost = nullptr;
  // Outputs are zeroed first, so a refused pointer leaves the caller with no glyphs.
  if (!platform::Is(pstro, platform::TextKind::String)) return static_cast<BOOL>(DDI_ERROR);
  EngString *s = reinterpret_cast<EngString *>(pstro);
  *pc = static_cast<ULONG>(s->pos.size());
  *ppgpost = s->pos.empty() ? nullptr : s->pos.data();
  // FALSE means no further batches follow.
  return FALSE;
}

BOOL APIENTRY STROBJ_bEnum(STROBJ *pstro, ULONG *pc, PGLYPHPOS *ppgpost) {
  if (!pc || !ppgpost) return static_cast<BOOL>(DDI_ERROR);
  // Glyph bits are built first so each entry's pgdf is set. An unregistered pointer is refused in
  // STROBJ_bEnumPositionsOnly.
  if (platform::Is(pstro, platform::TextKind::String) && !platform::FillGlyphBits(reinterpret_cast<EngString *>(pstro))) {
    *pc = 0;
    *ppgpost = nullptr;
    return static_cast<BOOL>(DDI_ERROR);
  }
  return STROBJ_bEnumPositionsOnly(pstro, pc, ppgpost);
}

IFIMETRICS *APIENTRY FONTOBJ_pifi(FONTOBJ *pfo) {
  if (!platform::Is(pfo, platform::TextKind::Font)) return nullptr;
  EngFont *f = reinterpret_cast<EngFont *>(pfo);
  return reinterpret_cast<IFIMETRICS *>(f->ifi.data());
}

XFORMOBJ *APIENTRY FONTOBJ_pxoGetXform(FONTOBJ *pfo) {
  if (!platform::Is(pfo, platform::TextKind::Font)) return nullptr;
  // The embedded XFORMOBJ's address is the EngXform's, since xo is its first member;
  // XFORMOBJ_GetXform relies on that.
  return &reinterpret_cast<EngFont *>(pfo)->xo.xo;
}

ULONG APIENTRY XFORMOBJ_GetXform(XFORMOBJ *pxo, XFORML *pxform) {
  if (!pxform || !platform::Is(pxo, platform::TextKind::Xform)) return DDI_ERROR;
  *pxform = reinterpret_cast<const platform::EngXform *>(pxo)->owner->xform;
  // The transform is only a uniform scale, with no rotation or translation.
  return GX_SCALE;
}
