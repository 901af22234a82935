// Device internals shared by the entry-point files of the library.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "pdev.h"

// Page geometry from the resolved form; FALSE with ERROR_INVALID_DATA when unusable.
BOOL PdevComputeGeometry(CARD_PDEV *pdev);
void PdevFillGdiInfo(const CARD_PDEV *pdev, GDIINFO *pgi);
// Creates the default palette (deleting a previous one) and fills DEVINFO.
BOOL PdevFillDevInfo(CARD_PDEV *pdev, DEVINFO *pdi);
// The front of a two-sided card has been sent and its back is still to come.
BOOL PdevBackPending(const CARD_PDEV *pOld, const CARD_PDEV *pNew);
// What DrvResetPDEV hands from the old device to the new one once the old
// document has ended: the colour transform always, the card's buffers when
// its back is pending.
BOOL PdevCarryOver(CARD_PDEV *pOld, CARD_PDEV *pNew, BOOL fBackPending);
// Releases every work buffer and both surfaces (DrvDisableSurface).
BOOL PdevReleaseSurface(CARD_PDEV *pdev);
// Destroys each store of a buffer of store descriptors, then the buffer.
BOOL PdevReleaseStores(WORK_BUFFER *pwb);
// The larger of the front's and the back's print + F + I panels.
LONG MaxPanels193(const CARD_DEVMODE *pdm);
