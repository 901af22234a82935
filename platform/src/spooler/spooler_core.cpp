// The spooler core's handles and printers: opening and closing handles, the caller's access,
// printers and their drivers (their settings, control, addition and deletion, and their
// restore from the store).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/path.h"
#include "platform/spooler_test.h"
#include "platform/text.h"
#include "spooler_core_internal.h"
#include "spooler_persist.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

// The caller this thread acts for, or null when none is set; CCallerScope and ExchangeCaller set
// it. When it is set, AdminAllowed and UserName use it instead of the core's switch and the
// process environment.
thread_local const CALLER *t_caller = nullptr;

// Each generic bit adds its printer-specific set, and then every generic bit is cleared. For
// example, GENERIC_READ alone becomes exactly PRINTER_READ, and a mask with no generic bits comes
// back unchanged.
ACCESS_MASK MapGeneric(ACCESS_MASK a) {
  if (a & GENERIC_ALL) a |= PRINTER_ALL_ACCESS;
  if (a & GENERIC_READ) a |= PRINTER_READ;
  if (a & GENERIC_WRITE) a |= PRINTER_WRITE;
  if (a & GENERIC_EXECUTE) a |= PRINTER_EXECUTE;
  return a & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

// Administrative access: the caller's account in the service, the test's switch in-process.
bool AdminAllowed(const CORE &c) { return t_caller ? t_caller->administrator : c.fullAccessAllowed; }

// Joins the host's binary directory, converted by PathFromHost, with a file name. A backslash goes
// between them unless the directory is empty or already ends in one.
std::u16string BinPath(std::u16string_view file) {
  std::u16string dir = PathFromHost(BinDirectory());
  if (!dir.empty() && dir.back() != u'\\') dir.push_back(u'\\');
  return dir + std::u16string(file);
}

// Fills only the empty paths and leaves given ones as they are. dataFile is filled after
// configFile, so a driver given neither gets its configuration module as its data file too.
void CompleteDriver(SpoolerDriverSetup &d) {
  if (d.driverPath.empty()) d.driverPath = BinPath(u"VORENGR.so");
  if (d.configFile.empty()) d.configFile = BinPath(u"VORENUI.so");
  if (d.dataFile.empty()) d.dataFile = d.configFile;
}

}  // namespace

// Finds a printer by case-insensitive name and returns the first match. The record is owned by
// c.printers, so the pointer stays valid only until that printer is erased. Every caller here
// holds c.lock.
PRINTER_RECORD *FindPrinter(CORE &c, std::u16string_view name) {
  for (auto &p : c.printers)
    if (WStrEqualI(p->values.name, name)) return p.get();
  return nullptr;
}

// Ids come from c.nextPrinterId and are never given out twice, so a handle's printerId finds
// nothing once its printer is deleted.
PRINTER_RECORD *PrinterById(CORE &c, uint64_t id) {
  for (auto &p : c.printers)
    if (p->id == id) return p.get();
  return nullptr;
}

// Returns a pointer into the c.drivers vector. A later push_back may move the elements, so the
// pointer must be used before any driver is added.
SpoolerDriverSetup *FindDriver(CORE &c, std::u16string_view name) {
  for (auto &d : c.drivers)
    if (WStrEqualI(d.name, name)) return &d;
  return nullptr;
}

// Validates a handle; a printer handle also needs its printer to exist.
DWORD Resolve(CORE &c, HANDLE_ID id, HANDLE_RECORD *&h, PRINTER_RECORD **printer) {
  // An unknown id, or a record whose size or signature does not match, is rejected before anything
  // else is read from the record.
  auto it = c.handles.find(id);
  if (it == c.handles.end() || it->second.cbSize != sizeof(HANDLE_RECORD) ||
      it->second.signature != kHandleSignature)
    return ERROR_INVALID_HANDLE;
  h = &it->second;
  if (printer) {
    *printer = nullptr;
    // A server handle has printerId 0, so any call that needs a printer fails on it with
    // ERROR_INVALID_HANDLE.
    if (h->printerId == 0) return ERROR_INVALID_HANDLE;
    *printer = PrinterById(c, h->printerId);
    if (!*printer) return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

// Either administer bit is enough, so a server handle opened for administration passes this check
// as well.
bool CanAdminister(const HANDLE_RECORD &h) {
  return (h.granted & (PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER)) != 0;
}

// Falls back to the caller's account, then to the USER environment variable, then to "user" when
// USER is unset or empty.
std::u16string UserName() {
  if (t_caller) return t_caller->user;
  const char *u = getenv("USER");
  return AnsiToWide(u && *u ? u : "user");
}

// The size must be strictly below kMaxNameChars, so a name of exactly kMaxNameChars characters is
// rejected.
bool ValidName(std::u16string_view s) { return !s.empty() && s.size() < kMaxNameChars; }

void CountCall(std::string_view api) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  // The first call for an api records a count of 1; each later call adds one.
  auto it = c.calls.find(api);
  if (it == c.calls.end()) c.calls.emplace(std::string(api), 1);
  else it->second++;
}

std::atomic<uint64_t> g_writeCalls{0};

// Grants whatever access is asked for; only the administer bits are checked against the caller. A
// null or empty name opens the local server rather than a printer.
DWORD Open(const char16_t *name, ACCESS_MASK desired, HANDLE_ID &handle) {
  if (remote::Active()) return remote::Open(name, desired, handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD rec;
  // Generic bits are mapped first, so GENERIC_ALL counts as asking for administration in the
  // checks below.
  ACCESS_MASK want = MapGeneric(desired);
  if (!name || !*name) {
    // The local print server.
    if (want == 0) want = SERVER_ACCESS_ENUMERATE;
    if ((want & SERVER_ACCESS_ADMINISTER) && !AdminAllowed(c)) return ERROR_ACCESS_DENIED;
    rec.granted = want;
  } else {
    // The name is measured only up to kMaxNameChars, so a longer name is cut off there before it
    // is looked up.
    std::u16string_view n(name, WStrLenBounded(name, kMaxNameChars));
    SplitConnectionName(n, &n);  // a connection reaches the printer of this one server
    PRINTER_RECORD *p = FindPrinter(c, n);
    if (!p) return ERROR_INVALID_PRINTER_NAME;
    if (want == 0) want = PRINTER_ACCESS_USE;
    if ((want & PRINTER_ACCESS_ADMINISTER) && !AdminAllowed(c)) return ERROR_ACCESS_DENIED;
    rec.printerId = p->id;
    rec.granted = want;
  }
  // Each Open takes the current counter and moves it on by 8, so an id is never handed out again
  // and a stale handle finds no record.
  handle = c.nextHandle;
  c.nextHandle += 8;
  c.handles.emplace(handle, rec);
  return ERROR_SUCCESS;
}

DWORD Close(HANDLE_ID handle) {
  if (remote::Active()) return remote::Close(handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  if (DWORD e = Resolve(c, handle, h, nullptr)) return e;
  // A job the handle started and never ended is dropped when the handle closes, and watchers of
  // its printer are told. If the printer is already gone, there is nothing to drop.
  if (h->jobId) {
    if (PRINTER_RECORD *p = PrinterById(c, h->printerId)) {
      DropJobLocked(c, *p, h->jobId);
      NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
    }
  }
  // The signature is cleared before the record is erased.
  h->signature = 0;
  c.handles.erase(handle);
  ForgetWriterLocked(c);
  return ERROR_SUCCESS;
}

DWORD GetPrinter(HANDLE_ID handle, PRINTER_VALUES &out, bool injected) {
  if (remote::Active()) return remote::GetPrinter(handle, out, injected);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  // Only calls marked injected count down the failure budget. With getPrinterFailTimes set to 2,
  // the first two such calls return getPrinterError and the third returns the values.
  if (injected && p->getPrinterFailTimes > 0) {
    p->getPrinterFailTimes--;
    return p->getPrinterError;
  }
  out = p->values;
  // The job count is taken from the live queue, not from the stored values.
  out.jobs = static_cast<DWORD>(p->jobs.size());
  return ERROR_SUCCESS;
}

DWORD SetPrinter2(HANDLE_ID handle, const PRINTER_VALUES &in, bool setSecurity) {
  if (remote::Active()) return remote::SetPrinter2(handle, in, setSecurity);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  // A new name may not contain a backslash, comma or exclamation mark, and must pass ValidName.
  if (!ValidName(in.name) || in.name.find_first_of(u"\\,!") != std::u16string::npos)
    return ERROR_INVALID_PRINTER_NAME;
  // A name that matches this same printer case-insensitively is allowed, so a printer can be
  // renamed to a different letter case.
  if (PRINTER_RECORD *other = FindPrinter(c, in.name); other && other != p) return ERROR_PRINTER_ALREADY_EXISTS;
  if (!FindDriver(c, in.driver)) return ERROR_UNKNOWN_PRINTER_DRIVER;
  PRINTER_VALUES v = in;
  // Security changes only when setSecurity is true. Status and both timeouts always keep their
  // current values, and jobs and averagePpm are cleared because they are not stored.
  v.security = setSecurity ? in.security : p->values.security;
  v.status = p->values.status;
  v.notSelectedTimeout = p->values.notSelectedTimeout;
  v.retryTimeout = p->values.retryTimeout;
  v.jobs = 0;
  v.averagePpm = 0;
  // The store is keyed by the old name, so a rename reaches the stored record. Memory changes only
  // after the save succeeds, so a failed save leaves the printer as it was.
  if (c.persist && !c.persist->SavePrinter(v, p->values.name)) return ERROR_WRITE_FAULT;
  p->values = std::move(v);
  NotifyChange(p->id, PRINTER_CHANGE_SET_PRINTER);
  return ERROR_SUCCESS;
}

DWORD SetPrinter5(HANDLE_ID handle, const PRINTER_VALUES &in) {
  if (remote::Active()) return remote::SetPrinter5(handle, in);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  // Starts from the current values, so only the port, attributes and the two timeouts can change.
  PRINTER_VALUES v = p->values;
  v.port = in.port;
  v.attributes = in.attributes;
  v.notSelectedTimeout = in.notSelectedTimeout;
  v.retryTimeout = in.retryTimeout;
  if (c.persist && !c.persist->SavePrinter(v, v.name)) return ERROR_WRITE_FAULT;
  p->values = std::move(v);
  NotifyChange(p->id, PRINTER_CHANGE_SET_PRINTER);
  return ERROR_SUCCESS;
}

DWORD ControlPrinter(HANDLE_ID handle, DWORD command) {
  if (remote::Active()) return remote::ControlPrinter(handle, command);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  // Any nonzero command reports a change before it runs, whatever its outcome; command 0 does
  // nothing and reports nothing.
  if (command != 0) NotifyChange(p->id, PRINTER_CHANGE_SET_PRINTER);
  switch (command) {
    case 0: return ERROR_SUCCESS;
    case PRINTER_CONTROL_PAUSE:
    case PRINTER_CONTROL_RESUME: {
      PRINTER_VALUES v = p->values;
      if (command == PRINTER_CONTROL_PAUSE) v.status |= PRINTER_STATUS_PAUSED;
      else v.status &= ~DWORD{PRINTER_STATUS_PAUSED};
      // Pausing only sets the status bit and resuming only clears it, saved to the store before
      // memory. Pausing twice leaves the same state.
      if (c.persist && !c.persist->SavePrinter(v, v.name)) return ERROR_WRITE_FAULT;
      p->values = std::move(v);
      return ERROR_SUCCESS;
    }
    case PRINTER_CONTROL_PURGE:
      // Jobs still being written end when their writer ends them; their bytes are dropped.
      for (auto &j : p->jobs) j.values.status |= JOB_STATUS_DELETING;
      return ERROR_SUCCESS;
    default: return ERROR_INVALID_PRINTER_COMMAND;
  }
}

// Replaces out with a snapshot of every printer in list order, each with its live job count.
DWORD ListPrinters(std::vector<PRINTER_VALUES> &out) {
  if (remote::Active()) return remote::ListPrinters(out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  out.clear();
  for (auto &p : c.printers) {
    out.push_back(p->values);
    out.back().jobs = static_cast<DWORD>(p->jobs.size());
  }
  return ERROR_SUCCESS;
}

DWORD GetDriver(HANDLE_ID handle, const char16_t *environment, SpoolerDriverSetup &out) {
  if (remote::Active()) return remote::GetDriver(handle, environment, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
  if (!d) return ERROR_UNKNOWN_PRINTER_DRIVER;
  // A null or empty environment matches any driver; any other environment must equal the driver's
  // own, compared case-insensitively.
  if (environment && *environment &&
      !WStrEqualI(std::u16string_view(environment, WStrLenBounded(environment, kMaxNameChars)), d->environment))
    return ERROR_INVALID_ENVIRONMENT;
  out = *d;
  return ERROR_SUCCESS;
}

DWORD GetPortTarget(HANDLE_ID handle, PORT_TARGET &out) {
  if (remote::Active()) return remote::GetPortTarget(handle, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  out.printer = p->values.name;
  out.port = p->values.port;
  SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
  // The monitor is empty when the printer's driver is not installed.
  out.monitor = d ? d->monitorName : std::u16string();
  out.administer = CanAdminister(*h);
  return ERROR_SUCCESS;
}

DWORD PrinterIdOf(HANDLE_ID handle, uint64_t &printerId) {
  if (remote::Active()) return remote::PrinterIdOf(handle, printerId);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  printerId = p->id;
  return ERROR_SUCCESS;
}

size_t SecurityDescriptorLength(const void *sd) {
  // Self-relative layout: revision, 0, control, then four offsets (owner,
  // group, SACL, DACL) from the start of the descriptor.
  const uint8_t *b = static_cast<const uint8_t *>(sd);
  // Only revision 1 with the self-relative control bit set is measured. The fixed header is 4
  // bytes of revision, padding and control plus four 4-byte offsets, which gives the 20 used
  // below.
  if (!b || b[0] != 1) return 0;
  uint16_t control;
  memcpy(&control, b + 2, 2);
  constexpr uint16_t kSelfRelative = 0x8000;
  if (!(control & kSelfRelative)) return 0;
  constexpr size_t kLimit = 64 * 1024;
  size_t end = 20;
  for (int i = 0; i < 4; ++i) {
    uint32_t off;
    memcpy(&off, b + 4 + 4 * i, 4);
    // An offset of 0 means that part is absent and does not extend the length.
    if (off == 0) continue;
    if (off < 20 || off > kLimit) return 0;
    size_t len;
    if (i < 2) {
      // The owner and group are SIDs of 8 bytes plus 4 per sub-authority. For example, a SID at
      // offset 20 with 2 sub-authorities ends at 20 + 16 = 36.
      len = 8 + 4 * static_cast<size_t>(b[off + 1]);  // SID: sub-authority count at byte 1
    } else {
      uint16_t aclSize;
      // Each ACL gives its own size in bytes 2 and 3. A DACL at offset 36 of size 28 would make
      // the result 64.
      memcpy(&aclSize, b + off + 2, 2);
      len = aclSize;
      if (len < 8) return 0;
    }
    // The result is the furthest end among the parts, whatever order they appear in.
    end = std::max(end, off + len);
  }
  return end;
}

// Scopes nest: each one saves the previous caller and restores it when destroyed.
CCallerScope::CCallerScope(const CALLER &caller) : m_previous(t_caller) { t_caller = &caller; }

CCallerScope::~CCallerScope() { t_caller = m_previous; }

// Unlike CCallerScope, nothing restores the previous caller automatically; the caller must pass
// the returned value back to restore it.
const CALLER *ExchangeCaller(const CALLER *caller) {
  const CALLER *previous = t_caller;
  t_caller = caller;
  return previous;
}

bool CallerMayAdminister() {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  return AdminAllowed(c);
}

bool DriverInstalled(std::u16string_view name) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  return FindDriver(c, name) != nullptr;
}

void SetPersistence(ISpoolPersist *persist) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  c.persist = persist;
}

bool PrinterIsPaused(std::u16string_view printer) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  return p && (p->values.status & PRINTER_STATUS_PAUSED);
}

// Adds a driver from the store without saving it again. A driver whose name is already installed
// is refused with ERROR_INVALID_DATA.
DWORD RestoreDriver(const SpoolerDriverSetup &driver) {
  if (!ValidName(driver.name)) return ERROR_INVALID_DATA;
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (FindDriver(c, driver.name)) return ERROR_INVALID_DATA;
  c.drivers.push_back(driver);
  return ERROR_SUCCESS;
}

// Restores a printer without saving it again. It gets a fresh id and an empty job count, and a
// duplicate name is refused.
DWORD RestorePrinter(const PRINTER_VALUES &printer) {
  if (!ValidName(printer.name)) return ERROR_INVALID_DATA;
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (FindPrinter(c, printer.name)) return ERROR_INVALID_DATA;
  auto p = std::make_unique<PRINTER_RECORD>();
  p->id = c.nextPrinterId++;
  p->values = printer;
  p->values.jobs = 0;
  c.printers.push_back(std::move(p));
  return ERROR_SUCCESS;
}

}  // namespace platform::spool

namespace platform {

using namespace spool;

// The name is checked before the call is passed to a remote spooler, so the remote never sees an
// invalid name.
bool SpoolerAddDriver(const SpoolerDriverSetup &driver) {
  if (!ValidName(driver.name)) return false;
  if (remote::Active()) return remote::AddDriver(driver) == ERROR_SUCCESS;
  SpoolerDriverSetup d = driver;
  std::u16string oldDirectory;
  std::vector<std::u16string> printers;  // of the driver replaced
  {
    CORE &c = Core();
    std::lock_guard g(c.lock);
    CompleteDriver(d);
    // The completed driver goes to the store first; if that save fails, nothing in memory has
    // changed.
    if (c.persist && !c.persist->SaveDriver(d)) return false;
    if (SpoolerDriverSetup *old = FindDriver(c, d.name)) {
      // Keeps the directory of the replaced driver's module without its trailing separator. For
      // example, "C:\drv\a.so" gives "C:\drv", and a path with no separator gives an empty string.
      oldDirectory = old->driverPath.substr(0, old->driverPath.find_last_of(u"\\/") + 1);
      if (!oldDirectory.empty()) oldDirectory.pop_back();
      for (const auto &p : c.printers)
        if (WStrEqualI(p->values.driver, d.name)) printers.push_back(p->values.name);
      *old = d;
    } else {
      c.drivers.push_back(d);
    }
  }
  // The driver is installed whatever its module makes of each printer; a printer it could
  // not bring up to date keeps what it had.
  for (const std::u16string &printer : printers) spool::RunDriverUpgrade(printer, d.configFile, oldDirectory);
  return true;
}

bool SpoolerAddPrinter(std::u16string_view name, std::u16string_view driverName, const DEVMODEW *devMode,
                       std::u16string_view portName) {
  if (!ValidName(name) || !ValidName(driverName)) return false;
  if (remote::Active()) return remote::AddPrinter(name, driverName, devMode, portName) == ERROR_SUCCESS;
  CORE &c = Core();
  std::lock_guard g(c.lock);
  // An existing name, compared case-insensitively, is refused before a missing driver is added.
  if (FindPrinter(c, name)) return false;
  // A missing driver is installed with its default module paths and stays installed even if saving
  // the printer below fails.
  if (!FindDriver(c, driverName)) {
    SpoolerDriverSetup d;
    d.name = std::u16string(driverName);
    CompleteDriver(d);
    if (c.persist && !c.persist->SaveDriver(d)) return false;
    c.drivers.push_back(d);
  }
  auto p = std::make_unique<PRINTER_RECORD>();
  p->id = c.nextPrinterId++;
  PRINTER_VALUES &v = p->values;
  v.name = std::u16string(name);
  v.port = std::u16string(portName);
  v.driver = std::u16string(driverName);
  // New printers start from fixed defaults: the winprint processor, RAW data, local with
  // bidirectional support, priority 1, and timeouts of 15000 and 45000.
  v.printProcessor = u"winprint";
  v.datatype = u"RAW";
  v.attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  v.priority = 1;
  v.notSelectedTimeout = 15000;
  v.retryTimeout = 45000;
  if (devMode) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(devMode);
    // Copies the public part of the device mode (dmSize) plus the driver's private bytes
    // (dmDriverExtra).
    v.devMode.assign(b, b + devMode->dmSize + devMode->dmDriverExtra);
  }
  // The printer becomes visible only after its save succeeds.
  if (c.persist && !c.persist->SavePrinter(v, v.name)) return false;
  c.printers.push_back(std::move(p));
  return true;
}

bool SpoolerDeletePrinter(std::u16string_view name) {
  if (remote::Active()) return remote::DeletePrinter(name) == ERROR_SUCCESS;
  std::u16string printer;
  std::vector<spool::DATA_KEY_VALUES> sets;
  {
    CORE &c = Core();
    std::lock_guard g(c.lock);
    auto it = std::find_if(c.printers.begin(), c.printers.end(),
                           [&](const std::unique_ptr<PRINTER_RECORD> &p) { return WStrEqualI(p->values.name, name); });
    if (it == c.printers.end()) return false;
    // The store is deleted first; if that fails, the printer and its jobs stay as they were.
    if (c.persist && !c.persist->DeletePrinter((*it)->values.name)) return false;
    for (JOB_RECORD &j : (*it)->jobs) CloseSpoolFile(j);
    uint64_t id = (*it)->id;
    bool hadJobs = !(*it)->jobs.empty();
    printer = (*it)->values.name;
    // The CopyFiles sets and the name are copied out under the lock, because the modules are told
    // after the lock is released.
    sets = KeysBelowLocked(**it, spool::kCopyFilesKey);
    c.printers.erase(it);
    ForgetWriterLocked(c);
    // Watchers also hear of deleted jobs only when the printer still had queued jobs.
    NotifyChange(id, PRINTER_CHANGE_DELETE_PRINTER | (hadJobs ? PRINTER_CHANGE_DELETE_JOB : 0));
  }
  spool::CopyFilesPrinterDeleted(printer, sets);
  return true;
}

}  // namespace platform
