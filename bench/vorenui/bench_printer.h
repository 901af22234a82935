// The printer the user-interface benchmarks run on: forms written and the
// default device mode stored as an installation leaves them, the clock virtual,
// the window manager and the process starts reset.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <vector>

#include "devmode.h"
#include "forms.h"
#include "platform/clock.h"
#include "platform/process_test.h"
#include "platform/spooler_test.h"
#include "platform/user_test.h"

inline bool BenchSetUpPrinter(const char16_t *name, HANDLE *printer, CARD_DEVMODE *dm) {
  platform::ClockSetMode(platform::ClockMode::Virtual);
  platform::SpoolerReset();
  platform::UserReset();
  platform::ProcessTestReset();
  platform::ProcessSetRecordOnly(true);
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!platform::SpoolerAddPrinter(name, u"Bench Driver") || !OpenPrinterW(name, printer, &all) ||
      !FormsWritePrinterData(*printer) || !DmSetDefaults(*printer, dm, name))
    return false;
  DWORD needed = 0;
  GetPrinterW(*printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterW(*printer, 2, info.data(), needed, &needed)) return false;
  reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = &dm->dmPublic;
  return SetPrinterW(*printer, 2, info.data(), 0) != FALSE;
}
