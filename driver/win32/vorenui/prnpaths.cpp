#include "prnpaths.h"

#include <platform/module.h>
#include <platform/text.h>
#include <winreg.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kHelpFileBytes = 260;
constexpr DWORD kDriverNameForKeys = 261;

// A spooler record fetched the usual way: the size call, a zeroed buffer, the real call.
template <typename CALL>
bool FetchRecord(std::vector<BYTE> &record, CALL call) {
  DWORD needed = 0;
  if (call(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
  record.assign(needed, 0);
  return call(record.data(), needed, &needed) != FALSE;
}

bool FetchDriver2(HANDLE hPrinter, std::vector<BYTE> &record) {
  return FetchRecord(record, [hPrinter](LPBYTE data, DWORD size, LPDWORD needed) {
    return GetPrinterDriverW(hPrinter, nullptr, 2, data, size, needed);
  });
}

// Copies a text shorter than `limit` characters.
BOOL CopyShorter(LPCWSTR text, LPWSTR buffer, DWORD limit) {
  if (text == nullptr || buffer == nullptr || limit == 0) return FALSE;
  size_t length = platform::WStrLenBounded(text, limit);
  if (length >= limit) return FALSE;
  platform::WStrCopy(buffer, limit, text);
  return TRUE;
}

std::u16string MakerName() {
  HMODULE module = PlatformModuleOf(reinterpret_cast<const void *>(&RegGetHelpFile));
  WCHAR text[128] = {};
  if (LoadStringW(module, UI_STR_MAKER_NAME, text, 128) <= 0) return {};
  return text;
}

// "Software\<maker>\<folder>\<last>", the driver name appended literally.
BOOL QueryDriverKey(LPCWSTR folder, LPCWSTR last, LPCWSTR valueName, LPWSTR buffer, DWORD cbBuffer) {
  std::u16string key = u"Software\\" + MakerName() + u"\\" + folder + u"\\" + last;
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
  DWORD size = cbBuffer;
  LSTATUS status = RegQueryValueExW(hKey, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS) return FALSE;
  // The value's type is not examined, but what reaches a caller is always a terminated text.
  DWORD chars = cbBuffer / sizeof(WCHAR);
  if (chars == 0) return FALSE;
  DWORD end = size / sizeof(WCHAR);
  if (end >= chars) {
    if (platform::WStrLenBounded(buffer, chars) == chars) return FALSE;
  } else {
    buffer[end] = 0;
  }
  return TRUE;
}

}  // namespace

BOOL PrnGetPrinterName(HANDLE hPrinter, LPWSTR buffer, DWORD limit) {
  std::vector<BYTE> record;
  if (!FetchRecord(record, [hPrinter](LPBYTE data, DWORD size, LPDWORD needed) {
        return GetPrinterW(hPrinter, 5, data, size, needed);
      }))
    return FALSE;
  return CopyShorter(reinterpret_cast<PRINTER_INFO_5W *>(record.data())->pPrinterName, buffer, limit);
}

BOOL PrnGetDriverName(HANDLE hPrinter, LPWSTR buffer, DWORD limit) {
  std::vector<BYTE> record;
  if (!FetchDriver2(hPrinter, record)) return FALSE;
  return CopyShorter(reinterpret_cast<DRIVER_INFO_2W *>(record.data())->pName, buffer, limit);
}

BOOL PrnGetDriverNameByName(LPCWSTR printerName, LPWSTR buffer, DWORD limit) {
  HANDLE hPrinter = nullptr;
  if (printerName == nullptr || !OpenPrinterW(printerName, &hPrinter, nullptr)) return FALSE;
  BOOL ok = PrnGetDriverName(hPrinter, buffer, limit);
  ClosePrinter(hPrinter);
  return ok;
}

BOOL PrnGetDriverDirectory(LPCWSTR printerName, LPWSTR buffer, DWORD limit) {
  HANDLE hPrinter = nullptr;
  if (printerName == nullptr || !OpenPrinterW(printerName, &hPrinter, nullptr)) return FALSE;
  std::vector<BYTE> record;
  BOOL ok = FALSE;
  if (FetchDriver2(hPrinter, record)) {
    LPCWSTR path = reinterpret_cast<DRIVER_INFO_2W *>(record.data())->pDriverPath;
    std::u16string directory = path != nullptr ? std::u16string(path, platform::WStrLenBounded(path, 32768)) : u"";
    size_t slash = directory.rfind(u'\\');
    if (slash != std::u16string::npos) {
      directory.resize(slash);
      ok = CopyShorter(directory.c_str(), buffer, limit);
    }
  }
  ClosePrinter(hPrinter);
  return ok;
}

BOOL RegGetProgramPath(int selector, LPCWSTR printerName, LPWSTR buffer, DWORD cbBuffer) {
  static const struct {
    LPCWSTR value;
    bool byDriver;
  } kPrograms[] = {{u"CalibrateExe", true}, {u"DiagnosticExe", false}, {u"StatusMonExe", true}};
  if (selector < 0 || selector > 2 || buffer == nullptr) return FALSE;
  WCHAR driver[kDriverNameForKeys] = {};
  if (!PrnGetDriverNameByName(printerName, driver, kDriverNameForKeys)) return FALSE;
  return QueryDriverKey(u"Printing System Config", kPrograms[selector].byDriver ? driver : u"Diagnostics",
                        kPrograms[selector].value, buffer, cbBuffer);
}

BOOL RegGetHelpFile(LPCWSTR printerName, LPWSTR buffer) {
  if (buffer == nullptr) return FALSE;
  WCHAR driver[kDriverNameForKeys] = {};
  if (!PrnGetDriverNameByName(printerName, driver, kDriverNameForKeys)) return FALSE;
  return QueryDriverKey(u"Drivers", driver, u"HelpFile", buffer, kHelpFileBytes);
}
