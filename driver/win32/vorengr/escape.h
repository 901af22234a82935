// Card data that is not printed: text escapes ("~" and a letter, then the
// data, all on one text line) and the PASSTHROUGH printer escape. Magnetic
// track text goes to the track buffers, data text to the data-text record,
// print-inhibit file names and text to the inhibit mask. And black text
// printed with the resin panel.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "pdev.h"

#define ESC_INTRODUCER 0x7E           // "~"
#define ESC_GLYPH_OFFSET 29           // glyph-index text: character = glyph + 29
#define ESC_DATA_TEXT_MARK 0x647E     // first unit of the data text: the bytes "~", "d"
#define ESC_DATA_TEXT_GROW 512        // bytes the data text grows by
#define ESC_INHIBIT_NAME_MAX 259      // characters of a "~i" file name
#define ESC_TRACK_TEXT_MAX 127        // bytes of a PASSTHROUGH track text
#define ESC_RESULT_ERROR 0xFFFFFFFFu

// The PASSTHROUGH forms.
ULONG EscPassthrough(CARD_PDEV *pdev, ULONG cjIn, const void *pvIn);
// "~" then "1".."3" then text: replaces that track's text. k + 4 (k text
// bytes taken), 0 when not a track form or the device encodes no tracks,
// ESC_RESULT_ERROR with ERROR_INVALID_DATA when the track buffers are unusable.
ULONG EscTrackText(CARD_PDEV *pdev, ULONG cjIn, const BYTE *pbIn);
// Whether the device keeps a passthrough store (the device mode enables it).
BOOL EscPassthroughEnabled(const CARD_PDEV *pdev);

// The escape scanner, across DrvTextOut calls: the number of glyphs taken as
// escape text, 0 when none, -1 when the string is not escape text (or a
// glyph position cannot be read).
LONG EscTextScan(CARD_PDEV *pdev, STROBJ *pstro, FONTOBJ *pfo);
// Steps of the scanner.
BOOL EscTrackAppend(CARD_PDEV *pdev, WCHAR wc);
BOOL EscDataTextAppend(CARD_PDEV *pdev, WCHAR wc);
BOOL EscDataTextReset(CARD_PDEV *pdev);
// wLetter 0: a new escape begins (a pending "~i" file is applied, the "~t"
// offset is reset, the introducer's position saved); "t": the character is
// drawn into the mask; "i": the character is appended to the file name.
BOOL EscInhibitChar(CARD_PDEV *pdev, WORD wLetter, const POINTL *pptl, WCHAR wc, STROBJ *pstro, FONTOBJ *pfo);
// The inhibit mask's side of the escapes: a pending "~i" file applied at
// the position saved for it, and one "~t" character drawn into the mask.
BOOL EscInhibitApplyPending(CARD_PDEV *pdev);
BOOL EscInhibitDrawChar(CARD_PDEV *pdev, WCHAR wc, FONTOBJ *pfo, const RECTL *prc);
BOOL EscGlyphPosition(STROBJ *pstro, ULONG iGlyph, POINTL *pptl);
// The data text as stored: UTF-16 units up to the terminator (count without it).
const WCHAR *EscDataText(const CARD_PDEV *pdev, DWORD *pcch);

// Black text as resin: 1 when drawn, -1 when the caller is to draw the text normally.
LONG TextToResinDraw(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                     BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg);
