// Application-side GDI: memory device contexts over 1-, 24- and 32-bpp bitmaps,
// solid brushes and pens, and the few drawing calls the package makes.
// Handles are numbers into one table, so stale handles are refused.
#include <windows.h>
#include <winddi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gdi_app_internal.h"
#include "gdi_bmp_internal.h"
#include "gdi_text_internal.h"

namespace {

// Keeps every memory DC, bitmap, brush and pen in g_objs under g_lock, keyed by the handle value.
// Add hands out kGdiBase plus a counter stepping by 0x10, while a DIB section is keyed by its
// engine bitmap handle. A DC stores the handles of its selected bitmap, brush and pen. Drawing
// calls resolve these through GetDc and FindKind, then write pixels with ReadPixel, WritePixel and
// FillRow. Calls a printer DC may receive ask GdiAppIsPrinterDc and forward before g_lock is
// taken, keeping the printer-then-table lock order; font handles go to the text module the same
// way.
constexpr uintptr_t kGdiBase = 0x5A000000;
// Upper bound on one bitmap's buffer, checked in NewBitmap before calloc.
constexpr uint64_t kMaxBitmapBytes = 0x40000000;

enum GDI_KIND { GK_DC, GK_BITMAP, GK_BRUSH, GK_PEN };

// One record serves all four kinds. NewObj value-initialises it, so fields a kind does not use
// stay zero, and bits stays null for anything but a bitmap.
struct GDI_OBJ {
  GDI_KIND kind;
  bool stock;
  // Bitmap.
  LONG cx, cy, bpp, stride;
  BYTE *bits;      // first byte of the buffer
  BYTE *row0;      // top row
  LONG delta;      // bytes from a row to the one below
  bool dib;
  bool engine;     // a DIB section whose handle is also its engine surface's
  HDC selectedIn;  // the DC the bitmap is selected into
  // Brush / pen.
  COLORREF color;
  bool nul;        // NULL_BRUSH / NULL_PEN
  bool dcColor;    // DC_BRUSH / DC_PEN: draws with the DC's colour
  // DC.
  HGDIOBJ hbm, hbr, hpen;
  COLORREF dcBrush, dcPen;
  POINT pos;
  int graphicsMode;
  XFORM xform;

  // The record owns its pixel buffer, so erasing it from g_objs frees the pixels; DeleteObject
  // also removes an engine surface built over them.
  ~GDI_OBJ() { free(bits); }
};

// Guards g_objs, g_next and the stock handles; the Locked helpers and the lookups below assume the
// caller holds it.
std::mutex g_lock;
uintptr_t g_next = 0x1000;
std::unordered_map<uintptr_t, std::unique_ptr<GDI_OBJ>> g_objs;
// Indexed by the stock object constant. Slots that EnsureStockLocked does not fill stay null, and
// GetStockObject returns them as null.
HGDIOBJ g_stock[20];
HGDIOBJ g_stockBitmap;  // the 1x1 monochrome bitmap of a new memory DC
bool g_stockReady = false;

GDI_OBJ *Find(HGDIOBJ h) {
  auto it = g_objs.find(reinterpret_cast<uintptr_t>(h));
  return it == g_objs.end() ? nullptr : it->second.get();
}

GDI_OBJ *FindKind(HGDIOBJ h, GDI_KIND k) {
  GDI_OBJ *o = Find(h);
  return (o && o->kind == k) ? o : nullptr;
}

// Handles grow by 0x10 each time, so the first object gets kGdiBase + 0x1010. If the insertion
// throws, the object is freed with o and null is returned.
HGDIOBJ Add(std::unique_ptr<GDI_OBJ> o) {
  g_next += 0x10;
  uintptr_t h = kGdiBase + g_next;
  try {
    g_objs.emplace(h, std::move(o));
  } catch (...) {
    return nullptr;
  }
  return reinterpret_cast<HGDIOBJ>(h);
}

// Uses nothrow new, so a failed allocation under the lock shows up as null rather than an
// exception.
std::unique_ptr<GDI_OBJ> NewObj(GDI_KIND k) {
  auto o = std::unique_ptr<GDI_OBJ>(new (std::nothrow) GDI_OBJ{});
  if (o) o->kind = k;
  return o;
}

// Returns null for a non-positive size, an unsupported depth, a buffer over kMaxBitmapBytes or a
// failed allocation. init, when given, must hold the whole padded buffer.
std::unique_ptr<GDI_OBJ> NewBitmap(LONG cx, LONG cy, LONG bpp, bool dib, bool topDown, const void *init) {
  if (cx <= 0 || cy <= 0 || (bpp != 1 && bpp != 24 && bpp != 32)) return nullptr;
  // Device bitmaps have rows padded to 2 bytes, DIB sections to 4.
  uint64_t bitsPerRow = static_cast<uint64_t>(cx) * static_cast<uint64_t>(bpp);
  // For cx = 10 at 1 bpp, a device row is ((10 + 15) / 16) * 2 = 2 bytes and a DIB row is ((10 +
  // 31) / 32) * 4 = 4 bytes.
  uint64_t stride = dib ? ((bitsPerRow + 31) / 32) * 4 : ((bitsPerRow + 15) / 16) * 2;
  if (stride * static_cast<uint64_t>(cy) > kMaxBitmapBytes) return nullptr;
  size_t cb = static_cast<size_t>(stride * static_cast<uint64_t>(cy));
  auto o = NewObj(GK_BITMAP);
  if (!o) return nullptr;
  o->bits = static_cast<BYTE *>(calloc(1, cb));
  if (!o->bits) return nullptr;
  if (init) memcpy(o->bits, init, cb);
  o->cx = cx;
  o->cy = cy;
  o->bpp = bpp;
  o->stride = static_cast<LONG>(stride);
  o->dib = dib;
  // row0 and delta hide the buffer order: row y is row0 + y * delta, top row first. A bottom-up
  // buffer starts at its last row and steps backwards.
  if (topDown) {
    o->row0 = o->bits;
    o->delta = o->stride;
  } else {
    o->row0 = o->bits + (static_cast<size_t>(cy) - 1) * stride;
    o->delta = -o->stride;
  }
  return o;
}

// Builds and registers a bitmap; the caller holds g_lock.
HGDIOBJ AddBitmapLocked(LONG cx, LONG cy, LONG bpp, bool dib, bool topDown, const void *init) {
  auto o = NewBitmap(cx, cy, bpp, dib, topDown, init);
  return o ? Add(std::move(o)) : nullptr;
}

const XFORM kIdentity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

bool IsIdentity(const XFORM &x) {
  return x.eM11 == 1.0f && x.eM12 == 0.0f && x.eM21 == 0.0f && x.eM22 == 1.0f && x.eDx == 0.0f && x.eDy == 0.0f;
}

// Creates the stock brushes, pens and the 1x1 bitmap on the first call that needs them.
// g_stockReady is set only at the end, so an early return leaves it false.
void EnsureStockLocked() {
  if (g_stockReady) return;
  struct {
    int id;
    GDI_KIND kind;
    COLORREF color;
    bool nul, dc;
  } const table[] = {
      {WHITE_BRUSH, GK_BRUSH, RGB(255, 255, 255), false, false},
      {LTGRAY_BRUSH, GK_BRUSH, RGB(192, 192, 192), false, false},
      {GRAY_BRUSH, GK_BRUSH, RGB(128, 128, 128), false, false},
      {DKGRAY_BRUSH, GK_BRUSH, RGB(64, 64, 64), false, false},
      {BLACK_BRUSH, GK_BRUSH, RGB(0, 0, 0), false, false},
      {NULL_BRUSH, GK_BRUSH, 0, true, false},
      {WHITE_PEN, GK_PEN, RGB(255, 255, 255), false, false},
      {BLACK_PEN, GK_PEN, RGB(0, 0, 0), false, false},
      {NULL_PEN, GK_PEN, 0, true, false},
      {DC_BRUSH, GK_BRUSH, 0, false, true},
      {DC_PEN, GK_PEN, 0, false, true},
  };
  for (const auto &t : table) {
    auto o = NewObj(t.kind);
    if (!o) return;
    o->stock = true;
    o->color = t.color;
    o->nul = t.nul;
    o->dcColor = t.dc;
    g_stock[t.id] = Add(std::move(o));
  }
  // A new memory DC starts with this bitmap. Being stock, it may sit in many DCs at once, and
  // DeleteObject leaves it alone.
  g_stockBitmap = AddBitmapLocked(1, 1, 1, false, true, nullptr);
  if (GDI_OBJ *b = Find(g_stockBitmap)) b->stock = true;
  g_stockReady = true;
}

COLORREF BrushColor(const GDI_OBJ *dc, const GDI_OBJ *br) { return br->dcColor ? dc->dcBrush : br->color; }
COLORREF PenColor(const GDI_OBJ *dc, const GDI_OBJ *pen) { return pen->dcColor ? dc->dcPen : pen->color; }

// COLORREF is 0x00BBGGRR; this reorders it to the 0x00RRGGBB pixel layout, so RGB(1, 2, 3) =
// 0x030201 becomes 0x010203.
DWORD Rgb(COLORREF c) {
  return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}

// A 24- or 32-bpp pixel holds 0x00RRGGBB; a 1-bpp one is set for white and clear for black.
DWORD PixelOf(const GDI_OBJ *bm, COLORREF c) {
  if (bm->bpp != 1) return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
                            GetBValue(c);
  // The weights sum to 100, so 12800 is a grey of 128: RGB(128, 128, 128) maps to white (1) and
  // RGB(127, 127, 127) to black (0).
  unsigned lum = GetRValue(c) * 30u + GetGValue(c) * 59u + GetBValue(c) * 11u;
  return lum >= 12800u ? 1u : 0u;
}

// No bounds check: callers keep x and y inside the bitmap. A 32-bpp pixel comes back with its top
// byte, which callers mask off with AllOnes.
DWORD ReadPixel(const GDI_OBJ *bm, LONG x, LONG y) {
  const BYTE *row = bm->row0 + static_cast<ptrdiff_t>(y) * bm->delta;
  if (bm->bpp == 32) {
    DWORD v;
    memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
    return v;
  }
  if (bm->bpp == 24) {
    const BYTE *p = row + static_cast<size_t>(x) * 3;  // blue, green, red
    return p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16);
  }
  // Monochrome pixels are packed high bit first, so x = 10 is bit 0x20 of byte 1.
  return (row[x >> 3] >> (7 - (x & 7))) & 1u;
}

// Clears the 32-bpp top byte so pixels read back as 0x00RRGGBB. A 1-bpp target takes only bit 0 of
// v.
void WritePixel(GDI_OBJ *bm, LONG x, LONG y, DWORD v) {
  BYTE *row = bm->row0 + static_cast<ptrdiff_t>(y) * bm->delta;
  if (bm->bpp == 32) {
    v &= 0x00FFFFFFu;
    memcpy(row + static_cast<size_t>(x) * 4, &v, 4);
    return;
  }
  if (bm->bpp == 24) {
    BYTE *p = row + static_cast<size_t>(x) * 3;
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    return;
  }
  BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
  if (v & 1) row[x >> 3] |= bit;
  else row[x >> 3] &= static_cast<BYTE>(~bit);
}

// Every bit a pixel can hold. It is the value for white and the mask applied before raster
// operations.
DWORD AllOnes(const GDI_OBJ *bm) { return bm->bpp != 1 ? 0x00FFFFFFu : 1u; }

// Pixels [l, r) of row y set to v, as WritePixel sets each; a monochrome row a byte at a time.
void FillRow(GDI_OBJ *bm, LONG y, LONG l, LONG r, DWORD v) {
  if (bm->bpp != 1) {
    for (LONG x = l; x < r; ++x) WritePixel(bm, x, y, v);
    return;
  }
  BYTE *row = bm->row0 + static_cast<ptrdiff_t>(y) * bm->delta;
  // For l = 3 and r = 21, pixels 3 to 7 are written one by one, byte 1 (pixels 8 to 15) with
  // memset, then 16 to 20 one by one.
  LONG x = l;
  for (; x < r && (x & 7); ++x) WritePixel(bm, x, y, v);
  const LONG whole = (r - x) >> 3;
  if (whole > 0) {
    memset(row + (x >> 3), (v & 1) ? 0xFF : 0x00, static_cast<size_t>(whole));
    x += whole << 3;
  }
  for (; x < r; ++x) WritePixel(bm, x, y, v);
}

// A line from (x0, y0) up to, but not including, (x1, y1).
void DrawLine(GDI_OBJ *bm, LONG x0, LONG y0, LONG x1, LONG y1, DWORD v) {
  // Bresenham with err tracking both axes in 64 bits, so differences of two LONGs cannot overflow.
  // From (0, 0) to (3, 1) it writes (0, 0), (1, 0) and (2, 1). Points off the bitmap are skipped,
  // not clipped.
  int64_t dx = std::abs(static_cast<int64_t>(x1) - x0), dy = -std::abs(static_cast<int64_t>(y1) - y0);
  int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy;
  int64_t x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    if (x >= 0 && y >= 0 && x < bm->cx && y < bm->cy) WritePixel(bm, static_cast<LONG>(x), static_cast<LONG>(y), v);
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// A memory DC and the bitmap selected into it, looked up under g_lock.
struct DcParts {
  GDI_OBJ *dc;
  GDI_OBJ *bm;
};

// Fails with ERROR_INVALID_HANDLE when hdc is not a memory DC in the table. Fails with no error
// code set when the DC's selected handle is not a bitmap.
bool GetDc(HDC hdc, DcParts *p) {
  p->dc = FindKind(hdc, GK_DC);
  if (!p->dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  p->bm = FindKind(p->dc->hbm, GK_BITMAP);
  return p->bm != nullptr;
}

}  // namespace

// hdc may be null or another memory DC; nothing of its format is copied. The new DC starts with
// the stock 1x1 monochrome bitmap, white brush and black pen, white and black DC colours, and the
// identity transform.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::mutex> g(g_lock);
  EnsureStockLocked();
  if (hdc && !FindKind(hdc, GK_DC)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto o = NewObj(GK_DC);
  if (!o) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  o->hbm = g_stockBitmap;
  o->hbr = g_stock[WHITE_BRUSH];
  o->hpen = g_stock[BLACK_PEN];
  o->dcBrush = RGB(255, 255, 255);
  o->dcPen = RGB(0, 0, 0);
  o->graphicsMode = GM_COMPATIBLE;
  o->xform = kIdentity;
  HGDIOBJ h = Add(std::move(o));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return static_cast<HDC>(h);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  // The text module drops its state for the DC before either kind of DC is deleted.
  platform::GdiTextForgetDc(hdc);
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppDeleteDC(hdc);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Releases the selected bitmap so DeleteObject will accept it. A selected brush or pen needs
  // nothing, as DeleteObject searches only live DCs.
  if (GDI_OBJ *bm = FindKind(dc->hbm, GK_BITMAP)) bm->selectedIn = nullptr;
  g_objs.erase(reinterpret_cast<uintptr_t>(hdc));
  return TRUE;
}

// A top-down device bitmap with rows padded to 2 bytes; lpBits, when given, is copied in that
// layout.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const VOID *lpBits) {
  std::lock_guard<std::mutex> g(g_lock);
  EnsureStockLocked();
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 24 && nBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HGDIOBJ h = AddBitmapLocked(nWidth, nHeight, static_cast<LONG>(nBitCount), false, true, lpBits);
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}

// A bitmap of the DC's own format: that of the bitmap selected into a memory
// DC (so a fresh memory DC, which holds the 1x1 monochrome bitmap, gives a
// monochrome one), 32 bpp for the screen (no DC) and for printer DCs.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  // Asked before g_lock is taken, keeping the lock order of printer DC first and table second.
  const bool printer = hdc && platform::GdiAppIsPrinterDc(hdc);
  std::lock_guard<std::mutex> g(g_lock);
  EnsureStockLocked();
  LONG bpp = 32;
  if (hdc && !printer) {
    GDI_OBJ *dc = FindKind(hdc, GK_DC);
    GDI_OBJ *bm = dc ? FindKind(dc->hbm, GK_BITMAP) : nullptr;
    if (!bm) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    bpp = bm->bpp;
  }
  HGDIOBJ h = AddBitmapLocked(cx, cy, bpp, false, true, nullptr);
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}

// Accepts only DIB_RGB_COLORS with no section handle, at uncompressed 1, 24 or 32 bpp. A biHeight
// of INT32_MIN is refused because its negation does not fit a LONG.
HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO *pbmi, UINT usage, VOID **ppvBits, HANDLE hSection, DWORD) {
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi || usage != DIB_RGB_COLORS || hSection || pbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
      pbmi->bmiHeader.biPlanes != 1 || pbmi->bmiHeader.biCompression != BI_RGB ||
      (pbmi->bmiHeader.biBitCount != 1 && pbmi->bmiHeader.biBitCount != 24 && pbmi->bmiHeader.biBitCount != 32) ||
      pbmi->bmiHeader.biHeight == INT32_MIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG h = pbmi->bmiHeader.biHeight;
  const LONG cx = pbmi->bmiHeader.biWidth, cy = h < 0 ? -h : h, bpp = pbmi->bmiHeader.biBitCount;
  auto o = NewBitmap(cx, cy, bpp, true, h < 0, nullptr);
  if (!o) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The engine surface over the same bits lends the DIB section its handle,
  // so a driver can lock the bitmap it draws into with GDI.
  HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, o->stride, bpp == 1 ? BMF_1BPP : bpp == 24 ? BMF_24BPP : BMF_32BPP,
                                h < 0 ? BMF_TOPDOWN : 0, o->bits);
  if (!hbm) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  o->engine = true;
  // Saved before o is moved into the table, for ppvBits.
  BYTE *bits = o->bits;
  bool added = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    EnsureStockLocked();
    try {
      // emplace reports false when a record with this handle value already exists; the new surface
      // is then deleted below.
      added = g_objs.emplace(reinterpret_cast<uintptr_t>(hbm), std::move(o)).second;
    } catch (...) {
      added = false;
    }
  }
  if (!added) {
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (ppvBits) *ppvBits = bits;
  return hbm;
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *bm = FindKind(hbit, GK_BITMAP);
  if (!bm || cb < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Rows top-down, each padded to 2 bytes as device bitmaps are.
  LONG rowBytes = ((bm->cx * bm->bpp + 15) / 16) * 2;
  int64_t total = static_cast<int64_t>(rowBytes) * bm->cy;
  // A null buffer asks for the full size. Otherwise at most cb bytes are copied, the last row
  // possibly cut short, and the count is returned.
  if (!lpvBits) return static_cast<LONG>(total);
  LONG copied = 0;
  BYTE *out = static_cast<BYTE *>(lpvBits);
  for (LONG y = 0; y < bm->cy && copied < cb; ++y) {
    LONG n = rowBytes < cb - copied ? rowBytes : cb - copied;
    memcpy(out + copied, bm->row0 + static_cast<ptrdiff_t>(y) * bm->delta, static_cast<size_t>(n));
    copied += n;
  }
  return copied;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  if (platform::GdiTextIsFont(h)) return platform::GdiTextGetObject(h, c, pv);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *o = Find(h);
  if (!o || o->kind != GK_BITMAP) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A DIB section fills a DIBSECTION only when c is large enough; with c between the two sizes it
  // gets a plain BITMAP.
  const bool section = o->dib && c >= static_cast<int>(sizeof(DIBSECTION));
  if (!pv) return o->dib ? sizeof(DIBSECTION) : sizeof(BITMAP);
  if (c < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP b{};
  b.bmWidth = o->cx;
  b.bmHeight = o->cy;
  b.bmWidthBytes = o->stride;
  b.bmPlanes = 1;
  b.bmBitsPixel = static_cast<WORD>(o->bpp);
  // Only DIB sections expose their bits; device bitmaps report null.
  b.bmBits = o->dib ? o->bits : nullptr;
  if (section) {
    DIBSECTION ds{};
    ds.dsBm = b;
    ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    ds.dsBmih.biWidth = o->cx;
    // A top-down section, recognised by a positive delta, reports a negative height.
    ds.dsBmih.biHeight = o->delta > 0 ? -o->cy : o->cy;
    ds.dsBmih.biPlanes = 1;
    ds.dsBmih.biBitCount = static_cast<WORD>(o->bpp);
    ds.dsBmih.biCompression = BI_RGB;
    ds.dsBmih.biSizeImage = static_cast<DWORD>(o->stride) * static_cast<DWORD>(o->cy);
    memcpy(pv, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  memcpy(pv, &b, sizeof b);
  return sizeof(BITMAP);
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  if (platform::GdiTextIsFont(h)) return OBJ_FONT;
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *o = Find(h);
  if (!o) return 0;
  switch (o->kind) {
    case GK_DC: return OBJ_MEMDC;
    case GK_BITMAP: return OBJ_BITMAP;
    case GK_BRUSH: return OBJ_BRUSH;
    case GK_PEN: return OBJ_PEN;
  }
  return 0;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  std::lock_guard<std::mutex> g(g_lock);
  EnsureStockLocked();
  if (i < 0 || i >= static_cast<int>(sizeof g_stock / sizeof g_stock[0])) return nullptr;
  return g_stock[i];
}

// Fonts and printer DCs are forwarded before g_lock is taken. The previous handle of the same kind
// is returned.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  if (platform::GdiTextIsFont(h)) return platform::GdiTextSelectFont(hdc, h);
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppSelectObject(hdc, h);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  GDI_OBJ *o = Find(h);
  if (!dc || !o || o->kind == GK_DC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case GK_BITMAP:
      // A bitmap may sit in only one DC at a time, stock bitmaps excepted. Reselecting it into the
      // same DC is allowed.
      if (o->selectedIn && o->selectedIn != hdc && !o->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      old = dc->hbm;
      // The replaced bitmap is released so it can be selected elsewhere or deleted.
      if (GDI_OBJ *prev = FindKind(old, GK_BITMAP)) prev->selectedIn = nullptr;
      dc->hbm = h;
      if (!o->stock) o->selectedIn = hdc;
      break;
    case GK_BRUSH:
      old = dc->hbr;
      dc->hbr = h;
      break;
    case GK_PEN:
      old = dc->hpen;
      dc->hpen = h;
      break;
    case GK_DC:
      break;
  }
  return old;
}

// Stock objects report success and stay. A bitmap still selected, or a brush or pen selected into
// any memory DC, is refused with FALSE.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  if (platform::GdiTextIsFont(ho)) return platform::GdiTextDeleteFont(ho);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *o = Find(ho);
  if (!o || o->kind == GK_DC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;
  if (o->kind == GK_BITMAP && o->selectedIn) return FALSE;
  if (o->kind != GK_BITMAP) {
    // A scan of the whole table, since brushes and pens keep no record of the DCs holding them.
    for (const auto &kv : g_objs)
      if (kv.second->kind == GK_DC && (kv.second->hbr == ho || kv.second->hpen == ho)) return FALSE;
  }
  auto it = g_objs.find(reinterpret_cast<uintptr_t>(ho));
  std::unique_ptr<GDI_OBJ> gone = std::move(it->second);
  g_objs.erase(it);
  // The engine surface goes first: it borrows the bits the object frees.
  if (gone->engine) EngDeleteSurface(reinterpret_cast<HSURF>(ho));
  return TRUE;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> g(g_lock);
  auto o = NewObj(GK_BRUSH);
  if (!o) return nullptr;
  // The top byte of the COLORREF is dropped, so the stored colour is plain RGB.
  o->color = color & 0x00FFFFFFu;
  return Add(std::move(o));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  // Only solid and null pens are offered. The width is accepted, but DrawLine draws one pixel
  // wide.
  if ((iStyle != PS_SOLID && iStyle != PS_NULL) || cWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_lock);
  auto o = NewObj(GK_PEN);
  if (!o) return nullptr;
  o->color = color & 0x00FFFFFFu;
  o->nul = iStyle == PS_NULL;
  return Add(std::move(o));
}

// Matters only while DC_BRUSH is selected, since BrushColor reads dcBrush for dcColor brushes.
// Returns the previous colour, or CLR_INVALID for an unknown DC.
COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color) {
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppSetDCBrushColor(hdc, color);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->dcBrush;
  dc->dcBrush = color & 0x00FFFFFFu;
  return old;
}

COLORREF WINAPI GetDCBrushColor(HDC hdc) {
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppGetDCBrushColor(hdc);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  return dc ? dc->dcBrush : CLR_INVALID;
}

COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color) {
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppSetDCPenColor(hdc, color);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->dcPen;
  dc->dcPen = color & 0x00FFFFFFu;
  return old;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppPatBlt(hdc, x, y, w, h, rop);
  std::lock_guard<std::mutex> g(g_lock);
  DcParts p;
  if (!GetDc(hdc, &p)) return FALSE;
  GDI_OBJ *br = FindKind(p.dc->hbr, GK_BRUSH);
  // Only these five raster operations are offered; anything else fails.
  if (rop != WHITENESS && rop != BLACKNESS && rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Computed in 64 bits so x + w cannot overflow, and the swaps normalise a negative w or h.
  // Clipping then gives, for x = -5 and w = 10 on an 8-wide bitmap, columns 0 to 4.
  int64_t l = x, t = y, r = static_cast<int64_t>(x) + w, b = static_cast<int64_t>(y) + h;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  l = l < 0 ? 0 : l;
  t = t < 0 ? 0 : t;
  r = r > p.bm->cx ? p.bm->cx : r;
  b = b > p.bm->cy ? p.bm->cy : b;
  bool usesBrush = rop == PATCOPY || rop == PATINVERT;
  // A pattern operation with a null or missing brush draws nothing and succeeds.
  if (usesBrush && (!br || br->nul)) return TRUE;
  DWORD pat = usesBrush ? PixelOf(p.bm, BrushColor(p.dc, br)) : 0;
  DWORD ones = AllOnes(p.bm);
  if (rop == WHITENESS || rop == BLACKNESS || rop == PATCOPY) {
    // Nothing of the destination is read.
    const DWORD v = rop == WHITENESS ? ones : rop == BLACKNESS ? 0 : pat;
    for (int64_t yy = t; yy < b; ++yy) FillRow(p.bm, static_cast<LONG>(yy), static_cast<LONG>(l), static_cast<LONG>(r), v);
    return TRUE;
  }
  // PATINVERT and DSTINVERT read each destination pixel. The ones mask confines DSTINVERT's
  // complement to the pixel's own bits.
  for (int64_t yy = t; yy < b; ++yy) {
    for (int64_t xx = l; xx < r; ++xx) {
      LONG px = static_cast<LONG>(xx), py = static_cast<LONG>(yy);
      DWORD d = ReadPixel(p.bm, px, py) & ones, v = 0;
      switch (rop) {
        case WHITENESS: v = ones; break;
        case BLACKNESS: v = 0; break;
        case PATCOPY: v = pat; break;
        case PATINVERT: v = d ^ pat; break;
        case DSTINVERT: v = ~d & ones; break;
      }
      WritePixel(p.bm, px, py, v);
    }
  }
  return TRUE;
}

// Joins successive points with DrawLine. Each segment stops one pixel short, so a shared vertex is
// written once and the last point not at all. The current position is neither used nor moved.
BOOL WINAPI Polyline(HDC hdc, const POINT *apt, int cpt) {
  std::lock_guard<std::mutex> g(g_lock);
  DcParts p;
  if (!GetDc(hdc, &p)) return FALSE;
  if (!apt || cpt < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  GDI_OBJ *pen = FindKind(p.dc->hpen, GK_PEN);
  if (!pen || pen->nul) return TRUE;
  DWORD v = PixelOf(p.bm, PenColor(p.dc, pen));
  for (int i = 1; i < cpt; ++i) DrawLine(p.bm, apt[i - 1].x, apt[i - 1].y, apt[i].x, apt[i].y, v);
  return TRUE;
}

// Only records the position, after copying the previous one to lppt when given.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppMoveToEx(hdc, x, y, lppt);
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lppt) *lppt = dc->pos;
  dc->pos = POINT{x, y};
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  if (platform::GdiAppIsPrinterDc(hdc)) return platform::GdiAppLineTo(hdc, x, y);
  std::lock_guard<std::mutex> g(g_lock);
  DcParts p;
  if (!GetDc(hdc, &p)) return FALSE;
  GDI_OBJ *pen = FindKind(p.dc->hpen, GK_PEN);
  // The line stops one pixel short of (x, y), and the position moves there even with a null pen.
  if (pen && !pen->nul) DrawLine(p.bm, p.dc->pos.x, p.dc->pos.y, x, y, PixelOf(p.bm, PenColor(p.dc, pen)));
  p.dc->pos = POINT{x, y};
  return TRUE;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  std::lock_guard<std::mutex> g(g_lock);
  DcParts p;
  if (!GetDc(hdc, &p) || x < 0 || y < 0 || x >= p.bm->cx || y >= p.bm->cy) return CLR_INVALID;
  DWORD v = ReadPixel(p.bm, x, y);
  // A monochrome pixel reads back as pure white or pure black.
  if (p.bm->bpp == 1) return v ? RGB(255, 255, 255) : RGB(0, 0, 0);
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard<std::mutex> g(g_lock);
  DcParts p;
  if (!GetDc(hdc, &p) || x < 0 || y < 0 || x >= p.bm->cx || y >= p.bm->cy) return CLR_INVALID;
  DWORD v = PixelOf(p.bm, color);
  WritePixel(p.bm, x, y, v);
  if (p.bm->bpp == 1) return v ? RGB(255, 255, 255) : RGB(0, 0, 0);
  // Returns the colour actually stored; for a monochrome bitmap this is the white or black that
  // PixelOf chose.
  return color & 0x00FFFFFFu;
}

// Printer DCs (gdi_app*.cpp) read brushes, pens and source bitmaps here.
bool platform::GdiObjectSolid(HGDIOBJ h, GDI_SOLID *out) {
  std::lock_guard<std::mutex> g(g_lock);
  EnsureStockLocked();
  GDI_OBJ *o = Find(h);
  if (!o || (o->kind != GK_BRUSH && o->kind != GK_PEN)) return false;
  // DC_BRUSH and DC_PEN report dcColor with no colour of their own, so the caller supplies the
  // DC's colour.
  out->cls = o->kind == GK_BRUSH ? GDI_OBJ_CLASS::Brush : GDI_OBJ_CLASS::Pen;
  out->color = o->color;
  out->nul = o->nul;
  out->dcColor = o->dcColor;
  return true;
}

// Reads each pixel through ReadPixel, so rows come out top first whatever the buffer order.
bool platform::GdiMemoryDcPixels(HDC hdc, LONG *cx, LONG *cy, std::vector<DWORD> *pixels) {
  std::lock_guard<std::mutex> g(g_lock);
  DcParts p;
  if (!GetDc(hdc, &p)) return false;
  try {
    pixels->assign(static_cast<size_t>(p.bm->cx) * static_cast<size_t>(p.bm->cy), 0);
  } catch (...) {
    return false;
  }
  for (LONG y = 0; y < p.bm->cy; ++y)
    for (LONG x = 0; x < p.bm->cx; ++x) {
      DWORD v = ReadPixel(p.bm, x, y);
      if (p.bm->bpp == 1) v = v ? 0x00FFFFFFu : 0;
      (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(p.bm->cx) + static_cast<size_t>(x)] = v;
    }
  *cx = p.bm->cx;
  *cy = p.bm->cy;
  return true;
}

int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Back to the compatible mode only once the transform is the identity again.
  if ((iMode != GM_COMPATIBLE && iMode != GM_ADVANCED) || (iMode == GM_COMPATIBLE && !IsIdentity(dc->xform))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->graphicsMode;
  dc->graphicsMode = iMode;
  return old;
}

int WINAPI GetGraphicsMode(HDC hdc) {
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  return dc ? dc->graphicsMode : 0;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM *lpxf) {
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A transform is accepted only in GM_ADVANCED and must be finite and invertible, because
  // GdiMemoryStretchBlt divides by its determinant.
  if (!lpxf || dc->graphicsMode != GM_ADVANCED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const double det = static_cast<double>(lpxf->eM11) * lpxf->eM22 - static_cast<double>(lpxf->eM12) * lpxf->eM21;
  const float parts[6] = {lpxf->eM11, lpxf->eM12, lpxf->eM21, lpxf->eM22, lpxf->eDx, lpxf->eDy};
  for (float f : parts)
    if (!std::isfinite(f)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  if (det == 0.0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->xform = *lpxf;
  return TRUE;
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf) {
  std::lock_guard<std::mutex> g(g_lock);
  GDI_OBJ *dc = FindKind(hdc, GK_DC);
  if (!dc || !lpxf) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpxf = dc->xform;
  return TRUE;
}

namespace {

// The DC colours a blit between colour and monochrome bitmaps goes by.
struct BLIT_COLORS {
  DWORD srcBk;    // source colour pixels of this value become 1 in a monochrome target
  DWORD dstText;  // 0 of a monochrome source in a colour target
  DWORD dstBk;    // 1 of a monochrome source in a colour target
};

// Only a blit between monochrome and colour converts. Colour to monochrome: a pixel equal to the
// source background becomes 1. Monochrome to colour: 1 becomes the target's background colour and
// 0 its text colour.
DWORD ConvertPixel(DWORD v, LONG srcBpp, LONG dstBpp, const BLIT_COLORS &c) {
  if ((srcBpp == 1) == (dstBpp == 1)) return v;
  if (dstBpp == 1) return (v & 0x00FFFFFFu) == c.srcBk ? 1u : 0u;
  return v ? c.dstBk : c.dstText;
}

// One source coordinate for the offset `u` (pixel centre) into a destination
// extent `dst` that shows the source extent `src`, mirrored when `flip`.
int64_t SourceOffset(double u, LONG dst, LONG src, bool flip) {
  // Scales the offset into the source and clamps it to the source extent. With dst = 4, src = 2
  // and u = 2.5, floor(1.25) gives 1, or 0 when flipped.
  int64_t s = static_cast<int64_t>(std::floor(u * static_cast<double>(src) / static_cast<double>(dst)));
  if (s < 0) s = 0;
  if (s >= src) s = src - 1;
  return flip ? src - 1 - s : s;
}

}  // namespace

// Maps each target device pixel back through the inverse world transform to the nearest source
// pixel, then combines the two with the raster operation.
BOOL platform::GdiMemoryStretchBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, int cx1,
                                   int cy1, DWORD rop) {
  if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT && rop != NOTSRCCOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The colours live with the DC's text state; read before the table is locked.
  const COLORREF srcBk = GetBkColor(hdcSrc), dstText = GetTextColor(hdc), dstBk = GetBkColor(hdc);
  // CLR_INVALID falls back to a white source background, black target text and a white target
  // background.
  const BLIT_COLORS colors{srcBk == CLR_INVALID ? 0x00FFFFFFu : Rgb(srcBk), dstText == CLR_INVALID ? 0u : Rgb(dstText),
                           dstBk == CLR_INVALID ? 0x00FFFFFFu : Rgb(dstBk)};
  std::lock_guard<std::mutex> g(g_lock);
  DcParts dst, src;
  if (!GetDc(hdc, &dst) || !GetDc(hdcSrc, &src)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A zero extent draws nothing and succeeds. INT32_MIN is left out because its negation below
  // would not fit an int.
  if (cx == 0 || cy == 0 || cx1 == 0 || cy1 == 0 || cx == INT32_MIN || cy == INT32_MIN || cx1 == INT32_MIN ||
      cy1 == INT32_MIN)
    return TRUE;
  // A negative extent runs from its pixel towards lower coordinates (x + cx + 1
  // up to x); opposite signs mirror the picture.
  int64_t dx0 = x, dy0 = y, sx0 = x1, sy0 = y1;
  const bool flipX = (cx < 0) != (cx1 < 0), flipY = (cy < 0) != (cy1 < 0);
  // For example, x = 10 with cx = -4 becomes dx0 = 7 and cx = 4, covering pixels 7 to 10.
  if (cx < 0) dx0 += cx + 1, cx = -cx;
  if (cy < 0) dy0 += cy + 1, cy = -cy;
  if (cx1 < 0) sx0 += cx1 + 1, cx1 = -cx1;
  if (cy1 < 0) sy0 += cy1 + 1, cy1 = -cy1;
  const XFORM &xf = dst.dc->xform;
  const double m11 = xf.eM11, m12 = xf.eM12, m21 = xf.eM21, m22 = xf.eM22, dx = xf.eDx, dy = xf.eDy;
  const double det = m11 * m22 - m12 * m21;
  // The device pixels the world rectangle can reach, clipped to the bitmap.
  const double wx[2] = {static_cast<double>(dx0), static_cast<double>(dx0) + cx};
  const double wy[2] = {static_cast<double>(dy0), static_cast<double>(dy0) + cy};
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (double px : wx)
    for (double py : wy) {
      // Maps the four corners of the world rectangle to device space and keeps their bounding box.
      const double X = px * m11 + py * m21 + dx, Y = px * m12 + py * m22 + dy;
      lo[0] = std::fmin(lo[0], X);
      hi[0] = std::fmax(hi[0], X);
      lo[1] = std::fmin(lo[1], Y);
      hi[1] = std::fmax(hi[1], Y);
    }
  // The box is rounded outward and clipped to the target bitmap; an empty box ends the call.
  const int64_t X0 = static_cast<int64_t>(std::fmax(0.0, std::floor(lo[0])));
  const int64_t Y0 = static_cast<int64_t>(std::fmax(0.0, std::floor(lo[1])));
  const int64_t X1 = static_cast<int64_t>(std::fmin(static_cast<double>(dst.bm->cx), std::ceil(hi[0])));
  const int64_t Y1 = static_cast<int64_t>(std::fmin(static_cast<double>(dst.bm->cy), std::ceil(hi[1])));
  if (X0 >= X1 || Y0 >= Y1) return TRUE;

  // A blit within one bitmap reads the source as it was before.
  std::vector<BYTE> copy;
  // snapshot fills only the fields ReadPixel and the bounds check use. Its bits stays null, so its
  // destructor frees nothing.
  GDI_OBJ snapshot{};
  const GDI_OBJ *sbm = src.bm;
  if (src.bm == dst.bm) {
    const size_t cb = static_cast<size_t>(src.bm->stride) * static_cast<size_t>(src.bm->cy);
    try {
      copy.assign(src.bm->bits, src.bm->bits + cb);
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    snapshot.cx = src.bm->cx;
    snapshot.cy = src.bm->cy;
    snapshot.bpp = src.bm->bpp;
    snapshot.delta = src.bm->delta;
    // row0 keeps the same offset into the copy as into the original buffer, so delta still
    // applies.
    snapshot.row0 = copy.data() + (src.bm->row0 - src.bm->bits);
    sbm = &snapshot;
  }
  const DWORD ones = AllOnes(dst.bm);
  for (int64_t Y = Y0; Y < Y1; ++Y)
    for (int64_t X = X0; X < X1; ++X) {
      // The world point under the pixel's centre.
      const double u = static_cast<double>(X) + 0.5 - dx, v = static_cast<double>(Y) + 0.5 - dy;
      // Inverse of the 2x2 part of the transform; det is nonzero because SetWorldTransform refuses
      // singular ones. With the identity, px = u and py = v.
      const double px = (m22 * u - m21 * v) / det, py = (m11 * v - m12 * u) / det;
      // Box pixels whose centre falls outside the world rectangle, as happens under rotation, are
      // skipped.
      if (px < wx[0] || px >= wx[1] || py < wy[0] || py >= wy[1]) continue;
      const int64_t sx = sx0 + SourceOffset(px - wx[0], cx, cx1, flipX);
      const int64_t sy = sy0 + SourceOffset(py - wy[0], cy, cy1, flipY);
      // A source pixel off the source bitmap leaves the target pixel untouched.
      if (sx < 0 || sy < 0 || sx >= sbm->cx || sy >= sbm->cy) continue;
      const LONG dX = static_cast<LONG>(X), dY = static_cast<LONG>(Y);
      // Masked with the target's ones, so monochrome operations work on bit 0 and colour ones on
      // 24 bits.
      const DWORD s = ConvertPixel(ReadPixel(sbm, static_cast<LONG>(sx), static_cast<LONG>(sy)), sbm->bpp,
                                   dst.bm->bpp, colors) & ones;
      const DWORD d = ReadPixel(dst.bm, dX, dY) & ones;
      DWORD r = s;
      switch (rop) {
        case SRCAND: r = d & s; break;
        case SRCPAINT: r = d | s; break;
        case SRCINVERT: r = d ^ s; break;
        case NOTSRCCOPY: r = ~s & ones; break;
        default: break;
      }
      WritePixel(dst.bm, dX, dY, r);
    }
  return TRUE;
}

// A same-size blit through the stretch path. A non-positive extent draws nothing but still checks
// the raster operation.
BOOL platform::GdiMemoryBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (cx <= 0 || cy <= 0) {
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT && rop != NOTSRCCOPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  return GdiMemoryStretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}
