// The card job stream of a photographic CR-80 front on a YMCKI ribbon: the
// encrypted packets of each copy as they go to the spooler, and the block
// cipher under them.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "crypt.h"
#include "ddientry.h"
#include "devmode.h"
#include "forms.h"
#include "jobstream.h"
#include "panelline.h"
#include "pdev.h"
#include "bench_card.h"
#include "platform/spooler_test.h"
#include "printerdata.h"
#include "render.h"
#include "ribbon.h"
#include "store.h"

namespace {

constexpr char16_t kJobPrinter[] = u"Card Job Printer";

using benchcard::PaintPhoto;
using benchcard::WriteCardForm;

// A rendered photo front in the panel stores of the graphics library's own
// device, inside an open document whose bytes the stand-in spooler keeps.
class CARD_JOB {
 public:
  bool Open(SHORT sCopies) {
    platform::SpoolerReset();
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!platform::SpoolerAddPrinter(kJobPrinter, u"Card Driver") || !OpenPrinterW(kJobPrinter, &hPrinter_, &admin) ||
        !WriteCardForm(hPrinter_))
      return false;
    // The installation's key shared with the firmware; any 32 bytes do here.
    BYTE key[FIRMWARE_KEY_BYTES];
    for (DWORD i = 0; i < sizeof key; ++i) key[i] = static_cast<BYTE>(0x5A ^ (7 * i));
    if (SetPrinterDataW(hPrinter_, FIRMWARE_KEY_VALUE, REG_BINARY, key, sizeof key) != ERROR_SUCCESS) return false;
    CARD_DEVMODE dm;
    WCHAR name[64];
    memcpy(name, kJobPrinter, sizeof kJobPrinter);
    if (!DmSetDefaults(hPrinter_, &dm, name)) return false;
    dm.dmPrivate.iRibbonType = RIBBON_YMCKI;
    dm.dmPublic.dmCopies = sCopies;
    if (!benchcard::BenchDeviceEnable(dev_, dm, name, hPrinter_)) return false;
    char16_t doc[] = u"card";
    DOC_INFO_1W info{reinterpret_cast<LPWSTR>(doc), nullptr, nullptr};
    if (StartDocPrinterW(hPrinter_, 1, reinterpret_cast<LPBYTE>(&info)) == 0) return false;
    jobOpen_ = true;
    if (!DrvStartDoc(dev_.pso, reinterpret_cast<LPWSTR>(doc), 0)) return false;
    docOpen_ = true;
    PaintPhoto(dev_.pso);
    if (!PanelStoresStartPage(dev_.pdev) || !RenderCardPage(dev_.pso) || !FlushPanelLines(dev_.pdev)) return false;
    return TakeOutput() > 0;
  }

  bool WriteCard() { return JobWriteCard(dev_.pso) != FALSE; }
  // The same bytes as the driver wrote them, a WritePrinter call for each piece.
  bool WritePieces(const std::vector<uint8_t> &bytes, const std::vector<DWORD> &pieces) {
    const uint8_t *pb = bytes.data();
    for (DWORD cb : pieces) {
      DWORD cbWritten = 0;
      if (!WritePrinter(hPrinter_, const_cast<uint8_t *>(pb), cb, &cbWritten) || cbWritten != cb) return false;
      pb += cb;
    }
    return true;
  }
  // The spooler hands a job's bytes over when the job ends: end it and open the next.
  size_t TakeOutput(std::vector<uint8_t> *pBytes = nullptr) {
    if (jobOpen_) EndDocPrinter(hPrinter_);
    jobOpen_ = false;
    std::vector<uint8_t> bytes = platform::SpoolerTakeOutput(kJobPrinter);
    const size_t cb = bytes.size();
    if (pBytes) *pBytes = std::move(bytes);
    char16_t doc[] = u"card";
    DOC_INFO_1W info{reinterpret_cast<LPWSTR>(doc), nullptr, nullptr};
    jobOpen_ = StartDocPrinterW(hPrinter_, 1, reinterpret_cast<LPBYTE>(&info)) != 0;
    return jobOpen_ ? cb : 0;
  }

  void Close() {
    if (docOpen_) DrvEndDoc(dev_.pso, 0);
    if (jobOpen_) EndDocPrinter(hPrinter_);
    benchcard::BenchDeviceDisable(dev_);
    if (hPrinter_) ClosePrinter(hPrinter_);
    *this = CARD_JOB();
    platform::SpoolerReset();
  }

 private:
  HANDLE hPrinter_ = nullptr;
  benchcard::BENCH_DEVICE dev_;
  bool jobOpen_ = false;
  bool docOpen_ = false;
};

// JobWriteCard over stores that stay filled: every call writes the same card
// again, with fresh session keys.
void BM_JobWriteCardPhotoFrontYmcki(benchmark::State &state) {
  const SHORT sCopies = static_cast<SHORT>(state.range(0));
  CARD_JOB job;
  if (!job.Open(sCopies)) {
    job.Close();
    state.SkipWithError("device set-up failed");
    return;
  }
  double bytes = 0;
  for (auto _ : state) {
    if (!job.WriteCard()) {
      state.SkipWithError("JobWriteCard failed");
      break;
    }
    state.PauseTiming();
    bytes += static_cast<double>(job.TakeOutput());
    state.ResumeTiming();
  }
  const double copies = static_cast<double>(state.iterations()) * sCopies;
  if (copies > 0) {
    state.counters["copies_per_s"] = benchmark::Counter(copies, benchmark::Counter::kIsRate);
    state.counters["s_per_copy"] =
        benchmark::Counter(copies, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_copy"] = bytes / copies;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  job.Close();
}
// A further copy costs the difference of two runs over their difference in copies.
BENCHMARK(BM_JobWriteCardPhotoFrontYmcki)->ArgName("copies")->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

// The spooler's share of the job stream: one copy's bytes written again, as many times
// as the card has copies, in the pieces the driver wrote them in (a packet's head, body
// and trailer), with no driver work. A further copy of the job stream less a further
// copy here is what the driver's own code costs.
void BM_SpoolCopyWrites(benchmark::State &state) {
  const int cCopies = static_cast<int>(state.range(0));
  CARD_JOB job;
  std::vector<uint8_t> bytes;
  std::vector<DWORD> pieces;
  if (job.Open(1) && job.WriteCard() && job.TakeOutput(&bytes) > 0) {
    size_t at = 0;
    while (at + JOB_PACKET_HEAD <= bytes.size()) {
      const DWORD cbBody = (bytes[at + 4] | bytes[at + 5] << 8) & JOB_LENGTH_MASK;
      pieces.insert(pieces.end(), {JOB_PACKET_HEAD, cbBody, JOB_PACKET_TRAILER});
      at += JOB_PACKET_HEAD + cbBody + JOB_PACKET_TRAILER;
    }
    if (at != bytes.size()) pieces.clear();  // not whole packets
  }
  if (pieces.empty()) {
    job.Close();
    state.SkipWithError("no copy to write again");
    return;
  }
  for (auto _ : state) {
    bool fOk = true;
    for (int i = 0; i < cCopies && fOk; ++i) fOk = job.WritePieces(bytes, pieces);
    if (!fOk) {
      state.SkipWithError("WritePrinter failed");
      break;
    }
    state.PauseTiming();
    job.TakeOutput();
    state.ResumeTiming();
  }
  state.counters["writes_per_copy"] = static_cast<double>(pieces.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * cCopies * state.iterations());
  job.Close();
}
BENCHMARK(BM_SpoolCopyWrites)->ArgName("copies")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The record packets' cipher: one 512-byte packet body, and a long run.
void BM_AesEncryptBlocks(benchmark::State &state) {
  const DWORD cb = static_cast<DWORD>(state.range(0));
  CARD_AES_SCHEDULE schedule{};
  BYTE key[32];
  for (DWORD i = 0; i < sizeof key; ++i) key[i] = static_cast<BYTE>(i * 11 + 3);
  if (!AesExpandKey(&schedule, key, 256)) {
    state.SkipWithError("key expansion failed");
    return;
  }
  std::vector<BYTE> data(cb);
  for (DWORD i = 0; i < cb; ++i) data[i] = static_cast<BYTE>(i);
  for (auto _ : state) {
    if (!AesEncryptBlocks(&schedule, data.data(), cb)) {
      state.SkipWithError("encryption failed");
      break;
    }
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  const double mb = static_cast<double>(cb) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(cb) * state.iterations());
  AesWipeSchedule(&schedule);
}
BENCHMARK(BM_AesEncryptBlocks)->ArgName("bytes")->Arg(512)->Arg(64 << 10);

}  // namespace
