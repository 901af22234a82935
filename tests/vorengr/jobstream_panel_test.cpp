#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "jobstream_fixture.h"
#include "panelcodes.h"

namespace {

using jobtest::JobDevice;
using jobtest::Packets;
using jobtest::RawPacket;

// Dots whose coded line is as long as asked: n alternating literals, then a run.
std::vector<BYTE> DotsCodedTo(DWORD cbWanted) {
  for (DWORD n = 1; n <= 128; ++n) {
    std::vector<BYTE> dots(PANEL_LINE_DOTS, 3);
    for (DWORD i = 0; i < n; ++i) dots[i] = static_cast<BYTE>(1 + (i & 1));
    std::vector<BYTE> rec(PANEL_LINE_RECORD_SIZE, 0);
    rec[0] = PANEL_LINE_RAW;
    memcpy(rec.data() + PANEL_LINE_DOT_OFFSET, dots.data(), dots.size());
    if (CodePanelLine(rec.data(), FALSE) == cbWanted) return dots;
  }
  ADD_FAILURE() << "no line codes to " << cbWanted << " bytes";
  return {};
}

// S is the total of the panel's line records (each L + 10): up to 482 they
// share the packet of the panel header.
TEST_F(JobDevice, PanelByteCountRule) {
  struct Case {
    DWORD S;
    DWORD P;
  } cases[] = {{482, 0}, {483, 1}, {482 + 512, 1}, {482 + 513, 2}};
  for (const Case &c : cases) {
    Make(RIBBON_YMCKI);
    DWORD S = 0;
    while (c.S - S > 120) S += AddLines(0, std::vector<BYTE>(768, 1), 1) + 10;
    const DWORD last = c.S - S - 10;
    ASSERT_EQ(AddLines(0, DotsCodedTo(last), 1), last);
    DocStart();
    ASSERT_TRUE(JobWriteCard(Surface()));
    const printersim::JobDecode job = Decode(Take());
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    const printersim::Panel &y = job.CopyAt(0)->panels.at(0);
    EXPECT_EQ(y.recordBytes, c.S);
    EXPECT_EQ(y.extraPackets, c.P) << c.S;
    EXPECT_EQ(y.byteCount, c.S + 8 * c.P) << c.S;
    StartJob();
  }
}

// Bytes 10 and 11 of a lines record copy the second and third byte of the
// coded data, not the stored record's repeat and first control bytes.
TEST_F(JobDevice, LinesRecordCopiesTheCodedData) {
  AddLines(0, Ramp(1), 3);
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const std::vector<uint8_t> out = Take();
  EXPECT_TRUE(Decode(out).Ok()) << Decode(out).ErrorText();
  printersim::DecoderConfig other;
  other.firmwareKey = printersim::AesKey{};
  memcpy(other.firmwareKey->data(), key.data(), 32);
  other.copiedBytes = printersim::CopiedLineBytes::RecordHead;
  EXPECT_TRUE(printersim::DecodeJobStream(out.data(), out.size(), other).Has(printersim::DecodeErrorKind::RecordField));
}

TEST_F(JobDevice, HPanelOnlyOnASideWithInk) {
  struct Case {
    bool ink;
    DWORD deviceOptions;  // added
    WORD sideCode;        // of the H panel
  } cases[] = {{true, 0, 1}, {false, 0, 0}, {true, 0x2, 2}};
  for (const Case &c : cases) {
    Make(RIBBON_YMCKH);
    pdev->dm.dmPrivate.dwDeviceOptions |= c.deviceOptions;
    if (c.ink) AddLines(0, Ramp(1), 10);
    DocStart();
    pdev->dm.dmPublic.dmCopies = 2;
    ASSERT_TRUE(JobWriteCard(Surface()));
    const printersim::JobDecode job = Decode(Take());
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    for (size_t i = 0; i < 2; ++i) {
      const printersim::Copy *copy = job.CopyAt(i);
      ASSERT_NE(copy, nullptr);
      if (!c.ink) {
        EXPECT_TRUE(copy->panels.empty());
        continue;
      }
      const printersim::Panel *h = copy->FindPanel(c.sideCode, PANEL_CODE_H);
      ASSERT_NE(h, nullptr) << c.deviceOptions;
      EXPECT_EQ(h->index, 4);
      EXPECT_EQ(h->lines, pdev->cyCard);
      EXPECT_EQ(h->heat, PanelHeatOf(&pdev->dm, 1, PANEL_HEAT_OVERLAY));
      EXPECT_EQ(h->position, 0);
      // The card width, right-aligned on the head; the dots before it are the margin.
      const DWORD first = PANEL_LINE_DOTS - pdev->cxCard;
      for (DWORD line : {0u, pdev->cyCard - 1})
        for (DWORD x = first; x < PANEL_LINE_DOTS; ++x) ASSERT_EQ(h->Level(line, x), 0x69) << x;
    }
    StartJob();
  }
}

// The H panel fails like any other panel: no half-written card goes on.
TEST_F(JobDevice, HPanelWriteFailureFailsTheCard) {
  Make(RIBBON_YMCKH);
  AddLines(0, Ramp(1), 10);
  DocStart();
  jobtest::FailWritesFrom(-1, 0);
  ASSERT_TRUE(JobWriteCard(Surface()));
  const std::vector<RawPacket> dry = Packets(Take());
  // The H panel's last packet comes right before the transfer records.
  size_t transfer = 0;
  for (size_t i = 0; i < dry.size(); ++i)
    if (dry[i].magic == JOB_MAGIC_QG && dry[i].length == 0xC030) transfer = i;
  ASSERT_GT(transfer, 4u);
  StartJob();
  Make(RIBBON_YMCKH);
  AddLines(0, Ramp(1), 10);
  DocStart();
  jobtest::FailWritesFrom(static_cast<long>(3 * (transfer - 1) - 3), ERROR_WRITE_FAULT);
  EXPECT_FALSE(JobWriteCard(Surface()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  jobtest::FailWritesFrom(-1, 0);
  const std::vector<RawPacket> p = Packets(Take());
  EXPECT_EQ(p.size(), transfer - 1);
  EXPECT_EQ(p.back().magic, JOB_MAGIC_QG);
}

TEST_F(JobDevice, LineReaderCrossesChunksAndRefusesBadRecords) {
  // 4700 records of 14 bytes run past the first 65528-byte block.
  AddLines(0, std::vector<BYTE>(768, 9), 4700 * 256);
  ASSERT_GT(StoreLength(Store(0)), STORE_BLOCK_DATA);
  ASSERT_TRUE(StoreRewind(Store(0)));
  JOB_LINE_CURSOR cursor{};
  BYTE line[PANEL_LINE_RECORD_SIZE];
  DWORD cb = 0, records = 0;
  while (JobReadLineRecord(Store(0), &cursor, line, sizeof line, &cb) && cb) {
    ASSERT_EQ(cb, 14u);
    ASSERT_EQ(line[1], 255);
    ++records;
  }
  EXPECT_EQ(records, 4700u);

  struct Bad {
    std::vector<BYTE> bytes;
    const char *why;
  } bad[] = {
      {{0xA1, 0x00, 0x7F, 0x00}, "raw lead byte"},
      {{0xA2, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0x80, 0x05, 0x7F, 0x00}, "769 dots"},
      {{0xA2, 0x00, 0x7F, 0x00, 0x7F}, "cut run"},
      {{0xA4, 0x05, 0x85}, "cut literals"},
  };
  for (const Bad &b : bad) {
    ASSERT_TRUE(StoreClear(Store(1)));
    DWORD written = 0;
    ASSERT_TRUE(StoreAppend(Store(1), b.bytes.data(), static_cast<DWORD>(b.bytes.size()), &written));
    ASSERT_TRUE(StoreRewind(Store(1)));
    cursor = JOB_LINE_CURSOR{};
    SetLastError(0);
    EXPECT_FALSE(JobReadLineRecord(Store(1), &cursor, line, sizeof line, &cb)) << b.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << b.why;
    EXPECT_EQ(cb, 0u);
  }
  // A bad store fails the card before its panel header is written.
  Make(RIBBON_YMCKI);
  const BYTE cut[] = {0xA2, 0x00, 0x7F};
  DWORD written = 0;
  ASSERT_TRUE(StoreAppend(Store(1), cut, sizeof cut, &written));
  EXPECT_FALSE(JobWriteCard(Surface()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(JobDevice, PanelWithoutAPrinterCodeIsRefused) {
  Make(RIBBON_YMC);
  AddLines(0, Ramp(1), 2);
  ASSERT_TRUE(JobSendKeyPacket(pdev.get(), TRUE));
  ASSERT_TRUE(JobBeginPackets(pdev.get()));
  jobtest::FailWritesFrom(-1, 0);
  EXPECT_FALSE(JobWritePanel(pdev.get(), Store(0), 0, 3));  // YMC has no fourth panel
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(jobtest::WriteCalls(), 0);
  EXPECT_FALSE(JobWriteSidePanels(pdev.get(), 2));
}

}  // namespace
