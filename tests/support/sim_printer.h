// A printer served by the language monitor through the spooler stand-in and the USB port
// monitor, with the simulated printer on its port, running on the platform clock.
#pragma once

#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>

#include <memory>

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

}  // namespace test_support
