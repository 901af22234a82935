// Two-sided cards printed through the driver's page flow on one, two, three
// and eight render threads, and on eight with no pool thread taking any job
// (the page's thread does every job, the coders' last): the records the
// printer decrypts must be the same bytes in the same packets every time, and
// a second copy the same as the first.
#include <gtest/gtest.h>

#include <vector>

#include "render.h"
#include "render_pool.h"
#include "vorengr/docflow_device.h"

namespace {

// Every packet as the printer reads it: magic, Length, then the decrypted
// payload without its pad bytes (for a key packet only its marker, since the
// key itself differs from run to run). A new part starts at each key packet.
std::vector<std::vector<BYTE>> PlainCopies(const std::vector<uint8_t> &stream, const std::array<BYTE, 32> &firmwareKey) {
  std::vector<std::vector<BYTE>> copies(1);
  std::array<BYTE, 32> session{};
  for (const jobtest::RawPacket &p : jobtest::Packets(stream)) {
    std::vector<BYTE> plain;
    if (p.magic == JOB_MAGIC_QA) {
      plain = jobtest::Decrypt(firmwareKey, p.body);
      if (plain.size() < 36) {
        ADD_FAILURE() << "short key packet";
        return copies;
      }
      memcpy(session.data(), plain.data() + 4, session.size());
      if (plain[0] == 'O' && (plain[1] == 'M' || plain[1] == 'S')) copies.emplace_back();
      plain.resize(4);
    } else if (!p.body.empty()) {
      plain = jobtest::Decrypt(session, p.body);
      plain.resize(plain.size() - (p.length >> 12));
    }
    std::vector<BYTE> &out = copies.back();
    out.insert(out.end(), {static_cast<BYTE>(p.magic), static_cast<BYTE>(p.magic >> 8), static_cast<BYTE>(p.length),
                           static_cast<BYTE>(p.length >> 8)});
    out.insert(out.end(), plain.begin(), plain.end());
  }
  return copies;
}

// A photograph-like side with a black band for the resin K.
void PaintSide(SURFOBJ *pso, DWORD seed) {
  DWORD s = seed;
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    DWORD *row = reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta);
    for (LONG x = 0; x < pso->sizlBitmap.cx; ++x) {
      s = s * 1103515245u + 12345u;
      const DWORD n = (s >> 24) & 15;
      row[x] = (y / 60) % 5 == 2 ? 0u : ((x / 3 + n) & 0xFF) | (((y / 4 + n) & 0xFF) << 8) | (((x + y) / 7 & 0xFF) << 16);
    }
  }
}

class RenderThreads : public flowtest::FlowDevice {
 protected:
  void TearDown() override {
    RenderSetThreadLimit(0);
    RenderPoolHold(FALSE);
    FlowDevice::TearDown();
  }
};

// How the card is set up: the front renders apart from the back on more
// than one thread, read in place or gathered, with or without colour steps;
// the inhibit mask of an I ribbon has dots marked.
struct THREAD_CASE {
  const char *name;
  LONG iRibbon;
  DWORD dwDeviceOptions;
  bool fLandscape;
  SHORT sSharpness;
  SHORT sContrast;
  SHORT cCopies;
};

TEST_F(RenderThreads, TwoSidedCardIsTheSameOnAnyNumberOfThreads) {
  const THREAD_CASE cases[] = {
      {"portrait, sharpened, two copies", RIBBON_YMCKI, 0, false, 40, 0, 2},
      {"landscape, colour tables", RIBBON_YMCKI, 0, true, 0, 30, 1},
      {"split ribbon: resin back", RIBBON_YMCKK, RIBBON_OPTION_SPLIT, false, -20, 0, 1},
      {"YMC", RIBBON_YMC, 0, false, 0, 0, 1},
  };
  for (const THREAD_CASE &c : cases) {
    SCOPED_TRACE(c.name);
    dm = Defaults();
    SetDuplex(true);
    dm.dmPublic.dmFields |= DM_COPIES | DM_ORIENTATION;
    dm.dmPublic.dmCopies = c.cCopies;
    dm.dmPublic.dmOrientation = c.fLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm.dmPrivate.iRibbonType = c.iRibbon;
    dm.dmPrivate.dwDeviceOptions |= c.dwDeviceOptions;
    dm.dmPrivate.sSharpness = c.sSharpness;
    dm.dmPrivate.sContrast = c.sContrast;
    std::vector<std::vector<std::vector<BYTE>>> runs;
    const struct {
      LONG cThreads;
      BOOL fPoolHeld;
    } runsOf[] = {{1, FALSE}, {2, FALSE}, {3, FALSE}, {8, FALSE}, {8, TRUE}};
    for (const auto &r : runsOf) {
      const LONG cThreads = r.cThreads;
      RenderSetThreadLimit(cThreads);
      RenderPoolHold(r.fPoolHeld);
      if (!jobOpen) {
        char16_t name[] = u"threads";
        DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(name), nullptr, nullptr};
        ASSERT_NE(StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        jobOpen = true;
      }
      flowtest::Device &d = Enable();
      ASSERT_NE(d.pso, nullptr);
      EXPECT_EQ(d.pdev->wbSidePage.pv != nullptr, cThreads > 1) << "the front renders apart on more than one thread";
      ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
      for (DWORD side = 0; side < 2; ++side) {
        ASSERT_TRUE(DrvStartPage(d.pso));
        PaintSide(d.pso, 3 + side);
        if (d.pdev->hsurfInhibitMask) flowtest::MarkMask(d.pdev->hsurfInhibitMask);
        ASSERT_TRUE(DrvSendPage(d.pso)) << cThreads << " threads, side " << side;
      }
      ASSERT_TRUE(DrvEndDoc(d.pso, 0));
      runs.push_back(PlainCopies(Take(), key));
    }
    // The document's start packet, the copies, the closing key.
    ASSERT_EQ(runs[0].size(), static_cast<size_t>(c.cCopies) + 2);
    EXPECT_GT(runs[0][1].size(), 100000u) << "the copy carries both sides";
    if (c.cCopies > 1) {
      EXPECT_TRUE(runs[0][1] == runs[0][2]) << "the second copy differs from the first";
    }
    EXPECT_TRUE(runs[1] == runs[0]) << "two threads";
    EXPECT_TRUE(runs[2] == runs[0]) << "three threads";
    EXPECT_TRUE(runs[3] == runs[0]) << "eight threads";
    EXPECT_TRUE(runs[4] == runs[0]) << "eight threads, none from the pool";
  }
}

}  // namespace
