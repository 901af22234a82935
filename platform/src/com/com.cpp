// The COM library: per-thread initialisation and the class table behind
// CoCreateInstance. Every class is in-process; OleRun has nothing to start.
#include <objbase.h>
#include <platform/com.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

// Counts COM initialisation per thread, keeps a mutex-guarded table mapping CLSIDs to factory
// functions, and serves CoCreateInstance by looking up a factory and calling it. ComRegisterClass
// adds, replaces or removes table entries, and the live-object counter moves only through
// ComObjectCreated and ComObjectDestroyed. The count is thread-local, so each thread must call
// CoInitialize or CoInitializeEx before its own CoCreateInstance calls.
extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct CLASS_ENTRY {
  CLSID clsid;
  platform::COM_CLASS_FACTORY factory;
};

// Function-local, so the platform's own classes can register from static initialisers.
std::mutex &ClassLock() {
  static std::mutex lock;
  return lock;
}
std::vector<CLASS_ENTRY> &ClassTable() {
  static std::vector<CLASS_ENTRY> table;
  return table;
}

thread_local ULONG t_initCount = 0;
std::atomic<LONG> g_liveObjects{0};

}  // namespace

namespace platform {

// An existing CLSID gets its factory replaced, or is removed when the factory is null. A null
// factory for an unknown CLSID does nothing. Returning right after erase keeps the invalidated
// iterator from being advanced.
void ComRegisterClass(REFCLSID clsid, COM_CLASS_FACTORY factory) {
  std::lock_guard<std::mutex> hold(ClassLock());
  std::vector<CLASS_ENTRY> &table = ClassTable();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (IsEqualGUID(it->clsid, clsid)) {
      if (factory == nullptr) table.erase(it);
      else it->factory = factory;
      return;
    }
  }
  if (factory != nullptr) table.push_back({clsid, factory});
}

LONG ComLiveObjects() { return g_liveObjects.load(); }
void ComObjectCreated() { g_liveObjects.fetch_add(1); }
void ComObjectDestroyed() { g_liveObjects.fetch_sub(1); }

}  // namespace platform

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD /*dwCoInit*/) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  // Only the first call on a thread returns S_OK; nested calls return S_FALSE. For example, init,
  // init, then uninit leaves the count at 1.
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize(void) {
  // Calls at zero are ignored, so the unsigned count never wraps.
  if (t_initCount > 0) t_initCount--;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID *ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if ((dwClsContext & CLSCTX_ALL) == 0) return E_INVALIDARG;
  platform::COM_CLASS_FACTORY factory = nullptr;
  {
    std::lock_guard<std::mutex> hold(ClassLock());
    for (const CLASS_ENTRY &entry : ClassTable()) {
      if (IsEqualGUID(entry.clsid, rclsid)) factory = entry.factory;
    }
  }
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  // The factory runs after the lock is released, so it may itself register classes or create
  // instances without deadlocking.
  HRESULT hr = factory(riid, ppv);
  // Clears any pointer a failing factory wrote.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT WINAPI OleRun(LPUNKNOWN pUnknown) { return pUnknown == nullptr ? E_INVALIDARG : S_OK; }

// A zero-byte request asks for one byte, so malloc(0) is never called.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }
