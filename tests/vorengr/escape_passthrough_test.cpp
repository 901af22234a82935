// DrvEscape: QUERYESCSUPPORT and the PASSTHROUGH forms.
#include <algorithm>

#include "escape_fixture.h"

#include "store.h"

namespace {

using esctest::EscapeDevice;

// Frames the bytes as PASSTHROUGH input: a two-byte little-endian length, then the bytes
// themselves. For example, "~2NEW" gives {5, 0, '~', '2', 'N', 'E', 'W'}, seven bytes in all.
std::vector<BYTE> Input(const std::string &bytes) {
  std::vector<BYTE> v(2 + bytes.size());
  v[0] = static_cast<BYTE>(bytes.size() & 0xFF);
  v[1] = static_cast<BYTE>(bytes.size() >> 8);
  std::copy(bytes.begin(), bytes.end(), v.begin() + 2);
  return v;
}

class EscapePassthrough : public EscapeDevice {
 protected:
  // Sends a framed input with no output buffer and returns DrvEscape's raw result.
  ULONG Pass(flowtest::Device &d, const std::vector<BYTE> &in) {
    return DrvEscape(d.pso, PASSTHROUGH, static_cast<ULONG>(in.size()), const_cast<BYTE *>(in.data()), 0, nullptr);
  }
  // Asks through QUERYESCSUPPORT whether the escape number passed as a WORD is supported.
  ULONG Query(flowtest::Device &d, WORD escape) {
    return DrvEscape(d.pso, QUERYESCSUPPORT, sizeof escape, &escape, 0, nullptr);
  }
  // Reads the length held by the descriptor in element 0 of the out store; the tests use it to
  // check that passthrough bytes were not kept.
  static DWORD OutStoreLength(const CARD_PDEV *pdev) {
    return StoreLength(static_cast<const STORE_DESCRIPTOR *>(WorkBufElement(&pdev->wbOutStore, 0)));
  }
};

TEST_F(EscapePassthrough, QueryAnswersWhatTheDeviceSupports) {
  flowtest::Device &d = Open();
  EXPECT_EQ(Query(d, QUERYESCSUPPORT), 1u);
  EXPECT_EQ(Query(d, PASSTHROUGH), 1u);
  // An unsupported escape gives 0 both when queried and when called directly.
  EXPECT_EQ(Query(d, 4100), 0u);
  EXPECT_EQ(DrvEscape(d.pso, 4100, 0, nullptr, 0, nullptr), 0u);
  // Without magnetic tracks or passthrough enabled by the device mode there is no store to pass to.
  d.pdev->dm.dmPrivate.dwCapsA &= ~MAG_CAPS_PRESENT;
  d.pdev->dm.dmPrivate.dwCapsB &= ~0x1000u;
  EXPECT_EQ(Query(d, PASSTHROUGH), 0u);
  SURFOBJ bad = *d.pso;
  bad.dhpdev = nullptr;
  // A surface without its device gives 0xFFFFFFFF rather than an answer.
  EXPECT_EQ(DrvEscape(&bad, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), 0xFFFFFFFFu);
}

TEST_F(EscapePassthrough, InputFormsSetTheirFlagsAndReturnZero) {
  flowtest::Device &d = Open();
  EXPECT_EQ(Pass(d, Input("\x1bU1H")), 0u);
  // The masked test shows that the first form sets only its own flag and leaves the second clear.
  EXPECT_EQ(d.pdev->dwState & (PDEV_STATE_PT_INPUT1 | PDEV_STATE_PT_INPUT2), PDEV_STATE_PT_INPUT1);
  EXPECT_EQ(Pass(d, Input("\x1bU2H")), 0u);
  EXPECT_TRUE(d.pdev->dwState & PDEV_STATE_PT_INPUT2);
  EXPECT_EQ(OutStoreLength(d.pdev), 0u);
}

TEST_F(EscapePassthrough, TrackFormReplacesTheTrack) {
  flowtest::Device &d = Open();
  struct {
    std::string bytes;
    ULONG result;
    LONG track;
    std::string text;
  } const cases[] = {
      {"~2123456", 10, 2, "123456"},
      {"~3", 0, 3, ""},                                              // no text: not a track form
      {std::string("~1AB\0CD", 7), 9, 1, "AB"},                      // a 0 byte ends the text
      {"~1" + std::string(200, '5'), 131, 1, std::string(127, '5')},  // at most 127 bytes
  };
  for (const auto &c : cases) {
    // Only the first four bytes go into the failure message, because the 200-byte case would flood
    // the output.
    EXPECT_EQ(Pass(d, Input(c.bytes)), c.result) << c.bytes.substr(0, 4);
    EXPECT_EQ(Track(d.pdev, c.track), c.text) << c.bytes.substr(0, 4);
  }
  // A second form for a track already set replaces its text instead of appending to it.
  EXPECT_EQ(Pass(d, Input("~2NEW")), 7u);
  EXPECT_EQ(Track(d.pdev, 2), "NEW");
}

// Other bytes have no way to the printer and, held in the store, would stop
// the card's tracks being encoded: they are refused, and nothing is kept.
TEST_F(EscapePassthrough, OtherBytesAreRefusedAndNotStored) {
  flowtest::Device &d = Open();
  EXPECT_EQ(Pass(d, Input("\x1b\x00\x02m1")), 0u);
  EXPECT_EQ(OutStoreLength(d.pdev), 0u);
  // The accepted track form is the only track in the decoded job, so the refused bytes left
  // nothing behind.
  EXPECT_EQ(Pass(d, Input("~2;123?")), 9u);
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
  auto job = Decode(Take());
  ASSERT_TRUE(job.errors.empty()) << job.ErrorText();
  EXPECT_EQ(job.documents.at(0).cards.at(0).copies.at(0).tracks.size(), 1u);
}

TEST_F(EscapePassthrough, ShortInputIsInvalidData) {
  flowtest::Device &d = Open();
  // An empty input is sent as a null pointer. A single byte is shorter than the length prefix, and
  // the third input declares five bytes but carries only three.
  const std::vector<BYTE> cases[] = {{}, {4}, {5, 0, '~', '1', '2'}};
  for (const auto &in : cases) {
    SetLastError(0);
    EXPECT_EQ(DrvEscape(d.pso, PASSTHROUGH, static_cast<ULONG>(in.size()), in.empty() ? nullptr : const_cast<BYTE *>(in.data()), 0, nullptr),
              0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  // Even the third case, which starts like a track form, must leave track 1 empty.
  EXPECT_EQ(Track(d.pdev, 1), "");
}

TEST_F(EscapePassthrough, FrontValuesStayForTheBack) {
  SetDuplex(true);
  flowtest::Device &d = Open();
  EXPECT_EQ(Pass(d, Input("~1%BCARD?")), 11u);
  EXPECT_EQ(Pass(d, Input("\x1bU1H")), 0u);
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvStartPage(d.pso));
  EXPECT_EQ(Track(d.pdev, 1), "%BCARD?");
  EXPECT_TRUE(d.pdev->dwState & PDEV_STATE_PT_INPUT1);
  EXPECT_TRUE(DrvSendPage(d.pso));
  // Only a new card's front clears the values; the back page of the same card keeps them.
  EXPECT_TRUE(DrvStartPage(d.pso));  // the next card's front
  EXPECT_EQ(Track(d.pdev, 1), "");
  EXPECT_FALSE(d.pdev->dwState & PDEV_STATE_PT_INPUT1);
}

}  // namespace
