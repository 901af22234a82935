// Areas of the card set by a user on the sheets, on the whole road: the user
// defines a resin-black area on the K Panel Resin page (or omits the magnetic
// stripe on the Print Area page), OK writes the device mode, an all-black card
// is printed with it, and the printer's decoder shows where each panel inked.
#include <gtest/gtest.h>

#include <windows.h>
#include <prsht.h>
#include <winspool.h>

#include <platform/path.h>
#include <platform/process_test.h>
#include <platform/propsheet_test.h>
#include <platform/spooler_test.h>
#include <platform/user_test.h>

#include <vector>

#include "../../driver/common/devmode.h"
#include "e2e_fixture.h"

namespace {

using e2e::InkOf;

constexpr uint16_t kFront = 1, kY = 1, kK = 4;
constexpr DWORD kDevmodeBytes = 4096;
constexpr char16_t kDriverName[] = u"VOREN Card Printer";  // the driver the station installs

class AreaRoad : public e2e::RoadTest {
 protected:
  void SetUp() override {
    platform::UserReset();
    platform::ProcessSetRecordOnly(true);  // the toolbox the sheet starts is only recorded
    e2e::RoadTest::SetUp();
    // The driver's user interface beside its other files, as an installation names it.
    platform::SpoolerDriverSetup driver;
    driver.name = kDriverName;
    driver.monitorName = u"VORENLM.dll";
    driver.configFile = platform::PathFromHost(platform::BinDirectory() + "/VORENUI.so");
    ASSERT_TRUE(platform::SpoolerAddDriver(driver));
  }
  // The page of a template in front, as a user picks its tab.
  static void ScriptShowPage(int iTemplate) {
    platform::UserScriptCall([iTemplate](HWND) {
      HWND sheet = platform::PropSheetFind();
      std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(sheet);
      for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].templateId == iTemplate) SendMessageW(sheet, PSM_SETCURSEL, i, 0);
      EXPECT_EQ(pages.at(static_cast<size_t>(platform::PropSheetCurrentPage(sheet))).templateId, iTemplate);
    });
  }
  void TearDown() override {
    for (const std::string &e : platform::UserScriptErrors()) ADD_FAILURE() << e;
    platform::UserReset();
    platform::ProcessTestReset();
    e2e::RoadTest::TearDown();
  }
  // The document sheet over the printer's default device mode, with the user's
  // actions queued before; OK keeps what they chose.
  std::vector<BYTE> ChooseOnSheet() {
    std::string why;
    std::vector<BYTE> in;
    EXPECT_TRUE(station->DeviceMode(cardprint::CARD_OPTIONS{}, in, why)) << why;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(e2e::kPrinter), &printer, &all));
    // The printer's default device mode, which the sheet starts from.
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    EXPECT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = reinterpret_cast<DEVMODEW *>(in.data());
    EXPECT_TRUE(SetPrinterW(printer, 2, info.data(), 0));
    std::vector<BYTE> out(kDevmodeBytes);
    platform::PropSheetScriptOk();
    LONG result = DocumentPropertiesW(nullptr, printer, nullptr,
                                      reinterpret_cast<DEVMODEW *>(out.data()), reinterpret_cast<DEVMODEW *>(in.data()),
                                      DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    ClosePrinter(printer);
    return out;
  }
  // A card black all over, printed with the device mode.
  printersim::JobDecode PrintBlackCard(const std::vector<BYTE> &dm) {
    std::string why;
    EXPECT_TRUE(station->ApplyProfile(why)) << why;
    HDC hdc = CreateDCW(nullptr, e2e::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(hdc, nullptr);
    if (hdc == nullptr) return {};
    StartDocument(hdc);
    EXPECT_GT(StartPage(hdc), 0);
    Fill(hdc, RECT{0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)}, RGB(0, 0, 0));
    EXPECT_GT(EndPage(hdc), 0);
    EXPECT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
    return Job();
  }
  static const CARD_DEVMODE &Card(const std::vector<BYTE> &dm) { return *reinterpret_cast<const CARD_DEVMODE *>(dm.data()); }
};

TEST_F(AreaRoad, ResinBlackOnlyInsideTheDefinedArea) {
  ScriptShowPage(120);
  platform::UserScriptClick(2152);           // Defined Area(s)
  platform::UserScriptType(2138, u"1");      // Width: 300 dots
  platform::UserScriptType(2140, u"0.5");    // Height: 150
  platform::UserScriptType(2142, u"0.5");    // X: 150 from the left
  platform::UserScriptType(2144, u"1");      // Y: 300 up from the bottom
  platform::UserScriptClick(2154);           // Print K Only
  std::vector<BYTE> dm = ChooseOnSheet();
  const CARD_DEVMODE &card = Card(dm);
  LONG L = card.dmPublic.dmPaperLength * card.dmPublic.dmYResolution / 254;
  EXPECT_EQ(card.dmPrivate.dwAreaFlags & 0x11Cu, 0x108u);
  const RECT &area = card.dmPrivate.KAreaFront.rc[0];
  EXPECT_EQ(area.left, 150);
  EXPECT_EQ(area.right, 450);
  EXPECT_EQ(area.bottom, L - 300);
  EXPECT_EQ(area.top, L - 450);
  for (int i = 1; i < CARD_AREA_COUNT; ++i) {
    const RECT &r = card.dmPrivate.KAreaFront.rc[i];
    EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) << i;
  }

  printersim::JobDecode job = PrintBlackCard(dm);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *copy = job.CopyAt(0);
  ASSERT_NE(copy, nullptr);
  const printersim::Panel *k = copy->FindPanel(kFront, kK);
  const printersim::Panel *y = copy->FindPanel(kFront, kY);
  ASSERT_NE(k, nullptr);
  ASSERT_NE(y, nullptr);
  const e2e::INK_BOX resin = InkOf(*k, 100);
  ASSERT_FALSE(resin.Empty());
  // Resin black exactly over the area, 300 dots across and 150 along.
  EXPECT_EQ(resin.right - resin.left + 1, 300);
  EXPECT_EQ(resin.bottom - resin.top + 1, 150);
  // Outside it the black is made of the colours.
  const e2e::INK_BOX colour = InkOf(*y, 100);
  EXPECT_LT(colour.top, resin.top);
  EXPECT_GT(colour.bottom, resin.bottom);
  EXPECT_EQ(y->Level(static_cast<size_t>((resin.top + resin.bottom) / 2), static_cast<size_t>((resin.left + resin.right) / 2)),
            0);
}

}  // namespace
