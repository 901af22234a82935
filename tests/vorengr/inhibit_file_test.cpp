// Inhibit image files are read through the one handle that checked them:
// only a regular BMP file within the size bound becomes a bitmap, and a
// pipe, device, link, directory or oversized file leaves the mask white
// without holding up the page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../platform/gdi_bmp_writer.h"
#include "docflow_device.h"
#include "inhibit.h"

namespace {

using bmptest::Picture;

class InhibitFile : public flowtest::FlowDevice {
 protected:
  void SetUp() override {
    flowtest::FlowDevice::SetUp();
    dir.Write("black.bmp", bmptest::Encode(Picture(4, 4, 0), 24));
    dir.Write("corrupt.bmp", {'B', 'M', 0, 0, 0, 0});
    dir.Write("empty.bmp", {0});
    ASSERT_EQ(truncate(dir.HostPath("empty.bmp").c_str(), 0), 0);
    dir.Write("huge.bmp", bmptest::Encode(Picture(4, 4, 0), 24));
    ASSERT_EQ(truncate(dir.HostPath("huge.bmp").c_str(), INHIBIT_IMAGE_MAX_BYTES + 1), 0);  // sparse
    ASSERT_EQ(symlink(dir.HostPath("black.bmp").c_str(), dir.HostPath("link.bmp").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.HostPath("pipe.bmp").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.HostPath("sub.bmp").c_str(), 0700), 0);
  }
  void SetFront(const std::u16string &path) {
    ASSERT_EQ(SetPrinterDataW(hAdmin, INHIBIT_VALUE_FRONT, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                              static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // Whether the mask holds any black pixel.
  static bool AnyBlack(const CARD_PDEV *p) {
    SURFOBJ *pso = EngLockSurface(p->hsurfInhibitMask);
    EXPECT_NE(pso, nullptr);
    if (!pso) return false;
    bool black = false;
    for (LONG y = 0; y < pso->sizlBitmap.cy && !black; ++y) {
      const BYTE *row = static_cast<const BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta;
      for (LONG x = 0; x < pso->sizlBitmap.cx && !black; ++x) black = !(row[x >> 3] & (0x80 >> (x & 7)));
    }
    EngUnlockSurface(pso);
    return black;
  }

  bmptest::TempDir dir;
};

struct FILE_CASE {
  const char *name;
  bool read;
  DWORD error;  // the last error when it is not read
};

const FILE_CASE kFiles[] = {
    {"black.bmp", true, ERROR_SUCCESS},
    {"pipe.bmp", false, ERROR_ACCESS_DENIED},
    {"link.bmp", false, ERROR_ACCESS_DENIED},
    {"sub.bmp", false, ERROR_ACCESS_DENIED},
    {"huge.bmp", false, ERROR_INVALID_DATA},
    {"empty.bmp", false, ERROR_INVALID_DATA},
    {"corrupt.bmp", false, ERROR_INVALID_DATA},
    {"missing.bmp", false, ERROR_FILE_NOT_FOUND},
};

TEST_F(InhibitFile, OnlyARegularBmpWithinTheBoundIsDecoded) {
  for (const FILE_CASE &c : kFiles) {
    SetLastError(0);
    HBITMAP hbm = InhibitImageLoad(dir.Path(c.name).c_str());
    EXPECT_EQ(hbm != nullptr, c.read) << c.name;
    if (hbm) {
      BITMAP bm{};
      EXPECT_EQ(GetObjectW(hbm, sizeof bm, &bm), static_cast<int>(sizeof bm));
      EXPECT_EQ(bm.bmWidth, 4);
      EXPECT_EQ(bm.bmHeight, 4);
      DeleteObject(hbm);
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
  HBITMAP dev = InhibitImageLoad(u"\\dev\\zero");
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(InhibitImageLoad(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(InhibitFile, ThePrinterDataImageAndEscapeImagesKeepTheMaskWhiteUnlessRead) {
  for (const FILE_CASE &c : kFiles) {
    // As the side's printer-data image: the page keeps its mask, white unless read.
    SetFront(dir.Path(c.name));
    flowtest::Device &d = Enable();
    ASSERT_TRUE(InhibitBuild(d.pdev)) << c.name;
    ASSERT_NE(d.pdev->hsurfInhibitMask, nullptr) << c.name;
    EXPECT_EQ(AnyBlack(d.pdev), c.read) << c.name;
    InhibitRelease(d.pdev);

    // As a "~i" name beside a white printer-data image.
    dir.Write("white.bmp", bmptest::Encode(Picture(4, 4), 24));
    SetFront(dir.Path("white.bmp"));
    ASSERT_TRUE(InhibitBuild(d.pdev));
    const std::string ascii = c.name;
    const std::u16string name(ascii.begin(), ascii.end());
    memcpy(d.pdev->pwszPendingInhibit, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(InhibitApplyPending(d.pdev) != FALSE, c.read) << c.name;
    EXPECT_EQ(AnyBlack(d.pdev), c.read) << c.name;
    InhibitRelease(d.pdev);
  }
}

}  // namespace
