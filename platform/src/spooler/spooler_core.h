// The spooler core: printers, drivers, printer data, forms, jobs and access.
// It deals in values only (no caller buffers), so the same core can sit
// behind the in-process winspool calls or behind a service. Handles and printers are in
// spooler_core.cpp, printer data in spooler_data.cpp, forms in spooler_forms.cpp, a job's
// life in spooler_jobs.cpp and the tests' controls in spooler_hooks.cpp; what they share
// is in spooler_core_internal.h.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler_test.h"

namespace platform::spool {

using Bytes = std::vector<uint8_t>;

struct PRINTER_VALUES {
  std::u16string name, share, port, driver, comment, location, sepFile, printProcessor, datatype, parameters;
  Bytes devMode;     // empty: no stored default
  Bytes security;    // self-relative descriptor; empty: none
  DWORD attributes = 0, priority = 0, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  DWORD jobs = 0, averagePpm = 0;
  DWORD notSelectedTimeout = 0, retryTimeout = 0;
};

struct FORM_VALUES {
  DWORD flags = FORM_USER;
  std::u16string name;
  SIZEL size{};
  RECTL area{};
};

struct DATA_VALUE {
  std::u16string name;
  DWORD type = REG_NONE;
  Bytes data;
};

struct JOB_VALUES {
  DWORD id = 0;
  std::u16string printer, machine, user, document, datatype, statusText;
  DWORD status = 0, priority = 1, position = 0, totalPages = 0, pagesPrinted = 0;
  SYSTEMTIME submitted{};
  DWORD size = 0;    // its bytes so far (0xFFFFFFFF for more)
  DWORD copies = 0;  // its copies over all its cards once it is whole, 0 before
};

// Handles are opaque numbers, never reused, so a stale handle cannot
// reach a record opened later.
using HANDLE_ID = uint64_t;

void CountCall(std::string_view api);
// CountCall("WritePrinter"), which a job makes thousands of times, without the core's lock.
// WriteJob counts the calls that reach the in-process core under the lock it takes anyway;
// this counts the others (bad arguments, a spooler service's client).
extern std::atomic<uint64_t> g_writeCalls;
inline void CountWriteCall() { g_writeCalls.fetch_add(1, std::memory_order_relaxed); }

DWORD Open(const char16_t *name, ACCESS_MASK desired, HANDLE_ID &handle);
DWORD Close(HANDLE_ID handle);
// `injected`: a GetPrinterW call, which the test controls may make fail.
DWORD GetPrinter(HANDLE_ID handle, PRINTER_VALUES &out, bool injected = false);
DWORD SetPrinter2(HANDLE_ID handle, const PRINTER_VALUES &in, bool setSecurity);
DWORD SetPrinter5(HANDLE_ID handle, const PRINTER_VALUES &in);
DWORD ControlPrinter(HANDLE_ID handle, DWORD command);
DWORD ListPrinters(std::vector<PRINTER_VALUES> &out);
DWORD GetDriver(HANDLE_ID handle, const char16_t *environment, SpoolerDriverSetup &out);

DWORD GetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DATA_VALUE &out);
DWORD SetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data);
DWORD DeleteData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value);
DWORD DeleteKey(HANDLE_ID handle, std::u16string_view key);
DWORD EnumData(HANDLE_ID handle, std::u16string_view key, std::vector<DATA_VALUE> &out);

DWORD EnumForms(HANDLE_ID handle, std::vector<FORM_VALUES> &out);
DWORD GetForm(HANDLE_ID handle, std::u16string_view name, FORM_VALUES &out);
DWORD AddForm(HANDLE_ID handle, const FORM_VALUES &form);
DWORD SetForm(HANDLE_ID handle, std::u16string_view name, const FORM_VALUES &form);
DWORD DeleteForm(HANDLE_ID handle, std::u16string_view name);

DWORD StartDoc(HANDLE_ID handle, std::u16string_view document, std::u16string_view datatype, DWORD &jobId);
DWORD StartPage(HANDLE_ID handle);
DWORD WriteJob(HANDLE_ID handle, const uint8_t *data, size_t size);
DWORD EndPage(HANDLE_ID handle);
DWORD EndDoc(HANDLE_ID handle, bool abort);
DWORD GetJob(HANDLE_ID handle, DWORD jobId, JOB_VALUES &out);
struct DESPOOL_JOB;
// JOB_CONTROL_RESTART of a job whose despool failed (or that waits with a copy that may
// have printed: from its first copy), and JOB_CONTROL_RESUME of a paused job that waits (of
// one with a copy that may have printed: from the copy after it), hand the job out in
// `restart` to be despooled (jobId != 0).
DWORD ControlJob(HANDLE_ID handle, DWORD jobId, DWORD command, DESPOOL_JOB *restart = nullptr);
DWORD ListJobs(HANDLE_ID handle, DWORD first, DWORD count, std::vector<JOB_VALUES> &out);

// A printer's port and the language monitor that serves it (the driver's monitor name;
// empty when there is none), as seen through a handle.
struct PORT_TARGET {
  std::u16string printer, port, monitor;
  bool administer = false;
};
DWORD GetPortTarget(HANDLE_ID handle, PORT_TARGET &out);

// A spooled job that goes to its printer's port through the language monitor.
struct DESPOOL_JOB {
  PORT_TARGET target;
  DWORD jobId = 0;
  std::u16string document, datatype;
  uint64_t size = 0;  // the bytes in the job's spool file
};
// How far a job went out at its printer. Its one record is the core's job: the despool
// writes it there (and to the store) as each copy goes out, and each try, a pause, resume,
// restart, delete, failure and restore read and change it there.
// Its rules, over where the copies lie in the job's bytes (JOB_COPIES), are its functions
// (spooler_jobs.cpp): a document sends the job in spans, and each span's end and what the
// record says before and after it come from the record.
struct JOB_COPIES;
struct JOB_PROGRESS {
  uint32_t copy = 0;    // the copies before it went out whole
  bool ending = false;  // that copy's last part was given to the port: it may have printed

  bool operator==(const JOB_PROGRESS &) const = default;
  // Where a document that goes on from this record is in the job's bytes once those before
  // `at` went: after the bytes before the first copy it skips to the start of its copy.
  uint64_t Resume(const JOB_COPIES &copies, uint64_t at) const;
  // The end of the span that starts at `at`: no span crosses the end of the bytes before the
  // first copy (when copies went before), nor the start of the copy's last part or its end.
  uint64_t SpanEnd(const JOB_COPIES &copies, uint64_t at) const;
  // The record before the port gets the span that starts at `at`: the copy's last part is on
  // its way when the span begins it.
  JOB_PROGRESS Before(const JOB_COPIES &copies, uint64_t at) const;
  // The record once the port took the bytes before `at`: the next copy, when `at` ends this one.
  JOB_PROGRESS After(const JOB_COPIES &copies, uint64_t at) const;
};
// As EndDoc, but a job of a printer served by a language monitor stays queued and is
// handed out to be despooled (`despool` set, jobId != 0), unless it is paused.
DWORD EndDocForDespool(HANDLE_ID handle, DESPOOL_JOB &despool);
// A despool that failed: the job stays queued with JOB_STATUS_ERROR and `statusText`, its
// spool file kept, until it is restarted (ControlJob) or deleted.
DWORD KeepFailedJob(DESPOOL_JOB &job, std::u16string_view statusText);
// Each time a despool is about to send its job as a new document. Send: the job shows
// printing and goes on from `from`, its record of how far it went; Paused: it is no longer
// handed out and waits until it is resumed; Deleted: it is being deleted, or gone.
enum class DESPOOL_TURN { Send, Paused, Deleted };
DESPOOL_TURN BeginDespoolTry(const DESPOOL_JOB &job, JOB_PROGRESS &from);
// While a despool tries again: the job shows JOB_STATUS_ERROR and why (nullptr: it is
// reached again, no error).
void ShowDespoolFailure(const DESPOOL_JOB &job, const char16_t *statusText);
// A try that failed with `statusText`. Held: the last part of a copy had been given to the
// port, so the copy may have printed; the job is no longer handed out and waits, paused and
// in error, naming that copy (of its `copies` over all its cards), for its owner to resume,
// restart or delete it. Again: it shows the failure while it is tried again.
enum class DESPOOL_FAILED { Again, Held };
DESPOOL_FAILED FailDespoolTry(const DESPOOL_JOB &job, const char16_t *statusText, uint32_t copies);
// Kept before more of a job goes to the port, in the store and then in the job's record:
// `progress`, so that neither a failure nor a restart sends again unasked a copy that may
// have printed, nor loses one. False: it could not be kept.
bool RecordDespoolProgress(const DESPOOL_JOB &job, const JOB_PROGRESS &progress);
// Job status bits of a queued job; ERROR_INVALID_PARAMETER when it is gone.
DWORD ChangeJobStatus(std::u16string_view printer, DWORD jobId, DWORD set, DWORD clear, DWORD *status = nullptr);
void RemoveJob(std::u16string_view printer, DWORD jobId);
// Keeps a value answered by the language monitor; no access check, as the reader did not
// write it.
DWORD CacheData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data);

// Printer events (spooler_events.cpp): the printer's user-interface module is told, on
// this thread acting for its caller; the module's answer, FALSE when it cannot be loaded.
BOOL RunPrinterEvent(const std::u16string &printer, INT event);

// Point and print (spooler_copyfiles.cpp): the keys "CopyFiles\<component>" of a printer's
// data name a file set (Directory, Files) that a connecting client gets, and the component's
// module (Module) that the spooler asks where the files go and tells what happened.
inline constexpr char16_t kCopyFilesKey[] = u"CopyFiles";
struct DATA_KEY_VALUES {
  std::u16string key;
  std::vector<DATA_VALUE> values;
};
// The printer's keys below "CopyFiles", as stored (this process's spooler only).
DWORD CopyFileSets(HANDLE_ID handle, std::u16string &printer, std::vector<DATA_KEY_VALUES> &sets);
DWORD CopyFileSets(std::u16string_view printer, std::vector<DATA_KEY_VALUES> &sets);
// A set a connection got: its key and its module's file name.
struct COPY_FILE_SET {
  std::u16string key, module;
};
// The client spooler's part of a connection made through `handle` (named `connection`, as
// the client knows it): each set's files are copied where its module says, and the module
// hears COPYFILE_EVENT_FILES_CHANGED. `sets` gets the sets that were copied. A set whose
// module, directory or any file name is not a plain name is refused whole.
DWORD CopyConnectionFiles(HANDLE_ID handle, std::u16string_view connection, std::vector<COPY_FILE_SET> &sets);
// Tells each set's module, loaded in this process, of `event` on the connection.
void CopyFileEvent(std::u16string_view connection, const std::vector<COPY_FILE_SET> &sets, DWORD event);
// After a value of the set `key` was written: COPYFILE_EVENT_SET_PRINTER_DATAEX.
void CopyFilesDataSet(const std::u16string &printer, std::u16string_view key);
// After the printer was deleted: COPYFILE_EVENT_DELETE_PRINTER to the modules of its sets.
void CopyFilesPrinterDeleted(const std::u16string &printer, const std::vector<DATA_KEY_VALUES> &sets);

// After a printer's driver was replaced: the new driver's user-interface module brings the
// printer up to date (DrvUpgradePrinter, level 1); its answer, FALSE when it cannot be loaded.
BOOL RunDriverUpgrade(const std::u16string &printer, const std::u16string &configFile,
                      const std::u16string &oldDirectory);

// Printer connections (spooler_connections.cpp). True when `name` is "\\server\printer";
// `printer` gets the printer's own name.
bool SplitConnectionName(std::u16string_view name, std::u16string_view *printer);
// The process makes its cache of the connection's printer when it has none yet (`always`:
// anew in any case) and tells the printer's user interface.
void RefreshConnectionCache(const std::u16string &name, bool always);
void ConnectionsReset();

// The supply values (ribbon, film, laminates) that a printer's language monitor answers
// from the printer at each read: for such a printer they are never printer data.
bool IsSupplyValue(std::u16string_view key, std::u16string_view value);

// Ports (spooler_port.cpp).
void ClosePorts();
// True when `caller` (a return address) lies in the language monitor of the printer's port.
bool CallerIsPortMonitor(HANDLE_ID handle, const void *caller);
DWORD ForwardRead(HANDLE_ID handle, std::u16string_view value, const void *caller, LPDWORD pType, LPBYTE pData,
                  DWORD nSize, LPDWORD pcbNeeded);
// Sends a job through the language monitor to its port, from the copy it goes on from, and
// after every failure again as a new document from the first copy that did not go out,
// until it went out whole, is deleted or paused, or (without `stopping`) the tries are used
// up; with `stopping` it tries until that is set.
void Despool(DESPOOL_JOB &job, const std::atomic<bool> *stopping = nullptr);
// The spool file of a job, for reading (-1 when the job has none).
int OpenJobSpoolFile(DWORD jobId);

// Change notifications (spooler_notify.cpp). The core reports every change of a printer
// by its id; `PrinterIdOf` names the printer behind a handle.
DWORD PrinterIdOf(HANDLE_ID handle, uint64_t &printerId);
// How many notifications and subscriptions are open, read without a lock: a job's every
// write reports a change, and most printers have nobody watching.
extern std::atomic<size_t> g_notifyWatchers;
void NotifyChange(uint64_t printerId, DWORD change);
// A receiver of a printer's changes that is not a kernel object (the service's clients):
// `deliver` gets the matching bits of each change, under the notifiers' lock, so it only
// records them. Returns the subscription's id.
uint64_t NotifySubscribe(uint64_t printerId, DWORD filter, std::function<void(DWORD)> deliver);
void NotifyUnsubscribe(uint64_t id);
void NotifyReset();
size_t NotifyOpenCount();

// The built-in forms of the spooler, in the order EnumFormsW lists them.
const std::vector<FORM_VALUES> &BuiltinForms();

// Length of a self-relative security descriptor, 0 when it is not one.
size_t SecurityDescriptorLength(const void *sd);

}  // namespace platform::spool

namespace platform {
// Whether the tests set a write hook (SpoolerSetWriteHook).
extern std::atomic<bool> g_writeHookSet;
void SpoolerCallWriteHook(DWORD cbWritten);
// Runs the write hook of the tests, outside every lock.
inline void SpoolerRunWriteHook(DWORD cbWritten) {
  if (g_writeHookSet.load(std::memory_order_relaxed)) SpoolerCallWriteHook(cbWritten);
}
}  // namespace platform
