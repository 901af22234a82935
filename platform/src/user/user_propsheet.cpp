// The property sheet: a modal frame with a tab control, OK, Cancel, Apply and Help,
// and its pages, created when first shown. Pages talk to it with PSM_* messages and
// hear from it through PSN_* notifications.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/propsheet_test.h"
#include "platform/text.h"
#include "user_propsheet_internal.h"

namespace platform {

namespace {

// SheetOf treats a map entry whose signature differs from this as no sheet.
constexpr DWORD kSheetSignature = 0x54485355;  // "USHT"

// Frame layout, in dialog units.
constexpr int kMargin = 7;
// The tab strip's height above the page area. PlacePage, BuildFrame and FrameTemplate all add it,
// so they must agree.
constexpr int kTabHeader = 14;
constexpr int kButtonW = 50, kButtonH = 14, kButtonGap = 4;
// The smallest page area. RunSheet widens it to the largest cx and cy among the pages.
constexpr int kMinPageW = 212, kMinPageH = 114;

// hwnd stays null until the page is first shown. handle is what the PSM_* lookups compare, and the
// shared pointer keeps the page's data alive while the sheet lists it.
struct SHEET_PAGE {
  HPROPSHEETPAGE handle = nullptr;
  std::shared_ptr<PROPSHEET_PAGE> page;
  HWND hwnd = nullptr;
};

// Lives on RunSheet's stack for the dialog's lifetime. SheetProc learns of it through
// WM_INITDIALOG. cur is -1 while no page is shown; changed holds the page windows that sent
// PSM_CHANGED; saved records any successful Apply.
struct SHEET {
  DWORD size = sizeof(SHEET);
  DWORD signature = kSheetSignature;
  HWND hwnd = nullptr, tab = nullptr;
  DWORD flags = 0;
  PFNPROPSHEETCALLBACK callback = nullptr;
  bool ansi = false;
  std::u16string caption;
  std::u16string startName;
  UINT startIndex = 0;
  std::vector<SHEET_PAGE> pages;
  int cur = -1;
  std::set<HWND> changed;
  bool saved = false;
  INT_PTR restart = 0;
  bool ended = false;
  INT_PTR result = 0;
  int pageW = kMinPageW, pageH = kMinPageH;
};

std::mutex &SheetLock() {
  static std::mutex m;
  return m;
}
std::map<HWND, SHEET *> &Sheets() {
  static std::map<HWND, SHEET *> m;
  return m;
}
std::vector<HWND> &SheetOrder() {  // open sheets, oldest first
  static std::vector<HWND> v;
  return v;
}

// The lock covers only the lookup; the pointer is used after it is released.
SHEET *SheetOf(HWND h) {
  std::lock_guard<std::mutex> g(SheetLock());
  auto it = Sheets().find(h);
  return it == Sheets().end() || it->second->signature != kSheetSignature ? nullptr : it->second;
}

// With PSH_PROPTITLE, a caption of "Mouse" gives "Mouse Properties".
std::u16string SheetTitle(const SHEET &s) {
  if (s.flags & PSH_PROPTITLE) return s.caption + u" Properties";
  return s.caption;
}

// Sent synchronously; the page's reply is returned. A page that was never created or is gone
// answers 0, which every caller reads as no objection.
LRESULT Notify(SHEET &s, int index, UINT code, LPARAM lParam) {
  HWND page = s.pages[static_cast<size_t>(index)].hwnd;
  if (!page || !IsWindow(page)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

HWND Button(HWND sheet, int id) { return GetDlgItem(sheet, id); }

void UpdateHelp(SHEET &s) {
  HWND help = Button(s.hwnd, IDHELP);
  if (!help) return;
  // Help is enabled only when a page is shown and that page has PSP_HASHELP.
  bool has = s.cur >= 0 && (s.pages[static_cast<size_t>(s.cur)].page->flags & PSP_HASHELP);
  EnableWindow(help, has);
}

void PlacePage(SHEET &s, HWND page) {
  // The page's origin is the tab control's inner corner: the margin plus its 2-unit border, below
  // the tab strip. It is converted from dialog units to pixels, and the page keeps its own size.
  RECT r{kMargin + 2, kMargin + kTabHeader + 2, 0, 0};
  MapDialogRect(s.hwnd, &r);
  // Above the tab control, whose body would otherwise cover the page.
  SetWindowPos(page, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

bool EnsureCreated(SHEET &s, int index) {
  SHEET_PAGE &p = s.pages[static_cast<size_t>(index)];
  // Pages are created lazily, and only again if their window has been destroyed.
  if (p.hwnd && IsWindow(p.hwnd)) return true;
  HWND h = p.page->CreateWindowIn(s.hwnd);
  if (!h) return false;
  // The page may have gone away with the sheet while it initialised.
  if (index >= static_cast<int>(s.pages.size()) || s.pages[static_cast<size_t>(index)].handle != p.handle) return false;
  s.pages[static_cast<size_t>(index)].hwnd = h;
  PlacePage(s, h);
  return true;
}

// Shows page `index` after the current one has agreed to go (PSN_KILLACTIVE).
bool Activate(SHEET &s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  int previous = s.cur;
  if (!EnsureCreated(s, index)) return false;
  // A reply of -1 to PSN_SETACTIVE means the page refuses to be shown.
  LRESULT r = Notify(s, index, PSN_SETACTIVE, 0);
  if (index >= static_cast<int>(s.pages.size())) return false;  // the page took itself off the sheet
  // At the first activation there is no previous page, so a refusal is ignored and the page is
  // shown anyway.
  if (r == -1 && previous >= 0 && previous != index) {
    // The page refused: the previous one stays.
    Notify(s, previous, PSN_SETACTIVE, 0);
    SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(previous), 0);
    return false;
  }
  // previous may now be past the end if a page was removed during the notification.
  if (previous >= 0 && previous != index && previous < static_cast<int>(s.pages.size())) {
    if (HWND old = s.pages[static_cast<size_t>(previous)].hwnd) ShowWindow(old, SW_HIDE);
  }
  s.cur = index;
  // Keeps the tab in step when activation comes from a message rather than a click.
  SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowWindow(s.pages[static_cast<size_t>(index)].hwnd, SW_SHOW);
  UpdateHelp(s);
  return true;
}

// PSN_KILLACTIVE: TRUE from the page keeps it in front.
bool Deactivate(SHEET &s) {
  // With no page shown there is no one to object.
  if (s.cur < 0) return true;
  return Notify(s, s.cur, PSN_KILLACTIVE, 0) == 0;
}

bool SetCurSel(SHEET &s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  // Choosing the page already shown succeeds without any notifications.
  if (index == s.cur) return true;
  if (!Deactivate(s)) return false;
  return Activate(s, index);
}

bool Apply(SHEET &s, bool closing) {
  // The current page must first accept losing focus. Then every created page gets PSN_APPLY in
  // list order, with lParam TRUE when OK is closing the sheet.
  if (!Deactivate(s)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    if (!s.pages[i].hwnd) continue;  // never shown: nothing to apply
    LRESULT r = Notify(s, static_cast<int>(i), PSN_APPLY, closing ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      // The page that rejected its data is brought to the front, and nothing after it is applied.
      Activate(s, static_cast<int>(i));
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) {
      // The current page stays, and it is told again that it is active, because it has already had
      // PSN_KILLACTIVE.
      if (s.cur >= 0) Notify(s, s.cur, PSN_SETACTIVE, 0);
      return false;
    }
  }
  // Reached only when every page accepted. Apply is then greyed until a page sends PSM_CHANGED
  // again.
  s.saved = true;
  s.changed.clear();
  if (HWND apply = Button(s.hwnd, kPropSheetApplyId)) EnableWindow(apply, FALSE);
  return true;
}

void End(SHEET &s) {
  // The result is 1 if any Apply ever succeeded, even an earlier Apply before Cancel, and
  // otherwise 0. A pending restart replaces the 1: PSM_REBOOTSYSTEM and then OK yields
  // ID_PSREBOOTSYSTEM, while Cancel with no earlier Apply yields 0.
  INT_PTR result = s.saved ? 1 : 0;
  if (s.restart && s.saved) result = s.restart;
  s.ended = true;
  s.result = result;
  EndDialog(s.hwnd, result);
}

void Ok(SHEET &s) {
  if (Apply(s, true)) End(s);
}

void Cancel(SHEET &s, bool closeBox) {
  // A nonzero reply to PSN_QUERYCANCEL keeps the sheet open. PSN_RESET's lParam is TRUE when the
  // close box started the cancel.
  if (s.cur >= 0 && Notify(s, s.cur, PSN_QUERYCANCEL, 0)) return;
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].hwnd) Notify(s, static_cast<int>(i), PSN_RESET, closeBox ? TRUE : FALSE);
  End(s);
}

int IndexOf(SHEET &s, HPROPSHEETPAGE h) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].handle == h) return static_cast<int>(i);
  return -1;
}

int IndexOfHwnd(SHEET &s, HWND h) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (h && s.pages[i].hwnd == h) return static_cast<int>(i);
  return -1;
}

int IndexOfId(SHEET &s, LPARAM id) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    const PROPSHEET_PAGE &p = *s.pages[i].page;
    // Only integer template ids match, and a zero templateId never does.
    if (IS_INTRESOURCE(id) && p.templateId && p.templateId == static_cast<int>(id)) return static_cast<int>(i);
  }
  return -1;
}

void InsertTab(SHEET &s, int index) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  // Copied because the tab item needs a writable text pointer.
  std::u16string title = s.pages[static_cast<size_t>(index)].page->title;
  item.pszText = title.data();
  SendMessageW(s.tab, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

bool AddPage(SHEET &s, int at, HPROPSHEETPAGE h) {
  std::shared_ptr<PROPSHEET_PAGE> page = UserPropSheetPage(h);
  // An unknown handle, a page already on the sheet, or a full sheet is refused.
  if (!page || IndexOf(s, h) >= 0 || s.pages.size() >= MAXPROPPAGES) return false;
  // An out-of-range position is clamped. With 3 pages, at = 10 appends at 3.
  at = std::clamp(at, 0, static_cast<int>(s.pages.size()));
  s.pages.insert(s.pages.begin() + at, SHEET_PAGE{h, page, nullptr});
  // cur moves with the page it names. The new page is created only when first shown.
  if (s.cur >= at) ++s.cur;
  InsertTab(s, at);
  return true;
}

void RemovePage(SHEET &s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return;
  bool wasCurrent = index == s.cur;
  // Copied before erase, so its handle and window survive for the cleanup below.
  SHEET_PAGE p = s.pages[static_cast<size_t>(index)];
  s.pages.erase(s.pages.begin() + index);
  SendMessageW(s.tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
  if (p.hwnd) {
    s.changed.erase(p.hwnd);
    if (IsWindow(p.hwnd)) DestroyWindow(p.hwnd);
  }
  // The sheet owns its pages, so a removed page's handle is destroyed.
  DestroyPropertySheetPage(p.handle);
  if (wasCurrent) {
    s.cur = -1;
    // The current page goes without PSN_KILLACTIVE. The page that took its index is shown, or the
    // last page: with 3 pages and page 2 current, removing it activates page 1.
    if (!s.pages.empty()) Activate(s, std::min(index, static_cast<int>(s.pages.size()) - 1));
  } else if (s.cur > index) {
    --s.cur;
  }
  if (s.changed.empty())
    if (HWND apply = Button(s.hwnd, kPropSheetApplyId)) EnableWindow(apply, FALSE);
}

void PressButton(SHEET &s, int button) {
  int id = 0;
  switch (button) {
    case PSBTN_OK: id = IDOK; break;
    case PSBTN_CANCEL: id = IDCANCEL; break;
    case PSBTN_APPLYNOW: id = kPropSheetApplyId; break;
    case PSBTN_HELP: id = IDHELP; break;
    default: return;
  }
  HWND b = Button(s.hwnd, id);
  // Goes through WM_COMMAND, so a press follows the same path as a click. A missing or disabled
  // button is ignored.
  if (b && IsWindowEnabled(b)) SendMessageW(s.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

HWND MakeChild(HWND sheet, LPCWSTR cls, LPCWSTR text, DWORD style, int id, RECT r) {
  // The rectangle is given in dialog units. The child takes the sheet's font.
  MapDialogRect(sheet, &r);
  HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           sheet, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  if (h) SendMessageW(h, WM_SETFONT, SendMessageW(sheet, WM_GETFONT, 0, 0), FALSE);
  return h;
}

void BuildFrame(SHEET &s) {
  // The tab control is the page area plus 4 for its border, plus the strip: 216 by 132 units at
  // the minimum page size.
  int tabW = s.pageW + 4, tabH = s.pageH + kTabHeader + 4;
  s.tab = MakeChild(s.hwnd, WC_TABCONTROLW, u"", WS_TABSTOP | WS_CLIPSIBLINGS, kPropSheetTabId,
                    RECT{kMargin, kMargin, kMargin + tabW, kMargin + tabH});
  int y = kMargin + tabH + kMargin;
  int right = kMargin + tabW;
  bool help = (s.flags & PSH_HASHELP) != 0;
  for (const SHEET_PAGE &p : s.pages)
    if (p.page->flags & PSP_HASHELP) help = true;
  struct {
    int id;
    LPCWSTR text;
    DWORD style;
    bool show;
  } buttons[] = {
      {IDHELP, u"Help", BS_PUSHBUTTON, help},
      {kPropSheetApplyId, u"&Apply", BS_PUSHBUTTON | WS_DISABLED, !(s.flags & PSH_NOAPPLYNOW)},
      {IDCANCEL, u"Cancel", BS_PUSHBUTTON, true},
      {IDOK, u"OK", BS_DEFPUSHBUTTON, true},
  };
  // Buttons are laid out right to left from the tab's right edge: OK, Cancel, Apply, Help. A
  // button that is not shown leaves no gap. Apply starts disabled until a page sends PSM_CHANGED.
  for (auto &b : buttons) {
    if (!b.show) continue;
    MakeChild(s.hwnd, WC_BUTTONW, b.text, WS_TABSTOP | b.style, b.id, RECT{right - kButtonW, y, right, y + kButtonH});
    right -= kButtonW + kButtonGap;
  }
  // Tabs are inserted only once the tab control exists, so tab indices match s.pages.
  for (size_t i = 0; i < s.pages.size(); ++i) InsertTab(s, static_cast<int>(i));
}

int StartIndex(SHEET &s) {
  // With PSH_USEPSTARTPAGE the first page whose title matches is chosen. A missing title, or an
  // index past the end, falls back to page 0.
  if (s.flags & PSH_USEPSTARTPAGE) {
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (s.pages[i].page->title == s.startName) return static_cast<int>(i);
    return 0;
  }
  return s.startIndex < s.pages.size() ? static_cast<int>(s.startIndex) : 0;
}

INT_PTR Answer(HWND h, LRESULT value) {
  // A dialog procedure hands back a message's result through DWLP_MSGRESULT. TRUE says the message
  // was handled.
  SetWindowLongPtrW(h, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR SheetMessage(SHEET &s, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = s.hwnd;
  switch (msg) {
    case PSM_SETCURSEL: {
      // A page handle in lParam takes precedence over the index in wParam.
      int index = lParam ? IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
      return Answer(h, SetCurSel(s, index));
    }
    case PSM_SETCURSELID: return Answer(h, SetCurSel(s, IndexOfId(s, lParam)));
    case PSM_REMOVEPAGE: {
      int index = lParam ? IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
      RemovePage(s, index);
      return Answer(h, 0);
    }
    case PSM_ADDPAGE:
      return Answer(h, AddPage(s, static_cast<int>(s.pages.size()), reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    case PSM_INSERTPAGE: {
      // wParam is an index, or the page after which the new one goes.
      int at = IS_INTRESOURCE(wParam) ? static_cast<int>(wParam)
                                      : IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(wParam)) + 1;
      // A page to insert after that is not found gives -1 + 1 = 0; that case is refused rather
      // than inserting at the front.
      if (!IS_INTRESOURCE(wParam) && at == 0) return Answer(h, FALSE);
      return Answer(h, AddPage(s, at, reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    }
    case PSM_CHANGED:
      // wParam is the page window. It is kept in a set, so repeated PSM_CHANGED from one page
      // counts once.
      s.changed.insert(reinterpret_cast<HWND>(wParam));
      if (HWND apply = Button(h, kPropSheetApplyId)) EnableWindow(apply, TRUE);
      return Answer(h, 0);
    case PSM_UNCHANGED:
      s.changed.erase(reinterpret_cast<HWND>(wParam));
      if (s.changed.empty())
        if (HWND apply = Button(h, kPropSheetApplyId)) EnableWindow(apply, FALSE);
      return Answer(h, 0);
    // max keeps any larger restart value already set.
    case PSM_RESTARTWINDOWS: s.restart = std::max<INT_PTR>(s.restart, ID_PSRESTARTWINDOWS); return Answer(h, 0);
    case PSM_REBOOTSYSTEM: s.restart = ID_PSREBOOTSYSTEM; return Answer(h, 0);
    case PSM_CANCELTOCLOSE:
      // With Cancel disabled, the close box is ignored too (see WM_CLOSE).
      if (HWND cancel = Button(h, IDCANCEL)) EnableWindow(cancel, FALSE);
      if (HWND ok = Button(h, IDOK)) SetWindowTextW(ok, u"Close");
      return Answer(h, 0);
    case PSM_QUERYSIBLINGS:
      // Asks each created page in order; the first nonzero reply ends the loop and is returned.
      for (size_t i = 0; i < s.pages.size(); ++i) {
        HWND page = s.pages[i].hwnd;
        if (!page) continue;
        if (LRESULT r = SendMessageW(page, PSM_QUERYSIBLINGS, wParam, lParam)) return Answer(h, r);
      }
      return Answer(h, 0);
    case PSM_APPLY: return Answer(h, Apply(s, false));
    case PSM_SETTITLEW:
    case PSM_SETTITLEA:
      // Only the PSH_PROPTITLE bit is taken from wParam.
      s.flags = (s.flags & ~PSH_PROPTITLE) | (wParam & PSH_PROPTITLE);
      if (IS_INTRESOURCE(lParam)) {
        WCHAR buf[256];
        // An integer title is a string resource of the process's module. A failed load leaves the
        // caption empty. Text titles are read up to 1024 characters.
        int n = LoadStringW(nullptr, static_cast<UINT>(lParam), buf, 256);
        s.caption.assign(buf, static_cast<size_t>(std::max(n, 0)));
      } else if (msg == PSM_SETTITLEA) {
        const char *a = reinterpret_cast<const char *>(lParam);
        s.caption = AnsiToWide(std::string_view(a, strnlen(a, 1024)));
      } else {
        const WCHAR *w = reinterpret_cast<const WCHAR *>(lParam);
        s.caption.assign(w, WStrLenBounded(w, 1024));
      }
      SetWindowTextW(h, SheetTitle(s).c_str());
      return Answer(h, 0);
    case PSM_PRESSBUTTON: PressButton(s, static_cast<int>(wParam)); return Answer(h, 0);
    case PSM_GETTABCONTROL: return Answer(h, reinterpret_cast<LRESULT>(s.tab));
    case PSM_GETCURRENTPAGEHWND:
      // Gives 0 once the sheet has ended or while no page is shown.
      return Answer(h, s.ended || s.cur < 0 ? 0 : reinterpret_cast<LRESULT>(s.pages[static_cast<size_t>(s.cur)].hwnd));
    case PSM_ISDIALOGMESSAGE: return Answer(h, IsDialogMessageW(h, reinterpret_cast<LPMSG>(lParam)));
    case PSM_HWNDTOINDEX: return Answer(h, IndexOfHwnd(s, reinterpret_cast<HWND>(wParam)));
    case PSM_INDEXTOHWND:
      return Answer(h, wParam < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[wParam].hwnd) : 0);
    case PSM_PAGETOINDEX: return Answer(h, IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    case PSM_INDEXTOPAGE:
      return Answer(h, wParam < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[wParam].handle) : 0);
    case PSM_IDTOINDEX: return Answer(h, IndexOfId(s, lParam));
    case PSM_INDEXTOID:
      return Answer(h, wParam < s.pages.size() ? s.pages[wParam].page->templateId : 0);
    // -1 while the sheet is still running.
    case PSM_GETRESULT: return Answer(h, s.ended ? s.result : -1);
    default: return FALSE;
  }
}

INT_PTR CALLBACK SheetProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // The sheet is registered before the frame is built, so SheetOf finds it for messages sent
    // during BuildFrame and the first Activate. Messages that arrive before this find no sheet and
    // return FALSE.
    SHEET *s = reinterpret_cast<SHEET *>(lParam);
    s->hwnd = h;
    {
      std::lock_guard<std::mutex> g(SheetLock());
      Sheets()[h] = s;
      SheetOrder().push_back(h);
    }
    SetWindowTextW(h, SheetTitle(*s).c_str());
    BuildFrame(*s);
    if (!s->pages.empty()) Activate(*s, StartIndex(*s));
    // PSCB_INITIALIZED comes after the frame exists and the start page is shown.
    if (s->callback && (s->flags & PSH_USECALLBACK)) s->callback(h, PSCB_INITIALIZED, 0);
    return TRUE;
  }
  SHEET *s = SheetOf(h);
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      // A message from a control counts only as BN_CLICKED. lParam 0, as from a menu or an
      // accelerator, is taken as is.
      if (lParam && HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK: Ok(*s); return TRUE;
        case IDCANCEL: Cancel(*s, false); return TRUE;
        case kPropSheetApplyId: Apply(*s, false); return TRUE;
        case IDHELP:
          if (s->cur >= 0) Notify(*s, s->cur, PSN_HELP, 0);
          return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: {
      HWND cancel = Button(h, IDCANCEL);
      // The close box cancels only if Cancel is absent or enabled.
      if (!cancel || IsWindowEnabled(cancel)) Cancel(*s, true);
      return TRUE;
    }
    case WM_NOTIFY: {
      const NMHDR *n = reinterpret_cast<const NMHDR *>(lParam);
      if (!n || n->hwndFrom != s->tab) return FALSE;
      // Replying TRUE to TCN_SELCHANGING blocks the tab switch when the current page refuses
      // PSN_KILLACTIVE. TCN_SELCHANGE then shows the newly chosen page.
      if (n->code == TCN_SELCHANGING) return Answer(h, Deactivate(*s) ? FALSE : TRUE);
      if (n->code == TCN_SELCHANGE) {
        int index = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
        Activate(*s, index);
        return Answer(h, 0);
      }
      return FALSE;
    }
    case WM_DESTROY:
      // A sheet that goes without OK or Cancel (its loop ran idle) still resets its pages.
      if (!s->ended)
        for (size_t i = 0; i < s->pages.size(); ++i)
          if (s->pages[i].hwnd) Notify(*s, static_cast<int>(i), PSN_RESET, FALSE);
      return FALSE;
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(SheetLock());
      // After this, SheetOf finds nothing for the window. The SHEET itself lives until
      // DialogBoxIndirectParamW returns.
      Sheets().erase(h);
      auto &order = SheetOrder();
      order.erase(std::remove(order.begin(), order.end(), h), order.end());
      return FALSE;
    }
    default: return SheetMessage(*s, msg, wParam, lParam);
  }
}

// The frame's template: caption and size only; its controls are made at WM_INITDIALOG.
std::vector<WORD> FrameTemplate(const SHEET &s) {
  std::vector<WORD> t;
  // Each DWORD of the template is stored as two WORDs, low half first.
  auto dword = [&](DWORD v) {
    t.push_back(static_cast<WORD>(v & 0xFFFF));
    t.push_back(static_cast<WORD>(v >> 16));
  };
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_CLIPCHILDREN;
  dword(style);
  dword(WS_EX_CONTROLPARENT);
  t.push_back(0);  // no items
  // With the minimum page this is 7+212+4+7 = 230 units wide, and 7+114+14+4+7+14+7 = 167 units
  // high, leaving room for the button row.
  int cx = kMargin + s.pageW + 4 + kMargin;
  int cy = kMargin + s.pageH + kTabHeader + 4 + kMargin + kButtonH + kMargin;
  t.push_back(0);
  t.push_back(0);
  t.push_back(static_cast<WORD>(cx));
  t.push_back(static_cast<WORD>(cy));
  t.push_back(0);  // menu
  t.push_back(0);  // class
  t.push_back(0);  // title (set at WM_INITDIALOG)
  // DS_SETFONT requires the point size and then the face name after the title.
  t.push_back(8);
  for (char16_t c : std::u16string_view(u"MS Shell Dlg")) t.push_back(c);
  t.push_back(0);
  return t;
}

struct SHEET_SETUP {
  DWORD flags = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  std::u16string caption;
  UINT startIndex = 0;
  std::u16string startName;
  std::vector<HPROPSHEETPAGE> pages;  // owned: destroyed when the sheet ends
  PFNPROPSHEETCALLBACK callback = nullptr;
  bool ansi = false;
};

// Ownership of every handle passed in moves here. Each early return destroys all of them;
// otherwise the sheet's own list at the end is destroyed.
INT_PTR RunSheet(SHEET_SETUP &setup) {
  auto destroyPages = [](const std::vector<HPROPSHEETPAGE> &pages) {
    for (HPROPSHEETPAGE p : pages) DestroyPropertySheetPage(p);
  };
  if (setup.flags & (PSH_MODELESS | PSH_WIZARD | PSH_WIZARD97 | PSH_WIZARD_LITE)) {
    destroyPages(setup.pages);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
  }
  SHEET s;
  s.flags = setup.flags;
  s.callback = setup.callback;
  s.ansi = setup.ansi;
  s.caption = setup.caption;
  s.startIndex = setup.startIndex;
  s.startName = setup.startName;
  for (HPROPSHEETPAGE h : setup.pages) {
    std::shared_ptr<PROPSHEET_PAGE> page = UserPropSheetPage(h);
    if (!page) {
      destroyPages(setup.pages);
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
    s.pageW = std::max<int>(s.pageW, page->cx);
    s.pageH = std::max<int>(s.pageH, page->cy);
    s.pages.push_back(SHEET_PAGE{h, page, nullptr});
  }
  std::vector<WORD> frame = FrameTemplate(s);
  // The callback receives the template and may change it before the dialog is created.
  if (s.callback && (s.flags & PSH_USECALLBACK)) s.callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(frame.data()));
  INT_PTR r = DialogBoxIndirectParamW(setup.instance, reinterpret_cast<LPCDLGTEMPLATEW>(frame.data()), setup.parent,
                                      SheetProc, reinterpret_cast<LPARAM>(&s));
  // Pages added or removed while it ran are the sheet's own list now.
  std::vector<HPROPSHEETPAGE> left;
  for (const SHEET_PAGE &p : s.pages) left.push_back(p.handle);
  destroyPages(left);
  // -1 when the dialog could not run or never reached WM_INITDIALOG. A sheet that closed without
  // End reports whether anything was saved.
  if (r == -1 || !s.hwnd) return -1;
  return s.ended ? s.result : (s.saved ? 1 : 0);
}

std::u16string HeaderText(HINSTANCE inst, const void *text, bool ansi) {
  if (!text) return {};
  if (IS_INTRESOURCE(text)) {
    WCHAR buf[256];
    // Integer values load a string resource from inst, at most 255 characters.
    int n = LoadStringW(inst, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buf, 256);
    return std::u16string(buf, static_cast<size_t>(std::max(n, 0)));
  }
  if (ansi) {
    const char *a = static_cast<const char *>(text);
    return AnsiToWide(std::string_view(a, strnlen(a, 1024)));
  }
  const WCHAR *w = static_cast<const WCHAR *>(text);
  return std::u16string(w, WStrLenBounded(w, 1024));
}

template <typename HEADER, typename PAGE>
INT_PTR PropertySheetOf(const HEADER *h, bool ansi, HPROPSHEETPAGE (*create)(const PAGE *)) {
  // dwSize must reach at least hbmWatermark, and no more than MAXPROPPAGES pages are accepted.
  if (!h || h->dwSize < offsetof(HEADER, hbmWatermark) || h->nPages > MAXPROPPAGES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  SHEET_SETUP setup;
  setup.flags = h->dwFlags;
  setup.parent = h->hwndParent;
  setup.instance = h->hInstance;
  setup.caption = HeaderText(h->hInstance, h->pszCaption, ansi);
  setup.callback = h->pfnCallback;
  setup.ansi = ansi;
  if (h->dwFlags & PSH_USEPSTARTPAGE)
    setup.startName = HeaderText(h->hInstance, h->pStartPage, ansi);
  else
    setup.startIndex = h->nStartPage;
  // Pages are required only when nPages is nonzero; the array to check depends on
  // PSH_PROPSHEETPAGE.
  if (h->nPages && !(h->dwFlags & PSH_PROPSHEETPAGE ? static_cast<const void *>(h->ppsp)
                                                    : static_cast<const void *>(h->phpage))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (h->dwFlags & PSH_PROPSHEETPAGE) {
    // The records follow one another, each as long as its own dwSize says.
    const BYTE *at = reinterpret_cast<const BYTE *>(h->ppsp);
    for (UINT i = 0; i < h->nPages; ++i) {
      const PAGE *p = reinterpret_cast<const PAGE *>(at);
      HPROPSHEETPAGE page = create(p);
      if (!page) {
        // Pages already created here are destroyed, because RunSheet never takes them over.
        for (HPROPSHEETPAGE made : setup.pages) DestroyPropertySheetPage(made);
        return -1;
      }
      setup.pages.push_back(page);
      // Records are walked by each one's own dwSize: if the first has dwSize 60, the second starts
      // 60 bytes after ppsp.
      at += p->dwSize;
    }
  } else {
    // Handles given directly pass to RunSheet, which destroys them when the sheet ends.
    for (UINT i = 0; i < h->nPages; ++i) setup.pages.push_back(h->phpage[i]);
  }
  return RunSheet(setup);
}

}  // namespace

HWND PropSheetFind() {
  std::lock_guard<std::mutex> g(SheetLock());
  // The most recently opened sheet still open.
  return SheetOrder().empty() ? nullptr : SheetOrder().back();
}

std::vector<PropSheetPageInfo> PropSheetPages(HWND sheet) {
  std::vector<PropSheetPageInfo> out;
  SHEET *s = SheetOf(sheet ? sheet : PropSheetFind());
  if (!s) return out;
  for (const SHEET_PAGE &p : s->pages) {
    WCHAR text[256] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 256;
    // The title is read back from the tab itself, so it shows the tab's current text. out.size()
    // is also the page's index.
    SendMessageW(s->tab, TCM_GETITEMW, out.size(), reinterpret_cast<LPARAM>(&item));
    out.push_back(PropSheetPageInfo{text, p.page->templateId, p.hwnd, (p.page->flags & PSP_HASHELP) != 0});
  }
  return out;
}

int PropSheetCurrentPage(HWND sheet) {
  SHEET *s = SheetOf(sheet ? sheet : PropSheetFind());
  return s ? s->cur : -1;
}

bool PropSheetApplyEnabled(HWND sheet) {
  SHEET *s = SheetOf(sheet ? sheet : PropSheetFind());
  if (!s) return false;
  HWND apply = GetDlgItem(s->hwnd, kPropSheetApplyId);
  // Counts only when the Apply button exists, is enabled and is visible.
  return apply && IsWindowEnabled(apply) && IsWindowVisible(apply);
}

void PropSheetScriptChoosePageTitle(std::u16string title) {
  // The check runs when the script reaches this step, against the target window it is given then.
  UserScriptCall([title](HWND target) {
    SHEET *s = SheetOf(target);
    if (!s) {
      UserScriptError("no property sheet waits for the user");
      return;
    }
    std::vector<PropSheetPageInfo> pages = PropSheetPages(target);
    // The first page whose tab text equals title is chosen through its tab. If none matches, a
    // script error is reported.
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].title == title) {
        UserTabChoose(s->tab, static_cast<int>(i));
        return;
      }
    UserScriptError("the sheet has no page " + WideToAnsi(title));
  });
}

}  // namespace platform

using namespace platform;

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW h) {
  // Page records are created as wide pages, and text is read as UTF-16.
  return PropertySheetOf<PROPSHEETHEADERW, PROPSHEETPAGEW>(h, false, &CreatePropertySheetPageW);
}

INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA h) {
  // Page records are created as ANSI pages, and header text is converted from ANSI.
  return PropertySheetOf<PROPSHEETHEADERA, PROPSHEETPAGEA>(h, true, &CreatePropertySheetPageA);
}
