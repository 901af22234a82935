// The programs' application base: the single-instance test on a named mutex, and
// the small routines beside it.
#pragma once

#include <afxwin.h>
#include <tchar.h>
#include <windows.h>

#include "instance_name.h"

#define TOOLBOX_INSTANCE_GUARD _T(TOOLBOX_INSTANCE_GUARD_TEXT)
#define MONITOR_INSTANCE_GUARD _T(MONITOR_INSTANCE_GUARD_TEXT)

class CBrekUtilApp : public CWinApp {
 public:
  CBrekUtilApp();
  ~CBrekUtilApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // TRUE when no other process holds the instance mutex of the (upper-cased) text;
  // the mutex made here is held until the application object goes.
  virtual BOOL IsFirstInstance(LPCTSTR text);

  // The instance mutex name of a text: the decimal codes of its characters from
  // the last to the first, 8-bit codes signed (the monitor), 16-bit unsigned (the toolbox).
  static CStringA InstanceMutexName(const char *text);
  static CStringW InstanceMutexName(const WCHAR *text);

  DECLARE_MESSAGE_MAP()

 protected:
  HANDLE m_hInstanceMutex;
};

// The calling thread's last-error code; the system's text for it is formed and
// dropped (nothing is shown or logged). The names only identify the failing call.
DWORD FormatLastError(LPCTSTR className, LPCTSTR operationName, LPCTSTR callName);
// The system's text for a code up to its first line break, or "Unknown Error".
CString FormatLastErrorText(DWORD code);

BOOL ForceForeground(HWND window);

// The bytes of a resource of the program's resource module, or null; size is 0 then.
LPVOID LoadCustomResource(UINT resourceId, LPCTSTR typeName, DWORD &size);
