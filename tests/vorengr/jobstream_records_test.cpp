/*
 * Builds a card job on the fixture device with lamination, magnetic-track or data-text settings,
 * then decodes the written stream to check the records each setting produces. Lamination records
 * come out only for a nonzero side, and the record and its final copy have the same contents.
 * Track texts set in the track buffers come back with their track numbers and densities, unless
 * bytes already wait in the output store. Missing track buffers fail the magnetic step.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "jobstream_fixture.h"

namespace {

using jobtest::JobDevice;

TEST_F(JobDevice, LaminationRecords) {
  // The mode follows the side, and print option 0x8 swaps modes 1 and 2 for sides 1 and 2: side 1
  // gives 1 without it and 2 with it, side 2 the reverse. Sides 3 and 4 give their own number.
  struct Case {
    LONG side;
    bool backImageOnFront;
    WORD mode;  // 0: no lamination records
  } cases[] = {{0, false, 0}, {1, false, 1}, {1, true, 2}, {2, true, 1}, {2, false, 2}, {3, true, 3}, {4, false, 4}};
  for (const Case &c : cases) {
    Make(RIBBON_YMCKI);
    CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
    p.iLamSide = c.side;
    if (c.backImageOnFront) p.dwPrintOptions |= 0x8;
    p.iLamTypeFront = 2;
    p.iLamTypeBack = 6;
    p.wLamSpeedFront = 20;
    p.wLamSpeedBack = 54;
    p.wLamTempFront = 1655;
    p.wLamTempBack = 1500;
    p.iLamOffsetH = 7;
    DocStart();
    ASSERT_TRUE(JobWriteCard(Surface()));
    const printersim::JobDecode job = Decode(Take());
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    const printersim::Copy *copy = job.CopyAt(0);
    ASSERT_NE(copy, nullptr);
    if (c.mode == 0) {
      EXPECT_FALSE(copy->lamination.has_value());
      EXPECT_FALSE(copy->laminationFinal.has_value());
    } else {
      ASSERT_TRUE(copy->lamination.has_value()) << c.side;
      ASSERT_TRUE(copy->laminationFinal.has_value());
      // Only field 4 changes from case to case; every other field is the same for each side.
      const std::array<uint16_t, 20> expected = {16, 1, 0, 4,      c.mode, 488, 166, 0xFFF9, 0, 16,
                                                 1,  0, 0xFFFF, 0, 181,    150, 0xFFF9, 0,      0, 0};
      EXPECT_EQ(*copy->lamination, expected) << c.side << " " << c.backImageOnFront;
      EXPECT_EQ(*copy->laminationFinal, expected);
    }
    StartJob();
  }
}

TEST_F(JobDevice, MagneticTracksReadBack) {
  const std::string t1 = "%B1234567^DOE/JOHN^?", t2 = ";1234567890=12?";
  ASSERT_TRUE(MagTrackSetText(&pdev->wbMagTracks, 1, reinterpret_cast<const BYTE *>(t1.data()),
                              static_cast<DWORD>(t1.size())));
  ASSERT_TRUE(MagTrackSetText(&pdev->wbMagTracks, 2, reinterpret_cast<const BYTE *>(t2.data()),
                              static_cast<DWORD>(t2.size())));
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const printersim::JobDecode job = Decode(Take());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *copy = job.CopyAt(0);
  ASSERT_TRUE(copy->magHeader.has_value());
  EXPECT_EQ((*copy->magHeader)[0], 18);
  EXPECT_EQ((*copy->magHeader)[5], pdev->dm.dmPrivate.iMagCoercivity);
  EXPECT_EQ((*copy->magHeader)[7], 2) << "tracks announced";
  ASSERT_EQ(copy->tracks.size(), 2u);
  EXPECT_EQ(copy->tracks[0].track, 1);
  EXPECT_EQ(copy->tracks[0].density, 210);
  EXPECT_EQ(copy->tracks[0].text, t1);
  EXPECT_EQ(copy->tracks[1].track, 2);
  EXPECT_EQ(copy->tracks[1].density, 75);
  EXPECT_EQ(copy->tracks[1].text, t2);
}

// Bytes waiting in the output store keep the tracks from being encoded; the
// header then announces no track either.
TEST_F(JobDevice, NoTrackRecordsNoMagneticHeader) {
  const BYTE text[] = ";12?";
  ASSERT_TRUE(MagTrackSetText(&pdev->wbMagTracks, 2, text, 4));
  const BYTE waiting[] = {0x1B, 'U', '1', 'H'};
  DWORD written = 0;
  ASSERT_TRUE(StoreAppend(static_cast<STORE_DESCRIPTOR *>(pdev->wbOutStore.pv), waiting, 4, &written));
  DocStart();
  ASSERT_TRUE(JobWriteCard(Surface()));
  const printersim::JobDecode job = Decode(Take());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  EXPECT_FALSE(job.CopyAt(0)->magHeader.has_value());
  EXPECT_TRUE(job.CopyAt(0)->tracks.empty());
}

TEST_F(JobDevice, MissingTrackBuffersFailTheCard) {
  // With the buffers freed, the magnetic step has nothing to read and fails; they are allocated
  // again so the device has buffers for what follows.
  MagTracksFree(pdev.get());
  EXPECT_FALSE(JobWriteMagnetic(pdev.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  ASSERT_TRUE(MagTracksAlloc(pdev.get()));
}

TEST_F(JobDevice, DataTextTravelsInPacketsOfItsOwn) {
  // The second text is the marker character plus 255 letters, which checks that a longer text
  // still comes back whole.
  struct Case {
    std::u16string text;
  } cases[] = {{u"\x647E" u"Card holder 42"}, {u"\x647E" + std::u16string(255, u'x')}};
  for (const Case &c : cases) {
    Make(RIBBON_YMCKI);
    // Two bytes per character are copied into the fixture's buffer; no terminator is written here.
    memcpy(dataText.data(), c.text.data(), c.text.size() * 2);
    DocStart();
    ASSERT_TRUE(JobWriteCard(Surface()));
    const printersim::JobDecode job = Decode(Take());
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    ASSERT_TRUE(job.CopyAt(0)->dataText.has_value());
    EXPECT_EQ(*job.CopyAt(0)->dataText, c.text);
    StartJob();
  }
}

}  // namespace
