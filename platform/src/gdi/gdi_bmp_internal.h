// Memory-DC blits for the BitBlt and StretchBlt entry points, which starts with the printer
// DCs (gdi_app_draw.cpp) and hands memory DCs over here (gdi_dc.cpp).
#pragma once

#include <windows.h>

namespace platform {

BOOL GdiMemoryBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// The same with the source rectangle stretched (nearest pixel) over the target.
BOOL GdiMemoryStretchBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, int cx1, int cy1,
                         DWORD rop);

}  // namespace platform
