// The spooler core's own state, shared by the files that make it up and by nobody else: the
// core (CORE) with its printers (PRINTER_RECORD), their jobs (JOB_RECORD) and the handles, and
// the helpers, all called under the core's lock, that more than one of those files uses.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "spooler_core.h"
#include "spooler_persist.h"

namespace platform::spool {

constexpr DWORD kHandleSignature = 0x4C505348;  // "HSPL"
constexpr size_t kMaxNameChars = 4096;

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

inline CORE &Core() {
  static CORE core;
  return core;
}

inline void ForgetWriterLocked(CORE &c) { c.lastWriter = LAST_WRITER{}; }

// Handles and printers (spooler_core.cpp).
PRINTER_RECORD *FindPrinter(CORE &c, std::u16string_view name);
PRINTER_RECORD *PrinterById(CORE &c, uint64_t id);
SpoolerDriverSetup *FindDriver(CORE &c, std::u16string_view name);
DWORD Resolve(CORE &c, HANDLE_ID id, HANDLE_RECORD *&h, PRINTER_RECORD **printer);
bool CanAdminister(const HANDLE_RECORD &h);
// The caller's user name: its account in the service, this process's user in-process.
std::u16string UserName();
bool ValidName(std::u16string_view s);

// Printer data (spooler_data.cpp).
std::u16string InjectionKey(std::u16string_view key, std::u16string_view value);
std::vector<DATA_KEY_VALUES> KeysBelowLocked(const PRINTER_RECORD &p, std::u16string_view parent);

// Jobs (spooler_jobs.cpp).
void DropJobLocked(CORE &c, PRINTER_RECORD &p, DWORD id);
void CloseSpoolFile(JOB_RECORD &j);

}  // namespace platform::spool
