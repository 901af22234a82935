// The record side of the job-stream reader: one copy's joined payloads into records,
// panels rebuilt from their coded lines, and the order and field checks of a copy.
#include "decoder.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace printersim {

namespace {

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t Rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian, the first byte lowest.
uint32_t Rd32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads N consecutive little-endian 16-bit words, so the caller must have 2 * N bytes; a 40-byte
// card setup gives 20 words.
template <size_t N>
std::array<uint16_t, N> Words(const uint8_t *p) {
  std::array<uint16_t, N> w{};
  for (size_t i = 0; i < N; ++i) w[i] = Rd16(p + 2 * i);
  return w;
}

bool OneOf(unsigned v, std::initializer_list<unsigned> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// Only used to build error messages; any type not listed reads as unknown.
const char *RecordName(uint32_t type) {
  switch (type) {
    case kRecCopyStart: return "copy start";
    case kRecCardSetup: return "card setup";
    case kRecTransferTemp: return "transfer temperature";
    case kRecLamination: return "lamination";
    case kRecMagHeader: return "magnetic header";
    case kRecMagTrack: return "magnetic track";
    case kRecPanelHeader: return "panel header";
    case kRecPanelLines: return "panel lines";
    case kRecTransferReserved: return "transfer reserved";
    case kRecTransferSpeed: return "transfer speed";
    case kRecLaminationFinal: return "final lamination";
    case kRecDataText: return "data text";
    case kRecEndOfCard: return "end of card";
    default: return "unknown";
  }
}

// Where each record may stand in a copy; records of one phase may not come after a later one.
int PhaseOf(uint32_t type) {
  // Panel headers, panel lines and both transfer records share phase 6 so they may interleave
  // freely; copy start and unknown types get -1.
  switch (type) {
    case kRecDataText: return 0;
    case kRecCardSetup: return 1;
    case kRecTransferTemp: return 2;
    case kRecLamination: return 3;
    case kRecMagHeader: return 4;
    case kRecMagTrack: return 5;
    case kRecPanelHeader:
    case kRecPanelLines:
    case kRecTransferReserved:
    case kRecTransferSpeed: return 6;
    case kRecLaminationFinal: return 7;
    case kRecEndOfCard: return 8;
    default: return -1;
  }
}

// Payload size of the fixed records; -1 for the others.
int FixedLength(uint32_t type) {
  // Panel lines report 0 because their coded data follows outside the length field; magnetic
  // tracks and data text return -1 and are sized by their own readers.
  switch (type) {
    case kRecCopyStart: return 0;
    case kRecCardSetup: return 40;
    case kRecTransferTemp: return 10;
    case kRecLamination:
    case kRecLaminationFinal: return 40;
    case kRecMagHeader: return 24;
    case kRecPanelHeader: return 22;
    case kRecPanelLines: return 0;
    case kRecTransferReserved:
    case kRecTransferSpeed: return 10;
    case kRecEndOfCard: return 6;
    default: return -1;
  }
}

// The panel sequences a side may print, per printer ribbon code: unsplit, split front, split back.
struct RibbonColumns {
  // Ribbon code as it appears in word 3 of the card setup.
  uint16_t code;
  // Within each inner vector the position is the panel index and the value the panel code; for
  // code 18 a split front holds codes 1, 2, 3 and a split back only code 4.
  std::vector<std::vector<uint16_t>> columns;
};

const std::vector<RibbonColumns> &Ribbons() {
  static const std::vector<RibbonColumns> table = {
      {10, {{1, 2, 3}}},
      {18, {{1, 2, 3, 4}, {1, 2, 3}, {4}}},
      {6, {{1, 2, 3, 4}, {4}}},
      {11, {{1, 2, 3, 4, 6}, {1, 2, 3, 6}, {4, 6}}},
      {15, {{1, 2, 3, 4, 10}, {1, 2, 3, 10}, {4, 10}}},
      {16, {{1, 2, 3, 4, 10}, {4, 10}}},
      {2, {{4}}},
  };
  return table;
}

// Returns null for any code missing from the table, including 0.
const RibbonColumns *FindRibbon(uint16_t code) {
  for (const RibbonColumns &r : Ribbons())
    if (r.code == code) return &r;
  return nullptr;
}

class CopyParser {
 public:
  CopyParser(Copy &copy, const std::vector<uint8_t> &s, const std::vector<size_t> &starts,
             const std::vector<size_t> &offsets, const DecoderConfig &config, std::vector<DecodeError> &errors)
      : copy_(copy), s_(s), starts_(starts), offsets_(offsets), config_(config), errors_(errors) {}

  void Run();

 private:
  // Relies on starts_ being sorted: with starts 0, 100, 200, position 150 falls in packet 1, and a
  // position before the first start maps to packet 0.
  size_t PacketIndex(size_t pos) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return it == starts_.begin() ? 0 : static_cast<size_t>(it - starts_.begin()) - 1;
  }
  // Without per-packet offsets every error points at the copy's own offset.
  size_t RawOffset(size_t pos) const { return offsets_.empty() ? copy_.offset : offsets_[PacketIndex(pos)]; }
  bool BeginsPacket(size_t pos) const { return std::binary_search(starts_.begin(), starts_.end(), pos); }
  // The error carries the raw offset of the packet holding pos, while the message gives the
  // copy-relative byte.
  void Err(DecodeErrorKind kind, size_t pos, const std::string &message) {
    errors_.push_back({kind, RawOffset(pos), "copy byte " + std::to_string(pos) + ": " + message});
  }

  bool TakeLines(size_t pos, uint32_t length, size_t &next);
  void TakeFixed(uint32_t type, size_t pos, const uint8_t *p, uint32_t length);
  void TakePanelHeader(size_t pos, const uint8_t *p);
  void TakeMagTrack(size_t pos, const uint8_t *p, uint32_t length);
  void TakeDataText(size_t pos, const uint8_t *p, uint32_t length);
  void ClosePanel(size_t end);
  void CheckCopy(size_t end);

  Copy &copy_;
  const std::vector<uint8_t> &s_;
  const std::vector<size_t> &starts_;
  const std::vector<size_t> &offsets_;
  const DecoderConfig &config_;
  std::vector<DecodeError> &errors_;

  // Highest phase reached so far; records below it are out of order.
  int phase_ = -1;
  uint32_t phaseType_ = UINT32_MAX;  // the record that moved the copy to its current phase
  uint32_t lastType_ = UINT32_MAX;
  bool stopped_ = false;             // the rest of the copy was not read: no completeness checks
  bool panelOpen_ = false;
  // Kept so ClosePanel can report at the header and count the packets the panel spans.
  size_t panelHeaderPos_ = 0;
  // Set once a panel passes 65535 lines and never cleared, so no later panel of this copy keeps
  // levels either.
  bool levelsFull_ = false;
  // Types already seen among those allowed only once per copy.
  std::vector<uint32_t> singles_;
  // Pushed in rising order because pos only grows, which lets CheckCopy use binary_search on it.
  std::vector<size_t> boundaries_;  // where each record began, and where the last one ended
  // Bit c set means column c of the ribbon still matches every panel of the side so far.
  unsigned sideColumns_ = 0;  // columns of the ribbon the current side still fits
};

void CopyParser::Run() {
  size_t pos = 0;
  while (pos < s_.size()) {
    // Each record head is 8 bytes: a 32-bit type then a 32-bit length.
    if (s_.size() - pos < 8) {
      Err(DecodeErrorKind::Truncated, pos, "record head cut off at the end of the copy");
      pos = s_.size();
      stopped_ = true;
      break;
    }
    uint32_t type = Rd32(&s_[pos]), length = Rd32(&s_[pos + 4]);
    // Recorded before any check, so even an unknown record's start counts as a boundary.
    boundaries_.push_back(pos);
    int phase = PhaseOf(type);
    if (phase < 0 && type != kRecCopyStart) {
      Err(DecodeErrorKind::UnknownRecord, pos,
          "unknown record type " + std::to_string(type) + "; the rest of the copy (" + std::to_string(s_.size() - pos) +
              " bytes) is not read");
      stopped_ = true;
      break;
    }
    // A panel ends where the next non-line record begins, which is the end ClosePanel checks
    // against packet starts.
    if (panelOpen_ && type != kRecPanelLines) ClosePanel(pos);
    if (copy_.endOfCard)
      Err(DecodeErrorKind::RecordOrder, pos, std::string(RecordName(type)) + " record after the end of card");
    // A transfer reserved record must be immediately followed by transfer speed.
    if (lastType_ == kRecTransferReserved && type != kRecTransferSpeed)
      Err(DecodeErrorKind::RecordOrder, pos, "transfer reserved record not followed by transfer speed");
    if (type == kRecCopyStart) {
      Err(DecodeErrorKind::RecordOrder, pos, "copy-start record among the copy's data records");
    } else if (phase < phase_) {
      Err(DecodeErrorKind::RecordOrder, pos,
          std::string(RecordName(type)) + " record after a " + RecordName(phaseType_) + " record");
    }
    // Only a rise updates the phase, so a stray earlier-phase record cannot lower it.
    if (phase > phase_) {
      phase_ = phase;
      phaseType_ = type;
    }
    if (OneOf(type, {kRecDataText, kRecCardSetup, kRecTransferTemp, kRecLamination, kRecMagHeader,
                     kRecLaminationFinal, kRecEndOfCard})) {
      // A duplicate is reported but still read, and the later one overwrites what the first
      // stored.
      if (std::find(singles_.begin(), singles_.end(), type) != singles_.end())
        Err(DecodeErrorKind::RecordOrder, pos, std::string("second ") + RecordName(type) + " record");
      singles_.push_back(type);
    }

    size_t next = 0;
    // The length field of a panel lines record is not its size; the size comes from decoding the
    // coded line.
    if (type == kRecPanelLines) {
      if (!TakeLines(pos, length, next)) {
        pos = s_.size();
        stopped_ = true;
        break;
      }
    } else {
      // At least 8 bytes remain here, so the subtraction cannot wrap.
      if (length > s_.size() - pos - 8) {
        Err(DecodeErrorKind::Truncated, pos,
            std::string(RecordName(type)) + " record of " + std::to_string(length) + " bytes cut off at the end of the copy");
        pos = s_.size();
        stopped_ = true;
        break;
      }
      const uint8_t *p = &s_[pos + 8];
      // The raw record is kept even when its length is wrong, but the field readers then are
      // skipped.
      copy_.records.Edit().push_back({type, length, pos, std::vector<uint8_t>(p, p + length)});
      int fixed = FixedLength(type);
      if (fixed >= 0 && length != static_cast<uint32_t>(fixed))
        Err(DecodeErrorKind::RecordLength, pos,
            std::string(RecordName(type)) + " record of " + std::to_string(length) + " bytes, not " +
                std::to_string(fixed));
      else if (type == kRecMagTrack)
        TakeMagTrack(pos, p, length);
      else if (type == kRecDataText)
        TakeDataText(pos, p, length);
      else
        TakeFixed(type, pos, p, length);
      next = pos + 8 + length;
    }
    lastType_ = type;
    pos = next;
  }
  // Closes a panel whose lines ran to the end of the copy or to a stopping error.
  if (panelOpen_) ClosePanel(pos);
  // The end position closes the last record so CheckCopy can match packet ends against it.
  boundaries_.push_back(pos);
  CheckCopy(pos);
}

// Layout after the 8-byte head: a 16-bit repeat count, two copied bytes, then one run-length coded
// line that must come to exactly kDotsPerLine dots.
bool CopyParser::TakeLines(size_t pos, uint32_t length, size_t &next) {
  if (s_.size() - pos < 12) {
    Err(DecodeErrorKind::Truncated, pos, "panel lines record cut off at the end of the copy");
    return false;
  }
  uint16_t repeat = Rd16(&s_[pos + 8]);
  uint8_t copied[2] = {s_[pos + 10], s_[pos + 11]};
  size_t start = pos + 12, q = start, dots = 0;
  uint8_t line[kDotsPerLine];
  while (dots < kDotsPerLine) {
    if (q >= s_.size()) {
      Err(DecodeErrorKind::RleOverrun, pos,
          "coded line cut off after " + std::to_string(dots) + " dots; the rest of the copy is not read");
      return false;
    }
    uint8_t c = s_[q++];
    // A control byte below 128 repeats the next byte c + 1 times, so 5 gives 6 dots from one byte;
    // from 128 up it is a literal of c - 127 bytes, so 130 copies 3 bytes.
    size_t n = c < 128 ? c + 1u : c - 127u;
    size_t need = c < 128 ? 1 : n;
    // A run may not overshoot the line; any overrun stops reading the copy.
    if (dots + n > kDotsPerLine) {
      Err(DecodeErrorKind::RleOverrun, pos,
          "coded line runs to " + std::to_string(dots + n) + " dots; the rest of the copy is not read");
      return false;
    }
    if (s_.size() - q < need) {
      Err(DecodeErrorKind::RleOverrun, pos, "coded line data cut off; the rest of the copy is not read");
      return false;
    }
    if (c < 128)
      std::memset(line + dots, s_[q], n);
    else
      std::memcpy(line + dots, &s_[q], n);
    q += need;
    dots += n;
  }
  next = q;
  size_t coded = q - start;
  // The stored payload runs from the repeat count through the last coded byte.
  copy_.records.Edit().push_back({kRecPanelLines, length, pos, std::vector<uint8_t>(s_.begin() + static_cast<ptrdiff_t>(pos + 8),
                                                                               s_.begin() + static_cast<ptrdiff_t>(q))});
  if (length != 0)
    Err(DecodeErrorKind::RecordLength, pos, "panel lines record with cbLength " + std::to_string(length) + ", not 0");
  if (repeat < 1 || repeat > 256)
    Err(DecodeErrorKind::RecordField, pos, "panel lines repeat count " + std::to_string(repeat) + " outside 1..256");
  uint8_t expect[2];
  // Which bytes 10 and 11 must copy depends on the configuration: the second and third coded
  // bytes, or the repeat count minus one and the first control byte.
  if (config_.copiedBytes == CopiedLineBytes::CodedData) {
    expect[0] = s_[start + 1];
    expect[1] = s_[start + 2];
  } else {
    expect[0] = static_cast<uint8_t>(repeat - 1);
    expect[1] = s_[start];
  }
  if (copied[0] != expect[0] || copied[1] != expect[1])
    Err(DecodeErrorKind::RecordField, pos, "panel lines bytes 10-11 do not copy the coded line");
  // Lines without a header are still consumed and reading goes on.
  if (!panelOpen_) {
    Err(DecodeErrorKind::RecordOrder, pos, "panel lines record without a panel header");
    return true;
  }
  Panel &panel = copy_.panels.back();
  panel.repeats.Edit().push_back(repeat);
  panel.lineCount += repeat;
  panel.recordBytes += static_cast<uint32_t>(12 + coded);
  // Levels hold one byte per dot, each decoded line appended repeat times.
  if (config_.keepLevels && !levelsFull_) {
    if (panel.lineCount > 65535) {
      Err(DecodeErrorKind::LineCount, pos, "panel runs past 65535 lines; its image is cut there");
      levelsFull_ = true;
    } else {
      std::vector<uint8_t> &levels = panel.levels.Edit();
      for (uint16_t i = 0; i < repeat; ++i) levels.insert(levels.end(), line, line + kDotsPerLine);
    }
  }
  return true;
}

void CopyParser::ClosePanel(size_t end) {
  // Cleared before the stopped check so a stopped copy never closes the panel twice.
  panelOpen_ = false;
  Panel &panel = copy_.panels.back();
  size_t at = panelHeaderPos_;
  if (stopped_) return;
  if (panel.repeats.empty()) {
    Err(DecodeErrorKind::LineCount, at, "panel header without line records");
    return;
  }
  // Counts the packet starts the panel crosses, using its last byte end - 1: with starts 0, 100,
  // 200, a header at 50 and end 210 give 2.
  panel.extraPackets = static_cast<uint32_t>(PacketIndex(end - 1) - PacketIndex(at));
  if (end < s_.size() && !BeginsPacket(end))
    Err(DecodeErrorKind::PacketLayout, at, "panel does not end its packet");
  if (panel.lineCount != panel.lines)
    Err(DecodeErrorKind::LineCount, at,
        "panel announces " + std::to_string(panel.lines) + " lines, its records hold " + std::to_string(panel.lineCount));
  // Each further packet adds 8 bytes to the announced count: 300 record bytes over 2 further
  // packets must be announced as 316.
  uint64_t expected = panel.recordBytes + 8ull * panel.extraPackets;
  if (panel.byteCount != expected)
    Err(DecodeErrorKind::ByteCount, at,
        "panel announces " + std::to_string(panel.byteCount) + " bytes; its records hold " +
            std::to_string(panel.recordBytes) + " over " + std::to_string(panel.extraPackets) +
            " further packets (" + std::to_string(expected) + ")");
}

void CopyParser::TakePanelHeader(size_t pos, const uint8_t *p) {
  Panel panel;
  // Word 0 and words 9 and 10 hold constants and are only checked below.
  panel.index = Rd16(p + 2);
  panel.sideCode = Rd16(p + 4);
  panel.code = Rd16(p + 6);
  panel.heat = static_cast<int16_t>(Rd16(p + 8));
  panel.position = static_cast<int16_t>(Rd16(p + 10));
  panel.lines = Rd16(p + 12);
  panel.byteCount = Rd32(p + 14);
  auto field = [&](const std::string &what) { Err(DecodeErrorKind::RecordField, pos, "panel header " + what); };
  if (!BeginsPacket(pos)) Err(DecodeErrorKind::PacketLayout, pos, "panel header does not begin a packet");
  if (Rd16(p) != 16 || Rd16(p + 18) != 0 || Rd16(p + 20) != 0) field("constant fields are not 16, 0, 0");
  if (panel.sideCode != 1 && panel.sideCode != 2) field("side code " + std::to_string(panel.sideCode));
  // Print panels must carry the copy's image position; the other known codes must carry 0.
  bool printPanel = OneOf(panel.code, {1, 2, 3, 4, 5, 12});
  if (!printPanel && !OneOf(panel.code, {6, 7, 9, 10, 11})) field("panel code " + std::to_string(panel.code));
  if (panel.heat < -99 || panel.heat > 99) field("heat " + std::to_string(panel.heat) + " outside -99..99");
  int16_t position = printPanel ? copy_.ImagePosition() : 0;
  if (panel.position != position)
    field("position " + std::to_string(panel.position) + ", not " + std::to_string(position));

  uint16_t ribbon = copy_.RibbonCode();
  const RibbonColumns *columns = FindRibbon(ribbon);
  if (copy_.setup && ribbon == 0)
    Err(DecodeErrorKind::RecordOrder, pos, "panel while the card setup disables printing");

  // A new side group starts when there is none, the side code changes, or the current side already
  // took its transfer.
  if (copy_.sides.empty() || copy_.sides.back().sideCode != panel.sideCode || copy_.sides.back().transfer) {
    bool seen = std::any_of(copy_.sides.begin(), copy_.sides.end(),
                            [&](const SideGroup &g) { return g.sideCode == panel.sideCode; });
    if (seen) Err(DecodeErrorKind::RecordOrder, pos, "side " + std::to_string(panel.sideCode) + " comes twice");
    copy_.sides.push_back({panel.sideCode, {}, false, 0});
    // Starts with every column of the ribbon possible: three columns give 0b111, an unknown ribbon
    // 0 disables the check.
    sideColumns_ = columns ? (1u << columns->columns.size()) - 1 : 0;
  } else if (!copy_.sides.back().panels.empty() &&
             copy_.panels[copy_.sides.back().panels.back()].index >= panel.index) {
    Err(DecodeErrorKind::RecordOrder, pos, "panel index " + std::to_string(panel.index) + " does not follow the side's last");
  }
  if (columns && sideColumns_) {
    unsigned fits = 0;
    for (size_t c = 0; c < columns->columns.size(); ++c) {
      const auto &col = columns->columns[c];
      // Keeps the columns whose entry at this index is this code; for ribbon 18, index 0 with code
      // 4 leaves only the split-back column.
      if ((sideColumns_ >> c & 1u) && panel.index < col.size() && col[panel.index] == panel.code) fits |= 1u << c;
    }
    // On no match the mask is left as it was, so later panels are still checked against the
    // earlier columns.
    if (!fits)
      field("panel code " + std::to_string(panel.code) + " at index " + std::to_string(panel.index) +
            " is not a panel of ribbon code " + std::to_string(ribbon));
    else
      sideColumns_ = fits;
  }
  // The side stores the index the panel is about to get in copy_.panels.
  copy_.sides.back().panels.push_back(copy_.panels.size());
  copy_.panels.push_back(std::move(panel));
  panelOpen_ = true;
  panelHeaderPos_ = pos;
}

// Only reached when the length equals FixedLength, so Words never reads past the payload.
void CopyParser::TakeFixed(uint32_t type, size_t pos, const uint8_t *p, uint32_t) {
  auto field = [&](const std::string &what) {
    Err(DecodeErrorKind::RecordField, pos, std::string(RecordName(type)) + " " + what);
  };
  switch (type) {
    case kRecCardSetup: {
      auto w = Words<20>(p);
      // Stored before the checks, so a setup with bad fields still sets the ribbon code and image
      // position.
      copy_.setup = w;
      if (w[0] != 34 || w[1] != 1 || w[2] != 0 || w[4] != 0 || w[6] != 0 || w[7] != 768 || w[8] != 1 || w[9] != 0 ||
          w[10] != 0 || w[15] != 1 || w[17] != 0 || w[18] != 0 || w[19] != 0)
        field("constant fields differ from 34, 1, 0, 0, 0, 768, 1, 0, 0, 1, 0, 0, 0");
      if (!OneOf(w[3], {0, 10, 18, 6, 11, 15, 16, 2})) field("ribbon code " + std::to_string(w[3]));
      if (w[11] > 2) field("input code " + std::to_string(w[11]));
      if (w[12] > 1 || w[13] > 1) field("eject flags are not 0 or 1");
      if (w[14] > 2) field("film code " + std::to_string(w[14]));
      if (!OneOf(w[16], {10, 20, 30, 40})) field("card thickness code " + std::to_string(w[16]));
      break;
    }
    case kRecTransferTemp: {
      auto w = Words<5>(p);
      copy_.transferTemp = w;
      if (w[0] != 4 || w[2] != 0 || w[3] != 0 || w[4] != 0) field("constant fields differ from 4, 0, 0, 0");
      break;
    }
    case kRecLamination:
    case kRecLaminationFinal: {
      auto w = Words<20>(p);
      (type == kRecLamination ? copy_.lamination : copy_.laminationFinal) = w;
      if (w[0] != 16 || w[1] != 1 || w[2] != 0 || w[8] != 0 || w[9] != 16 || w[10] != 1 || w[11] != 0 ||
          w[17] != 0 || w[18] != 0 || w[19] != 0)
        field("constant fields differ from 16, 1, 0, 0, 16, 1, 0, 0, 0, 0");
      if (!OneOf(w[3], {0, 3, 4, 5, 6, 7, 0xFFFF}) || !OneOf(w[12], {0, 3, 4, 5, 6, 7, 0xFFFF}))
        field("laminate code outside the known codes");
      if (!OneOf(w[4], {1, 2, 3, 4})) field("side mode " + std::to_string(w[4]));
      if (w[7] != w[16]) field("offsets of the two side blocks differ");
      break;
    }
    case kRecMagHeader: {
      auto w = Words<12>(p);
      copy_.magHeader = w;
      if (w[0] != 18 || w[1] != 0 || w[2] != 0 || w[3] != 0 || w[8] != 0 || w[9] != 0 || w[10] != 0 || w[11] != 0)
        field("constant fields differ from 18 and 0");
      if (w[4] > 3) field("coercivity code " + std::to_string(w[4]));
      if (w[6] > 1) field("flag " + std::to_string(w[6]));
      if (w[7] < 1 || w[7] > 3) field("track count " + std::to_string(w[7]));
      break;
    }
    case kRecPanelHeader: TakePanelHeader(pos, p); break;
    case kRecTransferReserved:
    case kRecTransferSpeed: {
      auto w = Words<5>(p);
      if (w[0] != 4 || w[2] != 0 || w[3] != 0 || w[4] != 0 || (type == kRecTransferReserved && w[1] != 0))
        field("constant fields differ from 4 and 0");
      // A side is open when it has panels and has not yet had its transfer.
      bool open = !copy_.sides.empty() && !copy_.sides.back().transfer && !copy_.sides.back().panels.empty();
      if (type == kRecTransferReserved) {
        if (!open) Err(DecodeErrorKind::RecordOrder, pos, "transfer records without panels of a side before them");
      } else if (lastType_ != kRecTransferReserved) {
        Err(DecodeErrorKind::RecordOrder, pos, "transfer speed record without transfer reserved before it");
      } else if (open) {
        copy_.sides.back().transfer = true;
        copy_.sides.back().transferSpeed = w[1];
      }
      break;
    }
    case kRecEndOfCard:
      copy_.endOfCard = true;
      if (!BeginsPacket(pos)) Err(DecodeErrorKind::PacketLayout, pos, "end of card does not begin a packet");
      if (std::any_of(p, p + 6, [](uint8_t b) { return b != 0; })) field("bytes are not 0");
      break;
    default: break;
  }
}

// After a 4-byte head of track number and density come 1 to 254 bytes of track data.
void CopyParser::TakeMagTrack(size_t pos, const uint8_t *p, uint32_t length) {
  if (length < 5 || length > 258) {
    Err(DecodeErrorKind::RecordLength, pos, "magnetic track record of " + std::to_string(length) + " bytes");
    return;
  }
  MagTrack track;
  track.track = Rd16(p);
  track.density = Rd16(p + 2);
  track.bytes.assign(p + 4, p + length);
  if (!copy_.magHeader) Err(DecodeErrorKind::RecordOrder, pos, "magnetic track without a magnetic header");
  if (track.track < 1 || track.track > 3) {
    Err(DecodeErrorKind::RecordField, pos, "magnetic track number " + std::to_string(track.track));
  } else {
    if (!copy_.tracks.empty() && copy_.tracks.back().track >= track.track)
      Err(DecodeErrorKind::RecordOrder, pos, "magnetic track " + std::to_string(track.track) + " out of order");
    if (track.density == 0 || track.density > 255)
      Err(DecodeErrorKind::RecordField, pos, "magnetic density " + std::to_string(track.density));
    std::string why;
    // The format is chosen by track number 1 to 3; a failed decode becomes a note, not a decode
    // error.
    track.decoded = MagDecodeTrack(track.bytes, track.density, config_.magFormats[track.track - 1], track.text, why);
    if (!track.decoded) track.note = "does not read with the configured format: " + why;
  }
  copy_.tracks.push_back(std::move(track));
}

void CopyParser::TakeDataText(size_t pos, const uint8_t *p, uint32_t length) {
  if (length < 2 || length % 2 != 0) {
    Err(DecodeErrorKind::RecordLength, pos, "data text record of " + std::to_string(length) + " bytes");
    return;
  }
  if (!BeginsPacket(pos)) Err(DecodeErrorKind::PacketLayout, pos, "data text does not begin a packet");
  size_t end = pos + 8 + length;
  if (end != s_.size() && !BeginsPacket(end))
    Err(DecodeErrorKind::PacketLayout, pos, "data text does not end its packet");
  std::u16string text;
  // Stops before the last unit, which must be the 0 terminator and is not kept in the text.
  for (uint32_t i = 0; i + 2 < length; i += 2) text.push_back(static_cast<char16_t>(Rd16(p + i)));
  if (Rd16(p + length - 2) != 0) Err(DecodeErrorKind::RecordField, pos, "data text does not end with a 0 unit");
  // The bytes '~' then 'd', read as one little-endian unit, give 0x647E.
  if (text.empty() || text[0] != 0x647E) Err(DecodeErrorKind::RecordField, pos, "data text does not begin with ~d");
  copy_.dataText = std::move(text);
}

void CopyParser::CheckCopy(size_t end) {
  // A copy that was not read to its end is not checked for completeness.
  if (stopped_) return;
  auto missing = [&](const char *what) {
    Err(DecodeErrorKind::RecordOrder, end ? end - 1 : 0, std::string("copy has no ") + what + " record");
  };
  if (!copy_.setup) missing("card setup");
  if (!copy_.transferTemp) missing("transfer temperature");
  if (!copy_.endOfCard) missing("end-of-card");
  if (copy_.lamination.has_value() != copy_.laminationFinal.has_value())
    missing(copy_.lamination ? "final lamination" : "lamination");
  else if (copy_.lamination && *copy_.lamination != *copy_.laminationFinal)
    Err(DecodeErrorKind::RecordField, end ? end - 1 : 0, "final lamination record differs from the opening one");
  // The driver ends a packet early only after a whole record.
  for (size_t i = 0; i < starts_.size(); ++i) {
    const size_t from = starts_[i], to = i + 1 < starts_.size() ? starts_[i + 1] : s_.size();
    // Only packets shorter than kMaxDataPayload are checked; a full packet may split a record.
    if (from > to || to - from >= kMaxDataPayload || to > s_.size()) continue;
    if (!std::binary_search(boundaries_.begin(), boundaries_.end(), to))
      Err(DecodeErrorKind::PacketLayout, from,
          "packet of " + std::to_string(to - from) + " bytes ends inside a record");
  }
  if (copy_.magHeader && (*copy_.magHeader)[7] != copy_.tracks.size())
    Err(DecodeErrorKind::RecordField, end ? end - 1 : 0,
        "magnetic header announces " + std::to_string((*copy_.magHeader)[7]) + " tracks, " +
            std::to_string(copy_.tracks.size()) + " track records follow");
  // Every dye panel of a card prints with the one intensity, every H and I panel with the
  // overlay heat, whatever the side.
  auto sameClass = [](const Panel &p, const Panel &q) {
    return (OneOf(p.code, {1, 2, 3}) && OneOf(q.code, {1, 2, 3})) || (OneOf(p.code, {6, 10}) && OneOf(q.code, {6, 10}));
  };
  // Reports only the first pair that differs, then stops.
  for (size_t i = 0; i < copy_.panels.size(); ++i) {
    const Panel &p = copy_.panels[i];
    auto other = std::find_if(copy_.panels.begin() + static_cast<ptrdiff_t>(i) + 1, copy_.panels.end(),
                              [&](const Panel &q) { return sameClass(p, q) && p.heat != q.heat; });
    if (other != copy_.panels.end()) {
      Err(DecodeErrorKind::RecordField, end ? end - 1 : 0,
          std::string("panels ") + p.CodeName() + " and " + other->CodeName() + " of one heat class differ in heat");
      break;
    }
  }
  // Every side that printed panels needs its transfer records.
  for (const SideGroup &g : copy_.sides)
    if (!g.panels.empty() && !g.transfer)
      Err(DecodeErrorKind::RecordOrder, end ? end - 1 : 0,
          "side " + std::to_string(g.sideCode) + " has panels but no transfer records");
}

}  // namespace

// packetStarts must be ascending copy positions and packetOffsets either empty or one entry per
// start.
void DecodeCopyRecords(Copy &copy, const std::vector<uint8_t> &stream, const std::vector<size_t> &packetStarts,
                       const std::vector<size_t> &packetOffsets, const DecoderConfig &config,
                       std::vector<DecodeError> &errors) {
  CopyParser(copy, stream, packetStarts, packetOffsets, config, errors).Run();
}

}  // namespace printersim
