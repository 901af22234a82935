// AES through the system crypto library (constant time, hardware
// accelerated), the shared key from printer data, and the key packets.
// Where the processor has the AES instructions on 256-bit vectors, 256-bit
// keys also get their round keys in the schedule and long runs of blocks are
// encrypted two blocks to an instruction, with the same bytes.
#include <windows.h>
#include <winreg.h>
#include <winspool.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRYPT_WIDE_AES 1
#endif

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

// The schedule's bytes after the context: a mark and, when it is set, the 15 round keys
// of a 256-bit key for the wide path.
constexpr size_t kWideMarkAt = sizeof(EVP_CIPHER_CTX *);
constexpr size_t kWideKeysAt = 16;
constexpr int kRounds256 = 14;
constexpr size_t kWideKeyBytes = (kRounds256 + 1) * AES_BLOCK_BYTES;
static_assert(kWideKeysAt + kWideKeyBytes <= sizeof(CARD_AES_SCHEDULE::abRoundKeys));

std::atomic<bool> s_fWideAllowed{true};

#ifdef CRYPT_WIDE_AES
bool CpuHasWideAes() {
  static const bool s_fHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vaes");
  }();
  return s_fHas;
}

__attribute__((target("aes,sse2"))) inline __m128i PrefixXor(__m128i a) {
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  return _mm_xor_si128(a, _mm_slli_si128(a, 4));
}

// The key expansion of a 256-bit key: each pair of round keys from the two before it.
__attribute__((target("aes,sse2"))) void ExpandKey256(const BYTE *pbKey, BYTE *pbRoundKeys) {
  __m128i k[kRounds256 + 1];
  k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pbKey));
  k[1] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pbKey + 16));
#define CRYPT_KEY_PAIR(i, rcon)                                                                          \
  k[i] = _mm_xor_si128(PrefixXor(k[i - 2]), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[i - 1], rcon), 0xFF)); \
  if (i + 1 <= kRounds256)                                                                               \
    k[i + 1] = _mm_xor_si128(PrefixXor(k[i - 1]), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[i], 0), 0xAA));
  CRYPT_KEY_PAIR(2, 0x01)
  CRYPT_KEY_PAIR(4, 0x02)
  CRYPT_KEY_PAIR(6, 0x04)
  CRYPT_KEY_PAIR(8, 0x08)
  CRYPT_KEY_PAIR(10, 0x10)
  CRYPT_KEY_PAIR(12, 0x20)
  CRYPT_KEY_PAIR(14, 0x40)
#undef CRYPT_KEY_PAIR
  for (int r = 0; r <= kRounds256; ++r) _mm_storeu_si128(reinterpret_cast<__m128i *>(pbRoundKeys) + r, k[r]);
  volatile __m128i *pWipe = k;  // the key's copies on the stack go
  for (int r = 0; r <= kRounds256; ++r) pWipe[r] = _mm_setzero_si128();
}

// Blocks each on its own (ECB) under the round keys: eight pairs of blocks at a time while
// they last, then pairs, then a last single block. pbIn and pbOut are the same or apart.
__attribute__((target("aes,avx2,vaes"))) void EncryptWide(const BYTE *pbRoundKeys, const BYTE *pbIn, BYTE *pbOut,
                                                         size_t cb) {
  __m256i k[kRounds256 + 1];
  for (int r = 0; r <= kRounds256; ++r)
    k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pbRoundKeys) + r));
  constexpr size_t kLanes = 8;
  constexpr size_t kPair = 2 * AES_BLOCK_BYTES;
  size_t at = 0;
  for (; cb - at >= kLanes * kPair; at += kLanes * kPair) {
    __m256i b[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
      b[i] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pbIn + at) + i), k[0]);
#pragma GCC unroll 13
    for (int r = 1; r < kRounds256; ++r) {
#pragma GCC unroll 8
      for (size_t i = 0; i < kLanes; ++i) b[i] = _mm256_aesenc_epi128(b[i], k[r]);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(pbOut + at) + i, _mm256_aesenclast_epi128(b[i], k[kRounds256]));
  }
  for (; cb - at >= kPair; at += kPair) {
    __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pbIn + at)), k[0]);
    for (int r = 1; r < kRounds256; ++r) b = _mm256_aesenc_epi128(b, k[r]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pbOut + at), _mm256_aesenclast_epi128(b, k[kRounds256]));
  }
  if (at < cb) {
    __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pbIn + at)), _mm256_castsi256_si128(k[0]));
    for (int r = 1; r < kRounds256; ++r) b = _mm_aesenc_si128(b, _mm256_castsi256_si128(k[r]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pbOut + at), _mm_aesenclast_si128(b, _mm256_castsi256_si128(k[kRounds256])));
  }
}

// The wide path's round keys of a schedule, or NULL: none were made (they are made only
// where the processor has the path), or the path is off.
const BYTE *WideKeysOf(const CARD_AES_SCHEDULE *pSchedule) {
  if (pSchedule->abRoundKeys[kWideMarkAt] && s_fWideAllowed.load(std::memory_order_relaxed))
    return pSchedule->abRoundKeys + kWideKeysAt;
  return nullptr;
}
#endif

// Keeps the round keys for the wide path (256-bit keys, where the processor has it), or
// wipes those of an earlier key.
void SetWideKeys(CARD_AES_SCHEDULE *pSchedule, const BYTE *pbKey, DWORD cBits) {
  OPENSSL_cleanse(pSchedule->abRoundKeys + kWideMarkAt, kWideKeysAt + kWideKeyBytes - kWideMarkAt);
#ifdef CRYPT_WIDE_AES
  if (cBits != 256 || !CpuHasWideAes()) return;
  ExpandKey256(pbKey, pSchedule->abRoundKeys + kWideKeysAt);
  pSchedule->abRoundKeys[kWideMarkAt] = 1;
#else
  (void)pbKey;
  (void)cBits;
#endif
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
  SetWideKeys(pSchedule, pbKey, cBits);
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
#ifdef CRYPT_WIDE_AES
  if (const BYTE *pbKeys = WideKeysOf(pSchedule)) {
    EncryptWide(pbKeys, pbIn, pbOut, cb);
    return TRUE;
  }
#endif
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

BOOL AesAllowWidePath(BOOL fAllow) { return s_fWideAllowed.exchange(fAllow != FALSE); }

BOOL AesWidePath() {
#ifdef CRYPT_WIDE_AES
  return s_fWideAllowed.load(std::memory_order_relaxed) && CpuHasWideAes();
#else
  return FALSE;
#endif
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
    // No key, or a value that is no key of the firmware's, is bad data; a read that failed
    // otherwise (the spooler unreachable, the call broken) says why.
    const bool noKey = dwResult == ERROR_SUCCESS || dwResult == ERROR_FILE_NOT_FOUND || dwResult == ERROR_MORE_DATA;
    SetLastError(noKey ? ERROR_INVALID_DATA : dwResult);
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
