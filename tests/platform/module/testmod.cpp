// A small module for the loader and resource tests.
#include <windows.h>

#include "platform/module.h"

namespace {
int g_attached = 0;
int g_detached = 0;
}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_attached++;
  if (reason == DLL_PROCESS_DETACH) g_detached++;
  return TRUE;
}

int TestModAttachCount() { return g_attached; }
int TestModDetachCount() { return g_detached; }
HMODULE TestModSelf() { return PlatformModuleOf(reinterpret_cast<const void *>(&TestModSelf)); }
}
