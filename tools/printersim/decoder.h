// The firmware's reader of the card job stream: key packets, encrypted record packets, the
// job records of every copy, the run-length panel lines and the magnetic tracks. It is the
// oracle of the end-to-end tests, so it never repairs anything: every deviation from the
// format becomes an error in the result, and decoding goes on wherever a boundary is known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace printersim {

inline constexpr size_t kDotsPerLine = 768;
inline constexpr size_t kMaxDataPayload = 512;
inline constexpr uint16_t kSessionKeyStart = 0x4D4F;  // "OM"
inline constexpr uint16_t kSessionKeyEnd = 0x534F;    // "OS"

using AesKey = std::array<uint8_t, 32>;

// A vector that the copies of a decode share until one of them is changed: the identical
// copies of a card hold one panel image between them, and copying a decode is cheap.
template <typename T>
class SharedVector {
 public:
  using value_type = T;
  using size_type = size_t;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  SharedVector() = default;
  SharedVector(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}

  const std::vector<T> &View() const { return items_ ? *items_ : Empty(); }
  operator const std::vector<T> &() const { return View(); }
  size_t size() const { return View().size(); }
  bool empty() const { return View().empty(); }
  const_iterator begin() const { return View().begin(); }
  const_iterator end() const { return View().end(); }
  const T *data() const { return View().data(); }
  const T &operator[](size_t i) const { return View()[i]; }
  // This vector's own items, to change: shared ones are copied first.
  std::vector<T> &Edit() {
    if (!items_) items_ = std::make_shared<std::vector<T>>();
    else if (items_.use_count() > 1) items_ = std::make_shared<std::vector<T>>(*items_);
    return *items_;
  }
  bool SharedWith(const SharedVector &other) const { return items_ && items_ == other.items_; }

  friend bool operator==(const SharedVector &a, const SharedVector &b) {
    return a.items_ == b.items_ || a.View() == b.View();
  }
  friend bool operator==(const SharedVector &a, const std::vector<T> &b) { return a.View() == b; }

 private:
  static const std::vector<T> &Empty() {
    static const std::vector<T> none;
    return none;
  }
  std::shared_ptr<std::vector<T>> items_;
};

enum RecordType : uint32_t {
  kRecCopyStart = 0,
  kRecCardSetup = 1,
  kRecTransferTemp = 3,
  kRecLamination = 4,
  kRecMagHeader = 9,
  kRecMagTrack = 10,
  kRecPanelHeader = 15,
  kRecPanelLines = 16,
  kRecTransferReserved = 17,
  kRecTransferSpeed = 18,
  kRecLaminationFinal = 21,
  kRecDataText = 34,
  kRecEndOfCard = 99,
};

enum class DecodeErrorKind {
  NoKey,           // no firmware key configured: nothing can be decrypted
  BadMagic,        // not a packet: the rest of the stream has no boundary
  Truncated,       // stream, packet or record ends early
  BadTrailer,
  BadChannel,
  BadLength,       // Length word impossible for the packet kind
  KeyPacket,       // key packet does not decrypt to a marker and a 32-byte key
  KeyReused,       // a session key seen before
  CopyStart,       // copy-start packet missing, misplaced or not an empty record
  Sequence,        // packet where the stream's order does not allow it
  AfterEndKey,     // anything but a new card or document after the closing key packet
  NotClosed,       // card without its closing key packet
  UnknownRecord,
  RecordLength,    // cbLength wrong for the record type
  RecordField,     // a field outside what the format allows
  RecordOrder,     // record missing, repeated or out of place in the copy
  PacketLayout,    // record that must begin (or end) a packet does not
  RleOverrun,      // coded line goes past 768 dots or its data is cut
  LineCount,       // panel header line count against the repeats of its records
  ByteCount,       // panel header byte count against S + 8 * P
  MagTrack,        // a magnetic track record that cannot be a track (now only its shape)
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Sequence;
  size_t offset = 0;  // byte offset in the job stream of the packet concerned
  std::string message;
};

// One job record as it stood in the copy's record stream.
struct JobRecord {
  uint32_t type = 0;
  uint32_t length = 0;           // cbLength as written
  size_t streamOffset = 0;       // offset in the copy's joined payloads
  std::vector<uint8_t> payload;  // bytes after the 8-byte head (panel lines: up to 768 dots)

  bool operator==(const JobRecord &) const = default;
};

struct Panel {
  // Header fields as announced.
  uint16_t index = 0;
  uint16_t sideCode = 0;  // 1 or 2
  uint16_t code = 0;      // 1 Y, 2 M, 3 C, 4 K, 6 H, 10 I, ...
  int16_t heat = 0;
  int16_t position = 0;
  uint16_t lines = 0;
  uint32_t byteCount = 0;
  // What the records hold.
  uint32_t lineCount = 0;        // sum of the repeats
  uint32_t recordBytes = 0;      // S: bytes of the panel's line records
  uint32_t extraPackets = 0;     // P: packets after the header's that the records reach into
  SharedVector<uint16_t> repeats;  // per line record
  SharedVector<uint8_t> levels;    // kDotsPerLine * lineCount dot levels, line by line

  uint8_t Level(size_t line, size_t dot) const { return levels[line * kDotsPerLine + dot]; }
  const char *CodeName() const;
  bool operator==(const Panel &) const = default;
};

struct MagTrack {
  uint16_t track = 0;
  uint16_t density = 0;
  std::vector<uint8_t> bytes;  // filler and bit bytes after the command head
  bool decoded = false;
  std::string text;            // read back with the configured format
  // Why the bits do not read with the configured format. The printer writes bits and is
  // not told the format, so this is a note for the reader, not a fault of the job.
  std::string note;
};

// One side of a copy: its panels in the order they came, and its transfer records.
struct SideGroup {
  uint16_t sideCode = 0;
  std::vector<size_t> panels;  // indexes into Copy::panels
  bool transfer = false;       // JR_TRANSFER_RESERVED and JR_TRANSFER_SPEED followed
  uint16_t transferSpeed = 0;
};

struct Copy {
  size_t offset = 0;       // stream offset of the copy's key packet
  AesKey sessionKey{};
  bool started = false;    // its copy-start packet came
  size_t packets = 0;      // record packets
  SharedVector<JobRecord> records;
  std::optional<std::u16string> dataText;  // without its closing 0 unit; begins with u'~d' unit
  std::optional<std::array<uint16_t, 20>> setup;
  std::optional<std::array<uint16_t, 5>> transferTemp;
  std::optional<std::array<uint16_t, 20>> lamination;
  std::optional<std::array<uint16_t, 20>> laminationFinal;
  std::optional<std::array<uint16_t, 12>> magHeader;
  std::vector<MagTrack> tracks;
  std::vector<Panel> panels;
  std::vector<SideGroup> sides;
  bool endOfCard = false;
  // Set when this copy's records repeat those of an earlier copy of its card byte for byte
  // (and so its panels do): that copy's index in Card::copies. The copy was read and checked
  // in full; it keeps that copy's records and panel images rather than its own.
  std::optional<size_t> sameAs;
  // The printer held another ribbon than the one the card setup names (a card with printing
  // disabled, code 0, fits any): the printer did not print the copy.
  bool refused = false;

  uint16_t RibbonCode() const { return setup ? (*setup)[3] : 0; }
  int16_t ImagePosition() const { return setup ? static_cast<int16_t>((*setup)[5]) : 0; }
  const Panel *FindPanel(uint16_t sideCode, uint16_t code) const;
};

struct Card {
  std::vector<Copy> copies;
  bool closed = false;  // its closing key packet came
  bool waiting = false;  // whole, and held by the printer while it reports an error that stops printing
  AesKey endKey{};
};

struct Document {
  size_t offset = 0;  // stream offset of the start packet; SIZE_MAX when none came
  std::vector<Card> cards;
};

struct JobDecode {
  std::vector<Document> documents;
  std::vector<DecodeError> errors;
  size_t packets = 0;
  size_t bytes = 0;

  bool Ok() const { return errors.empty(); }
  bool Has(DecodeErrorKind kind) const;
  std::string ErrorText() const;  // one line per error, for test messages
  size_t CardCount() const;
  // The n-th copy of the whole stream, counted over documents and cards; null past the end.
  const Copy *CopyAt(size_t n) const;
};

// How a track's characters are laid on the stripe; the printer is not told, so the
// reader is configured with it. The defaults read the ISO-style default words.
enum class MagParity { None, Even, Odd };
enum class MagLrc { None, XorFrom00, XorFromFF };

struct MagFormat {
  int bitsPerChar = 7;
  MagParity parity = MagParity::Odd;
  MagLrc lrc = MagLrc::XorFrom00;
  uint8_t offset = 0x20;
  bool lsbFirst = true;
  bool hexInput = false;     // two hex digits per character
  bool sentinels = false;    // 0x7F around the text, reversed, padded to capacity
  int leadingZeros = -1;     // -1: 22 at 75 bpi, 40 at 128 bpi, 62 otherwise
  bool fillerAllowed = true; // whole zero bytes may precede the bits

  static MagFormat Track1();       // 7-bit, offset 0x20, odd parity, LRC from 0
  static MagFormat Track23();      // 5-bit, offset 0x30, odd parity, LRC from 0
  static MagFormat Format3();      // 8-bit, even parity, sentinels, reversed, 64 zero bits first
};

// Reads one track's bytes back to its text; false with a reason when they do not read.
bool MagDecodeTrack(const std::vector<uint8_t> &bytes, uint16_t density, const MagFormat &format,
                    std::string &text, std::string &why);

enum class CopiedLineBytes {
  CodedData,   // bytes 10-11 copy the second and third byte of the coded data
  RecordHead,  // bytes 10-11 copy the stored record's repeat byte and first control byte
};

struct DecoderConfig {
  std::optional<AesKey> firmwareKey;
  std::array<MagFormat, 3> magFormats{MagFormat::Track1(), MagFormat::Track23(), MagFormat::Track23()};
  CopiedLineBytes copiedBytes = CopiedLineBytes::CodedData;
  bool keepLevels = true;  // rebuild each panel's dot levels (768 bytes a line, every copy)
  // The printer's ribbon code when the reader is a printer that refuses a copy made for
  // another ribbon; none: every copy is read as it came.
  std::optional<uint16_t> loadedRibbon;
};

// Decodes the stream packet by packet as the printer takes it. Copyable.
class JobDecoder {
 public:
  JobDecoder() = default;
  explicit JobDecoder(DecoderConfig config) : config_(std::move(config)) {}

  DecoderConfig &config() { return config_; }
  // One whole packet (head, body, trailer) of `size` bytes; size is at least 8.
  void TakePacket(const uint8_t *packet, size_t size);
  // The stream broke here (a head that is no packet); nothing after it is read.
  void StreamBroken();
  // What has been decoded so far; copies still open are not in it yet.
  const JobDecode &result() const { return result_; }
  // The result as if the stream ended now: open copies decoded, open cards reported.
  JobDecode Finish() const;
  // For a reader that only counts what it read (the printer process), so that it keeps no
  // job: between cards, moves what was decoded so far into `settled` and goes on with the
  // stream from there; false (nothing moved) inside a card. Session keys are checked for
  // reuse within what the decoder still holds.
  bool TakeSettled(JobDecode &settled);
  // The copies refused for their ribbon since the decoder began (Copy::refused).
  size_t RefusedCopies() const { return refused_; }
  // The cards closed since the decoder began, and the last card decoded (null: none).
  size_t ClosedCards() const { return closed_; }
  Card *LastCard() {
    return result_.documents.empty() || result_.documents.back().cards.empty() ? nullptr
                                                                               : &result_.documents.back().cards.back();
  }
  // The cards it still holds that waited are printed now (Card::waiting cleared).
  void ReleaseWaiting();

 private:
  enum class Phase { Outside, KeyOnly, InCopy, AfterEnd, Lost };

  void Error(DecodeErrorKind kind, size_t offset, std::string message);
  void TakeKey(const uint8_t *body, uint16_t length, size_t offset);
  void TakeStart(const uint8_t *body, uint16_t length, size_t offset);
  void TakeData(const uint8_t *body, uint16_t length, size_t offset);
  bool Decrypt(const AesKey &key, const uint8_t *in, size_t size, uint8_t *out, size_t offset);
  void CloseCopy();
  void ShareWithEarlierCopies(Card &card, Copy &copy);
  Document &CurrentDocument(size_t offset);

  DecoderConfig config_;
  JobDecode result_;
  Phase phase_ = Phase::Outside;
  bool cardOpen_ = false;
  bool broken_ = false;
  bool noKeyReported_ = false;
  size_t offset_ = 0;
  size_t refused_ = 0;
  size_t closed_ = 0;
  std::set<AesKey> keysSeen_;
  // Digests of the records of the current card's copies that keep records of their own.
  std::vector<std::pair<std::array<uint8_t, 32>, size_t>> cardCopies_;
  // The copy being received: its joined payloads and where each packet's payload begins.
  std::optional<Copy> copy_;
  std::vector<uint8_t> stream_;
  std::vector<size_t> packetStarts_;
  std::vector<size_t> packetOffsets_;
};

// Walks a whole captured stream (command packets on channel 0 are skipped).
JobDecode DecodeJobStream(const uint8_t *data, size_t size, const DecoderConfig &config);

// Decodes the records of one copy from its joined payloads; used by JobDecoder.
void DecodeCopyRecords(Copy &copy, const std::vector<uint8_t> &stream, const std::vector<size_t> &packetStarts,
                       const std::vector<size_t> &packetOffsets, const DecoderConfig &config,
                       std::vector<DecodeError> &errors);

// The panel as a grey PNG of 768 x lines, ink dark (level 255 black); false with a reason.
bool WritePanelPng(const Panel &panel, const std::string &path, std::string &why);
// True when every copy of the card has the first copy's panels, dot for dot.
bool CopiesIdentical(const Card &card);
// Every panel of the result into `directory`, named by card, copy, side, index and code;
// returns the files written, or false with a reason. With `firstOfIdentical`, a card whose
// copies are identical has only its first copy's panels written.
bool WriteJobPngs(const JobDecode &job, const std::string &directory, std::vector<std::string> &files,
                  std::string &why, bool firstOfIdentical = false);

}  // namespace printersim
