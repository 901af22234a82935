// Loading modules by their Windows names, their entry point, and the
// resources their scripts embed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/module/testmod_ids.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/resource_blob.h"

namespace {

using COUNT_FN = int (*)();
using SELF_FN = HMODULE (*)();

// Through void *: the exports are not of FARPROC's type.
template <typename FN>
FN Proc(HMODULE h, const char *name) {
  // GetProcAddress returns null for an unknown name, and the cast keeps it null, so callers can
  // test the result before calling it.
  return reinterpret_cast<FN>(reinterpret_cast<void *>(GetProcAddress(h, name)));
}

// Each byte is widened to one 16-bit unit unchanged; it is used only for the ASCII texts of the
// string table cases.
std::u16string Narrow16(const char *s) { return std::u16string(s, s + strlen(s)); }

// Each test starts with one reference to the test module. TearDown restores every withheld
// resource before freeing, so a test that withholds resources and then fails cannot hide them from
// the next test.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"cardtestmod.DLL");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    platform::ResourceRestoreAll();
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(ModuleTest, LoadsByWindowsNameAndRunsTheEntryPointOnce) {
  auto attached = Proc<COUNT_FN>(module_, "TestModAttachCount");
  auto self = Proc<SELF_FN>(module_, "TestModSelf");
  ASSERT_NE(attached, nullptr);
  ASSERT_NE(self, nullptr);
  // The entry point has run exactly once after the first load.
  EXPECT_EQ(attached(), 1);
  EXPECT_EQ(self(), module_);

  // A full path in Windows form finds the same module, and counts a reference.
  std::u16string path = platform::PathFromHost(platform::BinDirectory()) + u"\\CARDTESTMOD.dll";
  // A different case and a full Windows path still resolve to the same module: the handle is the
  // same and the attach count stays 1, so only the reference count grows.
  HMODULE again = LoadLibraryW(path.c_str());
  EXPECT_EQ(again, module_);
  EXPECT_EQ(attached(), 1);
  // GetModuleHandleW also matches names regardless of case, and it adds no reference.
  EXPECT_EQ(GetModuleHandleW(u"CardTestMod.DLL"), module_);

  WCHAR name[MAX_PATH];
  DWORD n = GetModuleFileNameW(module_, name, MAX_PATH);
  ASSERT_GT(n, 0u);
  // The name is that of the host file in Windows form: "\CardTestMod.so" is 15 characters, so the
  // last 15 are compared.
  EXPECT_EQ(std::u16string(name).substr(n - 15), u"\\CardTestMod.so");
  WCHAR small[4];
  // With a 4-character buffer the call returns 4, sets ERROR_INSUFFICIENT_BUFFER and still ends
  // the cut name with a terminator in small[3].
  EXPECT_EQ(GetModuleFileNameW(module_, small, 4), 4u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[3], 0);

  // Keep the object mapped to read its detach count after the last FreeLibrary.
  std::string host = platform::PathToHost(std::u16string(name, n));
  // RTLD_NOLOAD only finds an object that is already loaded and adds a reference to it, so
  // detached() stays callable after FreeLibrary drops the module's last reference.
  void *keep = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(keep, nullptr);
  auto detached = reinterpret_cast<COUNT_FN>(dlsym(keep, "TestModDetachCount"));
  // Two loads mean two references. The first free keeps the module (detach count 0), the second
  // runs the detach (1), and a third fails with ERROR_MOD_NOT_FOUND.
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(detached(), 0);
  EXPECT_TRUE(FreeLibrary(module_));
  EXPECT_EQ(detached(), 1);
  EXPECT_FALSE(FreeLibrary(module_));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // Cleared so TearDown does not free the module a fourth time.
  module_ = nullptr;
  dlclose(keep);
}

TEST_F(ModuleTest, ReportsMissingModulesAndProcedures) {
  // An unknown name fails with ERROR_MOD_NOT_FOUND, and so does GetModuleHandleW at the end of
  // this test.
  EXPECT_EQ(LoadLibraryW(u"nosuchmodule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(module_, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // Exports of the platform are not the module's own.
  EXPECT_EQ(GetProcAddress(module_, "PlatformRegisterResources"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"nosuchmodule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, SystemLibrariesLoadFromTheSystemDirectory) {
  WCHAR system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  // The system directory path gives a loaded library with its export; the same file name in
  // another directory gives nothing.
  HMODULE byPath = LoadLibraryW((std::u16string(system) + u"\\compstui.dll").c_str());
  ASSERT_NE(byPath, nullptr);
  EXPECT_NE(GetProcAddress(byPath, "CommonPropertySheetUIW"), nullptr);
  FreeLibrary(byPath);
  // Elsewhere the name is only a file like any other.
  EXPECT_EQ(LoadLibraryW(u"C:\\Elsewhere\\compstui.dll"), nullptr);
}

TEST_F(ModuleTest, StringTablesOfEveryScriptAreServed) {
  struct {
    UINT id;
    const char *text;
  } cases[] = {{IDS_FIRST, "First Available"},
               {IDS_QUERY_BAD, "Device Query: Bad DQP Structure"},
               {IDS_QUERY_MEMORY, "Device Query: Failed Memory Allocation"},
               {IDS_CUSTOM, "Custom"}};
  for (auto &c : cases) {
    WCHAR buf[256];
    // Both forms return the length in characters without the terminator.
    EXPECT_EQ(LoadStringW(module_, c.id, buf, 256), int(strlen(c.text)));
    EXPECT_EQ(std::u16string(buf), Narrow16(c.text));
    char abuf[256];
    EXPECT_EQ(LoadStringA(module_, c.id, abuf, 256), int(strlen(c.text)));
    EXPECT_STREQ(abuf, c.text);
  }
  WCHAR buf[8];
  // An 8-character buffer takes 7 characters plus a terminator, so "Device " is returned with
  // length 7.
  EXPECT_EQ(LoadStringW(module_, IDS_QUERY_BAD, buf, 8), 7);
  EXPECT_EQ(std::u16string(buf), u"Device ");
  const WCHAR *direct = nullptr;
  // A buffer size of 0 makes the buffer argument receive a pointer to the text inside the
  // resource. That text has no terminator, so the compare is bounded by the returned length.
  EXPECT_EQ(LoadStringW(module_, IDS_CUSTOM, reinterpret_cast<LPWSTR>(&direct), 0), 6);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::u16string(direct, 6), u"Custom");
  // An id with no string returns 0 and still writes an empty string.
  EXPECT_EQ(LoadStringW(module_, 802, buf, 8), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(LoadStringW(module_, 17, buf, 8), 0);  // an empty slot of a present block
  // Text beyond ASCII: 16-bit as written, 8-bit in the ANSI code page.
  WCHAR accented[16];
  ASSERT_EQ(LoadStringW(module_, IDS_ACCENTED, accented, 16), 6);
  EXPECT_EQ(std::u16string(accented), u"Caf\u00e9 \u20ac");
  char ansi[16];
  // Each character, the euro sign included, maps to a single byte in the ANSI code page, so the
  // 8-bit length is also 6.
  ASSERT_EQ(LoadStringA(module_, IDS_ACCENTED, ansi, 16), 6);
  EXPECT_STREQ(ansi, "Caf\xE9 \x80");
}

TEST_F(ModuleTest, BinaryResourcesByNumberTextAndType) {
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(IDR_FORMS), RT_RCDATA);
  ASSERT_NE(r, nullptr);
  // 24 bytes are six int32 values, checked at v[0]=1 and v[5]=6.
  ASSERT_EQ(SizeofResource(module_, r), 24u);
  const int32_t *v = static_cast<const int32_t *>(LockResource(LoadResource(module_, r)));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[5], 6);
  // The "#number" string form finds the same resource as the numeric id.
  EXPECT_EQ(FindResourceW(module_, u"#3000", RT_RCDATA), r);

  r = FindResourceW(module_, MAKEINTRESOURCEW(IDR_CURVE), MAKEINTRESOURCEW(RT_CARD_TABLE));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(module_, r), 4u);
  r = FindResourceW(module_, u"cardNamed", RT_RCDATA);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(memcmp(LockResource(LoadResource(module_, r)), "named", 5), 0);

  // A missing name within a present type gives ERROR_RESOURCE_NAME_NOT_FOUND; a type the module
  // lacks gives ERROR_RESOURCE_TYPE_NOT_FOUND.
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(3001), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(1), RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A handle that FindResourceW never returned has size 0.
  EXPECT_EQ(SizeofResource(module_, reinterpret_cast<HRSRC>(&r)), 0u);
}

TEST_F(ModuleTest, WithheldResourcesAndStringsComeBackWhenRestored) {
  platform::ResourceWithhold(module_, RT_RCDATA, MAKEINTRESOURCEW(IDR_FORMS));
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(IDR_FORMS), RT_RCDATA), nullptr);
  platform::ResourceWithholdString(module_, IDS_CUSTOM);
  WCHAR buf[32];
  EXPECT_EQ(LoadStringW(module_, IDS_CUSTOM, buf, 32), 0);
  // 31 is the length of "Device Query: Bad DQP Structure", so withholding one string leaves its
  // neighbours served.
  EXPECT_EQ(LoadStringW(module_, IDS_QUERY_BAD, buf, 32), 31);  // only the one string
  platform::ResourceRestore(module_, RT_RCDATA, MAKEINTRESOURCEW(IDR_FORMS));
  platform::ResourceRestoreString(module_, IDS_CUSTOM);
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(IDR_FORMS), RT_RCDATA), nullptr);
  EXPECT_EQ(LoadStringW(module_, IDS_CUSTOM, buf, 32), 6);
}

// Resource files registered by hand: a damaged one contributes nothing.
TEST(ResourceFileTest, EntriesOutsideTheFileAreRejected) {
  // Only the address matters: it names the module the resources are registered for, and
  // PlatformModuleOf maps it to the test program's own module.
  static const unsigned char anchor = 0;
  // Builds one entry in the .res layout: data size as claimed, header size 32, type and name as
  // 0xFFFF-marked ordinals, 16 zero bytes for the rest of the header, then the data padded to 4
  // bytes.
  auto entry = [](std::vector<unsigned char> &b, WORD type, WORD name, std::vector<unsigned char> data, DWORD claimed) {
    auto put32 = [&](DWORD v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i))); };
    put32(claimed);
    put32(32);
    put32(0xFFFFu | (DWORD(type) << 16));
    put32(0xFFFFu | (DWORD(name) << 16));
    for (int i = 0; i < 16; ++i) b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    while (b.size() % 4) b.push_back(0);
  };
  std::vector<unsigned char> good, bad;
  // An all-zero leading entry, as a .res file starts with, then data for type 10 (RT_RCDATA), name
  // 42.
  entry(good, 0, 0, {}, 0);
  entry(good, 10, 42, {1, 2, 3, 4, 5}, 5);
  // Claims 4000 bytes while only 4 follow, so the entry runs past the end of the file and the
  // whole file adds nothing.
  entry(bad, 10, 43, {1, 2, 3, 4}, 4000);
  HMODULE self = PlatformModuleOf(&anchor);

  PlatformRegisterResources(&anchor, bad.data(), bad.size());
  EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(43), RT_RCDATA), nullptr);
  // good is 32 + 40 = 72 bytes, and its second entry's data starts at 64. At 68 bytes the claimed
  // 5 bytes would end at 69, past the end, so 42 is rejected.
  PlatformRegisterResources(&anchor, good.data(), good.size() - 4);  // cut inside the data
  EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(42), RT_RCDATA), nullptr);
  PlatformRegisterResources(&anchor, good.data(), good.size());
  HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(42), RT_RCDATA);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(self, r), 5u);
  // The program's own module is also the one of a null handle.
  EXPECT_EQ(GetModuleHandleW(nullptr), self);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(42), RT_RCDATA), r);
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 15u);
  EXPECT_EQ(std::u16string(path + n - 15), u"\\platform_tests");
  // Unregistering takes the same anchor and data pointer used to register.
  PlatformUnregisterResources(&anchor, good.data());
  EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(42), RT_RCDATA), nullptr);
}

}  // namespace
