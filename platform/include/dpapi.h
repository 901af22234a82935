// Data protection: CryptProtectData / CryptUnprotectData and CryptProtectMemory.
// Blobs are sealed with authenticated encryption to the machine's key pair: any process
// seals with its public half, only the spooler side holds the private half, and
// CryptUnprotectData answers only callers in a print-monitor module (one the spooler
// loads by InitializePrintMonitor2) or a module a test names.
#pragma once

#include <windows.h>

typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE *pbData;
} DATA_BLOB, *PDATA_BLOB, CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_AUDIT 0x10
#define CRYPTPROTECT_VERIFY_PROTECTION 0x40

#define CRYPTPROTECTMEMORY_BLOCK_SIZE 16
#define CRYPTPROTECTMEMORY_SAME_PROCESS 0x0
#define CRYPTPROTECTMEMORY_CROSS_PROCESS 0x1
#define CRYPTPROTECTMEMORY_SAME_LOGON 0x2

// pDataOut->pbData is allocated with LocalAlloc; the caller frees it with LocalFree.
BOOL WINAPI CryptProtectData(DATA_BLOB *pDataIn, LPCWSTR szDataDescr, DATA_BLOB *pOptionalEntropy, PVOID pvReserved,
                             CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags, DATA_BLOB *pDataOut);
// *ppszDataDescr (when asked for) and pDataOut->pbData are freed with LocalFree.
BOOL WINAPI CryptUnprotectData(DATA_BLOB *pDataIn, LPWSTR *ppszDataDescr, DATA_BLOB *pOptionalEntropy,
                               PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags,
                               DATA_BLOB *pDataOut);

// In place; cbDataIn must be a multiple of CRYPTPROTECTMEMORY_BLOCK_SIZE. Only the
// same-process scope is offered.
BOOL WINAPI CryptProtectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags);
BOOL WINAPI CryptUnprotectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags);

namespace platform {

// The spooler service keeps the machine's private key in a file only its owner may read:
// created exclusively with mode 0600, refused when it is not a regular file of this user
// with no group or other access, or not 32 bytes. The public half goes to path + ".pub"
// (mode 0644). Without a key file the pair lives only in this process (unit tests, where
// the spooler runs in-process).
BOOL DpapiUseKeyFile(const char *path);
// The key holder writes its public half to `path` as well (mode 0644): the spooler service
// publishes it beside its socket, "<socket>.pub", where every client process that reaches the
// service (CARD_SPOOLER_SOCKET) and holds no key of its own finds it to seal for the service.
BOOL DpapiPublishPublicKey(const char *path);
// A client process seals with the public half only; it can never unprotect.
BOOL DpapiUsePublicKeyFile(const char *path);
// Forgets the machine key (a fresh in-process key is made on next use).
void DpapiReset();
// Test hook: callers in this module count as the spooler side.
void DpapiTrustModule(HMODULE module);
void DpapiUntrustModules();

}  // namespace platform
