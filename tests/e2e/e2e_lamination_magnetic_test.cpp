// The Lamination and Magnetic Encoding pages on the whole road: a scripted user
// sets the page in the document sheet, the sheet's OK writes the device mode, a
// card is printed with it, and the simulated printer's decoder shows the effect.
// The Lamination page is on no sheet of this build; it is put on the document
// sheet through a changed page table, and also runs hidden in the laminate step
// of print-time supply detection.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <prsht.h>

#include <platform/process_test.h>
#include <platform/propsheet_test.h>
#include <platform/user_test.h>

#include <string>
#include <vector>

#include "../../driver/common/devmode.h"
#include "e2e_fixture.h"

namespace {

using e2e::RoadTest;

constexpr DWORD kDocumentSheetBit = 0x1;
constexpr DWORD kDetectLaminateAtPrint = 0x10000;
constexpr int kDocumentEventCreateDcPre = 1;

class PagesRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    platform::UserReset();
    // The programs a sheet starts are recorded, not run.
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(e2e::kPrinter, &admin_, &all));
    DWORD needed = 0;
    GetPrinterDriverW(admin_, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    ASSERT_TRUE(GetPrinterDriverW(admin_, nullptr, 2, info.data(), needed, &needed));
    ui_ = LoadLibraryW(reinterpret_cast<DRIVER_INFO_2W *>(info.data())->pConfigFile);
    ASSERT_NE(ui_, nullptr);
    // The sheets start from the printer's default device mode.
    std::string why;
    ASSERT_TRUE(station->DeviceMode(cardprint::CARD_OPTIONS{}, devmode, why)) << why;
    StoreDefault(devmode);
  }
  void TearDown() override {
    for (const std::string &e : platform::UserScriptErrors()) ADD_FAILURE() << e;
    platform::UserReset();
    platform::ProcessTestReset();
    if (ui_) FreeLibrary(ui_);
    if (admin_) ClosePrinter(admin_);
    RoadTest::TearDown();
  }
  void StoreDefault(std::vector<BYTE> &dm) {
    DWORD needed = 0;
    GetPrinterW(admin_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(admin_, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = reinterpret_cast<DEVMODEW *>(dm.data());
    ASSERT_TRUE(SetPrinterW(admin_, 2, info.data(), 0));
  }
  // The user turns to the page of a template (the titles depend on the localisation).
  static void ChoosePage(int templateId) {
    platform::UserScriptCall([templateId](HWND) {
      HWND frame = platform::PropSheetFind();
      std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(frame);
      for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].templateId == templateId) {
          SendMessageW(frame, PSM_SETCURSEL, i, 0);
          return;
        }
      ADD_FAILURE() << "the sheet has no page " << templateId;
    });
  }
  // The document sheet with the user's actions queued before; OK at the end.
  std::vector<BYTE> RunSheet() {
    platform::PropSheetScriptOk();
    std::vector<BYTE> out(4096);
    LONG r = DocumentPropertiesW(nullptr, admin_, nullptr, reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                                 DM_IN_PROMPT | DM_OUT_BUFFER);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    return out;
  }
  // One card: the front's text lines (a "~n" line is a magnetic track).
  void Print(const std::vector<BYTE> &dm, const std::vector<std::u16string> &lines) {
    std::string why;
    ASSERT_TRUE(station->ApplyProfile(why)) << why;
    HDC hdc = CreateDCW(nullptr, e2e::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(hdc, nullptr);
    StartDocument(hdc);
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, RECT{100, 100, 300, 300}, RGB(0, 120, 200));
    LOGFONTW lf{};
    lf.lfHeight = -40;
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    memcpy(lf.lfFaceName, face, sizeof face);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(hdc, font);
    SetBkMode(hdc, TRANSPARENT);
    int y = 40;
    for (const std::u16string &s : lines) {
      ASSERT_TRUE(TextOutW(hdc, 40, y, s.data(), static_cast<int>(s.size())));
      y += 80;
    }
    SelectObject(hdc, old);
    DeleteObject(font);
    ASSERT_GT(EndPage(hdc), 0);
    ASSERT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
  }
  static const CARD_DEVMODE_PRIVATE &Private(const std::vector<BYTE> &dm) {
    return reinterpret_cast<const CARD_DEVMODE *>(dm.data())->dmPrivate;
  }
  template <typename F>
  F Export(const char *name) {
    auto f = reinterpret_cast<F>(GetProcAddress(ui_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  HANDLE admin_ = nullptr;
  HMODULE ui_ = nullptr;
};

TEST_F(PagesRoad, MagneticEncodingPageSetsTheTrackDensities) {
  ChoosePage(117);
  platform::UserScriptChoose(2460, 1);  // "Custom Encoding"
  platform::UserScriptChoose(2454, 3);  // track 1: "Custom BPI"
  platform::UserScriptSpin(2254, -60);  // 210 down to 150
  platform::UserScriptChoose(2463, 2);  // the "Track 3" tab
  platform::UserScriptChoose(2454, 1);  // track 3: "128 BPI"
  platform::UserScriptChoose(2462, 3);  // "Low (300 Oe)"
  std::vector<BYTE> dm = RunSheet();
  const CARD_DEVMODE_PRIVATE &p = Private(dm);
  EXPECT_EQ(p.iMagDataSize, 1);
  EXPECT_EQ(p.sMagDensity[0], 150);
  EXPECT_EQ(p.dwMagTrack[0], 0x02420208u);
  EXPECT_EQ(p.dwMagTrack[1], 0x04410201u);
  EXPECT_EQ(p.dwMagTrack[2], 0x04410202u);

  ASSERT_NO_FATAL_FAILURE(Print(dm, {u"~1%BJOHN DOE?", u"~2;1234=5678?", u"~3;9876543210?"}));
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *c = job.CopyAt(0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->tracks.size(), 3u);
  const uint16_t densities[3] = {150, 75, 128};
  const char *texts[3] = {"JOHN DOE", "1234=5678", "9876543210"};
  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t + 1);
    EXPECT_EQ(c->tracks[t].track, t + 1);
    EXPECT_EQ(c->tracks[t].density, densities[t]);
    EXPECT_TRUE(c->tracks[t].decoded) << c->tracks[t].note;
    EXPECT_NE(c->tracks[t].text.find(texts[t]), std::string::npos) << c->tracks[t].text;
  }
  // The stripe's coercivity, as the printer reads it: "Low".
  ASSERT_TRUE(c->magHeader.has_value());
  EXPECT_EQ((*c->magHeader)[4], 1);
}

TEST_F(PagesRoad, LaminationPageOnTheSheetSetsTheLaminationRecord) {
  auto setBits = Export<DWORD (*)(int, DWORD)>("PageTableSetBits");
  ASSERT_NE(setBits, nullptr);
  DWORD old = setBits(118, kDocumentSheetBit);
  ChoosePage(118);
  // The printer's default detects the laminates at every job; this user chooses them.
  platform::UserScriptClick(2434);
  platform::UserScriptChoose(2207, 3);  // "Laminate Both Sides"
  platform::UserScriptChoose(2208, 2);  // cartridge 1: "1.0 Clarvex Lamination"
  platform::UserScriptChoose(2505, 1);  // the "Cartridge 2" tab
  platform::UserScriptChoose(2506, 3);  // cartridge 2: "Clarvex Alternating Patch"
  // Speed and temperatures belong to the row of the pair now chosen.
  platform::UserScriptTrack(2103, 1450);   // cartridge 2's temperature 145.0
  platform::UserScriptTrack(2101, 40);     // dwell 4.1 seconds per inch
  platform::UserScriptType(2203, u"-25");  // horizontal position
  std::vector<BYTE> dm = RunSheet();
  setBits(118, old);
  const CARD_DEVMODE_PRIVATE &p = Private(dm);
  EXPECT_EQ(p.iLamSide, 3);
  EXPECT_EQ(p.iLamTypeFront, 2);
  EXPECT_EQ(p.iLamTypeBack, 3);
  EXPECT_EQ(p.wLamSpeedFront, 40);
  EXPECT_EQ(p.wLamTempBack, 1450);
  EXPECT_EQ(p.iLamOffsetH, -25);
  EXPECT_EQ(p.dwPrintOptions & kDetectLaminateAtPrint, 0u);

  ASSERT_NO_FATAL_FAILURE(Print(dm, {}));
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *c = job.CopyAt(0);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->lamination.has_value());
  const std::array<uint16_t, 20> &r = *c->lamination;
  EXPECT_EQ(r[3], 4);     // printer laminate type of row 2
  EXPECT_EQ(r[4], 3);     // both sides
  EXPECT_EQ(r[5], 244);   // the speed code of 40
  EXPECT_EQ(r[7], 25);    // the position, as the printer counts it
  EXPECT_EQ(r[12], 5);    // printer laminate type of row 3
  EXPECT_EQ(r[15], 145);  // degrees
}

// Print-time detection runs the page hidden: the printer's laminate is chosen
// with the speeds of its row, before the device context is made.
TEST_F(PagesRoad, LaminateStepFollowsThePrintersCartridge) {
  station->Printer()->Update([](printersim::State &s) {
    s.laminate[0].type = 4;
    s.laminate[1].type = 1;  // no laminate the driver maps
  });
  std::vector<BYTE> dm = devmode;
  auto *card = reinterpret_cast<CARD_DEVMODE *>(dm.data());
  card->dmPrivate.dwPrintOptions |= kDetectLaminateAtPrint;
  card->dmPrivate.iLamSide = 1;
  card->dmPrivate.iLamTypeFront = 0;
  auto event = Export<INT(WINAPI *)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID)>("DrvDocumentEvent");
  ASSERT_NE(event, nullptr);
  DEVMODEW *out = reinterpret_cast<DEVMODEW *>(dm.data());
  ASSERT_EQ(event(admin_, nullptr, kDocumentEventCreateDcPre, 0, nullptr, sizeof(out), &out), 1);
  EXPECT_EQ(card->dmPrivate.iLamTypeFront, 2);
  EXPECT_NE(card->dmPrivate.wLamSpeedFront, 0);

  ASSERT_NO_FATAL_FAILURE(Print(dm, {}));
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *c = job.CopyAt(0);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->lamination.has_value());
  EXPECT_EQ((*c->lamination)[3], 4);
  EXPECT_EQ((*c->lamination)[4], 1);
  EXPECT_EQ((*c->lamination)[5], (9765625u / card->dmPrivate.wLamSpeedFront + 500u) / 1000u);
}

}  // namespace
