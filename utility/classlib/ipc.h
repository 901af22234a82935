// A named-mutex holder: one low-supply watcher per printer.
#pragma once

#include <tchar.h>
#include <windows.h>

class CIpc {
 public:
  CIpc();
  ~CIpc();
  CIpc(const CIpc &) = delete;
  CIpc &operator=(const CIpc &) = delete;

  // Creates or opens the mutex and keeps its handle; error is 0, ERROR_ALREADY_EXISTS,
  // or the failing call's code.
  HANDLE IpcCreateMutex(LPCTSTR name, LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, DWORD &error);
  // 0: this call made the mutex and the object holds it; ERROR_ALREADY_EXISTS: it
  // existed (nothing is held); otherwise the Win32 code of the failure.
  DWORD CreateOrDetect(LPCTSTR name);

 private:
  HANDLE m_hMutex;
  DWORD m_dwTimeout;  // milliseconds
};
