// Card template overlay. Only a ribbon with an F panel takes it, and the
// device-mode merge admits none, so the outside template components are
// never loaded: a page of any admitted ribbon has nothing to build.
#include <windows.h>

#include <cstdlib>

#include "inhibit.h"
#include "pdev.h"
#include "ribbon.h"

BOOL TemplateBuild(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  TemplateRelease(pdev);
  if (RibbonCountPanels(&pdev->dm, PANEL_F, RIBBON_SIDE_OF_PAGE, static_cast<LONG>(pdev->cPagesSent)) <= 0)
    return TRUE;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL TemplateRelease(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return TRUE;
  for (int i = 0; i < 2; ++i) {
    if (pdev->ahTemplateBitmap[i]) DeleteObject(pdev->ahTemplateBitmap[i]);
    pdev->ahTemplateBitmap[i] = nullptr;
    free(pdev->apTemplateBuf[i]);
    pdev->apTemplateBuf[i] = nullptr;
  }
  pdev->cbTemplateRow = 0;
  return TRUE;
}
