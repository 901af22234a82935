// The panels of a card side in the job stream: panel headers, the stored
// line records, the H panel and the transfer records of a side.
#include <windows.h>

#include <cstring>

#include "halftone.h"
#include "jobstream.h"
#include "panelcodes.h"
#include "panelline.h"
#include "pdev.h"
#include "render.h"
#include "ribbon.h"
#include "store.h"

namespace {

// Any value but 0 maps to the back.
LONG RibbonSide(LONG iSide) { return iSide == 0 ? RIBBON_SIDE_FRONT : RIBBON_SIDE_BACK; }

LONG Count(const CARD_PDEV *pdev, LONG iKinds, LONG iRibbonSide) {
  return RibbonCountPanels(&pdev->dm, iKinds, iRibbonSide);
}

// Only the buffer's count, element size and pointer are passed on to PanelStoreAt.
PANEL_STORE_SET StoresOf(const CARD_PDEV *pdev) {
  const WORK_BUFFER &wb = pdev->wbPanelStores;
  return PANEL_STORE_SET{wb.cElements, wb.cbElement, static_cast<BYTE *>(wb.pv)};
}

// Store iStore of the device, or NULL with ERROR_INVALID_DATA.
STORE_DESCRIPTOR *StoreOf(const CARD_PDEV *pdev, LONG iStore) {
  const PANEL_STORE_SET set = StoresOf(pdev);
  // A negative index is refused here, before the cast to DWORD could turn it into a huge one.
  STORE_DESCRIPTOR *pStore = iStore >= 0 ? PanelStoreAt(&set, static_cast<DWORD>(iStore)) : nullptr;
  if (!pStore) SetLastError(ERROR_INVALID_DATA);
  return pStore;
}

BOOL Invalid() {
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

// Heat class of a panel code; -1 for a code the printer does not know.
LONG HeatClassOf(LONG iCode) {
  // Codes 1, 2, 3, 5 and 12 are also the ones JobWritePanel treats as image panels. Code 0, code 8
  // and any code above 12 give -1, which JobWritePanel refuses.
  switch (iCode) {
    case 1: case 2: case 3: case 5: case 12: return PANEL_HEAT_DYE;
    case 4: case 9: return PANEL_HEAT_RESIN;
    case 6: case 7: case 10: case 11: return PANEL_HEAT_OVERLAY;
    default: return -1;
  }
}

// Only the low 16 bits are written, little-endian. For example, -12 is written as F4 FF.
void Put16(BYTE *pb, LONG v) {
  pb[0] = static_cast<BYTE>(v);
  pb[1] = static_cast<BYTE>(static_cast<DWORD>(v) >> 8);
}

void Put32(BYTE *pb, DWORD v) {
  for (int i = 0; i < 4; ++i) pb[i] = static_cast<BYTE>(v >> (8 * i));
}

// The next byte of the store; false at its end.
bool NextByte(STORE_DESCRIPTOR *pStore, JOB_LINE_CURSOR *pCursor, BYTE *pb) {
  return JobReadStoreBytes(pStore, pCursor, pb, 1) == 1;
}

// The length of the line record at pb when it lies whole in the cb bytes there and fits
// cbLine, else 0: the record goes on in the next chunk or is not one, and the reading a
// byte at a time decides.
DWORD RecordInChunk(const BYTE *pb, DWORD cb, DWORD cbLine) {
  // A record starts with one of the two RLE leads, then a repeat byte, so its groups begin at
  // offset 2.
  if (cb < 2 || (pb[0] != PANEL_LINE_RLE && pb[0] != PANEL_LINE_RLE_ALT)) return 0;
  DWORD at = 2, cDots = 0;
  while (cDots < PANEL_LINE_DOTS) {
    if (at >= cb) return 0;
    const BYTE c = pb[at];
    // A group byte c below 128 is followed by one data byte covering c + 1 dots. From 128 upward
    // it is followed by c - 127 data bytes, one dot each. For example, c = 5 takes 2 bytes for 6
    // dots, and c = 130 takes 4 bytes for 3 dots.
    const DWORD cData = c < 128 ? 1 : c - 127u;
    const DWORD cGroupDots = c < 128 ? c + 1u : cData;
    // A group that overshoots the dot count or cbLine gives 0 here. The byte-at-a-time reader then
    // meets the same group and refuses it with ERROR_INVALID_DATA.
    if (cDots + cGroupDots > PANEL_LINE_DOTS || at + 1 + cData > cbLine) return 0;
    at += 1 + cData;
    // A group cut at the chunk's end gives 0, so JobReadLineRecord gathers it across chunks.
    if (at > cb) return 0;
    cDots += cGroupDots;
  }
  return at;
}

// An empty H store is filled with one flat level over the card width, for
// every line of the card.
BOOL FillHStore(CARD_PDEV *pdev, STORE_DESCRIPTOR *pStore) {
  BYTE abRecord[PANEL_LINE_RECORD_SIZE] = {};
  const LONG cxWidth = pdev->cxCard < PANEL_LINE_DOTS ? static_cast<LONG>(pdev->cxCard) : PANEL_LINE_DOTS;
  abRecord[0] = PANEL_LINE_RAW;
  // The level fills the last cxWidth dots of the raw line. With a 600-dot card and a 768-dot line,
  // the first 168 dots stay 0.
  memset(abRecord + PANEL_LINE_DOT_OFFSET + (PANEL_LINE_DOTS - cxWidth), 0x69, static_cast<size_t>(cxWidth));
  if (!FinishPanelLine(pdev, abRecord, cxWidth, LineShift(pdev), FINISH_FLAT)) return FALSE;
  DWORD cbRecord = CodePanelLine(abRecord, FALSE);
  // The coder's blank answer stands for a record of PANEL_LINE_BLANK_SIZE bytes. Any other length
  // outside the range from blank size to record size is refused.
  if (cbRecord == PANEL_LINE_BLANK_ANSWER) cbRecord = PANEL_LINE_BLANK_SIZE;
  if (cbRecord < PANEL_LINE_BLANK_SIZE || cbRecord > PANEL_LINE_RECORD_SIZE) return Invalid();
  // The one coded line is appended again and again, each copy covering up to PANEL_LINE_MAX_LINES
  // lines through its repeat byte (the line count minus 1). With a maximum of 256, a card of 1000
  // lines takes records of 256, 256, 256 and 232 lines. A cyCard of 0 appends nothing.
  for (DWORD cLeft = pdev->cyCard; cLeft > 0;) {
    const DWORD cGroup = cLeft < PANEL_LINE_MAX_LINES ? cLeft : PANEL_LINE_MAX_LINES;
    abRecord[1] = static_cast<BYTE>(cGroup - 1);
    DWORD cbWritten = 0;
    if (!StoreAppend(pStore, abRecord, cbRecord, &cbWritten) || cbWritten != cbRecord) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    cLeft -= cGroup;
  }
  return TRUE;
}

// FALSE for a side with ink, and for an error (last error set).
BOOL SideBlank(const CARD_PDEV *pdev, LONG iSide, BOOL *pbBlank) {
  // The last error is cleared first. A FALSE from PanelStoresEmpty that sets no error then reads
  // as a side with ink, while one that sets an error makes SideBlank return FALSE.
  SetLastError(ERROR_SUCCESS);
  *pbBlank = PanelStoresEmpty(pdev, iSide);
  return *pbBlank || GetLastError() == ERROR_SUCCESS;
}

}  // namespace

// The copy runs across chunk boundaries, loading the next chunk whenever the current one is used
// up. It stops short at the store's end or at a failed or empty chunk read. The cursor keeps
// pointing into the chunk read last.
DWORD JobReadStoreBytes(STORE_DESCRIPTOR *pStore, JOB_LINE_CURSOR *pCursor, BYTE *pb, DWORD cb) {
  DWORD cbDone = 0;
  while (cbDone < cb) {
    if (pCursor->cbLeft == 0) {
      const BYTE *pbChunk = nullptr;
      DWORD cbChunk = 0;
      if (!StoreReadChunk(pStore, &pbChunk, &cbChunk) || cbChunk == 0 || !pbChunk) break;
      pCursor->pb = pbChunk;
      pCursor->cbLeft = cbChunk;
    }
    const DWORD cbTake = cb - cbDone < pCursor->cbLeft ? cb - cbDone : pCursor->cbLeft;
    memcpy(pb + cbDone, pCursor->pb, cbTake);
    pCursor->pb += cbTake;
    pCursor->cbLeft -= cbTake;
    cbDone += cbTake;
  }
  return cbDone;
}

BOOL JobReadLineRecord(STORE_DESCRIPTOR *pStore, JOB_LINE_CURSOR *pCursor, BYTE *pbLine, DWORD cbLine,
                       DWORD *pcbRecord) {
  if (pcbRecord) *pcbRecord = 0;
  if (!pStore || !pCursor || !pbLine || !pcbRecord || cbLine < 2) return Invalid();
  // If the whole record lies in the current chunk, it is copied at once. A zeroed cursor (cbLeft
  // 0) always takes the byte path, which loads the first chunk.
  if (const DWORD cbWhole = RecordInChunk(pCursor->pb, pCursor->cbLeft, cbLine)) {
    memcpy(pbLine, pCursor->pb, cbWhole);
    pCursor->pb += cbWhole;
    pCursor->cbLeft -= cbWhole;
    *pcbRecord = cbWhole;
    return TRUE;
  }
  BYTE b = 0;
  // A store ending exactly at a record boundary is the normal end: TRUE with *pcbRecord 0. An end
  // anywhere after the lead byte is refused.
  if (!NextByte(pStore, pCursor, &b)) return TRUE;  // the end of the store
  if (b != PANEL_LINE_RLE && b != PANEL_LINE_RLE_ALT) return Invalid();
  DWORD cb = 0;
  pbLine[cb++] = b;
  if (!NextByte(pStore, pCursor, &b)) return Invalid();
  pbLine[cb++] = b;
  DWORD cDots = 0;
  while (cDots < PANEL_LINE_DOTS) {
    BYTE c = 0;
    if (!NextByte(pStore, pCursor, &c)) return Invalid();
    const DWORD cData = c < 128 ? 1 : c - 127u;
    const DWORD cGroupDots = c < 128 ? c + 1u : cData;
    // These are the same limits RecordInChunk applies, so both paths accept the same records.
    if (cDots + cGroupDots > PANEL_LINE_DOTS || cb + 1 + cData > cbLine) return Invalid();
    pbLine[cb++] = c;
    if (JobReadStoreBytes(pStore, pCursor, pbLine + cb, cData) != cData) return Invalid();
    cb += cData;
    cDots += cGroupDots;
  }
  *pcbRecord = cb;
  return TRUE;
}

BOOL JobWritePanel(CARD_PDEV *pdev, STORE_DESCRIPTOR *pStore, LONG iSide, LONG iIndex) {
  if (!PdevCheck(pdev)) return FALSE;
  if (!pStore || (iSide != 0 && iSide != 1) || iIndex < 0) return Invalid();
  const CARD_DEVMODE *pdm = &pdev->dm;
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  const LONG iCode = PanelCodeOf(pdm, RibbonSide(iSide), iIndex);
  const LONG iClass = HeatClassOf(iCode);
  if (iClass < 0) return Invalid();
  // Bit 0x2 of the device options or bit 0x8 of the print options reverses the side code: the
  // front gets 1 and the back 2 unless swapped.
  const bool bSwapSides = (p.dwDeviceOptions & 0x2u) || (p.dwPrintOptions & 0x8u);
  const LONG iSideCode = (iSide == 0) != bSwapSides ? 1 : 2;
  const bool bImagePanel = (iCode >= 1 && iCode <= 5) || iCode == 12;

  BYTE abLine[PANEL_LINE_RECORD_SIZE];
  JOB_LINE_CURSOR cursor{};
  DWORD cbRecord = 0;
  ULONGLONG cbLines = 0, cLines = 0;
  // This first of two passes over the store totals the lines (each record's repeat byte plus one)
  // and the bytes the records take once sent, counted as stored length plus 10. The header needs
  // both totals before any record is appended.
  if (!StoreRewind(pStore)) return Invalid();
  for (;;) {
    if (!JobReadLineRecord(pStore, &cursor, abLine, sizeof abLine, &cbRecord)) return FALSE;
    if (cbRecord == 0) break;
    cbLines += cbRecord + 10u;
    cLines += abLine[1] + 1u;
  }
  // The line count must fit the header's 16-bit field, and the byte count must fit a signed 32-bit
  // value.
  if (cLines > 0xFFFFu || cbLines > 0x7FFFFFFFu) return Invalid();
  // Packets after the first that the line records take, each with its own head and trailer.
  const ULONGLONG cMore =
      cbLines <= JOB_PANEL_FIRST_PACKET_LINES
          ? 0
          : (cbLines - JOB_PANEL_FIRST_PACKET_LINES + JOB_PACKET_PAYLOAD_MAX - 1) / JOB_PACKET_PAYLOAD_MAX;
  // For example, cbLines 1000 exceeds the 482 bytes (512 - 8 - 22) left in the header's packet.
  // The remaining 518 bytes need 2 more packets, so 1000 + 8 * 2 = 1016 is announced.
  const ULONGLONG cbAnnounced = cbLines + (JOB_PACKET_HEAD + JOB_PACKET_TRAILER) * cMore;

  // Bytes 18 to 21 of the header's payload are left zero.
  BYTE abHeader[JOB_RECORD_HEADER_BYTES + JR_PANEL_HEADER_BYTES] = {};
  Put32(abHeader, JR_PANEL_HEADER);
  Put32(abHeader + 4, JR_PANEL_HEADER_BYTES);
  BYTE *pb = abHeader + JOB_RECORD_HEADER_BYTES;
  Put16(pb + 0, 16);
  Put16(pb + 2, iIndex);
  Put16(pb + 4, iSideCode);
  Put16(pb + 6, iCode);
  Put16(pb + 8, PanelHeatOf(pdm, RibbonSide(iSide), iClass));
  // Image panels carry the horizontal image offset times -4, and other panels carry 0. For
  // example, an offset of 3 is written as -12.
  Put16(pb + 10, bImagePanel ? -4 * p.iImageOffsetH : 0);
  Put16(pb + 12, static_cast<LONG>(cLines));
  Put32(pb + 14, static_cast<DWORD>(cbAnnounced));
  // The flush makes the header start a fresh packet, which is what the packet count above assumes.
  if (!JobFlushPacket(pdev, FALSE) || !JobAppend(pdev, abHeader, sizeof abHeader)) return FALSE;

  // The first pass left the cursor at the store's end, so the store is rewound and the cursor
  // zeroed again.
  if (!StoreRewind(pStore)) return Invalid();
  cursor = JOB_LINE_CURSOR{};
  for (;;) {
    if (!JobReadLineRecord(pStore, &cursor, abLine, sizeof abLine, &cbRecord)) return FALSE;
    if (cbRecord == 0) break;
    BYTE abHead[JR_PANEL_LINES_HEAD] = {};
    Put32(abHead, JR_PANEL_LINES);
    Put32(abHead + 4, 0);
    Put16(abHead + 8, abLine[1] + 1);
    // The second and third bytes of the coded data (record bytes 3 and 4).
    abHead[10] = abLine[PANEL_LINE_CODE_OFFSET + 1];
    abHead[11] = abLine[PANEL_LINE_CODE_OFFSET + 2];
    if (!JobAppend(pdev, abHead, sizeof abHead) ||
        !JobAppend(pdev, abLine + PANEL_LINE_CODE_OFFSET, cbRecord - PANEL_LINE_CODE_OFFSET))
      return FALSE;
  }
  // The panel's last packet is sent before the next step appends anything.
  return JobFlushPacket(pdev, FALSE);
}

BOOL JobWriteSidePanels(CARD_PDEV *pdev, LONG iSide) {
  if (!PdevCheck(pdev)) return FALSE;
  if (iSide != 0 && iSide != 1) return Invalid();
  // The back's stores follow all the front's stores, so the back starts at the count of the
  // front's stores.
  const LONG iStart = iSide == 0 ? 0 : Count(pdev, PANEL_ALL, RIBBON_SIDE_FRONT);
  const LONG cPanels = Count(pdev, PANEL_PRINT_F_I, RibbonSide(iSide));
  // The side's range of stores is checked against the store count before any store is indexed.
  if (iStart < 0 || cPanels < 0 ||
      static_cast<ULONGLONG>(iStart) + static_cast<ULONGLONG>(cPanels) > pdev->wbPanelStores.cElements)
    return Invalid();
  for (LONG i = 0; i < cPanels; ++i) {
    // This is checked for each panel. Panels already written stay sent.
    if (JobPrintingDisabled(pdev)) break;
    STORE_DESCRIPTOR *pStore = StoreOf(pdev, iStart + i);
    if (!pStore) return FALSE;
    // An empty store is skipped but keeps its index, so i still gives the panel's position for its
    // header.
    if (StoreLength(pStore) != 0 && !JobWritePanel(pdev, pStore, iSide, i)) return FALSE;
  }
  return TRUE;
}

BOOL JobWriteHPanel(CARD_PDEV *pdev, LONG iSide) {
  if (!PdevCheck(pdev)) return FALSE;
  if (iSide != 0 && iSide != 1) return Invalid();
  if (JobPrintingDisabled(pdev)) return TRUE;
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  // With bit 0x2 set, the store always comes from the front set. Otherwise w equals iSide and
  // picks the set.
  const bool bBackOnly = (p.dwDeviceOptions & 0x2u) != 0;
  const LONG w = bBackOnly ? 1 - iSide : iSide;
  if (RibbonCountPanels(&pdev->dm, PANEL_H, RIBBON_SIDE_OF_PAGE, iSide) < 1) return TRUE;
  // The side printed in this pass decides, whichever side it lands on.
  BOOL bBlank = FALSE;
  if (!SideBlank(pdev, iSide, &bBlank)) return FALSE;
  if (bBlank) return TRUE;
  // The H store comes right after the front's F panels, or, for the back, after all front stores
  // and the back's F panels.
  const LONG iStore = (w == 0 || bBackOnly) ? Count(pdev, PANEL_PRINT_F, RIBBON_SIDE_FRONT)
                                            : Count(pdev, PANEL_PRINT_F, RIBBON_SIDE_BACK) +
                                                  Count(pdev, PANEL_ALL, RIBBON_SIDE_FRONT);
  STORE_DESCRIPTOR *pStore = StoreOf(pdev, iStore);
  if (!pStore) return FALSE;
  // An empty H store is given the flat level, so a side that is not blank always gets an H panel.
  if (StoreLength(pStore) == 0 && !FillHStore(pdev, pStore)) return FALSE;
  return JobWritePanel(pdev, pStore, iSide, Count(pdev, PANEL_PRINT_F_I, RibbonSide(iSide)));
}

BOOL JobSideWantsOverlay(const CARD_PDEV *pdev, LONG iSide) {
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  // A laminated side also wants an overlay when the front lamination type is -1 or -2, whichever
  // side is asked about.
  if (iSide == 0 && ((p.dwOptions & 0x400u) || (p.dwDeviceOptions & 0x80000u))) return TRUE;
  if (iSide == 1 && ((p.dwOptions & 0x20000000u) || (p.dwDeviceOptions & 0x100000u))) return TRUE;
  return JobLaminatedSide(pdev, iSide) && (p.iLamTypeFront == -1 || p.iLamTypeFront == -2);
}

BOOL JobWriteOverlayPanel(CARD_PDEV *pdev, LONG iSide) {
  if (!PdevCheck(pdev)) return FALSE;
  if (iSide != 0 && iSide != 1) return Invalid();
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  // s, the side after any swap, decides the settings. iSide still decides blankness and the panel
  // index.
  const LONG s = (p.dwDeviceOptions & 0x2u) ? 1 - iSide : iSide;
  if (!JobSideWantsOverlay(pdev, s) || Count(pdev, PANEL_OVERLAY, RIBBON_SIDE_BOTH) < 1) return TRUE;
  const BOOL bLaminated = JobLaminatedSide(pdev, s);
  // A laminated side with a lamination type from 0 to 4 gets no overlay panel.
  if (bLaminated && p.iLamTypeFront >= 0 && p.iLamTypeFront <= 4) return TRUE;
  // With printing disabled, only a laminated side still gets its overlay.
  if (JobPrintingDisabled(pdev) && !bLaminated) return TRUE;
  BOOL bBlank = FALSE;
  if (!SideBlank(pdev, iSide, &bBlank)) return FALSE;
  if (bBlank) return TRUE;
  STORE_DESCRIPTOR *pStore = BuildOverlayPanel(pdev, s);
  if (!pStore) return FALSE;
  // An overlay that was built but holds nothing is an error rather than being skipped.
  if (StoreLength(pStore) == 0) return Invalid();
  return JobWritePanel(pdev, pStore, iSide, Count(pdev, PANEL_PRINT_F_I, RibbonSide(iSide)));
}

BOOL JobWriteTransfer(CARD_PDEV *pdev, LONG iSide) {
  if (!PdevCheck(pdev)) return FALSE;
  if (iSide != 0 && iSide != 1) return Invalid();
  if (JobPrintingDisabled(pdev)) return TRUE;
  const LONG iStart = iSide == 0 ? 0 : Count(pdev, PANEL_ALL, RIBBON_SIDE_FRONT);
  const LONG cStores = Count(pdev, PANEL_ALL, RibbonSide(iSide));
  bool bInk = false;
  // The loop stops at the first store holding data; a side with none gets no transfer records.
  for (LONG i = 0; i < cStores && !bInk; ++i) {
    STORE_DESCRIPTOR *pStore = StoreOf(pdev, iStart + i);
    if (!pStore) return FALSE;
    bInk = StoreLength(pStore) != 0;
  }
  if (!bInk) return TRUE;
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  const DWORD dwDwell = static_cast<DWORD>(p.iTransferDwell[0]);
  BYTE abReserved[JOB_RECORD_HEADER_BYTES + JR_TRANSFER_BYTES] = {};
  Put32(abReserved, JR_TRANSFER_RESERVED);
  Put32(abReserved + 4, JR_TRANSFER_BYTES);
  Put16(abReserved + 8, 4);
  BYTE abSpeed[JOB_RECORD_HEADER_BYTES + JR_TRANSFER_BYTES] = {};
  Put32(abSpeed, JR_TRANSFER_SPEED);
  Put32(abSpeed + 4, JR_TRANSFER_BYTES);
  Put16(abSpeed + 8, 4);
  // The speed is 6000 divided by the first dwell value: a dwell of 40 gives 150. A dwell of 0
  // writes 0 rather than dividing.
  Put16(abSpeed + 10, dwDwell ? static_cast<LONG>(6000u / dwDwell) : 0);
  // Both records are only appended here. They wait in the packet buffer for the next flush.
  return JobAppend(pdev, abReserved, sizeof abReserved) && JobAppend(pdev, abSpeed, sizeof abSpeed);
}
