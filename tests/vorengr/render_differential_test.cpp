// The renderer against its reference model: two devices with the same device
// mode render the same card, one with the driver's code and one with the
// reference model, and every panel store must hold the same bytes. A
// difference names the first line and dot where the panels part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone.h"
#include "panelline.h"
#include "render.h"
#include "separate.h"
#include "store.h"
#include "vorengr/docflow_device.h"
#include "vorengr/reference_model.h"

namespace {

enum class IMAGE { Photo, Gradient, Text, Black, NearBlack, Noise, White, Margins };

// CASE is filled in positionally in kCases, so the order of its fields decides which value each
// entry sets. For example, PhotoAdjusted sets contrast 100, gamma -100 and the yellow, magenta and
// cyan balances 60, -40 and 25.
struct CASE {
  const char *name;
  IMAGE image;
  LONG ribbon;
  bool twoSided = false;
  bool landscape = false;
  DWORD deviceOptions = 0;  // split ribbon, back side only
  DWORD options = 0;        // rotate front / back 180
  LONG colorMode = 0;
  SHORT sharpness = 0;
  SHORT contrast = 0, gamma = 0, yellow = 0, magenta = 0, cyan = 0;
  LONG resinDither = 0;
  DWORD areaFlags = 0;  // print and K areas of both sides
  bool mask = false;    // dots of the inhibit mask marked
};

// Lets gtest name a failing parameter by its case name instead of printing the raw bytes of the
// struct.
void PrintTo(const CASE &c, std::ostream *os) { *os << c.name; }

constexpr DWORD kSplit = 0x4, kBackOnly = 0x2;
constexpr DWORD kRotateFront = 0x100, kRotateBack = 0x40000000;
// Front: defined print areas with the image-area bit, K in defined areas, K only.
constexpr DWORD kFrontAreas = 0x8000 | 0x100000 | 0x8 | 0x100;
// Back: undefined print areas with the image-area bit, K on the full card.
constexpr DWORD kBackAreas = 0x1000000 | 0x10000000 | 0x20;

const CASE kCases[] = {
    {"PhotoYmcki", IMAGE::Photo, RIBBON_YMCKI},
    {"PhotoYmckiEnhanced", IMAGE::Photo, RIBBON_YMCKI, false, false, 0, 0, 1},
    {"PhotoYmcSharp", IMAGE::Photo, RIBBON_YMC, false, false, 0, 0, 0, 50},
    {"PhotoYmckSoft", IMAGE::Photo, RIBBON_YMCK, false, false, 0, 0, 0, -256},
    {"PhotoYmckkSharpest", IMAGE::Photo, RIBBON_YMCKK, false, false, 0, 0, 1, 256},
    {"PhotoYmckhSharp99", IMAGE::Photo, RIBBON_YMCKH, false, false, 0, 0, 0, 99},
    {"PhotoYmckikiSoft", IMAGE::Photo, RIBBON_YMCKIKI, false, false, 0, 0, 0, -99},
    {"PhotoAdjusted", IMAGE::Photo, RIBBON_YMCKI, false, false, 0, 0, 0, 0, 100, -100, 60, -40, 25},
    {"PhotoGamma", IMAGE::Photo, RIBBON_YMCK, false, false, 0, 0, 1, 20, -30, 100, -100, 100, -100},
    {"GradientLandscape", IMAGE::Gradient, RIBBON_YMCKI, false, true},
    {"GradientRotated", IMAGE::Gradient, RIBBON_YMCKI, false, false, 0, kRotateFront},
    {"GradientLandscapeRotated", IMAGE::Gradient, RIBBON_YMCK, false, true, 0, kRotateFront},
    {"TextYmcki", IMAGE::Text, RIBBON_YMCKI},
    {"TextKDither", IMAGE::Text, RIBBON_K_PRM},
    {"TextKDiffuse", IMAGE::Text, RIBBON_K_PRM, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"PhotoKDiffuse", IMAGE::Photo, RIBBON_K_PRM, false, false, 0, 0, 0, 30, 0, 0, 0, 0, 0, 1},
    {"GradientKDitherLandscape", IMAGE::Gradient, RIBBON_K_PRM, false, true},
    {"Black", IMAGE::Black, RIBBON_YMCKI},
    {"NearBlack", IMAGE::NearBlack, RIBBON_YMCKI},
    {"NearBlackK", IMAGE::NearBlack, RIBBON_K_PRM, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"Noise", IMAGE::Noise, RIBBON_YMCKI, false, false, 0, 0, 1, 40},
    {"NoiseYmc", IMAGE::Noise, RIBBON_YMC},
    {"White", IMAGE::White, RIBBON_YMCKI},
    {"Margins", IMAGE::Margins, RIBBON_YMCKI},
    {"MarginsK", IMAGE::Margins, RIBBON_K_PRM},
    {"AreasAndMask", IMAGE::Photo, RIBBON_YMCKI, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     kFrontAreas | kBackAreas, true},
    {"TwoSided", IMAGE::Photo, RIBBON_YMCKI, true},
    {"TwoSidedRotated", IMAGE::Text, RIBBON_YMCKIKI, true, false, 0, kRotateFront | kRotateBack, 1, 30},
    {"TwoSidedLandscape", IMAGE::Gradient, RIBBON_YMCK, true, true, 0, kRotateBack},
    {"TwoSidedAreasAndMask", IMAGE::Text, RIBBON_YMCKI, true, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     kFrontAreas | kBackAreas, true},
    {"SplitYmcki", IMAGE::Text, RIBBON_YMCKI, true, false, kSplit},
    {"SplitYmckDiffuse", IMAGE::Photo, RIBBON_YMCK, true, false, kSplit, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"SplitYmckikiMask", IMAGE::Text, RIBBON_YMCKIKI, true, false, kSplit, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true},
    {"BackOnly", IMAGE::Photo, RIBBON_YMCKI, false, false, kBackOnly, kRotateBack, 0, 0, 0, 0, 0, 0, 0, 0,
     kBackAreas},
};

// A fixed sequence, the same for every run.
struct LCG {
  DWORD s;
  DWORD Next() {
    // The state wraps modulo 2^32. Dropping the low 8 bits, which repeat with the shortest
    // periods, leaves 24 bits.
    s = s * 1103515245u + 12345u;
    return s >> 8;
  }
};

DWORD Rgb(DWORD r, DWORD g, DWORD b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

// Fills every dot of the surface with one of the test images. Each row is addressed through the
// signed lDelta, so bottom-up surfaces with a negative stride are filled correctly. The generator
// is restarted from the seed on each call, so two devices painted with the same seed get the same
// pixels.
void Paint(SURFOBJ *pso, IMAGE image, DWORD seed) {
  const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
  LCG rng{seed};
  for (LONG y = 0; y < cy; ++y) {
    DWORD *row = reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta);
    for (LONG x = 0; x < cx; ++x) {
      DWORD px = SEP_WHITE;
      switch (image) {
        case IMAGE::Photo: {
          // Next returns 24 bits, so shifting by 20 leaves its top 4 bits: a noise value from 0 to
          // 15.
          const DWORD n = (rng.Next() >> 20) & 15;
          // Rgb masks each channel to 8 bits, so a sum past 255 wraps. For example, a red ramp of
          // 250 plus noise 10 gives 260 & 0xFF = 4. This leaves sharp jumps inside the smooth
          // ramps.
          px = Rgb(x * 255 / cx + n, y * 255 / cy + n / 2, (x + y) * 200 / (cx + cy) + n);
          break;
        }
        case IMAGE::Gradient:
          px = Rgb(x * 255 / cx, y * 255 / cy, 255 - (x + y) * 255 / (cx + cy));
          break;
        case IMAGE::Text: {
          // Strokes of black, near black and grey on white, like lines of type.
          const bool fStroke = (y % 40) < 24 && (x % 13) < 4 + (y / 40) % 5;
          const DWORD shades[4] = {0x000000, 0x020202, 0x030303, 0x404040};
          if (fStroke) px = shades[(x / 13 + y / 40) % 4];
          break;
        }
        case IMAGE::Black:
          px = 0;
          break;
        case IMAGE::NearBlack: {
          // v runs from 0 to 5. For example, v = 5 paints RGB (5, 0, 2): dark, but not all at the
          // same level.
          const DWORD v = rng.Next() % 6;
          px = Rgb(v, (v + 1) % 6, v / 2);
          break;
        }
        case IMAGE::Noise:
          px = rng.Next() & 0xFFFFFF;
          break;
        case IMAGE::White:
          break;
        case IMAGE::Margins:
          // Blank bands above and below a photo band, and white columns at the sides.
          if (y > cy / 4 && y < cy / 2 && x > 40 && x < cx - 40) px = Rgb(x, y, (x * y) >> 6);
          break;
      }
      row[x] = px;
    }
  }
}

// Rewinds the store and collects its chunks until a read fails or returns zero bytes. A failed
// rewind is reported but does not stop the test.
std::vector<BYTE> StoreBytes(STORE_DESCRIPTOR *pStore) {
  std::vector<BYTE> out;
  EXPECT_TRUE(StoreRewind(pStore));
  const BYTE *pb = nullptr;
  DWORD cb = 0;
  while (StoreReadChunk(pStore, &pb, &cb) && cb > 0) out.insert(out.end(), pb, pb + cb);
  return out;
}

// The lines of a store as dot levels, each record repeated by its line count.
std::vector<std::vector<BYTE>> StoreLines(const std::vector<BYTE> &s) {
  std::vector<std::vector<BYTE>> lines;
  size_t i = 0;
  while (i + 2 <= s.size()) {
    // The second byte of a record's 2-byte header is the number of repeats less one, so 0 stands
    // for a single line. The first header byte is skipped.
    const size_t cRepeat = s[i + 1] + 1u;
    std::vector<BYTE> dots;
    i += 2;
    // A record ends once it holds PANEL_LINE_DOTS dots, or when the bytes run out; a truncated
    // record yields a short line.
    while (dots.size() < PANEL_LINE_DOTS && i < s.size()) {
      const BYTE c = s[i++];
      // A count below 128 is a run: c = 3 repeats the next byte 4 times. A count of 128 or more is
      // a literal: c = 130 copies the next 3 bytes as they stand.
      if (c < 128) {
        if (i < s.size()) dots.insert(dots.end(), c + 1u, s[i]);
        ++i;
      } else {
        for (DWORD k = 0; k < c - 127u && i < s.size(); ++k) dots.push_back(s[i++]);
      }
    }
    for (size_t r = 0; r < cRepeat; ++r) lines.push_back(dots);
  }
  return lines;
}

// Reports, in order: the first dot that differs in the decoded lines, then a difference in the
// line count, then the first raw byte that differs, and finally the two sizes. The first three
// leave the message naming the most useful place first.
std::string FirstDifference(const std::vector<BYTE> &fast, const std::vector<BYTE> &ref) {
  const auto a = StoreLines(fast), b = StoreLines(ref);
  for (size_t l = 0; l < a.size() && l < b.size(); ++l)
    for (size_t d = 0; d < a[l].size() || d < b[l].size(); ++d) {
      // A dot that one line lacks reads as -1, so a short line differs at its end rather than
      // being passed over.
      const int va = d < a[l].size() ? a[l][d] : -1, vb = d < b[l].size() ? b[l][d] : -1;
      if (va != vb)
        return "line " + std::to_string(l) + " dot " + std::to_string(d) + ": " + std::to_string(va) +
               ", reference " + std::to_string(vb);
    }
  if (a.size() != b.size())
    return std::to_string(a.size()) + " lines, reference " + std::to_string(b.size());
  // Equal decoded lines can still be coded differently, for instance when equal lines are merged
  // into records differently.
  for (size_t i = 0; i < fast.size() && i < ref.size(); ++i)
    if (fast[i] != ref[i]) return "same lines, coded apart at byte " + std::to_string(i);
  return std::to_string(fast.size()) + " bytes, reference " + std::to_string(ref.size());
}

// The widest vectors the fast code may use, and on how many threads: the
// portable code on one thread, AVX2 (where the processor has it; else the
// widest below) on three, so that the runs of lines differ in length and the
// panels outnumber the threads, and AVX-512 (or the widest below) on eight.
enum class PATH { PortableOneThread, Avx2ThreeThreads, Avx512Threads };

class RenderDifferential : public flowtest::FlowDevice, public ::testing::WithParamInterface<std::tuple<CASE, PATH>> {
 protected:
  // Puts back the widest vector path and a thread limit of 0, so that the limits set by one
  // parameterised run do not carry into the next.
  void TearDown() override {
    HtLimitVectorPath(HT_VECTOR_AVX512);
    RenderSetThreadLimit(0);
    FlowDevice::TearDown();
  }

  // The device mode is set before either device is enabled, so the fast device and the reference
  // device share one mode.
  void Configure(const CASE &c) {
    CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
    p.iRibbonType = c.ribbon;
    SetDuplex(c.twoSided);
    if (c.landscape) {
      dm.dmPublic.dmFields |= DM_ORIENTATION;
      dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    }
    p.dwDeviceOptions |= c.deviceOptions;
    p.dwOptions |= c.options;
    p.iColorMode = c.colorMode;
    p.sSharpness = c.sharpness;
    p.sContrast = c.contrast;
    p.sGamma = c.gamma;
    p.sYellowBalance = c.yellow;
    p.sMagentaBalance = c.magenta;
    p.sCyanBalance = c.cyan;
    p.iResinDither = c.resinDither;
    p.dwAreaFlags = c.areaFlags;
    // The same five rectangles serve as the print and K areas of both sides. They only take effect
    // for the cases whose area flags select them.
    const RECT areas[CARD_AREA_COUNT] = {
        {40, 30, 300, 400}, {250, 350, 600, 700}, {0, 800, 200, 1011}, {590, 0, 640, 1011}, {100, 100, 120, 900}};
    for (int i = 0; i < CARD_AREA_COUNT; ++i)
      p.PrintAreaFront.rc[i] = p.PrintAreaBack.rc[i] = p.KAreaFront.rc[i] = p.KAreaBack.rc[i] = areas[i];
  }

  // One page on a device: started as GDI starts it, painted, rendered.
  BOOL RenderPage(flowtest::Device &d, const CASE &c, DWORD iPage, bool fReference) {
    // The driver reads the pages already sent, so iPage 1 of a two-sided case is rendered as the
    // back side.
    d.pdev->cPagesSent = iPage;
    if (!DrvStartPage(d.pso)) return FALSE;
    // The seed depends only on the page, so both devices see the same image on each side, while
    // the two sides differ.
    Paint(d.pso, c.image, 7 + iPage);
    if (c.mask && d.pdev->hsurfInhibitMask) flowtest::MarkMask(d.pdev->hsurfInhibitMask);
    // The lines are flushed only if the render succeeded; the result is false if either step
    // fails.
    const BOOL fOk = (fReference ? refmodel::RenderCardPage(d.pso) : RenderCardPage(d.pso)) &&
                     FlushPanelLines(d.pdev);
    // Clears the open-page bit before the next DrvStartPage on this device.
    d.pdev->dwState &= ~PDEV_STATE_PAGE_OPEN;
    return fOk;
  }
};

TEST_P(RenderDifferential, PanelStoresMatchTheReference) {
  const CASE &c = std::get<0>(GetParam());
  const PATH path = std::get<1>(GetParam());
  // Each path caps both the widest vector set and the number of threads; TearDown lifts both caps.
  HtLimitVectorPath(path == PATH::PortableOneThread ? HT_VECTOR_PORTABLE
                    : path == PATH::Avx2ThreeThreads ? HT_VECTOR_AVX2
                                                     : HT_VECTOR_AVX512);
  RenderSetThreadLimit(path == PATH::PortableOneThread ? 1 : path == PATH::Avx2ThreeThreads ? 3 : 8);
  Configure(c);
  flowtest::Device &fast = Enable();
  flowtest::Device &ref = Enable();
  ASSERT_NE(fast.pso, nullptr);
  ASSERT_NE(ref.pso, nullptr);
  const DWORD cPages = c.twoSided ? 2 : 1;
  DWORD cbTotal = 0;
  // The two devices render alternately, page by page. A failure stops the case and names the page.
  for (DWORD iPage = 0; iPage < cPages; ++iPage) {
    ASSERT_TRUE(RenderPage(fast, c, iPage, false)) << "page " << iPage;
    ASSERT_TRUE(RenderPage(ref, c, iPage, true)) << "page " << iPage;
  }
  const WORK_BUFFER &wbFast = fast.pdev->wbPanelStores, &wbRef = ref.pdev->wbPanelStores;
  // The counts must match before the stores are indexed side by side.
  ASSERT_EQ(wbFast.cElements, wbRef.cElements);
  for (DWORD i = 0; i < wbFast.cElements; ++i) {
    const auto a = StoreBytes(static_cast<STORE_DESCRIPTOR *>(WorkBufElement(&wbFast, i)));
    const auto b = StoreBytes(static_cast<STORE_DESCRIPTOR *>(WorkBufElement(&wbRef, i)));
    cbTotal += static_cast<DWORD>(a.size());
    // EXPECT rather than ASSERT, so every store that differs is reported, not only the first.
    EXPECT_TRUE(a == b) << "panel store " << i << ": " << FirstDifference(a, b);
  }
  // Two renderers that both wrote nothing would still match. Every image other than White must
  // leave some bytes in the panel stores.
  if (c.image != IMAGE::White) {
    EXPECT_GT(cbTotal, 0u) << "the card printed nothing";
  }
}

// Each of the 34 cases runs on each of the 3 paths, 102 tests in all. Each test is named by the
// case name and path joined together, for example PhotoYmckiPortableOneThread, which keeps the
// names unique.
INSTANTIATE_TEST_SUITE_P(Corpus, RenderDifferential,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(PATH::PortableOneThread, PATH::Avx2ThreeThreads,
                                                              PATH::Avx512Threads)),
                         [](const ::testing::TestParamInfo<std::tuple<CASE, PATH>> &info) {
                           const PATH path = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (path == PATH::PortableOneThread  ? "PortableOneThread"
                                   : path == PATH::Avx2ThreeThreads ? "Avx2ThreeThreads"
                                                                    : "Avx512Threads");
                         });

}  // namespace
