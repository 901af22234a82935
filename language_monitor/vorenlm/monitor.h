// The document on the language-monitor side of a port: job data to the printer, the
// status thread, value and bidi requests, and the port's named mutex.
#pragma once

#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <atomic>
#include <memory>
#include <vector>

#include "bidi_container.h"
#include "data_print_job.h"
#include "lm_port.h"
#include "print_monitor.h"
#include "printer_data_transport.h"

namespace vorenlm {

inline constexpr DWORD MONITOR_MUTEX_WAIT = 5000;
inline constexpr DWORD MONITOR_POLL_INTERVAL = 5000;
inline constexpr DWORD MONITOR_END_POLL_INTERVAL = 1000;
inline constexpr DWORD MONITOR_BUSY_PAUSE = 1000;
// The pause of print data that wait for the document's first status read.
inline constexpr DWORD MONITOR_FIRST_POLL_PAUSE = 50;
// How often a request looks again at a port whose document is starting or ending.
inline constexpr DWORD MONITOR_PORT_RETRY = 20;
inline constexpr DWORD MONITOR_THREAD_STOP_WAIT = 30000;
inline constexpr DWORD MONITOR_THREAD_STACK = 0x4000;

// The port's registry: the value registry with the job-data object and the port's own
// transport.
class CPrintMonitorPort : public CPrintMonitorZRQ {
 public:
  CPrintMonitorPort();
  ~CPrintMonitorPort() override;
  BOOL IsJobDataIdle() override;
  BOOL IsCopyStartPending() override;

 protected:
  CData *CreateJobData() override;

 private:
  std::unique_ptr<CPrinterData> m_ownTransport;
};

// The first jobs of the job's printer.
class CPrintJob {
 public:
  explicit CPrintJob(HANDLE printer) : m_printer(printer) {}
  JOB_INFO_1W *GetFirstJobs(DWORD count, DWORD &returned);

 private:
  HANDLE m_printer;
  std::vector<BYTE> m_buffer;
};

BOOL SetPrinterDataNumber(HANDLE printer, LPCWSTR value, int number);

class CMonitor {
 public:
  // Takes ownership of the registry.
  explicit CMonitor(CPrintMonitor *registry);
  CMonitor(const CMonitor &) = delete;
  CMonitor &operator=(const CMonitor &) = delete;
  virtual ~CMonitor();

  virtual BOOL EndDoc(LM_PORT *port);
  virtual BOOL GetPrinterDataFromPort(LM_PORT *port, LPCWSTR request, LPWSTR in, DWORD inSize, LPWSTR out,
                                      DWORD outSize, LPDWORD needed);
  virtual BOOL StartDoc(LM_PORT *port);
  virtual DWORD SendRecvBidiData(LM_PORT *port, DWORD access, LPCWSTR action, PBIDI_REQUEST_CONTAINER request,
                                 PBIDI_RESPONSE_CONTAINER *response);
  virtual BOOL WritePort(LM_PORT *port, LPBYTE buffer, DWORD size, LPDWORD written);
  virtual BOOL CancelJob(LM_PORT *port);
  virtual CDataStatusZRQ *QueryStatus(LM_PORT *port, BOOL &ok);

  HANDLE AcquireDevice(LM_PORT *port);
  void ReleaseDevice(LM_PORT *port, HANDLE mutex);
  BOOL Exchange(LM_PORT *port, CData *object);
  void ResumeStatusThread();
  void StopStatusThread();
  // Stops the status thread at its next wait until the next resume; the caller holds the
  // port mutex, so the thread is never stopped inside an exchange.
  void SuspendStatusThread();

  CPrintMonitor *GetRegistry() const { return m_registry; }
  BOOL IsBusy() const { return m_busy.load() != 0; }

 protected:
  void RunStatusThread();
  static DWORD WINAPI StatusThreadProc(LPVOID parameter);

  CPrintMonitor *m_registry;
  CDataPrintJob *m_current = nullptr;
  CBidiRespContainer m_response;
  HANDLE m_mutex = nullptr;
  std::atomic<int> m_run{0};
  std::atomic<int> m_busy{0};
  // The status thread has read the printer once in this document (or runs no more): before
  // that, print data wait as for a busy printer, so that none goes to a printer that already
  // reports an error when the document begins.
  std::atomic<int> m_polled{1};
  std::atomic<int> m_cancelSent{0};
  LM_PORT *m_port = nullptr;
  std::atomic<int> m_suspended{0};
  HANDLE m_thread = nullptr;
  HANDLE m_wake = nullptr;  // ends the status thread's pause at once when it must stop
  // Nested AcquireDevice calls of the mutex owner; read without the mutex by a release
  // that holds none.
  std::atomic<DWORD> m_depth{0};
};

}  // namespace vorenlm
