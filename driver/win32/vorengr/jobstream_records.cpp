// The fixed records of a card: setup, transfer, lamination, magnetic tracks.
#include <windows.h>

#include <openssl/crypto.h>

#include <cstring>

#include "jobstream.h"
#include "magnetic.h"
#include "media.h"
#include "pdev.h"
#include "ribbon.h"

namespace {

// One record being put together: header and payload, little-endian.
struct RECORD {
  // The header takes the first bytes, type then payload length as two Put32 calls, and cb is where
  // the next byte goes.
  BYTE ab[JOB_RECORD_HEADER_BYTES + 48] = {};
  DWORD cb = 0;

  RECORD(DWORD dwType, DWORD cbPayload) {
    Put32(dwType);
    Put32(cbPayload);
  }
  // The low byte comes first; a negative value is stored in two's complement, so -4 becomes FC FF.
  void Put16(LONG v) {
    ab[cb++] = static_cast<BYTE>(v);
    ab[cb++] = static_cast<BYTE>(static_cast<DWORD>(v) >> 8);
  }
  void Put32(DWORD v) {
    for (int i = 0; i < 4; ++i) ab[cb++] = static_cast<BYTE>(v >> (8 * i));
  }
};

BOOL Append(CARD_PDEV *pdev, const RECORD &r) { return JobAppend(pdev, r.ab, r.cb); }

// Source 255 uses the state flags, and input 1 wins when both are set; other sources give 0.
LONG InputCode(const CARD_PDEV *pdev) {
  switch (pdev->dm.dmPublic.dmDefaultSource) {
    case 253: return 2;
    case 254: return 1;
    case 255:
      if (pdev->dwState & PDEV_STATE_PT_INPUT1) return 1;
      if (pdev->dwState & PDEV_STATE_PT_INPUT2) return 2;
      return 0;
    default: return 0;
  }
}

LONG FilmCode(LONG iFilmType) {
  switch (iFilmType) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
  }
}

// Thickness 2 and any value not listed give 30.
LONG ThicknessCode(LONG iCardThickness) {
  switch (iCardThickness) {
    case 0: return 10;
    case 1: return 20;
    case 3: return 40;
    default: return 30;
  }
}

// A speed of 0 (never admitted by the device-mode checks) gives code 0
// rather than a division by zero.
LONG LamSpeedCode(WORD wSpeed) { return wSpeed ? static_cast<LONG>((9765625u / wSpeed + 500u) / 1000u) : 0; }
// Rounds tenths to the nearest whole value: 1655 gives (1655 + 5) / 10 = 166.
LONG LamTempCode(WORD wTenths) { return (static_cast<LONG>(wTenths) + 5) / 10; }

// Sides 1 and 2 change places only when capability bit 0x8 and print option 0x8 are both set. Any
// side other than 1..4 gives 0, and then JobWriteLamination writes no record.
LONG LamSideMode(const CARD_DEVMODE_PRIVATE &p) {
  const bool bSwap = (p.dwCapsD & 0x8u) && (p.dwPrintOptions & 0x8u);
  switch (p.iLamSide) {
    case 1: return bSwap ? 2 : 1;
    case 2: return bSwap ? 1 : 2;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

// The first flag that matches wins, so the device option beats both print options.
LONG CoercivityCode(const CARD_DEVMODE_PRIVATE &p) {
  if (p.dwDeviceOptions & 0x80u) return 1;      // "Low"
  if (p.dwPrintOptions & 0x20000u) return 2;    // "Medium"
  if (p.dwPrintOptions & 0x1000u) return 3;     // "Super"
  return 0;                                     // "Hi"
}

BOOL WriteTracks(CARD_PDEV *pdev, const BYTE (*abTrack)[4 + MAG_RECORD_MAX_DATA], const LONG *acbTrack,
                 LONG cTracks) {
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  // The header goes out only for a device with magnetic capability and at least one non-empty
  // track. It announces cTracks, the number of track records that follow.
  if ((p.dwCapsA & MAG_CAPS_PRESENT) && cTracks > 0) {
    RECORD h(JR_MAG_HEADER, JR_MAG_HEADER_BYTES);
    h.Put16(18);
    h.Put16(0);
    h.Put16(0);
    h.Put16(0);
    h.Put16(CoercivityCode(p));
    h.Put16(p.iMagCoercivity);
    h.Put16((p.dwAreaFlags & 0x400u) ? 0 : 1);
    h.Put16(cTracks);
    for (int i = 0; i < 4; ++i) h.Put16(0);
    if (!Append(pdev, h)) return FALSE;
  }
  // Tracks go out in order 1..3; an empty one is skipped, and each other one is written as a
  // record header followed by its payload.
  for (LONG i = 0; i < 3; ++i) {
    if (acbTrack[i] == 0) continue;
    if (!JobAppendRecordHeader(pdev, JR_MAG_TRACK, static_cast<DWORD>(acbTrack[i])) ||
        !JobAppend(pdev, abTrack[i], static_cast<DWORD>(acbTrack[i])))
      return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL JobAppend(CARD_PDEV *pdev, const void *pv, DWORD cb) {
  // A zero-length append writes nothing and only checks the pdev.
  if (cb == 0) return PdevCheck(pdev);
  DWORD cbWritten = 0;
  return JobAppendBytes(pdev, pv, cb, &cbWritten);
}

BOOL JobAppendZeros(CARD_PDEV *pdev, DWORD cb) {
  static const BYTE abZero[64] = {};
  // Zeros go out in chunks of at most 64 bytes: 150 becomes 64, 64 and 22.
  while (cb) {
    const DWORD n = cb < sizeof abZero ? cb : static_cast<DWORD>(sizeof abZero);
    if (!JobAppend(pdev, abZero, n)) return FALSE;
    cb -= n;
  }
  return TRUE;
}

BOOL JobAppendRecordHeader(CARD_PDEV *pdev, DWORD dwType, DWORD cbLength) {
  RECORD r(dwType, cbLength);
  return Append(pdev, r);
}

BOOL JobPrintingDisabled(const CARD_PDEV *pdev) {
  return (pdev->dm.dmPrivate.dwCapsB & 0x40u) && (pdev->dm.dmPrivate.dwDeviceOptions & 0x40u);
}

BOOL JobWriteSetup(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  RECORD s(JR_CARD_SETUP, JR_CARD_SETUP_BYTES);
  s.Put16(34);
  s.Put16(1);
  s.Put16(0);
  s.Put16(RibbonToPrinterType(&pdev->dm));
  s.Put16(0);
  // The horizontal offset is scaled by -4, so an offset of 3 is written as -12.
  s.Put16(-4 * p.iImageOffsetH);
  s.Put16(0);
  s.Put16(768);
  s.Put16(1);
  s.Put16(0);
  s.Put16(0);
  s.Put16(InputCode(pdev));
  s.Put16((p.dwPrintOptions & 0x2000u) ? 1 : 0);  // no card eject
  s.Put16((p.dwPrintOptions & 0x4000u) ? 1 : 0);  // eject front side up
  s.Put16(FilmCode(p.iFilmType));
  s.Put16(1);
  s.Put16(ThicknessCode(p.iCardThickness));
  s.Put16(0);
  s.Put16(0);
  s.Put16(0);
  if (!Append(pdev, s)) return FALSE;
  // Film type -1 ends the setup with no transfer record.
  if (p.iFilmType == -1) return TRUE;
  RECORD t(JR_TRANSFER_TEMP, JR_TRANSFER_BYTES);
  t.Put16(4);
  t.Put16(p.iTransferTemp[0]);
  t.Put16(0);
  t.Put16(0);
  t.Put16(0);
  return Append(pdev, t);
}

BOOL JobLaminatedSide(const CARD_PDEV *pdev, LONG iSide) {
  const LONG iLamSide = pdev->dm.dmPrivate.iLamSide;
  // Lamination side 3 covers both sides, 1 only side 0 and 2 only side 1; side 4 and other values
  // cover neither here.
  return iLamSide == 3 || (iSide == 0 && iLamSide == 1) || (iSide == 1 && iLamSide == 2);
}

BOOL JobWriteLamination(CARD_PDEV *pdev, BOOL bStart) {
  if (!PdevCheck(pdev)) return FALSE;
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  const LONG iMode = LamSideMode(p);
  if (iMode == 0) return TRUE;
  // bStart picks only the record type; both types carry the same payload.
  RECORD r(bStart ? JR_LAMINATION : JR_LAMINATION_FINAL, JR_LAMINATION_BYTES);
  r.Put16(16);
  r.Put16(1);
  r.Put16(0);
  r.Put16(LaminateCodeOfSide(&pdev->dm, 0));
  r.Put16(iMode);
  r.Put16(LamSpeedCode(p.wLamSpeedFront));
  r.Put16(LamTempCode(p.wLamTempFront));
  r.Put16(-p.iLamOffsetH);
  r.Put16(0);
  r.Put16(16);
  r.Put16(1);
  r.Put16(0);
  r.Put16(LaminateCodeOfSide(&pdev->dm, 1));
  r.Put16(0);  // the back block's slot of the side mode carries nothing
  r.Put16(LamSpeedCode(p.wLamSpeedBack));
  r.Put16(LamTempCode(p.wLamTempBack));
  r.Put16(-p.iLamOffsetH);
  r.Put16(0);
  r.Put16(0);
  r.Put16(0);
  return Append(pdev, r);
}

BOOL JobWriteMagnetic(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  const WORK_BUFFER &wb = pdev->wbMagTracks;
  if (!wb.pv || wb.cElements != MAG_TRACK_BUFFERS || wb.cbElement == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Every track is encoded before anything is written, so that the header
  // announces exactly the track records that follow it.
  BYTE abTrack[3][4 + MAG_RECORD_MAX_DATA];
  LONG acbTrack[3] = {};
  LONG cTracks = 0;
  for (LONG i = 0; i < 3; ++i) {
    acbTrack[i] = JobMagTrackRecord(pdev, i + 1, abTrack[i]);
    if (acbTrack[i] < 0) break;
    if (acbTrack[i] > 0) ++cTracks;
  }
  // Track data is often account data: no copy of it stays behind on the stack.
  const BOOL ok = acbTrack[0] >= 0 && acbTrack[1] >= 0 && acbTrack[2] >= 0 &&
                  WriteTracks(pdev, abTrack, acbTrack, cTracks);
  // The track bytes are wiped whether writing succeeds or fails.
  OPENSSL_cleanse(abTrack, sizeof abTrack);
  return ok;
}
