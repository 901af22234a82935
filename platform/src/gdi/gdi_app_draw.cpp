// Drawing on printer DCs: every call becomes the driver's hooked entry point,
// or the engine's routine when the driver did not hook it. Brushes are solid
// device colours, sources are engine bitmaps with an XLATEOBJ, and the clip
// is the DC's clip rectangles met with the target and the surface.
#include <windows.h>
#include <winddi.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/eng_draw_internal.h"
#include "gdi_app_dc.h"
#include "gdi_app_internal.h"
#include "gdi_bmp_internal.h"

namespace platform {

namespace {

// Puts the corners in order so that left <= right and top <= bottom; for example (10, 5, 2, 8)
// becomes (2, 5, 10, 8). The user calls below accept rectangles given in either order because of
// this.
RECTL Norm(LONG l, LONG t, LONG r, LONG b) { return RECTL{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

bool Meet(const RECTL &a, const RECTL &b, RECTL *out) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

}  // namespace

// On success the DC's mutex stays held in `d->lock` until `d` is destroyed, and `d->pso` is
// unlocked by ~GDI_DRAW. The page check comes after the lock is taken, so the page cannot close
// between the check and the drawing. When EngLockSurface fails, false is returned and the last
// error is left as it was.
bool GdiAppBeginDraw(HDC hdc, GDI_DRAW *d) {
  d->dc = GdiAppFind(hdc);
  if (!d->dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  d->lock = std::unique_lock<std::mutex>(d->dc->lock);
  if (!d->dc->pageOpen) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return false;
  }
  d->pso = EngLockSurface(d->dc->dev.hsurf);
  return d->pso != nullptr;
}

ULONG GdiAppDeviceColor(const SURFOBJ *pso, COLORREF c) {
  // The weights 30 + 59 + 11 sum to 100, so the weighted sum runs from 0 to 25500 and the
  // threshold sits near half of that. White (25500) gives 1 and pure red (7650) gives 0.
  if (pso->iBitmapFormat == BMF_1BPP) return (GetRValue(c) * 30u + GetGValue(c) * 59u + GetBValue(c) * 11u) >= 12800u;
  return c & 0x00FFFFFFu;  // PAL_RGB: red in the low byte, as in a COLORREF
}

// The clip GDI hands the driver for a call that writes inside `target`; none when nothing is visible.
std::unique_ptr<EngClip> GdiAppClipFor(const GDI_DRAW &d, const RECTL &target) {
  // The surface rectangle comes from the bitmap size, with the origin at 0,0.
  RECTL surface{0, 0, d.pso->sizlBitmap.cx, d.pso->sizlBitmap.cy}, r;
  std::vector<RECTL> visible;
  // Without a DC clip the list stays empty when the target lies wholly on the surface. When the
  // target sticks out, the list holds the one met rectangle: a target of (-5, 0, 10, 10) on a
  // 100x100 surface gives (0, 0, 10, 10).
  if (!d.dc->clipped) {
    if (!Meet(target, surface, &r)) return nullptr;
    bool inside = r.left == target.left && r.top == target.top && r.right == target.right && r.bottom == target.bottom;
    if (!inside) visible.push_back(r);
    return std::make_unique<EngClip>(surface, visible);
  }
  // `bounds` grows to the bounding box of every visible piece. The first piece replaces the zeroed
  // start value, so the origin never leaks into the box.
  RECTL bounds{};
  for (const RECTL &c : d.dc->clip)
    if (Meet(c, target, &r) && Meet(r, surface, &r)) {
      bounds = visible.empty() ? r : Norm(std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                                          std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom));
      visible.push_back(r);
    }
  // A DC clip that is empty, or that has nothing inside the target, draws nothing; callers then
  // report success.
  if (visible.empty()) return nullptr;
  return std::make_unique<EngClip>(bounds, visible);
}

namespace {

using DRAW = GDI_DRAW;

// Short local names for the shared entry points in gdi_app_dc.h.
bool Begin(HDC hdc, DRAW *d) { return GdiAppBeginDraw(hdc, d); }
ULONG DeviceColor(const SURFOBJ *pso, COLORREF c) { return GdiAppDeviceColor(pso, c); }
std::unique_ptr<EngClip> ClipFor(const DRAW &d, const RECTL &target) { return GdiAppClipFor(d, target); }


// The solid colour of a brush or pen; nothing for a NULL_BRUSH / NULL_PEN or a bad handle.
std::optional<COLORREF> SolidOf(const PRINTER_DC &dc, HGDIOBJ h, GDI_OBJ_CLASS want) {
  // An object of the other class, such as a pen passed where a brush is wanted, is treated like a
  // NULL object. A DC-colour object takes the colour last set with SetDCBrushColor or
  // SetDCPenColor.
  GDI_SOLID s;
  if (!GdiObjectSolid(h, &s) || s.cls != want || s.nul) return std::nullopt;
  if (s.dcColor) return want == GDI_OBJ_CLASS::Brush ? dc.dcBrush : dc.dcPen;
  return s.color;
}

// An engine bitmap that GDI owns for the length of one call.
struct SOURCE {
  // Owns an engine bitmap for one call. The destructor unlocks the surface before it deletes it.
  HSURF h = nullptr;
  SURFOBJ *pso = nullptr;
  ~SOURCE() {
    if (pso) EngUnlockSurface(pso);
    if (h) EngDeleteSurface(h);
  }
  // Over `bits` (rows of `stride` bytes) when given, which the blits only read.
  bool Make(LONG cx, LONG cy, ULONG fmt, bool topDown, const void *bits = nullptr, LONG stride = 0) {
    // With no `bits` and stride 0 the engine allocates the pixels. With `bits` the bitmap wraps
    // the caller's memory and its row stride.
    h = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{cx, cy}, stride, fmt, topDown ? BMF_TOPDOWN : 0, const_cast<void *>(bits)));
    pso = h ? EngLockSurface(h) : nullptr;
    return pso != nullptr;
  }
  // `lDelta` can be negative for a bottom-up bitmap. The multiply is widened to ptrdiff_t so that
  // large row offsets do not overflow LONG.
  BYTE *Row(LONG y) const { return static_cast<BYTE *>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta; }
};

// A memory DC's bitmap as a 32-bpp source; its pixels are 0x00RRGGBB, so red and blue trade places.
bool SourceFromMemoryDc(HDC hdc, SOURCE *s) {
  // A printer DC is never a source here, and every failure, including failing to make the bitmap,
  // reports ERROR_INVALID_HANDLE.
  LONG cx = 0, cy = 0;
  std::vector<DWORD> px;
  if (GdiAppIsPrinterDc(hdc) || !GdiMemoryDcPixels(hdc, &cx, &cy, &px) || !s->Make(cx, cy, BMF_32BPP, true)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The copy goes row by row through Row() so that it follows the surface's own `lDelta`, not an
  // assumed layout.
  for (LONG y = 0; y < cy; ++y) memcpy(s->Row(y), px.data() + static_cast<size_t>(y) * cx, static_cast<size_t>(cx) * 4);
  return true;
}

bool SourceFromDib(const BITMAPINFO *bmi, const void *bits, SOURCE *s) {
  // Only uncompressed 24-bpp or 32-bpp single-plane DIBs with a positive width and a nonzero
  // height are accepted. INT32_MIN is refused because negating it overflows.
  if (!bmi || !bits) return false;
  const BITMAPINFOHEADER &h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return false;
  LONG cy = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Rows are padded to whole DWORDs. A width of 3 at 24 bpp gives (72 + 31) / 32 * 4 = 12 bytes
  // per row.
  uint64_t stride = (static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  // Capping the image at 0x40000000 bytes keeps the stride within LONG for the cast below.
  if (stride * static_cast<uint64_t>(cy) > 0x40000000u) return false;
  // The application's rows as they lie, bottom-up or top-down; nothing copied.
  return s->Make(h.biWidth, cy, h.biBitCount == 24 ? BMF_24BPP : BMF_32BPP, h.biHeight < 0, bits,
                 static_cast<LONG>(stride));
}

// The driver's DrvBitBlt is used only when it is both exported and hooked; otherwise EngBitBlt is
// used. Neither gets a mask or colour adjustment, and the brush origin is always 0,0.
BOOL CallBitBlt(DRAW &d, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *trg, POINTL *ptSrc, BRUSHOBJ *pbo,
                ROP4 rop4) {
  POINTL org{0, 0};
  auto fn = d.dc->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  if (fn && d.Hooked(HOOK_BITBLT)) return fn(d.pso, src, nullptr, pco, pxlo, trg, ptSrc, nullptr, pbo, &org, rop4);
  return EngBitBlt(d.pso, src, nullptr, pco, pxlo, trg, ptSrc, nullptr, pbo, &org, rop4);
}

BOOL CallStretch(DRAW &d, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *dst, RECTL *rcSrc, BRUSHOBJ *pbo,
                 BYTE rop3) {
  POINTL org{0, 0};
  // SRCCOPY (0xCC) takes the plain stretch. Every other ROP goes through the ROP variant with the
  // ROP3 repeated in both bytes, so 0x5A becomes 0x5A5A.
  if (rop3 == 0xCC) {
    auto fn = d.dc->Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
    if (fn && d.Hooked(HOOK_STRETCHBLT))
      return fn(d.pso, src, nullptr, pco, pxlo, nullptr, &org, dst, rcSrc, nullptr, COLORONCOLOR);
    return EngStretchBlt(d.pso, src, nullptr, pco, pxlo, nullptr, &org, dst, rcSrc, nullptr, COLORONCOLOR);
  }
  DWORD rop4 = rop3 | (static_cast<DWORD>(rop3) << 8);
  auto fn = d.dc->Fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP);
  if (fn && d.Hooked(HOOK_STRETCHBLTROP))
    return fn(d.pso, src, nullptr, pco, pxlo, nullptr, &org, dst, rcSrc, nullptr, COLORONCOLOR, pbo, rop4);
  return EngStretchBltROP(d.pso, src, nullptr, pco, pxlo, nullptr, &org, dst, rcSrc, nullptr, COLORONCOLOR, pbo,
                          rop4);
}

// Draws a one-pixel line with COPYPEN and fills in alternate mode. Stroke with fill is tried
// first, then fill alone, and stroke alone last, so callers must pass at least one brush.
BOOL CallPath(DRAW &d, EngPath *path, CLIPOBJ *pco, BRUSHOBJ *stroke, BRUSHOBJ *fill) {
  POINTL org{0, 0};
  LINEATTRS la{};
  la.elWidth.l = 1;
  // COPYPEN is set as both the foreground mix (low byte) and the background mix (high byte).
  MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
  if (stroke && fill) {
    auto fn = d.dc->Fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
    if (fn && d.Hooked(HOOK_STROKEANDFILLPATH))
      return fn(d.pso, &path->po, pco, nullptr, stroke, &la, fill, &org, mix, FP_ALTERNATEMODE);
    return EngStrokeAndFillPath(d.pso, &path->po, pco, nullptr, stroke, &la, fill, &org, mix, FP_ALTERNATEMODE);
  }
  if (fill) {
    auto fn = d.dc->Fn<PFN_DrvFillPath>(INDEX_DrvFillPath);
    if (fn && d.Hooked(HOOK_FILLPATH)) return fn(d.pso, &path->po, pco, fill, &org, mix, FP_ALTERNATEMODE);
    return EngFillPath(d.pso, &path->po, pco, fill, &org, mix, FP_ALTERNATEMODE);
  }
  auto fn = d.dc->Fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  if (fn && d.Hooked(HOOK_STROKEPATH)) return fn(d.pso, &path->po, pco, nullptr, stroke, &org, &la, mix);
  return EngStrokePath(d.pso, &path->po, pco, nullptr, stroke, &org, &la, mix);
}

// ROP3 bit i encodes P*4 + S*2 + D. Shifting by 2 lines up each S=1 entry with its S=0 entry, and
// mask 0x33 keeps the S=0 positions. PATCOPY 0xF0 gives 0, so it reads no source; SRCCOPY 0xCC
// gives 0x33, so it does.
bool UsesSource(BYTE rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }
// The same test for the pattern, shifting by 4. 0xCC gives 0, so it reads no brush; 0xF0 gives
// 0x0F, so it does.
bool UsesPattern(BYTE rop3) { return (((rop3 >> 4) ^ rop3) & 0x0F) != 0; }

// The brush is read only when the ROP uses the pattern, and a NULL brush then returns TRUE without
// drawing. The clip is built from the normalised target.
BOOL Blit(HDC hdc, const RECTL &dst, SOURCE *src, const RECTL &rcSrc, BYTE rop3, EngSrcOrder order) {
  DRAW d;
  if (!Begin(hdc, &d)) return FALSE;
  std::optional<EngBrush> brush;
  if (UsesPattern(rop3)) {
    auto c = SolidOf(*d.dc, d.dc->hbr, GDI_OBJ_CLASS::Brush);
    if (!c) return TRUE;  // a NULL_BRUSH paints nothing
    brush.emplace(DeviceColor(d.pso, *c), d.Transform(), d.Transform() != nullptr);
  }
  RECTL target = Norm(dst.left, dst.top, dst.right, dst.bottom);
  auto clip = ClipFor(d, target);
  if (!clip) return TRUE;
  EngXlate xlate(order, d.Transform(), d.Transform() != nullptr);
  BRUSHOBJ *pbo = brush ? &brush->bo : nullptr;
  LONG dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  LONG sw = rcSrc.right - rcSrc.left, sh = rcSrc.bottom - rcSrc.top;
  // A pattern-only call, or a source of the same positive size, takes the plain blit on the
  // normalised target. Any size change or negative extent is stretched with the raw rectangles, so
  // mirroring is kept.
  if (!src || (dw == sw && dh == sh && dw > 0 && dh > 0)) {
    RECTL trg = target;
    POINTL pt{rcSrc.left, rcSrc.top};
    return CallBitBlt(d, src ? src->pso : nullptr, &clip->co, src ? &xlate.xo : nullptr, &trg, src ? &pt : nullptr,
                      pbo, rop3 | (static_cast<ROP4>(rop3) << 8));
  }
  // These copies exist because the engine calls take non-const pointers.
  RECTL rd = dst, rs = rcSrc;
  return CallStretch(d, src->pso, &clip->co, &xlate.xo, &rd, &rs, pbo, rop3);
}

// Clip rectangles minus one rectangle.
void Subtract(const RECTL &r, const RECTL &e, std::vector<RECTL> *out) {
  RECTL m;
  if (!Meet(r, e, &m)) {
    out->push_back(r);
    return;
  }
  if (r.top < m.top) out->push_back(RECTL{r.left, r.top, r.right, m.top});
  if (m.bottom < r.bottom) out->push_back(RECTL{r.left, m.bottom, r.right, r.bottom});
  if (r.left < m.left) out->push_back(RECTL{r.left, m.top, m.left, m.bottom});
  if (m.right < r.right) out->push_back(RECTL{m.right, m.top, r.right, m.bottom});
}

// Works outside a page too. The first change starts from the whole surface, which is locked only
// to read its size; if that lock fails, 0 is returned with no error set. Once set, `clipped` stays
// true.
int ChangeClip(HDC hdc, const RECTL &rc, bool exclude) {
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  if (!dc->clipped) {
    SURFOBJ *pso = EngLockSurface(dc->dev.hsurf);
    if (!pso) return 0;
    dc->clip = {RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}};
    EngUnlockSurface(pso);
    dc->clipped = true;
  }
  std::vector<RECTL> next;
  for (const RECTL &r : dc->clip) {
    RECTL m;
    if (exclude) Subtract(r, rc, &next);
    else if (Meet(r, rc, &m)) next.push_back(m);
  }
  dc->clip = std::move(next);
  // The region kind counts rectangles, so two or more pieces report COMPLEXREGION even when
  // together they form a rectangle.
  return dc->clip.empty() ? NULLREGION : dc->clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// Only solid brushes and pens are accepted, and each goes to the slot for its class. The handle
// previously in that slot is returned, which is null before the first selection.
HGDIOBJ GdiAppSelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = GdiAppFind(hdc);
  GDI_SOLID s;
  if (!dc || !GdiObjectSolid(h, &s)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // printer DCs take brushes and pens only
    return nullptr;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  HGDIOBJ &slot = s.cls == GDI_OBJ_CLASS::Brush ? dc->hbr : dc->hpen;
  HGDIOBJ old = slot;
  slot = h;
  return old;
}

COLORREF GdiAppSetDCBrushColor(HDC hdc, COLORREF color) {
  auto dc = GdiAppFind(hdc);
  if (!dc) return CLR_INVALID;
  std::lock_guard<std::mutex> g(dc->lock);
  // The high byte is dropped before storing, and the previous colour is returned.
  return std::exchange(dc->dcBrush, color & 0x00FFFFFFu);
}

COLORREF GdiAppGetDCBrushColor(HDC hdc) {
  auto dc = GdiAppFind(hdc);
  if (!dc) return CLR_INVALID;
  std::lock_guard<std::mutex> g(dc->lock);
  return dc->dcBrush;
}

COLORREF GdiAppSetDCPenColor(HDC hdc, COLORREF color) {
  auto dc = GdiAppFind(hdc);
  if (!dc) return CLR_INVALID;
  std::lock_guard<std::mutex> g(dc->lock);
  return std::exchange(dc->dcPen, color & 0x00FFFFFFu);
}

BOOL GdiAppPatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  // The ROP3 is bits 16 to 23 of the ternary raster code. ROPs that read a source are refused
  // because PatBlt has none.
  BYTE rop3 = static_cast<BYTE>((rop >> 16) & 0xFF);
  if (UsesSource(rop3)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Negative widths or heights are allowed here, because Blit normalises the target.
  RECTL rc{x, y, x + w, y + h};
  return Blit(hdc, rc, nullptr, RECTL{}, rop3, EngSrcOrder::Same);
}

// The position is stored in device coordinates and needs no open page.
BOOL GdiAppMoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  if (lppt) *lppt = dc->pos;
  dc->pos = POINT{x, y};
  return TRUE;
}

BOOL GdiAppLineTo(HDC hdc, int x, int y) {
  DRAW d;
  if (!Begin(hdc, &d)) return FALSE;
  // The position moves once drawing has begun, even if a NULL pen or the clip means nothing is
  // drawn. If Begin fails, the position stays where it was.
  POINT from = d.dc->pos;
  d.dc->pos = POINT{x, y};
  auto c = SolidOf(*d.dc, d.dc->hpen, GDI_OBJ_CLASS::Pen);
  if (!c) return TRUE;
  RECTL bounds = Norm(from.x, from.y, x, y);
  // The end point is included, so the bounds grow by one pixel on the right and bottom.
  bounds.right += 1;
  bounds.bottom += 1;
  auto clip = ClipFor(d, bounds);
  if (!clip) return TRUE;
  EngBrush pen(DeviceColor(d.pso, *c), d.Transform(), d.Transform() != nullptr);
  auto fn = d.dc->Fn<PFN_DrvLineTo>(INDEX_DrvLineTo);
  if (fn && d.Hooked(HOOK_LINETO)) return fn(d.pso, &clip->co, &pen.bo, from.x, from.y, x, y, &bounds, R2_COPYPEN);
  // Without a hooked DrvLineTo, a driver that hooks path stroking gets a two-point path; otherwise
  // EngLineTo draws the line.
  if (d.Hooked(HOOK_STROKEPATH)) {
    EngPath path;
    POINT pts[2] = {from, POINT{x, y}};
    path.AddPolyline(pts, 2, false);
    return CallPath(d, &path, &clip->co, &pen.bo, nullptr);
  }
  return EngLineTo(d.pso, &clip->co, &pen.bo, from.x, from.y, x, y, &bounds, R2_COPYPEN);
}

}  // namespace platform

using namespace platform;

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  // Corners may come in either order.
  return ChangeClip(hdc, Norm(left, top, right, bottom), false);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ChangeClip(hdc, Norm(left, top, right, bottom), true);
}

int WINAPI FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
  if (!lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An empty or inverted rectangle succeeds and draws nothing.
  if (lprc->right <= lprc->left || lprc->bottom <= lprc->top) return 1;
  // Other DCs get the brush selected, a PATCOPY, and the old brush put back.
  if (!GdiAppIsPrinterDc(hDC)) {
    HGDIOBJ old = SelectObject(hDC, hbr);
    if (!old) return 0;
    BOOL ok = PatBlt(hDC, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top, PATCOPY);
    SelectObject(hDC, old);
    return ok;
  }
  DRAW d;
  if (!Begin(hDC, &d)) return 0;
  auto c = SolidOf(*d.dc, hbr, GDI_OBJ_CLASS::Brush);
  if (!c) return 1;
  RECTL trg{lprc->left, lprc->top, lprc->right, lprc->bottom};
  auto clip = ClipFor(d, trg);
  if (!clip) return 1;
  EngBrush brush(DeviceColor(d.pso, *c), d.Transform(), d.Transform() != nullptr);
  // The brush is passed in directly and never selected into the DC. 0xF0F0 is PATCOPY as a ROP4.
  return CallBitBlt(d, nullptr, &clip->co, nullptr, &trg, nullptr, &brush.bo, 0xF0F0);
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  RECTL rc = Norm(left, top, right, bottom);
  // A rectangle narrower or shorter than 2 pixels draws nothing.
  if (rc.right - rc.left < 2 || rc.bottom - rc.top < 2) return TRUE;
  if (!GdiAppIsPrinterDc(hdc)) {
    // Selecting NULL_PEN and then the old pen again reads the current pen without changing it.
    HGDIOBJ pen = SelectObject(hdc, GetStockObject(NULL_PEN));
    if (!pen) return FALSE;
    SelectObject(hdc, pen);
    GDI_SOLID s;
    bool outline = GdiObjectSolid(pen, &s) && !s.nul;
    // With a visible pen the fill sits inside the border. For (0, 0, 10, 10) it covers 1..8, and
    // the outline runs on rows and columns 0 and 9.
    int inset = outline ? 1 : 0;
    PatBlt(hdc, rc.left + inset, rc.top + inset, rc.right - rc.left - 1 - inset, rc.bottom - rc.top - 1 - inset,
           PATCOPY);
    POINT pts[5] = {{rc.left, rc.top}, {rc.right - 1, rc.top}, {rc.right - 1, rc.bottom - 1}, {rc.left, rc.bottom - 1},
                    {rc.left, rc.top}};
    return Polyline(hdc, pts, 5);
  }
  DRAW d;
  if (!Begin(hdc, &d)) return FALSE;
  auto fill = SolidOf(*d.dc, d.dc->hbr, GDI_OBJ_CLASS::Brush);
  auto line = SolidOf(*d.dc, d.dc->hpen, GDI_OBJ_CLASS::Pen);
  // The path is filled and stroked, or only one of the two, as the selected objects allow.
  if (!fill && !line) return TRUE;
  auto clip = ClipFor(d, rc);
  if (!clip) return TRUE;
  // The outline runs on the last row and column inside the rectangle, as a one-pixel pen draws it.
  EngPath path;
  path.AddRectangle(RECTL{rc.left, rc.top, rc.right - 1, rc.bottom - 1});
  std::optional<EngBrush> fb, lb;
  if (fill) fb.emplace(DeviceColor(d.pso, *fill), d.Transform(), d.Transform() != nullptr);
  if (line) lb.emplace(DeviceColor(d.pso, *line), d.Transform(), d.Transform() != nullptr);
  return CallPath(d, &path, &clip->co, lb ? &lb->bo : nullptr, fb ? &fb->bo : nullptr);
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (!GdiAppIsPrinterDc(hdc)) return GdiMemoryBitBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop);
  BYTE rop3 = static_cast<BYTE>((rop >> 16) & 0xFF);
  SOURCE src;
  // The source is built only when the ROP reads it. Memory DC pixels are 0x00RRGGBB, so red and
  // blue are swapped.
  if (UsesSource(rop3) && !SourceFromMemoryDc(hdcSrc, &src)) return FALSE;
  return Blit(hdc, RECTL{x, y, x + cx, y + cy}, UsesSource(rop3) ? &src : nullptr, RECTL{x1, y1, x1 + cx, y1 + cy},
              rop3, EngSrcOrder::SwapRB);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
  if (!GdiAppIsPrinterDc(hdcDest))
    return GdiMemoryStretchBlt(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop);
  BYTE rop3 = static_cast<BYTE>((rop >> 16) & 0xFF);
  SOURCE src;
  // Same as BitBlt, but with separate source and destination sizes; Blit decides whether to
  // stretch.
  if (UsesSource(rop3) && !SourceFromMemoryDc(hdcSrc, &src)) return FALSE;
  return Blit(hdcDest, RECTL{xDest, yDest, xDest + wDest, yDest + hDest}, UsesSource(rop3) ? &src : nullptr,
              RECTL{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc}, rop3, EngSrcOrder::SwapRB);
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const VOID *lpBits, const BITMAPINFO *lpbmi, UINT iUsage,
                         DWORD rop) {
  if (!GdiAppIsPrinterDc(hdc)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  SOURCE src;
  // Only DIB_RGB_COLORS is accepted, since the source formats have no palette.
  if (iUsage != DIB_RGB_COLORS || !SourceFromDib(lpbmi, lpBits, &src)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // For a bottom-up image the source origin is its lower-left corner.
  LONG top = ySrc;
  // For a bottom-up image `ySrc` counts from the bottom. With a height of 100, ySrc 10 and
  // SrcHeight 20, top = 100 - 30 = 70.
  if (lpbmi->bmiHeader.biHeight > 0) top = src.pso->sizlBitmap.cy - (ySrc + SrcHeight);
  BYTE rop3 = static_cast<BYTE>((rop >> 16) & 0xFF);
  BOOL ok = Blit(hdc, RECTL{xDest, yDest, xDest + DestWidth, yDest + DestHeight}, &src,
                 RECTL{xSrc, top, xSrc + SrcWidth, top + SrcHeight}, rop3, EngSrcOrder::SwapRB);
  // The scan-line count returned is the source height.
  return ok ? std::abs(SrcHeight) : 0;
}

BOOL WINAPI TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                           int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent) {
  // All four extents must be positive, so no mirroring is possible.
  if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SOURCE src;
  // The source is copied before Begin, so the memory DC is read while the printer DC is not
  // locked.
  if (!SourceFromMemoryDc(hdcSrc, &src)) return FALSE;
  DRAW d;
  if (!Begin(hdcDest, &d)) return FALSE;
  RECTL dst{xoriginDest, yoriginDest, xoriginDest + wDest, yoriginDest + hDest};
  RECTL rs{xoriginSrc, yoriginSrc, xoriginSrc + wSrc, yoriginSrc + hSrc};
  auto clip = ClipFor(d, dst);
  if (!clip) return TRUE;
  EngXlate xlate(EngSrcOrder::SwapRB, d.Transform(), d.Transform() != nullptr);
  // The transparent colour in the source's own order (0x00RRGGBB).
  ULONG trans = (GetRValue(crTransparent) << 16) | (GetGValue(crTransparent) << 8) | GetBValue(crTransparent);
  auto fn = d.dc->Fn<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt);
  if (fn && d.Hooked(HOOK_TRANSPARENTBLT)) return fn(d.pso, src.pso, &clip->co, &xlate.xo, &dst, &rs, trans, 0);
  return EngTransparentBlt(d.pso, src.pso, &clip->co, &xlate.xo, &dst, &rs, trans, 0);
}

BOOL WINAPI GdiAlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                          int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn) {
  // Only AC_SRC_OVER is accepted. The checks and the order of steps follow TransparentBlt.
  if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0 || ftn.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SOURCE src;
  if (!SourceFromMemoryDc(hdcSrc, &src)) return FALSE;
  DRAW d;
  if (!Begin(hdcDest, &d)) return FALSE;
  RECTL dst{xoriginDest, yoriginDest, xoriginDest + wDest, yoriginDest + hDest};
  RECTL rs{xoriginSrc, yoriginSrc, xoriginSrc + wSrc, yoriginSrc + hSrc};
  auto clip = ClipFor(d, dst);
  if (!clip) return TRUE;
  EngXlate xlate(EngSrcOrder::SwapRB, d.Transform(), d.Transform() != nullptr);
  // The engine reads the blend function from this BLENDOBJ.
  BLENDOBJ blend{ftn};
  auto fn = d.dc->Fn<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend);
  if (fn && d.Hooked(HOOK_ALPHABLEND)) return fn(d.pso, src.pso, &clip->co, &xlate.xo, &dst, &rs, &blend);
  return EngAlphaBlend(d.pso, src.pso, &clip->co, &xlate.xo, &dst, &rs, &blend);
}

BOOL WINAPI AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                       int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn) {
  // AlphaBlend has the same checks and behaviour as GdiAlphaBlend.
  return GdiAlphaBlend(hdcDest, xoriginDest, yoriginDest, wDest, hDest, hdcSrc, xoriginSrc, yoriginSrc, wSrc, hSrc,
                       ftn);
}
