// Common controls: tab, progress bar, track bar and up-down control.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

namespace {

// A tab without a fixed width leaves this much room on each side of its text.
constexpr LONG kTabTextMargin = 6;
constexpr LONG kTabMinWidth = 24;

// A tab's stored data, copied in and out through the TCITEM fields that the caller's mask selects.
struct TAB_ITEM {
  std::u16string text;
  LPARAM param = 0;
  int image = -1;
  DWORD state = 0;
};

// cur is the selected index, or -1 for none; a focus of -1 makes TCM_GETCURFOCUS report cur.
// itemHeight is always the row height. itemWidth is the tab width only when text is not measured.
struct TAB_CTL : USER_CTL {
  std::vector<TAB_ITEM> items;
  int cur = -1;
  int focus = -1;
  int itemWidth = 60, itemHeight = 20;
  bool fixedSize = false;  // TCM_SETITEMSIZE was sent
};

// pos is kept inside the range by Clamp, whichever way round low and high are. The colours are
// only stored and returned by their setters.
struct PROGRESS_CTL : USER_CTL {
  int low = 0, high = 100, pos = 0, step = 10;
  int state = PBST_NORMAL;
  COLORREF bar = CLR_DEFAULT, back = CLR_DEFAULT;
};

// tics holds only the positions added by TBM_SETTIC. The two buddies are only stored: slot 0 is
// for a nonzero wParam, slot 1 for zero.
struct TRACK_CTL : USER_CTL {
  int min = 0, max = 100, pos = 0;
  int page = 20, line = 1;
  int selStart = 0, selEnd = 0;
  int ticFreq = 1;
  std::vector<int> tics;
  HWND buddy[2] = {nullptr, nullptr};
};

struct UPDOWN_CTL : USER_CTL {
  // The documented defaults: the minimum is 100 and the maximum 0.
  int min = 100, max = 0, pos = 0;
  int base = 10;
  HWND buddy = nullptr;
  // A single acceleration entry adding 1. Spinning uses only the first entry's nInc.
  std::vector<UDACCEL> accel{{0, 1}};
};

template <typename T>
T *Ensure(const WND_PTR &w) {
  // The state is created on first use; the result is whatever UserCtl yields for the window.
  if (!w->ctl) w->ctl = std::make_unique<T>();
  return UserCtl<T>(w);
}

// Where each tab lies: as wide as its text (or the fixed item width), in rows
// that wrap at the control's width when it may have more than one row.
std::vector<RECT> TabRects(HWND h, const TAB_CTL *t, DWORD style) {
  constexpr int kPadding = 12;
  std::vector<RECT> rects;
  RECT client{};
  GetClientRect(h, &client);
  // Measuring needs only the font: a memory DC, not a window DC and its bitmap.
  HDC dc = (t->fixedSize || (style & TCS_FIXEDWIDTH)) ? nullptr : CreateCompatibleDC(nullptr);
  // The control's own font, from WM_GETFONT, is selected so the widths match the text. The
  // previous object is put back before the DC is deleted.
  HGDIOBJ old = dc ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0))) : nullptr;
  LONG x = 0, row = 0;
  for (const TAB_ITEM &it : t->items) {
    LONG w = t->itemWidth;
    SIZE size{};
    // A measured tab is its text width plus 12, and at least 40. Example: text 30 pixels wide
    // gives 42; text 20 wide gives 40.
    if (dc && GetTextExtentPoint32W(dc, it.text.c_str(), static_cast<int>(it.text.size()), &size))
      w = std::max<LONG>(size.cx + kPadding, 40);
    // Only multiline controls wrap, 4 pixels short of the client edge, and never before the first
    // tab of a row, so a tab wider than the control still gets a row. Example: with a client width
    // of 200 and tabs of 80, the third tab ends at 240, which is over 196, so it starts row 1.
    if ((style & TCS_MULTILINE) && x > 0 && x + w > client.right - 4) {
      x = 0;
      ++row;
    }
    rects.push_back(RECT{x, row * t->itemHeight, x + w, (row + 1) * t->itemHeight});
    x += w;
  }
  if (dc) {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  return rects;
}

int TabRows(HWND h, const TAB_CTL *t, DWORD style) {
  std::vector<RECT> r = TabRects(h, t, style);
  // Rows only grow, so the last tab's bottom divided by the row height is the row count; the max
  // keeps a zero height from dividing by zero. Example: height 20 and bottom 40 give 2.
  return r.empty() ? 0 : static_cast<int>(r.back().bottom / std::max(t->itemHeight, 1));
}

LRESULT GetTabItem(const TAB_CTL *t, WPARAM index, LPARAM out, bool ansi) {
  // The index is tested as signed, so a negative value cast to WPARAM is rejected.
  if (static_cast<INT_PTR>(index) < 0 || index >= t->items.size() || !out) return FALSE;
  const TAB_ITEM &it = t->items[index];
  if (ansi) {
    TCITEMA *a = reinterpret_cast<TCITEMA *>(out);
    if ((a->mask & TCIF_TEXT) && a->pszText && a->cchTextMax > 0) {
      std::string s = WideToAnsi(it.text);
      // At most cchTextMax-1 bytes are copied, leaving room for the terminator. Example:
      // cchTextMax 4 and "Hello" give "Hel".
      size_t n = std::min(s.size(), static_cast<size_t>(a->cchTextMax - 1));
      memcpy(a->pszText, s.data(), n);
      a->pszText[n] = 0;
    }
    if (a->mask & TCIF_PARAM) a->lParam = it.param;
    if (a->mask & TCIF_IMAGE) a->iImage = it.image;
    // Only the state bits that the caller's dwStateMask asks for are reported.
    if (a->mask & TCIF_STATE) a->dwState = it.state & a->dwStateMask;
    return TRUE;
  }
  TCITEMW *wi = reinterpret_cast<TCITEMW *>(out);
  if ((wi->mask & TCIF_TEXT) && wi->pszText && wi->cchTextMax > 0)
    WStrCopy(wi->pszText, static_cast<size_t>(wi->cchTextMax), it.text.c_str());
  if (wi->mask & TCIF_PARAM) wi->lParam = it.param;
  if (wi->mask & TCIF_IMAGE) wi->iImage = it.image;
  if (wi->mask & TCIF_STATE) wi->dwState = it.state & wi->dwStateMask;
  return TRUE;
}

void SetTabItem(TAB_ITEM &it, LPARAM in, bool ansi) {
  if (ansi) {
    const TCITEMA *a = reinterpret_cast<const TCITEMA *>(in);
    if ((a->mask & TCIF_TEXT) && a->pszText) it.text = AnsiToWide(a->pszText);
    if (a->mask & TCIF_PARAM) it.param = a->lParam;
    if (a->mask & TCIF_IMAGE) it.image = a->iImage;
    // Only the bits in dwStateMask change. Example: state 0b11, mask 0b01 and dwState 0 give 0b10.
    if (a->mask & TCIF_STATE) it.state = (it.state & ~a->dwStateMask) | (a->dwState & a->dwStateMask);
    return;
  }
  const TCITEMW *wi = reinterpret_cast<const TCITEMW *>(in);
  if ((wi->mask & TCIF_TEXT) && wi->pszText) it.text.assign(wi->pszText, WStrLenBounded(wi->pszText, 0x7FFFFFFF));
  if (wi->mask & TCIF_PARAM) it.param = wi->lParam;
  if (wi->mask & TCIF_IMAGE) it.image = wi->iImage;
  if (wi->mask & TCIF_STATE) it.state = (it.state & ~wi->dwStateMask) | (wi->dwState & wi->dwStateMask);
}

void SetBuddyInt(HWND self, UPDOWN_CTL *u) {
  // Without a buddy, UDS_SETBUDDYINT or a live buddy window, no text is written.
  if (!u->buddy || !(UserStyle(self) & UDS_SETBUDDYINT) || !IsWindow(u->buddy)) return;
  std::string s;
  if (u->base == 16) {
    char buf[16];
    // Hexadecimal carries a 0x prefix, and a negative position prints as its unsigned 32-bit
    // value.
    snprintf(buf, sizeof(buf), "0x%X", static_cast<unsigned>(u->pos));
    s = buf;
  } else {
    // Built left to right: inserting into the string makes GCC 12 see overlaps that cannot happen.
    const std::string digits = std::to_string(std::abs(static_cast<long long>(u->pos)));
    const bool thousands = !(UserStyle(self) & UDS_NOTHOUSANDS);
    s.clear();
    if (u->pos < 0) s += '-';
    for (size_t i = 0; i < digits.size(); ++i) {
      // A comma goes before each digit whose remaining count, itself included, is a multiple of 3.
      // Example: 1234567 gets commas at i=1 and i=4, giving "1,234,567"; -1234 gives "-1,234".
      if (thousands && i > 0 && (digits.size() - i) % 3 == 0) s += ',';
      s += digits[i];
    }
  }
  SetWindowTextA(u->buddy, s.c_str());
}

// The position as the buddy's text says, when it holds a number in range.
bool ReadBuddy(HWND self, UPDOWN_CTL *u) {
  // Having no buddy to read is not a failure: the stored position stands.
  if (!u->buddy || !(UserStyle(self) & UDS_SETBUDDYINT) || !IsWindow(u->buddy)) return true;
  std::u16string t = UserText(u->buddy);
  long long v = 0;
  bool neg = false, any = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    // A minus sign counts only as the first character.
    if (i == 0 && c == u'-') {
      neg = true;
      continue;
    }
    // Commas are skipped anywhere, so "1,2" reads as 12.
    if (c == u',') continue;
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    any = true;
    // Parsing stops once the value passes the int maximum, so neither the multiplication nor the
    // later cast can overflow.
    if (v > 0x7FFFFFFF) return false;
  }
  // Empty text, or a lone "-", fails. Every failure leaves pos unchanged.
  if (!any) return false;
  int p = static_cast<int>(neg ? -v : v);
  int lo = std::min(u->min, u->max), hi = std::max(u->min, u->max);
  if (p < lo || p > hi) return false;
  u->pos = p;
  return true;
}

// The bounds may come in either order. Example: Clamp(150, 100, 0) gives 100.
int Clamp(int v, int a, int b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

}  // namespace

bool UserTabChoose(HWND h, int index) {
  WND_PTR w = UserFindQuiet(h);
  TAB_CTL *t = w ? Ensure<TAB_CTL>(w) : nullptr;
  if (!t || index < 0 || index >= static_cast<int>(t->items.size())) return false;
  // Choosing the current tab succeeds without any notification.
  if (index == t->cur) return true;
  if (UserNotifyParentNm(h, TCN_SELCHANGING, nullptr)) return true;  // the parent keeps the page
  // Selection and focus both change before TCN_SELCHANGE, so the parent sees the new tab.
  t->cur = index;
  t->focus = index;
  UserNotifyParentNm(h, TCN_SELCHANGE, nullptr);
  return true;
}

bool UserTrackMove(HWND h, int pos) {
  WND_PTR w = UserFindQuiet(h);
  // Only a window whose class procedure is UserTrackProc can be moved.
  if (!w || !w->cls || w->cls->proc != UserTrackProc) return false;
  TRACK_CTL *t = Ensure<TRACK_CTL>(w);
  t->pos = Clamp(pos, t->min, t->max);
  UINT msg = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  if (w->parent) {
    // The parent gets the same three notifications as a drag ending at pos, in this order: track,
    // final position, end. Nothing is sent without a parent.
    UserSend(w->parent, msg, MAKEWPARAM(TB_THUMBTRACK, t->pos), reinterpret_cast<LPARAM>(h));
    UserSend(w->parent, msg, MAKEWPARAM(TB_THUMBPOSITION, t->pos), reinterpret_cast<LPARAM>(h));
    UserSend(w->parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(h));
  }
  return true;
}

bool UserUpDownSpin(HWND h, int steps) {
  WND_PTR w = UserFindQuiet(h);
  if (!w || !w->cls || w->cls->proc != UserUpDownProc) return false;
  UPDOWN_CTL *u = Ensure<UPDOWN_CTL>(w);
  int dir = steps < 0 ? -1 : 1;
  for (int i = 0; i < std::abs(steps); ++i) {
    // The buddy is reread on each step, so text typed into it becomes the base for that step.
    ReadBuddy(h, u);
    // "Up" moves toward the maximum, whichever way the range runs.
    int delta = (u->max >= u->min ? 1 : -1) * dir * static_cast<int>(u->accel.empty() ? 1 : u->accel[0].nInc);
    NMUPDOWN nm{};
    nm.iPos = u->pos;
    nm.iDelta = delta;
    // A nonzero reply from the parent cancels this step only; the remaining steps still run.
    if (UserNotifyParentNm(h, UDN_DELTAPOS, &nm.hdr)) continue;
    // The parent may destroy the control while it handles the notification; spinning stops if it
    // does.
    if (!IsWindow(h)) return true;
    // The parent may change the step size through iDelta.
    delta = nm.iDelta;
    int lo = std::min(u->min, u->max), hi = std::max(u->min, u->max);
    // The sum is computed in 64 bits so that a large delta cannot overflow before the range check.
    long long next = static_cast<long long>(u->pos) + delta;
    if (next < lo || next > hi) {
      // Wrapping jumps to the opposite end rather than carrying the remainder. Example: with range
      // 0..10, pos 9 and delta 5, the sum of 14 wraps to 0, or clamps to 10 without UDS_WRAP.
      if (w->style & UDS_WRAP)
        next = next < lo ? hi : lo;
      else
        next = std::clamp<long long>(next, lo, hi);
    }
    u->pos = static_cast<int>(next);
    SetBuddyInt(h, u);
    UINT msg = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    if (w->parent) {
      UserSend(w->parent, msg, MAKEWPARAM(SB_THUMBPOSITION, u->pos), reinterpret_cast<LPARAM>(h));
      UserSend(w->parent, msg, MAKEWPARAM(SB_ENDSCROLL, u->pos), reinterpret_cast<LPARAM>(h));
    }
  }
  return true;
}

LRESULT CALLBACK UserTabProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  TAB_CTL *t = Ensure<TAB_CTL>(w);
  if (!t) return DefWindowProcW(h, msg, wParam, lParam);
  int n = static_cast<int>(t->items.size());
  switch (msg) {
    case TCM_GETITEMCOUNT: return n;
    case TCM_INSERTITEMW:
    case TCM_INSERTITEMA: {
      INT_PTR i = static_cast<INT_PTR>(wParam);
      if (!lParam || i < 0) return -1;
      // An index past the end appends the tab; the index actually used is returned.
      i = std::min<INT_PTR>(i, n);
      TAB_ITEM it;
      SetTabItem(it, lParam, msg == TCM_INSERTITEMA);
      t->items.insert(t->items.begin() + i, it);
      // The selection follows its tab when a tab is inserted at or before it, and the first tab
      // inserted becomes selected. Example: cur 2 and an insert at 1 give cur 3.
      if (t->cur >= i) t->cur++;
      if (t->cur < 0) t->cur = 0;
      return i;
    }
    case TCM_SETITEMW:
    case TCM_SETITEMA:
      if (static_cast<INT_PTR>(wParam) < 0 || static_cast<int>(wParam) >= n || !lParam) return FALSE;
      SetTabItem(t->items[wParam], lParam, msg == TCM_SETITEMA);
      return TRUE;
    case TCM_GETITEMW:
    case TCM_GETITEMA: return GetTabItem(t, wParam, lParam, msg == TCM_GETITEMA);
    case TCM_DELETEITEM: {
      INT_PTR i = static_cast<INT_PTR>(wParam);
      if (i < 0 || i >= n) return FALSE;
      t->items.erase(t->items.begin() + i);
      // Deleting the selected tab leaves no selection; a later selection moves down by one.
      if (t->cur == i) t->cur = -1;
      else if (t->cur > i) t->cur--;
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      t->items.clear();
      t->cur = t->focus = -1;
      return TRUE;
    case TCM_GETCURSEL: return t->cur;
    // Unlike UserTabChoose, this sends no notifications. An invalid index returns -1 and keeps the
    // selection.
    case TCM_SETCURSEL: {
      int old = t->cur;
      INT_PTR i = static_cast<INT_PTR>(wParam);
      if (i < 0 || i >= n) return -1;
      t->cur = static_cast<int>(i);
      return old;
    }
    case TCM_GETCURFOCUS: return t->focus >= 0 ? t->focus : t->cur;
    case TCM_SETCURFOCUS: {
      INT_PTR i = static_cast<INT_PTR>(wParam);
      if (i >= 0 && i < n) t->focus = static_cast<int>(i);
      return 0;
    }
    case TCM_GETROWCOUNT: return TabRows(h, t, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)));
    case TCM_SETITEMSIZE: {
      LRESULT old = MAKELRESULT(t->itemWidth, t->itemHeight);
      // A fixed size turns off text measuring in TabRects.
      t->itemWidth = LOWORD(lParam);
      t->itemHeight = HIWORD(lParam);
      t->fixedSize = true;
      return old;
    }
    case TCM_GETITEMRECT: {
      RECT *r = reinterpret_cast<RECT *>(lParam);
      INT_PTR i = static_cast<INT_PTR>(wParam);
      if (!r || i < 0 || i >= n) return FALSE;
      *r = TabRects(h, t, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)))[static_cast<size_t>(i)];
      return TRUE;
    }
    case TCM_ADJUSTRECT: {
      RECT *r = reinterpret_cast<RECT *>(lParam);
      if (!r) return 0;
      // The display area lies below the rows of tabs, inside a 2-pixel border.
      int rows = std::max(TabRows(h, t, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE))), 1);
      // Example: 2 rows of 20 give dy 42. A nonzero wParam turns a display rectangle into a window
      // rectangle; zero does the reverse.
      int dy = rows * t->itemHeight + 2;
      if (wParam) {
        r->left -= 2, r->right += 2, r->top -= dy, r->bottom += 2;
      } else {
        r->left += 2, r->right -= 2, r->top += dy, r->bottom -= 2;
      }
      return 0;
    }
    // The request is accepted, but no extra bytes are kept per tab.
    case TCM_SETITEMEXTRA: return TRUE;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

LRESULT CALLBACK UserProgressProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  PROGRESS_CTL *p = Ensure<PROGRESS_CTL>(w);
  if (!p) return DefWindowProcW(h, msg, wParam, lParam);
  auto range = [&](int lo, int hi) {
    // The previous range is packed as two 16-bit words, so 32-bit bounds come back truncated.
    LRESULT old = MAKELRESULT(p->low, p->high);
    p->low = lo;
    p->high = hi;
    p->pos = Clamp(p->pos, lo, hi);
    return old;
  };
  switch (msg) {
    // This message carries unsigned 16-bit bounds.
    case PBM_SETRANGE: return range(LOWORD(lParam), HIWORD(lParam));
    case PBM_SETRANGE32: return range(static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
      if (PBRANGE *r = reinterpret_cast<PBRANGE *>(lParam)) *r = {p->low, p->high};
      // A nonzero wParam asks for the low bound, zero for the high one.
      return wParam ? p->low : p->high;
    }
    case PBM_SETPOS: {
      int old = p->pos;
      p->pos = Clamp(static_cast<int>(wParam), p->low, p->high);
      return old;
    }
    case PBM_DELTAPOS: {
      int old = p->pos;
      p->pos = Clamp(p->pos + static_cast<int>(wParam), p->low, p->high);
      return old;
    }
    case PBM_SETSTEP: {
      int old = p->step;
      p->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_GETSTEP: return p->step;
    case PBM_STEPIT: {
      int old = p->pos;
      int next = p->pos + p->step;
      // Past the end the bar starts over from the beginning.
      if (next > p->high) next = p->low + (next - p->high);
      // A negative step wraps the other way. Example: pos 3 and step -10 give -7, which wraps to
      // 93.
      if (next < p->low) next = p->high - (p->low - next);
      // The final clamp holds even when the step exceeds the whole range.
      p->pos = Clamp(next, p->low, p->high);
      return old;
    }
    case PBM_GETPOS: return p->pos;
    case PBM_SETSTATE: {
      int old = p->state;
      p->state = static_cast<int>(wParam);
      return old;
    }
    case PBM_GETSTATE: return p->state;
    case PBM_SETBARCOLOR: {
      COLORREF old = p->bar;
      p->bar = static_cast<COLORREF>(lParam);
      return old;
    }
    case PBM_SETBKCOLOR: {
      COLORREF old = p->back;
      p->back = static_cast<COLORREF>(lParam);
      return old;
    }
    // Marquee mode is accepted but has no effect.
    case PBM_SETMARQUEE: return TRUE;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

LRESULT CALLBACK UserTrackProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  TRACK_CTL *t = Ensure<TRACK_CTL>(w);
  if (!t) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case TBM_GETPOS: return t->pos;
    case TBM_SETPOS: t->pos = Clamp(static_cast<int>(lParam), t->min, t->max); return 0;
    case TBM_GETRANGEMIN: return t->min;
    case TBM_GETRANGEMAX: return t->max;
    case TBM_SETRANGE:
      // The bounds are signed 16-bit halves, and the position is clamped into the new range.
      t->min = static_cast<short>(LOWORD(lParam));
      t->max = static_cast<short>(HIWORD(lParam));
      t->pos = Clamp(t->pos, t->min, t->max);
      return 0;
    case TBM_SETRANGEMIN: t->min = static_cast<int>(lParam); t->pos = Clamp(t->pos, t->min, t->max); return 0;
    case TBM_SETRANGEMAX: t->max = static_cast<int>(lParam); t->pos = Clamp(t->pos, t->min, t->max); return 0;
    case TBM_SETPAGESIZE: {
      int old = t->page;
      t->page = static_cast<int>(lParam);
      return old;
    }
    case TBM_GETPAGESIZE: return t->page;
    case TBM_SETLINESIZE: {
      int old = t->line;
      t->line = static_cast<int>(lParam);
      return old;
    }
    case TBM_GETLINESIZE: return t->line;
    case TBM_SETTICFREQ: t->ticFreq = static_cast<int>(wParam); return 0;
    case kTrackGetTicFrequency: return t->ticFreq;
    case TBM_SETTIC:
      // A tic outside the range is rejected and not stored.
      if (lParam < t->min || lParam > t->max) return FALSE;
      t->tics.push_back(static_cast<int>(lParam));
      return TRUE;
    case TBM_GETTIC: return (static_cast<INT_PTR>(wParam) >= 0 && wParam < t->tics.size()) ? t->tics[wParam] : -1;
    case TBM_CLEARTICS: t->tics.clear(); return 0;
    // The count includes the two tics at the ends of the range as well as the added ones.
    case TBM_GETNUMTICS: return static_cast<LRESULT>(t->tics.size() + 2);
    // Unlike the separate setters, this message reads the selection as unsigned 16-bit words.
    case TBM_SETSEL: t->selStart = LOWORD(lParam), t->selEnd = HIWORD(lParam); return 0;
    case TBM_SETSELSTART: t->selStart = static_cast<int>(lParam); return 0;
    case TBM_SETSELEND: t->selEnd = static_cast<int>(lParam); return 0;
    case TBM_GETSELSTART: return t->selStart;
    case TBM_GETSELEND: return t->selEnd;
    case TBM_CLEARSEL: t->selStart = t->selEnd = 0; return 0;
    case TBM_SETBUDDY: {
      HWND &slot = t->buddy[wParam ? 0 : 1];
      HWND old = slot;
      slot = reinterpret_cast<HWND>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TBM_GETBUDDY: return reinterpret_cast<LRESULT>(t->buddy[wParam ? 0 : 1]);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

LRESULT CALLBACK UserUpDownProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  UPDOWN_CTL *u = Ensure<UPDOWN_CTL>(w);
  if (!u) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      if (w->style & UDS_AUTOBUDDY) {
        // The buddy is the window before this one in the z-order.
        HWND prev = GetWindow(h, GW_HWNDPREV);
        if (prev) {
          u->buddy = prev;
          SetBuddyInt(h, u);
        }
      }
      return 0;
    case UDM_SETRANGE:
      // The maximum is in the low word and the minimum in the high one, both signed 16-bit. The
      // position is not clamped to the new range.
      u->max = static_cast<short>(LOWORD(lParam));
      u->min = static_cast<short>(HIWORD(lParam));
      return 0;
    case UDM_GETRANGE: return MAKELRESULT(static_cast<WORD>(u->max), static_cast<WORD>(u->min));
    case UDM_SETRANGE32:
      u->min = static_cast<int>(wParam);
      u->max = static_cast<int>(lParam);
      return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int *>(wParam) = u->min;
      if (lParam) *reinterpret_cast<int *>(lParam) = u->max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = u->pos;
      // The 16-bit message reads a signed 16-bit position; both forms are clamped to the range,
      // whichever way it runs.
      int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
      u->pos = Clamp(v, u->min, u->max);
      SetBuddyInt(h, u);
      // For the 16-bit message the old position is truncated to a WORD.
      return msg == UDM_SETPOS ? static_cast<WORD>(old) : old;
    }
    case UDM_GETPOS: {
      bool ok = ReadBuddy(h, u);
      // The high word is 0 on success and 1 when the buddy's text cannot be read; the last known
      // position is returned either way.
      return MAKELRESULT(static_cast<WORD>(u->pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
      bool ok = ReadBuddy(h, u);
      // The flag is TRUE on failure and FALSE on success.
      if (lParam) *reinterpret_cast<BOOL *>(lParam) = ok ? FALSE : TRUE;
      return u->pos;
    }
    case UDM_SETBUDDY: {
      HWND old = u->buddy;
      u->buddy = reinterpret_cast<HWND>(wParam);
      SetBuddyInt(h, u);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u->buddy);
    case UDM_SETBASE: {
      // Only bases 10 and 16 are accepted; any other returns 0 and keeps the base.
      if (wParam != 10 && wParam != 16) return 0;
      int old = u->base;
      u->base = static_cast<int>(wParam);
      SetBuddyInt(h, u);
      return old;
    }
    case UDM_GETBASE: return u->base;
    case UDM_SETACCEL: {
      const UDACCEL *a = reinterpret_cast<const UDACCEL *>(lParam);
      // Between 1 and 64 entries are accepted.
      if (!a || wParam == 0 || wParam > 64) return FALSE;
      u->accel.assign(a, a + wParam);
      return TRUE;
    }
    case UDM_GETACCEL: {
      UDACCEL *a = reinterpret_cast<UDACCEL *>(lParam);
      size_t n = std::min<size_t>(wParam, u->accel.size());
      if (a) std::copy_n(u->accel.begin(), n, a);
      // The full count is returned even when fewer entries fit in the caller's buffer.
      return static_cast<LRESULT>(u->accel.size());
    }
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

}  // namespace platform

// Both initialisers only register the built-in classes.
void WINAPI InitCommonControls(void) { platform::UserRegisterBuiltIns(); }

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *icc) {
  // Only the size of the structure is checked; the requested class flags are not used.
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::UserRegisterBuiltIns();
  return TRUE;
}
