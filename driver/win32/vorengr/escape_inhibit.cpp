// What the "~i" and "~t" escapes hand to the page's print-inhibit mask.
#include <windows.h>
#include <winddi.h>

#include "escape.h"
#include "inhibit.h"
#include "pdev.h"

BOOL EscInhibitApplyPending(CARD_PDEV *pdev) { return InhibitApplyPending(pdev); }

BOOL EscInhibitDrawChar(CARD_PDEV *pdev, WCHAR wc, FONTOBJ *pfo, const RECTL *prc) {
  if (!pdev->hsurfInhibitMask) return TRUE;  // no I panel on this page
  const WCHAR text[2] = {wc, 0};
  return InhibitDrawText(pdev->hsurfInhibitMask, text, 1, pfo, prc);
}
