// LoadImageW of BMP files, GetObjectW of DIB sections, file attributes.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gdi_bmp_writer.h"

namespace {

using bmptest::Picture;

// With cx and cy of 0, the tests expect the file's own size back, such as 13 by 5.
constexpr UINT kLoad = LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE;

HBITMAP Load(const std::u16string &path) {
  // Returns nullptr on failure; the tests then read GetLastError for the reason.
  return static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kLoad));
}

// Every pixel of a bitmap as GetPixel sees it (COLORREF: red in the low byte).
std::vector<COLORREF> Pixels(HBITMAP hbm, LONG cx, LONG cy) {
  // The bitmap is only borrowed: it is selected out again before the DC is deleted, and the caller
  // still owns and deletes it. Output is row-major, index y * cx + x.
  HDC hdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, hbm);
  std::vector<COLORREF> out;
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) out.push_back(GetPixel(hdc, x, y));
  SelectObject(hdc, old);
  DeleteDC(hdc);
  return out;
}

// COLORREF keeps red in the low byte, so 0xFF0000 (red) becomes RGB(255, 0, 0) == 0x0000FF.
COLORREF Ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

TEST(GdiBmpLoad, EveryDepthAndRowOrderGivesTheSamePicture) {
  bmptest::TempDir dir;
  // A width of 13 needs row padding at 4, 8 and 24 bpp (7, 13 and 39 bytes round up to 8, 16 and
  // 40) but none at 32 bpp (52 bytes).
  Picture p(13, 5);
  p.Fill(0, 0, 4, 2, 0x000000);
  p.Fill(9, 3, 13, 5, 0xFF0000);
  p.At(6, 4) = 0x0000FF;
  // Holds every colour the picture uses (white fill, black, red, blue), as Encode needs for the
  // paletted depths.
  const std::vector<uint32_t> palette = {0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF};
  struct Case {
    int bpp;
    bool topDown;
  } const cases[] = {{4, false}, {8, false}, {24, false}, {32, false}, {24, true}, {8, true}};
  for (const Case &c : cases) {
    auto path = dir.Write("p.bmp", bmptest::Encode(p, c.bpp, c.topDown, palette));
    HBITMAP hbm = Load(path);
    ASSERT_NE(hbm, nullptr) << c.bpp;
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(hbm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 13);
    EXPECT_EQ(ds.dsBm.bmHeight, 5);
    // A 24-bpp file stays 24 bpp as a DIB section; the others become 32 bpp.
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bpp == 24 ? 24 : 32);
    EXPECT_NE(ds.dsBm.bmBits, nullptr);
    // The sign keeps the file's row order: negative for top-down. The pixel loop below checks that
    // both orders read back alike.
    EXPECT_EQ(ds.dsBmih.biHeight, c.topDown ? -5 : 5);
    auto got = Pixels(hbm, 13, 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 13; ++x)
        ASSERT_EQ(got[static_cast<size_t>(y) * 13 + x], Ref(p.At(x, y))) << c.bpp << " at " << x << "," << y;
    EXPECT_TRUE(DeleteObject(hbm));
  }
}

TEST(GdiBmpLoad, OneBitImageUsesItsPalette) {
  bmptest::TempDir dir;
  Picture p(9, 2, 0xFFFFFF);
  p.At(0, 0) = 0x000000;
  p.At(8, 1) = 0x000000;
  // Colour 0 white, colour 1 black: the reverse of the mask's own table.
  HBITMAP hbm = Load(dir.Write("m.bmp", bmptest::Encode(p, 1, false, {0xFFFFFF, 0x000000})));
  ASSERT_NE(hbm, nullptr);
  auto got = Pixels(hbm, 9, 2);
  // got[1] is (1, 0) and got[17] is 1 * 9 + 8, which is (8, 1).
  EXPECT_EQ(got[0], RGB(0, 0, 0));
  EXPECT_EQ(got[1], RGB(255, 255, 255));
  EXPECT_EQ(got[17], RGB(0, 0, 0));
  DeleteObject(hbm);
}

TEST(GdiBmpLoad, MalformedFilesAreRefused) {
  bmptest::TempDir dir;
  // A 4x4 24-bpp file: 12-byte rows, pixels at offset 54, 102 bytes in all. The offsets below are
  // fields of its headers: 10 pixel offset, 14 header size, 18 width, 22 height, 26 planes, 28
  // depth, 30 compression.
  const std::vector<uint8_t> good = bmptest::Encode(Picture(4, 4), 24);
  struct Case {
    const char *what;
    size_t off;
    uint32_t value;
    int bytes;  // 0: cut the file at off
  } const cases[] = {
      {"truncated pixels", 60, 0, 0},
      {"truncated header", 30, 0, 0},
      {"pixels past the end", 10, 0x10000, 4},
      {"zero width", 18, 0, 4},
      {"negative width", 18, 0xFFFFFFFF, 4},
      {"zero height", 22, 0, 4},
      {"huge height", 22, 0x7FFFFFFF, 4},
      {"two planes", 26, 2, 2},
      {"16 bits", 28, 16, 2},
      {"run-length coded", 30, 1, 4},
      {"unknown header size", 14, 64, 4},
      {"not a bitmap", 0, 'X', 1},
  };
  for (const Case &c : cases) {
    // Every case starts from a fresh copy, so exactly one field is bad at a time.
    std::vector<uint8_t> b = good;
    if (c.bytes == 0) b.resize(c.off);
    else if (c.bytes == 1) b[c.off] = static_cast<uint8_t>(c.value);
    else if (c.bytes == 2) bmptest::Put16(b, c.off, c.value);
    else bmptest::Put32(b, c.off, c.value);
    SetLastError(0);
    EXPECT_EQ(Load(dir.Write("bad.bmp", b)), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << c.what;
  }
  // A palette larger than the depth allows, and one that runs past the pixels.
  std::vector<uint8_t> pal = bmptest::Encode(Picture(4, 4), 1);
  // Offset 46 is the colour count; 3 is more than the 2 entries a 1-bit image can use.
  bmptest::Put32(pal, 46, 3);
  EXPECT_EQ(Load(dir.Write("pal.bmp", pal)), nullptr);
  bmptest::Put32(pal, 46, 2);
  bmptest::Put32(pal, 10, 14 + 40 + 4);  // pixels start inside the table
  EXPECT_EQ(Load(dir.Write("pal.bmp", pal)), nullptr);

  SetLastError(0);
  // A missing file fails with ERROR_FILE_NOT_FOUND, not ERROR_INVALID_DATA.
  EXPECT_EQ(Load(dir.Path("missing.bmp")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(GdiBmpLoad, DibSectionIsAnEngineSurfaceOverTheSameBits) {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } bmi{};
  bmi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, 3, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  bmi.c[1] = RGBQUAD{255, 255, 255, 255};
  void *pv = nullptr;
  HBITMAP hbm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&bmi), DIB_RGB_COLORS, &pv, nullptr, 0);
  ASSERT_NE(hbm, nullptr);
  HDC hdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, hbm);
  ASSERT_TRUE(PatBlt(hdc, 0, 0, 64, 3, WHITENESS));
  SetPixel(hdc, 9, 0, RGB(0, 0, 0));  // top row
  SelectObject(hdc, old);
  DeleteDC(hdc);

  // The bitmap handle itself is passed as the surface handle.
  SURFOBJ *pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(pso->iBitmapFormat, static_cast<ULONG>(BMF_1BPP));
  EXPECT_EQ(pso->sizlBitmap.cx, 64);
  EXPECT_EQ(pso->sizlBitmap.cy, 3);
  // Bottom-up: the top row is the last one in memory, and pvScan0 points at it.
  EXPECT_EQ(pso->lDelta, -8);
  EXPECT_EQ(static_cast<BYTE *>(pso->pvScan0), static_cast<BYTE *>(pv) + 16);
  // Byte 1 holds x = 8 to 15 with the leftmost pixel in the high bit. A white byte with x = 9
  // cleared is 0xFF minus 0x40, which is 0xBF. The row below is still all white.
  EXPECT_EQ(static_cast<BYTE *>(pso->pvScan0)[1], 0xBF);
  EXPECT_EQ(static_cast<BYTE *>(pso->pvScan0)[pso->lDelta + 1], 0xFF);
  EngUnlockSurface(pso);

  ASSERT_TRUE(DeleteObject(hbm));
  // Once the bitmap is deleted, its handle can no longer be locked.
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(hbm)), nullptr);
}

TEST(GdiBmpLoad, FileAttributesTellRegularFilesFromTheRest) {
  bmptest::TempDir dir;
  auto file = dir.Write("f.bmp", {1, 2, 3});
  // The link, pipe and directory are made through host paths, then queried through the package's
  // path form.
  ASSERT_EQ(symlink(dir.HostPath("f.bmp").c_str(), dir.HostPath("link.bmp").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.HostPath("pipe.bmp").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.HostPath("sub").c_str(), 0700), 0);
  // A regular file may carry other attribute bits, but none of these three.
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                                  FILE_ATTRIBUTE_REPARSE_POINT),
            0u);
  EXPECT_EQ(GetFileAttributesW(dir.Path("link.bmp").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(GetFileAttributesW(dir.Path("pipe.bmp").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DEVICE));
  EXPECT_EQ(GetFileAttributesW(dir.Path("sub").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(dir.Path("none").c_str()), INVALID_FILE_ATTRIBUTES);
  // GetLastError is read right after the failed query for "none", which was never created.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
