// The list view in report form: columns, items with sub-item texts, item states
// (selection, focus, check boxes as state images), the notifications of changes,
// hit tests, and rows that an owner-drawn list asks its owner to measure and draw.
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

namespace {

// Row height of a list that is not owner-drawn, and the height of the column header above the
// rows.
constexpr int kRowHeight = 17;
constexpr int kHeaderHeight = 20;

struct LV_COLUMN {
  int fmt = LVCFMT_LEFT;
  int cx = 60;
  std::u16string text;
  // Which item text the column shows; by default the column's position when it was inserted.
  int subItem = 0;
};

struct LV_ITEM {
  // Grown on demand by TextSlot, so a sub-item never set reads as empty.
  std::vector<std::u16string> texts;  // by sub-item
  LPARAM param = 0;
  UINT state = 0;
  int image = 0;
  int indent = 0;
};

struct LV_CTL : USER_CTL {
  std::vector<LV_COLUMN> columns;
  std::vector<LV_ITEM> items;
  DWORD exStyle = 0;
  // The selection mark: the item last selected, or -1. Inserts and deletes keep it on the same
  // item.
  int mark = -1;
  // Cleared by WM_SETFONT and WM_SIZE so that the owner is asked again.
  int rowHeight = 0;  // an owner-drawn list's measured height; 0 until asked
};

LV_CTL *Ensure(const WND_PTR &w) {
  if (!w->ctl) w->ctl = std::make_unique<LV_CTL>();
  return UserCtl<LV_CTL>(w);
}

std::u16string Wide(const WCHAR *s) { return s ? std::u16string(s, WStrLenBounded(s, 0x7FFFFFFF)) : std::u16string(); }
// 8-bit text is converted to the wide form the items keep.
std::u16string Wide(const char *s) { return s ? AnsiToWide(s) : std::u16string(); }

void CopyOut(const std::u16string &t, WCHAR *out, int max) {
  if (out && max > 0) WStrCopy(out, static_cast<size_t>(max), t.c_str());
}
// Converts to 8-bit text and truncates to max - 1 bytes plus a terminator: a buffer of 4 gets 3
// bytes.
void CopyOut(const std::u16string &t, char *out, int max) {
  if (!out || max <= 0) return;
  std::string a = WideToAnsi(t);
  size_t n = std::min(a.size(), static_cast<size_t>(max - 1));
  memcpy(out, a.data(), n);
  out[n] = 0;
}

bool ValidItem(const LV_CTL *c, INT_PTR i) { return i >= 0 && i < static_cast<INT_PTR>(c->items.size()); }

// Makes sure a slot exists for `sub`, growing the texts with empty strings, and returns it for
// reading or writing.
std::u16string &TextSlot(LV_ITEM &it, int sub) {
  if (it.texts.size() <= static_cast<size_t>(sub)) it.texts.resize(static_cast<size_t>(sub) + 1);
  return it.texts[static_cast<size_t>(sub)];
}

LRESULT Notify(HWND h, UINT code, int item, UINT newState, UINT oldState, UINT changed, LPARAM param) {
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.lParam = param;
  return UserNotifyParentNm(h, code, &nm.hdr);
}

// A state change notifies LVN_ITEMCHANGING (the parent may refuse) and LVN_ITEMCHANGED.
bool SetState(HWND h, LV_CTL *c, int i, UINT state, UINT mask) {
  // The new state keeps the bits outside `mask` and takes `state`'s bits inside it.
  LV_ITEM &it = c->items[static_cast<size_t>(i)];
  UINT next = (it.state & ~mask) | (state & mask);
  // An unchanged state sends no notifications and counts as success.
  if (next == it.state) return true;
  // A nonzero answer to LVN_ITEMCHANGING refuses the change.
  if (Notify(h, LVN_ITEMCHANGING, i, next, it.state, LVIF_STATE, it.param)) return false;
  // The parent ran during the notification and may have deleted items, so the index is checked
  // again. The item is then read afresh from the vector rather than through `it`.
  if (!ValidItem(c, i)) return false;
  UINT old = c->items[static_cast<size_t>(i)].state;
  c->items[static_cast<size_t>(i)].state = next;
  // The mark follows an item that becomes selected. Deselecting leaves the mark where it was.
  if (mask & LVIS_SELECTED) c->mark = (next & LVIS_SELECTED) ? i : c->mark;
  Notify(h, LVN_ITEMCHANGED, i, next, old, LVIF_STATE, c->items[static_cast<size_t>(i)].param);
  return true;
}

template <typename ITEM>
bool SetFields(HWND h, LV_CTL *c, LV_ITEM &it, int index, const ITEM &in) {
  if (in.mask & LVIF_TEXT) TextSlot(it, in.iSubItem) = Wide(in.pszText);
  if (in.iSubItem != 0) return true;
  if (in.mask & LVIF_PARAM) it.param = in.lParam;
  if (in.mask & LVIF_IMAGE) it.image = in.iImage;
  if (in.mask & LVIF_INDENT) it.indent = in.iIndent;
  // For an item in the list the state change goes through SetState, with its notifications, and a
  // refusal gives false. An item not yet inserted (index -1) takes the state bits silently.
  if ((in.mask & LVIF_STATE) && index >= 0) return SetState(h, c, index, in.state, in.stateMask);
  if ((in.mask & LVIF_STATE) && index < 0) it.state = (it.state & ~in.stateMask) | (in.state & in.stateMask);
  return true;
}

template <typename ITEM>
LRESULT Insert(HWND h, LV_CTL *c, DWORD style, const ITEM *in) {
  // Only a whole item, sub-item 0, can be inserted; anything else gives -1.
  if (!in || in->iSubItem != 0) return -1;
  LV_ITEM it;
  // With check boxes on, a new item starts with state image 1 before the caller's state bits are
  // applied.
  if (c->exStyle & LVS_EX_CHECKBOXES) it.state = INDEXTOSTATEIMAGEMASK(1);
  SetFields(h, c, it, -1, *in);
  // A negative position inserts at the top, one past the end appends.
  size_t at = std::min(static_cast<size_t>(std::max(in->iItem, 0)), c->items.size());
  // A sorted list ignores the position. Ascending inserts before the first item whose text is
  // greater, descending before the first that is smaller, ignoring case. Inserting "b" into "a",
  // "c" ascending stops at "c" and lands at 1.
  if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    at = 0;
    const std::u16string &t = TextSlot(it, 0);
    while (at < c->items.size()) {
      int cmp = WStrCmpI(c->items[at].texts.empty() ? u"" : c->items[at].texts[0], t);
      if ((style & LVS_SORTASCENDING) ? cmp > 0 : cmp < 0) break;
      ++at;
    }
  }
  c->items.insert(c->items.begin() + static_cast<std::ptrdiff_t>(at), it);
  if (c->mark >= static_cast<int>(at)) c->mark++;
  // The parent learns of the item only once it is in place, at its final index.
  Notify(h, LVN_INSERTITEM, static_cast<int>(at), 0, 0, 0, it.param);
  return static_cast<LRESULT>(at);
}

template <typename ITEM>
LRESULT Get(LV_CTL *c, ITEM *out) {
  if (!out || !ValidItem(c, out->iItem)) return FALSE;
  LV_ITEM &it = c->items[static_cast<size_t>(out->iItem)];
  // Reading the text of a sub-item never set grows the item's texts to hold an empty slot.
  if (out->mask & LVIF_TEXT) CopyOut(TextSlot(it, out->iSubItem), out->pszText, out->cchTextMax);
  if (out->mask & LVIF_PARAM) out->lParam = it.param;
  if (out->mask & LVIF_IMAGE) out->iImage = it.image;
  if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
  // Only the state bits the caller asks for through `stateMask` are returned.
  if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
  return TRUE;
}

template <typename COL>
LRESULT InsertColumn(LV_CTL *c, WPARAM index, const COL *in) {
  if (!in) return -1;
  LV_COLUMN col;
  if (in->mask & LVCF_FMT) col.fmt = in->fmt;
  if (in->mask & LVCF_WIDTH) col.cx = in->cx;
  if (in->mask & LVCF_TEXT) col.text = Wide(in->pszText);
  // Without LVCF_SUBITEM the column shows the sub-item numbered by the column count before the
  // insert.
  col.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : static_cast<int>(c->columns.size());
  // A position past the end, however large, appends.
  size_t at = std::min(static_cast<size_t>(index), c->columns.size());
  c->columns.insert(c->columns.begin() + static_cast<std::ptrdiff_t>(at), col);
  return static_cast<LRESULT>(at);
}

// One routine for both get and set: `set` picks the direction, and `mask` picks the fields either
// way.
template <typename COL>
LRESULT ColumnIo(LV_CTL *c, WPARAM index, COL *io, bool set) {
  if (!io || index >= c->columns.size()) return FALSE;
  LV_COLUMN &col = c->columns[index];
  if (set) {
    if (io->mask & LVCF_FMT) col.fmt = io->fmt;
    if (io->mask & LVCF_WIDTH) col.cx = io->cx;
    if (io->mask & LVCF_TEXT) col.text = Wide(io->pszText);
    if (io->mask & LVCF_SUBITEM) col.subItem = io->iSubItem;
    return TRUE;
  }
  if (io->mask & LVCF_FMT) io->fmt = col.fmt;
  if (io->mask & LVCF_WIDTH) io->cx = col.cx;
  if (io->mask & LVCF_TEXT) CopyOut(col.text, io->pszText, io->cchTextMax);
  if (io->mask & LVCF_SUBITEM) io->iSubItem = col.subItem;
  return TRUE;
}

template <typename FIND>
LRESULT FindItem(LV_CTL *c, WPARAM start, const FIND *f) {
  if (!f) return -1;
  int n = static_cast<int>(c->items.size());
  int s = static_cast<int>(static_cast<INT_PTR>(start));
  // A start out of range is treated as -1, so the search begins at the top.
  if (s < -1 || s >= n) s = -1;
  std::u16string want = (f->flags & (LVFI_STRING | LVFI_PARTIAL)) ? Wide(f->psz) : std::u16string();
  // Without LVFI_WRAP the search runs from the item after `start` to the end. With 5 items and
  // start 2 it checks 3 and 4, and with LVFI_WRAP it checks 3, 4, 0, 1, 2. An empty list checks
  // nothing.
  int span = (f->flags & LVFI_WRAP) ? n : n - (s + 1);
  for (int k = 1; k <= span; ++k) {
    int i = (s + k) % n;
    const LV_ITEM &it = c->items[static_cast<size_t>(i)];
    // LVFI_PARAM matches on the item's stored value and ignores any text.
    if (f->flags & LVFI_PARAM) {
      if (it.param == f->lParam) return i;
      continue;
    }
    std::u16string t = it.texts.empty() ? u"" : it.texts[0];
    // Only the first column's text is compared, ignoring case: a prefix for LVFI_PARTIAL, the
    // whole text otherwise.
    if ((f->flags & LVFI_PARTIAL) ? (t.size() >= want.size() && WStrEqualI(std::u16string_view(t).substr(0, want.size()), want))
                                  : WStrEqualI(t, want))
      return i;
  }
  return -1;
}

// Accepts only windows whose class runs this file's procedure, so another class's state is never
// taken for a list view's.
WND_PTR FindListView(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w && w->cls && w->cls->proc == UserListViewProc ? w : nullptr;
}

int ControlId(const WND_PTR &w) { return static_cast<int>(w->id); }

bool OwnerDrawn(DWORD style) {
  // Owner drawing applies only in report view.
  return (style & LVS_OWNERDRAWFIXED) && (style & LVS_TYPEMASK) == LVS_REPORT;
}

// An owner-drawn list asks its owner for the row height when it first lays out
// its rows, so an owner that attaches after the list's creation still answers.
int RowHeight(HWND h, const WND_PTR &w) {
  // Lists that are not owner-drawn always use 17; an owner-drawn list answers from its cache once
  // the owner has answered.
  if (!OwnerDrawn(w->style)) return kRowHeight;
  if (LV_CTL *c = Ensure(w); c && c->rowHeight > 0) return c->rowHeight;
  MEASUREITEMSTRUCT m{};
  m.CtlType = ODT_LISTVIEW;
  m.CtlID = static_cast<UINT>(ControlId(w));
  m.itemHeight = kRowHeight;
  // The owner is offered 17. With no parent, or an owner that ignores the message, that value
  // stands.
  if (HWND parent = GetParent(h)) SendMessageW(parent, WM_MEASUREITEM, m.CtlID, reinterpret_cast<LPARAM>(&m));
  // The answer is clamped to 1 to 4096 so that dividing by the height is safe.
  const int height = std::clamp<int>(static_cast<int>(std::min<UINT>(m.itemHeight, 4096)), 1, 4096);
  // The control's state is fetched again after the owner has run, before the height is cached.
  if (LV_CTL *c = Ensure(w)) c->rowHeight = height;
  return height;
}

int RowsTop(DWORD style) {
  // Rows start below the 20-pixel header, or at 0 when no header shows or the list is not in
  // report view.
  return (style & LVS_TYPEMASK) == LVS_REPORT && !(style & LVS_NOCOLUMNHEADER) ? kHeaderHeight : 0;
}

int TotalWidth(const LV_CTL *c) {
  int width = 0;
  for (auto &col : c->columns) width += col.cx;
  return width;
}

LRESULT HitTest(HWND h, const WND_PTR &w, LVHITTESTINFO *info, bool subItems) {
  if (!info) return -1;
  const int height = RowHeight(h, w);
  LV_CTL *c = Ensure(w);
  info->flags = LVHT_NOWHERE;
  info->iItem = -1;
  info->iSubItem = 0;
  RECT client{};
  GetClientRect(h, &client);
  const POINT pt = info->pt;
  const int top = RowsTop(w->style);
  // Points outside the rows' area are placed in this order: above the header line, below the
  // client area, left, then right.
  if (pt.y < top) info->flags = LVHT_ABOVE;
  else if (pt.y >= client.bottom) info->flags = LVHT_BELOW;
  else if (pt.x < 0) info->flags = LVHT_TOLEFT;
  else if (pt.x >= client.right) info->flags = LVHT_TORIGHT;
  if (info->flags != LVHT_NOWHERE) return -1;
  // With rows from 20 and a height of 17, y 55 falls in row 2.
  const int row = (pt.y - top) / height;
  // A point below the last item, or right of the columns' total width, hits nothing; with no
  // columns only x 0 counts.
  if (!c || row >= static_cast<int>(c->items.size()) || pt.x >= std::max(TotalWidth(c), 1)) return -1;
  info->flags = LVHT_ONITEMLABEL;
  info->iItem = row;
  if (subItems) {
    int x = 0;
    // Column widths are summed left to right until they pass the point's x; that column's position
    // becomes the sub-item.
    for (size_t k = 0; k < c->columns.size(); ++k) {
      x += c->columns[k].cx;
      if (pt.x < x) {
        info->iSubItem = static_cast<int>(k);
        break;
      }
    }
  }
  return row;
}

}  // namespace

// A click in the middle of the row's first cell, as the mouse gives it.
bool UserListViewChoose(HWND h, int index) {
  WND_PTR w = FindListView(h);
  if (!w) return false;
  LV_CTL *c = Ensure(w);
  if (!ValidItem(c, index)) return false;
  // Getting the height may ask the owner, so the state and the index are checked again after it.
  const int height = RowHeight(h, w);
  c = Ensure(w);
  if (!ValidItem(c, index)) return false;
  // Every other item loses selection and focus. Each change notifies, and the parent may refuse or
  // alter the list in between, hence the checks.
  for (int i = 0; i < static_cast<int>(c->items.size()); ++i)
    if (i != index && ValidItem(c, i)) SetState(h, c, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (ValidItem(c, index)) SetState(h, c, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  NMITEMACTIVATE nm{};
  nm.iItem = index;
  // With a first column 100 wide, x is 50. For rows from 20, 17 high, item 2 gets y 20 + 34 + 8 =
  // 62.
  nm.ptAction.x = std::max(1, c->columns.empty() ? 1 : c->columns[0].cx / 2);
  nm.ptAction.y = RowsTop(w->style) + index * height + height / 2;
  UserNotifyParentNm(h, NM_CLICK, &nm.hdr);
  return true;
}

int UserListViewRowsTop(HWND h) {
  WND_PTR w = FindListView(h);
  return w ? RowsTop(w->style) : 0;
}

int UserListViewRowHeight(HWND h) {
  WND_PTR w = FindListView(h);
  return w ? RowHeight(h, w) : kRowHeight;
}

bool UserListViewOwnerDrawn(HWND h) {
  WND_PTR w = FindListView(h);
  return w && OwnerDrawn(w->style);
}

// The owner draws each row that shows, top to bottom, into `dc` in the list's
// client coordinates; the list keeps nothing of the owner's drawing.
void UserListViewDrawRows(HWND h, HDC dc, LONG bottom) {
  WND_PTR w = FindListView(h);
  HWND parent = GetParent(h);
  if (!w || !dc || !parent || !OwnerDrawn(w->style)) return;
  const int height = RowHeight(h, w), top = RowsTop(w->style);
  // Stops at the first row whose top reaches `bottom` or past the last item. The state is fetched
  // again each time, since the owner runs between rows.
  for (int i = 0;; ++i) {
    LV_CTL *c = Ensure(w);
    const LONG y = top + static_cast<LONG>(i) * height;
    if (!c || !ValidItem(c, i) || y >= bottom) return;
    const LV_ITEM &it = c->items[static_cast<size_t>(i)];
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_LISTVIEW;
    d.CtlID = static_cast<UINT>(ControlId(w));
    d.itemID = static_cast<UINT>(i);
    d.itemAction = ODA_DRAWENTIRE;
    // The item's selection and focus, and the list's disabled style, become the owner-draw state
    // flags.
    d.itemState = ((it.state & LVIS_SELECTED) ? ODS_SELECTED : 0) | ((it.state & LVIS_FOCUSED) ? ODS_FOCUS : 0) |
                  ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
    d.hwndItem = h;
    d.hDC = dc;
    // Each row spans the total width of the columns.
    d.rcItem = RECT{0, y, TotalWidth(c), y + height};
    d.itemData = static_cast<ULONG_PTR>(it.param);
    SendMessageW(parent, WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
  }
}

std::vector<std::u16string> UserListViewItems(HWND h) {
  std::vector<std::u16string> out;
  WND_PTR w = UserFindQuiet(h);
  // Reads any window's list state without creating one; a window without it gives an empty list.
  LV_CTL *c = w ? UserCtl<LV_CTL>(w) : nullptr;
  // One entry per item: its first-column text, empty if never set.
  if (c)
    for (auto &it : c->items) out.push_back(it.texts.empty() ? u"" : it.texts[0]);
  return out;
}

LRESULT CALLBACK UserListViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  LV_CTL *c = Ensure(w);
  if (!c) return DefWindowProcW(h, msg, wParam, lParam);
  DWORD style = w->style;
  INT_PTR index = static_cast<INT_PTR>(wParam);
  switch (msg) {
    case LVM_INSERTCOLUMNW: return InsertColumn(c, wParam, reinterpret_cast<const LVCOLUMNW *>(lParam));
    case LVM_INSERTCOLUMNA: return InsertColumn(c, wParam, reinterpret_cast<const LVCOLUMNA *>(lParam));
    case LVM_GETCOLUMNW: return ColumnIo(c, wParam, reinterpret_cast<LVCOLUMNW *>(lParam), false);
    case LVM_GETCOLUMNA: return ColumnIo(c, wParam, reinterpret_cast<LVCOLUMNA *>(lParam), false);
    case LVM_SETCOLUMNW: return ColumnIo(c, wParam, reinterpret_cast<LVCOLUMNW *>(lParam), true);
    case LVM_SETCOLUMNA: return ColumnIo(c, wParam, reinterpret_cast<LVCOLUMNA *>(lParam), true);
    case LVM_DELETECOLUMN:
      if (wParam >= c->columns.size()) return FALSE;
      c->columns.erase(c->columns.begin() + index);
      return TRUE;
    case LVM_GETCOLUMNWIDTH: return wParam < c->columns.size() ? c->columns[wParam].cx : 0;
    case LVM_SETCOLUMNWIDTH:
      if (wParam >= c->columns.size()) return FALSE;
      // A negative width leaves the column as it is but still answers TRUE.
      if (static_cast<int>(lParam) >= 0) c->columns[wParam].cx = static_cast<int>(lParam);
      return TRUE;
    case LVM_INSERTITEMW: return Insert(h, c, style, reinterpret_cast<const LVITEMW *>(lParam));
    case LVM_INSERTITEMA: return Insert(h, c, style, reinterpret_cast<const LVITEMA *>(lParam));
    case LVM_SETITEMW:
    case LVM_SETITEMA: {
      if (!lParam) return FALSE;
      // The item's index is read from the structure of the message's text form.
      int i = msg == LVM_SETITEMW ? reinterpret_cast<const LVITEMW *>(lParam)->iItem : reinterpret_cast<const LVITEMA *>(lParam)->iItem;
      if (!ValidItem(c, i)) return FALSE;
      LV_ITEM &it = c->items[static_cast<size_t>(i)];
      return msg == LVM_SETITEMW ? SetFields(h, c, it, i, *reinterpret_cast<const LVITEMW *>(lParam))
                                 : SetFields(h, c, it, i, *reinterpret_cast<const LVITEMA *>(lParam));
    }
    case LVM_GETITEMW: return Get(c, reinterpret_cast<LVITEMW *>(lParam));
    case LVM_GETITEMA: return Get(c, reinterpret_cast<LVITEMA *>(lParam));
    case LVM_SETITEMTEXTW:
    case LVM_SETITEMTEXTA: {
      if (!ValidItem(c, index) || !lParam) return FALSE;
      // The item comes from wParam, the sub-item from the structure.
      LV_ITEM &it = c->items[wParam];
      if (msg == LVM_SETITEMTEXTW) {
        auto *in = reinterpret_cast<const LVITEMW *>(lParam);
        TextSlot(it, in->iSubItem) = Wide(in->pszText);
      } else {
        auto *in = reinterpret_cast<const LVITEMA *>(lParam);
        TextSlot(it, in->iSubItem) = Wide(in->pszText);
      }
      return TRUE;
    }
    case LVM_GETITEMTEXTW:
    case LVM_GETITEMTEXTA: {
      if (!ValidItem(c, index) || !lParam) return 0;
      LV_ITEM &it = c->items[wParam];
      if (msg == LVM_GETITEMTEXTW) {
        auto *out = reinterpret_cast<LVITEMW *>(lParam);
        CopyOut(TextSlot(it, out->iSubItem), out->pszText, out->cchTextMax);
        // The answer is the length of what landed in the caller's buffer, bounded by its size.
        return out->pszText ? static_cast<LRESULT>(WStrLenBounded(out->pszText, static_cast<size_t>(std::max(out->cchTextMax, 0)))) : 0;
      }
      auto *out = reinterpret_cast<LVITEMA *>(lParam);
      CopyOut(TextSlot(it, out->iSubItem), out->pszText, out->cchTextMax);
      return out->pszText ? static_cast<LRESULT>(strnlen(out->pszText, static_cast<size_t>(std::max(out->cchTextMax, 0)))) : 0;
    }
    case LVM_SETITEMSTATE: {
      // Both forms share the LVITEMW layout for the state fields read here.
      auto *in = reinterpret_cast<const LVITEMW *>(lParam);
      if (!in) return FALSE;
      // Index -1 applies the change to every item in turn and answers TRUE even if the parent
      // refused some.
      if (index == -1) {
        for (int i = 0; i < static_cast<int>(c->items.size()); ++i) SetState(h, c, i, in->state, in->stateMask);
        return TRUE;
      }
      return ValidItem(c, index) ? SetState(h, c, static_cast<int>(index), in->state, in->stateMask) : FALSE;
    }
    case LVM_GETITEMSTATE: return ValidItem(c, index) ? (c->items[wParam].state & static_cast<UINT>(lParam)) : 0;
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(c->items.size());
    // Only reserves room; no items are made.
    case LVM_SETITEMCOUNT: c->items.reserve(wParam); return TRUE;
    case LVM_DELETEITEM: {
      if (!ValidItem(c, index)) return FALSE;
      // The parent is told before the item goes. The index is checked again because the parent
      // ran.
      Notify(h, LVN_DELETEITEM, static_cast<int>(index), 0, 0, 0, c->items[wParam].param);
      if (!ValidItem(c, index)) return FALSE;
      c->items.erase(c->items.begin() + index);
      if (c->mark == index) c->mark = -1;
      else if (c->mark > index) c->mark--;
      return TRUE;
    }
    case LVM_DELETEALLITEMS:
      // A parent that answers TRUE takes no LVN_DELETEITEM per item.
      if (!Notify(h, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0))
        for (size_t i = 0; i < c->items.size(); ++i)
          Notify(h, LVN_DELETEITEM, static_cast<int>(i), 0, 0, 0, c->items[i].param);
      c->items.clear();
      c->mark = -1;
      return TRUE;
    case LVM_GETNEXTITEM: {
      // Only the selected and focused flags are honoured; with neither, the next item is returned.
      // The search starts after wParam (-1 means from the top) and runs only forward.
      UINT want = static_cast<UINT>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
      for (INT_PTR i = std::max<INT_PTR>(index + 1, 0); i < static_cast<INT_PTR>(c->items.size()); ++i) {
        UINT st = c->items[static_cast<size_t>(i)].state;
        if ((!(want & LVNI_SELECTED) || (st & LVIS_SELECTED)) && (!(want & LVNI_FOCUSED) || (st & LVIS_FOCUSED)))
          return i;
      }
      return -1;
    }
    case LVM_FINDITEMW: return FindItem(c, wParam, reinterpret_cast<const LVFINDINFOW *>(lParam));
    case LVM_FINDITEMA: return FindItem(c, wParam, reinterpret_cast<const LVFINDINFOA *>(lParam));
    case LVM_GETITEMRECT: {
      RECT *r = reinterpret_cast<RECT *>(lParam);
      if (!r || !ValidItem(c, index)) return FALSE;
      const int height = RowHeight(h, w);
      c = Ensure(w);
      if (!ValidItem(c, index)) return FALSE;
      int width = TotalWidth(c);
      int top = RowsTop(style) + static_cast<int>(index) * height;
      int first = c->columns.empty() ? width : c->columns[0].cx;
      // Without an image list the label starts at the row's edge, past a check box.
      const int lead = (c->exStyle & LVS_EX_CHECKBOXES) ? 18 : 2;
      // On input `left` carries which part of the row is wanted; any other code gives the whole
      // row across all columns.
      switch (r->left) {
        case LVIR_ICON: *r = {0, top, lead, top + height}; break;
        case LVIR_LABEL: *r = {lead, top, first, top + height}; break;
        case LVIR_SELECTBOUNDS: *r = {0, top, first, top + height}; break;
        default: *r = {0, top, width, top + height}; break;
      }
      return TRUE;
    }
    case LVM_HITTEST: return HitTest(h, w, reinterpret_cast<LVHITTESTINFO *>(lParam), false);
    case LVM_SUBITEMHITTEST: return HitTest(h, w, reinterpret_cast<LVHITTESTINFO *>(lParam), true);
    case WM_SETFONT:
    case WM_SIZE:
      // The owner measures the rows again for the new font or size.
      c->rowHeight = 0;
      return DefWindowProcW(h, msg, wParam, lParam);
    // Only checks the index; nothing scrolls.
    case LVM_ENSUREVISIBLE: return ValidItem(c, index) ? TRUE : FALSE;
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(c->items.begin(), c->items.end(), [](const LV_ITEM &i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return c->mark;
    case LVM_SETSELECTIONMARK: {
      int old = c->mark;
      // The new mark is stored without checking that it names an item; the old one is returned.
      c->mark = static_cast<int>(lParam);
      return old;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = c->exStyle;
      // A wParam of 0 means every bit is changed.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      c->exStyle = (c->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      // Turning check boxes on gives state image 1 to each item that has no state image yet.
      if ((c->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (auto &it : c->items)
          if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return c->exStyle;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

}  // namespace platform
