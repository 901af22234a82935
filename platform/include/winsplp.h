// Print monitors: the MONITOR2 table a port monitor or language monitor hands to the
// spooler, its initialisation records and the bidirectional request and response
// containers. Include after <windows.h>.
#pragma once

#include <windows.h>
#include <winspool.h>

#ifndef DI_CHANNEL
// Level 2 document information: a language monitor opens a channel to the device with
// dwMode DI_CHANNEL outside of any job.
#define DI_CHANNEL 1
// DI_READ_SPOOL_JOB is the other dwMode value. It sits under the same DI_CHANNEL guard as
// DOC_INFO_2W and DOC_INFO_2, so a build that already defines DI_CHANNEL keeps its own definitions
// of all of them.
#define DI_READ_SPOOL_JOB 3
// The record a monitor's pfnStartDocPort receives as pDocInfo when its Level is 2.
typedef struct _DOC_INFO_2W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwMode;
  DWORD JobId;
} DOC_INFO_2W, *PDOC_INFO_2W, *LPDOC_INFO_2W;
// The generic name maps to the wide record whether or not UNICODE is defined.
typedef DOC_INFO_2W DOC_INFO_2;
// Three 8-byte pointers take 24 bytes, and dwMode and JobId add 4 each, so the record is 32 bytes
// with no padding. A reordered or widened field fails here at build time.
static_assert(sizeof(DOC_INFO_2W) == 32);
#endif

// The five timeouts a monitor's pfnSetPortTimeOuts receives through lpCTO. All are DWORDs, so the
// record is 20 bytes with no padding.
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

// Bidirectional data.
typedef enum {
  // BIDI_DATA.dwBidiType takes these values, and each picks the union member that holds the value:
  // iData for BIDI_INT, fData for BIDI_FLOAT, bData for BIDI_BOOL, sData for the three text kinds,
  // biData for BIDI_BLOB, and none for BIDI_NULL.
  BIDI_NULL = 0,
  BIDI_INT = 1,
  BIDI_FLOAT = 2,
  BIDI_BOOL = 3,
  BIDI_STRING = 4,
  BIDI_TEXT = 5,
  BIDI_ENUM = 6,
  BIDI_BLOB = 7
} BIDI_TYPE;

// The u prefix makes each action a UTF-16 char16_t literal, to be passed as pAction of
// SendRecvBidiData or pfnSendRecvBidiDataFromPort.
#define BIDI_ACTION_ENUM_SCHEMA u"EnumSchema"
#define BIDI_ACTION_GET u"Get"
#define BIDI_ACTION_SET u"Set"
#define BIDI_ACTION_GET_ALL u"GetAll"
// Values for pfnSendRecvBidiDataFromPort's dwAccessBit. Each is a single bit, so they are tested
// with & rather than ==.
#define BIDI_ACCESS_ADMINISTRATOR 0x1
#define BIDI_ACCESS_USER 0x2

// cbBuf counts the bytes at pData. The 4-byte count is padded to 8 before the pointer, so the
// record takes 16 bytes, the widest member of the BIDI_DATA union.
typedef struct _BINARY_CONTAINER {
  DWORD cbBuf;
  LPBYTE pData;
} BINARY_CONTAINER, *PBINARY_CONTAINER;

// dwBidiType takes 4 bytes, followed by 4 of padding, and decides which union member is live. The
// union starts at 8 because sData and biData.pData need 8-byte alignment, and its widest member,
// biData, brings the total to 8 + 16 = 24, as the assertions check.
typedef struct _BIDI_DATA {
  DWORD dwBidiType;
  union {
    BOOL bData;
    LONG iData;
    LPWSTR sData;
    FLOAT fData;
    BINARY_CONTAINER biData;
  } u;
} BIDI_DATA, *PBIDI_DATA, *LPBIDI_DATA;

// dwReqNumber numbers the request, and a response carries it back in
// BIDI_RESPONSE_DATA.dwReqNumber so answers can be matched. The DWORD is padded to 8, pSchema
// follows, then the 24-byte value: 8 + 8 + 24 = 40.
typedef struct _BIDI_REQUEST_DATA {
  DWORD dwReqNumber;
  LPWSTR pSchema;
  BIDI_DATA data;
} BIDI_REQUEST_DATA, *PBIDI_REQUEST_DATA, *LPBIDI_REQUEST_DATA;

// The header's three DWORDs take 12 bytes and aData is aligned to 16. aData[1] stands for Count
// entries laid out in place, so a container of n requests needs 16 + 40 * n bytes, which is 136
// for three.
typedef struct _BIDI_REQUEST_CONTAINER {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  BIDI_REQUEST_DATA aData[1];  // Count entries
} BIDI_REQUEST_CONTAINER, *PBIDI_REQUEST_CONTAINER, *LPBIDI_REQUEST_CONTAINER;

// dwResult and dwReqNumber share the first 8 bytes, so pSchema is at 8 and data at 16. The record
// therefore has the same 40 bytes as a request.
typedef struct _BIDI_RESPONSE_DATA {
  DWORD dwResult;
  DWORD dwReqNumber;
  LPWSTR pSchema;
  BIDI_DATA data;
} BIDI_RESPONSE_DATA, *PBIDI_RESPONSE_DATA, *LPBIDI_RESPONSE_DATA;

typedef struct _BIDI_RESPONSE_CONTAINER {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  BIDI_RESPONSE_DATA aData[1];  // Count entries
} BIDI_RESPONSE_CONTAINER, *PBIDI_RESPONSE_CONTAINER, *LPBIDI_RESPONSE_CONTAINER;

static_assert(sizeof(BIDI_DATA) == 24);
static_assert(offsetof(BIDI_DATA, u) == 8);
static_assert(sizeof(BIDI_REQUEST_DATA) == 40);
static_assert(offsetof(BIDI_REQUEST_CONTAINER, aData) == 16);
static_assert(sizeof(BIDI_RESPONSE_DATA) == 40);
static_assert(offsetof(BIDI_RESPONSE_DATA, data) == 16);
static_assert(offsetof(BIDI_RESPONSE_CONTAINER, aData) == 16);

// The spooler's router allocates what a monitor hands back in a bidi response; the
// spooler frees it. Reached by GetProcAddress on "spoolss.dll".
extern "C" {
// Returns a response container with room for Count entries, which the spooler frees with
// RouterFreeBidiResponseContainer. RouterAllocBidiMem gives the memory for the texts and blobs an
// entry points to.
PBIDI_RESPONSE_CONTAINER WINAPI RouterAllocBidiResponseContainer(DWORD Count);
LPVOID WINAPI RouterAllocBidiMem(size_t NumBytes);
DWORD WINAPI RouterFreeBidiResponseContainer(PBIDI_RESPONSE_CONTAINER pData);
void WINAPI RouterFreeBidiMem(LPVOID pMemPointer);
// Code the spooler runs for a caller (a printer event) steps into the spooler's own
// identity and back: the token is NULL when the thread acts for nobody.
HANDLE WINAPI RevertToPrinterSelf();
// Order of use: keep the token RevertToPrinterSelf returns, do the work as the spooler, then pass
// that same token here to step back into the caller's identity.
BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken);
}
// The types to cast the GetProcAddress results to before calling the two allocators.
typedef PBIDI_RESPONSE_CONTAINER(WINAPI *PFN_RouterAllocBidiResponseContainer)(DWORD Count);
typedef LPVOID(WINAPI *PFN_RouterAllocBidiMem)(size_t NumBytes);

// Registry access the spooler offers a monitor at initialisation.
typedef struct _MONITORREG {
  // Every function takes as its last argument the hSpooler from MONITORINIT.hSpooler and returns a
  // LONG status.
  DWORD cbSize;
  LONG(WINAPI *fpCreateKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD dwOptions,
                            ACCESS_MASK samDesired, PSECURITY_ATTRIBUTES pSecurityAttributes,
                            PHANDLE phckResult, PDWORD pdwDisposition, HANDLE hSpooler);
  LONG(WINAPI *fpOpenKey)(HANDLE hcKey, LPCWSTR pszSubKey, ACCESS_MASK samDesired,
                          PHANDLE phkResult, HANDLE hSpooler);
  LONG(WINAPI *fpCloseKey)(HANDLE hcKey, HANDLE hSpooler);
  LONG(WINAPI *fpDeleteKey)(HANDLE hcKey, LPCWSTR pszSubKey, HANDLE hSpooler);
  LONG(WINAPI *fpEnumKey)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszName, PDWORD pcchName,
                          PFILETIME pftLastWriteTime, HANDLE hSpooler);
  LONG(WINAPI *fpQueryInfoKey)(HANDLE hcKey, PDWORD pcSubKeys, PDWORD pcbKey, PDWORD pcValues,
                               PDWORD pcbValue, PDWORD pcbData, PDWORD pcbSecurityDescriptor,
                               PFILETIME pftLastWriteTime, HANDLE hSpooler);
  LONG(WINAPI *fpSetValue)(HANDLE hcKey, LPCWSTR pszValue, DWORD dwType, const BYTE *pData,
                           DWORD cbData, HANDLE hSpooler);
  LONG(WINAPI *fpDeleteValue)(HANDLE hcKey, LPCWSTR pszValue, HANDLE hSpooler);
  LONG(WINAPI *fpEnumValue)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszValue, PDWORD pcbValue,
                            PDWORD pType, PBYTE pData, PDWORD pcbData, HANDLE hSpooler);
  LONG(WINAPI *fpQueryValue)(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData,
                             PDWORD pcbData, HANDLE hSpooler);
} MONITORREG, *PMONITORREG;

typedef struct _MONITORINIT {
  // hckRegistryRoot is the key to start from as hcKey with pMonitorReg's functions. bLocal and
  // pszServerName tell whether the spooler is local and which server it names.
  DWORD cbSize;
  HANDLE hSpooler;
  HANDLE hckRegistryRoot;
  PMONITORREG pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
} MONITORINIT, *PMONITORINIT;

// cbSize is 4 bytes padded to 8, then 19 function pointers of 8 bytes follow: 8 + 19 * 8 = 160.
// pfnOpenPort is the second pointer at 16, pfnGetPrinterDataFromPort the thirteenth at 8 + 12 * 8
// = 104, and pfnSendRecvBidiDataFromPort the last at 152, as the assertions check.
typedef struct _MONITOR2 {
  DWORD cbSize;
  BOOL(WINAPI *pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts,
                             DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
  BOOL(WINAPI *pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  // The language monitor's entry. hMonitorPort and pMonitor2 are the port monitor beneath it and
  // that monitor's table, through which it reaches the port.
  BOOL(WINAPI *pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName,
                              LPWSTR pPrinterName, PHANDLE pHandle, struct _MONITOR2 *pMonitor2);
  BOOL(WINAPI *pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                                LPBYTE pDocInfo);
  BOOL(WINAPI *pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL(WINAPI *pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL(WINAPI *pfnEndDocPort)(HANDLE hPort);
  BOOL(WINAPI *pfnClosePort)(HANDLE hPort);
  BOOL(WINAPI *pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL(WINAPI *pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer,
                             LPWSTR lpMonitorName);
  BOOL(WINAPI *pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL(WINAPI *pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  // lpcbReturned receives the bytes written into lpOutBuffer. The buffers are typed LPWSTR, but
  // their sizes are counted in bytes.
  BOOL(WINAPI *pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                          LPWSTR lpInBuffer, DWORD cbInBuffer,
                                          LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                          LPDWORD lpcbReturned);
  BOOL(WINAPI *pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
  BOOL(WINAPI *pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess,
                               PHANDLE phXcv);
  // Unlike the BOOL entries, this returns a Win32 error code. pcbOutputNeeded receives the size
  // pOutputData needs.
  DWORD(WINAPI *pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData,
                                DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                                PDWORD pcbOutputNeeded);
  BOOL(WINAPI *pfnXcvClosePort)(HANDLE hXcv);
  VOID(WINAPI *pfnShutdown)(HANDLE hMonitor);
  // Returns a Win32 error code. On success, *ppResData points to a container the monitor got from
  // RouterAllocBidiResponseContainer, which the spooler then frees.
  DWORD(WINAPI *pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction,
                                             PBIDI_REQUEST_CONTAINER pReqData,
                                             PBIDI_RESPONSE_CONTAINER *ppResData);
} MONITOR2, *PMONITOR2, *LPMONITOR2;

static_assert(sizeof(MONITOR2) == 160);
static_assert(offsetof(MONITOR2, pfnOpenPort) == 16);
static_assert(offsetof(MONITOR2, pfnGetPrinterDataFromPort) == 104);
static_assert(offsetof(MONITOR2, pfnSendRecvBidiDataFromPort) == 152);

// The entry a monitor library exports; the spooler calls it once after loading it.
extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
// InitializePrintMonitor2 stores in *phMonitor the handle that the table's hMonitor arguments
// take.
typedef LPMONITOR2(WINAPI *PFN_InitializePrintMonitor2)(PMONITORINIT pMonitorInit,
                                                       PHANDLE phMonitor);

// Device controls a language monitor sends through the port monitor's
// GetPrinterDataFromPort (ControlID, no value name).
#define IOCTL_USBPRINT_VENDOR_SET_COMMAND 0x220038u
#define IOCTL_USBPRINT_VENDOR_GET_COMMAND 0x22003Cu
#define IOCTL_PAR_QUERY_DEVICE_ID 0x16000Cu

// Point and print: the events of SpoolerCopyFileEvent and the callers of
// GenerateCopyFilePaths.
#define COPYFILE_EVENT_SET_PRINTER_DATAEX 1
// The events are plain numbers 1 to 5 and are compared with ==. The two flags are separate bits
// and are tested with &.
#define COPYFILE_EVENT_DELETE_PRINTER 2
#define COPYFILE_EVENT_ADD_PRINTER_CONNECTION 3
#define COPYFILE_EVENT_DELETE_PRINTER_CONNECTION 4
#define COPYFILE_EVENT_FILES_CHANGED 5
#define COPYFILE_FLAG_CLIENT_SPOOLER 0x00000001
#define COPYFILE_FLAG_SERVER_SPOOLER 0x00000002

// The client a copy-file path is made for (GenerateCopyFilePaths, level 1).
typedef struct _SPLCLIENT_INFO_1 {
  // dwSize holds sizeof(SPLCLIENT_INFO_1) on a 64-bit build: 4 bytes plus 4 of padding, two
  // pointers to 24, three DWORDs to 36, and the WORD to 38, padded to 40.
  DWORD dwSize;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  DWORD dwBuildNum;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  WORD wProcessorArchitecture;
} SPLCLIENT_INFO_1, *PSPLCLIENT_INFO_1, *LPSPLCLIENT_INFO_1;
