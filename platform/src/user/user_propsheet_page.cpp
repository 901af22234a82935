// Property-sheet pages: the records behind HPROPSHEETPAGE and the creation of a
// page's dialog as a child of its sheet.
#include <cstring>

#include "platform/text.h"
#include "user_propsheet_internal.h"

namespace platform {

namespace {

// Larger records carry the caller's own data after the documented fields.
constexpr DWORD kPageRecordLimit = 0x10000;
// A page given with PSP_DLGINDIRECT carries no template length, so Template() reports this many
// bytes for it, and TemplateHeader() never reads past that many.
constexpr size_t kIndirectTemplateLimit = 0x10000;

// Page handles are numbers from this table, not addresses: each new page takes `next`, which then
// grows by 0x10 and never goes back. A destroyed handle therefore stays absent from `pages`, and
// lookups of it fail.
struct PAGE_TABLE {
  std::mutex lock;
  uintptr_t next = 0x50530010;
  std::map<uintptr_t, std::shared_ptr<PROPSHEET_PAGE>> pages;
};

PAGE_TABLE &Pages() {
  static PAGE_TABLE *t = new PAGE_TABLE;  // lives as long as any page may be destroyed
  return *t;
}

// Caption and size (dialog units) of a dialog template; every read is bounded.
bool TemplateHeader(const BYTE *b, size_t size, std::u16string &caption, short &cx, short &cy) {
  // Reads the little-endian WORD at byte offset `at`, or returns false when those two bytes would
  // pass `size`, so a short or cut-off template fails here instead of reading beyond it.
  auto word = [&](size_t at, WORD &v) {
    if (at + 2 > size) return false;
    memcpy(&v, b + at, 2);
    return true;
  };
  WORD ver = 0, sig = 0;
  if (!word(0, ver) || !word(2, sig)) return false;
  // An extended template begins with version 1 and signature 0xFFFF. Its fixed header runs 26
  // bytes up to and including cy; a plain DLGTEMPLATE runs 18. For a plain one, cx is read at 14
  // and cy at 16.
  bool ex = ver == 1 && sig == 0xFFFF;
  size_t at = ex ? 26 : 18;  // after cx, cy
  WORD wcx = 0, wcy = 0;
  if (!word(at - 4, wcx) || !word(at - 2, wcy)) return false;
  cx = static_cast<short>(wcx);
  cy = static_cast<short>(wcy);
  // Each field is either 0xFFFF followed by an ordinal (4 bytes in all, skipped whole) or a
  // zero-terminated UTF-16 string. A lone 0 word is an empty string: the loop reads it, steps 2
  // and ends.
  for (int field = 0; field < 2; ++field) {  // menu, class: an ordinal or a text
    WORD c = 0;
    if (!word(at, c)) return false;
    if (c == 0xFFFF) {
      at += 4;
      continue;
    }
    do {
      if (!word(at, c)) return false;
      at += 2;
    } while (c);
  }
  caption.clear();
  // The caption must end with a 0 word inside `size`, or the whole header counts as unreadable.
  // The caller ignores `caption` on false, even though it may hold a partial string by then.
  for (WORD c = 1;; at += 2) {
    if (!word(at, c)) return false;
    if (!c) break;
    caption.push_back(static_cast<char16_t>(c));
  }
  return true;
}

// Integer ids are loaded as string resources from `inst` into a 256-char buffer, and a failed load
// gives an empty string. Pointers are read as 8-bit or wide text, cut at 1024 characters.
std::u16string TextArg(HINSTANCE inst, const void *text, bool ansi) {
  if (!text) return {};
  if (IS_INTRESOURCE(text)) {
    WCHAR buf[256];
    int n = LoadStringW(inst, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buf, 256);
    return std::u16string(buf, static_cast<size_t>(n > 0 ? n : 0));
  }
  if (ansi) {
    const char *a = static_cast<const char *>(text);
    return AnsiToWide(std::string_view(a, strnlen(a, 1024)));
  }
  const WCHAR *w = static_cast<const WCHAR *>(text);
  return std::u16string(w, WStrLenBounded(w, 1024));
}

// Validates and copies the caller's record, fills in the page's template, title and size, and only
// then publishes the handle. Any failure before publication returns null with
// ERROR_INVALID_PARAMETER and leaves the table unchanged.
HPROPSHEETPAGE CreatePage(const void *psp, bool ansi) {
  if (!psp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD size;
  memcpy(&size, psp, sizeof(size));
  if (size < PROPSHEETPAGEW_V1_SIZE || size > kPageRecordLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto page = std::make_shared<PROPSHEET_PAGE>();
  page->ansi = ansi;
  // Rounds up to whole 8-byte words and zero-fills past dwSize. A dwSize of 1001 gives (1001 + 7)
  // / 8 = 126 words, or 1008 bytes. Fields of a shorter, older record then read as zero through
  // Wide().
  page->record.assign((std::max<size_t>(size, sizeof(PROPSHEETPAGEW)) + 7) / 8, 0);
  memcpy(page->record.data(), psp, size);
  PROPSHEETPAGEW *w = page->Wide();
  page->flags = w->dwFlags;
  page->instance = w->hInstance;
  page->proc = w->pfnDlgProc;
  // Resource templates need a name or id; indirect templates need pResource. Ids and names are
  // kept apart so that Template() can look the resource up again later.
  if (!(w->dwFlags & PSP_DLGINDIRECT)) {
    const void *name = w->pszTemplate;
    if (!name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (IS_INTRESOURCE(name))
      page->templateId = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    else
      page->templateName = TextArg(nullptr, name, ansi);
  } else if (!w->pResource) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (w->dwFlags & PSP_USETITLE) page->title = TextArg(w->hInstance, w->pszTitle, ansi);
  const BYTE *data;
  size_t tsize;
  // Reading the header is best effort. If the template can't be found or parsed, the page is still
  // created, with no title of its own (unless PSP_USETITLE) and a size of 0 by 0.
  if (page->Template(data, tsize)) {
    std::u16string caption;
    short cx = 0, cy = 0;
    if (TemplateHeader(data, tsize, caption, cx, cy)) {
      if (!(w->dwFlags & PSP_USETITLE)) page->title = caption;
      page->cx = cx;
      page->cy = cy;
    }
  }
  uintptr_t id;
  {
    PAGE_TABLE &t = Pages();
    std::lock_guard<std::mutex> g(t.lock);
    id = t.next;
    t.next += 0x10;
    page->handle = reinterpret_cast<HPROPSHEETPAGE>(id);
    t.pages[id] = page;
  }
  // pcRefParent is raised only once the handle exists. DestroyPropertySheetPage() lowers it again,
  // but never below zero.
  if ((w->dwFlags & PSP_USEREFPARENT) && w->pcRefParent) ++*w->pcRefParent;
  page->Callback(PSPCB_ADDREF);
  return page->handle;
}

}  // namespace

PROPSHEETPAGEW *PROPSHEET_PAGE::Wide() { return reinterpret_cast<PROPSHEETPAGEW *>(record.data()); }

// With no callback, the result is 1, so a missing callback never vetoes PSPCB_CREATE in
// CreateWindowIn(). An 8-bit page's callback receives the same record, cast to PROPSHEETPAGEA,
// with a null window handle.
UINT PROPSHEET_PAGE::Callback(UINT msg) {
  PROPSHEETPAGEW *w = Wide();
  if (!(flags & PSP_USECALLBACK) || !w->pfnCallback) return 1;
  if (ansi)
    return reinterpret_cast<LPFNPSPCALLBACKA>(w->pfnCallback)(nullptr, msg, reinterpret_cast<PROPSHEETPAGEA *>(w));
  return w->pfnCallback(nullptr, msg, w);
}

// For an indirect template the size is only kIndirectTemplateLimit, since no real length is known.
// For a resource, a nonzero templateId is used before templateName, and the size comes from the
// resource.
bool PROPSHEET_PAGE::Template(const BYTE *&data, size_t &size) {
  PROPSHEETPAGEW *w = Wide();
  if (flags & PSP_DLGINDIRECT) {
    data = reinterpret_cast<const BYTE *>(w->pResource);
    size = kIndirectTemplateLimit;
    return data != nullptr;
  }
  LPCWSTR name = templateId ? MAKEINTRESOURCEW(templateId) : templateName.c_str();
  HRSRC res = FindResourceW(instance, name, RT_DIALOG);
  if (!res) return false;
  data = static_cast<const BYTE *>(LockResource(LoadResource(instance, res)));
  size = SizeofResource(instance, res);
  return data != nullptr;
}

HWND PROPSHEET_PAGE::CreateWindowIn(HWND sheet) {
  // A PSPCB_CREATE callback that returns 0 stops the page before its template is even looked up.
  if (!Callback(PSPCB_CREATE)) return nullptr;
  const BYTE *data;
  size_t size;
  if (!Template(data, size)) return nullptr;
  // The template's own popup, frame, state and visibility bits are cleared, and the page becomes a
  // hidden control-style child of the sheet.
  constexpr DWORD kClear = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE |
                           WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE;
  constexpr DWORD kSet = WS_CHILD | WS_TABSTOP | DS_3DLOOK | DS_CONTROL;
  // The page's WM_INITDIALOG receives the sheet's copy of its record.
  return UserCreateDialogRestyled(instance, data, size, sheet, proc, reinterpret_cast<LPARAM>(Wide()), templateId,
                                  templateName, ansi, kClear, kSet);
}

// Looks up the handle's value under the table lock. Destroyed or unknown values give null.
std::shared_ptr<PROPSHEET_PAGE> UserPropSheetPage(HPROPSHEETPAGE h) {
  PAGE_TABLE &t = Pages();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.pages.find(reinterpret_cast<uintptr_t>(h));
  return it == t.pages.end() ? nullptr : it->second;
}

}  // namespace platform

using namespace platform;

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) { return CreatePage(psp, false); }

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA psp) { return CreatePage(psp, true); }

// The record leaves the table under the lock, but its callback and parent count run after the lock
// is released. The lock is not recursive, so a callback that looked up a page while it was held
// would deadlock.
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE h) {
  std::shared_ptr<PROPSHEET_PAGE> page;
  {
    PAGE_TABLE &t = Pages();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.pages.find(reinterpret_cast<uintptr_t>(h));
    if (it != t.pages.end()) {
      page = it->second;
      t.pages.erase(it);
    }
  }
  if (!page) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  page->Callback(PSPCB_RELEASE);
  PROPSHEETPAGEW *w = page->Wide();
  if ((page->flags & PSP_USEREFPARENT) && w->pcRefParent && *w->pcRefParent) --*w->pcRefParent;
  return TRUE;
}
