#include "spooler_core.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/path.h"
#include "platform/spooler_test.h"
#include "platform/text.h"
#include "spool_copies.h"
#include "spooler_persist.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

thread_local const CALLER *t_caller = nullptr;

constexpr DWORD kHandleSignature = 0x4C505348;  // "HSPL"
constexpr size_t kMaxValueBytes = 16u << 20;
constexpr size_t kMaxNameChars = 4096;
// What a job waiting for its owner with a copy that may have printed says in the queue: the
// copy's number `copy` (from 1) of its `copies`, and what ended its sending (`before`).
std::u16string MayHavePrinted(uint32_t copy, uint32_t copies, std::u16string_view before) {
  const auto number = [](uint32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  };
  return u"Card " + number(copy) + u" of " + number(std::max(copies, copy)) + u" may have printed before " +
         std::u16string(before) +
         u": resume the job to go on with the cards after it, restart it to print the whole job again, or delete it";
}
// A card's copy is over a megabyte in thousands of small writes: a quarter of one per
// write to the spool file keeps the file system's cost per call small. A piece of
// kSpoolDirect bytes or more goes to the file itself, after what was gathered.
constexpr size_t kSpoolGather = 256u << 10;
constexpr size_t kSpoolDirect = 64u << 10;

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t &c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = static_cast<char16_t>(c - 32);
  }
  return out;
}

struct INJECTION {
  bool absent = false;
  DWORD failTimes = 0;
  DWORD error = ERROR_SUCCESS;
};

struct DATA_KEY {
  std::u16string name;
  std::vector<DATA_VALUE> values;  // in the order they were first written
};

struct JOB_RECORD {
  JOB_VALUES values;
  HANDLE_ID owner = 0;
  int spoolFd = -1;  // the spool file, while the job is being written
  uint64_t size = 0;  // the bytes in the spool file
  // Written by the caller, not yet in the spool file; room for kSpoolGather bytes is made at
  // the first write and kept for the job.
  Bytes gathered;
  bool spoolFailed = false;  // a write to the spool file failed: the job cannot print whole
  // Handed out to be despooled, and that despool not ended: a despool thread owns it.
  bool queued = false;
  // How far it went out at the printer: its one record.
  JOB_PROGRESS progress;
  uint32_t copies = 0;  // its copies over all its cards, counted once it is whole
};

// A finished job of a printer without a port, kept for the tests' takes. Its bytes stay in
// its spool file (unlinked, still open) until a take reads them.
struct KEPT_JOB {
  std::u16string document, datatype, machine;
  int fd = -1;
  uint64_t size = 0;
  Bytes data;  // once read from the file
  bool outputTaken = false, documentTaken = false;

  void Load() {
    if (fd < 0) return;
    data.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(got);
    close(fd);
    fd = -1;
  }
};

// Kept jobs whose spool files stay open; older ones are read into memory.
constexpr size_t kMaxKeptFiles = 16;

struct PRINTER_RECORD {
  PRINTER_RECORD() = default;
  PRINTER_RECORD(const PRINTER_RECORD &) = delete;
  PRINTER_RECORD &operator=(const PRINTER_RECORD &) = delete;
  ~PRINTER_RECORD() {
    for (KEPT_JOB &k : kept)
      if (k.fd >= 0) close(k.fd);
  }
  uint64_t id = 0;
  PRINTER_VALUES values;
  std::vector<DATA_KEY> keys;
  std::map<std::u16string, INJECTION> injections;  // folded "key\0value"
  DWORD getPrinterFailTimes = 0;
  DWORD getPrinterError = ERROR_SUCCESS;
  // WritePrinter: after `writeFailAfter` more writes succeed, writes fail with writeError.
  DWORD writeFailAfter = 0;
  DWORD writeError = ERROR_SUCCESS;
  std::vector<JOB_RECORD> jobs;
  std::vector<KEPT_JOB> kept;  // in the order the jobs ended
};

struct HANDLE_RECORD {
  DWORD cbSize = sizeof(HANDLE_RECORD);
  DWORD signature = kHandleSignature;
  uint64_t printerId = 0;  // 0: the print server
  ACCESS_MASK granted = 0;
  DWORD jobId = 0;         // the document open through this handle
};

// The in-process spooler's spool files: one per job, named by its id, in a directory of
// this process that only its user can reach; a job's file goes with the job.
class CLocalSpool {
 public:
  CLocalSpool() = default;
  CLocalSpool(const CLocalSpool &) = delete;
  CLocalSpool &operator=(const CLocalSpool &) = delete;
  ~CLocalSpool() {
    Clear();
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  int Create(DWORD id) {
    if (!Ready()) return -1;
    int fd = open(Path(id).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
      // The directory went (a cleaner of temporary files): another one.
      m_dir.clear();
      if (!Ready()) return -1;
      fd = open(Path(id).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd >= 0) m_ids.insert(id);
    return fd;
  }
  int Open(DWORD id) const { return m_ids.count(id) ? open(Path(id).c_str(), O_RDONLY | O_CLOEXEC) : -1; }
  void Remove(DWORD id) {
    if (m_ids.erase(id)) unlink(Path(id).c_str());
  }
  void Clear() {
    for (DWORD id : m_ids) unlink(Path(id).c_str());
    m_ids.clear();
  }

 private:
  bool Ready() {
    if (!m_dir.empty()) return true;
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/card-spool-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;  // made for this user alone (0700)
    m_dir = pattern;
    return true;
  }
  std::string Path(DWORD id) const { return m_dir + "/" + std::to_string(id) + ".spl"; }
  std::string m_dir;
  std::set<DWORD> m_ids;
};

// The job a handle wrote to last: the many WritePrinter calls of one document find their
// job without a lookup. Whatever could move a job record or end the handle's document
// forgets it (ForgetWriterLocked).
struct LAST_WRITER {
  HANDLE_ID handle = 0;
  PRINTER_RECORD *printer = nullptr;
  JOB_RECORD *job = nullptr;
};

// The core's lock, taken for every WritePrinter: uncontended, locking and unlocking are one
// atomic instruction each, inline; a thread that finds it held sleeps until it is let go.
class CCoreLock {
 public:
  void lock() {
    int free = 0;
    if (!m_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) Wait();
  }
  void unlock() {
    if (m_state.exchange(0, std::memory_order_release) == kWaited) m_state.notify_one();
  }

 private:
  static constexpr int kHeld = 1, kWaited = 2;  // kWaited: held, and someone may sleep on it
  void Wait() {
    while (m_state.exchange(kWaited, std::memory_order_acquire) != 0) m_state.wait(kWaited, std::memory_order_relaxed);
  }
  std::atomic<int> m_state{0};
};

struct CORE {
  CCoreLock lock;
  LAST_WRITER lastWriter;
  std::vector<std::unique_ptr<PRINTER_RECORD>> printers;
  std::vector<SpoolerDriverSetup> drivers;
  std::vector<FORM_VALUES> userForms;
  std::map<HANDLE_ID, HANDLE_RECORD> handles;
  std::map<std::string, uint64_t, std::less<>> calls;
  uint64_t writeCalls = 0;  // WriteJob's, beside g_writeCalls
  HANDLE_ID nextHandle = 0x10000;
  uint64_t nextPrinterId = 1;
  DWORD nextJobId = 1;
  bool fullAccessAllowed = true;
  std::u16string clientMachine;  // empty: this host
  ISpoolPersist *persist = nullptr;
  CLocalSpool localSpool;  // where jobs are spooled when nothing is kept
};

CORE &Core() {
  static CORE core;
  return core;
}

PRINTER_RECORD *FindPrinter(CORE &c, std::u16string_view name) {
  for (auto &p : c.printers)
    if (WStrEqualI(p->values.name, name)) return p.get();
  return nullptr;
}

PRINTER_RECORD *PrinterById(CORE &c, uint64_t id) {
  for (auto &p : c.printers)
    if (p->id == id) return p.get();
  return nullptr;
}

SpoolerDriverSetup *FindDriver(CORE &c, std::u16string_view name) {
  for (auto &d : c.drivers)
    if (WStrEqualI(d.name, name)) return &d;
  return nullptr;
}

void ForgetWriterLocked(CORE &c) { c.lastWriter = LAST_WRITER{}; }

// The document of a handle is over (its job record may stay queued, not its writer).
void EndHandleDocLocked(CORE &c, HANDLE_ID handle) {
  c.handles[handle].jobId = 0;
  ForgetWriterLocked(c);
}

// Validates a handle; a printer handle also needs its printer to exist.
DWORD Resolve(CORE &c, HANDLE_ID id, HANDLE_RECORD *&h, PRINTER_RECORD **printer) {
  auto it = c.handles.find(id);
  if (it == c.handles.end() || it->second.cbSize != sizeof(HANDLE_RECORD) ||
      it->second.signature != kHandleSignature)
    return ERROR_INVALID_HANDLE;
  h = &it->second;
  if (printer) {
    *printer = nullptr;
    if (h->printerId == 0) return ERROR_INVALID_HANDLE;
    *printer = PrinterById(c, h->printerId);
    if (!*printer) return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

ACCESS_MASK MapGeneric(ACCESS_MASK a) {
  if (a & GENERIC_ALL) a |= PRINTER_ALL_ACCESS;
  if (a & GENERIC_READ) a |= PRINTER_READ;
  if (a & GENERIC_WRITE) a |= PRINTER_WRITE;
  if (a & GENERIC_EXECUTE) a |= PRINTER_EXECUTE;
  return a & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

bool CanAdminister(const HANDLE_RECORD &h) {
  return (h.granted & (PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER)) != 0;
}

std::u16string InjectionKey(std::u16string_view key, std::u16string_view value) {
  std::u16string k = Fold(key);
  k.push_back(0);
  k += Fold(value);
  return k;
}

DATA_KEY *FindKey(PRINTER_RECORD &p, std::u16string_view key) {
  for (auto &k : p.keys)
    if (WStrEqualI(k.name, key)) return &k;
  return nullptr;
}

// The printer's language monitor answers its supply values: none is kept as its data.
bool SupplyValueOfMonitor(CORE &c, const PRINTER_RECORD &p, std::u16string_view key, std::u16string_view value) {
  if (!IsSupplyValue(key, value) || p.values.port.empty()) return false;
  const SpoolerDriverSetup *d = FindDriver(c, p.values.driver);
  return d && !d->monitorName.empty();
}

bool KeyIsUnder(std::u16string_view key, std::u16string_view parent) {
  if (key.size() < parent.size() || !WStrEqualI(key.substr(0, parent.size()), parent)) return false;
  return key.size() == parent.size() || key[parent.size()] == u'\\';
}

// The keys below `parent` (not `parent` itself) with their values.
std::vector<DATA_KEY_VALUES> KeysBelowLocked(const PRINTER_RECORD &p, std::u16string_view parent) {
  std::vector<DATA_KEY_VALUES> out;
  for (const DATA_KEY &k : p.keys)
    if (k.name.size() > parent.size() && KeyIsUnder(k.name, parent)) out.push_back({k.name, k.values});
  return out;
}

// Administrative access: the caller's account in the service, the test's switch in-process.
bool AdminAllowed(const CORE &c) { return t_caller ? t_caller->administrator : c.fullAccessAllowed; }

std::u16string UserName() {
  if (t_caller) return t_caller->user;
  const char *u = getenv("USER");
  return AnsiToWide(u && *u ? u : "user");
}

std::u16string MachineName(const CORE &c) {
  if (!c.clientMachine.empty()) return c.clientMachine;
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || !host[0]) strcpy(host, "localhost");
  return u"\\\\" + AnsiToWide(host);
}

std::u16string BinPath(std::u16string_view file) {
  std::u16string dir = PathFromHost(BinDirectory());
  if (!dir.empty() && dir.back() != u'\\') dir.push_back(u'\\');
  return dir + std::u16string(file);
}

void CompleteDriver(SpoolerDriverSetup &d) {
  if (d.driverPath.empty()) d.driverPath = BinPath(u"VORENGR.so");
  if (d.configFile.empty()) d.configFile = BinPath(u"VORENUI.so");
  if (d.dataFile.empty()) d.dataFile = d.configFile;
}

bool ValidName(std::u16string_view s) { return !s.empty() && s.size() < kMaxNameChars; }

// Takes a job out of its printer's queue, with its kept record and spool file.
void DropJobLocked(CORE &c, PRINTER_RECORD &p, DWORD id) {
  auto it = std::find_if(p.jobs.begin(), p.jobs.end(), [&](const JOB_RECORD &r) { return r.values.id == id; });
  if (it == p.jobs.end()) return;
  ForgetWriterLocked(c);
  if (it->spoolFd >= 0) close(it->spoolFd);
  if (c.persist) c.persist->DeleteJob(id);
  else c.localSpool.Remove(id);
  p.jobs.erase(it);
}

}  // namespace

void CountCall(std::string_view api) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  auto it = c.calls.find(api);
  if (it == c.calls.end()) c.calls.emplace(std::string(api), 1);
  else it->second++;
}

std::atomic<uint64_t> g_writeCalls{0};

DWORD Open(const char16_t *name, ACCESS_MASK desired, HANDLE_ID &handle) {
  if (remote::Active()) return remote::Open(name, desired, handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD rec;
  ACCESS_MASK want = MapGeneric(desired);
  if (!name || !*name) {
    // The local print server.
    if (want == 0) want = SERVER_ACCESS_ENUMERATE;
    if ((want & SERVER_ACCESS_ADMINISTER) && !AdminAllowed(c)) return ERROR_ACCESS_DENIED;
    rec.granted = want;
  } else {
    std::u16string_view n(name, WStrLenBounded(name, kMaxNameChars));
    SplitConnectionName(n, &n);  // a connection reaches the printer of this one server
    PRINTER_RECORD *p = FindPrinter(c, n);
    if (!p) return ERROR_INVALID_PRINTER_NAME;
    if (want == 0) want = PRINTER_ACCESS_USE;
    if ((want & PRINTER_ACCESS_ADMINISTER) && !AdminAllowed(c)) return ERROR_ACCESS_DENIED;
    rec.printerId = p->id;
    rec.granted = want;
  }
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
  if (h->jobId) {
    if (PRINTER_RECORD *p = PrinterById(c, h->printerId)) {
      DropJobLocked(c, *p, h->jobId);
      NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
    }
  }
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
  if (injected && p->getPrinterFailTimes > 0) {
    p->getPrinterFailTimes--;
    return p->getPrinterError;
  }
  out = p->values;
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
  if (!ValidName(in.name) || in.name.find_first_of(u"\\,!") != std::u16string::npos)
    return ERROR_INVALID_PRINTER_NAME;
  if (PRINTER_RECORD *other = FindPrinter(c, in.name); other && other != p) return ERROR_PRINTER_ALREADY_EXISTS;
  if (!FindDriver(c, in.driver)) return ERROR_UNKNOWN_PRINTER_DRIVER;
  PRINTER_VALUES v = in;
  v.security = setSecurity ? in.security : p->values.security;
  v.status = p->values.status;
  v.notSelectedTimeout = p->values.notSelectedTimeout;
  v.retryTimeout = p->values.retryTimeout;
  v.jobs = 0;
  v.averagePpm = 0;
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
  if (command != 0) NotifyChange(p->id, PRINTER_CHANGE_SET_PRINTER);
  switch (command) {
    case 0: return ERROR_SUCCESS;
    case PRINTER_CONTROL_PAUSE:
    case PRINTER_CONTROL_RESUME: {
      PRINTER_VALUES v = p->values;
      if (command == PRINTER_CONTROL_PAUSE) v.status |= PRINTER_STATUS_PAUSED;
      else v.status &= ~DWORD{PRINTER_STATUS_PAUSED};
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
  if (environment && *environment &&
      !WStrEqualI(std::u16string_view(environment, WStrLenBounded(environment, kMaxNameChars)), d->environment))
    return ERROR_INVALID_ENVIRONMENT;
  out = *d;
  return ERROR_SUCCESS;
}

DWORD GetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DATA_VALUE &out) {
  if (remote::Active()) return remote::GetData(handle, key, value, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  auto inj = p->injections.find(InjectionKey(key, value));
  if (inj != p->injections.end()) {
    if (inj->second.failTimes > 0) {
      inj->second.failTimes--;
      return inj->second.error;
    }
    if (inj->second.absent) return ERROR_FILE_NOT_FOUND;
  }
  // Asked of the monitor, even where an earlier answer was kept (by a printer's driver or
  // port changed since).
  if (SupplyValueOfMonitor(c, *p, key, value)) return ERROR_FILE_NOT_FOUND;
  DATA_KEY *k = FindKey(*p, key);
  if (!k) return ERROR_FILE_NOT_FOUND;
  for (auto &v : k->values)
    if (WStrEqualI(v.name, value)) {
      out = v;
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}

namespace {

DWORD StoreLocked(CORE &c, PRINTER_RECORD &p, std::u16string_view key, std::u16string_view value, DWORD type,
                  Bytes data) {
  if (!ValidName(key) || value.size() >= kMaxNameChars) return ERROR_INVALID_PARAMETER;
  if (data.size() > kMaxValueBytes) return ERROR_NOT_ENOUGH_MEMORY;
  DATA_KEY *k = FindKey(p, key);
  DATA_VALUE *existing = nullptr;
  if (k)
    for (auto &v : k->values)
      if (WStrEqualI(v.name, value)) existing = &v;
  // Names keep the spelling they were first written with.
  DATA_VALUE stored{existing ? existing->name : std::u16string(value), type, std::move(data)};
  if (c.persist && !c.persist->SaveData(p.values.name, k ? k->name : std::u16string(key), stored))
    return ERROR_WRITE_FAULT;
  if (existing) {
    *existing = std::move(stored);
    return ERROR_SUCCESS;
  }
  if (!k) {
    p.keys.push_back(DATA_KEY{std::u16string(key), {}});
    k = &p.keys.back();
  }
  k->values.push_back(std::move(stored));
  return ERROR_SUCCESS;
}

}  // namespace

DWORD SetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data) {
  if (remote::Active()) return remote::SetData(handle, key, value, type, std::move(data));
  std::u16string printer;
  {
    CORE &c = Core();
    std::lock_guard g(c.lock);
    HANDLE_RECORD *h;
    PRINTER_RECORD *p;
    if (DWORD e = Resolve(c, handle, h, &p)) return e;
    if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
    // Written, it would never be read: every read of it goes to the printer.
    if (SupplyValueOfMonitor(c, *p, key, value)) return ERROR_ACCESS_DENIED;
    if (DWORD e = StoreLocked(c, *p, key, value, type, std::move(data))) return e;
    printer = p->values.name;
  }
  // Outside the lock: the module reads the printer's data itself.
  if (KeyIsUnder(key, kCopyFilesKey) && key.size() > std::size(kCopyFilesKey) - 1) CopyFilesDataSet(printer, key);
  return ERROR_SUCCESS;
}

DWORD CopyFileSets(HANDLE_ID handle, std::u16string &printer, std::vector<DATA_KEY_VALUES> &sets) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  printer = p->values.name;
  sets = KeysBelowLocked(*p, kCopyFilesKey);
  return ERROR_SUCCESS;
}

DWORD CopyFileSets(std::u16string_view printer, std::vector<DATA_KEY_VALUES> &sets) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  if (!p) return ERROR_INVALID_PRINTER_NAME;
  sets = KeysBelowLocked(*p, kCopyFilesKey);
  return ERROR_SUCCESS;
}

DWORD DeleteData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value) {
  if (remote::Active()) return remote::DeleteData(handle, key, value);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  DATA_KEY *k = FindKey(*p, key);
  if (!k) return ERROR_FILE_NOT_FOUND;
  auto it = std::find_if(k->values.begin(), k->values.end(), [&](const DATA_VALUE &v) { return WStrEqualI(v.name, value); });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  if (c.persist && !c.persist->DeleteData(p->values.name, k->name, it->name)) return ERROR_WRITE_FAULT;
  k->values.erase(it);
  return ERROR_SUCCESS;
}

DWORD DeleteKey(HANDLE_ID handle, std::u16string_view key) {
  if (remote::Active()) return remote::DeleteKey(handle, key);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  if (!ValidName(key)) return ERROR_INVALID_PARAMETER;
  if (c.persist)
    for (const DATA_KEY &k : p->keys)
      if (KeyIsUnder(k.name, key) && !c.persist->DeleteKey(p->values.name, k.name)) return ERROR_WRITE_FAULT;
  size_t before = p->keys.size();
  p->keys.erase(std::remove_if(p->keys.begin(), p->keys.end(), [&](const DATA_KEY &k) { return KeyIsUnder(k.name, key); }),
                p->keys.end());
  return p->keys.size() == before ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

DWORD EnumData(HANDLE_ID handle, std::u16string_view key, std::vector<DATA_VALUE> &out) {
  if (remote::Active()) return remote::EnumData(handle, key, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  DATA_KEY *k = FindKey(*p, key);
  if (!k) return ERROR_FILE_NOT_FOUND;
  out.clear();
  for (auto &v : k->values) {
    auto inj = p->injections.find(InjectionKey(key, v.name));
    if (inj != p->injections.end() && inj->second.absent) continue;
    out.push_back(v);
  }
  return ERROR_SUCCESS;
}

DWORD EnumForms(HANDLE_ID handle, std::vector<FORM_VALUES> &out) {
  if (remote::Active()) return remote::EnumForms(handle, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  if (DWORD e = Resolve(c, handle, h, nullptr)) return e;
  if (h->printerId && !PrinterById(c, h->printerId)) return ERROR_INVALID_HANDLE;
  out = BuiltinForms();
  out.insert(out.end(), c.userForms.begin(), c.userForms.end());
  return ERROR_SUCCESS;
}

namespace {

FORM_VALUES *FindUserForm(CORE &c, std::u16string_view name) {
  for (auto &f : c.userForms)
    if (WStrEqualI(f.name, name)) return &f;
  return nullptr;
}

const FORM_VALUES *FindBuiltinForm(std::u16string_view name) {
  for (auto &f : BuiltinForms())
    if (WStrEqualI(f.name, name)) return &f;
  return nullptr;
}

DWORD CheckForm(const FORM_VALUES &f) {
  if (f.name.empty() || f.name.size() >= 64) return ERROR_INVALID_FORM_NAME;
  if (f.flags & FORM_BUILTIN) return ERROR_INVALID_PARAMETER;
  if (f.size.cx <= 0 || f.size.cy <= 0) return ERROR_INVALID_FORM_SIZE;
  if (f.area.left < 0 || f.area.top < 0 || f.area.left >= f.area.right || f.area.top >= f.area.bottom ||
      f.area.right > f.size.cx || f.area.bottom > f.size.cy)
    return ERROR_INVALID_FORM_SIZE;
  return ERROR_SUCCESS;
}

DWORD ResolveForForms(CORE &c, HANDLE_ID handle, bool write) {
  HANDLE_RECORD *h;
  if (DWORD e = Resolve(c, handle, h, nullptr)) return e;
  if (h->printerId && !PrinterById(c, h->printerId)) return ERROR_INVALID_HANDLE;
  if (write && !CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD GetForm(HANDLE_ID handle, std::u16string_view name, FORM_VALUES &out) {
  if (remote::Active()) return remote::GetForm(handle, name, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (DWORD e = ResolveForForms(c, handle, false)) return e;
  if (const FORM_VALUES *b = FindBuiltinForm(name)) {
    out = *b;
    return ERROR_SUCCESS;
  }
  if (FORM_VALUES *u = FindUserForm(c, name)) {
    out = *u;
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_FORM_NAME;
}

DWORD AddForm(HANDLE_ID handle, const FORM_VALUES &form) {
  if (remote::Active()) return remote::AddForm(handle, form);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (DWORD e = ResolveForForms(c, handle, true)) return e;
  if (DWORD e = CheckForm(form)) return e;
  if (FindBuiltinForm(form.name) || FindUserForm(c, form.name)) return ERROR_FILE_EXISTS;
  if (c.persist && !c.persist->SaveForm(form, form.name)) return ERROR_WRITE_FAULT;
  c.userForms.push_back(form);
  return ERROR_SUCCESS;
}

DWORD SetForm(HANDLE_ID handle, std::u16string_view name, const FORM_VALUES &form) {
  if (remote::Active()) return remote::SetForm(handle, name, form);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (DWORD e = ResolveForForms(c, handle, true)) return e;
  if (FindBuiltinForm(name)) return ERROR_INVALID_PARAMETER;
  FORM_VALUES *u = FindUserForm(c, name);
  if (!u) return ERROR_INVALID_FORM_NAME;
  FORM_VALUES updated = form;
  updated.name = u->name;
  if (DWORD e = CheckForm(updated)) return e;
  if (c.persist && !c.persist->SaveForm(updated, u->name)) return ERROR_WRITE_FAULT;
  *u = updated;
  return ERROR_SUCCESS;
}

DWORD DeleteForm(HANDLE_ID handle, std::u16string_view name) {
  if (remote::Active()) return remote::DeleteForm(handle, name);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (DWORD e = ResolveForForms(c, handle, true)) return e;
  if (FindBuiltinForm(name)) return ERROR_INVALID_PARAMETER;
  auto it = std::find_if(c.userForms.begin(), c.userForms.end(), [&](const FORM_VALUES &f) { return WStrEqualI(f.name, name); });
  if (it == c.userForms.end()) return ERROR_INVALID_FORM_NAME;
  if (c.persist && !c.persist->DeleteForm(it->name)) return ERROR_WRITE_FAULT;
  c.userForms.erase(it);
  return ERROR_SUCCESS;
}

namespace {

JOB_RECORD *FindJob(PRINTER_RECORD &p, DWORD id) {
  for (auto &j : p.jobs)
    if (j.values.id == id) return &j;
  return nullptr;
}

// The job a despooler holds, with its printer in `p`.
JOB_RECORD *FindDespoolJob(CORE &c, const DESPOOL_JOB &job, PRINTER_RECORD *&p) {
  p = FindPrinter(c, job.target.printer);
  return p ? FindJob(*p, job.jobId) : nullptr;
}

void CloseSpoolFile(JOB_RECORD &j) {
  if (j.spoolFd >= 0) close(j.spoolFd);
  j.spoolFd = -1;
}

// Until jobs are despooled through a port, a finished job's bytes are the printer's output.
// The job's spool file goes with the job record; its open descriptor stays for the takes.
void KeepOutputLocked(PRINTER_RECORD &p, JOB_RECORD &j) {
  p.kept.push_back(KEPT_JOB{j.values.document, j.values.datatype, j.values.machine, j.spoolFd, j.size, {}});
  j.spoolFd = -1;
  size_t open = 0;
  for (auto k = p.kept.rbegin(); k != p.kept.rend(); ++k)
    if (k->fd >= 0 && ++open > kMaxKeptFiles) k->Load();
}

void KeepJobStatus(CORE &c, const JOB_RECORD &j) {
  if (c.persist) c.persist->SetJobStatus(j.values.id, j.values.status);
}

// The job's record of how far it went, written to the store; false when it could not be kept.
bool KeepProgressLocked(CORE &c, const JOB_RECORD &j) {
  const JOB_STATE state = j.progress.ending ? JOB_STATE::Ending : JOB_STATE::Spooled;
  return !c.persist || c.persist->SetJobState(j.values.id, state, j.size, j.progress.copy);
}

// The copies of a whole job, for the queue's list; a file that cannot be read leaves none.
void CountCopiesLocked(CORE &c, JOB_RECORD &j) {
  const int fd = c.persist ? c.persist->OpenSpoolFile(j.values.id) : c.localSpool.Open(j.values.id);
  JOB_COPIES copies;
  if (fd >= 0 && ScanJobCopies(fd, j.size, copies)) j.copies = copies.Count();
  if (fd >= 0) close(fd);
}

// A job as the queue lists it at `index`, with its bytes so far and its copies.
JOB_VALUES ListedJob(const JOB_RECORD &j, size_t index) {
  JOB_VALUES v = j.values;
  v.position = static_cast<DWORD>(index) + 1;
  v.size = static_cast<DWORD>(std::min<uint64_t>(j.size + j.gathered.size(), 0xFFFFFFFFu));
  v.copies = j.copies;
  return v;
}

DWORD ResolveDoc(CORE &c, HANDLE_ID handle, PRINTER_RECORD *&p, JOB_RECORD *&job) {
  HANDLE_RECORD *h;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  job = h->jobId ? FindJob(*p, h->jobId) : nullptr;
  return job ? ERROR_SUCCESS : ERROR_SPL_NO_STARTDOC;
}

DWORD WriteSpoolFileLocked(JOB_RECORD &j, const uint8_t *data, size_t size) {
  if (j.spoolFd < 0 || j.spoolFailed) return ERROR_WRITE_FAULT;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(j.spoolFd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A spool file that cannot take the bytes fails the job: later writes fail too.
    if (n <= 0) {
      j.spoolFailed = true;
      return ERROR_WRITE_FAULT;
    }
    done += static_cast<size_t>(n);
    j.size += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// The gathered bytes go to the spool file; before the file is read, closed or its size told.
DWORD FlushSpoolLocked(JOB_RECORD &j) {
  if (j.gathered.empty() || j.spoolFailed) return j.spoolFailed ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
  DWORD e = WriteSpoolFileLocked(j, j.gathered.data(), j.gathered.size());
  j.gathered.clear();
  return e;
}

// Callers write a job in many small pieces (a packet's head, body and trailer each): they are
// gathered and reach the spool file a buffer at a time.
DWORD SpoolLocked(JOB_RECORD &j, const uint8_t *data, size_t size) {
  if (j.spoolFd < 0 || j.spoolFailed) return ERROR_WRITE_FAULT;
  if (size >= kSpoolDirect || size > kSpoolGather - j.gathered.size()) {
    if (DWORD e = FlushSpoolLocked(j)) return e;
    if (size >= kSpoolDirect) return WriteSpoolFileLocked(j, data, size);
  }
  if (j.gathered.capacity() < kSpoolGather) j.gathered.reserve(kSpoolGather);
  j.gathered.insert(j.gathered.end(), data, data + size);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD StartDoc(HANDLE_ID handle, std::u16string_view document, std::u16string_view datatype, DWORD &jobId) {
  if (remote::Active()) return remote::StartDoc(handle, document, datatype, jobId);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!(h->granted & (PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER))) return ERROR_ACCESS_DENIED;
  if (h->jobId) return ERROR_INVALID_PRINTER_STATE;
  if (!datatype.empty() && !WStrEqualI(datatype, u"RAW") && !WStrEqualI(datatype, u"NT EMF 1.008"))
    return ERROR_INVALID_DATATYPE;
  JOB_RECORD j;
  if (c.persist) {
    if (!c.persist->TakeJobId(j.values.id)) return ERROR_WRITE_FAULT;
  } else {
    j.values.id = c.nextJobId++;
  }
  j.values.printer = p->values.name;
  j.values.machine = MachineName(c);
  j.values.user = UserName();
  j.values.document = std::u16string(document);
  j.values.datatype = datatype.empty() ? p->values.datatype : std::u16string(datatype);
  j.values.status = JOB_STATUS_SPOOLING;
  GetSystemTime(&j.values.submitted);
  j.owner = handle;
  // The job's bytes go to its spool file as they come, not to memory.
  if (c.persist) {
    if (!c.persist->SaveJob(STORED_JOB{j.values, JOB_STATE::Spooling, 0}) ||
        (j.spoolFd = c.persist->CreateSpoolFile(j.values.id)) < 0) {
      c.persist->DeleteJob(j.values.id);
      return ERROR_WRITE_FAULT;
    }
  } else if ((j.spoolFd = c.localSpool.Create(j.values.id)) < 0) {
    return ERROR_WRITE_FAULT;
  }
  p->jobs.push_back(std::move(j));
  ForgetWriterLocked(c);
  h->jobId = p->jobs.back().values.id;
  jobId = h->jobId;
  NotifyChange(p->id, PRINTER_CHANGE_ADD_JOB);
  return ERROR_SUCCESS;
}

DWORD StartPage(HANDLE_ID handle) {
  if (remote::Active()) return remote::StartPage(handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  return ERROR_SUCCESS;
}

DWORD WriteJob(HANDLE_ID handle, const uint8_t *data, size_t size) {
  if (remote::Active()) {
    CountWriteCall();
    return remote::WriteJob(handle, data, size);
  }
  CORE &c = Core();
  std::lock_guard g(c.lock);
  c.writeCalls++;
  LAST_WRITER &w = c.lastWriter;
  if (w.handle != handle || !w.handle) {
    PRINTER_RECORD *p;
    JOB_RECORD *j;
    if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
    w = LAST_WRITER{handle, p, j};
  }
  PRINTER_RECORD *p = w.printer;
  JOB_RECORD *j = w.job;
  if (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) return ERROR_PRINT_CANCELLED;
  if (p->writeError != ERROR_SUCCESS) {
    if (p->writeFailAfter == 0) return p->writeError;
    p->writeFailAfter--;
  }
  if (size) {
    if (DWORD e = SpoolLocked(*j, data, size)) return e;
    if (g_notifyWatchers.load(std::memory_order_relaxed)) NotifyChange(p->id, PRINTER_CHANGE_WRITE_JOB);
  }
  return ERROR_SUCCESS;
}

DWORD EndPage(HANDLE_ID handle) {
  if (remote::Active()) return remote::EndPage(handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  j->values.totalPages++;
  return FlushSpoolLocked(*j);
}

DWORD EndDoc(HANDLE_ID handle, bool abort) {
  if (remote::Active()) return remote::EndDoc(handle, abort);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  bool cancelled = abort || (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED));
  // A job whose bytes did not all reach its spool file is not printed.
  const DWORD written = cancelled ? ERROR_SUCCESS : FlushSpoolLocked(*j);
  if (!cancelled && !written && !c.persist) KeepOutputLocked(*p, *j);
  DropJobLocked(c, *p, j->values.id);
  EndHandleDocLocked(c, handle);
  NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
  return written;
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
  out.monitor = d ? d->monitorName : std::u16string();
  out.administer = CanAdminister(*h);
  return ERROR_SUCCESS;
}

namespace {

// What the despool of a queued job needs: its printer's port and monitor and where its bytes are.
void DespoolOfLocked(const PRINTER_RECORD &p, const SpoolerDriverSetup &d, JOB_RECORD &j, DESPOOL_JOB &despool) {
  j.queued = true;
  despool.target.printer = p.values.name;
  despool.target.port = p.values.port;
  despool.target.monitor = d.monitorName;
  despool.jobId = j.values.id;
  despool.document = j.values.document;
  despool.datatype = j.values.datatype;
  despool.size = j.size;
}

}  // namespace

DWORD EndDocForDespool(HANDLE_ID handle, DESPOOL_JOB &despool) {
  despool.jobId = 0;
  // The service despools; the client only ends its document.
  if (remote::Active()) return remote::EndDoc(handle, false);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
  bool cancelled = (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
  if (DWORD e = cancelled ? ERROR_SUCCESS : FlushSpoolLocked(*j)) {
    DropJobLocked(c, *p, j->values.id);
    EndHandleDocLocked(c, handle);
    NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
    return e;
  }
  const bool monitored = d && !d->monitorName.empty();
  // A printer without a port monitor has no port: its output is kept for the tests.
  if (!cancelled && !c.persist && !monitored) KeepOutputLocked(*p, *j);
  if (!cancelled && monitored) {
    j->values.status &= ~DWORD{JOB_STATUS_SPOOLING};
    j->owner = 0;
    CloseSpoolFile(*j);
    CountCopiesLocked(c, *j);
    // From here the job is whole: it prints, after a restart of the service too.
    if (c.persist && !c.persist->SaveJob(STORED_JOB{j->values, JOB_STATE::Spooled, j->size})) {
      DropJobLocked(c, *p, j->values.id);
      EndHandleDocLocked(c, handle);
      NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
      return ERROR_WRITE_FAULT;
    }
    // A job paused while it was written waits until it is resumed.
    if (!(j->values.status & JOB_STATUS_PAUSED)) DespoolOfLocked(*p, *d, *j, despool);
    NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  } else {
    DropJobLocked(c, *p, j->values.id);
    NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
  }
  EndHandleDocLocked(c, handle);
  return ERROR_SUCCESS;
}

DWORD KeepFailedJob(DESPOOL_JOB &job, std::u16string_view statusText) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  if (!j) return ERROR_INVALID_PARAMETER;
  j->values.status = (j->values.status & ~DWORD{JOB_STATUS_PRINTING | JOB_STATUS_RESTART}) | JOB_STATUS_ERROR;
  j->values.statusText = std::u16string(statusText);
  j->queued = false;
  KeepJobStatus(c, *j);
  NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  return ERROR_SUCCESS;
}

DESPOOL_TURN BeginDespoolTry(const DESPOOL_JOB &job, JOB_PROGRESS &from) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  if (!j || (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) return DESPOOL_TURN::Deleted;
  const DWORD before = j->values.status;
  if (j->values.status & JOB_STATUS_PAUSED) {
    // Nothing is wrong with it now: it waits for its owner, and goes on once resumed.
    j->queued = false;
    j->values.status &= ~DWORD{JOB_STATUS_PRINTING | JOB_STATUS_ERROR};
    j->values.statusText.clear();
  } else {
    j->values.status = (j->values.status & ~DWORD{JOB_STATUS_PRINTED}) | JOB_STATUS_PRINTING;
    from = j->progress;
  }
  if (j->values.status != before) {
    KeepJobStatus(c, *j);
    NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  }
  return (j->values.status & JOB_STATUS_PAUSED) ? DESPOOL_TURN::Paused : DESPOOL_TURN::Send;
}

namespace {

// The job's status shows `statusText` with JOB_STATUS_ERROR (nullptr: no error), and a
// change is kept and told.
void ShowFailureLocked(CORE &c, const PRINTER_RECORD &p, JOB_RECORD &j, const char16_t *statusText) {
  const DWORD before = j.values.status;
  const std::u16string text = statusText ? statusText : u"";
  if (statusText) j.values.status |= JOB_STATUS_ERROR;
  else j.values.status &= ~DWORD{JOB_STATUS_ERROR | JOB_STATUS_RESTART};
  if (j.values.status == before && j.values.statusText == text) return;
  j.values.statusText = text;
  KeepJobStatus(c, j);
  NotifyChange(p.id, PRINTER_CHANGE_SET_JOB);
}

}  // namespace

DESPOOL_FAILED FailDespoolTry(const DESPOOL_JOB &job, const char16_t *statusText, uint32_t copies) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  // A job being deleted goes at the next try.
  if (!j || (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) return DESPOOL_FAILED::Again;
  if (!j->progress.ending) {
    ShowFailureLocked(c, *p, *j, statusText);
    return DESPOOL_FAILED::Again;
  }
  // Sending that copy again unasked could make a second card, going on after it could lose
  // one: its owner says which.
  j->queued = false;
  j->values.status = (j->values.status & ~DWORD{JOB_STATUS_PRINTING}) | JOB_STATUS_PAUSED | JOB_STATUS_ERROR;
  j->values.statusText = MayHavePrinted(j->progress.copy + 1, copies, u"the printer was lost");
  KeepJobStatus(c, *j);
  NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  return DESPOOL_FAILED::Held;
}

void ShowDespoolFailure(const DESPOOL_JOB &job, const char16_t *statusText) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  if (JOB_RECORD *j = FindDespoolJob(c, job, p)) ShowFailureLocked(c, *p, *j, statusText);
}

bool RecordDespoolProgress(const DESPOOL_JOB &job, const JOB_PROGRESS &progress) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  if (!j) return false;
  const JOB_PROGRESS before = j->progress;
  j->progress = progress;
  if (KeepProgressLocked(c, *j)) return true;
  j->progress = before;
  return false;
}

DWORD ChangeJobStatus(std::u16string_view printer, DWORD jobId, DWORD set, DWORD clear, DWORD *status) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  JOB_RECORD *j = p ? FindJob(*p, jobId) : nullptr;
  if (!j) return ERROR_INVALID_PARAMETER;
  DWORD before = j->values.status;
  j->values.status = (j->values.status & ~clear) | set;
  if (status) *status = j->values.status;
  if (j->values.status != before) {
    KeepJobStatus(c, *j);
    NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  }
  return ERROR_SUCCESS;
}

void RemoveJob(std::u16string_view printer, DWORD jobId) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    size_t before = p->jobs.size();
    DropJobLocked(c, *p, jobId);
    if (p->jobs.size() != before) NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
  }
}

DWORD CacheData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (value.empty()) return ERROR_INVALID_PARAMETER;
  return StoreLocked(c, *p, key, value, type, std::move(data));
}

DWORD GetJob(HANDLE_ID handle, DWORD jobId, JOB_VALUES &out) {
  if (remote::Active()) return remote::GetJob(handle, jobId, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  JOB_RECORD *j = FindJob(*p, jobId);
  if (!j) return ERROR_INVALID_PARAMETER;
  out = ListedJob(*j, static_cast<size_t>(j - p->jobs.data()));
  return ERROR_SUCCESS;
}

DWORD ControlJob(HANDLE_ID handle, DWORD jobId, DWORD command, DESPOOL_JOB *restart) {
  if (restart) restart->jobId = 0;
  if (remote::Active()) return remote::ControlJob(handle, jobId, command);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  JOB_RECORD *j = FindJob(*p, jobId);
  if (!j) return ERROR_INVALID_PARAMETER;
  // The job's owner controls it from any handle, as the handle that started it does.
  if (j->owner != handle && j->values.user != UserName() && !CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  // A job that no despool holds (failed at the port, or paused) waits for nobody: deleting
  // it removes it now. So does a job queued on a held printer that no despool began: the
  // despool that takes it up once the printer is released finds it gone.
  constexpr DWORD kDespooling = JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING;
  const bool held = (p->values.status & PRINTER_STATUS_PAUSED) != 0;
  if ((command == JOB_CONTROL_CANCEL || command == JOB_CONTROL_DELETE) && (!j->queued || held) &&
      !(j->values.status & kDespooling)) {
    DropJobLocked(c, *p, jobId);
    NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
    return ERROR_SUCCESS;
  }
  if (command != 0) NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  struct KEEP {
    CORE &c;
    JOB_RECORD &j;
    DWORD before;
    ~KEEP() {
      if (j.values.status != before) KeepJobStatus(c, j);
    }
  } keep{c, *j, j->values.status};
  // The job's driver when the job may go to a despooler now: none holds it, nothing ends it.
  const auto despoolable = [&]() -> SpoolerDriverSetup * {
    constexpr DWORD kBusy = kDespooling | JOB_STATUS_DELETING | JOB_STATUS_DELETED;
    if (!restart || j->queued || (j->values.status & kBusy)) return nullptr;
    SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
    return d && !d->monitorName.empty() ? d : nullptr;
  };
  switch (command) {
    case 0: return ERROR_SUCCESS;
    // A job being sent goes out to its end: its stream cannot be cut without the printer
    // dropping the card. A paused job that waits is handed out again when it is resumed.
    case JOB_CONTROL_PAUSE: j->values.status |= JOB_STATUS_PAUSED; return ERROR_SUCCESS;
    // A job that waits with a copy that may have printed goes on with the copies after it.
    // Its record goes to the store now too; one the store cannot keep is written again by
    // the despool before it sends, and until then the store holds the job as waiting.
    case JOB_CONTROL_RESUME:
      j->values.status &= ~DWORD{JOB_STATUS_PAUSED};
      if (j->progress.ending && (j->values.status & JOB_STATUS_ERROR)) {
        if (SpoolerDriverSetup *d = despoolable()) {
          j->progress = JOB_PROGRESS{j->progress.copy + 1, false};
          KeepProgressLocked(c, *j);
          j->values.status &= ~DWORD{JOB_STATUS_ERROR};
          j->values.statusText.clear();
          DespoolOfLocked(*p, *d, *j, *restart);
        }
      } else if (!(j->values.status & JOB_STATUS_ERROR)) {
        if (SpoolerDriverSetup *d = despoolable()) DespoolOfLocked(*p, *d, *j, *restart);
      }
      return ERROR_SUCCESS;
    // A job that no despool holds prints again from its first byte: at once when its despool
    // failed or it waits with a copy that may have printed, once resumed when it is paused.
    // One being sent goes out to its end.
    case JOB_CONTROL_RESTART:
      j->values.status |= JOB_STATUS_RESTART;
      if (j->values.status & JOB_STATUS_ERROR) {
        if (SpoolerDriverSetup *d = despoolable()) {
          j->values.status &= ~DWORD{JOB_STATUS_ERROR | JOB_STATUS_PAUSED};
          j->values.statusText.clear();
          j->progress = JOB_PROGRESS{};
          KeepProgressLocked(c, *j);
          DespoolOfLocked(*p, *d, *j, *restart);
        }
      } else if (!j->queued && !(j->values.status & (kDespooling | JOB_STATUS_DELETING | JOB_STATUS_DELETED))) {
        j->progress = JOB_PROGRESS{};
        KeepProgressLocked(c, *j);
      }
      return ERROR_SUCCESS;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: j->values.status |= JOB_STATUS_DELETING; return ERROR_SUCCESS;
    case JOB_CONTROL_SENT_TO_PRINTER: j->values.status |= JOB_STATUS_PRINTED; return ERROR_SUCCESS;
    case JOB_CONTROL_LAST_PAGE_EJECTED: j->values.status |= JOB_STATUS_COMPLETE; return ERROR_SUCCESS;
    default: return ERROR_INVALID_PARAMETER;
  }
}

DWORD ListJobs(HANDLE_ID handle, DWORD first, DWORD count, std::vector<JOB_VALUES> &out) {
  if (remote::Active()) return remote::ListJobs(handle, first, count, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  out.clear();
  for (size_t i = first; i < p->jobs.size() && out.size() < count; ++i) out.push_back(ListedJob(p->jobs[i], i));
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
    if (off == 0) continue;
    if (off < 20 || off > kLimit) return 0;
    size_t len;
    if (i < 2) {
      len = 8 + 4 * static_cast<size_t>(b[off + 1]);  // SID: sub-authority count at byte 1
    } else {
      uint16_t aclSize;
      memcpy(&aclSize, b + off + 2, 2);
      len = aclSize;
      if (len < 8) return 0;
    }
    end = std::max(end, off + len);
  }
  return end;
}

CCallerScope::CCallerScope(const CALLER &caller) : m_previous(t_caller) { t_caller = &caller; }

CCallerScope::~CCallerScope() { t_caller = m_previous; }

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

int OpenJobSpoolFile(DWORD jobId) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  return c.persist ? c.persist->OpenSpoolFile(jobId) : c.localSpool.Open(jobId);
}

DWORD RestoreDriver(const SpoolerDriverSetup &driver) {
  if (!ValidName(driver.name)) return ERROR_INVALID_DATA;
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (FindDriver(c, driver.name)) return ERROR_INVALID_DATA;
  c.drivers.push_back(driver);
  return ERROR_SUCCESS;
}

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

DWORD RestoreData(std::u16string_view printer, std::u16string_view key, const DATA_VALUE &value) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  if (!p) return ERROR_INVALID_DATA;
  // An answer of the monitor that an earlier run kept does not come back.
  if (SupplyValueOfMonitor(c, *p, key, value.name)) return ERROR_SUCCESS;
  return StoreLocked(c, *p, key, value.name, value.type, value.data) ? ERROR_INVALID_DATA : ERROR_SUCCESS;
}

DWORD RestoreForm(const FORM_VALUES &form) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (CheckForm(form) || FindBuiltinForm(form.name) || FindUserForm(c, form.name)) return ERROR_INVALID_DATA;
  c.userForms.push_back(form);
  return ERROR_SUCCESS;
}

DWORD RestoreJob(const STORED_JOB &job, DESPOOL_JOB &despool) {
  despool.jobId = 0;
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, job.values.printer);
  if (!p || FindJob(*p, job.values.id)) return ERROR_INVALID_DATA;
  SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
  if (!d || d->monitorName.empty()) return ERROR_INVALID_DATA;
  // Its owner had deleted it: it does not come back.
  if (job.values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) return ERROR_PRINT_CANCELLED;
  JOB_RECORD j;
  j.values = job.values;
  j.size = job.size;
  j.copies = job.copies;
  const bool interrupted = (j.values.status & JOB_STATUS_PRINTING) != 0;
  j.values.status &= ~DWORD{JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING | JOB_STATUS_PRINTED};
  j.progress = JOB_PROGRESS{job.copy, job.state == JOB_STATE::Ending};
  if (j.progress.ending) {
    // The end of a copy was on its way to the printer: printing it again unasked could make
    // a second card. It waits for its owner to resume, restart or delete it.
    j.values.status |= JOB_STATUS_PAUSED | JOB_STATUS_ERROR;
    j.values.statusText = MayHavePrinted(job.copy + 1, job.copies, u"the spooler stopped");
  } else if (interrupted) {
    // Cut off while it was sent (and perhaps failing): it goes on from the copy it was in.
    j.values.status &= ~DWORD{JOB_STATUS_ERROR};
  }
  p->jobs.push_back(j);
  ForgetWriterLocked(c);
  // A job that failed at the port stays failed until it is restarted or deleted; a paused
  // one waits until it is resumed.
  if (!(j.values.status & (JOB_STATUS_ERROR | JOB_STATUS_PAUSED))) DespoolOfLocked(*p, *d, p->jobs.back(), despool);
  return ERROR_SUCCESS;
}

}  // namespace platform::spool

namespace platform {

using namespace spool;

namespace {
std::function<void(DWORD)> &WriteHook() {
  static std::function<void(DWORD)> hook;
  return hook;
}
}  // namespace

std::atomic<bool> g_writeHookSet{false};

void SpoolerSetWriteHook(std::function<void(DWORD cbWritten)> hook) {
  WriteHook() = std::move(hook);
  g_writeHookSet = static_cast<bool>(WriteHook());
}

void SpoolerCallWriteHook(DWORD cbWritten) {
  if (WriteHook()) WriteHook()(cbWritten);
}

void SpoolerReset() {
  SpoolerSetWriteHook(nullptr);
  ClosePorts();
  CORE &c = Core();
  std::lock_guard g(c.lock);
  for (auto &p : c.printers)
    for (JOB_RECORD &j : p->jobs) CloseSpoolFile(j);
  c.printers.clear();
  c.localSpool.Clear();
  c.drivers.clear();
  c.userForms.clear();
  c.handles.clear();
  ForgetWriterLocked(c);
  c.calls.clear();
  c.writeCalls = 0;
  g_writeCalls = 0;
  c.fullAccessAllowed = true;
  c.clientMachine.clear();
  NotifyReset();
  ConnectionsReset();
}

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
    if (c.persist && !c.persist->SaveDriver(d)) return false;
    if (SpoolerDriverSetup *old = FindDriver(c, d.name)) {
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
  if (FindPrinter(c, name)) return false;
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
  v.printProcessor = u"winprint";
  v.datatype = u"RAW";
  v.attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  v.priority = 1;
  v.notSelectedTimeout = 15000;
  v.retryTimeout = 45000;
  if (devMode) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(devMode);
    v.devMode.assign(b, b + devMode->dmSize + devMode->dmDriverExtra);
  }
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
    if (c.persist && !c.persist->DeletePrinter((*it)->values.name)) return false;
    for (JOB_RECORD &j : (*it)->jobs) CloseSpoolFile(j);
    uint64_t id = (*it)->id;
    bool hadJobs = !(*it)->jobs.empty();
    printer = (*it)->values.name;
    sets = KeysBelowLocked(**it, spool::kCopyFilesKey);
    c.printers.erase(it);
    ForgetWriterLocked(c);
    NotifyChange(id, PRINTER_CHANGE_DELETE_PRINTER | (hadJobs ? PRINTER_CHANGE_DELETE_JOB : 0));
  }
  spool::CopyFilesPrinterDeleted(printer, sets);
  return true;
}

void SpoolerSetClientMachine(std::u16string_view machine) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  c.clientMachine = std::u16string(machine);
}

size_t SpoolerOpenChangeNotifications() { return NotifyOpenCount(); }

void SpoolerSetFullAccessAllowed(bool allowed) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  c.fullAccessAllowed = allowed;
}

void SpoolerSetValueAbsent(std::u16string_view printer, std::u16string_view key, std::u16string_view value,
                           bool absent) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) p->injections[InjectionKey(key, value)].absent = absent;
}

void SpoolerFailReads(std::u16string_view printer, std::u16string_view key, std::u16string_view value, DWORD times,
                      DWORD error) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    INJECTION &inj = p->injections[InjectionKey(key, value)];
    inj.failTimes = times;
    inj.error = error;
  }
}

void SpoolerFailGetPrinter(std::u16string_view printer, DWORD times, DWORD error) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    p->getPrinterFailTimes = times;
    p->getPrinterError = error;
  }
}

void SpoolerFailWrites(std::u16string_view printer, DWORD afterWrites, DWORD error) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    p->writeFailAfter = afterWrites;
    p->writeError = error;
  }
}

uint64_t SpoolerCallCount(std::string_view api) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  auto it = c.calls.find(api);
  const uint64_t n = it == c.calls.end() ? 0 : it->second;
  return api == "WritePrinter" ? n + c.writeCalls + g_writeCalls.load() : n;
}

void SpoolerResetCallCounts() {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  c.calls.clear();
  c.writeCalls = 0;
  g_writeCalls = 0;
}

std::vector<SPOOLED_DOCUMENT> SpoolerTakeDocuments(std::u16string_view printer) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  std::vector<SPOOLED_DOCUMENT> out;
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    for (KEPT_JOB &k : p->kept) {
      if (k.documentTaken) continue;
      k.Load();
      k.documentTaken = true;
      out.push_back(SPOOLED_DOCUMENT{k.document, k.datatype, k.machine, k.outputTaken ? std::move(k.data) : k.data});
    }
    std::erase_if(p->kept, [](const KEPT_JOB &k) { return k.outputTaken && k.documentTaken; });
  }
  return out;
}

std::vector<uint8_t> SpoolerTakeOutput(std::u16string_view printer) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  std::vector<uint8_t> out;
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    size_t total = 0;
    for (const KEPT_JOB &k : p->kept)
      if (!k.outputTaken) total += static_cast<size_t>(k.size);
    out.reserve(total);
    for (KEPT_JOB &k : p->kept) {
      if (k.outputTaken) continue;
      k.Load();
      k.outputTaken = true;
      out.insert(out.end(), k.data.begin(), k.data.end());
      if (k.documentTaken) Bytes().swap(k.data);
    }
    std::erase_if(p->kept, [](const KEPT_JOB &k) { return k.outputTaken && k.documentTaken; });
  }
  return out;
}

}  // namespace platform
