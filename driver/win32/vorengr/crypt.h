// Encryption of the job stream: AES block by block (ECB, as the printer's
// firmware reads it), the key the driver shares with the firmware, and the
// key packet that announces each copy's session key.
#pragma once

#include <windows.h>

#include "pdev.h"

#define AES_BLOCK_BYTES 16
#define SESSION_KEY_BYTES 32
#define SESSION_KEY_START 0x4D4Fu  // bytes "OM"
#define SESSION_KEY_END 0x534Fu    // bytes "OS"
#define SESSION_KEY_BODY 36        // marker, length, key
#define SESSION_KEY_BODY_PADDED 48
#define SESSION_KEY_PACKET_BYTES 56

// The shared key lives in printer data, written at installation; it is
// never part of the driver's files.
#define FIRMWARE_KEY_VALUE u"FirmwareKey"
#define FIRMWARE_KEY_BYTES 32

// A schedule holds the cipher context of the expanded key at the start of
// abRoundKeys; cRounds 0 marks one that has not been expanded.

// Expands a 128-, 192- or 256-bit key into the schedule (replacing what it
// held). Any other size leaves the schedule untouched: FALSE with
// ERROR_INVALID_PARAMETER.
BOOL AesExpandKey(CARD_AES_SCHEDULE *pSchedule, const BYTE *pbKey, DWORD cBits);
// Encrypts one 16-byte block; pbIn and pbOut may be the same block.
BOOL AesEncryptBlock(const CARD_AES_SCHEDULE *pSchedule, const BYTE *pbIn, BYTE *pbOut);
// Encrypts cb bytes (a multiple of 16) in place, each block on its own.
BOOL AesEncryptBlocks(const CARD_AES_SCHEDULE *pSchedule, BYTE *pb, DWORD cb);
// The same from pbIn to pbOut, which is either pbIn or does not overlap it.
BOOL AesEncryptBlocksTo(const CARD_AES_SCHEDULE *pSchedule, const BYTE *pbIn, BYTE *pbOut, DWORD cb);
// FALSE keeps the encryption on the crypto library's code even where the
// processor has the AES instructions on wide vectors (the bytes are the
// same); returns the previous choice.
BOOL AesAllowWidePath(BOOL fAllow);
// Whether 256-bit keys are encrypted on the wide vector code.
BOOL AesWidePath(void);
// Frees the schedule's context and wipes the slot.
void AesWipeSchedule(CARD_AES_SCHEDULE *pSchedule);

// Reads the shared key of the printer into pbKey: FALSE with
// ERROR_INVALID_DATA when the value is missing, not REG_BINARY or not
// exactly 32 bytes. pbKey may be NULL to check the setting only.
BOOL CryptReadFirmwareKey(HANDLE hPrinter, BYTE *pbKey /* [FIRMWARE_KEY_BYTES] */);

// Builds, encrypts and writes one key packet: a fresh session key, which from
// then on encrypts the record packets. bStart writes SESSION_KEY_START, else
// SESSION_KEY_END.
BOOL JobSendKeyPacket(CARD_PDEV *pdev, BOOL bStart);

// Wipes both key schedules of the device (when it is freed).
void JobReleaseKeys(CARD_PDEV *pdev);
