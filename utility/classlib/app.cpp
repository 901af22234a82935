/*
 * Gives the toolbox and monitor programs their application base, plus helpers for system error
 * text, raising a window and reading raw resources. Only IsFirstInstance keeps state: the mutex
 * handle in m_hInstanceMutex, which the destructor closes.
 */
#include "app.h"

#include <winuser.h>

BEGIN_MESSAGE_MAP(CBrekUtilApp, CWinApp)
END_MESSAGE_MAP()

CBrekUtilApp::CBrekUtilApp() : m_hInstanceMutex(NULL) {}

CBrekUtilApp::~CBrekUtilApp() {
  if (m_hInstanceMutex) CloseHandle(m_hInstanceMutex);
}

BOOL CBrekUtilApp::InitInstance() { return TRUE; }

int CBrekUtilApp::ExitInstance() { return CWinApp::ExitInstance(); }


CStringA CBrekUtilApp::InstanceMutexName(const char *text) {
  return text ? CStringA(InstanceNameEncode<char, signed char>(text).c_str()) : CStringA();
}

CStringW CBrekUtilApp::InstanceMutexName(const WCHAR *text) {
  return text ? CStringW(InstanceNameEncode<WCHAR, WCHAR>(text).c_str()) : CStringW();
}

BOOL CBrekUtilApp::IsFirstInstance(LPCTSTR text) {
  CString name = InstanceMutexName(text);
  // If the mutex can be opened, another instance started first. Its handle replaces any earlier
  // one, so at most one handle is kept.
  HANDLE other = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name);
  if (other) {
    // Another instance runs; the handle goes with this object instead of lingering.
    if (m_hInstanceMutex) CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = other;
    return FALSE;
  }
  // Instance names are seen by the processes of the user's own session; a
  // descriptor that opens the mutex to every account is not offered.
  if (m_hInstanceMutex) CloseHandle(m_hInstanceMutex);
  m_hInstanceMutex = CreateMutex(NULL, FALSE, name);
  if (!m_hInstanceMutex) return FALSE;
  // This must be read straight after CreateMutex. A mutex made by another process since the open
  // still yields a handle but reports ERROR_ALREADY_EXISTS, so the answer is also FALSE then.
  DWORD error = GetLastError();
  return error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED;
}

CString FormatLastErrorText(DWORD code) {
  LPTSTR buffer = NULL;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates buffer, which must be released with
  // LocalFree below.
  DWORD n = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                          NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPTSTR>(&buffer), 0,
                          NULL);
  CString text;
  if (n != 0 && buffer) text = CString(buffer, static_cast<int>(n));
  if (buffer) LocalFree(buffer);
  if (text.IsEmpty()) return CString(_T("Unknown Error"));
  // Keeps only the first line, e.g. "Access is denied.\r\n" becomes "Access is denied.".
  int end = text.Find(_T("\r\n"));
  if (end >= 0) text = text.Left(end);
  return text;
}

DWORD FormatLastError(LPCTSTR className, LPCTSTR operationName, LPCTSTR callName) {
  (void)className;
  (void)operationName;
  (void)callName;
  DWORD code = GetLastError();
  (void)FormatLastErrorText(code);
  // Puts the code back, since the formatting calls may have changed the thread's last error.
  SetLastError(code);
  return code;
}

BOOL ForceForeground(HWND window) {
  DWORD self = GetCurrentThreadId();
  DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
  // Sharing input with the foreground thread lets BringWindowToTop act. Detaching happens only
  // after a successful attach.
  BOOL attached = AttachThreadInput(self, foreground, TRUE);
  BOOL top = BringWindowToTop(window);
  BOOL detached = attached ? AttachThreadInput(self, foreground, FALSE) : FALSE;
  return attached && top && detached;
}

LPVOID LoadCustomResource(UINT resourceId, LPCTSTR typeName, DWORD &size) {
  size = 0;
  if (!typeName) return NULL;
  CStringW type;
  LPCWSTR typeArg;
  // FindResourceW needs a wide type: numeric ids pass unchanged, and names are converted.
  if (IS_INTRESOURCE(typeName)) {
    typeArg = MAKEINTRESOURCEW(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(typeName)));
  } else {
    type = typeName;
    typeArg = type.GetString();
  }
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), typeArg);
  if (!found) return NULL;
  HGLOBAL loaded = LoadResource(module, found);
  LPVOID bytes = loaded ? LockResource(loaded) : NULL;
  if (bytes) size = SizeofResource(module, found);
  return bytes;
}
