// Fonts and text of the application-side GDI. A printer DC hands a string to
// the driver's DrvTextOut (or EngTextOut) as the engine's text objects; a
// memory DC gets the glyphs drawn into its bitmap.
#include <windows.h>
#include <winddi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/eng_draw_internal.h"
#include "engine/eng_text_internal.h"
#include "gdi_app_dc.h"
#include "gdi_app_internal.h"
#include "gdi_text_internal.h"
#include "platform/font.h"
#include "platform/text.h"

namespace platform {

namespace {

// Handle value of the stock font; each created font's handle is this plus a step of 0x10, so
// FindFont can tell the stock font from table entries by value alone.
constexpr uintptr_t kFontBase = 0x6F000000;
constexpr LONG kMemoryDcHeight = 16;  // 12 points at 96 dpi
constexpr LONG kPrinterPoints = 12;
// Upper bound on characters per call, checked by TextAt, GetTextExtentPoint32W and DrawTextW
// before any layout is done.
constexpr UINT kMaxChars = 8192;
// Coordinates beyond this cannot be on any surface; refusing them keeps the
// position arithmetic of long strings far from overflow.
constexpr LONG kMaxCoord = 1 << 24;

// A created font: its LOGFONTW as given, plus the faces opened from it, one per default height, so
// a printer DC and a memory DC each open their own face once and reuse it.
struct FONT_OBJ {
  LOGFONTW lf{};
  std::map<LONG, std::shared_ptr<CFontFace>> faces;  // by default height
  // Guards only faces, so opening a face never holds g_lock.
  std::mutex lock;
};

// Per-DC text attributes; a DC with no entry in g_dcs behaves as if it had these defaults.
struct TEXT_STATE {
  // Null here means the stock font; GdiTextSelectFont stores the stock handle as null.
  HGDIOBJ font = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT align = TA_LEFT | TA_TOP;
};

// Guards g_next, g_fonts and g_dcs; FindFont and the g_dcs lookups rely on the caller holding it.
std::mutex g_lock;
// Grows by 0x10 on each CreateFontIndirectW and is never lowered, so a deleted font's handle is
// not handed out again.
uintptr_t g_next = 0;
std::unordered_map<uintptr_t, std::shared_ptr<FONT_OBJ>> g_fonts;
std::unordered_map<HDC, TEXT_STATE> g_dcs;

LOGFONTW DefaultLogFont();

// The DC's starting font, as the stock object that SelectObject hands back.
const std::shared_ptr<FONT_OBJ> &StockFont() {
  // Built on first use and never in g_fonts, so GdiTextDeleteFont cannot remove it.
  static const std::shared_ptr<FONT_OBJ> stock = [] {
    auto f = std::make_shared<FONT_OBJ>();
    f->lf = DefaultLogFont();
    return f;
  }();
  return stock;
}

// Caller holds g_lock; a null or unknown handle gives null, which FaceOf treats as the default
// font.
std::shared_ptr<FONT_OBJ> FindFont(HGDIOBJ h) {
  if (reinterpret_cast<uintptr_t>(h) == kFontBase) return StockFont();
  auto it = g_fonts.find(reinterpret_cast<uintptr_t>(h));
  return it == g_fonts.end() ? nullptr : it->second;
}

// Only printer DCs and memory DCs carry text state; any other handle fails with
// ERROR_INVALID_HANDLE.
bool IsDc(HDC hdc) { return GdiAppIsPrinterDc(hdc) || GetObjectType(hdc) == OBJ_MEMDC; }

// The DC's text state; false for a handle that is no DC.
bool StateOf(HDC hdc, TEXT_STATE *out) {
  if (!IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> g(g_lock);
  // A DC that never changed its state reads as TEXT_STATE{} without an entry being created.
  auto it = g_dcs.find(hdc);
  *out = it == g_dcs.end() ? TEXT_STATE{} : it->second;
  return true;
}

template <typename F>
bool Change(HDC hdc, F fn) {
  if (!IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> g(g_lock);
  try {
    // operator[] creates the DC's entry with defaults on its first change; an allocation failure
    // there becomes ERROR_NOT_ENOUGH_MEMORY.
    fn(g_dcs[hdc]);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

LOGFONTW DefaultLogFont() {
  LOGFONTW lf{};
  lf.lfWeight = FW_NORMAL;
  const char16_t face[] = u"DejaVu Sans";
  // sizeof face counts the terminating zero, so the name ends in a null and the rest of lfFaceName
  // stays zero.
  memcpy(lf.lfFaceName, face, sizeof face);
  return lf;
}

// The face of the DC's font at the DC's default height.
std::shared_ptr<CFontFace> FaceOf(const TEXT_STATE &st, LONG defaultHeight, LOGFONTW *plf) {
  std::shared_ptr<FONT_OBJ> f;
  {
    // g_lock is released before f->lock is taken and before FontOpen runs; the shared_ptr keeps
    // the font alive even if it is deleted meanwhile.
    std::lock_guard<std::mutex> g(g_lock);
    f = FindFont(st.font);
  }
  *plf = f ? f->lf : DefaultLogFont();
  // The default font is opened afresh on each call, since there is no FONT_OBJ to cache it in.
  if (!f) return FontOpen(*plf, defaultHeight);
  std::lock_guard<std::mutex> g(f->lock);
  auto &slot = f->faces[defaultHeight];
  // First use of this height opens the face; later calls at the same height get the same one.
  if (!slot) slot = FontOpen(f->lf, defaultHeight);
  return slot;
}

// A handle GdiAppFind does not know gets the memory DC's 16 pixels.
LONG DefaultHeight(HDC hdc) {
  auto dc = GdiAppFind(hdc);
  if (!dc) return kMemoryDcHeight;
  std::lock_guard<std::mutex> g(dc->lock);
  const LONG dpi = dc->dev.gdi.ulLogPixelsY ? static_cast<LONG>(dc->dev.gdi.ulLogPixelsY) : 300;
  // Twelve points rounded to the nearest pixel: at 300 dpi (3600 + 36) / 72 = 50, and 300 is also
  // used when the device reports no vertical resolution.
  return (dpi * kPrinterPoints + 36) / 72;
}

bool Meet(const RECTL &a, const RECTL &b, RECTL *out) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // An empty or inverted intersection gives false and leaves out untouched.
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

RECTL Bound(const RECTL &a, const RECTL &b) {
  return RECTL{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Where a string of this width starts (its first origin on the baseline) for the DC's alignment.
POINTL Origin(const TEXT_STATE &st, const FONT_METRICS &m, int x, int y, LONG width) {
  POINTL p{x, y};
  // Horizontal part of the alignment: at x 100 a 40-pixel string starts at 80 when centred and at
  // 60 when right-aligned.
  switch (st.align & (TA_CENTER | TA_RIGHT)) {
    case TA_CENTER: p.x -= width / 2; break;
    case TA_RIGHT: p.x -= width; break;
    default: break;
  }
  switch (st.align & TA_BASELINE) {
    case TA_BASELINE: break;
    case TA_BOTTOM: p.y -= m.descent; break;
    // Top alignment: y names the cell's top, so the baseline lies ascent pixels lower, e.g. y 10
    // with ascent 13 gives 23.
    default: p.y += m.ascent; break;
  }
  return p;
}

ULONG DeviceColor(const SURFOBJ *pso, COLORREF c) {
  // On a one-bit surface the colour becomes index 1 or 0 by weighted brightness: white gives 25500
  // and so 1, black gives 0 and so 0.
  if (pso->iBitmapFormat == BMF_1BPP) return (GetRValue(c) * 30u + GetGValue(c) * 59u + GetBValue(c) * 11u) >= 12800u;
  return c & 0x00FFFFFFu;
}

// Underline and strike-out of a string, closed by the all-zero rectangle.
std::vector<RECTL> ExtraRects(const EngFont &font, const EngString &s) {
  std::vector<RECTL> out;
  const FONT_METRICS &m = font.face->Metrics();
  const LONG left = s.so.rclBkGround.left, right = s.so.rclBkGround.right;
  // The baseline is the first glyph's y; with no glyphs it is derived from the background box.
  const LONG base = s.pos.empty() ? s.so.rclBkGround.top + m.ascent : s.pos[0].ptl.y;
  if (font.underline) out.push_back(RECTL{left, base + m.underlinePos, right, base + m.underlinePos + m.underlineSize});
  if (font.strikeout) out.push_back(RECTL{left, base - m.strikeoutPos, right, base - m.strikeoutPos + m.strikeoutSize});
  // Nothing is returned when neither is set, and PrinterText then passes a null extra list.
  if (!out.empty()) out.push_back(RECTL{0, 0, 0, 0});
  return out;
}

BOOL PrinterText(HDC hdc, const TEXT_STATE &st, int x, int y, UINT options, const RECT *lprect, const WCHAR *text,
                 UINT c, const INT *dx) {
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  LOGFONTW lf;
  // DefaultHeight takes dc->lock itself, so it must run before the lock below; std::mutex is not
  // recursive.
  auto face = FaceOf(st, DefaultHeight(hdc), &lf);
  if (!face) return FALSE;
  std::unique_lock<std::mutex> lock(dc->lock);
  // Text only goes out between the start and end of a page.
  if (!dc->pageOpen) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  struct LOCKED {
    SURFOBJ *pso;
    ~LOCKED() {
      if (pso) EngUnlockSurface(pso);
    }
  } surf{dc->dev.hsurf ? EngLockSurface(dc->dev.hsurf) : nullptr};
  SURFOBJ *pso = surf.pso;
  if (!pso) return FALSE;
  const LONG dpi = dc->dev.gdi.ulLogPixelsY ? static_cast<LONG>(dc->dev.gdi.ulLogPixelsY) : 300;
  EngFont font(face, lf, dpi);
  if (!font.Ok()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const bool glyphs = (options & ETO_GLYPH_INDEX) != 0;
  std::vector<LONG> xs;
  std::vector<UINT> gl;
  LONG width = 0;
  if (!face->Layout(text, c, glyphs, &xs, &gl, &width)) return FALSE;
  if (dx) {
    // Given advances replace the laid-out width, so alignment uses the sum of dx.
    width = 0;
    for (UINT i = 0; i < c; ++i) width += dx[i];
  }
  EngString str(&font, text, c, glyphs, Origin(st, face->Metrics(), x, y, width), dx);
  if (!str.ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::optional<RECTL> opaque;
  // An explicit ETO_OPAQUE rectangle wins; otherwise an OPAQUE background mode fills the string's
  // cell, and only when there is text.
  if ((options & ETO_OPAQUE) && lprect) opaque = RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom};
  else if (st.bkMode == OPAQUE && c) opaque = str.so.rclBkGround;
  std::vector<RECTL> extra = ExtraRects(font, str);

  // The clip: the DC's, met with the surface, ETO_CLIPPED's rectangle and what the call writes.
  const RECTL surface{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  RECTL target = str.so.rclBkGround;
  // Glyphs may reach past the cell: an em of room on every side.
  const LONG pad = face->Metrics().emPixels;
  target = RECTL{target.left - pad, target.top - pad, target.right + pad, target.bottom + pad};
  if (opaque) target = Bound(target, *opaque);
  // The closing all-zero rectangle has right equal to left and so adds nothing to the target.
  for (const RECTL &e : extra) target = e.right > e.left ? Bound(target, e) : target;
  // An unclipped DC clips only to the surface.
  std::vector<RECTL> base = dc->clipped ? dc->clip : std::vector<RECTL>{surface};
  std::vector<RECTL> visible;
  RECTL r, bounds{};
  for (const RECTL &b : base) {
    // Each piece is cut to the surface and the target, then to the ETO_CLIPPED rectangle; pieces
    // left empty are dropped.
    if (!Meet(b, surface, &r) || !Meet(r, target, &r)) continue;
    if ((options & ETO_CLIPPED) && lprect && !Meet(r, RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom}, &r))
      continue;
    bounds = visible.empty() ? r : Bound(bounds, r);
    visible.push_back(r);
  }
  // Nothing on the surface would change, so the call succeeds without reaching the driver.
  if (visible.empty()) return TRUE;
  // When the one visible piece is exactly the padded target and no clip applies, the clip object
  // is given as the surface with no rectangle list.
  const bool whole = visible.size() == 1 && !dc->clipped && !(options & ETO_CLIPPED) && visible[0].left == target.left &&
                     visible[0].top == target.top && visible[0].right == target.right &&
                     visible[0].bottom == target.bottom;
  EngClip clip(whole ? surface : bounds, whole ? std::vector<RECTL>{} : visible);

  // Both brushes carry the DC's colour transform, when one is set.
  EngBrush fore(DeviceColor(pso, st.text), dc->hTransform, dc->hTransform != nullptr);
  EngBrush back(DeviceColor(pso, st.bk), dc->hTransform, dc->hTransform != nullptr);
  RECTL rcOpaque = opaque ? *opaque : RECTL{};
  POINTL org{0, 0};
  // Copy-pen is placed in both the foreground and background bytes of the mix.
  const MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
  auto fn = dc->Fn<PFN_DrvTextOut>(INDEX_DrvTextOut);
  RECTL *prclExtra = extra.empty() ? nullptr : extra.data();
  // The driver's own DrvTextOut runs only when it is exported and the surface hooked text output;
  // otherwise the engine draws.
  if (fn && (dc->dev.hooks & HOOK_TEXTOUT))
    return fn(pso, &str.so, &font.fo, &clip.co, prclExtra, opaque ? &rcOpaque : nullptr, &fore.bo,
              opaque ? &back.bo : nullptr, &org, mix);
  return EngTextOut(pso, &str.so, &font.fo, &clip.co, prclExtra, opaque ? &rcOpaque : nullptr, &fore.bo,
                    opaque ? &back.bo : nullptr, &org, mix);
}

// A memory DC: the glyphs set pixels of the selected bitmap.
BOOL MemoryText(HDC hdc, const TEXT_STATE &st, int x, int y, UINT options, const RECT *lprect, const WCHAR *text,
                UINT c, const INT *dx, const RECT *clipTo) {
  LOGFONTW lf;
  // A memory DC always uses the fixed 16-pixel height and 96 dpi, whatever the font's LOGFONTW
  // asks for.
  auto face = FaceOf(st, kMemoryDcHeight, &lf);
  if (!face) return FALSE;
  EngFont font(face, lf, 96);
  if (!font.Ok()) return FALSE;
  const bool glyphs = (options & ETO_GLYPH_INDEX) != 0;
  std::vector<LONG> xs;
  std::vector<UINT> gl;
  LONG width = 0;
  if (!face->Layout(text, c, glyphs, &xs, &gl, &width)) return FALSE;
  if (dx) {
    width = 0;
    for (UINT i = 0; i < c; ++i) width += dx[i];
  }
  EngString str(&font, text, c, glyphs, Origin(st, face->Metrics(), x, y, width), dx);
  if (!str.ok) return FALSE;
  std::optional<RECTL> clip;
  if (clipTo) clip = RECTL{clipTo->left, clipTo->top, clipTo->right, clipTo->bottom};
  if ((options & ETO_CLIPPED) && lprect) {
    RECTL e{lprect->left, lprect->top, lprect->right, lprect->bottom}, m;
    // With both clips present their intersection is used; an empty intersection becomes RECTL{},
    // which no pixel passes.
    clip = clip ? (Meet(*clip, e, &m) ? m : RECTL{}) : e;
  }
  auto visible = [&](LONG px, LONG py) {
    // Without any clip every pixel counts as visible; the clip is half-open, with right and bottom
    // excluded.
    return !clip || (px >= clip->left && px < clip->right && py >= clip->top && py < clip->bottom);
  };
  auto fill = [&](const RECTL &rc, COLORREF colour) {
    // Each pixel is written with a separate SetPixel, so large fills cost one call per pixel.
    for (LONG py = rc.top; py < rc.bottom; ++py)
      for (LONG px = rc.left; px < rc.right; ++px)
        if (visible(px, py)) SetPixel(hdc, px, py, colour);
  };
  if ((options & ETO_OPAQUE) && lprect) fill(RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom}, st.bk);
  else if (st.bkMode == OPAQUE && c) fill(str.so.rclBkGround, st.bk);
  for (const GLYPHPOS &gp : str.pos) {
    FONT_GLYPH g;
    // A glyph with no bitmap is skipped rather than failing the string.
    if (!face->Glyph(gp.hg, &g)) continue;
    for (LONG gy = 0; gy < g.cy; ++gy)
      for (LONG gx = 0; gx < g.cx; ++gx) {
        // Glyph bits are one byte per pixel, row by row, cx bytes to a row.
        if (!g.bits[static_cast<size_t>(gy) * g.cx + gx]) continue;
        const LONG px = gp.ptl.x + g.left + gx, py = gp.ptl.y + g.top + gy;
        // Pixels at negative coordinates are skipped even when no clip is set.
        if (px >= 0 && py >= 0 && visible(px, py)) SetPixel(hdc, px, py, st.text);
      }
  }
  for (const RECTL &e : ExtraRects(font, str))
    if (e.right > e.left) fill(e, st.text);
  return TRUE;
}

BOOL TextAt(HDC hdc, int x, int y, UINT options, const RECT *lprect, const WCHAR *text, UINT c, const INT *dx,
            const RECT *clipTo) {
  // Limits every coordinate to plus or minus 2^24 before any arithmetic on it.
  auto far = [](LONG v) { return v < -kMaxCoord || v > kMaxCoord; };
  bool bad = (c && !text) || c > kMaxChars || far(x) || far(y);
  int64_t total = 0;
  // The running sum of advances is kept in 64 bits and checked as well, so every glyph position
  // stays in range.
  for (UINT i = 0; dx && i < c && !bad; ++i) bad = far(dx[i]) || far(static_cast<LONG>(total += dx[i]));
  if (lprect) bad = bad || far(lprect->left) || far(lprect->top) || far(lprect->right) || far(lprect->bottom);
  if (bad) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TEXT_STATE st;
  if (!StateOf(hdc, &st)) return FALSE;
  // Allocation failures in layout, clipping or drawing all come back as FALSE with
  // ERROR_NOT_ENOUGH_MEMORY.
  try {
    if (GdiAppIsPrinterDc(hdc)) return PrinterText(hdc, st, x, y, options, lprect, text, c, dx);
    return MemoryText(hdc, st, x, y, options, lprect, text, c, dx, clipTo);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace

bool GdiTextIsFont(HGDIOBJ h) {
  std::lock_guard<std::mutex> g(g_lock);
  return FindFont(h) != nullptr;
}

HGDIOBJ GdiTextSelectFont(HDC hdc, HGDIOBJ hfont) {
  HGDIOBJ old = nullptr;
  if (!Change(hdc, [&](TEXT_STATE &s) {
        old = s.font;
        // Selecting the stock handle stores null, so FindFont and GdiTextDeleteFont never see it
        // among the DC states.
        s.font = reinterpret_cast<uintptr_t>(hfont) == kFontBase ? nullptr : hfont;
      }))
    return nullptr;
  // A DC without a font of ours answers with the stock font it starts with.
  return old ? old : reinterpret_cast<HGDIOBJ>(kFontBase);
}

BOOL GdiTextDeleteFont(HGDIOBJ hfont) {
  // Deleting the stock font reports success and changes nothing.
  if (reinterpret_cast<uintptr_t>(hfont) == kFontBase) return TRUE;
  std::lock_guard<std::mutex> g(g_lock);
  // A font selected into any DC stays; the call returns FALSE and the handle remains valid.
  for (const auto &kv : g_dcs)
    if (kv.second.font == hfont) return FALSE;
  return g_fonts.erase(reinterpret_cast<uintptr_t>(hfont)) ? TRUE : FALSE;
}

int GdiTextGetObject(HGDIOBJ hfont, int cb, LPVOID pv) {
  std::lock_guard<std::mutex> g(g_lock);
  auto f = FindFont(hfont);
  if (!f) return 0;
  // A null buffer asks for the size needed; a buffer too small fails with 0.
  if (!pv) return sizeof(LOGFONTW);
  if (cb < static_cast<int>(sizeof(LOGFONTW))) return 0;
  memcpy(pv, &f->lf, sizeof(LOGFONTW));
  return sizeof(LOGFONTW);
}

void GdiTextForgetDc(HDC hdc) {
  std::lock_guard<std::mutex> g(g_lock);
  g_dcs.erase(hdc);
}

}  // namespace platform

using namespace platform;

HFONT WINAPI CreateFontIndirectW(const LOGFONTW *lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // shared_ptr, so a face lookup in progress keeps the font alive after GdiTextDeleteFont erases
  // it.
  auto f = std::shared_ptr<FONT_OBJ>(new (std::nothrow) FONT_OBJ);
  if (!f) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  f->lf = *lplf;
  // The face name is always terminated, whatever the caller passed.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  std::lock_guard<std::mutex> g(g_lock);
  g_next += 0x10;
  const uintptr_t h = kFontBase + g_next;
  try {
    g_fonts.emplace(h, std::move(f));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HFONT>(h);
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                         DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  LOGFONTW lf{};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  lf.lfItalic = static_cast<BYTE>(bItalic != 0);
  lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(iCharSet);
  lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
  lf.lfQuality = static_cast<BYTE>(iQuality);
  lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
  if (pszFaceName) WStrCopy(lf.lfFaceName, LF_FACESIZE, pszFaceName);
  return CreateFontIndirectW(&lf);
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  COLORREF old = CLR_INVALID;
  // Colours are stored without their top byte; on a bad DC the call returns CLR_INVALID and
  // changes nothing.
  Change(hdc, [&](TEXT_STATE &s) { old = std::exchange(s.text, color & 0x00FFFFFFu); });
  return old;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  TEXT_STATE s;
  return StateOf(hdc, &s) ? s.text : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  COLORREF old = CLR_INVALID;
  Change(hdc, [&](TEXT_STATE &s) { old = std::exchange(s.bk, color & 0x00FFFFFFu); });
  return old;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  TEXT_STATE s;
  return StateOf(hdc, &s) ? s.bk : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  // Only OPAQUE and TRANSPARENT are accepted; any other mode fails with 0 and leaves the DC
  // unchanged.
  if (mode != OPAQUE && mode != TRANSPARENT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = 0;
  Change(hdc, [&](TEXT_STATE &s) { old = std::exchange(s.bkMode, mode); });
  return old;
}

int WINAPI GetBkMode(HDC hdc) {
  TEXT_STATE s;
  return StateOf(hdc, &s) ? s.bkMode : 0;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  UINT old = GDI_ERROR;
  Change(hdc, [&](TEXT_STATE &s) { old = std::exchange(s.align, align); });
  return old;
}

UINT WINAPI GetTextAlign(HDC hdc) {
  TEXT_STATE s;
  return StateOf(hdc, &s) ? s.align : GDI_ERROR;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  TEXT_STATE st;
  if (!lptm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!StateOf(hdc, &st)) return FALSE;
  LOGFONTW lf;
  // Metrics follow the DC's own default height: 16 pixels on a memory DC, 12 points at the
  // printer's dpi.
  auto face = FaceOf(st, DefaultHeight(hdc), &lf);
  if (!face) return FALSE;
  const FONT_METRICS &m = face->Metrics();
  TEXTMETRICW tm{};
  tm.tmHeight = m.height;
  tm.tmAscent = m.ascent;
  tm.tmDescent = m.descent;
  // Internal leading is whatever the line height exceeds the em, and never below zero.
  tm.tmInternalLeading = m.height - m.emPixels > 0 ? m.height - m.emPixels : 0;
  tm.tmAveCharWidth = m.avgCharWidth;
  tm.tmMaxCharWidth = m.maxCharInc;
  tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFD;
  tm.tmDefaultChar = u'?';
  tm.tmBreakChar = u' ';
  tm.tmItalic = lf.lfItalic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  // As on Windows, the fixed-pitch bit is set for variable-pitch fonts.
  tm.tmPitchAndFamily = static_cast<BYTE>((m.monospace ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
  tm.tmCharSet = lf.lfCharSet;
  *lptm = tm;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  TEXT_STATE st;
  if (!psizl || c < 0 || (c && !lpString) || static_cast<UINT>(c) > kMaxChars) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!StateOf(hdc, &st)) return FALSE;
  LOGFONTW lf;
  auto face = FaceOf(st, DefaultHeight(hdc), &lf);
  if (!face) return FALSE;
  std::vector<LONG> xs;
  std::vector<UINT> gl;
  LONG width = 0;
  // Width comes from laying the string out as characters; height is always the font's full line
  // height.
  if (!face->Layout(lpString, static_cast<size_t>(c), false, &xs, &gl, &width)) return FALSE;
  *psizl = SIZE{width, face->Metrics().height};
  return TRUE;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TextAt(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr, nullptr);
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCWSTR lpString, UINT c,
                        const INT *lpDx) {
  return TextAt(hdc, x, y, options, lprect, lpString, c, lpDx, nullptr);
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!lpchText || !lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative count means a null-terminated string, scanned at most one past the limit so that an
  // overlong one is refused.
  const size_t n = cchText < 0 ? WStrLenBounded(lpchText, kMaxChars + 1) : static_cast<size_t>(cchText);
  if (n > kMaxChars) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  TEXT_STATE st;
  if (!StateOf(hdc, &st)) return 0;
  LOGFONTW lf;
  auto face = FaceOf(st, DefaultHeight(hdc), &lf);
  if (!face) return 0;
  const LONG lineHeight = face->Metrics().height;
  // Lines, split at line breaks unless DT_SINGLELINE.
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < n; ++i) {
    const WCHAR ch = lpchText[i];
    // CR, LF and CR LF each end a line, so "a\r\nb" gives the two lines "a" and "b".
    if (!(format & DT_SINGLELINE) && (ch == u'\r' || ch == u'\n')) {
      if (ch == u'\r' && i + 1 < n && lpchText[i + 1] == u'\n') ++i;
      lines.emplace_back();
      continue;
    }
    if (ch == u'&' && !(format & DT_NOPREFIX)) {
      // Without DT_NOPREFIX an ampersand is dropped and a doubled one kept once: "a&&b" becomes
      // "a&b", "&x" becomes "x".
      if (i + 1 < n && lpchText[i + 1] == u'&') lines.back() += u'&', ++i;
      continue;
    }
    lines.back() += ch;
  }
  std::vector<LONG> widths;
  LONG maxWidth = 0;
  for (const auto &l : lines) {
    std::vector<LONG> xs;
    std::vector<UINT> gl;
    LONG w = 0;
    if (!face->Layout(l.data(), l.size(), false, &xs, &gl, &w)) return 0;
    widths.push_back(w);
    maxWidth = std::max(maxWidth, w);
  }
  // Every line, empty ones included, takes one full line height.
  const LONG total = lineHeight * static_cast<LONG>(lines.size());
  // DT_CALCRECT only measures: the rectangle grows to the widest line and all lines, and nothing
  // is drawn.
  if (format & DT_CALCRECT) {
    lprc->right = lprc->left + maxWidth;
    lprc->bottom = lprc->top + total;
    return total;
  }
  LONG top = lprc->top;
  if (format & DT_SINGLELINE) {
    // Vertical centring and bottom alignment apply only to single-line text; other text starts at
    // the rectangle's top.
    if (format & DT_VCENTER) top = lprc->top + (lprc->bottom - lprc->top - total) / 2;
    else if (format & DT_BOTTOM) top = lprc->bottom - total;
  }
  const RECT *clip = (format & DT_NOCLIP) ? nullptr : lprc;
  TEXT_STATE drawState = st;
  drawState.align = TA_LEFT | TA_TOP;
  // The printer path reads alignment from the DC's stored state through TextAt, so it is set to
  // top-left for the duration and restored below.
  if (!Change(hdc, [&](TEXT_STATE &s) { s.align = TA_LEFT | TA_TOP; })) return 0;
  BOOL ok = TRUE;
  for (size_t i = 0; i < lines.size() && ok; ++i) {
    LONG x = lprc->left;
    if (format & DT_CENTER) x = lprc->left + (lprc->right - lprc->left - widths[i]) / 2;
    else if (format & DT_RIGHT) x = lprc->right - widths[i];
    const LONG y = top + static_cast<LONG>(i) * lineHeight;
    // An empty line draws nothing but still moves the next line down.
    if (lines[i].empty()) continue;
    if (GdiAppIsPrinterDc(hdc)) {
      const UINT opt = clip ? ETO_CLIPPED : 0;
      ok = TextAt(hdc, x, y, opt, clip, lines[i].data(), static_cast<UINT>(lines[i].size()), nullptr, nullptr);
    } else {
      // A memory DC is drawn directly from the copied state, with the rectangle as the pixel clip
      // unless DT_NOCLIP.
      ok = MemoryText(hdc, drawState, x, y, 0, nullptr, lines[i].data(), static_cast<UINT>(lines[i].size()), nullptr,
                      clip);
    }
  }
  // The caller's alignment is restored even when a line failed; the return value is the text
  // height, or 0 on failure.
  Change(hdc, [&](TEXT_STATE &s) { s.align = st.align; });
  return ok ? total : 0;
}
