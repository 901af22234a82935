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

#include <initializer_list>
#include <vector>

#include "../../driver/common/devmode.h"
#include "e2e_fixture.h"

namespace {

using e2e::InkOf;

constexpr uint16_t kFront = 1, kY = 1, kK = 4;
constexpr DWORD kDevmodeBytes = 4096;
constexpr uint8_t kInkLevel = 100;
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
  // Where card dot 0 lies on the printer's line of dots.
  static long DotOffset(const CARD_DEVMODE &card) {
    return static_cast<long>(printersim::kDotsPerLine) - card.dmPublic.dmPaperWidth * card.dmPublic.dmPrintQuality / 254;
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
  const e2e::INK_BOX resin = InkOf(*k, kInkLevel);
  ASSERT_FALSE(resin.Empty());
  // Resin black exactly over the area: lines along the card, dots across it to the
  // right end of the print line.
  EXPECT_EQ(resin.top, area.top);
  EXPECT_EQ(resin.bottom, area.bottom - 1);
  EXPECT_EQ(resin.left, area.left + DotOffset(card));
  EXPECT_EQ(resin.right, area.right - 1 + DotOffset(card));
  // Outside it the black is made of the colours.
  const e2e::INK_BOX colour = InkOf(*y, kInkLevel);
  EXPECT_LT(colour.top, resin.top);
  EXPECT_GT(colour.bottom, resin.bottom);
  EXPECT_EQ(y->Level(static_cast<size_t>((resin.top + resin.bottom) / 2), static_cast<size_t>((resin.left + resin.right) / 2)),
            0);
}

TEST_F(AreaRoad, NoDotsInTheOmittedMagneticStripe) {
  // The page no sheet of this build shows, on the document sheet here.
  HMODULE ui = LoadLibraryW(platform::PathFromHost(platform::BinDirectory() + "/VORENUI.so").c_str());
  ASSERT_NE(ui, nullptr);
  using SET_BITS = DWORD (*)(int, DWORD);
  auto setBits = reinterpret_cast<SET_BITS>(GetProcAddress(ui, "PageTableSetBits"));
  ASSERT_NE(setBits, nullptr);
  DWORD old = setBits(119, 0x1 | 0x8);
  ScriptShowPage(119);
  platform::UserScriptChoose(2175, 4);  // Omit Mag Stripe Area
  std::vector<BYTE> dm = ChooseOnSheet();
  setBits(119, old);
  FreeLibrary(ui);
  const CARD_DEVMODE &card = Card(dm);
  LONG L = card.dmPublic.dmPaperLength * card.dmPublic.dmYResolution / 254;
  const RECT &stripe = card.dmPrivate.PrintAreaFront.rc[0];
  EXPECT_EQ(stripe.left, 436);
  EXPECT_EQ(stripe.top, 0);
  EXPECT_EQ(stripe.right, 631);
  EXPECT_EQ(stripe.bottom, L);
  EXPECT_EQ(card.dmPrivate.dwAreaFlags & 0xFC000u, 0x50000u);

  printersim::JobDecode job = PrintBlackCard(dm);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *copy = job.CopyAt(0);
  ASSERT_NE(copy, nullptr);
  size_t panels = 0;
  for (uint16_t code : {uint16_t{1}, uint16_t{2}, uint16_t{3}, kK}) {
    const printersim::Panel *p = copy->FindPanel(kFront, code);
    if (p == nullptr) continue;
    ++panels;
    size_t inside = 0, outside = 0;
    for (size_t l = 0; l < p->lineCount; ++l)
      for (size_t d = 0; d < printersim::kDotsPerLine; ++d) {
        long x = static_cast<long>(d) - DotOffset(card);
        // A white dot keeps only the head's base heat.
        if (x < 0 || p->Level(l, d) <= kInkLevel) continue;
        (x >= stripe.left && x < stripe.right ? inside : outside) += 1;
      }
    EXPECT_EQ(inside, 0u) << "panel " << code;
    if (code != kK) {
      EXPECT_GT(outside, 0u) << "panel " << code;
    }
  }
  EXPECT_GE(panels, 3u);
}

}  // namespace
