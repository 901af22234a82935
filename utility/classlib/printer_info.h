// Printer-data values about a printer's equipment and the user's monitoring choices,
// and the two flag strings the programs write: `Monitoring` and `ConfigInfoDriver`
// (pairs "Key=d;" in any order, 8-bit text stored without a NUL).
#pragma once

#include "printer.h"

enum PRINTER_MODULE {
  PRINTER_MODULE_MAGNETIC = 0,
  PRINTER_MODULE_FLIPPER = 1,
  PRINTER_MODULE_LAMINATOR = 2,       // LamModule "1"
  PRINTER_MODULE_DUAL_LAMINATOR = 3,  // LamModule "2"
};

enum MONITORING_EVENT {
  MONITORING_LOW_RIBBON = 0,
  MONITORING_LOW_FILM = 1,
  MONITORING_LOW_LAMINATE = 2,
  MONITORING_LOW_LAMINATE_2 = 3,  // the same key as the first cartridge
  MONITORING_CLEAN_PRINTER = 4,
  MONITORING_PRINTER_ERROR = 5,
  MONITORING_PASSWORD_PROMPT = 6,
};

class CPrinterInfo : public CPrinter {
 public:
  CPrinterInfo(LPCTSTR printerName, BOOL refresh);
  ~CPrinterInfo() override;

  LPSTR GetCardCount(BOOL fullAccess);
  // TRUE when the key was found; the flag is then in *flag.
  BOOL GetModuleFlag(BOOL *flag, PRINTER_MODULE module, LPCTSTR valueName, BOOL fullAccess);
  BOOL GetPrinterModuleFlag(BOOL *flag, PRINTER_MODULE module, BOOL fullAccess);
  BOOL GetDriverModuleFlag(BOOL *flag, PRINTER_MODULE module, BOOL fullAccess);
  BOOL SetDriverModuleFlag(BOOL on, PRINTER_MODULE module);
  BOOL GetMonitoring(BOOL *flag, MONITORING_EVENT event);
  BOOL SetMonitoring(BOOL on, MONITORING_EVENT event);
  LPSTR GetRibbonPartNumber(BOOL fullAccess);
  LPSTR GetFilmPartNumber(BOOL fullAccess);
  LPSTR GetLaminatePartNumber(BOOL secondCartridge, BOOL fullAccess);

 protected:
  BOOL ReadKey(BOOL *flag, LPCTSTR valueName, const char *key, BOOL fullAccess, BOOL refresh, const char *onValue);
  LPSTR ReadPartNumber(LPCTSTR valueName, BOOL fullAccess);
  // Sets the digit after "key=" (`change` maps the old digit to the new) or appends
  // "key=<digit>;" and writes the value.
  BOOL WriteKey(LPCTSTR valueName, const char *key, char appendDigit, char (*change)(char old, BOOL on, int module),
                BOOL on, int module);

  BOOL m_refresh;
};
