// What the kernel's file calls share about an open file: the host's view of
// the object behind a handle, and the attributes a host file reports.
#pragma once

#include <windows.h>
#include <sys/stat.h>

namespace platform {

// fstat of the file behind a CreateFileW handle; false with ERROR_INVALID_HANDLE
// for any other handle.
bool FileHandleStat(HANDLE h, struct stat *st);
// FILE_ATTRIBUTE_* of a file as lstat or fstat saw it.
DWORD FileAttributesOfStat(const struct stat &st);

}  // namespace platform
