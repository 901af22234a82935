// A driver added again over the installed one of the same name: the spooler service has the
// new driver's user interface bring each of its printers up to date, which writes the card
// forms into the printer's data again.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e_service_road.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";

class DriverUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &admin, &all));
  }
  void TearDown() override {
    if (admin) ClosePrinter(admin);
    e2e::LeaveService(station, kPrinter);
  }
  DWORD Size(const char16_t *value) {
    DWORD type = 0, needed = 0;
    DWORD rc = GetPrinterDataW(admin, value, &type, nullptr, 0, &needed);
    return rc == ERROR_MORE_DATA || rc == ERROR_SUCCESS ? needed : 0;
  }
  // The installed driver, as AddPrinterDriverEx takes it.
  std::vector<BYTE> Driver() {
    DWORD needed = 0;
    GetPrinterDriverW(admin, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (!GetPrinterDriverW(admin, nullptr, 3, info.data(), needed, &needed)) info.clear();
    return info;
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
  HANDLE admin = nullptr;
};

TEST_F(DriverUpgrade, ReAddingTheDriverWritesThePrintersFormsAgain) {
  const DWORD forms = Size(u"FormsData");
  ASSERT_GT(forms, 0u) << "the printer's installation wrote them";
  for (const char16_t *value : {u"FormsSize", u"FormsData"})
    ASSERT_EQ(DeletePrinterDataW(admin, value), (DWORD)ERROR_SUCCESS);
  ASSERT_EQ(Size(u"FormsData"), 0u);

  std::vector<BYTE> driver = Driver();
  ASSERT_FALSE(driver.empty());
  ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, driver.data(), 0)) << GetLastError();
  EXPECT_EQ(Size(u"FormsData"), forms);
  EXPECT_GT(Size(u"FormsSize"), 0u);
}

TEST_F(DriverUpgrade, ADriverOfAnotherNameUpgradesNoPrinter) {
  for (const char16_t *value : {u"FormsSize", u"FormsData"})
    ASSERT_EQ(DeletePrinterDataW(admin, value), (DWORD)ERROR_SUCCESS);
  std::vector<BYTE> driver = Driver();
  ASSERT_FALSE(driver.empty());
  std::u16string other = u"Another Card Driver";
  reinterpret_cast<DRIVER_INFO_3W *>(driver.data())->pName = other.data();
  ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, driver.data(), 0)) << GetLastError();
  EXPECT_EQ(Size(u"FormsData"), 0u);
  // Levels other than 2 and 3 are refused.
  EXPECT_FALSE(AddPrinterDriverExW(nullptr, 1, driver.data(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
}

}  // namespace
