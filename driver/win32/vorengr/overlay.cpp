// The overlay panel of a side. No ribbon a device mode admits has an O
// panel and no overlay level is defined for one, so the store is handed back
// as a card template left it; an empty one makes the job output fail.
#include <windows.h>

#include "panelline.h"
#include "pdev.h"
#include "ribbon.h"
#include "store.h"

STORE_DESCRIPTOR *BuildOverlayPanel(CARD_PDEV *pdev, LONG iSide) {
  if (!PdevCheck(pdev)) return nullptr;
  const LONG iRibbonSide = iSide == 0 ? RIBBON_SIDE_FRONT : RIBBON_SIDE_BACK;
  if ((iSide != 0 && iSide != 1) || RibbonCountPanels(&pdev->dm, PANEL_OVERLAY, iRibbonSide) <= 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The overlay follows the side's print, F and I panels.
  const LONG iFirst = iSide == 0 ? 0 : RibbonCountPanels(&pdev->dm, PANEL_ALL, RIBBON_SIDE_FRONT);
  const LONG iStore = iFirst + RibbonCountPanels(&pdev->dm, PANEL_PRINT_F_I, iRibbonSide);
  const WORK_BUFFER &wb = pdev->wbPanelStores;
  PANEL_STORE_SET set{wb.cElements, wb.cbElement, static_cast<BYTE *>(wb.pv)};
  STORE_DESCRIPTOR *pStore = PanelStoreAt(&set, static_cast<DWORD>(iStore));
  if (!pStore) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return pStore;
}
