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
    // Scaled mode with factor 200.0 is set before any printer exists, and TearDown sets the clock
    // back to Real so later suites run on real time.
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    // Spooler, USB monitor and registry are cleared before printers are added, so each test starts
    // from empty state whatever the previous test left.
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    // ASSERT_NO_FATAL_FAILURE ends SetUp when the helper's own assertions failed, so no test body
    // runs with `printer` unset.
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kPrinter, kPort, printer));
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPlain, u"Plain Driver", nullptr, u"FILE:"));
  }

  // Same resets as SetUp, with the clock restored last.
  void TearDown() override {
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  static std::string Stored(const char16_t *printerName, const char16_t *name) {
    return test_support::StoredValue(printerName, name);
  }

  static void Store(const char16_t *printerName, const char16_t *name, const std::string &bytes) {
    test_support::StoreValue(printerName, name, bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  // Counts over the whole event snapshot, so the result includes every matching command recorded
  // so far, not only those of the last call.
  uint32_t Commands(uint32_t command, uint32_t subCommand) {
    uint32_t n = 0;
    for (const auto &e : printer->EventsSnapshot())
      if (e.kind == printersim::EventKind::Command && e.command == command && e.subCommand == subCommand) n++;
    return n;
  }

  // Filled by AddSimulatedPrinter in SetUp and shared with the simulator.
  std::shared_ptr<printersim::Printer> printer;
};

}  // namespace classlib_test
