// A device with its page open and strings drawn through DrvTextOut as GDI
// hands them over: the engine's font and string objects of a real face.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/src/engine/eng_draw_internal.h"
#include "../../platform/src/engine/eng_text_internal.h"
#include "docflow_device.h"
#include "escape.h"
#include "magnetic.h"

namespace esctest {

constexpr ULONG kWhite = 0x00FFFFFFu;
constexpr ULONG kBlue = 0x00FF0000u;  // R | G << 8 | B << 16
constexpr MIX kCopy = R2_COPYPEN | (R2_COPYPEN << 8);

class EscapeDevice : public flowtest::FlowDevice {
 protected:
  flowtest::Device &Open(LONG ribbon = RIBBON_YMCKI) {
    dm.dmPrivate.iRibbonType = ribbon;
    flowtest::Device &d = Enable();
    EXPECT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
    EXPECT_TRUE(DrvStartPage(d.pso));
    return d;
  }

  platform::EngFont &Font() {
    if (!font) {
      LOGFONTW lf{};
      lf.lfHeight = -40;
      face = platform::FontOpen(lf, 40);
      EXPECT_NE(face, nullptr);
      font = std::make_unique<platform::EngFont>(face, lf, 300);
    }
    return *font;
  }

  // A string of characters (or glyph indexes) with its first origin at (x, baseline).
  std::unique_ptr<platform::EngString> Str(const std::u16string &text, LONG x, LONG baseline, bool glyphs = false) {
    auto s = std::make_unique<platform::EngString>(&Font(), text.data(), text.size(), glyphs, POINTL{x, baseline},
                                                   nullptr);
    EXPECT_TRUE(s->ok);
    return s;
  }

  // Draws the string with a solid brush under the clip (none: trivial).
  // *pPrinted tells whether any card pixel of its background changed.
  BOOL Draw(flowtest::Device &d, platform::EngString &s, ULONG colour = kBlue, CLIPOBJ *pco = nullptr,
            bool *pPrinted = nullptr) {
    const RECTL bk = s.so.rclBkGround;
    std::vector<DWORD> before = Pixels(d.pso, bk);
    platform::EngClip trivial(RECTL{0, 0, d.pso->sizlBitmap.cx, d.pso->sizlBitmap.cy}, {});
    platform::EngBrush fore(colour, nullptr, false);
    BOOL ok = DrvTextOut(d.pso, &s.so, &Font().fo, pco ? pco : &trivial.co, nullptr, nullptr, &fore.bo, nullptr,
                         nullptr, kCopy);
    if (pPrinted) *pPrinted = Pixels(d.pso, bk) != before;
    return ok;
  }

  // Draws a text line and says whether it was printed.
  bool Printed(flowtest::Device &d, const std::u16string &text, LONG x, LONG baseline, bool glyphs = false) {
    auto s = Str(text, x, baseline, glyphs);
    bool printed = false;
    EXPECT_TRUE(Draw(d, *s, kBlue, nullptr, &printed));
    return printed;
  }

  static std::vector<DWORD> Pixels(SURFOBJ *pso, const RECTL &rc) {
    std::vector<DWORD> out;
    for (LONG y = std::max<LONG>(rc.top, 0); y < std::min<LONG>(rc.bottom, pso->sizlBitmap.cy); ++y)
      for (LONG x = std::max<LONG>(rc.left, 0); x < std::min<LONG>(rc.right, pso->sizlBitmap.cx); ++x) out.push_back(Px(pso, x, y));
    return out;
  }
  static DWORD Px(SURFOBJ *pso, LONG x, LONG y) {
    return reinterpret_cast<const DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta)[x];
  }

  static std::string Track(const CARD_PDEV *pdev, LONG i) {
    const WORK_BUFFER &wb = pdev->wbMagTracks;
    if (!wb.pv || i < 1 || i > 3) return {};
    const char *p = static_cast<const char *>(wb.pv) + static_cast<size_t>(wb.cbElement) * (i - 1);
    return std::string(p, strnlen(p, wb.cbElement));
  }
  static std::u16string DataText(const CARD_PDEV *pdev) {
    DWORD cch = 0;
    const WCHAR *p = EscDataText(pdev, &cch);
    return p ? std::u16string(p, cch) : std::u16string();
  }

  std::shared_ptr<platform::CFontFace> face;
  std::unique_ptr<platform::EngFont> font;
};

}  // namespace esctest
