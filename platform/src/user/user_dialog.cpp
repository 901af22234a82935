// Dialogs: binary templates (DLGTEMPLATE and DLGTEMPLATEEX as the resource compiler
// writes them), the default dialog procedure, the modal loop and the dialog helpers.
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "user_internal.h"

namespace platform {

namespace {

constexpr int kBaseX = 6;  // dialog base units of the dialog font, in pixels
constexpr int kBaseY = 13;

// One control as read from a template. Either cls holds a class name or, when cls is empty,
// clsAtom holds a class number. Likewise, title holds text or titleId holds a resource number.
// data keeps the item's trailing creation bytes, which are handed to the control when it is
// created.
struct DLG_ITEM {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::u16string cls;
  WORD clsAtom = 0;
  std::u16string title;
  WORD titleId = 0;
  std::vector<BYTE> data;
};

// The dialog header as read from a template, followed by its items in template order. pointSize,
// weight, italic and font are filled only when DS_SETFONT is set, and weight and italic only in
// the extended form.
struct DLG_TEMPLATE {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string cls;
  WORD clsAtom = 0;
  std::u16string title;
  WORD pointSize = 0, weight = 0;
  BYTE italic = 0;
  std::u16string font;
  std::vector<DLG_ITEM> items;
};

// Every read is checked against the template's size.
class TEMPLATE_READER {
 public:
  TEMPLATE_READER(const BYTE *b, size_t size) : b_(b), size_(size) {}
  bool ok() const { return ok_; }
  template <typename T>
  T Get() {
    T v{};
    // Failure is sticky: once a read would pass size_, every later Get returns a zero-valued T and
    // ok() stays false, so callers can read a whole block and check once.
    if (!ok_ || at_ + sizeof(T) > size_) {
      ok_ = false;
      return v;
    }
    // memcpy is used because template fields need not be aligned for T.
    memcpy(&v, b_ + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  // Rounds the position up to a multiple of n, which must be a power of two; for example, at_ 6
  // with n 4 gives (6+3)&~3 = 8.
  void Align(size_t n) { at_ = (at_ + n - 1) & ~(n - 1); }
  std::u16string Text() {
    std::u16string s;
    for (;;) {
      char16_t c = Get<char16_t>();
      // The terminating zero is consumed but not stored; a read failure returns whatever was
      // collected so far.
      if (!ok_ || c == 0) return s;
      s.push_back(c);
    }
  }
  // A text, or 0xFFFF and a number.
  void TextOrId(std::u16string &text, WORD &id) {
    size_t mark = at_;
    WORD first = Get<WORD>();
    if (!ok_) return;
    if (first == 0xFFFF) {
      id = Get<WORD>();
      return;
    }
    // Rewinds so the first WORD is read again as the first character of the text.
    at_ = mark;
    text = Text();
  }
  void Skip(size_t n) {
    // The remaining length is computed with at_ clamped to size_, so the subtraction cannot wrap
    // when the position has already passed the end.
    if (n > size_ - std::min(at_, size_)) ok_ = false;
    at_ += n;
  }
  const BYTE *Here() const { return b_ + at_; }

 private:
  const BYTE *b_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool ParseTemplate(const BYTE *b, size_t size, DLG_TEMPLATE &t) {
  TEMPLATE_READER r(b, size);
  WORD ver = r.Get<WORD>();
  WORD sig = r.Get<WORD>();
  // An extended template starts with version 1 and signature 0xFFFF; anything else is the classic
  // layout, whose first DWORD is the style.
  bool ex = ver == 1 && sig == 0xFFFF;
  WORD count;
  if (ex) {
    r.Get<DWORD>();  // help id
    t.exStyle = r.Get<DWORD>();
    t.style = r.Get<DWORD>();
  } else {
    // The classic layout has no version words, so the reader is replaced by a fresh one that
    // starts again at byte 0.
    TEMPLATE_READER again(b, size);
    r = again;
    t.style = r.Get<DWORD>();
    t.exStyle = r.Get<DWORD>();
  }
  count = r.Get<WORD>();
  t.x = r.Get<short>();
  t.y = r.Get<short>();
  t.cx = r.Get<short>();
  t.cy = r.Get<short>();
  std::u16string menu;
  WORD menuId = 0;
  // The menu is read only to move past it; its value is not kept.
  r.TextOrId(menu, menuId);
  r.TextOrId(t.cls, t.clsAtom);
  t.title = r.Text();
  if (t.style & DS_SETFONT) {
    t.pointSize = r.Get<WORD>();
    if (ex) {
      t.weight = r.Get<WORD>();
      t.italic = r.Get<BYTE>();
      r.Get<BYTE>();  // character set
    }
    t.font = r.Text();
  }
  // The header is checked before the loop, so a broken header never yields a partial item list.
  if (!r.ok()) return false;
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a 4-byte boundary counted from the start of the template.
    r.Align(4);
    DLG_ITEM it;
    if (ex) {
      r.Get<DWORD>();  // help id
      it.exStyle = r.Get<DWORD>();
      it.style = r.Get<DWORD>();
    } else {
      it.style = r.Get<DWORD>();
      it.exStyle = r.Get<DWORD>();
    }
    it.x = r.Get<short>();
    it.y = r.Get<short>();
    it.cx = r.Get<short>();
    it.cy = r.Get<short>();
    // Control ids are a WORD in the classic layout and a DWORD in the extended one.
    it.id = ex ? r.Get<DWORD>() : r.Get<WORD>();
    r.TextOrId(it.cls, it.clsAtom);
    r.TextOrId(it.title, it.titleId);
    // extra counts the creation bytes that follow the item. The position is taken before Skip, and
    // the copy is made only after Skip has confirmed that all of these bytes lie inside the
    // template.
    WORD extra = r.Get<WORD>();
    if (!r.ok()) return false;
    if (extra) {
      const BYTE *p = r.Here();
      r.Skip(extra);
      if (!r.ok()) return false;
      it.data.assign(p, p + extra);
    }
    t.items.push_back(std::move(it));
  }
  return r.ok();
}

// Maps the numbered control classes a resource compiler writes to their names; any other number
// returns nullptr and is later passed on as an atom.
const char16_t *BuiltInClass(WORD atom) {
  switch (atom) {
    case 0x0080: return u"Button";
    case 0x0081: return u"Edit";
    case 0x0082: return u"Static";
    case 0x0083: return u"ListBox";
    case 0x0084: return u"ScrollBar";
    case 0x0085: return u"ComboBox";
    default: return nullptr;
  }
}

// Converts dialog units to pixels. For example, x = 100 gives 100*6/4 = 150 pixels, and y = 50
// gives 50*13/8 = 81, because the division truncates.
int Px(int units, int base, int div) { return units * base / div; }

// Returns the first child, in UserChildren order, that is a visible and enabled tab stop, or
// nullptr when there is none.
HWND FirstTabStop(HWND dlg) {
  for (HWND c : UserChildren(dlg)) {
    DWORD st = UserStyle(c);
    if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) return c;
  }
  return nullptr;
}

HWND CreateFromTemplate(HINSTANCE inst, const BYTE *data, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                        bool modal, int templateId, const std::u16string &templateName, bool ansi,
                        DWORD styleClear = 0, DWORD styleSet = 0) {
  DLG_TEMPLATE t;
  if (!data || !ParseTemplate(data, size, t)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Caller restyling is applied before anything is created: the styleClear bits are removed first,
  // then the styleSet bits are added.
  t.style = (t.style & ~styleClear) | styleSet;
  std::u16string clsName = t.cls;
  // No class name and no class number means the standard dialog class "#32770". A class number
  // alone leaves cls null, so MAKEINTATOM is passed instead.
  const char16_t *cls = t.cls.empty() ? (t.clsAtom ? nullptr : u"#32770") : clsName.c_str();
  LPCWSTR clsArg = cls ? cls : MAKEINTATOM(t.clsAtom);
  // The dialog is created hidden. A modeless dialog is shown at the end only if its template asked
  // for WS_VISIBLE; a modal one is shown by RunModal.
  DWORD style = t.style & ~WS_VISIBLE;
  int x = Px(t.x, kBaseX, 4), y = Px(t.y, kBaseY, 8), cx = Px(t.cx, kBaseX, 4), cy = Px(t.cy, kBaseY, 8);
  // The callback marks the new window record as a dialog and stores the procedure, the modal flag,
  // the template identity and the ANSI flag that DefDlgProcW and RunModal read.
  HWND dlg = UserCreateWindow(t.exStyle, clsArg, t.title, style, x, y, cx, cy, owner, nullptr, inst, nullptr,
                              [&](USER_WND &w) {
                                w.dialog = true;
                                w.dlgProc = proc;
                                w.modal = modal;
                                w.templateId = templateId;
                                w.templateName = templateName;
                                w.dlgAnsi = ansi;
                              });
  if (!dlg) return nullptr;
  WND_PTR w = UserFindQuiet(dlg);
  HFONT font = nullptr;
  if ((t.style & DS_SETFONT) && !t.font.empty()) {
    LOGFONTW lf{};
    // Converts points to pixels at 96 per inch as a negative character height. For example, 8
    // points gives -(8*96/72) = -10.
    lf.lfHeight = -(static_cast<LONG>(t.pointSize) * 96 / 72);
    lf.lfWeight = t.weight ? t.weight : 400;
    lf.lfItalic = t.italic;
    // At most 31 characters are copied, so the zeroed lfFaceName keeps its terminator.
    size_t n = std::min<size_t>(t.font.size(), 31);
    memcpy(lf.lfFaceName, t.font.data(), n * sizeof(WCHAR));
    font = CreateFontIndirectW(&lf);
    // Kept in dlgFont so that DefDlgProcW deletes it on WM_NCDESTROY; the dialog owns this font.
    if (w) w->dlgFont = font;
    if (font) UserSend(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  for (const DLG_ITEM &it : t.items) {
    const char16_t *ccls = it.cls.empty() ? BuiltInClass(it.clsAtom) : it.cls.c_str();
    LPCWSTR ccArg = ccls ? ccls : MAKEINTATOM(it.clsAtom);
    // Every item is forced to WS_CHILD, parented to the dialog, and given its id as the menu
    // argument. Non-empty creation bytes go as the creation parameter.
    HWND c = UserCreateWindow(it.exStyle, ccArg, it.title, it.style | WS_CHILD, Px(it.x, kBaseX, 4), Px(it.y, kBaseY, 8),
                              Px(it.cx, kBaseX, 4), Px(it.cy, kBaseY, 8), dlg,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), inst,
                              it.data.empty() ? nullptr : const_cast<BYTE *>(it.data.data()), nullptr);
    if (!c) {
      // Without DS_NOFAILCREATE, one failed control destroys the whole dialog. The control's error
      // code is saved and restored so that DestroyWindow cannot overwrite it.
      if (!(t.style & DS_NOFAILCREATE)) {
        DWORD err = GetLastError();
        if (IsWindow(dlg)) DestroyWindow(dlg);
        SetLastError(err);
        return nullptr;
      }
      continue;
    }
    if (font) UserSend(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Class names are compared without case: resource compilers write "STATIC".
    const bool pictured = it.titleId && ccls && WStrEqualI(std::u16string(ccls), u"Static");
    if (pictured && (it.style & SS_TYPEMASK) == SS_BITMAP) {
      // A template's bitmap comes from the module.
      UserStaticTakeBitmap(c, static_cast<HBITMAP>(LoadImageW(inst, MAKEINTRESOURCEW(it.titleId), IMAGE_BITMAP, 0, 0, 0)));
    } else if (pictured) {
      // A template's icon comes from the module, else from the system's icons.
      HICON icon = LoadIconW(inst, MAKEINTRESOURCEW(it.titleId));
      // A second lookup with a null module reaches the system's predefined icons.
      if (!icon) icon = LoadIconW(nullptr, MAKEINTRESOURCEW(it.titleId));
      UserSend(c, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    }
  }
  HWND focus = FirstTabStop(dlg);
  // wParam carries the first tab stop, as the dialog procedure expects for WM_INITDIALOG.
  LRESULT r = UserSend(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
  // The procedure may destroy the dialog while it initializes, in which case creation reports
  // failure.
  if (!IsWindow(dlg)) return nullptr;
  // A nonzero WM_INITDIALOG result asks for default focus. The first tab stop is looked up again
  // because initialization may have changed which controls qualify.
  if (r) {
    HWND f = FirstTabStop(dlg);
    if (f) SetFocus(f);
  }
  if ((t.style & WS_VISIBLE) && !modal) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

// Loads a dialog resource by name or number; false when it is missing or cannot be locked.
bool FindTemplate(HINSTANCE inst, LPCWSTR name, const BYTE *&data, size_t &size) {
  HRSRC res = FindResourceW(inst, name, RT_DIALOG);
  if (!res) return false;
  HGLOBAL g = LoadResource(inst, res);
  data = static_cast<const BYTE *>(LockResource(g));
  size = SizeofResource(inst, res);
  return data != nullptr;
}

std::u16string NameOf(LPCWSTR name) {
  // Numbered templates have no name. A name's length is limited to 256 characters.
  if (!name || IS_INTRESOURCE(name)) return {};
  return std::u16string(name, WStrLenBounded(name, 256));
}

// A numbered template gives its number, and a named one gives 0.
int IdOf(LPCWSTR name) { return IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0; }

INT_PTR RunModal(HINSTANCE inst, const BYTE *data, size_t size, HWND owner, DLGPROC proc, LPARAM param, int id,
                 const std::u16string &name, bool ansi) {
  if (owner && !UserFind(owner)) return 0;
  // The owner of a dialog is the top-level window of the window given.
  while (owner && (UserStyle(owner) & WS_CHILD)) owner = GetParent(owner);
  HWND dlg = CreateFromTemplate(inst, data, size, owner, proc, param, true, id, name, ansi);
  if (!dlg) return -1;
  WND_PTR w = UserFindQuiet(dlg);
  bool reenable = false;
  // The owner is re-enabled afterward only if this call disabled it, so an owner that was already
  // disabled stays disabled.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    reenable = true;
  }
  bool idle = false;
  // EndDialog called during WM_INITDIALOG leaves the dialog ended, so it is never shown and the
  // loop is skipped.
  if (!w->ended) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    // When the loop returns false while the dialog still exists and has not ended, the dialog is
    // ended with IDCANCEL and the run is recorded as idle.
    if (!UserModalLoop(dlg, [&] { return w->ended; }) && IsWindow(dlg) && !w->ended) {
      idle = true;
      EndDialog(dlg, IDCANCEL);
    }
  }
  // A dialog destroyed without EndDialog yields 0.
  INT_PTR result = w->ended ? w->result : 0;
  if (reenable && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (owner && IsWindow(owner)) UserActivate(owner);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  {
    USER_STATE &s = UserState();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Each modal run appends its template id, name, result and idle flag to the shared dialog
    // record list under the state lock.
    s.dialogs.push_back(UserDialogRecord{id, name, result, idle});
  }
  return result;
}

// DM_SETDEFID's value wins. Otherwise the id of the first Button child styled BS_DEFPUSHBUTTON is
// returned, or 0 when there is none.
WPARAM DefaultId(const WND_PTR &w) {
  if (w->defId) return static_cast<WPARAM>(w->defId);
  for (HWND c : UserChildren(w->handle)) {
    WCHAR cls[16];
    if (GetClassNameW(c, cls, 16) && std::u16string(cls) == u"Button" && (UserStyle(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return static_cast<WPARAM>(UserCtrlId(c));
  }
  return 0;
}

}  // namespace

HWND UserCreateDialogRestyled(HINSTANCE inst, const BYTE *data, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                              int templateId, const std::u16string &templateName, bool ansi, DWORD styleClear,
                              DWORD styleSet) {
  if (parent && !UserFind(parent)) return nullptr;
  return CreateFromTemplate(inst, data, size, parent, proc, param, false, templateId, templateName, ansi, styleClear,
                            styleSet);
}

// Searches level by level below dlg, so matches nearer the dialog are found first. The first
// visible match is returned, and if every match is hidden, the first hidden one found.
HWND UserFindDescendant(HWND dlg, int id) {
  std::vector<HWND> level = UserChildren(dlg);
  HWND hidden = nullptr;  // pages of a sheet share control ids: the shown one wins
  while (!level.empty()) {
    for (HWND c : level)
      if (UserCtrlId(c) == id) {
        if (IsWindowVisible(c)) return c;
        if (!hidden) hidden = c;
      }
    std::vector<HWND> next;
    for (HWND c : level) {
      std::vector<HWND> k = UserChildren(c);
      next.insert(next.end(), k.begin(), k.end());
    }
    level.swap(next);
  }
  return hidden;
}

LRESULT CALLBACK UserDialogClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(h, msg, wParam, lParam);
}

}  // namespace platform

using namespace platform;

LRESULT WINAPI DefDlgProcW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WND_PTR w = UserFindQuiet(h);
  if (!w) return 0;
  DLGPROC proc = w->dlgProc;
  if (proc) {
    // msgResult is cleared before each call, so a procedure that returns nonzero without storing a
    // result yields 0.
    w->msgResult = 0;
    // ANSI dialogs are called through UserCallConverted so that their messages are converted; wide
    // ones are called directly.
    INT_PTR r = w->dlgAnsi ? UserCallConverted(proc, true, h, msg, wParam, lParam, false) : proc(h, msg, wParam, lParam);
    // Once the procedure has destroyed the window, its return value is passed back and no default
    // handling runs.
    if (!IsWindow(h)) return r;
    // A nonzero return from the procedure means it handled the message. The listed messages return
    // the procedure's own value, such as a brush for the WM_CTLCOLOR family, while all others
    // return msgResult.
    if (r) {
      switch (msg) {
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case 0x0039:  // WM_COMPAREITEM
        case 0x002E:  // WM_VKEYTOITEM
        case 0x002F:  // WM_CHARTOITEM
        case WM_QUERYDRAGICON: return r;
        default: return w->msgResult;
      }
    }
  }
  switch (msg) {
    case WM_INITDIALOG: return 0;
    // Closing acts as a click on IDCANCEL, unless that button exists and is disabled.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        UserSend(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      WPARAM id = DefaultId(w);
      // The high word DC_HASDEFID marks that a default id exists; 0 means none.
      return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: w->defId = static_cast<int>(wParam); return TRUE;
    case WM_NEXTDLGCTL: {
      // A nonzero LOWORD(lParam) means wParam is the control itself; otherwise a nonzero wParam
      // moves to the previous tab stop.
      HWND to = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(h, GetFocus(), wParam != 0);
      if (to) SetFocus(to);
      return 0;
    }
    case WM_NCDESTROY:
      if (w->dlgFont) {
        DeleteObject(w->dlgFont);
        w->dlgFont = nullptr;
      }
      return 0;
    // The dialog claims its background as erased without painting it.
    case WM_ERASEBKGND: return TRUE;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return 0;
    default: return DefWindowProcW(h, msg, wParam, lParam);
  }
}

namespace {

// The caller's template carries no size; it is read as far as its own counts say.
constexpr size_t kIndirectTemplateLimit = 0x10000;

HWND CreateNamed(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param, bool ansi) {
  const BYTE *data;
  size_t size;
  // The name is checked and the template found before the owner is validated; either failure
  // returns nullptr.
  if (!name || !FindTemplate(inst, name, data, size)) return nullptr;
  if (owner && !UserFind(owner)) return nullptr;
  return CreateFromTemplate(inst, data, size, owner, proc, param, false, IdOf(name), NameOf(name), ansi);
}

// No template size is known, so the reader is bounded by kIndirectTemplateLimit.
HWND CreateIndirect(HINSTANCE inst, const void *t, HWND owner, DLGPROC proc, LPARAM param, bool ansi) {
  if (owner && !UserFind(owner)) return nullptr;
  return CreateFromTemplate(inst, static_cast<const BYTE *>(t), kIndirectTemplateLimit, owner, proc, param, false, 0, {},
                            ansi);
}

INT_PTR RunNamed(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param, bool ansi) {
  const BYTE *data;
  size_t size;
  if (!name || !FindTemplate(inst, name, data, size)) return -1;
  return RunModal(inst, data, size, owner, proc, param, IdOf(name), NameOf(name), ansi);
}

INT_PTR RunIndirect(HINSTANCE inst, const void *t, HWND owner, DLGPROC proc, LPARAM param, bool ansi) {
  // A null template sets ERROR_INVALID_PARAMETER and returns -1.
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return RunModal(inst, static_cast<const BYTE *>(t), kIndirectTemplateLimit, owner, proc, param, 0, {}, ansi);
}

}  // namespace

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW t, HWND owner, DLGPROC proc, LPARAM param) {
  return CreateIndirect(inst, t, owner, proc, param, false);
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc, LPARAM param) {
  return CreateIndirect(inst, t, owner, proc, param, true);
}

HWND WINAPI CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  return CreateNamed(inst, name, owner, proc, param, false);
}

HWND WINAPI CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  // Numbered names pass through unchanged; only text names are converted to wide text, which lives
  // until the call returns.
  if (!name || IS_INTRESOURCE(name)) return CreateNamed(inst, reinterpret_cast<LPCWSTR>(name), owner, proc, param, true);
  std::u16string w = AnsiToWide(name);
  return CreateNamed(inst, w.c_str(), owner, proc, param, true);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  return RunNamed(inst, name, owner, proc, param, false);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  if (!name || IS_INTRESOURCE(name)) return RunNamed(inst, reinterpret_cast<LPCWSTR>(name), owner, proc, param, true);
  std::u16string w = AnsiToWide(name);
  return RunNamed(inst, w.c_str(), owner, proc, param, true);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW t, HWND owner, DLGPROC proc, LPARAM param) {
  return RunIndirect(inst, t, owner, proc, param, false);
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc, LPARAM param) {
  return RunIndirect(inst, t, owner, proc, param, true);
}

// Only records the result under the lock; the window stays alive. RunModal's loop sees ended and
// destroys the dialog, while a modeless dialog must be destroyed by its caller.
BOOL WINAPI EndDialog(HWND h, INT_PTR result) {
  WND_PTR w = UserFind(h);
  if (!w) return FALSE;
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  w->ended = true;
  w->result = result;
  return TRUE;
}

// Searches only direct children, and returns the first whose id matches; UserFindDescendant
// searches deeper.
HWND WINAPI GetDlgItem(HWND h, int id) {
  if (!UserFind(h)) return nullptr;
  for (HWND c : UserChildren(h))
    if (UserCtrlId(c) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND h) {
  WND_PTR w = UserFind(h);
  if (!w) return 0;
  // Only child windows report an id; a top-level window gives 0.
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND h, int id, LPCWSTR text) {
  HWND c = GetDlgItem(h, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

BOOL WINAPI SetDlgItemTextA(HWND h, int id, LPCSTR text) {
  HWND c = GetDlgItem(h, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND h, int id, LPWSTR out, int max) {
  HWND c = GetDlgItem(h, id);
  if (!c) {
    // When the control is missing, the caller's buffer is still emptied if it has room.
    if (out && max > 0) out[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(c, out, max));
}

UINT WINAPI GetDlgItemTextA(HWND h, int id, LPSTR out, int max) {
  HWND c = GetDlgItem(h, id);
  if (!c) {
    if (out && max > 0) out[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, out, max));
}

BOOL WINAPI SetDlgItemInt(HWND h, int id, UINT value, BOOL isSigned) {
  // With isSigned set, the bits are read as a signed int, so 0xFFFFFFFF is written as "-1".
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(h, id, s.c_str());
}

UINT WINAPI GetDlgItemInt(HWND h, int id, BOOL *translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(h, id);
  if (!c) return 0;
  int len = GetWindowTextLengthW(c);
  // One extra character leaves room for the terminator. The string is then cut to the count
  // actually copied.
  std::u16string t(static_cast<size_t>(std::max(len, 0)) + 1, u'\0');
  t.resize(static_cast<size_t>(std::max(GetWindowTextW(c, t.data(), len + 1), 0)));
  size_t i = 0;
  while (i < t.size() && t[i] == u' ') ++i;
  bool negative = false;
  // A sign is accepted only when isSigned is set.
  if (isSigned && i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
    v = v * 10 + (t[i] - u'0');
    // Stops as soon as the value passes 32 bits, before it can overflow, and returns 0 with
    // translated FALSE.
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (i < t.size() && t[i] == u' ') ++i;
  if (!digits || i != t.size()) return 0;
  if (isSigned) {
    // The negative range reaches one further: "-2147483648" is accepted, and "2147483648" is not.
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    // For example, "  -12 " returns (UINT)-12 = 0xFFFFFFF4 with translated TRUE.
    return static_cast<UINT>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL WINAPI CheckDlgButton(HWND h, int id, UINT check) {
  HWND c = GetDlgItem(h, id);
  if (!c) return FALSE;
  UserSend(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND h, int id) {
  HWND c = GetDlgItem(h, id);
  return c ? static_cast<UINT>(UserSend(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND h, int first, int last, int check) {
  if (!UserFind(h)) return FALSE;
  for (HWND c : UserChildren(h)) {
    int id = UserCtrlId(c);
    // Every direct child whose id lies in [first, last] is set, checked only when it matches
    // check, so a check outside the range clears the whole range.
    if (id >= first && id <= last) UserSend(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND h, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(h, id);
  // The last argument tells UserCallProc whether the message comes from the ANSI entry point.
  return c ? UserCallProc(c, msg, wParam, lParam, false) : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND h, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(h, id);
  return c ? UserCallProc(c, msg, wParam, lParam, true) : 0;
}

HWND WINAPI GetNextDlgTabItem(HWND h, HWND ctl, BOOL previous) {
  if (!UserFind(h)) return nullptr;
  std::vector<HWND> stops;
  for (HWND c : UserChildren(h)) {
    DWORD st = UserStyle(c);
    if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), ctl);
  // A control that is not a tab stop starts from the last stop when moving back, and from the
  // first stop otherwise.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  // Wraps around. For example, with 3 stops, going back from index 0 gives (0+3-1)%3 = 2.
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

HWND WINAPI GetNextDlgGroupItem(HWND h, HWND ctl, BOOL previous) {
  if (!UserFind(h)) return nullptr;
  std::vector<HWND> kids = UserChildren(h);
  auto it = std::find(kids.begin(), kids.end(), ctl);
  if (it == kids.end()) return nullptr;
  // The group runs from a WS_GROUP control to the one before the next WS_GROUP control.
  size_t i = static_cast<size_t>(it - kids.begin());
  size_t start = i;
  while (start > 0 && !(UserStyle(kids[start]) & WS_GROUP)) --start;
  size_t end = i + 1;
  while (end < kids.size() && !(UserStyle(kids[end]) & WS_GROUP)) ++end;
  size_t n = end - start;
  for (size_t step = 1; step < n; ++step) {
    // Walks the group cyclically. For example, with start 2, n 3 and i 3, the next item is
    // 2+(1+1)%3 = 4 and the previous is 2+(1+3-1)%3 = 2.
    size_t j = previous ? start + (i - start + n - step) % n : start + (i - start + step) % n;
    DWORD st = UserStyle(kids[j]);
    if ((st & WS_VISIBLE) && !(st & WS_DISABLED)) return kids[j];
  }
  // When no other member of the group is visible and enabled, the control itself is returned.
  return ctl;
}

LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(8, 16); }

// Uses the same unit conversion as template layout, so rectangles match the created controls.
BOOL WINAPI MapDialogRect(HWND h, LPRECT r) {
  WND_PTR w = UserFind(h);
  if (!w || !r) return FALSE;
  r->left = Px(r->left, kBaseX, 4);
  r->right = Px(r->right, kBaseX, 4);
  r->top = Px(r->top, kBaseY, 8);
  r->bottom = Px(r->bottom, kBaseY, 8);
  return TRUE;
}

BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!msg || !IsWindow(dlg)) return FALSE;
  // Messages for windows outside the dialog are left to the caller.
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    // The control sees the key message through WM_GETDLGCODE and can claim it with
    // DLGC_WANTALLKEYS.
    LRESULT code = msg->hwnd ? UserSend(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
    switch (msg->wParam) {
      case VK_RETURN:
        if (!(code & DLGC_WANTALLKEYS)) {
          HWND focus = GetFocus();
          int id = 0;
          // A focused push button takes Enter itself. Otherwise the default id from DM_GETDEFID is
          // used, falling back to IDOK.
          if (focus && IsChild(dlg, focus) && (UserSend(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            id = UserCtrlId(focus);
          if (!id) {
            LRESULT def = UserSend(dlg, DM_GETDEFID, 0, 0);
            id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          }
          HWND b = GetDlgItem(dlg, id);
          // The command is sent even when no control has that id, but not when the button is
          // disabled.
          if (!b || IsWindowEnabled(b))
            UserSend(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
          return TRUE;
        }
        break;
      case VK_ESCAPE:
        if (!(code & DLGC_WANTALLKEYS)) {
          HWND b = GetDlgItem(dlg, IDCANCEL);
          if (!b || IsWindowEnabled(b))
            UserSend(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(b));
          return TRUE;
        }
        break;
      case VK_TAB:
        if (!(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) {
          // Tab always moves forward, to the next visible and enabled tab stop.
          if (HWND next = GetNextDlgTabItem(dlg, GetFocus(), FALSE)) SetFocus(next);
          return TRUE;
        }
        break;
      default: break;
    }
  }
  // Every other message for the dialog is translated and dispatched here, so a TRUE result means
  // the caller must not dispatch it again.
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

// Shares the wide path; the message is passed unchanged.
BOOL WINAPI IsDialogMessageA(HWND dlg, LPMSG msg) { return IsDialogMessageW(dlg, msg); }
