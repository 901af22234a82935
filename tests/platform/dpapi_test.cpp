// Data protection: sealed blobs round-trip on the spooler side only, and a changed or
// foreign blob is refused.
#include <dpapi.h>
#include <gtest/gtest.h>
#include <platform/module.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Defaults to machine scope. Failure is reported with EXPECT, leaving out empty, so the returned
// blob is then empty.
std::vector<BYTE> Protect(const std::string &secret, DWORD flags = CRYPTPROTECT_LOCAL_MACHINE,
                          LPCWSTR description = nullptr, DATA_BLOB *entropy = nullptr) {
  DATA_BLOB in = {static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE *>(const_cast<char *>(secret.data()))};
  DATA_BLOB out = {};
  EXPECT_TRUE(CryptProtectData(&in, description, entropy, nullptr, nullptr, flags, &out));
  // The blob is copied out before the host buffer is freed with LocalFree.
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return blob;
}

// FALSE with the last error, or TRUE with the secret.
BOOL Unprotect(std::vector<BYTE> blob, std::string &secret, DATA_BLOB *entropy = nullptr,
               std::u16string *description = nullptr) {
  // The blob is taken by value, so callers can pass temporaries and altered copies.
  DATA_BLOB in = {static_cast<DWORD>(blob.size()), blob.data()};
  DATA_BLOB out = {};
  LPWSTR text = nullptr;
  // The description is requested only when the caller wants it. TRUE means the secret, and the
  // description if asked for, are filled in.
  BOOL ok = CryptUnprotectData(&in, description != nullptr ? &text : nullptr, entropy, nullptr, nullptr, 0, &out);
  if (ok) {
    // The length is given explicitly so that secrets with embedded NULs and the empty secret
    // round-trip.
    secret.assign(reinterpret_cast<char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    if (description != nullptr && text != nullptr) {
      description->assign(text);
      LocalFree(text);
    }
  }
  return ok;
}

class Dpapi : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DpapiReset();
    // Trusts the module holding this test code, so the tests count as the spooler side and may
    // unprotect.
    platform::DpapiTrustModule(PlatformModuleOf(reinterpret_cast<const void *>(&Protect)));
  }
  void TearDown() override {
    platform::DpapiUntrustModules();
    platform::DpapiReset();
  }
};

TEST_F(Dpapi, RoundTrip) {
  const std::string longSecret = "card password 0123456789abcdef";
  // Covers the empty secret, a short one, one long enough for the ciphertext check below, and one
  // with an embedded NUL.
  for (const std::string &secret : {std::string(), std::string("pw"), longSecret, std::string("a\0b", 3)}) {
    std::vector<BYTE> blob = Protect(secret, CRYPTPROTECT_LOCAL_MACHINE, u"card password");
    // Only a plaintext this long cannot turn up in random ciphertext by chance (2^-240 a run).
    if (secret.size() >= 16) {
      EXPECT_EQ(std::string(blob.begin(), blob.end()).find(secret), std::string::npos);
    }
    std::string back;
    std::u16string description;
    ASSERT_TRUE(Unprotect(blob, back, nullptr, &description));
    EXPECT_EQ(back, secret);
    EXPECT_EQ(description, u"card password");
  }
  // User scope and entropy are bound into the blob.
  BYTE salt[] = {1, 2, 3};
  DATA_BLOB entropy = {sizeof(salt), salt};
  // Flags 0 seals in user scope, with the salt bound in as entropy.
  std::vector<BYTE> blob = Protect("secret", 0, nullptr, &entropy);
  std::string back;
  // Without the same entropy the blob does not open, and the error is ERROR_INVALID_DATA.
  EXPECT_FALSE(Unprotect(blob, back));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
  ASSERT_TRUE(Unprotect(blob, back, &entropy));
  EXPECT_EQ(back, "secret");
}

TEST_F(Dpapi, ChangedOrForeignBlobsAreRefused) {
  std::vector<BYTE> blob = Protect("password");
  std::string back;
  // Flips the low bit of every byte in turn. Each position, header included, must fail the
  // integrity check.
  for (size_t i = 0; i < blob.size(); i++) {
    std::vector<BYTE> changed = blob;
    changed[i] ^= 0x01;
    // Clears the error first, so the value checked afterwards comes from this call.
    SetLastError(0);
    EXPECT_FALSE(Unprotect(changed, back)) << i;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA) << i;
  }
  // Truncated to empty, to 5 bytes and to one byte short, and below, lengthened by one byte: each
  // is refused.
  for (size_t n : {size_t(0), size_t(5), blob.size() - 1}) {
    EXPECT_FALSE(Unprotect(std::vector<BYTE>(blob.begin(), blob.begin() + n), back)) << n;
  }
  std::vector<BYTE> longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(Unprotect(longer, back));
  // Another machine key: the blob was not made here.
  platform::DpapiReset();
  EXPECT_FALSE(Unprotect(blob, back));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
}

TEST_F(Dpapi, OnlyTheSpoolerSideUnprotects) {
  std::vector<BYTE> blob = Protect("password");
  // The blob was sealed while the module was trusted. Opening it untrusted fails with
  // ERROR_ACCESS_DENIED rather than invalid data.
  platform::DpapiUntrustModules();
  std::string back;
  EXPECT_FALSE(Unprotect(blob, back));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST_F(Dpapi, BadArguments) {
  // out starts non-null, so the test can see that a failed call clears it.
  DATA_BLOB out = {1, reinterpret_cast<BYTE *>(&out)};
  // A nonzero size with no data pointer is refused by both calls with ERROR_INVALID_PARAMETER.
  DATA_BLOB broken = {4, nullptr};
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out.pbData, nullptr);
  EXPECT_FALSE(CryptProtectData(&broken, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptUnprotectData(&broken, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(Dpapi, KeyFileIsOwnerOnly) {
  char dir[] = "/tmp/card-dpapi-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/machine.key";
  // Using a key file that is not there yet creates it owner-only, 32 bytes long, with a
  // world-readable ".pub" half beside it.
  ASSERT_TRUE(platform::DpapiUseKeyFile(path.c_str()));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  std::string publicPath = path + ".pub";
  ASSERT_EQ(stat(publicPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::vector<BYTE> blob = Protect("kept");
  // A client process has the public half only: it seals, but cannot open.
  platform::DpapiReset();
  // Loading only the public half lets Protect succeed while unprotect fails with
  // ERROR_ACCESS_DENIED.
  ASSERT_TRUE(platform::DpapiUsePublicKeyFile(publicPath.c_str()));
  std::vector<BYTE> fromClient = Protect("typed");
  std::string back;
  EXPECT_FALSE(Unprotect(fromClient, back));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // The service starting again reads the same key and opens both.
  platform::DpapiReset();
  // Reloading the private file brings back the same key, so the blob sealed before the resets and
  // the client's blob both open.
  ASSERT_TRUE(platform::DpapiUseKeyFile(path.c_str()));
  ASSERT_TRUE(Unprotect(blob, back));
  EXPECT_EQ(back, "kept");
  ASSERT_TRUE(Unprotect(fromClient, back));
  EXPECT_EQ(back, "typed");
  // A key others may read, or a link in its place, is refused.
  chmod(path.c_str(), 0644);
  EXPECT_FALSE(platform::DpapiUseKeyFile(path.c_str()));
  chmod(path.c_str(), 0600);
  std::string link = std::string(dir) + "/link.key";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(platform::DpapiUseKeyFile(link.c_str()));
  unlink(link.c_str());
  unlink(publicPath.c_str());
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(Dpapi, ProtectMemory) {
  BYTE data[32];
  for (int i = 0; i < 32; i++) data[i] = (BYTE)i;
  BYTE copy[32];
  memcpy(copy, data, 32);
  // 32 bytes is a multiple of the 16-byte block size. The buffer is changed in place and restored
  // by the matching unprotect.
  ASSERT_TRUE(CryptProtectMemory(data, sizeof(data), CRYPTPROTECTMEMORY_SAME_PROCESS));
  EXPECT_NE(0, memcmp(data, copy, 32));
  ASSERT_TRUE(CryptUnprotectMemory(data, sizeof(data), CRYPTPROTECTMEMORY_SAME_PROCESS));
  EXPECT_EQ(0, memcmp(data, copy, 32));
  // 20 bytes is not a whole number of blocks, so the call fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(CryptProtectMemory(data, 20, CRYPTPROTECTMEMORY_SAME_PROCESS));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Cross-process scope is refused even for a whole 16-byte block.
  EXPECT_FALSE(CryptProtectMemory(data, 16, CRYPTPROTECTMEMORY_CROSS_PROCESS));
}

}  // namespace

namespace {

// A client of the spooler service seals for the key the service published beside its
// socket, when that file is the socket owner's and nobody else may change it.
TEST_F(Dpapi, AClientSealsForTheKeyPublishedBesideTheServicesSocket) {
  char dir[] = "/tmp/card-dpapi-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string key = std::string(dir) + "/machine.key", socket = std::string(dir) + "/spooler.sock",
                    published = socket + ".pub";
  { FILE *f = fopen(socket.c_str(), "w"); ASSERT_NE(f, nullptr); fclose(f); }
  ASSERT_TRUE(platform::DpapiUseKeyFile(key.c_str()));
  // The holder of the key pair writes its public half beside the socket, at the socket path plus
  // ".pub".
  ASSERT_TRUE(platform::DpapiPublishPublicKey(published.c_str()));
  struct CASE {
    mode_t mode;
    bool opened;
  } cases[] = {{0644, true}, {0600, true}, {0664, false}, {0646, false}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(published.c_str(), c.mode), 0);
    platform::DpapiReset();
    // With the socket path in the environment, a client with no key of its own seals for the key
    // published beside that socket. The variable is removed right after.
    setenv("CARD_SPOOLER_SOCKET", socket.c_str(), 1);
    std::vector<BYTE> blob = Protect("typed by a client");
    unsetenv("CARD_SPOOLER_SOCKET");
    platform::DpapiReset();
    // The service reloads its private key, so each case's blob opens only if the client sealed for
    // that key.
    ASSERT_TRUE(platform::DpapiUseKeyFile(key.c_str()));
    std::string back;
    EXPECT_EQ(Unprotect(blob, back), c.opened ? TRUE : FALSE);
    // back is fresh each case and is not written on failure, so a refused case leaves it empty.
    EXPECT_EQ(back, c.opened ? "typed by a client" : "");
  }
  // Only the holder of the pair publishes it.
  platform::DpapiReset();
  // After a reset no key pair is held, so nothing can be published.
  EXPECT_FALSE(platform::DpapiPublishPublicKey(published.c_str()));
  // key + ".pub" is the public half that DpapiUseKeyFile wrote beside the key.
  for (const std::string &file : {published, socket, key, key + ".pub"}) unlink(file.c_str());
  rmdir(dir);
}

}  // namespace
