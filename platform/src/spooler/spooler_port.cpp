// Printer ports served by a language monitor over the USB port monitor: the monitor
// library is loaded as the spooler loads it, jobs are despooled through it, printer-data
// reads of values that are not stored and bidi requests are handed to it. The bidi
// response router lives here too.
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/module.h"
#include "platform/spooler_test.h"
#include "platform/text.h"
#include "platform/usbmon.h"
#include "spool_copies.h"
#include "spooler_core.h"
#include "spooler_remote.h"
#include "spooler_wire.h"

namespace platform::spool {
namespace {

// A WritePort that fails is tried again at once, then this many times after a pause; the
// monitor keeps the chunk it could not send (its port mutex was taken, the printer did not
// answer), and a link that broke refuses every call until the document ends, so that the
// rest of a cut stream never reaches the printer. After that the document ends and the job
// is sent again from its start after the same pause; without a stop flag to end the tries,
// this many times before the job is given up.
constexpr DWORD kRetryPauseMs = 1000;
constexpr int kWriteRetries = 3;
constexpr int kMaxRetries = 60;
// A job goes to the port in buffers of this size, whatever its WritePrinter calls were.
constexpr size_t kDespoolBuffer = 64u << 10;

constexpr char16_t kCannotStart[] = u"The printer cannot start the job";
constexpr char16_t kNotTaken[] = u"The printer did not take the whole job";
constexpr char16_t kUnreadable[] = u"The job's spool file cannot be read";
constexpr char16_t kNotRecorded[] = u"The spooler cannot record how far the job went";
constexpr char16_t kNoData[] = u"The printer does not take data";

struct MONITOR_LIBRARY {
  HMODULE module = nullptr;
  LPMONITOR2 table = nullptr;
  HANDLE monitor = nullptr;
  MONITORINIT init{};
};

struct PORT_BINDING {
  std::u16string port;
  std::u16string printer;
  std::shared_ptr<MONITOR_LIBRARY> library;
  HANDLE handle = nullptr;  // the language monitor's port handle
};

struct PORTS {
  std::mutex lock;
  std::map<std::u16string, std::shared_ptr<MONITOR_LIBRARY>> libraries;  // by folded monitor name
  std::map<std::u16string, std::shared_ptr<PORT_BINDING>> ports;         // by folded port name
  LPMONITOR2 usb = nullptr;
  HANDLE usbMonitor = nullptr;
  DESPOOL_SETTINGS settings;
};

PORTS &Ports() {
  static PORTS ports;
  return ports;
}

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t &c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

std::shared_ptr<MONITOR_LIBRARY> LoadMonitorLocked(PORTS &p, const std::u16string &name) {
  auto found = p.libraries.find(Fold(name));
  if (found != p.libraries.end()) return found->second;
  auto lib = std::make_shared<MONITOR_LIBRARY>();
  lib->module = LoadLibraryW(name.c_str());
  if (!lib->module) return nullptr;
  auto init = reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(lib->module, "InitializePrintMonitor2"));
  lib->init.cbSize = sizeof(MONITORINIT);
  lib->init.bLocal = TRUE;
  if (init) lib->table = init(&lib->init, &lib->monitor);
  if (!lib->table || !lib->table->pfnOpenPortEx) {
    FreeLibrary(lib->module);
    return nullptr;
  }
  p.libraries.emplace(Fold(name), lib);
  return lib;
}

// The open port of a printer, opened at its first use.
std::shared_ptr<PORT_BINDING> OpenPort(const PORT_TARGET &target) {
  if (target.monitor.empty() || target.port.empty()) return nullptr;
  PORTS &p = Ports();
  std::lock_guard<std::mutex> g(p.lock);
  auto found = p.ports.find(Fold(target.port));
  if (found != p.ports.end()) return found->second;
  if (!p.usb) p.usb = UsbMonInitialize(nullptr, &p.usbMonitor);
  if (!p.usb) return nullptr;
  std::shared_ptr<MONITOR_LIBRARY> lib = LoadMonitorLocked(p, target.monitor);
  if (!lib) return nullptr;
  auto binding = std::make_shared<PORT_BINDING>();
  binding->port = target.port;
  binding->printer = target.printer;
  binding->library = lib;
  std::u16string port = target.port, printer = target.printer;
  if (!lib->table->pfnOpenPortEx(lib->monitor, p.usbMonitor, port.data(), printer.data(), &binding->handle, p.usb))
    return nullptr;
  p.ports.emplace(Fold(target.port), binding);
  return binding;
}

// Answers of the monitor are kept as printer data, which every user of the printer reads;
// never those that carry a card's data or a secret, nor those of a request with parameters
// (which may hold a password).
bool AnswerMayBeKept(std::u16string_view name) {
  if (name.find(u'/') != std::u16string_view::npos || IsSupplyValue(u"PrinterDriverData", name)) return false;
  const std::u16string folded = Fold(name);
  if (folded.find(u"PASSWORD") != std::u16string::npos) return false;
  for (std::u16string_view secret : {u"MAGDATA", u"READMAGSTRIP", u"READMAGSTRIPEX", u"PASSTHROUGHOUT", u"PASSTHROUGHAPDU"})
    if (folded == secret) return false;
  return true;
}

bool JobDeleting(const DESPOOL_JOB &job) {
  DWORD status = 0;
  if (ChangeJobStatus(job.target.printer, job.jobId, 0, 0, &status) != ERROR_SUCCESS) return true;
  return (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
}

}  // namespace

bool IsSupplyValue(std::u16string_view key, std::u16string_view value) {
  if (!WStrEqualI(key, u"PrinterDriverData")) return false;
  for (std::u16string_view supply : {u"RibbonInfo", u"FilmInfo", u"LaminateInfo_0", u"LaminateInfo_1"})
    if (WStrEqualI(value, supply)) return true;
  return false;
}

void ClosePorts() {
  PORTS &p = Ports();
  std::map<std::u16string, std::shared_ptr<PORT_BINDING>> ports;
  std::map<std::u16string, std::shared_ptr<MONITOR_LIBRARY>> libraries;
  {
    std::lock_guard<std::mutex> g(p.lock);
    ports.swap(p.ports);
    libraries.swap(p.libraries);
    p.settings = DESPOOL_SETTINGS{};
  }
  for (auto &[name, binding] : ports)
    if (binding->library->table->pfnClosePort) binding->library->table->pfnClosePort(binding->handle);
  ports.clear();
  for (auto &[name, lib] : libraries) {
    if (lib->table->pfnShutdown) lib->table->pfnShutdown(lib->monitor);
    FreeLibrary(lib->module);
  }
}

bool CallerIsPortMonitor(HANDLE_ID handle, const void *caller) {
  if (remote::Active()) return false;  // the monitor runs in the service, never here
  PORT_TARGET target;
  if (!caller || GetPortTarget(handle, target) != ERROR_SUCCESS) return false;
  std::shared_ptr<PORT_BINDING> port = OpenPort(target);
  return port && PlatformModuleOf(caller) == port->library->module;
}

DWORD ForwardRead(HANDLE_ID handle, std::u16string_view value, const void *caller, LPDWORD pType, LPBYTE pData,
                  DWORD nSize, LPDWORD pcbNeeded) {
  if (remote::Active()) {
    // The language monitor runs in the service, which asks it for the caller.
    DATA_VALUE v;
    DWORD needed = 0;
    DWORD e = remote::GetData(handle, u"PrinterDriverData", value, v, true, nSize, &needed);
    if (e == ERROR_MORE_DATA) *pcbNeeded = needed;
    if (e) return e;
    if (v.data.size() > nSize) return ERROR_MORE_DATA;
    *pcbNeeded = static_cast<DWORD>(v.data.size());
    if (pType) *pType = v.type;
    if (!v.data.empty()) memcpy(pData, v.data.data(), v.data.size());
    return ERROR_SUCCESS;
  }
  PORT_TARGET target;
  if (GetPortTarget(handle, target) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  std::shared_ptr<PORT_BINDING> port = OpenPort(target);
  if (!port || !port->library->table->pfnGetPrinterDataFromPort) return ERROR_FILE_NOT_FOUND;
  // The monitor's own reads of its printer's data are answered from the store alone.
  if (PlatformModuleOf(caller) == port->library->module) return ERROR_FILE_NOT_FOUND;
  std::u16string name(value);
  DWORD needed = 0;
  if (!port->library->table->pfnGetPrinterDataFromPort(port->handle, 0, name.data(), nullptr, 0,
                                                       reinterpret_cast<LPWSTR>(pData), nSize, &needed))
    // A port that stayed taken is no missing value: the reader may ask again.
    return GetLastError() == ERROR_BUSY ? ERROR_BUSY : ERROR_FILE_NOT_FOUND;
  *pcbNeeded = needed;
  if (pType) *pType = REG_BINARY;
  if (needed > nSize) return ERROR_MORE_DATA;
  if (AnswerMayBeKept(name))
    CacheData(handle, u"PrinterDriverData", name, REG_BINARY, Bytes(pData, pData + needed));
  return ERROR_SUCCESS;
}

namespace {

// The end of a despool: a deleted job goes, a failed one stays queued and shows why, a job
// that went out whole is done.
void EndDespool(DESPOOL_JOB &job, const char16_t *failure) {
  DWORD status = 0;
  ChangeJobStatus(job.target.printer, job.jobId, 0, JOB_STATUS_PRINTING, &status);
  if (status & JOB_STATUS_DELETING) ChangeJobStatus(job.target.printer, job.jobId, JOB_STATUS_DELETED, 0);
  else if (failure && KeepFailedJob(job, failure) == ERROR_SUCCESS) return;
  RemoveJob(job.target.printer, job.jobId);
}

enum class SENT { Whole, Failed, Stopped };

// Records how far the job went before more of it goes out. While the store cannot keep it,
// nothing more of the job goes: it shows why and waits, its document open, trying again
// after each pause; false when it is deleted or the spooler stops meanwhile.
bool KeepProgress(const DESPOOL_JOB &job, const JOB_PROGRESS &progress, const std::atomic<bool> *stopping,
                  bool &shown) {
  while (!RecordDespoolProgress(job, progress)) {
    ShowDespoolFailure(job, kNotRecorded);
    shown = true;
    if (JobDeleting(job) || (stopping && stopping->load())) return false;
    Sleep(kRetryPauseMs);
  }
  return true;
}

// Opens the job's document at the port: nullptr, or why it could not be opened.
const char16_t *StartDocument(PORT_BINDING &port, const DESPOOL_JOB &job) {
  LPMONITOR2 lm = port.library->table;
  std::u16string printer = job.target.printer, document = job.document, datatype = job.datatype;
  DOC_INFO_1W info{document.data(), nullptr, datatype.data()};
  // A port busy for a moment (a value request on its channel) is asked once more at once.
  const auto start = [&] {
    return lm->pfnStartDocPort(port.handle, printer.data(), job.jobId, 1, reinterpret_cast<LPBYTE>(&info));
  };
  // A printer that did not answer for the port's time-out is not asked again at once.
  if (!start() && (GetLastError() == ERROR_TIMEOUT || !start()))
    return GetLastError() == ERROR_TIMEOUT ? kNoData : kCannotStart;
  return nullptr;
}

// A document on its way to the port: why it failed, whether the spooler stopped it, and
// whether a failure shows in the queue.
struct DOCUMENT {
  PORT_BINDING &port;
  const DESPOOL_JOB &job;
  const std::atomic<bool> *stopping;
  const char16_t *failure = nullptr;
  bool stopped = false;
  // A failure shown stays until the printer takes bytes again, also one of an earlier try:
  // an open port says nothing of a printer that takes nothing.
  bool shown = true;

  bool Going() const { return !failure && !stopped; }
};

// Reads `size` bytes of the spool file at `at`: how many came, 0 when none could be read.
size_t ReadSpan(int fd, uint8_t *buffer, size_t size, uint64_t at) {
  for (;;) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

// Gives the port `size` bytes, a write that failed tried again; how many it took. It stops
// early when the job is being deleted, the spooler stops or the port gives the bytes up.
size_t WriteSpan(DOCUMENT &d, uint8_t *data, size_t size) {
  LPMONITOR2 lm = d.port.library->table;
  size_t offset = 0;
  int failures = 0;
  while (offset < size && !JobDeleting(d.job)) {
    if (d.stopping && d.stopping->load()) {
      d.stopped = true;
      break;
    }
    DWORD written = 0;
    if (!lm->pfnWritePort(d.port.handle, data + offset, static_cast<DWORD>(size - offset), &written)) {
      // The port waited its whole time-out for the printer: no try of this document
      // can do better, the next one begins on a fresh link.
      if (GetLastError() == ERROR_TIMEOUT) {
        d.failure = kNoData;
        break;
      }
      if (++failures == 1) continue;
      ShowDespoolFailure(d.job, kNotTaken);
      d.shown = true;
      if (failures > 1 + kWriteRetries) {
        d.failure = kNotTaken;
        break;
      }
      Sleep(kRetryPauseMs);
      continue;
    }
    if (written > 0 && d.shown) {
      ShowDespoolFailure(d.job, nullptr);
      d.shown = false;
    }
    failures = 0;
    offset += std::min<size_t>(written, size - offset);
  }
  return offset;
}

// One document of the job: the bytes before its first copy, then the job from the copy
// `from` on. `failure` says why it failed. How far it went is kept in the job's record as it
// goes: before a copy's last part goes to the port, and once the copy went out whole.
SENT SendDocument(PORT_BINDING &port, const DESPOOL_JOB &job, const JOB_COPIES &copies, const JOB_PROGRESS &from,
                  const DESPOOL_SETTINGS &settings, const std::atomic<bool> *stopping, const char16_t *&failure) {
  failure = StartDocument(port, job);
  if (failure) return SENT::Failed;
  DOCUMENT d{port, job, stopping};
  // The job is read as a print processor reads it: from its spool file in large buffers;
  // the port sees the job's bytes in order, whatever the buffers' boundaries. No buffer
  // crosses a span's end, so that the record is kept first.
  const uint64_t total = copies.size;
  const size_t bufferSize = static_cast<size_t>(
      std::min<uint64_t>(settings.maxBuffer ? settings.maxBuffer : kDespoolBuffer, std::max<uint64_t>(total, 1)));
  const int fd = OpenJobSpoolFile(job.jobId);
  if (fd < 0) d.failure = kUnreadable;
  std::vector<uint8_t> buffer(fd < 0 ? 0 : bufferSize);
  JOB_PROGRESS progress{from.copy, false};
  uint64_t at = 0;
  while (at < total && d.Going()) {
    at = from.Resume(copies, at);
    const uint64_t span = progress.SpanEnd(copies, at) - at;
    const size_t size = ReadSpan(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(bufferSize, span)), at);
    if (!size) {
      d.failure = kUnreadable;
      break;
    }
    // Read, a copy's last part is recorded as on its way before the port gets a byte of it.
    if (const JOB_PROGRESS next = progress.Before(copies, at); next != progress) {
      if (!KeepProgress(job, next, stopping, d.shown)) break;
      progress = next;
    }
    const size_t sent = WriteSpan(d, buffer.data(), size);
    at += sent;
    if (JobDeleting(job)) break;
    if (sent < size && d.Going()) d.failure = kNotTaken;
    // A copy that went out whole: the job goes on from the next one, once that is recorded.
    if (const JOB_PROGRESS next = progress.After(copies, at); next != progress && d.Going()) {
      progress = next;
      if (!KeepProgress(job, progress, stopping, d.shown)) break;
    }
  }
  if (fd >= 0) close(fd);
  failure = d.failure;
  // The job stays printing while the monitor waits for the printer to finish the card; the
  // monitor reports the job sent only when all of it went out.
  if (!port.library->table->pfnEndDocPort(port.handle) && !failure) failure = kNotTaken;
  if (d.stopped || (stopping && stopping->load() && at < total && !failure)) return SENT::Stopped;
  if (!failure && at < total && !JobDeleting(job)) failure = kNotTaken;
  return failure ? SENT::Failed : SENT::Whole;
}

}  // namespace

void Despool(DESPOOL_JOB &job, const std::atomic<bool> *stopping) {
  std::shared_ptr<PORT_BINDING> port = OpenPort(job.target);
  if (!port) {
    EndDespool(job, u"The printer's port cannot be opened");
    return;
  }
  DESPOOL_SETTINGS settings;
  {
    std::lock_guard<std::mutex> g(Ports().lock);
    settings = Ports().settings;
  }
  JOB_COPIES copies;
  int fd = OpenJobSpoolFile(job.jobId);
  const bool scanned = fd >= 0 && ScanJobCopies(fd, job.size, copies);
  if (fd >= 0) close(fd);
  if (!scanned) {
    EndDespool(job, kUnreadable);
    return;
  }
  for (int tries = 1;; tries++) {
    JOB_PROGRESS from;
    switch (BeginDespoolTry(job, from)) {
      case DESPOOL_TURN::Paused: return;  // it waits in the queue until it is resumed
      case DESPOOL_TURN::Deleted: EndDespool(job, nullptr); return;
      case DESPOOL_TURN::Send: break;
    }
    // Every copy went out (the one that may have printed was the last): nothing is left.
    if (from.copy >= copies.Count() && from.copy > 0) {
      EndDespool(job, nullptr);
      return;
    }
    const char16_t *failure = nullptr;
    // Each try first records where it goes on from; it sends only once that is kept.
    bool shown = false;
    if (!KeepProgress(job, JOB_PROGRESS{from.copy, false}, stopping, shown)) {
      if (JobDeleting(job)) EndDespool(job, nullptr);
      return;  // stopping: the job goes on after the restart
    }
    const SENT sent = SendDocument(*port, job, copies, from, settings, stopping, failure);
    // Stopping: the job stays as the store has it, and goes again after the restart.
    if (sent == SENT::Stopped) return;
    if (sent == SENT::Whole || JobDeleting(job)) {
      EndDespool(job, nullptr);
      return;
    }
    // A copy whose last part the port was given may have printed: the job waits for its
    // owner. Else the failure shows in the queue while the job waits to go again.
    if (FailDespoolTry(job, failure, copies.Count()) == DESPOOL_FAILED::Held) return;
    if (failure == kUnreadable || (!stopping && tries > kMaxRetries)) {
      EndDespool(job, failure);
      return;
    }
    Sleep(kRetryPauseMs);
    if (stopping && stopping->load()) return;
  }
}

}  // namespace platform::spool

namespace platform {

void SpoolerSetDespool(const DESPOOL_SETTINGS &settings) {
  std::lock_guard<std::mutex> g(spool::Ports().lock);
  spool::Ports().settings = settings;
}

void SpoolerClosePorts() { spool::ClosePorts(); }

}  // namespace platform

using namespace platform::spool;

DWORD WINAPI SendRecvBidiData(HANDLE hPrinter, LPCWSTR pAction, PBIDI_REQUEST_CONTAINER pReqData,
                              PBIDI_RESPONSE_CONTAINER *ppResData) {
  CountCall("SendRecvBidiData");
  if (!pAction || !pReqData || !ppResData) return ERROR_INVALID_PARAMETER;
  *ppResData = nullptr;
  // The language monitor runs in the service, which asks it for this caller.
  if (remote::Active()) {
    std::u16string_view action(pAction, platform::WStrLenBounded(pAction, kWireMaxText + 1));
    if (action.size() > kWireMaxText) return ERROR_INVALID_PARAMETER;
    return remote::SendRecvBidi(reinterpret_cast<uintptr_t>(hPrinter), action, *pReqData, ppResData);
  }
  PORT_TARGET target;
  if (DWORD e = GetPortTarget(reinterpret_cast<uintptr_t>(hPrinter), target)) return e;
  std::shared_ptr<PORT_BINDING> port = OpenPort(target);
  if (!port || !port->library->table->pfnSendRecvBidiDataFromPort) return ERROR_NOT_SUPPORTED;
  DWORD access = target.administer ? BIDI_ACCESS_ADMINISTRATOR : BIDI_ACCESS_USER;
  return port->library->table->pfnSendRecvBidiDataFromPort(port->handle, access, pAction, pReqData, ppResData);
}

extern "C" {

PBIDI_RESPONSE_CONTAINER WINAPI RouterAllocBidiResponseContainer(DWORD Count) {
  constexpr DWORD kMaxEntries = 1u << 20;
  if (Count > kMaxEntries) return nullptr;
  size_t size = offsetof(BIDI_RESPONSE_CONTAINER, aData) + sizeof(BIDI_RESPONSE_DATA) * (Count ? Count : 1);
  auto *c = static_cast<PBIDI_RESPONSE_CONTAINER>(calloc(1, size));
  if (c) c->Count = Count;
  return c;
}

LPVOID WINAPI RouterAllocBidiMem(size_t NumBytes) { return malloc(NumBytes ? NumBytes : 1); }

void WINAPI RouterFreeBidiMem(LPVOID pMemPointer) { free(pMemPointer); }

DWORD WINAPI RouterFreeBidiResponseContainer(PBIDI_RESPONSE_CONTAINER pData) {
  if (!pData) return ERROR_INVALID_PARAMETER;
  for (DWORD i = 0; i < pData->Count; i++) {
    BIDI_DATA &d = pData->aData[i].data;
    if (d.dwBidiType == BIDI_BLOB) free(d.u.biData.pData);
    else if (d.dwBidiType == BIDI_STRING || d.dwBidiType == BIDI_TEXT || d.dwBidiType == BIDI_ENUM) free(d.u.sData);
    free(pData->aData[i].pSchema);
  }
  free(pData);
  return ERROR_SUCCESS;
}

}  // extern "C"
