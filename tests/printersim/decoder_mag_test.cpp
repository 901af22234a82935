// Magnetic track records read back to their texts: tracks built here bit by bit the way
// the stripe formats lay them down.
#include "printersim/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <string>

using namespace printersim;

namespace {

// Builds magnetic-stripe bit images by hand and checks that MagDecodeTrack reads them back to
// their text or refuses them with a reason. It also checks that DecodeCopyRecords turns a stream
// of little-endian records into a Copy's tracks and panels, and reports bad fields and cut
// packets. BitWriter packs bits into bytes, least significant first, to lay down leading zeros,
// parity-marked characters and a check character. Put16, Put32 and Words build each record as a
// 32-bit type, a 32-bit byte length and the payload. The last test spoils and cuts a full stream
// at every byte.
struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  void Bit(unsigned b) {
    // A new zero byte starts every 8 bits; bit n goes to position n % 8 of byte n / 8.
    if (bits % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(1u << (bits % 8));
    ++bits;
  }
  void Zeros(size_t n) {
    for (size_t i = 0; i < n; ++i) Bit(0);
  }
  void Char(unsigned v, int width, bool lsbFirst) {
    // With lsbFirst, bit 0 is written first; otherwise bit width - 1 is written first.
    for (int j = 0; j < width; ++j) Bit(v >> (lsbFirst ? j : width - 1 - j) & 1u);
  }
};

unsigned WithOddParity(unsigned c, int width) {
  unsigned top = 1u << (width - 1);
  c &= top - 1;
  // The top bit is set when the low bits hold an even number of ones, making the total odd. With
  // width 7, 3 becomes 3 | 64 = 67, while 1 stays 1.
  return std::popcount(c) % 2 ? c : c | top;
}

// An ISO-style track: leading zeros, characters less the offset with odd parity
// least significant bit first, the LRC from 0, zero bits to the byte.
std::vector<uint8_t> IsoTrack(const std::string &text, int width, uint8_t offset, size_t leading, size_t filler = 0) {
  BitWriter w;
  // Filler bytes are zeros too, so each one lengthens the leading run by 8 bits.
  w.Zeros(8 * filler + leading);
  unsigned lrc = 0;
  for (char ch : text) {
    // For example, 'B' with offset 0x20 gives 0x22.
    unsigned c = static_cast<unsigned>(ch) - offset;
    // The check character is the XOR of the data values before parity; it gets its own parity when
    // written below. Unused bits of the last byte stay zero from BitWriter.
    lrc ^= c;
    w.Char(WithOddParity(c, width), width, true);
  }
  w.Char(WithOddParity(lrc, width), width, true);
  return w.bytes;
}

TEST(MagDecode, IsoTrack1WordRoundTrips) {
  const std::string text = "%B4111111111111111^DOE/JOHN^2512101000?";
  std::string read, why;
  // Track 1 uses 7-bit characters offset by 0x20, 62 leading zeros, and is read at 210 bpi.
  ASSERT_TRUE(MagDecodeTrack(IsoTrack(text, 7, 0x20, 62), 210, MagFormat::Track1(), read, why)) << why;
  EXPECT_EQ(read, text);
  ASSERT_TRUE(MagDecodeTrack(IsoTrack(text, 7, 0x20, 62, 5), 210, MagFormat::Track1(), read, why))
      << "filler bytes ahead of the leading zeros: " << why;
  EXPECT_EQ(read, text);
}

TEST(MagDecode, Tracks2And3ReadAtTheirDensities) {
  const std::string text = ";4111111111111111=2512101?";
  std::string read, why;
  ASSERT_TRUE(MagDecodeTrack(IsoTrack(text, 5, 0x30, 22), 75, MagFormat::Track23(), read, why)) << why;
  EXPECT_EQ(read, text);
  ASSERT_TRUE(MagDecodeTrack(IsoTrack(text, 5, 0x30, 62), 210, MagFormat::Track23(), read, why)) << why;
  EXPECT_EQ(read, text);
  // At 210 bpi, 22 zeros are too short a lead-in to be accepted; at 75 bpi they are enough.
  EXPECT_FALSE(MagDecodeTrack(IsoTrack(text, 5, 0x30, 22), 210, MagFormat::Track23(), read, why))
      << "22 leading zeros are too few at 210 bpi";
}

TEST(MagDecode, DamagedTracksAreRefusedWithAReason) {
  const std::string text = "%ABC123?";
  struct Case {
    const char *name;
    size_t bit1, bit2;  // bits flipped after the leading zeros (SIZE_MAX: none)
    const char *reason;
  };
  // After the zeros, characters occupy bits 0 to 6, 7 to 13 and so on. Bit 9 alone breaks the
  // second character's parity. Bits 7 and 8 together keep its parity but change its value, which
  // the check character catches.
  for (Case c : {Case{"one bit", 9, SIZE_MAX, "parity"}, Case{"two bits of a character", 7, 8, "check character"}}) {
    std::vector<uint8_t> bytes = IsoTrack(text, 7, 0x20, 62);
    for (size_t b : {c.bit1, c.bit2})
      if (b != SIZE_MAX) bytes[(62 + b) / 8] ^= static_cast<uint8_t>(1u << ((62 + b) % 8));
    std::string read, why;
    EXPECT_FALSE(MagDecodeTrack(bytes, 210, MagFormat::Track1(), read, why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
  std::string read, why;
  // All zeros: there are no characters to find.
  EXPECT_FALSE(MagDecodeTrack(std::vector<uint8_t>(20, 0), 210, MagFormat::Track1(), read, why));
}

TEST(MagDecode, Format3HasSentinelsReversedAndPadded) {
  const std::string text = "12345";
  std::vector<unsigned> b{0x7F};
  for (char ch : text) b.push_back(static_cast<unsigned char>(ch));
  b.push_back(0x7F);
  unsigned lrc = 0;
  // The check covers everything after the opening sentinel, including the closing one.
  for (size_t i = 1; i < b.size(); ++i) lrc ^= b[i];
  b.push_back(lrc);
  // 72 entries of 8 bits behind 64 zero bits make 8 + 72 = 80 bytes.
  b.resize(72, 0);
  BitWriter w;
  w.Zeros(64);
  // Entries are written last to first, most significant bit first, with odd parity in bit 7.
  for (auto it = b.rbegin(); it != b.rend(); ++it)
    w.Char(std::popcount(*it & 0x7Fu) % 2 ? (*it & 0x7Fu) | 0x80u : *it & 0x7Fu, 8, false);
  ASSERT_EQ(w.bytes.size(), 80u);
  std::string read, why;
  ASSERT_TRUE(MagDecodeTrack(w.bytes, 210, MagFormat::Format3(), read, why)) << why;
  EXPECT_EQ(read, text);
}

void Put16(std::vector<uint8_t> &v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}
void Words(std::vector<uint8_t> &s, uint32_t type, std::initializer_list<uint16_t> words) {
  Put32(s, type);
  // The length field counts bytes, two per word.
  Put32(s, static_cast<uint32_t>(words.size() * 2));
  for (uint16_t w : words) Put16(s, w);
}

TEST(MagDecode, TrackRecordsOfACopyReadBackToTheirTexts) {
  const std::string t1 = "%B123^DOE?", t3 = ";0123456789?";
  std::vector<uint8_t> s;
  Words(s, kRecCardSetup, {34, 1, 0, 0, 0, 0, 0, 768, 1, 0, 0, 0, 0, 0, 1, 1, 30, 0, 0, 0});
  Words(s, kRecTransferTemp, {4, 175, 0, 0, 0});
  Words(s, kRecMagHeader, {18, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0});
  for (auto [track, bytes] : {std::pair{1, IsoTrack(t1, 7, 0x20, 62)}, std::pair{3, IsoTrack(t3, 5, 0x30, 62)}}) {
    Put32(s, kRecMagTrack);
    // The payload is the 16-bit track number and the density, then the bits, hence 4 + bytes.
    Put32(s, static_cast<uint32_t>(4 + bytes.size()));
    Put16(s, static_cast<uint16_t>(track));
    Put16(s, 210);
    s.insert(s.end(), bytes.begin(), bytes.end());
  }
  // end marks the start of the end-of-card record; as the second of starts {0, end}, it begins a
  // packet of its own.
  size_t end = s.size();
  Words(s, kRecEndOfCard, {0, 0, 0});
  Copy copy;
  std::vector<DecodeError> errors;
  DecodeCopyRecords(copy, s, {0, end}, {0, 100}, DecoderConfig{}, errors);
  for (const DecodeError &e : errors) ADD_FAILURE() << e.message;
  ASSERT_EQ(copy.tracks.size(), 2u);
  EXPECT_EQ(copy.tracks[0].track, 1);
  EXPECT_TRUE(copy.tracks[0].decoded);
  EXPECT_EQ(copy.tracks[0].text, t1);
  EXPECT_EQ(copy.tracks[1].track, 3);
  EXPECT_EQ(copy.tracks[1].text, t3);
  EXPECT_EQ(copy.RibbonCode(), 0) << "printing disabled: no panels, magnetic data still there";
}

// The printer writes bits without knowing their format: a track the reader's format does not
// fit is a note on that track, not a fault of the job.
TEST(MagDecode, ATrackOfAnotherFormatIsANoteNotAnError) {
  std::vector<uint8_t> s;
  Words(s, kRecCardSetup, {34, 1, 0, 0, 0, 0, 0, 768, 1, 0, 0, 0, 0, 0, 1, 1, 30, 0, 0, 0});
  Words(s, kRecTransferTemp, {4, 175, 0, 0, 0});
  Words(s, kRecMagHeader, {18, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
  std::vector<uint8_t> bits(80, 0);
  // Bytes 8 to 19 hold 0x49 to 0x54, which do not form an ISO track, so the track stays undecoded
  // with a note.
  for (size_t i = 8; i < 20; ++i) bits[i] = static_cast<uint8_t>(0x41 + i);  // format-3 bytes, read as ISO
  Put32(s, kRecMagTrack);
  Put32(s, static_cast<uint32_t>(4 + bits.size()));
  Put16(s, 3);
  Put16(s, 210);
  s.insert(s.end(), bits.begin(), bits.end());
  size_t end = s.size();
  Words(s, kRecEndOfCard, {0, 0, 0});
  Copy copy;
  std::vector<DecodeError> errors;
  DecodeCopyRecords(copy, s, {0, end}, {0, 100}, DecoderConfig{}, errors);
  for (const DecodeError &e : errors) ADD_FAILURE() << e.message;
  ASSERT_EQ(copy.tracks.size(), 1u);
  EXPECT_FALSE(copy.tracks[0].decoded);
  EXPECT_FALSE(copy.tracks[0].note.empty());
}

// Two streams the driver never writes: a final lamination record unlike the opening one, and
// a packet that stops short in the middle of a record.
TEST(CopyRecords, LaminationPairAndShortPacketsAreChecked) {
  auto build = [](uint16_t finalSpeed, std::vector<size_t> &starts) {
    std::vector<uint8_t> s;
    Words(s, kRecCardSetup, {34, 1, 0, 0, 0, 0, 0, 768, 1, 0, 0, 0, 0, 0, 1, 1, 30, 0, 0, 0});
    Words(s, kRecTransferTemp, {4, 175, 0, 0, 0});
    Words(s, kRecLamination, {16, 1, 0, 3, 1, 9, 0, 5, 0, 16, 1, 0, 3, 0, 0, 0, 5, 0, 0, 0});
    // Only the sixth word varies. 9 matches the opening record; any other value must give a
    // RecordField error.
    Words(s, kRecLaminationFinal, {16, 1, 0, 3, 1, finalSpeed, 0, 5, 0, 16, 1, 0, 3, 0, 0, 0, 5, 0, 0, 0});
    // The starts are taken before the end-of-card record is appended, so the second packet begins
    // at it.
    starts = {0, s.size()};
    Words(s, kRecEndOfCard, {0, 0, 0});
    return s;
  };
  auto kinds = [](const std::vector<uint8_t> &s, const std::vector<size_t> &starts) {
    Copy copy;
    std::vector<DecodeError> errors;
    DecodeCopyRecords(copy, s, starts, std::vector<size_t>(starts.size(), 0), DecoderConfig{}, errors);
    std::vector<DecodeErrorKind> out;
    for (const DecodeError &e : errors) out.push_back(e.kind);
    return out;
  };
  std::vector<size_t> starts;
  std::vector<uint8_t> good = build(9, starts);
  EXPECT_TRUE(kinds(good, starts).empty());
  std::vector<uint8_t> differs = build(10, starts);
  EXPECT_EQ(kinds(differs, starts), std::vector<DecodeErrorKind>{DecodeErrorKind::RecordField});
  // The first packet ends 3 bytes into the end-of-card record.
  std::vector<size_t> cut = {0, starts[1] + 3};
  const std::vector<DecodeErrorKind> found = kinds(good, cut);
  EXPECT_NE(std::find(found.begin(), found.end(), DecodeErrorKind::PacketLayout), found.end());
}

// Every byte of a copy's records spoiled in turn, and every cut, is read without going
// out of bounds (the sanitizer build watches) and a cut is always reported.
TEST(CopyRecords, SpoiledAndCutStreamsStayInBounds) {
  std::vector<uint8_t> s;
  Words(s, kRecDataText, {0x647E, 'A', 0});
  size_t afterText = s.size();
  Words(s, kRecCardSetup, {34, 1, 0, 15, 0, 0, 0, 768, 1, 0, 0, 0, 0, 0, 1, 1, 30, 0, 0, 0});
  Words(s, kRecTransferTemp, {4, 175, 0, 0, 0});
  Words(s, kRecMagHeader, {18, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
  std::vector<uint8_t> track = IsoTrack("%A?", 7, 0x20, 62);
  Put32(s, kRecMagTrack);
  Put32(s, static_cast<uint32_t>(4 + track.size()));
  Put16(s, 1);
  Put16(s, 210);
  s.insert(s.end(), track.begin(), track.end());
  size_t header = s.size();
  Words(s, kRecPanelHeader, {16, 0, 1, 1, 0, 0, 2, 0, 0, 0, 0});
  std::vector<uint8_t> line = {kRecPanelLines, 0, 0, 0, 0, 0, 0, 0, 2, 0, 9, 0x7F};
  for (int i = 0; i < 5; ++i) line.insert(line.end(), {0x7F, 9});
  line.insert(line.end(), {0x7D, 9, 0x81, 1, 2});  // a literal group ends the line
  s.insert(s.end(), line.begin(), line.end());
  // header + 8 skips the panel header's type and length. Byte 14 of its payload, word 7, receives
  // the line record's size, 12 + 10 + 5 = 27.
  s[header + 8 + 14] = static_cast<uint8_t>(line.size());
  size_t transfer = s.size();
  Words(s, kRecTransferReserved, {4, 0, 0, 0, 0});
  Words(s, kRecTransferSpeed, {4, 200, 0, 0, 0});
  size_t end = s.size();
  Words(s, kRecEndOfCard, {0, 0, 0});
  // Five packets, each with its own offset.
  const std::vector<size_t> starts = {0, afterText, header, transfer, end}, offsets = {0, 100, 200, 300, 400};
  {
    Copy copy;
    std::vector<DecodeError> errors;
    DecodeCopyRecords(copy, s, starts, offsets, DecoderConfig{}, errors);
    for (const DecodeError &e : errors) ADD_FAILURE() << e.message;
    ASSERT_EQ(copy.panels.size(), 1u);
    EXPECT_EQ(copy.panels[0].Level(1, 767), 2);
  }
  // Each byte is set to four values in turn. The results are not checked, only that decoding stays
  // in bounds.
  for (size_t i = 0; i < s.size(); ++i) {
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bad = s;
      bad[i] = v;
      Copy copy;
      std::vector<DecodeError> errors;
      DecodeCopyRecords(copy, bad, starts, offsets, DecoderConfig{}, errors);
    }
    std::vector<uint8_t> cut(s.begin(), s.begin() + static_cast<ptrdiff_t>(i));
    Copy copy;
    std::vector<DecodeError> errors;
    DecodeCopyRecords(copy, cut, starts, offsets, DecoderConfig{}, errors);
    // Every prefix shorter than the stream lacks at least part of the end-of-card record, so an
    // error must be reported.
    EXPECT_FALSE(errors.empty()) << "cut at " << i;
  }
}

}  // namespace
