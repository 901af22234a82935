// The USB port monitor: ports, documents and the device controls, over DeviceEndpoint.
#include "platform/usbmon.h"

#include <windows.h>
#include <winsplp.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "spooler_core.h"

namespace platform {
namespace {

constexpr size_t kCalls = static_cast<size_t>(UsbMonCall::Count);
constexpr size_t kVendorHeader = 3;  // request byte and value word before the packet
constexpr size_t kMaxReplyPart = 520;

struct FailSwitch {
  DWORD error = 0;
  uint32_t times = 0;
};

struct PortState {
  std::shared_ptr<DeviceEndpoint> device;
  DWORD writeLimit = 0;
  std::array<FailSwitch, kCalls> fails{};
  std::array<uint32_t, kCalls> counts{};
  std::function<void(UsbMonCall)> hook;
  bool attached = false;  // made to exist by UsbMonAttach, not only by a switch
  bool removed = false;
};

struct PortHandle {
  std::shared_ptr<PortState> port;
  bool document = false;
  bool channel = false;   // the document is a channel for value requests, not a job
  bool timedOut = false;  // a write of the document was given up
  std::u16string printer;  // the job of the document, as StartDocPort named it
  DWORD job = 0;
};

struct Monitor {
  std::mutex lock;
  std::map<std::u16string, std::shared_ptr<PortState>> ports;
  std::unordered_map<uintptr_t, std::shared_ptr<PortHandle>> handles;
  uintptr_t nextHandle = 0x55B004;
  MONITOR2 table{};
  std::atomic<bool> stopped{false};  // UsbMonStop: nothing waits for a device any more
};

Monitor &M() {
  static Monitor *monitor = new Monitor;  // outlives threads still in a call at exit
  return *monitor;
}

// The monitor handle handed to the spooler: the address of this tag.
const uint32_t kMonitorTag = 0x4D425355;  // "USBM"
HANDLE MonitorHandle() { return const_cast<uint32_t *>(&kMonitorTag); }

std::u16string Key(LPCWSTR name) {
  std::u16string key;
  if (name)
    for (; *name; ++name)
      key.push_back(*name >= u'a' && *name <= u'z' ? static_cast<char16_t>(*name - 32) : *name);
  return key;
}

std::shared_ptr<PortState> PortLocked(LPCWSTR name, bool create) {
  Monitor &m = M();
  std::u16string key = Key(name);
  auto it = m.ports.find(key);
  if (it != m.ports.end()) return it->second;
  if (!create) return nullptr;
  auto port = std::make_shared<PortState>();
  m.ports.emplace(key, port);
  return port;
}

void RunHook(const std::shared_ptr<PortState> &port, UsbMonCall call) {
  std::function<void(UsbMonCall)> hook;
  {
    std::lock_guard<std::mutex> g(M().lock);
    hook = port->hook;
  }
  if (hook) hook(call);
}

// Counts the call and applies its failure switch; false (with the last error set) when
// the call must fail.
bool CountLocked(PortState &port, UsbMonCall call, UsbMonCall also = UsbMonCall::Count) {
  bool ok = true;
  for (UsbMonCall each : {call, also}) {
    if (each == UsbMonCall::Count) continue;
    size_t i = static_cast<size_t>(each);
    port.counts[i]++;
    FailSwitch &f = port.fails[i];
    if (!ok || f.times == 0) continue;
    if (f.times != UINT32_MAX) f.times--;
    SetLastError(f.error);
    ok = false;
  }
  return ok;
}

// What one routine of an open handle works with.
struct Call {
  std::shared_ptr<PortHandle> handle;
  std::shared_ptr<DeviceEndpoint> device;
  bool injected = false;  // failed by a test's switch
};

std::shared_ptr<PortHandle> HandleLocked(HANDLE h) {
  auto it = M().handles.find(reinterpret_cast<uintptr_t>(h));
  return it == M().handles.end() ? nullptr : it->second;
}

// Looks the handle up, runs the hook, counts and checks the switches and the document.
bool Begin(HANDLE h, UsbMonCall call, Call &out, bool needDocument,
           UsbMonCall also = UsbMonCall::Count) {
  std::shared_ptr<PortHandle> handle;
  {
    std::lock_guard<std::mutex> g(M().lock);
    handle = HandleLocked(h);
  }
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  RunHook(handle->port, call);
  std::lock_guard<std::mutex> g(M().lock);
  if (!HandleLocked(h)) {  // closed by the hook or by another thread meanwhile
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  PortState &port = *handle->port;
  out.handle = handle;
  if (!CountLocked(port, call, also)) {
    out.injected = true;
    return false;
  }
  if (port.removed && call != UsbMonCall::ClosePort) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  if (needDocument && !handle->document) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  out.handle = handle;
  out.device = port.device;
  if (needDocument && !out.device) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  return true;
}

BOOL WINAPI UsbOpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle) {
  if (pHandle) *pHandle = nullptr;
  if (hMonitor != MonitorHandle() || !pName || !*pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<PortState> port;
  {
    std::lock_guard<std::mutex> g(M().lock);
    port = PortLocked(pName, false);
  }
  if (!port || !port->attached || port->removed) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  RunHook(port, UsbMonCall::OpenPort);
  std::lock_guard<std::mutex> g(M().lock);
  if (!CountLocked(*port, UsbMonCall::OpenPort)) return FALSE;
  try {
    auto handle = std::make_shared<PortHandle>();
    handle->port = port;
    uintptr_t value = M().nextHandle;
    M().nextHandle += 4;
    M().handles.emplace(value, std::move(handle));
    *pHandle = reinterpret_cast<HANDLE>(value);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// A device that takes nothing is offered the bytes again after this pause, until the
// port's time-out.
constexpr DWORD kNothingTakenPauseMs = 50;

// How long one call may wait for its device: `ms` of the platform clock and, on a scaled
// clock (the tests'), also at least `wallFloor` of the wall, so that a slow moment of a busy
// machine does not pass for a device that does not answer. Never once the port monitor
// stops, nor for a job that is being deleted: nobody waits for its bytes any more.
class CDeviceWait {
 public:
  CDeviceWait(DWORD ms, DWORD wallFloorMs, const PortHandle *job = nullptr)
      : m_deadline(ClockNowMs() + ms),
        m_begun(std::chrono::steady_clock::now()),
        m_floor(ClockGetMode() == ClockMode::Scaled ? wallFloorMs : 0) {
    if (job && !job->channel && job->job != 0) {
      m_printer = job->printer;
      m_job = job->job;
    }
  }
  // Whether the call may wait on.
  bool operator()() {
    if (M().stopped || Deleting()) {
      m_aborted = true;
      return false;
    }
    return ClockNowMs() < m_deadline ||
           std::chrono::steady_clock::now() - m_begun < std::chrono::milliseconds(m_floor);
  }
  Patience patience() {
    return [this] { return (*this)(); };
  }
  // Why a call gave up: its time ran out, or nobody waits for it any more.
  DWORD Error() const { return m_aborted ? ERROR_OPERATION_ABORTED : ERROR_TIMEOUT; }

 private:
  bool Deleting() const {
    if (m_job == 0) return false;
    DWORD status = 0;
    return spool::ChangeJobStatus(m_printer, m_job, 0, 0, &status) == ERROR_SUCCESS &&
           (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
  }
  uint64_t m_deadline;
  std::chrono::steady_clock::time_point m_begun;
  DWORD m_floor;
  std::u16string m_printer;
  DWORD m_job = 0;
  bool m_aborted = false;
};

// The wait of the start, the writes and the end of the handle's document: a job's wait the
// port's time-out, a channel's the time a control transfer is given.
CDeviceWait DocumentWait(const PortHandle &handle) {
  if (!handle.channel) return CDeviceWait(kUsbMonWriteTimeoutMs, kUsbMonWallFloorMs, &handle);
  return CDeviceWait(kUsbMonControlWaitMs, kUsbMonControlWallFloorMs);
}

// Hands `len` bytes to the device and waits for it to take some of them, for the port's
// time-out at most. False with the last error set when the write failed or timed out.
bool WriteDevice(const Call &c, const BYTE *data, DWORD len, size_t &taken) {
  PortHandle job;
  {
    std::lock_guard<std::mutex> g(M().lock);
    job = *c.handle;
  }
  CDeviceWait wait = DocumentWait(job);
  const Patience patience = wait.patience();
  for (;;) {
    taken = 0;
    bool gaveUp = false;
    const bool ok = c.device->WriteData(data, len, taken, patience, gaveUp);
    if (gaveUp || (ok && taken == 0 && !wait())) {
      // Nothing more of this document may reach the device: bytes after a gap that nobody
      // knows of would make a card of pieces.
      std::lock_guard<std::mutex> g(M().lock);
      c.handle->timedOut = true;
      SetLastError(wait.Error());
      return false;
    }
    if (!ok) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    if (taken > 0) {
      taken = std::min<size_t>(taken, len);
      return true;
    }
    Sleep(kNothingTakenPauseMs);
  }
}

BOOL WINAPI UsbStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  Call c;
  if (!Begin(hPort, UsbMonCall::StartDocPort, c, false)) return FALSE;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pDocInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool channel = Level == 2 && reinterpret_cast<const DOC_INFO_2W *>(pDocInfo)->dwMode == DI_CHANNEL;
  std::shared_ptr<DeviceEndpoint> device;
  PortHandle opened;
  {
    std::lock_guard<std::mutex> g(M().lock);
    if (c.handle->document) {
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
    device = c.handle->port->device;
    if (!device) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return FALSE;
    }
    c.handle->document = true;
    c.handle->channel = channel;
    c.handle->timedOut = false;
    c.handle->printer = pPrinterName ? std::u16string(pPrinterName) : std::u16string();
    c.handle->job = JobId;
    opened = *c.handle;
  }
  // The device is opened outside the lock: reaching it may take a while, for a job's
  // document the port's time-out at most.
  CDeviceWait wait = DocumentWait(opened);
  bool gaveUp = false;
  if (!device->StartDocument(JobId, opened.printer, channel, wait.patience(), gaveUp)) {
    std::lock_guard<std::mutex> g(M().lock);
    c.handle->document = false;
    SetLastError(gaveUp ? wait.Error() : ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI UsbWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  Call c;
  if (!Begin(hPort, UsbMonCall::WritePort, c, true)) return FALSE;
  if (!pcbWritten || (!pBuffer && cbBuf > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (cbBuf == 0) return TRUE;
  DWORD offer = cbBuf;
  {
    std::lock_guard<std::mutex> g(M().lock);
    if (c.handle->timedOut) {
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    DWORD limit = c.handle->port->writeLimit;
    if (limit != 0) offer = std::min(offer, limit);
  }
  size_t taken = 0;
  if (!WriteDevice(c, pBuffer, offer, taken)) return FALSE;
  *pcbWritten = static_cast<DWORD>(taken);
  return TRUE;
}

BOOL WINAPI UsbReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  if (pcbRead) *pcbRead = 0;
  Call c;
  if (!Begin(hPort, UsbMonCall::ReadPort, c, true)) return FALSE;
  if (!pcbRead || (!pBuffer && cbBuffer > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (cbBuffer == 0) return TRUE;
  size_t got = 0;
  CDeviceWait wait(kUsbMonControlWaitMs, kUsbMonControlWallFloorMs);
  if (!c.device->ReadData(pBuffer, cbBuffer, got, wait.patience())) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  *pcbRead = static_cast<DWORD>(std::min<size_t>(got, cbBuffer));
  return TRUE;
}

// Ends the handle's document, if one is open, and tells its device; false when none was.
bool EndDocument(const std::shared_ptr<PortHandle> &handle) {
  std::shared_ptr<DeviceEndpoint> device;
  PortHandle ended;
  {
    std::lock_guard<std::mutex> g(M().lock);
    if (!handle->document) return false;
    ended = *handle;
    handle->document = false;
    handle->timedOut = false;
    device = handle->port->device;
  }
  if (device) {
    CDeviceWait wait = DocumentWait(ended);
    device->EndDocument(wait.patience());
  }
  return true;
}

BOOL WINAPI UsbEndDocPort(HANDLE hPort) {
  Call c;
  if (!Begin(hPort, UsbMonCall::EndDocPort, c, false)) {
    // A failed end still closes the device: the next document can start.
    if (c.injected) EndDocument(c.handle);
    return FALSE;
  }
  if (!EndDocument(c.handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI UsbClosePort(HANDLE hPort) {
  Call c;
  if (!Begin(hPort, UsbMonCall::ClosePort, c, false)) return FALSE;
  EndDocument(c.handle);
  std::shared_ptr<PortHandle> dropped;
  std::lock_guard<std::mutex> g(M().lock);
  auto it = M().handles.find(reinterpret_cast<uintptr_t>(hPort));
  if (it == M().handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dropped = std::move(it->second);
  M().handles.erase(it);
  return TRUE;
}

BOOL VendorSet(const Call &c, const BYTE *in, DWORD cbIn) {
  if (!in || cbIn < kVendorHeader) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CDeviceWait wait(kUsbMonControlWaitMs, kUsbMonControlWallFloorMs);
  if (!c.device->VendorSet(in + kVendorHeader, cbIn - kVendorHeader, wait.patience())) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL VendorGet(const Call &c, const BYTE *in, DWORD cbIn, BYTE *out, DWORD cbOut,
               LPDWORD returned) {
  if (!in || cbIn < kVendorHeader) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!out || cbOut == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  size_t cap = std::min<size_t>(cbOut, kMaxReplyPart);
  size_t got = 0;
  CDeviceWait wait(kUsbMonControlWaitMs, kUsbMonControlWallFloorMs);
  if (!c.device->VendorGet(out, cap, got, wait.patience())) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  *returned = static_cast<DWORD>(std::min(got, cap));
  return TRUE;
}

BOOL QueryDeviceId(const Call &c, BYTE *out, DWORD cbOut, LPDWORD returned) {
  if (!out || cbOut == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::string id;
  CDeviceWait wait(kUsbMonControlWaitMs, kUsbMonControlWallFloorMs);
  if (!c.device->DeviceId(id, wait.patience()) || id.empty()) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  if (id.size() + 1 > cbOut) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(out, id.data(), id.size());
  out[id.size()] = 0;
  *returned = static_cast<DWORD>(id.size() + 1);
  return TRUE;
}

BOOL WINAPI UsbGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                      LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                      DWORD cbOutBuffer, LPDWORD lpcbReturned) {
  if (lpcbReturned) *lpcbReturned = 0;
  UsbMonCall specific = UsbMonCall::Count;
  if (ControlID == IOCTL_USBPRINT_VENDOR_SET_COMMAND) specific = UsbMonCall::VendorSet;
  if (ControlID == IOCTL_USBPRINT_VENDOR_GET_COMMAND) specific = UsbMonCall::VendorGet;
  if (ControlID == IOCTL_PAR_QUERY_DEVICE_ID) specific = UsbMonCall::DeviceId;
  bool byValueName = ControlID == 0 || (pValueName && *pValueName);
  Call c;
  if (!Begin(hPort, UsbMonCall::GetPrinterDataFromPort, c, !byValueName, specific)) return FALSE;
  if (byValueName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!lpcbReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto in = reinterpret_cast<const BYTE *>(lpInBuffer);
  auto out = reinterpret_cast<BYTE *>(lpOutBuffer);
  switch (specific) {
    case UsbMonCall::VendorSet:
      return VendorSet(c, in, cbInBuffer);
    case UsbMonCall::VendorGet:
      return VendorGet(c, in, cbInBuffer, out, cbOutBuffer, lpcbReturned);
    case UsbMonCall::DeviceId:
      return QueryDeviceId(c, out, cbOutBuffer, lpcbReturned);
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
  }
}

VOID WINAPI UsbShutdown(HANDLE) {}

DWORD WINAPI UsbSendRecvBidiDataFromPort(HANDLE hPort, DWORD, LPCWSTR, PBIDI_REQUEST_CONTAINER,
                                         PBIDI_RESPONSE_CONTAINER *ppResData) {
  if (ppResData) *ppResData = nullptr;
  Call c;
  if (!Begin(hPort, UsbMonCall::SendRecvBidi, c, false)) return GetLastError();
  return ERROR_NOT_SUPPORTED;
}

void FillTable(MONITOR2 &t) {
  t = MONITOR2{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPort = UsbOpenPort;
  t.pfnStartDocPort = UsbStartDocPort;
  t.pfnWritePort = UsbWritePort;
  t.pfnReadPort = UsbReadPort;
  t.pfnEndDocPort = UsbEndDocPort;
  t.pfnClosePort = UsbClosePort;
  t.pfnGetPrinterDataFromPort = UsbGetPrinterDataFromPort;
  t.pfnShutdown = UsbShutdown;
  t.pfnSendRecvBidiDataFromPort = UsbSendRecvBidiDataFromPort;
}

}  // namespace

LPMONITOR2 UsbMonInitialize(PMONITORINIT, PHANDLE phMonitor) {
  if (!phMonitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(M().lock);
  if (M().table.cbSize == 0) FillTable(M().table);
  *phMonitor = MonitorHandle();
  return &M().table;
}

void UsbMonAttach(LPCWSTR portName, std::shared_ptr<DeviceEndpoint> device) {
  std::shared_ptr<DeviceEndpoint> previous;  // released after the lock
  std::lock_guard<std::mutex> g(M().lock);
  std::shared_ptr<PortState> port = PortLocked(portName, true);
  previous = std::move(port->device);
  port->device = std::move(device);
  port->attached = true;
  port->removed = false;
}

void UsbMonRemovePort(LPCWSTR portName) {
  std::shared_ptr<PortState> port;
  std::lock_guard<std::mutex> g(M().lock);
  auto it = M().ports.find(Key(portName));
  if (it == M().ports.end()) return;
  port = it->second;
  port->removed = true;
  M().ports.erase(it);
}

void UsbMonReset() {
  std::map<std::u16string, std::shared_ptr<PortState>> ports;
  std::unordered_map<uintptr_t, std::shared_ptr<PortHandle>> handles;
  std::lock_guard<std::mutex> g(M().lock);
  for (auto &entry : M().ports) entry.second->removed = true;
  ports.swap(M().ports);
  handles.swap(M().handles);
  M().stopped = false;
}

void UsbMonStop() { M().stopped = true; }

void UsbMonSetWriteLimit(LPCWSTR portName, DWORD maxBytes) {
  std::lock_guard<std::mutex> g(M().lock);
  PortLocked(portName, true)->writeLimit = maxBytes;
}

void UsbMonFailCall(LPCWSTR portName, UsbMonCall call, DWORD error, uint32_t times) {
  if (call == UsbMonCall::Count) return;
  std::lock_guard<std::mutex> g(M().lock);
  PortLocked(portName, true)->fails[static_cast<size_t>(call)] = FailSwitch{error, times};
}

uint32_t UsbMonCallCount(LPCWSTR portName, UsbMonCall call) {
  if (call == UsbMonCall::Count) return 0;
  std::lock_guard<std::mutex> g(M().lock);
  std::shared_ptr<PortState> port = PortLocked(portName, false);
  return port ? port->counts[static_cast<size_t>(call)] : 0;
}

void UsbMonSetCallHook(LPCWSTR portName, std::function<void(UsbMonCall)> hook) {
  std::function<void(UsbMonCall)> previous;
  std::lock_guard<std::mutex> g(M().lock);
  std::shared_ptr<PortState> port = PortLocked(portName, true);
  previous = std::move(port->hook);
  port->hook = std::move(hook);
}

}  // namespace platform
