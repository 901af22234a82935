// Fonts are GDI objects of their own table (gdi_text.cpp); the object calls
// of gdi_dc.cpp hand font handles over here.
#pragma once

#include <windows.h>

namespace platform {

bool GdiTextIsFont(HGDIOBJ h);
// SelectObject of a font into a memory or printer DC: the previous font.
HGDIOBJ GdiTextSelectFont(HDC hdc, HGDIOBJ hfont);
// DeleteObject of a font; FALSE while a DC has it selected.
BOOL GdiTextDeleteFont(HGDIOBJ hfont);
// GetObjectW of a font: its LOGFONTW.
int GdiTextGetObject(HGDIOBJ hfont, int cb, LPVOID pv);
// A DC is gone: its text state goes too.
void GdiTextForgetDc(HDC hdc);

}  // namespace platform
