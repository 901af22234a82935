// A printer added through the service is initialised there: the service loads the printer's
// user interface and tells it, on the thread that acts for the client.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/spooler_test.h>

#include <string>
#include <vector>

#include "support/service_run.h"

namespace {

constexpr char16_t kDriver[] = u"Event Driver";

class ServiceInitialize : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
    platform::SpoolerUseService(run.Socket().c_str());
    platform::SpoolerDriverSetup d;
    d.name = kDriver;
    d.configFile = u"CardTestUi.so";
    ASSERT_TRUE(platform::SpoolerAddDriver(d));
  }
  void TearDown() override {
    platform::SpoolerUseService(nullptr);
    platform::SpoolerReset();
  }
  static HANDLE Add(const char16_t *name) {
    PRINTER_INFO_2W info{};
    std::u16string n = name, d = kDriver, port = u"USB001";
    info.pPrinterName = n.data();
    info.pDriverName = d.data();
    info.pPortName = port.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }
  // What the user interface stored of the last event it was told, as the service keeps it.
  static std::u16string LastEvent(const char16_t *printer) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(printer, &h, nullptr)) return u"(no printer)";
    std::vector<BYTE> data(512);
    DWORD type = 0, needed = 0;
    DWORD e = GetPrinterDataW(h, u"TestUiPrinterEvent", &type, data.data(), static_cast<DWORD>(data.size()), &needed);
    ClosePrinter(h);
    if (e != ERROR_SUCCESS || type != REG_SZ) return {};
    return std::u16string(reinterpret_cast<const char16_t *>(data.data()));
  }

  cardtest::CServiceRun run;
};

TEST_F(ServiceInitialize, AddingAPrinterInitialisesItInTheService) {
  HANDLE h = Add(u"Added");
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
  // Initialise (3), once; the module opened the printer for its client, stepped into the
  // service's own identity and back.
  EXPECT_EQ(LastEvent(u"Added"), u"3:Added:11111");
  // A printer the service is only told to keep has no event.
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"Kept", kDriver));
  EXPECT_EQ(LastEvent(u"Kept"), u"");
}

TEST_F(ServiceInitialize, AnOrdinaryUserAddsNoPrinterAndStartsNoEvent) {
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"Kept", kDriver));
  platform::SpoolerUseService(nullptr);
  run.KillService();
  run.SetAccount(false);
  ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
  platform::SpoolerUseService(run.Socket().c_str());
  EXPECT_EQ(Add(u"Added"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(LastEvent(u"Kept"), u"");
}

}  // namespace
