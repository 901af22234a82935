// Inhibit images are files the driver is handed by name (printer data set
// outside the package, "~i" text of any document). Each is opened once and
// everything about it is decided on that handle: what it is, how big it is,
// and the bytes that are decoded, so the file cannot be swapped between the
// check and the read, and a pipe or a device never holds up the job.
#include <windows.h>

#include <cstdlib>

#include "inhibit.h"
#include "platform/bitmap.h"

namespace {

BOOL Refuse(DWORD err) {
  SetLastError(err);
  return FALSE;
}

// A regular file of at most INHIBIT_IMAGE_MAX_BYTES: its size, else FALSE.
BOOL ImageFileSize(HANDLE h, DWORD *pcb) {
  if (GetFileType(h) != FILE_TYPE_DISK) return Refuse(ERROR_ACCESS_DENIED);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return FALSE;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
    return Refuse(ERROR_ACCESS_DENIED);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return FALSE;
  if (size.QuadPart <= 0 || size.QuadPart > INHIBIT_IMAGE_MAX_BYTES) return Refuse(ERROR_INVALID_DATA);
  *pcb = static_cast<DWORD>(size.QuadPart);
  return TRUE;
}

}  // namespace

HBITMAP InhibitImageLoad(LPCWSTR pwszPath) {
  if (!pwszPath || !pwszPath[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE h = CreateFileW(pwszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  DWORD cb = 0, got = 0;
  BYTE *pBytes = nullptr;
  BOOL ok = ImageFileSize(h, &cb);
  if (ok) {
    pBytes = static_cast<BYTE *>(malloc(cb));
    ok = pBytes ? ReadFile(h, pBytes, cb, &got, nullptr) : Refuse(ERROR_NOT_ENOUGH_MEMORY);
    // A file cut short while it was read is not the file that was measured.
    if (ok && got != cb) ok = Refuse(ERROR_INVALID_DATA);
  }
  const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  HBITMAP hbm = ok ? platform::GdiBitmapFromBmp(pBytes, cb) : nullptr;
  free(pBytes);
  if (!ok) SetLastError(err);
  return hbm;
}
