// DrvTextOut: escape text is taken and never printed; solid black text goes
// to the resin panel when the black-text option is on; any other text is
// drawn by the engine with colour-managed brushes.
#include <windows.h>
#include <winddi.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ddientry.h"
#include "escape.h"
#include "hooks.h"
#include "pdev.h"

namespace {

// The resin-K flag in the top byte of a card pixel, matching SEP_RESIN_FLAG.
constexpr ULONG kResinFlag = 0xFF000000u;
// Bounds both the row bytes and the row count of the text work area.
constexpr LONG kMaxWork = 0x7FFF;
// Clip rectangles fetched per CLIPOBJ_bEnum call.
constexpr ULONG kClipBatch = 20;

enum RESIN_FILL { RESIN_FILL_COLOUR, RESIN_FILL_OR };

LONG MaxL(LONG a, LONG b) { return a > b ? a : b; }
LONG MinL(LONG a, LONG b) { return a < b ? a : b; }

// An empty intersection returns false and leaves out untouched, so out may also be an input.
bool Meet(const RECTL &a, const RECTL &b, RECTL *out) {
  RECTL r{MaxL(a.left, b.left), MaxL(a.top, b.top), MinL(a.right, b.right), MinL(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

// A signed offset, so a negative lDelta still reaches the right row.
DWORD *CardRow(SURFOBJ *pso, LONG y) {
  return reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta);
}

// Calls fn for each visible part of rc: inside the surface and the clip.
template <typename F>
bool ForClip(CLIPOBJ *pco, const RECTL &rc, const SIZEL &size, F fn) {
  RECTL base, r;
  // rc is clipped to the surface first; if nothing is visible, that counts as success.
  if (!Meet(rc, RECTL{0, 0, size.cx, size.cy}, &base)) return true;
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    fn(base);
    return true;
  }
  if (pco->iDComplexity == DC_RECT) {
    if (Meet(base, pco->rclBounds, &r)) fn(r);
    return true;
  }
  // Any other complexity is reported as failure.
  if (pco->iDComplexity != DC_COMPLEX) return false;
  struct {
    ULONG c;
    RECTL arcl[kClipBatch];
  } batch;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more;
  do {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG *>(&batch));
    // The count is capped at the batch size, so arcl is never read past its end.
    const ULONG c = batch.c < kClipBatch ? batch.c : kClipBatch;
    for (ULONG i = 0; i < c; ++i)
      if (Meet(batch.arcl[i], base, &r) && Meet(r, pco->rclBounds, &r)) fn(r);
  } while (more);
  return true;
}

// The rectangle is normalised so that reversed corners still fill. COLOUR writes the colour with
// the resin flag cleared; OR keeps the colour and sets the flag.
bool TextResinFillRect(SURFOBJ *pso, CLIPOBJ *pco, const RECTL &rc, RESIN_FILL mode, ULONG colour) {
  const RECTL n{MinL(rc.left, rc.right), MinL(rc.top, rc.bottom), MaxL(rc.left, rc.right), MaxL(rc.top, rc.bottom)};
  return ForClip(pco, n, pso->sizlBitmap, [&](const RECTL &r) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      DWORD *row = CardRow(pso, y);
      for (LONG x = r.left; x < r.right; ++x) row[x] = mode == RESIN_FILL_OR ? row[x] | kResinFlag : colour & 0x00FFFFFFu;
    }
  });
}

// The set bits of the text surface's work area (copied into pbWork, cbRow
// bytes per row from its top-left) mark the card pixels under them as resin.
bool TextResinCopy(SURFOBJ *psoCard, SURFOBJ *psoText, CLIPOBJ *pco, const RECTL &rcWork, BYTE *pbWork, LONG cbRow) {
  RECTL area;
  const SIZEL &ts = psoText->sizlBitmap;
  const LONG rows = rcWork.bottom - rcWork.top;
  // The area is zeroed so that parts outside the text surface mark nothing.
  memset(pbWork, 0, static_cast<size_t>(cbRow) * static_cast<size_t>(rows));
  if (!Meet(rcWork, RECTL{0, 0, ts.cx, ts.cy}, &area)) return true;
  for (LONG y = area.top; y < area.bottom; ++y) {
    const BYTE *src = static_cast<const BYTE *>(psoText->pvScan0) + static_cast<LONG_PTR>(y) * psoText->lDelta;
    BYTE *dst = pbWork + static_cast<size_t>(y - rcWork.top) * cbRow;
    // 1-bpp rows are most-significant bit first: x 10 is byte 1, mask 0x20.
    for (LONG x = area.left; x < area.right; ++x)
      if (src[x >> 3] & (0x80u >> (x & 7))) dst[(x - rcWork.left) >> 3] |= static_cast<BYTE>(0x80u >> ((x - rcWork.left) & 7));
  }
  // Clipped to the smaller of the two surfaces, so every row and column exists in both.
  SIZEL both{MinL(psoCard->sizlBitmap.cx, ts.cx), MinL(psoCard->sizlBitmap.cy, ts.cy)};
  return ForClip(pco, area, both, [&](const RECTL &r) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      const BYTE *bits = pbWork + static_cast<size_t>(y - rcWork.top) * cbRow;
      DWORD *row = CardRow(psoCard, y);
      for (LONG x = r.left; x < r.right; ++x) {
        const LONG bx = x - rcWork.left;
        if (bits[bx >> 3] & (0x80u >> (bx & 7))) row[x] |= kResinFlag;
      }
    }
  });
}

}  // namespace

// Returns 1 when drawn and -1 on failure; DrvTextOut then draws the text through the engine
// instead.
LONG TextToResinDraw(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                     BRUSHOBJ *, BRUSHOBJ *pboOpaque, POINTL *pptlOrg) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev || !pstro) return -1;
  SURFOBJ *psoText = pdev->hsurfText ? EngLockSurface(pdev->hsurfText) : nullptr;
  if (!psoText) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  RECTL rcWork = pstro->rclBkGround;
  // 64-bit differences, so extreme coordinates cannot overflow.
  const int64_t cx = static_cast<int64_t>(rcWork.right) - rcWork.left;
  const int64_t cy = static_cast<int64_t>(rcWork.bottom) - rcWork.top;
  // Rows are padded to whole DWORDs: cx 33 gives 8 bytes.
  const int64_t cbRow = (cx + 31) / 32 * 4;
  if (cx < 0 || cy < 0 || cbRow > kMaxWork || cy > kMaxWork) {
    EngUnlockSurface(psoText);
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  const size_t cbWork = static_cast<size_t>(cbRow) * static_cast<size_t>(cy);
  BYTE *pbWork = nullptr;
  bool allocated = false;
  // The packet buffer is reused when it is big enough; otherwise the area is allocated. An empty
  // area leaves pbWork null, and the copy is skipped.
  if (pdev->wbPacket.pv && pdev->wbPacket.cbElement >= cbWork) {
    pbWork = static_cast<BYTE *>(pdev->wbPacket.pv);
  } else if (cbWork) {
    pbWork = static_cast<BYTE *>(malloc(cbWork));
    allocated = pbWork != nullptr;
    if (!pbWork) {
      EngUnlockSurface(psoText);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return -1;
    }
  }

  bool ok = true;
  // The opaque rectangle is filled only under a trivial or rectangular clip, and only when the
  // translated brush is solid.
  if (prclOpaque && pboOpaque && (!pco || pco->iDComplexity == DC_TRIVIAL || pco->iDComplexity == DC_RECT)) {
    BRUSHOBJ boOpaque;
    BRUSHOBJ *pbo = BrushTranslate(pso, pboOpaque, &boOpaque);
    if (pbo->iSolidColor != 0xFFFFFFFFu) ok = TextResinFillRect(pso, pco, *prclOpaque, RESIN_FILL_COLOUR, pbo->iSolidColor);
  }
  // The string in the text surface: its background 0, its glyphs 1.
  BRUSHOBJ boInk{1, nullptr, 0}, boPaper{0, nullptr, 0};
  // rcWork is given as the opaque rectangle, so the whole area is first set to 0 before the glyphs
  // are drawn as 1.
  ok = ok && EngTextOut(psoText, pstro, pfo, pco, nullptr, &rcWork, &boInk, &boPaper, pptlOrg, 0x0D0D);
  if (ok && cbWork) ok = TextResinCopy(pso, psoText, pco, rcWork, pbWork, static_cast<LONG>(cbRow));
  // The extra rectangles end at an all-zero entry; each one marks its pixels as resin and keeps
  // their colour.
  for (const RECTL *p = prclExtra; ok && p && (p->left || p->top || p->right || p->bottom); ++p)
    ok = TextResinFillRect(pso, pco, *p, RESIN_FILL_OR, 0);

  EngUnlockSurface(psoText);
  if (allocated) free(pbWork);
  return ok ? 1 : -1;
}

extern "C" BOOL APIENTRY DrvTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                                    RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg,
                                    MIX mix) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  // A positive result means the string was taken as an escape. It is reported as drawn, and
  // nothing reaches the surface.
  if (EscTextScan(pdev, pstro, pfo) > 0) return TRUE;
  // Only a solid foreground of colour 0 goes to resin; if that drawing fails, the text falls
  // through to the engine.
  if (TextToResinWanted(pdev) && pboFore && pboFore->iSolidColor == 0 &&
      TextToResinDraw(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg) == 1)
    return TRUE;
  BRUSHOBJ boFore, boOpaque;
  // Both brushes are translated before the engine draws with them.
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, BrushTranslate(pso, pboFore, &boFore),
                    BrushTranslate(pso, pboOpaque, &boOpaque), pptlOrg, mix);
}
