/*
 * Turns the three track texts of a card into the printer's magnetic command bytes and into job
 * record payloads. A track's format index and flag word pick its MAG_PARAMS; MagBuildChars makes
 * characters from the text, and MagPackBits turns those characters into a bit stream framed by
 * zero bits. The work buffer holds five blocks of equal size: the texts of tracks 1..3, then one
 * character block and one bit block that every track reuses, so tracks are encoded one after
 * another. MagEncodeOne appends a command head, filler and the repeated bits to the output store.
 * MagTrackRecordWith encodes a single track and clears the store again, and it encodes only when
 * the store is empty on entry.
 */
#include "magnetic.h"

#include <openssl/crypto.h>
#include <string.h>

namespace {

// Every field a format does not set stays zero or FALSE, because MagParams clears the whole struct
// first.
struct MAG_PARAMS {
  DWORD dwDensity;     // bits per inch
  DWORD cLeading;      // zero bits before the characters
  DWORD cTrailing;     // zero bits after them
  DWORD cBits;         // bits per character
  BOOL bLrc;
  BYTE bLrcStart;
  DWORD dwParity;      // 0 none, MAG_PARITY_EVEN, MAG_PARITY_ODD
  BYTE bOffset;        // subtracted from every text character
  BOOL bHexInput;
  BOOL bLsbFirst;
  BOOL bSentinels;     // 0x7F before and after
  BOOL bReverse;
  DWORD cbMax;         // M
  BOOL bPad;
  BOOL bFiller;
  BOOL bEndValue;      // a fixed end character after the LRC
  BYTE bEndValueChar;
  DWORD cRepeats;      // data written this many times
  BYTE bDigit;         // track digit of the command
};

// The track's own custom density, within a byte; the merge keeps it at 75..210.
DWORD MagCustomDensity(const CARD_DEVMODE *pdm, LONG iTrack) {
  LONG v = pdm->dmPrivate.sMagDensity[iTrack - 1];
  return (v > 0 && v <= 255) ? static_cast<DWORD>(v) : 0;
}

// Density 75 gives 22 leading zeros, 128 gives 40, and every other value gives 62, including
// custom densities and 40.
DWORD MagLeadingFor(DWORD dwDensity) { return dwDensity == 75 ? 22 : dwDensity == 128 ? 40 : 62; }

// A custom density of 0 fails. An LRC choice is required: MAG_LRC_NONE turns it off, one of the
// XOR flags seeds it with 0x00 or 0xFF, and a flag word with none of these fails.
BOOL MagParamsIso(DWORD dw, const CARD_DEVMODE *pdm, LONG iTrack, MAG_PARAMS *p) {
  if (dw & MAG_DENSITY_75) p->dwDensity = 75;
  else if (dw & MAG_DENSITY_128) p->dwDensity = 128;
  else if (dw & MAG_DENSITY_210) p->dwDensity = 210;
  else if (dw & MAG_DENSITY_CUSTOM) p->dwDensity = MagCustomDensity(pdm, iTrack);
  else return FALSE;
  if (!p->dwDensity) return FALSE;
  // Leading and trailing zeros follow the density in bits per inch, also for a custom one.
  p->cLeading = MagLeadingFor(p->dwDensity);
  // Only density 128 gets trailing zeros; a custom density of 128 gets them too.
  p->cTrailing = p->dwDensity == 128 ? 32 : 0;
  if (dw & MAG_LRC_NONE) {
    p->bLrc = FALSE;
  } else if (dw & (MAG_LRC_XOR00 | MAG_LRC_XORFF)) {
    p->bLrc = TRUE;
    p->bLrcStart = (dw & MAG_LRC_XOR00) ? 0x00 : 0xFF;
  } else {
    return FALSE;
  }
  p->bLsbFirst = TRUE;
  p->cbMax = 127;
  // Of all the formats, only the ISO ones (0 and 1) can turn on the filler, and only when the
  // capability bit and the device option are both set.
  p->bFiller = (pdm->dmPrivate.dwCapsB & MAG_FILLER_OPTION) && (pdm->dmPrivate.dwDeviceOptions & MAG_FILLER_OPTION);
  return TRUE;
}

BOOL MagParamsRaw(DWORD dw, const CARD_DEVMODE *pdm, LONG iTrack, MAG_PARAMS *p) {
  DWORD dwLeading = 0;
  if (dw & MAG_DENSITY_75) {
    p->dwDensity = 75;
  } else if (dw & MAG_DENSITY_128) {
    p->dwDensity = 128;
  } else if (dw & MAG_DENSITY_210) {
    p->dwDensity = 210;
  } else if (dw & MAG_DENSITY_CUSTOM) {
    p->dwDensity = MagCustomDensity(pdm, iTrack);
    if (!p->dwDensity) return FALSE;
  } else {
    p->dwDensity = 40;
  }
  // Leading zeros only on request, as many as the density's own ISO track has;
  // a custom density counts by its value, as for the ISO formats.
  if (p->dwDensity != 40 || (dw & MAG_DENSITY_CUSTOM)) dwLeading = MagLeadingFor(p->dwDensity);
  p->cLeading = (dw & MAG_RAW_LEADING) ? dwLeading : 0;
  p->bLsbFirst = (dw & MAG_RAW_LSB_FIRST) != 0;
  p->cbMax = 127;
  return TRUE;
}

BOOL MagParams(LONG iFormat, DWORD dw, const CARD_DEVMODE *pdm, LONG iTrack, MAG_PARAMS *p) {
  memset(p, 0, sizeof(*p));
  MAG_CHARSET cs;
  // The format's character set gives the text rules; an unknown format or flag combination fails
  // here, before any density is looked at.
  if (!MagFormatCharset(iFormat, dw, &cs)) return FALSE;
  p->bHexInput = cs.bHexInput;
  p->cBits = cs.cBits;
  p->dwParity = cs.dwParity;
  p->bOffset = cs.bOffset;
  p->cRepeats = 1;
  // The default command digit is the track number as ASCII, so track 2 gives '2'. Format 3
  // overrides it with '2' for every track.
  p->bDigit = static_cast<BYTE>('0' + iTrack);
  switch (iFormat) {
    case 0:
    case 1:
      return MagParamsIso(dw, pdm, iTrack, p);
    case 2:
      return MagParamsRaw(dw, pdm, iTrack, p);
    case 3:
      p->dwDensity = 210;
      p->cTrailing = 64;
      p->bLrc = TRUE;
      p->bSentinels = TRUE;
      // bReverse makes MagPackBits emit characters last to first and swap leading and trailing
      // zeros, so format 3's 64 trailing zeros come out first.
      p->bReverse = TRUE;
      p->cbMax = 80;
      p->bPad = TRUE;
      p->bDigit = '2';
      return TRUE;
    case 4:
      p->dwDensity = 210;
      p->cLeading = 62;
      p->bLsbFirst = TRUE;
      p->cbMax = 127;
      return TRUE;
    case 5:
      p->dwDensity = 128;
      p->cLeading = 40;
      p->cTrailing = 32;
      p->bLrc = TRUE;
      p->bLsbFirst = TRUE;
      p->bEndValue = TRUE;
      p->bEndValueChar = 11;
      p->cRepeats = 3;
      p->cbMax = 127;
      return TRUE;
    default:
      return FALSE;
  }
}

int MagHexDigit(BYTE c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The top bit of the cBits-wide character is the parity bit, and only the bits below it are
// counted. Example with cBits 5 and odd parity: c 0x03 has two ones, so top bit 0x10 is set and
// the result is 0x13; with even parity it stays 0x03.
BYTE MagParity(BYTE c, DWORD cBits, DWORD dwParity) {
  const BYTE top = static_cast<BYTE>(1u << (cBits - 1));
  BYTE data = static_cast<BYTE>(c & (top - 1));
  int ones = __builtin_popcount(data);
  bool setTop = dwParity == MAG_PARITY_EVEN ? (ones & 1) : !(ones & 1);
  return static_cast<BYTE>((c & ~top) | (setTop ? top : 0));
}

struct MAG_BIT_WRITER {
  BYTE *pb;
  DWORD cbMax;
  DWORD cBits;  // bits written
  bool bOverflow;

  // A byte is cleared when its first bit is written, so nothing left in the block from an earlier
  // track shows through. Once the cbMax bytes are used up, writes are dropped and bOverflow is
  // set.
  void Put(bool bit) {
    const DWORD i = cBits / 8;
    if (i >= cbMax) {
      bOverflow = true;
      return;
    }
    if (cBits % 8 == 0) pb[i] = 0;
    if (bit) pb[i] = static_cast<BYTE>(pb[i] | (1u << (cBits % 8)));
    ++cBits;
  }
  void Zeros(DWORD n) {
    for (DWORD k = 0; k < n && !bOverflow; ++k) Put(false);
  }
};

// Characters of one track into b: sentinels, text less the offset, LRC, padding
// and parity. *pcChars receives the count; FALSE when the track has no room.
BOOL MagBuildChars(const MAG_PARAMS &p, const BYTE *pbText, DWORD cbText, BYTE *b, DWORD cbBuf, DWORD *pcChars) {
  // W is how many characters fit in the track's bits after the frame zeros. Example for an ISO
  // track at 210 with 7-bit characters: 8 * 127 - 62 = 954 bits, and 954 / 7 = 136 characters.
  if (p.cbMax > cbBuf || p.cBits < 4 || p.cBits > 8) return FALSE;
  const LONG lRoom = static_cast<LONG>(8 * p.cbMax) - static_cast<LONG>(p.cTrailing + p.cLeading);
  if (lRoom < 0) return FALSE;
  const DWORD W = static_cast<DWORD>(lRoom) / p.cBits;
  if (W > cbBuf) return FALSE;

  DWORD cChars = 0;
  // The sentinel counts once in cReserved and once more through cChars after the opening 0x7F, so
  // both sentinels, the LRC and the end value all fit within W.
  DWORD cReserved = (p.bSentinels ? 1 : 0) + (p.bLrc ? 1 : 0) + (p.bEndValue ? 1 : 0);
  if (p.bSentinels) {
    if (W < 1) return FALSE;
    b[cChars++] = 0x7F;
  }
  if (cChars + cReserved > W) return FALSE;
  const DWORD cTextLimit = W - cReserved;
  // A character the format cannot write, or more text than the track holds, is never
  // encoded as something else or cut: a card with a wrong stripe must not be printed.
  const MAG_CHARSET cs{p.bHexInput, p.cBits, p.dwParity, p.bOffset};
  if (MagCharsetFindBad(&cs, pbText, cbText) >= 0) return FALSE;
  DWORD cbText0 = 0;
  while (cbText0 < cbText && pbText[cbText0]) ++cbText0;
  if ((p.bHexInput ? cbText0 / 2 : cbText0) > cTextLimit - cChars) return FALSE;
  if (p.bHexInput) {
    for (DWORD i = 0; i + 1 < cbText0; i += 2)
      b[cChars++] = static_cast<BYTE>(MagHexDigit(pbText[i]) << 4 | MagHexDigit(pbText[i + 1]));
  } else {
    for (DWORD i = 0; i < cbText0; ++i) b[cChars++] = static_cast<BYTE>(pbText[i] - p.bOffset);
  }
  if (p.bSentinels) b[cChars++] = 0x7F;
  if (p.bLrc) {
    BYTE lrc = p.bLrcStart;
    // The LRC is seeded with bLrcStart and XORs everything from just after the opening sentinel up
    // to the closing one. Parity is added later, so the LRC works on the bare values.
    for (DWORD i = p.bSentinels ? 1 : 0; i < cChars; ++i) lrc ^= b[i];
    b[cChars++] = lrc;
  }
  if (p.bEndValue) b[cChars++] = p.bEndValueChar;
  if (p.bPad)
    while (cChars < W) b[cChars++] = 0;
  // Parity is applied last, so it covers the sentinels, text, LRC, end value and padding alike.
  if (p.dwParity)
    for (DWORD i = 0; i < cChars; ++i) b[i] = MagParity(b[i], p.cBits, p.dwParity);
  *pcChars = cChars;
  return TRUE;
}

// The bit stream of the characters into o; *pcb receives its byte count.
BOOL MagPackBits(const MAG_PARAMS &p, const BYTE *b, DWORD cChars, BYTE *o, DWORD cbBuf, DWORD *pcb) {
  MAG_BIT_WRITER w{o, cbBuf, 0, false};
  // The zero bits are written first, then the characters, one bit after another, least significant
  // first when bLsbFirst is set.
  const DWORD cFirst = p.bReverse ? p.cTrailing : p.cLeading;
  const DWORD cLast = p.bReverse ? p.cLeading : p.cTrailing;
  w.Zeros(cFirst);
  for (DWORD k = 0; k < cChars; ++k) {
    const BYTE c = b[p.bReverse ? cChars - 1 - k : k];
    for (DWORD bit = 0; bit < p.cBits; ++bit) w.Put((c >> (p.bLsbFirst ? bit : p.cBits - 1 - bit)) & 1);
  }
  // The data is padded with zeros to a byte boundary, and the trailing zeros beyond that pad are
  // rounded up to whole bytes. Example: 32 trailing and a pad of 3 give 3 + (29 + 7) / 8 * 8 = 35
  // zero bits.
  const DWORD cPad = (8 - w.cBits % 8) % 8;
  w.Zeros(cPad);
  if (cLast > cPad) w.Zeros((cLast - cPad + 7) / 8 * 8);
  // An overflow anywhere in the stream fails the whole track, so a truncated bit stream is never
  // returned.
  if (w.bOverflow) return FALSE;
  *pcb = w.cBits / 8;
  return TRUE;
}

// Encodes track iTrack (1..3) and appends its command to the output store.
// FALSE with ERROR_INVALID_DATA for an unusable format or capacity.
BOOL MagEncodeOne(const MAG_ENCODER *pEnc, LONG iTrack) {
  const CARD_DEVMODE *pdm = pEnc->pDevmode;
  const DWORD cbBuf = pEnc->pTracks->cbElement;
  BYTE *pbBase = static_cast<BYTE *>(pEnc->pTracks->pv);
  // Block iTrack - 1 holds the track's text. Blocks MAG_BUF_CHARS and MAG_BUF_BITS are scratch
  // that every track overwrites.
  const BYTE *pbText = pbBase + cbBuf * (iTrack - 1);
  BYTE *b = pbBase + cbBuf * MAG_BUF_CHARS;
  BYTE *o = pbBase + cbBuf * MAG_BUF_BITS;

  MAG_PARAMS p;
  DWORD cChars = 0;
  DWORD n = 0;
  // The text is scanned up to cbBuf bytes, so its NUL terminator, set by MagTrackSetText, ends it.
  if (!MagParams(pdm->dmPrivate.iMagTrackFormat[iTrack - 1], pdm->dmPrivate.dwMagTrack[iTrack - 1], pdm, iTrack,
                 &p) ||
      !MagBuildChars(p, pbText, cbBuf, b, cbBuf, &cChars) || !MagPackBits(p, b, cChars, o, cbBuf, &n)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }

  DWORD cFiller = 0;
  if (p.bFiller) {
    // The filler target is the card length scaled by density over 300, less the leading zeros, in
    // bytes and capped at cbMax. Example: density 210, cyCard 1000 gives 700 - 62 = 638 bits,
    // which is 79 bytes; with n = 40 that means 39 filler bytes.
    const LONG lFill = static_cast<LONG>(static_cast<ULONGLONG>(p.dwDensity) * pEnc->cyCard / 300) -
                       static_cast<LONG>(p.cLeading);
    DWORD F = lFill > 0 ? static_cast<DWORD>(lFill) / 8 : 0;
    if (F > p.cbMax) F = p.cbMax;
    if (F > n) cFiller = F - n;
  }
  const DWORD L = n * p.cRepeats + cFiller;
  // The command carries the length in one byte, so n times the repeats plus the filler must stay
  // at or below 255. With format 5's three repeats, n can be at most 85.
  if (L > 255) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }

  // The head is built in the character block, which is free once MagPackBits has run.
  b[0] = 0x1B;
  b[1] = 0x00;
  b[2] = 0x02;
  b[3] = 'm';
  b[4] = p.bDigit;
  // The density goes into one byte, and byte 5 of the head is what MagTrackRecordWith copies into
  // the payload.
  b[5] = static_cast<BYTE>(p.dwDensity);
  b[6] = static_cast<BYTE>(L);
  static const BYTE abZeros[128] = {};
  DWORD cbWritten = 0;
  if (!StoreAppend(pEnc->pOutput, b, MAG_HEAD_BYTES, &cbWritten)) return FALSE;
  if (cFiller && !StoreAppend(pEnc->pOutput, abZeros, cFiller, &cbWritten)) return FALSE;
  for (DWORD r = 0; r < p.cRepeats; ++r)
    if (!StoreAppend(pEnc->pOutput, o, n, &cbWritten)) return FALSE;
  return TRUE;
}

// The element size must be at least the size the device mode asks for, so raw data sizes need the
// larger blocks.
bool MagTracksReady(const WORK_BUFFER *pTracks, const CARD_DEVMODE *pdm) {
  return pTracks && pTracks->pv && pTracks->cElements == MAG_TRACK_BUFFERS &&
         pTracks->cbElement >= MagTrackBufferSize(pdm);
}

}  // namespace

DWORD MagTrackBufferSize(const CARD_DEVMODE *pdm) {
  return pdm && pdm->dmPrivate.iMagDataSize == 2 ? MAG_TRACK_BUFFER_SIZE_RAW : MAG_TRACK_BUFFER_SIZE;
}

BOOL MagTrackSetText(WORK_BUFFER *pTracks, LONG iTrack, const BYTE *pbText, DWORD cbText) {
  if (!pTracks || !pTracks->pv || pTracks->cElements != MAG_TRACK_BUFFERS || pTracks->cbElement == 0 ||
      iTrack < 1 || iTrack > 3 || (!pbText && cbText)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  BYTE *pb = static_cast<BYTE *>(pTracks->pv) + pTracks->cbElement * (iTrack - 1);
  // At most cbElement - 1 bytes are kept, so the terminator always fits. Example: a 300-byte text
  // in 254-byte blocks keeps 253 bytes.
  DWORD cb = cbText < pTracks->cbElement - 1 ? cbText : pTracks->cbElement - 1;
  if (cb) memcpy(pb, pbText, cb);
  pb[cb] = 0;
  return TRUE;
}

BOOL MagTrackAppendChar(WORK_BUFFER *pTracks, LONG iTrack, WCHAR wc) {
  if (!pTracks || !pTracks->pv || pTracks->cElements != MAG_TRACK_BUFFERS || pTracks->cbElement == 0 ||
      iTrack < 1 || iTrack > 3 || wc == 0 || wc > 0xFF) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  BYTE *pb = static_cast<BYTE *>(pTracks->pv) + pTracks->cbElement * (iTrack - 1);
  const DWORD cbMax = pTracks->cbElement - 1;
  DWORD cb = 0;
  while (cb < cbMax && pb[cb]) ++cb;
  // A full track keeps its text and reports success.
  if (cb >= cbMax) return TRUE;
  pb[cb] = static_cast<BYTE>(wc);
  pb[cb + 1] = 0;
  return TRUE;
}

BOOL MagTracksEmpty(WORK_BUFFER *pTracks, const CARD_DEVMODE *pdm, BOOL bKeepTexts) {
  if (!pTracks) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (pTracks->cElements && !pTracks->pv) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // With no blocks allocated there is nothing to empty, and that counts as success.
  if (!pTracks->cElements) return TRUE;
  if (pTracks->cElements < MAG_TRACK_BUFFERS || pTracks->cbElement < MagTrackBufferSize(pdm)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE *pb = static_cast<BYTE *>(pTracks->pv);
  // Only the first byte of each block is zeroed. That ends each text, and the character and bit
  // blocks are rewritten before use anyway. With bKeepTexts set, the loop starts at block 3, so
  // the texts survive.
  for (DWORD i = bKeepTexts ? MAG_BUF_CHARS : 0; i < MAG_TRACK_BUFFERS; ++i) pb[pTracks->cbElement * i] = 0;
  return TRUE;
}

STORE_DESCRIPTOR *MagEncodeTracksWith(const MAG_ENCODER *pEnc) {
  if (!pEnc || !pEnc->pDevmode || !pEnc->pOutput || !pEnc->pOutput->pFirst ||
      !MagTracksReady(pEnc->pTracks, pEnc->pDevmode)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Bytes already in the store mean encoding was done, so nothing is encoded twice.
  // MagTrackRecordWith reads this case as 0.
  if (StoreLength(pEnc->pOutput) != 0) return pEnc->pOutput;
  const BYTE *pb = static_cast<const BYTE *>(pEnc->pTracks->pv);
  for (LONG iTrack = 1; iTrack <= 3; ++iTrack) {
    if (!pb[pEnc->pTracks->cbElement * (iTrack - 1)]) continue;
    if (!MagEncodeOne(pEnc, iTrack)) {
      // On failure the store is cleared, so it never holds the commands of only some of the
      // tracks.
      StoreClear(pEnc->pOutput);
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  }
  return pEnc->pOutput;
}

LONG MagTrackRecordWith(const MAG_ENCODER *pEnc, LONG iTrack, BYTE *pbPayload, DWORD cbPayload) {
  if (!pEnc || !pEnc->pOutput || !pEnc->pOutput->pFirst || !MagTracksReady(pEnc->pTracks, pEnc->pDevmode) ||
      !pbPayload) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  // This early 0 comes before the track number is checked.
  if (StoreLength(pEnc->pOutput) != 0) return 0;
  if (iTrack < 1 || iTrack > 3) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  BYTE *pb = static_cast<BYTE *>(pEnc->pTracks->pv);
  const DWORD cbBuf = pEnc->pTracks->cbElement;
  // The other tracks are hidden by zeroing the first byte of their texts, so MagEncodeTracksWith
  // encodes only iTrack. All three first bytes are restored whether or not encoding fails.
  BYTE abFirst[3];
  for (int i = 0; i < 3; ++i) {
    abFirst[i] = pb[cbBuf * i];
    pb[cbBuf * i] = 0;
  }
  pb[cbBuf * (iTrack - 1)] = abFirst[iTrack - 1];
  STORE_DESCRIPTOR *pStore = MagEncodeTracksWith(pEnc);
  for (int i = 0; i < 3; ++i) pb[cbBuf * i] = abFirst[i];
  if (!pStore) return -1;

  LONG lResult = -1;
  const DWORD cbEncoded = StoreLength(pStore);
  const BYTE *pbChunk = nullptr;
  DWORD cbChunk = 0;
  if (cbEncoded == 0) {
    lResult = 0;
  } else if (cbEncoded < MAG_HEAD_BYTES + 1 || cbEncoded > MAG_HEAD_BYTES + MAG_RECORD_MAX_DATA) {
    SetLastError(ERROR_INVALID_DATA);
  } else if (!StoreRewind(pStore) || !StoreReadChunk(pStore, &pbChunk, &cbChunk) || cbChunk != cbEncoded) {
    SetLastError(ERROR_READ_FAULT);
  } else if (cbPayload < 4 + cbEncoded - MAG_HEAD_BYTES) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  } else {
    const DWORD cbData = cbEncoded - MAG_HEAD_BYTES;
    // The payload is the track and the density, each as a little-endian u16, then the bits without
    // the head.
    pbPayload[0] = static_cast<BYTE>(iTrack);
    pbPayload[1] = 0;
    pbPayload[2] = pbChunk[5];
    pbPayload[3] = 0;
    memcpy(pbPayload + 4, pbChunk + MAG_HEAD_BYTES, cbData);
    lResult = static_cast<LONG>(4 + cbData);
  }
  // The store is emptied on every path after encoding, so the next track's call finds it empty and
  // encodes again.
  StoreClear(pStore);
  return lResult;
}

// ---------------------------------------------------------------------------
// The device's forms

namespace {

STORE_DESCRIPTOR *MagOutputStore(CARD_PDEV *pdev) {
  WORK_BUFFER &wb = pdev->wbOutStore;
  // The output store's descriptor sits at the start of the output work buffer, which needs room
  // for at least one descriptor.
  if (!wb.cElements || !wb.pv || wb.cbElement < sizeof(STORE_DESCRIPTOR)) return nullptr;
  return static_cast<STORE_DESCRIPTOR *>(wb.pv);
}

MAG_ENCODER MagEncoderOf(CARD_PDEV *pdev) {
  return MAG_ENCODER{&pdev->wbMagTracks, &pdev->dm, pdev->cyCard, MagOutputStore(pdev)};
}

}  // namespace

BOOL MagTracksAlloc(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  if (!(pdev->dm.dmPrivate.dwCapsA & MAG_CAPS_PRESENT)) return TRUE;
  const DWORD cbBuf = MagTrackBufferSize(&pdev->dm);
  WORK_BUFFER &wb = pdev->wbMagTracks;
  // While PDEV_STATE_CARRIED is set, blocks that already exist are never resized; a different size
  // is refused.
  if (wb.cElements && (pdev->dwState & PDEV_STATE_CARRIED) && wb.cbElement != cbBuf) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return WorkBufAlloc(pdev, &wb, MAG_TRACK_BUFFERS, cbBuf);
}

BOOL MagTracksFree(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  return WorkBufFree(&pdev->wbMagTracks);
}

BOOL MagTracksReset(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  // After an odd number of pages in a two-sided job, the texts are kept and only the scratch
  // blocks are emptied.
  const BOOL bBackPage = PdevIsTwoSided(&pdev->dm) && (pdev->cPagesSent & 1);
  return MagTracksEmpty(&pdev->wbMagTracks, &pdev->dm, bBackPage);
}

STORE_DESCRIPTOR *MagEncodeTracks(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return nullptr;
  MAG_ENCODER enc = MagEncoderOf(pdev);
  return MagEncodeTracksWith(&enc);
}

LONG JobMagTrackRecord(CARD_PDEV *pdev, LONG iTrack, BYTE *pbPayload) {
  if (!PdevCheck(pdev)) return -1;
  MAG_ENCODER enc = MagEncoderOf(pdev);
  return MagTrackRecordWith(&enc, iTrack, pbPayload, 4 + MAG_RECORD_MAX_DATA);
}

BOOL MagTracksCheck(CARD_PDEV *pdev) {
  if (!PdevCheck(pdev)) return FALSE;
  if (!pdev->wbMagTracks.cElements) return TRUE;
  MAG_ENCODER enc = MagEncoderOf(pdev);
  BYTE abTrack[4 + MAG_RECORD_MAX_DATA];
  BOOL ok = TRUE;
  // Each track is encoded into the scratch payload and the result is discarded; checking stops at
  // the first failure. The scratch is wiped afterwards because it may hold track data.
  for (LONG iTrack = 1; iTrack <= 3 && ok; ++iTrack)
    ok = MagTrackRecordWith(&enc, iTrack, abTrack, sizeof abTrack) >= 0;
  OPENSSL_cleanse(abTrack, sizeof abTrack);
  if (!ok) SetLastError(ERROR_INVALID_DATA);
  return ok;
}
