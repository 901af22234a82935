// A device with a colour transform that visibly changes colours (sRGB to a
// profile of gamma 3), and the engine objects GDI hands to the hooks.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <icm.h>

#include <lcms2.h>

#include <vector>

#include "../../platform/src/engine/eng_draw_internal.h"
#include "docflow_device.h"
#include "hooks.h"

namespace hooktest {

// The bytes of an RGB profile with sRGB primaries and a plain gamma.
inline std::vector<BYTE> GammaProfile(double gamma) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number cb = 0;
  cmsSaveProfileToMem(h, nullptr, &cb);
  std::vector<BYTE> bytes(cb);
  cmsSaveProfileToMem(h, bytes.data(), &cb);
  cmsCloseProfile(h);
  return bytes;
}

inline LOGCOLORSPACEW SrgbSpace() {
  LOGCOLORSPACEW lcs{};
  lcs.lcsSignature = LCS_SIGNATURE;
  lcs.lcsVersion = 0x400;
  lcs.lcsSize = sizeof lcs;
  lcs.lcsCSType = LCS_sRGB;
  lcs.lcsIntent = LCS_GM_IMAGES;
  return lcs;
}

class HookDevice : public flowtest::FlowDevice {
 protected:
  // A device of the ribbon with the gamma-3 transform, its page open and
  // the card filled with kBackground.
  flowtest::Device &Open(LONG ribbon = RIBBON_YMCKI) {
    dm.dmPrivate.iRibbonType = ribbon;
    flowtest::Device &d = Enable();
    profile = GammaProfile(3.0);
    LOGCOLORSPACEW lcs = SrgbSpace();
    transform = DrvIcmCreateColorTransform(d.dh(), &lcs, nullptr, 0, profile.data(),
                                           static_cast<ULONG>(profile.size()), nullptr, 0, 0);
    EXPECT_NE(transform, nullptr);
    EXPECT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
    EXPECT_TRUE(DrvStartPage(d.pso));
    EXPECT_TRUE(EngEraseSurface(d.pso, nullptr, kBackground));
    return d;
  }
  void Close(flowtest::Device &d) {
    EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), transform));
  }

  // A colour through the device's transform, as the colour engine gives it.
  ULONG Translated(ULONG colour) const {
    DWORD px = colour;
    EXPECT_TRUE(TranslateBitmapBits(transform, &px, BM_xBGRQUADS, 1, 1, 0, &px, BM_xBGRQUADS, 0, nullptr, 0));
    return px;
  }

  static ULONG Pixel(const SURFOBJ *pso, LONG x, LONG y) {
    const DWORD *row = reinterpret_cast<const DWORD *>(static_cast<BYTE *>(pso->pvScan0) + y * pso->lDelta);
    return row[x];
  }

  // A 32-bpp source surface filled with one colour; the caller deletes it.
  static HSURF Source(LONG cx, LONG cy, ULONG colour) {
    HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ *pso = EngLockSurface(h);
    EngEraseSurface(pso, nullptr, colour);
    EngUnlockSurface(pso);
    return h;
  }

  static constexpr ULONG kBackground = 0x00507090u;
  static constexpr ULONG kInk = 0x00406080u;
  std::vector<BYTE> profile;
  HANDLE transform = nullptr;
};

}  // namespace hooktest
