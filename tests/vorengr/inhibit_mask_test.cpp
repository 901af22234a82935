// Print-inhibit masks on a real device: the mask of the page, the
// printer-data images with their orientation and alignment, "~i" images and
// their names, and what the I panel of the decoded card shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <set>
#include <utility>

#include "../platform/gdi_bmp_writer.h"
#include "docflow_device.h"
#include "inhibit.h"
#include "panelcodes.h"
#include "platform/text.h"
#include "render.h"

namespace {

using bmptest::Picture;
using Pixel = std::pair<LONG, LONG>;

class InhibitTest : public flowtest::FlowDevice {
 protected:
  void SetSide(const char16_t *value, const std::u16string &path) {
    ASSERT_EQ(SetPrinterDataW(hAdmin, value, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                              static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void Landscape() {
    dm.dmPublic.dmFields |= DM_ORIENTATION;
    dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  }
  static LONG PrintableWidth(const CARD_PDEV *p) { return p->rcPrintable.right - p->rcPrintable.left; }
  static LONG PrintableHeight(const CARD_PDEV *p) { return p->rcPrintable.bottom - p->rcPrintable.top; }

  // The black pixels of the device's mask, and whether the padding of its
  // rounded-up width stayed white.
  static std::set<Pixel> Blacks(const CARD_PDEV *p, bool *pPaddingWhite = nullptr) {
    std::set<Pixel> out;
    SURFOBJ *pso = EngLockSurface(p->hsurfInhibitMask);
    EXPECT_NE(pso, nullptr);
    if (!pso) return out;
    const bool landscape = PdevIsLandscape(&p->dm);
    const LONG cxArea = landscape ? PrintableHeight(p) : PrintableWidth(p);
    bool padWhite = true;
    for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
      const BYTE *row = static_cast<const BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta;
      for (LONG x = 0; x < pso->sizlBitmap.cx; ++x)
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
          if (x < cxArea) out.emplace(x, y);
          else padWhite = false;
        }
    }
    EngUnlockSurface(pso);
    if (pPaddingWhite) *pPaddingWhite = padWhite;
    return out;
  }

  // Black pixels at the image's top-left and bottom-right corners only.
  std::u16string CornerImage(const std::string &name, LONG cx, LONG cy) {
    Picture p(cx, cy);
    p.At(0, 0) = 0;
    p.At(cx - 1, cy - 1) = 0;
    return dir.Write(name, bmptest::Encode(p, 24));
  }
  std::u16string BlackImage(const std::string &name, LONG cx, LONG cy) {
    return dir.Write(name, bmptest::Encode(Picture(cx, cy, 0), 1));
  }

  // The page's mask as the page start builds it.
  void StartPage(flowtest::Device &d) {
    char16_t name[] = u"inhibit";
    ASSERT_TRUE(DrvStartDoc(d.pso, reinterpret_cast<LPWSTR>(name), 1));
    ASSERT_TRUE(DrvStartPage(d.pso));
    if (!d.pdev->hsurfInhibitMask) {
      ASSERT_TRUE(InhibitBuild(d.pdev));
    }
  }
  void SendPage(flowtest::Device &d) {
    ASSERT_TRUE(DrvSendPage(d.pso));
    InhibitRelease(d.pdev);
    ASSERT_TRUE(DrvEndDoc(d.pso, 0));
  }
  // Lines of the front's I panel that heat at least one dot, with the dots.
  std::map<size_t, std::set<size_t>> HeatedI() {
    std::map<size_t, std::set<size_t>> out;
    printersim::JobDecode job = Decode(Take());
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    const printersim::Copy *c = job.CopyAt(0);
    EXPECT_NE(c, nullptr);
    const printersim::Panel *i = c ? c->FindPanel(1, PANEL_CODE_I) : nullptr;
    EXPECT_NE(i, nullptr);
    if (!i) return out;
    for (size_t l = 0; l < i->lineCount; ++l)
      for (size_t x = 0; x < printersim::kDotsPerLine; ++x)
        if (i->Level(l, x) > 100) out[l].insert(x);
    return out;
  }

  bmptest::TempDir dir;
};

TEST_F(InhibitTest, RibbonWithoutIPanelBuildsNoMaskAndReadsNoPrinterData) {
  SetSide(INHIBIT_VALUE_FRONT, BlackImage("front.bmp", 8, 8));
  struct Case {
    LONG ribbon;
    bool mask;
  } const cases[] = {{RIBBON_YMCK, false}, {RIBBON_YMCKI, true}};
  for (const Case &c : cases) {
    dm.dmPrivate.iRibbonType = c.ribbon;
    flowtest::Device &d = Enable();
    platform::SpoolerResetCallCounts();
    ASSERT_TRUE(InhibitBuild(d.pdev));
    EXPECT_EQ(d.pdev->hsurfInhibitMask != nullptr, c.mask) << c.ribbon;
    EXPECT_EQ(platform::SpoolerCallCount("GetPrinterDataW") > 0, c.mask) << c.ribbon;
    EXPECT_TRUE(InhibitRelease(d.pdev));
  }
}

TEST_F(InhibitTest, MaskIsTheWhitePrintableAreaWithItsRowBuffer) {
  for (bool landscape : {false, true}) {
    if (landscape) Landscape();
    flowtest::Device &d = Enable();
    ASSERT_TRUE(InhibitBuild(d.pdev));
    const LONG pw = PrintableWidth(d.pdev), ph = PrintableHeight(d.pdev);
    const LONG cx = landscape ? ph : pw, cy = landscape ? pw : ph;
    SURFOBJ *pso = EngLockSurface(d.pdev->hsurfInhibitMask);
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(pso->iBitmapFormat, static_cast<ULONG>(BMF_1BPP));
    EXPECT_EQ(pso->sizlBitmap.cx, (cx + 31) & ~31);
    EXPECT_EQ(pso->sizlBitmap.cy, cy);
    EXPECT_LT(pso->lDelta, 0);  // bottom-up rows
    EngUnlockSurface(pso);
    EXPECT_TRUE(Blacks(d.pdev).empty());
    EXPECT_EQ(d.pdev->cbMaskRow, static_cast<DWORD>(pw) * 4);
    ASSERT_NE(d.pdev->pMaskRow, nullptr);
    ASSERT_NE(d.pdev->pwszPendingInhibit, nullptr);
    EXPECT_EQ(d.pdev->pwszPendingInhibit[0], 0);
    EXPECT_EQ(d.pdev->iInhibitTextX, -1);
    // A new page's mask replaces the old one.
    HSURF first = d.pdev->hsurfInhibitMask;
    ASSERT_TRUE(InhibitBuild(d.pdev));
    EXPECT_EQ(EngLockSurface(first), nullptr);
    InhibitRelease(d.pdev);
    EXPECT_EQ(d.pdev->hsurfInhibitMask, nullptr);
    EXPECT_EQ(d.pdev->pMaskRow, nullptr);
    EXPECT_EQ(d.pdev->pwszPendingInhibit, nullptr);
  }
}

// The two corner pixels of an iw x ih image end up where the orientation
// and the right / bottom alignment put them (pw, ph: printable width and
// height; in landscape the mask is ph wide and pw high).
TEST_F(InhibitTest, PrinterImageIsTurnedAndAlignedRightAndBottom) {
  struct Case {
    const char *what;
    bool landscape;
    LONG iw, ih;
  } const cases[] = {
      {"tall image on a tall mask", false, 40, 60},
      {"wide image on a tall mask: 270 degrees", false, 60, 40},
      {"wide image on a wide mask", true, 60, 40},
      {"tall image on a wide mask: 90 degrees", true, 40, 60},
  };
  for (const Case &c : cases) {
    dm = Defaults();
    if (c.landscape) Landscape();
    SetSide(INHIBIT_VALUE_FRONT, CornerImage("corner.bmp", c.iw, c.ih));
    flowtest::Device &d = Enable();
    ASSERT_TRUE(InhibitBuild(d.pdev)) << c.what;
    const LONG pw = PrintableWidth(d.pdev), ph = PrintableHeight(d.pdev);
    std::set<Pixel> want;
    if (!c.landscape && c.ih > c.iw) want = {{pw - c.iw, ph - c.ih}, {pw - 1, ph - 1}};
    // World (x, y) lands on column y, row ph - 1 - x: the image's top-left
    // goes down the left of its place, against the right edge at the top.
    if (!c.landscape && c.iw > c.ih) want = {{pw - c.ih, c.iw - 1}, {pw - 1, 0}};
    if (c.landscape && c.iw > c.ih) want = {{ph - c.iw, pw - c.ih}, {ph - 1, pw - 1}};
    // World (x, y) lands on column W - 1 - y (W the rounded width), row x.
    if (c.landscape && c.ih > c.iw) want = {{c.ih - 1, pw - c.iw}, {0, pw - 1}};
    bool padWhite = false;
    EXPECT_EQ(Blacks(d.pdev, &padWhite), want) << c.what << " (printable " << pw << " x " << ph << ")";
    EXPECT_TRUE(padWhite) << c.what;
    InhibitRelease(d.pdev);
  }
}

TEST_F(InhibitTest, BackPagesTakeTheBackImageAndBadFilesLeaveTheMaskWhite) {
  SetSide(INHIBIT_VALUE_FRONT, BlackImage("front.bmp", 4, 4));
  SetSide(INHIBIT_VALUE_BACK, BlackImage("back.bmp", 2, 2));
  // The second page of a one-sided document is the front of another card.
  struct Case {
    bool twoSided;
    size_t blacks;
  } const cases[] = {{false, 16}, {true, 4}};
  for (const Case &c : cases) {
    SetDuplex(c.twoSided);
    flowtest::Device &d = Enable();
    const LONG pw = PrintableWidth(d.pdev), ph = PrintableHeight(d.pdev);
    d.pdev->cPagesSent = 1;
    ASSERT_TRUE(InhibitBuild(d.pdev));
    EXPECT_EQ(Blacks(d.pdev).size(), c.blacks) << c.twoSided;
    EXPECT_EQ(Blacks(d.pdev).count(Pixel{pw - 1, ph - 1}), 1u);
    InhibitRelease(d.pdev);
    d.pdev->cPagesSent = 0;
  }
  // An unreadable image leaves the mask white, and the mask stays for the escapes.
  dir.Write("back.bmp", {'B', 'M', 0, 0});
  flowtest::Device &d = Enable();
  d.pdev->cPagesSent = 1;
  ASSERT_TRUE(InhibitBuild(d.pdev));
  EXPECT_NE(d.pdev->hsurfInhibitMask, nullptr);
  EXPECT_TRUE(Blacks(d.pdev).empty());
  InhibitRelease(d.pdev);
  d.pdev->cPagesSent = 0;
}

TEST_F(InhibitTest, BlackAreasOfTheImageHeatTheIPanelThere) {
  // A portrait front page prints its top row first, leftmost dot first.
  flowtest::Device &probe = Enable();
  const LONG pw = PrintableWidth(probe.pdev), ph = PrintableHeight(probe.pdev);
  const LONG shift = LineShift(probe.pdev);
  Disable(probe);
  Picture full(pw, ph);
  full.Fill(10, 20, 30, 25, 0);  // dots 10..29 of lines 20..24
  SetSide(INHIBIT_VALUE_FRONT, dir.Write("front.bmp", bmptest::Encode(full, 8, false, {0xFFFFFF, 0})));
  flowtest::Device &d = Enable();
  StartPage(d);
  SendPage(d);
  const auto heated = HeatedI();
  std::set<size_t> dots;
  for (size_t x = 10; x < 30; ++x) dots.insert(static_cast<size_t>(shift) + x);
  std::map<size_t, std::set<size_t>> want;
  for (size_t l = 20; l < 25; ++l) want[l] = dots;
  EXPECT_EQ(heated, want);
}

TEST_F(InhibitTest, PendingImageIsAppliedAtTheNextEscapeAndAtRender) {
  SetSide(INHIBIT_VALUE_FRONT, dir.Write("front.bmp", bmptest::Encode(Picture(4, 4), 24)));
  BlackImage("stamp.bmp", 3, 2);
  flowtest::Device &d = Enable();
  const LONG shift = LineShift(d.pdev);
  StartPage(d);
  // The next escape begins: the name waiting since the last one is applied once.
  const std::u16string name = u"stamp.bmp";
  memcpy(d.pdev->pwszPendingInhibit, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  d.pdev->aiInhibitPos[0] = 30;
  d.pdev->aiInhibitPos[1] = 40;
  ASSERT_TRUE(InhibitApplyPending(d.pdev));
  EXPECT_EQ(d.pdev->pwszPendingInhibit[0], 0);
  EXPECT_EQ(Blacks(d.pdev), (std::set<Pixel>{{30, 40}, {31, 40}, {32, 40}, {30, 41}, {31, 41}, {32, 41}}));

  // Still waiting when the page ends: the renderer applies it before reading the mask.
  memcpy(d.pdev->pwszPendingInhibit, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  d.pdev->aiInhibitPos[0] = 100;
  d.pdev->aiInhibitPos[1] = 7;
  SendPage(d);
  const auto heated = HeatedI();
  ASSERT_EQ(heated.size(), 4u);
  const std::set<size_t> near{size_t(shift) + 30, size_t(shift) + 31, size_t(shift) + 32};
  const std::set<size_t> far{size_t(shift) + 100, size_t(shift) + 101, size_t(shift) + 102};
  EXPECT_EQ(heated.at(7), far);
  EXPECT_EQ(heated.at(8), far);
  EXPECT_EQ(heated.at(40), near);
  EXPECT_EQ(heated.at(41), near);
}

TEST_F(InhibitTest, EscapeNamesOutsideTheImageDirectoryAreNeverOpened) {
  bmptest::TempDir other;
  const std::u16string inside = BlackImage("x.bmp", 4, 4);
  const std::u16string elsewhere = other.Write("x.bmp", bmptest::Encode(Picture(4, 4, 0), 24));
  ASSERT_EQ(symlink(other.HostPath("x.bmp").c_str(), dir.HostPath("link.bmp").c_str()), 0);
  ASSERT_EQ(mkdir(dir.HostPath("sub.bmp").c_str(), 0700), 0);
  other.Write("y.bmp", bmptest::Encode(Picture(4, 4, 0), 24));
  const std::u16string dirPath = platform::PathFromHost(dir.Host());
  const std::u16string otherPath = platform::PathFromHost(other.Host());

  flowtest::Device &d = Enable();
  // Without the side's printer-data image no name is taken.
  WCHAR out[600];
  SetLastError(0);
  EXPECT_FALSE(InhibitNameResolve(d.pdev, u"x.bmp", out, 600));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  SetSide(INHIBIT_VALUE_FRONT, dir.Write("front.bmp", bmptest::Encode(Picture(4, 4), 24)));
  // named: the name may point there; read: the file behind it is a regular
  // file that the handle opened for it reads (no link, directory or absent file).
  struct Case {
    std::u16string name;
    bool named, read;
  } const cases[] = {
      {u"x.bmp", true, true},
      {inside, true, true},
      {elsewhere, false, false},
      {otherPath + u"\\y.bmp", false, false},
      {dirPath + u"\\..\\" + otherPath.substr(otherPath.rfind(u'\\') + 1) + u"\\x.bmp", false, false},
      {u"..\\x.bmp", false, false},
      {u"sub.bmp\\..\\x.bmp", false, false},
      {u"link.bmp", true, false},
      {u"sub.bmp", true, false},
      {u"missing.bmp", true, false},
      {u"C:x.bmp", false, false},
      {u"x.bmp:stream", false, false},
      {u"\\\\server\\share\\x.bmp", false, false},
      {dirPath + u"\\\\x.bmp", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(InhibitNameResolve(d.pdev, c.name.c_str(), out, 600) != FALSE, c.named)
        << platform::WideToUtf8(c.name);
    if (c.read) continue;
    // A name refused or a file not read leaves the mask as it was: the black file behind it is never read.
    ASSERT_TRUE(InhibitBuild(d.pdev));
    memcpy(d.pdev->pwszPendingInhibit, c.name.c_str(), (c.name.size() + 1) * sizeof(char16_t));
    EXPECT_FALSE(InhibitApplyPending(d.pdev));
    EXPECT_EQ(d.pdev->pwszPendingInhibit[0], 0);
    EXPECT_TRUE(Blacks(d.pdev).empty()) << platform::WideToUtf8(c.name);
    InhibitRelease(d.pdev);
  }
}

TEST_F(InhibitTest, TemplateOverlayHasNothingToBuildForAdmittedRibbons) {
  for (LONG ribbon = RIBBON_YMC; ribbon <= RIBBON_K_PRM; ++ribbon) {
    dm.dmPrivate.iRibbonType = ribbon;
    flowtest::Device &d = Enable();
    EXPECT_TRUE(TemplateBuild(d.pdev)) << ribbon;
    EXPECT_EQ(d.pdev->ahTemplateBitmap[0], nullptr);
    EXPECT_TRUE(TemplateRelease(d.pdev));
  }
}

}  // namespace
