// The common property-sheet UI host: providers (PFNPROPSHEETUI functions) add pages
// and further providers through ComPropSheet; the pages are shown in one property
// sheet; results travel from a page's provider up to the first one.
#include <compstui.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "user/user_propsheet_internal.h"

namespace platform {

namespace {

constexpr DWORD kNodeSignature = 0x49555043;  // "CPUI"

struct CPSUI_SESSION;

// One handle that ComPropSheet gives out: a provider with its children, or a page.
struct CPSUI_NODE {
  // Selects which half of the node is in use: a provider node uses pfn, info, initialised and
  // children, and a page node uses page and pageHandedOver.
  DWORD signature = kNodeSignature;
  bool provider = false;
  // The value given to callers comes from the table's counter, not the node's address, and
  // ComPropSheet maps it back to the node through NodeOf.
  HANDLE handle = nullptr;
  // Null only for the session's root; SetResult climbs through it from a page or provider up to
  // the root.
  CPSUI_NODE *parent = nullptr;
  CPSUI_SESSION *session = nullptr;
  // Provider.
  PFNPROPSHEETUI pfn = nullptr;
  // Passed to every call of pfn. CallProvider rewrites Reason before each call, and the root's
  // Result is what CommonPropertySheetUIW copies into pResult.
  PROPSHEETUI_INFO info{};
  // Set before INIT is sent and cleared before DESTROY is sent, so a provider gets DESTROY at most
  // once and SetResult skips one already destroyed.
  bool initialised = false;
  // Pages and sub-providers in the order they were added; Pages walks this list depth-first, and
  // that gives the order of pages in the sheet.
  std::vector<CPSUI_NODE *> children;
  // Page.
  HPROPSHEETPAGE page = nullptr;
  bool pageHandedOver = false;  // the sheet owns it now
};

// Lives on CommonPropertySheetUIW's stack for one call and owns all of that call's nodes,
// including detached ones, until the call returns.
struct CPSUI_SESSION {
  // Detached nodes stay in this list with their signature cleared, so the node objects last until
  // the session itself goes away.
  std::vector<std::unique_ptr<CPSUI_NODE>> nodes;  // creation order
  CPSUI_NODE *root = nullptr;
  // Set by CPSFUNC_SET_HSTARTPAGE; if this page is not in the final page list, the sheet starts at
  // index 0.
  CPSUI_NODE *startPage = nullptr;
  // Filled in by SheetCallback once the sheet window exists; AddPage sends PSM_ADDPAGE to it only
  // while showing is true.
  HWND sheet = nullptr;
  bool showing = false;
};

// A process-wide map from handle value to node, shared by every session on every thread, which is
// why every access takes the mutex.
struct HANDLE_TABLE {
  std::mutex lock;
  // Each new node takes the current value, and the counter then moves on by 0x10, so successive
  // handles differ.
  uintptr_t next = 0x43500010;
  std::map<uintptr_t, CPSUI_NODE *> nodes;
};

HANDLE_TABLE &Handles() {
  // Allocated once and not destroyed at exit, so the table outlives static destructors elsewhere
  // that might still look up handles.
  static HANDLE_TABLE *t = new HANDLE_TABLE;
  return *t;
}

// Returns null for a handle that is not registered or for a node whose signature has been cleared.
CPSUI_NODE *NodeOf(HANDLE h) {
  HANDLE_TABLE &t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.nodes.find(reinterpret_cast<uintptr_t>(h));
  return it == t.nodes.end() || it->second->signature != kNodeSignature ? nullptr : it->second;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

// Appends the node to the session, registers a fresh handle under the table lock, and then links
// the node into its parent's children; the root passes a null parent.
CPSUI_NODE *NewNode(CPSUI_SESSION &s, CPSUI_NODE *parent, bool provider) {
  s.nodes.push_back(std::make_unique<CPSUI_NODE>());
  CPSUI_NODE *n = s.nodes.back().get();
  n->provider = provider;
  n->parent = parent;
  n->session = &s;
  {
    HANDLE_TABLE &t = Handles();
    std::lock_guard<std::mutex> g(t.lock);
    n->handle = reinterpret_cast<HANDLE>(t.next);
    t.next += 0x10;
    t.nodes[reinterpret_cast<uintptr_t>(n->handle)] = n;
  }
  if (parent) parent->children.push_back(n);
  return n;
}

// Every callback to a provider goes through here, so info.Reason always matches the reason of the
// call being made.
LONG CallProvider(CPSUI_NODE &n, WORD reason, LPARAM lParam) {
  n.info.Reason = reason;
  return n.pfn(&n.info, lParam);
}

// DESTROY goes to every initialised provider below `n` and to `n`, the last made first.
void DestroyProviders(CPSUI_NODE &n, LPARAM lParam) {
  // Copied because a provider's DESTROY can call back into ComPropSheet, and that call could
  // change n.children while the loop runs.
  std::vector<CPSUI_NODE *> kids = n.children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if ((*it)->provider) DestroyProviders(**it, lParam);
  if (n.provider && n.initialised) {
    n.initialised = false;
    CallProvider(n, PROPSHEETUI_REASON_DESTROY, lParam);
  }
}

// Depth-first in insertion order, so a provider's pages sit where the provider was added. For
// example, if the root adds page A, then provider P (which adds B and C), then page D, the result
// is A, B, C, D.
void Pages(CPSUI_NODE &n, std::vector<CPSUI_NODE *> &out) {
  for (CPSUI_NODE *c : n.children) {
    if (c->provider)
      Pages(*c, out);
    else
      out.push_back(c);
  }
}

// Counts from the root, so MAXPROPPAGES limits the whole sheet, not the pages of one provider.
size_t PageCount(CPSUI_SESSION &s) {
  std::vector<CPSUI_NODE *> all;
  if (s.root) Pages(*s.root, all);
  return all.size();
}

// Unlinks the node from its parent and from the handle table and clears its signature; the node
// object itself stays owned by the session's nodes list.
void Detach(CPSUI_NODE &n) {
  if (n.parent) {
    auto &kids = n.parent->children;
    kids.erase(std::remove(kids.begin(), kids.end(), &n), kids.end());
  }
  HANDLE_TABLE &t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  t.nodes.erase(reinterpret_cast<uintptr_t>(n.handle));
  n.signature = 0;
}

// Takes ownership of the page: at the limit it destroys the page at once; otherwise the node holds
// it until the sheet or EndSession takes it.
HANDLE AddPage(CPSUI_NODE &group, HPROPSHEETPAGE page) {
  CPSUI_SESSION &s = *group.session;
  if (!page) return nullptr;
  if (PageCount(s) >= MAXPROPPAGES) {
    DestroyPropertySheetPage(page);
    return nullptr;
  }
  CPSUI_NODE *n = NewNode(s, &group, false);
  n->page = page;
  // While the sheet is up, the page goes straight to the sheet and is marked handed over, so
  // EndSession does not destroy it a second time.
  if (s.showing && s.sheet) {
    n->pageHandedOver = true;
    SendMessageW(s.sheet, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(page));
  }
  return n->handle;
}

HANDLE AddProvider(CPSUI_NODE &group, PFNPROPSHEETUI pfn, LPARAM lParam) {
  if (!pfn) return nullptr;
  CPSUI_SESSION &s = *group.session;
  CPSUI_NODE *n = NewNode(s, &group, true);
  n->pfn = pfn;
  n->info.cbSize = sizeof(PROPSHEETUI_INFO);
  n->info.Version = PROPSHEETUI_INFO_VERSION;
  n->info.Flags = PSUIINFO_UNICODE;
  n->info.hComPropSheet = n->handle;
  n->info.pfnComPropSheet = ComPropSheet;
  n->info.lParamInit = lParam;
  // Marked before INIT is sent, so that a provider whose INIT fails still gets DESTROY from
  // DestroyProviders below.
  n->initialised = true;
  // A result of zero or less is failure, and the provider's INIT may already have added pages and
  // sub-providers under n, so those are undone.
  if (CallProvider(*n, PROPSHEETUI_REASON_INIT, lParam) <= 0) {
    // A provider that fails to open takes its pages with it.
    DestroyProviders(*n, 0);
    // The page nodes are collected before any of them is detached, because Detach removes each one
    // from its parent's children list.
    std::vector<CPSUI_NODE *> gone;
    Pages(*n, gone);
    for (CPSUI_NODE *p : gone) {
      if (!p->pageHandedOver) DestroyPropertySheetPage(p->page);
      Detach(*p);
    }
    Detach(*n);
    return nullptr;
  }
  return n->handle;
}

// Sends SET_RESULT to each initialised provider from the given node up to the root, stopping after
// the first one that returns less than 1, and returns how many were called. For example, with a
// page under P under the root, if P returns 1 and the root returns 0, the result is 2.
LONG_PTR SetResult(CPSUI_NODE &from, HANDLE hSetResult, LPARAM value) {
  SETRESULT_INFO sr{};
  sr.cbSize = sizeof(sr);
  sr.hSetResult = hSetResult;
  sr.Result = value;
  LONG_PTR called = 0;
  // A page node starts the walk at the provider that owns it.
  for (CPSUI_NODE *p = from.provider ? &from : from.parent; p; p = p->parent) {
    if (!p->provider || !p->initialised) continue;
    ++called;
    if (CallProvider(*p, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&sr)) < 1) break;
  }
  return called;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  // Every function needs hComPropSheet to name a live provider node; page handles are refused
  // here.
  CPSUI_NODE *group = NodeOf(hComPropSheet);
  if (!group || !group->provider) {
    SetLastError(ERROR_INVALID_HANDLE);
    // SET_RESULT reports failure as -1; every other function reports it as 0, which doubles as a
    // null handle or a zero count.
    return function == CPSFUNC_SET_RESULT ? -1 : 0;
  }
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW:
      return reinterpret_cast<LONG_PTR>(
          AddPage(*group, CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1))));
    case CPSFUNC_ADD_PROPSHEETPAGEA:
      return reinterpret_cast<LONG_PTR>(
          AddPage(*group, CreatePropertySheetPageA(reinterpret_cast<LPCPROPSHEETPAGEA>(lParam1))));
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      HPROPSHEETPAGE page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      // Only a page that UserPropSheetPage recognises is accepted, because the node takes
      // ownership of the page and may destroy it.
      if (!UserPropSheetPage(page)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
      }
      return reinterpret_cast<LONG_PTR>(AddPage(*group, page));
    }
    case CPSFUNC_ADD_PFNPROPSHEETUIW:
      return reinterpret_cast<LONG_PTR>(AddProvider(*group, reinterpret_cast<PFNPROPSHEETUI>(lParam1), lParam2));
    case CPSFUNC_SET_RESULT: {
      // A null lParam1 means the result comes from the calling provider itself; any other handle
      // must belong to the caller's session.
      CPSUI_NODE *from = lParam1 ? NodeOf(reinterpret_cast<HANDLE>(lParam1)) : group;
      if (!from || from->session != group->session) return -1;
      return SetResult(*from, lParam1 ? reinterpret_cast<HANDLE>(lParam1) : hComPropSheet, lParam2);
    }
    case CPSFUNC_GET_PAGECOUNT: {
      std::vector<CPSUI_NODE *> pages;
      Pages(*group, pages);
      return static_cast<LONG_PTR>(pages.size());
    }
    case CPSFUNC_GET_HPSUIPAGES: {
      std::vector<CPSUI_NODE *> pages;
      Pages(*group, pages);
      HANDLE *out = reinterpret_cast<HANDLE *>(lParam1);
      // Nothing is written without a buffer and a positive count. Otherwise the first min(count,
      // pages) handles, in Pages order, are copied and that number is returned.
      if (!out || lParam2 <= 0) return 0;
      size_t n = std::min(pages.size(), static_cast<size_t>(lParam2));
      for (size_t i = 0; i < n; ++i) out[i] = pages[i]->handle;
      return static_cast<LONG_PTR>(n);
    }
    case CPSFUNC_SET_HSTARTPAGE: {
      // A provider handle selects that provider's first page; a provider with no pages leaves the
      // start page unchanged and returns 0.
      CPSUI_NODE *n = lParam1 ? NodeOf(reinterpret_cast<HANDLE>(lParam1)) : nullptr;
      if (!n || n->session != group->session) return 0;
      if (n->provider) {
        std::vector<CPSUI_NODE *> pages;
        Pages(*n, pages);
        if (pages.empty()) return 0;
        n = pages.front();
      }
      group->session->startPage = n;
      return 1;
    }
    case CPSFUNC_ADD_PCOMPROPSHEETUIW:
    case CPSFUNC_ADD_PCOMPROPSHEETUIA:
      // The item-tree pages are not offered here.
      if (lParam2) *reinterpret_cast<DWORD *>(lParam2) = static_cast<DWORD>(ERR_CPSUI_GETLASTERROR);
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    default: SetLastError(ERROR_NOT_SUPPORTED); return 0;
  }
}

// A stack of the sessions whose sheet is being shown on this thread. A nested
// CommonPropertySheetUIW pushes its own session, and SheetCallback binds the top of the stack.
thread_local std::vector<CPSUI_SESSION *> showing;

// PropertySheetW hands this callback no session pointer, so the session is found through the
// thread's stack instead.
int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM) {
  if (msg == PSCB_INITIALIZED && !showing.empty()) showing.back()->sheet = hwnd;
  return 0;
}

// Sends DESTROY first, then destroys each page the sheet never took and retires each handle still
// registered; the signature check skips nodes that were already detached.
void EndSession(CPSUI_SESSION &s, LPARAM destroyParam) {
  if (s.root) DestroyProviders(*s.root, destroyParam);
  for (auto &n : s.nodes) {
    if (!n->provider && n->page && !n->pageHandedOver && n->signature == kNodeSignature)
      DestroyPropertySheetPage(n->page);
    if (n->signature == kNodeSignature) {
      HANDLE_TABLE &t = Handles();
      std::lock_guard<std::mutex> g(t.lock);
      t.nodes.erase(reinterpret_cast<uintptr_t>(n->handle));
      n->signature = 0;
    }
  }
}

}  // namespace

}  // namespace platform

using namespace platform;

LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult) {
  // Cleared first, so every early return leaves a defined value in pResult.
  if (pResult) *pResult = 0;
  if (!pfnPropSheetUI) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  CPSUI_SESSION s;
  CPSUI_NODE *root = NewNode(s, nullptr, true);
  s.root = root;
  root->pfn = pfnPropSheetUI;
  root->info.cbSize = sizeof(PROPSHEETUI_INFO);
  root->info.Version = PROPSHEETUI_INFO_VERSION;
  root->info.Flags = PSUIINFO_UNICODE;
  root->info.hComPropSheet = root->handle;
  root->info.pfnComPropSheet = ComPropSheet;
  root->info.lParamInit = lParam;
  root->initialised = true;
  // Copies the Result that the root provider wrote into its info, and is run on every exit after
  // INIT.
  auto result = [&] {
    if (pResult) *pResult = static_cast<DWORD>(root->info.Result);
  };
  if (CallProvider(*root, PROPSHEETUI_REASON_INIT, lParam) <= 0) {
    EndSession(s, 0);
    result();
    return CPSUI_CANCEL;
  }
  std::vector<CPSUI_NODE *> pages;
  Pages(*root, pages);
  if (pages.empty()) {
    EndSession(s, 0);
    result();
    return ERR_CPSUI_NO_PROPSHEETPAGE;
  }
  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof(header);
  header.hWndParent = hWndOwner;
  // A provider that declines GET_INFO_HEADER gets a fresh header that keeps only the owner window,
  // so any flags or title it wrote only in part are dropped.
  if (CallProvider(*root, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) <= 0) {
    header = PROPSHEETUI_INFO_HEADER{};
    header.hWndParent = hWndOwner;
  }
  std::vector<HPROPSHEETPAGE> handles;
  UINT start = 0;
  for (CPSUI_NODE *p : pages) {
    // The start index is startPage's position in the flat list; if startPage is not found, start
    // stays 0.
    if (p == s.startPage) start = static_cast<UINT>(handles.size());
    handles.push_back(p->page);
    p->pageHandedOver = true;  // the sheet destroys its pages
  }
  PROPSHEETHEADERW psh{};
  psh.dwSize = sizeof(psh);
  psh.dwFlags = PSH_USECALLBACK;
  if (header.Flags & PSUIHDRF_NOAPPLYNOW) psh.dwFlags |= PSH_NOAPPLYNOW;
  if ((header.Flags & PSUIHDRF_PROPTITLE) && !(header.Flags & PSUIHDRF_EXACT_PTITLE)) psh.dwFlags |= PSH_PROPTITLE;
  if (header.Flags & PSUIHDRF_USEHICON) {
    psh.dwFlags |= PSH_USEHICON;
    psh.hIcon = header.hIcon;
  } else if (header.IconID) {
    psh.dwFlags |= PSH_USEICONID;
    psh.pszIcon = MAKEINTRESOURCEW(header.IconID);
  }
  psh.hwndParent = header.hWndParent;
  psh.hInstance = header.hInst;
  psh.pszCaption = header.pTitle;
  psh.nPages = static_cast<UINT>(handles.size());
  psh.nStartPage = start;
  psh.phpage = handles.data();
  psh.pfnCallback = SheetCallback;
  // Pushed before PropertySheetW so that PSCB_INITIALIZED finds this session, and popped once the
  // sheet has closed, before DESTROY is sent.
  showing.push_back(&s);
  s.showing = true;
  INT_PTR shown = PropertySheetW(&psh);
  s.showing = false;
  s.sheet = nullptr;
  showing.pop_back();
  // DESTROY carries TRUE when the sheet returned a positive value and FALSE when it was cancelled
  // or failed.
  EndSession(s, shown >= 1 ? TRUE : FALSE);
  result();
  // A negative value is an error, the reboot and restart codes are passed on, any other positive
  // value means OK, and zero means cancel.
  if (shown < 0) return ERR_CPSUI_GETLASTERROR;
  if (shown == ID_PSREBOOTSYSTEM) return CPSUI_REBOOTSYSTEM;
  if (shown == ID_PSRESTARTWINDOWS) return CPSUI_RESTARTWINDOWS;
  return shown >= 1 ? CPSUI_OK : CPSUI_CANCEL;
}
