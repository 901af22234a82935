// EngLoadModule / EngFindResource: the driver's own file and the resources
// embedded in it, served by the platform's module loader.
#include <windows.h>
#include <winddi.h>

#include <mutex>
#include <unordered_map>

#include "eng_internal.h"

namespace {

// Module handles are this base plus a counter stepping by 0x10, so the first handle is base +
// 0x20; they serve only as map keys.
constexpr uintptr_t kModuleBase = 0x5B000000;

std::mutex g_lock;
uintptr_t g_nextId = 0x10;
std::unordered_map<uintptr_t, HMODULE> g_modules;

// Returns the loaded module under the lock, or nullptr for a handle never issued or already freed.
HMODULE FindModule(HANDLE h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_modules.find(reinterpret_cast<uintptr_t>(h));
  return it == g_modules.end() ? nullptr : it->second;
}

}  // namespace

ULONG EngModuleCount() {
  std::lock_guard<std::mutex> g(g_lock);
  return static_cast<ULONG>(g_modules.size());
}

HANDLE APIENTRY EngLoadModule(LPWSTR pwsz) {
  if (!pwsz || !pwsz[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE hmod = LoadLibraryW(pwsz);
  if (!hmod) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  g_nextId += 0x10;
  uintptr_t h = kModuleBase + g_nextId;
  // If the insert throws, the library is released again so no module stays loaded without a
  // handle.
  try {
    g_modules.emplace(h, hmod);
  } catch (...) {
    FreeLibrary(hmod);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(h);
}

PVOID APIENTRY EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize) {
  // Cleared first so every failure path, including a missing resource, leaves a size of 0.
  if (pulSize) *pulSize = 0;
  HMODULE hmod = FindModule(h);
  if (!hmod || !pulSize) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HRSRC res = FindResourceW(hmod, MAKEINTRESOURCEW(iName), MAKEINTRESOURCEW(iType));
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(hmod, res);
  PVOID p = data ? LockResource(data) : nullptr;
  if (!p) return nullptr;
  *pulSize = SizeofResource(hmod, res);
  return p;
}

VOID APIENTRY EngFreeModule(HANDLE h) {
  HMODULE hmod = nullptr;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_modules.find(reinterpret_cast<uintptr_t>(h));
    if (it == g_modules.end()) return;
    hmod = it->second;
    g_modules.erase(it);
  }
  // Released outside the lock and only after the entry is erased, so no lookup can still return
  // this module.
  FreeLibrary(hmod);
}
