// The framework's application side: command targets with message maps, the
// application object, its command-line record and the program entry.
//
// The platform library is built once, while the programs are built with 16-bit
// or 8-bit text: the classes whose members hold generic text (CCommandLineInfo,
// CWinApp) live in a namespace of their width, so both can be linked side by side.
#pragma once

#include <afx.h>
#include <platform/cmdline.h>
#include <winreg.h>

#include <string>
#include <vector>

class CWnd;
class CCmdTarget;

// Message maps. Windows come later; a map is already a chain of entry tables that
// ends at CCmdTarget, so command routing works for every target.
typedef void (CCmdTarget::*AFX_PMSG)(void);
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  UINT_PTR nSig;
  AFX_PMSG pfn;
};
struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};
enum AfxSig { AfxSig_end = 0, AfxSig_vv = 1 };

#define CN_COMMAND 0
#define ID_HELP 0xE146
#define ID_APP_EXIT 0xE141
#define AFX_IDS_APP_TITLE 0xE000

#define DECLARE_MESSAGE_MAP()                        \
 protected:                                         \
  static const AFX_MSGMAP *GetThisMessageMap();     \
  const AFX_MSGMAP *GetMessageMap() const override; \
                                                    \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                             \
  const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }       \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                                       \
    typedef theClass ThisClass;                                                           \
    typedef baseClass TheBaseClass;                                                       \
    (void)sizeof(ThisClass *);                                                            \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                \
  {0, 0, 0, 0, AfxSig_end, static_cast<AFX_PMSG>(nullptr)}                               \
  }                                                                                      \
  ;                                                                                      \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                    \
  }

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
  // Runs the first handler of the command found along the chain of maps.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

 protected:
  static const AFX_MSGMAP *GetThisMessageMap();
  virtual const AFX_MSGMAP *GetMessageMap() const;
};

// The thread part of the application: the framework's entry runs these three.
class CWinThread : public CCmdTarget {
 public:
  CWinThread() = default;
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return m_nExitCode; }
  // Nothing to pump without windows: the run ends at once with ExitInstance.
  virtual int Run() { return ExitInstance(); }

  CWnd *m_pMainWnd = nullptr;
  DWORD m_nThreadID = 0;
  int m_nExitCode = 0;
};

// The one application object of the process (registered by its constructor).
CWinThread *AfxGetThreadApp();
void AfxSetThreadApp(CWinThread *app, HINSTANCE hInstance);
void AfxClearThreadApp(CWinThread *app);
// Runs InitInstance, then Run (or ExitInstance when InitInstance failed); no
// exception leaves it (an escaped one ends the program with -1).
int AfxRunApplication(CWinThread *app);

// Splits a command line into arguments the way the Microsoft C run-time does:
// blanks and tabs separate, double quotes group (two of them inside a quoted part
// stand for one), 2n backslashes before a quote give n and the quote groups,
// 2n+1 give n and a literal quote, other backslashes stand as they are.
std::vector<std::string> AfxSplitCommandLine(const char *pszCmdLine);
std::vector<std::u16string> AfxSplitCommandLine(const WCHAR *pszCmdLine);

#ifdef UNICODE
#define AFX_TEXT_WIDTH afx_w
#else
#define AFX_TEXT_WIDTH afx_a
#endif

inline namespace AFX_TEXT_WIDTH {

class CCommandLineInfo : public CObject {
 public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };

  CCommandLineInfo() = default;
  ~CCommandLineInfo() override = default;

  // pszParam is one argument without its leading "-" or "/" when bFlag is TRUE.
  virtual void ParseParam(const TCHAR *pszParam, BOOL bFlag, BOOL bLast) {
    if (!pszParam) return;
    if (bFlag) {
      ParseParamFlag(CString(pszParam));
    } else {
      ParseParamNotFlag(pszParam);
    }
    ParseLast(bLast);
  }

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;
  CString m_strFileName;
  CString m_strPrinterName;
  CString m_strDriverName;
  CString m_strPortName;

 protected:
  void ParseParamFlag(CString flag) {
    flag.MakeLower();
    if (flag == _T("pt")) {
      m_nShellCommand = FilePrintTo;
    } else if (flag == _T("p")) {
      m_nShellCommand = FilePrint;
    } else if (flag == _T("dde")) {
      m_nShellCommand = FileDDE;
    } else if (flag == _T("embedding")) {
      m_bRunEmbedded = TRUE;
      m_bShowSplash = FALSE;
    } else if (flag == _T("automation")) {
      m_bRunAutomated = TRUE;
      m_bShowSplash = FALSE;
    } else if (flag == _T("regserver") || flag == _T("register")) {
      m_nShellCommand = AppRegister;
    } else if (flag == _T("unregserver") || flag == _T("unregister")) {
      m_nShellCommand = AppUnregister;
    } else if (flag == _T("nologo")) {
      m_bShowSplash = FALSE;
    }
  }
  void ParseParamNotFlag(const TCHAR *pszParam) {
    if (m_strFileName.IsEmpty()) {
      m_strFileName = pszParam;
    } else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty()) {
      m_strPrinterName = pszParam;
    } else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty()) {
      m_strDriverName = pszParam;
    } else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty()) {
      m_strPortName = pszParam;
    }
  }
  void ParseLast(BOOL bLast) {
    if (bLast && m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
  }
};

class CWinApp : public CWinThread {
 public:
  // The application name defaults to the string AFX_IDS_APP_TITLE of the program,
  // else the program's file name without its extension.
  explicit CWinApp(const TCHAR *lpszAppName = nullptr) {
    if (lpszAppName) {
      m_strAppName = lpszAppName;
      m_pszAppName = m_strAppName.GetString();
    }
    AfxSetThreadApp(this, nullptr);
  }
  ~CWinApp() override { AfxClearThreadApp(this); }

  // Splits m_lpCmdLine and hands every argument to the record; a switch ("-" or
  // "/" first) without that character and with bFlag TRUE.
  void ParseCommandLine(CCommandLineInfo &rCmdInfo) {
    std::vector<std::basic_string<TCHAR>> args = AfxSplitCommandLine(m_lpCmdLine ? m_lpCmdLine : _T(""));
    for (size_t i = 0; i < args.size(); ++i) {
      const TCHAR *param = args[i].c_str();
      BOOL flag = param[0] == '-' || param[0] == '/';
      if (flag) ++param;
      rCmdInfo.ParseParam(param, flag, i + 1 == args.size());
    }
  }

  // The framework's help command; the help system arrives with the windows.
  virtual void OnHelp() {}

  // Called by the program entry before InitInstance.
  BOOL InitApplicationInstance(HINSTANCE hInstance, TCHAR *lpCmdLine, int nCmdShow) {
    m_hInstance = hInstance;
    m_lpCmdLine = lpCmdLine ? lpCmdLine : const_cast<TCHAR *>(_T(""));
    m_nCmdShow = nCmdShow;
    AfxSetThreadApp(this, hInstance);
    m_strExeName = ModuleBaseName(hInstance);
    m_pszExeName = m_strExeName.GetString();
    if (!m_pszAppName) {
      if (!m_strAppName.LoadString(hInstance, AFX_IDS_APP_TITLE)) m_strAppName = m_strExeName;
      m_pszAppName = m_strAppName.GetString();
    }
    return TRUE;
  }

  // The per-user profile lives under HKEY_CURRENT_USER\Software\<key>\<application
  // name>\<section> once a registry key is set; without one nothing is stored and
  // reads give their defaults.
  void SetRegistryKey(const TCHAR *lpszRegistryKey) {
    if (!lpszRegistryKey) return;
    m_strRegistryKey = lpszRegistryKey;
    m_pszRegistryKey = m_strRegistryKey.GetString();
    m_pszProfileName = m_pszAppName;
  }
  UINT GetProfileInt(const TCHAR *lpszSection, const TCHAR *lpszEntry, int nDefault) {
    DWORD value = 0, type = 0, size = sizeof(value);
    HKEY key = OpenSectionKey(lpszSection, FALSE);
    if (!key || !lpszEntry) {
      if (key) RegCloseKey(key);
      return static_cast<UINT>(nDefault);
    }
    LSTATUS rc = RegQueryValueExW(key, CStringW(lpszEntry).GetString(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return static_cast<UINT>(nDefault);
    return value;
  }
  BOOL WriteProfileInt(const TCHAR *lpszSection, const TCHAR *lpszEntry, int nValue) {
    HKEY key = OpenSectionKey(lpszSection, TRUE);
    if (!key || !lpszEntry) {
      if (key) RegCloseKey(key);
      return FALSE;
    }
    DWORD value = static_cast<DWORD>(nValue);
    LSTATUS rc = RegSetValueExW(key, CStringW(lpszEntry).GetString(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  CString GetProfileString(const TCHAR *lpszSection, const TCHAR *lpszEntry, const TCHAR *lpszDefault = nullptr) {
    CString fallback(lpszDefault ? lpszDefault : _T(""));
    HKEY key = OpenSectionKey(lpszSection, FALSE);
    if (!key || !lpszEntry) {
      if (key) RegCloseKey(key);
      return fallback;
    }
    CStringW entry(lpszEntry);
    DWORD type = 0, size = 0;
    LSTATUS rc = RegQueryValueExW(key, entry.GetString(), nullptr, &type, nullptr, &size);
    CStringW text;
    if (rc == ERROR_SUCCESS && type == REG_SZ) {
      int chars = static_cast<int>(size / sizeof(WCHAR));
      rc = RegQueryValueExW(key, entry.GetString(), nullptr, &type, reinterpret_cast<BYTE *>(text.GetBuffer(chars)), &size);
      text.ReleaseBuffer(rc == ERROR_SUCCESS ? static_cast<int>(size / sizeof(WCHAR)) : 0);
      text.ReleaseBuffer();  // up to the first NUL
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return fallback;
    return CString(text);
  }
  // A null value removes the entry.
  BOOL WriteProfileString(const TCHAR *lpszSection, const TCHAR *lpszEntry, const TCHAR *lpszValue) {
    HKEY key = OpenSectionKey(lpszSection, TRUE);
    if (!key || !lpszEntry) {
      if (key) RegCloseKey(key);
      return FALSE;
    }
    CStringW entry(lpszEntry);
    LSTATUS rc;
    if (!lpszValue) {
      rc = RegDeleteValueW(key, entry.GetString());
    } else {
      CStringW value(lpszValue);
      rc = RegSetValueExW(key, entry.GetString(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.GetString()),
                          static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }

  HINSTANCE m_hInstance = nullptr;
  TCHAR *m_lpCmdLine = nullptr;
  int m_nCmdShow = 0;
  const TCHAR *m_pszAppName = nullptr;
  const TCHAR *m_pszExeName = nullptr;
  const TCHAR *m_pszRegistryKey = nullptr;
  const TCHAR *m_pszProfileName = nullptr;

  DECLARE_MESSAGE_MAP()

 private:
  HKEY OpenSectionKey(const TCHAR *lpszSection, BOOL create) {
    if (!m_pszRegistryKey || !m_pszProfileName || !lpszSection) return nullptr;
    CStringW path(u"Software\\");
    path += CStringW(m_pszRegistryKey);
    path += u"\\";
    path += CStringW(m_pszProfileName);
    path += u"\\";
    path += CStringW(lpszSection);
    HKEY key = nullptr;
    LSTATUS rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                        : RegOpenKeyExW(HKEY_CURRENT_USER, path.GetString(), 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
  }
  CString m_strRegistryKey;

  static CString ModuleBaseName(HINSTANCE hInstance) {
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(hInstance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return CString();
    CStringW name(path, static_cast<int>(n));
    int slash = std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/'));
    name = name.Mid(slash + 1);
    int dot = name.ReverseFind(u'.');
    if (dot > 0) name = name.Left(dot);
    return CString(name);
  }

  CString m_strAppName;
  CString m_strExeName;
};

inline const AFX_MSGMAP *CWinApp::GetMessageMap() const { return GetThisMessageMap(); }
inline const AFX_MSGMAP *CWinApp::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, static_cast<AFX_PMSG>(nullptr)}};
  static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
  return &map;
}

inline CWinApp *AfxGetApp() { return static_cast<CWinApp *>(AfxGetThreadApp()); }

// The command line after the program's own name, as WinMain receives it: a quoted
// name ends at the next quote, a plain one at the first blank; blanks after it go too.
inline TCHAR *AfxSkipProgramName(TCHAR *line) {
  if (!line) return line;
  return line + platform::CommandLineArgumentsStart(std::basic_string_view<TCHAR>(line));
}

// The program entry: main() hands over the command-line text after the program's
// own name. Runs the one application object's InitInstance, Run and ExitInstance.
inline int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, TCHAR *lpCmdLine, int nCmdShow) {
  (void)hPrevInstance;
  CWinApp *app = AfxGetApp();
  if (!app) return -1;
  if (!hInstance) hInstance = GetModuleHandleW(nullptr);
  try {
    if (!app->InitApplicationInstance(hInstance, lpCmdLine, nCmdShow)) return -1;
  } catch (...) {
    return -1;
  }
  return AfxRunApplication(app);
}

}  // namespace AFX_TEXT_WIDTH

// ---- Windows, dialogs, fonts and device contexts ----
//
// These classes hold no generic text, so they are built once in the platform and
// serve both widths; every call whose Win32 name has an 8-bit and a 16-bit form
// is offered under both names (SetWindowTextA / SetWindowTextW ...), so the
// generic name maps onto a member whichever width the caller builds with.

#include <wingdi.h>

#include <cstring>

#ifndef ICON_SMALL
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

// Signatures of the window-message entries (beside AfxSig_end and AfxSig_vv).
#define AfxSig_v_up 2  // void (UINT_PTR): WM_TIMER
#define AfxSig_h_v 3   // HCURSOR (void): WM_QUERYDRAGICON
#define AfxSig_v_v 4   // void (void): WM_PAINT, WM_DESTROY

#define ON_BN_CLICKED(id, memberFxn) \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, 0, AfxSig_v_up, AfxMsgPmsg(static_cast<void (CWnd::*)(UINT_PTR)>(&ThisClass::OnTimer))},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_v_v, AfxMsgPmsg(static_cast<void (CWnd::*)()>(&ThisClass::OnPaint))},
#define ON_WM_DESTROY() \
  {WM_DESTROY, 0, 0, 0, AfxSig_v_v, AfxMsgPmsg(static_cast<void (CWnd::*)()>(&ThisClass::OnDestroy))},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_h_v, AfxMsgPmsg(static_cast<HCURSOR (CWnd::*)()>(&ThisClass::OnQueryDragIcon))},

// A window handler kept in a map entry; the dispatch turns it back by the entry's
// signature before the call.
template <typename PFN>
inline AFX_PMSG AfxMsgPmsg(PFN pfn) {
  static_assert(sizeof(PFN) == sizeof(AFX_PMSG));
  AFX_PMSG p;
  std::memcpy(&p, &pfn, sizeof(p));
  return p;
}

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd &) = delete;
  CWnd &operator=(const CWnd &) = delete;

  // The framework object attached to the window, else a temporary one that the
  // framework drops when the outermost modal dialog ends (or with AfxDeleteTempMaps).
  static CWnd *FromHandle(HWND hWnd);
  // The attached object only; null for a window nobody attached.
  static CWnd *FromHandlePermanent(HWND hWnd);
  BOOL Attach(HWND hWnd);
  HWND Detach();
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); }

  CWnd *GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  BOOL SetWindowTextA(const char *lpszString);
  BOOL SetWindowTextW(const WCHAR *lpszString);
  int GetWindowTextA(char *lpszStringBuf, int nMaxCount) const;
  int GetWindowTextW(WCHAR *lpszStringBuf, int nMaxCount) const;
  void GetWindowTextA(CStringA &rString) const;
  void GetWindowTextW(CStringW &rString) const;
  void GetWindowTextA(CStringW &rString) const { GetWindowTextW(rString); }
  void GetWindowTextW(CStringA &rString) const { GetWindowTextA(rString); }
  int GetWindowTextLengthA() const;
  int GetWindowTextLengthW() const;
  BOOL ShowWindow(int nCmdShow);
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
  BOOL KillTimer(UINT_PTR nIDEvent);
  void SetFont(class CFont *pFont, BOOL bRedraw = TRUE);
  class CFont *GetFont() const;
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  void Invalidate(BOOL bErase = TRUE);
  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
  // A rectangle in screen coordinates into this window's client coordinates.
  void ScreenToClient(LPRECT lpRect) const {
    POINT corners[2] = {{lpRect->left, lpRect->top}, {lpRect->right, lpRect->bottom}};
    ::ScreenToClient(m_hWnd, &corners[0]);
    ::ScreenToClient(m_hWnd, &corners[1]);
    *lpRect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  BOOL FlashWindow(BOOL bInvert);
  BOOL BringWindowToTop();
  static CWnd *GetActiveWindow();
  static CWnd *GetForegroundWindow();
  LRESULT SendMessageA(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL DestroyWindow();
  int MessageBoxA(const char *lpszText, const char *lpszCaption = nullptr, UINT nType = MB_OK);
  int MessageBoxW(const WCHAR *lpszText, const WCHAR *lpszCaption = nullptr, UINT nType = MB_OK);

  // Message handlers the maps can name; the defaults do what the window would do
  // without the framework.
  virtual void OnTimer(UINT_PTR nIDEvent);
  virtual void OnPaint();
  virtual HCURSOR OnQueryDragIcon();
  virtual void OnDestroy();

  // One message through the maps: TRUE when a handler took it (*pResult then holds
  // its result). WM_COMMAND goes through OnCommand.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The handling the window has without the framework (for a dialog: nothing).
  LRESULT Default();

  HWND m_hWnd = nullptr;
  // Set by Default() while a handler runs: the window's own handling is wanted.
  BOOL m_bDefaulted = FALSE;

 protected:
  static const AFX_MSGMAP *GetThisMessageMap();
  const AFX_MSGMAP *GetMessageMap() const override;
};

// Drops the temporary objects FromHandle made.
void AfxDeleteTempMaps();

// GDI objects: the object owns its handle and deletes it.
class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  ~CGdiObject() override { DeleteObject(); }
  CGdiObject(const CGdiObject &) = delete;
  CGdiObject &operator=(const CGdiObject &) = delete;
  BOOL DeleteObject() {
    if (!m_hObject) return FALSE;
    BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
  }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h) {
    if (m_hObject || !h) return FALSE;
    m_hObject = h;
    return TRUE;
  }
  HGDIOBJ Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
  }
  HGDIOBJ m_hObject = nullptr;
};

class CFont : public CGdiObject {
 public:
  CFont() = default;
  // The 16-bit record; the GDI keeps fonts by their 16-bit face names.
  BOOL CreateFontIndirect(const LOGFONTW *lpLogFont) {
    if (m_hObject || !lpLogFont) return FALSE;
    m_hObject = ::CreateFontIndirectW(lpLogFont);
    return m_hObject != nullptr;
  }
  BOOL GetLogFont(LOGFONTW *pLogFont) const {
    return m_hObject && pLogFont && ::GetObjectW(m_hObject, sizeof(LOGFONTW), pLogFont) == sizeof(LOGFONTW);
  }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  // A font the framework does not own (as from WM_GETFONT); valid while the window lives.
  static CFont *FromHandle(HFONT hFont);
};

class CDC : public CObject {
 public:
  CDC() = default;
  ~CDC() override = default;
  CDC(const CDC &) = delete;
  CDC &operator=(const CDC &) = delete;
  BOOL DrawIcon(int x, int y, HICON hIcon) { return m_hDC && ::DrawIcon(m_hDC, x, y, hIcon); }
  HDC GetSafeHdc() const { return m_hDC; }
  HDC m_hDC = nullptr;
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd *pWnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd = nullptr;
};

class CDataExchange {
 public:
  CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  // The control the next exchange uses; remembered for the checks that follow it.
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }
  // A check failed: the focus goes back to the control and the exchange stops.
  void Fail();

  BOOL m_bSaveAndValidate;
  CWnd *m_pDlgWnd;
  HWND m_hWndLastControl = nullptr;
  int m_idLastControl = 0;
  BOOL m_bFailed = FALSE;
};

void DDX_Text(CDataExchange *pDX, int nIDC, CStringA &value);
void DDX_Text(CDataExchange *pDX, int nIDC, CStringW &value);
void DDX_Text(CDataExchange *pDX, int nIDC, int &value);
void DDV_MaxChars(CDataExchange *pDX, const CStringA &value, int nChars);
void DDV_MaxChars(CDataExchange *pDX, const CStringW &value, int nChars);

class CDialog : public CWnd {
 public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
  ~CDialog() override;

  // Runs the template of the resource module modally with this object attached to
  // the dialog window; the result of EndDialog, or -1 when the dialog could not be made.
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int nResult);
  // FALSE (with the focus on the control) when a check failed.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  UINT m_nIDHelp = 0;
  UINT m_nIDTemplate = 0;
  CWnd *m_pParentWnd = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange *pDX);
  static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  static const AFX_MSGMAP *GetThisMessageMap();
  const AFX_MSGMAP *GetMessageMap() const override;
};
