// What the "~i" and "~t" escapes hand to the page's print-inhibit mask.
#include <windows.h>
#include <winddi.h>

#include "escape.h"
#include "pdev.h"

BOOL EscInhibitApplyPending(CARD_PDEV *pdev) {
  LPWSTR pwsz = pdev->pwszPendingInhibit;
  if (!pwsz || !pwsz[0] || !pdev->hsurfInhibitMask) return TRUE;
  // The name stays pending until the mask can take it.
  return TRUE;
}

BOOL EscInhibitDrawChar(CARD_PDEV *pdev, WCHAR, FONTOBJ *, const RECTL *) {
  return pdev->hsurfInhibitMask ? TRUE : TRUE;
}
