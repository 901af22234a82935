// Printers for the status monitor: one served by the language monitor with the simulated
// printer on its port, and one plain printer whose jobs wait in the queue as long as the
// test keeps them open. Time runs on the scaled platform clock.
#pragma once

#include <afxwin.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/registry_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <platform/user_test.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_printer.h"

namespace monitor_test {

inline constexpr char kPrinter[] = "Card Printer";
inline constexpr char16_t kPrinterW[] = u"Card Printer";
inline constexpr char kPlain[] = "Plain Printer";
inline constexpr char16_t kPlainW[] = u"Plain Printer";
inline constexpr char16_t kPort[] = u"USB001";

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::UserReset();
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kPrinterW, kPort, printer));
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPlainW, u"Plain Driver", nullptr, u"FILE:"));
    PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(kPlainW, &plain, &admin));
  }

  void TearDown() override {
    EXPECT_TRUE(platform::UserScriptErrors().empty()) << platform::UserScriptErrors()[0];
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    for (HANDLE h : jobHandles) {
      AbortPrinter(h);
      ClosePrinter(h);
    }
    if (plain) ClosePrinter(plain);
    platform::UserReset();
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // A job of the plain printer that stays in the queue (spooling, not printing) until
  // the test ends; it records the machine name set last.
  DWORD OpenJob(const char16_t *machine = u"", const char16_t *document = u"card") {
    platform::SpoolerSetClientMachine(machine);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(kPlainW, &h, &use)) return 0;
    DOC_INFO_1W info = {const_cast<LPWSTR>(document), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    jobHandles.push_back(h);
    return id;
  }

  // The stored text up to its NUL; "<absent>" when not stored.
  static std::string Stored(const char16_t *printerName, const char16_t *name) {
    std::string value = test_support::StoredValue(printerName, name);
    return value.substr(0, value.find('\0'));
  }

  // Text with its NUL, as the language monitor stores its values.
  static void Store(const char16_t *printerName, const char16_t *name, const std::string &text) {
    test_support::StoreValue(printerName, name, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }

  static DWORD JobStatus(HANDLE h, DWORD id) {
    BYTE buffer[1024];
    DWORD needed = 0;
    if (!GetJobW(h, id, 1, buffer, sizeof(buffer), &needed)) return 0xFFFFFFFF;
    return reinterpret_cast<JOB_INFO_1W *>(buffer)->Status;
  }

  std::shared_ptr<printersim::Printer> printer;
  HANDLE plain = nullptr;
  std::vector<HANDLE> jobHandles;
};

// Dialogs on the plain printer, with no thread of the language monitor involved: their
// timers run on the virtual clock, so a timer fires only when the scripted user leaves
// the dialog waiting, however slowly the test runs.
class DialogTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    platform::ClockSetMode(platform::ClockMode::Virtual);
  }
};

}  // namespace monitor_test
