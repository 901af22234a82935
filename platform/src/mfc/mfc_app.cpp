// The framework's application state, command routing and command-line splitting.
#include <afxwin.h>
#include <platform/cmdline.h>

#include <atomic>
#include <new>

namespace {

// The application and its module handles are shared by every thread; they are atomics so that any
// thread may read them.
std::atomic<CWinThread *> g_app{nullptr};
std::atomic<HINSTANCE> g_instance{nullptr};
std::atomic<HINSTANCE> g_resource{nullptr};

}  // namespace

// Walks this class's message map and then each base map. It calls the first WM_COMMAND entry whose
// code matches and whose ID range holds nID, so derived handlers win. Returns FALSE when no entry
// matches.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  for (const AFX_MSGMAP *map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
      if (e->nMessage == WM_COMMAND && static_cast<int>(e->nCode) == nCode && nID >= e->nID &&
          nID <= e->nLastID && e->pfn) {
        (this->*(e->pfn))();
        return TRUE;
      }
    }
  }
  return FALSE;
}

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
  // The root map has no base and only the end marker, which ends the walk in OnCmdMsg.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

CWinThread *AfxGetThreadApp() { return g_app.load(); }

void AfxSetThreadApp(CWinThread *app, HINSTANCE hInstance) {
  g_app.store(app);
  if (hInstance) {
    g_instance.store(hInstance);
    HINSTANCE none = nullptr;
    // Sets the resource handle only while none is set, so an earlier AfxSetResourceHandle is kept.
    g_resource.compare_exchange_strong(none, hInstance);
  }
  if (app) app->m_nThreadID = GetCurrentThreadId();
}

void AfxClearThreadApp(CWinThread *app) {
  CWinThread *expected = app;
  // Only the registered application clears the state; any other pointer leaves it untouched.
  if (g_app.compare_exchange_strong(expected, nullptr)) {
    g_instance.store(nullptr);
    g_resource.store(nullptr);
  }
}

int AfxRunApplication(CWinThread *app) {
  if (!app) return -1;
  try {
    // When InitInstance fails, Run is skipped but ExitInstance still gives the result; any
    // exception gives -1.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
  } catch (...) {
    return -1;
  }
}

HINSTANCE AfxGetInstanceHandle() {
  HINSTANCE h = g_instance.load();
  // With no instance set, this falls back to the main module's handle.
  return h ? h : GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  HINSTANCE h = g_resource.load();
  return h ? h : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hInstResource) { g_resource.store(hInstResource); }

// A null command line gives an empty list.
std::vector<std::string> AfxSplitCommandLine(const char *pszCmdLine) {
  return pszCmdLine ? platform::SplitCommandLineArguments(std::string_view(pszCmdLine)) : std::vector<std::string>();
}

std::vector<std::u16string> AfxSplitCommandLine(const WCHAR *pszCmdLine) {
  return pszCmdLine ? platform::SplitCommandLineArguments(std::u16string_view(pszCmdLine)) : std::vector<std::u16string>();
}
