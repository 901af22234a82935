// The tests' controls of the in-process spooler (platform/spooler_test.h): the write hook, a
// reset, failures made to order, call counts and the output of printers without a port.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/spooler_test.h"
#include "spooler_core_internal.h"

namespace platform {

using namespace spool;

namespace {
// A function-local static, so it is built on first use.
std::function<void(DWORD)> &WriteHook() {
  static std::function<void(DWORD)> hook;
  return hook;
}
}  // namespace

// Mirrors whether a hook is set, so the hook can be checked without touching the std::function.
std::atomic<bool> g_writeHookSet{false};

// Not under the core lock, unlike the other controls.
void SpoolerSetWriteHook(std::function<void(DWORD cbWritten)> hook) {
  WriteHook() = std::move(hook);
  g_writeHookSet = static_cast<bool>(WriteHook());
}

void SpoolerCallWriteHook(DWORD cbWritten) {
  if (WriteHook()) WriteHook()(cbWritten);
}

// The hook is cleared and the ports closed before the core lock is taken.
void SpoolerReset() {
  SpoolerSetWriteHook(nullptr);
  ClosePorts();
  CORE &c = Core();
  std::lock_guard g(c.lock);
  // Open spool descriptors are closed before the printers go. The PRINTER_RECORD destructor then
  // closes the kept jobs' files.
  for (auto &p : c.printers)
    for (JOB_RECORD &j : p->jobs) CloseSpoolFile(j);
  c.printers.clear();
  // Unlinks the spool files of any ids still registered.
  c.localSpool.Clear();
  c.drivers.clear();
  c.userForms.clear();
  c.handles.clear();
  // lastWriter would otherwise point into printer records that were just freed.
  ForgetWriterLocked(c);
  c.calls.clear();
  c.writeCalls = 0;
  g_writeCalls = 0;
  // The persist pointer and the next ids for handles, printers and jobs are left as they are.
  c.fullAccessAllowed = true;
  c.clientMachine.clear();
  NotifyReset();
  ConnectionsReset();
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
  // operator[] creates the injection entry if it is missing. An unknown printer is ignored.
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) p->injections[InjectionKey(key, value)].absent = absent;
}

void SpoolerFailReads(std::u16string_view printer, std::u16string_view key, std::u16string_view value, DWORD times,
                      DWORD error) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    // GetData uses these up, one per read.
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

// Writes fail with `error` once `afterWrites` more have succeeded. ERROR_SUCCESS turns failures
// off.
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
  // WritePrinter's count is the sum of the map entry and both write counters.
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
      // The bytes are moved if the output take already had them, otherwise copied so the output
      // take still finds them.
      out.push_back(SPOOLED_DOCUMENT{k.document, k.datatype, k.machine, k.outputTaken ? std::move(k.data) : k.data});
    }
    // A kept job leaves once both takes have had it.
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
      // The buffer is released once the document take has had it too.
      if (k.documentTaken) Bytes().swap(k.data);
    }
    std::erase_if(p->kept, [](const KEPT_JOB &k) { return k.outputTaken && k.documentTaken; });
  }
  return out;
}

}  // namespace platform
