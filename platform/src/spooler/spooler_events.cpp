// Printer events: the spooler hands the printer's user-interface module (the driver's
// configuration file) what happened to the printer through its DrvPrinterEvent, on a thread
// that acts for the caller. The module may step out of the caller's identity into the
// spooler's own for a while (RevertToPrinterSelf) and back (ImpersonatePrinterClient).
#include <windows.h>
#include <winddiui.h>
#include <winspool.h>
#include <winsplp.h>

#include <memory>
#include <string>

#include "platform/text.h"
#include "spooler_core.h"
#include "spooler_persist.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

// What RevertToPrinterSelf hands out: the identity to go back to.
struct REVERT_TOKEN {
  const CALLER *client = nullptr;
  CALLER self;
};

// While the spooler runs a printer event for a caller; a thread that acts for nobody has
// nobody to revert from.
thread_local bool t_forClient = false;
thread_local REVERT_TOKEN *t_reverted = nullptr;

typedef BOOL(WINAPI *PFN_PRINTER_EVENT)(LPWSTR, INT, DWORD, LPARAM);
typedef BOOL(WINAPI *PFN_UPGRADE_PRINTER)(DWORD, LPBYTE);

}  // namespace

BOOL RunPrinterEvent(const std::u16string &printer, INT event) {
  HANDLE_ID handle = 0;
  if (Open(printer.c_str(), PRINTER_ACCESS_USE, handle) != ERROR_SUCCESS) return FALSE;
  SpoolerDriverSetup driver;
  DWORD e = GetDriver(handle, nullptr, driver);
  Close(handle);
  if (e != ERROR_SUCCESS || driver.configFile.empty()) return FALSE;
  HMODULE module = LoadLibraryW(driver.configFile.c_str());
  if (!module) return FALSE;
  auto fn = reinterpret_cast<PFN_PRINTER_EVENT>(GetProcAddress(module, "DrvPrinterEvent"));
  BOOL result = TRUE;  // a module without printer events has nothing to do
  if (fn) {
    std::u16string name = printer;
    const bool outer = t_forClient;
    t_forClient = true;
    result = fn(name.data(), event, 0, 0);
    t_forClient = outer;
    // A module that stepped out and never back does not leave the thread as the spooler.
    if (t_reverted) {
      ExchangeCaller(t_reverted->client);
      delete t_reverted;
      t_reverted = nullptr;
    }
  }
  FreeLibrary(module);
  return result;
}

BOOL RunDriverUpgrade(const std::u16string &printer, const std::u16string &configFile,
                      const std::u16string &oldDirectory) {
  if (configFile.empty()) return TRUE;
  HMODULE module = LoadLibraryW(configFile.c_str());
  if (!module) return FALSE;
  auto fn = reinterpret_cast<PFN_UPGRADE_PRINTER>(GetProcAddress(module, "DrvUpgradePrinter"));
  BOOL result = TRUE;  // a module without the entry has nothing to bring up to date
  if (fn) {
    std::u16string name = printer, old = oldDirectory;
    DRIVER_UPGRADE_INFO_1W info{name.data(), old.data()};
    result = fn(1, reinterpret_cast<LPBYTE>(&info));
  }
  FreeLibrary(module);
  return result;
}

}  // namespace platform::spool

using namespace platform::spool;

extern "C" {

HANDLE WINAPI RevertToPrinterSelf() {
  if (!t_forClient || t_reverted) return nullptr;
  auto token = std::make_unique<REVERT_TOKEN>();
  const char *user = getenv("USER");
  token->self.user = platform::AnsiToWide(user && *user ? user : "spooler");
  token->self.administrator = true;
  token->client = ExchangeCaller(&token->self);
  t_reverted = token.release();
  return static_cast<HANDLE>(t_reverted);
}

BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
  if (!hToken || hToken != static_cast<HANDLE>(t_reverted)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ExchangeCaller(t_reverted->client);
  delete t_reverted;
  t_reverted = nullptr;
  return TRUE;
}

}  // extern "C"
