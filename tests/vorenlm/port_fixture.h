// A printer served by the language monitor through the spooler stand-in and the USB port
// monitor, with the simulated printer on the port; time runs on the scaled platform clock.
#pragma once

#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <printersim/endpoint_adapter.h>
#include <printersim/printersim.h>
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_printer.h"

namespace lmport {

inline constexpr char16_t kPrinter[] = u"Card Printer";
inline constexpr char16_t kPort[] = u"USB001";

struct READ_RESULT {
  DWORD error = ERROR_SUCCESS;
  std::string text;
};

// Work on a thread of the platform's own: on the virtual clock a wait then knows whether
// anything else can still run (the test's own thread does not count).
class CPlatformThread {
 public:
  explicit CPlatformThread(std::function<void()> work) : m_work(std::move(work)) {
    m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~CPlatformThread() { Join(); }
  bool Started() const { return m_thread != nullptr; }
  void Join() {
    if (m_thread == nullptr) return;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }

 private:
  static DWORD WINAPI Run(LPVOID self) {
    static_cast<CPlatformThread *>(self)->m_work();
    return 0;
  }
  std::function<void()> m_work;
  HANDLE m_thread = nullptr;
};

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kPrinter, kPort, printer));
    PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &handle, &admin));
  }

  void TearDown() override {
    if (handle != nullptr) ClosePrinter(handle);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // A printer-data read as programs make it: the size first, then the data.
  READ_RESULT Read(const char16_t *name) {
    READ_RESULT r;
    DWORD type = 0, needed = 0;
    r.error = GetPrinterDataW(handle, name, &type, nullptr, 0, &needed);
    if (r.error != ERROR_MORE_DATA) return r;
    std::vector<BYTE> buffer(needed);
    r.error = GetPrinterDataW(handle, name, &type, buffer.data(), needed, &needed);
    if (r.error == ERROR_SUCCESS) r.text.assign(reinterpret_cast<const char *>(buffer.data()), strnlen(reinterpret_cast<const char *>(buffer.data()), needed));
    return r;
  }

  // The stored value only (never asks the printer).
  std::string Stored(const char16_t *name) {
    DWORD needed = 0, count = 0;
    EnumPrinterDataExW(handle, u"PrinterDriverData", nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (EnumPrinterDataExW(handle, u"PrinterDriverData", buffer.data(), needed, &needed, &count) != ERROR_SUCCESS)
      return "<absent>";
    auto *values = reinterpret_cast<PRINTER_ENUM_VALUESW *>(buffer.data());
    for (DWORD i = 0; i < count; i++)
      if (std::u16string_view(values[i].pValueName) == name)
        return std::string(reinterpret_cast<const char *>(values[i].pData),
                           strnlen(reinterpret_cast<const char *>(values[i].pData), values[i].cbData));
    return "<absent>";
  }

  // Spools one job; each element is one WritePrinter buffer.
  DWORD StartJob(HANDLE h, const char16_t *document = u"card") {
    DOC_INFO_1W info = {const_cast<LPWSTR>(document), nullptr, const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  }
  void Write(HANDLE h, const std::vector<std::vector<uint8_t>> &buffers) {
    for (const auto &b : buffers) {
      DWORD written = 0;
      ASSERT_TRUE(WritePrinter(h, const_cast<uint8_t *>(b.data()), static_cast<DWORD>(b.size()), &written));
    }
  }
  DWORD PrintJob(const std::vector<std::vector<uint8_t>> &buffers) {
    DWORD id = StartJob(handle);
    EXPECT_NE(id, 0u);
    Write(handle, buffers);
    EXPECT_TRUE(EndDocPrinter(handle));
    return id;
  }

  uint32_t Commands(uint32_t command, uint32_t subCommand) {
    uint32_t n = 0;
    for (const auto &e : printer->EventsSnapshot())
      if (e.kind == printersim::EventKind::Command && e.command == command && e.subCommand == subCommand) n++;
    return n;
  }
  std::vector<uint8_t> BulkBytes() {
    std::vector<uint8_t> bytes;
    if (!printer->ReceivedBytes(bytes)) ADD_FAILURE() << "the printer cannot read back what it took";
    return bytes;
  }

  std::shared_ptr<printersim::Printer> printer;
  HANDLE handle = nullptr;
};

}  // namespace lmport
