/*
 * Reads and writes printer data kept as pairs: a REG_DWORD size value and a data value, both named
 * by one table row per PRINTER_DATA_ID. Every read goes through GetRetry, which repeats
 * GetPrinterDataW. A data read first reads the size value. If the buffer is missing or too small,
 * it returns the stored size; otherwise it reads exactly that many bytes. A write stores the size
 * before the data.
 */
#include "printerdata.h"

#include <winreg.h>

namespace {

// Each row must sit at the position of its own dwIndex; PdGetIndexRow rejects a misplaced row
// instead of answering with another pair.
const PRINTER_DATA_INDEX g_indexTable[PDI_COUNT] = {
    {PDI_UNKNOWN, u"UnknownSize", u"UnknownData", REG_BINARY},
    {PDI_FORMS, u"FormsSize", u"FormsData", REG_BINARY},
    {PDI_FORMS_COUNT, u"FormsCountSize", u"FormsCountData", REG_BINARY},
    {PDI_ALT_FORMS, u"AltFormsSize", u"AltFormsData", REG_BINARY},
    {PDI_ALT_FORMS_COUNT, u"AltFormsCountSize", u"AltFormsCountData", REG_BINARY},
    {PDI_CARTRIDGE, u"CartridgeSize", u"CartridgeData", REG_BINARY},
    {PDI_SMART_PATH1, u"SmartPath1Size", u"SmartPath1Data", REG_BINARY},
    {PDI_SMART_PATH2, u"SmartPath2Size", u"SmartPath2Data", REG_BINARY},
    {PDI_MODEL_NAME, u"ModelNameSize", u"ModelNameData", REG_BINARY},
};

DWORD GetRetry(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD cbData, LPDWORD pcbNeeded,
               DWORD dwFlags) {
  DWORD result = ERROR_INVALID_PARAMETER;
  for (int attempt = 0; attempt < PD_RETRY_COUNT; ++attempt) {
    result = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(pValueName), pType, pData, cbData, pcbNeeded);
    if (result == ERROR_SUCCESS) break;
    if (result == ERROR_FILE_NOT_FOUND && (dwFlags & PD_READ_MISSING_AT_ONCE)) break;
    // Sleeps after every failure, the last one included, so ten failures cost some 1000 ms of
    // sleep before the last error is returned.
    Sleep(PD_RETRY_SLEEP_MS);
  }
  return result;
}

BOOL ReadSize(HANDLE hPrinter, LPDWORD pcbSize, DWORD dwIndex, DWORD dwFlags) {
  if (!pcbSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbSize = 0;
  const PRINTER_DATA_INDEX *row = PdGetIndexRow(dwIndex);
  if (!row) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD type = 0, needed = 0, size = 0;
  DWORD result =
      GetRetry(hPrinter, row->pszSizeName, &type, reinterpret_cast<LPBYTE>(&size), sizeof(size), &needed, dwFlags);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return FALSE;
  }
  // The size value must be exactly four bytes; its registry type is not checked.
  if (needed != sizeof(size)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  *pcbSize = size;
  return TRUE;
}

}  // namespace

const PRINTER_DATA_INDEX *PdGetIndexRow(DWORD dwIndex) {
  if (dwIndex >= PDI_COUNT || g_indexTable[dwIndex].dwIndex != dwIndex) return nullptr;
  return &g_indexTable[dwIndex];
}

DWORD PdGetPrinterDataRetry(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD cbData,
                            LPDWORD pcbNeeded) {
  // Flags 0: a missing value is also tried all ten times.
  return GetRetry(hPrinter, pValueName, pType, pData, cbData, pcbNeeded, 0);
}

BOOL PdReadSize(HANDLE hPrinter, LPDWORD pcbSize, DWORD dwIndex) { return ReadSize(hPrinter, pcbSize, dwIndex, 0); }

BOOL PdReadData(HANDLE hPrinter, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded, DWORD dwIndex) {
  return PdReadDataEx(hPrinter, pBuffer, cbBuffer, pcbNeeded, dwIndex, 0);
}

BOOL PdReadDataEx(HANDLE hPrinter, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded, DWORD dwIndex, DWORD dwFlags) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbNeeded = 0;
  DWORD size = 0;
  if (!ReadSize(hPrinter, &size, dwIndex, dwFlags)) return FALSE;
  // A null buffer is refused even when the stored size is 0. With a stored size of 40 and a
  // cbBuffer of 32, the call returns FALSE with *pcbNeeded set to 40.
  if (!pBuffer || cbBuffer < size) {
    *pcbNeeded = size;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // This cannot be null, because ReadSize already looked up the same index.
  const PRINTER_DATA_INDEX *row = PdGetIndexRow(dwIndex);
  DWORD type = 0, needed = 0;
  // Passes the stored size as the buffer length, not cbBuffer, so nothing past the stored size is
  // written.
  DWORD result =
      GetRetry(hPrinter, row->pszDataName, &type, static_cast<LPBYTE>(pBuffer), size, &needed, dwFlags);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return FALSE;
  }
  *pcbNeeded = needed;
  return TRUE;
}

BOOL PdWrite(HANDLE hPrinter, LPCVOID pData, DWORD cbData, DWORD dwIndex) {
  const PRINTER_DATA_INDEX *row = PdGetIndexRow(dwIndex);
  if (!row || (!pData && cbData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size goes first; if the data write then fails, FALSE returns with the new size already
  // stored.
  DWORD size = cbData;
  DWORD result = SetPrinterDataW(hPrinter, const_cast<LPWSTR>(row->pszSizeName), REG_DWORD,
                                 reinterpret_cast<LPBYTE>(&size), sizeof(size));
  if (result == ERROR_SUCCESS)
    result = SetPrinterDataW(hPrinter, const_cast<LPWSTR>(row->pszDataName), row->dwDataType,
                             static_cast<LPBYTE>(const_cast<LPVOID>(pData)), cbData);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return FALSE;
  }
  return TRUE;
}
