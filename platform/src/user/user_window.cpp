// Window records behind checked handles, window classes, creation and destruction,
// and the attributes a window carries.
#include <unistd.h>

#include <algorithm>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

USER_STATE &UserState() {
  static USER_STATE *s = new USER_STATE;  // outlives every static destructor that may still post
  return *s;
}

// Folds only ASCII a to z. Every class key is built this way, so "button" and "BUTTON" name the
// same class, but other letters must match exactly.
std::u16string UserUpper(std::u16string_view s) {
  std::u16string u(s);
  for (auto &c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return u;
}

// A handle counts only if it is in the table and its record still carries kWndSignature. Unlike
// UserFind(), this sets no last error.
WND_PTR UserFindQuiet(HWND h) {
  if (!h) return nullptr;
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto it = s.windows.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.windows.end() || it->second->signature != kWndSignature) return nullptr;
  return it->second;
}

WND_PTR UserFind(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::u16string UserText(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return {};
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  return w->text;
}

void UserSetTextRaw(HWND h, const std::u16string &text) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  w->text = text;
}

DWORD UserStyle(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w ? w->style : 0;
}

// Only child windows have a control id. A top-level window gives 0 here, since its `id` is never
// set from the menu argument.
int UserCtrlId(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

std::vector<HWND> UserChildren(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return {};
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  return w->children;
}

// WM_COMMAND carries the control id in the low word, the notification code in the high word, and
// the control's handle in lParam.
void UserNotifyParent(HWND ctl, WORD code) {
  WND_PTR w = UserFindQuiet(ctl);
  if (!w || !w->parent) return;
  UserSend(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(ctl));
}

// When the caller passes no header, a local one is used. Either way, hwndFrom, idFrom and code are
// overwritten before the send.
LRESULT UserNotifyParentNm(HWND ctl, UINT code, NMHDR *hdr) {
  WND_PTR w = UserFindQuiet(ctl);
  if (!w || !w->parent) return 0;
  NMHDR local{};
  if (!hdr) hdr = &local;
  hdr->hwndFrom = ctl;
  hdr->idFrom = static_cast<UINT_PTR>(w->id);
  hdr->code = code;
  return UserSend(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(hdr));
}

namespace {

// An atom is matched by a linear scan of the classes, and an unknown atom gives an empty key,
// which matches no class because class names are never empty. Names longer than 256 characters are
// cut.
std::u16string ClassKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    WORD atom = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    USER_STATE &s = UserState();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (auto &c : s.classes)
      if (c.second->atom == atom) return c.first;
    return {};
  }
  return UserUpper(std::u16string_view(name, WStrLenBounded(name, 256)));
}

// Built-ins are registered before the first lookup, so "Button" and the rest can be found without
// any explicit registration.
std::shared_ptr<USER_CLASS> FindClass(LPCWSTR name) {
  UserRegisterBuiltIns();
  if (!name) return nullptr;
  std::u16string key = ClassKey(name);
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto it = s.classes.find(key);
  return it == s.classes.end() ? nullptr : it->second;
}

// Rejects a missing name or procedure, extra byte counts outside 0 to 4096, and an integer id used
// as a name. Keys are upper-cased, so registering "myClass" after "MYCLASS" fails with
// ERROR_CLASS_ALREADY_EXISTS. Built-ins keep their fixed atom; all other classes take nextAtom in
// turn.
ATOM RegisterClassCommon(const WNDCLASSEXW &wc, bool ansi, bool builtIn, ATOM fixedAtom = 0) {
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 4096 ||
      wc.cbWndExtra > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // User classes make sure the built-ins exist first, so a user class can't take a built-in name.
  // Built-in registration skips this step, since it already runs inside that call_once.
  if (!builtIn) UserRegisterBuiltIns();
  auto c = std::make_shared<USER_CLASS>();
  c->name = IS_INTRESOURCE(wc.lpszClassName) ? std::u16string()
                                               : std::u16string(wc.lpszClassName, WStrLenBounded(wc.lpszClassName, 256));
  if (c->name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->ansi = ansi;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->builtIn = builtIn;
  c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  std::u16string key = UserUpper(c->name);
  if (s.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  c->atom = fixedAtom ? fixedAtom : s.nextAtom++;
  s.classes[key] = c;
  return c->atom;
}

// The returned class name points into `name`, so `name` must outlive any use of the result. The
// menu name is not carried over.
WNDCLASSEXW ToWide(const WNDCLASSEXA &a, std::u16string &name) {
  WNDCLASSEXW w{};
  w.cbSize = sizeof(w);
  w.style = a.style;
  w.lpfnWndProc = a.lpfnWndProc;
  w.cbClsExtra = a.cbClsExtra;
  w.cbWndExtra = a.cbWndExtra;
  w.hInstance = a.hInstance;
  w.hIcon = a.hIcon;
  w.hCursor = a.hCursor;
  w.hbrBackground = a.hbrBackground;
  w.hIconSm = a.hIconSm;
  if (a.lpszClassName && !IS_INTRESOURCE(a.lpszClassName)) {
    name = AnsiToWide(a.lpszClassName);
    w.lpszClassName = name.c_str();
  } else {
    w.lpszClassName = reinterpret_cast<LPCWSTR>(a.lpszClassName);
  }
  return w;
}

// An 8-bit resource or class name in its wide form; ids pass through.
struct WIDE_NAME {
  std::u16string text;
  LPCWSTR ptr = nullptr;
  explicit WIDE_NAME(LPCSTR a) {
    if (!a || IS_INTRESOURCE(a)) {
      ptr = reinterpret_cast<LPCWSTR>(a);
    } else {
      text = AnsiToWide(a);
      ptr = text.c_str();
    }
  }
};

// Unlinks the window from its parent's child list, or from the top-level list if it has no parent.
void RemoveFromZOrder(USER_STATE &s, const WND_PTR &w) {
  auto drop = [&](std::vector<HWND> &v) { v.erase(std::remove(v.begin(), v.end(), w->handle), v.end()); };
  if (w->parent) {
    if (WND_PTR p = UserFindQuiet(w->parent)) drop(p->children);
  } else {
    drop(s.topLevel);
  }
}

void Activate(HWND h);

// Destroys `w` and what it owns: owned top-level windows, then the children.
void DestroyTree(const WND_PTR &w) {
  USER_STATE &s = UserState();
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (w->destroying) return;
    w->destroying = true;
  }
  if (w->style & WS_VISIBLE) {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    w->style &= ~WS_VISIBLE;
  }
  std::vector<WND_PTR> owned;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Owned windows are gathered under the lock but destroyed outside it, because each destruction
    // sends messages whose handlers may call back in.
    for (auto &e : s.windows)
      if (e.second->owner == w->handle && !e.second->destroying) owned.push_back(e.second);
  }
  for (auto &o : owned) DestroyTree(o);
  if (w->created) UserSend(w->handle, WM_DESTROY, 0, 0);
  std::vector<HWND> kids = UserChildren(w->handle);
  for (HWND k : kids)
    if (WND_PTR c = UserFindQuiet(k)) DestroyTree(c);
  if (w->created) UserSend(w->handle, WM_NCDESTROY, 0, 0);
  HWND activateNext = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Drops the timers and queued posted messages aimed at this window, so none can reach its
    // handle once it has gone.
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const USER_TIMER &t) { return t.hwnd == w->handle; }),
                   s.timers.end());
    for (auto &q : s.queues)
      q.second.posted.erase(std::remove_if(q.second.posted.begin(), q.second.posted.end(),
                                           [&](const MSG &m) { return m.hwnd == w->handle; }),
                            q.second.posted.end());
    if (s.focus == w->handle) s.focus = nullptr;
    if (s.active == w->handle) {
      s.active = nullptr;
      activateNext = w->owner;
    }
    if (s.foreground == w->handle) s.foreground = nullptr;
    RemoveFromZOrder(s, w);
    if (w->cls) w->cls->windows--;
    w->signature = 0;
    s.windows.erase(reinterpret_cast<uintptr_t>(w->handle));
  }
  // Activation passes to the owner only after the lock is released, because Activate() sends
  // WM_ACTIVATE.
  if (activateNext) Activate(activateNext);
}

// Climbs child-to-parent links to the top-level ancestor, makes it both active and foreground, and
// moves it to the front of the top-level list. WM_ACTIVATE then goes first to the old window (if
// it still exists) and then to the new one. Nothing happens if the ancestor is already active.
void Activate(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return;
  while (w && (w->style & WS_CHILD) && w->parent) w = UserFindQuiet(w->parent);
  if (!w) return;
  USER_STATE &s = UserState();
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    old = s.active;
    if (old == w->handle) return;
    s.active = w->handle;
    s.foreground = w->handle;
    auto it = std::find(s.topLevel.begin(), s.topLevel.end(), w->handle);
    if (it != s.topLevel.end()) {
      s.topLevel.erase(it);
      s.topLevel.insert(s.topLevel.begin(), w->handle);
    }
  }
  if (old && UserFindQuiet(old)) UserSend(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(w->handle));
  UserSend(w->handle, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

HWND CreateCommon(DWORD exStyle, LPCWSTR className, const std::u16string &title, DWORD style, int x, int y, int cx,
                  int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                  const std::function<void(USER_WND &)> &prepare) {
  std::shared_ptr<USER_CLASS> cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // HWND_MESSAGE is treated as no parent at all, so such a window is created as an ordinary
  // top-level window.
  if (parent == HWND_MESSAGE) parent = nullptr;
  if (parent && !UserFind(parent)) return nullptr;
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto w = std::make_shared<USER_WND>();
  USER_STATE &s = UserState();
  w->thread = GetCurrentThreadId();
  w->cls = cls;
  w->proc = cls->proc;
  w->ansi = cls->ansi;
  w->text = title;
  // WS_VISIBLE is held back until WM_CREATE has succeeded. ShowWindow() then sets it, so the
  // window gets WM_SHOWWINDOW like any other show.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->instance = instance;
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  // CW_USEDEFAULT in cx replaces both sizes with 320 by 240, and in x replaces both coordinates
  // with 0. So (CW_USEDEFAULT, 5, CW_USEDEFAULT, 7) gives {0, 0, 320, 240}. Negative sizes become
  // zero-sized rects.
  if (cx == CW_USEDEFAULT) cx = 320, cy = 240;
  if (x == CW_USEDEFAULT) x = 0, y = 0;
  w->rect = {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));
  } else if (parent) {
    // The owner of a top-level window is always a top-level window.
    WND_PTR o = UserFindQuiet(parent);
    while (o && (o->style & WS_CHILD) && o->parent) o = UserFindQuiet(o->parent);
    w->owner = o ? o->handle : nullptr;
  }
  // `prepare` runs before a handle is assigned or the record is published, so it sees a null
  // `handle` and can't be reached by other callers yet.
  if (prepare) prepare(*w);
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Handles step by 2 and nothing shown here resets nextHandle, so handles aren't reused, even
    // after UserReset(). A new top-level window goes to the front of the z-order; a child goes to
    // the end of its parent's list.
    w->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(s.nextHandle));
    s.nextHandle += 2;
    s.windows[reinterpret_cast<uintptr_t>(w->handle)] = w;
    cls->windows++;
    if (w->parent) {
      if (WND_PTR p = UserFindQuiet(w->parent)) p->children.push_back(w->handle);
    } else {
      s.topLevel.insert(s.topLevel.begin(), w->handle);
    }
  }
  HWND h = w->handle;
  // Local copies keep the CREATESTRUCTW strings valid for as long as the creation messages are
  // being handled.
  std::u16string className16 = cls->name;
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = cx;
  cs.cy = cy;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszClass = className16.c_str();
  cs.dwExStyle = exStyle;
  std::u16string nameCopy = title;
  cs.lpszName = nameCopy.c_str();
  // `created` is set before WM_NCCREATE, so a failed creation still sends WM_DESTROY and
  // WM_NCDESTROY on cleanup. Creation fails if WM_NCCREATE returns 0, if WM_CREATE returns -1, or
  // if a handler destroyed the window. In each case, whatever remains is torn down.
  w->created = true;
  if (!UserSend(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !UserFindQuiet(h)) {
    if (UserFindQuiet(h)) DestroyTree(w);
    return nullptr;
  }
  if (UserSend(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !UserFindQuiet(h)) {
    if (UserFindQuiet(h)) DestroyTree(w);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

}  // namespace

HWND UserCreateWindow(DWORD exStyle, LPCWSTR className, const std::u16string &title, DWORD style, int x, int y, int cx,
                      int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                      const std::function<void(USER_WND &)> &prepare) {
  return CreateCommon(exStyle, className, title, style, x, y, cx, cy, parent, menu, instance, param, prepare);
}

void UserActivate(HWND h) { Activate(h); }

// Runs once per process. The classic controls and the dialog class keep fixed atoms; the common
// controls, listed with atom 0, take the next free ones. Dialogs reserve DLGWINDOWEXTRA bytes per
// window.
void UserRegisterBuiltIns() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct BUILT_IN {
      const char16_t *name;
      WNDPROC proc;
      ATOM atom;
      int extra;
    };
    static const BUILT_IN kClasses[] = {
        {u"Button", UserButtonProc, 0x0080, 0},
        {u"Edit", UserEditProc, 0x0081, 0},
        {u"Static", UserStaticProc, 0x0082, 0},
        {u"ListBox", UserListProc, 0x0083, 0},
        {u"ScrollBar", UserScrollProc, 0x0084, 0},
        {u"ComboBox", UserComboProc, 0x0085, 0},
        {u"#32770", UserDialogClassProc, 0x8002, DLGWINDOWEXTRA},
        {WC_TABCONTROLW, UserTabProc, 0, 0},
        {PROGRESS_CLASSW, UserProgressProc, 0, 0},
        {TRACKBAR_CLASSW, UserTrackProc, 0, 0},
        {UPDOWN_CLASSW, UserUpDownProc, 0, 0},
        {WC_LISTVIEWW, UserListViewProc, 0, 0},
    };
    for (const auto &b : kClasses) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.style = CS_GLOBALCLASS;
      wc.lpfnWndProc = b.proc;
      wc.cbWndExtra = b.extra;
      wc.lpszClassName = b.name;
      RegisterClassCommon(wc, false, true, b.atom);
    }
  });
}

// Picks one undestroyed window without a parent, destroys it, and starts the search again, since
// each destruction changes the table. Leftover records are then dropped, user classes removed, and
// built-in window counts reset to zero.
void UserDestroyAll() {
  USER_STATE &s = UserState();
  for (;;) {
    WND_PTR w;
    {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      for (auto &e : s.windows)
        if (!e.second->parent && !e.second->destroying) {
          w = e.second;
          break;
        }
      if (!w) break;
    }
    DestroyTree(w);
  }
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.windows.clear();
  s.topLevel.clear();
  for (auto it = s.classes.begin(); it != s.classes.end();) {
    if (it->second->builtIn) {
      it->second->windows = 0;
      ++it;
    } else {
      it = s.classes.erase(it);
    }
  }
}

}  // namespace platform

using namespace platform;

// cbSize must equal the wide record's size exactly. Any other value fails with
// ERROR_INVALID_PARAMETER.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterClassCommon(*wc, false, false);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  WNDCLASSEXW w = ToWide(*wc, name);
  return RegisterClassCommon(w, true, false);
}

// The old record has no small icon, so hIconSm is null. The menu name is copied in, but
// RegisterClassCommon() doesn't keep it.
ATOM WINAPI RegisterClassW(const WNDCLASSW *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassCommon(w, false, false);
}

// Builds the extended 8-bit record and goes through RegisterClassExA(), so the name is converted
// there.
ATOM WINAPI RegisterClassA(const WNDCLASSA *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA a{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExA(&a);
}

// The instance is ignored. Built-in classes, and classes that still have windows, can't be
// removed.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
  std::shared_ptr<USER_CLASS> c = FindClass(name);
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (!c || c->builtIn) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  s.classes.erase(UserUpper(c->name));
  return TRUE;
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE instance) { return UnregisterClassW(WIDE_NAME(name).ptr, instance); }

// The atom is returned as the BOOL result. lpszClassName echoes the caller's own pointer, the menu
// name is always null, and cbSize is left as the caller set it.
BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR name, LPWNDCLASSEXW out) {
  std::shared_ptr<USER_CLASS> c = FindClass(name);
  if (!c || !out) {
    SetLastError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hIconSm = c->iconSm;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  out->lpszClassName = name;
  return c->atom;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int cx, int cy,
                            HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  std::u16string title = name ? std::u16string(name, WStrLenBounded(name, 0x7FFFFFFF)) : std::u16string();
  return CreateCommon(exStyle, className, title, style, x, y, cx, cy, parent, menu, instance, param, nullptr);
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style, int x, int y, int cx, int cy,
                            HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  WIDE_NAME cls(className);
  std::u16string title = name ? AnsiToWide(name) : std::u16string();
  return CreateCommon(exStyle, cls.ptr, title, style, x, y, cx, cy, parent, menu, instance, param, nullptr);
}

// Only the thread that created a window may destroy it; any other thread gets ERROR_ACCESS_DENIED.
BOOL WINAPI DestroyWindow(HWND h) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DestroyTree(w);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND h) { return UserFindQuiet(h) != nullptr; }

// Follows parent links of child windows only, so owned top-level windows never count as children.
BOOL WINAPI IsChild(HWND parent, HWND h) {
  WND_PTR w = UserFindQuiet(h);
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = UserFindQuiet(w->parent);
  }
  return FALSE;
}

// A child gives its parent; a top-level window gives its owner, which may be null.
HWND WINAPI GetParent(HWND h) {
  WND_PTR w = UserFind(h);
  if (!w) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Moves the window to the front of its new sibling list and sets or clears WS_CHILD to match. The
// owner is left unchanged. Returns the old parent, or the desktop handle when there was none.
HWND WINAPI SetParent(HWND child, HWND parent) {
  WND_PTR w = UserFind(child);
  if (!w) return nullptr;
  if (parent && !UserFind(parent)) return nullptr;
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  HWND old = w->parent;
  RemoveFromZOrder(s, w);
  w->parent = parent;
  if (parent) {
    w->style |= WS_CHILD;
    if (WND_PTR p = UserFindQuiet(parent)) p->children.insert(p->children.begin(), child);
  } else {
    w->style &= ~WS_CHILD;
    s.topLevel.insert(s.topLevel.begin(), child);
  }
  return old ? old : GetDesktopWindow();
}

HWND WINAPI GetDesktopWindow(void) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000)); }

// Siblings come from the parent's child list, or from the top-level list for top-level windows;
// the front of the list is the top of the z-order. NEXT and PREV give null at either end, or when
// `h` isn't in the list.
HWND WINAPI GetWindow(HWND h, UINT cmd) {
  WND_PTR w = UserFind(h);
  if (!w) return nullptr;
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_ENABLEDPOPUP) return nullptr;
  const std::vector<HWND> *list = &s.topLevel;
  if (w->parent) {
    WND_PTR p = UserFindQuiet(w->parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  if (list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), h);
  switch (cmd) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// Searches top-level windows only, front first, and returns the first match. A class atom that
// names no class never matches. A miss sets ERROR_SUCCESS.
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR name) {
  std::u16string cls = className ? ClassKey(className) : std::u16string();
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  for (HWND h : s.topLevel) {
    WND_PTR w = UserFindQuiet(h);
    if (!w) continue;
    if (className && UserUpper(w->cls->name) != cls) continue;
    if (name && w->text != std::u16string(name, WStrLenBounded(name, 0x7FFFFFFF))) continue;
    return h;
  }
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR name) {
  WIDE_NAME cls(className);
  std::u16string n = name ? AnsiToWide(name) : std::u16string();
  return FindWindowW(cls.ptr, name ? n.c_str() : nullptr);
}

// Works from a snapshot of the top-level list, so the callback may create or destroy windows.
// Windows that die before their turn are skipped.
BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    std::lock_guard<std::recursive_mutex> g(UserState().lock);
    list = UserState().topLevel;
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

// Depth first: each child is reported before its own children. A null parent enumerates the
// top-level windows instead.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::function<bool(HWND)> walk = [&](HWND p) {
    for (HWND c : UserChildren(p)) {
      if (!IsWindow(c)) continue;
      if (!proc(c, lParam)) return false;
      if (!walk(c)) return false;
    }
    return true;
  };
  if (!parent) return EnumWindows(proc, lParam);
  return walk(parent) ? TRUE : FALSE;
}

// Returns FALSE both when the callback stops and when the thread has no live top-level window.
BOOL WINAPI EnumThreadWindows(DWORD thread, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    std::lock_guard<std::recursive_mutex> g(UserState().lock);
    for (HWND h : UserState().topLevel)
      if (WND_PTR w = UserFindQuiet(h); w && w->thread == thread) list.push_back(h);
  }
  bool any = false;
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    any = true;
    if (!proc(h, lParam)) return FALSE;
  }
  return any ? TRUE : FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND h, LPDWORD pid) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  if (pid) *pid = static_cast<DWORD>(getpid());
  return w->thread;
}

// Accepts any two distinct nonzero thread ids without changing anything.
BOOL WINAPI AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL) {
  // One input state serves the process already; only the arguments are checked.
  if (!idAttach || !idAttachTo || idAttach == idAttachTo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// Copies at most max - 1 characters plus a terminator. For "Button" with max 5, that gives "Butt"
// and returns 4.
int WINAPI GetClassNameW(HWND h, LPWSTR out, int max) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  if (!out || max <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = std::min(w->cls->name.size(), static_cast<size_t>(max - 1));
  std::copy_n(w->cls->name.data(), n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

int WINAPI GetClassNameA(HWND h, LPSTR out, int max) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  if (!out || max <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string a = WideToAnsi(w->cls->name);
  size_t n = std::min(a.size(), static_cast<size_t>(max - 1));
  std::copy_n(a.data(), n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

// Returns the previous visibility. WM_SHOWWINDOW is sent before the style changes, and if its
// handler destroys the window, the function stops there. Minimize and maximize bits change only
// when visibility changes. Showing activates a top-level window unless a no-activate command was
// used.
BOOL WINAPI ShowWindow(HWND h, int cmd) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  bool was = (w->style & WS_VISIBLE) != 0;
  bool show = cmd != SW_HIDE;
  if (was != show) {
    UserSend(h, WM_SHOWWINDOW, show, 0);
    if (!UserFindQuiet(h)) return was;
    std::lock_guard<std::recursive_mutex> g(UserState().lock);
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE || cmd == SW_FORCEMINIMIZE)
      w->style |= WS_MINIMIZE;
    else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL)
      w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    else if (cmd == SW_SHOWMAXIMIZED)
      w->style |= WS_MAXIMIZE;
  }
  if (show && !(w->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE)
    Activate(h);
  // When the hidden window was active, activation passes to its owner. Focus is cleared if it was
  // on the window or any descendant.
  if (!show) {
    USER_STATE &s = UserState();
    HWND next = nullptr;
    {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      if (s.active == h) {
        s.active = nullptr;
        next = w->owner;
      }
      if (s.focus == h || IsChild(h, s.focus)) s.focus = nullptr;
    }
    if (next) Activate(next);
  }
  return was;
}

// Returns the previous disabled state. No WM_ENABLE is sent when nothing changes. Disabling clears
// focus only when the window itself holds it.
BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled;
  {
    std::lock_guard<std::recursive_mutex> g(UserState().lock);
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    if (!enable && UserState().focus == h) UserState().focus = nullptr;
  }
  UserSend(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND h) {
  WND_PTR w = UserFind(h);
  return w && !(w->style & WS_DISABLED);
}

// Visible only if the window and every ancestor through child links has WS_VISIBLE. Unknown
// handles count as invisible.
BOOL WINAPI IsWindowVisible(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  while (w) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD) || !w->parent) return TRUE;
    w = UserFindQuiet(w->parent);
  }
  return FALSE;
}

BOOL WINAPI IsIconic(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w && (w->style & WS_MINIMIZE);
}

BOOL WINAPI IsZoomed(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w && (w->style & WS_MAXIMIZE);
}

BOOL WINAPI UpdateWindow(HWND h) { return UserFind(h) ? TRUE : FALSE; }

// A null handle is accepted as success.
BOOL WINAPI InvalidateRect(HWND h, const RECT *, BOOL) { return (!h || UserFind(h)) ? TRUE : FALSE; }

BOOL WINAPI MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A move keeps the size, and a resize keeps the left and top. {10,10,110,60} moved to (0,0) with
// SWP_NOSIZE becomes {0,0,100,50}. For the z-order, HWND_BOTTOM goes to the back; TOP, TOPMOST,
// NOTOPMOST and null go to the front; any other window goes right after it, or to the back if it's
// not a sibling.
BOOL WINAPI SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  bool sized = false;
  {
    std::lock_guard<std::recursive_mutex> g(UserState().lock);
    RECT &r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      LONG width = r.right - r.left, height = r.bottom - r.top;
      r = {x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
      sized = true;
    }
    if (!(flags & SWP_NOZORDER)) {
      std::vector<HWND> *list = &UserState().topLevel;
      WND_PTR p = w->parent ? UserFindQuiet(w->parent) : nullptr;
      if (p) list = &p->children;
      list->erase(std::remove(list->begin(), list->end(), h), list->end());
      if (after == HWND_BOTTOM)
        list->push_back(h);
      else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !after)
        list->insert(list->begin(), h);
      else {
        auto it = std::find(list->begin(), list->end(), after);
        list->insert(it == list->end() ? list->end() : it + 1, h);
      }
      if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
  }
  // WM_SIZE is sent on every size request, even an unchanged one, with the width in the low word
  // and the height in the high word.
  if (sized) {
    RECT r = w->rect;
    UserSend(h, WM_SIZE, 0, MAKELPARAM(r.right - r.left, r.bottom - r.top));
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT r) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Child rects are stored relative to the parent, so the parents' origins are added up the chain.
  // A child at {5,5,25,15} inside a top-level window at {100,50,...} reports {105,55,125,65}.
  RECT out = w->rect;
  for (WND_PTR p = w->parent ? UserFindQuiet(w->parent) : nullptr; p; p = p->parent ? UserFindQuiet(p->parent) : nullptr) {
    out.left += p->rect.left;
    out.right += p->rect.left;
    out.top += p->rect.top;
    out.bottom += p->rect.top;
  }
  *r = out;
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT r) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *r = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// With no frame, the client origin is the window rect's top-left corner.
BOOL WINAPI ClientToScreen(HWND h, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(h, &r)) return FALSE;
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND h, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(h, &r)) return FALSE;
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  return UserState().foreground;
}

BOOL WINAPI SetForegroundWindow(HWND h) {
  if (!UserFind(h)) return FALSE;
  Activate(h);
  return TRUE;
}

BOOL WINAPI BringWindowToTop(HWND h) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  if (!(w->style & WS_CHILD)) {
    Activate(h);
    return TRUE;
  }
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND WINAPI GetActiveWindow(void) {
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  return UserState().active;
}

HWND WINAPI SetActiveWindow(HWND h) {
  HWND old = GetActiveWindow();
  if (!UserFind(h)) return nullptr;
  Activate(h);
  return old;
}

HWND WINAPI GetFocus(void) {
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  return UserState().focus;
}

// A null handle just clears the focus, and a disabled window is refused. WM_KILLFOCUS goes out
// before the focus changes. If a handler destroys the target, the focus ends up null. Otherwise
// the target's top-level ancestor is activated before WM_SETFOCUS.
HWND WINAPI SetFocus(HWND h) {
  USER_STATE &s = UserState();
  HWND old = GetFocus();
  if (h) {
    WND_PTR w = UserFind(h);
    if (!w) return nullptr;
    if (w->style & WS_DISABLED) return nullptr;
  }
  if (old == h) return old;
  if (old && IsWindow(old)) UserSend(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.focus = (h && IsWindow(h)) ? h : nullptr;
  }
  if (h && IsWindow(h)) {
    Activate(h);
    UserSend(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

// Returns whether the window was active before the call. Each inverting call adds one to
// `flashes`, which UserEnumWindows() reports.
BOOL WINAPI FlashWindow(HWND h, BOOL invert) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  bool wasActive = UserState().active == h;
  if (invert) w->flashes++;
  return wasActive ? TRUE : FALSE;
}

BOOL WINAPI FlashWindowEx(PFLASHWINFO info) {
  if (!info || info->cbSize != sizeof(FLASHWINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Any flags other than FLASHW_STOP count as one flash.
  return FlashWindow(info->hwnd, info->dwFlags != FLASHW_STOP);
}

// No sound is played; the call always reports success.
BOOL WINAPI MessageBeep(UINT) { return TRUE; }
