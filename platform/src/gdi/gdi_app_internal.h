// Between the memory DCs (gdi_dc.cpp) and the printer DCs (gdi_app*.cpp):
// the calls both kinds of DC answer start in gdi_dc.cpp and hand printer DCs
// over; printer DCs read brushes, pens and source bitmaps from gdi_dc.cpp.
// Lock order: a printer DC's lock, then the memory-DC table's lock.
#pragma once

#include <windows.h>

#include <vector>

namespace platform {

bool GdiAppIsPrinterDc(HDC hdc);
BOOL GdiAppDeleteDC(HDC hdc);
HGDIOBJ GdiAppSelectObject(HDC hdc, HGDIOBJ h);
COLORREF GdiAppSetDCBrushColor(HDC hdc, COLORREF color);
COLORREF GdiAppGetDCBrushColor(HDC hdc);
COLORREF GdiAppSetDCPenColor(HDC hdc, COLORREF color);
BOOL GdiAppPatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL GdiAppMoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL GdiAppLineTo(HDC hdc, int x, int y);

enum class GDI_OBJ_CLASS { None, Brush, Pen };
struct GDI_SOLID {
  GDI_OBJ_CLASS cls = GDI_OBJ_CLASS::None;
  COLORREF color = 0;
  bool nul = false;      // NULL_BRUSH / NULL_PEN
  bool dcColor = false;  // DC_BRUSH / DC_PEN: the DC's colour
};
// The colour of a brush or pen; false for any other handle.
bool GdiObjectSolid(HGDIOBJ h, GDI_SOLID *out);
// A copy of the bitmap selected into a memory DC, top row first, one
// 0x00RRGGBB value per pixel (1-bpp pixels become black or white; a 32-bpp
// pixel keeps its top byte); false when hdc is not a memory DC.
bool GdiMemoryDcPixels(HDC hdc, LONG *cx, LONG *cy, std::vector<DWORD> *pixels);

}  // namespace platform
