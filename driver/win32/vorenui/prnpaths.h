// The printer's name, driver name and driver directory, and the registry paths
// of outside programs and of the help file. Limits are in characters unless told.
#pragma once

#include <windows.h>

// Selectors of RegGetProgramPath.
enum PROGRAM_PATH { PROGRAM_CALIBRATE = 0, PROGRAM_DIAGNOSTIC = 1, PROGRAM_STATUSMON = 2 };

inline constexpr UINT UI_STR_PRODUCT_WORD = 803;
inline constexpr UINT UI_STR_MAKER_NAME = 804;

BOOL PrnGetPrinterName(HANDLE hPrinter, LPWSTR buffer, DWORD limit);
BOOL PrnGetDriverName(HANDLE hPrinter, LPWSTR buffer, DWORD limit);
BOOL PrnGetDriverNameByName(LPCWSTR printerName, LPWSTR buffer, DWORD limit);
// The directory of the driver file, without its trailing backslash.
BOOL PrnGetDriverDirectory(LPCWSTR printerName, LPWSTR buffer, DWORD limit);

// `cbBuffer` is in bytes.
BOOL RegGetProgramPath(int selector, LPCWSTR printerName, LPWSTR buffer, DWORD cbBuffer);
// `buffer` holds 260 bytes: a path of more than 129 characters counts as absent.
BOOL RegGetHelpFile(LPCWSTR printerName, LPWSTR buffer);
