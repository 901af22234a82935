/*
 * Maps value-request names to ids, reads "key=value" fields from text whose fields end with ',' or
 * ';', and implements CData, a singly linked chain of request and response objects. Parse runs
 * AppendResponse, StripResponse and FormatResponse in that order, and subclasses override each
 * step. CDataZRQ owns a record. GetCommand builds a packet from the record's command and resets
 * the reply, so it must come before the reply parts. AppendResponse then gathers each part until
 * the packet reports no bytes remaining. The whole reply is then handed to the record, or kept as
 * plain text when there is no record.
 */
#include "data.h"

#include <platform/text.h>

#include <climits>
#include <new>

namespace vorenlm {

const VALUE_NAME_ENTRY VALUE_NAME_TABLE[] = {
    {VALUE_ID_CANCEL_PRINT, u"CancelPrint"},
    {VALUE_ID_CARD_COUNT, u"CardCount"},
    {VALUE_ID_CONFIG_INFO, u"ConfigInfo"},
    {VALUE_ID_DEVICE_ERROR, u"DeviceError"},
    {VALUE_ID_FILM_INFO, u"FilmInfo"},
    {VALUE_ID_LAMINATE_INFO_0, u"LaminateInfo_0"},
    {VALUE_ID_LAMINATE_INFO_1, u"LaminateInfo_1"},
    {VALUE_ID_RIBBON_INFO, u"RibbonInfo"},
    {VALUE_ID_PASSTHROUGH_OUT, u"PassthroughOut"},
    {VALUE_ID_PASSTHROUGH_APDU, u"PassthroughAPDU"},
    {VALUE_ID_PASSWORD, u"Password"},
    {VALUE_ID_DISABLE_PASSWORD, u"DisablePassword"},
    {VALUE_ID_ENABLE_PASSWORD, u"EnablePassword"},
    {VALUE_ID_SET_ADMIN_PASSWORD, u"SetAdminPassword"},
    {VALUE_ID_SET_USER_PASSWORD, u"SetUserPassword"},
    {VALUE_ID_CURRENT_ACTIVITY, u"CurrentActivity"},
    {VALUE_ID_PRINTER_ERROR, u"PrinterError"},
    {VALUE_ID_SECURITY_INFO, u"SecurityInfo"},
    {VALUE_ID_SERIAL_NUMBER, u"SerialNumber"},
    {VALUE_ID_CURRENT_SETTINGS, u"CurrentSettings"},
    {VALUE_ID_DEFAULT_SETTINGS, u"DefaultSettings"},
    {VALUE_ID_INITIALIZE_SETTINGS, u"InitializeSettings"},
    {VALUE_ID_HOPPER_SELECT, u"HopperSelect"},
    {VALUE_ID_MOVE_TO, u"MoveTo"},
    {VALUE_ID_STATION_STATUS, u"StationStatus"},
    {VALUE_ID_LCD_INFO, u"LCDInfo"},
    {VALUE_ID_SIMULATE_BUTTON_PRESS, u"SimulateButtonPress"},
    {VALUE_ID_READ_MAG_STRIP, u"ReadMagStrip"},
    {VALUE_ID_READ_MAG_STRIP_EX, u"ReadMagStripEx"},
    {VALUE_ID_MAG_DATA, u"MagData"},
    {VALUE_ID_UTILITY_COMMAND, u"UtilityCommand"},
    {VALUE_ID_VERSION_INFO, u"VersionInfo"},
    {VALUE_ID_SENSOR_STATUS, u"SensorStatus"},
    {VALUE_ID_MOVE_TO_EX, u"MoveToEx"},
};
const size_t VALUE_NAME_COUNT = sizeof(VALUE_NAME_TABLE) / sizeof(VALUE_NAME_TABLE[0]);

DWORD ValueRequestGetId(VALUE_REQUEST request) {
  if (request == nullptr) return VALUE_ID_NONE;
  // At most VALUE_REQUEST_MAX characters are read, even when no NUL comes sooner.
  size_t length = platform::WStrLenBounded(request, VALUE_REQUEST_MAX);
  std::u16string_view name(request, length);
  size_t slash = name.find(u'/');
  // Parameters after the first '/' are not part of the name. For example, "MoveTo/3" looks up
  // "MoveTo", which matches VALUE_ID_MOVE_TO and not "MoveToEx", because the whole name must be
  // equal.
  if (slash != std::u16string_view::npos) name = name.substr(0, slash);
  // The table is searched from its end, without regard to case.
  for (size_t i = VALUE_NAME_COUNT; i-- > 0;) {
    if (platform::WStrEqualI(name, VALUE_NAME_TABLE[i].name)) return VALUE_NAME_TABLE[i].id;
  }
  return VALUE_ID_NONE;
}

BOOL ValueRequestGetParameters(VALUE_REQUEST request, std::u16string &parameters) {
  parameters.clear();
  if (request == nullptr) return FALSE;
  std::u16string_view text(request, platform::WStrLenBounded(request, VALUE_REQUEST_MAX));
  size_t slash = text.find(u'/');
  // With no '/', FALSE is returned and `parameters` stays empty. For example, "MoveTo/3" gives
  // "3".
  if (slash == std::u16string_view::npos) return FALSE;
  try {
    parameters.assign(text.substr(slash + 1));
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

BOOL NameValueListFind(std::string_view text, std::string_view key, std::string_view &value) {
  value = {};
  if (key.empty()) return FALSE;
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    size_t end = at + key.size();
    // The key must start the text or follow a ';', and must be followed directly by '='. For
    // example, in "ab=1;b=2;" the "b" inside "ab" is skipped and the second one yields "2".
    if ((at == 0 || text[at - 1] == ';') && end < text.size() && text[end] == '=') {
      size_t start = end + 1;
      size_t stop = text.find_first_of(",;", start);
      // A value with no ',' or ';' after it is not found.
      if (stop == std::string_view::npos) return FALSE;
      value = text.substr(start, stop - start);
      return TRUE;
    }
    at++;
  }
  return FALSE;
}

BOOL NameValueListGetInt(std::string_view text, std::string_view key, int &value) {
  std::string_view found;
  if (!NameValueListFind(text, key, found)) return FALSE;
  // The value is parsed as text that ends at the separator. An empty or non-numeric value gives 0.
  value = TextToInt(found);
  return TRUE;
}

template <typename Text>
static int ToInt(Text text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    number = number * 10 + (text[i] - '0');
    // Once the number grows past INT_MAX + 1, the loop stops, which keeps long digit runs from
    // overflowing the long long.
    if (number > (long long)INT_MAX + 1) break;
  }
  if (negative) number = -number;
  // The result is clamped to the int range. For example, "-2147483648" gives INT_MIN and
  // "99999999999" gives INT_MAX.
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return (int)number;
}

int TextToInt(std::string_view text) { return ToInt(text); }
int WideTextToInt(std::u16string_view text) { return ToInt(text); }

// ---- CData ----

CData::CData() = default;

CData::~CData() {
  // Long chains are taken apart one by one rather than by recursion.
  CData *next = m_next;
  m_next = nullptr;
  while (next != nullptr) {
    CData *after = next->m_next;
    // Each node's link is cut before it is deleted, so its own destructor does not walk the rest
    // of the chain.
    next->m_next = nullptr;
    delete next;
    next = after;
  }
}

void CData::SetNext(CData *next) {
  // Passing the current next node changes nothing. Any other value deletes the old chain before
  // linking the new one.
  if (next == m_next) return;
  delete m_next;
  m_next = next;
}

CData *CData::DetachNext() {
  CData *next = m_next;
  m_next = nullptr;
  return next;
}

CData *CData::GetLast() {
  CData *last = this;
  while (last->m_next != nullptr) last = last->m_next;
  return last;
}

const char *CData::GetResponse() { return m_text.c_str(); }

BOOL CData::SetRequest(LPCWSTR) {
  m_sentCount = 0;
  return TRUE;
}

DWORD CData::GetDelay() { return ZRQ_DELAY_DEFAULT; }
void CData::ClearResponse() { m_text.clear(); }
DWORD CData::GetSendMethod() { return DATA_SEND_VENDOR; }

BOOL CData::SetSentCount(DWORD count) {
  m_sentCount = count;
  return TRUE;
}

DWORD CData::GetReceiveMethod() { return DATA_RECEIVE_VENDOR; }

BOOL CData::AppendResponse(const BYTE *bytes, DWORD size) {
  if (bytes == nullptr && size > 0) return FALSE;
  size_t length = 0;
  while (length < size && bytes[length] != 0) length++;
  try {
    m_text.assign((const char *)bytes, length);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

BOOL CData::StripResponse() { return TRUE; }
const char *CData::GetFieldName(DWORD) { return nullptr; }

BOOL CData::FormatResponse() {
  // Both separators become ';', so fields can be counted by semicolons.
  for (char &c : m_text) {
    if (c == ',') c = ';';
  }
  for (DWORD n = 0;; n++) {
    const char *name = GetFieldName(n);
    if (name == nullptr) break;
    // Names are inserted in order, before the nth ';'-separated field. For example, "5,7" with
    // names "A" and "B" becomes "A=5;B=7".
    if (!InsertFieldName(n, name)) return FALSE;
  }
  return TRUE;
}

BOOL CData::InsertFieldName(DWORD n, const char *name) {
  if (name == nullptr) return FALSE;
  size_t at = 0;
  if (n > 0) {
    size_t found = std::string::npos;
    size_t from = 0;
    for (DWORD i = 0; i < n; i++) {
      found = m_text.find(';', from);
      if (found == std::string::npos) return FALSE;
      from = found + 1;
    }
    // A ';' at the very end has no field after it, so no name is inserted.
    if (found + 1 == m_text.size()) return FALSE;
    at = found + 1;
  }
  try {
    m_text.insert(at, std::string(name) + "=");
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

BOOL CData::Parse(const BYTE *bytes, DWORD size) {
  try {
    // Each step is virtual, and any exception from a subclass is turned into FALSE.
    return AppendResponse(bytes, size) && StripResponse() && FormatResponse();
  } catch (const std::exception &) {
    return FALSE;
  }
}

BOOL CData::GetValue(const char *key, int &value) {
  if (key == nullptr) return FALSE;
  return NameValueListGetInt(m_text, key, value);
}

// ---- CDataCommandRecord ----

const BYTE *CDataCommandRecord::GetCommand(DWORD &count) {
  // The command is handed out as the raw bytes of the stored record. BuildCommand reads a
  // ZRQ_COMMAND from the start of these bytes.
  count = sizeof(m_command);
  return (const BYTE *)&m_command;
}

// ---- CDataZRQ ----

CDataZRQ::CDataZRQ(CData *record) : m_record(record) {}

// The wrapped record is owned by this object and deleted with it.
CDataZRQ::~CDataZRQ() { delete m_record; }

BOOL CDataZRQ::BuildCommand() {
  if (m_record == nullptr) return FALSE;
  DWORD count = 0;
  const BYTE *bytes = m_record->GetCommand(count);
  // A record whose bytes are shorter than a ZRQ_COMMAND cannot be built into a packet.
  if (bytes == nullptr || count < sizeof(ZRQ_COMMAND)) return FALSE;
  ZRQ_COMMAND command;
  memcpy(&command, bytes, sizeof(command));
  return m_packet.Build(command.Command, command.SubCommand, command.Arg1, command.Arg2,
                        command.PayloadLength, nullptr);
}

const BYTE *CDataZRQ::GetCommand(DWORD &count) {
  count = 0;
  // Every exchange starts a new reply.
  ClearResponse();
  m_reply.clear();
  m_pending = FALSE;
  m_packet.ResetRemaining();
  // The record's text is cleared too, so a failed exchange cannot leave an old answer behind.
  if (m_record != nullptr) m_record->ClearResponse();
  if (!BuildCommand() || m_packet.GetPacket() == nullptr) return nullptr;
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

BOOL CDataZRQ::SetRequest(LPCWSTR request) {
  m_sentCount = 0;
  return m_record != nullptr ? m_record->SetRequest(request) : TRUE;
}

DWORD CDataZRQ::GetDelay() {
  return m_record != nullptr ? m_record->GetDelay() : ZRQ_DELAY_DEFAULT;
}

BOOL DataKeepSentCount(DWORD &kept, DWORD count) {
  kept = count;
  if (count > 0) return TRUE;
  // A count of zero is stored but reported as an invalid parameter.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL ZrqCollectReplyPart(CPacketZRQControl &packet, const BYTE *bytes, DWORD size, std::vector<BYTE> &reply,
                         BOOL &complete) {
  complete = FALSE;
  if (!packet.Receive(bytes, size)) return FALSE;
  DWORD dataSize = 0;
  const BYTE *data = packet.GetData(dataSize);
  if (data != nullptr && dataSize > 0) {
    // The total reply is kept within MAX_REPLY bytes. A part that would go past it fails the
    // exchange.
    if (reply.size() + dataSize > CDataZRQ::MAX_REPLY) return FALSE;
    try {
      reply.insert(reply.end(), data, data + dataSize);
    } catch (const std::bad_alloc &) {
      return FALSE;
    }
  }
  // The reply is complete once the packet expects no more bytes.
  complete = packet.GetRemaining() <= 0;
  return TRUE;
}

BOOL CDataZRQ::SetSentCount(DWORD count) { return DataKeepSentCount(m_sentCount, count); }

BOOL CDataZRQ::AppendResponse(const BYTE *bytes, DWORD size) {
  BOOL complete = FALSE;
  if (!ZrqCollectReplyPart(m_packet, bytes, size, m_reply, complete)) return FALSE;
  m_pending = !complete;
  if (!complete) return TRUE;
  try {
    DWORD total = (DWORD)m_reply.size();
    // A NUL is added after the reply but is not counted in `total`, so a parser that reads text
    // finds an end.
    m_reply.push_back(0);
    BOOL taken = TakeReply(m_reply.data(), total);
    // The buffer is cleared whether or not the record took the reply.
    m_reply.clear();
    return taken;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

BOOL CDataZRQ::TakeReply(const BYTE *data, DWORD size) {
  // Without a record, the reply is kept as text up to its first NUL.
  if (m_record == nullptr) return CData::AppendResponse(data, size);
  if (!m_record->Parse(data, size)) return FALSE;
  m_text = m_record->GetResponse();
  return TRUE;
}

BOOL CDataZRQ::StripResponse() { return TRUE; }

BOOL CDataZRQ::FormatResponse() {
  // Formatting is skipped while parts are still expected. A record that parsed the reply has
  // already formatted its own text.
  if (m_pending || m_record != nullptr) return TRUE;
  return CData::FormatResponse();
}

}  // namespace vorenlm
