// The window manager's test hooks: the user script, the records, read-back.
#include <algorithm>

#include "user_internal.h"

namespace platform {

namespace {

// Shorthand for the shared window-manager state used by every hook below.
USER_STATE &S() { return UserState(); }

// Upper-cased class name, so it compares equal to the literal and UserUpper() keys used below.
// Unknown windows give an empty string.
std::u16string ClassKeyOf(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w && w->cls ? UserUpper(w->cls->name) : std::u16string();
}

// Sizes the buffer from the text length plus one for the terminator, then trims to what was really
// copied. A negative length or count becomes an empty string.
std::u16string FullText(HWND h) {
  int n = GetWindowTextLengthW(h);
  std::u16string buf(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
  int got = GetWindowTextW(h, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(got, 0)));
  return buf;
}

}  // namespace

void UserScriptError(const std::string &what) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  S().errors.push_back(what);
}

// The action is queued under the lock, but waiters are woken only after it is released, so a woken
// thread can take the lock at once and see the new action.
void UserScript(const UserAction &action) {
  {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().script.push_back(action);
  }
  S().posted.notify_all();
}

size_t UserScriptRemaining() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return S().script.size();
}

void UserSetIdleLimit(uint64_t ms) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  S().idleLimit = ms;
}

// Each getter copies its vector under the lock, so a test can read it while windows keep adding
// records.
std::vector<UserMessageBoxRecord> UserMessageBoxes() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return S().messageBoxes;
}

std::vector<UserShellAboutRecord> UserShellAbouts() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return S().shellAbouts;
}

std::vector<UserDialogRecord> UserDialogs() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return S().dialogs;
}

std::vector<std::string> UserScriptErrors() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return S().errors;
}

// Walks the window table from its highest handle down. Handles grow with each creation, so the
// newest live dialog built from that template wins. Dialogs already being destroyed are skipped.
HWND UserFindDialog(int dialog) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  for (auto it = S().windows.rbegin(); it != S().windows.rend(); ++it)
    if (it->second->dialog && it->second->templateId == dialog && !it->second->destroying) return it->second->handle;
  return nullptr;
}

HWND UserFindControl(int dialog, int control) {
  HWND d = UserFindDialog(dialog);
  return d ? UserFindDescendant(d, control) : nullptr;
}

std::u16string UserControlText(int dialog, int control) {
  HWND c = UserFindControl(dialog, control);
  return c ? FullText(c) : std::u16string();
}

// Gives -1 when the dialog or control can't be found, and otherwise whatever BM_GETCHECK returns.
int UserCheckState(int dialog, int control) {
  HWND c = UserFindControl(dialog, control);
  return c ? static_cast<int>(UserSend(c, BM_GETCHECK, 0, 0)) : -1;
}

// Combo and list boxes are read item by item: first the length, then the text into a buffer one
// longer. An error length clamps to 0, and an error count (negative) reads no items. Tab labels
// are cut at 511 characters. Other classes give an empty list.
std::vector<std::u16string> UserItems(int dialog, int control) {
  std::vector<std::u16string> out;
  HWND c = UserFindControl(dialog, control);
  if (!c) return out;
  std::u16string cls = ClassKeyOf(c);
  bool combo = cls == u"COMBOBOX", list = cls == u"LISTBOX";
  if (combo || list) {
    LRESULT n = UserSend(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      LRESULT len = UserSend(c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
      std::u16string t(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, u'\0');
      UserSend(c, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
      t.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
      out.push_back(t);
    }
  } else if (cls == UserUpper(WC_LISTVIEWW)) {
    out = UserListViewItems(c);
  } else if (cls == UserUpper(WC_TABCONTROLW)) {
    LRESULT n = UserSend(c, TCM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR buf[512] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = buf;
      item.cchTextMax = 512;
      UserSend(c, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      out.push_back(buf);
    }
  }
  return out;
}

// Gives -1 when the control is missing or of another class. For a list view, it is the first
// selected item, searched from index -1, that is, from the start.
int UserSelection(int dialog, int control) {
  HWND c = UserFindControl(dialog, control);
  if (!c) return -1;
  std::u16string cls = ClassKeyOf(c);
  if (cls == u"COMBOBOX") return static_cast<int>(UserSend(c, CB_GETCURSEL, 0, 0));
  if (cls == u"LISTBOX") return static_cast<int>(UserSend(c, LB_GETCURSEL, 0, 0));
  if (cls == UserUpper(WC_TABCONTROLW)) return static_cast<int>(UserSend(c, TCM_GETCURSEL, 0, 0));
  if (cls == UserUpper(WC_LISTVIEWW))
    return static_cast<int>(UserSend(c, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  return -1;
}

bool UserControlEnabled(int dialog, int control) {
  HWND c = UserFindControl(dialog, control);
  return c && IsWindowEnabled(c);
}

bool UserControlVisible(int dialog, int control) {
  HWND c = UserFindControl(dialog, control);
  return c && IsWindowVisible(c);
}

// Reports windows in handle order and leaves out those being destroyed. A parent is reported only
// for child windows and an id only for children, with 0 for top-level windows.
std::vector<UserWindowInfo> UserEnumWindows(bool children) {
  std::vector<UserWindowInfo> out;
  std::lock_guard<std::recursive_mutex> g(S().lock);
  for (auto &e : S().windows) {
    const USER_WND &w = *e.second;
    if (w.destroying || (!children && (w.style & WS_CHILD))) continue;
    out.push_back(UserWindowInfo{w.handle, (w.style & WS_CHILD) ? w.parent : nullptr, w.owner,
                                 w.cls ? w.cls->name : std::u16string(), w.text,
                                 (w.style & WS_CHILD) ? static_cast<int>(w.id) : 0, w.style, w.templateId, w.flashes});
  }
  return out;
}

// Counts every record still in the table, including windows whose destruction has begun.
size_t UserWindowCount() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return S().windows.size();
}

// Windows are destroyed first, while timers, queues and focus still exist for their WM_DESTROY
// handlers, and only then is the rest cleared. Built-in classes survive through UserDestroyAll(),
// and registered message numbers start again at 0xC000.
void UserReset() {
  UserDestroyAll();
  UserModalStack().clear();
  std::lock_guard<std::recursive_mutex> g(S().lock);
  USER_STATE &s = S();
  s.timers.clear();
  s.queues.clear();
  s.script.clear();
  s.messageBoxes.clear();
  s.shellAbouts.clear();
  s.dialogs.clear();
  s.errors.clear();
  s.idleLimit = kUserDefaultIdleLimitMs;
  s.foreground = s.active = s.focus = nullptr;
  s.registeredMessages.clear();
  s.nextRegisteredMessage = 0xC000;
}

}  // namespace platform
