// "~t" text drawn into the print-inhibit mask in the engine font's likeness.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "../platform/gdi_bmp_writer.h"
#include "escape_fixture.h"
#include "inhibit.h"

namespace {

// Fixture for the "~t" text and "~i" image escapes, adding a counter of black mask pixels to the
// escape device it derives from.
class InhibitText : public esctest::EscapeDevice {
 protected:
  // Black pixels of the mask inside and outside a rectangle.
  static void Count(const CARD_PDEV *p, const RECTL &rc, size_t *pInside, size_t *pOutside, LONG *pTop,
                    LONG *pBottom) {
    *pInside = *pOutside = 0;
    *pTop = 0x7FFFFFFF;
    *pBottom = -1;
    // ASSERT_NE returns early from this void helper when the lock fails, leaving the four outputs
    // at their starting values (0, 0, 0x7FFFFFFF, -1).
    SURFOBJ *pso = EngLockSurface(p->hsurfInhibitMask);
    ASSERT_NE(pso, nullptr);
    for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
      // y indexes scan lines from pvScan0 and lDelta carries the sign of the row step, so this
      // walks the surface's rows in order whichever way up they are stored.
      const BYTE *row = static_cast<const BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta;
      for (LONG x = 0; x < pso->sizlBitmap.cx; ++x)
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
          // The rectangle is half-open: left and top are inside, right and bottom are not.
          const bool in = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
          ++(in ? *pInside : *pOutside);
          // Top and bottom span every black pixel, inside or outside the rectangle, so they
          // measure the whole drawn height.
          if (y < *pTop) *pTop = y;
          if (y > *pBottom) *pBottom = y;
        }
    }
    EngUnlockSurface(pso);
  }
};

// Draws straight into the mask with the fixture's font and checks that nothing lands outside the
// target rectangle.
TEST_F(InhibitText, TextIsDrawnBlackIntoTheMaskAtItsPlace) {
  flowtest::Device &d = Open();
  if (!d.pdev->hsurfInhibitMask) {
    ASSERT_TRUE(InhibitBuild(d.pdev));
  }
  const RECTL rc{100, 200, 180, 260};
  // Two capitals in a rectangle 80 wide and 60 high; the count of inside pixels only needs to
  // clear 100 to show glyphs were filled.
  ASSERT_TRUE(InhibitDrawText(d.pdev->hsurfInhibitMask, u"HH", 2, &Font().fo, &rc));
  size_t inside = 0, outside = 0;
  LONG top = 0, bottom = 0;
  Count(d.pdev, RECTL{100, 200, 180, 260}, &inside, &outside, &top, &bottom);
  EXPECT_GT(inside, 100u);
  EXPECT_EQ(outside, 0u);
  // A 40-pixel em: capitals some 29 pixels high, below the rectangle's top.
  EXPECT_GE(top, 200);
  // Bounds the glyph height to between 21 and 39 pixels, below the 40-pixel em.
  EXPECT_GT(bottom - top, 20);
  EXPECT_LT(bottom - top, 40);

  SetLastError(0);
  // A null font object is refused and sets ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(InhibitDrawText(d.pdev->hsurfInhibitMask, u"H", 1, nullptr, &rc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  InhibitRelease(d.pdev);
}

// A "~i" escape only queues its image name; the following escape applies it at the first escape's
// position, then draws its own text.
TEST_F(InhibitText, EscapesHandTheirImageAndTextToTheMask) {
  bmptest::TempDir dir;
  const std::u16string front = dir.Write("front.bmp", bmptest::Encode(bmptest::Picture(4, 4), 24));
  dir.Write("stamp.bmp", bmptest::Encode(bmptest::Picture(3, 2, 0), 24));
  // Without the front printer-data image no "~i" name is taken, so it is set before the device
  // opens.
  ASSERT_EQ(SetPrinterDataW(hAdmin, INHIBIT_VALUE_FRONT, REG_SZ, reinterpret_cast<const BYTE *>(front.c_str()),
                            static_cast<DWORD>((front.size() + 1) * sizeof(char16_t))),
            static_cast<DWORD>(ERROR_SUCCESS));
  flowtest::Device &d = Open();
  if (!d.pdev->hsurfInhibitMask) {
    ASSERT_TRUE(InhibitBuild(d.pdev));
  }
  // A rectangle up to 0x7FFF on each axis holds the whole mask, so every black pixel counts as
  // inside.
  const RECTL all{0, 0, 0x7FFF, 0x7FFF};
  size_t inside = 0, outside = 0;
  LONG top = 0, bottom = 0;

  bool printed = true;
  auto image = Str(u"~istamp.bmp", 200, 300);
  // printed comes back false: the escape string is consumed, not printed as text.
  ASSERT_TRUE(Draw(d, *image, esctest::kBlue, nullptr, &printed));
  EXPECT_FALSE(printed);
  Count(d.pdev, all, &inside, &outside, &top, &bottom);
  EXPECT_EQ(inside, 0u) << "the name waits for the next escape";

  // The next escape, on another line, applies the image at the first one's introducer.
  auto text = Str(u"~tHH", 100, 600);
  ASSERT_TRUE(Draw(d, *text, esctest::kBlue, nullptr, &printed));
  EXPECT_FALSE(printed);
  // The 3 x 2 stamp placed at (200, 300) fills exactly this rectangle: 6 pixels, with row 300 the
  // topmost black row of the mask.
  Count(d.pdev, RECTL{200, 300, 203, 302}, &inside, &outside, &top, &bottom);
  EXPECT_EQ(inside, 6u);
  EXPECT_EQ(top, 300);
  // Each character's cell starts at the glyph's origin: the text hangs below the baseline.
  EXPECT_GT(outside, 50u);
  EXPECT_GT(bottom, 620);
  EXPECT_LT(bottom, 650);
  InhibitRelease(d.pdev);
}

}  // namespace
