// A colour setting made by a user on the Image Color page reaches the card:
// the printer decodes the same job as when the device mode is changed directly.
#include <gtest/gtest.h>

#include <windows.h>
#include <prsht.h>
#include <winspool.h>

#include <platform/process_test.h>
#include <platform/propsheet_test.h>
#include <platform/user_test.h>

#include <cstring>
#include <vector>

#include "devmode.h"
#include "e2e_fixture.h"

namespace {

using e2e::RoadTest;

constexpr int kImageColorPage = 115;
constexpr int kIntensitySlider = 2082;
constexpr short kIntensity = 30;

class ImageColorRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    platform::UserReset();
    platform::ProcessSetRecordOnly(true);  // the toolbox the sheet starts is not run here
  }
  void TearDown() override {
    for (const std::string &e : platform::UserScriptErrors()) ADD_FAILURE() << e;
    platform::UserReset();
    platform::ProcessSetRecordOnly(false);
    RoadTest::TearDown();
  }

  // One card of a colour square, printed with the device mode given; its panels as decoded.
  std::vector<printersim::Panel> Print(const std::vector<BYTE> &dm) {
    std::string why;
    EXPECT_TRUE(station->ApplyProfile(why)) << why;
    HDC hdc = CreateDCW(nullptr, e2e::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(hdc, nullptr);
    if (hdc == nullptr) return {};
    StartDocument(hdc);
    EXPECT_GT(StartPage(hdc), 0);
    Fill(hdc, RECT{80, 120, 240, 300}, RGB(0x30, 0x90, 0xC0));
    EXPECT_GT(EndPage(hdc), 0);
    EXPECT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
    const printersim::JobDecode job = Job();
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    const printersim::Copy *card = job.CardCount() ? job.CopyAt(job.CardCount() - 1) : nullptr;
    EXPECT_NE(card, nullptr);
    return card ? card->panels : std::vector<printersim::Panel>{};
  }
  static CARD_DEVMODE &Card(std::vector<BYTE> &dm) { return *reinterpret_cast<CARD_DEVMODE *>(dm.data()); }
};

void ExpectSamePanels(const std::vector<printersim::Panel> &a, const std::vector<printersim::Panel> &b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].CodeName());
    EXPECT_EQ(a[i].code, b[i].code);
    EXPECT_EQ(a[i].sideCode, b[i].sideCode);
    EXPECT_EQ(a[i].heat, b[i].heat);
    EXPECT_EQ(a[i].levels, b[i].levels);
  }
}

TEST_F(ImageColorRoad, AnIntensityMovedOnThePagePrintsAsTheSameChangeInTheDeviceMode) {
  std::vector<BYTE> base;
  std::string why;
  ASSERT_TRUE(station->DeviceMode(cardprint::CARD_OPTIONS{}, base, why)) << why;
  ASSERT_EQ(Card(base).dmPrivate.sIntensity, 0);

  // The user opens the printing preferences, moves the slider and confirms.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(e2e::kPrinter, &printer, &all));
  // The printer's default device mode, which the installation stores.
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
  reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = reinterpret_cast<DEVMODEW *>(base.data());
  ASSERT_TRUE(SetPrinterW(printer, 2, info.data(), 0));
  platform::UserScriptCall([](HWND) {
    HWND frame = platform::PropSheetFind();
    std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(frame);
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].templateId == kImageColorPage) SendMessageW(frame, PSM_SETCURSEL, i, 0);
  });
  platform::UserScriptTrack(kIntensitySlider, kIntensity);
  platform::PropSheetScriptOk();
  std::vector<BYTE> chosen(base.size() + 4096);
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW *>(chosen.data()),
                                reinterpret_cast<DEVMODEW *>(base.data()), DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  ClosePrinter(printer);
  ASSERT_EQ(Card(chosen).dmPrivate.sIntensity, kIntensity);

  std::vector<BYTE> direct = base;
  Card(direct).dmPrivate.sIntensity = kIntensity;

  const std::vector<printersim::Panel> fromPage = Print(chosen);
  const std::vector<printersim::Panel> fromDevmode = Print(direct);
  const std::vector<printersim::Panel> unchanged = Print(base);
  ASSERT_FALSE(fromPage.empty());
  ExpectSamePanels(fromPage, fromDevmode);
  // And the change is one the card shows: the dye panels print hotter, the rest alike.
  ASSERT_EQ(fromPage.size(), unchanged.size());
  bool hotter = false;
  for (size_t i = 0; i < fromPage.size(); ++i) {
    EXPECT_EQ(fromPage[i].levels, unchanged[i].levels) << fromPage[i].CodeName();
    if (fromPage[i].heat != unchanged[i].heat) {
      EXPECT_EQ(fromPage[i].heat, kIntensity) << fromPage[i].CodeName();
      hotter = true;
    }
  }
  EXPECT_TRUE(hotter);
}

}  // namespace
