// The picture previews of the Image Color page: a picture converted with the
// colour tables and the sharpening filter of the printed card.
#pragma once

#include <windows.h>

#include "devmode.h"

// Converts 24-bit pixels in place: `cbStride` bytes per row, rows bottom-up in
// memory (as a DIB section holds them). FALSE when the tables or the filter
// cannot be set up; the pixels are then unchanged.
BOOL ImgColorPreviewConvertBits(const CARD_DEVMODE *pdm, BYTE *pBits, LONG cx, LONG cy, LONG cbStride);
// The same for a DIB section; only 24 bits per pixel are converted.
BOOL ImgColorPreviewConvert(HBITMAP hDib, const CARD_DEVMODE *pdm);
