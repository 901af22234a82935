#include "flags.h"

#include <winspool.h>

#include <cstring>

namespace {

const char *const kMonitoringNames[] = {"PrinterError", "LowRibbon", "LowFilm", "LowLaminate", "CleanPrinter"};
const char *const kModuleNames[] = {"MagModule", "LamModule", "LamModule", "FlipperModule", "DualHopper"};

constexpr LONG kKeyCount = 5;

// The text after the first "=" that follows the key's name, or NULL when the
// text lacks the name or the "=".
const char *ValueOfKey(const char *pszText, const char *pszName) {
  const char *pKey = strstr(pszText, pszName);
  if (pKey == nullptr) return nullptr;
  const char *pEquals = strchr(pKey, '=');
  return pEquals == nullptr ? nullptr : pEquals + 1;
}

BOOL ReadFlag(HANDLE hPrinter, LPCSTR pValueName, const char *const *ppNames, LONG iKey, char chYesOnly) {
  CHAR szText[PRINTER_TEXT_BUFFER];
  if (PrinterReadText(hPrinter, pValueName, szText, nullptr) != ERROR_SUCCESS) return TRUE;
  if (iKey < 1 || iKey > kKeyCount) return TRUE;
  const char *pValue = ValueOfKey(szText, ppNames[iKey - 1]);
  if (pValue == nullptr) return TRUE;
  // An empty value is not "0", so it reads as yes.
  if (chYesOnly != 0) return *pValue == chYesOnly;
  return *pValue != '0';
}

}  // namespace

DWORD PrinterReadText(HANDLE hPrinter, LPCSTR pValueName, CHAR szText[PRINTER_TEXT_BUFFER], DWORD *pcbText) {
  if (pcbText != nullptr) *pcbText = 0;
  if (szText == nullptr) return ERROR_INVALID_PARAMETER;
  szText[0] = 0;
  DWORD dwType = 0;
  DWORD cbNeeded = 0;
  // One byte is kept back for the terminator, so a value of exactly the
  // maximum length still ends inside the buffer.
  DWORD dwResult = GetPrinterDataA(hPrinter, pValueName, &dwType, reinterpret_cast<LPBYTE>(szText),
                                   PRINTER_TEXT_MAX, &cbNeeded);
  if (dwResult != ERROR_SUCCESS) {
    szText[0] = 0;
    return dwResult;
  }
  DWORD cb = cbNeeded > PRINTER_TEXT_MAX ? PRINTER_TEXT_MAX : cbNeeded;
  szText[cb] = 0;
  if (pcbText != nullptr) *pcbText = cb;
  return ERROR_SUCCESS;
}

BOOL GetMonitoringFlag(HANDLE hPrinter, LONG iKey) {
  return ReadFlag(hPrinter, MONITORING_VALUE, kMonitoringNames, iKey, 0);
}

BOOL GetDriverModuleFlag(HANDLE hPrinter, LONG iKey) {
  return ReadFlag(hPrinter, MODULE_VALUE, kModuleNames, iKey, iKey == MODULE_LAM_SECOND ? '2' : 0);
}
