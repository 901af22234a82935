// Message dispatch: synchronous sends (with 8-bit/16-bit text conversion at the
// procedure's edge), per-thread posted queues, timers on the platform clock, and
// the loop that waits for the user (scripted in tests).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "platform/text.h"
#include "user_internal.h"

namespace platform {

namespace {

// Describes how a message carries text, so the converters know which argument to rewrite. In is an
// input string in lParam. OutSized is an output buffer whose capacity is wParam. OutUnsized is an
// output buffer sized by a separate length query. Line is the edit-line buffer whose first WORD
// holds its capacity. Create is a creation struct with name and class strings. Char is one
// character in wParam.
enum class TEXT_ARG { None, In, OutSized, OutUnsized, Line, Create, Char };

// Messages not listed here map to None and pass through both converters with their arguments
// untouched.
TEXT_ARG TextArgOf(UINT msg) {
  switch (msg) {
    case WM_SETTEXT:
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
    case CB_DIR:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
    case LB_DIR:
    case LB_ADDFILE:
    case EM_REPLACESEL: return TEXT_ARG::In;
    case WM_GETTEXT: return TEXT_ARG::OutSized;
    case CB_GETLBTEXT:
    case LB_GETTEXT: return TEXT_ARG::OutUnsized;
    case EM_GETLINE: return TEXT_ARG::Line;
    case WM_NCCREATE:
    case WM_CREATE: return TEXT_ARG::Create;
    case WM_CHAR: return TEXT_ARG::Char;
    default: return TEXT_ARG::None;
  }
}

// Only reached for OutUnsized messages, so any message other than CB_GETLBTEXT is LB_GETTEXT and
// is paired with LB_GETTEXTLEN.
UINT LengthMessageOf(UINT msg) { return msg == CB_GETLBTEXT ? CB_GETLBTEXTLEN : LB_GETTEXTLEN; }


// A caller with 8-bit text, a procedure with 16-bit text.
LRESULT CallAnsiToWide(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Text is turned into 16-bit form before the call, and any result text back into 8-bit after it.
  // Create has no case here, so creation structs reach the procedure as they are.
  switch (TextArgOf(msg)) {
    case TEXT_ARG::In: {
      if (!lParam) return proc(h, msg, wParam, lParam);
      // The converted string lives until the procedure returns, so the pointer handed over stays
      // valid for the whole call.
      std::u16string w = AnsiToWide(reinterpret_cast<const char *>(lParam));
      return proc(h, msg, wParam, reinterpret_cast<LPARAM>(w.c_str()));
    }
    case TEXT_ARG::OutSized: {
      char *out = reinterpret_cast<char *>(lParam);
      if (!out || wParam == 0) return 0;
      // wParam is the caller's capacity in bytes, terminator included; the wide buffer has one
      // extra slot so the procedure's terminator always fits.
      std::u16string buf(wParam + 1, u'\0');
      LRESULT r = proc(h, msg, wParam, reinterpret_cast<LPARAM>(buf.data()));
      // Keeps only the count the procedure reports, clamped to 0..wParam, so a negative or
      // oversized result never reaches past the buffer; for example wParam 10 and r 15 keeps 10
      // units.
      buf.resize(std::min<size_t>(static_cast<size_t>(std::max<LRESULT>(r, 0)), wParam));
      std::string a = WideToAnsi(buf);
      // One 16-bit unit can become several bytes, so the converted text is cut to wParam-1 bytes
      // to leave room for the terminator. For example wParam 4 with "abcdef" copies "abc" and
      // returns 3.
      size_t n = std::min(a.size(), static_cast<size_t>(wParam - 1));
      memcpy(out, a.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case TEXT_ARG::OutUnsized: {
      char *out = reinterpret_cast<char *>(lParam);
      // The caller gave no size, so the length message is asked first with the same index. A
      // negative length is returned as it is, and a null output buffer yields -1.
      LRESULT len = proc(h, LengthMessageOf(msg), wParam, 0);
      if (len < 0 || !out) return len < 0 ? len : -1;
      std::u16string buf(static_cast<size_t>(len) + 1, u'\0');
      LRESULT r = proc(h, msg, wParam, reinterpret_cast<LPARAM>(buf.data()));
      if (r < 0) return r;
      // At most len units are kept, even if the fetch reports a larger count.
      buf.resize(static_cast<size_t>(std::min(r, len)));
      std::string a = WideToAnsi(buf);
      // Copies the converted text with its terminator; the return value is its length in bytes
      // without the terminator.
      memcpy(out, a.c_str(), a.size() + 1);
      return static_cast<LRESULT>(a.size());
    }
    case TEXT_ARG::Line: {
      char *out = reinterpret_cast<char *>(lParam);
      if (!out) return 0;
      WORD max;
      // EM_GETLINE passes the buffer's capacity in its first WORD on entry; memcpy reads it
      // without assuming the buffer is aligned.
      memcpy(&max, out, sizeof(max));
      // The capacity goes into the first wide element, where the procedure expects to find it, and
      // the buffer has two spare slots.
      std::u16string buf(static_cast<size_t>(max) + 2, u'\0');
      buf[0] = static_cast<char16_t>(max);
      LRESULT r = proc(h, msg, wParam, reinterpret_cast<LPARAM>(buf.data()));
      // The count is clamped to 0..max, and no terminator is written, so the caller relies on the
      // returned count alone.
      buf.resize(static_cast<size_t>(std::clamp<LRESULT>(r, 0, max)));
      std::string a = WideToAnsi(buf);
      size_t n = std::min(a.size(), static_cast<size_t>(max));
      memcpy(out, a.data(), n);
      return static_cast<LRESULT>(n);
    }
    case TEXT_ARG::Char: {
      // Only the low byte of wParam is the 8-bit character. The procedure receives the first
      // 16-bit unit it converts to, or 0 when the conversion yields nothing.
      char c = static_cast<char>(wParam & 0xFF);
      std::u16string w = AnsiToWide(std::string_view(&c, 1));
      return proc(h, msg, w.empty() ? 0 : w[0], lParam);
    }
    default: return proc(h, msg, wParam, lParam);
  }
}

// A caller with 16-bit text, a procedure with 8-bit text.
LRESULT CallWideToAnsi(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Mirrors CallAnsiToWide in the other direction, and also rebuilds creation structs as 8-bit
  // ones.
  switch (TextArgOf(msg)) {
    case TEXT_ARG::In: {
      if (!lParam) return proc(h, msg, wParam, lParam);
      const WCHAR *s = reinterpret_cast<const WCHAR *>(lParam);
      // The large bound lets the string be read up to its terminator.
      std::string a = WideToAnsi(std::u16string_view(s, WStrLenBounded(s, 0x7FFFFFFF)));
      return proc(h, msg, wParam, reinterpret_cast<LPARAM>(a.c_str()));
    }
    case TEXT_ARG::OutSized: {
      WCHAR *out = reinterpret_cast<WCHAR *>(lParam);
      if (!out || wParam == 0) return 0;
      // A 16-bit unit can need more than one byte, so the procedure is told twice the capacity.
      // For example wParam 5 gives the procedure 10 and an 11-byte buffer.
      std::string buf(wParam * 2 + 1, '\0');
      LRESULT r = proc(h, msg, wParam * 2, reinterpret_cast<LPARAM>(buf.data()));
      buf.resize(std::min<size_t>(static_cast<size_t>(std::max<LRESULT>(r, 0)), wParam * 2));
      std::u16string w = AnsiToWide(buf);
      // The count is now in 16-bit units, cut to wParam-1 so the terminator fits.
      size_t n = std::min(w.size(), static_cast<size_t>(wParam - 1));
      memcpy(out, w.data(), n * 2);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case TEXT_ARG::OutUnsized: {
      WCHAR *out = reinterpret_cast<WCHAR *>(lParam);
      LRESULT len = proc(h, LengthMessageOf(msg), wParam, 0);
      if (len < 0 || !out) return len < 0 ? len : -1;
      std::string buf(static_cast<size_t>(len) + 1, '\0');
      LRESULT r = proc(h, msg, wParam, reinterpret_cast<LPARAM>(buf.data()));
      if (r < 0) return r;
      buf.resize(static_cast<size_t>(std::min(r, len)));
      std::u16string w = AnsiToWide(buf);
      // Copies the text plus its terminator, at two bytes per unit.
      memcpy(out, w.c_str(), (w.size() + 1) * 2);
      return static_cast<LRESULT>(w.size());
    }
    case TEXT_ARG::Create: {
      const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
      if (!cs) return proc(h, msg, wParam, lParam);
      // The strings are converted into locals that outlive the call. A class given as an integer
      // atom (IS_INTRESOURCE) is not a pointer, so the 8-bit struct carries an empty class name
      // instead.
      std::string name = cs->lpszName ? WideToAnsi(cs->lpszName) : std::string();
      std::string cls = (cs->lpszClass && !IS_INTRESOURCE(cs->lpszClass)) ? WideToAnsi(cs->lpszClass) : std::string();
      // Fields are copied in CREATESTRUCT order; a null window name stays null rather than
      // becoming empty.
      CREATESTRUCTA a{cs->lpCreateParams, cs->hInstance, cs->hMenu, cs->hwndParent, cs->cy, cs->cx, cs->y,
                      cs->x, cs->style, cs->lpszName ? name.c_str() : nullptr, cls.c_str(), cs->dwExStyle};
      return proc(h, msg, wParam, reinterpret_cast<LPARAM>(&a));
    }
    case TEXT_ARG::Char: {
      std::string a = WideToAnsi(std::u16string(1, static_cast<char16_t>(wParam)));
      // The byte is passed as unsigned so values above 127 are not sign-extended into a huge
      // WPARAM.
      return proc(h, msg, a.empty() ? 0 : static_cast<unsigned char>(a[0]), lParam);
    }
    default: return proc(h, msg, wParam, lParam);
  }
}

// A null procedure yields 0. Caller and procedure of the same width get a plain call; otherwise
// the caller's width picks the direction of conversion.
LRESULT CallConverted(WNDPROC proc, bool procAnsi, HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool ansiCaller) {
  if (!proc) return 0;
  if (procAnsi == ansiCaller) return proc(h, msg, wParam, lParam);
  return ansiCaller ? CallAnsiToWide(proc, h, msg, wParam, lParam) : CallWideToAnsi(proc, h, msg, wParam, lParam);
}

// Time stamp of the last posted message that Peek returned, read by GetMessageTime. It is one
// global for all threads, and WM_QUIT and timer results do not update it.
DWORD g_lastMessageTime = 0;

// operator[] creates an empty queue the first time a thread is seen, so every call through here
// registers that thread's queue.
USER_QUEUE &QueueOf(USER_STATE &s, DWORD thread) { return s.queues[thread]; }

// Both bounds zero means no filter; otherwise the range is inclusive, so lo=hi=WM_TIMER matches
// WM_TIMER alone.
bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// A null filter matches everything. (HWND)-1 matches only thread messages, which have no window.
// Any other filter matches the window itself or any of its descendants.
bool MatchesWindow(HWND filter, HWND h) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return h == nullptr;
  return h == filter || IsChild(filter, h);
}

// Sources are searched in a fixed order: posted messages oldest first, then the quit flag, then
// due timers. A pending quit therefore surfaces only after all matching posted messages. Timer
// messages are built on demand and never stored in the queue.
BOOL Peek(LPMSG out, HWND filter, UINT lo, UINT hi, UINT remove) {
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  DWORD tid = GetCurrentThreadId();
  USER_QUEUE &q = QueueOf(s, tid);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!InRange(it->message, lo, hi) || !MatchesWindow(filter, it->hwnd)) continue;
    *out = *it;
    // The iterator is invalid after erase, but the loop returns at once.
    if (remove & PM_REMOVE) q.posted.erase(it);
    g_lastMessageTime = out->time;
    return TRUE;
  }
  if (q.quit && InRange(WM_QUIT, lo, hi)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {}};
    if (remove & PM_REMOVE) q.quit = false;
    return TRUE;
  }
  // Timers are considered only when the range admits WM_TIMER.
  if (!InRange(WM_TIMER, lo, hi)) return FALSE;
  uint64_t now = ClockNowMs();
  USER_TIMER *best = nullptr;
  for (auto &t : s.timers) {
    // Picks the earliest-due timer of this thread that is already due; on equal due times the
    // first in the list wins.
    if (t.thread != tid || t.due > now || !MatchesWindow(filter, t.hwnd)) continue;
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return FALSE;
  *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount(), {}};
  // Removal re-arms the timer one interval from now, not from its old due time, so missed periods
  // do not pile up. For example due 100, interval 50, peeked at 180 gives next due 230.
  if (remove & PM_REMOVE) best->due = now + best->interval;
  return TRUE;
}

// Finds the earliest due time among this thread's timers, overdue ones included. Returns false and
// leaves due untouched when the thread has none.
bool NextTimerDue(DWORD tid, uint64_t &due) {
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  bool any = false;
  for (auto &t : s.timers)
    if (t.thread == tid && (!any || t.due < due)) due = t.due, any = true;
  return any;
}

// Waits until platform time `until`, or less when a message is posted to this thread
// or a script action arrives.
void WaitUntil(uint64_t until) {
  uint64_t now = ClockNowMs();
  if (until <= now) return;
  // With the virtual clock nothing sleeps: time jumps forward to `until` at once.
  if (ClockGetMode() == ClockMode::Virtual) {
    ClockAdvance(until - now);
    return;
  }
  USER_STATE &s = UserState();
  std::unique_lock<std::recursive_mutex> g(s.lock);
  DWORD tid = GetCurrentThreadId();
  auto ready = [&] {
    USER_QUEUE &q = QueueOf(s, tid);
    return !q.posted.empty() || q.quit || !s.script.empty();
  };
  // The predicate is checked again on every wake, so the wait ends early only when a post, quit or
  // script action is really present for this thread. Otherwise it runs out the converted
  // wall-clock span.
  s.posted.wait_for(g, std::chrono::milliseconds(ClockToWallMs(until - now) + 1), ready);
}

// State of one message loop. dlg is the modal dialog, null for GetMessage loops. lastAction is the
// platform time from which the idle limit counts. waitUntil is the end of a scripted wait.
struct LOOP {
  HWND dlg = nullptr;
  uint64_t lastAction = 0;
  uint64_t waitUntil = 0;
};

// Again tells the loop to look for messages once more. Idle ends the loop, either because the idle
// limit passed or because a script action failed.
enum class STEP { Again, Idle };

// Actions target the modal dialog first, then the active window, then the first visible top-level
// window owned by this thread, in topLevel order.
HWND ActionTarget(const LOOP &loop) {
  if (loop.dlg) return loop.dlg;
  HWND a = GetActiveWindow();
  if (a && IsWindow(a)) return a;
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  for (HWND h : s.topLevel)
    if (WND_PTR w = UserFindQuiet(h); w && w->thread == GetCurrentThreadId() && (w->style & WS_VISIBLE)) return h;
  return nullptr;
}

bool Usable(HWND ctl, std::string &why) {
  if (!ctl) {
    why = "no such control";
    return false;
  }
  // Walks up through parents only while the window is a child, so a control inside a disabled
  // dialog counts as disabled. The walk stops at the first top-level window.
  for (HWND p = ctl; p; p = (UserStyle(p) & WS_CHILD) ? GetParent(p) : nullptr)
    if (!IsWindowEnabled(p)) {
      why = "control is disabled";
      return false;
    }
  if (!IsWindowVisible(ctl)) {
    why = "control is hidden";
    return false;
  }
  return true;
}

std::u16string ClassOf(HWND h) {
  WCHAR name[64];
  int n = GetClassNameW(h, name, 64);
  // Upper-cased so class comparisons ignore case; a negative count from GetClassNameW gives an
  // empty name.
  return UserUpper(std::u16string(name, static_cast<size_t>(std::max(n, 0))));
}

// Returns the exact-match index of text in a combo box, list box, list view or tab control. Combo
// and list boxes are searched from their start (-1). Any other class, or no match, gives -1.
int FindItem(HWND ctl, const std::u16string &text) {
  std::u16string cls = ClassOf(ctl);
  if (cls == u"COMBOBOX")
    return static_cast<int>(UserSend(ctl, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  if (cls == u"LISTBOX")
    return static_cast<int>(UserSend(ctl, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  if (cls == UserUpper(WC_LISTVIEWW)) {
    std::vector<std::u16string> items = UserListViewItems(ctl);
    auto it = std::find(items.begin(), items.end(), text);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
  }
  if (cls == UserUpper(WC_TABCONTROLW)) {
    int n = static_cast<int>(UserSend(ctl, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // Each tab's text is fetched into a 256-unit buffer and compared up to its terminator.
      WCHAR buf[256] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = buf;
      item.cchTextMax = 256;
      if (UserSend(ctl, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) && text == buf) return i;
    }
  }
  return -1;
}

// Wait needs no window; every other action needs a target. A nonzero a.dialog must equal the
// target's template id. On failure the reason is left in why and false is returned.
bool Perform(const UserAction &a, HWND target, LOOP &loop, std::string &why) {
  if (a.kind == UserActionKind::Wait) {
    // A negative wait is treated as zero.
    loop.waitUntil = ClockNowMs() + static_cast<uint64_t>(std::max(a.value, 0));
    return true;
  }
  if (!target) {
    why = "no window waits for the user";
    return false;
  }
  if (a.dialog) {
    WND_PTR w = UserFindQuiet(target);
    if (!w || w->templateId != a.dialog) {
      // Reports template 0 when the target has no window record.
      why = "dialog " + std::to_string(w ? w->templateId : 0) + " waits, the action is for dialog " +
            std::to_string(a.dialog);
      return false;
    }
  }
  switch (a.kind) {
    case UserActionKind::Call:
      if (a.call) a.call(target);
      return true;
    case UserActionKind::Close: UserSend(target, WM_SYSCOMMAND, SC_CLOSE, 0); return true;
    case UserActionKind::Key: {
      HWND f = GetFocus();
      // Keys go to the focused window when it is the target or inside it, else to the target. They
      // are posted, so they pass through the loop's dialog and translation handling.
      HWND to = (f && (f == target || IsChild(target, f))) ? f : target;
      PostMessageW(to, WM_KEYDOWN, static_cast<WPARAM>(a.value), 1);
      // Both messages carry a repeat count of 1; the key-up also sets bits 30 and 31, the
      // previous-state and transition flags.
      PostMessageW(to, WM_KEYUP, static_cast<WPARAM>(a.value), static_cast<LPARAM>(0xC0000001u));
      return true;
    }
    default: break;
  }
  // Control actions find the control by id among the target's descendants. It and its ancestors
  // must be enabled, and it must be visible.
  HWND ctl = UserFindDescendant(target, a.control);
  if (!Usable(ctl, why)) {
    why += " (id " + std::to_string(a.control) + ")";
    return false;
  }
  std::u16string cls = ClassOf(ctl);
  switch (a.kind) {
    case UserActionKind::Click:
      if (cls == u"BUTTON") {
        DWORD type = UserStyle(ctl) & BS_TYPEMASK;
        // Clicking a group box succeeds without doing anything; other buttons take the focus and
        // then get BM_CLICK.
        if (type == BS_GROUPBOX) return true;
        SetFocus(ctl);
        UserSend(ctl, BM_CLICK, 0, 0);
      } else {
        // Other controls get a bare button press and release at coordinates 0,0.
        UserSend(ctl, WM_LBUTTONDOWN, 0, 0);
        UserSend(ctl, WM_LBUTTONUP, 0, 0);
      }
      return true;
    case UserActionKind::Type:
      SetFocus(ctl);
      if (!UserEditType(ctl, a.text)) {
        why = "control takes no typing (id " + std::to_string(a.control) + ")";
        return false;
      }
      return true;
    case UserActionKind::Choose:
    case UserActionKind::ChooseText: {
      // Choose uses value as the index, and ChooseText looks the index up. A lookup miss passes -1
      // on, and a failed choose reports "no such item".
      int index = a.kind == UserActionKind::Choose ? a.value : FindItem(ctl, a.text);
      bool ok = false;
      if (cls == u"COMBOBOX") {
        SetFocus(ctl);
        ok = UserComboChoose(ctl, index);
      } else if (cls == u"LISTBOX") {
        SetFocus(ctl);
        ok = UserListChoose(ctl, index);
      } else if (cls == UserUpper(WC_TABCONTROLW)) {
        // Tab controls are chosen without moving the focus.
        ok = UserTabChoose(ctl, index);
      } else if (cls == UserUpper(WC_LISTVIEWW)) {
        SetFocus(ctl);
        ok = UserListViewChoose(ctl, index);
      }
      if (!ok) why = "no such item (id " + std::to_string(a.control) + ")";
      return ok;
    }
    case UserActionKind::Spin:
      if (!UserUpDownSpin(ctl, a.value)) {
        why = "not an up-down control (id " + std::to_string(a.control) + ")";
        return false;
      }
      return true;
    case UserActionKind::Track:
      if (!UserTrackMove(ctl, a.value)) {
        why = "not a track bar (id " + std::to_string(a.control) + ")";
        return false;
      }
      return true;
    default: why = "unknown action"; return false;
  }
}

// Runs when no message matched. A scripted wait is served first, then the next script action.
// Otherwise the step waits for a timer or the idle limit, or reports Idle.
STEP IdleStep(LOOP &loop) {
  USER_STATE &s = UserState();
  DWORD tid = GetCurrentThreadId();
  uint64_t now = ClockNowMs();
  uint64_t due = 0;
  bool timer = NextTimerDue(tid, due);
  if (loop.waitUntil > now) {
    // A timer due before the scripted wait ends cuts the wait short.
    WaitUntil(timer ? std::min(due, loop.waitUntil) : loop.waitUntil);
    return STEP::Again;
  }
  UserAction action;
  bool have = false;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.script.empty()) {
      action = s.script.front();
      // Actions are taken from the front of the script, one per step.
      s.script.erase(s.script.begin());
      have = true;
    }
  }
  if (have) {
    loop.lastAction = now;
    loop.waitUntil = 0;
    // Answer actions belong to message boxes; one reaching this loop is a script error and ends
    // the loop.
    if (action.kind == UserActionKind::Answer) {
      UserScriptError("a message-box answer came while a window waited for the user");
      return STEP::Idle;
    }
    std::string why;
    if (!Perform(action, ActionTarget(loop), loop, why)) {
      UserScriptError(why);
      return STEP::Idle;
    }
    // Taken again after Perform, so the idle limit counts from the end of the action's work.
    loop.lastAction = ClockNowMs();
    return STEP::Again;
  }
  // For example lastAction 1000 and idleLimit 5000 make the loop idle at 6000 unless a timer or
  // action intervenes.
  uint64_t limitAt = loop.lastAction + s.idleLimit;
  if (now >= limitAt) return STEP::Idle;
  if (timer) {
    WaitUntil(std::min(due, limitAt));
    return STEP::Again;
  }
  // With the virtual clock and no timer, the loop ends at once instead of jumping the clock to the
  // limit.
  if (ClockGetMode() == ClockMode::Virtual) return STEP::Idle;
  WaitUntil(limitAt);
  return STEP::Again;
}

}  // namespace

LRESULT UserCallConverted(WNDPROC proc, bool procAnsi, HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool ansiCaller) {
  return CallConverted(proc, procAnsi, h, msg, wParam, lParam, ansiCaller);
}

std::vector<HWND> &UserModalStack() {
  // Dialogs whose modal loops are running on this thread, innermost last.
  thread_local std::vector<HWND> stack;
  return stack;
}

// An unknown window yields 0. The procedure and its width are read under the lock, and the call is
// made after the lock is released.
LRESULT UserCallProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool ansiCaller) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  WNDPROC proc;
  bool ansi;
  {
    std::lock_guard<std::recursive_mutex> g(UserState().lock);
    proc = w->proc;
    ansi = w->ansi;
  }
  return CallConverted(proc, ansi, h, msg, wParam, lParam, ansiCaller);
}

// Sends as a 16-bit caller, so 8-bit procedures receive converted text.
LRESULT UserSend(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) { return UserCallProc(h, msg, wParam, lParam, false); }

// Runs until done() is true, the dialog is destroyed, WM_QUIT arrives, or the loop goes idle.
// Returns false only in the idle case.
bool UserModalLoop(HWND dlg, const std::function<bool()> &done) {
  LOOP loop;
  loop.dlg = dlg;
  loop.lastAction = ClockNowMs();
  UserModalStack().push_back(dlg);
  bool idle = false;
  while (!done() && IsWindow(dlg)) {
    MSG m;
    if (Peek(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The quit is posted again so the enclosing loop also sees it and ends.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (!IsDialogMessageW(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      continue;
    }
    if (IdleStep(loop) == STEP::Idle) {
      idle = true;
      break;
    }
  }
  auto &stack = UserModalStack();
  // Removes the innermost entry for dlg only. std::next(it).base() turns the reverse iterator into
  // a forward iterator to the same element.
  auto it = std::find(stack.rbegin(), stack.rend(), dlg);
  if (it != stack.rend()) stack.erase(std::next(it).base());
  return !idle;
}

}  // namespace platform

using namespace platform;

LRESULT WINAPI SendMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (h == HWND_BROADCAST) {
    // The top-level list is copied under the lock and sent to without it, so procedures may create
    // or destroy windows meanwhile. IsWindow skips windows destroyed along the way, and the result
    // is always 0.
    std::vector<HWND> list;
    {
      std::lock_guard<std::recursive_mutex> g(UserState().lock);
      list = UserState().topLevel;
    }
    for (HWND t : list)
      if (IsWindow(t)) UserCallProc(t, msg, wParam, lParam, false);
    return 0;
  }
  return UserCallProc(h, msg, wParam, lParam, false);
}

LRESULT WINAPI SendMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Broadcasts from an 8-bit caller go out as 16-bit sends with unconverted arguments.
  if (h == HWND_BROADCAST) return SendMessageW(h, msg, wParam, lParam);
  return UserCallProc(h, msg, wParam, lParam, true);
}

BOOL WINAPI SendNotifyMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  // On the owning thread the procedure is called directly; a window on another thread has the
  // message posted instead, so this call does not wait.
  if (w->thread == GetCurrentThreadId()) {
    UserCallProc(h, msg, wParam, lParam, false);
    return TRUE;
  }
  return PostMessageW(h, msg, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  USER_STATE &s = UserState();
  if (h == HWND_BROADCAST) {
    std::vector<HWND> list;
    {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      list = s.topLevel;
    }
    for (HWND t : list) PostMessageW(t, msg, wParam, lParam);
    return TRUE;
  }
  // A null window posts to the calling thread as a thread message; otherwise the message goes to
  // the thread that owns the window.
  DWORD thread = GetCurrentThreadId();
  if (h) {
    WND_PTR w = UserFind(h);
    if (!w) return FALSE;
    thread = w->thread;
  }
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    USER_QUEUE &q = QueueOf(s, thread);
    // Each queue holds at most 10000 messages; beyond that the post fails with
    // ERROR_NOT_ENOUGH_QUOTA.
    if (q.posted.size() >= 10000) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
    q.posted.push_back(MSG{h, msg, wParam, lParam, GetTickCount(), {}});
  }
  // Wakes every waiting thread; each rechecks only its own queue and goes back to waiting if it
  // has nothing.
  s.posted.notify_all();
  return TRUE;
}

BOOL WINAPI PostMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(h, msg, wParam, lParam); }

BOOL WINAPI PostThreadMessageW(DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
  USER_STATE &s = UserState();
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Only threads that already have a queue entry, created through QueueOf, can receive thread
    // messages.
    auto it = s.queues.find(thread);
    if (it == s.queues.end()) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return FALSE;
    }
    it->second.posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), {}});
  }
  s.posted.notify_all();
  return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(thread, msg, wParam, lParam);
}

VOID WINAPI PostQuitMessage(int code) {
  USER_STATE &s = UserState();
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    USER_QUEUE &q = QueueOf(s, GetCurrentThreadId());
    // Quit is a flag, not a queued message. Repeated calls keep the last code, and Peek reports it
    // after the posted messages.
    q.quit = true;
    q.quitCode = code;
  }
  s.posted.notify_all();
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND h, UINT lo, UINT hi, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // (HWND)-1 is accepted as the thread-message filter; an unknown window fails without writing to
  // msg.
  if (h && h != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !UserFind(h)) return FALSE;
  return Peek(msg, h, lo, hi, remove);
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND h, UINT lo, UINT hi, UINT remove) { return PeekMessageW(msg, h, lo, hi, remove); }

BOOL WINAPI GetMessageW(LPMSG msg, HWND h, UINT lo, UINT hi) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 marks an error, set apart from FALSE for WM_QUIT.
    return -1;
  }
  if (h && h != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !UserFind(h)) return -1;
  LOOP loop;
  loop.lastAction = ClockNowMs();
  for (;;) {
    // A retrieved WM_QUIT returns FALSE; every other message returns TRUE.
    if (Peek(msg, h, lo, hi, PM_REMOVE)) return msg->message != WM_QUIT;
    // When the loop goes idle, a WM_QUIT with code 0 is returned so ordinary message loops end.
    if (IdleStep(loop) == STEP::Idle) {
      *msg = MSG{nullptr, WM_QUIT, 0, 0, GetTickCount(), {}};
      return FALSE;
    }
  }
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND h, UINT lo, UINT hi) { return GetMessageW(msg, h, lo, hi); }

BOOL WINAPI WaitMessage(void) {
  MSG m;
  // Returns at once if any message is pending, leaving it queued.
  if (Peek(&m, nullptr, 0, 0, PM_NOREMOVE)) return TRUE;
  uint64_t due = 0;
  uint64_t limit = ClockNowMs() + UserState().idleLimit;
  if (NextTimerDue(GetCurrentThreadId(), due)) limit = std::min(limit, due);
  // due stays 0 when this thread has no timer; with the virtual clock the call then returns
  // without advancing time.
  if (ClockGetMode() == ClockMode::Virtual && due == 0) return TRUE;
  WaitUntil(limit);
  return TRUE;
}

// Only digits, letters, space, backspace, return, escape and tab make a WM_CHAR, and letters
// become lower case ('A' 0x41 gives 'a' 0x61). The character is posted, so it arrives after the
// current message.
BOOL WINAPI TranslateMessage(const MSG *msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM vk = msg->wParam;
  WPARAM ch = 0;
  if (vk >= '0' && vk <= '9') ch = vk;
  else if (vk >= 'A' && vk <= 'Z') ch = vk + ('a' - 'A');
  else if (vk == VK_SPACE || vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB) ch = vk;
  if (!ch) return FALSE;
  return PostMessageW(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT WINAPI DispatchMessageW(const MSG *msg) {
  if (!msg) return 0;
  // A timer callback runs only if the timer is still registered with the same window, id and
  // callback, so KillTimer between Peek and dispatch stops it. The last argument is the current
  // tick count.
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool live = false;
    {
      std::lock_guard<std::recursive_mutex> g(UserState().lock);
      for (auto &t : UserState().timers)
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) live = true;
    }
    if (live) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // Thread messages have no window and are not dispatched.
  if (!msg->hwnd) return 0;
  return UserCallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, false);
}

LRESULT WINAPI DispatchMessageA(const MSG *msg) {
  // Window messages from 8-bit callers are dispatched with conversion; timer and thread messages
  // take the 16-bit path.
  if (msg && msg->hwnd && msg->message != WM_TIMER)
    return UserCallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, true);
  return DispatchMessageW(msg);
}

LRESULT WINAPI DefWindowProcW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // An unknown window gets 0 for every message.
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  USER_STATE &s = UserState();
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
      const WCHAR *t = reinterpret_cast<const WCHAR *>(lParam);
      std::lock_guard<std::recursive_mutex> g(s.lock);
      // A null pointer clears the text.
      w->text = t ? std::u16string(t, WStrLenBounded(t, 0x7FFFFFFF)) : std::u16string();
      return TRUE;
    }
    case WM_GETTEXT: {
      WCHAR *out = reinterpret_cast<WCHAR *>(lParam);
      if (!out || wParam == 0) return 0;
      std::lock_guard<std::recursive_mutex> g(s.lock);
      // Truncated to wParam-1 units; "hello" into a buffer of 4 gives "hel" and returns 3.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
      memcpy(out, w->text.data(), n * sizeof(WCHAR));
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of system command codes are masked off before comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) UserSend(h, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETFONT: {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      return reinterpret_cast<LRESULT>(w->font);
    }
    case WM_SETICON: {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      // A nonzero wParam selects the big icon; the previous handle is returned.
      HICON &slot = wParam ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      return reinterpret_cast<LRESULT>(wParam ? w->iconBig : w->iconSmall);
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      // Passed up: a child to its parent, a top-level window to its owner.
      if (HWND up = (w->style & WS_CHILD) ? w->parent : (msg == WM_HELP ? w->owner : nullptr))
        return UserSend(up, msg, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_F1) {
        // F1 asks for help on the window that has the focus; WM_HELP then travels up.
        HELPINFO info{};
        info.cbSize = sizeof(info);
        info.iContextType = HELPINFO_WINDOW;
        // Only child windows report their control id.
        info.iCtrlId = (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
        info.hItemHandle = h;
        UserSend(h, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      }
      return 0;
    case WM_MOUSEWHEEL:
      // Wheel messages on a child go to its parent; top-level windows return 0.
      if ((w->style & WS_CHILD) && w->parent) return UserSend(w->parent, msg, wParam, lParam);
      return 0;
    default: return 0;
  }
}

LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // DefWindowProcW is treated as a 16-bit procedure called by an 8-bit caller, so text arguments
  // are converted.
  return CallConverted(DefWindowProcW, false, h, msg, wParam, lParam, true);
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The procedure is called with the arguments unchanged; a null procedure gives 0.
  if (!proc) return 0;
  return proc(h, msg, wParam, lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(h, msg, wParam, lParam);
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  // Names are compared case-insensitively and read up to 256 units. A repeated name returns its
  // existing number; new numbers count up from nextRegisteredMessage, and 0xFFFF is refused.
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  std::u16string key = UserUpper(std::u16string_view(name, WStrLenBounded(name, 256)));
  auto it = s.registeredMessages.find(key);
  if (it != s.registeredMessages.end()) return it->second;
  if (s.nextRegisteredMessage == 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Post-increment: the current number is stored and returned, and the next name gets the one
  // after it.
  return s.registeredMessages[key] = s.nextRegisteredMessage++;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  // A null name is forwarded so the 16-bit version sets the error.
  if (!name) return RegisterWindowMessageW(nullptr);
  std::u16string w = AnsiToWide(name);
  return RegisterWindowMessageW(w.c_str());
}

BOOL WINAPI InSendMessage(void) { return FALSE; }

// A single value for all threads, set only when Peek returns a posted message.
DWORD WINAPI GetMessageTime(void) { return g_lastMessageTime; }

UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  DWORD thread = GetCurrentThreadId();
  if (h) {
    WND_PTR w = UserFind(h);
    if (!w) return 0;
    thread = w->thread;
  }
  // Clamped to [USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM].
  uint64_t interval = std::clamp<uint64_t>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  USER_STATE &s = UserState();
  UINT_PTR result;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Makes sure the owning thread has a queue, so thread messages can reach it.
    QueueOf(s, thread);
    USER_TIMER *t = nullptr;
    for (auto &e : s.timers)
      if (e.hwnd == h && e.thread == thread && e.id == id && (h || id)) t = &e;
    if (!t) {
      s.timers.push_back(USER_TIMER{});
      t = &s.timers.back();
      t->hwnd = h;
      t->thread = thread;
      // Window timers keep the caller's id; thread timers given id 0 get a fresh one from
      // nextThreadTimer.
      t->id = h ? id : (id ? id : s.nextThreadTimer++);
    }
    t->interval = interval;
    // Due one interval from now, so resetting a timer restarts its count.
    t->due = ClockNowMs() + interval;
    t->proc = proc;
    // A window timer returns its id, or 1 when the id was 0; a thread timer returns its stored id.
    result = h ? (id ? id : 1) : t->id;
  }
  // Waiting loops wake so they take the new due time into account.
  s.posted.notify_all();
  return result;
}

BOOL WINAPI KillTimer(HWND h, UINT_PTR id) {
  if (h && !UserFind(h)) return FALSE;
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  DWORD tid = GetCurrentThreadId();
  auto it = std::find_if(s.timers.begin(), s.timers.end(),
                         [&](const USER_TIMER &t) { return t.hwnd == h && t.id == id && (h || t.thread == tid); });
  if (it == s.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.timers.erase(it);
  return TRUE;
}
