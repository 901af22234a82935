// The library's entry points: DllMain, InitializePrintMonitor2 and the MONITOR2 routines
// that wrap the port monitor's own.
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <cstring>
#include <new>

#include "data_status.h"
#include "lm_port.h"
#include "monitor.h"
#include "security.h"

namespace vorenlm {

namespace {

// Milliseconds an ordinary document waits for the job slot; a channel document does not wait.
constexpr DWORD kJobSlotWait = 5000;
// Milliseconds to wait for the start/end lock and for the channel-idle event.
constexpr DWORD kLockWait = 30000;
// Cap for NameLength: a text with no terminator within this many characters is cut at this length.
constexpr DWORD kMaxNameChars = 32767;

HINSTANCE g_module = nullptr;
// Guards g_ports; every walk or change of the list is made under it.
CRITICAL_SECTION g_portLock;
BOOL g_portLockReady = FALSE;
// Open ports, singly linked through pNext, newest first.
LM_PORT *g_ports = nullptr;
// The routine table handed to the spooler; refilled on each InitializePrintMonitor2 call.
MONITOR2 g_monitor2;

size_t NameLength(LPCWSTR s) {
  size_t n = 0;
  while (s[n] != 0 && n < kMaxNameChars) n++;
  return n;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Copies a text into memory that follows a record; null becomes an empty text.
LPWSTR PutText(BYTE *&at, LPCWSTR text) {
  // Advances at by n+1 characters and always writes a terminator; sizes must come from TextBytes,
  // which measures the same capped length.
  LPWSTR out = reinterpret_cast<LPWSTR>(at);
  size_t n = text != nullptr ? NameLength(text) : 0;
  if (n > 0) memcpy(out, text, n * sizeof(WCHAR));
  out[n] = 0;
  at += (n + 1) * sizeof(WCHAR);
  return out;
}

// "LPT1" needs (4+1)*2 = 10 bytes; null needs 2 for the empty text.
size_t TextBytes(LPCWSTR text) { return ((text != nullptr ? NameLength(text) : 0) + 1) * sizeof(WCHAR); }

// Record and its four texts share one GlobalAlloc block. GPTR zeroes it, so hPrinter starts null.
// For a level other than 1 or 2, the document texts are empty.
LM_JOB *NewJob(DWORD jobId, LPCWSTR printer, DWORD level, LPBYTE docInfo) {
  LPCWSTR doc = nullptr, output = nullptr, datatype = nullptr;
  if (docInfo != nullptr && (level == 1 || level == 2)) {
    // DOC_INFO_2 begins with the three texts of DOC_INFO_1.
    const DOC_INFO_1W *info = reinterpret_cast<const DOC_INFO_1W *>(docInfo);
    doc = info->pDocName;
    output = info->pOutputFile;
    datatype = info->pDatatype;
  }
  size_t size = sizeof(LM_JOB) + TextBytes(printer) + TextBytes(doc) + TextBytes(output) + TextBytes(datatype);
  LM_JOB *job = static_cast<LM_JOB *>(GlobalAlloc(GPTR, size));
  if (job == nullptr) return nullptr;
  job->Signature = LM_SIGNATURE;
  job->Signature2 = LM_SIGNATURE;
  job->JobId = jobId;
  BYTE *at = reinterpret_cast<BYTE *>(job + 1);
  job->pPrinterName = PutText(at, printer);
  job->pDocument = PutText(at, doc);
  job->pOutputFile = PutText(at, output);
  job->pDatatype = PutText(at, datatype);
  return job;
}

// Accepts null; the printer handle is closed before the block goes.
void FreeJob(LM_JOB *job) {
  if (job == nullptr) return;
  if (job->hPrinter != nullptr) ClosePrinter(job->hPrinter);
  job->Signature = job->Signature2 = 0;
  GlobalFree(job);
}

// Each handle is nulled after closing, so a second call closes nothing.
void CloseEvents(LM_PORT *port) {
  HANDLE *events[] = {&port->hJobSlot, &port->hStartEndLock, &port->hChannelIdle};
  for (HANDLE *h : events) {
    if (*h != nullptr) CloseHandle(*h);
    *h = nullptr;
  }
}

void FreePort(LM_PORT *port) {
  port->Signature = port->Signature2 = 0;
  GlobalFree(port);
}

// Walking pointers to links removes the head and a middle record with the same code; FALSE when
// the port is not listed.
BOOL Unlink(LM_PORT *port) {
  EnterCriticalSection(&g_portLock);
  BOOL found = FALSE;
  for (LM_PORT **link = &g_ports; *link != nullptr; link = &(*link)->pNext) {
    if (*link == port) {
      *link = port->pNext;
      found = TRUE;
      break;
    }
  }
  LeaveCriticalSection(&g_portLock);
  return found;
}

// Zeroing leaves every routine not set here null.
void FillMonitor2(MONITOR2 &t) {
  memset(&t, 0, sizeof(t));
  t.pfnOpenPortEx = LMOpenPortEx;
  t.pfnStartDocPort = LMStartDocPort;
  t.pfnWritePort = LMWritePort;
  t.pfnReadPort = LMReadPort;
  t.pfnEndDocPort = LMEndDocPort;
  t.pfnClosePort = LMClosePort;
  t.pfnGetPrinterDataFromPort = LMGetPrinterDataFromPort;
  t.pfnShutdown = LMShutdown;
  t.pfnSendRecvBidiDataFromPort = LMSendRecvBidiDataFromPort;
}

// Called from DllMain, InitializePrintMonitor2 and LMOpenPortEx; the ready flag itself is read and
// set without a lock.
void EnsurePortLock() {
  if (!g_portLockReady) {
    InitializeCriticalSection(&g_portLock);
    g_portLockReady = TRUE;
  }
}

}  // namespace

// Both signatures must match, or the handle is rejected.
LM_PORT *PortFromHandle(HANDLE hPort) {
  LM_PORT *port = static_cast<LM_PORT *>(hPort);
  if (port == nullptr || port->Signature != LM_SIGNATURE || port->Signature2 != LM_SIGNATURE) return nullptr;
  return port;
}

BOOL JobIsValid(const LM_JOB *job) {
  return job != nullptr && job->Signature == LM_SIGNATURE && job->Signature2 == LM_SIGNATURE;
}

// Null when the port has no valid job; a channel document never has one.
HANDLE GetPortJobPrinter(LM_PORT *port) {
  return port != nullptr && JobIsValid(port->pJob) ? port->pJob->hPrinter : nullptr;
}

// GetJobW is called first with no buffer to learn the size, then again to fill it; a size below
// JOB_INFO_1W fails with GetJobW's own error.
BOOL GetPortJobMachineName(LM_PORT *port, std::u16string &machine) {
  machine.clear();
  HANDLE printer = GetPortJobPrinter(port);
  if (printer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DWORD needed = 0;
  GetJobW(printer, port->pJob->JobId, 1, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_1W)) return FALSE;
  BYTE *buffer = static_cast<BYTE *>(GlobalAlloc(GPTR, needed));
  if (buffer == nullptr) return Fail(ERROR_OUTOFMEMORY);
  BOOL ok = GetJobW(printer, port->pJob->JobId, 1, buffer, needed, &needed);
  if (ok) {
    const JOB_INFO_1W *info = reinterpret_cast<const JOB_INFO_1W *>(buffer);
    if (info->pMachineName != nullptr) machine.assign(info->pMachineName, NameLength(info->pMachineName));
  }
  GlobalFree(buffer);
  return ok;
}

// If allocating CMonitorSecurity throws, the unique_ptr deletes the CPrintMonitorPort; after
// success it is released and no longer freed here.
BOOL CreatePortMonitor(LM_PORT *port) {
  try {
    std::unique_ptr<CPrintMonitorPort> registry(new CPrintMonitorPort());
    port->pMonitor = new CMonitorSecurity(registry.get());
    registry.release();
    return TRUE;
  } catch (const std::bad_alloc &) {
    return Fail(ERROR_OUTOFMEMORY);
  }
}

// Needs non-empty names and the six basic port routines of the port monitor.
BOOL WINAPI LMOpenPortEx(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                         PHANDLE pHandle, LPMONITOR2 pMonitor2) {
  (void)hMonitor;
  if (pPortName == nullptr || *pPortName == 0 || pPrinterName == nullptr || *pPrinterName == 0 ||
      pHandle == nullptr || pMonitor2 == nullptr || pMonitor2->pfnOpenPort == nullptr ||
      pMonitor2->pfnStartDocPort == nullptr || pMonitor2->pfnWritePort == nullptr ||
      pMonitor2->pfnReadPort == nullptr || pMonitor2->pfnEndDocPort == nullptr ||
      pMonitor2->pfnClosePort == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  EnsurePortLock();
  EnterCriticalSection(&g_portLock);
  for (LM_PORT *p = g_ports; p != nullptr; p = p->pNext) {
    // A port name already open, in any letter case, fails with ERROR_BUSY.
    if (lstrcmpiW(p->pPortName, pPortName) == 0) {
      LeaveCriticalSection(&g_portLock);
      return Fail(ERROR_BUSY);
    }
  }
  // The record and both names share one zeroed block.
  LM_PORT *port = static_cast<LM_PORT *>(GlobalAlloc(GPTR, sizeof(LM_PORT) + TextBytes(pPortName) + TextBytes(pPrinterName)));
  if (port == nullptr) {
    LeaveCriticalSection(&g_portLock);
    return Fail(ERROR_OUTOFMEMORY);
  }
  port->Signature = LM_SIGNATURE;
  port->Signature2 = LM_SIGNATURE;
  BYTE *at = reinterpret_cast<BYTE *>(port + 1);
  port->pPortName = PutText(at, pPortName);
  port->pPrinterName = PutText(at, pPrinterName);
  // The port monitor's table may be shorter than ours (cbSize 148 on old systems).
  size_t copy = pMonitor2->cbSize >= sizeof(DWORD) && pMonitor2->cbSize < sizeof(MONITOR2) ? pMonitor2->cbSize
                                                                                              : sizeof(MONITOR2);
  // A cbSize of 148 copies 148 bytes; the rest of Monitor2 stays zero from GPTR, which keeps later
  // routines null for the null checks further on.
  memcpy(&port->Monitor2, pMonitor2, copy);
  port->hMonitor = hMonitorPort;
  // The slot and start/end lock are auto-reset and start signaled, so each admits one holder at a
  // time; channel-idle is manual-reset and starts signaled.
  port->hJobSlot = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  port->hStartEndLock = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  port->hChannelIdle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // The port monitor's port is opened under the list lock, so no second open of the same name can
  // slip in between the check and the insert.
  if (!port->Monitor2.pfnOpenPort(hMonitorPort, pPortName, &port->hPort)) {
    DWORD e = GetLastError();
    CloseEvents(port);
    FreePort(port);
    LeaveCriticalSection(&g_portLock);
    return Fail(e);
  }
  port->pNext = g_ports;
  g_ports = port;
  LeaveCriticalSection(&g_portLock);
  // Done outside the lock; on failure the record is unlinked and the port monitor's port closed,
  // and its error is kept across the cleanup.
  if (!CreatePortMonitor(port)) {
    DWORD e = GetLastError();
    Unlink(port);
    port->Monitor2.pfnClosePort(port->hPort);
    CloseEvents(port);
    FreePort(port);
    return Fail(e);
  }
  *pHandle = port;
  return TRUE;
}

// A DOC_INFO_2 in DI_CHANNEL mode only tries the slot once without waiting; the lock is taken
// after the slot.
BOOL WINAPI LMStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const BOOL channel = Level == 2 && pDocInfo != nullptr &&
                       reinterpret_cast<const DOC_INFO_2W *>(pDocInfo)->dwMode == DI_CHANNEL;
  const BOOL slot = WaitForSingleObject(port->hJobSlot, channel ? 0 : kJobSlotWait) == WAIT_OBJECT_0;
  if (WaitForSingleObject(port->hStartEndLock, kLockWait) != WAIT_OBJECT_0) {
    if (slot) SetEvent(port->hJobSlot);
    return Fail(ERROR_OPEN_FAILED);
  }
  // Every exit from here gives back the lock, and the slot unless the document keeps it.
  auto fail = [&](DWORD error) {
    if (slot) SetEvent(port->hJobSlot);
    SetEvent(port->hStartEndLock);
    return Fail(error);
  };
  // An open document fails with ERROR_BUSY; otherwise, without the slot, the open fails.
  if (PortTestFlag(port, LM_PORT_DOCUMENT_OPEN)) return fail(ERROR_BUSY);
  if (!slot) return fail(ERROR_OPEN_FAILED);
  PortSetFlag(port, LM_PORT_DOCUMENT_OPEN);
  LM_JOB *job = nullptr;
  if (!channel) {
    job = NewJob(JobId, pPrinterName, Level, pDocInfo);
    if (job != nullptr) {
      PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
      // Administer access is tried first, then default access.
      if (!OpenPrinterW(pPrinterName, &job->hPrinter, &admin) && !OpenPrinterW(pPrinterName, &job->hPrinter, nullptr))
        job->hPrinter = nullptr;
    }
    if (job == nullptr || job->hPrinter == nullptr) {
      DWORD e = job == nullptr ? ERROR_OUTOFMEMORY : GetLastError();
      FreeJob(job);
      PortClearFlag(port, LM_PORT_DOCUMENT_OPEN);
      return fail(e);
    }
  }
  // On failure, a normal job leaves PrinterError 7 on the printer before it is freed.
  if (!port->Monitor2.pfnStartDocPort(port->hPort, pPrinterName, JobId, Level, pDocInfo)) {
    DWORD e = GetLastError();
    // The status monitor must see why the job does not print.
    if (job != nullptr) SetPrinterDataNumber(job->hPrinter, u"PrinterError", PRINTER_ERROR_NOT_CONNECTED);
    FreeJob(job);
    PortClearFlag(port, LM_PORT_DOCUMENT_OPEN);
    return fail(e);
  }
  // A channel document keeps pJob null.
  port->pJob = job;
  // Clears the incomplete mark left by an earlier job.
  if (!channel) PortClearFlag(port, LM_PORT_JOB_INCOMPLETE);
  // The lock is given back before StartDoc, so that failure path undoes the port monitor's
  // document and returns the slot itself.
  SetEvent(port->hStartEndLock);
  if (!channel) {
    if (port->pMonitor == nullptr || !port->pMonitor->StartDoc(port)) {
      DWORD e = port->pMonitor == nullptr ? ERROR_INVALID_PARAMETER : GetLastError();
      port->pJob = nullptr;
      FreeJob(job);
      port->Monitor2.pfnEndDocPort(port->hPort);
      PortClearFlag(port, LM_PORT_DOCUMENT_OPEN);
      SetEvent(port->hJobSlot);
      return Fail(e);
    }
  }
  return TRUE;
}

BOOL WINAPI LMEndDocPort(HANDLE hPort) {
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  LM_JOB *job = JobIsValid(port->pJob) ? port->pJob : nullptr;
  if (job != nullptr && port->pMonitor != nullptr) port->pMonitor->EndDoc(port);
  // An exchange running inside this document (a value request while the job is open)
  // ends before the document does, also one that began while the lock was waited for.
  BOOL locked = FALSE;
  // Waits for idle, then the lock; if a channel exchange began in between, the lock is given back
  // and both are waited for again. A timeout on either ends the loop, with locked possibly FALSE.
  for (;;) {
    const BOOL idle = WaitForSingleObject(port->hChannelIdle, kLockWait) == WAIT_OBJECT_0;
    locked = WaitForSingleObject(port->hStartEndLock, kLockWait) == WAIT_OBJECT_0;
    if (!idle || !locked || WaitForSingleObject(port->hChannelIdle, 0) == WAIT_OBJECT_0) break;
    SetEvent(port->hStartEndLock);
  }
  BOOL result = TRUE;
  // A job is reported sent only when every byte of it went out.
  const BOOL incomplete = job != nullptr && PortTestFlag(port, LM_PORT_JOB_INCOMPLETE);
  if (job != nullptr) {
    // The spooler is told the job reached the printer only while the document is open and no write
    // failed.
    if (PortTestFlag(port, LM_PORT_DOCUMENT_OPEN) && !incomplete)
      SetJobW(job->hPrinter, job->JobId, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    port->pJob = nullptr;
    FreeJob(job);
  }
  // The port monitor's document is ended even after a failed write. An incomplete job that ends
  // cleanly reports ERROR_WRITE_FAULT; otherwise the port monitor's error stands.
  const BOOL ended = port->Monitor2.pfnEndDocPort(port->hPort);
  DWORD error = ended ? ERROR_SUCCESS : GetLastError();
  if (incomplete) {
    PortClearFlag(port, LM_PORT_JOB_INCOMPLETE);
    result = FALSE;
    if (ended) error = ERROR_WRITE_FAULT;
  }
  // The port is free again whatever the port monitor says, or it would print no more.
  if (PortTestFlag(port, LM_PORT_DOCUMENT_OPEN)) {
    PortClearFlag(port, LM_PORT_DOCUMENT_OPEN);
    SetEvent(port->hJobSlot);
  }
  if (!ended) result = FALSE;
  if (locked) SetEvent(port->hStartEndLock);
  // LMClosePort left this record to be freed here; that happens after the lock is given back.
  if (PortTestFlag(port, LM_PORT_CLOSED)) {
    CloseEvents(port);
    FreePort(port);
  }
  if (!result) SetLastError(error);
  return result;
}

// Writes go through the monitor while one exists, and straight to the port monitor after
// LMClosePort removed it.
BOOL WINAPI LMWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr || pcbWritten == nullptr || (pBuffer == nullptr && cbBuf > 0)) return Fail(ERROR_INVALID_PARAMETER);
  const BOOL ok = port->pMonitor == nullptr ? port->Monitor2.pfnWritePort(port->hPort, pBuffer, cbBuf, pcbWritten)
                                            : port->pMonitor->WritePort(port, pBuffer, cbBuf, pcbWritten);
  // The spooler may offer the same bytes again: only a failure it gives up on counts.
  if (ok) PortClearFlag(port, LM_PORT_JOB_INCOMPLETE);
  else PortSetFlag(port, LM_PORT_JOB_INCOMPLETE);
  return ok;
}

BOOL WINAPI LMReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return port->Monitor2.pfnReadPort(port->hPort, pBuffer, cbBuffer, pcbRead);
}

// A named value with ControlID 0 goes to the monitor; every other request passes through. The port
// monitor's routine is required in both cases.
BOOL WINAPI LMGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                     DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                     LPDWORD lpcbReturned) {
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (port->Monitor2.pfnGetPrinterDataFromPort == nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (ControlID == 0 && pValueName != nullptr && *pValueName != 0) {
    if (port->pMonitor == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return port->pMonitor->GetPrinterDataFromPort(port, pValueName, lpInBuffer, cbInBuffer, lpOutBuffer,
                                                  cbOutBuffer, lpcbReturned);
  }
  return port->Monitor2.pfnGetPrinterDataFromPort(port->hPort, ControlID, pValueName, lpInBuffer, cbInBuffer,
                                                  lpOutBuffer, cbOutBuffer, lpcbReturned);
}

// The port monitor is tried first; only a missing routine or a non-success result hands the
// request to the monitor, and the port monitor's code is then dropped.
DWORD WINAPI LMSendRecvBidiDataFromPort(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction,
                                        PBIDI_REQUEST_CONTAINER pReqData, PBIDI_RESPONSE_CONTAINER *ppResData) {
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr) return ERROR_INVALID_PARAMETER;
  if (port->Monitor2.pfnSendRecvBidiDataFromPort != nullptr &&
      port->Monitor2.pfnSendRecvBidiDataFromPort(port->hPort, dwAccessBit, pAction, pReqData, ppResData) ==
          ERROR_SUCCESS)
    return ERROR_SUCCESS;
  if (port->pMonitor == nullptr) return ERROR_INVALID_PARAMETER;
  return port->pMonitor->SendRecvBidiData(port, dwAccessBit, pAction, pReqData, ppResData);
}

// The monitor is deleted even when the port monitor's close then fails; the port then stays
// listed.
BOOL WINAPI LMClosePort(HANDLE hPort) {
  LM_PORT *port = PortFromHandle(hPort);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Forgotten here, so that an EndDocPort still to come skips the monitor.
  CMonitor *monitor = port->pMonitor;
  port->pMonitor = nullptr;
  delete monitor;
  if (!port->Monitor2.pfnClosePort(port->hPort)) return FALSE;
  if (!Unlink(port)) return Fail(ERROR_INVALID_PARAMETER);
  if (PortTestFlag(port, LM_PORT_DOCUMENT_OPEN)) {
    // The spooler's EndDocPort for the open document frees the record.
    PortSetFlag(port, LM_PORT_CLOSED);
    return TRUE;
  }
  CloseEvents(port);
  FreePort(port);
  return TRUE;
}

// Nothing is released here.
VOID WINAPI LMShutdown(HANDLE) {}

}  // namespace vorenlm

using namespace vorenlm;

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
  // The port list is not emptied here: a process that links the library and also loads
  // it sees one attach per load, and its open ports must survive that.
  if (fdwReason == DLL_PROCESS_ATTACH) {
    // Always returns TRUE; only process attach does any work.
    g_module = hinstDLL;
    EnsurePortLock();
  }
  return TRUE;
}

// The monitor handle passed back is the init pointer itself.
extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
  EnsurePortLock();
  if (phMonitor != nullptr) *phMonitor = static_cast<HANDLE>(pMonitorInit);
  FillMonitor2(g_monitor2);
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 5;
  version.dwMinorVersion = 0;
  ULONGLONG mask = 0;
  VER_SET_CONDITION(mask, VER_MAJORVERSION, VER_EQUAL);
  VER_SET_CONDITION(mask, VER_MINORVERSION, VER_EQUAL);
  // True only on Windows 2000, version 5.0.
  const BOOL windows2000 = VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, mask);
  // Windows 2000 gets the 148-byte table size; every other system gets the full MONITOR2 size.
  g_monitor2.cbSize = windows2000 ? 148 : sizeof(MONITOR2);
  return &g_monitor2;
}
