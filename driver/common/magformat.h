// Magnetic track formats as the device mode names them: the flag groups of a track's
// format word, and the characters each format can write. Header-only, so that programs
// that only fill in a device mode (the card-printing command) can check a track text
// exactly as the graphics driver will.
#pragma once

#include <windows.h>

// MAG_TRACK_FORMAT groups.
#define MAG_DENSITY_MASK 0x0000000Fu
#define MAG_DENSITY_75 0x1u
#define MAG_DENSITY_128 0x2u
#define MAG_DENSITY_210 0x4u
#define MAG_DENSITY_CUSTOM 0x8u
#define MAG_LRC_NONE 0x100u
#define MAG_LRC_XOR00 0x200u
#define MAG_LRC_XORFF 0x400u
#define MAG_CHAR_5 0x10000u
#define MAG_CHAR_7 0x20000u
#define MAG_CHAR_8 0x40000u
#define MAG_CHAR_4 0x80000u
#define MAG_PARITY_NONE 0x100000u
#define MAG_PARITY_EVEN 0x200000u
#define MAG_PARITY_ODD 0x400000u
#define MAG_OFFSET_00 0x1000000u
#define MAG_OFFSET_20 0x2000000u
#define MAG_OFFSET_30 0x4000000u
#define MAG_RAW_LSB_FIRST 0x10000000u
#define MAG_RAW_LEADING 0x20000000u

// How a format turns text into characters.
typedef struct _MAG_CHARSET {
  BOOL bHexInput;  // two hex digits a byte
  DWORD cBits;     // bits per character, parity included
  DWORD dwParity;  // 0 none, MAG_PARITY_EVEN, MAG_PARITY_ODD
  BYTE bOffset;    // subtracted from every text character
} MAG_CHARSET;

// The character set of track format iFormat (0..5) with format word dw; FALSE when the
// word names no complete format.
inline BOOL MagFormatCharset(LONG iFormat, DWORD dw, MAG_CHARSET *p) {
  *p = MAG_CHARSET{FALSE, 0, 0, 0};
  switch (iFormat) {
    case 0:
    case 1:
      if (dw & MAG_CHAR_5) p->cBits = 5;
      else if (dw & MAG_CHAR_7) p->cBits = 7;
      else if (dw & MAG_CHAR_8) p->cBits = 8;
      else return FALSE;
      if (dw & MAG_PARITY_NONE) p->dwParity = 0;
      else if (dw & MAG_PARITY_EVEN) p->dwParity = MAG_PARITY_EVEN;
      else if (dw & MAG_PARITY_ODD) p->dwParity = MAG_PARITY_ODD;
      else return FALSE;
      if (dw & MAG_OFFSET_00) p->bOffset = 0x00;
      else if (dw & MAG_OFFSET_20) p->bOffset = 0x20;
      else if (dw & MAG_OFFSET_30) p->bOffset = 0x30;
      else return FALSE;
      return TRUE;
    case 2:
      p->bHexInput = TRUE;
      p->cBits = (dw & MAG_CHAR_4) ? 4 : (dw & MAG_CHAR_5) ? 5 : (dw & MAG_CHAR_7) ? 7 : 8;
      return TRUE;
    case 3:
      p->cBits = 8;
      p->dwParity = MAG_PARITY_EVEN;
      return TRUE;
    case 4:
      p->bHexInput = TRUE;
      p->cBits = 4;
      return TRUE;
    case 5:
      p->cBits = 5;
      p->dwParity = MAG_PARITY_ODD;
      p->bOffset = 0x30;
      return TRUE;
    default:
      return FALSE;
  }
}

// The index of the first byte of a zero-terminated track text (at most cbText bytes) that
// the format cannot write, or -1 when every byte fits. A text character must land, less the
// offset, within the data bits (a parity bit would otherwise turn it into another one); a
// hex text takes hex digits only.
inline LONG MagCharsetFindBad(const MAG_CHARSET *p, const BYTE *pbText, DWORD cbText) {
  DWORD cb = 0;
  while (cb < cbText && pbText[cb]) ++cb;
  if (p->bHexInput) {
    for (DWORD i = 0; i < cb; ++i) {
      const BYTE c = pbText[i];
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
        return static_cast<LONG>(i);
    }
    return -1;  // an odd last digit is dropped, as the format has always done
  }
  const DWORD cDataBits = p->cBits - (p->dwParity ? 1 : 0);
  for (DWORD i = 0; i < cb; ++i) {
    const BYTE c = pbText[i];
    if (c < p->bOffset || static_cast<DWORD>(c - p->bOffset) >= (1u << cDataBits)) return static_cast<LONG>(i);
  }
  return -1;
}
