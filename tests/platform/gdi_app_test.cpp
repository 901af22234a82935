// Printer DCs against a small in-process graphics driver: the order of the
// driver's device, document and page calls, the hook each drawing call
// reaches (and the engine when nothing is hooked), clipping, device colour
// matching and the failures GDI must pass on.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>
#include <icm.h>
#include <lcms2.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/spooler_test.h"

namespace {

constexpr char16_t kPrinter[] = u"Fake Card";
constexpr char16_t kDriverName[] = u"Fake Card Driver";
constexpr char16_t kDriverPath[] = u"C:\\Drivers\\FAKEGR.DLL";
// Surface size in pixels. EnablePDEV reports it through GDIINFO, EnableSurface creates the bitmap
// at this size, and the clip test fills exactly this area.
constexpr LONG kW = 32, kH = 24;
// Every drawing hook that g_table implements. EnableSurface passes g.hooks, by default this value,
// to EngAssociateSurface.
constexpr FLONG kAllHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                            HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_STRETCHBLTROP |
                            HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND;

// ---- The driver ----

struct FAKE_STATE {
  // Driver entry-point names in call order, some with arguments appended. Tests drain the list
  // with Take() before the step they check.
  std::vector<std::string> calls;
  // When this is 0, GDI draws through the engine without calling any Drv drawing function in
  // g_table. Test 873 runs both ways.
  FLONG hooks = kAllHooks;
  // Switches that make SendPage or EndDoc fail, so tests can see how GDI passes driver failures to
  // the application.
  bool failEndDoc = false, failSendPage = false;
  // Colour transforms seen through the last brush object and translation object, and the one
  // FakeIcmCreate returned. Test 983 compares them.
  HANDLE brushTransform = nullptr, xlateTransform = nullptr, created = nullptr;
  // Clip complexity of the last hooked call. 0xFF records that no clip object was passed and
  // differs from DC_TRIVIAL, DC_RECT and DC_COMPLEX.
  BYTE clipComplexity = 0xFF;
  ULONG rop4 = 0;
  bool sourceProfileValid = false;
} g;

// Per-device data. EnablePDEV allocates it with the printer handle, CompletePDEV adds hdev,
// EnableSurface adds hsurf, and DisablePDEV deletes it.
struct FAKE_PDEV {
  HANDLE hPrinter;
  HDEV hdev;
  HSURF hsurf;
};

// GDI hands the DHPDEV returned by EnablePDEV back through the surface's dhpdev field.
FAKE_PDEV *PdevOf(SURFOBJ *pso) { return reinterpret_cast<FAKE_PDEV *>(pso->dhpdev); }

// Writes s into the spool job without its terminating null. These single letters build the job
// output that tests compare, such as "SPP".
void Write(SURFOBJ *pso, const char *s) {
  DWORD n = 0;
  WritePrinter(PdevOf(pso)->hPrinter, const_cast<char *>(s), static_cast<DWORD>(strlen(s)), &n);
}

// Records a hooked drawing call together with the clip complexity and colour transforms that GDI
// passed in.
void Seen(const char *name, CLIPOBJ *pco, BRUSHOBJ *pbo, XLATEOBJ *pxlo) {
  g.calls.push_back(name);
  g.clipComplexity = pco ? pco->iDComplexity : 0xFF;
  if (pbo) g.brushTransform = BRUSHOBJ_hGetColorTransform(pbo);
  if (pxlo) g.xlateTransform = XLATEOBJ_hGetColorTransform(pxlo);
}

// Copies only as many bytes of GDIINFO and DEVINFO as GDI's buffers hold (cjGdi and cjDev), so a
// smaller caller structure is not overrun. GCAPS_ICM declares device colour matching, which brings
// IcmCreate into play when the DEVMODE asks for it.
DHPDEV APIENTRY FakeEnablePDEV(DEVMODEW *, LPWSTR, ULONG, HSURF *, ULONG cjGdi, ULONG *pGdi, ULONG cjDev,
                               DEVINFO *pdi, HDEV, LPWSTR, HANDLE hPrinter) {
  g.calls.push_back("EnablePDEV");
  GDIINFO gi{};
  gi.ulHorzRes = kW;
  gi.ulVertRes = kH;
  gi.cBitsPixel = 32;
  gi.cPlanes = 1;
  gi.ulLogPixelsX = gi.ulLogPixelsY = 300;
  memcpy(pGdi, &gi, std::min<size_t>(cjGdi, sizeof gi));
  DEVINFO di{};
  di.flGraphicsCaps = GCAPS_ICM;
  di.iDitherFormat = BMF_32BPP;
  memcpy(pdi, &di, std::min<size_t>(cjDev, sizeof di));
  // The allocation belongs to GDI until DisablePDEV deletes it.
  return reinterpret_cast<DHPDEV>(new FAKE_PDEV{hPrinter, nullptr, nullptr});
}
VOID APIENTRY FakeCompletePDEV(DHPDEV d, HDEV hdev) {
  g.calls.push_back("CompletePDEV");
  // hdev first becomes known here, and EnableSurface needs it for EngAssociateSurface. Test 790
  // checks that CompletePDEV comes before EnableSurface.
  reinterpret_cast<FAKE_PDEV *>(d)->hdev = hdev;
}
VOID APIENTRY FakeDisablePDEV(DHPDEV d) {
  g.calls.push_back("DisablePDEV");
  delete reinterpret_cast<FAKE_PDEV *>(d);
}
HSURF APIENTRY FakeEnableSurface(DHPDEV d) {
  g.calls.push_back("EnableSurface");
  auto *p = reinterpret_cast<FAKE_PDEV *>(d);
  p->hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kW, kH}, 0, BMF_32BPP, BMF_NOZEROINIT | BMF_USERMEM, nullptr));
  // GDI routes drawing calls to the hook functions in g_table only for the bits set in g.hooks.
  if (p->hsurf && !EngAssociateSurface(p->hsurf, p->hdev, g.hooks)) return nullptr;
  return p->hsurf;
}
VOID APIENTRY FakeDisableSurface(DHPDEV d) {
  g.calls.push_back("DisableSurface");
  auto *p = reinterpret_cast<FAKE_PDEV *>(d);
  EngDeleteSurface(p->hsurf);
  p->hsurf = nullptr;
}
BOOL APIENTRY FakeResetPDEV(DHPDEV, DHPDEV) {
  g.calls.push_back("ResetPDEV");
  return TRUE;
}
BOOL APIENTRY FakeStartDoc(SURFOBJ *pso, LPWSTR name, DWORD job) {
  g.calls.push_back("StartDoc:" + std::to_string(job) + (name ? ":named" : ""));
  Write(pso, "S");
  return TRUE;
}
BOOL APIENTRY FakeStartPage(SURFOBJ *pso) {
  g.calls.push_back("StartPage");
  // Erases to white (0xFFFFFF), which is why every drawing case in test 873 starts on a white
  // page.
  return EngEraseSurface(pso, nullptr, 0xFFFFFF);
}
BOOL APIENTRY FakeSendPage(SURFOBJ *pso) {
  g.calls.push_back("SendPage");
  // Fails before writing "P", so the job keeps only what came before. Test 829 expects "SP".
  if (g.failSendPage) return FALSE;
  Write(pso, "P");
  return TRUE;
}
BOOL APIENTRY FakeEndDoc(SURFOBJ *, FLONG fl) {
  g.calls.push_back("EndDoc:" + std::to_string(fl));
  // Sets the error code so GDI can pass ERROR_WRITE_FAULT on to the caller of EndDoc.
  if (g.failEndDoc) SetLastError(ERROR_WRITE_FAULT);
  return !g.failEndDoc;
}
ULONG APIENTRY FakeEscape(SURFOBJ *, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  g.calls.push_back("Escape:" + std::to_string(iEsc));
  // Echoes the input. It copies min(cjIn, cjOut) bytes and returns cjIn, which ExtEscape passes
  // back; test 1004 expects 4 and the echoed "abcd".
  memcpy(pvOut, pvIn, std::min(cjIn, cjOut));
  return cjIn;
}
HANDLE APIENTRY FakeIcmCreate(DHPDEV, LPLOGCOLORSPACEW lcs, PVOID src, ULONG cbSrc, PVOID dst, ULONG cbDst, PVOID,
                              ULONG, DWORD) {
  g.calls.push_back("IcmCreate");
  // Opens the source profile only to record whether it is readable. The transform is built from
  // the logical colour space to the destination profile.
  PROFILE ps{PROFILE_MEMBUFFER, src, cbSrc}, pd{PROFILE_MEMBUFFER, dst, cbDst};
  HPROFILE hs = OpenColorProfileW(&ps, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  g.sourceProfileValid = hs != nullptr;
  if (hs) CloseColorProfile(hs);
  HPROFILE hd = OpenColorProfileW(&pd, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!hd) return nullptr;
  // A null target profile means no proofing step. The handle stored in g.created is the one GDI
  // should later return through the brush and translation objects.
  g.created = CreateColorTransformW(lcs, hd, nullptr, NORMAL_MODE | ENABLE_GAMUT_CHECKING);
  CloseColorProfile(hd);
  return g.created;
}
BOOL APIENTRY FakeIcmDelete(DHPDEV, HANDLE h) {
  g.calls.push_back("IcmDelete");
  return DeleteColorTransform(h);
}
// Each hook records the call through Seen and then defers to its Eng counterpart. Pixels therefore
// come out the same whether a call is hooked or drawn by the engine, and test 873 relies on that.
BOOL APIENTRY FakeBitBlt(SURFOBJ *t, SURFOBJ *s, SURFOBJ *m, CLIPOBJ *c, XLATEOBJ *x, RECTL *r, POINTL *ps,
                         POINTL *pm, BRUSHOBJ *b, POINTL *pb, ROP4 rop) {
  Seen("DrvBitBlt", c, b, x);
  g.rop4 = rop;
  return EngBitBlt(t, s, m, c, x, r, ps, pm, b, pb, rop);
}
BOOL APIENTRY FakeStretchBlt(SURFOBJ *d, SURFOBJ *s, SURFOBJ *m, CLIPOBJ *c, XLATEOBJ *x, COLORADJUSTMENT *ca,
                             POINTL *ht, RECTL *rd, RECTL *rs, POINTL *pm, ULONG mode) {
  Seen("DrvStretchBlt", c, nullptr, x);
  return EngStretchBlt(d, s, m, c, x, ca, ht, rd, rs, pm, mode);
}
BOOL APIENTRY FakeStretchBltROP(SURFOBJ *d, SURFOBJ *s, SURFOBJ *m, CLIPOBJ *c, XLATEOBJ *x, COLORADJUSTMENT *ca,
                                POINTL *ht, RECTL *rd, RECTL *rs, POINTL *pm, ULONG mode, BRUSHOBJ *b, DWORD rop) {
  Seen("DrvStretchBltROP", c, b, x);
  g.rop4 = rop;
  return EngStretchBltROP(d, s, m, c, x, ca, ht, rd, rs, pm, mode, b, rop);
}
BOOL APIENTRY FakeTransparentBlt(SURFOBJ *d, SURFOBJ *s, CLIPOBJ *c, XLATEOBJ *x, RECTL *rd, RECTL *rs, ULONG t,
                                 ULONG r) {
  Seen("DrvTransparentBlt", c, nullptr, x);
  return EngTransparentBlt(d, s, c, x, rd, rs, t, r);
}
BOOL APIENTRY FakeAlphaBlend(SURFOBJ *d, SURFOBJ *s, CLIPOBJ *c, XLATEOBJ *x, RECTL *rd, RECTL *rs, BLENDOBJ *b) {
  Seen("DrvAlphaBlend", c, nullptr, x);
  return EngAlphaBlend(d, s, c, x, rd, rs, b);
}
BOOL APIENTRY FakeLineTo(SURFOBJ *s, CLIPOBJ *c, BRUSHOBJ *b, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *r, MIX m) {
  Seen("DrvLineTo", c, b, nullptr);
  return EngLineTo(s, c, b, x1, y1, x2, y2, r, m);
}
BOOL APIENTRY FakeStrokePath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *b, POINTL *o, LINEATTRS *la,
                             MIX m) {
  Seen("DrvStrokePath", c, b, nullptr);
  return EngStrokePath(s, p, c, x, b, o, la, m);
}
BOOL APIENTRY FakeFillPath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, BRUSHOBJ *b, POINTL *o, MIX m, FLONG f) {
  Seen("DrvFillPath", c, b, nullptr);
  return EngFillPath(s, p, c, b, o, m, f);
}
BOOL APIENTRY FakeStrokeAndFillPath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *bs, LINEATTRS *la,
                                    BRUSHOBJ *bf, POINTL *o, MIX m, FLONG f) {
  // Records the fill brush bf, not the stroke brush bs, so brushTransform reflects the fill.
  Seen("DrvStrokeAndFillPath", c, bf, nullptr);
  return EngStrokeAndFillPath(s, p, c, x, bs, la, bf, o, m, f);
}

// The entry points have different signatures, so each is cast through a plain function-pointer
// type to PFN.
#define FN(index, f) {index, reinterpret_cast<PFN>(reinterpret_cast<void (*)(void)>(f))}
DRVFN g_table[] = {
    FN(INDEX_DrvEnablePDEV, FakeEnablePDEV),
    FN(INDEX_DrvCompletePDEV, FakeCompletePDEV),
    FN(INDEX_DrvDisablePDEV, FakeDisablePDEV),
    FN(INDEX_DrvEnableSurface, FakeEnableSurface),
    FN(INDEX_DrvDisableSurface, FakeDisableSurface),
    FN(INDEX_DrvResetPDEV, FakeResetPDEV),
    FN(INDEX_DrvStartDoc, FakeStartDoc),
    FN(INDEX_DrvStartPage, FakeStartPage),
    FN(INDEX_DrvSendPage, FakeSendPage),
    FN(INDEX_DrvEndDoc, FakeEndDoc),
    FN(INDEX_DrvEscape, FakeEscape),
    FN(INDEX_DrvIcmCreateColorTransform, FakeIcmCreate),
    FN(INDEX_DrvIcmDeleteColorTransform, FakeIcmDelete),
    FN(INDEX_DrvBitBlt, FakeBitBlt),
    FN(INDEX_DrvStretchBlt, FakeStretchBlt),
    FN(INDEX_DrvStretchBltROP, FakeStretchBltROP),
    FN(INDEX_DrvTransparentBlt, FakeTransparentBlt),
    FN(INDEX_DrvAlphaBlend, FakeAlphaBlend),
    FN(INDEX_DrvLineTo, FakeLineTo),
    FN(INDEX_DrvStrokePath, FakeStrokePath),
    FN(INDEX_DrvFillPath, FakeFillPath),
    FN(INDEX_DrvStrokeAndFillPath, FakeStrokeAndFillPath),
};
#undef FN

// GDI calls this function for the driver path registered in SetUp. It rejects a DRVENABLEDATA
// buffer that is too small and returns g_table with its entry count.
BOOL APIENTRY FakeEnableDriver(ULONG, ULONG cj, DRVENABLEDATA *ded) {
  if (cj < sizeof(DRVENABLEDATA)) return FALSE;
  ded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  ded->c = sizeof g_table / sizeof g_table[0];
  ded->pdrvfn = g_table;
  return TRUE;
}

// ---- The tests ----

DEVMODEW DevMode(bool icm) {
  DEVMODEW dm{};
  // Copies the whole name, terminator included (ten char16_t), into dmDeviceName.
  memcpy(dm.dmDeviceName, kPrinter, sizeof kPrinter);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof dm;
  // With icm set, the DEVMODE asks for driver-side matching, so creating the DC also calls
  // IcmCreate (test 790).
  dm.dmFields = DM_ORIENTATION | (icm ? DM_ICMMETHOD : 0);
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmICMMethod = icm ? DMICMMETHOD_DRIVER : DMICMMETHOD_NONE;
  return dm;
}

// Fixture that resets the fake driver state and the spooler, then registers a driver, a printer
// and the in-process enable function for kDriverPath, so CreateDCW loads FakeEnableDriver.
// TearDown unregisters them and checks that no engine surface, device, profile or transform
// outlived the test.
class PrinterDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g = FAKE_STATE{};
    platform::SpoolerReset();
    // Snapshot of the engine's counters, compared in TearDown to catch surfaces or devices a test
    // left behind.
    PlatformEngCounts(&before_);
    platform::SpoolerDriverSetup d;
    d.name = kDriverName;
    d.driverPath = kDriverPath;
    d.configFile = u"CardTestUi.so";  // records the document events it is handed
    ASSERT_TRUE(platform::SpoolerAddDriver(d));
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, kDriverName));
    ASSERT_TRUE(PlatformGdiRegisterDriver(kDriverPath, FakeEnableDriver));
  }
  void TearDown() override {
    PlatformGdiRegisterDriver(kDriverPath, nullptr);
    platform::SpoolerReset();
    PLATFORM_ENG_COUNTS after{};
    PlatformEngCounts(&after);
    EXPECT_EQ(after.cSurfaces, before_.cSurfaces);
    EXPECT_EQ(after.cDevices, before_.cDevices);
    // Both counters start at 9 so a call that wrote nothing could not pass as zero.
    ULONG profiles = 9, transforms = 9;
    PlatformIcmCounts(&profiles, &transforms);
    EXPECT_EQ(profiles + transforms, 0u);
  }

  HDC Create(bool icm = false) {
    DEVMODEW dm = DevMode(icm);
    HDC hdc = CreateDCW(nullptr, kPrinter, nullptr, &dm);
    EXPECT_NE(hdc, nullptr);
    return hdc;
  }
  void OpenPage(HDC hdc) {
    DOCINFOW di{sizeof(DOCINFOW), u"Card", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(hdc, &di), 0);
    ASSERT_GT(StartPage(hdc), 0);
  }
  // Locks the DC's surface and reads the raw 32-bit value at (x, y). lDelta is the row stride in
  // bytes and may be negative, so the offset is computed in a signed ptrdiff_t.
  static DWORD Pixel(HDC hdc, LONG x, LONG y) {
    HSURF hs = nullptr;
    EXPECT_TRUE(PlatformGdiPrinterDcInfo(hdc, nullptr, &hs, nullptr));
    SURFOBJ *pso = EngLockSurface(hs);
    DWORD v = 0;
    memcpy(&v, static_cast<BYTE *>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta + x * 4, 4);
    EngUnlockSurface(pso);
    return v;
  }
  // std::exchange hands back the recorded calls and leaves the list empty for the next step.
  std::vector<std::string> Take() { return std::exchange(g.calls, {}); }

  PLATFORM_ENG_COUNTS before_{};
};

// A memory DC with a top-down 32-bpp bitmap filled with one 0x00RRGGBB value.
struct MemoryDc {
  HDC hdc = nullptr;
  HBITMAP hbm = nullptr, old = nullptr;
  DWORD *bits = nullptr;
  MemoryDc(LONG cx, LONG cy, DWORD fill) {
    hdc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *pv = nullptr;
    hbm = CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, &pv, nullptr, 0);
    bits = static_cast<DWORD *>(pv);
    for (LONG i = 0; i < cx * cy; ++i) bits[i] = fill;
    old = SelectObject(hdc, hbm);
  }
  // Reselects the original bitmap before deleting hbm, then deletes the DC.
  ~MemoryDc() {
    SelectObject(hdc, old);
    DeleteObject(hbm);
    DeleteDC(hdc);
  }
};

TEST_F(PrinterDcTest, CreateAndDeleteCallTheDriverInOrder) {
  HDC hdc = Create(true);
  // With ICM requested, creation runs EnablePDEV, CompletePDEV, EnableSurface and IcmCreate in
  // that order. Deletion later undoes these steps in reverse.
  EXPECT_EQ(Take(), (std::vector<std::string>{"EnablePDEV", "CompletePDEV", "EnableSurface", "IcmCreate"}));
  EXPECT_TRUE(g.sourceProfileValid);
  EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), kW);
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSY), 300);
  EXPECT_TRUE(DeleteDC(hdc));
  EXPECT_EQ(Take(), (std::vector<std::string>{"IcmDelete", "DisableSurface", "DisablePDEV"}));
  // After a successful delete, the same handle value is no longer a DC.
  EXPECT_FALSE(DeleteDC(hdc));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(PrinterDcTest, DocumentCallsPairTheSpoolerJobWithTheDriver) {
  HDC hdc = Create();
  Take();
  RECT rc{0, 0, 4, 4};
  EXPECT_EQ(StartPage(hdc), SP_ERROR);                       // no document
  EXPECT_EQ(FillRect(hdc, &rc, GetStockObject(BLACK_BRUSH)), 0);  // no page
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));
  DOCINFOW di{sizeof(DOCINFOW), u"Card", nullptr, nullptr, 0};
  int job = StartDocW(hdc, &di);
  ASSERT_GT(job, 0);
  // A second StartDocW while a document is open fails.
  EXPECT_EQ(StartDocW(hdc, &di), SP_ERROR);
  EXPECT_EQ(EndPage(hdc), SP_ERROR);  // no page
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(hdc), 0);
    // A second StartPage inside an open page fails.
    EXPECT_EQ(StartPage(hdc), SP_ERROR);
    ASSERT_GT(EndPage(hdc), 0);
  }
  ASSERT_GT(EndDoc(hdc), 0);
  std::string j = std::to_string(job);
  // ":named" appears because DOCINFO carries a document name, and EndDoc receives flags 0 for a
  // normal end. The job output is one "S" from StartDoc plus one "P" per sent page: "SPP" for two
  // pages.
  EXPECT_EQ(Take(), (std::vector<std::string>{"StartDoc:" + j + ":named", "StartPage", "SendPage", "StartPage",
                                              "SendPage", "EndDoc:0"}));
  auto out = platform::SpoolerTakeOutput(kPrinter);
  EXPECT_EQ(std::string(out.begin(), out.end()), "SPP");
  EXPECT_EQ(EndDoc(hdc), SP_ERROR);
  EXPECT_TRUE(DeleteDC(hdc));
}

TEST_F(PrinterDcTest, DriverFailuresReachTheApplication) {
  HDC hdc = Create();
  OpenPage(hdc);
  g.failSendPage = true;
  EXPECT_EQ(EndPage(hdc), SP_ERROR);
  g.failSendPage = false;
  // After the failed send, GDI keeps the page open, so EndPage succeeds once the switch is
  // cleared.
  ASSERT_GT(EndPage(hdc), 0);  // the page stayed open and can still be sent
  g.failEndDoc = true;
  EXPECT_EQ(EndDoc(hdc), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
  auto out = platform::SpoolerTakeOutput(kPrinter);
  EXPECT_EQ(std::string(out.begin(), out.end()), "SP");  // what was written before stays in the job
  EXPECT_TRUE(DeleteDC(hdc));
}

TEST_F(PrinterDcTest, ResetDcBetweenPagesSwapsTheDeviceTheWayTheDriverExpects) {
  HDC hdc = Create();
  OpenPage(hdc);
  DEVMODEW dm = DevMode(false);
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(ResetDCW(hdc, &dm), nullptr);  // not inside a page
  ASSERT_GT(EndPage(hdc), 0);
  Take();
  // Between pages, ResetDCW returns the same HDC. The driver sees a new PDEV enabled and
  // completed, ResetPDEV, EnableSurface, then DisableSurface and DisablePDEV; TearDown's counters
  // confirm that nothing leaks.
  EXPECT_EQ(ResetDCW(hdc, &dm), hdc);
  auto calls = Take();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
            (std::vector<std::string>{"EnablePDEV", "CompletePDEV", "ResetPDEV", "EnableSurface", "DisableSurface",
                                      "DisablePDEV"}));
  // The document restarts on the new device with a StartDoc call of its own.
  EXPECT_EQ(calls[6].rfind("StartDoc:", 0), 0u);  // the new device continues the document
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  EXPECT_TRUE(DeleteDC(hdc));
}

// One drawing call. draw performs it, hook names the single Drv function expected when hooks are
// on, and pixel is the raw surface value expected at point at. On this surface red reads as
// 0x0000FF, while the memory DCs hold 0x00RRGGBB.
struct HookCase {
  const char *what;
  std::function<BOOL(HDC)> draw;
  const char *hook;
  POINT at;
  DWORD pixel;
};

TEST_F(PrinterDcTest, EachDrawingCallReachesItsHookOrTheEngine) {
  MemoryDc red(4, 4, 0x00FF0000), half(4, 4, 0x80800000);  // red; premultiplied half red
  BITMAPINFO bi{};
  // A positive height makes this 2 x 2, 24-bit image bottom-up.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const BYTE dib[16] = {0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};  // 2 x 2 red, rows of 8 bytes
  // Worked AlphaBlend case: the source is half red, premultiplied (alpha 0x80, red 0x80), blended
  // over white. Red is 0x80 + 0xFF * 127 / 255 = 0xFF, and green and blue are 0 + 127 = 0x7F,
  // giving 0x7F7FFF on this surface. The SRCAND case reaches StretchBltROP instead of StretchBlt
  // because its ROP is not SRCCOPY; red ANDed with the white page stays red.
  std::vector<HookCase> cases{
      {"FillRect", [](HDC h) {
         RECT r{2, 2, 6, 6};
         SetDCBrushColor(h, RGB(255, 0, 0));
         return FillRect(h, &r, GetStockObject(DC_BRUSH));
       },
       "DrvBitBlt", {3, 3}, 0x0000FF},
      {"PatBlt", [](HDC h) { SelectObject(h, GetStockObject(BLACK_BRUSH)); return PatBlt(h, 1, 1, 2, 2, PATCOPY); },
       "DrvBitBlt", {1, 1}, 0x000000},
      {"Rectangle",
       [](HDC h) {
         SelectObject(h, GetStockObject(BLACK_BRUSH));
         SelectObject(h, GetStockObject(WHITE_PEN));
         return Rectangle(h, 2, 2, 8, 8);
       },
       "DrvStrokeAndFillPath", {4, 4}, 0x000000},
      {"BitBlt", [&](HDC h) { return BitBlt(h, 5, 5, 3, 3, red.hdc, 0, 0, SRCCOPY); }, "DrvBitBlt", {6, 6}, 0x0000FF},
      {"StretchBlt", [&](HDC h) { return StretchBlt(h, 0, 0, 8, 8, red.hdc, 0, 0, 4, 4, SRCCOPY); }, "DrvStretchBlt",
       {7, 7}, 0x0000FF},
      {"StretchBltROP", [&](HDC h) { return StretchBlt(h, 0, 0, 8, 8, red.hdc, 0, 0, 4, 4, SRCAND); },
       "DrvStretchBltROP", {7, 7}, 0x0000FF},
      {"StretchDIBits",
       [&](HDC h) { return StretchDIBits(h, 0, 0, 2, 2, 0, 0, 2, 2, dib, &bi, DIB_RGB_COLORS, SRCCOPY) == 2; },
       "DrvBitBlt", {1, 1}, 0x0000FF},
      {"StretchDIBits scaled",
       [&](HDC h) { return StretchDIBits(h, 0, 0, 6, 6, 0, 0, 2, 2, dib, &bi, DIB_RGB_COLORS, SRCCOPY) == 2; },
       "DrvStretchBlt", {5, 5}, 0x0000FF},
      {"LineTo",
       [](HDC h) {
         SelectObject(h, GetStockObject(BLACK_PEN));
         MoveToEx(h, 0, 10, nullptr);
         return LineTo(h, 10, 10);
       },
       "DrvLineTo", {9, 10}, 0x000000},
      {"TransparentBlt", [&](HDC h) { return TransparentBlt(h, 0, 0, 4, 4, red.hdc, 0, 0, 4, 4, RGB(0, 0, 255)); },
       "DrvTransparentBlt", {3, 3}, 0x0000FF},
      {"AlphaBlend",
       [&](HDC h) { return GdiAlphaBlend(h, 0, 0, 4, 4, half.hdc, 0, 0, 4, 4, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}); },
       "DrvAlphaBlend", {0, 0}, 0x7F7FFF},
  };
  // Every case runs twice. With all hooks on, exactly its named hook must be called; with none, no
  // driver call is made and the engine draws. Both runs must produce the same pixel.
  for (FLONG hooks : {kAllHooks, FLONG(0)}) {
    for (const HookCase &c : cases) {
      g.hooks = hooks;
      // Each case gets a fresh DC, so clipping, selected objects and recorded calls do not carry
      // over from one case to the next.
      HDC hdc = Create();
      OpenPage(hdc);  // the page starts white
      Take();
      EXPECT_TRUE(c.draw(hdc)) << c.what;
      auto calls = Take();
      if (hooks) EXPECT_EQ(calls, std::vector<std::string>{c.hook}) << c.what;
      else EXPECT_TRUE(calls.empty()) << c.what;
      EXPECT_EQ(Pixel(hdc, c.at.x, c.at.y), c.pixel) << c.what << (hooks ? " hooked" : " by the engine");
      EXPECT_TRUE(DeleteDC(hdc));
    }
  }
}

TEST_F(PrinterDcTest, BottomUpImagesAreReadFromTheirLowerLeftCorner) {
  HDC hdc = Create();
  OpenPage(hdc);
  BITMAPINFO bi{};
  // One pixel wide and two tall. The positive height makes it bottom-up, so the first DWORD in
  // memory is the bottom row.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  const DWORD dib[2] = {0x00000011, 0x00000022};  // bottom row first in memory: blue 0x11, then blue 0x22 on top
  // StretchDIBits returns the number of scan lines copied, here 2.
  ASSERT_EQ(StretchDIBits(hdc, 0, 0, 1, 2, 0, 0, 1, 2, dib, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(Pixel(hdc, 0, 0), 0x220000u);
  EXPECT_EQ(Pixel(hdc, 0, 1), 0x110000u);
  // A source rectangle at (0, 0) of height 1 reads the row stored first, blue 0x11, because y
  // counts from the bottom of a bottom-up image.
  ASSERT_EQ(StretchDIBits(hdc, 1, 0, 1, 1, 0, 0, 1, 1, dib, &bi, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(Pixel(hdc, 1, 0), 0x110000u);  // source row 0 counts from the bottom
  // A top-down image, and 24-bit rows padded to four bytes, bottom-up.
  bi.bmiHeader.biHeight = -2;
  ASSERT_EQ(StretchDIBits(hdc, 2, 0, 1, 2, 0, 0, 1, 2, dib, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(Pixel(hdc, 2, 0), 0x110000u);
  EXPECT_EQ(Pixel(hdc, 2, 1), 0x220000u);
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biBitCount = 24;
  // Each 24-bit row is three bytes padded to four, and 0xEE sits in the padding, which is never
  // read. The bottom row (blue 0x33) comes first in memory.
  const BYTE rgb24[8] = {0x33, 0, 0, 0xEE, 0x44, 0, 0, 0xEE};
  ASSERT_EQ(StretchDIBits(hdc, 3, 0, 1, 2, 0, 0, 1, 2, rgb24, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(Pixel(hdc, 3, 0), 0x440000u);
  EXPECT_EQ(Pixel(hdc, 3, 1), 0x330000u);
  // The test expects a 16-bit BI_RGB image to be refused with ERROR_INVALID_PARAMETER and zero
  // lines drawn.
  bi.bmiHeader.biBitCount = 16;
  EXPECT_EQ(StretchDIBits(hdc, 0, 0, 1, 1, 0, 0, 1, 1, dib, &bi, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeleteDC(hdc));
}

TEST_F(PrinterDcTest, ClipRectanglesLimitDrawingAndComplexClipsReachTheDriver) {
  HDC hdc = Create();
  OpenPage(hdc);
  HBRUSH black = GetStockObject(BLACK_BRUSH);
  RECT all{0, 0, kW, kH};
  ASSERT_TRUE(FillRect(hdc, &all, black));
  // The fill covers exactly the surface, so no clipping is needed and the driver sees DC_TRIVIAL.
  EXPECT_EQ(g.clipComplexity, DC_TRIVIAL);
  RECT past{kW - 2, 0, kW + 5, 2};
  ASSERT_TRUE(FillRect(hdc, &past, black));
  EXPECT_EQ(g.clipComplexity, DC_RECT);  // cut at the surface's edge
  HBRUSH white = GetStockObject(WHITE_BRUSH);
  // Clipping to the 4 x 4 corner is still one rectangle. Excluding pixel (1, 1) makes the region
  // non-rectangular, so the driver receives DC_COMPLEX.
  EXPECT_EQ(IntersectClipRect(hdc, 0, 0, 4, 4), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(hdc, 1, 1, 2, 2), COMPLEXREGION);
  ASSERT_TRUE(FillRect(hdc, &all, white));
  EXPECT_EQ(g.clipComplexity, DC_COMPLEX);
  // White lands only inside the clip minus the excluded pixel; the rest stays black from the
  // earlier fills.
  EXPECT_EQ(Pixel(hdc, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel(hdc, 1, 1), 0u);  // excluded
  EXPECT_EQ(Pixel(hdc, 4, 0), 0u);  // outside
  EXPECT_TRUE(DeleteDC(hdc));
}

TEST_F(PrinterDcTest, DeviceColourMatchingHandsTheDriverItsTransform) {
  MemoryDc src(2, 2, 0x00808080);
  for (bool icm : {true, false}) {
    HDC hdc = Create(icm);
    OpenPage(hdc);
    RECT rc{0, 0, 2, 2};
    // GRAY_BRUSH gives the driver a brush object and the BitBlt from a memory DC gives it a
    // translation object. With ICM both must carry the transform from IcmCreate, and without ICM
    // neither carries one.
    ASSERT_TRUE(FillRect(hdc, &rc, GetStockObject(GRAY_BRUSH)));
    ASSERT_TRUE(BitBlt(hdc, 2, 2, 2, 2, src.hdc, 0, 0, SRCCOPY));
    if (icm) {
      ASSERT_NE(g.created, nullptr);
      EXPECT_EQ(g.brushTransform, g.created);
      EXPECT_EQ(g.xlateTransform, g.created);
    } else {
      EXPECT_EQ(g.brushTransform, nullptr);
      EXPECT_EQ(g.xlateTransform, nullptr);
    }
    EXPECT_TRUE(DeleteDC(hdc));
    // Cleared because each iteration's DC creates and deletes its own transform.
    g.created = nullptr;
  }
}

TEST_F(PrinterDcTest, EscapesReachTheDriver) {
  HDC hdc = Create();
  char out[8] = {};
  // out is zeroed and has room for four bytes plus a terminator, so the echoed bytes read as the
  // string "abcd".
  EXPECT_EQ(ExtEscape(hdc, PASSTHROUGH, 4, "abcd", sizeof out, out), 4);
  EXPECT_STREQ(out, "abcd");
  // A negative input count and a handle that is not a DC both produce -1.
  EXPECT_EQ(ExtEscape(hdc, PASSTHROUGH, -1, "abcd", 0, nullptr), -1);
  EXPECT_EQ(ExtEscape(reinterpret_cast<HDC>(0x99), PASSTHROUGH, 0, nullptr, 0, nullptr), -1);
  EXPECT_TRUE(DeleteDC(hdc));
}

TEST_F(PrinterDcTest, CreateDcRefusesWhatItCannotUse) {
  EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  DEVMODEW dm = DevMode(false);
  // A dmSize smaller than the structure makes the DEVMODE unusable.
  dm.dmSize = 10;
  EXPECT_EQ(CreateDCW(nullptr, kPrinter, nullptr, &dm), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  PlatformGdiRegisterDriver(kDriverPath, nullptr);  // the driver file itself does not exist
  EXPECT_EQ(CreateDCW(nullptr, kPrinter, nullptr, nullptr), nullptr);
  // Only some error is required here, not a specific code.
  EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
}

TEST_F(PrinterDcTest, DeletingADcInsideADocumentAbortsTheJob) {
  HDC hdc = Create();
  OpenPage(hdc);
  Take();
  EXPECT_TRUE(DeleteDC(hdc));
  // No SendPage is issued for the open page. EndDoc receives ED_ABORTDOC, and the device is then
  // torn down.
  EXPECT_EQ(Take(), (std::vector<std::string>{"EndDoc:" + std::to_string(ED_ABORTDOC), "DisableSurface", "DisablePDEV"}));
}

TEST_F(PrinterDcTest, ThePrintersOwnProfileIsTheDestinationOfDeviceMatching) {
  // A linear-light profile for the printer: mid grey comes out dark, so the profile was used.
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE prim{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve *lin = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve *curves[3] = {lin, lin, lin};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &prim, curves);
  cmsFreeToneCurve(lin);
  cmsUInt32Number n = 0;
  // The first call, with a null buffer, only reports the size in n; the second writes the bytes.
  ASSERT_TRUE(cmsSaveProfileToMem(h, nullptr, &n));
  std::vector<BYTE> bytes(n);
  ASSERT_TRUE(cmsSaveProfileToMem(h, bytes.data(), &n));
  cmsCloseProfile(h);
  // The profile is registered before the DC is created, so IcmCreate receives it as the
  // destination.
  ASSERT_TRUE(PlatformGdiSetDeviceProfile(kPrinter, bytes.data(), n));
  HDC hdc = Create(true);
  ASSERT_NE(g.created, nullptr);
  BYTE px[4] = {128, 128, 128, 0xFF};
  // Translates one BGRx pixel in place through the driver's transform. The blue channel must drop
  // below 80, and the fourth byte must stay 0xFF.
  ASSERT_TRUE(TranslateBitmapBits(g.created, px, BM_xBGRQUADS, 1, 1, 0, px, BM_xBGRQUADS, 0, nullptr, 0));
  EXPECT_LT(px[0], 80);
  EXPECT_EQ(px[3], 0xFF);
  EXPECT_TRUE(DeleteDC(hdc));
  // Clears the registered profile so later tests use the printer without it.
  EXPECT_TRUE(PlatformGdiSetDeviceProfile(kPrinter, nullptr, 0));
}

TEST(MemoryDcDrawing, FillRectAndRectangleWorkOnMemoryDcsToo) {
  MemoryDc m(8, 8, 0x00FFFFFF);
  RECT rc{0, 0, 2, 2};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  ASSERT_TRUE(FillRect(m.hdc, &rc, red));
  // Memory-DC pixels are 0x00RRGGBB, so red is 0x00FF0000 and the untouched pixel at index 2 stays
  // white.
  EXPECT_EQ(m.bits[0], 0x00FF0000u);
  EXPECT_EQ(m.bits[2], 0x00FFFFFFu);
  HGDIOBJ oldBrush = SelectObject(m.hdc, red);
  HGDIOBJ oldPen = SelectObject(m.hdc, GetStockObject(BLACK_PEN));
  ASSERT_TRUE(Rectangle(m.hdc, 3, 3, 8, 8));
  EXPECT_EQ(m.bits[3 * 8 + 3], 0u);           // outline
  EXPECT_EQ(m.bits[7 * 8 + 7], 0u);           // the last row and column inside
  EXPECT_EQ(m.bits[5 * 8 + 5], 0x00FF0000u);  // filled inside
  SelectObject(m.hdc, oldBrush);
  SelectObject(m.hdc, oldPen);
  // The red brush was deselected just above, so it can now be deleted.
  EXPECT_TRUE(DeleteObject(red));
}

// The printer's user-interface module sees each step of a DC in the system's order.
class DocumentEventTest : public PrinterDcTest {
 protected:
  void SetUp() override {
    PrinterDcTest::SetUp();
    ui = LoadLibraryW(u"CardTestUi.so");
    ASSERT_NE(ui, nullptr);
    take = reinterpret_cast<void (*)(std::vector<int> *, std::vector<LONG> *)>(GetProcAddress(ui, "TestUiTakeEvents"));
    refuse = reinterpret_cast<void (*)(int)>(GetProcAddress(ui, "TestUiRefuse"));
    ASSERT_TRUE(take && refuse);
    Events();
  }
  void TearDown() override {
    // Calls refuse with 0, a value none of the event constants use, before the module is unloaded.
    if (refuse) refuse(0);
    if (ui) FreeLibrary(ui);
    PrinterDcTest::TearDown();
  }
  std::vector<int> Events() {
    std::vector<int> events;
    jobs.clear();
    // jobs is cleared first, so it holds only the job ids reported since the last drain.
    take(&events, &jobs);
    return events;
  }

  HMODULE ui = nullptr;
  void (*take)(std::vector<int> *, std::vector<LONG> *) = nullptr;
  void (*refuse)(int) = nullptr;
  std::vector<LONG> jobs;
};

// Event numbers as the module reports them: 1 to 10, then 12 and 13.
enum : int { CREATEDCPRE = 1, CREATEDCPOST, RESETDCPRE, RESETDCPOST, STARTDOCPRE, STARTPAGE, ENDPAGE, ENDDOCPRE,
             ABORTDOC, DELETEDC, ENDDOCPOST = 12, STARTDOCPOST };

TEST_F(DocumentEventTest, EachStepOfADocumentReachesTheUserInterfaceInOrder) {
  HDC hdc = Create();
  EXPECT_EQ(Events(), (std::vector<int>{CREATEDCPRE, CREATEDCPOST}));
  DOCINFOW di{sizeof(DOCINFOW), u"Card", nullptr, nullptr, 0};
  int job = StartDocW(hdc, &di);
  ASSERT_GT(job, 0);
  EXPECT_EQ(Events(), (std::vector<int>{STARTDOCPRE, STARTDOCPOST}));
  // The job id reported with the document events matches the one StartDocW returned.
  EXPECT_EQ(jobs, (std::vector<LONG>{job}));
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndPage(hdc), 0);
  DEVMODEW dm = DevMode(false);
  ASSERT_EQ(ResetDCW(hdc, &dm), hdc);
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  // The reset between pages adds RESETDCPRE and RESETDCPOST. EndDoc with a page still open
  // produces no ENDPAGE before ENDDOCPRE.
  EXPECT_EQ(Events(), (std::vector<int>{STARTPAGE, ENDPAGE, RESETDCPRE, RESETDCPOST, STARTPAGE, ENDDOCPRE, ENDDOCPOST}));
  ASSERT_GT(StartDocW(hdc, &di), 0);
  ASSERT_GT(AbortDoc(hdc), 0);
  EXPECT_TRUE(DeleteDC(hdc));
  EXPECT_EQ(Events(), (std::vector<int>{STARTDOCPRE, STARTDOCPOST, ABORTDOC, DELETEDC}));
}

TEST_F(DocumentEventTest, AModuleThatRefusesTheStartStopsIt) {
  // A refused CREATEDCPRE makes CreateDCW fail before the driver is enabled, and no CREATEDCPOST
  // follows.
  refuse(CREATEDCPRE);
  DEVMODEW dm = DevMode(false);
  EXPECT_EQ(CreateDCW(nullptr, kPrinter, nullptr, &dm), nullptr);
  EXPECT_EQ(Events(), (std::vector<int>{CREATEDCPRE}));
  EXPECT_TRUE(Take().empty()) << "the driver was enabled";
  refuse(STARTDOCPRE);
  HDC hdc = Create();
  DOCINFOW di{sizeof(DOCINFOW), u"Card", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(hdc, &di), SP_ERROR);
  EXPECT_EQ(Events(), (std::vector<int>{CREATEDCPRE, CREATEDCPOST, STARTDOCPRE}));
  DWORD needed = 0, returned = 0;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));
  // Sizing call for level 1 over jobs 0 to 9. needed stays 0 only if the refused STARTDOCPRE left
  // no job in the queue.
  EnumJobsW(h, 0, 10, 1, nullptr, 0, &needed, &returned);
  EXPECT_EQ(needed, 0u) << "a job was started";
  ClosePrinter(h);
  EXPECT_TRUE(DeleteDC(hdc));
}

}  // namespace
