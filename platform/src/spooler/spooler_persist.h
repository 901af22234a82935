// What the spooler core needs to run as the service: the caller it acts for, a place that
// keeps every change (printers, data, forms, jobs and their spool files), and the calls
// that put a kept state back when the service starts. In-process none of it is set and the
// core keeps everything in memory, as the unit tests expect.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "spooler_core.h"

namespace platform::spool {

// The account a request comes from, as the service found it from the socket's peer.
struct CALLER {
  std::u16string user;
  bool administrator = false;
};

// The core acts for `caller` on this thread while the scope lives.
class CCallerScope {
 public:
  explicit CCallerScope(const CALLER &caller);
  ~CCallerScope();
  CCallerScope(const CCallerScope &) = delete;
  CCallerScope &operator=(const CCallerScope &) = delete;

 private:
  const CALLER *m_previous;
};

// The account the core acts for on this thread from now on (nullptr: the process's own
// user, with the test's access switch); the previous one is returned.
const CALLER *ExchangeCaller(const CALLER *caller);
// Whether the account the core acts for on this thread may administer printers.
bool CallerMayAdminister();
bool DriverInstalled(std::u16string_view name);

// Where a kept job was when the service last held it.
enum class JOB_STATE : int {
  Spooling = 0,  // its writer had not ended it
  Spooled = 1,   // whole, not yet printed (or cut off while printing)
  Ending = 2,    // the last part of its copy `copy` was being handed to the port: that
                 // copy may have printed
};

struct STORED_JOB {
  JOB_VALUES values;
  JOB_STATE state = JOB_STATE::Spooling;
  uint64_t size = 0;  // bytes in its spool file
  uint32_t copy = 0;  // the copies before it went out whole
  uint32_t copies = 0;  // its copies over all its cards (found in its spool file when loaded)
};

// Each call is one change, kept whole or not at all; false: it could not be kept.
class ISpoolPersist {
 public:
  virtual ~ISpoolPersist() = default;
  virtual bool SavePrinter(const PRINTER_VALUES &printer, const std::u16string &oldName) = 0;
  virtual bool DeletePrinter(const std::u16string &name) = 0;
  virtual bool SaveDriver(const SpoolerDriverSetup &driver) = 0;
  virtual bool SaveData(const std::u16string &printer, const std::u16string &key, const DATA_VALUE &value) = 0;
  virtual bool DeleteData(const std::u16string &printer, const std::u16string &key, const std::u16string &value) = 0;
  virtual bool DeleteKey(const std::u16string &printer, const std::u16string &key) = 0;
  virtual bool SaveForm(const FORM_VALUES &form, const std::u16string &oldName) = 0;
  virtual bool DeleteForm(const std::u16string &name) = 0;
  virtual bool TakeJobId(DWORD &id) = 0;
  virtual bool SaveJob(const STORED_JOB &job) = 0;
  virtual bool SetJobState(DWORD jobId, JOB_STATE state, uint64_t size, uint32_t copy) = 0;
  virtual bool SetJobStatus(DWORD jobId, DWORD status) = 0;
  virtual bool DeleteJob(DWORD jobId) = 0;  // and its spool file
  // Spool files: empty for appending, or for reading; -1 on failure.
  virtual int CreateSpoolFile(DWORD jobId) const = 0;
  virtual int OpenSpoolFile(DWORD jobId) const = 0;
};

// From now on every change is kept there and job bytes go to spool files (nullptr: memory).
void SetPersistence(ISpoolPersist *persist);

// Whether a printer is paused (its jobs wait in the queue until it is resumed).
bool PrinterIsPaused(std::u16string_view printer);

// Puts a kept state back (before SetPersistence, so nothing is written twice).
DWORD RestoreDriver(const SpoolerDriverSetup &driver);
DWORD RestorePrinter(const PRINTER_VALUES &printer);
DWORD RestoreData(std::u16string_view printer, std::u16string_view key, const DATA_VALUE &value);
DWORD RestoreForm(const FORM_VALUES &form);
// A whole job goes back into its printer's queue, to be despooled from the first copy that
// had not gone out; one with a copy that may have reached the printer waits paused and in
// error, as does one that failed.
DWORD RestoreJob(const STORED_JOB &job, DESPOOL_JOB &despool);

}  // namespace platform::spool
