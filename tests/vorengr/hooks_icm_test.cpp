// The device's colour transforms: which one the device keeps, which one is
// deleted, what crosses a reset, and the source profile's temporary file.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <icm.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "hooks_fixture.h"

namespace {

using hooktest::GammaProfile;
using hooktest::HookDevice;
using hooktest::SrgbSpace;

// Only the transform count is returned; the profile count is read and dropped, so tests compare it
// with a count taken before they create anything rather than with zero.
ULONG LiveTransforms() {
  ULONG profiles = 0, transforms = 0;
  PlatformIcmCounts(&profiles, &transforms);
  return transforms;
}

// Builds a transform from the sRGB colour space to dest; with no src the source profile is passed
// as null with size zero. The const_casts only fit the entry point's non-const buffer parameters.
HANDLE Create(const flowtest::Device &d, const std::vector<BYTE> &dest, const std::vector<BYTE> *src = nullptr) {
  LOGCOLORSPACEW lcs = SrgbSpace();
  return DrvIcmCreateColorTransform(d.dh(), &lcs, src ? const_cast<BYTE *>(src->data()) : nullptr,
                                    src ? static_cast<ULONG>(src->size()) : 0, const_cast<BYTE *>(dest.data()),
                                    static_cast<ULONG>(dest.size()), nullptr, 0, 0);
}

// Sends one xBGR pixel through the transform in place and returns it; a failed translation is
// reported as a test failure.
ULONG Through(HANDLE h, ULONG colour) {
  DWORD px = colour;
  EXPECT_TRUE(TranslateBitmapBits(h, &px, BM_xBGRQUADS, 1, 1, 0, &px, BM_xBGRQUADS, 0, nullptr, 0));
  return px;
}

// The device records only its newest transform, so deleting the older one leaves the record on
// second while the live count falls by one per deletion: before + 2, then before + 1, then before.
TEST_F(HookDevice, DeletingATransformDeletesTheOneNamed) {
  flowtest::Device &d = Enable();
  const std::vector<BYTE> gamma = GammaProfile(3.0);
  const ULONG before = LiveTransforms();
  HANDLE first = Create(d, gamma);
  HANDLE second = Create(d, gamma);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(d.pdev->hColorTransform, second) << "the device keeps its newest transform";
  EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), first));
  EXPECT_EQ(d.pdev->hColorTransform, second);
  EXPECT_EQ(LiveTransforms(), before + 1);
  EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), second));
  EXPECT_EQ(d.pdev->hColorTransform, nullptr);
  EXPECT_EQ(LiveTransforms(), before);
}

// After the reset the handle belongs to the new device, so it must be deleted through next; the
// old device's record is cleared.
TEST_F(HookDevice, TheTransformMovesToTheDeviceOfAReset) {
  flowtest::Device &old = Enable();
  HANDLE h = Create(old, GammaProfile(3.0));
  ASSERT_NE(h, nullptr);
  flowtest::Device &next = Enable(false);
  ASSERT_TRUE(DrvResetPDEV(old.dh(), next.dh()));
  EXPECT_EQ(next.pdev->hColorTransform, h);
  EXPECT_EQ(old.pdev->hColorTransform, nullptr) << "the old device no longer owns it";
  EXPECT_TRUE(DrvIcmDeleteColorTransform(next.dh(), h));
  EXPECT_EQ(next.pdev->hColorTransform, nullptr);
}

// For its lifetime points TMPDIR at a fresh directory, then restores the previous value, or unsets
// it if there was none, and removes the directory with its contents.
class TempDir {
 public:
  TempDir() {
    const char *t = getenv("TMPDIR");
    saved_ = t ? t : "";
    hadSaved_ = t != nullptr;
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array, not a
    // string literal.
    char tmpl[] = "/tmp/icmtestXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~TempDir() {
    if (hadSaved_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }
  const std::string &Path() const { return dir_; }
  bool Empty() const { return std::filesystem::is_empty(dir_); }

 private:
  std::string dir_, saved_;
  bool hadSaved_ = false;
};

// The source profile is written to a temporary file under TMPDIR, and Empty shows that none is
// left once both transforms exist.
TEST_F(HookDevice, ASourceProfileIsUsedAndItsFileDeleted) {
  flowtest::Device &d = Enable();
  const std::vector<BYTE> gamma = GammaProfile(3.0);
  TempDir tmp;
  HANDLE plain = Create(d, gamma);
  HANDLE withSource = Create(d, gamma, &gamma);  // same profile both ends: no change
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(withSource, nullptr);
  EXPECT_TRUE(tmp.Empty()) << "the temporary profile is always deleted";
  const ULONG ink = 0x00406080u;
  EXPECT_NE(Through(plain, ink), ink);
  const ULONG same = Through(withSource, ink);
  // Channels at shifts 0, 8 and 16 are compared, so the unused top byte is ignored; a difference
  // of 1 allows for rounding in an identity transform.
  for (int sh = 0; sh < 24; sh += 8) EXPECT_NEAR(static_cast<int>((same >> sh) & 0xFF), (ink >> sh) & 0xFF, 1);
  EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), plain));
  EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), withSource));
}

// TMPDIR names a directory that does not exist, so the source profile cannot be written; the
// transform is still made. The TempDir destructor puts back the TMPDIR this test overwrote.
TEST_F(HookDevice, ASourceProfileThatCannotBeWrittenLeavesTheColourSpaceAsReceived) {
  flowtest::Device &d = Enable();
  const std::vector<BYTE> gamma = GammaProfile(3.0);
  std::string missing;
  {
    TempDir tmp;
    missing = tmp.Path() + "/gone";
    setenv("TMPDIR", missing.c_str(), 1);
    HANDLE h = Create(d, gamma, &gamma);
    ASSERT_NE(h, nullptr);
    // The source is the sRGB space the colour space names, so colours change.
    EXPECT_NE(Through(h, 0x00406080u), 0x00406080u);
    EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), h));
  }
}

TEST_F(HookDevice, CheckBitmapBitsCoversTheWholeSurface) {
  flowtest::Device &d = Enable();
  HANDLE h = Create(d, GammaProfile(3.0));
  ASSERT_NE(h, nullptr);
  // One result byte per pixel, preset to 0xEE, so a byte the call never writes stays 0xEE; a zero
  // in the last byte shows the final pixel was reached.
  std::vector<BYTE> results(static_cast<size_t>(d.pso->sizlBitmap.cx) * d.pso->sizlBitmap.cy, 0xEE);
  EXPECT_TRUE(DrvIcmCheckBitmapBits(d.dh(), h, d.pso, results.data()));
  EXPECT_EQ(results.back(), 0) << "every pixel gets its result";
  // A copy of the surface with no bits, checked with no result buffer, is still accepted.
  SURFOBJ noBits = *d.pso;
  noBits.pvBits = nullptr;
  EXPECT_TRUE(DrvIcmCheckBitmapBits(d.dh(), h, &noBits, nullptr));
  EXPECT_TRUE(DrvIcmDeleteColorTransform(d.dh(), h));
}

// A byte copy of the device at another address is refused by each ICM entry point, which fails and
// sets ERROR_INVALID_DATA.
TEST_F(HookDevice, IcmEntryPointsRefuseADamagedDevice) {
  flowtest::Device &d = Enable();
  CARD_PDEV copy = *d.pdev;
  DHPDEV forged = reinterpret_cast<DHPDEV>(&copy);
  LOGCOLORSPACEW lcs = SrgbSpace();
  const std::vector<BYTE> gamma = GammaProfile(3.0);
  SetLastError(0);
  EXPECT_EQ(DrvIcmCreateColorTransform(forged, &lcs, nullptr, 0, const_cast<BYTE *>(gamma.data()),
                                       static_cast<ULONG>(gamma.size()), nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(DrvIcmDeleteColorTransform(forged, reinterpret_cast<HANDLE>(1)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(DrvIcmCheckBitmapBits(forged, nullptr, d.pso, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
