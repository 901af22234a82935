/*
 * Reads and writes semicolon-separated "Key=value;" strings kept in a printer's data, using
 * CPrinter's GetPrinterData and SetPrinterData. Readers cut the value at the entry's ";" inside
 * the result buffer and compare it or return a pointer into it, so each result lasts only until
 * the next operation on the object. Writers copy the whole string into a std::string, change or
 * append one entry and store it back. m_refresh decides whether the readers ask afresh; WriteKey
 * always reads without refresh.
 */
#include "printer_info.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Length of the "PartNumber=" prefix; the first 11 characters are skipped without checking what
// they spell.
constexpr size_t kPartNumberSkip = 11;  // "PartNumber="

// Null for an unknown module, which GetModuleFlag and SetDriverModuleFlag turn into FALSE before
// any read or write.
const char *ModuleKey(int module) {
  switch (module) {
    case PRINTER_MODULE_MAGNETIC: return "MagModule";
    case PRINTER_MODULE_FLIPPER: return "FlipperModule";
    case PRINTER_MODULE_LAMINATOR:
    case PRINTER_MODULE_DUAL_LAMINATOR: return "LamModule";
    default: return nullptr;
  }
}

const char *MonitoringKey(int event) {
  switch (event) {
    case MONITORING_LOW_RIBBON: return "LowRibbon";
    case MONITORING_LOW_FILM: return "LowFilm";
    case MONITORING_LOW_LAMINATE:
    case MONITORING_LOW_LAMINATE_2: return "LowLaminate";
    case MONITORING_CLEAN_PRINTER: return "CleanPrinter";
    case MONITORING_PRINTER_ERROR: return "PrinterError";
    case MONITORING_PASSWORD_PROMPT: return "PasswordPrompt";
    default: return nullptr;
  }
}

// Example: LamModule=2 switched off as PRINTER_MODULE_LAMINATOR stays '2', while switched off as
// PRINTER_MODULE_DUAL_LAMINATOR it becomes '0'.
char ModuleDigit(char old, BOOL on, int module) {
  if (on) return module == PRINTER_MODULE_DUAL_LAMINATOR ? '2' : '1';
  // Switching off one kind of laminator leaves the other kind configured.
  if (module == PRINTER_MODULE_DUAL_LAMINATOR) return old == '2' ? '0' : old;
  if (module == PRINTER_MODULE_LAMINATOR) return old == '1' ? '0' : old;
  // Magnetic and flipper entries are simply cleared.
  return '0';
}

char MonitoringDigit(char, BOOL on, int) { return on ? '1' : '0'; }

}  // namespace

CPrinterInfo::CPrinterInfo(LPCTSTR printerName, BOOL refresh) : CPrinter(printerName), m_refresh(refresh) {}

CPrinterInfo::~CPrinterInfo() = default;

// Takes the first occurrence of key, skips the one character after it as the "=", and compares the
// text up to the next ";" with onValue, overwriting that ";" with a NUL. Example: "LamModule=2;"
// with onValue "1" returns TRUE with *flag FALSE, and with "2" returns TRUE with *flag TRUE. A
// null flag only tests for presence.
BOOL CPrinterInfo::ReadKey(BOOL *flag, LPCTSTR valueName, const char *key, BOOL fullAccess, BOOL refresh,
                           const char *onValue) {
  LPSTR text = GetPrinterData(valueName, fullAccess, refresh);
  if (!text) return FALSE;
  char *at = strstr(text, key);
  if (!at) return FALSE;
  at += strlen(key);
  if (*at == 0) return FALSE;  // the key ends the text: no "=" to skip
  at++;
  char *end = strchr(at, ';');
  if (!end) return FALSE;
  *end = 0;
  if (flag) *flag = strcmp(at, onValue) == 0;
  return TRUE;
}

BOOL CPrinterInfo::GetModuleFlag(BOOL *flag, PRINTER_MODULE module, LPCTSTR valueName, BOOL fullAccess) {
  const char *key = ModuleKey(module);
  if (!key || !valueName) return FALSE;
  // Only the dual laminator counts "2" as on, so a single laminator reads as off while a dual one
  // is configured.
  return ReadKey(flag, valueName, key, fullAccess, m_refresh, module == PRINTER_MODULE_DUAL_LAMINATOR ? "2" : "1");
}

BOOL CPrinterInfo::GetPrinterModuleFlag(BOOL *flag, PRINTER_MODULE module, BOOL fullAccess) {
  return GetModuleFlag(flag, module, _T("ConfigInfo"), fullAccess);
}

BOOL CPrinterInfo::GetDriverModuleFlag(BOOL *flag, PRINTER_MODULE module, BOOL fullAccess) {
  return GetModuleFlag(flag, module, _T("ConfigInfoDriver"), fullAccess);
}

BOOL CPrinterInfo::GetMonitoring(BOOL *flag, MONITORING_EVENT event) {
  const char *key = MonitoringKey(event);
  if (!key) return FALSE;
  return ReadKey(flag, _T("Monitoring"), key, FALSE, m_refresh, "1");
}

BOOL CPrinterInfo::WriteKey(LPCTSTR valueName, const char *key, char appendDigit,
                            char (*change)(char old, BOOL on, int module), BOOL on, int module) {
  try {
    std::string text;
    // A value that cannot be read counts as empty, so the entry is built from nothing.
    if (LPSTR stored = GetPrinterData(valueName, FALSE, FALSE)) text = stored;
    // The entry is found as the readers find it (ReadKey, the drivers' flag readers).
    const size_t at = text.find(key);
    // Index just past the "=": "LowFilm=1;" found at 0 gives 8. It equals text.size() when the
    // text ends in "key=", and is larger when it ends in the key alone.
    const size_t digit = at == std::string::npos ? std::string::npos : at + strlen(key) + 1;
    if (digit != std::string::npos && digit <= text.size()) {
      // The whole value up to its ";" is replaced, so that a malformed entry ("key=" with no
      // value) is mended rather than written in front of.
      size_t end = text.find(';', digit);
      const bool closed = end != std::string::npos;
      if (!closed) end = text.size();
      // With no old digit '0' is passed on. The whole old value becomes one character, so clearing
      // PRINTER_MODULE_LAMINATOR turns "LamModule=12;" into "LamModule=0;".
      const char old = digit < end ? text[digit] : '0';
      text.replace(digit, end - digit, 1, change(old, on, module));
      if (!closed) text += ';';
    } else if (at != std::string::npos) {
      // The key ends the text: its "=" and value were never written.
      text += '=';
      text += appendDigit;
      text += ';';
    } else {
      // A ";" is added only when the stored text lacks a closing one, so that entries stay
      // separated.
      if (!text.empty() && text.back() != ';') text += ';';
      text += key;
      text += '=';
      text += appendDigit;
      text += ';';
    }
    return SetPrinterData(valueName, reinterpret_cast<const BYTE *>(text.data()), static_cast<DWORD>(text.size()));
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

BOOL CPrinterInfo::SetDriverModuleFlag(BOOL on, PRINTER_MODULE module) {
  const char *key = ModuleKey(module);
  if (!key) return FALSE;
  // The same digit ModuleDigit gives when switching on, and '0' for a new entry that is switched
  // off.
  char digit = !on ? '0' : module == PRINTER_MODULE_DUAL_LAMINATOR ? '2' : '1';
  return WriteKey(_T("ConfigInfoDriver"), key, digit, ModuleDigit, on, module);
}

BOOL CPrinterInfo::SetMonitoring(BOOL on, MONITORING_EVENT event) {
  const char *key = MonitoringKey(event);
  if (!key) return FALSE;
  return WriteKey(_T("Monitoring"), key, on ? '1' : '0', MonitoringDigit, on, event);
}

LPSTR CPrinterInfo::GetCardCount(BOOL fullAccess) { return GetPrinterData(_T("CardCount"), fullAccess, m_refresh); }

LPSTR CPrinterInfo::ReadPartNumber(LPCTSTR valueName, BOOL fullAccess) {
  LPSTR text = GetPrinterData(valueName, fullAccess, m_refresh);
  if (!text) return nullptr;
  size_t length = strlen(text);
  // Text shorter than the prefix gives the empty string at its NUL, not null.
  if (length < kPartNumberSkip) return text + length;
  char *part = text + kPartNumberSkip;
  // The part number runs up to the first ";" after the prefix and is cut in place.
  if (char *end = strchr(part, ';')) *end = 0;
  return part;
}

LPSTR CPrinterInfo::GetRibbonPartNumber(BOOL fullAccess) { return ReadPartNumber(_T("RibbonInfo"), fullAccess); }

LPSTR CPrinterInfo::GetFilmPartNumber(BOOL fullAccess) { return ReadPartNumber(_T("FilmInfo"), fullAccess); }

LPSTR CPrinterInfo::GetLaminatePartNumber(BOOL secondCartridge, BOOL fullAccess) {
  return ReadPartNumber(secondCartridge ? _T("LaminateInfo_1") : _T("LaminateInfo_0"), fullAccess);
}
