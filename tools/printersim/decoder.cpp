// The packet side of the job-stream reader: framing, key packets, session keys, copies.
#include "decoder.h"

#include "printersim.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace printersim {

namespace {

// Reads a little-endian 16-bit word: bytes 0x65 0x50 give 0x5065, the trailer value.
uint16_t Rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Gives the short label that ErrorText puts at the start of each error line; "?" is returned only
// for a value outside the enumeration.
const char *KindName(DecodeErrorKind kind) {
  switch (kind) {
    case DecodeErrorKind::NoKey: return "no key";
    case DecodeErrorKind::BadMagic: return "bad magic";
    case DecodeErrorKind::Truncated: return "truncated";
    case DecodeErrorKind::BadTrailer: return "bad trailer";
    case DecodeErrorKind::BadChannel: return "bad channel";
    case DecodeErrorKind::BadLength: return "bad length";
    case DecodeErrorKind::KeyPacket: return "key packet";
    case DecodeErrorKind::KeyReused: return "key reused";
    case DecodeErrorKind::CopyStart: return "copy start";
    case DecodeErrorKind::Sequence: return "sequence";
    case DecodeErrorKind::AfterEndKey: return "after end key";
    case DecodeErrorKind::NotClosed: return "not closed";
    case DecodeErrorKind::UnknownRecord: return "unknown record";
    case DecodeErrorKind::RecordLength: return "record length";
    case DecodeErrorKind::RecordField: return "record field";
    case DecodeErrorKind::RecordOrder: return "record order";
    case DecodeErrorKind::PacketLayout: return "packet layout";
    case DecodeErrorKind::RleOverrun: return "rle overrun";
    case DecodeErrorKind::LineCount: return "line count";
    case DecodeErrorKind::ByteCount: return "byte count";
    case DecodeErrorKind::MagTrack: return "magnetic track";
  }
  return "?";
}

// Deleter for the unique_ptr in Decrypt, so the cipher context is freed on every return path.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

// Gives a one-letter name for the panel code; any code not listed, including 0, comes back as "P".
const char *Panel::CodeName() const {
  switch (code) {
    case 1: return "Y";
    case 2: return "M";
    case 3: return "C";
    case 4: return "K";
    case 5: return "O";
    case 6: return "H";
    case 10: return "I";
    default: return "P";
  }
}

// Linear search that returns the first panel matching both side and code, or null.
const Panel *Copy::FindPanel(uint16_t sideCode, uint16_t code) const {
  for (const Panel &p : panels)
    if (p.sideCode == sideCode && p.code == code) return &p;
  return nullptr;
}

bool JobDecode::Has(DecodeErrorKind kind) const {
  return std::any_of(errors.begin(), errors.end(), [kind](const DecodeError &e) { return e.kind == kind; });
}

std::string JobDecode::ErrorText() const {
  std::string text;
  for (const DecodeError &e : errors)
    text += std::string(KindName(e.kind)) + " @" + std::to_string(e.offset) + ": " + e.message + "\n";
  return text;
}

size_t JobDecode::CardCount() const {
  size_t n = 0;
  for (const Document &d : documents) n += d.cards.size();
  return n;
}

// Counts copies across every card of every document in order. With cards of 2 and 3 copies, n = 3
// skips the first card (n becomes 1) and returns the second card's copy at index 1.
const Copy *JobDecode::CopyAt(size_t n) const {
  for (const Document &d : documents)
    for (const Card &c : d.cards) {
      if (n < c.copies.size()) return &c.copies[n];
      n -= c.copies.size();
    }
  return nullptr;
}

void JobDecoder::Error(DecodeErrorKind kind, size_t offset, std::string message) {
  result_.errors.push_back({kind, offset, std::move(message)});
}

// Decrypts in ECB mode with padding off, so size must be a whole number of 16-byte blocks; the
// callers pass 48, 16 or a length already checked to be a multiple of 16. Any OpenSSL failure, or
// an output length other than size, is recorded as a KeyPacket error at the packet's offset.
bool JobDecoder::Decrypt(const AesKey &key, const uint8_t *in, size_t size, uint8_t *out, size_t offset) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0, tail = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out, &n, in, static_cast<int>(size)) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) == 1 && static_cast<size_t>(n + tail) == size;
  if (!ok) Error(DecodeErrorKind::KeyPacket, offset, "the cipher refused the packet body");
  return ok;
}

// Gives a card somewhere to go when no document-start packet came: a placeholder document with
// offset SIZE_MAX is created once, and later cards join it.
Document &JobDecoder::CurrentDocument(size_t offset) {
  if (result_.documents.empty()) {
    Error(DecodeErrorKind::Sequence, offset, "card before any document start packet");
    result_.documents.push_back({SIZE_MAX, {}});
  }
  return result_.documents.back();
}

// Every copy has been read and checked in full before it comes here; only what it repeats is
// not kept twice.
void JobDecoder::ShareWithEarlierCopies(Card &card, Copy &copy) {
  // The digest is taken over stream_, the copy's joined decrypted payloads, so CloseCopy must call
  // this before it clears that buffer.
  std::array<uint8_t, 32> digest{};
  unsigned size = 0;
  if (EVP_Digest(stream_.data(), stream_.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size())
    return;  // kept whole: only memory is at stake
  for (const auto &[seen, index] : cardCopies_) {
    const Copy &earlier = card.copies[index];
    // A matching digest is confirmed by comparing the records and panels themselves; only then
    // does the copy take the earlier copy's shared vectors and record its index in sameAs.
    if (seen == digest && earlier.records == copy.records && earlier.panels == copy.panels) {
      copy.records = earlier.records;
      copy.panels = earlier.panels;
      copy.sameAs = index;
      return;
    }
  }
  // card.copies.size() is this copy's index, because CloseCopy pushes the copy only after this
  // call returns.
  cardCopies_.emplace_back(digest, card.copies.size());
  if (card.copies.empty()) return;
  // A copy that differs may still print some panels of the first one.
  const std::vector<Panel> &first = card.copies.front().panels;
  for (size_t i = 0; i < copy.panels.size() && i < first.size(); ++i) {
    Panel &panel = copy.panels[i];
    // The assignments run only when the contents are already equal, so they change no values; they
    // make the two SharedVectors point at one buffer.
    if (panel.levels == first[i].levels) panel.levels = first[i].levels;
    if (panel.repeats == first[i].repeats) panel.repeats = first[i].repeats;
  }
}

// Finishes the copy being received: its records are decoded from the joined payloads, the ribbon
// check runs, and it is moved into the current card. All per-copy buffers are then cleared for the
// next copy.
void JobDecoder::CloseCopy() {
  if (!copy_) return;
  Copy &copy = *copy_;
  if (!copy.started) Error(DecodeErrorKind::CopyStart, copy.offset, "copy without its copy-start packet");
  DecodeCopyRecords(copy, stream_, packetStarts_, packetOffsets_, config_, result_.errors);
  // The copy is refused only when a loaded ribbon is configured, the copy has a card setup, and
  // that setup names a nonzero ribbon that differs from the loaded one.
  if (config_.loadedRibbon && copy.setup && copy.RibbonCode() != 0 && copy.RibbonCode() != *config_.loadedRibbon) {
    copy.refused = true;
    ++refused_;
  }
  Document &doc = result_.documents.back();  // a copy always has a document and a card
  ShareWithEarlierCopies(doc.cards.back(), copy);
  doc.cards.back().copies.push_back(std::move(copy));
  copy_.reset();
  stream_.clear();
  packetStarts_.clear();
  packetOffsets_.clear();
}

// The error is reported once. After this, TakePacket ignores every packet because broken_ stays
// set.
void JobDecoder::StreamBroken() {
  if (broken_) return;
  broken_ = true;
  Error(DecodeErrorKind::BadMagic, offset_, "bytes that are no packet head; the rest of the stream is not read");
}

void JobDecoder::TakePacket(const uint8_t *packet, size_t size) {
  // offset_ moves past the packet before any check, so the next packet's offset is right even when
  // this one is dropped.
  size_t offset = offset_;
  offset_ += size;
  if (broken_ || !packet || size < 8) return;
  uint16_t magic = Rd16(packet), channel = Rd16(packet + 2), length = Rd16(packet + 4);
  size_t body = length & 0xFFFu;
  // Command packets are not counted in packets or bytes. They are flagged only while a copy is
  // being received.
  if (magic == kMagicQg && channel == 0) {
    // A command packet is the command side's business, but never part of a copy.
    if (phase_ == Phase::KeyOnly || phase_ == Phase::InCopy)
      Error(DecodeErrorKind::Sequence, offset, "command packet inside a copy");
    return;
  }
  ++result_.packets;
  result_.bytes += size;
  if (magic != kMagicQg && magic != kMagicQs && magic != kMagicQa) {
    // Rewinds offset_ so StreamBroken reports the start of this packet rather than the byte after
    // it.
    offset_ = offset;
    StreamBroken();
    return;
  }
  // The low 12 bits of Length give the body size, and a packet is a 6-byte head, the body and a
  // 2-byte trailer. For example, Length 0x8010 means a 16-byte body in a 24-byte packet.
  if (body + 8 != size) {
    Error(DecodeErrorKind::Truncated, offset, "packet of " + std::to_string(size) + " bytes announces a body of " +
                                                  std::to_string(body));
    return;
  }
  // A bad trailer or channel is recorded but does not stop the packet from being handled.
  if (Rd16(packet + 6 + body) != kTrailer)
    Error(DecodeErrorKind::BadTrailer, offset, "trailer is not 0x5065");
  if (channel != 1) Error(DecodeErrorKind::BadChannel, offset, "job packet on channel " + std::to_string(channel));
  const uint8_t *bodyBytes = packet + 6;
  // Each handler gets the full Length word, because its high bits carry meaning: a fixed value for
  // key and start packets, and the pad count for data packets.
  if (magic == kMagicQa)
    TakeKey(bodyBytes, length, offset);
  else if (magic == kMagicQs)
    TakeStart(bodyBytes, length, offset);
  else
    TakeData(bodyBytes, length, offset);
}

void JobDecoder::TakeKey(const uint8_t *body, uint16_t length, size_t offset) {
  // Without a readable key nothing up to the next good key packet can be read.
  auto lose = [&] {
    CloseCopy();
    phase_ = Phase::Lost;
  };
  // 0xC030 gives a 48-byte body, three cipher blocks: a 2-byte marker, a 2-byte key length and the
  // 32-byte key.
  if (length != 0xC030) {
    Error(DecodeErrorKind::BadLength, offset, "key packet Length is not 0xC030");
    lose();
    return;
  }
  if (!config_.firmwareKey) {
    // A missing firmware key is reported only for the first key packet, but every key packet still
    // moves the decoder to Lost.
    if (!noKeyReported_) Error(DecodeErrorKind::NoKey, offset, "no firmware key configured; the job cannot be read");
    noKeyReported_ = true;
    lose();
    return;
  }
  uint8_t clear[48];
  if (!Decrypt(*config_.firmwareKey, body, sizeof clear, clear, offset)) {
    lose();
    return;
  }
  uint16_t marker = Rd16(clear), keyLength = Rd16(clear + 2);
  if ((marker != kSessionKeyStart && marker != kSessionKeyEnd) || keyLength != 32) {
    Error(DecodeErrorKind::KeyPacket, offset,
          "key packet does not decrypt to a marker and a 32-byte key (wrong firmware key?)");
    lose();
    return;
  }
  AesKey key;
  std::memcpy(key.data(), clear + 4, key.size());
  OPENSSL_cleanse(clear, sizeof clear);
  // Reuse is recorded but the key is still used. The set is cleared by TakeSettled.
  if (!keysSeen_.insert(key).second)
    Error(DecodeErrorKind::KeyReused, offset, "session key used before in this stream");

  // Each start key closes the previous copy and opens a new one. A new card opens only if none is
  // open, so several start keys before a closing key become several copies of one card.
  if (marker == kSessionKeyStart) {
    CloseCopy();
    Document &doc = CurrentDocument(offset);
    if (!cardOpen_) {
      doc.cards.emplace_back();
      // The digests in cardCopies_ index into the current card's copies, so they must start empty
      // with each new card.
      cardCopies_.clear();
      cardOpen_ = true;
    }
    copy_.emplace();
    copy_->offset = offset;
    copy_->sessionKey = key;
    phase_ = Phase::KeyOnly;
    return;
  }
  if (phase_ == Phase::AfterEnd) {
    Error(DecodeErrorKind::AfterEndKey, offset, "second closing key packet");
    return;
  }
  // Lost with no card open means the start key of this card was unreadable. The closing key is
  // accepted quietly so that the next card starts cleanly.
  if (phase_ == Phase::Lost && !cardOpen_) {
    phase_ = Phase::AfterEnd;  // closes a card whose start key could not be read
    return;
  }
  if (!cardOpen_) {
    Error(DecodeErrorKind::Sequence, offset, "closing key packet without a card");
    phase_ = Phase::Outside;
    return;
  }
  CloseCopy();
  Card &card = result_.documents.back().cards.back();
  card.closed = true;
  ++closed_;
  card.endKey = key;
  cardOpen_ = false;
  phase_ = Phase::AfterEnd;
}

void JobDecoder::TakeStart(const uint8_t *body, uint16_t length, size_t offset) {
  // A zero Length marks a document start. It closes any card left open with a NotClosed error and
  // begins a new document.
  if (length == 0) {
    if (cardOpen_) {
      Error(DecodeErrorKind::NotClosed, offset, "document start inside a card that has no closing key packet");
      CloseCopy();
      cardOpen_ = false;
    }
    result_.documents.push_back({offset, {}});
    phase_ = Phase::Outside;
    return;
  }
  switch (phase_) {
    case Phase::Lost: return;
    case Phase::AfterEnd:
      Error(DecodeErrorKind::AfterEndKey, offset, "start packet after the closing key packet");
      return;
    case Phase::Outside:
      Error(DecodeErrorKind::Sequence, offset, "copy-start packet without a key packet");
      return;
    case Phase::InCopy:
      Error(DecodeErrorKind::CopyStart, offset, "second start packet inside a copy");
      return;
    case Phase::KeyOnly: break;
  }
  phase_ = Phase::InCopy;
  // started is set even when the checks below fail, so CloseCopy does not report a missing
  // copy-start packet on top of the error given here.
  copy_->started = true;
  if (length != 0x8010) {
    Error(DecodeErrorKind::CopyStart, offset, "copy-start packet Length is not 0x8010");
    return;
  }
  uint8_t clear[16];
  if (!Decrypt(copy_->sessionKey, body, sizeof clear, clear, offset)) return;
  // The copy-start body must decrypt to eight zero bytes at the front. The other eight bytes of
  // the block are not checked.
  if (std::any_of(clear, clear + 8, [](uint8_t b) { return b != 0; }))
    Error(DecodeErrorKind::CopyStart, offset, "copy-start packet does not hold an empty copy-start record");
}

void JobDecoder::TakeData(const uint8_t *body, uint16_t length, size_t offset) {
  // The high 4 bits of Length count padding bytes at the end of the body. For example, 0x3020
  // means a 32-byte body whose last 3 bytes are padding, so 29 payload bytes are kept.
  size_t bodySize = length & 0xFFFu, pad = length >> 12;
  switch (phase_) {
    case Phase::Lost: return;
    case Phase::AfterEnd:
      Error(DecodeErrorKind::AfterEndKey, offset, "data packet after the closing key packet");
      return;
    case Phase::Outside:
      Error(DecodeErrorKind::Sequence, offset, "data packet outside a copy");
      return;
    case Phase::KeyOnly:
      Error(DecodeErrorKind::CopyStart, offset, "data packet before the copy-start packet");
      // The copy is still read after the missing start packet is reported; later data packets are
      // not reported again.
      phase_ = Phase::InCopy;
      break;
    case Phase::InCopy: break;
  }
  // Because bodySize is a nonzero multiple of 16 and pad is at most 15, payload below is at least
  // 1 and cannot wrap around.
  if (bodySize == 0 || bodySize % 16 != 0) {
    Error(DecodeErrorKind::BadLength, offset,
          "data packet body of " + std::to_string(bodySize) + " bytes is not whole cipher blocks");
    return;
  }
  size_t payload = bodySize - pad;
  if (payload > kMaxDataPayload) {
    Error(DecodeErrorKind::BadLength, offset, "data packet carries " + std::to_string(payload) + " payload bytes");
    return;
  }
  std::vector<uint8_t> clear(bodySize);
  if (!Decrypt(copy_->sessionKey, body, bodySize, clear.data(), offset)) return;
  // Records where each packet's payload begins in stream_ and where it came from in the job
  // stream, so DecodeCopyRecords can relate records to packets.
  packetStarts_.push_back(stream_.size());
  packetOffsets_.push_back(offset);
  stream_.insert(stream_.end(), clear.begin(), clear.begin() + static_cast<ptrdiff_t>(payload));
  ++copy_->packets;
}

JobDecode JobDecoder::Finish() const {
  // Works on a copy of the decoder, so the live decoder keeps its open copy and can go on taking
  // packets.
  JobDecoder end(*this);
  if (end.copy_) end.CloseCopy();
  if (end.cardOpen_)
    end.Error(DecodeErrorKind::NotClosed, end.offset_, "stream ends inside a card (no closing key packet)");
  return std::move(end.result_);
}

void JobDecoder::ReleaseWaiting() {
  for (Document &d : result_.documents)
    for (Card &c : d.cards) c.waiting = false;
}

bool JobDecoder::TakeSettled(JobDecode &settled) {
  // Refuses while a copy or card is open, because their state lives in this decoder and cannot yet
  // be handed over.
  if (copy_ || cardOpen_) return false;
  settled = std::move(result_);
  result_ = JobDecode{};
  // A card that follows belongs to the document that was open.
  if (!settled.documents.empty()) result_.documents.push_back({settled.documents.back().offset, {}});
  // Clearing the keys limits the reuse check to what the decoder still holds.
  keysSeen_.clear();
  cardCopies_.clear();
  return true;
}

JobDecode DecodeJobStream(const uint8_t *data, size_t size, const DecoderConfig &config) {
  JobDecoder decoder(config);
  size_t off = 0;
  // Packets are framed from the Length word alone; a head that is not a packet stops the walk.
  while (data && size - off >= kPacketHead) {
    const uint8_t *p = data + off;
    uint16_t magic = Rd16(p);
    if (magic != kMagicQg && magic != kMagicQs && magic != kMagicQa) {
      decoder.StreamBroken();
      // Setting off to size stops the walk and keeps the Truncated check below from adding a
      // second error for the broken stream.
      off = size;
      break;
    }
    size_t packet = (Rd16(p + 4) & 0xFFFu) + 8;
    // A packet whose announced size runs past the data ends the walk. The leftover bytes are
    // reported as Truncated below.
    if (size - off < packet) break;
    decoder.TakePacket(p, packet);
    off += packet;
  }
  JobDecode result = decoder.Finish();
  if (off < size)
    result.errors.push_back({DecodeErrorKind::Truncated, off, "stream ends inside a packet"});
  return result;
}

}  // namespace printersim
