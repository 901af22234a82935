// Printer change notifications: waitable kernel objects that collect the changes of
// one printer matching their filter until FindNextPrinterChangeNotification takes them.
// When the spooler is the service, the changes happen there: each object has a connection
// of its own on which the service sends the change bits it records, and a reader thread
// here that signals the object with them.
#include <windows.h>
#include <winspool.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/kernel_object.h"
#include "spooler_core.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

struct NOTIFY_OBJECT : KernelObject {
  NOTIFY_OBJECT(uint64_t printer, DWORD filterBits) : KernelObject(Kind::Other), printerId(printer), filter(filterBits) {}
  ~NOTIFY_OBJECT() override { StopReader(); }
  bool Signalled(DWORD) const override { return pending != 0; }

  // Reads the service's change bits until the connection ends.
  void StartReader(int fd) {
    connection = fd;
    reader = std::thread([this] {
      DWORD change = 0;
      while (remote::ReceiveChange(connection, change)) {
        {
          std::lock_guard<std::mutex> k(Kernel().lock);
          pending |= filter & change;
        }
        KernelNotify();
      }
    });
  }
  // Never under the kernel lock: the reader may be waiting for it.
  void StopReader() {
    if (!reader.joinable()) return;
    shutdown(connection, SHUT_RDWR);
    reader.join();
    close(connection);
    connection = -1;
  }

  const uint64_t printerId;
  const DWORD filter;
  DWORD pending = 0;  // under the kernel lock
  int connection = -1;
  std::thread reader;
};

struct SINK {
  uint64_t id = 0;
  uint64_t printerId = 0;
  DWORD filter = 0;
  std::function<void(DWORD)> deliver;
};

struct NOTIFIERS {
  ~NOTIFIERS() {
    // A process that ends with notifications open stops their readers before anything
    // they touch goes away.
    for (auto &o : open) o->StopReader();
  }
  std::mutex lock;
  std::vector<std::shared_ptr<NOTIFY_OBJECT>> open;
  std::vector<SINK> sinks;
  uint64_t lastSink = 0;
  void Recount() { g_notifyWatchers.store(open.size() + sinks.size()); }
};

NOTIFIERS &Notifiers() {
  static NOTIFIERS n;
  return n;
}

std::shared_ptr<NOTIFY_OBJECT> Lookup(HANDLE h) {
  std::lock_guard<std::mutex> g(Kernel().lock);
  return std::dynamic_pointer_cast<NOTIFY_OBJECT>(KernelLookupLocked(h));
}

}  // namespace

std::atomic<size_t> g_notifyWatchers{0};

void NotifyChange(uint64_t printerId, DWORD change) {
  NOTIFIERS &n = Notifiers();
  if (g_notifyWatchers.load() == 0) return;
  std::lock_guard<std::mutex> g(n.lock);
  bool any = false;
  {
    std::lock_guard<std::mutex> k(Kernel().lock);
    for (auto &o : n.open)
      if (o->printerId == printerId && (o->filter & change)) {
        o->pending |= o->filter & change;
        any = true;
      }
  }
  for (const SINK &s : n.sinks)
    if (s.printerId == printerId && (s.filter & change)) s.deliver(s.filter & change);
  if (any) KernelNotify();
}

uint64_t NotifySubscribe(uint64_t printerId, DWORD filter, std::function<void(DWORD)> deliver) {
  NOTIFIERS &n = Notifiers();
  std::lock_guard<std::mutex> g(n.lock);
  n.sinks.push_back(SINK{++n.lastSink, printerId, filter, std::move(deliver)});
  n.Recount();
  return n.lastSink;
}

void NotifyUnsubscribe(uint64_t id) {
  NOTIFIERS &n = Notifiers();
  std::lock_guard<std::mutex> g(n.lock);
  std::erase_if(n.sinks, [&](const SINK &s) { return s.id == id; });
  n.Recount();
}

void NotifyReset() {
  NOTIFIERS &n = Notifiers();
  std::vector<std::shared_ptr<NOTIFY_OBJECT>> open;
  {
    std::lock_guard<std::mutex> g(n.lock);
    open.swap(n.open);
    n.Recount();
  }
  for (auto &o : open) o->StopReader();
}

size_t NotifyOpenCount() {
  NOTIFIERS &n = Notifiers();
  std::lock_guard<std::mutex> g(n.lock);
  return n.open.size();
}

}  // namespace platform::spool

using namespace platform::spool;

HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                                 LPVOID pPrinterNotifyOptions) {
  CountCall("FindFirstPrinterChangeNotification");
  if (fdwOptions != 0 || (fdwFilter == 0 && !pPrinterNotifyOptions)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE_ID printer = reinterpret_cast<uintptr_t>(hPrinter);
  uint64_t printerId = 0;
  if (DWORD e = PrinterIdOf(printer, printerId)) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<NOTIFY_OBJECT>(printerId, fdwFilter);
  // Notify options alone name no change bits: such a handle is never signalled.
  if (remote::Active() && fdwFilter != 0) {
    int fd = -1;
    if (DWORD e = remote::Subscribe(printer, fdwFilter, fd)) {
      SetLastError(e);
      return INVALID_HANDLE_VALUE;
    }
    object->StartReader(fd);
  }
  HANDLE h = platform::KernelInsert(object);
  if (!h) {
    object->StopReader();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  NOTIFIERS &n = Notifiers();
  std::lock_guard<std::mutex> g(n.lock);
  n.open.push_back(object);
  n.Recount();
  return h;
}

BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID, LPVOID *ppPrinterNotifyInfo) {
  CountCall("FindNextPrinterChangeNotification");
  if (ppPrinterNotifyInfo) *ppPrinterNotifyInfo = nullptr;
  std::lock_guard<std::mutex> g(platform::Kernel().lock);
  auto object = std::dynamic_pointer_cast<NOTIFY_OBJECT>(platform::KernelLookupLocked(hChange));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pdwChange) *pdwChange = object->pending;
  object->pending = 0;
  return TRUE;
}

BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange) {
  CountCall("FindClosePrinterChangeNotification");
  std::shared_ptr<NOTIFY_OBJECT> object = Lookup(hChange);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    NOTIFIERS &n = Notifiers();
    std::lock_guard<std::mutex> g(n.lock);
    std::erase(n.open, object);
    n.Recount();
  }
  object->StopReader();
  return CloseHandle(hChange);
}

BOOL WINAPI FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO pPrinterNotifyInfo) {
  if (!pPrinterNotifyInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
