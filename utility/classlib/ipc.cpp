/*
 * Keeps one named mutex handle per object so a process can tell whether another already made the
 * name. IpcCreateMutex replaces any handle it holds, and CreateOrDetect drops the handle when the
 * name existed, so only the first creator keeps the mutex alive.
 */
#include "ipc.h"

#include "app.h"

CIpc::CIpc() : m_hMutex(NULL), m_dwTimeout(5000) { (void)m_dwTimeout; }

CIpc::~CIpc() {
  if (m_hMutex) CloseHandle(m_hMutex);
}

HANDLE CIpc::IpcCreateMutex(LPCTSTR name, LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, DWORD &error) {
  // A second call must not strand the handle of the first.
  if (m_hMutex) {
    CloseHandle(m_hMutex);
    m_hMutex = NULL;
  }
  m_hMutex = CreateMutex(attributes, initialOwner, name);
  if (m_hMutex) {
    // GetLastError is read right after CreateMutex, which returns a valid handle even when the
    // name already existed.
    error = GetLastError() == ERROR_ALREADY_EXISTS ? ERROR_ALREADY_EXISTS : 0;
  } else {
    error = FormatLastError(_T("CIpc"), _T("IpcCreateMutex"), _T("CreateMutex"));
  }
  return m_hMutex;
}

DWORD CIpc::CreateOrDetect(LPCTSTR name) {
  DWORD error = 0;
  if (!IpcCreateMutex(name, NULL, FALSE, error)) return error;
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(m_hMutex);
    m_hMutex = NULL;
  }
  return error;
}
