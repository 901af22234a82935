// The printer's USB side: vendor SET/GET with one pending reply, and the bulk job stream.
#include "firmware.h"

#include <algorithm>
#include <chrono>

namespace printersim {

using fw::Get16;
using fw::Get32;
using fw::Put16;
using fw::Put32;

namespace {

// Stopped and ConditionStopsPrinting read the stops flag, not the entry's level. ConditionFromName
// matches the name exactly.
struct ConditionRow {
  Condition condition;
  ErrorEntry entry;
  const char *name;
  bool stops;  // the printer holds its whole cards while it reports it
};

// Severe conditions stop the printer (level 5, status 39); notices keep it ready (status 32).
// An open cover stops it too: its entry's status 29 is what the driver reads as "Cover Open".
const ConditionRow kConditions[] = {
    {Condition::CoverOpen, {0, 12, 1, 29}, "cover-open", true},
    {Condition::RibbonOut, {0, 90, 5, 39}, "ribbon-out", true},
    {Condition::NoRibbon, {0, 25, 5, 39}, "no-ribbon", true},
    {Condition::RibbonLow, {0, 92, 1, 32}, "ribbon-low", false},
    {Condition::FilmOut, {0, 27, 5, 39}, "film-out", true},
    {Condition::FilmLow, {0, 156, 1, 32}, "film-low", false},
    {Condition::CleaningDue, {0, 71, 1, 32}, "cleaning-due", false},
    {Condition::HopperEmpty, {0, 76, 5, 39}, "hopper-empty", true},
    {Condition::CardJam, {0, 15, 5, 39}, "card-jam", true},
    {Condition::HeadLift, {0, 2, 5, 39}, "head-lift", true},
    {Condition::Laminate1Low, {0, 239, 1, 32}, "laminate1-low", false},
    {Condition::Laminate2Low, {0, 240, 1, 32}, "laminate2-low", false},
    {Condition::WrongRibbon, {0, 93, 5, 39}, "wrong-ribbon", false},
};

// A monotonic millisecond count, used whenever State::clock is empty.
uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Linear search; a condition with no row gives a default-built ErrorEntry.
ErrorEntry ConditionEntry(Condition condition) {
  for (const auto &row : kConditions)
    if (row.condition == condition) return row.entry;
  return {};
}

bool ConditionStopsPrinting(Condition condition) {
  for (const auto &row : kConditions)
    if (row.condition == condition) return row.stops;
  return false;
}

bool ConditionFromName(const std::string &name, Condition &condition) {
  for (const auto &row : kConditions)
    if (name == row.name) {
      condition = row.condition;
      return true;
    }
  return false;
}

// A negative field matches anything. For example, command -1 with subCommand 3 matches every
// command whose subcommand is 3.
bool CommandFilter::Matches(uint32_t c, uint32_t s) const {
  return (command < 0 || static_cast<uint32_t>(command) == c) &&
         (subCommand < 0 || static_cast<uint32_t>(subCommand) == s);
}

// The defaults are snapshotted into defaultSettings and defaultLamSettings after they are set, so
// those copies hold these values.
State::State() : clock(SteadyMs) {
  settings[0] = 2900;   // head resistance
  settings[31] = 30;    // sleep time
  settings[45] = 1000;  // cleaning rate
  settings[52] = 10;    // standby time
  settings[59] = 150;   // standby temperature
  defaultSettings = settings;
  lamSettings[10] = 20;
  lamSettings[11] = 86;
  defaultLamSettings = lamSettings;
  ribbon = {"VR-YMCKI-500", "OEM-1150", "1", 15, "2", 80};
  film = {"VF-CLEAR-500", "OEM-2150", "1", 1, "1", 90};
  laminate[0] = {"VL-PATCH-1", "OEM-3150", "1", 1, "3", 70};
  laminate[1] = {"VL-PATCH-2", "OEM-3151", "1", 2, "3", 60};
}

// Clearing WrongRibbon goes through Clear, so loading a ribbon can release held cards.
void State::LoadRibbon(int type, std::string partNumber) {
  ribbon.type = type;
  ribbon.partNumber = std::move(partNumber);
  ribbon.percentRemaining = 100;
  Clear(Condition::WrongRibbon);
}

// True while any entry of a stopping row is in errors, whatever raised it.
bool State::Stopped() const {
  for (const auto &row : kConditions)
    if (row.stops && std::find(errors.begin(), errors.end(), row.entry) != errors.end()) return true;
  return false;
}

// Raising a condition that is already listed adds nothing, so errors holds each entry at most
// once.
void State::Raise(Condition condition) {
  ErrorEntry e = ConditionEntry(condition);
  if (std::find(errors.begin(), errors.end(), e) == errors.end()) errors.push_back(e);
}

// Held cards are released only when nothing else stops the printer. With the cover open and ribbon
// out, clearing the cover keeps the cards waiting until ribbon-out clears too.
void State::Clear(Condition condition) {
  ErrorEntry e = ConditionEntry(condition);
  errors.erase(std::remove(errors.begin(), errors.end(), e), errors.end());
  if (cardsWaiting == 0 || Stopped()) return;
  // The cards it held print now, in the order they came.
  cardsWaiting = 0;
  // Counts release events, not cards.
  ++releases;
  job.decoder.ReleaseWaiting();
  print.printing = true;
  print.pollsSinceData = 0;
  // Restarts the print timer as if data had just arrived.
  print.dataAtMs = clock ? clock() : SteadyMs();
}

// Lays out a control packet: magic at 0, size + 32 in the 16-bit length field at 4, command words
// from 14, payload size at 30, payload at kControlHead, then the trailer. Length is kControlHead +
// size + 2.
std::vector<uint8_t> MakeCommandPacket(uint32_t command, uint32_t subCommand, uint32_t arg1,
                                       uint32_t arg2, const uint8_t *payload, size_t size) {
  std::vector<uint8_t> p(kControlHead + size + 2, 0);
  Put16(&p[0], kMagicQg);
  Put16(&p[4], static_cast<uint16_t>(size + 32));
  Put32(&p[6], 1);
  Put32(&p[14], command);
  Put32(&p[18], subCommand);
  Put32(&p[22], arg1);
  Put32(&p[26], arg2);
  Put32(&p[30], static_cast<uint32_t>(size));
  if (payload && size) std::copy(payload, payload + size, p.begin() + kControlHead);
  Put16(&p[kControlHead + size], kTrailer);
  return p;
}

// Splits the reply body into parts of at most kMaxPartData bytes. Only the first part carries the
// total body size at 22; later parts carry 0.
std::vector<std::vector<uint8_t>> MakeReplyParts(uint32_t command, uint32_t subCommand,
                                                 uint32_t status, const uint8_t *data, size_t size,
                                                 bool lastPartFull) {
  std::vector<uint8_t> body(data, data + (data ? size : 0));
  // Pads with zeros to whole full parts, at least one. A body of one and a half parts becomes two
  // full parts, and an empty body becomes one full part of zeros.
  if (lastPartFull) body.resize(std::max<size_t>(1, (body.size() + kMaxPartData - 1) / kMaxPartData) * kMaxPartData);
  std::vector<std::vector<uint8_t>> parts;
  size_t off = 0;
  auto addPart = [&](size_t chunk, uint32_t total) {
    std::vector<uint8_t> part(kReplyDataOffset + chunk + 2, 0);
    Put16(&part[0], kMagicQg);
    // The length field is 48 plus this part's data bytes.
    Put16(&part[4], static_cast<uint16_t>(48 + chunk));
    Put32(&part[6], status);
    Put32(&part[14], command);
    Put32(&part[18], subCommand);
    Put32(&part[22], total);
    std::copy(body.begin() + static_cast<ptrdiff_t>(off), body.begin() + static_cast<ptrdiff_t>(off + chunk),
              part.begin() + kReplyDataOffset);
    Put16(&part[kReplyDataOffset + chunk], kTrailer);
    parts.push_back(std::move(part));
    off += chunk;
  };
  // Runs once even for an empty body, so every reply has at least one part.
  do {
    addPart(std::min(kMaxPartData, body.size() - off), parts.empty() ? static_cast<uint32_t>(body.size()) : 0);
  } while (off < body.size());
  // The host reads on after every full part, so a reply that fills its last part is
  // closed by an empty one.
  if (!lastPartFull && parts.back().size() == kMaxPart) addPart(0, 0);
  return parts;
}

Printer::Printer() = default;

uint64_t Printer::Now() const { return state_.clock ? state_.clock() : SteadyMs(); }

// Each SET replaces the pending reply and bumps generation_, so a GET only ever sees the latest
// reply. Faults set in State shape the reply only when the target filter matches.
bool Printer::VendorSet(const uint8_t *data, size_t len) {
  std::lock_guard<std::mutex> guard(lock_);
  // Dropped before any check, so a refused or disconnected SET leaves no stale reply for the next
  // GET.
  pending_.reset();
  Faults &f = state_.faults;
  if (f.disconnected) return false;
  fw::Request req;
  bool wellFormed = fw::ParseCommandPacket(data, len, req);
  Event ev;
  ev.bytes = len;
  if (wellFormed) {
    ev.command = req.command;
    ev.subCommand = req.subCommand;
    ev.arg1 = req.arg1;
    ev.arg2 = req.arg2;
    ev.payload.assign(req.payload, req.payload + req.payloadSize);
  }
  // A malformed packet has no command, so it matches only a filter whose command is a wildcard;
  // the subcommand is not looked at.
  bool hit = wellFormed ? f.target.Matches(req.command, req.subCommand) : f.target.command < 0;
  if (f.refuseSet && hit) {
    ev.kind = EventKind::RefusedSet;
    ev.replyStatus = kStatusDenied;
    Log(std::move(ev));
    return false;
  }
  uint64_t now = Now();
  fw::Context ctx{state_, req, now, f.missingTags && hit};
  if (!wellFormed) {
    ev.kind = EventKind::BadPacket;
    ctx.Fail(kStatusBadPacket);
  } else if (const fw::CommandRow *row = fw::FindCommand(req.command, req.subCommand)) {
    ev.name = row->name;
    row->handler(ctx);
  } else {
    ctx.Fail(kStatusUnknownCommand);
  }
  ev.replyStatus = ctx.status;
  Log(std::move(ev));

  // Truncates the data before it is split into parts; the status is kept.
  if (hit && ctx.data.size() > f.shortData) ctx.data.resize(f.shortData);
  Pending p;
  p.command = req.command;
  p.subCommand = req.subCommand;
  p.parts = MakeReplyParts(req.command, req.subCommand, ctx.status, ctx.data.data(), ctx.data.size(),
                           hit && f.lastPartFull);
  if (hit) {
    p.withheld = f.noReply;
    p.getsToWait = f.slowGets;
    // A GET before readyAtMs gets nothing, and so do the first getsToWait GETs. With slowGets 2,
    // the third GET gets the first part.
    p.readyAtMs = now + f.slowMs;
    p.cutPart = f.cutPart;
    p.endless = f.endlessParts;
  }
  pending_ = std::move(p);
  // Lets a GET that dropped the lock tell whether its reply was replaced meanwhile.
  ++generation_;
  return true;
}

// Hands out one part per call. A return of 0 means nothing this time: no reply, a withheld one,
// disconnected, still waiting, or replaced during the hook.
size_t Printer::VendorGet(uint8_t *buf, size_t cap) {
  if (!buf || cap == 0) return 0;
  std::unique_lock<std::mutex> guard(lock_);
  if (!pending_ || pending_->withheld || state_.faults.disconnected) return 0;
  if (pending_->getsToWait > 0) {
    --pending_->getsToWait;
    return 0;
  }
  if (Now() < pending_->readyAtMs) return 0;
  if (state_.faults.delayHook) {
    auto hook = state_.faults.delayHook;
    uint64_t generation = generation_;
    uint32_t command = pending_->command, subCommand = pending_->subCommand;
    // The hook runs unlocked because std::mutex is not recursive, so a hook that calls the
    // printer's locking methods would deadlock.
    guard.unlock();
    hook(command, subCommand);
    guard.lock();
    // A SET while the hook ran has replaced the reply this GET was for.
    if (!pending_ || generation != generation_) return 0;
  }
  Pending &p = *pending_;
  const std::vector<uint8_t> &part = p.parts[p.next];
  // The part advances even when cap is smaller than it, so the unsent rest of that part is not
  // offered again.
  size_t n = std::min({cap, kMaxPart, part.size()});
  // A cutPart of 0 cuts nothing.
  if (p.cutPart) n = std::min(n, p.cutPart);
  std::copy(part.begin(), part.begin() + static_cast<ptrdiff_t>(n), buf);
  if (++p.next == p.parts.size()) {
    // An endless reply repeats its last part on every later GET.
    if (p.endless) p.next--;
    else pending_.reset();
  }
  return n;
}

// Returns 0 both on failure and when nothing was taken.
size_t Printer::WriteData(const uint8_t *data, size_t len) {
  size_t taken = 0;
  return Write(data, len, taken) ? taken : 0;
}

bool Printer::Write(const uint8_t *data, size_t len, size_t &taken) {
  std::lock_guard<std::mutex> guard(lock_);
  taken = 0;
  Event ev;
  ev.kind = EventKind::DataWrite;
  // A disconnected write fails without logging; a failing write or null data with a length is
  // logged as denied.
  if (state_.faults.disconnected) return false;
  if (state_.faults.writeFail || (!data && len)) {
    ev.replyStatus = kStatusDenied;
    Log(std::move(ev));
    return false;
  }
  // Bytes past writeLimit are not taken; the caller sees taken < len.
  taken = std::min(len, state_.faults.writeLimit);
  ev.bytes = taken;
  Log(std::move(ev));
  Faults &f = state_.faults;
  size_t before = taken;  // the bytes taken before the condition is raised
  // raiseAtByte counts from 1 over all bytes ever written, and 0 never fires. With written_ 100,
  // raiseAtByte 105 and taken 10, before is 4: four bytes go in, the condition is raised, then the
  // remaining six, starting with byte 105.
  if (f.raiseAtByte > written_ && f.raiseAtByte - written_ <= taken) before = static_cast<size_t>(f.raiseAtByte - written_ - 1);
  Take(data, before);
  if (before < taken) {
    // Zeroed so the condition is raised once.
    f.raiseAtByte = 0;
    state_.Raise(f.raiseCondition);
    Take(data + before, taken - before);
  }
  return true;
}

// Every taken byte is counted, kept through the keepBytes hook or the temporary file, then parsed.
void Printer::Take(const uint8_t *data, size_t len) {
  if (len == 0) return;
  written_ += len;
  if (state_.keepBytes)
    state_.keepBytes(data, len);
  else
    KeepBytes(data, len);
  TakeStream(data, len);
}

// The file is made on the first kept bytes of a job.
void Printer::KeepBytes(const uint8_t *data, size_t len) {
  std::shared_ptr<ByteFile> &file = state_.job.received;
  if (!file) {
    file = std::make_shared<ByteFile>();
    std::string why;
    // A file that cannot be made keeps nothing, and says so: ReceivedWhole is false.
    file->OpenTemporary(why);
  }
  file->Append(data, len);
}

uint64_t Printer::ReceivedSize() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_.job.received ? state_.job.received->Size() : 0;
}

// True when nothing was received yet.
bool Printer::ReceivedWhole() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !state_.job.received || state_.job.received->Whole();
}

// Refuses reads above kMaxReadBack or from a file that lost bytes. With no file, only the empty
// read at offset 0 succeeds.
bool Printer::ReadReceived(uint64_t offset, size_t size, std::vector<uint8_t> &out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const ByteFile *file = state_.job.received.get();
  if (size > kMaxReadBack || (file && !file->Whole())) return false;
  if (!file) return offset == 0 && size == 0;
  return file->Read(offset, size, out);
}

// Reads the whole received stream when it fits in kMaxReadBack.
bool Printer::ReceivedBytes(std::vector<uint8_t> &out) const {
  const uint64_t size = ReceivedSize();
  return size <= kMaxReadBack && ReadReceived(0, static_cast<size_t>(size), out);
}

// Called with lock_ held; events are kept only while keepEvents_ is set.
void Printer::Log(Event &&event) {
  if (keepEvents_) events_.push_back(std::move(event));
}

// Turning keeping off also drops the events already kept.
void Printer::KeepEvents(bool keep) {
  std::lock_guard<std::mutex> guard(lock_);
  keepEvents_ = keep;
  if (!keep) events_.clear();
}

// Bytes accumulate in carry across writes and are cut into whole packets. A packet is the length
// field's low 12 bits plus 8 bytes: a length of 32 gives 40 bytes.
void Printer::TakeStream(const uint8_t *data, size_t len) {
  std::vector<uint8_t> &carry = state_.job.carry;
  carry.insert(carry.end(), data, data + len);
  size_t off = 0;
  while (carry.size() - off >= kPacketHead) {
    const uint8_t *p = carry.data() + off;
    uint16_t magic = Get16(p);
    if (magic != kMagicQg && magic != kMagicQs && magic != kMagicQa) {
      // Without a valid head there is no packet boundary to find again.
      ++state_.job.streamErrors;
      state_.job.decoder.StreamBroken();
      // Everything buffered is dropped, and the next write's first byte is read as a new packet
      // head.
      off = carry.size();
      break;
    }
    size_t size = (Get16(p + 4) & 0xFFFu) + 8;
    // An incomplete packet stays in carry until later writes complete it.
    if (carry.size() - off < size) break;
    TakePacket(p, size);
    off += size;
  }
  carry.erase(carry.begin(), carry.begin() + static_cast<ptrdiff_t>(off));
}

// Refused copies and closed cards are found by comparing the decoder's counters before and after
// the packet.
void Printer::TakePacket(const uint8_t *packet, size_t size) {
  JobState &job = state_.job;
  ++job.packets;
  job.decoder.config().firmwareKey = state_.firmwareKey;
  // The decoder checks the ribbon type only while refuseOtherRibbons is set.
  if (state_.refuseOtherRibbons) job.decoder.config().loadedRibbon = static_cast<uint16_t>(state_.ribbon.type);
  else job.decoder.config().loadedRibbon.reset();
  const size_t refusedBefore = job.decoder.RefusedCopies();
  const size_t closedBefore = job.decoder.ClosedCards();
  job.decoder.TakePacket(packet, size);
  // cardCount drops by the refused copies but not below zero, and WrongRibbon is raised.
  if (const size_t refused = job.decoder.RefusedCopies() - refusedBefore) {
    // The copy was counted as it began; it is not printed.
    state_.cardCount -= std::min<uint32_t>(state_.cardCount, static_cast<uint32_t>(refused));
    state_.Raise(Condition::WrongRibbon);
  }
  // A card is held only when the printer is stopped and none of its copies was refused.
  Card *card = job.decoder.ClosedCards() != closedBefore ? job.decoder.LastCard() : nullptr;
  if (card && state_.Stopped() &&
      std::none_of(card->copies.begin(), card->copies.end(), [](const Copy &c) { return c.refused; })) {
    // A whole card waits in the printer until what stops it clears.
    card->waiting = true;
    ++state_.cardsWaiting;
  }
  uint16_t magic = Get16(packet);
  uint16_t channel = Get16(packet + 2);
  // A command packet on channel 0 runs its handler without the missing-tags fault, and its reply
  // is discarded.
  if (magic == kMagicQg && channel == 0) {
    // A command packet sent as job data (maintenance jobs): carried out, nobody reads a
    // reply, and the vendor channel's pending reply is left alone.
    ++job.commandPackets;
    // A command packet between a key and a start packet keeps that start packet from counting as a
    // copy.
    job.afterKey = false;
    fw::Request req;
    Event ev;
    ev.kind = EventKind::BulkCommand;
    ev.bytes = size;
    fw::Context ctx{state_, req, Now(), false};
    if (!fw::ParseCommandPacket(packet, size, req)) {
      ++job.streamErrors;
      ev.replyStatus = kStatusBadPacket;
    } else {
      ev.command = req.command;
      ev.subCommand = req.subCommand;
      ev.arg1 = req.arg1;
      ev.arg2 = req.arg2;
      ev.payload.assign(req.payload, req.payload + req.payloadSize);
      if (const fw::CommandRow *row = fw::FindCommand(req.command, req.subCommand)) {
        ev.name = row->name;
        row->handler(ctx);
      } else {
        ctx.Fail(kStatusUnknownCommand);
      }
      ev.replyStatus = ctx.status;
    }
    Log(std::move(ev));
    return;
  }
  if (magic == kMagicQg) ++job.dataPackets;
  if (magic == kMagicQa) ++job.keyPackets;
  if (magic == kMagicQs) {
    ++job.startPackets;
    // Every copy opens with its session key and then a start packet with a body; the
    // document's own start packets are empty. Under password protection each copy takes
    // up the validation.
    if (job.afterKey && (Get16(packet + 4) & 0xFFFu) > 0) {
      ++job.copies;
      PasswordState &pw = state_.password;
      // Under protection, each validation admits one copy. A copy without validation is counted as
      // refused and adds no card.
      if (pw.protection && !pw.validated) {
        ++job.copiesRefused;
      } else {
        pw.validated = false;
        ++state_.cardCount;
      }
    }
  }
  // True only directly after a key packet, so a start packet with a body counts as a copy only
  // when it follows one.
  job.afterKey = magic == kMagicQa;
  // Every non-command packet marks the printer busy and restarts its data timer.
  state_.print.printing = true;
  state_.print.pollsSinceData = 0;
  state_.print.dataAtMs = Now();
}

std::string Printer::DeviceId() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A disconnected printer reports an empty ID, which the endpoints treat as failure.
  return state_.faults.disconnected ? std::string() : state_.deviceId;
}

JobDecode Printer::DecodedJob() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_.job.decoder.Finish();
}

// Runs change under lock_, so change must not call the printer's locking methods.
void Printer::Update(const std::function<void(State &)> &change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(state_);
}

std::vector<Event> Printer::EventsSnapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

void Printer::ClearEvents() {
  std::lock_guard<std::mutex> guard(lock_);
  events_.clear();
}

// Sends one SET, then GETs parts until one is shorter than kMaxPart. Status and total come from
// the first part; data is gathered from every part.
Reply Printer::Transact(uint32_t command, uint32_t subCommand, uint32_t arg1, uint32_t arg2,
                        const std::vector<uint8_t> &payload) {
  Reply r;
  std::vector<uint8_t> packet =
      MakeCommandPacket(command, subCommand, arg1, arg2, payload.data(), payload.size());
  if (!VendorSet(packet.data(), packet.size())) return r;
  uint8_t buf[kMaxPart];
  for (;;) {
    size_t n = 0;
    // The ten attempts run back to back with no pause, so a reply held back longer than those
    // calls take counts as missing.
    for (int attempt = 0; attempt < 10 && n == 0; ++attempt) n = VendorGet(buf, sizeof buf);
    if (n == 0) return r;  // ok stays false: no part, or nothing after a full part
    r.partSizes.push_back(n);
    if (n >= kReplyDataOffset) {
      if (r.partSizes.size() == 1) {
        r.status = Get32(buf + 6);
        r.total = Get32(buf + 22);
      }
      size_t length = Get16(buf + 4) & 0xFFFu;
      // A length below 48 adds no data. Otherwise the data is capped by the bytes actually
      // received in this part.
      size_t dataSize = length >= 48 ? std::min(length - 48, n - kReplyDataOffset) : 0;
      r.data.insert(r.data.end(), buf + kReplyDataOffset, buf + kReplyDataOffset + dataSize);
    }
    // A part shorter than kMaxPart ends the reply.
    if (n < kMaxPart) break;
  }
  r.ok = true;
  return r;
}

}  // namespace printersim
