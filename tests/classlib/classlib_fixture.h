// Printers for the class library: one served by the language monitor with the simulated
// printer on its port, and one plain printer whose jobs stay in the spooler.
#pragma once

#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/registry_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>
#include <windows.h>
#include <winspool.h>

#include <memory>
#include <string>

#include "support/sim_printer.h"

namespace classlib_test {

inline constexpr char16_t kPrinter[] = u"Card Printer";
inline constexpr char16_t kPlain[] = u"Plain Printer";
inline constexpr char16_t kPort[] = u"USB001";

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kPrinter, kPort, printer));
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPlain, u"Plain Driver", nullptr, u"FILE:"));
  }

  void TearDown() override {
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // The value as stored, without asking the language monitor; "<absent>" when not stored.
  static std::string Stored(const char16_t *printerName, const char16_t *name) {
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

  static void Store(const char16_t *printerName, const char16_t *name, const std::string &bytes) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(printerName, &h, &admin));
    ASSERT_EQ(SetPrinterDataW(h, name, REG_BINARY, reinterpret_cast<const BYTE *>(bytes.data()),
                              static_cast<DWORD>(bytes.size())),
              DWORD{ERROR_SUCCESS});
    ClosePrinter(h);
  }

  uint32_t Commands(uint32_t command, uint32_t subCommand) {
    uint32_t n = 0;
    for (const auto &e : printer->EventsSnapshot())
      if (e.kind == printersim::EventKind::Command && e.command == command && e.subCommand == subCommand) n++;
    return n;
  }

  std::shared_ptr<printersim::Printer> printer;
};

}  // namespace classlib_test
