// A printer whose driver directory holds the tests' resource library, a second
// language for every text number of the driver's table.
#pragma once

#include <gtest/gtest.h>

#include "common/devmode_fixture.h"
#include "platform/path.h"

inline void AddLocalizedPrinter(HANDLE hDefaults, const char16_t *name, HANDLE *phPrinter) {
  platform::SpoolerDriverSetup driver;
  driver.name = u"Localized Driver";
  driver.driverPath = platform::PathFromHost(platform::BinDirectory() + "/localized") + u"\\VORENGR.dll";
  ASSERT_TRUE(platform::SpoolerAddDriver(driver));
  CARD_DEVMODE dm;
  ASSERT_TRUE(DmSetDefaults(hDefaults, &dm, name));
  ASSERT_TRUE(platform::SpoolerAddPrinter(name, u"Localized Driver", &dm.dmPublic));
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name, phPrinter, &all));
  ASSERT_TRUE(FormsWritePrinterData(*phPrinter));
}
