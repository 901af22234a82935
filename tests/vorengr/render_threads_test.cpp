// A two-sided card of two copies, printed through the driver's page flow on
// one, two and eight render threads: the records the printer decrypts must be
// the same bytes in the same packets every time, and the second copy the same
// as the first.
#include <gtest/gtest.h>

#include <vector>

#include "render.h"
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
    FlowDevice::TearDown();
  }
};

TEST_F(RenderThreads, TwoSidedCardIsTheSameOnOneTwoAndEightThreads) {
  SetDuplex(true);
  dm.dmPublic.dmFields |= DM_COPIES;
  dm.dmPublic.dmCopies = 2;
  dm.dmPrivate.iRibbonType = RIBBON_YMCKI;
  dm.dmPrivate.sSharpness = 40;
  std::vector<std::vector<std::vector<BYTE>>> runs;
  for (LONG cThreads : {1, 2, 8}) {
    RenderSetThreadLimit(cThreads);
    if (!jobOpen) {
      char16_t name[] = u"threads";
      DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(name), nullptr, nullptr};
      ASSERT_NE(StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
      jobOpen = true;
    }
    flowtest::Device &d = Enable();
    ASSERT_NE(d.pso, nullptr);
    ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
    for (DWORD side = 0; side < 2; ++side) {
      ASSERT_TRUE(DrvStartPage(d.pso));
      PaintSide(d.pso, 3 + side);
      ASSERT_TRUE(DrvSendPage(d.pso)) << cThreads << " threads, side " << side;
    }
    ASSERT_TRUE(DrvEndDoc(d.pso, 0));
    runs.push_back(PlainCopies(Take(), key));
  }
  // The document's start packet, the two copies, the closing key.
  ASSERT_EQ(runs[0].size(), 4u);
  EXPECT_GT(runs[0][1].size(), 100000u) << "the copy carries both sides";
  EXPECT_TRUE(runs[0][1] == runs[0][2]) << "the second copy differs from the first";
  EXPECT_TRUE(runs[1] == runs[0]) << "two threads";
  EXPECT_TRUE(runs[2] == runs[0]) << "eight threads";
}

}  // namespace
