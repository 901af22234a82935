// What a window carries: its text, its data slots (window longs, extra bytes,
// class data) and its properties.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "user_internal.h"

using namespace platform;

BOOL WINAPI SetWindowTextW(HWND h, LPCWSTR text) {
  // A null text is replaced with an empty string, so WM_SETTEXT always receives a readable
  // pointer; the trailing flag picks wide (false) or ANSI (true) handling, and the message result
  // becomes the BOOL.
  if (!UserFind(h)) return FALSE;
  return UserCallProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""), false) ? TRUE : FALSE;
}

// Same as the wide form, but the string goes through the ANSI path of UserCallProc.
BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text) {
  if (!UserFind(h)) return FALSE;
  return UserCallProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""), true) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND h, LPWSTR out, int max) {
  // An unknown window still clears a usable buffer, so the caller never reads stale text.
  if (!UserFind(h)) {
    if (out && max > 0) out[0] = 0;
    return 0;
  }
  if (!out || max <= 0) return 0;
  // Clearing the buffer before dispatch leaves an empty string if the window procedure does not
  // handle WM_GETTEXT; max goes out as the WPARAM buffer size.
  out[0] = 0;
  return static_cast<int>(UserCallProc(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out), false));
}

int WINAPI GetWindowTextA(HWND h, LPSTR out, int max) {
  if (!UserFind(h)) {
    if (out && max > 0) out[0] = 0;
    return 0;
  }
  if (!out || max <= 0) return 0;
  out[0] = 0;
  return static_cast<int>(UserCallProc(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out), true));
}

// The length comes from the WM_GETTEXTLENGTH reply; an unknown window gives 0.
int WINAPI GetWindowTextLengthW(HWND h) {
  if (!UserFind(h)) return 0;
  return static_cast<int>(UserCallProc(h, WM_GETTEXTLENGTH, 0, 0, false));
}

int WINAPI GetWindowTextLengthA(HWND h) {
  if (!UserFind(h)) return 0;
  return static_cast<int>(UserCallProc(h, WM_GETTEXTLENGTH, 0, 0, true));
}

namespace {

// Checks that a width-byte read or write starting at index lies inside the extra bytes: with 8
// extra bytes, index 4 and width 4 gives 8 <= 8 and passes, while width 8 gives 12 > 8 and fails;
// negative indices always fail.
bool ExtraSlot(const WND_PTR &w, int index, size_t width) {
  return index >= 0 && static_cast<size_t>(index) + width <= w->extra.size();
}

// Lookup order is the dialog slots, then the fixed negative GWL/GWLP indices, then the raw extra
// bytes.
LONG_PTR GetLong(HWND h, int index, size_t width) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  // On dialog windows the DWLP offsets shadow the extra bytes at those same offsets; other windows
  // read the extra bytes there.
  if (w->dialog && index >= 0) {
    if (index == DWLP_MSGRESULT) return w->msgResult;
    if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dlgProc);
    if (index == DWLP_USER) return w->dlgUser;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // A child reports its parent and a top-level window its owner under the same index.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // The cast through LONG sign-extends, so a style with the top bit set comes back negative from
    // the pointer-sized getter.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  if (!ExtraSlot(w, index, width)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (width == 8) {
    LONG_PTR v;
    memcpy(&v, w->extra.data() + index, 8);
    return v;
  }
  // A 4-byte read is widened by sign extension, so 0xFFFFFFFF stored in the extra bytes returns
  // -1.
  LONG v;
  memcpy(&v, w->extra.data() + index, 4);
  return v;
}

// Mirrors GetLong's lookup order; each branch returns the previous value, and 0 is returned both
// for an unknown window and for an error, so callers need the last-error code to tell them apart.
LONG_PTR SetLong(HWND h, int index, LONG_PTR value, size_t width, bool ansi) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  LONG_PTR old = 0;
  if (w->dialog && index >= 0 && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER)) {
    if (index == DWLP_MSGRESULT) old = w->msgResult, w->msgResult = value;
    if (index == DWLP_DLGPROC) {
      old = reinterpret_cast<LONG_PTR>(w->dlgProc);
      w->dlgProc = reinterpret_cast<DLGPROC>(value);
    }
    if (index == DWLP_USER) old = w->dlgUser, w->dlgUser = value;
    return old;
  }
  switch (index) {
    case GWLP_WNDPROC:
      // A null procedure is rejected so the window always keeps a callable procedure.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      // Records which variant installed the procedure, so later dispatch can follow the matching
      // text encoding.
      w->ansi = ansi;
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // A child's parent cannot be changed here: the current parent is returned unchanged.
      if (w->style & WS_CHILD) return reinterpret_cast<LONG_PTR>(w->parent);
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID: old = w->id, w->id = value; return old;
    case GWL_STYLE: old = static_cast<LONG>(w->style), w->style = static_cast<DWORD>(value); return old;
    case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle), w->exStyle = static_cast<DWORD>(value); return old;
    case GWLP_USERDATA: old = w->userData, w->userData = value; return old;
    default: break;
  }
  if (!ExtraSlot(w, index, width)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (width == 8) {
    memcpy(&old, w->extra.data() + index, 8);
    memcpy(w->extra.data() + index, &value, 8);
    return old;
  }
  // A 4-byte write keeps only the low 32 bits of value, and the old 4 bytes come back as a signed
  // LONG.
  LONG o, v = static_cast<LONG>(value);
  memcpy(&o, w->extra.data() + index, 4);
  memcpy(w->extra.data() + index, &v, 4);
  return o;
}

}  // namespace

// The pointer-sized variants use 8-byte extra slots and the plain variants 4-byte ones; both share
// the same special indices, and only the setters differ by the encoding flag.
LONG_PTR WINAPI SetWindowLongPtrW(HWND h, int i, LONG_PTR v) { return SetLong(h, i, v, 8, false); }
LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int i, LONG_PTR v) { return SetLong(h, i, v, 8, true); }
LONG_PTR WINAPI GetWindowLongPtrW(HWND h, int i) { return GetLong(h, i, 8); }
LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int i) { return GetLong(h, i, 8); }
LONG WINAPI SetWindowLongW(HWND h, int i, LONG v) { return static_cast<LONG>(SetLong(h, i, v, 4, false)); }
LONG WINAPI SetWindowLongA(HWND h, int i, LONG v) { return static_cast<LONG>(SetLong(h, i, v, 4, true)); }
LONG WINAPI GetWindowLongW(HWND h, int i) { return static_cast<LONG>(GetLong(h, i, 4)); }
LONG WINAPI GetWindowLongA(HWND h, int i) { return static_cast<LONG>(GetLong(h, i, 4)); }

ULONG_PTR WINAPI GetClassLongPtrW(HWND h, int index) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  // Only these special indices are readable here; any other index is treated as an offset into the
  // class's extra bytes.
  switch (index) {
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(w->cls->icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(w->cls->iconSm);
    case GCW_ATOM: return w->cls->atom;
    default: break;
  }
  // Class slots are always 8 bytes wide, so an index needs 8 bytes left in cls->extra.
  if (index < 0 || static_cast<size_t>(index) + 8 > w->cls->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  ULONG_PTR v;
  memcpy(&v, w->cls->extra.data() + index, 8);
  return v;
}

// Writes go to the class record reached through w->cls, not to the window itself; only the two
// icon indices are special, and any other index must be a valid extra-byte offset.
ULONG_PTR WINAPI SetClassLongPtrW(HWND h, int index, LONG_PTR value) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  ULONG_PTR old = 0;
  if (index == GCLP_HICON) {
    old = reinterpret_cast<ULONG_PTR>(w->cls->icon);
    w->cls->icon = reinterpret_cast<HICON>(value);
    return old;
  }
  if (index == GCLP_HICONSM) {
    old = reinterpret_cast<ULONG_PTR>(w->cls->iconSm);
    w->cls->iconSm = reinterpret_cast<HICON>(value);
    return old;
  }
  if (index < 0 || static_cast<size_t>(index) + 8 > w->cls->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  memcpy(&old, w->cls->extra.data() + index, 8);
  memcpy(w->cls->extra.data() + index, &value, 8);
  return old;
}

namespace {
// An integer atom becomes "#" plus its decimal value, so atom 5 gives "#5"; a string name is read
// for at most 256 characters and passed through UserUpper, so names that differ only in letter
// case share one entry.
std::u16string PropKey(LPCWSTR s) {
  if (IS_INTRESOURCE(s)) return u"#" + AnsiToWide(std::to_string(reinterpret_cast<uintptr_t>(s)));
  return UserUpper(std::u16string_view(s, WStrLenBounded(s, 256)));
}
}  // namespace

BOOL WINAPI SetPropW(HWND h, LPCWSTR name, HANDLE data) {
  WND_PTR w = UserFind(h);
  if (!w || !name) return FALSE;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  // An existing entry under the same key is overwritten without notice.
  w->props[PropKey(name)] = data;
  return TRUE;
}

HANDLE WINAPI GetPropW(HWND h, LPCWSTR name) {
  WND_PTR w = UserFind(h);
  if (!w || !name) return nullptr;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  auto it = w->props.find(PropKey(name));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND h, LPCWSTR name) {
  WND_PTR w = UserFind(h);
  if (!w || !name) return nullptr;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  auto it = w->props.find(PropKey(name));
  // A missing property gives nullptr, the same as a property that was stored with null data.
  if (it == w->props.end()) return nullptr;
  HANDLE v = it->second;
  w->props.erase(it);
  return v;
}
