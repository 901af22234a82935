// The text-escape scanner. An escape opens at "~", takes its letter from the
// next glyph and its data from the glyphs after that, across DrvTextOut
// calls, until a string on another line, a new "~" or an invalid letter.
#include <windows.h>
#include <winddi.h>

#include <cstdint>
#include <cstdlib>

#include "escape.h"
#include "magnetic.h"
#include "pdev.h"

namespace {

// Data text beyond this many bytes is dropped: the record is bounded by what
// a card can carry, and the buffer must not grow with whatever an
// application draws.
constexpr DWORD kDataTextMaxBytes = 0x10000;
// The value of iMagTrackFormat[1] under which a "~" met inside track text is appended to the track
// as a character instead of opening a new escape.
constexpr LONG kTrackFormatRawTrack2 = 3;

// Letters accepted after "~". "I" and "T" are accepted, but EscTextScan counts their data glyphs
// without storing them. Any other glyph in the letter position ends the escape.
bool IsLetter(WCHAR c) {
  switch (c) {
    case u'1':
    case u'2':
    case u'3':
    case u'I':
    case u'T':
    case u'd':
    case u'i':
    case u't': return true;
    default: return false;
  }
}

// The character of glyph i, after the glyph-index rule; false when it cannot be read.
bool GlyphChar(STROBJ *pstro, ULONG i, WCHAR *pc) {
  // Glyph-index text carries glyph handles, not characters. The handle comes from pwszOrg when
  // present, otherwise from the position list, and ESC_GLYPH_OFFSET is added: handle 97 gives 126,
  // the introducer.
  if (pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) {
    ULONG glyph;
    if (pstro->pwszOrg) {
      glyph = pstro->pwszOrg[i];
    } else {
      ULONG c = 0;
      GLYPHPOS *pgp = nullptr;
      // The enumeration is restarted so the batch starts at glyph 0. Only the first batch returned
      // is examined, so an index past it counts as unreadable.
      STROBJ_vEnumStart(pstro);
      if (STROBJ_bEnumPositionsOnly(pstro, &c, &pgp) == static_cast<BOOL>(DDI_ERROR) || !pgp || i >= c) return false;
      glyph = pgp[i].hg;
    }
    *pc = static_cast<WCHAR>(glyph + ESC_GLYPH_OFFSET);
    return true;
  }
  // Without glyph indices, only the original string can give the character.
  if (!pstro->pwszOrg) return false;
  *pc = pstro->pwszOrg[i];
  return true;
}

// The string lies on the escape's text line: its top and bottom within half
// the escape's line height of the escape's.
bool OnEscapeLine(const CARD_PDEV *pdev, const STROBJ *pstro) {
  const int64_t escTop = pdev->iEscTop, escBottom = pdev->iEscBottom;
  const int64_t m = (escBottom - escTop) / 2 + 1;
  const int64_t top = pstro->rclBkGround.top, bottom = pstro->rclBkGround.bottom;
  return top > escTop - m && top < escTop + m && bottom > escBottom - m && bottom < escBottom + m;
}

// Leaves the state untouched when the position cannot be read. Otherwise it waits for a letter
// (wEscLetter 0) and records the line box that OnEscapeLine compares against. It also records the
// introducer's point that EscInhibitChar uses.
bool OpenEscape(CARD_PDEV *pdev, STROBJ *pstro, ULONG i) {
  POINTL pt;
  if (!EscGlyphPosition(pstro, i, &pt)) return false;
  pdev->dwEscActive = 1;
  pdev->wEscLetter = 0;
  pdev->iEscTop = pstro->rclBkGround.top;
  pdev->iEscBottom = pstro->rclBkGround.bottom;
  pdev->aiEscIntro[0] = pt.x;
  pdev->aiEscIntro[1] = pt.y;
  return true;
}

}  // namespace

// Has the same first-batch limit as GlyphChar: glyphs beyond the batch make this fail.
BOOL EscGlyphPosition(STROBJ *pstro, ULONG iGlyph, POINTL *pptl) {
  if (!pstro || !pptl) return FALSE;
  ULONG c = 0;
  GLYPHPOS *pgp = nullptr;
  STROBJ_vEnumStart(pstro);
  const BOOL r = STROBJ_bEnumPositionsOnly(pstro, &c, &pgp);
  if (r == static_cast<BOOL>(DDI_ERROR) || !pgp || iGlyph >= c) return FALSE;
  *pptl = pgp[iGlyph].ptl;
  return TRUE;
}

// Needs exactly MAG_TRACK_BUFFERS buffers and a current letter "1".."3". The track number passed
// is the letter minus "0", so it is 1..3.
BOOL EscTrackAppend(CARD_PDEV *pdev, WCHAR wc) {
  const WORK_BUFFER &wb = pdev->wbMagTracks;
  if (!wb.pv || wb.cElements != MAG_TRACK_BUFFERS || pdev->wEscLetter < u'1' || pdev->wEscLetter > u'3') {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return MagTrackAppendChar(&pdev->wbMagTracks, pdev->wEscLetter - u'0', wc);
}

// The count stops at the element's capacity, so an unterminated buffer still yields a bounded
// length. An unusable buffer gives nullptr with a count of 0.
const WCHAR *EscDataText(const CARD_PDEV *pdev, DWORD *pcch) {
  const WORK_BUFFER &wb = pdev->wbDataText;
  *pcch = 0;
  if (!wb.pv || wb.cElements == 0 || wb.cbElement < sizeof(WCHAR)) return nullptr;
  const WCHAR *p = static_cast<const WCHAR *>(wb.pv);
  const DWORD cMax = wb.cbElement / sizeof(WCHAR);
  while (*pcch < cMax && p[*pcch]) ++*pcch;
  return p;
}

BOOL EscDataTextReset(CARD_PDEV *pdev) {
  WORK_BUFFER &wb = pdev->wbDataText;
  // There must be room for the mark and one terminator unit.
  if (!wb.pv || wb.cElements == 0 || wb.cbElement < 2 * sizeof(WCHAR)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  WorkBufClear(&wb);
  // The mark is written after clearing, so the data text counted from here always begins with it.
  static_cast<WCHAR *>(wb.pv)[0] = ESC_DATA_TEXT_MARK;
  return TRUE;
}

BOOL EscDataTextAppend(CARD_PDEV *pdev, WCHAR wc) {
  WORK_BUFFER &wb = pdev->wbDataText;
  if (!wb.pv || wb.cElements != 1 || wb.cbElement < sizeof(WCHAR)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  DWORD cch = 0;
  EscDataText(pdev, &cch);
  // Grows when the new unit plus its terminator would not fit. Example: a 512-byte buffer holds
  // 256 units, so at cch 255 it grows to 1024 bytes.
  if (cch + 1 >= wb.cbElement / sizeof(WCHAR)) {
    const DWORD cbNew = wb.cbElement + ESC_DATA_TEXT_GROW;
    if (cbNew > kDataTextMaxBytes) return TRUE;  // full: dropped
    // calloc zero-fills the new tail, so the copied text stays terminated.
    void *pv = calloc(1, cbNew);
    if (!pv) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    memcpy(pv, wb.pv, wb.cbElement);
    free(wb.pv);
    wb.pv = pv;
    wb.cbElement = cbNew;
  }
  WCHAR *p = static_cast<WCHAR *>(wb.pv);
  p[cch] = wc;
  p[cch + 1] = 0;
  return TRUE;
}

BOOL EscInhibitChar(CARD_PDEV *pdev, WORD wLetter, const POINTL *pptl, WCHAR wc, STROBJ *pstro, FONTOBJ *pfo) {
  switch (wLetter) {
    case 0:
      EscInhibitApplyPending(pdev);
      // -1 means the "~t" offset is not yet set. The first "~t" character sets it.
      pdev->iInhibitTextX = -1;
      pdev->aiInhibitPos[0] = pdev->aiEscIntro[0];
      pdev->aiInhibitPos[1] = pdev->aiEscIntro[1];
      return TRUE;
    case u't': {
      if (!pptl || !pstro) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      // The first data glyph fixes how far it lies right of the introducer, and every glyph is
      // moved left by that much. Example: introducer at x 100, first glyph at 130, so dx = 30. A
      // later glyph at 150 is drawn at 120.
      if (pdev->iInhibitTextX == -1) pdev->iInhibitTextX = pptl->x - pdev->aiEscIntro[0];
      const LONG dx = pdev->iInhibitTextX;
      RECTL rc{pptl->x - dx, pptl->y, pstro->rclBkGround.right - dx, pstro->rclBkGround.bottom};
      return EscInhibitDrawChar(pdev, wc, pfo, &rc);
    }
    case u'i': {
      LPWSTR pwsz = pdev->pwszPendingInhibit;
      if (!pwsz) return TRUE;  // no mask on this page: nothing to collect for
      DWORD n = 0;
      while (n < ESC_INHIBIT_NAME_MAX && pwsz[n]) ++n;
      if (n < ESC_INHIBIT_NAME_MAX) {
        pwsz[n] = wc;
        pwsz[n + 1] = 0;
      }
      return TRUE;
    }
    default: SetLastError(ERROR_INVALID_DATA); return FALSE;
  }
}

LONG EscTextScan(CARD_PDEV *pdev, STROBJ *pstro, FONTOBJ *pfo) {
  if (!pstro) return -1;
  LONG count = 0;
  for (ULONG i = 0; i < pstro->cGlyphs; ++i) {
    WCHAR c;
    if (!GlyphChar(pstro, i, &c)) return -1;
    // Outside an escape, a "~" opens one. A string whose first glyph is not "~" is not escape
    // text. Later non-"~" glyphs are skipped and not counted.
    if (!pdev->dwEscActive) {
      if (c == ESC_INTRODUCER) {
        if (!OpenEscape(pdev, pstro, i)) return -1;
        ++count;
      } else if (i == 0) {
        return -1;
      }
      continue;
    }
    if (!OnEscapeLine(pdev, pstro)) {
      // Another line: only a new introducer goes on with escape text.
      if (c == ESC_INTRODUCER) {
        if (!OpenEscape(pdev, pstro, i)) return -1;
        ++count;
      } else {
        // From here the remaining glyphs are skipped uncounted unless a later "~" opens a new
        // escape.
        pdev->dwEscActive = 0;
      }
      continue;
    }
    if (pdev->wEscLetter == 0) {
      if (!IsLetter(c)) {
        pdev->dwEscActive = 0;
        // Returns one less than the glyphs counted in this call. When the "~" came in an earlier
        // call and nothing was counted here, the result is -1.
        return count - 1;
      }
      // Any accepted letter, not only "i" or "t", first applies a pending "~i" file and resets the
      // "~t" offset, but only when the page has a mask surface.
      if (pdev->hsurfInhibitMask) EscInhibitChar(pdev, 0, nullptr, 0, pstro, pfo);
      if (c == u'd') EscDataTextReset(pdev);
      pdev->wEscLetter = c;
      ++count;
      continue;
    }
    const WORD letter = pdev->wEscLetter;
    const bool track = letter >= u'1' && letter <= u'3';
    // Within an open escape, a "~" starts a new escape. The one exception is track text while
    // iMagTrackFormat[1] equals kTrackFormatRawTrack2; that check applies to all three tracks.
    if (c == ESC_INTRODUCER && !(track && pdev->dm.dmPrivate.iMagTrackFormat[1] == kTrackFormatRawTrack2)) {
      if (!OpenEscape(pdev, pstro, i)) return -1;
      ++count;
      continue;
    }
    // The appenders' results are ignored, so a glyph is counted as escape text even when storing
    // it fails.
    switch (letter) {
      case u'1':
      case u'2':
      case u'3': EscTrackAppend(pdev, c); break;
      case u'd': EscDataTextAppend(pdev, c); break;
      case u'i': EscInhibitChar(pdev, u'i', nullptr, c, pstro, pfo); break;
      case u't': {
        POINTL pt;
        // "~t" needs the glyph's own position; an unreadable one makes the whole string non-escape
        // text.
        if (!EscGlyphPosition(pstro, i, &pt)) return -1;
        EscInhibitChar(pdev, u't', &pt, c, pstro, pfo);
        break;
      }
      default: break;  // I, T: consumed
    }
    ++count;
  }
  return count;
}
