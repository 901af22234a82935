// The engine's drawing routines: blits with raster operations, stretching,
// transparent and alpha blits, cosmetic lines and filled paths, all under a
// clip. Pixels are addressed through pvScan0 + y * lDelta only.
#include <windows.h>
#include <winddi.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "eng_draw_internal.h"
#include "eng_internal.h"
#include "eng_text_internal.h"

namespace platform {

namespace {

// Guards g_objs. Every EngObjIs lookup takes this lock, which is why XLATE_PLAN looks its
// translator up once per blit rather than once per pixel.
std::mutex g_objLock;
// Addresses of live objects made by the engine, with their kind; an address not in this map is
// treated as a caller's plain DDI structure.
std::unordered_map<const void *, EngObjKind> g_objs;

}  // namespace

// A failed insert is swallowed so that constructors do not throw; the object then behaves like a
// foreign one.
void EngObjRegister(const void *p, EngObjKind kind) {
  std::lock_guard<std::mutex> g(g_objLock);
  try {
    g_objs[p] = kind;
  } catch (...) {
    // Unregistered objects still draw; they only lose their transforms.
  }
}

void EngObjUnregister(const void *p) {
  std::lock_guard<std::mutex> g(g_objLock);
  g_objs.erase(p);
}

// Every cast from a DDI pointer to an engine class is guarded by this check, so the cast happens
// only when the address is registered with exactly that kind.
bool EngObjIs(const void *p, EngObjKind kind) {
  if (!p) return false;
  std::lock_guard<std::mutex> g(g_objLock);
  auto it = g_objs.find(p);
  return it != g_objs.end() && it->second == kind;
}

// The transform is kept only when device ICM is requested, matching the BR_DEVICE_ICM flag that
// BRUSHOBJ_hGetColorTransform tests before returning it.
EngBrush::EngBrush(ULONG iColor, HANDLE hTransform, bool deviceIcm) {
  bo.iSolidColor = iColor;
  bo.flColorType = deviceIcm ? BR_DEVICE_ICM : 0;
  hColorTransform = deviceIcm ? hTransform : nullptr;
  EngObjRegister(this, EngObjKind::Brush);
}
EngBrush::~EngBrush() { EngObjUnregister(this); }

// Same order is marked trivial, so XLATE_PLAN leaves colours untouched; SwapRB makes XLATE_PLAN
// exchange the low and third bytes of each colour.
EngXlate::EngXlate(EngSrcOrder o, HANDLE hTransform, bool deviceIcm) : order(o) {
  xo.iUniq = 1;
  xo.flXlate = (o == EngSrcOrder::Same ? XO_TRIVIAL : 0) | (deviceIcm ? XO_DEVICE_ICM : 0);
  xo.iSrcType = static_cast<USHORT>(o == EngSrcOrder::Same ? PAL_RGB : PAL_BGR);
  xo.iDstType = PAL_RGB;
  hColorTransform = deviceIcm ? hTransform : nullptr;
  EngObjRegister(this, EngObjKind::Xlate);
}
EngXlate::~EngXlate() { EngObjUnregister(this); }

// An empty list means the bounds alone limit drawing (DC_TRIVIAL); one rectangle replaces the
// bounds; two or more keep both the bounds and the list, for Visible and for CLIPOBJ enumeration.
EngClip::EngClip(const RECTL &bounds, const std::vector<RECTL> &visible) {
  co.iUniq = 1;
  co.rclBounds = bounds;
  co.iMode = TC_RECTANGLES;
  if (visible.empty()) {
    co.iDComplexity = DC_TRIVIAL;
    co.iFComplexity = FC_RECT;
  } else if (visible.size() == 1) {
    co.iDComplexity = DC_RECT;
    co.iFComplexity = FC_RECT;
    co.rclBounds = visible[0];
    rects = visible;
  } else {
    co.iDComplexity = DC_COMPLEX;
    co.iFComplexity = FC_COMPLEX;
    rects = visible;
  }
  EngObjRegister(this, EngObjKind::Clip);
}
EngClip::~EngClip() { EngObjUnregister(this); }

EngPath::EngPath() { EngObjRegister(this, EngObjKind::Path); }
EngPath::~EngPath() { EngObjUnregister(this); }

void EngPath::AddRectangle(const RECTL &rc) {
  POINT pts[4] = {{rc.left, rc.top}, {rc.right, rc.top}, {rc.right, rc.bottom}, {rc.left, rc.bottom}};
  AddPolyline(pts, 4, true);
}

void EngPath::AddPolyline(const POINT *pts, size_t n, bool closed) {
  Figure f;
  f.closed = closed;
  // Points become 28.4 fixed point by multiplying by 16, so (3, 5) becomes (48, 80). cCurves grows
  // by the number of points added, not by one per figure.
  for (size_t i = 0; i < n; ++i) f.points.push_back(POINTFIX{pts[i].x * 16, pts[i].y * 16});
  figures.push_back(std::move(f));
  po.cCurves += static_cast<ULONG>(n);
}

}  // namespace platform

using platform::EngClip;
using platform::EngObjIs;
using platform::EngObjKind;
using platform::EngPath;
using platform::EngXlate;

namespace {

struct SURF {
  BYTE *scan0;
  LONG delta;
  LONG cx, cy;
  ULONG fmt;
};

bool SurfOf(SURFOBJ *pso, SURF *s) {
  // Accepts only engine surfaces of 1, 24 or 32 bpp with a positive size, which are exactly the
  // three formats that Get and Put handle.
  if (!pso || !pso->pvScan0 || !EngIsEngineSurface(pso)) return false;
  if (pso->iBitmapFormat != BMF_1BPP && pso->iBitmapFormat != BMF_24BPP && pso->iBitmapFormat != BMF_32BPP)
    return false;
  *s = SURF{static_cast<BYTE *>(pso->pvScan0), pso->lDelta, pso->sizlBitmap.cx, pso->sizlBitmap.cy,
            pso->iBitmapFormat};
  return s->cx > 0 && s->cy > 0;
}

// y is widened before the multiply, so a large y times a negative lDelta (a bottom-up surface) is
// computed in full width.
BYTE *Row(const SURF &s, LONG y) { return s.scan0 + static_cast<ptrdiff_t>(y) * s.delta; }

ULONG Get(const SURF &s, LONG x, LONG y) {
  const BYTE *r = Row(s, y);
  switch (s.fmt) {
    case BMF_32BPP: {
      ULONG v;
      memcpy(&v, r + static_cast<size_t>(x) * 4, 4);
      return v;
    }
    case BMF_24BPP: {
      const BYTE *p = r + static_cast<size_t>(x) * 3;
      return p[0] | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16);
    }
    // A 1-bpp row is read most significant bit first; for example, x = 10 reads bit 5 of byte 1.
    default: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
  }
}

void Put(const SURF &s, LONG x, LONG y, ULONG v) {
  BYTE *r = Row(s, y);
  switch (s.fmt) {
    case BMF_32BPP:
      // The top byte of a 32-bpp pixel is written as zero whatever v holds.
      v &= 0x00FFFFFFu;
      memcpy(r + static_cast<size_t>(x) * 4, &v, 4);
      break;
    case BMF_24BPP: {
      BYTE *p = r + static_cast<size_t>(x) * 3;
      p[0] = static_cast<BYTE>(v);
      p[1] = static_cast<BYTE>(v >> 8);
      p[2] = static_cast<BYTE>(v >> 16);
      break;
    }
    default: {
      BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
      if (v & 1) r[x >> 3] |= bit;
      else r[x >> 3] &= static_cast<BYTE>(~bit);
    }
  }
}

// Rectangles are half-open, and an empty result returns false. The result is built in a local
// before *out is written, so out may be the same object as a.
bool Intersect(const RECTL &a, const RECTL &b, RECTL *out) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

RECTL Normalized(const RECTL &r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// The parts of `target` that may be written: inside the surface and the clip.
std::vector<RECTL> Visible(CLIPOBJ *pco, const RECTL &target, const SURF &d) {
  std::vector<RECTL> out;
  RECTL base;
  // The target is cut to the surface first, and both the trivial and the clipped cases start from
  // that cut.
  if (!Intersect(target, RECTL{0, 0, d.cx, d.cy}, &base)) return out;
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    out.push_back(base);
    return out;
  }
  RECTL r;
  // Only an engine clip has a rectangle list; a foreign DC_COMPLEX clip falls through and is
  // treated as its bounds rectangle alone.
  if (pco->iDComplexity == DC_COMPLEX && EngObjIs(pco, EngObjKind::Clip)) {
    const EngClip *c = reinterpret_cast<const EngClip *>(pco);
    for (const RECTL &v : c->rects)
      if (Intersect(v, base, &r) && Intersect(r, pco->rclBounds, &r)) out.push_back(r);
    return out;
  }
  if (Intersect(base, pco->rclBounds, &r)) out.push_back(r);
  return out;
}

bool Inside(const std::vector<RECTL> &vis, LONG x, LONG y) {
  for (const RECTL &r : vis)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// Bit i of rop is the result for pattern bit (i & 4), source bit (i & 2) and destination bit (i &
// 1), applied across all 32 bits. For example, 0x66 sets bits 1, 2, 5 and 6 and gives s XOR d for
// any p.
ULONG Rop3(BYTE rop, ULONG p, ULONG s, ULONG d) {
  switch (rop) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
  }
  ULONG r = 0;
  for (int i = 0; i < 8; ++i)
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// The source is ignored when bits i and i ^ 2 always agree. For example, 0xF0 gives (0x3C ^ 0xF0)
// & 0x33 = 0xCC & 0x33 = 0, so it ignores the source, while 0xCC uses it. The pattern test below
// does the same with bits i and i ^ 4.
bool RopUsesSource(BYTE rop) { return (((rop >> 2) ^ rop) & 0x33) != 0; }
bool RopUsesPattern(BYTE rop) { return (((rop >> 4) ^ rop) & 0x0F) != 0; }

// A binary raster operation (R2_ code 1..16) as the ROP3 that ignores the source.
BYTE Rop3OfMix(MIX mix) {
  ULONG code = mix & 0xFF;
  if (code < 1 || code > 16) code = 13;  // R2_COPYPEN
  ULONG table = code - 1;
  BYTE rop = 0;
  // Bit (p << 1 | d) of code - 1 gives the result for each pattern and destination pair, and that
  // result is copied to every rop bit with those values. For example, code 13 gives table 12
  // (binary 1100), which sets the result for p = 1 only, so rop = 0xF0.
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((table >> ((p << 1) | d)) & 1) rop = static_cast<BYTE>(rop | (1 << i));
  }
  return rop;
}

// How a blit translates source colours, worked out once per blit: telling
// GDI's translation objects from a driver's takes the engine's object lock,
// which no pixel may wait for.
class XLATE_PLAN {
 public:
  // A null or trivial translator stays SAME. An engine translator is chosen only by its order. A
  // foreign one is used only when it offers a table, and otherwise stays SAME.
  explicit XLATE_PLAN(XLATEOBJ *pxlo) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return;
    if (EngObjIs(pxlo, EngObjKind::Xlate)) {
      if (reinterpret_cast<const EngXlate *>(pxlo)->order == platform::EngSrcOrder::SwapRB) kind_ = SWAP_RB;
      return;
    }
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) {
      kind_ = TABLE;
      pulTable_ = pxlo->pulXlate;
      cEntries_ = pxlo->cEntries;
    }
  }
  // A row of 32-bpp pixels, each with its top byte dropped before and after.
  void Row32(const ULONG *src, ULONG *dst, LONG n) const {
    switch (kind_) {
      case SWAP_RB:
        for (LONG i = 0; i < n; ++i) {
          const ULONG c = src[i];
          dst[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
        break;
      case TABLE:
        for (LONG i = 0; i < n; ++i) {
          const ULONG c = src[i] & 0x00FFFFFFu;
          // Colours past the end of the table become 0; with 4 entries, index 7 maps to 0.
          dst[i] = (c < cEntries_ ? pulTable_[c] : 0) & 0x00FFFFFFu;
        }
        break;
      default:
        for (LONG i = 0; i < n; ++i) dst[i] = src[i] & 0x00FFFFFFu;
        break;
    }
  }
  // The per-pixel form used by the pixel walks, whose callers mask the source first. Unlike Row32,
  // the TABLE and SAME results keep whatever top byte they have.
  ULONG operator()(ULONG c) const {
    switch (kind_) {
      case SWAP_RB:
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      case TABLE:
        return c < cEntries_ ? pulTable_[c] : 0;
      default:
        return c;
    }
  }

 private:
  enum KIND { SAME, SWAP_RB, TABLE } kind_ = SAME;
  const ULONG *pulTable_ = nullptr;
  ULONG cEntries_ = 0;
};

// A null brush and the all-ones colour are refused together, so a routine that needs a pattern
// fails instead of drawing.
bool SolidColor(BRUSHOBJ *pbo, ULONG *color) {
  if (!pbo || pbo->iSolidColor == 0xFFFFFFFFu) return false;
  *color = pbo->iSolidColor;
  return true;
}

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Maps target offset i (0..dn-1) to a source offset 0..sn-1, nearest sample.
LONG Sample(LONG i, LONG dn, LONG sn, bool mirror) {
  // Maps the centre of target pixel i onto the source as (2i + 1) * sn / (2dn). For example, a
  // 2-pixel source stretched to 4 gives 0, 0, 1, 1, and a 4-pixel source squeezed to 2 gives 1, 3.
  // A mirrored axis first turns i into dn - 1 - i.
  if (mirror) i = dn - 1 - i;
  return static_cast<LONG>((static_cast<int64_t>(2 * static_cast<int64_t>(i) + 1) * sn) / (2 * static_cast<int64_t>(dn)));
}

struct STRETCH {
  RECTL dst, src;  // normalised
  bool mirrorX, mirrorY;
};

bool MakeStretch(const RECTL *prclDst, const RECTL *prclSrc, STRETCH *st) {
  if (!prclDst || !prclSrc) return false;
  // An axis is flipped when its two rectangles run in opposite directions; two reversed rectangles
  // cancel out.
  st->mirrorX = (prclDst->left > prclDst->right) != (prclSrc->left > prclSrc->right);
  st->mirrorY = (prclDst->top > prclDst->bottom) != (prclSrc->top > prclSrc->bottom);
  st->dst = Normalized(*prclDst);
  st->src = Normalized(*prclSrc);
  return true;
}

// Calls fn(x, y, sx, sy) for every visible target pixel whose source sample lies in the source.
template <typename F>
void ForStretch(const STRETCH &st, const std::vector<RECTL> &vis, const SURF &s, F fn) {
  LONG dw = st.dst.right - st.dst.left, dh = st.dst.bottom - st.dst.top;
  LONG sw = st.src.right - st.src.left, sh = st.src.bottom - st.src.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (const RECTL &r : vis)
    for (LONG y = r.top; y < r.bottom; ++y) {
      LONG sy = st.src.top + Sample(y - st.dst.top, dh, sh, st.mirrorY);
      // A sample outside the source surface leaves its target pixel unchanged.
      if (sy < 0 || sy >= s.cy) continue;
      for (LONG x = r.left; x < r.right; ++x) {
        LONG sx = st.src.left + Sample(x - st.dst.left, dw, sw, st.mirrorX);
        if (sx < 0 || sx >= s.cx) continue;
        fn(x, y, sx, sy);
      }
    }
}

// A source copy between 32-bpp surfaces, a row at a time: the same pixels as
// ForStretch visits, with the source columns of a row worked out once. FALSE
// (nothing written) when a row would sample outside the source, which the
// pixel walk handles.
bool CopyRows32(const STRETCH &st, const std::vector<RECTL> &vis, const SURF &s, const SURF &d,
                const XLATE_PLAN &xlate) {
  const LONG dw = st.dst.right - st.dst.left, dh = st.dst.bottom - st.dst.top;
  const LONG sw = st.src.right - st.src.left, sh = st.src.bottom - st.src.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return true;
  // Within one surface only a plain copy keeps the pixel walk's order of reads and writes.
  if (s.scan0 == d.scan0 && (dw != sw || st.mirrorX)) return false;
  for (const RECTL &r : vis) {
    // Sample is monotonic, so checking a span's first and last columns bounds every column between
    // them, and a failure hands the whole blit back before anything is written.
    const LONG sx0 = st.src.left + Sample(r.left - st.dst.left, dw, sw, st.mirrorX);
    const LONG sx1 = st.src.left + Sample(r.right - 1 - st.dst.left, dw, sw, st.mirrorX);
    if (std::min(sx0, sx1) < 0 || std::max(sx0, sx1) >= s.cx) return false;
  }
  std::vector<LONG> cols;
  std::vector<ULONG> gathered;
  for (const RECTL &r : vis) {
    const LONG n = r.right - r.left;
    // Columns one to one and in order: the source row is read as it lies.
    const bool contiguous = dw == sw && !st.mirrorX;
    if (!contiguous) {
      cols.resize(static_cast<size_t>(n));
      gathered.resize(static_cast<size_t>(n));
      // The source columns are worked out once per visible rectangle and reused for every row in
      // it.
      for (LONG i = 0; i < n; ++i) cols[static_cast<size_t>(i)] = st.src.left + Sample(r.left + i - st.dst.left, dw, sw, st.mirrorX);
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
      const LONG sy = st.src.top + Sample(y - st.dst.top, dh, sh, st.mirrorY);
      if (sy < 0 || sy >= s.cy) continue;
      const ULONG *src = reinterpret_cast<const ULONG *>(Row(s, sy));
      ULONG *dst = reinterpret_cast<ULONG *>(Row(d, y)) + r.left;
      if (contiguous) {
        // With equal widths and no flip, target column x reads source column x - dst.left +
        // src.left.
        xlate.Row32(src + (r.left - st.dst.left + st.src.left), dst, n);
      } else {
        for (LONG i = 0; i < n; ++i) gathered[static_cast<size_t>(i)] = src[cols[static_cast<size_t>(i)]];
        xlate.Row32(gathered.data(), dst, n);
      }
    }
  }
  return true;
}

BOOL StretchRop(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest, RECTL *prclSrc,
                BRUSHOBJ *pbo, BYTE rop) {
  SURF d, s;
  STRETCH st;
  if (!SurfOf(psoDest, &d) || !SurfOf(psoSrc, &s) || !MakeStretch(prclDest, prclSrc, &st))
    return Fail(ERROR_INVALID_PARAMETER);
  ULONG pat = 0;
  if (RopUsesPattern(rop) && !SolidColor(pbo, &pat)) return Fail(ERROR_INVALID_PARAMETER);
  auto vis = Visible(pco, st.dst, d);
  const XLATE_PLAN xlate(pxlo);
  // The row path handles only a plain source copy from 32 bpp to 32 bpp, and the pixel walk takes
  // over whenever CopyRows32 returns FALSE.
  if (rop == 0xCC && d.fmt == BMF_32BPP && s.fmt == BMF_32BPP && CopyRows32(st, vis, s, d, xlate)) return TRUE;
  ForStretch(st, vis, s, [&](LONG x, LONG y, LONG sx, LONG sy) {
    // The top byte of a 32-bpp source is dropped before translation; the other formats already
    // fit.
    ULONG v = xlate(Get(s, sx, sy) & (s.fmt == BMF_32BPP ? 0x00FFFFFFu : 0xFFFFFFFFu));
    Put(d, x, y, rop == 0xCC ? v : Rop3(rop, pat, v, Get(d, x, y)));
  });
  return TRUE;
}

// Bresenham's integer line, computed in 64 bits so the differences between distant LONG endpoints
// fit. The start point is drawn and the end point is not; steps outside vis are taken without
// writing.
void Line(const SURF &d, const std::vector<RECTL> &vis, LONG x0, LONG y0, LONG x1, LONG y1, ULONG color, BYTE rop) {
  int64_t dx = std::abs(static_cast<int64_t>(x1) - x0), dy = -std::abs(static_cast<int64_t>(y1) - y0);
  int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy, x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    LONG px = static_cast<LONG>(x), py = static_cast<LONG>(y);
    // The source argument is 0, because Rop3OfMix builds ROPs that ignore the source.
    if (Inside(vis, px, py)) Put(d, px, py, Rop3(rop, color, 0, Get(d, px, py)));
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

// Rounds 28.4 fixed point to the nearest integer, with halves going up: 24 (1.5) gives 2 and 23
// gives 1.
LONG FixToInt(FIX v) { return (v + 8) >> 4; }

// A target larger than any surface; Visible cuts it down to the surface and the clip.
const RECTL kEverything{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};

BOOL Stroke(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, MIX mix) {
  SURF d;
  ULONG color;
  if (!SurfOf(pso, &d) || !EngObjIs(ppo, EngObjKind::Path) || !SolidColor(pbo, &color))
    return Fail(ERROR_INVALID_PARAMETER);
  const EngPath *path = reinterpret_cast<const EngPath *>(ppo);
  auto vis = Visible(pco, kEverything, d);
  BYTE rop = Rop3OfMix(mix);
  for (const auto &f : path->figures) {
    size_t n = f.points.size();
    // An open figure of n points gives n - 1 segments, and a closed one adds a segment from the
    // last point back to the first; a rectangle from AddRectangle gives 4 segments. An empty
    // figure gives none, so the % n is not reached.
    for (size_t i = 0; i + 1 < n + (f.closed ? 1 : 0); ++i) {
      const POINTFIX &a = f.points[i], &b = f.points[(i + 1) % n];
      Line(d, vis, FixToInt(a.x), FixToInt(a.y), FixToInt(b.x), FixToInt(b.y), color, rop);
    }
  }
  return TRUE;
}

BOOL Fill(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, MIX mix, FLONG flOptions) {
  SURF d;
  ULONG color;
  if (!SurfOf(pso, &d) || !EngObjIs(ppo, EngObjKind::Path) || !SolidColor(pbo, &color))
    return Fail(ERROR_INVALID_PARAMETER);
  const EngPath *path = reinterpret_cast<const EngPath *>(ppo);
  // Edges are stored top to bottom in 28.4 units, with dir +1 for an edge that ran downward and -1
  // for one that ran upward, for winding counts.
  struct EDGE {
    int64_t x0, y0, x1, y1;
    int dir;
  };
  std::vector<EDGE> edges;
  int64_t top = INT64_MAX, bottom = INT64_MIN;
  for (const auto &f : path->figures) {
    size_t n = f.points.size();
    for (size_t i = 0; i < n; ++i) {  // every figure is closed for filling
      const POINTFIX &a = f.points[i], &b = f.points[(i + 1) % n];
      // Horizontal edges never cross a pixel centre row, so they are dropped.
      if (a.y == b.y) continue;
      EDGE e = a.y < b.y ? EDGE{a.x, a.y, b.x, b.y, 1} : EDGE{b.x, b.y, a.x, a.y, -1};
      edges.push_back(e);
      top = std::min(top, e.y0);
      bottom = std::max(bottom, e.y1);
    }
  }
  if (edges.empty()) return TRUE;
  // Covers the rows from the top edge's pixel row to the bottom edge's row plus one, clamped to
  // the surface; for example, edges spanning 40 to 200 in fixed point give rows 2 to 13.
  RECTL bounds{0, static_cast<LONG>(std::max<int64_t>(top >> 4, 0)), d.cx,
               static_cast<LONG>(std::min<int64_t>((bottom >> 4) + 1, d.cy))};
  auto vis = Visible(pco, bounds, d);
  BYTE rop = Rop3OfMix(mix);
  bool winding = (flOptions & FP_WINDINGMODE) != 0;
  std::vector<std::pair<double, int>> xs;
  for (LONG y = bounds.top; y < bounds.bottom; ++y) {
    // The test yc >= y0 && yc < y1 is half-open, so a vertex shared by two edges is counted only
    // once on a row.
    int64_t yc = static_cast<int64_t>(y) * 16 + 8;  // pixel centre
    xs.clear();
    for (const EDGE &e : edges)
      if (yc >= e.y0 && yc < e.y1)
        xs.emplace_back(static_cast<double>(e.x0) + static_cast<double>(e.x1 - e.x0) *
                                                         static_cast<double>(yc - e.y0) /
                                                         static_cast<double>(e.y1 - e.y0),
                        e.dir);
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      // Even-odd fills between crossings 0 and 1, 2 and 3, and so on; winding fills a span while
      // the running sum of directions is not zero.
      bool in = winding ? wind != 0 : (i % 2) == 0;
      if (!in) continue;
      // Pixels whose centre x * 16 + 8 lies in [xs[i], xs[i + 1]).
      double from = std::ceil((xs[i].first - 8.0) / 16.0), to = std::ceil((xs[i + 1].first - 8.0) / 16.0);
      LONG x0 = static_cast<LONG>(std::max(from, 0.0)), x1 = static_cast<LONG>(std::min(to, static_cast<double>(d.cx)));
      for (LONG x = x0; x < x1; ++x)
        if (Inside(vis, x, y)) Put(d, x, y, Rop3(rop, color, 0, Get(d, x, y)));
    }
  }
  return TRUE;
}

}  // namespace

// The low byte of rop4 is the ROP for mask bits of 1 and the high byte the ROP for mask bits of 0;
// the mask is read only when the two differ.
BOOL APIENTRY EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                        RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *, ROP4 rop4) {
  SURF d, s{}, m{};
  if (!SurfOf(psoTrg, &d) || !prclTrg) return Fail(ERROR_INVALID_PARAMETER);
  BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>((rop4 >> 8) & 0xFF);
  bool masked = fg != bg && psoMask;
  if (masked && (!SurfOf(psoMask, &m) || m.fmt != BMF_1BPP)) return Fail(ERROR_INVALID_PARAMETER);
  // The source and the brush are checked only when one of the ROPs in use needs them.
  bool src = RopUsesSource(fg) || (masked && RopUsesSource(bg));
  bool pat = RopUsesPattern(fg) || (masked && RopUsesPattern(bg));
  if (src && (!SurfOf(psoSrc, &s) || !pptlSrc)) return Fail(ERROR_INVALID_PARAMETER);
  ULONG p = 0;
  if (pat && !SolidColor(pbo, &p)) return Fail(ERROR_INVALID_PARAMETER);
  RECTL trg = Normalized(*prclTrg);
  POINTL maskOrg = pptlMask ? *pptlMask : POINTL{0, 0};
  if (fg == 0xAA && (!masked || bg == 0xAA)) return TRUE;  // the destination as it is
  const XLATE_PLAN xlate(pxlo);
  // A foreground of 0xCC uses the source, so s was filled in by SurfOf above.
  if (!masked && fg == 0xCC && d.fmt == BMF_32BPP && s.fmt == BMF_32BPP) {
    // A source copy a row at a time, over the pixels whose source lies in the source.
    const int64_t dx = static_cast<int64_t>(pptlSrc->x) - trg.left, dy = static_cast<int64_t>(pptlSrc->y) - trg.top;
    for (const RECTL &r : Visible(pco, trg, d)) {
      // Columns and rows are cut to where the source exists; for example, with dx = -5, target
      // columns below 5 have no source and are skipped.
      const int64_t left = std::max<int64_t>(r.left, -dx), right = std::min<int64_t>(r.right, s.cx - dx);
      const int64_t top = std::max<int64_t>(r.top, -dy), bottom = std::min<int64_t>(r.bottom, s.cy - dy);
      for (int64_t y = top; left < right && y < bottom; ++y)
        xlate.Row32(reinterpret_cast<const ULONG *>(Row(s, static_cast<LONG>(y + dy))) + (left + dx),
                    reinterpret_cast<ULONG *>(Row(d, static_cast<LONG>(y))) + left, static_cast<LONG>(right - left));
    }
    return TRUE;
  }
  for (const RECTL &r : Visible(pco, trg, d))
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        BYTE rop = fg;
        if (masked) {
          LONG mx = maskOrg.x + x - trg.left, my = maskOrg.y + y - trg.top;
          // A pixel outside the mask is skipped.
          if (mx < 0 || my < 0 || mx >= m.cx || my >= m.cy) continue;
          rop = Get(m, mx, my) ? fg : bg;
        }
        ULONG sv = 0;
        if (RopUsesSource(rop)) {
          LONG sx = pptlSrc->x + x - trg.left, sy = pptlSrc->y + y - trg.top;
          // A pixel whose source lies outside the source surface is left unchanged.
          if (sx < 0 || sy < 0 || sx >= s.cx || sy >= s.cy) continue;
          sv = xlate(Get(s, sx, sy) & (s.fmt == BMF_32BPP ? 0x00FFFFFFu : 0xFFFFFFFFu));
        }
        // The ROP chosen through the mask may leave this pixel as it is.
        if (rop == 0xAA) continue;
        Put(d, x, y, Rop3(rop, p, sv, Get(d, x, y)));
      }
  return TRUE;
}

BOOL APIENTRY EngStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *, CLIPOBJ *pco, XLATEOBJ *pxlo,
                            COLORADJUSTMENT *, POINTL *, RECTL *prclDest, RECTL *prclSrc, POINTL *, ULONG) {
  return StretchRop(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, nullptr, 0xCC);
}

BOOL APIENTRY EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *, CLIPOBJ *pco, XLATEOBJ *pxlo,
                               COLORADJUSTMENT *, POINTL *, RECTL *prclDest, RECTL *prclSrc, POINTL *, ULONG,
                               BRUSHOBJ *pbo, DWORD rop4) {
  BYTE rop = static_cast<BYTE>(rop4 & 0xFF);
  // A ROP that ignores the source needs no stretching, so it is drawn over the destination
  // rectangle by EngBitBlt, which normalises that rectangle.
  if (!RopUsesSource(rop)) {
    if (!prclDest) return Fail(ERROR_INVALID_PARAMETER);
    return EngBitBlt(psoDest, nullptr, nullptr, pco, nullptr, prclDest, nullptr, nullptr, pbo, nullptr, rop4);
  }
  return StretchRop(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pbo, rop);
}

BOOL APIENTRY EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                          POINTL *pptlSrc) {
  // Both bytes are a source copy, so no mask is used.
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL APIENTRY EngTransparentBlt(SURFOBJ *psoDst, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDst,
                                RECTL *prclSrc, ULONG iTransColor, ULONG) {
  SURF d, s;
  STRETCH st;
  if (!SurfOf(psoDst, &d) || !SurfOf(psoSrc, &s) || !MakeStretch(prclDst, prclSrc, &st))
    return Fail(ERROR_INVALID_PARAMETER);
  ULONG mask = s.fmt == BMF_32BPP ? 0x00FFFFFFu : 0xFFFFFFFFu;
  const XLATE_PLAN xlate(pxlo);
  ForStretch(st, Visible(pco, st.dst, d), s, [&](LONG x, LONG y, LONG sx, LONG sy) {
    ULONG v = Get(s, sx, sy) & mask;
    // The comparison is made on the untranslated value, so iTransColor is in the source's colours.
    if (v != (iTransColor & mask)) Put(d, x, y, xlate(v));
  });
  return TRUE;
}

BOOL APIENTRY EngAlphaBlend(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                            RECTL *prclSrc, BLENDOBJ *pBlendObj) {
  SURF d, s;
  STRETCH st;
  if (!SurfOf(psoDest, &d) || !SurfOf(psoSrc, &s) || !pBlendObj || !MakeStretch(prclDest, prclSrc, &st) ||
      d.fmt == BMF_1BPP || s.fmt == BMF_1BPP)
    return Fail(ERROR_INVALID_PARAMETER);
  const BLENDFUNCTION &bf = pBlendObj->BlendFunction;
  if (bf.BlendOp != AC_SRC_OVER) return Fail(ERROR_INVALID_PARAMETER);
  // Per-pixel alpha is used only for a 32-bpp source; other sources use the constant alpha alone.
  bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) && s.fmt == BMF_32BPP;
  ULONG sca = bf.SourceConstantAlpha;
  const XLATE_PLAN xlate(pxlo);
  ForStretch(st, Visible(pco, st.dst, d), s, [&](LONG x, LONG y, LONG sx, LONG sy) {
    ULONG raw = Get(s, sx, sy);
    // For example, per-pixel alpha 128 stays 128 with a constant of 255 and becomes 64 with a
    // constant of 128.
    ULONG a = perPixel ? (raw >> 24) * sca / 255 : sca;
    ULONG sv = xlate(raw & 0x00FFFFFFu), dv = Get(d, x, y), out = 0;
    // For example, with no per-pixel alpha, sc = 200, dc = 100 and a constant of 128 give (25600 +
    // 12700 + 127) / 255 = 150.
    for (int sh = 0; sh < 24; sh += 8) {
      ULONG sc = (sv >> sh) & 0xFF, dc = (dv >> sh) & 0xFF;
      // A premultiplied source is scaled by the constant alpha only.
      ULONG c = perPixel ? (sc * sca + 127) / 255 + (dc * (255 - a) + 127) / 255
                         : (sc * sca + dc * (255 - sca) + 127) / 255;
      // The premultiplied sum of two separately rounded terms can go above 255, so it is clamped.
      out |= std::min<ULONG>(c, 255) << sh;
    }
    Put(d, x, y, out);
  });
  return TRUE;
}

BOOL APIENTRY EngLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *,
                        MIX mix) {
  SURF d;
  ULONG color;
  if (!SurfOf(pso, &d) || !SolidColor(pbo, &color)) return Fail(ERROR_INVALID_PARAMETER);
  // As with every Line call, the end point (x2, y2) is not drawn, and the bounds rectangle
  // argument is not used.
  Line(d, Visible(pco, kEverything, d), x1, y1, x2, y2, color, Rop3OfMix(mix));
  return TRUE;
}

BOOL APIENTRY EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *, BRUSHOBJ *pbo, POINTL *,
                            LINEATTRS *, MIX mix) {
  return Stroke(pso, ppo, pco, pbo, mix);
}

BOOL APIENTRY EngFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *, MIX mix,
                          FLONG flOptions) {
  return Fill(pso, ppo, pco, pbo, mix, flOptions);
}

BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *, BRUSHOBJ *pboStroke,
                                   LINEATTRS *, BRUSHOBJ *pboFill, POINTL *, MIX mixFill, FLONG flOptions) {
  // The fill is drawn first, so the outline is drawn over it.
  if (pboFill && !Fill(pso, ppo, pco, pboFill, mixFill, flOptions)) return FALSE;
  return pboStroke ? Stroke(pso, ppo, pco, pboStroke, mixFill) : TRUE;
}

BOOL APIENTRY EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                         RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix) {
  return platform::EngTextDraw(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo) { return pbo ? pbo->pvRbrush : nullptr; }

ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo) { return pbo ? pbo->iSolidColor : 0xFFFFFFFFu; }

HANDLE APIENTRY BRUSHOBJ_hGetColorTransform(BRUSHOBJ *pbo) {
  if (!EngObjIs(pbo, EngObjKind::Brush) || !(pbo->flColorType & BR_DEVICE_ICM)) return nullptr;
  return reinterpret_cast<platform::EngBrush *>(pbo)->hColorTransform;
}

// A plan is built on each call, so each call takes the object lock once.
ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor) { return XLATE_PLAN(pxlo)(iColor); }

HANDLE APIENTRY XLATEOBJ_hGetColorTransform(XLATEOBJ *pxlo) {
  if (!EngObjIs(pxlo, EngObjKind::Xlate) || !(pxlo->flXlate & XO_DEVICE_ICM)) return nullptr;
  return reinterpret_cast<const EngXlate *>(pxlo)->hColorTransform;
}

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL, ULONG, ULONG iDirection, ULONG) {
  // A foreign clip reports one rectangle, its bounds, and a null clip reports none.
  if (!EngObjIs(pco, EngObjKind::Clip)) return pco ? 1 : 0;
  EngClip *c = reinterpret_cast<EngClip *>(pco);
  // An engine clip with no rectangle list enumerates its bounds as one rectangle.
  c->order = c->rects.empty() ? std::vector<RECTL>{pco->rclBounds} : c->rects;
  bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
  bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
  std::sort(c->order.begin(), c->order.end(), [&](const RECTL &a, const RECTL &b) {
    if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
    return left ? a.left > b.left : a.left < b.left;
  });
  c->next = 0;
  return static_cast<ULONG>(c->order.size());
}

BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul) {
  ENUMRECTS *er = reinterpret_cast<ENUMRECTS *>(pul);
  // The buffer must hold at least the ENUMRECTS header with one rectangle.
  if (!pco || !pul || cj < sizeof(ENUMRECTS)) return FALSE;
  if (!EngObjIs(pco, EngObjKind::Clip)) {
    er->c = 1;
    er->arcl[0] = pco->rclBounds;
    return FALSE;
  }
  EngClip *c = reinterpret_cast<EngClip *>(pco);
  size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  // Copies as many rectangles as both fit and remain. For example, 5 rectangles with room for 2
  // come in batches of 2, 2 and 1, returning TRUE, TRUE and then FALSE.
  size_t n = std::min(room, c->order.size() - std::min(c->next, c->order.size()));
  BYTE *out = reinterpret_cast<BYTE *>(pul) + offsetof(ENUMRECTS, arcl);  // the caller's buffer holds n rectangles
  for (size_t i = 0; i < n; ++i) memcpy(out + i * sizeof(RECTL), &c->order[c->next + i], sizeof(RECTL));
  er->c = static_cast<ULONG>(n);
  c->next += n;
  return c->next < c->order.size();
}

VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ *ppo) {
  if (EngObjIs(ppo, EngObjKind::Path)) reinterpret_cast<EngPath *>(ppo)->next = 0;
}

BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd) {
  if (!ppd) return FALSE;
  ppd->flags = 0;
  ppd->count = 0;
  ppd->pptfx = nullptr;
  if (!EngObjIs(ppo, EngObjKind::Path)) return FALSE;
  EngPath *p = reinterpret_cast<EngPath *>(ppo);
  if (p->next >= p->figures.size()) return FALSE;
  auto &f = p->figures[p->next++];
  // Each figure is reported as one complete subpath.
  ppd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
  ppd->count = static_cast<ULONG>(f.points.size());
  ppd->pptfx = f.points.data();
  // Returns TRUE while figures remain after this one, so the last figure comes with FALSE.
  return p->next < p->figures.size();
}

// An empty path or a foreign one leaves the all-zero rectangle.
VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ *ppo, PRECTFX prectfx) {
  if (!prectfx) return;
  *prectfx = RECTFX{0, 0, 0, 0};
  if (!EngObjIs(ppo, EngObjKind::Path)) return;
  bool first = true;
  for (const auto &f : reinterpret_cast<EngPath *>(ppo)->figures)
    for (const POINTFIX &pt : f.points) {
      if (first) {
        *prectfx = RECTFX{pt.x, pt.y, pt.x, pt.y};
        first = false;
      }
      prectfx->xLeft = std::min(prectfx->xLeft, pt.x);
      prectfx->yTop = std::min(prectfx->yTop, pt.y);
      prectfx->xRight = std::max(prectfx->xRight, pt.x);
      prectfx->yBottom = std::max(prectfx->yBottom, pt.y);
    }
}
