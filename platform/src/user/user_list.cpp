// Combo boxes and list boxes. A selection made in code (CB_SETCURSEL, LB_SETCURSEL,
// CB_SELECTSTRING ...) does not notify; one the user makes does.
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

namespace {

// One row of a list box or of a combo box's list: its text, the value CB_SETITEMDATA or
// LB_SETITEMDATA stores, and whether it is selected in a multiple-selection list box.
struct LIST_ITEM {
  std::u16string text;
  LPARAM data = 0;
  bool selected = false;
};

// State shared by both classes: combo boxes use the edit field, drop state and field height, list
// boxes the caret, anchor and selected flags. `cur` is -1 when nothing is chosen. Every insert or
// delete keeps it on the same item or clears it.
struct LIST_CTL : USER_CTL {
  std::vector<LIST_ITEM> items;
  // Index of the current item, or -1; in a multiple-selection list box LB_GETCURSEL reports
  // `caret` instead.
  int cur = -1;
  // First shown row; LB_GETITEMRECT counts row positions from it.
  int top = 0;
  int caret = 0;
  int anchor = -1;
  int itemHeight = 16;
  int fieldHeight = 18;  // the selection field of a combo box
  int horzExtent = 0;
  int droppedWidth = 0;
  bool dropped = false;
  bool extendedUi = false;
  // Most characters the user may type into the edit field; CB_LIMITTEXT with 0 puts this value
  // back.
  size_t editLimit = 0x7FFFFFFE;
  std::u16string edit;  // the edit field of CBS_SIMPLE and CBS_DROPDOWN
};

// Reads the message's text argument, bounded in length; a null pointer gives empty text.
std::u16string TextArg(LPARAM l) {
  const WCHAR *s = reinterpret_cast<const WCHAR *>(l);
  return s ? std::u16string(s, WStrLenBounded(s, 0x7FFFFFFF)) : std::u16string();
}

int Count(const LIST_CTL *c) { return static_cast<int>(c->items.size()); }

// In a sorted list the new item goes after every item that compares equal or lower, ignoring case.
// Adding "banana" to "apple", "Banana" lands at 2. The current item keeps its place in the list,
// so its index moves up when the insertion is at or before it. The result is the new item's index.
int AddItem(LIST_CTL *c, std::u16string text, bool sorted) {
  size_t at = c->items.size();
  if (sorted) {
    at = 0;
    while (at < c->items.size() && WStrCmpI(c->items[at].text, text) <= 0) ++at;
  }
  c->items.insert(c->items.begin() + static_cast<std::ptrdiff_t>(at), LIST_ITEM{std::move(text), 0, false});
  if (c->cur >= static_cast<int>(at)) c->cur++;
  return static_cast<int>(at);
}

// An index of -1 appends; any index beyond the end, or below -1, fails with -1 and changes
// nothing.
int InsertItem(LIST_CTL *c, WPARAM index, std::u16string text) {
  int i = static_cast<int>(static_cast<INT_PTR>(index));
  if (i == -1) i = Count(c);
  if (i < 0 || i > Count(c)) return -1;
  c->items.insert(c->items.begin() + i, LIST_ITEM{std::move(text), 0, false});
  if (c->cur >= i) c->cur++;
  return i;
}

// Deleting the current item leaves no current item; deleting one before it shifts `cur` down by
// one. The result is the number of items left, or -1 for a bad index.
int DeleteItem(LIST_CTL *c, WPARAM index) {
  int i = static_cast<int>(static_cast<INT_PTR>(index));
  if (i < 0 || i >= Count(c)) return -1;
  c->items.erase(c->items.begin() + i);
  if (c->cur == i)
    c->cur = -1;
  else if (c->cur > i)
    c->cur--;
  return Count(c);
}

// The index is read as signed, so a WPARAM of -1 is invalid rather than huge.
bool Valid(const LIST_CTL *c, WPARAM index) {
  INT_PTR i = static_cast<INT_PTR>(index);
  return i >= 0 && i < Count(c);
}

// Searches after `start` (-1: from the top), wrapping round once; case is ignored.
int Find(const LIST_CTL *c, WPARAM start, const std::u16string &text, bool exact) {
  // An empty list finds nothing. A start that is out of range is treated as -1. With 3 items and
  // start 1, the order is 2, 0, 1, so the start item is checked last.
  int n = Count(c);
  if (n == 0) return -1;
  int s = static_cast<int>(static_cast<INT_PTR>(start));
  if (s < -1 || s >= n) s = -1;
  for (int k = 1; k <= n; ++k) {
    int i = (s + k) % n;
    const std::u16string &t = c->items[static_cast<size_t>(i)].text;
    // Exact compares the whole text. Otherwise the item only has to begin with `text`; both ignore
    // case.
    if (exact ? WStrEqualI(t, text) : (t.size() >= text.size() && WStrEqualI(std::u16string_view(t).substr(0, text.size()), text)))
      return i;
  }
  return -1;
}

// The caller's buffer must hold the whole text and its terminator; the result is the length
// without the terminator.
LRESULT CopyText(const LIST_CTL *c, WPARAM index, LPARAM out) {
  if (!Valid(c, index) || !out) return -1;
  const std::u16string &t = c->items[index].text;
  memcpy(reinterpret_cast<WCHAR *>(out), t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  return static_cast<LRESULT>(t.size());
}

// CBS_SIMPLE and CBS_DROPDOWN have an edit field; CBS_DROPDOWNLIST, the remaining value of the low
// two bits, does not.
bool HasEdit(DWORD style) { return (style & 3) == CBS_SIMPLE || (style & 3) == CBS_DROPDOWN; }

// Makes the control's state on the first message. If the window already holds state of another
// kind, the cast fails and the caller gets null.
LIST_CTL *Ensure(const WND_PTR &w) {
  if (!w->ctl) w->ctl = std::make_unique<LIST_CTL>();
  return UserCtl<LIST_CTL>(w);
}

bool OwnerDrawn(DWORD style) { return (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }

// An owner-drawn combo box asks its owner for the height of its selection field
// and of its rows while it is created, before the dialog's WM_INITDIALOG.
int MeasureItem(HWND h, UINT itemID, int height) {
  // The owner learns the client width as `itemWidth`.
  RECT r{};
  GetClientRect(h, &r);
  MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(h)), itemID, static_cast<UINT>(r.right),
                        static_cast<UINT>(height), 0};
  SendMessageW(GetParent(h), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  // An answer outside 1 to 255 is ignored and the default height is kept.
  return mis.itemHeight > 0 && mis.itemHeight <= 255 ? static_cast<int>(mis.itemHeight) : height;
}

// Makes `index` current and, for a box with an edit field, copies that item's text into the field
// and the window text; -1 empties both. It sends no notification.
void SelectCombo(HWND h, LIST_CTL *c, int index, DWORD style) {
  c->cur = index;
  if (HasEdit(style)) {
    c->edit = index >= 0 ? c->items[static_cast<size_t>(index)].text : std::u16string();
    UserSetTextRaw(h, c->edit);
  }
}

}  // namespace

// Types `text` into the edit field one character at a time. Each keystroke notifies
// CBN_EDITUPDATE, then CBN_EDITCHANGE. Boxes without an edit field refuse.
bool UserComboType(HWND h, const std::u16string &text) {
  WND_PTR w = UserFindQuiet(h);
  LIST_CTL *c = w ? Ensure(w) : nullptr;
  if (!c || !HasEdit(w->style)) return false;
  auto key = [&](std::u16string next) {
    c->edit = std::move(next);
    UserSetTextRaw(h, c->edit);
    UserNotifyParent(h, CBN_EDITUPDATE);
    UserNotifyParent(h, CBN_EDITCHANGE);
  };
  // An empty `text` clears the field with one notified keystroke, or does nothing if the field is
  // already empty.
  if (text.empty()) {
    if (!c->edit.empty()) key(u"");
    return true;
  }
  // "abc" gives the field "a", "ab", "abc" in turn. Typing stops at `editLimit` characters.
  for (size_t i = 1; i <= text.size() && i <= c->editLimit; ++i) key(text.substr(0, i));
  return true;
}

// Acts out a pick from the dropped list with the parent notified in the order CBN_DROPDOWN,
// CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP. The `dropped` flag is left as it was.
bool UserComboChoose(HWND h, int index) {
  WND_PTR w = UserFindQuiet(h);
  LIST_CTL *c = w ? Ensure(w) : nullptr;
  if (!c || index < 0 || index >= Count(c)) return false;
  UserNotifyParent(h, CBN_DROPDOWN);
  SelectCombo(h, c, index, w->style);
  UserNotifyParent(h, CBN_SELCHANGE);
  UserNotifyParent(h, CBN_SELENDOK);
  UserNotifyParent(h, CBN_CLOSEUP);
  return true;
}

// A click on a row. An LBS_NOSEL list refuses it. LBS_MULTIPLESEL toggles the row. Any other
// style, LBS_EXTENDEDSEL included, selects only that row.
bool UserListChoose(HWND h, int index) {
  WND_PTR w = UserFindQuiet(h);
  LIST_CTL *c = w ? Ensure(w) : nullptr;
  if (!c || index < 0 || index >= Count(c) || (w->style & LBS_NOSEL)) return false;
  if (w->style & LBS_MULTIPLESEL) {
    c->items[static_cast<size_t>(index)].selected = !c->items[static_cast<size_t>(index)].selected;
  } else {
    for (auto &i : c->items) i.selected = false;
    c->items[static_cast<size_t>(index)].selected = true;
  }
  c->cur = index;
  c->caret = index;
  // Only an LBS_NOTIFY list tells its parent of the change.
  if (w->style & LBS_NOTIFY) UserNotifyParent(h, LBN_SELCHANGE);
  return true;
}

LRESULT CALLBACK UserComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  LIST_CTL *c = Ensure(w);
  if (!c) return DefWindowProcW(h, msg, wParam, lParam);
  DWORD style = w->style;
  switch (msg) {
    case WM_CREATE:
      // The edit field starts with the text the window was created with.
      if (HasEdit(style)) c->edit = UserText(h);
      if (OwnerDrawn(style)) {
        // Item id -1 asks for the selection field's height, item 0 for the rows'.
        c->fieldHeight = MeasureItem(h, static_cast<UINT>(-1), c->fieldHeight);
        c->itemHeight = MeasureItem(h, 0, c->itemHeight);
      }
      return 0;
    case CB_ADDSTRING: return AddItem(c, TextArg(lParam), (style & CBS_SORT) != 0);
    case CB_INSERTSTRING: {
      int r = InsertItem(c, wParam, TextArg(lParam));
      return r < 0 ? CB_ERR : r;
    }
    case CB_DELETESTRING: {
      int r = DeleteItem(c, wParam);
      return r < 0 ? CB_ERR : r;
    }
    case CB_RESETCONTENT:
      c->items.clear();
      c->cur = -1;
      if (HasEdit(style)) {
        c->edit.clear();
        UserSetTextRaw(h, c->edit);
      }
      return CB_OKAY;
    case CB_GETCOUNT: return Count(c);
    case CB_GETCURSEL: return c->cur;
    case CB_SETCURSEL:
      // An invalid index, -1 included, clears the selection and the edit field but still answers
      // CB_ERR.
      if (!Valid(c, wParam)) {
        SelectCombo(h, c, -1, style);
        return CB_ERR;
      }
      SelectCombo(h, c, static_cast<int>(wParam), style);
      return c->cur;
    case CB_GETLBTEXT: {
      LRESULT r = CopyText(c, wParam, lParam);
      return r < 0 ? CB_ERR : r;
    }
    case CB_GETLBTEXTLEN: return Valid(c, wParam) ? static_cast<LRESULT>(c->items[wParam].text.size()) : CB_ERR;
    case CB_GETITEMDATA: return Valid(c, wParam) ? c->items[wParam].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!Valid(c, wParam)) return CB_ERR;
      c->items[wParam].data = lParam;
      return TRUE;
    case CB_FINDSTRINGEXACT: {
      int r = Find(c, wParam, TextArg(lParam), true);
      return r < 0 ? CB_ERR : r;
    }
    case CB_FINDSTRING: {
      int r = Find(c, wParam, TextArg(lParam), false);
      return r < 0 ? CB_ERR : r;
    }
    case CB_SELECTSTRING: {
      // The search is by prefix, like CB_FINDSTRING, starting after wParam.
      int r = Find(c, wParam, TextArg(lParam), false);
      if (r < 0) return CB_ERR;
      SelectCombo(h, c, r, style);
      return r;
    }
    case CB_LIMITTEXT: c->editLimit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE; return TRUE;
    case CB_SHOWDROPDOWN:
      if (c->dropped != (wParam != 0)) {
        c->dropped = wParam != 0;
        UserNotifyParent(h, c->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE: return c->dropped;
    case CB_SETEXTENDEDUI: c->extendedUi = wParam != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return c->extendedUi;
    case CB_SETITEMHEIGHT:
      // Heights outside 1 to 255 are refused. wParam -1 sets the selection field, any other value
      // the rows.
      if (lParam <= 0 || lParam > 255) return CB_ERR;
      (static_cast<INT_PTR>(wParam) == -1 ? c->fieldHeight : c->itemHeight) = static_cast<int>(lParam);
      return 0;
    case CB_GETITEMHEIGHT: return static_cast<INT_PTR>(wParam) == -1 ? c->fieldHeight : c->itemHeight;
    case CB_GETTOPINDEX: return c->top;
    case CB_SETTOPINDEX:
      if (!Valid(c, wParam)) return CB_ERR;
      c->top = static_cast<int>(wParam);
      return 0;
    case CB_SETDROPPEDWIDTH: c->droppedWidth = static_cast<int>(wParam); return c->droppedWidth;
    case CB_GETDROPPEDWIDTH: return c->droppedWidth;
    case CB_SETHORIZONTALEXTENT: c->horzExtent = static_cast<int>(wParam); return 0;
    case CB_GETHORIZONTALEXTENT: return c->horzExtent;
    // Only reserves room; the answer is the resulting capacity.
    case CB_INITSTORAGE: c->items.reserve(c->items.size() + wParam); return static_cast<LRESULT>(c->items.capacity());
    // Reports the whole edit text as selected, from 0 to its length; CB_SETEDITSEL stores no
    // selection.
    case CB_GETEDITSEL: return MAKELRESULT(0, c->edit.size());
    case CB_SETEDITSEL: return HasEdit(style) ? TRUE : CB_ERR;
    case WM_SETTEXT:
      // Without an edit field, setting the text chooses the item whose text matches exactly. When
      // no item matches, nothing changes and the answer is CB_ERR. The window text itself is not
      // changed here.
      if (!HasEdit(style)) {
        int r = Find(c, static_cast<WPARAM>(-1), TextArg(lParam), true);
        if (r < 0) return CB_ERR;
        c->cur = r;
        return TRUE;
      }
      c->edit = TextArg(lParam);
      UserSetTextRaw(h, c->edit);
      return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      // The text is the edit field's, or for a drop-down list the current item's text, empty when
      // none is chosen.
      std::u16string t = HasEdit(style) ? c->edit : (c->cur >= 0 ? c->items[static_cast<size_t>(c->cur)].text : std::u16string());
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
      WCHAR *out = reinterpret_cast<WCHAR *>(lParam);
      if (!out || wParam == 0) return 0;
      // At most wParam - 1 characters are copied, then a terminator. With a buffer of 4 and the
      // text "hello" the caller gets "hel" and 3.
      size_t n = std::min(t.size(), static_cast<size_t>(wParam - 1));
      memcpy(out, t.data(), n * sizeof(WCHAR));
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS: UserNotifyParent(h, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: UserNotifyParent(h, CBN_KILLFOCUS); return 0;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

LRESULT CALLBACK UserListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  LIST_CTL *c = Ensure(w);
  if (!c) return DefWindowProcW(h, msg, wParam, lParam);
  DWORD style = w->style;
  // Both multiple-selection styles use the per-item `selected` flags. Single selection uses `cur`.
  bool multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  switch (msg) {
    case LB_ADDSTRING:
    case LB_ADDFILE: return AddItem(c, TextArg(lParam), (style & LBS_SORT) != 0);
    case LB_INSERTSTRING: {
      int r = InsertItem(c, wParam, TextArg(lParam));
      return r < 0 ? LB_ERR : r;
    }
    case LB_DELETESTRING: {
      int r = DeleteItem(c, wParam);
      return r < 0 ? LB_ERR : r;
    }
    // The anchor is left as it was.
    case LB_RESETCONTENT:
      c->items.clear();
      c->cur = -1;
      c->top = 0;
      c->caret = 0;
      return 0;
    case LB_GETCOUNT: return Count(c);
    case LB_GETCURSEL: return multi ? (Count(c) ? c->caret : LB_ERR) : c->cur;
    case LB_SETCURSEL:
      // A multiple-selection list refuses it. Otherwise every selected flag is cleared first, so
      // an invalid index leaves nothing selected.
      if (multi) return LB_ERR;
      for (auto &i : c->items) i.selected = false;
      if (!Valid(c, wParam)) {
        c->cur = -1;
        return LB_ERR;
      }
      c->cur = static_cast<int>(wParam);
      c->caret = c->cur;
      c->items[wParam].selected = true;
      return c->cur;
    case LB_GETSEL:
      if (!Valid(c, wParam)) return LB_ERR;
      // A single-selection list answers whether the item is the current one.
      return multi ? c->items[wParam].selected : (static_cast<int>(wParam) == c->cur);
    case LB_SETSEL: {
      if (!multi) return LB_ERR;
      INT_PTR i = lParam;
      // An index of -1 sets or clears every item.
      if (i == -1) {
        for (auto &it : c->items) it.selected = wParam != 0;
        return 0;
      }
      if (!Valid(c, static_cast<WPARAM>(i))) return LB_ERR;
      c->items[static_cast<size_t>(i)].selected = wParam != 0;
      return 0;
    }
    case LB_GETSELCOUNT:
      if (!multi) return LB_ERR;
      return std::count_if(c->items.begin(), c->items.end(), [](const LIST_ITEM &i) { return i.selected; });
    case LB_GETSELITEMS: {
      // Writes the indexes of the selected items in order, at most wParam of them; the answer is
      // how many were written.
      if (!multi || !lParam) return LB_ERR;
      int *out = reinterpret_cast<int *>(lParam);
      int n = 0;
      for (int i = 0; i < Count(c) && n < static_cast<int>(wParam); ++i)
        if (c->items[static_cast<size_t>(i)].selected) out[n++] = i;
      return n;
    }
    case LB_GETTEXT: {
      LRESULT r = CopyText(c, wParam, lParam);
      return r < 0 ? LB_ERR : r;
    }
    case LB_GETTEXTLEN: return Valid(c, wParam) ? static_cast<LRESULT>(c->items[wParam].text.size()) : LB_ERR;
    case LB_GETITEMDATA: return Valid(c, wParam) ? c->items[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(c, wParam)) return LB_ERR;
      c->items[wParam].data = lParam;
      return TRUE;
    case LB_FINDSTRINGEXACT: {
      int r = Find(c, wParam, TextArg(lParam), true);
      return r < 0 ? LB_ERR : r;
    }
    case LB_FINDSTRING: {
      int r = Find(c, wParam, TextArg(lParam), false);
      return r < 0 ? LB_ERR : r;
    }
    case LB_SELECTSTRING: {
      // Only `cur` moves; the selected flags and the caret keep their values.
      if (multi) return LB_ERR;
      int r = Find(c, wParam, TextArg(lParam), false);
      if (r < 0) return LB_ERR;
      c->cur = r;
      return r;
    }
    case LB_GETTOPINDEX: return c->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted on an empty list.
      if (!Valid(c, wParam) && !(wParam == 0 && c->items.empty())) return LB_ERR;
      c->top = static_cast<int>(wParam);
      return 0;
    case LB_GETCARETINDEX: return c->caret;
    case LB_SETCARETINDEX:
      if (!Valid(c, wParam)) return LB_ERR;
      c->caret = static_cast<int>(wParam);
      return 0;
    case LB_GETANCHORINDEX: return c->anchor;
    case LB_SETANCHORINDEX:
      if (!Valid(c, wParam)) return LB_ERR;
      c->anchor = static_cast<int>(wParam);
      return 0;
    case LB_SETITEMHEIGHT:
      if (lParam <= 0 || lParam > 255) return LB_ERR;
      c->itemHeight = static_cast<int>(lParam);
      return 0;
    case LB_GETITEMHEIGHT: return c->itemHeight;
    case LB_GETITEMRECT: {
      RECT *r = reinterpret_cast<RECT *>(lParam);
      if (!Valid(c, wParam) || !r) return LB_ERR;
      RECT cl;
      GetClientRect(h, &cl);
      // Rows are counted from the top index: with top 2, item 5 and a height of 16, the row starts
      // at y 48. Rows above the top index get a negative y.
      int top = (static_cast<int>(wParam) - c->top) * c->itemHeight;
      *r = {0, top, cl.right, top + c->itemHeight};
      return 0;
    }
    case LB_SETHORIZONTALEXTENT: c->horzExtent = static_cast<int>(wParam); return 0;
    case LB_GETHORIZONTALEXTENT: return c->horzExtent;
    // Tab stops and column widths are accepted but not stored.
    case LB_SETTABSTOPS: return TRUE;
    case LB_SETCOLUMNWIDTH: return 0;
    case LB_INITSTORAGE: c->items.reserve(c->items.size() + wParam); return static_cast<LRESULT>(c->items.capacity());
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      if (style & LBS_NOTIFY) UserNotifyParent(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (style & LBS_NOTIFY) UserNotifyParent(h, LBN_KILLFOCUS);
      return 0;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

}  // namespace platform
