// Bitmaps from the bytes of a BMP file, shared by LoadImage and the OLE picture.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

// A 32-bpp DIB section of the BMP file in `bytes`; `cx`/`cy` of 0 take the
// file's size, others must equal it. Null with ERROR_INVALID_DATA for bytes
// that are not a BMP file this decoder reads, ERROR_NOT_SUPPORTED for a size
// other than the file's.
HBITMAP GdiBitmapFromBmp(const BYTE *bytes, size_t size, LONG cx = 0, LONG cy = 0);

}  // namespace platform
