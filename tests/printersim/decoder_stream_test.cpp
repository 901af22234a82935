// The firmware's reader of the job stream: small streams built here with the cipher
// library, read back into the model; each kind of deviation gives its error.
#include "printersim/decoder.h"
#include "printersim/printersim.h"
#include "printersim/sim_link.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

using namespace printersim;

namespace {

void Put16(std::vector<uint8_t> &v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}

std::vector<uint8_t> Encrypt(const AesKey &key, std::vector<uint8_t> data) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> out(data.size());
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

AesKey KeyOf(uint8_t seed) {
  AesKey k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  return k;
}

// Codes 768 dots as runs (any length 1..128), which every reader must take.
std::vector<uint8_t> CodeRuns(const std::vector<uint8_t> &dots) {
  std::vector<uint8_t> coded;
  for (size_t i = 0; i < dots.size();) {
    size_t n = 1;
    while (i + n < dots.size() && n < 128 && dots[i + n] == dots[i]) ++n;
    coded.push_back(static_cast<uint8_t>(n - 1));
    coded.push_back(dots[i]);
    i += n;
  }
  return coded;
}

// Codes 768 dots as literal groups only: the longest line there is (774 bytes).
std::vector<uint8_t> CodeLiterals(const std::vector<uint8_t> &dots) {
  std::vector<uint8_t> coded;
  for (size_t i = 0; i < dots.size(); i += 128) {
    coded.push_back(255);
    coded.insert(coded.end(), dots.begin() + static_cast<ptrdiff_t>(i), dots.begin() + static_cast<ptrdiff_t>(i + 128));
  }
  return coded;
}

struct Line {
  uint16_t repeat;
  std::vector<uint8_t> dots;  // 768
  bool literal = false;
};

std::vector<uint8_t> Dots(uint8_t seed) {
  std::vector<uint8_t> d(kDotsPerLine);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i / 96 * 30 + seed);
  return d;
}

// Writes packets as the graphics driver does: payloads of at most 512 bytes, padded to
// whole blocks and encrypted with the copy's session key.
class StreamBuilder {
 public:
  explicit StreamBuilder(AesKey firmware) : firmware_(firmware) {}

  std::vector<uint8_t> out;
  uint16_t keyMarker = kSessionKeyStart;  // marker written by the next start key
  bool corruptTrailer = false;            // trailer of the next data packet

  void Packet(uint16_t magic, uint16_t length, const std::vector<uint8_t> &body, bool badTrailer = false) {
    Put16(out, magic);
    Put16(out, 1);
    Put16(out, length);
    out.insert(out.end(), body.begin(), body.end());
    Put16(out, badTrailer ? 0x5066 : kTrailer);
  }
  void DocStart() { Packet(kMagicQs, 0, {}); }
  void Key(bool start, const AesKey &key) {
    std::vector<uint8_t> body;
    Put16(body, start ? keyMarker : kSessionKeyEnd);
    Put16(body, 32);
    body.insert(body.end(), key.begin(), key.end());
    body.resize(48, 0);
    Packet(kMagicQa, 0xC030, Encrypt(firmware_, body));
    session_ = key;
  }
  void CopyStart(uint8_t firstByte = 0) {
    std::vector<uint8_t> body(16, 0);
    body[0] = firstByte;
    Packet(kMagicQs, 0x8010, Encrypt(session_, body));
  }
  void Append(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) {
      payload_.push_back(b);
      if (payload_.size() == kMaxDataPayload) Flush();
    }
  }
  void Flush() {
    if (payload_.empty()) return;
    size_t n = payload_.size(), pad = n % 16 ? 16 - n % 16 : 0;
    std::vector<uint8_t> body = payload_;
    body.resize(n + pad, 0xEE);
    Packet(kMagicQg, static_cast<uint16_t>((n + pad) | pad << 12), Encrypt(session_, body), corruptTrailer);
    corruptTrailer = false;
    payload_.clear();
  }
  void Record(uint32_t type, const std::vector<uint16_t> &words) {
    std::vector<uint8_t> r;
    Put32(r, type);
    Put32(r, static_cast<uint32_t>(words.size() * 2));
    for (uint16_t w : words) Put16(r, w);
    Append(r);
  }
  void DataText(const std::u16string &text, bool ownPackets = true) {
    Flush();
    std::vector<uint8_t> r;
    Put32(r, kRecDataText);
    Put32(r, static_cast<uint32_t>(2 * (text.size() + 1)));
    for (char16_t u : text) Put16(r, u);
    Put16(r, 0);
    Append(r);
    if (ownPackets) Flush();
  }
  // A panel as the driver writes it; byteDelta and lineDelta spoil its header.
  uint32_t Panel(uint16_t index, uint16_t side, uint16_t code, int16_t heat, int16_t position,
                 const std::vector<Line> &lines, int lineDelta = 0, int byteDelta = 0, bool overrun = false) {
    std::vector<std::vector<uint8_t>> records;
    uint32_t s = 0, count = 0;
    for (const Line &l : lines) {
      std::vector<uint8_t> coded = l.literal ? CodeLiterals(l.dots) : CodeRuns(l.dots);
      if (overrun) coded[coded.size() - 2] += 1;  // the last run ends past the line
      std::vector<uint8_t> r;
      Put32(r, kRecPanelLines);
      Put32(r, 0);
      Put16(r, l.repeat);
      r.push_back(coded[1]);
      r.push_back(coded[2]);
      r.insert(r.end(), coded.begin(), coded.end());
      s += static_cast<uint32_t>(r.size());
      count += l.repeat;
      records.push_back(std::move(r));
    }
    uint32_t p = s > 482 ? (s - 482 + 511) / 512 : 0;
    uint32_t bytes = s + 8 * p + static_cast<uint32_t>(byteDelta);
    Flush();
    std::vector<uint8_t> h;
    Put32(h, kRecPanelHeader);
    Put32(h, 22);
    for (uint16_t w : {uint16_t{16}, index, side, code, static_cast<uint16_t>(heat), static_cast<uint16_t>(position),
                       static_cast<uint16_t>(count + lineDelta)})
      Put16(h, w);
    Put32(h, bytes);
    Put16(h, 0);
    Put16(h, 0);
    Append(h);
    for (const auto &r : records) Append(r);
    Flush();
    return s;
  }

 private:
  AesKey firmware_;
  AesKey session_{};
  std::vector<uint8_t> payload_;
};

std::vector<uint16_t> CardSetupWords(uint16_t ribbon, int16_t position) {
  return {34, 1, 0, ribbon, 0, static_cast<uint16_t>(position), 0, 768, 1, 0, 0, 0, 0, 0, 1, 1, 30, 0, 0, 0};
}

// What a test may spoil in the standard card.
struct Spoil {
  uint16_t keyMarker = kSessionKeyStart;
  bool badTrailer = false;
  bool unknownRecord = false;
  bool overrun = false;
  int lineDelta = 0;
  int byteDelta = 0;
  bool dataAfterEndKey = false;
  bool noEndKey = false;
  bool reuseKey = false;
  bool badCopyStart = false;
  bool noEndOfCard = false;
  bool panelBeforeSetup = false;
  uint16_t magHeaderTracks = 0;  // announce tracks without records
  bool dataTextShared = false;   // data text shares its packet with the setup record
  bool unequalDyeHeat = false;   // an M panel whose heat is not the Y panel's
  bool otherImage = false;       // one dot of the Y panel differs
  int onlyCopy = -1;             // the copy the spoil hits; all of them when -1
  uint16_t ribbon = 15;          // the card setup's ribbon code; 0 (printing disabled): no panels
};

const AesKey kFirmware = KeyOf(200);
const int16_t kPosition = -8;

std::vector<Line> SmallLines() { return {{2, Dots(1)}, {1, std::vector<uint8_t>(768, 0)}, {5, Dots(7)}}; }

// One document, one card of `copies` copies: setup, transfer temperature, a Y and a K
// panel on the front, the transfer records, end of card; then the closing key.
// `keys` moves the session keys, so that cards of one stream can each have their own.
std::vector<uint8_t> StandardJob(const Spoil &spoil = {}, int copies = 1, uint8_t keys = 0) {
  StreamBuilder b(kFirmware);
  b.DocStart();
  for (int c = 0; c < copies; ++c) {
    const Spoil &s = spoil.onlyCopy < 0 || spoil.onlyCopy == c ? spoil : Spoil{};
    std::vector<Line> y = SmallLines();
    if (s.otherImage) y[0].dots[100] ^= 1;
    b.keyMarker = s.keyMarker;
    b.Key(true, KeyOf(s.reuseKey ? 1 : static_cast<uint8_t>(keys + c + 1)));
    b.CopyStart(s.badCopyStart ? 1 : 0);
    if (s.dataTextShared) b.DataText(u"\u647E12", false);
    if (s.panelBeforeSetup) b.Panel(0, 1, 1, 5, kPosition, SmallLines());
    b.Record(kRecCardSetup, CardSetupWords(s.ribbon, kPosition));
    b.Record(kRecTransferTemp, {4, 175, 0, 0, 0});
    if (s.magHeaderTracks) b.Record(kRecMagHeader, {18, 0, 0, 0, 0, 0, 1, s.magHeaderTracks, 0, 0, 0, 0});
    if (s.unknownRecord) b.Record(77, {1, 2});
    if (!s.panelBeforeSetup && s.ribbon != 0) b.Panel(0, 1, 1, 5, kPosition, y, s.lineDelta, s.byteDelta, s.overrun);
    if (s.unequalDyeHeat) b.Panel(1, 1, 2, 6, kPosition, {{1, Dots(2)}});
    if (s.ribbon != 0) b.Panel(3, 1, 4, -20, kPosition, {{1, Dots(3)}});
    b.corruptTrailer = s.badTrailer;
    if (s.ribbon != 0) {
      b.Record(kRecTransferReserved, {4, 0, 0, 0, 0});
      b.Record(kRecTransferSpeed, {4, 200, 0, 0, 0});
    }
    b.Flush();
    if (!s.noEndOfCard) b.Record(kRecEndOfCard, {0, 0, 0});
    b.Flush();
  }
  if (!spoil.noEndKey) b.Key(false, KeyOf(keys ? static_cast<uint8_t>(keys + copies + 1) : 99));
  if (spoil.dataAfterEndKey) {
    b.Record(kRecEndOfCard, {0, 0, 0});
    b.Flush();
  }
  return b.out;
}

DecoderConfig Config() {
  DecoderConfig c;
  c.firmwareKey = kFirmware;
  return c;
}

JobDecode Decode(const std::vector<uint8_t> &job) { return DecodeJobStream(job.data(), job.size(), Config()); }

TEST(Decoder, ReadsASmallCardIntoTheModel) {
  JobDecode job = Decode(StandardJob());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.documents.size(), 1u);
  ASSERT_EQ(job.CardCount(), 1u);
  const Card &card = job.documents[0].cards[0];
  EXPECT_TRUE(card.closed);
  EXPECT_EQ(card.endKey, KeyOf(99));
  ASSERT_EQ(card.copies.size(), 1u);
  const Copy &copy = card.copies[0];
  EXPECT_EQ(copy.sessionKey, KeyOf(1));
  EXPECT_TRUE(copy.started);
  EXPECT_EQ(copy.RibbonCode(), 15);
  EXPECT_EQ(copy.ImagePosition(), kPosition);
  ASSERT_TRUE(copy.transferTemp);
  EXPECT_EQ((*copy.transferTemp)[1], 175);
  EXPECT_TRUE(copy.endOfCard);
  ASSERT_EQ(copy.panels.size(), 2u);

  const Panel &y = copy.panels[0];
  EXPECT_EQ(y.code, 1);
  EXPECT_EQ(y.sideCode, 1);
  EXPECT_EQ(y.heat, 5);
  EXPECT_EQ(y.lines, 8);
  EXPECT_EQ(y.lineCount, 8u);
  EXPECT_EQ(y.repeats, (std::vector<uint16_t>{2, 1, 5}));
  ASSERT_EQ(y.levels.size(), 8 * kDotsPerLine);
  std::vector<uint8_t> a = Dots(1), z(768, 0), c = Dots(7);
  for (size_t dot : {size_t{0}, size_t{95}, size_t{96}, size_t{767}}) {
    EXPECT_EQ(y.Level(0, dot), a[dot]);
    EXPECT_EQ(y.Level(1, dot), a[dot]);
    EXPECT_EQ(y.Level(2, dot), 0);
    EXPECT_EQ(y.Level(7, dot), c[dot]);
  }
  EXPECT_EQ(copy.panels[1].code, 4);
  EXPECT_EQ(copy.panels[1].heat, -20);
  EXPECT_EQ(copy.panels[1].index, 3);
  ASSERT_EQ(copy.sides.size(), 1u);
  EXPECT_EQ(copy.sides[0].panels, (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(copy.sides[0].transfer);
  EXPECT_EQ(copy.sides[0].transferSpeed, 200);
  EXPECT_EQ(copy.FindPanel(1, 4), &copy.panels[1]);
}

// Data text, lamination, both sides of a YMCKH card with their H panels, a magnetic header.
TEST(Decoder, ReadsATwoSidedCardWithEveryRecordKind) {
  const std::vector<uint16_t> lam = {16, 1, 0, 3, 3, 10, 180, 0xFFF8, 0, 16, 1, 0, 3, 0, 10, 180, 0xFFF8, 0, 0, 0};
  StreamBuilder b(kFirmware);
  b.DocStart();
  b.Key(true, KeyOf(1));
  b.CopyStart();
  b.DataText(u"\u647EMember 0042");
  b.Record(kRecCardSetup, CardSetupWords(11, 0));
  b.Record(kRecTransferTemp, {4, 175, 0, 0, 0});
  b.Record(kRecLamination, lam);
  std::vector<Line> h = {{256, std::vector<uint8_t>(768, 0x69)}, {100, std::vector<uint8_t>(768, 0x69)}};
  for (uint16_t side : {uint16_t{2}, uint16_t{1}}) {
    b.Panel(0, side, 1, 0, 0, SmallLines());
    b.Panel(3, side, 4, 10, 0, SmallLines());
    b.Panel(4, side, 6, 30, 0, h);
    b.Record(kRecTransferReserved, {4, 0, 0, 0, 0});
    b.Record(kRecTransferSpeed, {4, 200, 0, 0, 0});
  }
  b.Record(kRecLaminationFinal, lam);
  b.Flush();
  b.Record(kRecEndOfCard, {0, 0, 0});
  b.Flush();
  b.Key(false, KeyOf(2));
  JobDecode job = Decode(b.out);
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const Copy &copy = *job.CopyAt(0);
  EXPECT_EQ(copy.dataText, std::u16string(u"\u647EMember 0042"));
  ASSERT_TRUE(copy.lamination && copy.laminationFinal);
  EXPECT_EQ((*copy.lamination)[4], 3);
  ASSERT_EQ(copy.sides.size(), 2u);
  EXPECT_EQ(copy.sides[0].sideCode, 2) << "the back came first";
  EXPECT_EQ(copy.sides[1].sideCode, 1);
  const Panel *front = copy.FindPanel(1, 6);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->lineCount, 356u);
  EXPECT_EQ(front->Level(355, 0), 0x69);
  EXPECT_EQ(copy.panels.size(), 6u);

  std::vector<uint8_t> twice = b.out;
  StreamBuilder again(kFirmware);
  again.Key(true, KeyOf(1));
  twice.insert(twice.end(), again.out.begin(), again.out.end());
  EXPECT_TRUE(Decode(twice).Has(DecodeErrorKind::KeyReused));
}

TEST(Decoder, CopiesOfACardEachHaveTheirKey) {
  JobDecode job = Decode(StandardJob({}, 3));
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  ASSERT_EQ(job.CardCount(), 1u);
  ASSERT_EQ(job.documents[0].cards[0].copies.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(job.CopyAt(i), nullptr);
    EXPECT_EQ(job.CopyAt(i)->sessionKey, KeyOf(static_cast<uint8_t>(i + 1)));
    EXPECT_EQ(job.CopyAt(i)->panels.size(), 2u);
  }
  EXPECT_EQ(job.CopyAt(3), nullptr);
}

TEST(Decoder, PanelByteCountFollowsThePacketsItsRecordsReach) {
  // Run lines of 14 + 12 bytes, literal lines of 786: S crosses 482 and 994.
  struct Case {
    int runLines, literalLines;
  };
  for (Case c : {Case{18, 0}, Case{19, 0}, Case{0, 1}, Case{1, 2}, Case{3, 3}}) {
    std::vector<Line> lines;
    for (int i = 0; i < c.runLines; ++i) lines.push_back({1, std::vector<uint8_t>(768, static_cast<uint8_t>(i + 1))});
    for (int i = 0; i < c.literalLines; ++i) {
      std::vector<uint8_t> d(768);
      for (size_t k = 0; k < d.size(); ++k) d[k] = static_cast<uint8_t>(k * 7 + i);
      lines.push_back({3, d, true});
    }
    StreamBuilder b(kFirmware);
    b.DocStart();
    b.Key(true, KeyOf(1));
    b.CopyStart();
    b.Record(kRecCardSetup, CardSetupWords(15, 0));
    b.Record(kRecTransferTemp, {4, 175, 0, 0, 0});
    uint32_t s = b.Panel(1, 1, 2, 0, 0, lines);
    b.Record(kRecTransferReserved, {4, 0, 0, 0, 0});
    b.Record(kRecTransferSpeed, {4, 200, 0, 0, 0});
    b.Flush();
    b.Record(kRecEndOfCard, {0, 0, 0});
    b.Flush();
    b.Key(false, KeyOf(2));
    JobDecode job = Decode(b.out);
    SCOPED_TRACE(s);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    const Panel &p = job.CopyAt(0)->panels.at(0);
    EXPECT_EQ(p.recordBytes, s);
    EXPECT_EQ(p.extraPackets, s > 482 ? (s - 482 + 511) / 512 : 0);
    EXPECT_EQ(p.lineCount, static_cast<uint32_t>(c.runLines + 3 * c.literalLines));
  }
}

TEST(Decoder, EveryDeviationIsReported) {
  struct Case {
    const char *name;
    std::function<void(Spoil &)> spoil;
    DecodeErrorKind kind;
  };
  const Case cases[] = {
      {"bad trailer", [](Spoil &s) { s.badTrailer = true; }, DecodeErrorKind::BadTrailer},
      {"wrong marker", [](Spoil &s) { s.keyMarker = 0x4D50; }, DecodeErrorKind::KeyPacket},
      {"unknown record", [](Spoil &s) { s.unknownRecord = true; }, DecodeErrorKind::UnknownRecord},
      {"run-length overrun", [](Spoil &s) { s.overrun = true; }, DecodeErrorKind::RleOverrun},
      {"line count", [](Spoil &s) { s.lineDelta = 1; }, DecodeErrorKind::LineCount},
      {"byte count", [](Spoil &s) { s.byteDelta = 8; }, DecodeErrorKind::ByteCount},
      {"stream after the closing key", [](Spoil &s) { s.dataAfterEndKey = true; }, DecodeErrorKind::AfterEndKey},
      {"no closing key", [](Spoil &s) { s.noEndKey = true; }, DecodeErrorKind::NotClosed},
      {"copy start not empty", [](Spoil &s) { s.badCopyStart = true; }, DecodeErrorKind::CopyStart},
      {"no end of card", [](Spoil &s) { s.noEndOfCard = true; }, DecodeErrorKind::RecordOrder},
      {"panel before setup", [](Spoil &s) { s.panelBeforeSetup = true; }, DecodeErrorKind::RecordOrder},
      {"header announces tracks", [](Spoil &s) { s.magHeaderTracks = 2; }, DecodeErrorKind::RecordField},
      {"data text shares a packet", [](Spoil &s) { s.dataTextShared = true; }, DecodeErrorKind::PacketLayout},
      {"dye panels differ in heat", [](Spoil &s) { s.unequalDyeHeat = true; }, DecodeErrorKind::RecordField},
  };
  for (const Case &c : cases) {
    Spoil spoil;
    c.spoil(spoil);
    JobDecode job = Decode(StandardJob(spoil));
    EXPECT_TRUE(job.Has(c.kind)) << c.name << "\n" << job.ErrorText();
    for (const DecodeError &e : job.errors) EXPECT_FALSE(e.message.empty());
  }
  Spoil reuse;
  reuse.reuseKey = true;
  EXPECT_TRUE(Decode(StandardJob(reuse, 2)).Has(DecodeErrorKind::KeyReused));
}

TEST(Decoder, StreamFaultsOutsideTheRecords) {
  std::vector<uint8_t> job = StandardJob();
  DecoderConfig wrongKey;
  wrongKey.firmwareKey = KeyOf(201);
  EXPECT_TRUE(DecodeJobStream(job.data(), job.size(), wrongKey).Has(DecodeErrorKind::KeyPacket));
  EXPECT_TRUE(DecodeJobStream(job.data(), job.size(), DecoderConfig{}).Has(DecodeErrorKind::NoKey));

  std::vector<uint8_t> cut(job.begin(), job.end() - 3);
  EXPECT_TRUE(Decode(cut).Has(DecodeErrorKind::Truncated));

  std::vector<uint8_t> junk = job;
  junk.insert(junk.begin() + 8, {'X', 'X', 1, 0, 0, 0, 0, 0});
  JobDecode broken = Decode(junk);
  EXPECT_TRUE(broken.Has(DecodeErrorKind::BadMagic));
  EXPECT_EQ(broken.errors.front().offset, 8u);

  std::vector<uint8_t> noDoc(job.begin() + 8, job.end());
  EXPECT_TRUE(Decode(noDoc).Has(DecodeErrorKind::Sequence)) << "a card needs its document start";
}

// Heads, lengths and bodies spoiled byte by byte: the walk stays in bounds (the sanitizer
// build watches) and never passes a spoiled stream as good.
TEST(Decoder, SpoiledPacketsStayInBounds) {
  const std::vector<uint8_t> job = StandardJob();
  // The closing key's last two blocks carry only key bytes that encrypt nothing: the
  // format has no integrity check that could notice them change.
  const size_t unchecked = job.size() - 2 - 32;
  for (size_t i = 0; i < job.size(); ++i) {
    if (i >= unchecked && i < job.size() - 2) continue;
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}}) {
      if (job[i] == v) continue;
      std::vector<uint8_t> bad = job;
      bad[i] = v;
      EXPECT_FALSE(Decode(bad).Ok()) << "byte " << i;
    }
  }
}

TEST(Decoder, CopiedLineBytesFollowTheConfiguredReading) {
  std::vector<uint8_t> job = StandardJob();
  DecoderConfig other = Config();
  other.copiedBytes = CopiedLineBytes::RecordHead;
  EXPECT_TRUE(DecodeJobStream(job.data(), job.size(), other).Has(DecodeErrorKind::RecordField));
}

TEST(Decoder, ThePrinterReadsTheJobItTakes) {
  std::vector<uint8_t> job = StandardJob({}, 2);
  Printer printer;
  printer.state().firmwareKey = kFirmware;
  for (size_t off = 0; off < job.size(); off += 7) {
    size_t n = std::min<size_t>(7, job.size() - off);
    ASSERT_EQ(printer.WriteData(job.data() + off, n), n);
  }
  std::vector<uint8_t> taken;
  EXPECT_TRUE(printer.ReceivedBytes(taken));
  EXPECT_EQ(taken, job);
  EXPECT_EQ(printer.state().job.copies, 2u);
  JobDecode seen = printer.DecodedJob();
  ASSERT_TRUE(seen.Ok()) << seen.ErrorText();
  ASSERT_EQ(seen.CardCount(), 1u);
  EXPECT_EQ(seen.documents[0].cards[0].copies.size(), 2u);
  EXPECT_EQ(seen.packets, Decode(job).packets);

  Printer keyless;
  ASSERT_EQ(keyless.WriteData(job.data(), job.size()), job.size());
  EXPECT_TRUE(keyless.DecodedJob().Has(DecodeErrorKind::NoKey));
}

TEST(Decoder, PanelsAreWrittenAsPng) {
  JobDecode job = Decode(StandardJob());
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("decoder_png_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  std::string why;
  ASSERT_TRUE(WriteJobPngs(job, dir.string(), files, why)) << why;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), "card1_copy1_front_0_Y.png");
  std::ifstream in(files[0], std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_FALSE(WritePanelPng(job.CopyAt(0)->panels[0], (dir / "missing" / "x.png").string(), why));
  EXPECT_FALSE(why.empty());
  std::filesystem::remove_all(dir);
}

// Every copy of a many-copy card is read and checked in full; a copy that repeats the first
// keeps the first one's panel images rather than its own, and one that differs or is spoiled
// stands apart.
TEST(Decoder, EveryCopyIsReadAndOnlyRepeatedCopiesShareTheirPanels) {
  constexpr int kCopies = 12, kOdd = 7;
  const struct {
    const char *name;
    Spoil spoil;
  } cases[] = {
      {"identical", {}},
      {"one dot differs", {.otherImage = true, .onlyCopy = kOdd}},
      {"coded line overruns", {.overrun = true, .onlyCopy = kOdd}},
  };
  for (const auto &c : cases) {
    const JobDecode job = Decode(StandardJob(c.spoil, kCopies));
    EXPECT_EQ(job.Ok(), !c.spoil.overrun) << c.name << "\n" << job.ErrorText();
    const Card &card = job.documents.at(0).cards.at(0);
    ASSERT_EQ(card.copies.size(), static_cast<size_t>(kCopies)) << c.name;
    const bool identical = c.spoil.onlyCopy < 0;
    EXPECT_EQ(CopiesIdentical(card), identical) << c.name;
    const SharedVector<uint8_t> &first = card.copies[0].panels.at(0).levels;
    for (size_t k = 1; k < card.copies.size(); ++k) {
      const Copy &copy = card.copies[k];
      EXPECT_EQ(copy.sessionKey, KeyOf(static_cast<uint8_t>(k + 1))) << c.name;
      if (!identical && k == kOdd) {
        EXPECT_FALSE(copy.sameAs) << c.name;
        EXPECT_NE(copy.panels.at(0).levels, first) << c.name;
      } else {
        EXPECT_EQ(copy.sameAs, std::optional<size_t>(0)) << c.name << " copy " << k;
        EXPECT_TRUE(copy.panels.at(0).levels.SharedWith(first)) << c.name << " copy " << k;
      }
    }
    // The spoiled copy's errors are its own.
    for (const DecodeError &e : job.errors) {
      EXPECT_GE(e.offset, card.copies[kOdd].offset) << e.message;
      EXPECT_LT(e.offset, card.copies[kOdd + 1].offset) << e.message;
    }
  }
}

// The printer as a process of its own keeps the bytes it took in a file and, of the cards it
// read, only their counts: after many cards its memory holds none of them, and every byte
// comes back over the control channel, in order.
// The printer's process served from a thread of the test, on a socket of its own.
class PrinterLink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir);
    printer->Update([](State &s) { s.firmwareKey = kFirmware; });
    std::string why;
    ASSERT_TRUE(server.Listen(socket, why)) << why;
    serving = std::thread([&] { server.Run(); });
  }
  void TearDown() override {
    server.Stop();
    if (serving.joinable()) serving.join();
    std::filesystem::remove_all(dir);
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("printer_link_" + std::to_string(::getpid()));
  const std::string socket = (dir / "printer.sock").string();
  std::shared_ptr<Printer> printer = std::make_shared<Printer>();
  LinkServer server{printer};
  std::thread serving;
};

TEST_F(PrinterLink, KeepsNoCardInMemoryAndHandsBackEveryByte) {

  constexpr int kCards = 20, kCopies = 3;
  constexpr size_t kPiece = 1000;  // cuts packets
  std::vector<uint8_t> sent, answer;
  LinkClient usb(socket);
  for (int card = 0; card < kCards; ++card) {
    const std::vector<uint8_t> job = StandardJob({}, kCopies, static_cast<uint8_t>(card * (kCopies + 1)));
    for (size_t at = 0; at < job.size(); at += kPiece) {
      const auto from = job.begin() + static_cast<ptrdiff_t>(at);
      ASSERT_TRUE(usb.Call(LinkOp::Write, std::vector<uint8_t>(from, from + std::min(kPiece, job.size() - at)), answer));
    }
    sent.insert(sent.end(), job.begin(), job.end());
    const LinkServer::HELD held = server.Held();
    EXPECT_EQ(held.bytes, 0u);
    EXPECT_EQ(held.cards, 0u);
    EXPECT_EQ(held.copies, 0u);
  }
  EXPECT_TRUE(printer->EventsSnapshot().empty());

  LinkClient control(socket);
  ASSERT_TRUE(control.Call(LinkOp::Summary, {}, answer));
  EXPECT_EQ(std::string(answer.begin(), answer.end()),
            "cards=20 copies=60 errors=0 bytes=" + std::to_string(sent.size()));
  std::vector<uint8_t> received;
  for (uint64_t total = 1; received.size() < total;) {
    std::vector<uint8_t> body;
    for (int i = 0; i < 8; i++) body.push_back(static_cast<uint8_t>(received.size() >> (8 * i)));
    for (uint32_t cap = 4096, i = 0; i < 4; i++) body.push_back(static_cast<uint8_t>(cap >> (8 * i)));
    ASSERT_TRUE(control.Call(LinkOp::Received, body, answer));
    ASSERT_GE(answer.size(), 8u);
    total = 0;
    for (int i = 0; i < 8; i++) total |= static_cast<uint64_t>(answer[static_cast<size_t>(i)]) << (8 * i);
    ASSERT_EQ(total, sent.size());
    ASSERT_GT(answer.size(), 8u);
    received.insert(received.end(), answer.begin() + 8, answer.end());
  }
  EXPECT_TRUE(received == sent);
  // The file has no name: only the socket is to be seen.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  usb.Close();
  control.Close();
}

// A host that leaves while another already writes (a spooler killed mid-card and its
// successor printing) cuts off only its own card: the new host's card is read from its own
// first byte, and the old host's late leaving ends nothing of it. The old host's first copy
// came whole, so the printer printed it.
TEST_F(PrinterLink, AHostThatLeavesLateCutsOffOnlyItsOwnCard) {
  const std::vector<uint8_t> job = StandardJob({}, 2);
  std::vector<uint8_t> answer;
  LinkClient old(socket), successor(socket), control(socket);
  ASSERT_TRUE(old.Call(LinkOp::Write, std::vector<uint8_t>(job.begin(), job.begin() + job.size() / 2), answer));
  ASSERT_TRUE(successor.Call(LinkOp::Write, job, answer));
  old.Close();
  ASSERT_TRUE(control.Call(LinkOp::Summary, {}, answer));
  const std::string summary(answer.begin(), answer.end());
  EXPECT_EQ(summary.substr(0, summary.find(" bytes")), "cards=1 copies=3 errors=0");

  successor.Close();
  control.Close();
}

// Each document the port opens the printer for is a job stream of its own, named by its job:
// the control channel says where each one's bytes lie among all the printer took and whether
// it was read whole or broken off (its first copy, which came whole, printed); a document
// that ended before any byte came is none.
TEST_F(PrinterLink, KeepsEachJobsStreamApartAndSaysWhatBecameOfIt) {
  const std::vector<uint8_t> job = StandardJob({}, 2);
  const auto document = [](uint32_t id) {
    std::vector<uint8_t> greeting{static_cast<uint8_t>(LinkOp::Document)};
    for (int i = 0; i < 4; i++) greeting.push_back(static_cast<uint8_t>(id >> (8 * i)));
    for (char c : std::string("Card Printer")) greeting.insert(greeting.end(), {static_cast<uint8_t>(c), 0});
    return greeting;
  };
  const std::vector<uint8_t> end{static_cast<uint8_t>(LinkOp::EndDocument)};
  std::vector<uint8_t> answer;
  LinkClient usb(socket), control(socket);
  ASSERT_TRUE(usb.Greet(document(7)));
  ASSERT_TRUE(usb.Call(LinkOp::Write, job, answer));
  usb.Leave(end);
  ASSERT_TRUE(usb.Greet(document(8)));
  ASSERT_TRUE(usb.Call(LinkOp::Write, std::vector<uint8_t>(job.begin(), job.begin() + job.size() / 2), answer));
  usb.Leave(end);
  // Deleted before its card went out.
  ASSERT_TRUE(usb.Greet(document(9)));
  usb.Leave(end);
  ASSERT_TRUE(control.Call(LinkOp::Streams, {}, answer));
  const std::string n = std::to_string(job.size()), half = std::to_string(job.size() / 2);
  const std::string name = " printer=Card Printer\n";
  EXPECT_EQ(std::string(answer.begin(), answer.end()),
            "stream=1 from=0 bytes=" + n + " cards=1 copies=2 errors=0 dropped=0 cut=0 refused=0 waiting=0 state=whole job=7" + name +
                "stream=2 from=" + n + " bytes=" + half +
                " cards=0 copies=1 errors=0 dropped=1 cut=0 refused=0 waiting=0 state=broken job=8" + name);
  std::vector<uint8_t> named = document(8);
  named.erase(named.begin());
  ASSERT_TRUE(control.Call(LinkOp::Streams, named, answer));
  const std::string eight(answer.begin(), answer.end());
  EXPECT_EQ(eight.substr(0, eight.find(" job=")), "stream=2 from=" + n + " bytes=" + half +
                                                      " cards=0 copies=1 errors=0 dropped=1 cut=0 refused=0 waiting=0 state=broken");
  control.Close();
}

// The printer prints a card only on the ribbon it was made for: one made for another ribbon
// is dropped, not counted, and the printer reports a wrong ribbon (a severe error of type
// 93) until a ribbon is loaded. A card with printing disabled fits any ribbon.
TEST(PrinterRibbon, ACardForAnotherRibbonIsRefusedUntilTheRightOneIsLoaded) {
  const struct {
    const char *what;
    int loaded;
    uint16_t card;
    bool refused;
  } cases[] = {
      {"the ribbon it holds", 15, 15, false},
      {"another colour ribbon", 18, 15, true},
      {"a resin ribbon", 2, 15, true},
      {"printing disabled", 18, 0, false},
  };
  const ErrorEntry wrong = ConditionEntry(Condition::WrongRibbon);
  EXPECT_EQ(wrong, (ErrorEntry{0, 93, 5, 39}));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Printer p;
    p.KeepEvents(false);
    p.Update([&](State &s) {
      s.firmwareKey = kFirmware;
      s.ribbon.type = c.loaded;
    });
    Spoil spoil;
    spoil.ribbon = c.card;
    const std::vector<uint8_t> job = StandardJob(spoil);
    ASSERT_EQ(p.WriteData(job.data(), job.size()), job.size());
    const JobDecode decoded = p.DecodedJob();
    ASSERT_TRUE(decoded.Ok()) << decoded.ErrorText();
    ASSERT_NE(decoded.CopyAt(0), nullptr);
    EXPECT_EQ(decoded.CopyAt(0)->refused, c.refused);
    const StreamTotals t = CountStream(decoded);
    EXPECT_EQ(t.cards, c.refused ? 0u : 1u);
    EXPECT_EQ(t.dropped, c.refused ? 1u : 0u);
    EXPECT_EQ(t.cut, 0u);
    EXPECT_EQ(p.state().cardCount, c.refused ? 0u : 1u);
    EXPECT_EQ(std::count(p.state().errors.begin(), p.state().errors.end(), wrong), c.refused ? 1 : 0);
    const Reply status = p.Transact(50, 4, 1, 1);
    const std::string text(status.data.begin(), status.data.end());
    EXPECT_EQ(text.find("ERR:0,93,5,39;") != std::string::npos, c.refused) << text;
    if (!c.refused) continue;
    // The right ribbon ends the error, and the next card prints.
    p.Update([](State &s) { s.LoadRibbon(15, "VR-YMCKI-500"); });
    EXPECT_TRUE(p.state().errors.empty());
    const std::vector<uint8_t> next = StandardJob({}, 1, 40);
    ASSERT_EQ(p.WriteData(next.data(), next.size()), next.size());
    EXPECT_EQ(CountStream(p.DecodedJob()).cards, 1u);
    EXPECT_EQ(p.state().cardCount, 1u);
  }
}

}  // namespace
