// Print-inhibit masks on the whole road: an image named in printer data, a
// "~i" image and "~t" text change the I panel the printer decodes.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>
#include <sys/stat.h>

#include <iterator>

#include "../platform/gdi_bmp_writer.h"
#include "e2e_fixture.h"

namespace {

using bmptest::Picture;
using e2e::InkOf;

constexpr uint16_t kFront = 1, kI = 10;

class InhibitRoad : public e2e::RoadTest {
 protected:
  void SetValue(const char16_t *name, const std::u16string &path) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(e2e::kPrinter), &h, &admin));
    EXPECT_EQ(SetPrinterDataW(h, name, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                              static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
  }
  // One front page: a dark square to print, and the strings given.
  void PrintPage(const std::vector<std::pair<POINT, std::u16string>> &texts = {}) {
    HDC hdc = Open({});
    ASSERT_NE(hdc, nullptr);
    StartDocument(hdc);
    ASSERT_GT(StartPage(hdc), 0);
    Fill(hdc, RECT{400, 600, 420, 620}, RGB(0x20, 0x20, 0x20));
    for (const auto &[pt, s] : texts) ASSERT_TRUE(TextOutW(hdc, pt.x, pt.y, s.c_str(), static_cast<int>(s.size())));
    ASSERT_GT(EndPage(hdc), 0);
    ASSERT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
  }
  const printersim::Panel *IPanel(const printersim::JobDecode &job) {
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    const printersim::Copy *c = job.CopyAt(0);
    return c ? c->FindPanel(kFront, kI) : nullptr;
  }

  bmptest::TempDir dir;
};

TEST_F(InhibitRoad, ThePrinterDataImageDecidesTheIPanel) {
  // A white printable area with one black block: the I panel is heated there only.
  Picture full(1, 1);
  {
    HDC hdc = Open({});
    ASSERT_NE(hdc, nullptr);
    full = Picture(GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES));
    DeleteDC(hdc);
  }
  full.Fill(50, 80, 90, 100, 0);
  SetValue(u"InhibitImageFileFront", dir.Write("front.bmp", bmptest::Encode(full, 1, false, {0, 0xFFFFFF})));
  PrintPage();
  const printersim::JobDecode job = Job();
  const printersim::Panel *i = IPanel(job);
  ASSERT_NE(i, nullptr);
  const e2e::INK_BOX box = InkOf(*i, 100);
  EXPECT_EQ(box.top, 80);
  EXPECT_EQ(box.bottom, 99);
  EXPECT_EQ(box.right - box.left, 39);
}

TEST_F(InhibitRoad, EscapeImageAndTextMarkTheMaskAndAreNotPrinted) {
  SetValue(u"InhibitImageFileFront", dir.Write("front.bmp", bmptest::Encode(Picture(8, 8), 24)));
  dir.Write("stamp.bmp", bmptest::Encode(Picture(30, 10, 0), 24));
  PrintPage({{POINT{200, 300}, u"~istamp.bmp"}, {POINT{200, 500}, u"~tWW"}});
  const printersim::JobDecode job = Job();
  const printersim::Panel *i = IPanel(job);
  ASSERT_NE(i, nullptr);
  // The stamp at the escape's place, the text below it.
  bool stamp = false, text = false;
  for (size_t l = 0; l < i->lineCount; ++l)
    for (size_t d = 0; d < printersim::kDotsPerLine; ++d)
      if (i->Level(l, d) > 100) (l < 400 ? stamp : text) = true;
  EXPECT_TRUE(stamp);
  EXPECT_TRUE(text);
  // The escapes themselves leave no colour on the card: only the dark square prints.
  const printersim::Panel *y = job.CopyAt(0)->FindPanel(kFront, 1);
  ASSERT_NE(y, nullptr);
  const e2e::INK_BOX ink = InkOf(*y, 128);
  EXPECT_EQ(ink.top, 600);
  EXPECT_EQ(ink.bottom, 619);
}

TEST_F(InhibitRoad, AnEscapeNamingAFileElsewhereChangesNothing) {
  bmptest::TempDir other;
  SetValue(u"InhibitImageFileFront", dir.Write("front.bmp", bmptest::Encode(Picture(8, 8), 24)));
  const std::u16string elsewhere = other.Write("x.bmp", bmptest::Encode(Picture(30, 10, 0), 24));
  PrintPage({{POINT{200, 300}, u"~i" + elsewhere}});
  const printersim::JobDecode job = Job();
  const printersim::Panel *i = IPanel(job);
  // An all-white mask heats no dot of the I panel.
  if (i) {
    EXPECT_TRUE(InkOf(*i, 100).Empty());
  }
}

TEST_F(InhibitRoad, TheCardStationNamesAnImagePerSide) {
  std::string why;
  Picture block(40, 40, 0);
  dir.Write("front.bmp", bmptest::Encode(block, 1, false, {0, 0xFFFFFF}));
  EXPECT_FALSE(station->SetInhibitImage(false, dir.HostPath("missing.bmp"), why));
  ASSERT_TRUE(station->SetInhibitImage(false, dir.HostPath("front.bmp"), why)) << why;
  const cardprint::IMAGE card = cardprint::MakeSampleCard();
  ASSERT_TRUE(station->PrintCard({}, card, nullptr, why)) << why;
  const printersim::JobDecode job = Job();
  const printersim::Panel *i = IPanel(job);
  ASSERT_NE(i, nullptr);
  // An image no wider than high and smaller than the card sits against the right and bottom edges.
  const e2e::INK_BOX box = InkOf(*i, 100);
  EXPECT_EQ(box.bottom - box.top, 39);
  EXPECT_EQ(box.right - box.left, 39);
  EXPECT_GT(box.top, 900);
}

TEST_F(InhibitRoad, APipeOrADirectoryNamedAsTheImageNeitherHoldsUpNorMarksTheCard) {
  // Nothing ever writes into the pipe: a driver that waited for it would never finish the page.
  ASSERT_EQ(mkfifo(dir.HostPath("pipe.bmp").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.HostPath("sub.bmp").c_str(), 0700), 0);
  dir.Write("white.bmp", bmptest::Encode(Picture(8, 8), 24));
  struct Case {
    const char *value;
    const char16_t *escape;
  } const cases[] = {{"pipe.bmp", nullptr}, {"sub.bmp", nullptr}, {"white.bmp", u"~ipipe.bmp"}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SetValue(u"InhibitImageFileFront", dir.Path(c.value));
    if (c.escape) PrintPage({{POINT{200, 300}, c.escape}});
    else PrintPage();
    // The printer has decoded every card of the test so far: this case's is the last.
    const printersim::JobDecode job = Job();
    ASSERT_TRUE(job.Ok()) << c.value << ": " << job.ErrorText();
    ASSERT_EQ(job.CardCount(), k + 1) << c.value;
    const printersim::Copy *card = job.CopyAt(k);
    ASSERT_NE(card, nullptr) << c.value;
    if (const printersim::Panel *i = card->FindPanel(kFront, kI)) {
      EXPECT_TRUE(InkOf(*i, 100).Empty()) << c.value;
    }
    // The card itself prints as drawn.
    const printersim::Panel *y = card->FindPanel(kFront, 1);
    ASSERT_NE(y, nullptr) << c.value;
    const e2e::INK_BOX ink = InkOf(*y, 128);
    EXPECT_EQ(ink.top, 600) << c.value;
    EXPECT_EQ(ink.bottom, 619) << c.value;
  }
}

}  // namespace
