/*
 * Turns printer status replies into numeric fields and derives device errors, error classes,
 * status codes, busy and activity values from them. CDataStatusZRQ builds the GET_STATUS packet,
 * receives the reply and passes its data to a chain of CDataErrorZRQ entries, one per "ERR:"
 * record. It then rewrites its own text as "status;count;device". GetDeviceError, GetPrintState
 * and GetStatusCode walk that chain until the first entry with empty text. CDataStatusInfo and
 * CDataActivity each own a CDataStatusZRQ, forward command building to it, parse replies through
 * it and keep a single decimal number as their text.
 */
#include "data_status.h"

#include <new>
#include <string>

#include "data_device.h"

namespace vorenlm {

// Names GetFieldName gives for indices 0 to 3 of an entry; Field looks values up by these names.
static const char *const kErrorFields[] = {"Source", "Type", "Level", "Status"};
static const char *const kStatusBaseFields[] = {"Busy",  "Error",  "Status",
                                                "Print", "Secure", "Count"};
static const char *const kStatusFields[] = {"Print", "Count", "Memory"};

// Returns FALSE only when the conversion cannot allocate; the assignment is then skipped.
static BOOL SetNumberText(std::string &text, int number) {
  try {
    text = std::to_string(number);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

// ---- CDataErrorZRQ ----

CDataErrorZRQ::CDataErrorZRQ() = default;

// Each step moves the successor's link out before the old holder is destroyed, so every destroyed
// entry has an empty m_nextEntry.
CDataErrorZRQ::~CDataErrorZRQ() {
  // Unchain iteratively; a long status text must not recurse deeply on destruction.
  std::unique_ptr<CDataErrorZRQ> next = std::move(m_nextEntry);
  while (next) next = std::move(next->m_nextEntry);
}

// An entry is never sent: it only parses text handed to it.
const BYTE *CDataErrorZRQ::GetCommand(DWORD &count) {
  count = 0;
  return nullptr;
}

// An existing successor is reused, so parsing a new reply does not reallocate the chain; nullptr
// only when allocation fails.
CDataErrorZRQ *CDataErrorZRQ::GetNextEntry() {
  if (!m_nextEntry) {
    try {
      m_nextEntry = std::make_unique<CDataErrorZRQ>();
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
  }
  return m_nextEntry.get();
}

// The search runs on the unstripped text: for "ERR:a;ERR:b;" the first tag is at 0 and the second
// at 6, so "ERR:b;" goes to the next entry's Parse, which chains further the same way.
BOOL CDataErrorZRQ::AppendResponse(const BYTE *bytes, DWORD size) {
  if (!CData::AppendResponse(bytes, size)) return FALSE;
  size_t first = m_text.find("ERR:");
  size_t second = first == std::string::npos ? std::string::npos : m_text.find("ERR:", first + 4);
  if (second == std::string::npos) {
    // Drops any successors left from an earlier, longer reply, so the chain ends here.
    m_nextEntry.reset();
    return TRUE;
  }
  CDataErrorZRQ *next = GetNextEntry();
  if (next == nullptr) return FALSE;
  next->Parse((const BYTE *)m_text.data() + second, (DWORD)(m_text.size() - second));
  return TRUE;
}

// Keeps the body after the first tag through its ';': "xERR:a;ERR:b;" gives first 1, end 6, length
// 6+1-5 = 2, so the text becomes "a;".
BOOL CDataErrorZRQ::StripResponse() {
  size_t first = m_text.find("ERR:");
  if (first == std::string::npos) {
    // Emptied text makes IsPresent false, which stops every chain walk at this entry.
    m_text.clear();
    return FALSE;
  }
  size_t end = m_text.find(';', first + 4);
  m_text = m_text.substr(first + 4,
                         end == std::string::npos ? std::string::npos : end + 1 - (first + 4));
  return TRUE;
}

const char *CDataErrorZRQ::GetFieldName(DWORD n) { return n < 4 ? kErrorFields[n] : nullptr; }

// A name GetValue cannot read gives the caller's fallback, not 0.
int CDataErrorZRQ::Field(const char *name, int missing) {
  int value = 0;
  return GetValue(name, value) ? value : missing;
}

// ---- CDataStatus ----

BOOL CDataStatus::StripResponse() {
  // Removes everything through the first tag; without a tag the text is left as it was.
  size_t tag = m_text.find("ERR:");
  if (tag == std::string::npos) return FALSE;
  m_text.erase(0, tag + 4);
  return TRUE;
}

const char *CDataStatus::GetFieldName(DWORD n) { return n < 6 ? kStatusBaseFields[n] : nullptr; }

// A missing Print value and the states 0, 10, 32 and 39 all count as not printing.
BOOL CDataStatus::IsPrinting() {
  int print = 0;
  if (!GetValue("Print", print)) return FALSE;
  return print != 0 && print != 10 && print != 32 && print != 39;
}

BOOL CDataStatus::GetDeviceError(int &type) {
  type = 0;
  return GetValue("Error", type);
}

BOOL CDataStatus::IsBusy() {
  int busy = 0;
  return GetValue("Busy", busy) && busy > 0;
}

BOOL CDataStatus::GetPrintState(int &state) {
  state = 0;
  return GetValue("Print", state);
}

// Only the error types 71 and 92 map to a status code here; the ZRQ override walks every entry and
// knows more types.
int CDataStatus::GetStatusCode() {
  int error = 0;
  GetDeviceError(error);
  if (error == 71) return PRINTER_STATUS_CLEANING_DUE;
  if (error == 92) return PRINTER_STATUS_RIBBON_LOW;
  return PRINTER_STATUS_NONE;
}

// A class from the device error type wins; only when it yields none does print state 29 give
// PRINTER_ERROR_STATUS_29.
int CDataStatus::GetErrorClass() {
  int type = 0;
  GetDeviceError(type);
  int errorClass = ErrorClassOfType(type);
  if (errorClass != PRINTER_ERROR_NONE) return errorClass;
  int state = 0;
  GetPrintState(state);
  return state == 29 ? PRINTER_ERROR_STATUS_29 : PRINTER_ERROR_NONE;
}

// Both outputs are always filled before busy is checked, so a caller gets the codes even when the
// result is FALSE.
BOOL CDataStatus::Evaluate(int &errorClass, int &statusCode) {
  statusCode = GetStatusCode();
  errorClass = GetErrorClass();
  return errorClass == PRINTER_ERROR_NONE && !IsBusy();
}

// ---- CDataStatusZRQ ----

CDataStatusZRQ::CDataStatusZRQ(CDataZRQCardCount *cardCount) : m_cardCount(cardCount) {}

// The previous response is cleared and the packet reset first; if Build fails, count stays 0 and
// null is returned.
const BYTE *CDataStatusZRQ::GetCommand(DWORD &count) {
  count = 0;
  ClearResponse();
  m_packet.ResetRemaining();
  const ZRQ_COMMAND &c = ZRQ_CMD_GET_STATUS;
  if (!m_packet.Build(c.Command, c.SubCommand, c.Arg1, c.Arg2, 0, nullptr)) return nullptr;
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

BOOL CDataStatusZRQ::SetSentCount(DWORD count) { return DataKeepSentCount(m_sentCount, count); }

// Text is cleared before receiving, so a failed receive leaves no stale status.
BOOL CDataStatusZRQ::AppendResponse(const BYTE *bytes, DWORD size) {
  m_text.clear();
  if (!m_packet.Receive(bytes, size)) return FALSE;
  DWORD dataSize = 0;
  const BYTE *data = m_packet.GetData(dataSize);
  size_t length = 0;
  while (data != nullptr && length < dataSize && data[length] != 0) length++;
  // The data is cut at its first zero byte or at dataSize, whichever comes first.
  std::string device(data != nullptr ? (const char *)data : "", length);

  m_firstEntry.Parse((const BYTE *)device.data(), (DWORD)device.size());
  // Status comes from the first entry only; with no entry it is 0.
  int status = m_firstEntry.IsPresent() ? m_firstEntry.Field("Status", 0) : 0;
  // Uses the card count object's response text as it stands at this call; with no such object the
  // count is "-1". Status 5, count "120" gives "5;120;" followed by the device text.
  std::string count = m_cardCount != nullptr ? std::string(m_cardCount->GetResponse()) : "-1";
  m_text = std::to_string(status) + ";" + count + ";" + device;
  return TRUE;
}

// Removes the "MEM:" tag and keeps text up to the first ';' after it: "...MEM:70000;X" becomes
// "...70000;". The text before the tag stays.
BOOL CDataStatusZRQ::StripResponse() {
  size_t tag = m_text.find("MEM:");
  if (tag == std::string::npos) return FALSE;
  m_text.erase(tag, 4);
  size_t end = m_text.find(';', tag);
  if (end != std::string::npos) m_text.resize(end + 1);
  return TRUE;
}

const char *CDataStatusZRQ::GetFieldName(DWORD n) { return n < 3 ? kStatusFields[n] : nullptr; }

// These types are treated as level 5 whatever level the entry reports.
static bool CountsAsSevere(int type) {
  return (type >= 50 && type <= 60) || type == 62 || type == 63 || type == 145;
}

// Picks the first entry whose effective level is above 4; a type 55 entry at level 1 is picked.
// Type stays 0 when none qualifies, and the result is always TRUE.
BOOL CDataStatusZRQ::GetDeviceError(int &type) {
  type = 0;
  for (CDataErrorZRQ *entry = &m_firstEntry; entry != nullptr && entry->IsPresent();
       entry = entry->NextEntry()) {
    int entryType = entry->Field("Type", 0);
    int level = CountsAsSevere(entryType) ? 5 : entry->Field("Level", 0);
    if (level > 4) {
      type = entryType;
      break;
    }
  }
  return TRUE;
}

// 32 is the default; the first entry at any other status decides, so a chain of 32, 29 gives 29.
BOOL CDataStatusZRQ::GetPrintState(int &state) {
  state = 32;
  for (CDataErrorZRQ *entry = &m_firstEntry; entry != nullptr && entry->IsPresent();
       entry = entry->NextEntry()) {
    int status = entry->Field("Status", 0);
    if (status != 32) {
      state = status;
      break;
    }
  }
  return TRUE;
}

// Entries are checked in chain order and the first listed type wins, even if a later entry has
// another listed type.
int CDataStatusZRQ::GetStatusCode() {
  for (CDataErrorZRQ *entry = &m_firstEntry; entry != nullptr && entry->IsPresent();
       entry = entry->NextEntry()) {
    switch (entry->Field("Type", 0)) {
      case 71:
        return PRINTER_STATUS_CLEANING_DUE;
      case 92:
        return PRINTER_STATUS_RIBBON_LOW;
      case 156:
        return PRINTER_STATUS_FILM_LOW;
      case 239:
        return PRINTER_STATUS_LAMINATE1_LOW;
      case 240:
        return PRINTER_STATUS_LAMINATE2_LOW;
      default:
        break;
    }
  }
  return PRINTER_STATUS_NONE;
}

BOOL CDataStatusZRQ::GetMemory(int &memory) {
  memory = 0;
  return GetValue("Memory", memory);
}

// Busy only when Memory can be read and is below 0x10000 (65536); a missing Memory value means not
// busy.
BOOL CDataStatusZRQ::IsBusy() {
  int memory = 0;
  return GetMemory(memory) && memory < 0x10000;
}

// ---- CDataStatusInfo ----

CDataStatusInfo::CDataStatusInfo(CDataStatusZRQ *status, int selector)
    : m_status(status), m_selector(selector) {}

// The status object is owned and deleted with this one.
CDataStatusInfo::~CDataStatusInfo() { delete m_status; }

const BYTE *CDataStatusInfo::GetCommand(DWORD &count) {
  ClearResponse();
  if (m_status == nullptr) {
    count = 0;
    return nullptr;
  }
  return m_status->GetCommand(count);
}

// Sent count restarts for every new request before it is forwarded.
BOOL CDataStatusInfo::SetRequest(LPCWSTR request) {
  m_sentCount = 0;
  return m_status != nullptr ? m_status->SetRequest(request) : FALSE;
}

DWORD CDataStatusInfo::GetDelay() {
  return m_status != nullptr ? m_status->GetDelay() : ZRQ_DELAY_DEFAULT;
}

BOOL CDataStatusInfo::SetSentCount(DWORD count) { return DataKeepSentCount(m_sentCount, count); }

// Selector 0 gives the error class, 1 the device error type (0 when none), 2 the status code; any
// other selector stores "-1".
BOOL CDataStatusInfo::AppendResponse(const BYTE *bytes, DWORD size) {
  m_text.clear();
  if (m_status == nullptr || !m_status->Parse(bytes, size)) return FALSE;
  int number = -1;
  switch (m_selector) {
    case 0:
      number = m_status->GetErrorClass();
      break;
    case 1:
      m_status->GetDeviceError(number);
      break;
    case 2:
      number = m_status->GetStatusCode();
      break;
    default:
      break;
  }
  return SetNumberText(m_text, number);
}

// ---- CDataActivity ----

CDataActivity::CDataActivity(CDataStatusZRQ *status) : m_status(status) {}
// The status object is owned and deleted with this one.
CDataActivity::~CDataActivity() { delete m_status; }

const BYTE *CDataActivity::GetCommand(DWORD &count) {
  ClearResponse();
  if (m_status == nullptr) {
    count = 0;
    return nullptr;
  }
  return m_status->GetCommand(count);
}

// Without a status object the vendor methods are used.
DWORD CDataActivity::GetSendMethod() {
  return m_status != nullptr ? m_status->GetSendMethod() : DATA_SEND_VENDOR;
}

DWORD CDataActivity::GetReceiveMethod() {
  return m_status != nullptr ? m_status->GetReceiveMethod() : DATA_RECEIVE_VENDOR;
}

BOOL CDataActivity::SetSentCount(DWORD count) { return DataKeepSentCount(m_sentCount, count); }

// A missing Print value fails without setting text; otherwise the status's response is cleared
// whether or not the number text could be made.
BOOL CDataActivity::AppendResponse(const BYTE *bytes, DWORD size) {
  m_text.clear();
  if (m_status == nullptr || !m_status->Parse(bytes, size)) return FALSE;
  int print = 0;
  if (!m_status->GetValue("Print", print)) return FALSE;
  BOOL made = SetNumberText(m_text, ActivityOfPrintState(print));
  m_status->ClearResponse();
  return made;
}

}  // namespace vorenlm
