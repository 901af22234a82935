// A card printer on the in-process spooler, with its forms written, on the
// virtual clock so that retries cost no real time.
#pragma once

#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devmode.h"
#include "forms.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/spooler_test.h"
#include "printerdata.h"

inline const char16_t kTestPrinter[] = u"Card Printer";
inline const char16_t kTestDriver[] = u"Card Printer Driver";

class CardPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock is set first, so the forms write and any retries during setup take no real
    // time.
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::SpoolerReset();
    platform::ResourceRestoreAll();
    ASSERT_TRUE(platform::SpoolerAddPrinter(kTestPrinter, kTestDriver));
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kTestPrinter, &printer_, &defaults));
    // WithForms is virtual and BarePrinterTest answers false, so that fixture's printer has no
    // stored forms.
    if (WithForms()) {
      ASSERT_TRUE(FormsWritePrinterData(printer_));
    }
    // Counts are reset after setup, so each test sees only its own sleeps and spooler calls.
    platform::ClockResetStats();
    platform::SpoolerResetCallCounts();
  }
  void TearDown() override {
    // printer_ stays null if OpenPrinterW failed, so it is closed only when it was opened.
    if (printer_) ClosePrinter(printer_);
    platform::ResourceRestoreAll();
    platform::SpoolerReset();
  }
  virtual bool WithForms() const { return true; }

  // A null name leaves the device name empty; other names are cut to 32 characters.
  CARD_DEVMODE Defaults(LPCWSTR name = nullptr) {
    CARD_DEVMODE dm;
    EXPECT_TRUE(DmSetDefaults(printer_, &dm, name));
    return dm;
  }
  // Returns the module that holds DrvConvertDevMode.
  static HMODULE UiModule() { return PlatformModuleOf(reinterpret_cast<const void *>(&DrvConvertDevMode)); }
  static uint64_t Sleeps() { return platform::ClockGetStats().sleeps; }

  HANDLE printer_ = nullptr;
};

class BarePrinterTest : public CardPrinterTest {
 protected:
  bool WithForms() const override { return false; }
};

// Stops at 32 characters, so a name that fills its whole field without a terminator is read within
// the field.
inline std::u16string Name32(const WCHAR *s) {
  size_t n = 0;
  while (n < 32 && s[n]) ++n;
  return std::u16string(s, n);
}

template <typename T>
void PutAt(void *base, size_t offset, T value) {
  // memcpy accepts any offset, aligned or not, such as the 221 used for an odd public size.
  memcpy(static_cast<BYTE *>(base) + offset, &value, sizeof(T));
}

template <typename T>
T GetAt(const void *base, size_t offset) {
  T value;
  memcpy(&value, static_cast<const BYTE *>(base) + offset, sizeof(T));
  return value;
}
