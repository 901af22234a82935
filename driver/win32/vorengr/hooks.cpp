// The drawing hooks of the card surface. Each lets the engine draw and
// returns its result; colour management is applied around the engine call
// as the hook's ROP asks: brushes before, the written pixels after.
#include <windows.h>
#include <winddi.h>
#include <icm.h>

#include "ddientry.h"
#include "hooks.h"
#include "pdev.h"
#include "ribbon.h"

namespace {

constexpr ULONG kNoSolidColor = 0xFFFFFFFFu;
constexpr ULONG kColourMask = 0x00FFFFFFu;
constexpr ULONG kKeyTries = 64;  // stand-in colours tried for the transparent pixels of a copy

LONG MaxL(LONG a, LONG b) { return a > b ? a : b; }
LONG MinL(LONG a, LONG b) { return a < b ? a : b; }

RECTL Intersect(const RECTL &a, const RECTL &b) {
  return RECTL{MaxL(a.left, b.left), MaxL(a.top, b.top), MinL(a.right, b.right), MinL(a.bottom, b.bottom)};
}

// Rows of one rectangle, clipped to the surface, through the transform.
BOOL TranslateRect(SURFOBJ *pso, HANDLE hTransform, const RECTL &rc) {
  const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
  if (rc.left >= cx || rc.top >= cy || rc.right <= 0 || rc.bottom <= 0) return TRUE;
  const LONG x0 = MaxL(rc.left, 0);
  const LONG n = MinL(cx, rc.right) - x0;
  if (n <= 0) return TRUE;
  const LONG y0 = MaxL(rc.top, 0), y1 = MinL(rc.bottom, cy);
  if (y1 <= y0) return TRUE;
  // Every row translates on its own, so the rows go in one call, from the one
  // lowest in memory whichever way the surface runs.
  const LONGLONG llStride = pso->lDelta >= 0 ? pso->lDelta : -static_cast<LONGLONG>(pso->lDelta);
  if (llStride < static_cast<LONGLONG>(n) * 4) {
    // Rows that overlap in memory translate one after the other, as they lie.
    for (LONG y = y0; y < y1; ++y) {
      BYTE *pRow = static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta + x0 * 4;
      if (!TranslateBitmapBits(hTransform, pRow, BM_xBGRQUADS, static_cast<DWORD>(n), 1, 0, pRow, BM_xBGRQUADS, 0,
                               nullptr, 0))
        return FALSE;
    }
    return TRUE;
  }
  const LONG yLow = pso->lDelta >= 0 ? y0 : y1 - 1;
  BYTE *pLow = static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(yLow) * pso->lDelta + x0 * 4;
  const DWORD cbStride = static_cast<DWORD>(llStride);
  return TranslateBitmapBits(hTransform, pLow, BM_xBGRQUADS, static_cast<DWORD>(n), static_cast<DWORD>(y1 - y0),
                             cbStride, pLow, BM_xBGRQUADS, cbStride, nullptr, 0);
}

HANDLE XlateTransform(XLATEOBJ *pxlo) {
  if (!pxlo || !(pxlo->flXlate & XO_DEVICE_ICM)) return nullptr;
  return XLATEOBJ_hGetColorTransform(pxlo);
}

// The transform the source of a blit is to be translated with before the
// engine draws it, or NULL when nothing is translated.
HANDLE SourceTransform(SURFOBJ *pso, XLATEOBJ *pxlo) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev || !HookSideTranslates(pdev)) return nullptr;
  return XlateTransform(pxlo);
}

// A source pixel as the engine reads it (a colour index of the source).
ULONG SourcePixel(const SURFOBJ *ps, LONG x, LONG y) {
  const BYTE *r = static_cast<const BYTE *>(ps->pvScan0) + static_cast<LONG_PTR>(y) * ps->lDelta;
  switch (ps->iBitmapFormat) {
    case BMF_32BPP: {
      ULONG v;
      memcpy(&v, r + static_cast<size_t>(x) * 4, 4);
      return v;
    }
    case BMF_24BPP: {
      const BYTE *p = r + static_cast<size_t>(x) * 3;
      return p[0] | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16);
    }
    case BMF_1BPP: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    default: return 0;
  }
}

// A translated copy of a blit's source: a 32-bpp surface of the source's
// size holding device colours (the source through its colour translation,
// then the transform) over the source rectangle. Pixels for which fKeep says
// so are not translated but take the value of key; the top byte of a 32-bpp
// source (its alpha) is kept.
class CSourceCopy {
 public:
  ~CSourceCopy() {
    if (m_pso) EngUnlockSurface(m_pso);
    if (m_hsurf) EngDeleteSurface(m_hsurf);
  }
  SURFOBJ *Surface() const { return m_pso; }

  template <typename KEEP>
  BOOL Build(SURFOBJ *psoSrc, XLATEOBJ *pxlo, HANDLE hTransform, const RECTL *prclSrc, KEEP fKeep, ULONG ulKey) {
    if (!psoSrc || !psoSrc->pvScan0 || !prclSrc || psoSrc->sizlBitmap.cx <= 0 || psoSrc->sizlBitmap.cy <= 0)
      return FALSE;
    m_hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(psoSrc->sizlBitmap, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    if (!m_hsurf || !(m_pso = EngLockSurface(m_hsurf))) return FALSE;
    const RECTL rc = Intersect(RECTL{MinL(prclSrc->left, prclSrc->right), MinL(prclSrc->top, prclSrc->bottom),
                                     MaxL(prclSrc->left, prclSrc->right), MaxL(prclSrc->top, prclSrc->bottom)},
                               RECTL{0, 0, psoSrc->sizlBitmap.cx, psoSrc->sizlBitmap.cy});
    const bool fAlpha = psoSrc->iBitmapFormat == BMF_32BPP;
    for (LONG y = rc.top; y < rc.bottom; ++y) {
      DWORD *pRow = reinterpret_cast<DWORD *>(static_cast<BYTE *>(m_pso->pvScan0) + static_cast<LONG_PTR>(y) * m_pso->lDelta);
      for (LONG x = rc.left; x < rc.right; ++x) {
        const ULONG raw = SourcePixel(psoSrc, x, y);
        const ULONG index = fAlpha ? raw & kColourMask : raw;
        const ULONG colour = (pxlo ? XLATEOBJ_iXlate(pxlo, index) : index) & kColourMask;
        pRow[x] = (fAlpha ? raw & ~kColourMask : 0) | colour;
      }
      const LONG n = rc.right - rc.left;
      if (n > 0 && !TranslateBitmapBits(hTransform, pRow + rc.left, BM_xBGRQUADS, static_cast<DWORD>(n), 1, 0,
                                        pRow + rc.left, BM_xBGRQUADS, 0, nullptr, 0))
        return FALSE;
      for (LONG x = rc.left; x < rc.right; ++x)
        if (fKeep(SourcePixel(psoSrc, x, y))) pRow[x] = ulKey;
    }
    m_rc = rc;
    return TRUE;
  }

  // Whether a translated pixel of the source rectangle takes this colour.
  bool Holds(ULONG colour, const SURFOBJ *psoSrc, ULONG iTrans) const {
    for (LONG y = m_rc.top; y < m_rc.bottom; ++y) {
      const DWORD *pRow =
          reinterpret_cast<const DWORD *>(static_cast<BYTE *>(m_pso->pvScan0) + static_cast<LONG_PTR>(y) * m_pso->lDelta);
      for (LONG x = m_rc.left; x < m_rc.right; ++x)
        if ((pRow[x] & kColourMask) == colour && !IsTransparent(psoSrc, x, y, iTrans)) return true;
    }
    return false;
  }

  static bool IsTransparent(const SURFOBJ *psoSrc, LONG x, LONG y, ULONG iTrans) {
    const ULONG mask = psoSrc->iBitmapFormat == BMF_32BPP ? kColourMask : 0xFFFFFFFFu;
    return (SourcePixel(psoSrc, x, y) & mask) == (iTrans & mask);
  }

 private:
  HSURF m_hsurf = nullptr;
  SURFOBJ *m_pso = nullptr;
  RECTL m_rc{};
};

}  // namespace

DWORD HookRopTranslation(ROP4 rop4) {
  const ULONG low = rop4 & 0xFF, high = (rop4 >> 8) & 0xFF;
  if ((rop4 & 0xFFFF) == 0) return HOOK_XLATE_PIXELS;
  if (low != high) return 0;  // a true ROP4
  switch (low) {
    case 0x5A:
    case 0xC0:
    case 0xF0:
    case 0xFB: return HOOK_XLATE_BRUSH;
    case 0xCC:
    case 0xFF: return HOOK_XLATE_PIXELS;
    default: return 0;
  }
}

BOOL HookSideTranslates(const CARD_PDEV *pdev) {
  return RibbonCountPanels(&pdev->dm, PANEL_PRINT, RIBBON_SIDE_OF_PAGE, static_cast<LONG>(pdev->cPagesSent)) > 1;
}

RECTL HookNormalisedRect(const RECTL &rc) {
  RECTL r{MinL(rc.left, rc.right), MinL(rc.top, rc.bottom), MaxL(rc.left, rc.right), MaxL(rc.top, rc.bottom)};
  r.right += 1;
  r.bottom += 1;
  return r;
}

ULONG ColorTranslate(const CARD_PDEV *pdev, ULONG iColor) {
  if (!HookSideTranslates(pdev) || !pdev->hColorTransform) return iColor;
  DWORD dwPixel = iColor;
  if (!TranslateBitmapBits(pdev->hColorTransform, &dwPixel, BM_xBGRQUADS, 1, 1, 0, &dwPixel, BM_xBGRQUADS, 0,
                           nullptr, 0))
    return iColor;
  return dwPixel;
}

BRUSHOBJ *BrushTranslate(SURFOBJ *pso, BRUSHOBJ *pbo, BRUSHOBJ *pboLocal) {
  if (!pbo) return nullptr;
  *pboLocal = *pbo;
  const CARD_PDEV *pdev = PdevFromSurface(pso);
  if (pdev && pbo->iSolidColor != kNoSolidColor && (pbo->flColorType & BR_DEVICE_ICM) &&
      BRUSHOBJ_hGetColorTransform(pbo))
    pboLocal->iSolidColor = ColorTranslate(pdev, pbo->iSolidColor);
  return pboLocal;
}

BOOL ImageTranslateWith(SURFOBJ *pso, HANDLE hTransform, CLIPOBJ *pco, const RECTL *prclTrg) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev || !prclTrg) return FALSE;
  if (!hTransform || !HookSideTranslates(pdev)) return TRUE;
  // Only what the engine may have written in this call: the target inside
  // the clip. Pixels outside it were translated when they were drawn.
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return TranslateRect(pso, hTransform, *prclTrg);
  if (pco->iDComplexity == DC_RECT) return TranslateRect(pso, hTransform, Intersect(*prclTrg, pco->rclBounds));
  struct {
    ULONG c;
    RECTL arcl[16];
  } enumRects;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL fMore;
  do {
    enumRects.c = 0;
    fMore = CLIPOBJ_bEnum(pco, sizeof enumRects, reinterpret_cast<ULONG *>(&enumRects));
    const ULONG c = enumRects.c < 16 ? enumRects.c : 16;
    for (ULONG i = 0; i < c; ++i) {
      const RECTL rc = Intersect(*prclTrg, Intersect(enumRects.arcl[i], pco->rclBounds));
      if (rc.left < rc.right && rc.top < rc.bottom && !TranslateRect(pso, hTransform, rc)) return FALSE;
    }
  } while (fMore);
  return TRUE;
}

BOOL ImageTranslate(SURFOBJ *pso, XLATEOBJ *pxlo, CLIPOBJ *pco, const RECTL *prclTrg) {
  if (!PdevFromSurface(pso)) return FALSE;
  return ImageTranslateWith(pso, XlateTransform(pxlo), pco, prclTrg);
}

extern "C" {

BOOL APIENTRY DrvBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                        RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                        ROP4 rop4) {
  if (!PdevFromSurface(psoTrg)) return FALSE;
  const DWORD dwRule = HookRopTranslation(rop4);
  BRUSHOBJ boLocal;
  BRUSHOBJ *pboUse = (dwRule & HOOK_XLATE_BRUSH) ? BrushTranslate(psoTrg, pbo, &boLocal) : pbo;
  const BOOL ok = EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pboUse, pptlBrush, rop4);
  if (ok && (dwRule & HOOK_XLATE_PIXELS) && prclTrg) ImageTranslate(psoTrg, pxlo, pco, prclTrg);
  return ok;
}

BOOL APIENTRY DrvStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                               COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc,
                               POINTL *pptlMask, ULONG iMode, BRUSHOBJ *pbo, DWORD rop4) {
  if (!PdevFromSurface(psoDest)) return FALSE;
  const DWORD dwRule = HookRopTranslation(rop4);
  BRUSHOBJ boLocal;
  BRUSHOBJ *pboUse = (dwRule & HOOK_XLATE_BRUSH) ? BrushTranslate(psoDest, pbo, &boLocal) : pbo;
  const BOOL ok = EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                                   iMode, pboUse, rop4);
  if (ok && (dwRule & HOOK_XLATE_PIXELS) && prclDest) {
    const RECTL rc = HookNormalisedRect(*prclDest);
    ImageTranslate(psoDest, pxlo, pco, &rc);
  }
  return ok;
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                            COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc,
                            POINTL *pptlMask, ULONG iMode) {
  if (!PdevFromSurface(psoDest)) return FALSE;
  const BOOL ok =
      EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  if (ok && prclDest) {
    const RECTL rc = HookNormalisedRect(*prclDest);
    ImageTranslate(psoDest, pxlo, pco, &rc);
  }
  return ok;
}

BOOL APIENTRY DrvCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                          POINTL *pptlSrc) {
  if (!PdevFromSurface(psoDest)) return FALSE;
  const BOOL ok = EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  if (ok && prclDest) ImageTranslate(psoDest, pxlo, pco, prclDest);
  return ok;
}

// A transparent blit writes only some pixels of its rectangle, so its
// source is translated before the engine draws it; the transparent colour
// is still decided on the source as the application gave it.
BOOL APIENTRY DrvTransparentBlt(SURFOBJ *psoDst, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDst,
                                RECTL *prclSrc, ULONG iTransColor, ULONG ulReserved) {
  if (!PdevFromSurface(psoDst)) return FALSE;
  HANDLE hTransform = SourceTransform(psoDst, pxlo);
  if (hTransform && psoSrc && prclSrc) {
    CSourceCopy probe;
    auto fTransparent = [&](ULONG raw) {
      const ULONG mask = psoSrc->iBitmapFormat == BMF_32BPP ? kColourMask : 0xFFFFFFFFu;
      return (raw & mask) == (iTransColor & mask);
    };
    if (probe.Build(psoSrc, pxlo, hTransform, prclSrc, fTransparent, 0)) {
      // The copy's transparent pixels take a colour that no drawn pixel has.
      for (ULONG i = 0; i < kKeyTries; ++i) {
        const ULONG ulKey = (i * 0x9E3779u) & kColourMask;
        if (probe.Holds(ulKey, psoSrc, iTransColor)) continue;
        CSourceCopy copy;
        if (!copy.Build(psoSrc, pxlo, hTransform, prclSrc, fTransparent, ulKey)) break;
        return EngTransparentBlt(psoDst, copy.Surface(), pco, nullptr, prclDst, prclSrc, ulKey, ulReserved);
      }
    }
  }
  // Without a copy the written rectangle is translated in place.
  const BOOL ok = EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
  if (ok && prclDst) ImageTranslate(psoDst, pxlo, pco, prclDst);
  return ok;
}

// A blend mixes the source into what the card holds, which is translated
// already: only the source is translated, before the engine blends it.
BOOL APIENTRY DrvAlphaBlend(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                            RECTL *prclSrc, BLENDOBJ *pBlendObj) {
  if (!PdevFromSurface(psoDest)) return FALSE;
  HANDLE hTransform = SourceTransform(psoDest, pxlo);
  if (hTransform && psoSrc && prclSrc && pBlendObj) {
    CSourceCopy copy;
    if (copy.Build(psoSrc, pxlo, hTransform, prclSrc, [](ULONG) { return false; }, 0)) {
      BLENDOBJ blend = *pBlendObj;
      // The copy is 32 bpp; a source without alpha must not gain some.
      if (psoSrc->iBitmapFormat != BMF_32BPP) blend.BlendFunction.AlphaFormat &= static_cast<BYTE>(~AC_SRC_ALPHA);
      return EngAlphaBlend(psoDest, copy.Surface(), pco, nullptr, prclDest, prclSrc, &blend);
    }
  }
  const BOOL ok = EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
  if (ok && prclDest) ImageTranslate(psoDest, pxlo, pco, prclDest);
  return ok;
}

BOOL APIENTRY DrvLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL *prclBounds, MIX mix) {
  if (!PdevFromSurface(pso)) return FALSE;
  BRUSHOBJ boLocal;
  return EngLineTo(pso, pco, BrushTranslate(pso, pbo, &boLocal), x1, y1, x2, y2, prclBounds, mix);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                            POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
  if (!PdevFromSurface(pso)) return FALSE;
  BRUSHOBJ boLocal;
  return EngStrokePath(pso, ppo, pco, pxo, BrushTranslate(pso, pbo, &boLocal), pptlBrushOrg, plineattrs, mix);
}

BOOL APIENTRY DrvFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
  if (!PdevFromSurface(pso)) return FALSE;
  BRUSHOBJ boLocal;
  return EngFillPath(pso, ppo, pco, BrushTranslate(pso, pbo, &boLocal), pptlBrushOrg, mix, flOptions);
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                                   LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) {
  if (!PdevFromSurface(pso)) return FALSE;
  BRUSHOBJ boStroke, boFill;
  return EngStrokeAndFillPath(pso, ppo, pco, pxo, BrushTranslate(pso, pboStroke, &boStroke), plineattrs,
                              BrushTranslate(pso, pboFill, &boFill), pptlBrushOrg, mixFill, flOptions);
}

}  // extern "C"
