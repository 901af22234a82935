/*
 * Builds a bare card device by hand, with only the signature, self pointers, capabilities and
 * track words set. The tests check how track buffers are sized, kept across pages and refused for
 * a device without the signature. The last test loads the color resources through the graphics
 * engine from the module that holds this code, then checks their sizes and which ribbon codes
 * build color tables.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <platform/module.h>

#include <cstring>
#include <memory>
#include <vector>

#include "color.h"
#include "magnetic.h"

namespace {

// A device as far as the track buffers and the output store need it.
struct Device {
  std::unique_ptr<CARD_PDEV> pdev{new CARD_PDEV()};
  Device() {
    // Both self pointers and the signature are set so the magnetic calls accept the device; the
    // forged-device test zeroes the signature to see them refuse it.
    pdev->pSelf = pdev.get();
    pdev->pSelf2 = pdev.get();
    pdev->dwSignature = CARD_PDEV_SIGNATURE;
    pdev->cyCard = 1035;
    CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
    p.dwCapsA = 0x60008D00u;
    p.dwCapsB = 0x1;  // two-sided printing available
    p.dwMagTrack[0] = 0x02420204u;
    p.dwMagTrack[1] = 0x04410201u;
    p.dwMagTrack[2] = 0x04410204u;
    pdev->dm.dmPublic.dmDuplex = DMDUP_VERTICAL;
  }
  ~Device() {
    // The store is destroyed only when one was added, and before its work buffer is freed.
    if (pdev->wbOutStore.pv) StoreDestroy(static_cast<STORE_DESCRIPTOR *>(pdev->wbOutStore.pv));
    WorkBufFree(&pdev->wbOutStore);
    MagTracksFree(pdev.get());
  }
  bool AddStore() {
    return WorkBufAlloc(pdev.get(), &pdev->wbOutStore, 1, STORE_DESCRIPTOR_SPACE) &&
           StoreInit(static_cast<STORE_DESCRIPTOR *>(pdev->wbOutStore.pv), STORE_DESCRIPTOR_SPACE, nullptr, nullptr, 0);
  }
  BYTE *Track(int i) { return static_cast<BYTE *>(pdev->wbMagTracks.pv) + pdev->wbMagTracks.cbElement * i; }
};

TEST(MagneticDevice, BuffersFollowTheDataSize) {
  Device d;
  ASSERT_TRUE(MagTracksAlloc(d.pdev.get()));
  // Five buffers of 254 bytes at the default data size; data size 2 gives 508 below.
  EXPECT_EQ(d.pdev->wbMagTracks.cElements, 5u);
  EXPECT_EQ(d.pdev->wbMagTracks.cbElement, 254u);
  ASSERT_TRUE(MagTracksFree(d.pdev.get()));
  d.pdev->dm.dmPrivate.iMagDataSize = 2;
  ASSERT_TRUE(MagTracksAlloc(d.pdev.get()));
  EXPECT_EQ(d.pdev->wbMagTracks.cbElement, 508u);
  // Carried over from a device of the other size.
  d.pdev->dwState |= PDEV_STATE_CARRIED;
  d.pdev->dm.dmPrivate.iMagDataSize = 0;
  EXPECT_FALSE(MagTracksAlloc(d.pdev.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  Device none;
  none.pdev->dm.dmPrivate.dwCapsA = 0;
  // Without the magnetic capability bits, the allocation succeeds with no buffer, and the encoder
  // then yields no store.
  EXPECT_TRUE(MagTracksAlloc(none.pdev.get()));
  EXPECT_EQ(none.pdev->wbMagTracks.pv, nullptr);
  EXPECT_EQ(MagEncodeTracks(none.pdev.get()), nullptr);
}

TEST(MagneticDevice, BackPageKeepsTheFrontsTexts) {
  Device d;
  ASSERT_TRUE(MagTracksAlloc(d.pdev.get()));
  ASSERT_TRUE(d.AddStore());
  const BYTE text[] = ";12?";
  ASSERT_TRUE(MagTrackSetText(&d.pdev->wbMagTracks, 2, text, 4));
  d.pdev->cPagesSent = 1;  // the back page of a two-sided card
  ASSERT_TRUE(MagTracksReset(d.pdev.get()));
  EXPECT_EQ(d.Track(1)[0], ';');
  BYTE payload[4 + MAG_RECORD_MAX_DATA];
  // Ten bytes are the four-byte record head plus the six coded bytes of the track-two text; byte 2
  // is its density, 75.
  EXPECT_EQ(JobMagTrackRecord(d.pdev.get(), 2, payload), 10);
  EXPECT_EQ(payload[2], 75);
  // Past the back page, the reset clears the texts, so the record is empty.
  d.pdev->cPagesSent = 2;
  ASSERT_TRUE(MagTracksReset(d.pdev.get()));
  EXPECT_EQ(d.Track(1)[0], 0);
  EXPECT_EQ(JobMagTrackRecord(d.pdev.get(), 2, payload), 0);
}

TEST(MagneticDevice, RefusesAForgedDevice) {
  Device d;
  d.pdev->dwSignature = 0;
  EXPECT_FALSE(MagTracksAlloc(d.pdev.get()));
  EXPECT_EQ(MagEncodeTracks(d.pdev.get()), nullptr);
  BYTE payload[4 + MAG_RECORD_MAX_DATA];
  EXPECT_EQ(JobMagTrackRecord(d.pdev.get(), 1, payload), -1);
  // Restored so the destructor's frees see a signed device.
  d.pdev->dwSignature = CARD_PDEV_SIGNATURE;
}

// The graphics library's own resources through the engine.
TEST(ColorEngineResources, TablesBuildFromTheDriversOwnFile) {
  WCHAR path[512];
  // The module is found from the address of a function in it, so the path names the file this code
  // runs from.
  HMODULE self = PlatformModuleOf(reinterpret_cast<const void *>(&StoreInit));
  ASSERT_GT(GetModuleFileNameW(self, path, 512), 0u);
  HANDLE h = EngLoadModule(path);
  ASSERT_NE(h, nullptr);
  CARD_DEVMODE dm{};
  DRV_CONTEXT ctx;
  DrvCtxInit(&ctx, &dm, 0, DrvCtxEngineResource, h);
  const void *pv;
  DWORD cb;
  ASSERT_TRUE(DrvCtxLoadResource(&ctx, DRV_RES_COLOR_RECORDS, &pv, &cb));
  EXPECT_EQ(cb, 260u);
  ASSERT_TRUE(DrvCtxLoadResource(&ctx, DRV_RES_TONE_CURVE, &pv, &cb));
  EXPECT_EQ(cb, 512u);
  EXPECT_EQ(static_cast<const BYTE *>(pv)[2 * 192], 109);
  // Ribbon codes 0 through 6 each load tables; -1 is refused with ERROR_INVALID_DATA.
  for (LONG code = 0; code <= 6; ++code) {
    dm.dmPrivate.iRibbonType = code;
    COLOR_TABLES t;
    EXPECT_TRUE(ClrTablesLoad(&ctx, &t)) << code;
  }
  dm.dmPrivate.iRibbonType = -1;
  COLOR_TABLES t;
  EXPECT_FALSE(ClrTablesLoad(&ctx, &t));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EngFreeModule(h);
}

}  // namespace
