// Packets of the job stream and the order of a card's records.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstring>

#include "crypt.h"
#include "flags.h"
#include "jobstream.h"
#include "pdev.h"

namespace {

PACKET_BUFFER *PacketBufferOf(CARD_PDEV *pdev) {
  const WORK_BUFFER &wb = pdev->wbPacket;
  if (!wb.pv || wb.cElements == 0 || wb.cbElement < PACKET_BUFFER_MIN) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return static_cast<PACKET_BUFFER *>(wb.pv);
}

BOOL WriteAll(HANDLE hPrinter, const void *pv, DWORD cb) {
  DWORD cbWritten = 0;
  if (!WritePrinter(hPrinter, const_cast<void *>(pv), cb, &cbWritten)) return FALSE;
  if (cbWritten != cb) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

// The data text travels in packets of its own.
BOOL WriteDataText(CARD_PDEV *pdev) {
  const WORK_BUFFER &wb = pdev->wbDataText;
  if (!wb.pv || wb.cElements == 0 || wb.cbElement < sizeof(WCHAR)) return TRUE;
  const BYTE *pb = static_cast<const BYTE *>(wb.pv);
  const DWORD cMax = wb.cbElement / sizeof(WCHAR);
  DWORD cUnits = 0;
  while (cUnits < cMax && (pb[2 * cUnits] | pb[2 * cUnits + 1])) ++cUnits;
  if (cUnits == 0) return TRUE;
  // Always closed by a 0 unit of its own, even for a buffer filled to the end.
  const BYTE abEnd[2] = {};
  return JobFlushPacket(pdev, FALSE) && JobAppendRecordHeader(pdev, JR_DATA_TEXT, 2 * (cUnits + 1)) &&
         JobAppend(pdev, pb, 2 * cUnits) && JobAppend(pdev, abEnd, sizeof abEnd) && JobFlushPacket(pdev, FALSE);
}

// The store that keeps the first copy of a card, or NULL.
STORE_DESCRIPTOR *CopyStoreOf(CARD_PDEV *pdev) {
  const WORK_BUFFER &wb = pdev->wbCopyStore;
  return wb.cElements ? static_cast<STORE_DESCRIPTOR *>(WorkBufElement(&wb, 0)) : nullptr;
}

// A kept packet: u16 magic, u16 length, then the padded body in clear.
void KeepPacket(CARD_PDEV *pdev, WORD wMagic, WORD wLength, const BYTE *pbBody, DWORD cbBody) {
  if (!(pdev->dwState & PDEV_STATE_KEEP_COPY)) return;
  STORE_DESCRIPTOR *pStore = CopyStoreOf(pdev);
  const BYTE abHead[4] = {static_cast<BYTE>(wMagic), static_cast<BYTE>(wMagic >> 8), static_cast<BYTE>(wLength),
                          static_cast<BYTE>(wLength >> 8)};
  DWORD cbHead = 0, cbKept = 0;
  if (!pStore || !StoreAppend(pStore, abHead, sizeof abHead, &cbHead) || cbHead != sizeof abHead ||
      (cbBody && (!StoreAppend(pStore, pbBody, cbBody, &cbKept) || cbKept != cbBody)))
    pdev->dwState &= ~PDEV_STATE_KEEP_COPY;  // the later copies are then written afresh
}

// A later copy: the copies of a card differ only in their session keys, so
// the kept packets of the first are encrypted afresh, from the store into the
// packet buffer.
BOOL ReplayCopy(CARD_PDEV *pdev, STORE_DESCRIPTOR *pStore) {
  if (!JobBeginPackets(pdev) || !JobSendKeyPacket(pdev, TRUE)) return FALSE;
  PACKET_BUFFER *pBuf = PacketBufferOf(pdev);
  if (!pBuf) return FALSE;
  if (!StoreRewind(pStore)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  JOB_LINE_CURSOR cursor{};
  for (;;) {
    BYTE abHead[4];
    const DWORD cbHead = JobReadStoreBytes(pStore, &cursor, abHead, sizeof abHead);
    if (cbHead == 0) return TRUE;
    const WORD wMagic = static_cast<WORD>(abHead[0] | abHead[1] << 8);
    const WORD wLength = static_cast<WORD>(abHead[2] | abHead[3] << 8);
    const DWORD cbBody = wLength & JOB_LENGTH_MASK;
    if (cbHead != sizeof abHead || cbBody > JOB_PACKET_PAYLOAD_MAX || cbBody % AES_BLOCK_BYTES) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    // A body that lies whole in the current chunk is read where it is; one that goes on
    // in the next is gathered first.
    const BYTE *pbClear = pBuf->abPayload;
    if (cbBody <= cursor.cbLeft) {
      pbClear = cursor.pb;
      cursor.pb += cbBody;
      cursor.cbLeft -= cbBody;
    } else if (JobReadStoreBytes(pStore, &cursor, pBuf->abPayload, cbBody) != cbBody) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    if (cbBody && !AesEncryptBlocksTo(&pdev->aesSession, pbClear, pBuf->abPayload, cbBody)) return FALSE;
    if (!JobWritePacket(pdev, wMagic, wLength, pBuf->abPayload, cbBody)) return FALSE;
  }
}

BOOL WriteCopy(CARD_PDEV *pdev, BOOL bBackFirst) {
  if (!JobBeginPackets(pdev) || !JobSendKeyPacket(pdev, TRUE)) return FALSE;
  if (!JobAppendRecordHeader(pdev, JR_COPY_START, 0) || !JobFlushPacket(pdev, TRUE)) return FALSE;
  if (!WriteDataText(pdev)) return FALSE;
  if (!JobWriteSetup(pdev) || !JobWriteLamination(pdev, TRUE) || !JobWriteMagnetic(pdev)) return FALSE;

  const LONG cPasses = PdevIsTwoSided(&pdev->dm) ? 2 : 1;
  for (LONG iPass = 0; iPass < cPasses; ++iPass) {
    const LONG iSide = bBackFirst ? 1 - iPass : iPass;
    if (!JobWriteSidePanels(pdev, iSide) || !JobWriteHPanel(pdev, iSide) || !JobWriteOverlayPanel(pdev, iSide) ||
        !JobWriteTransfer(pdev, iSide))
      return FALSE;
  }
  if (!JobWriteLamination(pdev, FALSE)) return FALSE;
  return JobFlushPacket(pdev, FALSE) && JobAppendRecordHeader(pdev, JR_END_OF_CARD, JR_END_OF_CARD_BYTES) &&
         JobAppendZeros(pdev, JR_END_OF_CARD_BYTES) && JobFlushPacket(pdev, FALSE);
}

}  // namespace

BOOL JobBeginPackets(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  PACKET_BUFFER *pBuf = PacketBufferOf(pdev);
  if (!pBuf) return FALSE;
  pBuf->cbFill = 0;
  return TRUE;
}

BOOL JobAppendBytes(CARD_PDEV *pdev, const void *pv, DWORD cb, DWORD *pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!PdevCheck(pdev)) return FALSE;
  PACKET_BUFFER *pBuf = PacketBufferOf(pdev);
  if (!pBuf || !pv || cb == 0 || !pcbWritten) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (pBuf->cbFill > JOB_PACKET_PAYLOAD_MAX) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const BYTE *pb = static_cast<const BYTE *>(pv);
  while (cb) {
    DWORD cbTake = JOB_PACKET_PAYLOAD_MAX - pBuf->cbFill;
    if (cbTake > cb) cbTake = cb;
    memcpy(pBuf->abPayload + pBuf->cbFill, pb, cbTake);
    pBuf->cbFill += cbTake;
    pb += cbTake;
    cb -= cbTake;
    *pcbWritten += cbTake;
    if (pBuf->cbFill == JOB_PACKET_PAYLOAD_MAX && !JobFlushPacket(pdev, FALSE)) return FALSE;
  }
  return TRUE;
}

BOOL JobWritePacket(CARD_PDEV *pdev, WORD wMagic, WORD wLength, const BYTE *pbBody, DWORD cbBody) {
  if (!PdevCheck(pdev)) return FALSE;
  const BYTE abHead[JOB_PACKET_HEAD] = {static_cast<BYTE>(wMagic), static_cast<BYTE>(wMagic >> 8),
                                        static_cast<BYTE>(JOB_CHANNEL), 0,
                                        static_cast<BYTE>(wLength), static_cast<BYTE>(wLength >> 8)};
  const BYTE abTrailer[JOB_PACKET_TRAILER] = {static_cast<BYTE>(JOB_TRAILER), static_cast<BYTE>(JOB_TRAILER >> 8)};
  // The body write happens also when it is empty: the printer's side counts three writes per packet.
  static const BYTE abNone[1] = {};
  return WriteAll(pdev->hPrinter, abHead, sizeof abHead) &&
         WriteAll(pdev->hPrinter, cbBody ? pbBody : abNone, cbBody) &&
         WriteAll(pdev->hPrinter, abTrailer, sizeof abTrailer);
}

BOOL JobFlushPacket(CARD_PDEV *pdev, BOOL bStart) {
  if (!PdevCheck(pdev)) return FALSE;
  PACKET_BUFFER *pBuf = PacketBufferOf(pdev);
  if (!pBuf) return FALSE;
  const DWORD cb = pBuf->cbFill;
  pBuf->cbFill = 0;
  if (cb > JOB_PACKET_PAYLOAD_MAX) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const WORD wMagic = static_cast<WORD>(bStart ? JOB_MAGIC_QS : JOB_MAGIC_QG);
  if (cb == 0) {
    if (!bStart) return TRUE;
    KeepPacket(pdev, wMagic, 0, nullptr, 0);
    return JobWritePacket(pdev, wMagic, 0, nullptr, 0);
  }
  const DWORD cPad = (AES_BLOCK_BYTES - cb % AES_BLOCK_BYTES) % AES_BLOCK_BYTES;
  memset(pBuf->abPayload + cb, 0, cPad);
  const DWORD cbBody = cb + cPad;
  const WORD wLength = static_cast<WORD>((cbBody & JOB_LENGTH_MASK) | (cPad << JOB_PAD_SHIFT));
  KeepPacket(pdev, wMagic, wLength, pBuf->abPayload, cbBody);
  if (!AesEncryptBlocks(&pdev->aesSession, pBuf->abPayload, cbBody)) return FALSE;
  return JobWritePacket(pdev, wMagic, wLength, pBuf->abPayload, cbBody);
}

BOOL JobWriteCard(SURFOBJ *pso) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return FALSE;
  const CARD_DEVMODE *pdm = &pdev->dm;
  const BOOL bTwoSided = PdevIsTwoSided(pdm);
  if (bTwoSided && (pdev->cPagesSent & 1) == 0) return TRUE;

  // A printer whose magnetic module sits before the flipper takes the back
  // first; only a "MagModule" of 0 keeps the front first.
  const BOOL bBackFirst = bTwoSided && pdm->dmPublic.dmDuplex == DMDUP_VERTICAL &&
                          GetDriverModuleFlag(pdev->hPrinter, MODULE_MAG);
  const LONG cCopies = pdm->dmPublic.dmCopies > 0 ? pdm->dmPublic.dmCopies : 1;
  STORE_DESCRIPTOR *pKept = cCopies > 1 ? CopyStoreOf(pdev) : nullptr;
  if (pKept && StoreClear(pKept)) pdev->dwState |= PDEV_STATE_KEEP_COPY;
  const BOOL fFirst = WriteCopy(pdev, bBackFirst);
  const bool fKept = (pdev->dwState & PDEV_STATE_KEEP_COPY) != 0;
  pdev->dwState &= ~PDEV_STATE_KEEP_COPY;
  BOOL fOk = fFirst;
  for (LONG i = 1; i < cCopies && fOk; ++i) fOk = fKept ? ReplayCopy(pdev, pKept) : WriteCopy(pdev, bBackFirst);
  if (pKept) StoreClear(pKept);
  return fOk && JobSendKeyPacket(pdev, FALSE);
}
