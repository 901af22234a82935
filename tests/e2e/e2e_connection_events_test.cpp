// A printer reached as a connection ("\\server\printer"): when this process caches it, the
// printer's user interface has the toolbox configure the device, for the connection's name.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/process_test.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

class ConnectionEvents : public e2e::RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
  }
  void TearDown() override {
    platform::ProcessTestReset();
    RoadTest::TearDown();
  }
  static size_t DeviceConfigStarts(const std::u16string &printer) {
    const std::u16string wanted = u"-p\"" + printer + u"\" -fDeviceConfig";
    size_t n = 0;
    for (const platform::PROCESS_START &s : platform::ProcessStarts())
      if (s.commandLine.find(wanted) != std::u16string::npos) n++;
    return n;
  }
  const std::u16string connection = u"\\\\server\\" + std::u16string(e2e::kPrinter);
};

TEST_F(ConnectionEvents, MakingAConnectionHasTheToolboxConfigureTheDevice) {
  ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(connection.c_str()))) << GetLastError();
  ASSERT_EQ(platform::ProcessStarts().size(), 1u);
  EXPECT_EQ(DeviceConfigStarts(connection), 1u);
  // The toolbox is named by the driver directory's full path.
  const std::u16string program = platform::ProcessStarts()[0].application;
  EXPECT_NE(program.find(u'\\'), std::u16string::npos);
  // Opened again, the connection is cached already.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(connection.c_str(), &h, nullptr));
  ClosePrinter(h);
  EXPECT_EQ(platform::ProcessStarts().size(), 1u);
}

TEST_F(ConnectionEvents, ACardPrintedThroughTheConnectionRefreshesItOnce) {
  std::string why;
  ASSERT_TRUE(station->DeviceMode(cardprint::CARD_OPTIONS{}, devmode, why)) << why;
  ASSERT_TRUE(station->ApplyProfile(why)) << why;
  HDC hdc = CreateDCW(nullptr, connection.c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
  ASSERT_NE(hdc, nullptr) << GetLastError();
  EXPECT_EQ(DeviceConfigStarts(connection), 1u);
  // The printer by its own name was never a connection.
  EXPECT_EQ(DeviceConfigStarts(e2e::kPrinter), 0u);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{0, 0, 100, 100}, RGB(0, 0, 0));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  EXPECT_TRUE(DeleteDC(hdc));
  EXPECT_EQ(DeviceConfigStarts(connection), 1u) << "the document's own opens find the cache";
  EXPECT_EQ(Job().CardCount(), 1u);
}

}  // namespace
