// Printer change notifications: waitable kernel objects that collect the changes of
// one printer matching their filter until FindNextPrinterChangeNotification takes them.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/kernel_object.h"
#include "spooler_core.h"

namespace platform::spool {
namespace {

struct NOTIFY_OBJECT : KernelObject {
  NOTIFY_OBJECT(uint64_t printer, DWORD filterBits) : KernelObject(Kind::Other), printerId(printer), filter(filterBits) {}
  bool Signalled(DWORD) const override { return pending != 0; }

  const uint64_t printerId;
  const DWORD filter;
  DWORD pending = 0;  // under the kernel lock
};

struct NOTIFIERS {
  std::mutex lock;
  std::vector<std::shared_ptr<NOTIFY_OBJECT>> open;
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

void NotifyChange(uint64_t printerId, DWORD change) {
  NOTIFIERS &n = Notifiers();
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
  if (any) KernelNotify();
}

void NotifyReset() {
  NOTIFIERS &n = Notifiers();
  std::lock_guard<std::mutex> g(n.lock);
  n.open.clear();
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
  uint64_t printerId = 0;
  if (DWORD e = PrinterIdOf(reinterpret_cast<uintptr_t>(hPrinter), printerId)) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<NOTIFY_OBJECT>(printerId, fdwFilter);
  HANDLE h = platform::KernelInsert(object);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  NOTIFIERS &n = Notifiers();
  std::lock_guard<std::mutex> g(n.lock);
  n.open.push_back(object);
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
  }
  return CloseHandle(hChange);
}

BOOL WINAPI FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO pPrinterNotifyInfo) {
  if (!pPrinterNotifyInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
