// Module lookups beyond the Win32 calls, and the resource test hooks.
#pragma once

#include <windows.h>

// The module that contains `address` (a function or object of the caller),
// whether it was loaded with LoadLibraryW or linked into the program. The
// handle is the one LoadLibraryW/GetModuleHandleW hand out for that file.
HMODULE PlatformModuleOf(const void *address);

namespace platform {

// Withheld resources are not found (FindResourceW fails with
// ERROR_RESOURCE_NAME_NOT_FOUND, LoadString returns 0) until restored.
// `type` and `name` are MAKEINTRESOURCEW ids or texts, as for FindResourceW.
void ResourceWithhold(HMODULE module, LPCWSTR type, LPCWSTR name);
void ResourceRestore(HMODULE module, LPCWSTR type, LPCWSTR name);
void ResourceWithholdString(HMODULE module, UINT id);
void ResourceRestoreString(HMODULE module, UINT id);
// Restores everything withheld, for every module.
void ResourceRestoreAll();

}  // namespace platform
