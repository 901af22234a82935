// A device for the renderer's tests: a checked CARD_PDEV with the panel line
// records, panel stores, state blocks, dither matrix and luminance tables of
// its ribbon, built without the engine.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "halftone.h"
#include "panelline.h"
#include "pdev.h"
#include "render.h"
#include "ribbon.h"
#include "store.h"

// Each test calls Make to build a device. The WORK_BUFFERs in pdev point into these vectors, so no
// vector may be resized while the device is in use; pdev, the vectors and cStores stay alive until
// TearDown.
class PanelDevice : public ::testing::Test {
 protected:
  void Make(LONG ribbon, SHORT duplex, DWORD options, DWORD page) {
    TearDown();  // a second device in one test replaces the first
    pdev.reset(new CARD_PDEV());
    // The device points at itself twice and carries its signature; ABrokenDeviceIsRefused shows
    // that calls refuse a device whose signature is zero.
    pdev->pSelf = pdev->pSelf2 = pdev.get();
    pdev->dwSignature = CARD_PDEV_SIGNATURE;
    CARD_DEVMODE &dm = pdev->dm;
    dm.dmPublic.dmSize = CARD_DM_PUBLIC_SIZE;
    dm.dmPublic.dmDriverExtra = CARD_DM_PRIVATE_SIZE;
    dm.dmPublic.dmDuplex = duplex;
    dm.dmPrivate.dwSignature = CARD_DM_SIGNATURE;
    dm.dmPrivate.dwCapsA = CARD_CAPS_A;
    dm.dmPrivate.dwCapsB = CARD_CAPS_B;
    dm.dmPrivate.dwCapsC = CARD_CAPS_C;
    dm.dmPrivate.dwCapsD = CARD_CAPS_D;
    dm.dmPrivate.iRibbonType = ribbon;
    dm.dmPrivate.dwDeviceOptions = options;
    pdev->cPagesSent = page;

    // Ten records for PanelLinesInit to split into slots; the coder tests get two slots from four
    // records.
    lines.assign(10 * PANEL_LINE_RECORD_SIZE, 0);
    pdev->wbPanelLines = WORK_BUFFER{10, PANEL_LINE_RECORD_SIZE, lines.data()};
    ASSERT_TRUE(PanelLinesInit(&pdev->PanelLines, lines.data(), 10, PANEL_LINE_RECORD_SIZE));

    // One store per panel on both sides: six for a split two-sided YMCKI ribbon, ten for an
    // unsplit one, as the device tests assert.
    cStores = static_cast<DWORD>(RibbonCountPanels(&dm, PANEL_ALL, RIBBON_SIDE_BOTH));
    stores.assign(cStores * STORE_DESCRIPTOR_SPACE, 0);
    for (DWORD i = 0; i < cStores; i++) {
      DWORD needed = 0;
      ASSERT_TRUE(StoreInit(Store(i), STORE_DESCRIPTOR_SPACE, &needed, nullptr, i));
    }
    pdev->wbPanelStores = WORK_BUFFER{cStores, STORE_DESCRIPTOR_SPACE, stores.data()};

    states.assign(6 * PANEL_STATE_SIZE, 0);
    pdev->wbPanelState = WORK_BUFFER{6, PANEL_STATE_SIZE, states.data()};
    dither.assign(&DITHER_MATRIX[0][0], &DITHER_MATRIX[0][0] + DITHER_MATRIX_SIZE);
    pdev->wbDither = WORK_BUFFER{1, DITHER_MATRIX_SIZE, dither.data()};
    // LUMINANCE_TABLES_SIZE is a byte count, so half as many WORDs fill it.
    lum.assign(LUMINANCE_TABLES_SIZE / 2, 0);
    HtLuminanceBuild(lum.data());
    pdev->wbLuminance = WORK_BUFFER{1, LUMINANCE_TABLES_SIZE, lum.data()};
    // The gather buffer holds one DWORD per dot, which is PANEL_LINE_DOTS * 4 bytes.
    gather.assign(PANEL_LINE_DOTS, 0);
    pdev->wbLine = WORK_BUFFER{1, PANEL_LINE_DOTS * 4, gather.data()};
    diffusion.assign(2 * DIFFUSION_ROW_SIZE, 0);
    pdev->wbDiffusion = WORK_BUFFER{2, DIFFUSION_ROW_SIZE, diffusion.data()};
  }
  void TearDown() override {
    // The render runs a threaded page made go with the device.
    if (pdev) RenderSideFree(pdev.get());
    // Zeroing cStores lets both the explicit TearDown calls and the one the framework makes run
    // without destroying a store twice.
    for (DWORD i = 0; i < cStores; i++) StoreDestroy(Store(i));
    cStores = 0;
  }
  // The image dots of the new line of a position.
  const BYTE *Dots(DWORD position, LONG shift = 0) {
    return pdev->PanelLines.aSlot[position].pbLine + PANEL_LINE_DOT_OFFSET + shift;
  }
  STORE_DESCRIPTOR *Store(DWORD i) {
    return reinterpret_cast<STORE_DESCRIPTOR *>(stores.data() + i * STORE_DESCRIPTOR_SPACE);
  }
  BYTE *StateBlock(DWORD i) { return states.data() + i * PANEL_STATE_SIZE; }
  // Appends one zeroed 14-byte record, so the store's length becomes 14 and the store is no longer
  // empty.
  void Fill(DWORD i) {
    DWORD written = 0;
    BYTE b[14] = {};
    ASSERT_TRUE(StoreAppend(Store(i), b, sizeof(b), &written));
  }

  std::unique_ptr<CARD_PDEV> pdev;
  std::vector<BYTE> lines, stores, states, dither, diffusion;
  std::vector<WORD> lum;
  std::vector<DWORD> gather;
  DWORD cStores = 0;
};

