// Message boxes (answered by the test script, recorded for tests), icons and cursors.
#include <vector>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

// Only an Answer at the front of the script is consumed; any other kind of action stays queued for
// its own consumer. The lock is recursive, so a caller already holding it can call this without
// deadlock.
bool UserTakeAnswer(int &answer) {
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (s.script.empty() || s.script.front().kind != UserActionKind::Answer) return false;
  answer = s.script.front().value;
  s.script.erase(s.script.begin());
  return true;
}

namespace {

// Only the MB_TYPEMASK bits choose the set. The order of each list is the order in which the
// default-button index counts, and an unknown type yields an empty list, which MessageBoxW
// rejects.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {};
  }
}

// The same module and name always give back the same handle. Integer ids are keyed as "#" plus the
// decimal id, and string names are keyed upper-cased and read up to 256 characters, so "arrow" and
// "ARROW" share one token. New handles come from nextIcon in steps of 4.
HANDLE Token(HINSTANCE inst, LPCWSTR name) {
  std::u16string key = IS_INTRESOURCE(name)
                           ? u"#" + AnsiToWide(std::to_string(reinterpret_cast<uintptr_t>(name)))
                           : UserUpper(std::u16string_view(name, WStrLenBounded(name, 256)));
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto k = std::make_pair(reinterpret_cast<uintptr_t>(inst), key);
  auto it = s.icons.find(k);
  if (it != s.icons.end()) return reinterpret_cast<HANDLE>(it->second);
  uintptr_t v = s.nextIcon;
  s.nextIcon += 4;
  s.icons[k] = v;
  return reinterpret_cast<HANDLE>(v);
}

// Icons and cursors are tokens: a module's resource must exist, a system one always does.
HANDLE LoadGroup(HINSTANCE inst, LPCWSTR name, WORD groupType) {
  // A null name is rejected before any lookup.
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!inst) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // With no module, only integer ids in this closed range get a token, keyed under the null
    // module. Any string name fails.
    if (IS_INTRESOURCE(name) && id >= 32512 && id <= 32651) return Token(nullptr, name);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A module's resource must exist as a group of the given type. FindResourceW's own error is left
  // for the caller.
  if (!FindResourceW(inst, name, MAKEINTRESOURCEW(groupType))) return nullptr;
  return Token(inst, name);
}

}  // namespace

}  // namespace platform

using namespace platform;

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // A null owner is allowed; a non-null owner must be a known window.
  if (owner && !UserFind(owner)) return 0;
  std::vector<int> buttons = ButtonsOf(type);
  if (buttons.empty()) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  // The default index is the MB_DEFMASK field shifted down, clamped to the last button. For
  // example, MB_YESNO | MB_DEFBUTTON2 gives 1, so IDNO; MB_OK with index 3 clamps to 0, so IDOK.
  size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  int result = buttons[def];
  int answer = 0;
  bool scripted = UserTakeAnswer(answer);
  if (scripted) {
    // A scripted answer that is not one of the box's buttons is reported and the default stands.
    if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end())
      result = answer;
    else
      UserScriptError("answer " + std::to_string(answer) + " is not a button of the message box");
  }
  // A null caption is recorded as "Error"; a null text is recorded as empty.
  UserMessageBoxRecord rec{owner,
                           caption ? std::u16string(caption, WStrLenBounded(caption, 0x7FFFFFFF)) : u"Error",
                           text ? std::u16string(text, WStrLenBounded(text, 0x7FFFFFFF)) : std::u16string(),
                           type,
                           result,
                           scripted};
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.messageBoxes.push_back(std::move(rec));
  return result;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Null pointers stay null so that MessageBoxW's own defaults apply. t and c outlive the call, so
  // the pointers passed stay valid.
  std::u16string t = text ? AnsiToWide(text) : std::u16string();
  std::u16string c = caption ? AnsiToWide(caption) : std::u16string();
  return MessageBoxW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}

int WINAPI MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
  return MessageBoxW(owner, text, caption, type);
}

int WINAPI MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) {
  return MessageBoxA(owner, text, caption, type);
}

HICON WINAPI LoadIconW(HINSTANCE inst, LPCWSTR name) { return LoadGroup(inst, name, 14); }

HICON WINAPI LoadIconA(HINSTANCE inst, LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return LoadIconW(inst, reinterpret_cast<LPCWSTR>(name));
  std::u16string w = AnsiToWide(name);
  return LoadIconW(inst, w.c_str());
}

HCURSOR WINAPI LoadCursorW(HINSTANCE inst, LPCWSTR name) { return LoadGroup(inst, name, 12); }

HCURSOR WINAPI LoadCursorA(HINSTANCE inst, LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return LoadCursorW(inst, reinterpret_cast<LPCWSTR>(name));
  std::u16string w = AnsiToWide(name);
  return LoadCursorW(inst, w.c_str());
}

// Keeps only the last value set. The first call returns nullptr.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  HCURSOR old = current;
  current = cursor;
  return old;
}

// Tokens own nothing, so there is nothing to free and any handle succeeds.
BOOL WINAPI DestroyIcon(HICON) { return TRUE; }
