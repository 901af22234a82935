// The framework's window object: the handle maps and the routing of window
// messages through the message maps.
#include <afxwin.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "mfc/mfc_internal.h"

namespace {

// Objects attached to windows, for every thread (a dialog's procedure runs on the
// thread that made it, but tests look windows up from others).
struct PERMANENT_MAP {
  // Every lookup, attach and detach takes this lock, because the map is shared by all threads.
  std::mutex lock;
  // Maps each handle to the one object attached to it. An entry is added only by Attach and
  // removed only by Detach of that same object.
  std::map<HWND, CWnd *> windows;
};
PERMANENT_MAP &Permanent() {
  static PERMANENT_MAP m;
  return m;
}

// Temporary wrappers of windows nobody attached; each thread keeps its own until
// its outermost modal dialog ends.
struct TEMP_MAPS {
  // Wrappers made by FromHandle for handles that are not in the permanent map. The map owns the
  // wrapper objects but never the windows.
  std::map<HWND, std::unique_ptr<CWnd>> windows;
  std::map<HFONT, std::unique_ptr<CFont>> fonts;
  ~TEMP_MAPS() {
    // Clearing m_hWnd first makes ~CWnd skip Detach, so destroying a wrapper touches neither the
    // window nor the shared permanent map.
    for (auto &w : windows) w.second->m_hWnd = nullptr;
    // Each font wrapper gives up its handle before the map destroys it, because these fonts were
    // only looked up here, not made here.
    for (auto &f : fonts) f.second->Detach();
  }
};
TEMP_MAPS &Temp() {
  thread_local TEMP_MAPS t;
  return t;
}

}  // namespace

// Drops only the calling thread's wrappers. Any pointer that FromHandle or CFont::FromHandle
// returned on this thread is invalid afterwards, and the next lookup of that handle makes a new
// wrapper.
void AfxDeleteTempMaps() {
  TEMP_MAPS &t = Temp();
  for (auto &w : t.windows) w.second->m_hWnd = nullptr;
  t.windows.clear();
  for (auto &f : t.fonts) f.second->Detach();
  t.fonts.clear();
}

CWnd::~CWnd() {
  // An object still attached leaves the permanent map here, so a later lookup of its handle cannot
  // return a destroyed object.
  if (m_hWnd) Detach();
}

// Finds only objects attached with Attach and never makes a wrapper. It returns null for a null or
// unknown handle.
CWnd *CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  PERMANENT_MAP &m = Permanent();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.windows.find(hWnd);
  return it == m.windows.end() ? nullptr : it->second;
}

// Looks in the permanent map, then in this thread's temporary map, and only then makes a wrapper.
// Repeated calls for the same unattached handle on one thread return the same wrapper until
// AfxDeleteTempMaps runs. It returns null when allocation fails.
CWnd *CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd *p = FromHandlePermanent(hWnd)) return p;
  TEMP_MAPS &t = Temp();
  auto it = t.windows.find(hWnd);
  if (it != t.windows.end()) return it->second.get();
  try {
    auto wnd = std::make_unique<CWnd>();
    wnd->m_hWnd = hWnd;
    CWnd *p = wnd.get();
    t.windows.emplace(hWnd, std::move(wnd));
    return p;
  } catch (...) {
    return nullptr;
  }
}

// Fails when this object already has a window, or when the handle is already attached to another
// object, since emplace keeps the first entry for a key.
BOOL CWnd::Attach(HWND hWnd) {
  if (!hWnd || m_hWnd) return FALSE;
  PERMANENT_MAP &m = Permanent();
  std::lock_guard<std::mutex> guard(m.lock);
  try {
    if (!m.windows.emplace(hWnd, this).second) return FALSE;
  } catch (...) {
    return FALSE;
  }
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    PERMANENT_MAP &m = Permanent();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.windows.find(h);
    // The entry is removed only when it names this object, so detaching another object that holds
    // the same handle never unhooks the attached owner.
    if (it != m.windows.end() && it->second == this) m.windows.erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

CWnd *CWnd::GetDlgItem(int nID) const { return m_hWnd ? FromHandle(::GetDlgItem(m_hWnd, nID)) : nullptr; }
int CWnd::GetDlgCtrlID() const { return m_hWnd ? static_cast<int>(::GetWindowLongPtrW(m_hWnd, GWLP_ID)) : 0; }
// A null text is passed on as an empty string.
BOOL CWnd::SetWindowTextA(const char *s) { return m_hWnd && ::SetWindowTextA(m_hWnd, s ? s : ""); }
BOOL CWnd::SetWindowTextW(const WCHAR *s) { return m_hWnd && ::SetWindowTextW(m_hWnd, s ? s : u""); }
int CWnd::GetWindowTextA(char *buf, int n) const { return m_hWnd ? ::GetWindowTextA(m_hWnd, buf, n) : 0; }
int CWnd::GetWindowTextW(WCHAR *buf, int n) const { return m_hWnd ? ::GetWindowTextW(m_hWnd, buf, n) : 0; }
int CWnd::GetWindowTextLengthA() const { return m_hWnd ? ::GetWindowTextLengthA(m_hWnd) : 0; }
int CWnd::GetWindowTextLengthW() const { return m_hWnd ? ::GetWindowTextLengthW(m_hWnd) : 0; }

void CWnd::GetWindowTextA(CStringA &s) const {
  s.Empty();
  if (!m_hWnd) return;
  int n = ::GetWindowTextLengthA(m_hWnd);
  if (n <= 0) return;
  // The reported length may exceed what is actually copied, so the buffer holds n characters plus
  // the terminator and ReleaseBuffer keeps only the copied count. For example, n = 10 and got = 7
  // leave a 7-character string.
  int got = ::GetWindowTextA(m_hWnd, s.GetBuffer(n + 1), n + 1);
  s.ReleaseBuffer(got > 0 ? got : 0);
}

void CWnd::GetWindowTextW(CStringW &s) const {
  s.Empty();
  if (!m_hWnd) return;
  int n = ::GetWindowTextLengthW(m_hWnd);
  if (n <= 0) return;
  int got = ::GetWindowTextW(m_hWnd, s.GetBuffer(n + 1), n + 1);
  s.ReleaseBuffer(got > 0 ? got : 0);
}

BOOL CWnd::ShowWindow(int nCmdShow) { return m_hWnd && ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return m_hWnd && ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return m_hWnd && ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return m_hWnd && ::IsIconic(m_hWnd); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) { return m_hWnd ? ::SetTimer(m_hWnd, id, ms, proc) : 0; }
BOOL CWnd::KillTimer(UINT_PTR id) { return m_hWnd && ::KillTimer(m_hWnd, id); }

void CWnd::SetFont(CFont *pFont, BOOL bRedraw) {
  if (m_hWnd) ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont *CWnd::GetFont() const {
  if (!m_hWnd) return nullptr;
  // The returned wrapper lives in this thread's temporary font map, so it must not be kept past
  // AfxDeleteTempMaps.
  return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  if (!m_hWnd) return nullptr;
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

void CWnd::Invalidate(BOOL bErase) {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, bErase);
}

void CWnd::GetClientRect(LPRECT r) const {
  if (!r) return;
  if (!m_hWnd || !::GetClientRect(m_hWnd, r)) *r = RECT{};
}

BOOL CWnd::FlashWindow(BOOL bInvert) { return m_hWnd && ::FlashWindow(m_hWnd, bInvert); }
BOOL CWnd::BringWindowToTop() { return m_hWnd && ::BringWindowToTop(m_hWnd); }
CWnd *CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd *CWnd::GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
LRESULT CWnd::SendMessageA(UINT msg, WPARAM w, LPARAM l) { return m_hWnd ? ::SendMessageA(m_hWnd, msg, w, l) : 0; }
LRESULT CWnd::SendMessageW(UINT msg, WPARAM w, LPARAM l) { return m_hWnd ? ::SendMessageW(m_hWnd, msg, w, l) : 0; }

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  BOOL ok = ::DestroyWindow(h);
  // Handlers run during ::DestroyWindow may already have detached this object or given it another
  // handle, so it detaches only when it still holds the destroyed one.
  if (m_hWnd == h) Detach();
  return ok;
}

int CWnd::MessageBoxA(const char *text, const char *caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption, type);
}
int CWnd::MessageBoxW(const WCHAR *text, const WCHAR *caption, UINT type) {
  return ::MessageBoxW(m_hWnd, text, caption, type);
}

void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnDestroy() { Default(); }

// For a window the framework handles through a dialog procedure, the handling
// without the framework is the dialog manager's: the procedure reports the message
// as not taken (see CDialog::DialogProc).
LRESULT CWnd::Default() {
  m_bDefaulted = TRUE;
  return 0;
}

// The low word of wParam is the command ID and the high word is the notification code. For
// example, ID 1 with code 0 gives OnCmdMsg(1, 0).
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) {
  LRESULT result = 0;
  if (pResult) *pResult = 0;
  if (message == WM_COMMAND) return OnCommand(wParam, lParam);
  // Walks from this class's map up through each base map. The first matching entry wins, so a
  // derived class's entry for a message hides the base's.
  for (const AFX_MSGMAP *map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
      if (e->nMessage != message || message == WM_COMMAND || !e->pfn) continue;
      switch (e->nSig) {
        case AfxSig_v_up: (this->*AfxMemberCast<void (CWnd::*)(UINT_PTR)>(e->pfn))(static_cast<UINT_PTR>(wParam)); break;
        case AfxSig_v_v: (this->*AfxMemberCast<void (CWnd::*)()>(e->pfn))(); break;
        case AfxSig_h_v:
          result = reinterpret_cast<LRESULT>((this->*AfxMemberCast<HCURSOR (CWnd::*)()>(e->pfn))());
          break;
        // An entry whose signature this switch does not know is skipped, and the search goes on.
        default: continue;
      }
      if (pResult) *pResult = result;
      return TRUE;
    }
  }
  return FALSE;
}

const AFX_MSGMAP *CWnd::GetThisMessageMap() {
  // CWnd's table holds only the end marker, so a search through it passes straight on to
  // CCmdTarget's map.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
  return &map;
}
const AFX_MSGMAP *CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// Works like CWnd::FromHandle but has no permanent map. Every font found by handle gets a
// thread-local wrapper, kept until AfxDeleteTempMaps or thread exit.
CFont *CFont::FromHandle(HFONT hFont) {
  if (!hFont) return nullptr;
  TEMP_MAPS &t = Temp();
  auto it = t.fonts.find(hFont);
  if (it != t.fonts.end()) return it->second.get();
  try {
    auto font = std::make_unique<CFont>();
    font->Attach(hFont);
    CFont *p = font.get();
    t.fonts.emplace(hFont, std::move(font));
    return p;
  } catch (...) {
    return nullptr;
  }
}

CPaintDC::CPaintDC(CWnd *pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
  // BeginPaint is called only when there is a window. The destructor pairs it with EndPaint only
  // when both the window and a DC are present.
  if (m_hWnd) m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
  if (m_hWnd && m_hDC) ::EndPaint(m_hWnd, &m_ps);
}
