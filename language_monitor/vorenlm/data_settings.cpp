/*
 * Holds the printer and lamination settings tables and the chains of objects that read settings
 * from the printer or write them back. A read request runs a CDataSettingsZRQ head that chains
 * device information and lamination settings behind itself; each object builds a control packet,
 * decodes 16-bit values from the reply and turns them into "value,min,max,class;" text. A write
 * request runs one CDataSettingsInit per table row; the head reads the printer's CurrentSettings
 * text once and hands it to the rest, and each object then sends its row's value. CRequestPrinter
 * confines a named printer to this machine and the request's port, and to a caller with administer
 * rights, before any of its printer data is read.
 */
#include "data_settings.h"

#include <platform/text.h>
#include <unistd.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "data_passthrough.h"

namespace vorenlm {

// Rows are in editor order, not id order; the id is the index of the value in the printer's reply
// array, so ids must stay within SETTINGS_MAX_ID.
const SETTING_ENTRY PRINTER_SETTINGS_TABLE[] = {
    {2, "Image Darkness", -35, 35, 1},
    {3, "Print Top of Form", -50, 50, 1},
    {1, "Print Left of Form", -100, 100, 1},
    {5, "Mag Top of Form", -55, 55, 1},
    {6, "Mag End of Form", -128, 127, 0},
    {12, "Print Flip Angle", -5, 5, 1},
    {14, "Print Flip Level", -10, 10, 1},
    {13, "Encoder Flip Angle", -128, 127, 1},
    {0, "HeadResistance", 2500, 3300, 1},
    {8, "TransferTOF", -50, 50, 1},
    {9, "TransferEOF", -50, 50, 1},
    {10, "Transfer Temp Offset", -20, 20, 1},
    {16, "InputHopperCal", -128, 127, 2},
    {17, "Ribbon Print Takeup Tension", -10, 10, 1},
    {20, "RibbonCal", -128, 127, 2},
    {21, "RibbonCalK", -128, 127, 2},
    {24, "Film Print Takeup Tension", -10, 10, 1},
    {28, "FilmPrintSensePWM", -128, 127, 2},
    {29, "FilmTransSensePWM", -128, 127, 2},
    {19, "Ribbon Print Supply Tension", -50, 10, 1},
    {30, "Resin Heat Adjust", -40, 40, 1},
    {31, "SleepTime", 0, 715, 1},
    {52, "StandbyTime", 0, 715, 1},
    {32, "BlushPoint", -15, 15, 1},
    {34, "LCDContrast", -5, 5, 1},
    {35, "Film Supply Transfer Tension", -10, 10, 1},
    {36, "Film Takeup Transfer Tension", -10, 10, 1},
    {37, "RibbonCalibrateBlue", -128, 127, 2},
    {38, "RibbonSensorHighLow", -128, 127, 2},
    {43, "Film Print Supply Tension", -10, 10, 1},
    {44, "SaflokCoercivity", -128, 127, 0},
    {45, "CleaningRate", 1, 3000, 1},
    {46, "InfoMsgSetting", 0, 65535, 2},
    {47, "RibbonCalibrateTemp", -128, 127, 2},
    {50, "EATDisable", 0, 1, 1},
    {48, "Film Print Cooling Level", 0, 4, 1},
    {49, "Film Transfer Cooling Level", 0, 4, 1},
    {51, "Enable Ribbon Wrinkle Comp", 0, 1, 1},
    {58, "HoloTransferOffset", 0, 50, 1},
    {59, "StandbyTemp", 0, 190, 1},
    {60, "Mag Hi-Co Voltage Offset", -100, 100, 1},
    {61, "Mag Lo-Co Voltage Offset", -100, 100, 1},
    {62, "Mag Flipper Angle Offset", -20, 20, 1},
    {-1, nullptr, 0, 0, 0},
};

// Ids here index the lamination reply and must stay below LAM_SETTINGS_REPLY_VALUES (12), which
// GetSettingValue of the lamination object enforces.
const SETTING_ENTRY LAMINATION_SETTINGS_TABLE[] = {
    {0, "Lamination Top of Form", -128, 127, 1},
    {1, "Lamination End of Form", -128, 127, 1},
    {8, "Lamination Bottom Takeup", -128, 127, 1},
    {9, "Lamination Top Takeup", -128, 127, 1},
    {10, "Lamination Card Backup", 0, 127, 1},
    {11, "Lamination Card Length", 0, 127, 1},
    {-1, nullptr, 0, 0, 0},
};

// Keeps the COUNT constants, which size the init chain, in step with the rows, with one extra for
// the terminator.
static_assert(sizeof(PRINTER_SETTINGS_TABLE) / sizeof(PRINTER_SETTINGS_TABLE[0]) == PRINTER_SETTINGS_COUNT + 1);
static_assert(sizeof(LAMINATION_SETTINGS_TABLE) / sizeof(LAMINATION_SETTINGS_TABLE[0]) ==
              LAMINATION_SETTINGS_COUNT + 1);

// Appends one field, e.g. "Image Darkness" with value 3 gives "Image Darkness=3,-35,35,1;". The
// terminator row has no name and yields FALSE.
BOOL SettingsTextAppend(SETTINGS_TEXT &text, const SETTING_ENTRY &row, int value) {
  if (row.name == nullptr) return FALSE;
  char numbers[64];
  snprintf(numbers, sizeof(numbers), "=%d,%d,%d,%d;", value, row.minimum, row.maximum, row.settingClass);
  try {
    text += row.name;
    text += numbers;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

// Where a whole field name starts in a name=value text (at the start or after a ";", and
// followed by "="), or npos.
static size_t FindFieldName(const std::string &text, std::string_view name) {
  // An empty name would match at every position, so it is refused outright.
  if (name.empty()) return std::string::npos;
  // Each hit is checked as a whole field: in "x=1;Image Darkness=3;" a search for "Darkness" finds
  // a hit preceded by a space and moves on.
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    size_t end = at + name.size();
    if ((at == 0 || text[at - 1] == ';') && end < text.size() && text[end] == '=') return at;
  }
  return std::string::npos;
}

// ---- CRequestPrinter ----

// The machine name a point-and-print client puts before the printer name.
static std::u16string LocalMachineName() {
  // The buffer starts zeroed and gethostname gets one byte less, so the name stays terminated even
  // when it is cut short.
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == 0) strcpy(host, "localhost");
  return platform::AnsiToWide(host);
}

// A new port drops any earlier authorization, so Authorize must run again for this port.
void CRequestPrinter::BindPort(LPCWSTR portName) {
  m_authorized = FALSE;
  m_port.clear();
  if (portName != nullptr) m_port.assign(portName, platform::WStrLenBounded(portName, MAX_PATH));
}

// Sets the thread's last error and returns FALSE, so a refusal is a single return statement.
static BOOL Refuse(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Splits a comma list such as "COM1:, USB001" into entries, trims spaces at both ends and compares
// each without regard to case; empty entries never match.
static BOOL PortListHas(std::u16string_view list, std::u16string_view port) {
  while (!list.empty()) {
    size_t comma = list.find(u',');
    std::u16string_view one = list.substr(0, comma);
    while (!one.empty() && one.front() == u' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == u' ') one.remove_suffix(1);
    if (!one.empty() && platform::WStrEqualI(one, port)) return TRUE;
    if (comma == std::u16string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return FALSE;
}

// The handle comes back open only on success; every failure path closes what it opened and leaves
// printer null.
BOOL CRequestPrinter::OpenChecked(HANDLE &printer) {
  printer = nullptr;
  if (m_port.empty() || m_name.empty()) return Refuse(ERROR_INVALID_PARAMETER);
  std::u16string_view name(m_name);
  // A "\\host\name" form is accepted only when host is this machine; the name is then reduced to
  // the part after the second backslash.
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') {
    size_t slash = name.find(u'\\', 2);
    if (slash == std::u16string_view::npos) return Refuse(ERROR_INVALID_PARAMETER);
    // A name of another server is refused before anything is opened.
    if (!platform::WStrEqualI(name.substr(2, slash - 2), LocalMachineName()))
      return Refuse(ERROR_INVALID_PARAMETER);
    name.remove_prefix(slash + 1);
  }
  // What remains must be a bare local printer name with none of the characters "\", "," or "!".
  if (name.empty() || name.find_first_of(u"\\,!") != std::u16string_view::npos)
    return Refuse(ERROR_INVALID_PARAMETER);
  std::u16string local(name);
  // The spooler runs the request under the caller's identity, so this open is the
  // caller's own right to administer the printer.
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE h = nullptr;
  if (!OpenPrinterW(local.c_str(), &h, &defaults)) {
    return Refuse(GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
  }
  BOOL onPort = FALSE;
  DWORD needed = 0;
  // First call only asks for the size; the check below ensures the buffer holds at least the fixed
  // PRINTER_INFO_2W part before it is copied out.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    try {
      std::vector<BYTE> info(needed);
      if (GetPrinterW(h, 2, info.data(), needed, &needed)) {
        PRINTER_INFO_2W pi;
        // The copied structure's string pointers still point into info, so pi is used only while
        // info lives.
        memcpy(&pi, info.data(), sizeof(pi));
        if (pi.pPortName != nullptr)
          onPort = PortListHas(std::u16string_view(pi.pPortName, platform::WStrLenBounded(pi.pPortName, 4096)), m_port);
      }
    } catch (const std::bad_alloc &) {
      onPort = FALSE;
    }
  }
  // A printer whose port list lacks the bound port is refused with the same error as an unknown
  // name.
  if (!onPort) {
    ClosePrinter(h);
    return Refuse(ERROR_INVALID_PARAMETER);
  }
  printer = h;
  return TRUE;
}

// Authorization is only a check: the handle is closed at once and ReadValue opens and checks
// again.
BOOL CRequestPrinter::Authorize() {
  m_authorized = FALSE;
  HANDLE h = nullptr;
  if (!OpenChecked(h)) return FALSE;
  ClosePrinter(h);
  m_authorized = TRUE;
  return TRUE;
}

BOOL CRequestPrinter::ReadValue(LPCWSTR valueName, std::vector<BYTE> &bytes) {
  bytes.clear();
  if (!m_authorized) return Refuse(ERROR_INVALID_PARAMETER);
  HANDLE h = nullptr;
  // Checked again on the handle that reads, so a printer moved meanwhile is not read.
  if (!OpenChecked(h)) return FALSE;
  BOOL ok = FALSE;
  DWORD type = 0;
  DWORD needed = 0;
  // Size query: ERROR_MORE_DATA is the usual answer for a non-empty value, ERROR_SUCCESS for an
  // empty one; anything else, such as a missing value, fails.
  DWORD e = GetPrinterDataW(h, valueName, &type, nullptr, 0, &needed);
  if (e == ERROR_SUCCESS || e == ERROR_MORE_DATA) {
    try {
      bytes.assign(needed, 0);
      DWORD got = 0;
      e = GetPrinterDataW(h, valueName, &type, bytes.data(), needed, &got);
      // A value that grew between the two calls makes the second call fail, and the error it
      // reports is passed on.
      if (e == ERROR_SUCCESS && got <= needed) {
        bytes.resize(got);
        ok = TRUE;
      } else {
        bytes.clear();
        SetLastError(e == ERROR_SUCCESS ? ERROR_INVALID_DATA : e);
      }
    } catch (const std::bad_alloc &) {
      bytes.clear();
      SetLastError(ERROR_OUTOFMEMORY);
    }
  } else {
    SetLastError(e);
  }
  ClosePrinter(h);
  return ok;
}

// Every other id counts as a read.
BOOL ValueChangesPrinter(DWORD id) {
  switch (id) {
    case VALUE_ID_CANCEL_PRINT:
    case VALUE_ID_PASSTHROUGH_OUT:
    case VALUE_ID_PASSTHROUGH_APDU:
    case VALUE_ID_PASSWORD:
    case VALUE_ID_DISABLE_PASSWORD:
    case VALUE_ID_ENABLE_PASSWORD:
    case VALUE_ID_SET_ADMIN_PASSWORD:
    case VALUE_ID_SET_USER_PASSWORD:
    case VALUE_ID_INITIALIZE_SETTINGS:
    case VALUE_ID_HOPPER_SELECT:
    case VALUE_ID_MOVE_TO:
    case VALUE_ID_SIMULATE_BUTTON_PRESS:
    case VALUE_ID_UTILITY_COMMAND:
    case VALUE_ID_MOVE_TO_EX:
      return TRUE;
    default:
      return FALSE;
  }
}

// Only settings-init objects and passthrough objects that use printer data name a printer; objects
// with an empty name are skipped. The first failed check stops the walk with the error Authorize
// left.
BOOL ValueAuthorizeRequest(CData *head, LPCWSTR portName) {
  for (CData *object = head; object != nullptr; object = object->GetNext()) {
    CRequestPrinter *printer = nullptr;
    if (auto *init = dynamic_cast<CDataSettingsInit *>(object)) {
      printer = &init->RequestPrinter();
    } else if (auto *pass = dynamic_cast<CDataPassthrough *>(object)) {
      if (!pass->UsesPrinterData()) continue;
      printer = &pass->RequestPrinter();
    }
    if (printer == nullptr || printer->GetName().empty()) continue;
    printer->BindPort(portName);
    if (!printer->Authorize()) return FALSE;
  }
  return TRUE;
}

// ---- CDataSettings ----

CDataSettings::CDataSettings(const SETTING_ENTRY *table) : m_table(table) {}

// Checks every row up to n for the terminator, so an n past the end returns null without reading
// beyond the table; with the printer table, n = 43 hits the terminator.
const char *CDataSettings::GetFieldName(DWORD n) {
  if (m_table == nullptr) return nullptr;
  for (DWORD i = 0; i <= n; i++) {
    if (m_table[i].id < 0) return nullptr;
  }
  return m_table[n].name;
}

BOOL CDataSettings::FormatResponse() {
  // The names go in by the base rule, whose own result does not count; a row whose name
  // then has no ";" after it fails the format.
  CData::FormatResponse();
  // A table of null, as the lamination object sets when there is no laminator, leaves the text as
  // the base rule made it.
  if (m_table == nullptr) return TRUE;
  try {
    // Inserts each row's range before the ";" that closes its field, e.g. "Image Darkness=3;"
    // becomes "Image Darkness=3,-35,35,1;". Rows whose name is absent are skipped.
    for (const SETTING_ENTRY *row = m_table; row->id >= 0; row++) {
      size_t at = FindFieldName(m_text, row->name);
      if (at == std::string::npos) continue;
      size_t end = m_text.find(';', at);
      if (end == std::string::npos) return FALSE;
      char range[48];
      snprintf(range, sizeof(range), ",%d,%d,%d", row->minimum, row->maximum, row->settingClass);
      m_text.insert(end, range);
    }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

// An empty name reads as no printer.
LPCWSTR CDataSettings::GetPrinterName() {
  return m_printer.GetName().empty() ? nullptr : m_printer.GetName().c_str();
}

BOOL CDataSettings::ReadCurrentSettings(std::string &text) {
  text.clear();
  std::vector<BYTE> bytes;
  // Fails when the printer is not authorized or the value is missing; ReadValue leaves the error
  // set.
  if (!m_printer.ReadValue(u"CurrentSettings", bytes)) return FALSE;
  size_t length = 0;
  while (length < bytes.size() && bytes[length] != 0) length++;
  try {
    text.assign((const char *)bytes.data(), length);
  } catch (const std::bad_alloc &) {
    return Refuse(ERROR_OUTOFMEMORY);
  }
  return TRUE;
}

// ---- CDataSettingsZRQ ----

CDataSettingsZRQ::CDataSettingsZRQ() : CDataSettingsZRQ(PRINTER_SETTINGS_TABLE, ZRQ_CMD_GET_SETTINGS) {}

CDataSettingsZRQ::CDataSettingsZRQ(const SETTING_ENTRY *table, const ZRQ_COMMAND &command)
    : CDataSettings(table), m_command(command) {}

CData *CDataSettingsZRQ::CreateLamination(CDataZRQDeviceInfo *device) { return new CDataSettingsZRQLam(device); }

// The chain is this object, then device information, then lamination settings, built on the first
// request only; the unique_ptrs delete both new objects if any step fails, and m_chainBuilt stays
// FALSE so the next request tries again.
BOOL CDataSettingsZRQ::SetRequest(LPCWSTR request) {
  if (!CData::SetRequest(request)) return FALSE;
  if (m_chainBuilt) return TRUE;
  try {
    std::unique_ptr<CDataZRQDeviceInfo> device(new CDataZRQDeviceInfo());
    std::unique_ptr<CData> lamination(CreateLamination(device.get()));
    if (!lamination || !device->SetRequest(request) || !lamination->SetRequest(request)) return FALSE;
    device->SetNext(lamination.release());
    SetNext(device.release());
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  m_chainBuilt = TRUE;
  return TRUE;
}

// Each send resets the reply state and rebuilds the same fixed query packet from m_command.
const BYTE *CDataSettingsZRQ::GetCommand(DWORD &count) {
  count = 0;
  m_text.clear();
  m_replyTaken = FALSE;
  m_extraPart = FALSE;
  m_packet.ResetRemaining();
  if (!m_packet.Build(m_command.Command, m_command.SubCommand, m_command.Arg1, m_command.Arg2, 0, nullptr))
    return nullptr;
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

BOOL CDataSettingsZRQ::SetSentCount(DWORD count) {
  m_sentCount = count;
  // Nothing sent counts as a failure, with the count still recorded.
  if (count == 0) return Refuse(ERROR_INVALID_PARAMETER);
  return TRUE;
}

BOOL CDataSettingsZRQ::AppendResponse(const BYTE *bytes, DWORD size) {
  m_extraPart = FALSE;
  // The packet object reassembles the reply; a malformed part fails the step.
  if (!m_packet.Receive(bytes, size)) return FALSE;
  DWORD dataSize = 0;
  m_packet.GetData(dataSize);
  // A reply that filled its last part is closed by an empty one; the values came before.
  if (m_replyTaken && dataSize == 0) {
    m_extraPart = TRUE;
    return TRUE;
  }
  // Turns the reply into comma-separated values in table order, e.g. values 3 and -2 give "3,-2,"
  // and the last comma then becomes ";".
  m_replyTaken = TRUE;
  m_text.clear();
  if (m_table == nullptr) return TRUE;
  try {
    for (const SETTING_ENTRY *row = m_table; row->id >= 0; row++) {
      SHORT value = 0;
      if (!GetSettingValue((DWORD)row->id, value)) return FALSE;
      char number[16];
      snprintf(number, sizeof(number), "%hd,", value);
      m_text += number;
    }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  if (!m_text.empty()) m_text.back() = ';';
  return TRUE;
}

BOOL CDataSettingsZRQ::StripResponse() { return TRUE; }

BOOL CDataSettingsZRQ::FormatResponse() {
  // The empty closing part adds nothing, so the text already formatted for the reply stays
  // untouched.
  if (m_extraPart) return TRUE;
  return CDataSettings::FormatResponse();
}

// Reads up to 64 words from the reply data; words the reply is too short for stay 0. With 10 data
// bytes, only ids 0 to 4 get values.
BOOL CDataSettingsZRQ::GetSettingValue(DWORD id, SHORT &value) {
  value = 0;
  DWORD size = 0;
  const BYTE *data = m_packet.GetData(size);
  if (data == nullptr || size == 0 || id > SETTINGS_MAX_ID) return FALSE;
  SHORT values[SETTINGS_REPLY_VALUES] = {};
  for (DWORD i = 0; i < SETTINGS_REPLY_VALUES && 2 * i + 1 < size; i++) values[i] = (SHORT)ZrqReadWord(data + 2 * i);
  value = values[id];
  return TRUE;
}

// ---- CDataSettingsDefaultZRQ ----

CDataSettingsDefaultZRQ::CDataSettingsDefaultZRQ()
    : CDataSettingsZRQ(PRINTER_SETTINGS_TABLE, ZrqCommand(ZRQ_CMD_GET_SETTINGS, 1, 0)) {}

// Keeps the lamination request in step with Arg1 1 of this default-settings read.
CData *CDataSettingsDefaultZRQ::CreateLamination(CDataZRQDeviceInfo *device) {
  return new CDataSettingsDefaultZRQLam(device);
}

// ---- CDataSettingsZRQLam ----

CDataSettingsZRQLam::CDataSettingsZRQLam(CDataZRQDeviceInfo *device)
    : CDataSettingsZRQLam(device, ZRQ_CMD_GET_LAM_SETTINGS) {}

CDataSettingsZRQLam::CDataSettingsZRQLam(CDataZRQDeviceInfo *device, const ZRQ_COMMAND &command)
    : CDataSettingsZRQ(LAMINATION_SETTINGS_TABLE, command), m_device(device) {}

// It is the end of the chain: nothing is built behind it.
BOOL CDataSettingsZRQLam::SetRequest(LPCWSTR request) { return CData::SetRequest(request); }

// Runs for each real reply; whether a laminator is present decides the table. Without one the
// table becomes null and the lamination text is dropped, so the next request appends nothing for
// it.
BOOL CDataSettingsZRQLam::StripResponse() {
  if (IsExtraPart()) return TRUE;
  m_hasLaminator = m_device != nullptr && m_device->HasLaminator();
  if (m_device != nullptr) m_device->ClearResponse();
  if (m_hasLaminator) {
    m_table = LAMINATION_SETTINGS_TABLE;
  } else {
    m_table = nullptr;
    m_text.clear();
  }
  return TRUE;
}

// Unlike the printer read, a short reply fails: all 12 words must be present.
BOOL CDataSettingsZRQLam::GetSettingValue(DWORD id, SHORT &value) {
  value = 0;
  DWORD size = 0;
  const BYTE *data = m_packet.GetData(size);
  if (data == nullptr || size < 2 * LAM_SETTINGS_REPLY_VALUES || id >= LAM_SETTINGS_REPLY_VALUES) return FALSE;
  value = (SHORT)ZrqReadWord(data + 2 * id);
  return TRUE;
}

CDataSettingsDefaultZRQLam::CDataSettingsDefaultZRQLam(CDataZRQDeviceInfo *device)
    : CDataSettingsZRQLam(device, ZrqCommand(ZRQ_CMD_GET_LAM_SETTINGS, 1, 0)) {}

// ---- CDataSettingsInit ----

CDataSettingsInit::CDataSettingsInit(const SETTING_ENTRY *table, DWORD row) : CDataSettings(table), m_row(row) {}

// A null request keeps every state as it is. Otherwise this object becomes the head, takes the
// printer name and clears the text and reply flags of every init object in its chain, so no text
// of an earlier request is reused.
BOOL CDataSettingsInit::SetRequest(LPCWSTR request) {
  m_sentCount = 0;
  if (request == nullptr) return TRUE;
  std::u16string name;
  if (!ValueRequestGetParameters(request, name) || name.empty()) return Refuse(ERROR_INVALID_PARAMETER);
  m_head = TRUE;
  m_failed = FALSE;
  m_printer.SetName(name);
  for (CData *object = this; object != nullptr; object = object->GetNext()) {
    if (auto *init = dynamic_cast<CDataSettingsInit *>(object)) {
      init->m_hasText = FALSE;
      init->m_settings.clear();
      init->m_replyExpected = FALSE;
    }
  }
  return TRUE;
}

// The head checks the named printer and reads its settings text once for the chain.
BOOL CDataSettingsInit::PrepareRequest() {
  // An authorization already done, e.g. by ValueAuthorizeRequest, is not repeated.
  if (!m_printer.IsAuthorized() && !m_printer.Authorize()) return FALSE;
  std::string text;
  // Any failed read is reported as ERROR_INVALID_PARAMETER, whatever error ReadValue set.
  if (!ReadCurrentSettings(text)) return Refuse(ERROR_INVALID_PARAMETER);
  try {
    for (CData *object = this; object != nullptr; object = object->GetNext()) {
      if (auto *init = dynamic_cast<CDataSettingsInit *>(object)) {
        init->m_settings = text;
        init->m_hasText = TRUE;
      }
    }
  } catch (const std::bad_alloc &) {
    return Refuse(ERROR_OUTOFMEMORY);
  }
  return TRUE;
}

const BYTE *CDataSettingsInit::GetCommand(DWORD &count) {
  count = 0;
  m_replyExpected = FALSE;
  m_text.clear();
  // Only the head reads the text; the others depend on the head's GetCommand having run first in
  // chain order.
  if (m_head && !m_hasText) {
    if (!PrepareRequest()) {
      m_failed = TRUE;
      return nullptr;
    }
  }
  if (!m_hasText) {
    m_failed = TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A row missing from the text returns null with count 0 and m_failed FALSE, so SetSentCount
  // succeeds and the row is skipped rather than failing the request.
  m_failed = FALSE;
  const SETTING_ENTRY &row = m_table[m_row];
  int value = 0;
  if (!NameValueListGetInt(m_settings, row.name, value)) return nullptr;
  // The printer takes a 16-bit value; larger numbers travel truncated.
  const BYTE *bytes = BuildSetting(row.id, (SHORT)value, count);
  if (bytes == nullptr) {
    count = 0;
    m_failed = TRUE;
    return nullptr;
  }
  // Only a packet actually built asks for a vendor reply.
  m_replyExpected = TRUE;
  return bytes;
}

// A row that failed to build its packet fails the step here.
BOOL CDataSettingsInit::SetSentCount(DWORD count) {
  m_sentCount = count;
  return m_failed ? FALSE : TRUE;
}

DWORD CDataSettingsInit::GetDelay() { return 0; }

DWORD CDataSettingsInit::GetReceiveMethod() { return m_replyExpected ? DATA_RECEIVE_VENDOR : DATA_RECEIVE_NONE; }

BOOL CDataSettingsInit::AppendResponse(const BYTE *, DWORD) { return TRUE; }

BOOL CDataSettingsInit::FormatResponse() { return TRUE; }

CDataSettingsInitZRQ::CDataSettingsInitZRQ(DWORD row) : CDataSettingsInit(PRINTER_SETTINGS_TABLE, row) {}

// The setting id travels in the command's second argument and the value as a 2-byte payload.
const BYTE *CDataSettingsInitZRQ::BuildSetting(INT id, SHORT value, DWORD &count) {
  BYTE payload[2];
  ZrqWriteWord(payload, (WORD)value);
  count = 0;
  if (!m_packet.Build(ZRQ_CMD_SET_SETTING.Command, ZRQ_CMD_SET_SETTING.SubCommand, 0, (DWORD)id, sizeof(payload),
                      payload))
    return nullptr;
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

CDataSettingsInitZRQLam::CDataSettingsInitZRQLam(DWORD row) : CDataSettingsInit(LAMINATION_SETTINGS_TABLE, row) {}

// Same layout as the printer setting, with the lamination set command.
const BYTE *CDataSettingsInitZRQLam::BuildSetting(INT id, SHORT value, DWORD &count) {
  BYTE payload[2];
  ZrqWriteWord(payload, (WORD)value);
  count = 0;
  if (!m_packet.Build(ZRQ_CMD_SET_LAM_SETTING.Command, ZRQ_CMD_SET_LAM_SETTING.SubCommand, 0, (DWORD)id,
                      sizeof(payload), payload))
    return nullptr;
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

// Builds 43 printer objects then 6 lamination objects, rows in table order. The first object is
// held by head until the end; each object is linked by the previous one once made.
CData *SettingsCreateInitChain() {
  std::unique_ptr<CData> head;
  CData *last = nullptr;
  auto add = [&](CData *object) {
    if (!head) {
      head.reset(object);
    } else {
      last->SetNext(object);
    }
    last = object;
  };
  try {
    for (DWORD row = 0; row < PRINTER_SETTINGS_COUNT; row++) add(new CDataSettingsInitZRQ(row));
    for (DWORD row = 0; row < LAMINATION_SETTINGS_COUNT; row++) add(new CDataSettingsInitZRQLam(row));
  } catch (const std::bad_alloc &) {
    // The objects made so far go with head, which is released only on success.
    return nullptr;
  }
  return head.release();
}

}  // namespace vorenlm
