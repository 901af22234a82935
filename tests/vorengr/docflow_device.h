// A real device of the graphics driver, enabled the way GDI enables it
// (DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface), printing into an open
// job of the stand-in spooler, with the decoder to read the job back.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <array>
#include <cstring>
#include <string>
#include <deque>
#include <vector>

#include "crypt.h"
#include "ddientry.h"
#include "devmode.h"
#include "forms.h"
#include "jobstream_fixture.h"
#include "pdev.h"
#include "platform/clock.h"
#include "platform/spooler_test.h"
#include "printerdata.h"
#include "printersim/decoder.h"
#include "ribbon.h"

namespace flowtest {

inline constexpr char16_t kPrinter[] = u"Flow Printer";

// The printer's card forms as the user interface stores them at install time.
inline void WriteCardForms(HANDLE hPrinter) {
  PRINTER_FORMS_DATA data{};
  const LONG forms[2][2] = {{54000, 85600}, {62300, 94100}};
  const char16_t *names[2] = {u"CR-80", u"Custom"};
  for (int i = 0; i < 2; ++i) {
    data.Forms[i].Flags = FORM_PRINTER;
    data.Forms[i].Size = SIZEL{forms[i][0], forms[i][1]};
    data.Forms[i].ImageableArea = RECTL{0, 0, forms[i][0], forms[i][1]};
    std::u16string n(names[i]);
    memcpy(data.Names[i], n.c_str(), (n.size() + 1) * sizeof(WCHAR));
  }
  DWORD count = 2;
  ASSERT_TRUE(PdWrite(hPrinter, &data, sizeof data, PDI_FORMS));
  ASSERT_TRUE(PdWrite(hPrinter, &count, sizeof count, PDI_FORMS_COUNT));
}

// Clears mask bits (marks inhibited dots) in a pattern of blocks.
inline void MarkMask(HSURF hMask) {
  SURFOBJ *p = EngLockSurface(hMask);
  ASSERT_NE(p, nullptr);
  for (LONG y = 0; y < p->sizlBitmap.cy; ++y) {
    BYTE *row = static_cast<BYTE *>(p->pvScan0) + static_cast<LONG_PTR>(y) * p->lDelta;
    for (LONG x = 0; x < p->sizlBitmap.cx; ++x)
      if ((y / 50 + x / 70) % 3 == 0) row[x >> 3] = static_cast<BYTE>(row[x >> 3] & ~(0x80 >> (x & 7)));
  }
  EngUnlockSurface(p);
}

// One enabled device with its locked card surface.
struct Device {
  HDEV hdev = nullptr;
  CARD_PDEV *pdev = nullptr;
  SURFOBJ *pso = nullptr;
  DHPDEV dh() const { return reinterpret_cast<DHPDEV>(pdev); }
};

class FlowDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::SpoolerReset();
    jobtest::FailWritesFrom(-1, 0);
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver"));
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &hAdmin, &admin));
    WriteCardForms(hAdmin);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(0x31 + 7 * i);
    ASSERT_EQ(SetPrinterDataW(hAdmin, FIRMWARE_KEY_VALUE, REG_BINARY, key.data(), 32), ERROR_SUCCESS);
    ASSERT_TRUE(OpenPrinterW(kPrinter, &hPrinter, nullptr));
    char16_t name[] = u"flow";
    DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(name), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen = true;
    dm = Defaults();
  }

  void TearDown() override {
    for (Device &d : devices) Disable(d);
    devices.clear();
    jobtest::FailWritesFrom(-1, 0);
    if (jobOpen) EndDocPrinter(hPrinter);
    if (hPrinter) ClosePrinter(hPrinter);
    if (hAdmin) ClosePrinter(hAdmin);
    platform::SpoolerReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  CARD_DEVMODE Defaults() {
    CARD_DEVMODE d;
    EXPECT_TRUE(DmSetDefaults(hPrinter, &d, kPrinter));
    return d;
  }

  void SetDuplex(bool twoSided) {
    dm.dmPublic.dmFields |= DM_DUPLEX;
    dm.dmPublic.dmDuplex = twoSided ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
  }

  // A device for `dm`, enabled up to its surface (DrvEnableSurface comes
  // after DrvResetPDEV when the device replaces another one).
  Device &Enable(bool withSurface = true) {
    devices.push_back(Device{});
    Device &d = devices.back();
    d.hdev = PlatformEngCreateDevice();
    GDIINFO gi{};
    DEVINFO di{};
    WCHAR device[64];
    memcpy(device, kPrinter, sizeof kPrinter);
    DHPDEV dh = DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG *>(&gi),
                              sizeof di, &di, d.hdev, device, hPrinter);
    EXPECT_NE(dh, nullptr);
    if (!dh) return d;
    PlatformEngSetDevicePdev(d.hdev, dh);
    DrvCompletePDEV(dh, d.hdev);
    d.pdev = reinterpret_cast<CARD_PDEV *>(dh);
    if (withSurface) Surface(d);
    return d;
  }

  void Surface(Device &d) {
    HSURF hs = DrvEnableSurface(d.dh());
    ASSERT_NE(hs, nullptr);
    d.pso = EngLockSurface(hs);
    ASSERT_NE(d.pso, nullptr);
  }

  void Disable(Device &d) {
    if (d.pso) EngUnlockSurface(d.pso);
    d.pso = nullptr;
    if (d.pdev) {
      DrvDisableSurface(d.dh());
      DrvDisablePDEV(d.dh());
    }
    d.pdev = nullptr;
    if (d.hdev) PlatformEngDeleteDevice(d.hdev);
    d.hdev = nullptr;
  }

  // A dark square on the page, drawn straight into the card surface.
  static void Mark(SURFOBJ *pso, LONG x, LONG y, LONG n, DWORD colour = 0x00202020u) {
    for (LONG r = y; r < y + n && r < pso->sizlBitmap.cy; ++r) {
      DWORD *row = reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(r) * pso->lDelta);
      for (LONG c = x; c < x + n && c < pso->sizlBitmap.cx; ++c) row[c] = colour;
    }
  }

  // One page with a mark.
  void Page(Device &d, LONG x = 100, LONG y = 100) {
    ASSERT_TRUE(DrvStartPage(d.pso));
    Mark(d.pso, x, y, 20);
    ASSERT_TRUE(DrvSendPage(d.pso));
  }

  std::vector<uint8_t> Take() {
    if (jobOpen) EndDocPrinter(hPrinter);
    jobOpen = false;
    return platform::SpoolerTakeOutput(kPrinter);
  }

  printersim::JobDecode Decode(const std::vector<uint8_t> &s) {
    printersim::DecoderConfig cfg;
    cfg.firmwareKey = printersim::AesKey{};
    memcpy(cfg.firmwareKey->data(), key.data(), key.size());
    return printersim::DecodeJobStream(s.data(), s.size(), cfg);
  }

  // The 8-byte start packets of the stream (Qs with an empty body).
  static size_t StartPackets(const std::vector<uint8_t> &s) {
    size_t n = 0;
    for (const jobtest::RawPacket &p : jobtest::Packets(s)) n += p.magic == 0x7351 && p.length == 0;
    return n;
  }

  HANDLE hAdmin = nullptr;
  HANDLE hPrinter = nullptr;
  bool jobOpen = false;
  std::array<BYTE, 32> key{};
  CARD_DEVMODE dm{};
  std::deque<Device> devices;  // references stay valid
};

}  // namespace flowtest
