// Printer data stored as indexed pairs: a REG_DWORD size value holding the byte
// length of a data value. The spooler may be busy right after a printer is
// created, so every read retries.
#pragma once

#include <windows.h>
#include <winspool.h>

typedef enum _PRINTER_DATA_ID {
  PDI_UNKNOWN = 0,
  PDI_FORMS = 1,
  PDI_FORMS_COUNT = 2,
  PDI_ALT_FORMS = 3,
  PDI_ALT_FORMS_COUNT = 4,
  PDI_CARTRIDGE = 5,
  PDI_SMART_PATH1 = 6,
  PDI_SMART_PATH2 = 7,
  PDI_MODEL_NAME = 8,
  PDI_COUNT = 9
} PRINTER_DATA_ID;

typedef struct _PRINTER_DATA_INDEX {
  DWORD dwIndex;
  LPCWSTR pszSizeName;  // REG_DWORD: byte length of the data value
  LPCWSTR pszDataName;
  DWORD dwDataType;
} PRINTER_DATA_INDEX;

#define PD_RETRY_COUNT 10
#define PD_RETRY_SLEEP_MS 100

// The row of an index, or null when the table holds no row for it.
const PRINTER_DATA_INDEX *PdGetIndexRow(DWORD dwIndex);

// GetPrinterDataW up to ten times, sleeping 100 ms after every failure; the last result.
DWORD PdGetPrinterDataRetry(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD cbData,
                            LPDWORD pcbNeeded);

// Flags of PdReadDataEx: a value that does not exist (ERROR_FILE_NOT_FOUND) is
// answered at once; every other failure is still tried again.
#define PD_READ_MISSING_AT_ONCE 0x1u

BOOL PdReadSize(HANDLE hPrinter, LPDWORD pcbSize, DWORD dwIndex);
// Reads the data value into pBuffer; *pcbNeeded gets the bytes read, or the stored
// size when the buffer is too small (ERROR_INSUFFICIENT_BUFFER).
BOOL PdReadData(HANDLE hPrinter, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded, DWORD dwIndex);
BOOL PdReadDataEx(HANDLE hPrinter, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded, DWORD dwIndex, DWORD dwFlags);
BOOL PdWrite(HANDLE hPrinter, LPCVOID pData, DWORD cbData, DWORD dwIndex);
