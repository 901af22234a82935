// A printer served by the language monitor through the spooler stand-in and the USB port
// monitor, with the simulated printer on its port, running on the platform clock.
#pragma once

#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>

#include <winspool.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support {

// Installs the driver with the language monitor (once), the printer on `port` and the
// simulated printer behind the port. Call under ASSERT_NO_FATAL_FAILURE.
inline void AddSimulatedPrinter(const char16_t *printerName, const char16_t *port,
                                std::shared_ptr<printersim::Printer> &simulated) {
  simulated = std::make_shared<printersim::Printer>();
  simulated->Update([](printersim::State &s) { s.clock = [] { return platform::ClockNowMs(); }; });
  platform::UsbMonAttach(port, std::make_shared<printersim::CPrinterEndpoint>(simulated));
  platform::SpoolerDriverSetup driver;
  driver.name = u"Card Driver";
  driver.monitorName = u"VORENLM.dll";
  ASSERT_TRUE(platform::SpoolerAddDriver(driver));
  ASSERT_TRUE(platform::SpoolerAddPrinter(printerName, u"Card Driver", nullptr, port));
}

// A printer-data value as stored, without asking the language monitor; "<absent>" when
// it is not stored, "<no printer>" when the printer does not open.
inline std::string StoredValue(const char16_t *printerName, const char16_t *name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printerName, &h, nullptr)) return "<no printer>";
  DWORD needed = 0, count = 0;
  EnumPrinterDataExW(h, u"PrinterDriverData", nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 1);
  std::string out = "<absent>";
  if (EnumPrinterDataExW(h, u"PrinterDriverData", buffer.data(), needed, &needed, &count) == ERROR_SUCCESS) {
    auto *values = reinterpret_cast<PRINTER_ENUM_VALUESW *>(buffer.data());
    for (DWORD i = 0; i < count; i++)
      if (std::u16string_view(values[i].pValueName) == name)
        out.assign(reinterpret_cast<const char *>(values[i].pData), values[i].cbData);
  }
  ClosePrinter(h);
  return out;
}

// Stores a REG_BINARY value as an administrator would. Call under ASSERT_NO_FATAL_FAILURE.
inline void StoreValue(const char16_t *printerName, const char16_t *name, const void *bytes, DWORD size) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(printerName, &h, &admin));
  EXPECT_EQ(SetPrinterDataW(h, name, REG_BINARY, static_cast<const BYTE *>(bytes), size), DWORD{ERROR_SUCCESS});
  ClosePrinter(h);
}

// The stored text up to its NUL; "<absent>" when not stored.
inline std::string StoredText(const char16_t *printerName, const char16_t *name) {
  std::string value = StoredValue(printerName, name);
  return value.substr(0, value.find('\0'));
}

}  // namespace test_support
