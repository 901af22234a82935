/*
 * Checks the platform registry calls, with the registry reset before and after every test and keys
 * created under HKEY_LOCAL_MACHINE with full access. The tests cover key and value names matched
 * without case, handle lifetime, path checking, the size rules of RegQueryValueEx, and ANSI
 * against wide texts. They also cover the refusals met by a read-only handle and by a key that
 * still has a subkey.
 */
#include <gtest/gtest.h>
#include <platform/registry_test.h>
#include <windows.h>
#include <winreg.h>

#include <cstring>
#include <string>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a test from seeing keys left by another, even one that stopped
  // half way.
  void SetUp() override { platform::RegistryReset(); }
  void TearDown() override { platform::RegistryReset(); }
  // A failing create is recorded as a test failure, but the still-null handle is returned so the
  // test goes on. When disposition is given, it receives whether the key was new or already there.
  HKEY Create(const char16_t *path, DWORD *disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition),
              ERROR_SUCCESS);
    return k;
  }
};

TEST_F(RegistryTest, KeysAreFoundWithoutCase) {
  DWORD disposition = 0;
  HKEY k = Create(u"Software\\Maker\\Drivers", &disposition);
  EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
  RegCloseKey(k);
  // Same path in other case: the second create must open the first key, not make a sibling beside
  // it.
  k = Create(u"SOFTWARE\\maker\\drivers", &disposition);
  EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
  RegCloseKey(k);
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\MAKER", 0, KEY_READ, &opened), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
  // The first close ends the handle, so a second close of the same value is refused.
  EXPECT_EQ(RegCloseKey(opened), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nobody", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the output handle null rather than holding the old value.
  EXPECT_EQ(opened, nullptr);
  // Keys belong to their root: the same path under HKEY_CURRENT_USER does not exist.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Maker", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
  // Two separators in a row make an empty component, which is reported as a bad path rather than a
  // missing key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\\\Maker", 0, KEY_READ, &opened), ERROR_BAD_PATHNAME);
}

TEST_F(RegistryTest, QueryKeepsTheSizeContract) {
  HKEY k = Create(u"Software\\Maker");
  const char16_t text[] = u"C:\\help.chm";
  ASSERT_EQ(RegSetValueExW(k, u"HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof(text)), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With no data buffer the call reports only the type and the size in bytes, null included: 11
  // characters + 1 = 12 UTF-16 units = 24 bytes.
  EXPECT_EQ(RegQueryValueExW(k, u"helpfile", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(type, DWORD{REG_SZ});
  BYTE small[4];
  size = sizeof(small);
  // A 4-byte buffer is too small, so the call fails with ERROR_MORE_DATA but still writes the full
  // 24 into size.
  EXPECT_EQ(RegQueryValueExW(k, u"HelpFile", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));
  char16_t out[32] = {};
  size = sizeof(out);
  EXPECT_EQ(RegQueryValueExW(k, u"HelpFile", nullptr, &type, reinterpret_cast<BYTE *>(out), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(out), text);
  size = 99;
  // A missing value also sets size to 0, so the 99 put there before cannot be taken for a real
  // size.
  EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, reinterpret_cast<BYTE *>(out), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  // The ANSI calls see texts in the ANSI code page.
  char narrow[32] = {};
  size = sizeof(narrow);
  EXPECT_EQ(RegQueryValueExA(k, "HelpFile", nullptr, &type, reinterpret_cast<BYTE *>(narrow), &size), ERROR_SUCCESS);
  EXPECT_STREQ(narrow, "C:\\help.chm");
  // The ANSI size counts narrow bytes plus the null: 11 + 1 = 12, half the wide size.
  EXPECT_EQ(size, strlen("C:\\help.chm") + 1);
  // 5 bytes are the four characters and the null; the wide read below must give the byte \xE9 back
  // as U+00E9.
  ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE *>("Caf\xE9"), 5), ERROR_SUCCESS);
  size = sizeof(out);
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, reinterpret_cast<BYTE *>(out), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(out), u"Caf\u00E9");
  RegCloseKey(k);
}

TEST_F(RegistryTest, AccessAndDeletion) {
  HKEY k = Create(u"Software\\Maker");
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker", 0, KEY_READ, &reader), ERROR_SUCCESS);
  // A key opened with KEY_READ refuses writes and deletes, while k, opened with full access, may
  // do both.
  EXPECT_EQ(RegSetValueExW(reader, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, u"Count"), ERROR_ACCESS_DENIED);
  // Value names are matched without case here too, and a second delete finds nothing.
  EXPECT_EQ(RegDeleteValueW(k, u"COUNT"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, u"Count"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software"), ERROR_ACCESS_DENIED);  // has a subkey
  // Software\Maker has no subkey, so it can be deleted, while Software could not because of it.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Maker"), ERROR_SUCCESS);
  DWORD size = 4;
  // Deleting the key makes the handle already open on it invalid.
  EXPECT_EQ(RegQueryValueExW(reader, u"Count", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  RegCloseKey(reader);
  RegCloseKey(k);
}

}  // namespace
