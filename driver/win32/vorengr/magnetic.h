// Magnetic stripe encoding: the three track texts of a card and the encoder
// that turns each into the bit stream of the printer's magnetic command.
#pragma once

#include <windows.h>

#include "devmode.h"
#include "magformat.h"
#include "pdev.h"
#include "store.h"

#define MAG_TRACK_BUFFERS 5       // texts of tracks 1..3, characters, encoded bits
#define MAG_TRACK_BUFFER_SIZE 254
#define MAG_TRACK_BUFFER_SIZE_RAW 508  // iMagDataSize 2
#define MAG_BUF_CHARS 3
#define MAG_BUF_BITS 4
#define MAG_HEAD_BYTES 7
#define MAG_CAPS_PRESENT 0x8000u  // dwCapsA
#define MAG_FILLER_OPTION 0x10u   // dwCapsB and dwDeviceOptions: "Shift Data Left"
#define MAG_RECORD_MAX_DATA 254


// What the encoder works on; the device's own pieces in the driver, any
// buffers in a test.
typedef struct _MAG_ENCODER {
  WORK_BUFFER *pTracks;          // MAG_TRACK_BUFFERS blocks; ready when the count is 5
  const CARD_DEVMODE *pDevmode;
  DWORD cyCard;                  // card length in dots
  STORE_DESCRIPTOR *pOutput;     // the magnetic output store
} MAG_ENCODER;

// Block size of the track buffers for a device mode.
DWORD MagTrackBufferSize(const CARD_DEVMODE *pdm);
// Sets the text of track 1..3 (cut to the buffer); FALSE with ERROR_INVALID_DATA
// for another track or missing buffers.
BOOL MagTrackSetText(WORK_BUFFER *pTracks, LONG iTrack, const BYTE *pbText, DWORD cbText);
// Appends one character of escape text to track 1..3. A UTF-16 unit from 1 to
// 0xFF is the track byte of that value (the track alphabets are all within
// it); another unit is refused with ERROR_INVALID_DATA and not stored. A full
// track (253 bytes, 507 with raw buffers) drops the character and succeeds.
BOOL MagTrackAppendChar(WORK_BUFFER *pTracks, LONG iTrack, WCHAR wc);
// Empties the texts unless bKeepTexts (the back page of a two-sided card).
BOOL MagTracksEmpty(WORK_BUFFER *pTracks, const CARD_DEVMODE *pdm, BOOL bKeepTexts);
// Encodes every non-empty track (1, 2, 3) into the output store; the store, or
// NULL with ERROR_INVALID_DATA. A store holding bytes on entry is returned unchanged.
STORE_DESCRIPTOR *MagEncodeTracksWith(const MAG_ENCODER *pEnc);
// One track's JR_MAG_TRACK payload: u16 track, u16 density, the encoded bytes
// after the command head. 4 + byte count, 0 for an empty track or a store that
// already held bytes, -1 on error.
LONG MagTrackRecordWith(const MAG_ENCODER *pEnc, LONG iTrack, BYTE *pbPayload, DWORD cbPayload);

// The device's forms.
BOOL MagTracksAlloc(CARD_PDEV *pdev);
BOOL MagTracksFree(CARD_PDEV *pdev);
BOOL MagTracksReset(CARD_PDEV *pdev);
STORE_DESCRIPTOR *MagEncodeTracks(CARD_PDEV *pdev);
// FALSE with ERROR_INVALID_DATA when a track's text cannot be encoded as it stands (a
// character outside the format's set, or more than the track holds); nothing is written.
BOOL MagTracksCheck(CARD_PDEV *pdev);
// pbPayload holds at least 4 + MAG_RECORD_MAX_DATA bytes.
LONG JobMagTrackRecord(CARD_PDEV *pdev, LONG iTrack, BYTE *pbPayload);
