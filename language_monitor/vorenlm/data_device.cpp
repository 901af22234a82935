/*
 * Builds the value objects for supplies, device identity, magnetic data and printer commands, and
 * turns each device reply text into the reply text of its value. Command-record objects carry a
 * fixed ZRQ_COMMAND. CDataSendCommand and its subclasses instead choose one from the numeric
 * request parameters through MapCommand whenever GetCommand or GetDelay is called. Replies go
 * through StripResponse, which cuts off the device's tag, then FormatResponse, which reshapes the
 * text or names its fields by index from the tables here. The CDataZRQ subclasses build their own
 * control packets and take the reply data once it is complete.
 */
#include "data_device.h"

#include <new>

namespace vorenlm {

namespace {

// Indexed by field position; CDataRibbon::GetFieldName stops at six, the size of this table.
const char *const kSupplyFields[] = {"PartNumber", "OEMPartNumber", "Grade",
                                     "Type",       "Material",      "PercentRemaining"};
// One name per device-information field, eleven in all to match FIELD_COUNT; two positions share
// the name "unknown".
const char *const kDeviceFields[] = {"LamModule",   "FlipperModule",  "MagModule", "Glintmark",
                                     "unknown",     "DockingStation", "SmartCard", "MifareEncoder",
                                     "ProxEncoder", "KestraEncoder",  "unknown"};
// Tags erased from the device-information text by CDataZRQDeviceInfo::StripResponse.
const char *const kDeviceTags[] = {
    "LM:", "FL:", "MG:", "LG:", "GM:", "DS:", "SC:", "MF:", "VR:", "KE:", "PE:"};
const char *const kTrackFields[] = {"Track1", "Track2", "Track3"};

// SUPPLY_RIBBON and any unlisted type fall to the default ribbon query; the two laminate types
// differ only in the last argument, 0 or 1.
ZRQ_COMMAND SupplyCommand(int supplyType) {
  switch (supplyType) {
    case SUPPLY_FILM:
      return ZrqCommand(ZRQ_CMD_GET_SUPPLY_INFO, 0, 1);
    case SUPPLY_LAMINATE_1:
      return ZrqCommand(ZRQ_CMD_GET_LAMINATE_INFO, 0, 0);
    case SUPPLY_LAMINATE_2:
      return ZrqCommand(ZRQ_CMD_GET_LAMINATE_INFO, 0, 1);
    default:
      return ZrqCommand(ZRQ_CMD_GET_SUPPLY_INFO, 0, 0);
  }
}

// Must agree with SupplyCommand: both laminate types strip the same tag, and unknown types are
// treated as ribbon.
const char *SupplyTag(int supplyType) {
  switch (supplyType) {
    case SUPPLY_FILM:
      return "Film Info:";
    case SUPPLY_LAMINATE_1:
    case SUPPLY_LAMINATE_2:
      return "Lam Info:";
    default:
      return "Ribbon Info:";
  }
}

// Drops the text up to and including tag; FALSE when the tag is missing.
BOOL CutThrough(std::string &text, const char *tag) {
  size_t at = text.find(tag);
  if (at == std::string::npos) return FALSE;
  // Erasing through the end of the tag leaves only what follows it: "Lam Info:PN1,..." becomes
  // "PN1,...".
  text.erase(0, at + strlen(tag));
  return TRUE;
}

// A packet with no payload, built from the command's four fields.
BOOL BuildPlain(CPacketZRQControl &packet, const ZRQ_COMMAND &c) {
  return packet.Build(c.Command, c.SubCommand, c.Arg1, c.Arg2, 0, nullptr);
}

}  // namespace

// ---- supplies ----

CDataRibbon::CDataRibbon(int supplyType)
    : CDataCommandRecord(SupplyCommand(supplyType)), m_supplyType(supplyType) {}

BOOL CDataRibbon::StripResponse() { return CutThrough(m_text, SupplyTag(m_supplyType)); }

const char *CDataRibbon::GetFieldName(DWORD n) { return n < 6 ? kSupplyFields[n] : nullptr; }

// The fields are named as far as the device text goes.
BOOL CDataRibbon::FormatResponse() {
  // Commas become ";" first, so each device field is one ";"-separated field before the names are
  // inserted.
  for (char &c : m_text) {
    if (c == ',') c = ';';
  }
  // An empty reply stays empty instead of getting field names.
  if (m_text.empty()) return TRUE;
  // Stops at the first index with no name (six for supplies) or at the first insertion that fails.
  for (DWORD n = 0; GetFieldName(n) != nullptr; n++) {
    if (!InsertFieldName(n, GetFieldName(n))) break;
  }
  return TRUE;
}

// ---- identity and service texts ----

CDataVersionInfo::CDataVersionInfo() : CDataCommandRecord(ZrqCommand(ZRQ_CMD_READ_ID, 3, 0)) {}
const char *CDataVersionInfo::GetFieldName(DWORD n) { return n == 0 ? "Firmware" : nullptr; }

CDataLCDDump::CDataLCDDump() : CDataCommandRecord(ZRQ_CMD_GET_LCD_TEXT) {}

BOOL CDataLCDDump::FormatResponse() {
  std::string lines;
  // Twice the size covers the case where every character is a ";" that becomes CR LF;
  // "LINE1;LINE2" becomes "LINE1\r\nLINE2".
  lines.reserve(m_text.size() * 2);
  for (char c : m_text) {
    if (c == ';') {
      lines += "\r\n";
    } else {
      lines += c;
    }
  }
  m_text.swap(lines);
  return TRUE;
}

CDataSensorStatus::CDataSensorStatus() : CDataCommandRecord(ZRQ_CMD_SENSOR_STATUS) {}
// Returning TRUE with no change keeps the stripped device text as the reply.
BOOL CDataSensorStatus::FormatResponse() { return TRUE; }

CDataMag::CDataMag() : CDataCommandRecord(ZRQ_CMD_READ_MAG_DATA) {}
DWORD CDataMag::GetDelay() { return ZRQ_DELAY_READ_MAG_DATA; }
const char *CDataMag::GetFieldName(DWORD n) { return n < 3 ? kTrackFields[n] : nullptr; }

BOOL CDataMag::StripResponse() {
  // Worked example: "TRK1:aa;TRK2:bb;TRK3:cc;" becomes "aa;bb;cc". The two later five-character
  // labels are erased in place, and the text from the ";" after track three is cut off. A missing
  // label fails the whole strip.
  if (!CutThrough(m_text, "TRK1:")) return FALSE;
  size_t second = m_text.find("TRK2:");
  if (second == std::string::npos) return FALSE;
  m_text.erase(second, 5);
  // Searching from where TRK2 stood keeps track three after track two.
  size_t third = m_text.find("TRK3:", second);
  if (third == std::string::npos) return FALSE;
  m_text.erase(third, 5);
  size_t end = m_text.find(';', third);
  if (end != std::string::npos) m_text.resize(end);
  return TRUE;
}

BOOL CDataMagZRQ::StripResponse() { return CutThrough(m_text, "MAG:"); }

// ---- command values ----

CDataSendCommand::CDataSendCommand() : CDataCommandRecord(ZRQ_CMD_CALIBRATE_RIBBON) {}

BOOL CDataSendCommand::SetRequest(LPCWSTR request) {
  // The sent count restarts for the new exchange. A null request keeps the earlier parameters; any
  // other request replaces them with the text after its first "/".
  m_sentCount = 0;
  if (request == nullptr) return TRUE;
  std::u16string parameters;
  if (!ValueRequestGetParameters(request, parameters)) return FALSE;
  m_parameters.swap(parameters);
  m_hasRequest = TRUE;
  return TRUE;
}

int CDataSendCommand::GetParameter(DWORD n) {
  if (!m_hasRequest) return -1;
  std::u16string_view text(m_parameters);
  // Skips past n slashes, then reads at most 31 characters up to the next "/". For parameters
  // "9/4", n=1 gives 4, and n=2 gives -1 because there is no second slash.
  for (DWORD i = 0; i < n; i++) {
    size_t slash = text.find(u'/');
    if (slash == std::u16string_view::npos) return -1;
    text.remove_prefix(slash + 1);
  }
  text = text.substr(0, std::min(text.find(u'/'), (size_t)31));
  return WideTextToInt(text);
}

BOOL CDataSendCommand::MapCommand(ZRQ_COMMAND &command, DWORD &delay) {
  delay = 0;
  // Parameter 0 selects the command; of the three, only ZRQ_CMD_UTILITY_9 carries its own delay.
  switch (GetParameter(0)) {
    case 1:
      command = ZRQ_CMD_CALIBRATE_RIBBON;
      return TRUE;
    case 2:
      command = ZRQ_CMD_UTILITY_2;
      return TRUE;
    case 9:
      command = ZRQ_CMD_UTILITY_9;
      delay = ZRQ_DELAY_UTILITY_9;
      return TRUE;
    default:
      return FALSE;
  }
}

const BYTE *CDataSendCommand::GetCommand(DWORD &count) {
  count = 0;
  DWORD delay = 0;
  // The mapped command is stored in m_command, so the returned pointer stays valid after the call;
  // parameters that map to nothing send nothing.
  if (!MapCommand(m_command, delay)) return nullptr;
  count = sizeof(m_command);
  return (const BYTE *)&m_command;
}

DWORD CDataSendCommand::GetDelay() {
  // Maps again into a local copy, so asking for the delay leaves m_command unchanged; a command
  // without its own delay gets ZRQ_DELAY_DEFAULT.
  ZRQ_COMMAND command{};
  DWORD delay = 0;
  if (!MapCommand(command, delay) || delay == 0) return ZRQ_DELAY_DEFAULT;
  return delay;
}

BOOL CDataSendCommand::FormatResponse() {
  m_text.clear();
  return TRUE;
}

BOOL CDataButtonPress::MapCommand(ZRQ_COMMAND &command, DWORD &delay) {
  delay = 0;
  int button = GetParameter(0);
  // Only buttons 0 to 5 are accepted; the number goes unchanged into the command's first argument.
  if (button < 0 || button > 5) return FALSE;
  command = ZrqCommand(ZRQ_CMD_PRESS_BUTTON, (DWORD)button, 0);
  return TRUE;
}

BOOL CDataHopperSelect::MapCommand(ZRQ_COMMAND &command, DWORD &delay) {
  delay = 0;
  DWORD code;
  // Request numbers are remapped, not passed through: 0 gives 1, 1 gives 2, 2 gives 0, and 4 and 5
  // both give 3; 3 and any other number are refused.
  switch (GetParameter(0)) {
    case 0:
      code = 1;
      break;
    case 1:
      code = 2;
      break;
    case 2:
      code = 0;
      break;
    case 4:
    case 5:
      code = 3;
      break;
    default:
      return FALSE;
  }
  command = ZrqCommand(ZRQ_CMD_SELECT_HOPPER, code, 0);
  return TRUE;
}

BOOL CDataMoveTo::MapCommand(ZRQ_COMMAND &command, DWORD &delay) {
  // Indexed by request positions 0 to 5: position 2 sends kPositions[2] = 10. Position 6 uses a
  // separate magnetic-move command instead.
  static const DWORD kPositions[] = {2, 3, 10, 9, 8, 7};
  delay = 0;
  int position = GetParameter(0);
  if (position == 6) {
    command = ZRQ_CMD_MOVE_MAG;
    return TRUE;
  }
  if (position < 0 || position > 5) return FALSE;
  command = ZrqCommand(ZRQ_CMD_MOVE_TO, kPositions[position], 0);
  return TRUE;
}

BOOL CDataMoveToEx::MapCommand(ZRQ_COMMAND &command, DWORD &delay) {
  delay = 0;
  command = ZrqCommand(ZRQ_CMD_MOVE_TO_EX, (DWORD)GetParameter(0), 0);
  return TRUE;
}

const STATION_ENTRY STATION_TABLE[] = {
    {-1, "0"}, {0, "1"}, {1, "2"}, {2, "3"},  {2, "4"},  {4, "5"},   {3, "6"},
    {5, "7"},  {6, "8"}, {9, "9"}, {8, "10"}, {7, "11"}, {10, "12"},
};
const size_t STATION_COUNT = sizeof(STATION_TABLE) / sizeof(STATION_TABLE[0]);

BOOL CDataStationStatusARM::MapCommand(ZRQ_COMMAND &command, DWORD &delay) {
  delay = 0;
  command = ZRQ_CMD_STATION_STATUS;
  return TRUE;
}

BOOL CDataStationStatusARM::FormatResponse() {
  // Parameters 2 to 5 select these prefixes in order. Each prefix is two characters long, which
  // substr(at + 2) skips.
  static const char *const kSections[] = {"4,", "1,", "3,", "2,"};
  int n = GetParameter(0);
  std::string device;
  device.swap(m_text);
  // The reply stays "-1" for parameters 0 and 1, when the section is missing, and for parameters
  // outside 0 to 5, which also fail.
  m_text = "-1";
  if (n < 0 || n > 5) return FALSE;
  if (n < 2) return TRUE;
  const char *tag = kSections[n - 2];
  // A section starts the text or follows a ";".
  size_t at = 0;
  for (;;) {
    at = device.find(tag, at);
    if (at == std::string::npos) return TRUE;
    // A match inside another field, such as "14," for tag "4,", is passed over by advancing one
    // character.
    if (at == 0 || device[at - 1] == ';') break;
    at++;
  }
  std::string station = device.substr(at + 2);
  size_t end = station.find(';');
  if (end != std::string::npos) station.resize(end);
  // For StationStatus/5 (tag "2,") and a device text holding ";2,7;", the station is "7", which
  // matches row {5, "7"}, so the reply is "5". A station text not in the table is returned as it
  // came.
  for (size_t i = STATION_COUNT; i-- > 0;) {
    if (station == STATION_TABLE[i].text) {
      m_text = std::to_string(STATION_TABLE[i].code);
      return TRUE;
    }
  }
  m_text.swap(station);
  return TRUE;
}

// ---- self-building values ----

BOOL CDataZRQCancel::BuildCommand() { return BuildPlain(m_packet, ZRQ_CMD_CANCEL_JOB); }

BOOL CDataZRQCardCount::BuildCommand() {
  // Cleared for each exchange, so GetCount reports FALSE until this exchange's reply has been
  // taken.
  m_hasCount = FALSE;
  return BuildPlain(m_packet, ZRQ_CMD_GET_CARD_COUNT);
}

BOOL CDataZRQCardCount::TakeReply(const BYTE *data, DWORD size) {
  // Replies shorter than four bytes fail; bytes after the first four are ignored.
  if (data == nullptr || size < 4) return FALSE;
  m_count = (int)ZrqReadDword(data);
  m_hasCount = TRUE;
  m_text = std::to_string(m_count);
  return TRUE;
}

BOOL CDataZRQCardCount::GetCount(int &count) const {
  count = m_count;
  return m_hasCount;
}

BOOL CDataZRQSerialNumber::BuildCommand() {
  return BuildPlain(m_packet, ZrqCommand(ZRQ_CMD_READ_ID, 0, 0));
}

BOOL CDataZRQDeviceInfo::BuildCommand() { return BuildPlain(m_packet, ZRQ_CMD_GET_DEVICE_INFO); }

BOOL CDataZRQDeviceInfo::StripResponse() {
  // While a multi-part reply is still pending the text is left untouched.
  if (IsReplyPending()) return TRUE;
  // Only the first occurrence of each tag is erased.
  for (const char *tag : kDeviceTags) {
    size_t at = m_text.find(tag);
    if (at != std::string::npos) m_text.erase(at, strlen(tag));
  }
  return TRUE;
}

const char *CDataZRQDeviceInfo::GetFieldName(DWORD n) {
  return n < FIELD_COUNT ? kDeviceFields[n] : nullptr;
}

BOOL CDataZRQDeviceInfo::HasLaminator() {
  int lam = 0;
  // FALSE when the field is missing or is not above zero.
  return GetValue("LamModule", lam) && lam > 0;
}

const char *CDataZRQSecurity::GetFieldName(DWORD n) {
  // Keeps the base's eleven fields but names only positions 4 and 10; every other position is
  // "unknown".
  if (n >= FIELD_COUNT) return nullptr;
  if (n == 4) return "Password";
  if (n == 10) return "Validation";
  return "unknown";
}

}  // namespace vorenlm
