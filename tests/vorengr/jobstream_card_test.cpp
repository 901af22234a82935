/*
 * Checks the card job stream that JobWriteCard writes: the magic, length, channel and trailer of
 * each packet, and the panels, sides, keys and records a decoder finds in it. Each test fills
 * panel stores through the fixture, opens the document with its start packet and then writes one
 * card. Cases cover several copies, each with its own session key and repeated records; a
 * two-sided card whose front page writes nothing and whose side order follows the printer's
 * configuration; and printing that is turned off. Failing writes and refused inputs are covered as
 * well.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <set>
#include <vector>

#include "jobstream_fixture.h"
#include "panelcodes.h"

namespace {

using jobtest::JobDevice;
using jobtest::Packets;
using jobtest::RawPacket;

// Counts packets whose magic and length word both match; the bool adds as 0 or 1.
size_t CountMagic(const std::vector<RawPacket> &p, WORD magic, WORD length) {
  size_t n = 0;
  for (const RawPacket &q : p) n += q.magic == magic && q.length == length;
  return n;
}

// SetUp made a YMCKI device. Store 0 is filled as the front Y panel and store 3 as K; the 300 Y
// lines go in as records of 256 and 44 repeats.
TEST_F(JobDevice, DefaultCardPacketsAndRecords) {
  AddLines(0, Ramp(10), 300);             // Y
  AddLines(3, std::vector<BYTE>(768, 200), 100);  // K
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const std::vector<uint8_t> out = Take();
  const std::vector<RawPacket> p = Packets(out);
  // Nine is the fewest packets the fixed opening and closing checks below index into.
  ASSERT_GE(p.size(), 9u);
  EXPECT_EQ(p[0].magic, JOB_MAGIC_QS);
  EXPECT_EQ(p[0].length, 0u);
  EXPECT_EQ(p[1].magic, JOB_MAGIC_QA);
  EXPECT_EQ(p[1].length, 0xC030u);
  EXPECT_EQ(p[2].magic, JOB_MAGIC_QS);
  EXPECT_EQ(p[2].length, 0x8010u);
  EXPECT_EQ(p[3].magic, JOB_MAGIC_QG);
  EXPECT_EQ(p[3].length, 0xE050u);  // setup and transfer temperature, 66 bytes
  const size_t n = p.size();
  EXPECT_EQ(p[n - 3].magic, JOB_MAGIC_QG);
  EXPECT_EQ(p[n - 3].length, 0xC030u);  // the two transfer records, 36 bytes
  EXPECT_EQ(p[n - 2].length, 0x2010u);  // end of card, 14 bytes
  EXPECT_EQ(p[n - 1].magic, JOB_MAGIC_QA);
  // Every packet, from the first to the closing key packet, must carry the same channel and
  // trailer.
  for (const RawPacket &q : p) {
    EXPECT_EQ(q.channel, 1u);
    EXPECT_EQ(q.trailer, 0x5065u);
  }

  const printersim::JobDecode job = Decode(out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Copy *copy = job.CopyAt(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->RibbonCode(), 15);
  ASSERT_EQ(copy->panels.size(), 2u);
  const printersim::Panel &y = copy->panels[0];
  EXPECT_EQ(y.code, PANEL_CODE_Y);
  EXPECT_EQ(y.index, 0);
  EXPECT_EQ(y.sideCode, 1);
  EXPECT_EQ(y.lines, 300);
  EXPECT_EQ(y.heat, PanelHeatOf(&pdev->dm, 1, PANEL_HEAT_DYE));
  // Ramp adds x / 24 to its base, so dot 767 of the last line is 10 + 31 = 41.
  EXPECT_EQ(y.Level(299, 767), Ramp(10)[767]);
  const printersim::Panel &k = copy->panels[1];
  EXPECT_EQ(k.code, PANEL_CODE_K);
  EXPECT_EQ(k.index, 3);
  EXPECT_EQ(k.heat, PanelHeatOf(&pdev->dm, 1, PANEL_HEAT_RESIN));
  EXPECT_EQ(k.Level(0, 0), 200);
  ASSERT_EQ(copy->sides.size(), 1u);
  EXPECT_TRUE(copy->sides[0].transfer);
  // The decoded transfer speed is 6000 divided by the front dwell, with integer division.
  EXPECT_EQ(copy->sides[0].transferSpeed, 6000 / pdev->dm.dmPrivate.iTransferDwell[0]);
  ASSERT_TRUE(copy->transferTemp.has_value());
  EXPECT_EQ((*copy->transferTemp)[1], pdev->dm.dmPrivate.iTransferTemp[0]);
  EXPECT_TRUE(job.documents[0].cards[0].closed);
}

// Three copies give three 0x8010 QS packets, one per copy, and four 0xC030 QA packets: one per
// copy plus the closing one.
TEST_F(JobDevice, EachCopyHasItsOwnSessionKey) {
  pdev->dm.dmPublic.dmCopies = 3;
  AddLines(0, Ramp(1), 20);
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const std::vector<uint8_t> out = Take();
  const std::vector<RawPacket> p = Packets(out);
  EXPECT_EQ(CountMagic(p, JOB_MAGIC_QA, 0xC030), 4u);
  EXPECT_EQ(CountMagic(p, JOB_MAGIC_QS, 0x8010), 3u);
  const printersim::JobDecode job = Decode(out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Card &card = job.documents[0].cards[0];
  ASSERT_EQ(card.copies.size(), 3u);
  EXPECT_TRUE(card.closed);
  std::set<printersim::AesKey> keys{card.endKey};
  for (const printersim::Copy &c : card.copies) keys.insert(c.sessionKey);
  // The end key and the three session keys must all differ for the set to hold four.
  EXPECT_EQ(keys.size(), 4u);
}

// The later copies of a card repeat the first one's records byte for byte, also when its
// packets lie across the blocks of the store that keeps them.
TEST_F(JobDevice, LaterCopiesRepeatTheFirstAcrossKeptBlocks) {
  pdev->dm.dmPublic.dmCopies = 3;
  std::vector<BYTE> dots(PANEL_LINE_DOTS);
  DWORD cbLines = 0;
  for (DWORD line = 0; line < 120; ++line) {
    // Dot values change with the line, so each of the 120 lines is appended as a record of its
    // own.
    for (DWORD x = 0; x < dots.size(); ++x) dots[x] = static_cast<BYTE>((x * 37 + line * 11) % 251);
    cbLines += AddLines(0, dots, 1);
  }
  // cbLines sums the coded record sizes; going past one block's data makes the kept copy straddle
  // store blocks.
  ASSERT_GT(cbLines, STORE_BLOCK_DATA) << "the kept copy spans more than one store block";
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const printersim::JobDecode job = Decode(Take());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Card &card = job.documents[0].cards[0];
  ASSERT_EQ(card.copies.size(), 3u);
  const printersim::Panel *y = card.copies[0].FindPanel(1, PANEL_CODE_Y);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->lines, 120);
  // (5 * 37 + 119 * 11) % 251 = 1494 % 251 = 239, checking the last line's dot 5.
  EXPECT_EQ(y->Level(119, 5), (5 * 37 + 119 * 11) % 251);
  for (size_t i = 1; i < card.copies.size(); ++i) {
    // Later copies mark themselves as the same as copy 0 and repeat its packets exactly, yet each
    // has a new session key.
    EXPECT_EQ(card.copies[i].sameAs, std::optional<size_t>(0)) << i;
    EXPECT_EQ(card.copies[i].packets, card.copies[0].packets) << i;
    EXPECT_NE(card.copies[i].sessionKey, card.copies[0].sessionKey) << i;
  }
}

TEST_F(JobDevice, TwoSidedCardWaitsForItsBackAndOrdersTheSides) {
  struct Case {
    const char *config;  // "ConfigInfoDriver", or none
    WORD firstSide;
  } cases[] = {{"MagModule=0;LamModule=2;", 1}, {nullptr, 2}, {"MagModule=1;", 2}};
  for (const Case &c : cases) {
    if (c.config) {
      ASSERT_EQ(SetPrinterDataA(hAdmin, "ConfigInfoDriver", REG_SZ, reinterpret_cast<const BYTE *>(c.config),
                                static_cast<DWORD>(strlen(c.config) + 1)),
                ERROR_SUCCESS);
    } else {
      DeletePrinterDataA(hAdmin, "ConfigInfoDriver");
    }
    Make(RIBBON_YMCKI, DMDUP_VERTICAL);
    AddLines(0, Ramp(1), 10);  // front Y
    AddLines(5, Ramp(2), 12);  // back Y
    DocStart();
    // Resets the write counter without failing any write, so the front page's write count can be
    // read.
    jobtest::FailWritesFrom(-1, 0);
    pdev->cPagesSent = 0;
    ASSERT_TRUE(JobWriteCard(Surface()));
    EXPECT_EQ(jobtest::WriteCalls(), 0) << "the front page writes nothing";
    pdev->cPagesSent = 1;
    ASSERT_TRUE(JobWriteCard(Surface()));
    const printersim::JobDecode job = Decode(Take());
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    const printersim::Copy *copy = job.CopyAt(0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->sides.size(), 2u) << (c.config ? c.config : "none");
    EXPECT_EQ(copy->sides[0].sideCode, c.firstSide) << (c.config ? c.config : "none");
    // 3 - firstSide names the other side: 1 gives 2, and 2 gives 1.
    EXPECT_EQ(copy->sides[1].sideCode, 3 - c.firstSide);
    ASSERT_EQ(copy->panels.size(), 2u);
    EXPECT_EQ(copy->FindPanel(2, PANEL_CODE_Y)->lines, 12);
    // Take ended the job, so the next case needs a new one.
    StartJob();
  }
}

TEST_F(JobDevice, DisabledPrintingKeepsLaminationAndMagnetic) {
  CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  p.dwDeviceOptions |= 0x40;
  p.iLamSide = 1;
  p.iLamTypeFront = 1;
  AddLines(0, Ramp(1), 10);
  const BYTE track[] = ";1234=5678?";
  // sizeof counts the string's terminating zero, which the - 1 leaves out of track 2's text.
  ASSERT_TRUE(MagTrackSetText(&pdev->wbMagTracks, 2, track, sizeof track - 1));
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const printersim::JobDecode job = Decode(Take());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *copy = job.CopyAt(0);
  ASSERT_NE(copy, nullptr);
  // With printing off the copy has no ribbon code and no panels, but lamination and the magnetic
  // track are still written.
  EXPECT_EQ(copy->RibbonCode(), 0);
  EXPECT_TRUE(copy->panels.empty());
  for (const printersim::SideGroup &s : copy->sides) EXPECT_FALSE(s.transfer);
  EXPECT_TRUE(copy->lamination.has_value());
  EXPECT_TRUE(copy->laminationFinal.has_value());
  ASSERT_EQ(copy->tracks.size(), 1u);
  EXPECT_EQ(copy->tracks[0].text, ";1234=5678?");
}

// The copies a card writes before WritePrinter fails stay whole; the rest of
// the card and its closing key packet never come.
TEST_F(JobDevice, WriteFailureStopsTheCopies) {
  AddLines(0, Ramp(1), 40);
  DocStart();
  jobtest::FailWritesFrom(-1, 0);
  ASSERT_TRUE(JobWriteCard(Surface()));
  // The first pass writes one copy; taking away the closing key packet's 3 writes leaves the calls
  // of a whole copy.
  const long perCopy = jobtest::WriteCalls() - 3;  // less the closing key packet
  ASSERT_EQ(perCopy % 3, 0);
  ASSERT_GT(perCopy, 12);
  Take();
  StartJob();

  pdev->dm.dmPublic.dmCopies = 3;
  // Fails partway into the second copy: with perCopy 36, calls 0 to 53 succeed and call 54 fails.
  jobtest::FailWritesFrom(perCopy + 3 * (perCopy / 6), ERROR_PRINT_CANCELLED);
  SetLastError(0);
  EXPECT_FALSE(JobWriteCard(Surface()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  // The count includes the failing call itself, and no call follows it.
  EXPECT_EQ(jobtest::WriteCalls(), perCopy + 3 * (perCopy / 6) + 1) << "nothing is tried after the failure";
  jobtest::FailWritesFrom(-1, 0);
  const std::vector<uint8_t> out = Take();
  const std::vector<RawPacket> p = Packets(out);
  // Only the two copies begun wrote their 0xC030 QA packet; the closing one never comes.
  EXPECT_EQ(CountMagic(p, JOB_MAGIC_QA, 0xC030), 2u);
  const printersim::JobDecode job = Decode(out);
  EXPECT_TRUE(job.Has(printersim::DecodeErrorKind::NotClosed)) << job.ErrorText();
  ASSERT_NE(job.CopyAt(0), nullptr);
  // The first copy reached its end of card even though the card as a whole is not closed.
  EXPECT_TRUE(job.CopyAt(0)->endOfCard);
}

// With the firmware key value deleted, the call fails with ERROR_INVALID_DATA before anything
// reaches the spooler.
TEST_F(JobDevice, MissingSharedKeyWritesNothing) {
  ASSERT_EQ(DeletePrinterDataW(hAdmin, FIRMWARE_KEY_VALUE), ERROR_SUCCESS);
  AddLines(0, Ramp(1), 4);
  EXPECT_FALSE(JobWriteCard(Surface()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_TRUE(Take().empty());
}

TEST_F(JobDevice, CardOfAnotherSurfaceIsRefused) {
  SURFOBJ *pso = Surface();
  // A surface that is not 32 bpp is refused, as is a null surface.
  pso->iBitmapFormat = BMF_1BPP;
  EXPECT_FALSE(JobWriteCard(pso));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(JobWriteCard(nullptr));
}

}  // namespace
