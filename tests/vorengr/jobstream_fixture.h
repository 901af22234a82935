// A device for the job-stream tests: a checked CARD_PDEV with the buffers the
// job output reads, printing into an open job of the stand-in spooler, and
// the means to take the job's bytes apart again.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winreg.h>
#include <winspool.h>
#include <platform/clock.h>
#include <platform/spooler_test.h>

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "crypt.h"
#include "devmode.h"
#include "jobstream.h"
#include "magnetic.h"
#include "panelline.h"
#include "pdev.h"
#include "ribbon.h"
#include "store.h"
#include "printersim/decoder.h"

namespace jobtest {

// WritePrinter calls from now on; the call numbered `after` (0 = the next)
// and every later one fail with `error`. A negative `after` fails none.
void FailWritesFrom(long after, DWORD error);
long WriteCalls();

inline constexpr char16_t kPrinter[] = u"Job Printer";

// One packet as it came out of the job.
struct RawPacket {
  WORD magic = 0;
  WORD channel = 0;
  WORD length = 0;
  std::vector<BYTE> body;
  WORD trailer = 0;
};

inline std::vector<RawPacket> Packets(const std::vector<uint8_t> &s) {
  std::vector<RawPacket> out;
  size_t i = 0;
  while (i + 8 <= s.size()) {
    RawPacket p;
    p.magic = static_cast<WORD>(s[i] | s[i + 1] << 8);
    p.channel = static_cast<WORD>(s[i + 2] | s[i + 3] << 8);
    p.length = static_cast<WORD>(s[i + 4] | s[i + 5] << 8);
    const size_t cb = p.length & 0xFFF;
    if (i + 8 + cb > s.size()) break;
    p.body.assign(s.begin() + static_cast<long>(i + 6), s.begin() + static_cast<long>(i + 6 + cb));
    p.trailer = static_cast<WORD>(s[i + 6 + cb] | s[i + 7 + cb] << 8);
    out.push_back(std::move(p));
    i += 8 + cb;
  }
  EXPECT_EQ(i, s.size()) << "bytes after the last whole packet";
  return out;
}

// AES-256-ECB decryption, independent of the driver's code.
inline std::vector<BYTE> Decrypt(const std::array<BYTE, 32> &key, const std::vector<BYTE> &in) {
  std::vector<BYTE> out(in.size() + 16);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

class JobDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads of absent form values are retried with sleeps.
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::SpoolerReset();
    FailWritesFrom(-1, 0);
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver"));
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &hAdmin, &admin));
    // The driver prints with the user's access, which reads printer data only.
    ASSERT_TRUE(OpenPrinterW(kPrinter, &hPrinter, nullptr));
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(0xA0 + 3 * i);
    ASSERT_EQ(SetPrinterDataW(hAdmin, FIRMWARE_KEY_VALUE, REG_BINARY, key.data(), 32), ERROR_SUCCESS);
    StartJob();
    Make(RIBBON_YMCKI);
  }

  void StartJob() {
    char16_t name[] = u"card";
    DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(name), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen = true;
  }

  // A device with the default device mode of the ribbon, an empty card of
  // CR-80 size and every buffer of the job output.
  void Make(LONG ribbon, SHORT duplex = DMDUP_SIMPLEX) {
    Release();
    pdev.reset(new CARD_PDEV());
    pdev->pSelf = pdev->pSelf2 = pdev.get();
    pdev->dwSignature = CARD_PDEV_SIGNATURE;
    pdev->hPrinter = hPrinter;
    ASSERT_TRUE(DmSetDefaults(hPrinter, &pdev->dm, kPrinter));
    pdev->dm.dmPrivate.iRibbonType = ribbon;
    pdev->dm.dmPublic.dmDuplex = duplex;
    pdev->cxCard = 638;
    pdev->cyCard = 1011;
    pdev->rcImageable = RECTL{0, 0, 638, 1011};
    Buffers();
  }

  // Buffers sized for the device mode as it stands now.
  void Buffers() {
    ReleaseBuffers();
    packet.assign(WB_PACKET_BYTES, 0);
    pdev->wbPacket = WORK_BUFFER{1, WB_PACKET_BYTES, packet.data()};
    cStores = static_cast<DWORD>(RibbonCountPanels(&pdev->dm, PANEL_ALL, RIBBON_SIDE_BOTH));
    stores.assign((cStores + 1) * STORE_DESCRIPTOR_SPACE, 0);
    for (DWORD i = 0; i <= cStores; i++) {
      DWORD needed = 0;
      ASSERT_TRUE(StoreInit(Store(i), STORE_DESCRIPTOR_SPACE, &needed, nullptr, i));
    }
    pdev->wbPanelStores = WORK_BUFFER{cStores, STORE_DESCRIPTOR_SPACE, stores.data()};
    // The output store lies behind the panel stores.
    pdev->wbOutStore = WORK_BUFFER{1, STORE_DESCRIPTOR_SPACE, stores.data() + cStores * STORE_DESCRIPTOR_SPACE};
    dataText.assign(WB_DATA_TEXT_BYTES, 0);
    pdev->wbDataText = WORK_BUFFER{1, WB_DATA_TEXT_BYTES, dataText.data()};
    ASSERT_TRUE(MagTracksAlloc(pdev.get()));
    haveStores = true;
  }

  void ReleaseBuffers() {
    if (!pdev || !haveStores) return;
    for (DWORD i = 0; i <= cStores; i++) StoreDestroy(Store(i));
    MagTracksFree(pdev.get());
    haveStores = false;
  }

  void Release() {
    ReleaseBuffers();
    if (pdev) JobReleaseKeys(pdev.get());
  }

  void TearDown() override {
    Release();
    FailWritesFrom(-1, 0);
    if (jobOpen) EndDocPrinter(hPrinter);
    if (hPrinter) ClosePrinter(hPrinter);
    if (hAdmin) ClosePrinter(hAdmin);
    platform::SpoolerReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  STORE_DESCRIPTOR *Store(DWORD i) {
    return reinterpret_cast<STORE_DESCRIPTOR *>(stores.data() + i * STORE_DESCRIPTOR_SPACE);
  }

  // Appends `repeat` lines of dots to store i as the renderer stores them.
  DWORD AddLines(DWORD i, const std::vector<BYTE> &dots, DWORD repeat) {
    std::vector<BYTE> rec(PANEL_LINE_RECORD_SIZE, 0);
    rec[0] = PANEL_LINE_RAW;
    memcpy(rec.data() + PANEL_LINE_DOT_OFFSET, dots.data(), PANEL_LINE_DOTS);
    DWORD cb = CodePanelLine(rec.data(), FALSE);
    if (cb == PANEL_LINE_BLANK_ANSWER) cb = PANEL_LINE_BLANK_SIZE;
    while (repeat) {
      DWORD n = repeat < 256 ? repeat : 256;
      rec[1] = static_cast<BYTE>(n - 1);
      DWORD written = 0;
      EXPECT_TRUE(StoreAppend(Store(i), rec.data(), cb, &written));
      repeat -= n;
    }
    return cb;
  }
  static std::vector<BYTE> Ramp(BYTE base) {
    std::vector<BYTE> dots(PANEL_LINE_DOTS);
    for (size_t x = 0; x < dots.size(); ++x) dots[x] = static_cast<BYTE>(base + x / 24);
    return dots;
  }

  SURFOBJ *Surface() {
    surface = SURFOBJ{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
    surface.pvBits = surface.pvScan0 = &pixel;
    surface.iBitmapFormat = BMF_32BPP;
    surface.iType = STYPE_BITMAP;
    return &surface;
  }

  // The start packet that opens every document.
  void DocStart() {
    ASSERT_TRUE(JobBeginPackets(pdev.get()));
    ASSERT_TRUE(JobFlushPacket(pdev.get(), TRUE));
  }

  // Ends the job and returns what it wrote.
  std::vector<uint8_t> Take() {
    if (jobOpen) EndDocPrinter(hPrinter);
    jobOpen = false;
    return platform::SpoolerTakeOutput(kPrinter);
  }

  printersim::JobDecode Decode(const std::vector<uint8_t> &s) {
    printersim::DecoderConfig cfg;
    cfg.firmwareKey = printersim::AesKey{};
    memcpy(cfg.firmwareKey->data(), key.data(), key.size());
    return printersim::DecodeJobStream(s.data(), s.size(), cfg);
  }

  HANDLE hPrinter = nullptr;
  HANDLE hAdmin = nullptr;
  bool jobOpen = false;
  std::array<BYTE, 32> key{};
  std::unique_ptr<CARD_PDEV> pdev;
  std::vector<BYTE> packet, stores, dataText;
  DWORD cStores = 0;
  bool haveStores = false;
  SURFOBJ surface{};
  DWORD pixel = 0;
};

}  // namespace jobtest
