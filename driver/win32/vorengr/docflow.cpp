// Document and page flow: one page is one side of a card. A one-sided card
// leaves at its page's DrvSendPage; the front of a two-sided card waits in
// the panel stores for its back, or for a blank back at DrvEndDoc.
#include <windows.h>
#include <winddi.h>

#include <cstdlib>

#include "ddientry.h"
#include "inhibit.h"
#include "jobstream.h"
#include "magnetic.h"
#include "panelline.h"
#include "pdev.h"
#include "render.h"
#include "store.h"

namespace {

constexpr size_t kDocNameMax = 32767;
constexpr ULONG kWhite = 0x00FFFFFFu;
constexpr DWORD kSplitRibbon = 0x4u;  // dwDeviceOptions: the back is printed from the second ribbon

BOOL OutOfOrder() {
  SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

// The page is the back of a two-sided card.
bool BackPage(const CARD_PDEV *pdev) { return PdevIsTwoSided(&pdev->dm) && (pdev->cPagesSent & 1); }

LPWSTR CopyName(LPCWSTR pwsz, bool *pfTooLong) {
  size_t n = 0;
  while (n < kDocNameMax && pwsz[n]) ++n;
  *pfTooLong = n == kDocNameMax;
  if (*pfTooLong) return nullptr;
  LPWSTR p = static_cast<LPWSTR>(calloc(n + 1, sizeof(WCHAR)));
  if (p) memcpy(p, pwsz, n * sizeof(WCHAR));
  return p;
}

// What the card carries besides its panels — magnetic track texts, data
// text, passthrough data and the passthrough input flags — belongs to the
// card: it is emptied at a front page and kept for the back.
BOOL ResetCardData(CARD_PDEV *pdev) {
  if (!MagTracksReset(pdev)) return FALSE;
  if (BackPage(pdev)) return TRUE;
  WorkBufClear(&pdev->wbDataText);
  if (pdev->wbOutStore.cElements) {
    STORE_DESCRIPTOR *pStore = static_cast<STORE_DESCRIPTOR *>(WorkBufElement(&pdev->wbOutStore, 0));
    if (!pStore || !StoreClear(pStore)) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
  }
  pdev->dwState &= ~(PDEV_STATE_PT_INPUT1 | PDEV_STATE_PT_INPUT2);
  return TRUE;
}

}  // namespace

extern "C" {

BOOL APIENTRY DrvStartDoc(SURFOBJ *pso, LPWSTR pwszDocName, DWORD) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  if (pdev->dwState & PDEV_STATE_DOC_OPEN) return OutOfOrder();

  LPWSTR pwszName = nullptr;
  if (pwszDocName) {
    bool fTooLong = false;
    pwszName = CopyName(pwszDocName, &fTooLong);
    if (!pwszName) {
      SetLastError(fTooLong ? ERROR_INVALID_PARAMETER : ERROR_OUTOFMEMORY);
      return FALSE;
    }
  }
  free(pdev->pwszDocName);
  pdev->pwszDocName = pwszName;

  // A device that replaced another one mid-document keeps the count it brought.
  if (!(pdev->dwState & PDEV_STATE_CARRIED)) pdev->cPagesSent = 0;
  if (!JobBeginPackets(pdev) || !JobFlushPacket(pdev, TRUE)) return FALSE;
  pdev->dwState = (pdev->dwState & ~PDEV_STATE_CARRIED) | PDEV_STATE_DOC_OPEN;
  return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ *pso) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  if (pdev->dwState & PDEV_STATE_PAGE_OPEN) return OutOfOrder();

  if (!EngEraseSurface(pso, nullptr, kWhite)) return FALSE;
  if (!PanelStoresStartPage(pdev)) return FALSE;
  WorkBufClear(&pdev->wbDiffusion);
  WorkBufClear(&pdev->wbPanelState);
  if (!ResetCardData(pdev)) return FALSE;

  // An escape left open on the last page must not swallow this page's text.
  pdev->dwEscActive = 0;
  pdev->wEscLetter = 0;
  pdev->dwLineCounter = 0;
  pdev->cRenderPanels = 0;
  memset(pdev->adwPanelLines, 0, sizeof pdev->adwPanelLines);
  memset(pdev->adwPanelFlags, 0, sizeof pdev->adwPanelFlags);

  // A page without its template or mask is still printed.
  if (!((pdev->dm.dmPrivate.dwDeviceOptions & kSplitRibbon) && (pdev->cPagesSent & 1))) {
    TemplateBuild(pdev);
    InhibitBuild(pdev);
  }
  pdev->dwState |= PDEV_STATE_PAGE_OPEN;
  return TRUE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ *pso) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  if (!(pdev->dwState & PDEV_STATE_PAGE_OPEN)) return OutOfOrder();
  // A card whose stripe would be wrong fails before any byte of it goes out.
  if (!MagTracksCheck(pdev)) return FALSE;

  const BOOL fRendered = (pdev->dwState & PDEV_STATE_BLANK_BACK) || RenderSendPage(pso);
  const DWORD dwRenderError = GetLastError();
  // The card's records go out only when both its sides are in the stores;
  // a front still rendering apart is waited for whatever became of its back.
  const BOOL fFront = !BackPage(pdev) || RenderJoinSide(pdev);
  if (!fRendered) {
    SetLastError(dwRenderError);
    return FALSE;
  }
  if (!fFront) return FALSE;
  TemplateRelease(pdev);
  InhibitRelease(pdev);
  if (!JobWriteCard(pso)) return FALSE;
  pdev->cPagesSent++;
  pdev->dwState &= ~PDEV_STATE_PAGE_OPEN;
  return TRUE;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ *pso, FLONG) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  if (!(pdev->dwState & PDEV_STATE_DOC_OPEN)) return OutOfOrder();

  // A front still waiting for its back leaves with a blank one, unless the
  // card goes on in the device that replaces this one. A card that cannot
  // be written is reported: the application must not believe it printed.
  BOOL ok = TRUE;
  DWORD err = ERROR_SUCCESS;
  if (BackPage(pdev) && !(pdev->dwState & PDEV_STATE_CARRIED)) {
    ok = (pdev->dwState & PDEV_STATE_PAGE_OPEN) || DrvStartPage(pso);
    if (ok) {
      pdev->dwState |= PDEV_STATE_BLANK_BACK;
      ok = DrvSendPage(pso);
      pdev->dwState &= ~PDEV_STATE_BLANK_BACK;
    }
    if (!ok) err = GetLastError();
  }

  free(pdev->pwszDocName);
  pdev->pwszDocName = nullptr;
  pdev->dwState &= ~(PDEV_STATE_DOC_OPEN | PDEV_STATE_PAGE_OPEN);
  if (!ok) SetLastError(err);
  return ok;
}

// The card surface always holds the whole page: there are no bands.
BOOL APIENTRY DrvStartBanding(SURFOBJ *pso, POINTL *) { return PdevFromSurface(pso) ? TRUE : FALSE; }

}  // extern "C"
