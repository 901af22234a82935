// The simulated card printer: its firmware as the driver package meets it over USB.
// Vendor SET carries one command packet, vendor GET hands out the reply in parts, bulk
// writes carry the job stream. Everything the firmware knows lives in State, which tests
// read and change; every public call of Printer takes the printer's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_file.h"
#include "decoder.h"

namespace printersim {

// Wire constants of the packet framing.
inline constexpr uint16_t kMagicQg = 0x6751;
inline constexpr uint16_t kMagicQs = 0x7351;
inline constexpr uint16_t kMagicQa = 0x6151;
inline constexpr uint16_t kTrailer = 0x5065;
inline constexpr size_t kPacketHead = 6;
inline constexpr size_t kControlHead = 38;     // head, two words, command record, reserved
inline constexpr size_t kMaxControlLength = 512;
inline constexpr size_t kMaxControlPayload = kMaxControlLength - 32;
inline constexpr size_t kReplyDataOffset = 54;
inline constexpr size_t kMaxPart = 520;
inline constexpr size_t kMaxPartData = kMaxPart - kReplyDataOffset - 2;  // 464

// Status word of a reply (offset 6).
enum ReplyStatus : uint32_t {
  kStatusOk = 0,
  kStatusUnknownCommand = 1,
  kStatusBadPacket = 2,
  kStatusBadParameter = 3,
  kStatusDenied = 4,
};

// One "ERR:" entry of the status text.
struct ErrorEntry {
  int source = 0;
  int type = 0;
  int level = 0;
  int status = 0;
  bool operator==(const ErrorEntry &) const = default;
};

// Conditions a test can raise by name; each is one status entry.
enum class Condition {
  CoverOpen,
  RibbonOut,
  NoRibbon,
  RibbonLow,
  FilmOut,
  FilmLow,
  CleaningDue,
  HopperEmpty,
  CardJam,
  HeadLift,
  Laminate1Low,
  Laminate2Low,
  WrongRibbon,  // a card was made for another ribbon than the one loaded
};
ErrorEntry ConditionEntry(Condition condition);
// Whether the printer stops printing while it reports the condition: it then holds each card it
// has whole until the condition clears (not the low-supply and cleaning notices, and not a
// wrong ribbon, whose card is refused).
bool ConditionStopsPrinting(Condition condition);
// The condition of a name as the printer process's control channel and options spell it
// ("cover-open", "ribbon-out", "no-ribbon", "film-out", "hopper-empty", "card-jam",
// "head-lift", ...); false for a name it does not know.
bool ConditionFromName(const std::string &name, Condition &condition);

struct SupplyInfo {
  std::string partNumber;
  std::string oemPartNumber;
  std::string grade;
  int type = 0;
  std::string material;
  int percentRemaining = 100;
};

// The eleven fields of the device information reply; positions 4 (password protection)
// and 10 (validation) come from PasswordState.
struct DeviceInfo {
  int lamModule = 0;
  int flipperModule = 1;
  int magModule = 1;
  int glintmark = 0;
  int dockingStation = 0;
  int smartCard = 0;
  int mifareEncoder = 0;
  int proxEncoder = 0;
  int kestraEncoder = 0;
  bool tags = true;  // firmware prefixes each value with its two-letter tag
};

using Key = std::array<uint8_t, 16>;
using Block = std::array<uint8_t, 8>;

// Key of a password: its bytes, at most 16, over sixteen "0" characters.
Key KeyFromPassword(std::string_view password);
// The token that proves a password: the challenge enciphered with XTEA under the key.
Block ChallengeToken(const Block &challenge, const Key &key);

struct PasswordState {
  bool protection = false;  // device info field 4
  bool validated = false;   // device info field 10
  Key userKey = KeyFromPassword("");
  Key adminKey = KeyFromPassword("");
  // The challenge handed out last; a token check uses it up.
  std::optional<Block> challenge;
  // Tests may pin the next challenges; otherwise they come from the seed.
  std::optional<Block> fixedChallenge;
  uint64_t seed = 0x2545F4914F6CDD1DULL;
  uint32_t tokensAccepted = 0;
  uint32_t tokensRejected = 0;
};

// A filter for the reply faults: -1 matches anything.
struct CommandFilter {
  int command = -1;
  int subCommand = -1;
  bool Matches(uint32_t command, uint32_t subCommand) const;
};

struct Faults {
  CommandFilter target;          // which commands the reply faults below hit
  bool refuseSet = false;        // vendor SET fails; no reply is prepared
  bool noReply = false;          // command carried out, reply never given
  uint32_t slowGets = 0;         // GETs that find nothing before each reply is ready
  uint64_t slowMs = 0;           // reply ready this long after the SET (State::clock)
  size_t shortData = SIZE_MAX;   // reply data cut to this many bytes
  size_t cutPart = 0;            // a GET delivers only this many bytes of its part (0: off)
  bool missingTags = false;      // section tags left out of text replies
  bool lastPartFull = false;     // data padded so the last part is exactly 520 bytes
  bool endlessParts = false;     // the last part of a reply is handed out again at every GET
  bool challengeAnyBytes = false;  // challenges may hold 0x00 and ','
  // Called (without the printer's lock) before a GET hands out a part.
  std::function<void(uint32_t command, uint32_t subCommand)> delayHook;
  bool disconnected = false;     // the printer is gone: every SET, GET and write fails
  bool writeFail = false;        // bulk writes fail
  size_t writeLimit = SIZE_MAX;  // bulk writes take at most this many bytes per call
  // The printer raises `raiseCondition` just before it takes the job byte of this number
  // (counted from 1 over every write it took); 0: never. Once.
  uint64_t raiseAtByte = 0;
  Condition raiseCondition = Condition::CoverOpen;
};

// What the printer made of the job stream.
struct JobState {
  // Every byte taken, in order, kept out of memory in a file of the printer's own (made at
  // the first byte), unless State::keepBytes takes them. Printer::ReceivedBytes reads them.
  std::shared_ptr<ByteFile> received;
  uint32_t packets = 0;
  uint32_t startPackets = 0;   // Qs
  uint32_t keyPackets = 0;     // Qa
  uint32_t dataPackets = 0;    // Qg on a print channel
  uint32_t commandPackets = 0;  // Qg on channel 0 (RAW command jobs)
  uint32_t copies = 0;          // copies opened (key packet, then a copy-start packet)
  uint32_t copiesRefused = 0;   // copies opened without a validated password
  uint32_t streamErrors = 0;    // bad magic or oversized packet; the rest was dropped
  uint32_t cancels = 0;
  bool afterKey = false;        // the last packet was a key packet
  std::vector<uint8_t> carry;   // bytes of a packet not yet whole
  JobDecoder decoder;           // reads every job packet taken, with State::firmwareKey
};

struct PrintModel {
  bool printing = false;
  int printingStatus = 1;      // status of the entry reported while printing
  uint32_t printingPolls = 2;  // status polls that still report printing after data
  uint64_t printingMs = 0;     // and the time that must pass (State::clock)
  uint32_t pollsSinceData = 0;
  uint64_t dataAtMs = 0;
};

inline constexpr size_t kSettingCount = 63;
inline constexpr size_t kLamSettingCount = 12;

struct State {
  State();

  uint32_t freeMemory = 131072;  // below 65536 the printer is busy
  std::vector<ErrorEntry> errors;
  PrintModel print;
  uint32_t cardCount = 0;
  DeviceInfo device;
  PasswordState password;
  std::array<int16_t, kSettingCount> settings{};
  std::array<int16_t, kSettingCount> defaultSettings{};
  std::array<int16_t, kLamSettingCount> lamSettings{};
  std::array<int16_t, kLamSettingCount> defaultLamSettings{};
  std::string serialNumber = "VS0012345";
  std::string firmware = "V2.01.07";
  std::vector<std::string> lcdLines{"READY", "VOREN CARD"};
  std::array<std::string, 3> magTracks;
  std::array<std::string, 4> stationCodes{"1", "1", "1", "1"};  // sections 1..4
  std::string sensorText = "CARD:0;RIBBON:1;FILM:1;COVER:0;";
  std::string deviceId = "MFG:Brelk;CMD:ZRQ;MDL:VOREN Card Printer;CLS:PRINTER;";  // IEEE 1284
  SupplyInfo ribbon;
  // A card whose setup names another ribbon than ribbon.type is refused: dropped, not
  // counted, and the printer reports the wrong ribbon until one is loaded. A reader that
  // only decodes what a printer took turns this off.
  bool refuseOtherRibbons = true;
  SupplyInfo film;
  std::array<SupplyInfo, 2> laminate;
  uint16_t lcdLanguage = 0;  // 0 stands for 1033
  std::vector<std::pair<uint16_t, std::string>> languages{{1033, "English"}, {1031, "Deutsch"}};
  bool magVerify = false;
  // The key the firmware shares with the driver for key packets; set by whoever installs
  // the printer (tests, the card-printing command). Without it no job can be read.
  std::optional<AesKey> firmwareKey;
  JobState job;
  // When set, the bytes taken go here, in order, instead of job.received: a printer that
  // keeps them elsewhere (the printer process, over all its connections).
  std::function<void(const uint8_t *data, size_t size)> keepBytes;
  Faults faults;
  // Milliseconds for the time-driven faults and the printing time; tests hand in the
  // platform clock. Defaults to a steady clock.
  std::function<uint64_t()> clock;

  // Whole cards the printer holds, unprinted, while it reports a condition that stops printing;
  // they print, in order, when the last such condition clears, and `releases` counts that.
  uint32_t cardsWaiting = 0;
  uint64_t releases = 0;
  bool Stopped() const;

  void Raise(Condition condition);
  void Clear(Condition condition);
  void SetBusy(bool busy) { freeMemory = busy ? 32768 : 131072; }
  // A fresh ribbon of the printer's type code and part number in place of the one loaded;
  // it ends a wrong-ribbon error.
  void LoadRibbon(int type, std::string partNumber);
  void SetUserPassword(std::string_view text) { password.userKey = KeyFromPassword(text); }
  void SetAdminPassword(std::string_view text) { password.adminKey = KeyFromPassword(text); }
};

enum class EventKind {
  Command,          // vendor SET with a well-formed command packet
  BadPacket,        // vendor SET whose bytes are not a command packet
  RefusedSet,       // vendor SET refused by a fault switch
  BulkCommand,      // command packet found in the job stream
  DataWrite,        // bulk write (bytes = count taken)
};

struct Event {
  EventKind kind = EventKind::Command;
  uint32_t command = 0;
  uint32_t subCommand = 0;
  uint32_t arg1 = 0;
  uint32_t arg2 = 0;
  std::vector<uint8_t> payload;
  uint32_t replyStatus = kStatusOk;
  size_t bytes = 0;  // DataWrite: bytes taken; otherwise the packet size
  const char *name = "";  // the command's name, "" when unknown
};

// A whole reply read back by Transact.
struct Reply {
  bool ok = false;     // at least one part came, and it ended with a short part
  uint32_t status = 0;
  uint32_t total = 0;  // offset 22 of the first part
  std::vector<uint8_t> data;
  std::vector<size_t> partSizes;
};

// A control packet as the host builds it (payload may be null when size is 0).
std::vector<uint8_t> MakeCommandPacket(uint32_t command, uint32_t subCommand, uint32_t arg1,
                                       uint32_t arg2, const uint8_t *payload, size_t size);
// The parts of a reply packet as the firmware sends them.
std::vector<std::vector<uint8_t>> MakeReplyParts(uint32_t command, uint32_t subCommand,
                                                 uint32_t status, const uint8_t *data, size_t size,
                                                 bool lastPartFull = false);

class Printer {
 public:
  Printer();
  Printer(const Printer &) = delete;
  Printer &operator=(const Printer &) = delete;

  // One whole command packet; prepares the reply and drops any unread one.
  bool VendorSet(const uint8_t *data, size_t len);
  // The next part of the pending reply, at most min(cap, 520) bytes; 0 when none.
  size_t VendorGet(uint8_t *buf, size_t cap);
  // Job stream; returns the bytes taken (0 when the write fails).
  size_t WriteData(const uint8_t *data, size_t len);
  // As WriteData, telling a failed write apart from one that took nothing.
  bool Write(const uint8_t *data, size_t len, size_t &taken);
  // The IEEE 1284 device id text; empty when disconnected.
  std::string DeviceId() const;
  // What the firmware read from the job stream so far, as if the stream ended now.
  JobDecode DecodedJob() const;
  // The bytes the job stream took since the job began (State::job), read back from the
  // printer's file: their count, and whether every one of them was kept.
  uint64_t ReceivedSize() const;
  bool ReceivedWhole() const;
  // Appends to `out` the bytes [offset, offset + size) of them; false past their end, for
  // more than kMaxReadBack bytes at once, or when they were not all kept.
  bool ReadReceived(uint64_t offset, size_t size, std::vector<uint8_t> &out) const;
  // All of them, when they are at most kMaxReadBack bytes.
  bool ReceivedBytes(std::vector<uint8_t> &out) const;
  static constexpr size_t kMaxReadBack = 64u << 20;

  // Direct access for a test that is the only one talking to the printer.
  State &state() { return state_; }
  const std::vector<Event> &events() const { return events_; }
  // A printer that nobody asks for its events (the printer process) keeps none.
  void KeepEvents(bool keep);

  // Locked access while another thread may be talking to the printer.
  void Update(const std::function<void(State &)> &change);
  std::vector<Event> EventsSnapshot() const;
  void ClearEvents();

  // Sends a command and reads every part of its reply (the host's side, for tests).
  Reply Transact(uint32_t command, uint32_t subCommand, uint32_t arg1 = 0, uint32_t arg2 = 0,
                 const std::vector<uint8_t> &payload = {});

 private:
  struct Pending {
    std::vector<std::vector<uint8_t>> parts;
    size_t next = 0;
    uint32_t command = 0;
    uint32_t subCommand = 0;
    bool withheld = false;
    uint32_t getsToWait = 0;
    uint64_t readyAtMs = 0;
    size_t cutPart = 0;
    bool endless = false;
  };

  void Log(Event &&event);
  void KeepBytes(const uint8_t *data, size_t len);
  void Take(const uint8_t *data, size_t len);
  void TakeStream(const uint8_t *data, size_t len);
  void TakePacket(const uint8_t *packet, size_t size);
  uint64_t Now() const;

  mutable std::mutex lock_;
  State state_;
  std::vector<Event> events_;
  bool keepEvents_ = true;
  std::optional<Pending> pending_;
  uint64_t generation_ = 0;  // counts SETs
  uint64_t written_ = 0;     // job bytes taken, over every write
};

}  // namespace printersim
