// A printer user-interface module for the GDI and spooler tests: it records the document
// events it is handed (and can refuse one), and the printer events with what the module
// could do under the caller's and the spooler's identity.
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace {
std::vector<int> g_events;
std::vector<LONG> g_jobs;  // the job id of each STARTDOCPOST
int g_refused = 0;
}  // namespace

extern "C" {

INT WINAPI DrvDocumentEvent(HANDLE, HDC, int iEsc, ULONG cbIn, PVOID pvIn, ULONG, PVOID) {
  g_events.push_back(iEsc);
  if (iEsc == 13 && pvIn && cbIn >= sizeof(LONG)) g_jobs.push_back(*static_cast<LONG *>(pvIn));
  return iEsc == g_refused ? -1 : 1;
}

// The events so far, taken; `jobs` gets the job ids the same way.
void TestUiTakeEvents(std::vector<int> *events, std::vector<LONG> *jobs) {
  events->swap(g_events);
  g_events.clear();
  jobs->swap(g_jobs);
  g_jobs.clear();
}
// The event answered with failure from now on (0: none).
void TestUiRefuse(int event) { g_refused = event; }
}

// ---- printer events ----

namespace {

struct PRINTER_EVENT_SEEN {
  std::u16string printer;
  int event = 0;
  bool openedAsClient = false;  // administrative open before stepping out
  bool reverted = false;        // a token came back
  bool openedAsSpooler = false;
  bool backToClient = false;    // ImpersonatePrinterClient took the token
  bool openedAfter = false;
};
std::vector<PRINTER_EVENT_SEEN> g_printerEvents;
void (*g_onPrinterEvent)() = nullptr;

bool OpenForAdmin(LPWSTR name) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(name, &h, &all)) return false;
  ClosePrinter(h);
  return true;
}

std::u16string EventText(const PRINTER_EVENT_SEEN &e) {
  std::u16string text = std::u16string(1, static_cast<char16_t>(u'0' + e.event)) + u":" + e.printer + u":";
  for (bool b : {e.openedAsClient, e.reverted, e.openedAsSpooler, e.backToClient, e.openedAfter})
    text.push_back(b ? u'1' : u'0');
  return text;
}

// The last event's text also goes to the printer's data ("TestUiPrinterEvent"), where a
// client of a spooler in another process reads it.
void StoreEventText(const PRINTER_EVENT_SEEN &e) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(e.printer.c_str(), &h, &all)) return;
  std::u16string text = EventText(e);
  SetPrinterDataW(h, u"TestUiPrinterEvent", REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  ClosePrinter(h);
}

}  // namespace

extern "C" {

BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD, LPARAM) {
  if (g_onPrinterEvent) g_onPrinterEvent();
  PRINTER_EVENT_SEEN seen;
  seen.printer = pPrinterName ? pPrinterName : u"";
  seen.event = DriverEvent;
  seen.openedAsClient = OpenForAdmin(pPrinterName);
  // As a driver reaches them: by name, from the spooler's router.
  HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
  auto revert = reinterpret_cast<HANDLE(WINAPI *)()>(GetProcAddress(spoolss, "RevertToPrinterSelf"));
  auto impersonate = reinterpret_cast<BOOL(WINAPI *)(HANDLE)>(GetProcAddress(spoolss, "ImpersonatePrinterClient"));
  if (revert && impersonate) {
    HANDLE token = revert();
    seen.reverted = token != nullptr;
    seen.openedAsSpooler = OpenForAdmin(pPrinterName);
    seen.backToClient = token && impersonate(token);
    seen.openedAfter = OpenForAdmin(pPrinterName);
  }
  if (spoolss) FreeLibrary(spoolss);
  StoreEventText(seen);
  g_printerEvents.push_back(seen);
  return TRUE;
}

// What each DrvPrinterEvent call saw, taken, as "event:printer:flags" texts with the five
// results of PRINTER_EVENT_SEEN as 0/1 digits.
void TestUiTakePrinterEvents(std::vector<std::u16string> *seen) {
  seen->clear();
  for (const PRINTER_EVENT_SEEN &e : g_printerEvents) seen->push_back(EventText(e));
  g_printerEvents.clear();
}
// `hook` runs first in each DrvPrinterEvent call (nullptr: nothing).
void TestUiOnPrinterEvent(void (*hook)()) { g_onPrinterEvent = hook; }
}

// ---- driver upgrades ----

namespace {
std::vector<std::u16string> g_upgrades;  // "level:printer:old directory"
std::u16string g_refusedUpgrade;
}  // namespace

extern "C" {

BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
  auto *info = reinterpret_cast<LPWSTR *>(pDriverUpgradeInfo);  // printer name, old directory
  std::u16string printer = info && info[0] ? info[0] : u"", old = info && info[1] ? info[1] : u"";
  g_upgrades.push_back(std::u16string(1, static_cast<char16_t>(u'0' + Level)) + u":" + printer + u":" + old);
  if (printer == g_refusedUpgrade) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

// The upgrades so far, taken.
void TestUiTakeUpgrades(std::vector<std::u16string> *seen) {
  seen->swap(g_upgrades);
  g_upgrades.clear();
}
// The printer whose upgrade fails from now on (empty: none).
void TestUiRefuseUpgrade(const char16_t *printer) { g_refusedUpgrade = printer; }
}
