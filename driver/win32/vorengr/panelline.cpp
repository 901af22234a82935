/*
 * Turns each panel position's line of 768 dot levels into a run-length coded record, merges it
 * with the previous equal line, and appends records that become final to that position's panel
 * store. Each PANEL_LINE_SLOT works with two buffers. The separation fills pbLine and
 * CodePanelSlot codes it, while pbPrevious holds the open record that can still absorb more equal
 * lines. When a different line arrives, PanelSlotFinalise swaps the buffers and sets dwFinal, and
 * StorePanelSlot must write that record before the next line is coded. A page runs
 * PanelStoresStartPage, then CodePanelLines and StorePanelLines for each line, and ends with
 * FlushPanelLines.
 */
#include "panelline.h"

#include <string.h>

#include <cstdint>

#include "halftone.h"
#include "pdev.h"
#include "ribbon.h"

namespace {

// Blank and low-energy lines are counted in cRun rather than in the record's line byte, so such a
// run can exceed 256 lines and is split only when stored.
bool PanelLineIsRun(DWORD dwAnswer) {
  return dwAnswer == PANEL_LINE_BLANK_ANSWER || dwAnswer > PANEL_LINE_LOW_ENERGY;
}

// Bytes of the record a CodePanelLine answer stands for.
DWORD PanelLineLength(DWORD dwAnswer) {
  if (dwAnswer == PANEL_LINE_BLANK_ANSWER) return PANEL_LINE_BLANK_SIZE;
  // A low-energy answer is the length plus PANEL_LINE_LOW_ENERGY: a 40-byte faint record answers
  // 817 and yields 40 here. A blank answer of 2 yields the fixed 14-byte blank record.
  return dwAnswer > PANEL_LINE_LOW_ENERGY ? dwAnswer - PANEL_LINE_LOW_ENERGY : dwAnswer;
}

bool PanelLinesValid(const PANEL_LINES *pLines) {
  // A cSlots above the array size would let the loops index past aSlot, so such a structure counts
  // as not set up.
  return pLines && pLines->cbSize == sizeof(PANEL_LINES) && pLines->cSlots <= PANEL_POSITION_COUNT;
}

void PanelSlotStart(PANEL_LINE_SLOT *pSlot) {
  PanelLineSetBlank(pSlot->pbLine);
  PanelLineSetBlank(pSlot->pbPrevious);
  pSlot->cbLine = 0;
  pSlot->dwPrevious = PANEL_LINE_BLANK_ANSWER;  // a blank run of no lines: never stored
  // dwFinal 0 means nothing waits to be stored; CodePanelSlot refuses to code a new line while it
  // is nonzero.
  pSlot->dwFinal = 0;
  pSlot->cRun = 0;
  pSlot->cFinalRun = 0;
}

// The open record becomes final; the buffers swap so the final one is in pbLine.
void PanelSlotFinalise(PANEL_LINE_SLOT *pSlot) {
  // After the swap, pbPrevious holds the just-coded line, which becomes the open record, and
  // pbLine holds the finished one. It must be stored before the separation writes the next line
  // there.
  BYTE *pb = pSlot->pbLine;
  pSlot->pbLine = pSlot->pbPrevious;
  pSlot->pbPrevious = pb;
  // A run of no lines (the initial blank record) has nothing to store.
  bool fEmptyRun = PanelLineIsRun(pSlot->dwPrevious) && pSlot->cRun == 0;
  // The blank record PanelSlotStart sets up has cRun 0, so the first different line finalises
  // nothing to store.
  pSlot->dwFinal = fEmptyRun ? 0 : pSlot->dwPrevious;
  pSlot->cFinalRun = pSlot->cRun;
}

BOOL PanelAppend(STORE_DESCRIPTOR *pStore, const BYTE *pb, DWORD cb) {
  DWORD cbWritten = 0;
  if (!StoreAppend(pStore, pb, cb, &cbWritten)) return FALSE;
  // A short append fails with ERROR_WRITE_FAULT, so a partial record is never reported as written.
  if (cbWritten != cb) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

// A run of cLines equal lines as records of at most 256 lines.
BOOL PanelAppendRun(STORE_DESCRIPTOR *pStore, BYTE *pRecord, DWORD cbRecord, DWORD cLines) {
  while (cLines > 0) {
    DWORD cThis = cLines > PANEL_LINE_MAX_LINES ? PANEL_LINE_MAX_LINES : cLines;
    // Byte 1 holds the line count less one: 600 lines go out as three records with 255, 255 and
    // 87.
    pRecord[1] = static_cast<BYTE>(cThis - 1);
    if (!PanelAppend(pStore, pRecord, cbRecord)) return FALSE;
    cLines -= cThis;
  }
  return TRUE;
}

// Dots equal to v from i on (at least the three of the run that starts at i),
// eight at a time.
inline __attribute__((always_inline)) DWORD PanelRunLength(const BYTE *pbDots, DWORD i, BYTE v) {
  // v is copied into all eight bytes, so one XOR compares eight dots; on a little-endian load, the
  // trailing zero bits of the difference divided by eight count the matching dots.
  const uint64_t ullRun = 0x0101010101010101ull * v;
  // The caller found abRun[i] set, so dots i..i+2 already equal v.
  DWORD iEnd = i + 3;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The loop stops eight short of the end so the load never reads past the 768 dots; the byte loop
  // below finishes the tail.
  while (iEnd + 8 <= PANEL_LINE_DOTS) {
    uint64_t ull;
    memcpy(&ull, pbDots + iEnd, sizeof ull);
    const uint64_t ullDiff = ull ^ ullRun;
    if (ullDiff != 0) return iEnd - i + static_cast<DWORD>(__builtin_ctzll(ullDiff) / 8);
    iEnd += 8;
  }
#endif
  while (iEnd < PANEL_LINE_DOTS && pbDots[iEnd] == v) iEnd++;
  return iEnd - i;
}

// The coder, compiled once for each vector width it runs on.
inline __attribute__((always_inline)) DWORD PanelCodeBody(BYTE *pRecord, BOOL fMarking) {
  // The coded data would overwrite dots not yet read, so it is built apart.
  const BYTE *abDots = pRecord + PANEL_LINE_DOT_OFFSET;
  // bMax decides the low-energy answer; bAny tells an all-zero line apart.
  BYTE bMax = 0, bAny = 0;
  for (DWORD i = 0; i < PANEL_LINE_DOTS; i++) {
    bMax = abDots[i] > bMax ? abDots[i] : bMax;
    bAny |= abDots[i];
  }
  if (bAny == 0) {
    BYTE *pOut = pRecord + PANEL_LINE_CODE_OFFSET;
    // What the coder below writes for 768 blank dots: six runs of 128.
    for (DWORD i = 0; i < PANEL_LINE_DOTS / 128; i++) {
      // Control byte 127 followed by a value means 128 copies of it, so six pairs cover 768 zero
      // dots, the 14-byte blank record.
      pOut[2 * i] = 127;
      pOut[2 * i + 1] = 0;
    }
    pRecord[0] = PANEL_LINE_RLE;
    return PANEL_LINE_BLANK_ANSWER;
  }
  // abRun[i]: a run of at least three equal dots starts at i. The coder is
  // greedy, so literal stretches end exactly where such a run begins.
  BYTE abRun[PANEL_LINE_DOTS];
  // The look-ahead reads two dots ahead, so the last two entries are set apart: no three-dot run
  // can start there.
  for (DWORD i = 0; i + 2 < PANEL_LINE_DOTS; i++)
    abRun[i] = (abDots[i] == abDots[i + 1]) & (abDots[i + 1] == abDots[i + 2]);
  abRun[PANEL_LINE_DOTS - 2] = abRun[PANEL_LINE_DOTS - 1] = 0;

  // Worst case is 768 literal bytes in six groups: 774 bytes after the header.
  BYTE abOut[PANEL_LINE_DOTS + PANEL_LINE_DOTS / 128];
  DWORD cbOut = 0;
  BYTE *pLiteral = nullptr;  // control byte of the open literal group
  DWORD cLiteral = 0;
  auto closeLiteral = [&]() {
    // A literal group's control byte is 127 + count (128 to 255), while a run uses count - 1 (2 to
    // 127), so the two kinds never clash; 5 literals get control 132.
    if (pLiteral) *pLiteral = static_cast<BYTE>(127 + cLiteral);
    pLiteral = nullptr;
    cLiteral = 0;
  };
  // Literal bytes in groups of at most 128, continuing an open group.
  auto addLiterals = [&](const BYTE *pb, DWORD cb) {
    while (cb > 0) {
      // A full group is closed, and a new control byte is reserved ahead of the next bytes.
      if (pLiteral && cLiteral == 128) closeLiteral();
      if (!pLiteral) pLiteral = &abOut[cbOut++];
      DWORD cTake = 128 - cLiteral;
      if (cTake > cb) cTake = cb;
      memcpy(abOut + cbOut, pb, cTake);
      cbOut += cTake;
      cLiteral += cTake;
      pb += cTake;
      cb -= cTake;
    }
  };

  DWORD i = 0;
  while (i < PANEL_LINE_DOTS) {
    if (!abRun[i]) {
      // memchr finds where the next run starts, so the whole literal stretch is copied at once;
      // with no run left, the rest of the line is literal.
      const void *pNext = memchr(abRun + i, 1, PANEL_LINE_DOTS - i);
      DWORD iEnd = pNext ? static_cast<DWORD>(static_cast<const BYTE *>(pNext) - abRun) : PANEL_LINE_DOTS;
      // A run whose first dot is the last dot before the hit starts there.
      if (iEnd < PANEL_LINE_DOTS && iEnd > i && abDots[iEnd - 1] == abDots[iEnd]) iEnd--;
      addLiterals(abDots + i, iEnd - i);
      i = iEnd;
      continue;
    }
    const BYTE v = abDots[i];
    DWORD cRun = PanelRunLength(abDots, i, v);
    // The open literal group is closed before the run pair so that its control byte records its
    // final count.
    closeLiteral();
    DWORD cLeft = cRun;
    // A run of 300 writes two full 128-dot pairs, leaving 44, which goes out as control 43.
    while (cLeft > 128) {
      abOut[cbOut++] = 127;
      abOut[cbOut++] = v;
      cLeft -= 128;
    }
    // A remainder of one or two dots would cost more as a run pair, so it joins a literal group:
    // 257 equal dots give two full pairs and one literal.
    if (cLeft >= 3) {
      abOut[cbOut++] = static_cast<BYTE>(cLeft - 1);
      abOut[cbOut++] = v;
    } else {
      addLiterals(abDots + i + cRun - cLeft, cLeft);
    }
    i += cRun;
  }
  closeLiteral();
  // Bytes past cbOut keep what they held; the returned length tells StorePanelSlot and the
  // equality test where the record ends.
  memcpy(pRecord + PANEL_LINE_CODE_OFFSET, abOut, cbOut);
  pRecord[0] = PANEL_LINE_RLE;

  const DWORD cbRecord = PANEL_LINE_CODE_OFFSET + cbOut;
  if (bAny == 0) return PANEL_LINE_BLANK_ANSWER;
  // Low energy is flagged only when the position's marking bit is set: a 50-byte record whose
  // brightest dot is 60 then answers 827.
  if (fMarking && bMax < PANEL_LINE_LOW_LEVEL) return cbRecord + PANEL_LINE_LOW_ENERGY;
  return cbRecord;
}

#if defined(__x86_64__) || defined(__i386__)
// The same body is compiled with AVX2 or AVX-512 allowed, so the compiler may vectorise its loops;
// CodePanelLine calls these only when HtVectorPath selects them.
__attribute__((target("avx2"))) DWORD PanelCodeAvx2(BYTE *pRecord, BOOL fMarking) {
  return PanelCodeBody(pRecord, fMarking);
}
__attribute__((target("avx512f,avx512bw"))) DWORD PanelCodeAvx512(BYTE *pRecord, BOOL fMarking) {
  return PanelCodeBody(pRecord, fMarking);
}
#endif
DWORD PanelCodePortable(BYTE *pRecord, BOOL fMarking) { return PanelCodeBody(pRecord, fMarking); }

}  // namespace

void PanelLineSetBlank(BYTE *pRecord) {
  if (!pRecord) return;
  // All 777 bytes are cleared first, so byte 1 stays 0, meaning one line.
  memset(pRecord, 0, PANEL_LINE_RECORD_SIZE);
  pRecord[0] = PANEL_LINE_RLE;
  for (int i = 0; i < 6; i++) pRecord[PANEL_LINE_CODE_OFFSET + 2 * i] = 0x7F;
}

BOOL PanelLinesInit(PANEL_LINES *pLines, BYTE *pbRecords, DWORD cRecords, DWORD cbRecord) {
  // Zero records is accepted and gives no slots.
  if (!pLines || (cRecords != 0 && !pbRecords) || cbRecord < PANEL_LINE_RECORD_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(pLines, 0, sizeof(*pLines));
  pLines->cbSize = sizeof(PANEL_LINES);
  // Half the records are line buffers and half are previous records: with 7 records, 3 slots use
  // records 0-2 and 3-5, and record 6 is unused.
  DWORD cSlots = cRecords / 2;
  if (cSlots > PANEL_POSITION_COUNT) cSlots = PANEL_POSITION_COUNT;
  pLines->cSlots = cSlots;
  for (DWORD i = 0; i < cSlots; i++) {
    PANEL_LINE_SLOT *pSlot = &pLines->aSlot[i];
    pSlot->pbLine = pbRecords + static_cast<SIZE_T>(i) * cbRecord;
    pSlot->pbPrevious = pbRecords + static_cast<SIZE_T>(cRecords / 2 + i) * cbRecord;
    PanelSlotStart(pSlot);
  }
  return TRUE;
}

BOOL PanelLinesReset(PANEL_LINES *pLines) {
  // A device without panel line buffers has nothing to start afresh.
  if (pLines && pLines->cbSize == 0 && pLines->cSlots == 0) return TRUE;
  if (!PanelLinesValid(pLines)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  for (DWORD i = 0; i < pLines->cSlots; i++) {
    PanelSlotStart(&pLines->aSlot[i]);
    // cBlankLines is cleared only here, not in PanelSlotStart, so it survives the restart inside
    // FlushPanelLines until the next page start.
    pLines->aSlot[i].cBlankLines = 0;
  }
  return TRUE;
}

DWORD CodePanelLine(BYTE *pRecord, BOOL fMarking) {
  if (!pRecord) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
#if defined(__x86_64__) || defined(__i386__)
  // Each path runs the same body; only the instructions the compiler may use differ.
  const LONG iPath = HtVectorPath();
  if (iPath == HT_VECTOR_AVX512) return PanelCodeAvx512(pRecord, fMarking);
  if (iPath == HT_VECTOR_AVX2) return PanelCodeAvx2(pRecord, fMarking);
#endif
  return PanelCodePortable(pRecord, fMarking);
}

DWORD PanelLineMarking(const CARD_DEVMODE *pdm, LONG iPage) {
  if (!pdm) return 0;
  // Every position is marked on a page with resin but no colour panels, or on an odd page of a
  // split ribbon with resin K when bit 0x4 of dwCapsB is set; with both dye and resin, only
  // position 3 is marked.
  const LONG cResin = RibbonCountPanels(pdm, PANEL_RESIN, RIBBON_SIDE_BOTH, iPage);
  const LONG cDye = RibbonCountPanels(pdm, PANEL_DYE, RIBBON_SIDE_BOTH, iPage);
  // With five positions this is 0x1F.
  const DWORD dwAll = (1u << PANEL_POSITION_COUNT) - 1;
  if (!RibbonHasColorPanels(pdm, RIBBON_SIDE_BOTH, iPage) && cResin > 0) return dwAll;
  if ((pdm->dmPrivate.dwCapsB & 0x4u) && RibbonIsSplit(pdm) && RibbonCountResinK(pdm) > 0 && (iPage & 1))
    return dwAll;
  return (cDye > 0 && cResin > 0) ? (1u << 3) : 0;
}

BOOL CodePanelSlot(PANEL_LINE_SLOT *pSlot, BOOL fMarking) {
  if (!pSlot) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // No new line on this position means nothing to code.
  if (pSlot->cbLine == 0) return TRUE;
  if (pSlot->dwFinal != 0) {
    // The record that became final on the previous line was never stored.
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Marks the new line consumed before it is coded.
  pSlot->cbLine = 0;
  DWORD dwAnswer = CodePanelLine(pSlot->pbLine, fMarking);
  bool fRun = PanelLineIsRun(dwAnswer);
  bool fEqual = dwAnswer == pSlot->dwPrevious;
  // Equal answers mean equal length and kind; a blank line's content is fixed, so only other
  // answers compare their coded bytes.
  if (fEqual && dwAnswer != PANEL_LINE_BLANK_ANSWER)
    fEqual = memcmp(pSlot->pbLine + PANEL_LINE_CODE_OFFSET, pSlot->pbPrevious + PANEL_LINE_CODE_OFFSET,
                    PanelLineLength(dwAnswer) - PANEL_LINE_CODE_OFFSET) == 0;
  // An equal run only counts up; its record is written once for each 256 lines when stored.
  if (fEqual && fRun) {
    pSlot->cRun++;
    return TRUE;
  }
  // Another equal line raises the open record's line byte, up to 255 (256 lines); the 257th
  // finalises it and opens a new record.
  if (fEqual && static_cast<DWORD>(pSlot->pbPrevious[1]) + 1 < PANEL_LINE_MAX_LINES) {
    pSlot->pbPrevious[1]++;
    return TRUE;
  }
  PanelSlotFinalise(pSlot);
  pSlot->dwPrevious = dwAnswer;
  // A new run starts with this line counted; an ordinary record counts lines in its byte 1
  // instead.
  pSlot->cRun = fRun ? 1 : 0;
  return TRUE;
}

BOOL CodePanelLines(PANEL_LINES *pLines, DWORD dwMarking) {
  if (!PanelLinesValid(pLines)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  for (DWORD i = 0; i < pLines->cSlots; i++)
    if (!CodePanelSlot(&pLines->aSlot[i], (dwMarking >> i) & 1)) return FALSE;
  return TRUE;
}

DWORD PanelStoreBase(const CARD_DEVMODE *pdm, LONG iPage) {
  // Only odd pages of a two-sided card fill the back, whose stores follow all of the front's
  // stores.
  if (!pdm || !RibbonIsTwoSided(pdm) || (iPage & 1) == 0) return 0;
  LONG cFront = RibbonCountPanels(pdm, PANEL_ALL, RIBBON_SIDE_FRONT, iPage);
  return cFront > 0 ? static_cast<DWORD>(cFront) : 0;
}

STORE_DESCRIPTOR *PanelStoreAt(const PANEL_STORE_SET *pStores, DWORD iStore) {
  // Elements too small for a STORE_DESCRIPTOR are refused, so the cast below stays inside each
  // element.
  if (!pStores || !pStores->pbStores || iStore >= pStores->cStores ||
      pStores->cbStore < sizeof(STORE_DESCRIPTOR))
    return nullptr;
  return reinterpret_cast<STORE_DESCRIPTOR *>(pStores->pbStores + static_cast<SIZE_T>(iStore) * pStores->cbStore);
}

BOOL StorePanelSlot(PANEL_LINE_SLOT *pSlot, STORE_DESCRIPTOR *pStore) {
  if (!pSlot) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // With nothing final, no store is needed, so a null pStore is then accepted.
  if (pSlot->dwFinal == 0) return TRUE;
  if (!pStore) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  DWORD dwFinal = pSlot->dwFinal;
  BOOL fOk;
  // Blank and low-energy runs go out as one record per 256 lines; an ordinary record already
  // carries its line count in byte 1 and is written once.
  if (dwFinal == PANEL_LINE_BLANK_ANSWER) {
    BYTE abBlank[PANEL_LINE_RECORD_SIZE];
    PanelLineSetBlank(abBlank);
    fOk = PanelAppendRun(pStore, abBlank, PANEL_LINE_BLANK_SIZE, pSlot->cFinalRun);
  } else if (dwFinal > PANEL_LINE_LOW_ENERGY) {
    fOk = PanelAppendRun(pStore, pSlot->pbLine, PanelLineLength(dwFinal), pSlot->cFinalRun);
  } else {
    fOk = PanelAppend(pStore, pSlot->pbLine, dwFinal);
  }
  if (!fOk) return FALSE;
  // Clearing dwFinal lets CodePanelSlot take the next line.
  pSlot->dwFinal = 0;
  pSlot->cFinalRun = 0;
  return TRUE;
}

BOOL StorePanelLines(PANEL_LINES *pLines, const PANEL_STORE_SET *pStores, DWORD iFirstStore) {
  if (!PanelLinesValid(pLines)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  for (DWORD i = 0; i < pLines->cSlots; i++) {
    PANEL_LINE_SLOT *pSlot = &pLines->aSlot[i];
    // Positions with nothing final skip the store lookup, so a missing store fails only when a
    // record needs it.
    if (pSlot->dwFinal != 0 && !StorePanelSlot(pSlot, PanelStoreAt(pStores, iFirstStore + i))) return FALSE;
  }
  return TRUE;
}

BOOL FlushPanelLines(PANEL_LINES *pLines, const PANEL_STORE_SET *pStores, DWORD iFirstStore,
                     LONG cSidePanels, DWORD cPageLines) {
  if (!StorePanelLines(pLines, pStores, iFirstStore)) return FALSE;
  for (DWORD i = 0; i < pLines->cSlots; i++) {
    PANEL_LINE_SLOT *pSlot = &pLines->aSlot[i];
    // Finalising overwrites dwFinal, so the first store pass must run before it; open runs are
    // left unfinalised and so are dropped.
    if (!PanelLineIsRun(pSlot->dwPrevious)) PanelSlotFinalise(pSlot);
  }
  if (!StorePanelLines(pLines, pStores, iFirstStore)) return FALSE;
  for (DWORD i = 0; i < pLines->cSlots; i++) PanelSlotStart(&pLines->aSlot[i]);

  // Positions without a line buffer never count a blank line, so keep their stores.
  for (LONG i = 0; i < cSidePanels && static_cast<DWORD>(i) < pLines->cSlots; i++) {
    // Only a position blank on every line of the page, such as 640 of 640, has its store emptied.
    if (pLines->aSlot[i].cBlankLines != cPageLines) continue;
    STORE_DESCRIPTOR *pStore = PanelStoreAt(pStores, iFirstStore + i);
    if (!pStore || !StoreClear(pStore)) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL PanelStoresEmpty(const PANEL_STORE_SET *pStores, LONG iFirstStore, LONG cCount) {
  // The sum is taken in 64 bits, so a large start plus count cannot wrap past the check.
  if (!pStores || cCount < 0 || iFirstStore < 0 ||
      static_cast<ULONGLONG>(iFirstStore) + static_cast<ULONGLONG>(cCount) > pStores->cStores) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  for (LONG i = 0; i < cCount; i++) {
    STORE_DESCRIPTOR *pStore = PanelStoreAt(pStores, static_cast<DWORD>(iFirstStore + i));
    if (!pStore) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    if (StoreLength(pStore) != 0) {
      // A filled store returns FALSE with ERROR_SUCCESS, telling it apart from the invalid-input
      // failures.
      SetLastError(ERROR_SUCCESS);
      return FALSE;
    }
  }
  return TRUE;
}

namespace {

PANEL_STORE_SET PanelStoresOf(const CARD_PDEV *pdev) {
  const WORK_BUFFER &wb = pdev->wbPanelStores;
  return PANEL_STORE_SET{wb.cElements, wb.cbElement, static_cast<BYTE *>(wb.pv)};
}

// The count of pages sent serves as the page index; its low bit picks the side.
LONG PanelPage(const CARD_PDEV *pdev) { return static_cast<LONG>(pdev->cPagesSent); }

// The side whose stores the page fills: the back only on an odd page of a two-sided card.
LONG PanelStoreSide(const CARD_PDEV *pdev) {
  return (RibbonIsTwoSided(&pdev->dm) && (pdev->cPagesSent & 1)) ? RIBBON_SIDE_BACK : RIBBON_SIDE_FRONT;
}

}  // namespace

BOOL CodePanelLines(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  return CodePanelLines(&pdev->PanelLines, PanelLineMarking(&pdev->dm, PanelPage(pdev)));
}

BOOL StorePanelLines(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  PANEL_STORE_SET set = PanelStoresOf(pdev);
  return StorePanelLines(&pdev->PanelLines, &set, PanelStoreBase(&pdev->dm, PanelPage(pdev)));
}

BOOL CodeStorePanelSlot(CARD_PDEV *pdev, DWORD iPosition) {
  if (!PdevCheck(pdev)) return FALSE;
  if (iPosition >= pdev->PanelLines.cSlots) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  PANEL_LINE_SLOT *pSlot = &pdev->PanelLines.aSlot[iPosition];
  PANEL_STORE_SET set = PanelStoresOf(pdev);
  const LONG iPage = PanelPage(pdev);
  // The store is looked up only if coding succeeds, and may be null when nothing became final.
  return CodePanelSlot(pSlot, (PanelLineMarking(&pdev->dm, iPage) >> iPosition) & 1) &&
         StorePanelSlot(pSlot, PanelStoreAt(&set, PanelStoreBase(&pdev->dm, iPage) + iPosition));
}

BOOL FlushPanelLines(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  PANEL_STORE_SET set = PanelStoresOf(pdev);
  // cSide limits which positions' stores may be emptied as blank; the device's line counter is
  // taken as the page's line count.
  LONG cSide = RibbonCountPanels(&pdev->dm, PANEL_ALL, PanelStoreSide(pdev), PanelPage(pdev));
  return FlushPanelLines(&pdev->PanelLines, &set, PanelStoreBase(&pdev->dm, PanelPage(pdev)), cSide,
                         pdev->dwLineCounter);
}

BOOL PanelStoresEmpty(const CARD_PDEV *pdev, LONG iSide) {
  if (!PdevCheck(pdev)) return FALSE;
  if (iSide != 0 && iSide != 1) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  PANEL_STORE_SET set = PanelStoresOf(pdev);
  LONG iFirst = iSide == 0 ? 0 : RibbonCountPanels(&pdev->dm, PANEL_ALL, RIBBON_SIDE_FRONT);
  LONG cCount = RibbonCountPanels(&pdev->dm, PANEL_PRINT_F_I, iSide == 0 ? RIBBON_SIDE_FRONT : RIBBON_SIDE_BACK);
  return PanelStoresEmpty(&set, iFirst, cCount);
}

BOOL PanelStoresStartPage(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  PANEL_STORE_SET set = PanelStoresOf(pdev);
  const DWORD iFirst = PanelStoreBase(&pdev->dm, PanelPage(pdev));
  const LONG cSide = RibbonCountPanels(&pdev->dm, PANEL_ALL, PanelStoreSide(pdev), PanelPage(pdev));
  // Every store of the page's side is emptied before the line state restarts.
  for (LONG i = 0; i < cSide; i++) {
    STORE_DESCRIPTOR *pStore = PanelStoreAt(&set, iFirst + static_cast<DWORD>(i));
    if (!pStore || !StoreClear(pStore)) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
  }
  return PanelLinesReset(&pdev->PanelLines);
}
