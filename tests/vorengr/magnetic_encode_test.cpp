/*
 * Tests the magnetic track encoder on its own, with a hand-filled device mode, a work buffer of
 * track texts and a store that receives the output. Texts go into the buffers with MagTrackSetText
 * or MagTrackAppendChar. MagEncodeTracksWith then writes, for each track with text, an escape
 * header with the track digit, density and byte count, followed by the bit bytes. ReadChars pulls
 * characters back out of those bits to check parity, offsets and the check character. The same
 * encoder also yields one track record at a time, and any refused track leaves the store empty.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "magnetic.h"

namespace {

using Bytes = std::vector<BYTE>;

class Magnetic : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&dm_, 0, sizeof(dm_));
    dm_.dmPrivate.dwCapsA = 0x60008D00u;
    dm_.dmPrivate.dwMagTrack[0] = 0x02420204u;
    dm_.dmPrivate.dwMagTrack[1] = 0x04410201u;
    dm_.dmPrivate.dwMagTrack[2] = 0x04410204u;
    dm_.dmPrivate.sMagDensity[0] = 210;
    dm_.dmPrivate.sMagDensity[1] = 75;
    dm_.dmPrivate.sMagDensity[2] = 210;
    // The buffers are sized for the larger raw element while the work buffer first claims the
    // smaller one, so a test can switch cbElement to the raw size without reallocating.
    buffers_.assign(MAG_TRACK_BUFFERS * MAG_TRACK_BUFFER_SIZE_RAW, 0);
    tracks_ = {MAG_TRACK_BUFFERS, MAG_TRACK_BUFFER_SIZE, buffers_.data()};
    ASSERT_TRUE(StoreInit(&store_, STORE_DESCRIPTOR_SPACE, nullptr, nullptr, 0));
    enc_ = {&tracks_, &dm_, 1035, &store_};
  }
  void TearDown() override { StoreDestroy(&store_); }

  void Text(LONG track, const std::string &s) {
    ASSERT_TRUE(MagTrackSetText(&tracks_, track, reinterpret_cast<const BYTE *>(s.data()), static_cast<DWORD>(s.size())));
  }
  // Encodes and returns the whole output, leaving the store empty.
  Bytes Encode() {
    Bytes out;
    STORE_DESCRIPTOR *p = MagEncodeTracksWith(&enc_);
    EXPECT_EQ(p, &store_);
    if (!p) return out;
    StoreRewind(p);
    const BYTE *pb;
    DWORD cb;
    while (StoreReadChunk(p, &pb, &cb) && cb) out.insert(out.end(), pb, pb + cb);
    StoreClear(p);
    return out;
  }

  CARD_DEVMODE dm_;
  Bytes buffers_;
  WORK_BUFFER tracks_;
  STORE_DESCRIPTOR store_{};
  MAG_ENCODER enc_;
};

// Reads characters back from bit bytes: first bit in the low bit of each byte.
std::vector<DWORD> ReadChars(const Bytes &bits, size_t first, DWORD cLeading, DWORD cBits, bool lsbFirst, size_t cChars) {
  std::vector<DWORD> chars;
  // Each character takes cBits consecutive bits after the leading ones. With lsbFirst the first
  // bit read becomes bit 0 of the character, otherwise its top bit. E.g. with cLeading 22 and
  // cBits 5, the first character is bits 22 to 26, which are bits 6 and 7 of byte 2 and bits 0 to
  // 2 of byte 3.
  size_t pos = cLeading;
  for (size_t k = 0; k < cChars; ++k) {
    DWORD c = 0;
    for (DWORD b = 0; b < cBits; ++b, ++pos) {
      DWORD bit = (bits[first + pos / 8] >> (pos % 8)) & 1;
      c |= bit << (lsbFirst ? b : cBits - 1 - b);
    }
    chars.push_back(c);
  }
  return chars;
}

struct IsoCase {
  LONG track;
  const char *text;
  BYTE density;
  DWORD leading;
  DWORD bits;
  BYTE offset;
};

TEST_F(Magnetic, DefaultWordsRoundTrip) {
  const IsoCase cases[] = {
      {1, "%B4111111111111111^DOE/JOHN^2512101?", 210, 62, 7, 0x20},
      {2, ";4111111111111111=25121010000000000?", 75, 22, 5, 0x30},
      {3, ";011234567890123445=724724100000000000030300000000000000000000000000?", 210, 62, 5, 0x30},
  };
  for (const IsoCase &c : cases) {
    for (LONG t = 1; t <= 3; ++t) Text(t, t == c.track ? c.text : "");
    Bytes out = Encode();
    ASSERT_GE(out.size(), 7u);
    const size_t n = strlen(c.text);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0x1B, 0x00, 0x02, 'm', BYTE('0' + c.track)}));
    EXPECT_EQ(out[5], c.density);
    // One character per text byte plus the check character; for track 2, with 36 characters, that
    // is 22 + 37 * 5 = 207 bits, so 26 bytes.
    const size_t cbits = c.leading + (n + 1) * c.bits;
    EXPECT_EQ(out[6], (cbits + 7) / 8);
    ASSERT_EQ(out.size(), 7u + out[6]);
    // Only whole leading bytes are checked as zero; leading bits that share a byte with the first
    // character are not.
    for (size_t i = 0; i < c.leading / 8; ++i) EXPECT_EQ(out[7 + i], 0) << i;
    std::vector<DWORD> chars = ReadChars(out, 7, c.leading, c.bits, true, n + 1);
    DWORD lrc = 0;
    const DWORD top = 1u << (c.bits - 1);
    for (size_t i = 0; i <= n; ++i) {
      // Every character, the check included, has an odd number of set bits; the bits below top
      // hold the text byte minus the track offset.
      EXPECT_EQ(__builtin_popcount(chars[i]) & 1, 1) << c.track << " odd parity at " << i;
      if (i < n) {
        EXPECT_EQ(chars[i] & (top - 1), static_cast<DWORD>(c.text[i] - c.offset) & (top - 1));
        // The check character is the XOR of all data values, compared below on the bits under top.
        lrc ^= static_cast<DWORD>(c.text[i] - c.offset);
      }
    }
    EXPECT_EQ(chars[n] & (top - 1), lrc & (top - 1)) << c.track;
  }
}

TEST_F(Magnetic, TrackTwoBytesExactly) {
  Text(2, ";12?");
  // Four characters plus the check make 22 + 25 = 47 bits, hence the count 6.
  EXPECT_EQ(Encode(), (Bytes{0x1B, 0x00, 0x02, 0x6D, '2', 75, 6, 0x00, 0x00, 0xC0, 0x0A, 0xE2, 0x1F}));
}

TEST_F(Magnetic, TrackTwoCapacity) {
  Text(2, std::string(197, '5'));
  Bytes out = Encode();
  // 197 characters plus the check are 198 * 5 + 22 = 1012 bits, which round up to 127 bytes; a
  // 198th character is refused in a later test.
  ASSERT_EQ(out.size(), 7u + 127);
  std::vector<DWORD> chars = ReadChars(out, 7, 22, 5, true, 198);
  for (int i = 0; i < 197; ++i) ASSERT_EQ(chars[i] & 0xF, 5u) << i;
  EXPECT_EQ(chars[197] & 0xF, 5u);  // the LRC of an odd count of fives
}

// The leading zeros follow the density in bits per inch, also when it is the track's custom one.
TEST_F(Magnetic, CustomDensityTakesLeadingZerosByItsValue) {
  dm_.dmPrivate.dwMagTrack[1] = 0x04410208u;
  dm_.dmPrivate.sMagDensity[1] = 75;
  Text(2, ";12?");
  // With density 75, the output matches the default word's exactly, so only the density value
  // decides the leading zeros.
  EXPECT_EQ(Encode(), (Bytes{0x1B, 0x00, 0x02, 0x6D, '2', 75, 6, 0x00, 0x00, 0xC0, 0x0A, 0xE2, 0x1F}));
  dm_.dmPrivate.sMagDensity[1] = 128;
  Text(2, ";12?");
  Bytes out = Encode();
  EXPECT_EQ(out[5], 128);
  EXPECT_EQ(out[6], (40 + 25 + 7) / 8 + 4);  // 40 leading, 32 trailing bits
}

TEST_F(Magnetic, RawHexFormat) {
  dm_.dmPrivate.iMagTrackFormat[0] = 2;
  dm_.dmPrivate.dwMagTrack[0] = 0;
  Text(1, "ABC");  // the odd last digit is dropped
  // The raw word zero gives density byte 40, and the kept byte AB goes out bit-reversed as 0xD5;
  // under MAG_RAW_LSB_FIRST below, "ab01" goes out as written.
  EXPECT_EQ(Encode(), (Bytes{0x1B, 0x00, 0x02, 'm', '1', 40, 1, 0xD5}));
  dm_.dmPrivate.dwMagTrack[0] = MAG_RAW_LSB_FIRST | MAG_DENSITY_210;
  Text(1, "ab01");
  EXPECT_EQ(Encode(), (Bytes{0x1B, 0x00, 0x02, 'm', '1', 210, 2, 0xAB, 0x01}));
  dm_.dmPrivate.dwMagTrack[0] = MAG_RAW_LSB_FIRST | MAG_RAW_LEADING | MAG_DENSITY_75 | MAG_CHAR_4;
  Text(1, "0F");
  // 22 zero bits, then the low four bits of 0x0F
  EXPECT_EQ(Encode(), (Bytes{0x1B, 0x00, 0x02, 'm', '1', 75, 4, 0x00, 0x00, 0xC0, 0x03}));
  dm_.dmPrivate.dwMagTrack[0] = MAG_RAW_LEADING | MAG_DENSITY_CUSTOM;
  dm_.dmPrivate.sMagDensity[0] = 128;
  Text(1, "FF");
  // Density 128 with leading zeros gives 40 zero bits, five bytes, before the 0xFF byte.
  EXPECT_EQ(Encode(), (Bytes{0x1B, 0x00, 0x02, 'm', '1', 128, 6, 0, 0, 0, 0, 0, 0xFF}));
}

TEST_F(Magnetic, RawHexRefusesOtherCharacters) {
  dm_.dmPrivate.iMagTrackFormat[0] = 2;
  Text(1, "0G");
  // The whole encode is refused on the bad character, so nothing reaches the store.
  EXPECT_EQ(MagEncodeTracksWith(&enc_), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(StoreLength(&store_), 0u);
}

TEST_F(Magnetic, FixedFormat) {
  dm_.dmPrivate.iMagTrackFormat[2] = 3;
  Text(3, "AB");
  Bytes out = Encode();
  ASSERT_EQ(out.size(), 7u + 80);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{0x1B, 0x00, 0x02, 'm', '2', 210, 80}));
  Bytes bits(out.begin() + 7, out.end());
  Bytes expected(75, 0);  // 64 zero bits, then 67 padding characters (reversed order)
  for (BYTE b : {0x3F, 0xFF, 0x42, 0x82, 0xFF}) expected.push_back(b);
  EXPECT_EQ(bits, expected);
}

TEST_F(Magnetic, FillerShiftsDataLeft) {
  // With both 0x10 bits set, the output is padded with leading zero bytes to 82 and the data sits
  // at the end. Here n is the 12 bytes that three characters plus the check need after 62 leading
  // bits.
  dm_.dmPrivate.dwCapsB = 0x10;
  dm_.dmPrivate.dwDeviceOptions = 0x10;
  Text(1, "%A?");
  Bytes out = Encode();
  ASSERT_EQ(out.size(), 7u + 82);
  EXPECT_EQ(out[6], 82);
  const size_t n = (62 + 4 * 7 + 7) / 8;
  for (size_t i = 7; i < out.size() - n; ++i) ASSERT_EQ(out[i], 0) << i;
  std::vector<DWORD> chars = ReadChars(out, out.size() - n, 62, 7, true, 4);
  EXPECT_EQ(chars[0] & 0x3F, static_cast<DWORD>('%' - 0x20));
  dm_.dmPrivate.dwDeviceOptions = 0;
  Text(1, "%A?");
  // Clearing the option gives the unpadded length.
  EXPECT_EQ(Encode().size(), 7u + n);
}

TEST_F(Magnetic, BadGroupsAndFormatsAreRefused) {
  const struct {
    LONG format;
    DWORD word;
  } bad[] = {
      {0, 0x02420200u},  // no density
      {0, 0x02400204u},  // no parity
      {1, 0x02020204u},  // no character size
      {0, 0x02480204u},  // 4-bit characters only for raw data
      {0, 0x02420004u},  // no longitudinal check
      {0, 0x00420204u},  // no offset
      {6, 0x02420204u},
      {-1, 0x02420204u},
  };
  for (const auto &b : bad) {
    dm_.dmPrivate.iMagTrackFormat[0] = b.format;
    dm_.dmPrivate.dwMagTrack[0] = b.word;
    // Track 2 is left valid, so the empty store shows the whole encode is refused, not just track
    // 1.
    Text(1, "%A?");
    Text(2, ";1?");
    SetLastError(0);
    EXPECT_EQ(MagEncodeTracksWith(&enc_), nullptr) << std::hex << b.word;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(StoreLength(&store_), 0u);
  }
}

TEST_F(Magnetic, EncoderPreconditions) {
  Text(1, "%A?");
  BYTE passthrough[3] = {1, 2, 3};
  DWORD written;
  ASSERT_TRUE(StoreAppend(&store_, passthrough, 3, &written));
  // Bytes already waiting make the encoder return the store untouched instead of encoding.
  EXPECT_EQ(MagEncodeTracksWith(&enc_), &store_);
  EXPECT_EQ(StoreLength(&store_), 3u);
  StoreClear(&store_);
  // Fewer than five elements are refused.
  tracks_.cElements = 4;
  EXPECT_EQ(MagEncodeTracksWith(&enc_), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  tracks_.cElements = 5;
  dm_.dmPrivate.iMagDataSize = 2;  // needs the 508-byte buffers
  EXPECT_EQ(MagEncodeTracksWith(&enc_), nullptr);
  // Allowed because buffers_ was allocated at the raw size.
  tracks_.cbElement = MAG_TRACK_BUFFER_SIZE_RAW;
  EXPECT_EQ(MagEncodeTracksWith(&enc_), &store_);
}

TEST_F(Magnetic, TrackRecordOneTrackAtATime) {
  Text(1, "%A?");
  Text(2, ";12?");
  BYTE payload[4 + MAG_RECORD_MAX_DATA];
  EXPECT_EQ(MagTrackRecordWith(&enc_, 2, payload, sizeof(payload)), 10);
  // The record head is the track, 0, the density and 0, followed by the same six bit bytes the
  // escape output carries for this text.
  EXPECT_EQ(Bytes(payload, payload + 10), (Bytes{2, 0, 75, 0, 0x00, 0x00, 0xC0, 0x0A, 0xE2, 0x1F}));
  EXPECT_EQ(StoreLength(&store_), 0u);
  EXPECT_EQ(buffers_[0], '%');  // the texts are back
  EXPECT_EQ(buffers_[MAG_TRACK_BUFFER_SIZE], ';');
  // An empty track gives 0, and track 4 gives -1 with ERROR_INVALID_DATA.
  EXPECT_EQ(MagTrackRecordWith(&enc_, 3, payload, sizeof(payload)), 0);  // empty track
  EXPECT_EQ(MagTrackRecordWith(&enc_, 4, payload, sizeof(payload)), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  BYTE b = 0;
  DWORD written;
  StoreAppend(&store_, &b, 1, &written);
  // With bytes waiting in the store, no record is built and the store keeps its byte.
  EXPECT_EQ(MagTrackRecordWith(&enc_, 1, payload, sizeof(payload)), 0);
  EXPECT_EQ(StoreLength(&store_), 1u);
}

TEST_F(Magnetic, EscapeCharactersBecomeTrackBytes) {
  for (WCHAR wc : {u';', u'1', u'\u00E9', u'?'}) EXPECT_TRUE(MagTrackAppendChar(&tracks_, 2, wc));
  // U+00E9 fits in one byte and is stored as 0xE9.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&buffers_[MAG_TRACK_BUFFER_SIZE])), ";1\xE9?");
  EXPECT_FALSE(MagTrackAppendChar(&tracks_, 2, u'\u0131'));  // not a byte: refused, not cut to 0x31
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(MagTrackAppendChar(&tracks_, 4, u'1'));
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(MagTrackAppendChar(&tracks_, 1, u'5'));
  // Appends past capacity still succeed but stop at 253 characters, which leaves room for the
  // terminating zero in the 254-byte element.
  EXPECT_EQ(strlen(reinterpret_cast<char *>(&buffers_[0])), 253u);
}

TEST_F(Magnetic, EmptyingKeepsTheBackPageTexts) {
  Text(1, "%A?");
  // TRUE keeps the texts, as for a back page; FALSE clears them, and the encoder then writes
  // nothing.
  EXPECT_TRUE(MagTracksEmpty(&tracks_, &dm_, TRUE));
  EXPECT_EQ(buffers_[0], '%');
  EXPECT_TRUE(MagTracksEmpty(&tracks_, &dm_, FALSE));
  EXPECT_EQ(buffers_[0], 0);
  EXPECT_EQ(Encode(), Bytes{});
  WORK_BUFFER missing = {5, MAG_TRACK_BUFFER_SIZE, nullptr};
  EXPECT_FALSE(MagTracksEmpty(&missing, &dm_, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  dm_.dmPrivate.iMagDataSize = 2;
  // Data size 2 needs 508-byte elements, so the 254-byte ones are refused.
  EXPECT_FALSE(MagTracksEmpty(&tracks_, &dm_, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace

// A text the track cannot hold is refused whole, never written as other characters or cut.
TEST_F(Magnetic, TextTheTrackCannotHoldIsRefused) {
  struct BadCase {
    LONG track;
    LONG format;
    std::string text;
  };
  const BadCase cases[] = {
      {1, 0, "%abc?"},                    // lowercase is not in track 1's set
      {1, 0, "%\xC4?"},                  // nor is a letter above it
      {1, 0, std::string(1, '\x1F')},    // below the offset
      {2, 0, ";12A?"},                    // letters on a numeric track
      {3, 0, ";1/2?"},                    // below the numeric track's offset
      {2, 0, std::string(198, '5')},      // one character more than the track holds
      {1, 0, std::string("%").append(200, 'A').append("?")},
      {3, 3, "\x80"},                    // above the fixed format's seven data bits
      {3, 3, std::string(79, 'A')},       // longer than the fixed format's 80 bytes hold
      {1, 2, std::string(253, 'A')},      // more hex bytes than the track holds
  };
  const CARD_DEVMODE saved = dm_;
  // Each case starts from the fixture's device mode with all tracks empty, so only the one bad
  // text can cause the refusal.
  for (const BadCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.track) + ": " + c.text);
    for (LONG t = 1; t <= 3; ++t) Text(t, "");
    dm_.dmPrivate.iMagTrackFormat[c.track - 1] = c.format;
    if (c.format == 2) dm_.dmPrivate.dwMagTrack[c.track - 1] = MAG_RAW_LEADING | MAG_DENSITY_210;
    Text(c.track, c.text);
    SetLastError(0);
    EXPECT_EQ(MagEncodeTracksWith(&enc_), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(StoreLength(&store_), 0u);
    dm_ = saved;
  }
}

TEST(MagneticCharset, FormatsTakeTheirOwnCharacters) {
  MAG_CHARSET cs;
  ASSERT_TRUE(MagFormatCharset(0, 0x02420204u, &cs));  // track 1: 7 bits, odd parity, offset 0x20
  const BYTE track1[] = "%B41^DOE/JOHN^25?";
  // The length passed counts the terminating zero, and the result is still -1, so that zero is not
  // reported.
  EXPECT_EQ(MagCharsetFindBad(&cs, track1, sizeof track1), -1);
  const BYTE lower[] = "%Ba?";
  // The result is the index of the first refused character: 'a' at 2.
  EXPECT_EQ(MagCharsetFindBad(&cs, lower, sizeof lower), 2);
  ASSERT_TRUE(MagFormatCharset(0, 0x04410201u, &cs));  // track 2: 5 bits, odd parity, offset 0x30
  const BYTE numeric[] = ";4111=2512?";
  EXPECT_EQ(MagCharsetFindBad(&cs, numeric, sizeof numeric), -1);
  const BYTE letter[] = ";41B1?";
  EXPECT_EQ(MagCharsetFindBad(&cs, letter, sizeof letter), 3);
  // Format 2 takes hex digits of either case and an odd count of them.
  ASSERT_TRUE(MagFormatCharset(2, 0, &cs));
  const BYTE hex[] = "ab0F1";
  EXPECT_EQ(MagCharsetFindBad(&cs, hex, sizeof hex), -1);
  const BYTE notHex[] = "ab0G";
  EXPECT_EQ(MagCharsetFindBad(&cs, notHex, sizeof notHex), 3);
  // Format 0 with word zero, and format 6, give no character set.
  EXPECT_FALSE(MagFormatCharset(0, 0, &cs));
  EXPECT_FALSE(MagFormatCharset(6, 0, &cs));
}
