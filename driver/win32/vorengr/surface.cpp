// The device's work buffers and surfaces: created at DrvEnableSurface,
// released at DrvDisableSurface.
#include <windows.h>
#include <winddi.h>

#include <utility>

#include "color.h"
#include "halftone.h"
#include "inhibit.h"
#include "magnetic.h"
#include "panelline.h"
#include "pdev.h"
#include "pdevint.h"
#include "render.h"
#include "ribbon.h"
#include "sharpen.h"
#include "store.h"

namespace {

constexpr FLONG kCardHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                             HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_STRETCHBLTROP |
                             HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND;
static_assert(kCardHooks == 0x1A5EB);
constexpr FLONG kSurfaceFlags = BMF_NOZEROINIT | BMF_USERMEM;

LONG Panels(const CARD_DEVMODE *pdm, LONG kinds, LONG side) { return RibbonCountPanels(pdm, kinds, side, 0); }

// Stores of a fresh buffer of descriptors are set up; carried ones hold the card.
BOOL AllocStores(CARD_PDEV *pdev, WORK_BUFFER *pwb, DWORD cStores) {
  // StoreDescriptorSize gives 0xFFFFFFFF when StoreInit's size probe does not fail with
  // ERROR_INSUFFICIENT_BUFFER, so no descriptor size is known.
  const DWORD cbStore = StoreDescriptorSize();
  if (cbStore == 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Decided before WorkBufAlloc sets pv. A carried buffer's descriptors still hold their chains,
  // and StoreInit would zero them and lose those blocks, so only a fresh buffer is initialised.
  const bool fresh = pwb->pv == nullptr;
  if (!WorkBufAlloc(pdev, pwb, cStores, cbStore)) return FALSE;
  if (!fresh) return TRUE;
  for (DWORD i = 0; i < pwb->cElements; ++i) {
    DWORD cbNeeded = 0;
    // Each store keeps its index as dwValue.
    if (!StoreInit(static_cast<STORE_DESCRIPTOR *>(WorkBufElement(pwb, i)), cbStore, &cbNeeded, nullptr, i)) {
      // The descriptors after i were never set up: only the first i are destroyed.
      for (DWORD j = 0; j < i; ++j) StoreDestroy(static_cast<STORE_DESCRIPTOR *>(WorkBufElement(pwb, j)));
      // Freeing the buffer leaves pv null, so a later call treats it as fresh again.
      WorkBufFree(pwb);
      return FALSE;
    }
  }
  return TRUE;
}

// On any failure this returns FALSE and leaves what it already allocated for the caller to
// release; DrvEnableSurface does that through PdevReleaseSurface.
BOOL AllocBuffers(CARD_PDEV *pdev) {
  const CARD_DEVMODE *pdm = &pdev->dm;
  const LONG maxPanels = MaxPanels193(pdm);
  // True when side 1 or side 2 has exactly one print panel; only then are the dither matrix and
  // the luminance table needed.
  const bool onePrintPanel = Panels(pdm, PANEL_PRINT, 1) == 1 || Panels(pdm, PANEL_PRINT, 2) == 1;

  // The line buffer gets an element only for a landscape page or for a rotated page 0 or 1.
  const bool gather = PdevIsLandscape(pdm) || PdevPageRotated(pdm, 0) || PdevPageRotated(pdm, 1);
  if (!WorkBufAlloc(pdev, &pdev->wbLine, gather ? 1 : 0, WB_LINE_BYTES)) return FALSE;

  const bool freshLines = pdev->wbPanelLines.pv == nullptr;
  // Two lines per panel of the fuller side: front 4 and back 1 panels give 8 elements.
  if (!WorkBufAlloc(pdev, &pdev->wbPanelLines, static_cast<DWORD>(2 * maxPanels), WB_PANEL_LINE_BYTES)) return FALSE;
  // PanelLines is set up only over a freshly allocated, non-empty buffer; a carried one keeps its
  // state.
  if (freshLines && pdev->wbPanelLines.cElements &&
      !PanelLinesInit(&pdev->PanelLines, static_cast<BYTE *>(pdev->wbPanelLines.pv), pdev->wbPanelLines.cElements,
                      WB_PANEL_LINE_BYTES))
    return FALSE;

  // One store per panel counted with 3 as the side.
  if (!AllocStores(pdev, &pdev->wbPanelStores, static_cast<DWORD>(Panels(pdm, PANEL_ALL, 3)))) return FALSE;

  if (!WorkBufAlloc(pdev, &pdev->wbDither, onePrintPanel ? 1 : 0, WB_DITHER_BYTES)) return FALSE;
  if (pdev->wbDither.pv) memcpy(pdev->wbDither.pv, DITHER_MATRIX, WB_DITHER_BYTES);
  const bool luminance = onePrintPanel || Panels(pdm, PANEL_F | PANEL_I, 1) == 1;
  if (!WorkBufAlloc(pdev, &pdev->wbLuminance, luminance ? 1 : 0, WB_LUMINANCE_BYTES)) return FALSE;
  if (pdev->wbLuminance.pv) HtLuminanceBuild(static_cast<WORD *>(pdev->wbLuminance.pv));

  if (!ClrTablesAlloc(&pdev->ctx)) return FALSE;

  // The inhibit mask line exists only with a print-inhibit mask, which the
  // template code sets up per page; none at enable time.
  const DWORD cbInhibit = static_cast<DWORD>(pdev->rcImageable.right - pdev->rcImageable.left) * WB_INHIBIT_DOT_BYTES;
  // One imageable line of dots times WB_INHIBIT_DOT_BYTES. A zero width falls back to one dot, so
  // the element size is never 0. The count stays 0 here.
  if (!WorkBufAlloc(pdev, &pdev->wbInhibitLine, 0, cbInhibit ? cbInhibit : WB_INHIBIT_DOT_BYTES)) return FALSE;

  // One state element per panel of the fuller side, plus one when any dye panel is counted: 3
  // panels with dye give 4.
  const DWORD cState = static_cast<DWORD>(maxPanels) + (Panels(pdm, PANEL_DYE, 3) > 0 ? 1 : 0);
  if (!WorkBufAlloc(pdev, &pdev->wbPanelState, cState, WB_PANEL_STATE_BYTES)) return FALSE;
  if (!RenderSideAlloc(pdev)) return FALSE;

  if (!SharpenAlloc(&pdev->ctx) || !RenderSharpenAlloc(pdev)) return FALSE;

  // Two diffusion elements only when iResinDither is 1 and a resin panel is counted.
  const bool diffusion = pdm->dmPrivate.iResinDither == 1 && Panels(pdm, PANEL_RESIN, 3) > 0;
  if (!WorkBufAlloc(pdev, &pdev->wbDiffusion, diffusion ? 2 : 0, WB_DIFFUSION_BYTES)) return FALSE;

  if (!MagTracksAlloc(pdev)) return FALSE;
  // The data text grows while escapes add to it, so a carried one may be larger.
  const WORK_BUFFER &text = pdev->wbDataText;
  // A carried data text is kept only when it is a single element at least the default size;
  // anything else is replaced by one default element.
  const BOOL fTextCarried = (pdev->dwState & PDEV_STATE_CARRIED) && text.pv && text.cElements == 1 &&
                            text.cbElement >= WB_DATA_TEXT_BYTES;
  if (!fTextCarried && !WorkBufAlloc(pdev, &pdev->wbDataText, 1, WB_DATA_TEXT_BYTES)) return FALSE;
  // TextToResinDraw reuses this packet as its bit work area when it is large enough, which is why
  // the size differs when text goes to resin.
  if (!WorkBufAlloc(pdev, &pdev->wbPacket, 1, TextToResinWanted(pdev) ? WB_PACKET_BYTES_TEXT : WB_PACKET_BYTES))
    return FALSE;
  return AllocStores(pdev, &pdev->wbOutStore, 1) && AllocStores(pdev, &pdev->wbCopyStore, 1);
}

// Landscape swaps the surface size and maps rcPrintable into rcDrawable. With cyPhysical 1000 and
// printable (10,20,600,900), the surface is 880 by 590 and rcDrawable is (100,10,980,600).
BOOL CreateSurfaces(CARD_PDEV *pdev) {
  const RECTL &pr = pdev->rcPrintable;
  const LONG phys = static_cast<LONG>(pdev->cyPhysical);
  SIZEL size{pr.right - pr.left, pr.bottom - pr.top};
  if (PdevIsLandscape(&pdev->dm)) {
    std::swap(size.cx, size.cy);
    pdev->rcDrawable = RECTL{phys - pr.bottom, pr.left, phys - pr.top, pr.right};
  } else {
    pdev->rcDrawable = pr;
  }
  pdev->hsurfCard = reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, BMF_32BPP, kSurfaceFlags, nullptr));
  if (!pdev->hsurfCard) return FALSE;
  // The text bitmap is sized to rcDrawable, and its creation is not checked.
  if (TextToResinWanted(pdev)) {
    // Without it black text is printed from the colour panels: not fatal.
    SIZEL text{pdev->rcDrawable.right - pdev->rcDrawable.left, pdev->rcDrawable.bottom - pdev->rcDrawable.top};
    pdev->hsurfText = reinterpret_cast<HSURF>(EngCreateBitmap(text, 0, BMF_1BPP, kSurfaceFlags, nullptr));
  }
  // After association, the engine calls this driver's functions for every operation in kCardHooks
  // drawn on the card surface.
  if (!EngAssociateSurface(pdev->hsurfCard, pdev->hEngineDevice, kCardHooks)) return FALSE;
  return TRUE;
}

}  // namespace

LONG MaxPanels193(const CARD_DEVMODE *pdm) {
  const LONG front = Panels(pdm, PANEL_PRINT | PANEL_F | PANEL_I, 1);
  const LONG back = Panels(pdm, PANEL_PRINT | PANEL_F | PANEL_I, 2);
  return front > back ? front : back;
}

// The side is judged by the caps bits only when the 0x40000000 bit of dwCapsA is set; otherwise
// the front's option decides. Landscape or an odd page of a two-sided card inverts the result
// once. For example, a landscape portrait-unrotated front gives TRUE.
BOOL PdevPageRotated(const CARD_DEVMODE *pdm, LONG iPage) {
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  const bool twoSided = PdevIsTwoSided(pdm) != FALSE;
  bool back = false;
  if (p.dwCapsA & 0x40000000u)
    back = twoSided ? (iPage & 1) != 0 : ((p.dwCapsB & 0x2u) && (p.dwDeviceOptions & 0x2u));
  bool r = back ? (p.dwOptions & 0x40000000u) != 0 : ((p.dwCapsA & 0x100u) && (p.dwOptions & 0x100u));
  if (PdevIsLandscape(pdm) || (twoSided && (iPage & 1))) r = !r;
  return r;
}

// Requires option bit 0x10 and more than three print panels counted for side argument 4 at the
// current page count.
BOOL TextToResinWanted(const CARD_PDEV *pdev) {
  return (pdev->dm.dmPrivate.dwOptions & 0x10u) &&
         RibbonCountPanels(&pdev->dm, PANEL_PRINT, 4, static_cast<LONG>(pdev->cPagesSent)) > 3;
}

// A count without memory is refused before any store is touched. Otherwise each descriptor is
// destroyed, returning its blocks through the store's kept list, and then the buffer is freed.
BOOL PdevReleaseStores(WORK_BUFFER *pwb) {
  if (pwb->cElements && !pwb->pv) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  for (DWORD i = 0; i < pwb->cElements; ++i) StoreDestroy(static_cast<STORE_DESCRIPTOR *>(WorkBufElement(pwb, i)));
  return WorkBufFree(pwb);
}

// Runs after a failed enable as well as at disable. Each step runs even if an earlier one failed,
// and &= reports FALSE if any step failed.
BOOL PdevReleaseSurface(CARD_PDEV *pdev) {
  BOOL ok = RenderSideFree(pdev);
  ok &= WorkBufFree(&pdev->wbLine);
  ok &= WorkBufFree(&pdev->wbPanelLines);
  // PanelLines points into the freed line buffer, so it is zeroed.
  memset(&pdev->PanelLines, 0, sizeof pdev->PanelLines);
  ok &= PdevReleaseStores(&pdev->wbPanelStores);
  ok &= WorkBufFree(&pdev->wbDither);
  ok &= WorkBufFree(&pdev->wbLuminance);
  if (pdev->ctx.pColorTables) ClrTablesFree(&pdev->ctx);
  ok &= WorkBufFree(&pdev->wbInhibitLine);
  ok &= WorkBufFree(&pdev->wbPanelState);
  if (pdev->ctx.pSharpen) SharpenFree(&pdev->ctx);
  ok &= WorkBufFree(&pdev->wbDiffusion);
  ok &= WorkBufFree(&pdev->wbMagTracks);
  ok &= WorkBufFree(&pdev->wbDataText);
  ok &= WorkBufFree(&pdev->wbPacket);
  ok &= PdevReleaseStores(&pdev->wbOutStore);
  ok &= PdevReleaseStores(&pdev->wbCopyStore);
  // A page still open when the surface goes (an aborted job) leaves its mask and template here.
  InhibitRelease(pdev);
  TemplateRelease(pdev);
  if (pdev->hsurfText) EngDeleteSurface(pdev->hsurfText);
  if (pdev->hsurfCard) EngDeleteSurface(pdev->hsurfCard);
  // Both handles are cleared so that the next DrvEnableSurface passes its hsurfCard check.
  pdev->hsurfText = pdev->hsurfCard = nullptr;
  return ok;
}

extern "C" HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  if (!PdevCheck(pdev)) return nullptr;
  // A surface that already exists refuses a second enable.
  if (pdev->hsurfCard) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (!AllocBuffers(pdev) || !CreateSurfaces(pdev)) {
    // The error is saved because the release calls may overwrite it.
    DWORD err = GetLastError();
    PdevReleaseSurface(pdev);
    SetLastError(err);
    return nullptr;
  }
  return pdev->hsurfCard;
}

extern "C" VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  CARD_PDEV *pdev = reinterpret_cast<CARD_PDEV *>(dhpdev);
  if (!PdevCheck(pdev)) return;
  PdevReleaseSurface(pdev);
}
