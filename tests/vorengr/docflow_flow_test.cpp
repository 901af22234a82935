// The document and page flow of the graphics driver on a real device: the
// order of the calls, the page counter, what a card carries to its back page
// and when the card is written.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <cstring>
#include <string>

#include "docflow_device.h"
#include "magnetic.h"
#include "panelcodes.h"
#include "store.h"

namespace {

using flowtest::Device;
using flowtest::FlowDevice;

// Reads a null document name as the empty string, so the test can compare the name both while a
// document is open and after DrvEndDoc has cleared it.
std::u16string DocName(const CARD_PDEV *p) { return p->pwszDocName ? std::u16string(p->pwszDocName) : u""; }

// Each call made in the wrong state returns FALSE with ERROR_GEN_FAILURE. The checks after it show
// that the document name, the page count and the open flags stay as the earlier successful calls
// left them.
TEST_F(FlowDevice, CallsOutOfOrderFailAndChangeNothing) {
  Device &d = Enable();
  // The last error is cleared before every refused call, so each check sees the code this call set
  // rather than one left over from setup.
  SetLastError(0);
  EXPECT_FALSE(DrvEndDoc(d.pso, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  SetLastError(0);
  EXPECT_FALSE(DrvSendPage(d.pso));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));

  char16_t name[] = u"first";
  ASSERT_TRUE(DrvStartDoc(d.pso, reinterpret_cast<LPWSTR>(name), 1));
  char16_t other[] = u"second";
  SetLastError(0);
  // A second DrvStartDoc while the first document is open is refused, and the name stays the one
  // the first call stored.
  EXPECT_FALSE(DrvStartDoc(d.pso, reinterpret_cast<LPWSTR>(other), 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(DocName(d.pdev), u"first");

  ASSERT_TRUE(DrvStartPage(d.pso));
  SetLastError(0);
  EXPECT_FALSE(DrvStartPage(d.pso));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_TRUE(DrvSendPage(d.pso));
  EXPECT_EQ(d.pdev->cPagesSent, 1u);
  SetLastError(0);
  // With no page open, a second DrvSendPage neither writes nor counts, so cPagesSent stays at 1.
  EXPECT_FALSE(DrvSendPage(d.pso));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(d.pdev->cPagesSent, 1u);
  ASSERT_TRUE(DrvEndDoc(d.pso, 0));
  // Ending the document drops the stored name to null and clears both the document flag and the
  // page flag.
  EXPECT_EQ(d.pdev->pwszDocName, nullptr);
  EXPECT_EQ(d.pdev->dwState & (PDEV_STATE_DOC_OPEN | PDEV_STATE_PAGE_OPEN), 0u);
}

TEST_F(FlowDevice, StartPageErasesTheCardToWhite) {
  Device &d = Enable();
  ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(d.pso));
  // The top byte of the colour is set as well, so the check below shows that StartPage clears it
  // and not only the colour bytes.
  Mark(d.pso, 0, 0, 50, 0xFF000000u);  // black with the resin flag
  ASSERT_TRUE(DrvSendPage(d.pso));
  ASSERT_TRUE(DrvStartPage(d.pso));
  // Every seventh row and fifth column is sampled, which still reaches into the 50 by 50 corner
  // marked on the first page.
  for (LONG y = 0; y < d.pso->sizlBitmap.cy; y += 7) {
    const DWORD *row = reinterpret_cast<const DWORD *>(static_cast<BYTE *>(d.pso->pvScan0) + y * d.pso->lDelta);
    for (LONG x = 0; x < d.pso->sizlBitmap.cx; x += 5) ASSERT_EQ(row[x], 0x00FFFFFFu) << x << "," << y;
  }
  ASSERT_TRUE(DrvSendPage(d.pso));
  ASSERT_TRUE(DrvEndDoc(d.pso, 0));
}

// One-sided, each page becomes a card of its own with a single side, while the whole document
// opens with a single start packet.
TEST_F(FlowDevice, OneSidedThreePagesAreOneStartPacketAndThreeCards) {
  Device &d = Enable();
  ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
  for (int i = 0; i < 3; ++i) Page(d);
  ASSERT_TRUE(DrvEndDoc(d.pso, 0));
  const std::vector<uint8_t> out = Take();
  EXPECT_EQ(StartPackets(out), 1u);
  const printersim::JobDecode job = Decode(out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.documents.size(), 1u);
  EXPECT_EQ(job.CardCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const printersim::Copy *c = job.CopyAt(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sides.size(), 1u);
    EXPECT_FALSE(c->panels.empty());
  }
}

TEST_F(FlowDevice, TwoSidedThreePagesAreTwoCardsTheLastWithABlankBack) {
  SetDuplex(true);
  Device &d = Enable();
  ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
  // Resetting the write hook after StartDoc makes WriteCalls count only what the pages write.
  jobtest::FailWritesFrom(-1, 0);  // counts the writes from here
  Page(d);
  EXPECT_EQ(d.pdev->cPagesSent, 1u);
  EXPECT_EQ(jobtest::WriteCalls(), 0) << "the front waits for its back";
  Page(d, 300, 400);
  Page(d);
  ASSERT_TRUE(DrvEndDoc(d.pso, 0));
  // Three pages were sent, yet the count is 4: DrvEndDoc adds the blank back that turns the odd
  // third page into a two-sided card.
  EXPECT_EQ(d.pdev->cPagesSent, 4u);
  const std::vector<uint8_t> out = Take();
  EXPECT_EQ(StartPackets(out), 1u);
  const printersim::JobDecode job = Decode(out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 2u);
  const printersim::Copy *first = job.CopyAt(0);
  const printersim::Copy *second = job.CopyAt(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The first card holds the first two pages as side 1 and side 2. The second card holds the third
  // page on side 1 only.
  EXPECT_NE(first->FindPanel(1, PANEL_CODE_Y), nullptr);
  EXPECT_NE(first->FindPanel(2, PANEL_CODE_Y), nullptr);
  EXPECT_NE(second->FindPanel(1, PANEL_CODE_Y), nullptr);
  for (const printersim::Panel &p : second->panels) EXPECT_NE(p.sideCode, 2) << "the blank back prints nothing";
}

TEST_F(FlowDevice, ABlankBackThatCannotBeWrittenFailsEndDoc) {
  SetDuplex(true);
  Device &d = Enable();
  ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
  Page(d);
  // From here every write fails with ERROR_WRITE_FAULT. The blank back that DrvEndDoc must write
  // therefore cannot go out, and its error is what GetLastError reports.
  jobtest::FailWritesFrom(0, ERROR_WRITE_FAULT);
  SetLastError(0);
  EXPECT_FALSE(DrvEndDoc(d.pso, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  // The document is over all the same; a new one can start.
  EXPECT_EQ(d.pdev->dwState & (PDEV_STATE_DOC_OPEN | PDEV_STATE_PAGE_OPEN | PDEV_STATE_BLANK_BACK), 0u);
  jobtest::FailWritesFrom(-1, 0);
  // The new document starts from a page count of 0.
  EXPECT_TRUE(DrvStartDoc(d.pso, nullptr, 2));
  EXPECT_EQ(d.pdev->cPagesSent, 0u);
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
}

TEST_F(FlowDevice, AFailedSendPageKeepsThePageOpenAndTheCount) {
  Device &d = Enable();
  ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(d.pso));
  Mark(d.pso, 10, 10, 10);
  // The write that DrvSendPage makes fails, so the page is neither counted nor closed.
  jobtest::FailWritesFrom(0, ERROR_WRITE_FAULT);
  EXPECT_FALSE(DrvSendPage(d.pso));
  EXPECT_EQ(d.pdev->cPagesSent, 0u);
  EXPECT_TRUE(d.pdev->dwState & PDEV_STATE_PAGE_OPEN);
  jobtest::FailWritesFrom(-1, 0);
  // With writes working again, DrvEndDoc succeeds even though the failed page is still open.
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
}

TEST_F(FlowDevice, CardDataSurvivesTheBackPageAndIsEmptiedAtAFront) {
  SetDuplex(true);
  Device &d = Enable();
  // The track buffer exists from the surface on, before any document starts, so the test can fill
  // it.
  ASSERT_NE(d.pdev->wbMagTracks.pv, nullptr);
  ASSERT_TRUE(DrvStartDoc(d.pso, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(d.pso));
  const BYTE track2[] = "12345";
  // Track 2 gets the five characters without their terminator, and the decoder reads them back as
  // the text 12345.
  ASSERT_TRUE(MagTrackSetText(&d.pdev->wbMagTracks, 2, track2, 5));
  WCHAR *text = static_cast<WCHAR *>(d.pdev->wbDataText.pv);
  // Only text[1] is compared in the decoded card, through substr(1). The first unit is checked
  // only for reading 0 once a new card starts.
  text[0] = 0x647E;
  text[1] = u'A';
  // The flag is set by hand so the test can watch the back keep it and the next front clear it.
  d.pdev->dwState |= PDEV_STATE_PT_INPUT1;
  Mark(d.pso, 50, 50, 10);
  ASSERT_TRUE(DrvSendPage(d.pso));

  ASSERT_TRUE(DrvStartPage(d.pso));  // the back keeps what the front set
  EXPECT_EQ(text[1], u'A');
  EXPECT_TRUE(d.pdev->dwState & PDEV_STATE_PT_INPUT1);
  ASSERT_TRUE(DrvSendPage(d.pso));

  ASSERT_TRUE(DrvStartPage(d.pso));  // a new card starts empty
  EXPECT_EQ(text[0], 0);
  EXPECT_FALSE(d.pdev->dwState & PDEV_STATE_PT_INPUT1);
  EXPECT_EQ(static_cast<const BYTE *>(WorkBufElement(&d.pdev->wbMagTracks, 2))[0], 0);
  ASSERT_TRUE(DrvSendPage(d.pso));
  ASSERT_TRUE(DrvEndDoc(d.pso, 0));

  const printersim::JobDecode job = Decode(Take());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 2u);
  const printersim::Copy *first = job.CopyAt(0);
  // The decoder finds track 2 and the data text on the first card only. The card of the third page
  // was emptied at its front and carries neither.
  ASSERT_EQ(first->tracks.size(), 1u);
  EXPECT_EQ(first->tracks[0].track, 2);
  EXPECT_TRUE(first->tracks[0].decoded);
  EXPECT_EQ(first->tracks[0].text, "12345");
  ASSERT_TRUE(first->dataText.has_value());
  EXPECT_EQ(first->dataText->substr(1), u"A");
  EXPECT_TRUE(job.CopyAt(1)->tracks.empty());
  EXPECT_FALSE(job.CopyAt(1)->dataText.has_value());
}

// ResetDC between the front and the back: GDI enables the new device, the
// driver ends the old document itself, and the card goes on in the new one.
TEST_F(FlowDevice, ResetBetweenFrontAndBackKeepsTheCardTogether) {
  SetDuplex(true);
  Device &old = Enable();
  ASSERT_TRUE(DrvStartDoc(old.pso, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(old.pso));
  const BYTE track1[] = "HELLO";
  ASSERT_TRUE(MagTrackSetText(&old.pdev->wbMagTracks, 1, track1, 5));
  Mark(old.pso, 100, 100, 30);
  ASSERT_TRUE(DrvSendPage(old.pso));

  Device &next = Enable(false);
  // DrvResetPDEV hands the front's card from old to next while that front still waits for its
  // back.
  ASSERT_TRUE(DrvResetPDEV(old.dh(), next.dh()));
  Surface(next);
  Disable(old);
  ASSERT_TRUE(DrvStartDoc(next.pso, nullptr, 1));
  // The new device takes over the page count of 1, so its next page is taken as the back of the
  // same card.
  EXPECT_EQ(next.pdev->cPagesSent, 1u);
  ASSERT_TRUE(DrvStartPage(next.pso));
  Mark(next.pso, 200, 300, 30);
  ASSERT_TRUE(DrvSendPage(next.pso));
  ASSERT_TRUE(DrvEndDoc(next.pso, 0));

  const std::vector<uint8_t> out = Take();
  // Each device's DrvStartDoc writes a start packet, giving 2. The decoder still finds a single
  // card with both sides and the front's track.
  EXPECT_EQ(StartPackets(out), 2u);
  const printersim::JobDecode job = Decode(out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  const printersim::Copy *c = job.CopyAt(0);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->FindPanel(1, PANEL_CODE_Y), nullptr);
  EXPECT_NE(c->FindPanel(2, PANEL_CODE_Y), nullptr);
  ASSERT_EQ(c->tracks.size(), 1u);
  EXPECT_EQ(c->tracks[0].text, "HELLO");
}

TEST_F(FlowDevice, ResetInsideAOneSidedDocumentWritesAnotherStartPacket) {
  Device &old = Enable();
  ASSERT_TRUE(DrvStartDoc(old.pso, nullptr, 1));
  Page(old);
  Device &next = Enable(false);
  ASSERT_TRUE(DrvResetPDEV(old.dh(), next.dh()));
  Surface(next);
  Disable(old);
  ASSERT_TRUE(DrvStartDoc(next.pso, nullptr, 1));
  // Without a waiting back nothing is carried: the count restarts at 0 and the new page becomes a
  // second card.
  EXPECT_EQ(next.pdev->cPagesSent, 0u);
  Page(next);
  ASSERT_TRUE(DrvEndDoc(next.pso, 0));
  const std::vector<uint8_t> out = Take();
  EXPECT_EQ(StartPackets(out), 2u);
  const printersim::JobDecode job = Decode(out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  EXPECT_EQ(job.CardCount(), 2u);
}

TEST_F(FlowDevice, BandingDoesNothing) {
  Device &d = Enable();
  POINTL pt{7, 7};
  // On a surface with no document open, banding still returns TRUE.
  EXPECT_TRUE(DrvStartBanding(d.pso, &pt));
}

}  // namespace
