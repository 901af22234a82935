// Data protection sealed to the machine's X25519 key: every protect makes a fresh key
// pair, agrees a secret with the machine's public key and seals with AES-256-GCM under a
// key derived from it (HKDF-SHA256); only the holder of the machine's private key opens
// it. Blob: "DPB2", flags (u32), the fresh public key (32), nonce (12), sealed
// (description length in characters as u32, the description, the data), tag (16). The
// header, the caller's entropy and, in user scope, the user id are authenticated.
#include <dpapi.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <platform/module.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Marks a blob of this format; unprotect rejects anything else.
constexpr BYTE kMagic[4] = {'D', 'P', 'B', '2'};
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Offsets in the blob: flags at 4, the fresh public key at 8 and the nonce at 40. The head is 52
// bytes, followed by the sealed part and then the tag.
constexpr size_t kPublicOffset = sizeof(kMagic) + 4;
constexpr size_t kNonceOffset = kPublicOffset + kKeySize;
constexpr size_t kHeadSize = kNonceOffset + kNonceSize;
constexpr DWORD kMaxData = 0x1000000;   // 16 MB: far beyond any secret a caller seals
constexpr DWORD kMaxDescription = 4096;  // characters
// HKDF info string. Changing it changes every derived key, so blobs already sealed would no longer
// open.
constexpr char kInfo[] = "card data protection v2";
// Name of the file, beside the service socket, that holds the service's public key.
constexpr char kPublishedSuffix[] = ".pub";

// Process-wide key state, all of it read and written under lock.
struct KEYS {
  std::mutex lock;
  // Zeroed by DpapiUsePublicKeyFile and DpapiReset, and meaningful only while havePrivate is set.
  BYTE machinePrivate[kKeySize];
  bool havePrivate = false;
  BYTE machinePublic[kKeySize];
  bool havePublic = false;
  bool fromFile = false;  // the pair, or its public half, was given to this process
  // Key for CryptProtectMemory, made on first use and kept for the life of the process. DpapiReset
  // leaves it alone.
  BYTE memory[kKeySize];
  bool haveMemory = false;
  // Modules allowed to unprotect blobs in addition to those exporting InitializePrintMonitor2.
  std::set<HMODULE> trusted;
};

KEYS &Keys() {
  static KEYS *keys = new KEYS();  // never destroyed: callers may run at exit
  return *keys;
}

// Sets the last error and returns FALSE, so each failure path is a single return.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Holds secret bytes and wipes them when it goes.
struct SECRET {
  std::vector<BYTE> bytes;
  ~SECRET() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

struct PKEY {
  // The key is freed when the holder leaves scope, so every early return releases it.
  EVP_PKEY *key = nullptr;
  ~PKEY() { EVP_PKEY_free(key); }
};

// Any 32 random bytes form an X25519 private key, and the public half is computed from them.
bool NewKeyPair(BYTE privateKey[kKeySize], BYTE publicKey[kKeySize]) {
  if (RAND_bytes(privateKey, kKeySize) != 1) return false;
  PKEY pair;
  pair.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, kKeySize);
  size_t n = kKeySize;
  return pair.key != nullptr && EVP_PKEY_get_raw_public_key(pair.key, publicKey, &n) == 1 && n == kKeySize;
}

// Without a configured key the machine's pair lives in this process only.
void EnsureKeysLocked(KEYS &k) {
  // Requires k.lock to be held. Once any public key is known no pair is made, so a public-only
  // configuration stays without a private half.
  if (k.havePublic) return;
  // If generation fails, both flags stay false and the callers report failure; the next call tries
  // again.
  if (NewKeyPair(k.machinePrivate, k.machinePublic)) {
    k.havePrivate = true;
    k.havePublic = true;
  }
}

// A key file of exactly 32 bytes; owner-only files must belong to this user and grant
// nobody else anything.
bool ReadKeyFile(const std::string &path, BYTE key[kKeySize], bool ownerOnly) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, so the key file cannot be
  // redirected through one.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The exact size of 32 rejects truncated or padded files. In owner-only mode, a file of another
  // user, or one granting group or others any permission, is refused.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == (off_t)kKeySize &&
            (!ownerOnly || (st.st_uid == geteuid() && (st.st_mode & 077) == 0)) &&
            read(fd, key, kKeySize) == (ssize_t)kKeySize;
  close(fd);
  return ok;
}

// The public half the service published beside its socket: a file of the socket's owner
// that nobody else may change.
bool ReadPublishedKey(const std::string &socket, BYTE key[kKeySize]) {
  struct stat owner {};
  // The socket's owner is the owner the key file must have.
  if (stat(socket.c_str(), &owner) != 0) return false;
  int fd = open((socket + kPublishedSuffix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == (off_t)kKeySize &&
            st.st_uid == owner.st_uid && (st.st_mode & 022) == 0 && read(fd, key, kKeySize) == (ssize_t)kKeySize;
  close(fd);
  return ok;
}

bool MachinePublic(BYTE key[kKeySize]) {
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  // A client of the spooler service seals for the service, which publishes the public half
  // of its machine key beside its socket; read at each seal, as the service may have been
  // started again since.
  const char *service = getenv("CARD_SPOOLER_SOCKET");
  // The published key takes precedence unless this process was given a key file. When it cannot be
  // read, the process's own pair is used instead.
  if (!k.fromFile && service != nullptr && *service != 0 && ReadPublishedKey(service, key)) return true;
  EnsureKeysLocked(k);
  if (!k.havePublic) return false;
  memcpy(key, k.machinePublic, kKeySize);
  return true;
}

// Both halves are returned because the public one goes into the key derivation salt.
bool MachinePrivate(BYTE privateKey[kKeySize], BYTE publicKey[kKeySize]) {
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  EnsureKeysLocked(k);
  if (!k.havePrivate) return false;
  memcpy(privateKey, k.machinePrivate, kKeySize);
  memcpy(publicKey, k.machinePublic, kKeySize);
  return true;
}

// The sealing key of one blob from our private key and the other side's public key.
bool SealingKey(const BYTE ownPrivate[kKeySize], const BYTE peerPublic[kKeySize], const BYTE blobPublic[kKeySize],
                const BYTE machinePublic[kKeySize], BYTE out[kKeySize]) {
  PKEY own, peer;
  own.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, ownPrivate, kKeySize);
  peer.key = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic, kKeySize);
  if (own.key == nullptr || peer.key == nullptr) return false;
  BYTE shared[kKeySize];
  size_t sharedSize = sizeof(shared);
  EVP_PKEY_CTX *agree = EVP_PKEY_CTX_new(own.key, nullptr);
  // X25519 gives the same secret from either side's private key and the other side's public key,
  // so protect and unprotect reach it with opposite halves.
  bool ok = agree != nullptr && EVP_PKEY_derive_init(agree) == 1 && EVP_PKEY_derive_set_peer(agree, peer.key) == 1 &&
            EVP_PKEY_derive(agree, shared, &sharedSize) == 1 && sharedSize == kKeySize;
  EVP_PKEY_CTX_free(agree);
  BYTE salt[2 * kKeySize];
  // The salt is the blob's public key followed by the machine's, which binds the derived key to
  // both.
  memcpy(salt, blobPublic, kKeySize);
  memcpy(salt + kKeySize, machinePublic, kKeySize);
  // A failed agreement leaves kdf null, so ok stays false and nothing is derived from an unfilled
  // secret.
  EVP_PKEY_CTX *kdf = ok ? EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr) : nullptr;
  size_t outSize = kKeySize;
  ok = kdf != nullptr && EVP_PKEY_derive_init(kdf) == 1 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) == 1 &&
       EVP_PKEY_CTX_set1_hkdf_salt(kdf, salt, sizeof(salt)) == 1 &&
       EVP_PKEY_CTX_set1_hkdf_key(kdf, shared, sizeof(shared)) == 1 &&
       EVP_PKEY_CTX_add1_hkdf_info(kdf, reinterpret_cast<const unsigned char *>(kInfo), sizeof(kInfo) - 1) == 1 &&
       EVP_PKEY_derive(kdf, out, &outSize) == 1 && outSize == kKeySize;
  EVP_PKEY_CTX_free(kdf);
  OPENSSL_cleanse(shared, sizeof(shared));
  return ok;
}

// Little-endian: 0x01020304 is stored as 04 03 02 01.
void PutDword(BYTE *p, DWORD v) {
  for (int i = 0; i < 4; i++) p[i] = (BYTE)(v >> (8 * i));
}
DWORD GetDword(const BYTE *p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// The bytes authenticated beside the sealed part.
bool AddAad(EVP_CIPHER_CTX *ctx, const BYTE *head, const DATA_BLOB *entropy, DWORD flags) {
  int n = 0;
  // The first 40 bytes (magic, flags and the fresh public key) are authenticated. The nonce is not
  // in this data, but it enters as the GCM IV.
  if (EVP_CipherUpdate(ctx, nullptr, &n, head, (int)kNonceOffset) != 1) return false;
  BYTE length[4];
  DWORD entropySize = entropy != nullptr ? entropy->cbData : 0;
  // The length prefix keeps the entropy bytes apart from the uid that may follow. A null entropy
  // and an empty one give the same bytes, so either opens a blob sealed with the other.
  PutDword(length, entropySize);
  if (EVP_CipherUpdate(ctx, nullptr, &n, length, 4) != 1) return false;
  if (entropySize > 0 && EVP_CipherUpdate(ctx, nullptr, &n, entropy->pbData, (int)entropySize) != 1) return false;
  // In user scope the real uid is authenticated, so a blob sealed by one user fails its tag check
  // for any other user.
  if ((flags & CRYPTPROTECT_LOCAL_MACHINE) == 0) {
    BYTE uid[4];
    PutDword(uid, (DWORD)getuid());
    if (EVP_CipherUpdate(ctx, nullptr, &n, uid, 4) != 1) return false;
  }
  return true;
}

bool ValidBlob(const DATA_BLOB *blob) {
  // An empty blob may carry a null pointer.
  return blob != nullptr && (blob->cbData == 0 || blob->pbData != nullptr);
}

// Finds the module containing the caller's code address. The caller passes if DpapiTrustModule
// named that module or the module exports InitializePrintMonitor2; a null module fails.
bool CallerIsSpoolerSide(const void *caller) {
  HMODULE module = PlatformModuleOf(caller);
  if (module == nullptr) return false;
  {
    KEYS &k = Keys();
    std::lock_guard<std::mutex> g(k.lock);
    if (k.trusted.count(module) != 0) return true;
  }
  return GetProcAddress(module, "InitializePrintMonitor2") != nullptr;
}

// Counting stops one past kMaxDescription, so a longer text returns 4097 and is refused without
// being scanned to its end. A null text counts as empty.
size_t DescriptionLength(LPCWSTR text) {
  size_t n = 0;
  while (text != nullptr && n <= kMaxDescription && text[n] != 0) n++;
  return n;
}

}  // namespace

// The reserved pointer and the prompt are unused. Of dwFlags only CRYPTPROTECT_LOCAL_MACHINE is
// kept, and it is stored in the blob.
BOOL WINAPI CryptProtectData(DATA_BLOB *pDataIn, LPCWSTR szDataDescr, DATA_BLOB *pOptionalEntropy, PVOID,
                             CRYPTPROTECT_PROMPTSTRUCT *, DWORD dwFlags, DATA_BLOB *pDataOut) {
  // The output is emptied first, so every failure leaves it empty.
  if (pDataOut != nullptr) *pDataOut = DATA_BLOB{0, nullptr};
  if (!ValidBlob(pDataIn) || pDataOut == nullptr || pDataIn->cbData > kMaxData ||
      (pOptionalEntropy != nullptr && !ValidBlob(pOptionalEntropy)))
    return Fail(ERROR_INVALID_PARAMETER);
  size_t descriptionLength = DescriptionLength(szDataDescr);
  if (descriptionLength > kMaxDescription) return Fail(ERROR_INVALID_PARAMETER);
  DWORD flags = dwFlags & CRYPTPROTECT_LOCAL_MACHINE;
  BYTE machine[kKeySize], ownPrivate[kKeySize], ownPublic[kKeySize], key[kKeySize];
  // A fresh pair is made for each blob. Its private half is needed only for this derivation and is
  // wiped at once.
  bool keyed = MachinePublic(machine) && NewKeyPair(ownPrivate, ownPublic) &&
               SealingKey(ownPrivate, machine, ownPublic, machine, key);
  OPENSSL_cleanse(ownPrivate, sizeof(ownPrivate));
  if (!keyed) {
    OPENSSL_cleanse(key, sizeof(key));
    return Fail(ERROR_INVALID_DATA);
  }
  BOOL result = FALSE;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  try {
    SECRET plain;
    // The description is stored as UTF-16 code units, low byte first. For example, description
    // "ab" with 10 data bytes gives 4 + 4 + 10 = 18 plain bytes and a blob of 52 + 18 + 16 = 86.
    plain.bytes.resize(4 + descriptionLength * 2 + pDataIn->cbData);
    PutDword(plain.bytes.data(), (DWORD)descriptionLength);
    for (size_t i = 0; i < descriptionLength; i++) {
      plain.bytes[4 + 2 * i] = (BYTE)szDataDescr[i];
      plain.bytes[5 + 2 * i] = (BYTE)(szDataDescr[i] >> 8);
    }
    if (pDataIn->cbData > 0) memcpy(plain.bytes.data() + 4 + descriptionLength * 2, pDataIn->pbData, pDataIn->cbData);
    size_t total = kHeadSize + plain.bytes.size() + kTagSize;
    // The caller owns the returned blob and frees it with LocalFree.
    BYTE *out = static_cast<BYTE *>(LocalAlloc(LMEM_ZEROINIT, total));
    if (out == nullptr) {
      OPENSSL_cleanse(key, sizeof(key));
      EVP_CIPHER_CTX_free(ctx);
      return Fail(ERROR_OUTOFMEMORY);
    }
    memcpy(out, kMagic, sizeof(kMagic));
    PutDword(out + 4, flags);
    memcpy(out + kPublicOffset, ownPublic, kKeySize);
    int n = 0;
    // Each blob gets a fresh random nonce. GCM needs no padding, so the sealed part is as long as
    // the plain one and Final adds no bytes.
    bool ok = ctx != nullptr && RAND_bytes(out + kNonceOffset, kNonceSize) == 1 &&
              EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, out + kNonceOffset) == 1 &&
              AddAad(ctx, out, pOptionalEntropy, flags) &&
              EVP_EncryptUpdate(ctx, out + kHeadSize, &n, plain.bytes.data(), (int)plain.bytes.size()) == 1 &&
              EVP_EncryptFinal_ex(ctx, out + kHeadSize + n, &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + total - kTagSize) == 1;
    if (ok) {
      pDataOut->cbData = (DWORD)total;
      pDataOut->pbData = out;
      result = TRUE;
    } else {
      LocalFree(out);
      SetLastError(ERROR_INVALID_DATA);
    }
  } catch (const std::bad_alloc &) {
    // Only the vector's growth can throw here; the key and the context are still released below on
    // that path.
    SetLastError(ERROR_OUTOFMEMORY);
  }
  OPENSSL_cleanse(key, sizeof(key));
  EVP_CIPHER_CTX_free(ctx);
  return result;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB *pDataIn, LPWSTR *ppszDataDescr, DATA_BLOB *pOptionalEntropy, PVOID,
                               CRYPTPROTECT_PROMPTSTRUCT *, DWORD, DATA_BLOB *pDataOut) {
  // The return address identifies the calling module for the access check below.
  const void *caller = __builtin_return_address(0);
  if (pDataOut != nullptr) *pDataOut = DATA_BLOB{0, nullptr};
  if (ppszDataDescr != nullptr) *ppszDataDescr = nullptr;
  if (!ValidBlob(pDataIn) || pDataOut == nullptr || (pOptionalEntropy != nullptr && !ValidBlob(pOptionalEntropy)))
    return Fail(ERROR_INVALID_PARAMETER);
  // The caller check runs before any key is touched.
  if (!CallerIsSpoolerSide(caller)) return Fail(ERROR_ACCESS_DENIED);
  const BYTE *in = pDataIn->pbData;
  // The smallest blob, with empty description and data, is 52 + 4 + 16 = 72 bytes. The largest
  // allowed holds the longest description and data that protect accepts.
  if (pDataIn->cbData < kHeadSize + 4 + kTagSize || pDataIn->cbData > kHeadSize + 4 + kMaxDescription * 2 + kMaxData + kTagSize ||
      memcmp(in, kMagic, sizeof(kMagic)) != 0)
    return Fail(ERROR_INVALID_DATA);
  DWORD flags = GetDword(in + 4);
  // Unknown flag bits are refused.
  if ((flags & ~(DWORD)CRYPTPROTECT_LOCAL_MACHINE) != 0) return Fail(ERROR_INVALID_DATA);
  BYTE machinePrivate[kKeySize], machinePublic[kKeySize], key[kKeySize];
  if (!MachinePrivate(machinePrivate, machinePublic)) return Fail(ERROR_ACCESS_DENIED);
  // The blob's public key serves both as the peer key and as the first half of the salt, mirroring
  // the call in CryptProtectData.
  bool keyed = SealingKey(machinePrivate, in + kPublicOffset, in + kPublicOffset, machinePublic, key);
  OPENSSL_cleanse(machinePrivate, sizeof(machinePrivate));
  if (!keyed) {
    OPENSSL_cleanse(key, sizeof(key));
    return Fail(ERROR_INVALID_DATA);
  }
  BOOL result = FALSE;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  try {
    size_t sealed = pDataIn->cbData - kHeadSize - kTagSize;
    // Wiped on exit even when the tag check fails and the buffer holds unauthenticated output.
    SECRET plain;
    plain.bytes.resize(sealed);
    BYTE tag[kTagSize];
    memcpy(tag, in + pDataIn->cbData - kTagSize, kTagSize);
    int n = 0;
    // The tag must be set before Final, because Final is where GCM reports a mismatch.
    bool ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, in + kNonceOffset) == 1 &&
              AddAad(ctx, in, pOptionalEntropy, flags) &&
              EVP_DecryptUpdate(ctx, plain.bytes.data(), &n, in + kHeadSize, (int)sealed) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain.bytes.data() + n, &n) == 1;
    DWORD descriptionLength = ok ? GetDword(plain.bytes.data()) : 0;
    // The length inside is bounded before use, so the data size computed below cannot underflow.
    if (!ok || descriptionLength > kMaxDescription || 4 + (size_t)descriptionLength * 2 > sealed) {
      SetLastError(ERROR_INVALID_DATA);
    } else {
      size_t dataSize = sealed - 4 - (size_t)descriptionLength * 2;
      // Empty data still gets a one-byte allocation, so pbData is not null while cbData is 0.
      BYTE *data = static_cast<BYTE *>(LocalAlloc(0, dataSize > 0 ? dataSize : 1));
      LPWSTR description = nullptr;
      if (data != nullptr && ppszDataDescr != nullptr) {
        // Made only when the caller asks for it. It is zero-filled, so the extra character
        // terminates it.
        description = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, ((size_t)descriptionLength + 1) * sizeof(WCHAR)));
        for (DWORD i = 0; description != nullptr && i < descriptionLength; i++)
          description[i] = (WCHAR)(plain.bytes[4 + 2 * i] | (plain.bytes[5 + 2 * i] << 8));
      }
      // On a memory failure nothing is handed out, and any buffer already allocated is freed.
      if (data == nullptr || (ppszDataDescr != nullptr && description == nullptr)) {
        if (data != nullptr) LocalFree(data);
        SetLastError(ERROR_OUTOFMEMORY);
      } else {
        if (dataSize > 0) memcpy(data, plain.bytes.data() + 4 + (size_t)descriptionLength * 2, dataSize);
        pDataOut->cbData = (DWORD)dataSize;
        pDataOut->pbData = data;
        if (ppszDataDescr != nullptr) *ppszDataDescr = description;
        result = TRUE;
      }
    }
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_OUTOFMEMORY);
  }
  OPENSSL_cleanse(key, sizeof(key));
  EVP_CIPHER_CTX_free(ctx);
  return result;
}

namespace {

// Deterministic, length-keeping encryption of whole blocks, as the memory calls need.
BOOL TransformMemory(LPVOID data, DWORD size, DWORD flags, bool encrypt) {
  // Only CRYPTPROTECTMEMORY_SAME_PROCESS is accepted, and the size must be a whole number of
  // blocks; for example, 32 bytes pass and 20 are refused.
  if ((data == nullptr && size > 0) || size % CRYPTPROTECTMEMORY_BLOCK_SIZE != 0 ||
      flags != CRYPTPROTECTMEMORY_SAME_PROCESS)
    return Fail(ERROR_INVALID_PARAMETER);
  // Zero bytes succeed without creating the key.
  if (size == 0) return TRUE;
  BYTE key[kKeySize];
  {
    KEYS &k = Keys();
    std::lock_guard<std::mutex> g(k.lock);
    if (!k.haveMemory) {
      if (RAND_bytes(k.memory, kKeySize) != 1) return Fail(ERROR_INVALID_DATA);
      k.haveMemory = true;
    }
    memcpy(key, k.memory, kKeySize);
  }
  // A fixed zero IV with the per-process key makes equal inputs encrypt equally, and CBC without
  // padding keeps the length, so the transform works in place.
  static const BYTE kIv[16] = {};
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  BYTE *bytes = static_cast<BYTE *>(data);
  int n = 0;
  // Because the key is random for each process, only this process, while it runs, can undo the
  // transform.
  bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, kIv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, bytes, &n, bytes, (int)size) == 1 &&
            EVP_CipherFinal_ex(ctx, bytes + n, &n) == 1;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(key, sizeof(key));
  return ok ? TRUE : Fail(ERROR_INVALID_DATA);
}

}  // namespace

BOOL WINAPI CryptProtectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags) {
  return TransformMemory(pDataIn, cbDataIn, dwFlags, true);
}

BOOL WINAPI CryptUnprotectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags) {
  return TransformMemory(pDataIn, cbDataIn, dwFlags, false);
}

namespace platform {

namespace {

// In exclusive mode only a new file is created (O_EXCL) and an existing one is never replaced;
// otherwise an existing file is truncated. fchmod sets the mode whatever the umask.
bool WriteKeyFile(const std::string &path, const BYTE key[kKeySize], mode_t mode, bool exclusive) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), mode);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && write(fd, key, kKeySize) == (ssize_t)kKeySize && fsync(fd) == 0;
  close(fd);
  // A failed write removes the file, even one that existed before when not in exclusive mode.
  if (!ok) unlink(path.c_str());
  return ok;
}

bool PublicFromPrivate(const BYTE privateKey[kKeySize], BYTE publicKey[kKeySize]) {
  PKEY pair;
  pair.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, kKeySize);
  size_t n = kKeySize;
  return pair.key != nullptr && EVP_PKEY_get_raw_public_key(pair.key, publicKey, &n) == 1 && n == kKeySize;
}

}  // namespace

// First tries to create a new private key file. If one already exists, it reads that file with the
// owner-only checks and derives its public half. Either way the .pub file is rewritten, then the
// pair is installed and fromFile stops this process from using a service's published key.
BOOL DpapiUseKeyFile(const char *path) {
  if (path == nullptr || *path == 0) return Fail(ERROR_INVALID_PARAMETER);
  std::string file(path), publicFile = file + ".pub";
  BYTE privateKey[kKeySize], publicKey[kKeySize];
  bool ok = false;
  if (NewKeyPair(privateKey, publicKey) && WriteKeyFile(file, privateKey, 0600, true)) {
    ok = true;
  } else if (errno == EEXIST || access(file.c_str(), F_OK) == 0) {
    // Falls back to reading only when the file exists; any other failure ends the call.
    ok = ReadKeyFile(file, privateKey, true) && PublicFromPrivate(privateKey, publicKey);
  }
  // Clients seal with the public half, which anyone may read.
  if (ok) ok = WriteKeyFile(publicFile, publicKey, 0644, false);
  if (!ok) {
    OPENSSL_cleanse(privateKey, sizeof(privateKey));
    return Fail(ERROR_ACCESS_DENIED);
  }
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  memcpy(k.machinePrivate, privateKey, kKeySize);
  memcpy(k.machinePublic, publicKey, kKeySize);
  k.havePrivate = true;
  k.havePublic = true;
  k.fromFile = true;
  OPENSSL_cleanse(privateKey, sizeof(privateKey));
  return TRUE;
}

BOOL DpapiPublishPublicKey(const char *path) {
  if (path == nullptr || *path == 0) return Fail(ERROR_INVALID_PARAMETER);
  BYTE publicKey[kKeySize];
  {
    KEYS &k = Keys();
    std::lock_guard<std::mutex> g(k.lock);
    // Only a process holding a private key loaded from a file may publish. An in-process pair is
    // not stored anywhere.
    if (!k.fromFile || !k.havePrivate) return Fail(ERROR_INVALID_FUNCTION);
    memcpy(publicKey, k.machinePublic, kKeySize);
  }
  return WriteKeyFile(path, publicKey, 0644, false) ? TRUE : Fail(ERROR_ACCESS_DENIED);
}

// Seal-only mode: the private half is wiped, so protect works and unprotect fails with
// ERROR_ACCESS_DENIED.
BOOL DpapiUsePublicKeyFile(const char *path) {
  if (path == nullptr || *path == 0) return Fail(ERROR_INVALID_PARAMETER);
  BYTE publicKey[kKeySize];
  // The file must be exactly 32 bytes. Owner and mode are not checked for a public key.
  if (!ReadKeyFile(path, publicKey, false)) return Fail(ERROR_FILE_NOT_FOUND);
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  OPENSSL_cleanse(k.machinePrivate, kKeySize);
  k.havePrivate = false;
  memcpy(k.machinePublic, publicKey, kKeySize);
  k.havePublic = true;
  k.fromFile = true;
  return TRUE;
}

// Drops the machine pair, so the next seal or open makes a new in-process pair. Blobs sealed under
// the old pair cannot then be opened unless its key file is loaded again. The memory key and the
// trusted modules are kept.
void DpapiReset() {
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  OPENSSL_cleanse(k.machinePrivate, kKeySize);
  k.havePrivate = false;
  k.havePublic = false;
  k.fromFile = false;
}

void DpapiTrustModule(HMODULE module) {
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  // A null module is ignored, and a module already in the set is kept only once.
  if (module != nullptr) k.trusted.insert(module);
}

void DpapiUntrustModules() {
  KEYS &k = Keys();
  std::lock_guard<std::mutex> g(k.lock);
  // Afterwards only modules that export InitializePrintMonitor2 pass the caller check.
  k.trusted.clear();
}

}  // namespace platform
