// An application printing through GDI reaches the printer's user interface at each step of
// its document: the status monitor starts with the document, for its job. A printer added
// to the spooler is initialised by its user interface.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/process_test.h>
#include <platform/text.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

class DocumentEvents : public e2e::RoadTest {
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
};

TEST_F(DocumentEvents, TheStatusMonitorStartsWithEachDocumentForItsJob) {
  HDC hdc = Open(cardprint::CARD_OPTIONS{});
  ASSERT_NE(hdc, nullptr);
  EXPECT_TRUE(platform::ProcessStarts().empty()) << "nothing starts before the document";
  DOCINFOW doc{sizeof(DOCINFOW), u"road", nullptr, nullptr, 0};
  const int job = StartDocW(hdc, &doc);
  ASSERT_GT(job, 0);
  std::vector<platform::PROCESS_START> starts = platform::ProcessStarts();
  // The monitor first; then the toolbox for the prompts the printer's monitoring flags ask for.
  ASSERT_GE(starts.size(), 1u);
  const std::u16string &program = starts[0].application;
  EXPECT_EQ(program.substr(program.size() - 12), u"VORENMon.exe");
  const std::u16string expected =
      u"-p\"" + std::u16string(e2e::kPrinter) + u"\" -ID" + platform::Utf8ToWide(std::to_string(job));
  EXPECT_NE(starts[0].commandLine.find(expected), std::u16string::npos);
  ASSERT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{0, 0, 100, 100}, RGB(0, 0, 0));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  EXPECT_TRUE(DeleteDC(hdc));
  EXPECT_EQ(platform::ProcessStarts().size(), starts.size()) << "the programs start once per document";
  EXPECT_EQ(Job().CardCount(), 1u);
}

DWORD DriverDataValues(HANDLE h) {
  DWORD needed = 0, count = 0;
  EnumPrinterDataExW(h, u"PrinterDriverData", nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 1);
  if (EnumPrinterDataExW(h, u"PrinterDriverData", buffer.data(), needed, &needed, &count) != ERROR_SUCCESS) return 0;
  return count;
}

TEST_F(DocumentEvents, AnAddedPrinterIsInitialisedByItsUserInterface) {
  PRINTER_INFO_2W info{};
  std::u16string name = u"Second Card Printer", driver = u"VOREN Card Printer", port = u"USB001";
  info.pPrinterName = name.data();
  info.pDriverName = driver.data();
  info.pPortName = port.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(h, nullptr) << GetLastError();
  // The card forms are in its printer data, and the toolbox configures the device.
  EXPECT_GT(DriverDataValues(h), 0u);
  ClosePrinter(h);
  std::vector<platform::PROCESS_START> starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].commandLine.find(u"-p\"Second Card Printer\" -fDeviceConfig"), std::u16string::npos);
}

}  // namespace
