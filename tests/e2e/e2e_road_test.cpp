// Cards printed through GDI and checked in what the simulated printer's
// firmware decoded: panels, where the ink is, records, copies, both sides.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <lcms2.h>
#include <unistd.h>

#include <platform/path.h>

#include "e2e_fixture.h"

namespace {

using e2e::InkOf;
using e2e::RoadTest;

constexpr uint16_t kFront = 1, kBack = 2;
constexpr uint16_t kY = 1, kM = 2, kC = 3;

TEST_F(RoadTest, ADarkRectangleLandsWhereItWasDrawn) {
  HDC hdc = Open({});
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  const RECT a{100, 200, 140, 260}, b{300, 500, 330, 520};
  for (const RECT &rc : {a, b}) {
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, rc, RGB(0x20, 0x20, 0x20));
    ASSERT_GT(EndPage(hdc), 0);
  }
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);

  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 2u);
  e2e::INK_BOX box[2];
  for (size_t i = 0; i < 2; ++i) {
    const printersim::Panel *y = job.CopyAt(i)->FindPanel(kFront, kY);
    ASSERT_NE(y, nullptr);
    box[i] = InkOf(*y, 128);
    ASSERT_FALSE(box[i].Empty());
  }
  // Portrait, not turned: a line is a row from the top, its dots run left to right.
  EXPECT_EQ(box[0].top, a.top);
  EXPECT_EQ(box[0].bottom, a.bottom - 1);
  EXPECT_EQ(box[0].right - box[0].left, a.right - a.left - 1);
  EXPECT_EQ(box[1].top, b.top);
  EXPECT_EQ(box[1].bottom, b.bottom - 1);
  EXPECT_EQ(box[1].left - box[0].left, b.left - a.left) << "one line shift for every line";
}

// Where a drawn rectangle lands on the print head, by orientation and side:
// a portrait front is printed top row first, left dot first; a landscape page
// leftmost column first, each from its bottom dot; the back of a two-sided
// portrait card bottom row first, right dot first.
TEST_F(RoadTest, ThePrintOrderFollowsOrientationAndSide) {
  const RECT rc{60, 90, 100, 130};
  struct PAGE {
    bool landscape, duplex;
    uint16_t side;
    LONG cx = 0, cy = 0;  // HORZRES, VERTRES
  } pages[] = {{false, false, kFront}, {true, false, kFront}, {false, true, kBack}};
  for (PAGE &pg : pages) {
    cardprint::CARD_OPTIONS o;
    o.landscape = pg.landscape;
    o.duplex = pg.duplex;
    HDC hdc = Open(o);
    ASSERT_NE(hdc, nullptr);
    pg.cx = GetDeviceCaps(hdc, HORZRES);
    pg.cy = GetDeviceCaps(hdc, VERTRES);
    StartDocument(hdc);
    if (pg.duplex) {  // a front with a mark far from the back's
      ASSERT_GT(StartPage(hdc), 0);
      Fill(hdc, RECT{10, 10, 12, 12}, RGB(0x20, 0x20, 0x20));
      ASSERT_GT(EndPage(hdc), 0);
    }
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, rc, RGB(0x20, 0x20, 0x20));
    ASSERT_GT(EndPage(hdc), 0);
    ASSERT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
  }
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 3u);
  e2e::INK_BOX box[3];
  for (size_t i = 0; i < 3; ++i) {
    const printersim::Panel *y = job.CopyAt(i)->FindPanel(pages[i].side, kY);
    ASSERT_NE(y, nullptr) << i;
    box[i] = InkOf(*y, 128);
    ASSERT_FALSE(box[i].Empty()) << i;
  }
  EXPECT_GT(pages[1].cx, pages[1].cy) << "a landscape page is wider than high";
  // Portrait front: lines are rows, dots start at the shift.
  EXPECT_EQ(box[0].top, rc.top);
  EXPECT_EQ(box[0].bottom, rc.bottom - 1);
  const long shift = box[0].left - rc.left;
  EXPECT_EQ(box[0].right, shift + rc.right - 1);
  // Landscape: lines are columns from the left, dots run up from the bottom row.
  EXPECT_EQ(box[1].top, rc.left);
  EXPECT_EQ(box[1].bottom, rc.right - 1);
  EXPECT_EQ(box[1].left, shift + pages[1].cy - rc.bottom);
  EXPECT_EQ(box[1].right, shift + pages[1].cy - 1 - rc.top);
  // The back of a two-sided card: rows from the bottom, dots from the right.
  EXPECT_EQ(box[2].top, pages[2].cy - rc.bottom);
  EXPECT_EQ(box[2].bottom, pages[2].cy - 1 - rc.top);
  EXPECT_EQ(box[2].left, shift + pages[2].cx - rc.right);
  EXPECT_EQ(box[2].right, shift + pages[2].cx - 1 - rc.left);
}

TEST_F(RoadTest, AWhiteCardPrintsNoPanelAndNoTransfer) {
  HDC hdc = Open({});
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Copy *c = job.CopyAt(0);
  EXPECT_TRUE(c->panels.empty());
  for (const printersim::SideGroup &s : c->sides) EXPECT_FALSE(s.transfer);
  EXPECT_TRUE(c->endOfCard);
}

TEST_F(RoadTest, TwoSidedThreeCopiesCarryBothSidesWithTheirOwnKeys) {
  cardprint::CARD_OPTIONS o;
  o.duplex = true;
  o.copies = 3;
  HDC hdc = Open(o);
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{50, 50, 200, 200}, RGB(200, 30, 30));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{300, 600, 400, 700}, RGB(30, 30, 200));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);

  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Card &card = job.documents.back().cards.at(0);
  ASSERT_EQ(card.copies.size(), 3u);
  EXPECT_TRUE(card.closed);
  std::set<std::string> keys;
  for (const printersim::Copy &c : card.copies) {
    keys.insert(std::string(c.sessionKey.begin(), c.sessionKey.end()));
    const printersim::Panel *front = c.FindPanel(kFront, kM);
    const printersim::Panel *back = c.FindPanel(kBack, kY);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    // Red ink is magenta and yellow; the blue back is cyan and magenta.
    EXPECT_FALSE(InkOf(*front, 100).Empty());
    EXPECT_FALSE(InkOf(*back, 100).Empty() && c.FindPanel(kBack, kC) == nullptr);
  }
  EXPECT_EQ(keys.size(), 3u);
}

TEST_F(RoadTest, AFrontWithoutItsBackGetsABlankBackAtEndDoc) {
  cardprint::CARD_OPTIONS o;
  o.duplex = true;
  HDC hdc = Open(o);
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  for (int page = 0; page < 3; ++page) {
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, RECT{100, 100, 200, 200}, RGB(10, 10, 10));
    ASSERT_GT(EndPage(hdc), 0);
  }
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 2u);
  EXPECT_NE(job.CopyAt(0)->FindPanel(kBack, kY), nullptr);
  EXPECT_NE(job.CopyAt(1)->FindPanel(kFront, kY), nullptr);
  for (const printersim::Panel &p : job.CopyAt(1)->panels) EXPECT_EQ(p.sideCode, kFront);
}

TEST_F(RoadTest, ResetDcBetweenFrontAndBackKeepsOneCard) {
  cardprint::CARD_OPTIONS o;
  o.duplex = true;
  HDC hdc = Open(o);
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{100, 100, 200, 200}, RGB(10, 10, 10));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_EQ(ResetDCW(hdc, reinterpret_cast<const DEVMODEW *>(devmode.data())), hdc);
  ASSERT_GT(StartPage(hdc), 0);
  Fill(hdc, RECT{300, 300, 400, 400}, RGB(10, 10, 10));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  EXPECT_EQ(job.documents.size(), 2u) << "the new device starts the document again";
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Copy *c = job.CopyAt(0);
  EXPECT_NE(c->FindPanel(kFront, kY), nullptr);
  EXPECT_NE(c->FindPanel(kBack, kY), nullptr);
}

// The bytes of an RGB profile with sRGB primaries and a plain gamma.
std::vector<BYTE> GammaProfile(double gamma) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number cb = 0;
  cmsSaveProfileToMem(h, nullptr, &cb);
  std::vector<BYTE> bytes(cb);
  cmsSaveProfileToMem(h, bytes.data(), &cb);
  cmsCloseProfile(h);
  return bytes;
}

// Device colour matching with a printer profile that is not sRGB changes
// the mid tones the printer receives; with sRGB they pass unchanged.
TEST_F(RoadTest, ThePrintersProfileChangesWhatIsPrinted) {
  const RECT rc{100, 100, 300, 300};
  char path[] = "/tmp/gammaXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::vector<BYTE> gamma = GammaProfile(3.0);
  ASSERT_EQ(write(fd, gamma.data(), gamma.size()), static_cast<ssize_t>(gamma.size()));
  close(fd);
  for (int icm = 0; icm < 2; ++icm) {
    if (icm) {
      // The printer's data names the profile, as cardprint --profile sets it.
      std::string why;
      EXPECT_TRUE(station->SetProfile(path, why)) << why;
    }
    HDC hdc = Open({});  // reads the profile the printer's data names
    ASSERT_NE(hdc, nullptr);
    StartDocument(hdc);
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, rc, RGB(0x40, 0x60, 0x80));
    ASSERT_GT(EndPage(hdc), 0);
    ASSERT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
  }
  unlink(path);
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 2u);
  // The same drawing, the same panels, other dot levels.
  const uint16_t codes[3] = {kY, kM, kC};
  bool differs = false;
  for (uint16_t code : codes) {
    const printersim::Panel *plain = job.CopyAt(0)->FindPanel(kFront, code);
    const printersim::Panel *matched = job.CopyAt(1)->FindPanel(kFront, code);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(matched, nullptr);
    EXPECT_EQ(plain->lineCount, matched->lineCount);
    differs = differs || plain->levels != matched->levels;
  }
  EXPECT_TRUE(differs);
}

// GDI keeps the graphics driver it loaded once the document's DC is gone, so that the
// next document does not map the library again, and the next DC prints on it.
TEST_F(RoadTest, TheGraphicsDriverStaysLoadedForTheNextDocument) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(e2e::kPrinter, &printer, nullptr));
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed));
  ClosePrinter(printer);
  const std::string driver = platform::PathToHost(reinterpret_cast<const DRIVER_INFO_2W *>(info.data())->pDriverPath);
  for (int document = 0; document < 2; ++document) {
    HDC hdc = Open({});
    ASSERT_NE(hdc, nullptr);
    StartDocument(hdc);
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, RECT{100, 200, 140, 260}, RGB(0x20, 0x20, 0x20));
    ASSERT_GT(EndPage(hdc), 0);
    ASSERT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
    void *dl = dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(dl, nullptr) << driver << " was unloaded after document " << document;
    if (dl) dlclose(dl);
  }
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  EXPECT_EQ(job.CardCount(), 2u);
}

}  // namespace
