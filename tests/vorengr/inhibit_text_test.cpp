// "~t" text drawn into the print-inhibit mask in the engine font's likeness.
#include <gtest/gtest.h>

#include "escape_fixture.h"
#include "inhibit.h"

namespace {

class InhibitText : public esctest::EscapeDevice {
 protected:
  // Black pixels of the mask inside and outside a rectangle.
  static void Count(const CARD_PDEV *p, const RECTL &rc, size_t *pInside, size_t *pOutside, LONG *pTop,
                    LONG *pBottom) {
    *pInside = *pOutside = 0;
    *pTop = 0x7FFFFFFF;
    *pBottom = -1;
    SURFOBJ *pso = EngLockSurface(p->hsurfInhibitMask);
    ASSERT_NE(pso, nullptr);
    for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
      const BYTE *row = static_cast<const BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta;
      for (LONG x = 0; x < pso->sizlBitmap.cx; ++x)
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
          const bool in = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
          ++(in ? *pInside : *pOutside);
          if (y < *pTop) *pTop = y;
          if (y > *pBottom) *pBottom = y;
        }
    }
    EngUnlockSurface(pso);
  }
};

TEST_F(InhibitText, TextIsDrawnBlackIntoTheMaskAtItsPlace) {
  flowtest::Device &d = Open();
  if (!d.pdev->hsurfInhibitMask) {
    ASSERT_TRUE(InhibitBuild(d.pdev));
  }
  const RECTL rc{100, 200, 180, 260};
  ASSERT_TRUE(InhibitDrawText(d.pdev->hsurfInhibitMask, u"HH", 2, &Font().fo, &rc));
  size_t inside = 0, outside = 0;
  LONG top = 0, bottom = 0;
  Count(d.pdev, RECTL{100, 200, 180, 260}, &inside, &outside, &top, &bottom);
  EXPECT_GT(inside, 100u);
  EXPECT_EQ(outside, 0u);
  // A 40-pixel em: capitals some 29 pixels high, below the rectangle's top.
  EXPECT_GE(top, 200);
  EXPECT_GT(bottom - top, 20);
  EXPECT_LT(bottom - top, 40);

  SetLastError(0);
  EXPECT_FALSE(InhibitDrawText(d.pdev->hsurfInhibitMask, u"H", 1, nullptr, &rc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  InhibitRelease(d.pdev);
}

}  // namespace
