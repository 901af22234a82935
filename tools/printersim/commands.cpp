// The firmware's command table: one handler per command, each leaving the reply data
// (text replies are 8-bit, fields separated by ",", sections ended by ";").
#include "firmware.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

namespace printersim::fw {
namespace {

// Replies are built from text, so numbers are rendered in decimal.
std::string Num(long long v) { return std::to_string(v); }

void PutValues(Context &c, const int16_t *values, size_t count) {
  // Each setting takes 2 bytes, written by Put16, so n settings give a reply of 2n bytes.
  c.data.resize(count * 2);
  for (size_t i = 0; i < count; ++i) Put16(&c.data[i * 2], static_cast<uint16_t>(values[i]));
}

std::string SupplyText(const char *tag, const SupplyInfo &s, bool missingTags) {
  // With missingTags the label is dropped. The six fields follow, comma-separated and ended by
  // ";", for example "Ribbon Info:P,O,G,1,M,80;".
  std::string t = missingTags ? "" : tag;
  t += s.partNumber + "," + s.oemPartNumber + "," + s.grade + "," + Num(s.type) + "," + s.material +
       "," + Num(s.percentRemaining) + ";";
  return t;
}

// A command that carries something out and answers with an empty reply.
void Done(Context &) {}

void StationStatus(Context &c) {
  // Sections are reported in the order 4, 1, 3, 2, and each section s reads stationCodes[s-1].
  // Section 4 gives "4," followed by stationCodes[3] and ";".
  static const int kOrder[] = {4, 1, 3, 2};
  std::string t;
  for (int section : kOrder) {
    if (!c.missingTags) t += Num(section) + ",";
    t += c.state.stationCodes[static_cast<size_t>(section - 1)] + ";";
  }
  c.Text(t);
}

void SensorStatus(Context &c) { c.Text(c.state.sensorText); }

void GetSettings(Context &c) {
  // arg1 0 selects the current settings and 1 the defaults; anything else is a bad parameter.
  if (c.request.arg1 > 1) return c.Fail(kStatusBadParameter);
  const auto &v = c.request.arg1 == 0 ? c.state.settings : c.state.defaultSettings;
  PutValues(c, v.data(), v.size());
}

bool SettingPayload(const Context &c, int16_t &value) {
  // The setting's value must be exactly one 16-bit word in the payload.
  if (c.request.payloadSize != 2) return false;
  value = static_cast<int16_t>(Get16(c.request.payload));
  return true;
}

void SetSetting(Context &c) {
  int16_t value = 0;
  // arg2 is the setting's index and is bounded before it is used to write into settings.
  if (c.request.arg2 >= kSettingCount || !SettingPayload(c, value)) return c.Fail(kStatusBadParameter);
  c.state.settings[c.request.arg2] = value;
}

void ReadId(Context &c) {
  // Only identifiers 0 (the serial number) and 3 (the firmware) are answered.
  if (c.request.arg1 == 0) return c.Text(c.state.serialNumber);
  if (c.request.arg1 == 3) return c.Text(c.state.firmware);
  c.Fail(kStatusBadParameter);
}

void CardCount(Context &c) {
  c.data.resize(4);
  Put32(c.data.data(), c.state.cardCount);
}

void SetOption(Context &c) {
  // Only option 14 is handled; it turns magVerify on with arg2 1 and off with arg2 0.
  if (c.request.arg1 != 14 || c.request.arg2 > 1) return c.Fail(kStatusBadParameter);
  c.state.magVerify = c.request.arg2 == 1;
}

void LcdText(Context &c) {
  std::string t;
  for (const auto &line : c.state.lcdLines) t += line + ";";
  c.Text(t);
}

void PressButton(Context &c) {
  // Buttons 0 to 5 are accepted, and the press has no other effect.
  if (c.request.arg1 > 5) c.Fail(kStatusBadParameter);
}

void SupplyInfoReply(Context &c) {
  if (c.request.arg2 == 0) return c.Text(SupplyText("Ribbon Info:", c.state.ribbon, c.missingTags));
  if (c.request.arg2 == 1) return c.Text(SupplyText("Film Info:", c.state.film, c.missingTags));
  c.Fail(kStatusBadParameter);
}

void DeviceInfoReply(Context &c) {
  // DeviceInfo.tags decides whether these labels appear, independently of missingTags.
  static const char *const kTags[11] = {"LM:", "FL:", "MG:", "GM:", "LG:", "DS:",
                                        "SC:", "MF:", "VR:", "KE:", "PE:"};
  const DeviceInfo &d = c.state.device;
  // The fifth value comes from password protection and the eleventh from whether a password has
  // been validated; the others come from the device description.
  const int values[11] = {d.lamModule,       d.flipperModule, d.magModule,     d.glintmark,
                          c.state.password.protection ? 1 : 0,  d.dockingStation,
                          d.smartCard,       d.mifareEncoder, d.proxEncoder,   d.kestraEncoder,
                          c.state.password.validated ? 1 : 0};
  std::string t;
  for (size_t i = 0; i < 11; ++i) {
    if (i) t += ",";
    if (d.tags) t += kTags[i];
    t += Num(values[i]);
  }
  c.Text(t + ";");
}

void GetChallenge(Context &c) {
  PasswordState &p = c.state.password;
  Block b{};
  if (p.fixedChallenge) {
    // A fixed challenge is handed out as it stands, without the byte filter below.
    b = *p.fixedChallenge;
  } else {
    for (auto &byte : b) {
      do {
        // Xorshift steps on the seed, which lives in the password state so that successive
        // challenges differ. Each challenge byte is taken from bits 24 to 31.
        p.seed ^= p.seed << 13;
        p.seed ^= p.seed >> 7;
        p.seed ^= p.seed << 17;
        byte = static_cast<uint8_t>(p.seed >> 24);
        // The host reads the challenge as text: a zero ends it and "," becomes ";".
      } while (!c.state.faults.challengeAnyBytes && (byte == 0x00 || byte == ','));
    }
  }
  // The challenge is kept for the next TokenMatches call, which consumes it.
  p.challenge = b;
  c.data.assign(b.begin(), b.end());
}

// Checks the token at the start of the payload against the challenge handed out last;
// each challenge answers one check, so a recorded token cannot be replayed.
bool TokenMatches(Context &c, std::initializer_list<const Key *> keys) {
  PasswordState &p = c.state.password;
  std::optional<Block> challenge = p.challenge;
  // The stored challenge is cleared before the check, so even a rejected token uses it up and a
  // second attempt needs a new GET_CHALLENGE.
  p.challenge.reset();
  bool ok = false;
  if (challenge && c.request.payloadSize >= 8) {
    for (const Key *k : keys) {
      Block want = ChallengeToken(*challenge, *k);
      // The first bytes of the payload are compared with the token each listed key gives. A match
      // with any of the keys is enough, and with no challenge outstanding the check fails.
      if (std::equal(want.begin(), want.end(), c.request.payload)) ok = true;
    }
  }
  (ok ? p.tokensAccepted : p.tokensRejected)++;
  return ok;
}

void SetPasswordMode(Context &c) {
  // arg1 1 turns protection on and 0 turns it off. The payload is the 8-byte token alone.
  if (c.request.arg1 > 1 || c.request.payloadSize != 8) return c.Fail(kStatusBadParameter);
  if (!TokenMatches(c, {&c.state.password.adminKey})) return c.Fail(kStatusDenied);
  c.state.password.protection = c.request.arg1 == 1;
  // Changing the mode withdraws any earlier validation.
  c.state.password.validated = false;
}

void SetPassword(Context &c) {
  // The payload is 8 bytes of token followed by 16 bytes of new key. arg1 1 changes the admin key
  // and 0 the user key.
  if (c.request.arg1 > 1 || c.request.payloadSize != 24) return c.Fail(kStatusBadParameter);
  PasswordState &p = c.state.password;
  bool admin = c.request.arg1 == 1;
  // Only the admin key authorises an admin change, while either key authorises a user change.
  bool ok = admin ? TokenMatches(c, {&p.adminKey}) : TokenMatches(c, {&p.userKey, &p.adminKey});
  if (!ok) return c.Fail(kStatusDenied);
  Key &k = admin ? p.adminKey : p.userKey;
  std::copy(c.request.payload + 8, c.request.payload + 24, k.begin());
  p.validated = false;
}

// Either key validates. `validated` stays true until a mode or password change clears it.
void ValidatePassword(Context &c) {
  if (c.request.payloadSize != 8) return c.Fail(kStatusBadParameter);
  PasswordState &p = c.state.password;
  if (!TokenMatches(c, {&p.userKey, &p.adminKey})) return c.Fail(kStatusDenied);
  p.validated = true;
}

void GetLcdLanguage(Context &c) {
  c.data.resize(2);
  Put16(c.data.data(), c.state.lcdLanguage);
}

void SelectHopper(Context &c) {
  // Hoppers 0 to 3 are accepted.
  if (c.request.arg1 > 3) c.Fail(kStatusBadParameter);
}

void ReadMagData(Context &c) {
  const auto &t = c.state.magTracks;
  // The three tracks are reported in order as one section.
  c.Text((c.missingTags ? "" : "MAG:") + t[0] + "," + t[1] + "," + t[2] + ";");
}

void MoveTo(Context &c) {
  // Only these positions are accepted; any other arg1 is a bad parameter.
  static const uint32_t kPositions[] = {2, 3, 7, 8, 9, 10};
  if (std::find(std::begin(kPositions), std::end(kPositions), c.request.arg1) == std::end(kPositions))
    c.Fail(kStatusBadParameter);
}

void GetLamSettings(Context &c) {
  // arg1 selects current (0) or default (1) laminator settings, as in GetSettings.
  if (c.request.arg1 > 1) return c.Fail(kStatusBadParameter);
  const auto &v = c.request.arg1 == 0 ? c.state.lamSettings : c.state.defaultLamSettings;
  PutValues(c, v.data(), v.size());
}

void SetLamSetting(Context &c) {
  int16_t value = 0;
  if (c.request.arg2 >= kLamSettingCount || !SettingPayload(c, value))
    return c.Fail(kStatusBadParameter);
  c.state.lamSettings[c.request.arg2] = value;
}

void LaminateInfo(Context &c) {
  // arg2 picks laminate 0 or 1 and is bounded before it indexes `laminate`.
  if (c.request.arg2 > 1) return c.Fail(kStatusBadParameter);
  c.Text(SupplyText("Lam Info:", c.state.laminate[c.request.arg2], c.missingTags));
}

void SetLcdLanguage(Context &c) {
  const auto &l = c.state.languages;
  // For the lookup, 0 stands for 1033. The value stored below is arg1 as it was sent.
  uint32_t id = c.request.arg1 == 0 ? 1033 : c.request.arg1;
  bool known = std::any_of(l.begin(), l.end(), [id](const auto &e) { return e.first == id; });
  if (!known) return c.Fail(kStatusBadParameter);
  c.state.lcdLanguage = static_cast<uint16_t>(c.request.arg1);
}

// Cleaning clears only the cleaning-due condition.
void Clean(Context &c) { c.state.Clear(Condition::CleaningDue); }

void ListLanguages(Context &c) {
  std::string t;
  // Each language is one section: its id, then its name.
  for (const auto &e : c.state.languages) t += (c.missingTags ? "" : "LANG:") + Num(e.first) + "," + e.second + ";";
  c.Text(t);
}

bool ArgsOneOne(const Context &c) { return c.request.arg1 == 1 && c.request.arg2 == 1; }

void Utility9(Context &c) {
  if (!ArgsOneOne(c)) c.Fail(kStatusBadParameter);
}

void GetStatus(Context &c) {
  if (!ArgsOneOne(c)) return c.Fail(kStatusBadParameter);
  PrintModel &p = c.state.print;
  if (p.printing) {
    ++p.pollsSinceData;
    // Printing stops only when both limits have passed. With printingPolls 3 and printingMs 2000,
    // it takes a fourth poll at least 2000 ms after the last data.
    if (p.pollsSinceData > p.printingPolls && c.nowMs - p.dataAtMs >= p.printingMs) p.printing = false;
  }
  // Without tags the whole MEM section is left out; ERR sections always carry their tag.
  std::string t = c.missingTags ? "" : "MEM:" + Num(c.state.freeMemory) + ";";
  auto entry = [&t](const ErrorEntry &e) {
    t += "ERR:" + Num(e.source) + "," + Num(e.type) + "," + Num(e.level) + "," + Num(e.status) + ";";
  };
  // A printer stopped by an error prints nothing: it reports the error, not printing, so that
  // the error's own status (an open cover's 29) is the one the driver reads.
  if (p.printing && !c.state.Stopped()) entry({0, 0, 0, p.printingStatus});
  // Errors from the state follow any printing entry, in their stored order.
  for (const auto &e : c.state.errors) entry(e);
  c.Text(t);
}

void CancelJob(Context &c) {
  // Cancelling ends the printing model at once and counts the cancel; the reply is the text "OK".
  c.state.print.printing = false;
  ++c.state.job.cancels;
  c.Text("OK");
}

// Rows are keyed by the pair (command, sub-command). FindCommand returns the first row whose pair
// matches.
const CommandRow kCommands[] = {
    {0, 10, "STATION_STATUS", StationStatus},
    {3, 0, "SENSOR_STATUS", SensorStatus},
    {4, 1, "GET_SETTINGS", GetSettings},
    {4, 2, "SET_SETTING", SetSetting},
    {4, 4, "READ_ID", ReadId},
    {4, 5, "GET_CARD_COUNT", CardCount},
    {4, 7, "SET_OPTION", SetOption},
    {5, 0, "GET_LCD_TEXT", LcdText},
    {5, 1, "PRESS_BUTTON", PressButton},
    {7, 0, "GET_SUPPLY_INFO", SupplyInfoReply},
    {8, 0, "GET_DEVICE_INFO", DeviceInfoReply},
    {8, 4, "GET_CHALLENGE", GetChallenge},
    {8, 5, "SET_PASSWORD_MODE", SetPasswordMode},
    {8, 6, "SET_PASSWORD", SetPassword},
    {8, 9, "VALIDATE_PASSWORD", ValidatePassword},
    {8, 15, "GET_LCD_LANGUAGE", GetLcdLanguage},
    {11, 1, "MOVE_TO_EX", Done},
    {11, 4, "SELECT_HOPPER", SelectHopper},
    {11, 5, "UTILITY_2", Done},
    {15, 0, "READ_MAG_DATA", ReadMagData},
    {15, 1, "MOVE_MAG", Done},
    {17, 0, "CALIBRATE_RIBBON", Done},
    {18, 0, "MOVE_TO", MoveTo},
    {19, 0, "CALIBRATE_LAMINATOR", Done},
    {19, 2, "GET_LAM_SETTINGS", GetLamSettings},
    {19, 3, "SET_LAM_SETTING", SetLamSetting},
    {19, 4, "GET_LAMINATE_INFO", LaminateInfo},
    {20, 4, "CALIBRATE_FILM", Done},
    {20, 7, "SET_LCD_LANGUAGE", SetLcdLanguage},
    {20, 8, "CLEAN", Clean},
    {20, 9, "LIST_LCD_LANGUAGES", ListLanguages},
    {50, 0, "UTILITY_9", Utility9},
    {50, 4, "GET_STATUS", GetStatus},
    {50, 6, "CANCEL_JOB", CancelJob},
};

}  // namespace

// Returns nullptr for a pair with no row.
const CommandRow *FindCommand(uint32_t command, uint32_t subCommand) {
  for (const auto &row : kCommands)
    if (row.command == command && row.subCommand == subCommand) return &row;
  return nullptr;
}

bool ParseCommandPacket(const uint8_t *data, size_t len, Request &out) {
  // Rejects a null buffer, a packet too short to hold the head and the 2-byte trailer, and one
  // longer than kMaxPart.
  if (!data || len < kControlHead + 2 || len > kMaxPart) return false;
  if (Get16(data) != kMagicQg || Get16(data + 2) != 0) return false;
  size_t length = Get16(data + 4);
  // The length field counts everything but 8 bytes of the packet, and includes a 32-byte part
  // before the payload.
  if (length < 32 || length > kMaxControlLength || length + 8 != len) return false;
  size_t payload = Get32(data + 30);
  // The payload size at offset 30 must equal length - 32, so the whole packet is payload + 40
  // bytes. The trailer must sit right after the payload.
  if (payload != length - 32 || Get16(data + kControlHead + payload) != kTrailer) return false;
  out.command = Get32(data + 14);
  out.subCommand = Get32(data + 18);
  out.arg1 = Get32(data + 22);
  out.arg2 = Get32(data + 26);
  // `payload` points into `data` and is not copied, so `data` must outlive the Request.
  out.payload = data + kControlHead;
  out.payloadSize = payload;
  return true;
}

}  // namespace printersim::fw
