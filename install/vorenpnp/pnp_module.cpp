#include "pnp_module.h"

#include <platform/module.h>

#include <atomic>

namespace {

std::atomic<HMODULE> g_module{nullptr};

}  // namespace

// Falls back to the module that contains this function, which covers calls made before DllMain has
// stored a handle.
HMODULE PnpModule() {
  HMODULE module = g_module.load();
  return module != nullptr ? module : PlatformModuleOf(reinterpret_cast<const void *>(&PnpModule));
}

void PnpSetModule(HMODULE module) { g_module.store(module); }

std::u16string PnpMakerName() {
  WCHAR text[PNP_MAKER_NAME_CCH] = {};
  // A string longer than PNP_MAKER_NAME_CCH - 1 characters is cut by LoadStringW.
  if (LoadStringW(PnpModule(), PNP_STR_MAKER_NAME, text, PNP_MAKER_NAME_CCH) <= 0) return {};
  return text;
}

std::u16string PnpSystemDirectory(size_t limit) {
  WCHAR path[MAX_PATH + 1] = {};
  UINT n = GetSystemDirectoryW(path, MAX_PATH + 1);
  // When the buffer is too small, GetSystemDirectoryW returns the size it needs, so a result above
  // MAX_PATH or above `limit` is refused.
  if (n == 0 || n > MAX_PATH || n > limit) return {};
  return std::u16string(path, n);
}
