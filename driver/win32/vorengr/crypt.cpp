// AES through the system crypto library (constant time, hardware
// accelerated), the shared key from printer data, and the key packets.
#include <windows.h>
#include <winreg.h>
#include <winspool.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "crypt.h"
#include "jobstream.h"

namespace {

static_assert(sizeof(EVP_CIPHER_CTX *) <= sizeof(CARD_AES_SCHEDULE::abRoundKeys));

EVP_CIPHER_CTX *ContextOf(const CARD_AES_SCHEDULE *pSchedule) {
  if (!pSchedule || pSchedule->cRounds == 0) return nullptr;
  EVP_CIPHER_CTX *ctx = nullptr;
  memcpy(&ctx, pSchedule->abRoundKeys, sizeof ctx);
  return ctx;
}

void PutWord(BYTE *pb, WORD w) {
  pb[0] = static_cast<BYTE>(w);
  pb[1] = static_cast<BYTE>(w >> 8);
}

}  // namespace

BOOL AesExpandKey(CARD_AES_SCHEDULE *pSchedule, const BYTE *pbKey, DWORD cBits) {
  const EVP_CIPHER *cipher = nullptr;
  DWORD cRounds = 0;
  switch (cBits) {
    case 128: cipher = EVP_aes_128_ecb(); cRounds = 10; break;
    case 192: cipher = EVP_aes_192_ecb(); cRounds = 12; break;
    case 256: cipher = EVP_aes_256_ecb(); cRounds = 14; break;
    default: break;
  }
  if (!pSchedule || !pbKey || !cipher) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  EVP_CIPHER_CTX *ctx = ContextOf(pSchedule);
  const bool fresh = ctx == nullptr;
  if (fresh) ctx = EVP_CIPHER_CTX_new();
  if (!ctx) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (EVP_EncryptInit_ex(ctx, cipher, nullptr, pbKey, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    // A context that no longer holds a usable key is not kept.
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(pSchedule, sizeof *pSchedule);
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  memcpy(pSchedule->abRoundKeys, &ctx, sizeof ctx);
  pSchedule->cRounds = cRounds;
  return TRUE;
}

BOOL AesEncryptBlocksTo(const CARD_AES_SCHEDULE *pSchedule, const BYTE *pbIn, BYTE *pbOut, DWORD cb) {
  EVP_CIPHER_CTX *ctx = ContextOf(pSchedule);
  if (!ctx || !pbIn || !pbOut || cb % AES_BLOCK_BYTES != 0 || cb > 0x7FFFFFF0u) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (cb == 0) return TRUE;
  int cbOut = 0;
  // ECB without padding: every whole block comes out at once.
  if (EVP_EncryptUpdate(ctx, pbOut, &cbOut, pbIn, static_cast<int>(cb)) != 1 || cbOut != static_cast<int>(cb)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL AesEncryptBlocks(const CARD_AES_SCHEDULE *pSchedule, BYTE *pb, DWORD cb) {
  return AesEncryptBlocksTo(pSchedule, pb, pb, cb);
}

BOOL AesEncryptBlock(const CARD_AES_SCHEDULE *pSchedule, const BYTE *pbIn, BYTE *pbOut) {
  if (!pbIn || !pbOut) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  BYTE ab[AES_BLOCK_BYTES];
  memcpy(ab, pbIn, sizeof ab);
  BOOL ok = AesEncryptBlocks(pSchedule, ab, sizeof ab);
  if (ok) memcpy(pbOut, ab, sizeof ab);
  OPENSSL_cleanse(ab, sizeof ab);
  return ok;
}

void AesWipeSchedule(CARD_AES_SCHEDULE *pSchedule) {
  if (!pSchedule) return;
  EVP_CIPHER_CTX_free(ContextOf(pSchedule));
  OPENSSL_cleanse(pSchedule, sizeof *pSchedule);
}

BOOL CryptReadFirmwareKey(HANDLE hPrinter, BYTE *pbKey) {
  BYTE ab[FIRMWARE_KEY_BYTES];
  DWORD dwType = 0, cbNeeded = 0;
  const DWORD dwResult = GetPrinterDataW(hPrinter, FIRMWARE_KEY_VALUE, &dwType, ab, sizeof ab, &cbNeeded);
  const bool ok = dwResult == ERROR_SUCCESS && dwType == REG_BINARY && cbNeeded == FIRMWARE_KEY_BYTES;
  if (ok && pbKey) memcpy(pbKey, ab, sizeof ab);
  OPENSSL_cleanse(ab, sizeof ab);
  if (!ok) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

BOOL JobSendKeyPacket(CARD_PDEV *pdev, BOOL bStart) {
  if (!PdevCheck(pdev)) return FALSE;
  if (pdev->aesBuiltIn.cRounds == 0) {
    BYTE abKey[FIRMWARE_KEY_BYTES];
    BOOL ok = CryptReadFirmwareKey(pdev->hPrinter, abKey) && AesExpandKey(&pdev->aesBuiltIn, abKey, 256);
    OPENSSL_cleanse(abKey, sizeof abKey);
    if (!ok) return FALSE;
  }

  BYTE abBody[SESSION_KEY_BODY_PADDED] = {};
  PutWord(abBody, static_cast<WORD>(bStart ? SESSION_KEY_START : SESSION_KEY_END));
  PutWord(abBody + 2, SESSION_KEY_BYTES);
  BOOL ok = RAND_bytes(abBody + 4, SESSION_KEY_BYTES) == 1;
  if (!ok) SetLastError(ERROR_GEN_FAILURE);
  ok = ok && AesExpandKey(&pdev->aesSession, abBody + 4, 256);
  ok = ok && AesEncryptBlocks(&pdev->aesBuiltIn, abBody, sizeof abBody);
  const WORD wLength = static_cast<WORD>(SESSION_KEY_BODY_PADDED |
                                         ((SESSION_KEY_BODY_PADDED - SESSION_KEY_BODY) << JOB_PAD_SHIFT));
  ok = ok && JobWritePacket(pdev, JOB_MAGIC_QA, wLength, abBody, sizeof abBody);
  OPENSSL_cleanse(abBody, sizeof abBody);
  return ok;
}

void JobReleaseKeys(CARD_PDEV *pdev) {
  if (!pdev) return;
  AesWipeSchedule(&pdev->aesBuiltIn);
  AesWipeSchedule(&pdev->aesSession);
}
