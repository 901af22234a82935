#include "monitor.h"
#include "data_settings.h"

#include <platform/text.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "data_status.h"

namespace vorenlm {

// ---- CPrintMonitorPort ----

CPrintMonitorPort::CPrintMonitorPort() : m_ownTransport(new CPrinterData()) {
  SetPrinterDataObject(m_ownTransport.get());
}

CPrintMonitorPort::~CPrintMonitorPort() = default;

CData *CPrintMonitorPort::CreateJobData() { return new CDataPrintJobZRQEncrypt(); }

BOOL CPrintMonitorPort::IsJobDataIdle() {
  auto *job = dynamic_cast<CDataPrintJob *>(FindData(VALUE_ID_JOB_DATA));
  return job == nullptr || job->IsIdle();
}

BOOL CPrintMonitorPort::IsCopyStartPending() {
  auto *job = dynamic_cast<CDataPrintJob *>(FindData(VALUE_ID_JOB_DATA));
  return job != nullptr && job->GetChunkCount() > 0 && job->IsCopyStart();
}

// ---- CPrintJob, printer data ----

JOB_INFO_1W *CPrintJob::GetFirstJobs(DWORD count, DWORD &returned) {
  returned = 0;
  if (m_printer == nullptr) return nullptr;
  DWORD needed = 0;
  if (EnumJobsW(m_printer, 0, count, 1, nullptr, 0, &needed, &returned) && returned == 0) return nullptr;
  returned = 0;
  if (needed == 0) return nullptr;
  try {
    m_buffer.assign(needed, 0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  if (!EnumJobsW(m_printer, 0, count, 1, m_buffer.data(), needed, &needed, &returned) || returned == 0) {
    returned = 0;
    return nullptr;
  }
  return reinterpret_cast<JOB_INFO_1W *>(m_buffer.data());
}

static BOOL IsBeingDeleted(const JOB_INFO_1W *job) {
  return job != nullptr && (job->Status & (JOB_STATUS_DELETED | JOB_STATUS_DELETING)) != 0;
}

BOOL SetPrinterDataNumber(HANDLE printer, LPCWSTR value, int number) {
  if (printer == nullptr) return FALSE;
  char text[16];
  int n = snprintf(text, sizeof(text), "%d", number);
  if (n < 0) return FALSE;
  return SetPrinterDataW(printer, value, REG_BINARY, reinterpret_cast<const BYTE *>(text),
                         static_cast<DWORD>(n) + 1) == ERROR_SUCCESS;
}

// ---- CMonitor ----

CMonitor::CMonitor(CPrintMonitor *registry) : m_registry(registry) {
  char name[32];
  snprintf(name, sizeof(name), "MUTEX%d", static_cast<int>(reinterpret_cast<uintptr_t>(registry) & 0xFFFFFFFFu));
  std::u16string wide(name, name + strlen(name));
  m_mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  m_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CMonitor::~CMonitor() {
  StopStatusThread();
  delete m_registry;
  if (m_mutex != nullptr) CloseHandle(m_mutex);
  if (m_wake != nullptr) CloseHandle(m_wake);
}

BOOL CMonitor::StartDoc(LM_PORT *port) {
  m_busy = 0;
  m_polled = 0;
  m_cancelSent = 0;
  m_current = nullptr;
  BOOL result = m_registry != nullptr && m_registry->ResetJobData(port);
  m_run = 1;
  m_port = port;
  if (m_thread == nullptr) {
    if (m_wake != nullptr) ResetEvent(m_wake);
    DWORD id = 0;
    m_thread = CreateThread(nullptr, MONITOR_THREAD_STACK, StatusThreadProc, this, CREATE_SUSPENDED, &id);
    if (m_thread != nullptr) m_suspended = 1;
    else m_run = 0;
  }
  if (m_thread == nullptr) m_polled = 1;  // no thread to wait for: the job prints without polling
  return result;
}

DWORD WINAPI CMonitor::StatusThreadProc(LPVOID parameter) {
  static_cast<CMonitor *>(parameter)->RunStatusThread();
  return 0;
}

void CMonitor::RunStatusThread() {
  LM_PORT *port = m_port;
  CPrintJob job(GetPortJobPrinter(port));
  while (m_run) {
    BOOL ok = TRUE;
    if (QueryStatus(port, ok) != nullptr) m_busy = ok ? 0 : 1;
    m_polled = 1;
    if (!m_run) break;
    if (HANDLE mutex = AcquireDevice(port)) {
      DWORD returned = 0;
      JOB_INFO_1W *first = job.GetFirstJobs(1, returned);
      if (returned > 0 && IsBeingDeleted(first)) {
        ReleaseDevice(port, mutex);
        CancelJob(port);
        m_cancelSent = 1;
        ReleaseDevice(port, nullptr);
        break;
      }
      ReleaseDevice(port, mutex);
    }
    if (!m_run) break;
    // A wait rather than a sleep, so that a stop does not wait out the pause.
    if (m_wake != nullptr) WaitForSingleObject(m_wake, MONITOR_POLL_INTERVAL);
    else Sleep(MONITOR_POLL_INTERVAL);
  }
}

void CMonitor::ResumeStatusThread() {
  if (m_suspended && m_thread != nullptr) {
    ResumeThread(m_thread);
    m_suspended = 0;
  }
}

void CMonitor::SuspendStatusThread() {
  if (!m_suspended && m_thread != nullptr) {
    SuspendThread(m_thread);
    m_suspended = 1;
  }
}

void CMonitor::StopStatusThread() {
  m_run = 0;
  m_polled = 1;
  if (m_thread == nullptr) return;
  if (m_wake != nullptr) SetEvent(m_wake);
  ResumeStatusThread();
  // The thread must be gone before anything it uses is freed.
  while (WaitForSingleObject(m_thread, MONITOR_THREAD_STOP_WAIT) == WAIT_TIMEOUT) {
    ResumeStatusThread();
  }
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_suspended = 0;
}

CDataStatusZRQ *CMonitor::QueryStatus(LM_PORT *port, BOOL &ok) {
  ok = TRUE;
  if (m_registry == nullptr) return nullptr;
  HANDLE mutex = AcquireDevice(port);
  if (mutex == nullptr) return nullptr;
  CDataStatusZRQ *result = nullptr;
  CData *chain = m_registry->GetData(VALUE_ID_STATUS);
  CDataStatusZRQ *status = m_registry->GetStatusData();
  if (chain != nullptr && status != nullptr && Exchange(port, chain)) {
    int deviceError = 0;
    status->GetDeviceError(deviceError);
    int statusCode = 0;
    int errorClass = 0;
    ok = status->Evaluate(errorClass, statusCode);
    HANDLE printer = GetPortJobPrinter(port);
    SetPrinterDataNumber(printer, u"PrinterStatus", statusCode);
    SetPrinterDataNumber(printer, u"PrinterError", errorClass);
    SetPrinterDataNumber(printer, u"DeviceError", deviceError);
    int count = 0;
    if (status->GetValue("Count", count)) SetPrinterDataNumber(printer, u"CardCount", count);
    m_registry->OnStatusQueried();
    result = status;
  }
  ReleaseDevice(port, mutex);
  return result;
}

BOOL CMonitor::EndDoc(LM_PORT *port) {
  HANDLE printer = GetPortJobPrinter(port);
  CPrintJob job(printer);
  if (m_current != nullptr) {
    DWORD returned = 0;
    JOB_INFO_1W *first = job.GetFirstJobs(1, returned);
    if (returned == 0 || !IsBeingDeleted(first)) {
      m_current->RewindToCarry();
      CPrinterData *transport = m_registry->GetPrinterDataObject();
      if (transport != nullptr && !transport->Send(port, m_current)) PortSetFlag(port, LM_PORT_JOB_INCOMPLETE);
    }
    m_current = nullptr;
  }
  StopStatusThread();
  for (;;) {
    DWORD returned = 0;
    JOB_INFO_1W *first = job.GetFirstJobs(1, returned);
    BOOL deleting = returned > 0 && IsBeingDeleted(first);
    if (deleting && !m_cancelSent) {
      CancelJob(port);
      m_cancelSent = 1;
    }
    if (!deleting) {
      job.GetFirstJobs(2, returned);
      if (returned >= 2) break;
    }
    BOOL ok = TRUE;
    CDataStatusZRQ *status = QueryStatus(port, ok);
    if (status == nullptr || !status->IsPrinting()) break;
    Sleep(MONITOR_END_POLL_INTERVAL);
  }
  // A job that did not go out whole leaves the failure showing.
  const BOOL whole = !PortTestFlag(port, LM_PORT_JOB_INCOMPLETE);
  SetPrinterDataNumber(printer, u"PrinterError", whole ? PRINTER_ERROR_NONE : PRINTER_ERROR_NOT_CONNECTED);
  return whole;
}

HANDLE CMonitor::AcquireDevice(LM_PORT *port) {
  const DWORD start = GetTickCount();
  if (m_mutex == nullptr || WaitForSingleObject(m_mutex, MONITOR_MUTEX_WAIT) != WAIT_OBJECT_0) {
    SetLastError(ERROR_BUSY);
    return nullptr;
  }
  // A nested acquisition already has the device.
  if (++m_depth > 1) return m_mutex;
  DOC_INFO_2W channel = {};
  channel.dwMode = DI_CHANNEL;
  for (;;) {
    // Reset before the channel is asked for, so that a document found open cannot end
    // before the exchange that runs inside it (its EndDocPort waits for the event).
    ResetEvent(port->hChannelIdle);
    if (LMStartDocPort(port, nullptr, 0, 2, reinterpret_cast<LPBYTE>(&channel))) {
      PortSetFlag(port, LM_PORT_OWN_CHANNEL);
      SetEvent(port->hChannelIdle);
      return m_mutex;
    }
    const DWORD error = GetLastError();
    // A document is open: the exchange runs inside it, and the event stays reset until
    // ReleaseDevice.
    if (error == ERROR_BUSY) return m_mutex;
    SetEvent(port->hChannelIdle);
    // A document that is starting or ending holds the port for a moment: look again,
    // until the port has been taken for as long as the mutex may be waited for.
    if (error == ERROR_OPEN_FAILED && GetTickCount() - start < MONITOR_MUTEX_WAIT) {
      Sleep(MONITOR_PORT_RETRY);
      continue;
    }
    --m_depth;
    ReleaseMutex(m_mutex);
    SetLastError(error == ERROR_OPEN_FAILED ? ERROR_BUSY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
}

void CMonitor::ReleaseDevice(LM_PORT *port, HANDLE mutex) {
  if (mutex != nullptr && m_depth > 0) --m_depth;
  if (m_depth == 0) {
    SetEvent(port->hChannelIdle);
    if (PortTestFlag(port, LM_PORT_OWN_CHANNEL)) {
      PortClearFlag(port, LM_PORT_OWN_CHANNEL);
      if (!LMEndDocPort(port) && PortTestFlag(port, LM_PORT_DOCUMENT_OPEN)) {
        PortClearFlag(port, LM_PORT_DOCUMENT_OPEN);
        SetEvent(port->hJobSlot);
      }
    }
  }
  if (mutex != nullptr) ReleaseMutex(mutex);
}

BOOL CMonitor::Exchange(LM_PORT *port, CData *object) {
  CPrinterData *transport = m_registry != nullptr ? m_registry->GetPrinterDataObject() : nullptr;
  if (transport == nullptr) return TRUE;
  for (CData *o = object; o != nullptr; o = o->GetNext()) {
    if (!transport->Exchange(port, o)) {
      if (GetLastError() == ERROR_NOT_SUPPORTED) return TRUE;
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CMonitor::CancelJob(LM_PORT *port) {
  CData *cancel = m_registry != nullptr ? m_registry->GetData(VALUE_ID_CANCEL_PRINT) : nullptr;
  if (cancel == nullptr || m_registry->GetPrinterDataObject() == nullptr) return TRUE;
  HANDLE mutex = AcquireDevice(port);
  if (mutex == nullptr) return FALSE;
  BOOL ok = Exchange(port, cancel);
  ReleaseDevice(port, mutex);
  return ok;
}

BOOL CMonitor::WritePort(LM_PORT *port, LPBYTE buffer, DWORD size, LPDWORD written) {
  *written = 0;
  ResumeStatusThread();
  if (m_current == nullptr) {
    CData *job = m_registry != nullptr ? m_registry->GetData(VALUE_ID_JOB_DATA) : nullptr;
    if (job == nullptr) return port->Monitor2.pfnWritePort(port->hPort, buffer, size, written);
    m_current = dynamic_cast<CDataPrintJob *>(m_registry->FeedJobData(buffer, size));
    if (m_current == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  if (m_current->GetChunkCount() > 0) {
    if (m_current->GetSendMethod() == DATA_SEND_VENDOR) {
      HANDLE mutex = AcquireDevice(port);
      if (mutex == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      BOOL ok = Exchange(port, m_current);
      ReleaseDevice(port, mutex);
      if (ok && m_current->GetChunkCount() > 0) {
        // The port monitor has no vendor command: the chunk cannot go anywhere.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
      }
      if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      return TRUE;
    }
    if (m_busy) {
      Sleep(MONITOR_BUSY_PAUSE);
      return TRUE;
    }
    if (!m_polled) {
      Sleep(MONITOR_FIRST_POLL_PAUSE);
      return TRUE;
    }
    CPrinterData *transport = m_registry->GetPrinterDataObject();
    if (transport == nullptr || !transport->Send(port, m_current)) {
      // A port that waited its time-out for the printer says so, so that the spooler can
      // tell a printer that takes nothing from one that failed.
      if (transport == nullptr || GetLastError() != ERROR_TIMEOUT) SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  *written = m_current->TakeConsumed();
  m_current = nullptr;
  return TRUE;
}

namespace {

// Values that make the printer act are carried out only for a caller who may administer
// the printer: the spooler runs the request under the caller's identity, so opening the
// port's printer for administration answers it.
BOOL CallerAdministersPrinter(LM_PORT *port) {
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE printer = nullptr;
  if (port->pPrinterName == nullptr || !OpenPrinterW(port->pPrinterName, &printer, &defaults)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ClosePrinter(printer);
  return TRUE;
}

// A request's chain may run only when the printer it names belongs to this port and the
// caller may change what the value changes; the last error says why not.
BOOL AuthorizeRequest(LM_PORT *port, DWORD id, CData *object) {
  if (!ValueAuthorizeRequest(object, port->pPortName)) return FALSE;
  return !ValueChangesPrinter(id) || CallerAdministersPrinter(port);
}

}  // namespace

BOOL CMonitor::GetPrinterDataFromPort(LM_PORT *port, LPCWSTR request, LPWSTR, DWORD, LPWSTR out, DWORD outSize,
                                      LPDWORD needed) {
  if (needed == nullptr || m_registry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  // A cut request would be another request (a cut password is another password).
  const DWORD id = request != nullptr && platform::WStrLenBounded(request, VALUE_REQUEST_MAX + 1) <= VALUE_REQUEST_MAX
                       ? m_registry->GetValueId(request)
                       : VALUE_ID_NONE;
  if (id == VALUE_ID_NONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The mutex is held from setting the request's parameters to the end of its exchange,
  // so that another request cannot change them in between.
  HANDLE mutex = AcquireDevice(port);
  if (mutex == nullptr) return FALSE;
  BOOL result = FALSE;
  CData *object = m_registry->GetDataForRequest(request);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (!AuthorizeRequest(port, id, object)) {
    // the last error (ERROR_ACCESS_DENIED or ERROR_INVALID_PARAMETER) stands
  } else if (Exchange(port, object)) {
    size_t total = 0;
    for (CData *o = object; o != nullptr; o = o->GetNext()) total += strlen(o->GetResponse());
    if (total == 0) {
      SetLastError(ERROR_NO_DATA);
    } else if (total >= 0xFFFFFFFFu) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else {
      *needed = static_cast<DWORD>(total + 1);
      result = TRUE;
      if (out != nullptr && outSize != 0 && outSize >= *needed) {
        char *at = reinterpret_cast<char *>(out);
        for (CData *o = object; o != nullptr; o = o->GetNext()) {
          const char *text = o->GetResponse();
          size_t n = strlen(text);
          memcpy(at, text, n);
          at += n;
        }
        *at = 0;
      }
    }
  }
  ReleaseDevice(port, mutex);
  return result;
}

DWORD CMonitor::SendRecvBidiData(LM_PORT *port, DWORD access, LPCWSTR action, PBIDI_REQUEST_CONTAINER request,
                                 PBIDI_RESPONSE_CONTAINER *response) {
  if (request == nullptr || response == nullptr || m_registry == nullptr) return ERROR_INVALID_PARAMETER;
  // Both schemas send raw commands to the printer: administrators only.
  if ((access & BIDI_ACCESS_ADMINISTRATOR) == 0) return ERROR_ACCESS_DENIED;
  HANDLE mutex = AcquireDevice(port);
  if (mutex == nullptr) return ERROR_DEVICE_NOT_AVAILABLE;
  CBidiRespContainer container;
  DWORD result = ERROR_SUCCESS;
  if (!container.Allocate(request->Count)) {
    result = ERROR_OUTOFMEMORY;
  } else {
    const BOOL get = action != nullptr && lstrcmpW(action, BIDI_ACTION_GET) == 0;
    for (DWORD i = 0; i < request->Count && result == ERROR_SUCCESS; i++) {
      const BIDI_REQUEST_DATA &entry = request->aData[i];
      DWORD id = VALUE_ID_NONE;
      if (entry.pSchema != nullptr && lstrcmpW(entry.pSchema, BIDI_SCHEMA_PASSTHROUGH) == 0) id = VALUE_ID_PASSTHROUGH_OUT;
      else if (entry.pSchema != nullptr && lstrcmpW(entry.pSchema, BIDI_SCHEMA_PASSTHROUGH_APDU) == 0)
        id = VALUE_ID_PASSTHROUGH_APDU;
      if (id == VALUE_ID_NONE) {
        result = ERROR_NOT_SUPPORTED;
        break;
      }
      CData *object = m_registry->GetData(id);
      CBidiValue *value = dynamic_cast<CBidiValue *>(object);
      if (value == nullptr) {
        result = ERROR_NOT_SUPPORTED;
        break;
      }
      if (!value->SetBidiRequest(entry, get)) {
        result = ERROR_INVALID_PARAMETER;
        break;
      }
      if (!Exchange(port, object)) {
        result = ERROR_DEVICE_NOT_AVAILABLE;
        break;
      }
      if (get) {
        DWORD size = 0;
        const BYTE *bytes = value->GetReplyBytes(size);
        if (!container.SetBlob(i, bytes, size)) result = ERROR_OUTOFMEMORY;
      }
    }
    if (result == ERROR_SUCCESS) *response = container.Detach();
  }
  ReleaseDevice(port, mutex);
  return result;  // a container not handed out is freed with `container`
}

}  // namespace vorenlm
