// The records of the language monitor on a port: one LM_PORT per open port and one
// LM_JOB per job open on it, and the MONITOR2 routines the spooler calls.
#pragma once

#include <windows.h>
#include <winsplp.h>

#include <string>

namespace vorenlm {

class CMonitor;

inline constexpr DWORD LM_SIGNATURE = 0x51474C4D;  // "QGLM"

// LM_PORT flags.
inline constexpr DWORD LM_PORT_DOCUMENT_OPEN = 0x1;
inline constexpr DWORD LM_PORT_OWN_CHANNEL = 0x4;
// The last write of the open document failed: its bytes did not all reach the printer.
inline constexpr DWORD LM_PORT_JOB_INCOMPLETE = 0x8;
// ClosePort ran while a document was open; EndDocPort frees the record.
inline constexpr DWORD LM_PORT_CLOSED = 0x100;

struct LM_JOB {
  DWORD Signature;
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pDocument;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  HANDLE hPrinter;
  DWORD Signature2;
};

struct LM_PORT {
  DWORD Signature;
  LPWSTR pPortName;
  LPWSTR pPrinterName;  // the printer the spooler opened the port for
  MONITOR2 Monitor2;  // the port monitor's table
  HANDLE hMonitor;    // the port monitor's monitor handle
  HANDLE hPort;       // the port monitor's port handle
  DWORD Flags;        // read and changed only through the PortFlag helpers
  CMonitor *pMonitor;
  HANDLE hJobSlot;       // auto-reset, created signalled: one document per port
  HANDLE hStartEndLock;  // auto-reset, created signalled
  HANDLE hChannelIdle;   // manual-reset, created signalled
  LM_JOB *pJob;
  LM_PORT *pNext;
  DWORD Signature2;
};

// The record behind a port handle, or null when the handle is not one.
LM_PORT *PortFromHandle(HANDLE hPort);
BOOL JobIsValid(const LM_JOB *job);

// The flags are shared by the job thread, the request threads and the status thread.
inline BOOL PortTestFlag(LM_PORT *port, DWORD flag) {
  return (__atomic_load_n(&port->Flags, __ATOMIC_SEQ_CST) & flag) != 0;
}
inline void PortSetFlag(LM_PORT *port, DWORD flag) {
  __atomic_fetch_or(&port->Flags, flag, __ATOMIC_SEQ_CST);
}
inline void PortClearFlag(LM_PORT *port, DWORD flag) {
  __atomic_fetch_and(&port->Flags, ~flag, __ATOMIC_SEQ_CST);
}

HANDLE GetPortJobPrinter(LM_PORT *port);
BOOL GetPortJobMachineName(LM_PORT *port, std::u16string &machine);
BOOL CreatePortMonitor(LM_PORT *port);

BOOL WINAPI LMOpenPortEx(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                         PHANDLE pHandle, LPMONITOR2 pMonitor2);
BOOL WINAPI LMStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI LMWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI LMReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
BOOL WINAPI LMEndDocPort(HANDLE hPort);
BOOL WINAPI LMClosePort(HANDLE hPort);
BOOL WINAPI LMGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                     DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                     LPDWORD lpcbReturned);
VOID WINAPI LMShutdown(HANDLE hMonitor);
DWORD WINAPI LMSendRecvBidiDataFromPort(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction,
                                        PBIDI_REQUEST_CONTAINER pReqData,
                                        PBIDI_RESPONSE_CONTAINER *ppResData);

}  // namespace vorenlm
