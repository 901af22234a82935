// The edit control: text with a limit, selection, read-only and password styles.
// A text set by WM_SETTEXT notifies EN_UPDATE and EN_CHANGE (single-line edits, as
// Windows does); what the user types notifies them for every key.
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

namespace {

// The limit for typed text; EM_LIMITTEXT with zero sets a larger one instead of this.
constexpr size_t kDefaultLimit = 32767;

// The edit state kept in the window's control slot, made on the first message UserEditProc sees;
// the selection is a pair of character offsets, and `modified` is set by typing and EM_REPLACESEL
// and cleared by WM_SETTEXT.
struct EDIT_CTL : USER_CTL {
  size_t limit = kDefaultLimit;
  size_t selStart = 0, selEnd = 0;
  bool modified = false;
  WCHAR passwordChar = 0;
};

// ASCII letters and the codes 0xE0 to 0xFE except 0xF7 move down by 32 (0xE9 becomes 0xC9); Lower
// is the reverse over 0xC0 to 0xDE except 0xD7.
char16_t Upper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  return c;
}
char16_t Lower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

// The parent always gets EN_UPDATE before EN_CHANGE.
void Changed(HWND h) {
  UserNotifyParent(h, EN_UPDATE);
  UserNotifyParent(h, EN_CHANGE);
}

EDIT_CTL *EditOf(const WND_PTR &w) { return UserCtl<EDIT_CTL>(w); }

// One key of the user: replaces the selection with `c` (0: deletes it).
// Returns whether the text changed.
bool TypeKey(HWND h, EDIT_CTL *e, char16_t c, bool backspace) {
  std::u16string t = UserText(h);
  DWORD style = UserStyle(h);
  // The offsets are clamped to the text and ordered, so a selection left past the end of a shorter
  // text still indexes inside it.
  size_t s = std::min(e->selStart, t.size()), end = std::min(e->selEnd, t.size());
  if (s > end) std::swap(s, end);
  // Backspace with no selection removes the character before the caret; at offset 0 nothing
  // changes and no notification is sent.
  if (backspace) {
    if (s == end) {
      if (s == 0) return false;
      --s;
    }
    t.erase(s, end - s);
    e->selStart = e->selEnd = s;
  } else if (c) {
    // A non-digit in an ES_NUMBER edit is dropped without any notification.
    if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return false;
    if (style & ES_UPPERCASE) c = Upper(c);
    if (style & ES_LOWERCASE) c = Lower(c);
    // The length after the replacement is checked: with limit 5, "abcde" with "bc" selected gives
    // 5 - 2 + 1 = 4 and fits; with no selection it gives 6, so EN_MAXTEXT is sent and the text is
    // kept.
    if (t.size() - (end - s) + 1 > e->limit) {
      UserNotifyParent(h, EN_MAXTEXT);
      return false;
    }
    t.replace(s, end - s, 1, c);
    e->selStart = e->selEnd = s + 1;
  } else {
    if (s == end) return false;
    t.erase(s, end - s);
    e->selStart = e->selEnd = s;
  }
  // Only a real change reaches here: the caret has already moved, then the text is stored and the
  // parent notified.
  UserSetTextRaw(h, t);
  e->modified = true;
  Changed(h);
  return true;
}

size_t LineStart(const std::u16string &t, size_t line) {
  size_t at = 0;
  for (size_t l = 0; l < line; ++l) {
    size_t nl = t.find(u'\n', at);
    if (nl == std::u16string::npos) return std::u16string::npos;
    at = nl + 1;
  }
  return at;
}

// The line stops at the first '\r' or '\n', so a CR LF end is not counted: "ab\r\ncd" from 0 gives
// 2.
size_t LineLength(const std::u16string &t, size_t start) {
  size_t end = t.find_first_of(u"\r\n", start);
  return (end == std::u16string::npos ? t.size() : end) - start;
}

}  // namespace

bool UserComboType(HWND combo, const std::u16string &text);

// Typing selects the whole text first, so the first character replaces it; each character then
// passes the same checks as WM_CHAR. True is returned even when keys are rejected; false only for
// an unknown window or a read-only edit.
bool UserEditType(HWND h, const std::u16string &text) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return false;
  if (w->cls && w->cls->proc == UserComboProc) return UserComboType(h, text);
  EDIT_CTL *e = EditOf(w);
  if (!e || (w->style & ES_READONLY)) return false;
  e->selStart = 0;
  e->selEnd = UserText(h).size();
  if (text.empty()) {
    TypeKey(h, e, 0, false);
    return true;
  }
  for (char16_t c : text) TypeKey(h, e, c, false);
  return true;
}

LRESULT CALLBACK UserEditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  // The state is made on first use; an ES_PASSWORD style at that moment gives '*' as the password
  // character.
  if (!w->ctl) {
    auto e = std::make_unique<EDIT_CTL>();
    if (w->style & ES_PASSWORD) e->passwordChar = u'*';
    w->ctl = std::move(e);
  }
  EDIT_CTL *e = EditOf(w);
  if (!e) return DefWindowProcW(h, msg, wParam, lParam);
  bool multi = (w->style & ES_MULTILINE) != 0;
  switch (msg) {
    // The default procedure stores the text; the caret goes to the start and the modified flag
    // clears, and only single-line edits notify.
    case WM_SETTEXT: {
      DefWindowProcW(h, msg, wParam, lParam);
      e->modified = false;
      e->selStart = e->selEnd = 0;
      if (!multi) Changed(h);
      return TRUE;
    }
    case EM_LIMITTEXT:
      // Zero asks for the largest limit: 0xFFFFFFFF for multi-line edits, 0x7FFFFFFE for
      // single-line ones.
      e->limit = wParam ? static_cast<size_t>(wParam) : (multi ? 0xFFFFFFFFu : 0x7FFFFFFEu);
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(e->limit);
    case EM_SETSEL: {
      size_t len = UserText(h).size();
      // A negative start removes the selection, keeping the caret at its end; a negative end means
      // the end of the text. Both are clamped and ordered: (5, 2) on ten characters selects 2 to
      // 5.
      LONG_PTR s = static_cast<LONG_PTR>(static_cast<INT_PTR>(wParam)), end = lParam;
      if (s < 0) {
        e->selStart = e->selEnd;
        return 0;
      }
      size_t a = std::min(static_cast<size_t>(s), len);
      size_t b = end < 0 ? len : std::min(static_cast<size_t>(end), len);
      e->selStart = std::min(a, b);
      e->selEnd = std::max(a, b);
      return 0;
    }
    case EM_GETSEL: {
      DWORD s = static_cast<DWORD>(e->selStart), end = static_cast<DWORD>(e->selEnd);
      if (wParam) *reinterpret_cast<DWORD *>(wParam) = s;
      if (lParam) *reinterpret_cast<DWORD *>(lParam) = end;
      // The packed result holds start in the low word and end in the high word; it is -1 when
      // either needs more than 16 bits, while the pointers still get the full values.
      return (s > 0xFFFF || end > 0xFFFF) ? -1 : MAKELRESULT(s, end);
    }
    // A null text deletes the selection; the limit is not applied here, and the caret lands after
    // the inserted text.
    case EM_REPLACESEL: {
      const WCHAR *t = reinterpret_cast<const WCHAR *>(lParam);
      std::u16string text = UserText(h);
      size_t s = std::min(e->selStart, text.size()), end = std::min(e->selEnd, text.size());
      std::u16string in = t ? std::u16string(t, WStrLenBounded(t, 0x7FFFFFFF)) : std::u16string();
      text.replace(s, end - s, in);
      UserSetTextRaw(h, text);
      e->selStart = e->selEnd = s + in.size();
      e->modified = true;
      Changed(h);
      return 0;
    }
    case EM_GETMODIFY: return e->modified;
    case EM_SETMODIFY: e->modified = wParam != 0; return 0;
    case EM_SETREADONLY: {
      // Style bits are changed under the window manager's lock.
      std::lock_guard<std::recursive_mutex> g(UserState().lock);
      if (wParam)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      e->passwordChar = static_cast<WCHAR>(wParam);
      std::lock_guard<std::recursive_mutex> g(UserState().lock);
      if (wParam)
        w->style |= ES_PASSWORD;
      else
        w->style &= ~ES_PASSWORD;
      return 0;
    }
    case EM_GETPASSWORDCHAR: return e->passwordChar;
    case EM_GETLINECOUNT: {
      if (!multi) return 1;
      std::u16string t = UserText(h);
      // Lines are newlines plus one, so text ending in '\n' has an empty last line.
      return static_cast<LRESULT>(std::count(t.begin(), t.end(), u'\n') + 1);
    }
    case EM_LINEINDEX: {
      std::u16string t = UserText(h);
      // A negative line means the line holding the selection start.
      size_t line = static_cast<INT_PTR>(wParam) < 0 ? static_cast<size_t>(std::count(t.begin(), t.begin() + std::min(e->selStart, t.size()), u'\n')) : wParam;
      size_t at = LineStart(t, line);
      return at == std::u16string::npos ? -1 : static_cast<LRESULT>(at);
    }
    case EM_LINEFROMCHAR: {
      std::u16string t = UserText(h);
      size_t at = static_cast<INT_PTR>(wParam) < 0 ? e->selStart : std::min(static_cast<size_t>(wParam), t.size());
      return static_cast<LRESULT>(std::count(t.begin(), t.begin() + std::min(at, t.size()), u'\n'));
    }
    case EM_LINELENGTH: {
      std::u16string t = UserText(h);
      size_t at = static_cast<INT_PTR>(wParam) < 0 ? e->selStart : std::min(static_cast<size_t>(wParam), t.size());
      // The line's start is found by searching back for '\n' from just before `at`: in "ab\ncd" at
      // 4 the line starts at 3 and is 2 long.
      size_t start = t.rfind(u'\n', at == 0 ? 0 : at - 1);
      start = (start == std::u16string::npos || at == 0) ? 0 : start + 1;
      return static_cast<LRESULT>(LineLength(t, start));
    }
    // The buffer's first WORD holds its capacity in characters; the line is copied over it without
    // a terminator. Single-line edits ignore the line number.
    case EM_GETLINE: {
      WCHAR *out = reinterpret_cast<WCHAR *>(lParam);
      if (!out) return 0;
      WORD max;
      memcpy(&max, out, sizeof(max));
      std::u16string t = UserText(h);
      size_t start = multi ? LineStart(t, wParam) : 0;
      if (start == std::u16string::npos) return 0;
      size_t n = std::min<size_t>(LineLength(t, start), max);
      memcpy(out, t.data() + start, n * sizeof(WCHAR));
      return static_cast<LRESULT>(n);
    }
    // No undo is kept, so undo always reports nothing done.
    case EM_CANUNDO:
    case EM_UNDO: return FALSE;
    case EM_EMPTYUNDOBUFFER: return 0;
    case EM_SCROLLCARET: return TRUE;
    // Control characters below 0x20 are ignored, except Backspace and, in multi-line edits, CR and
    // LF.
    case WM_CHAR:
      if (w->style & ES_READONLY) return 0;
      if (wParam == VK_BACK)
        TypeKey(h, e, 0, true);
      else if (wParam >= 0x20 || (multi && (wParam == u'\r' || wParam == u'\n')))
        TypeKey(h, e, static_cast<char16_t>(wParam), false);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Only a multi-line edit with ES_WANTRETURN asks for all keys, so Enter reaches it instead
      // of the dialog.
      if (multi && (w->style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS: UserNotifyParent(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: UserNotifyParent(h, EN_KILLFOCUS); return 0;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

}  // namespace platform
