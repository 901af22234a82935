// Yes/no flags of the printer as the drivers read them from the toolbox's
// flag strings in printer data. Anything missing reads as yes.
#pragma once

#include <windows.h>

#define MONITORING_VALUE "Monitoring"
#define MODULE_VALUE "ConfigInfo" "Driver"

// The drivers' keys of "Monitoring".
#define MONITORING_PRINTER_ERROR 1
#define MONITORING_LOW_RIBBON 2
#define MONITORING_LOW_FILM 3
#define MONITORING_LOW_LAMINATE 4
#define MONITORING_CLEAN_PRINTER 5

// The drivers' keys of "ConfigInfoDriver".
#define MODULE_MAG 1
#define MODULE_LAM 2
#define MODULE_LAM_SECOND 3
#define MODULE_FLIPPER 4
#define MODULE_DUAL_HOPPER 5

#define PRINTER_TEXT_MAX 255
#define PRINTER_TEXT_BUFFER (PRINTER_TEXT_MAX + 1)

// Reads the ANSI printer-data value into szText (PRINTER_TEXT_BUFFER bytes)
// and terminates it after the bytes read. A value longer than PRINTER_TEXT_MAX
// bytes fails with ERROR_MORE_DATA. Returns the GetPrinterDataA result; on any
// failure szText is the empty string. *pcbText (optional) gets the text length.
DWORD PrinterReadText(HANDLE hPrinter, LPCSTR pValueName, CHAR szText[PRINTER_TEXT_BUFFER], DWORD *pcbText);

BOOL GetMonitoringFlag(HANDLE hPrinter, LONG iKey);
BOOL GetDriverModuleFlag(HANDLE hPrinter, LONG iKey);
