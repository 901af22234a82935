// The graphics driver's exports, DDI table and device, called the way GDI
// calls them: DrvEnableDriver, DrvEnablePDEV, DrvCompletePDEV,
// DrvEnableSurface, then the entry points with the surface GDI locked.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ddientry.h"
#include "devmode.h"
#include "forms.h"
#include "magnetic.h"
#include "pdev.h"
#include "pdevint.h"
#include "platform/clock.h"
#include "platform/spooler_test.h"
#include "printerdata.h"
#include "store.h"

namespace {

// Named apart from the flow tests' printer; the fixture adds and opens this one for every
// CardDevice test.
constexpr char16_t kPrinter[] = u"Card Printer";

// The printer's card forms as the user interface stores them at install time.
void WriteCardForms(HANDLE hPrinter) {
  PRINTER_FORMS_DATA data{};
  // Each row is the form's width and height, then its imageable rectangle as left, top, right,
  // bottom, which here is the whole form.
  const LONG forms[2][6] = {{56000, 87700, 0, 0, 56000, 87700}, {62300, 94100, 0, 0, 62300, 94100}};
  const char16_t *names[2] = {u"CR-80", u"Custom"};
  for (int i = 0; i < 2; ++i) {
    data.Forms[i].Flags = FORM_PRINTER;
    data.Forms[i].Size = SIZEL{forms[i][0], forms[i][1]};
    data.Forms[i].ImageableArea = RECTL{forms[i][2], forms[i][3], forms[i][4], forms[i][5]};
    std::u16string n(names[i]);
    memcpy(data.Names[i], n.c_str(), (n.size() + 1) * sizeof(WCHAR));
  }
  DWORD count = 2;
  ASSERT_TRUE(PdWrite(hPrinter, &data, sizeof data, PDI_FORMS));
  ASSERT_TRUE(PdWrite(hPrinter, &count, sizeof count, PDI_FORMS_COUNT));
  // The same two forms go into the alternate form set too, with the same count.
  ASSERT_TRUE(PdWrite(hPrinter, &data, sizeof data, PDI_ALT_FORMS));
  ASSERT_TRUE(PdWrite(hPrinter, &count, sizeof count, PDI_ALT_FORMS_COUNT));
}

// Fetches one entry point from the table DrvEnableDriver hands out, so the calls go through the
// DDI table rather than the exports. A missing index records a test failure and returns null.
template <typename T>
T DdiFunction(ULONG index) {
  DRVENABLEDATA ded{};
  EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].iFunc == index) return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(ded.pdrvfn[i].pfn));
  ADD_FAILURE() << "no DRVFN entry " << index;
  return nullptr;
}

class CardDevice : public ::testing::Test {
 protected:
  // The clock runs virtually and the spooler starts empty, so each test sees only the printer and
  // forms added here.
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver"));
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &admin));
    WriteCardForms(printer_);
    // Engine object counts taken after setup are compared in TearDown, so a test that leaves a
    // surface, palette or module behind fails.
    PlatformEngCounts(&before_);
  }
  void TearDown() override {
    // Every device kept by Enable, or pushed by a test itself, is disabled surface first and then
    // as a device, before the engine devices are deleted.
    for (CARD_PDEV *p : devices_) {
      DrvDisableSurface(reinterpret_cast<DHPDEV>(p));
      DrvDisablePDEV(reinterpret_cast<DHPDEV>(p));
    }
    for (HDEV h : hdevs_) PlatformEngDeleteDevice(h);
    PLATFORM_ENG_COUNTS after{};
    PlatformEngCounts(&after);
    EXPECT_EQ(after.cSurfaces, before_.cSurfaces);
    EXPECT_EQ(after.cPalettes, before_.cPalettes);
    EXPECT_EQ(after.cModules, before_.cModules);
    ClosePrinter(printer_);
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // A default device mode of this printer, for a test to change and pass in.
  CARD_DEVMODE Defaults() {
    CARD_DEVMODE dm;
    EXPECT_TRUE(DmSetDefaults(printer_, &dm, kPrinter));
    return dm;
  }

  // Runs DrvEnablePDEV and then DrvCompletePDEV. A null device mode passes none, so the driver
  // must fall back on the printer's defaults. The engine device is kept for TearDown even when
  // enabling fails, while the device and the caller's copies of GDIINFO and DEVINFO are kept only
  // on success.
  CARD_PDEV *Enable(const CARD_DEVMODE *pdm, GDIINFO *pgi = nullptr, DEVINFO *pdi = nullptr) {
    GDIINFO gi{};
    DEVINFO di{};
    HDEV hdev = PlatformEngCreateDevice();
    hdevs_.push_back(hdev);
    WCHAR name[64];
    memcpy(name, kPrinter, sizeof kPrinter);
    // The device mode is cast from const because DrvEnablePDEV takes a writable pointer.
    DHPDEV dh = DrvEnablePDEV(pdm ? const_cast<DEVMODEW *>(&pdm->dmPublic) : nullptr, nullptr, 0, nullptr,
                              sizeof gi, reinterpret_cast<ULONG *>(&gi), sizeof di, &di, hdev, name, printer_);
    if (!dh) return nullptr;
    // The engine device is told its driver device before DrvCompletePDEV runs.
    PlatformEngSetDevicePdev(hdev, dh);
    DrvCompletePDEV(dh, hdev);
    if (pgi) *pgi = gi;
    if (pdi) *pdi = di;
    devices_.push_back(reinterpret_cast<CARD_PDEV *>(dh));
    return reinterpret_cast<CARD_PDEV *>(dh);
  }

  HANDLE printer_ = nullptr;
  PLATFORM_ENG_COUNTS before_{};
  std::vector<CARD_PDEV *> devices_;
  std::vector<HDEV> hdevs_;
};

// Versions below 0x20000 and buffers under 16 bytes are refused. Each refusal sets
// ERROR_BAD_DRIVER_LEVEL and leaves the table pointer null.
TEST(DrvEnableDriver, ChecksTheEngineVersionAndTheBufferSize) {
  struct {
    ULONG version, size;
    BOOL ok;
  } const cases[] = {{0x1FFFF, 16, FALSE}, {0x20000, 15, FALSE}, {0x20000, 16, TRUE}, {0x30100, 24, TRUE}};
  for (const auto &c : cases) {
    DRVENABLEDATA ded{};
    SetLastError(0);
    EXPECT_EQ(DrvEnableDriver(c.version, c.size, &ded), c.ok) << std::hex << c.version << " " << c.size;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
      EXPECT_EQ(ded.pdrvfn, nullptr);
    }
  }
}

// The table has 27 entries in a fixed order of DDI indexes, each with a function. The reported
// version is 0x20000 when the engine asks for 0x20000.
TEST(DrvEnableDriver, HandsOutTheTwentySevenEntryTable) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof ded, &ded));
  EXPECT_EQ(ded.iDriverVersion, 0x20000u);
  const ULONG order[] = {0, 1, 2, 3, 4, 64, 65, 66, 18, 20, 74, 69, 19, 71, 31, 14, 15, 16, 7, 23, 35, 33, 32, 34, 57, 58, 24};
  ASSERT_EQ(ded.c, sizeof order / sizeof order[0]);
  for (ULONG i = 0; i < ded.c; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr) << i;
  }
  EXPECT_EQ(ded.pdrvfn[24].pfn, ded.pdrvfn[25].pfn);  // DrvNextBand is DrvStartBanding
}

// Only DRVQUERY_USERMODE is answered, with TRUE in four bytes. A three-byte buffer fails with
// ERROR_INSUFFICIENT_BUFFER but still reports the 4 bytes needed, and query 2 fails with
// ERROR_INVALID_PARAMETER.
TEST(DrvQueryDriverInfo, AnswersUserModeOnly) {
  DWORD value = 7, needed = 0;
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  EXPECT_EQ(needed, 4u);
  needed = 0;
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 4u);
  EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// With no device mode, the device copies the printer's defaults byte for byte and sizes itself
// from the 56000 by 87700 form.
TEST_F(CardDevice, WithoutADeviceModeTheDefaultsHold) {
  CARD_PDEV *pdev = Enable(nullptr);
  ASSERT_NE(pdev, nullptr);
  CARD_DEVMODE expected = Defaults();
  // The form cache's name pointer is an address inside each copy.
  expected.dmPrivate.FormCache.pNameSlot = pdev->dm.dmPrivate.FormCache.pNameSlot;
  // memcmp compares the whole structure, padding included, so the two copies must match byte for
  // byte once the name pointer has been copied across.
  EXPECT_EQ(memcmp(&expected, &pdev->dm, sizeof expected), 0);
  EXPECT_EQ(pdev->dm.dmPrivate.iRibbonType, 4);
  EXPECT_EQ(pdev->hPrinter, printer_);
  // 56000 micrometres at 300 dpi is 56000 / 25400 * 300 = 661.4 dots, and 87700 gives 1035.8; both
  // are cut down, to 661 and 1035.
  EXPECT_EQ(pdev->cxCard, 661u);
  EXPECT_EQ(pdev->cyCard, 1035u);
  EXPECT_EQ(pdev->cxPhysical, 661u);
  EXPECT_EQ(pdev->cyPhysical, 1035u);
  EXPECT_EQ(pdev->rcPrintable.right, 661);
  EXPECT_EQ(pdev->rcPrintable.bottom, 1035);
  // The printable size stays in micrometres and equals the form, because the imageable area
  // written in setup covers the whole form.
  EXPECT_EQ(pdev->cxPrintableUm, 56000);
  EXPECT_EQ(pdev->cyPrintableUm, 87700);
  ASSERT_NE(pdev->pwszDataFile, nullptr);

  WCHAR name[PRINTER_NAME_CCH];
  ASSERT_TRUE(PrinterGetName(printer_, name));
  EXPECT_EQ(std::u16string(name), std::u16string(kPrinter));
  // A null printer handle yields no name.
  EXPECT_FALSE(PrinterGetName(nullptr, name));
}

// Flattens the checked GDIINFO fields into name and value pairs, in the order of the table in the
// next test, casting unsigned fields to LONG so one column type holds all of them.
std::vector<std::pair<const char *, LONG>> GdiFields(const GDIINFO &g) {
  return {{"ulVersion", (LONG)g.ulVersion},       {"ulTechnology", (LONG)g.ulTechnology},
          {"ulHorzSize", (LONG)g.ulHorzSize},     {"ulVertSize", (LONG)g.ulVertSize},
          {"ulHorzRes", (LONG)g.ulHorzRes},       {"ulVertRes", (LONG)g.ulVertRes},
          {"cBitsPixel", (LONG)g.cBitsPixel},     {"cPlanes", (LONG)g.cPlanes},
          {"ulNumColors", (LONG)g.ulNumColors},   {"flRaster", (LONG)g.flRaster},
          {"ulLogPixelsX", (LONG)g.ulLogPixelsX}, {"ulLogPixelsY", (LONG)g.ulLogPixelsY},
          {"flTextCaps", (LONG)g.flTextCaps},     {"ulAspectX", (LONG)g.ulAspectX},
          {"ulAspectY", (LONG)g.ulAspectY},       {"ulAspectXY", (LONG)g.ulAspectXY},
          {"xStyleStep", g.xStyleStep},           {"yStyleStep", g.yStyleStep},
          {"denStyleStep", g.denStyleStep},       {"ptlPhysOffset.x", g.ptlPhysOffset.x},
          {"ptlPhysOffset.y", g.ptlPhysOffset.y}, {"szlPhysSize.cx", g.szlPhysSize.cx},
          {"szlPhysSize.cy", g.szlPhysSize.cy},   {"ulNumPalReg", (LONG)g.ulNumPalReg},
          {"Red.x", g.ciDevice.Red.x},            {"Blue.y", g.ciDevice.Blue.y},
          {"AlignmentWhite.y", g.ciDevice.AlignmentWhite.y},
          {"RedGamma", g.ciDevice.RedGamma},      {"MagentaInCyanDye", g.ciDevice.MagentaInCyanDye},
          {"YellowInCyanDye", g.ciDevice.YellowInCyanDye},
          {"MagentaInYellowDye", g.ciDevice.MagentaInYellowDye},
          {"ulHTPatternSize", (LONG)g.ulHTPatternSize}, {"ulHTOutputFormat", (LONG)g.ulHTOutputFormat},
          {"flHTFlags", (LONG)g.flHTFlags},       {"ulVRefresh", (LONG)g.ulVRefresh},
          {"flShadeBlend", (LONG)g.flShadeBlend}};
}

// The negative sizes follow the GDIINFO rule that a negative ulHorzSize or ulVertSize is in
// micrometres. Sizes, resolutions and physical size swap in landscape while the rest stays.
// ulAspectXY is the diagonal of 300 by 300: sqrt(90000 + 90000) = 424.3, kept as 424.
TEST_F(CardDevice, GdiInfoPortraitAndLandscape) {
  // name, portrait, landscape, for the CR-80 card at 300 x 300 dpi.
  struct Row {
    const char *name;
    LONG portrait, landscape;
  } const table[] = {
      {"ulVersion", 0x4015, 0x4015}, {"ulTechnology", 2, 2}, {"ulHorzSize", -56000, -87700},
      {"ulVertSize", -87700, -56000}, {"ulHorzRes", 661, 1035}, {"ulVertRes", 1035, 661},
      {"cBitsPixel", 32, 32}, {"cPlanes", 1, 1}, {"ulNumColors", 8, 8}, {"flRaster", 0, 0},
      {"ulLogPixelsX", 300, 300}, {"ulLogPixelsY", 300, 300}, {"flTextCaps", 0x3FFF, 0x3FFF},
      {"ulAspectX", 300, 300}, {"ulAspectY", 300, 300}, {"ulAspectXY", 424, 424},
      {"xStyleStep", 1, 1}, {"yStyleStep", 1, 1}, {"denStyleStep", 12, 12},
      {"ptlPhysOffset.x", 0, 0}, {"ptlPhysOffset.y", 0, 0}, {"szlPhysSize.cx", 661, 1035},
      {"szlPhysSize.cy", 1035, 661}, {"ulNumPalReg", 0, 0}, {"Red.x", 6380, 6380}, {"Blue.y", 932, 932},
      {"AlignmentWhite.y", 3290, 3290}, {"RedGamma", 12500, 12500}, {"MagentaInCyanDye", 585, 585},
      {"YellowInCyanDye", 120, 120}, {"MagentaInYellowDye", 10000, 10000}, {"ulHTPatternSize", 5, 5},
      {"ulHTOutputFormat", 2, 2}, {"flHTFlags", 2, 2}, {"ulVRefresh", 0, 0}, {"flShadeBlend", 0, 0},
  };
  GDIINFO portrait{}, landscape{};
  DEVINFO di{};
  // The first device has no device mode and so is portrait; only its DEVINFO is checked below.
  ASSERT_NE(Enable(nullptr, &portrait, &di), nullptr);
  CARD_DEVMODE dm = Defaults();
  dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  ASSERT_NE(Enable(&dm, &landscape), nullptr);
  auto p = GdiFields(portrait), l = GdiFields(landscape);
  ASSERT_EQ(p.size(), sizeof table / sizeof table[0]);
  for (size_t i = 0; i < p.size(); ++i) {
    // The names must line up with GdiFields entry by entry, so a field added to one list and not
    // the other stops the test here.
    ASSERT_STREQ(p[i].first, table[i].name);
    EXPECT_EQ(p[i].second, table[i].portrait) << table[i].name;
    EXPECT_EQ(l[i].second, table[i].landscape) << table[i].name;
  }

  EXPECT_EQ(di.flGraphicsCaps, 0x020081DFu);
  EXPECT_EQ(di.cFonts, 0u);
  EXPECT_EQ(di.iDitherFormat, static_cast<ULONG>(BMF_32BPP));
  EXPECT_EQ(di.cxDither, 0);
  EXPECT_NE(di.hpalDefault, nullptr);
  EXPECT_EQ(di.flGraphicsCaps2, 0u);

  dm = Defaults();
  // Monochrome cuts the device to 1 bit per pixel and 2 colours.
  dm.dmPublic.dmColor = DMCOLOR_MONOCHROME;
  GDIINFO mono{};
  ASSERT_NE(Enable(&dm, &mono), nullptr);
  EXPECT_EQ(mono.cBitsPixel, 1u);
  EXPECT_EQ(mono.ulNumColors, 2u);
}

// The caller offers only 12 bytes of GDIINFO and a DEVINFO buffer larger than the structure. The
// bytes past what the driver may write keep their 0xCC fill, and each of the three pattern handles
// comes back null.
TEST_F(CardDevice, CopiesNoMoreThanTheCallerAsksAndClearsThePatterns) {
  BYTE caps[400], info[400];
  memset(caps, 0xCC, sizeof caps);
  memset(info, 0xCC, sizeof info);
  HSURF patterns[3] = {reinterpret_cast<HSURF>(1), reinterpret_cast<HSURF>(2), reinterpret_cast<HSURF>(3)};
  HDEV hdev = PlatformEngCreateDevice();
  hdevs_.push_back(hdev);
  DHPDEV dh = DrvEnablePDEV(nullptr, nullptr, 3, patterns, 12, reinterpret_cast<ULONG *>(caps), sizeof info,
                            reinterpret_cast<DEVINFO *>(info), hdev, nullptr, printer_);
  ASSERT_NE(dh, nullptr);
  // This device is enabled directly, without DrvCompletePDEV, and is pushed so TearDown still
  // disables it.
  devices_.push_back(reinterpret_cast<CARD_PDEV *>(dh));
  // ulVersion lies within the first 12 bytes, so it is written.
  EXPECT_EQ(reinterpret_cast<GDIINFO *>(caps)->ulVersion, 0x4015u);
  EXPECT_EQ(caps[12], 0xCC);
  EXPECT_EQ(info[sizeof(DEVINFO)], 0xCC);
  for (HSURF h : patterns) EXPECT_EQ(h, nullptr);
}

// A printer with no stored forms and a handle the spooler never issued both make DrvEnablePDEV
// return null with ERROR_INVALID_DATA.
TEST_F(CardDevice, AnUnresolvableFormFailsCleanly) {
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"No Forms", u"Card Driver"));
  HANDLE bare = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"No Forms", &bare, nullptr));
  GDIINFO gi{};
  DEVINFO di{};
  HDEV hdev = PlatformEngCreateDevice();
  hdevs_.push_back(hdev);
  SetLastError(0);
  EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG *>(&gi), sizeof di, &di,
                          hdev, nullptr, bare),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  ClosePrinter(bare);
  // A printer handle the spooler does not know.
  SetLastError(0);
  EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG *>(&gi), sizeof di, &di,
                          hdev, nullptr, reinterpret_cast<HANDLE>(0x4321)),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// One ribbon setup and what it must build: the element counts of the work buffers that vary, the
// packet block size, and whether a 1-bpp text surface exists.
struct SurfaceCase {
  const char *name;
  LONG ribbon;
  bool landscape;
  short duplex;
  LONG resinDither;
  DWORD line, panelLines, stores, dither, luminance, state, diffusion, packet;
  bool textSurface;
};

// Parameters print as their case, not as bytes.
void PrintTo(const SurfaceCase &c, std::ostream *os) { *os << c.name; }

// Derives from CardDevice, so each case gets the same printer, forms and leak check.
class CardSurface : public CardDevice, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(CardSurface, BuffersAndSurfacesFollowTheRibbon) {
  const SurfaceCase &c = GetParam();
  CARD_DEVMODE dm = Defaults();
  dm.dmPrivate.iRibbonType = c.ribbon;
  dm.dmPrivate.iResinDither = c.resinDither;
  dm.dmPublic.dmDuplex = c.duplex;
  if (c.landscape) dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  CARD_PDEV *pdev = Enable(&dm);
  ASSERT_NE(pdev, nullptr);
  HSURF hsurf = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev));
  ASSERT_NE(hsurf, nullptr) << GetLastError();

  // Each row names a work buffer, the number of blocks expected and the bytes per block. The
  // track, data text, packet and output store buffers exist in every case.
  struct {
    const char *what;
    const WORK_BUFFER &wb;
    DWORD count, size;
  } const buffers[] = {
      {"line", pdev->wbLine, c.line, 3072},
      {"panel lines", pdev->wbPanelLines, c.panelLines, 777},
      {"panel stores", pdev->wbPanelStores, c.stores, STORE_DESCRIPTOR_SPACE},
      {"dither", pdev->wbDither, c.dither, 256},
      {"luminance", pdev->wbLuminance, c.luminance, 1536},
      {"panel state", pdev->wbPanelState, c.state, 10166},
      {"diffusion", pdev->wbDiffusion, c.diffusion, 1544},
      {"magnetic tracks", pdev->wbMagTracks, 5, MAG_TRACK_BUFFER_SIZE},
      {"data text", pdev->wbDataText, 1, 512},
      {"packet", pdev->wbPacket, 1, c.packet},
      {"output store", pdev->wbOutStore, 1, STORE_DESCRIPTOR_SPACE},
  };
  for (const auto &b : buffers) {
    EXPECT_EQ(b.wb.cElements, b.count) << b.what;
    // A buffer holds memory exactly when blocks are expected; with a count of 0, its pointer must
    // stay null.
    EXPECT_EQ(b.wb.pv != nullptr, b.count != 0) << b.what;
    if (b.count) { EXPECT_EQ(b.wb.cbElement, b.size) << b.what; }
  }
  EXPECT_NE(pdev->ctx.pColorTables, nullptr);
  EXPECT_NE(pdev->ctx.pSharpen, nullptr);
  // Whether a text surface exists depends on the case. When one does, it is a 1-bpp bitmap the
  // size of the drawable area.
  EXPECT_EQ(pdev->hsurfText != nullptr, c.textSurface);
  const RECTL drawable{0, 0, c.landscape ? 1035 : 661, c.landscape ? 661 : 1035};
  // The drawable area is the card in its printed orientation: 661 by 1035 in portrait, 1035 by 661
  // in landscape.
  EXPECT_EQ(memcmp(&pdev->rcDrawable, &drawable, sizeof drawable), 0);
  if (pdev->hsurfText) {
    SURFOBJ *text = EngLockSurface(pdev->hsurfText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->iBitmapFormat, static_cast<ULONG>(BMF_1BPP));
    EXPECT_EQ(text->sizlBitmap.cx, drawable.right);
    EXPECT_EQ(text->sizlBitmap.cy, drawable.bottom);
    EngUnlockSurface(text);
  }

  SURFOBJ *pso = EngLockSurface(hsurf);
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(pso->iBitmapFormat, static_cast<ULONG>(BMF_32BPP));
  EXPECT_EQ(pso->sizlBitmap.cx, c.landscape ? 1035 : 661);
  EXPECT_EQ(pso->sizlBitmap.cy, c.landscape ? 661 : 1035);
  // The locked card surface leads back to the device that made it.
  EXPECT_EQ(PdevFromSurface(pso), pdev);
  FLONG hooks = 0;
  ASSERT_TRUE(PlatformEngSurfaceInfo(hsurf, &hooks, nullptr));
  // The hook flags registered for the card surface are compared as one value.
  EXPECT_EQ(hooks, 0x1A5EBu);
  EngUnlockSurface(pso);

  // Disabling the surface releases the card surface, the panel stores and the colour tables, while
  // the device itself stays enabled until TearDown.
  DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
  EXPECT_EQ(pdev->hsurfCard, nullptr);
  EXPECT_EQ(pdev->wbPanelStores.pv, nullptr);
  EXPECT_EQ(pdev->ctx.pColorTables, nullptr);
}

// Three ribbon setups, each test named after its case: ribbon 4 one-sided, ribbon 6 landscape with
// resin dithering on, and ribbon 1 two-sided.
INSTANTIATE_TEST_SUITE_P(
    Ribbons, CardSurface,
    ::testing::Values(
        // YMCKI one-sided: 4 print + I; black text to resin (dwOptions 0x10, 4 print panels).
        SurfaceCase{"YmckiSimplex", 4, false, 1, 0, 0, 10, 5, 0, 1, 6, 0, 0x6000, true},
        // Resin only, landscape, photo dithering: one print panel, no dye.
        SurfaceCase{"ResinLandscape", 6, true, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1024, false},
        // YMCK on both sides: the back is turned once, so its rows are gathered.
        SurfaceCase{"YmckDuplex", 1, false, 2, 0, 1, 8, 8, 0, 0, 5, 0, 0x6000, true}),
    [](const ::testing::TestParamInfo<SurfaceCase> &i) { return std::string(i.param.name); });

// The device keeps a module handle through which the engine finds two resources of type 257:
// number 600 of 260 bytes and number 700 of 512 bytes.
TEST_F(CardDevice, EngineFindsTheDriversOwnColourResources) {
  CARD_PDEV *pdev = Enable(nullptr);
  ASSERT_NE(pdev, nullptr);
  ASSERT_NE(pdev->hModule, nullptr);
  ULONG size = 0;
  EXPECT_NE(EngFindResource(pdev->hModule, 600, 257, &size), nullptr);
  EXPECT_EQ(size, 260u);
  EXPECT_NE(EngFindResource(pdev->hModule, 700, 257, &size), nullptr);
  EXPECT_EQ(size, 512u);
}

// Every surface entry point reached through the DDI table must refuse each bad surface, and null,
// with ERROR_INVALID_DATA. The genuine card surface is then still accepted by DrvStartBanding.
TEST_F(CardDevice, EverySurfaceEntryPointRefusesAForeignSurface) {
  CARD_PDEV *pdev = Enable(nullptr);
  ASSERT_NE(pdev, nullptr);
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev)), nullptr);
  SURFOBJ *card = EngLockSurface(pdev->hsurfCard);
  ASSERT_NE(card, nullptr);

  // A 1-bpp surface of the same device, the card surface without bits, and one of a dead device.
  HSURF mono = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, 0, nullptr));
  // The 1-bpp bitmap is associated with this device, so only its format tells it apart from the
  // card surface.
  ASSERT_TRUE(EngAssociateSurface(mono, pdev->hEngineDevice, 0));
  SURFOBJ *monoSo = EngLockSurface(mono);
  SURFOBJ noBits = *card;
  // Same device and format as the card, but with no bits.
  noBits.pvBits = nullptr;
  CARD_PDEV dead = *pdev;  // a copy: its self pointers name the original
  SURFOBJ deadSo = *card;
  deadSo.dhpdev = reinterpret_cast<DHPDEV>(&dead);
  SURFOBJ deviceType = *card;
  // Same bits, but typed as a device surface.
  deviceType.iType = STYPE_DEVICE;

  using Call = BOOL (*)(SURFOBJ *);
  // Each lambda supplies the surface and null or zero for every other argument. DrvEscape returns
  // a ULONG, so its lambda turns a result other than 0xFFFFFFFF, or a last error other than
  // ERROR_INVALID_DATA, into TRUE.
  const std::pair<const char *, Call> calls[] = {
      {"BitBlt", [](SURFOBJ *s) { return DdiFunction<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0xCCCC); }},
      {"StretchBlt", [](SURFOBJ *s) { return DdiFunction<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"TransparentBlt", [](SURFOBJ *s) { return DdiFunction<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt)(s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0); }},
      {"StretchBltROP", [](SURFOBJ *s) { return DdiFunction<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0xCCCC); }},
      {"CopyBits", [](SURFOBJ *s) { return DdiFunction<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(s, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"AlphaBlend", [](SURFOBJ *s) { return DdiFunction<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"LineTo", [](SURFOBJ *s) { return DdiFunction<PFN_DrvLineTo>(INDEX_DrvLineTo)(s, nullptr, nullptr, 0, 0, 1, 1, nullptr, 0x0D0D); }},
      {"StrokePath", [](SURFOBJ *s) { return DdiFunction<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D); }},
      {"FillPath", [](SURFOBJ *s) { return DdiFunction<PFN_DrvFillPath>(INDEX_DrvFillPath)(s, nullptr, nullptr, nullptr, nullptr, 0x0D0D, 0); }},
      {"StrokeAndFillPath", [](SURFOBJ *s) { return DdiFunction<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D, 0); }},
      {"TextOut", [](SURFOBJ *s) { return DdiFunction<PFN_DrvTextOut>(INDEX_DrvTextOut)(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D); }},
      {"StartDoc", [](SURFOBJ *s) { return DdiFunction<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(s, nullptr, 1); }},
      {"StartPage", [](SURFOBJ *s) { return DdiFunction<PFN_DrvStartPage>(INDEX_DrvStartPage)(s); }},
      {"SendPage", [](SURFOBJ *s) { return DdiFunction<PFN_DrvSendPage>(INDEX_DrvSendPage)(s); }},
      {"EndDoc", [](SURFOBJ *s) { return DdiFunction<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(s, 0); }},
      {"StartBanding", [](SURFOBJ *s) { POINTL p{}; return DdiFunction<PFN_DrvStartBanding>(INDEX_DrvStartBanding)(s, &p); }},
      {"NextBand", [](SURFOBJ *s) { POINTL p{}; return DdiFunction<PFN_DrvNextBand>(INDEX_DrvNextBand)(s, &p); }},
      {"Escape", [](SURFOBJ *s) { return static_cast<BOOL>(DdiFunction<PFN_DrvEscape>(INDEX_DrvEscape)(s, 8, 0, nullptr, 0, nullptr) != 0xFFFFFFFFu && GetLastError() != ERROR_INVALID_DATA); }},
  };
  // Five bad cases: the wrong format, no bits, a copied device, a device surface type, and null.
  SURFOBJ *bad[] = {monoSo, &noBits, &deadSo, &deviceType, nullptr};
  for (const auto &call : calls)
    for (SURFOBJ *s : bad) {
      SetLastError(0);
      EXPECT_FALSE(call.second(s)) << call.first;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << call.first;
    }
  POINTL band{};
  // The real card surface passes the same checks, so the refusals above come from the surfaces and
  // not from the calls.
  EXPECT_TRUE(DdiFunction<PFN_DrvStartBanding>(INDEX_DrvStartBanding)(card, &band));

  EngUnlockSurface(monoSo);
  EngDeleteSurface(mono);
  EngUnlockSurface(card);
}

// Device entry points refuse a byte copy of the device, whose self pointers name the original, and
// a device whose signature is off by one bit.
TEST_F(CardDevice, DeviceEntryPointsRefuseADamagedDevice) {
  CARD_PDEV *pdev = Enable(nullptr);
  ASSERT_NE(pdev, nullptr);
  CARD_PDEV copy = *pdev;
  DHPDEV forged = reinterpret_cast<DHPDEV>(&copy);
  SetLastError(0);
  EXPECT_EQ(DrvEnableSurface(forged), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(DrvResetPDEV(forged, reinterpret_cast<DHPDEV>(pdev)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // A null new device is refused as well.
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev), nullptr));
  DrvDisablePDEV(forged);  // refused, nothing freed twice
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  pdev->dwSignature ^= 1;
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev)), nullptr);
  // The signature is put back so that TearDown disables the device normally.
  pdev->dwSignature ^= 1;
}

// WorkBufAlloc allocates a fresh buffer. One that already holds memory is accepted only on a
// carried device, and only when it has at least the blocks wanted at the same block size;
// otherwise the call fails with ERROR_INVALID_DATA.
TEST(WorkBuffers, ExistingBuffersAreTakenOnlyWhenCarriedWithTheSameBlockSize) {
  CARD_PDEV pdev{};
  struct {
    const char *what;
    DWORD state, have, haveSize, want, wantSize;
    BOOL ok;
  } const cases[] = {
      {"fresh", 0, 0, 0, 3, 16, TRUE},
      {"fresh, none needed", 0, 0, 0, 0, 16, TRUE},
      {"exists, not carried", 0, 3, 16, 3, 16, FALSE},
      {"carried, same size", PDEV_STATE_CARRIED, 3, 16, 3, 16, TRUE},
      {"carried, more blocks than needed", PDEV_STATE_CARRIED, 4, 16, 3, 16, TRUE},
      {"carried, fewer blocks", PDEV_STATE_CARRIED, 2, 16, 3, 16, FALSE},
      {"carried, other block size", PDEV_STATE_CARRIED, 3, 16, 3, 32, FALSE},
  };
  for (const auto &c : cases) {
    // The state is 0 while the existing buffer is made, so that first allocation is always a fresh
    // one.
    pdev.dwState = 0;
    WORK_BUFFER wb{};
    if (c.have) { ASSERT_TRUE(WorkBufAlloc(&pdev, &wb, c.have, c.haveSize)); }
    PVOID before = wb.pv;
    pdev.dwState = c.state;
    SetLastError(0);
    EXPECT_EQ(WorkBufAlloc(&pdev, &wb, c.want, c.wantSize), c.ok) << c.what;
    if (!c.ok) { EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << c.what; }
    // An existing buffer is never replaced, whether the call succeeds or fails.
    if (c.have) { EXPECT_EQ(wb.pv, before) << c.what; }
    // A fresh success takes the wanted count; otherwise the count stays what existed, so carried,
    // more blocks than needed keeps 4, not 3.
    EXPECT_EQ(wb.cElements, c.ok && !c.have ? c.want : c.have) << c.what;
    EXPECT_TRUE(WorkBufFree(&wb));
  }
  // Two blocks of 16 bytes are claimed with no memory behind them, so freeing fails with
  // ERROR_INVALID_DATA.
  WORK_BUFFER broken{2, 16, nullptr};
  EXPECT_FALSE(WorkBufFree(&broken));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// A back is pending only while the old device has a document open with an odd page count (1 or 3,
// not 2) and both devices print two-sided.
TEST_F(CardDevice, BackIsPendingOnlyBetweenTheSidesOfATwoSidedCard) {
  CARD_DEVMODE duplex = Defaults();
  duplex.dmPublic.dmDuplex = DMDUP_VERTICAL;
  CARD_PDEV *two = Enable(&duplex);
  CARD_PDEV *two2 = Enable(&duplex);
  CARD_PDEV *one = Enable(nullptr);
  ASSERT_TRUE(two && two2 && one);
  struct {
    CARD_PDEV *oldDev, *newDev;
    DWORD state, pages;
    BOOL pending;
  } const cases[] = {
      {two, two2, PDEV_STATE_DOC_OPEN, 1, TRUE},  {two, two2, PDEV_STATE_DOC_OPEN, 3, TRUE},
      {two, two2, PDEV_STATE_DOC_OPEN, 2, FALSE}, {two, two2, 0, 1, FALSE},
      {two, one, PDEV_STATE_DOC_OPEN, 1, FALSE},  {one, two2, PDEV_STATE_DOC_OPEN, 1, FALSE},
  };
  for (const auto &c : cases) {
    c.oldDev->dwState = c.state;
    c.oldDev->cPagesSent = c.pages;
    EXPECT_EQ(PdevBackPending(c.oldDev, c.newDev), c.pending) << c.pages << " " << c.state;
  }
  // The old devices go back to no document and no pages before TearDown disables them.
  for (CARD_PDEV *p : {two, one}) {
    p->dwState = 0;
    p->cPagesSent = 0;
  }
}

// PdevCarryOver moves the colour transform and the panel store, track, output store and data text
// buffers from old to new, leaving the old buffers null with a count of 0. It also copies the page
// count, the input flag and the ribbon type, and marks the new device carried.
TEST_F(CardDevice, APendingBackCarriesTheFrontsDataIntoTheNewDevice) {
  CARD_DEVMODE duplex = Defaults();
  duplex.dmPublic.dmDuplex = DMDUP_VERTICAL;
  duplex.dmPrivate.iRibbonType = 1;
  CARD_PDEV *oldDev = Enable(&duplex);
  ASSERT_NE(oldDev, nullptr);
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(oldDev)), nullptr);
  duplex.dmPrivate.iRibbonType = 2;  // same panel counts, another code
  CARD_PDEV *newDev = Enable(&duplex);
  ASSERT_NE(newDev, nullptr);

  // A few bytes appended to the first panel store give it a length to check after the new surface
  // is built.
  const BYTE front[] = {0xA2, 0x00, 0x7F, 0x10};
  STORE_DESCRIPTOR *store0 = static_cast<STORE_DESCRIPTOR *>(WorkBufElement(&oldDev->wbPanelStores, 0));
  ASSERT_TRUE(StoreAppend(store0, front, sizeof front, nullptr));
  // DATA with its terminator is 5 bytes.
  memcpy(oldDev->wbDataText.pv, "DATA", 5);
  oldDev->dwState |= PDEV_STATE_DOC_OPEN | PDEV_STATE_PT_INPUT1;
  oldDev->cPagesSent = 1;
  // The handle value is only compared, never used.
  oldDev->hColorTransform = reinterpret_cast<HANDLE>(0x1234);
  const PVOID stores = oldDev->wbPanelStores.pv, tracks = oldDev->wbMagTracks.pv, out = oldDev->wbOutStore.pv,
              text = oldDev->wbDataText.pv;

  ASSERT_TRUE(PdevCarryOver(oldDev, newDev, PdevBackPending(oldDev, newDev)));
  EXPECT_EQ(newDev->hColorTransform, reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(oldDev->hColorTransform, nullptr);
  EXPECT_EQ(newDev->wbPanelStores.pv, stores);
  EXPECT_EQ(newDev->wbMagTracks.pv, tracks);
  EXPECT_EQ(newDev->wbOutStore.pv, out);
  EXPECT_EQ(newDev->wbDataText.pv, text);
  for (const WORK_BUFFER *wb : {&oldDev->wbPanelStores, &oldDev->wbMagTracks, &oldDev->wbOutStore, &oldDev->wbDataText}) {
    EXPECT_EQ(wb->pv, nullptr);
    EXPECT_EQ(wb->cElements, 0u);
  }
  EXPECT_TRUE(newDev->dwState & PDEV_STATE_CARRIED);
  EXPECT_TRUE(newDev->dwState & PDEV_STATE_PT_INPUT1);
  EXPECT_EQ(newDev->cPagesSent, 1u);
  // The new device keeps the old ribbon type 1, not the 2 it was enabled with.
  EXPECT_EQ(newDev->dm.dmPrivate.iRibbonType, 1);

  // The new surface keeps what was carried and builds the rest.
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(newDev)), nullptr) << GetLastError();
  EXPECT_EQ(newDev->wbPanelStores.pv, stores);
  // The carried store keeps the 4 bytes appended before the reset.
  EXPECT_EQ(StoreLength(static_cast<STORE_DESCRIPTOR *>(WorkBufElement(&newDev->wbPanelStores, 0))), sizeof front);
  EXPECT_STREQ(static_cast<const char *>(newDev->wbDataText.pv), "DATA");
  // Panel lines are not carried, so the new surface allocates them.
  EXPECT_NE(newDev->wbPanelLines.pv, nullptr);
}

// Unlike the track buffers in the last test, a carried data text whose block grew to twice
// WB_DATA_TEXT_BYTES is taken with that block size.
TEST_F(CardDevice, AGrownDataTextIsCarriedWhole) {
  CARD_DEVMODE duplex = Defaults();
  duplex.dmPublic.dmDuplex = DMDUP_VERTICAL;
  CARD_PDEV *oldDev = Enable(&duplex);
  ASSERT_NE(oldDev, nullptr);
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(oldDev)), nullptr);
  CARD_PDEV *newDev = Enable(&duplex);
  ASSERT_NE(newDev, nullptr);
  // Escapes grew the front's data text past its first block.
  void *grown = calloc(1, 2 * WB_DATA_TEXT_BYTES);
  ASSERT_NE(grown, nullptr);
  memcpy(grown, "LONG", 5);
  free(oldDev->wbDataText.pv);
  // One block of twice the usual size replaces the old data text.
  oldDev->wbDataText = WORK_BUFFER{1, 2 * WB_DATA_TEXT_BYTES, grown};
  oldDev->dwState |= PDEV_STATE_DOC_OPEN;
  oldDev->cPagesSent = 1;

  ASSERT_TRUE(PdevCarryOver(oldDev, newDev, PdevBackPending(oldDev, newDev)));
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(newDev)), nullptr) << GetLastError();
  EXPECT_EQ(newDev->wbDataText.pv, grown);
  EXPECT_EQ(newDev->wbDataText.cbElement, 2 * WB_DATA_TEXT_BYTES);
  EXPECT_STREQ(static_cast<const char *>(newDev->wbDataText.pv), "LONG");
}

// Without an open two-sided document, only the colour transform passes. The panel stores stay with
// the old device, and the new one is not marked carried.
TEST_F(CardDevice, ResetWithoutAPendingBackPassesOnlyTheTransform) {
  CARD_PDEV *oldDev = Enable(nullptr);
  CARD_PDEV *newDev = Enable(nullptr);
  ASSERT_TRUE(oldDev && newDev);
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(oldDev)), nullptr);
  oldDev->hColorTransform = reinterpret_cast<HANDLE>(0x99);
  const PVOID stores = oldDev->wbPanelStores.pv;
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(oldDev), reinterpret_cast<DHPDEV>(newDev)));
  EXPECT_EQ(newDev->hColorTransform, reinterpret_cast<HANDLE>(0x99));
  EXPECT_EQ(oldDev->wbPanelStores.pv, stores);
  EXPECT_EQ(newDev->wbPanelStores.pv, nullptr);
  EXPECT_FALSE(newDev->dwState & PDEV_STATE_CARRIED);

  // A document open on a device without a surface cannot be ended.
  CARD_PDEV *bare = Enable(nullptr);
  ASSERT_NE(bare, nullptr);
  bare->dwState |= PDEV_STATE_DOC_OPEN;
  SetLastError(0);
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(bare), reinterpret_cast<DHPDEV>(newDev)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace

namespace {

// The new device needs larger track blocks than the old device carries, so its surface cannot take
// them and fails as a whole.
TEST_F(CardDevice, ACarriedBufferOfAnotherBlockSizeFailsTheNewSurface) {
  CARD_DEVMODE duplex = Defaults();
  duplex.dmPublic.dmDuplex = DMDUP_VERTICAL;
  CARD_PDEV *oldDev = Enable(&duplex);
  ASSERT_NE(oldDev, nullptr);
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(oldDev)), nullptr);
  duplex.dmPrivate.iMagDataSize = 2;  // raw binary: larger track buffers
  CARD_PDEV *newDev = Enable(&duplex);
  ASSERT_NE(newDev, nullptr);
  oldDev->dwState |= PDEV_STATE_DOC_OPEN;
  oldDev->cPagesSent = 1;
  // TRUE is passed in place of PdevBackPending, forcing the carry.
  ASSERT_TRUE(PdevCarryOver(oldDev, newDev, TRUE));
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(newDev)), nullptr);
  // No card surface is left behind by the failed call.
  EXPECT_EQ(newDev->hsurfCard, nullptr);
  EXPECT_EQ(newDev->wbPanelStores.pv, nullptr);  // released with the failed surface
}

}  // namespace
