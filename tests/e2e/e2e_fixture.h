// The whole road in one process: an application draws through the GDI
// stand-in, which loads VORENGR; the spooler despools through VORENLM and
// the USB port monitor onto the simulated printer, whose firmware decodes
// what it took.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"

namespace e2e {

inline constexpr char16_t kPrinter[] = u"Card Printer";

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    station = std::make_unique<cardprint::CCardStation>();
    std::string why;
    ASSERT_TRUE(station->Install(kPrinter, why)) << why;
  }
  void TearDown() override {
    station.reset();
    PlatformGdiSetDeviceProfile(kPrinter, nullptr, 0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  HDC Open(const cardprint::CARD_OPTIONS &options) {
    std::string why;
    EXPECT_TRUE(station->DeviceMode(options, devmode, why)) << why;
    EXPECT_TRUE(station->ApplyProfile(why)) << why;
    HDC hdc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
    EXPECT_NE(hdc, nullptr) << GetLastError();
    return hdc;
  }
  static void StartDocument(HDC hdc) {
    DOCINFOW doc{sizeof(DOCINFOW), u"road", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(hdc, &doc), 0);
  }
  // A solid rectangle drawn the way applications fill one.
  static void Fill(HDC hdc, const RECT &rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    ASSERT_GT(FillRect(hdc, &rc, brush), 0);
    DeleteObject(brush);
  }

  printersim::JobDecode Job() const { return station->DecodedJob(); }

  std::unique_ptr<cardprint::CCardStation> station;
  std::vector<BYTE> devmode;
};

// The ink of a panel: the first and last line and dot with a level above 0.
struct INK_BOX {
  long top = -1, bottom = -1, left = -1, right = -1;
  bool Empty() const { return top < 0; }
};
inline INK_BOX InkOf(const printersim::Panel &p, uint8_t above = 0) {
  INK_BOX b;
  for (size_t l = 0; l < p.lineCount; ++l)
    for (size_t d = 0; d < printersim::kDotsPerLine; ++d)
      if (p.Level(l, d) > above) {
        if (b.top < 0) b.top = static_cast<long>(l);
        b.bottom = static_cast<long>(l);
        if (b.left < 0 || static_cast<long>(d) < b.left) b.left = static_cast<long>(d);
        if (static_cast<long>(d) > b.right) b.right = static_cast<long>(d);
      }
  return b;
}

}  // namespace e2e
