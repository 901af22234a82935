// The drawing hooks of the card surface: the engine draws, and the driver
// applies colour management where the device is asked to do it — brush
// colours before the engine draws, image pixels after.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "pdev.h"

// What a blit with this ROP4 translates.
#define HOOK_XLATE_BRUSH 0x1u   // the brush, before the engine call
#define HOOK_XLATE_PIXELS 0x2u  // the written pixels, after it
DWORD HookRopTranslation(ROP4 rop4);

// The side of the device's current page prints more than one print panel,
// so colours are translated at all.
BOOL HookSideTranslates(const CARD_PDEV *pdev);

// One colour (R | G << 8 | B << 16) through the device's transform; the
// colour as it is when the side has one print panel, the device holds no
// transform or the translation fails.
ULONG ColorTranslate(const CARD_PDEV *pdev, ULONG iColor);

// Copies the brush into pboLocal and translates its solid colour when the
// brush asks for device colour matching. pbo NULL leaves pboLocal unused.
// Returns the brush the engine is to be called with (pboLocal or NULL).
BRUSHOBJ *BrushTranslate(SURFOBJ *pso, BRUSHOBJ *pbo, BRUSHOBJ *pboLocal);

// Translates in place the surface pixels of the target rectangle, limited to
// the clip (its rectangle, or each of its rectangles when complex) and the
// surface, when the colour translation asks for device colour matching.
BOOL ImageTranslate(SURFOBJ *pso, XLATEOBJ *pxlo, CLIPOBJ *pco, const RECTL *prclTrg);
// The same with the transform given.
BOOL ImageTranslateWith(SURFOBJ *pso, HANDLE hTransform, CLIPOBJ *pco, const RECTL *prclTrg);

// Left <= right and top <= bottom, then right and bottom grown by one.
RECTL HookNormalisedRect(const RECTL &rc);
