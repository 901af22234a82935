// Buttons (push, check box, radio, group box), statics and scroll bars.
#include <algorithm>

#include "user_internal.h"

namespace platform {

namespace {

// Per-window state for a button, kept in the window's ctl slot. `check` holds the BST_ value that
// BM_GETCHECK reports. `pushed` is set only by BM_SETSTATE. `image` is only stored and handed back
// by BM_SETIMAGE and BM_GETIMAGE; the control never deletes it.
struct BUTTON_CTL : USER_CTL {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  HANDLE image = nullptr;
};

// Per-window state for a static. STM_SETIMAGE and STM_SETICON set `image`, and those messages
// always clear `owned`. Only UserStaticTakeBitmap sets `owned` again, and only then does the
// destructor delete the image.
struct STATIC_CTL : USER_CTL {
  HANDLE image = nullptr;
  bool owned = false;  // a template's bitmap, loaded for the control and freed with it
  ~STATIC_CTL() override {
    if (owned && image) DeleteObject(image);
  }
};

// An image static takes the image's size, unless it keeps its own size or centres the image.
void FitImage(HWND h, const WND_PTR &w, HANDLE image, bool icon) {
  const DWORD type = w->style & SS_TYPEMASK;
  // A null image, or a style with either flag, leaves the window's size as it is.
  if (!image || (w->style & (SS_CENTERIMAGE | SS_REALSIZECONTROL))) return;
  // An icon takes the system icon metrics, not the icon's own size. An icon handed to an SS_BITMAP
  // static, or a bitmap to an SS_ICON one, resizes nothing.
  if (icon && type == SS_ICON) {
    SetWindowPos(h, nullptr, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  BITMAP bm{};
  // The size is used only when GetObjectW fills a whole BITMAP, so a handle that is not a bitmap
  // leaves the size unchanged.
  if (!icon && type == SS_BITMAP && GetObjectW(image, sizeof bm, &bm) == static_cast<int>(sizeof bm))
    SetWindowPos(h, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// These are the only types that keep a check state. For push buttons and group boxes, BM_GETCHECK
// reports unchecked and BM_SETCHECK is ignored.
bool Checkable(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// A sibling counts as a button only if its class procedure is UserButtonProc. Radio-styled windows
// of any other class are left alone by ClearGroup.
bool IsButtonWindow(HWND h) {
  WND_PTR w = UserFindQuiet(h);
  return w && w->cls && w->cls->proc == UserButtonProc;
}

// An automatic radio button clears the other radio buttons of its group.
void ClearGroup(HWND self) {
  HWND parent = GetParent(self);
  std::vector<HWND> kids = UserChildren(parent);
  auto it = std::find(kids.begin(), kids.end(), self);
  // If the window is not among its parent's children, there is no group to clear.
  if (it == kids.end()) return;
  size_t i = static_cast<size_t>(it - kids.begin());
  // The group runs back to the nearest sibling with WS_GROUP, that sibling included (or to the
  // first child), and forward up to the next WS_GROUP sibling, excluded. Example: for
  // [A(WS_GROUP), B, C, D(WS_GROUP)] with C the clicked button, start falls 2→1→0 and end stops at
  // 3, so A, B and C are scanned.
  size_t start = i;
  while (start > 0 && !(UserStyle(kids[start]) & WS_GROUP)) --start;
  size_t end = i + 1;
  while (end < kids.size() && !(UserStyle(kids[end]) & WS_GROUP)) ++end;
  // The clearing goes through BM_SETCHECK so that each sibling's own procedure applies its type
  // rules.
  for (size_t j = start; j < end; ++j)
    if (kids[j] != self && IsButtonWindow(kids[j]) && IsRadio(UserStyle(kids[j]) & BS_TYPEMASK))
      UserSend(kids[j], BM_SETCHECK, BST_UNCHECKED, 0);
}

void Click(HWND h, BUTTON_CTL *b) {
  DWORD type = UserStyle(h) & BS_TYPEMASK;
  switch (type) {
    // A group box neither changes state nor notifies its parent.
    case BS_GROUPBOX: return;
    case BS_AUTOCHECKBOX: b->check = b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    // The state cycles through BST values 0→1→2→0: unchecked, checked, indeterminate.
    case BS_AUTO3STATE: b->check = (b->check + 1) % 3; break;
    case BS_AUTORADIOBUTTON:
      b->check = BST_CHECKED;
      ClearGroup(h);
      break;
    // Push buttons and manual check or radio types keep their state; they only notify.
    default: break;
  }
  // BN_CLICKED is sent after the state changes, so a parent that reads BM_GETCHECK sees the new
  // value.
  UserNotifyParent(h, BN_CLICKED);
}

}  // namespace

LRESULT CALLBACK UserButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  // The state is created on the first message the window receives.
  if (!w->ctl) w->ctl = std::make_unique<BUTTON_CTL>();
  BUTTON_CTL *b = UserCtl<BUTTON_CTL>(w);
  // When no BUTTON_CTL can be had from the window, the message gets default processing.
  if (!b) return DefWindowProcW(h, msg, wParam, lParam);
  DWORD type = w->style & BS_TYPEMASK;
  switch (msg) {
    case BM_GETCHECK: return Checkable(type) ? b->check : BST_UNCHECKED;
    case BM_SETCHECK:
      if (Checkable(type)) {
        UINT v = static_cast<UINT>(wParam);
        // A two-state type turns indeterminate into checked. Any value above BST_INDETERMINATE
        // becomes unchecked: for example, wParam 5 gives BST_UNCHECKED.
        if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
        b->check = v > BST_INDETERMINATE ? BST_UNCHECKED : v;
      }
      return 0;
    case BM_GETSTATE:
      // The check bits are combined with the pushed flag and with BST_FOCUS when this window has
      // the focus.
      return static_cast<LRESULT>(b->check | (b->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0));
    case BM_SETSTATE: b->pushed = wParam != 0; return 0;
    case BM_SETSTYLE: {
      // The style is shared window data, so it is changed under the user-state lock. The high word
      // (WS_ bits) is kept and only the button-style low word is replaced.
      std::lock_guard<std::recursive_mutex> g(UserState().lock);
      w->style = (w->style & 0xFFFF0000u) | (static_cast<DWORD>(wParam) & 0xFFFF);
      return 0;
    }
    case BM_CLICK:
    case WM_LBUTTONUP:
      // A disabled button ignores both a click and BM_CLICK.
      if (IsWindowEnabled(h)) Click(h, b);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && IsWindowEnabled(h)) Click(h, b);
      return 0;
    // The previous handle is returned to the caller; neither handle is deleted here.
    case BM_SETIMAGE: {
      HANDLE old = b->image;
      b->image = reinterpret_cast<HANDLE>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(b->image);
    case WM_GETDLGCODE:
      switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_PUSHBOX:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    // Focus changes reach the parent only with BS_NOTIFY.
    case WM_SETFOCUS:
      if (w->style & BS_NOTIFY) UserNotifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (w->style & BS_NOTIFY) UserNotifyParent(h, BN_KILLFOCUS);
      return 0;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

LRESULT CALLBACK UserStaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  if (!w->ctl) w->ctl = std::make_unique<STATIC_CTL>();
  STATIC_CTL *s = UserCtl<STATIC_CTL>(w);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = s->image;
      // The caller that replaces an image takes it back.
      s->owned = false;
      // STM_SETICON carries the handle in wParam. STM_SETIMAGE carries it in lParam, with the
      // image type in wParam.
      s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
      FitImage(h, w, s->image, msg == STM_SETICON || wParam == IMAGE_ICON);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->image);
    case WM_LBUTTONUP:
      // Clicks are reported only with SS_NOTIFY and only while the window is enabled.
      if ((w->style & SS_NOTIFY) && IsWindowEnabled(h)) UserNotifyParent(h, STN_CLICKED);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

void UserStaticTakeBitmap(HWND h, HBITMAP bitmap) {
  // Ownership is handed over: the bitmap is set through the normal message, then marked owned if
  // the control really holds it. Otherwise (no such window, or not a static) it is deleted at
  // once, so the caller never keeps it.
  if (!bitmap) return;
  UserSend(h, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  WND_PTR w = UserFindQuiet(h);
  STATIC_CTL *s = w ? UserCtl<STATIC_CTL>(w) : nullptr;
  if (s && s->image == bitmap) {
    s->owned = true;
    return;
  }
  DeleteObject(bitmap);
}

LRESULT CALLBACK UserScrollProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A scroll bar gets nothing beyond default processing.
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace platform
