// Conformance of the GDI engine stand-in: bitmaps, surfaces, palettes, modules.
#include <windows.h>
#include <winddi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

namespace {

// Going through pvScan0 and lDelta makes this work for bottom-up surfaces, where lDelta is
// negative. y is widened to ptrdiff_t so the row offset is computed at pointer width, and memcpy
// avoids a DWORD access through a byte pointer.
DWORD Pixel32(const SURFOBJ *pso, LONG x, LONG y) {
  DWORD v;
  memcpy(&v, static_cast<const BYTE *>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta + x * 4, 4);
  return v;
}

// The format, size and flags passed to EngCreateBitmap, with the row stride in bytes and the
// orientation the surface must report.
struct BitmapCase {
  ULONG format;
  LONG cx, cy;
  FLONG fl;
  LONG stride;
  bool topDown;
};

// Parameters print as their case, not as bytes.
void PrintTo(const BitmapCase &c, std::ostream *os) { *os << "format " << c.format << ", " << c.cx << "x" << c.cy; }

class EngBitmapLayout : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(EngBitmapLayout, RowsFollowTheDocumentedOrder) {
  const BitmapCase &c = GetParam();
  // A width of 0 lets the engine choose the stride, and a null pvBits has the engine allocate the
  // memory.
  HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{c.cx, c.cy}, 0, c.format, c.fl, nullptr));
  ASSERT_NE(h, nullptr);
  SURFOBJ *pso = EngLockSurface(h);
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(pso->hsurf, h);
  EXPECT_EQ(pso->iType, STYPE_BITMAP);
  EXPECT_EQ(pso->iBitmapFormat, c.format);
  EXPECT_EQ(pso->sizlBitmap.cx, c.cx);
  EXPECT_EQ(pso->sizlBitmap.cy, c.cy);
  // cjBits is exactly stride times rows, with no extra bytes.
  EXPECT_EQ(pso->cjBits, static_cast<ULONG>(c.stride * c.cy));
  const BYTE *bits = static_cast<const BYTE *>(pso->pvBits);
  if (c.topDown) {
    EXPECT_EQ(pso->pvScan0, pso->pvBits);
    EXPECT_EQ(pso->lDelta, c.stride);
  } else {
    // Without BMF_TOPDOWN the top row is the last one in memory; for the 3x2 case, pvScan0 is
    // pvBits + 12 and lDelta is -12.
    EXPECT_EQ(pso->pvScan0, bits + (c.cy - 1) * c.stride);
    EXPECT_EQ(pso->lDelta, -c.stride);
  }
  // Every byte reads zero, including the cases that pass BMF_NOZEROINIT | BMF_USERMEM.
  for (ULONG i = 0; i < pso->cjBits; ++i) ASSERT_EQ(bits[i], 0) << i;
  EngUnlockSurface(pso);
  EXPECT_TRUE(EngDeleteSurface(h));
}

// Strides are rounded up to whole DWORDs: 10 one-bit pixels need 2 bytes but get 4, and 33 need 5
// bytes but get 8.
INSTANTIATE_TEST_SUITE_P(Formats, EngBitmapLayout,
                         ::testing::Values(BitmapCase{BMF_32BPP, 3, 2, BMF_NOZEROINIT | BMF_USERMEM, 12, false},
                                           BitmapCase{BMF_32BPP, 5, 4, BMF_TOPDOWN, 20, true},
                                           BitmapCase{BMF_1BPP, 10, 3, BMF_NOZEROINIT | BMF_USERMEM, 4, false},
                                           BitmapCase{BMF_1BPP, 33, 2, BMF_TOPDOWN, 8, true}));

TEST(EngCreateBitmap, RefusesWhatItCannotMake) {
  // The refused cases are zero width, negative height, an 8-bpp format, a stride of 19 (less than
  // the 20 bytes five 32-bpp pixels need), and 65536 squared pixels, whose 2^34 bytes cannot fit
  // in a ULONG cjBits.
  struct {
    SIZEL size;
    LONG width;
    ULONG format;
  } const cases[] = {
      {{0, 5}, 0, BMF_32BPP}, {{5, -1}, 0, BMF_32BPP}, {{5, 5}, 0, BMF_8BPP},
      {{5, 5}, 19, BMF_32BPP}, {{0x10000, 0x10000}, 0, BMF_32BPP},
  };
  for (const auto &c : cases) {
    // The error is cleared first, so the check proves that the failing call itself set
    // ERROR_INVALID_PARAMETER.
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(c.size, c.width, c.format, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(EngSurface, StaleAndForgedHandlesAreRefused) {
  HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_32BPP, 0, nullptr));
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(EngDeleteSurface(h));
  SetLastError(0);
  EXPECT_EQ(EngLockSurface(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(EngDeleteSurface(h));
  // A handle value the engine never issued is refused as well.
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(0x1234)));
  // A SURFOBJ that EngLockSurface did not return, even one carrying a real handle value, is
  // refused.
  SURFOBJ forged{};
  forged.hsurf = h;
  EXPECT_FALSE(EngEraseSurface(&forged, nullptr, 0));
}

TEST(EngSurface, AssociationStampsTheDeviceIntoTheSurface) {
  HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_32BPP, 0, nullptr));
  HDEV hdev = PlatformEngCreateDevice();
  ASSERT_NE(hdev, nullptr);
  int pdevStandIn = 0;
  // The address of pdevStandIn gives a distinct non-null DHPDEV to compare against.
  DHPDEV dhpdev = reinterpret_cast<DHPDEV>(&pdevStandIn);
  ASSERT_TRUE(PlatformEngSetDevicePdev(hdev, dhpdev));

  SetLastError(0);
  // An HDEV the engine never created fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(EngAssociateSurface(h, reinterpret_cast<HDEV>(0x77), HOOK_BITBLT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Association copies the device's pdev and handle into the SURFOBJ and stores the hook flags
  // exactly as given, which PlatformEngSurfaceInfo reads back below.
  ASSERT_TRUE(EngAssociateSurface(h, hdev, 0x1A5EB));
  SURFOBJ *pso = EngLockSurface(h);
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(pso->dhpdev, dhpdev);
  EXPECT_EQ(pso->hdev, hdev);
  FLONG hooks = 0;
  HDEV got = nullptr;
  ASSERT_TRUE(PlatformEngSurfaceInfo(h, &hooks, &got));
  EXPECT_EQ(hooks, 0x1A5EBu);
  EXPECT_EQ(got, hdev);
  EngUnlockSurface(pso);
  EXPECT_TRUE(EngDeleteSurface(h));
  EXPECT_TRUE(PlatformEngDeleteDevice(hdev));
  // Once the device is deleted, its handle is stale and a second delete fails.
  EXPECT_FALSE(PlatformEngDeleteDevice(hdev));
}

TEST(EngEraseSurface, WritesTopByteZeroInsideTheClippedRectangle) {
  HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{6, 4}, 0, BMF_32BPP, 0, nullptr));
  SURFOBJ *pso = EngLockSurface(h);
  ASSERT_NE(pso, nullptr);
  // A null rectangle means the whole surface, and only the low 24 bits of the colour are stored,
  // so 0xFFFFFFFF is written as 0x00FFFFFF.
  ASSERT_TRUE(EngEraseSurface(pso, nullptr, 0xFFFFFFFF));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 6; ++x) ASSERT_EQ(Pixel32(pso, x, y), 0x00FFFFFFu);
  // Clipped to 6x4 with right and bottom exclusive, {-3, 2, 2, 99} becomes columns 0..1 and rows
  // 2..3.
  RECTL rc{-3, 2, 2, 99};
  ASSERT_TRUE(EngEraseSurface(pso, &rc, 0xAA123456));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 6; ++x)
      EXPECT_EQ(Pixel32(pso, x, y), (x < 2 && y >= 2) ? 0x00123456u : 0x00FFFFFFu) << x << "," << y;
  EngUnlockSurface(pso);
  EngDeleteSurface(h);

  // Each 10-bit row takes 4 bytes; a colour of 1 sets bits.
  h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{10, 2}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
  pso = EngLockSurface(h);
  RECTL bits{1, 1, 9, 2};
  ASSERT_TRUE(EngEraseSurface(pso, &bits, 1));
  const BYTE *row1 = static_cast<const BYTE *>(pso->pvScan0) + pso->lDelta;
  // Bits 1..8 of row 1: byte 0 holds bits 0..7 MSB first, so bits 1..7 give 0x7F, and bit 8 is the
  // top bit of byte 1, giving 0x80; row 0 stays zero.
  EXPECT_EQ(row1[0], 0x7F);
  EXPECT_EQ(row1[1], 0x80);
  EXPECT_EQ(static_cast<const BYTE *>(pso->pvScan0)[0], 0);
  EngUnlockSurface(pso);
  EngDeleteSurface(h);
}

// A large bitmap made right after another of its size was deleted (whose memory the
// engine may hand on) starts zeroed like any other.
TEST(EngCreateBitmap, ABitmapMadeAfterAnotherIsDeletedStartsZeroed) {
  // BMF_NOZEROINIT is included; even with it, the bits must start zeroed.
  for (FLONG fl : {FLONG(0), FLONG(BMF_TOPDOWN), FLONG(BMF_NOZEROINIT)}) {
    const SIZEL size{700, 300};
    // Three rounds at the same size, about 840,000 bytes each, so a later round can receive memory
    // freed by an earlier one.
    for (int round = 0; round < 3; ++round) {
      HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, BMF_32BPP, fl, nullptr));
      SURFOBJ *pso = EngLockSurface(h);
      ASSERT_NE(pso, nullptr);
      const BYTE *bits = static_cast<const BYTE *>(pso->pvBits);
      EXPECT_TRUE(std::all_of(bits, bits + pso->cjBits, [](BYTE b) { return b == 0; })) << fl << " " << round;
      // Each round leaves its pixels non-zero before deletion, so reused memory that is not
      // cleared would show up in the next round.
      ASSERT_TRUE(EngEraseSurface(pso, nullptr, 0x00FFFFFF));
      EngUnlockSurface(pso);
      EXPECT_TRUE(EngDeleteSurface(h));
    }
  }
}

TEST(EngPalette, CreateAndDelete) {
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  ASSERT_NE(rgb, nullptr);
  ULONG colors[2] = {0, 0xFFFFFF};
  // Two indexed entries are enough for an indexed palette.
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  // Refused: an indexed palette with no colours, a bitfields palette whose green mask is zero, and
  // a mode value that the engine does not accept.
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0, 0xFF0000), nullptr);
  EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(EngDeletePalette(rgb));
  EXPECT_FALSE(EngDeletePalette(rgb));
  EXPECT_TRUE(EngDeletePalette(indexed));
}

TEST(EngModule, FindsTheModulesOwnResources) {
  // The module counts are sampled before and after, to show that EngFreeModule removes the module
  // the load added.
  PLATFORM_ENG_COUNTS before{};
  PlatformEngCounts(&before);
  WCHAR name[] = u"CardTestMod.so";
  HANDLE h = EngLoadModule(name);
  ASSERT_NE(h, nullptr);
  // size is preset to 99 so that the test sees each call overwrite it: with 4 on a hit and 0 on a
  // miss.
  ULONG size = 99;
  const BYTE *p = static_cast<const BYTE *>(EngFindResource(h, 700, 257, &size));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(p[0], 0x01);
  EXPECT_EQ(p[3], 0x04);
  // An id that is absent under the same type 257 returns null.
  EXPECT_EQ(EngFindResource(h, 701, 257, &size), nullptr);
  EXPECT_EQ(size, 0u);
  SetLastError(0);
  // A value never returned by EngLoadModule fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(EngFindResource(reinterpret_cast<HANDLE>(0x42), 700, 257, &size), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EngFreeModule(h);
  // After EngFreeModule, the handle no longer finds resources.
  EXPECT_EQ(EngFindResource(h, 700, 257, &size), nullptr);
  PLATFORM_ENG_COUNTS after{};
  PlatformEngCounts(&after);
  EXPECT_EQ(after.cModules, before.cModules);

  WCHAR missing[] = u"NoSuchModule.so";
  EXPECT_EQ(EngLoadModule(missing), nullptr);
}

}  // namespace
