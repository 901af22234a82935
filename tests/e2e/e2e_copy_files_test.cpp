// Point and print through the spooler service: a language bound on the server follows a
// client that connects. The service copies the printer's file set into the client's system
// directory, where the installation plug-in puts it; in the client's own process the plug-in
// registers the localisation server and records the language. A set that names a module or
// a file by a path is refused: nothing of it is copied or loaded.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/path.h>
#include <platform/process_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e_service_road.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char16_t kConnection[] = u"\\\\server\\Card Printer";
constexpr char16_t kLocalize[] = u"CopyFiles\\Localize";

typedef BOOL(WINAPI *PFN_ASSOCIATE)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

class CopyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = run.Dir() + "/root";
    for (const char *dir : {"/system32", "/drivers/x64", "/source"}) fs::create_directories(root + dir);
    // The service and this process (the client) see the same machine.
    setenv("CARD_SYSTEM_DIR", (root + "/system32").c_str(), 1);
    setenv("CARD_DRIVER_DIR", (root + "/drivers/x64").c_str(), 1);
    // The plug-in is installed in the system directory, where the spooler loads it from.
    fs::copy_file(std::string(getenv("CARD_BIN_DIR")) + "/VorenPnP.so", root + "/system32/VorenPnP.so");
    std::ofstream(root + "/source/VORENres.dll") << "resources";
    std::ofstream(root + "/source/LocalizeInterface.dll") << "server";
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
  }
  void TearDown() override {
    if (plugin) FreeLibrary(plugin);
    e2e::LeaveService(station, kPrinter);
    platform::ProcessTestReset();
    unsetenv("CARD_SYSTEM_DIR");
    unsetenv("CARD_DRIVER_DIR");
  }
  std::u16string System() const { return platform::PathFromHost(root + "/system32"); }
  std::u16string Source(const char *name) const { return platform::PathFromHost(root + "/source/" + name); }
  // As the installer binds the language on the server.
  bool Associate(const char16_t *language) {
    if (!plugin) plugin = LoadLibraryW((System() + u"\\VorenPnP.dll").c_str());
    auto associate = plugin ? reinterpret_cast<PFN_ASSOCIATE>(GetProcAddress(plugin, "AssociateLanguageWithDevice"))
                            : nullptr;
    return associate && associate(nullptr, language, Source("VORENres.dll").c_str(),
                                  Source("LocalizeInterface.dll").c_str());
  }
  std::set<std::string> SystemFiles() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(root + "/system32")) names.insert(entry.path().filename());
    return names;
  }
  std::string SystemFile(const std::string &name) const {
    std::ifstream in(root + "/system32/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::vector<std::u16string> Registrations() {
    std::vector<std::u16string> lines;
    for (const platform::PROCESS_START &s : platform::ProcessStarts())
      if (s.application.ends_with(u"\\Regsvr32.exe")) lines.push_back(s.commandLine);
    return lines;
  }
  static std::u16string DriverName() {
    HANDLE h = nullptr;
    if (!OpenPrinterW(kPrinter, &h, nullptr)) return {};
    std::vector<BYTE> info(8192);
    DWORD needed = 0;
    std::u16string name;
    if (GetPrinterW(h, 2, info.data(), static_cast<DWORD>(info.size()), &needed))
      name = reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDriverName;
    ClosePrinter(h);
    return name;
  }
  // The language this client recorded for the driver; "<none>" without one.
  static std::u16string ClientLanguage() {
    const std::u16string key = u"SOFTWARE\\Brelk Electronics, Inc.\\Drivers\\" + DriverName();
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<none>";
    WCHAR text[64] = {};
    DWORD type = 0, size = sizeof(text) - sizeof(WCHAR);
    LONG rc = RegQueryValueExW(k, u"Language", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : u"<none>";
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
  std::string root;
  HMODULE plugin = nullptr;
};

TEST_F(CopyFiles, ALanguageBoundOnTheServerFollowsAConnectingClient) {
  ASSERT_TRUE(Associate(u"Deutsch"));
  EXPECT_EQ(SystemFiles(), (std::set<std::string>{"VorenPnP.so"})) << "nothing reaches a client before it connects";
  EXPECT_EQ(ClientLanguage(), u"<none>");

  ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(kConnection))) << GetLastError();
  // The service copied the set where the plug-in said: the client's system directory.
  EXPECT_EQ(SystemFile("VORENres.dll"), "resources");
  EXPECT_EQ(SystemFile("LocalizeInterface.dll"), "server");
  // The plug-in, in this process, registered the server and recorded the language.
  EXPECT_EQ(Registrations(), (std::vector<std::u16string>{u"Regsvr32.exe /s \"" + System() +
                                                          u"\\LocalizeInterface.dll\""}));
  EXPECT_EQ(ClientLanguage(), u"Deutsch");

  // Connected again with the language unchanged: the files come again, no registration.
  ASSERT_TRUE(DeletePrinterConnectionW(const_cast<LPWSTR>(kConnection)));
  ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(kConnection)));
  EXPECT_EQ(Registrations().size(), 1u);
  ASSERT_TRUE(DeletePrinterConnectionW(const_cast<LPWSTR>(kConnection)));
}

// The set as the server's administrator writes it; a row that names anything by a path is
// refused whole.
TEST_F(CopyFiles, ASetThatNamesAPathIsRefusedWhole) {
  ASSERT_TRUE(Associate(u"Deutsch"));
  // A file of the same names beside the localisation directory, which a path could reach.
  fs::create_directories(root + "/drivers/Other");
  std::ofstream(root + "/drivers/Other/VORENres.dll") << "other";
  struct CASE {
    const char16_t *module, *directory;
    std::u16string files;
    bool copied;
  } cases[] = {
      {u"VorenPnP.so", u"Localize", std::u16string(u"VORENres.dll\0LocalizeInterface.dll\0\0", 36), true},
      {u"..\\system32\\VorenPnP.so", u"Localize", std::u16string(u"VORENres.dll\0LocalizeInterface.dll\0\0", 36), false},
      {u"x64\\..\\..\\system32\\VorenPnP.so", u"Localize", std::u16string(u"VORENres.dll\0\0", 14), false},
      {u"/tmp/VorenPnP.so", u"Localize", std::u16string(u"VORENres.dll\0LocalizeInterface.dll\0\0", 36), false},
      {u"VorenPnP.so", u"..\\Other", std::u16string(u"VORENres.dll\0LocalizeInterface.dll\0\0", 36), false},
      {u"VorenPnP.so", u"Localize", std::u16string(u"..\\Other\\VORENres.dll\0LocalizeInterface.dll\0\0", 46), false},
      {u"VorenPnP.so", u"Localize", std::u16string(u"VORENres.dll\0C:LocalizeInterface.dll\0\0", 38), false},
  };
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(kPrinter, &admin, &all));
  for (const CASE &c : cases) {
    SCOPED_TRACE(std::string(c.module, c.module + std::char_traits<char16_t>::length(c.module)));
    for (const char *name : {"VORENres.dll", "LocalizeInterface.dll"}) fs::remove(root + "/system32/" + name);
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Brelk Electronics, Inc.\\Drivers\\" + DriverName()).c_str(), 0,
                      KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
      RegDeleteValueW(k, u"Language");
      RegCloseKey(k);
    }
    auto put = [&](const char16_t *value, DWORD type, const std::u16string &text) {
      return SetPrinterDataExW(admin, kLocalize, value, type, reinterpret_cast<const BYTE *>(text.data()),
                               static_cast<DWORD>(text.size() * sizeof(char16_t)));
    };
    ASSERT_EQ(put(u"Module", REG_SZ, std::u16string(c.module) + u'\0'), (DWORD)ERROR_SUCCESS);
    ASSERT_EQ(put(u"Directory", REG_SZ, std::u16string(c.directory) + u'\0'), (DWORD)ERROR_SUCCESS);
    ASSERT_EQ(put(u"Files", REG_MULTI_SZ, c.files), (DWORD)ERROR_SUCCESS);

    ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(kConnection)));
    const std::set<std::string> expected =
        c.copied ? std::set<std::string>{"VorenPnP.so", "VORENres.dll", "LocalizeInterface.dll"}
                 : std::set<std::string>{"VorenPnP.so"};
    EXPECT_EQ(SystemFiles(), expected);
    EXPECT_EQ(Registrations().size(), c.copied ? 1u : 0u) << "the plug-in ran only for the plain set";
    EXPECT_EQ(ClientLanguage(), c.copied ? u"Deutsch" : u"<none>");
    EXPECT_EQ(SystemFile("VORENres.dll"), c.copied ? "resources" : "");
    ASSERT_TRUE(DeletePrinterConnectionW(const_cast<LPWSTR>(kConnection)));
  }
  ClosePrinter(admin);
}

}  // namespace
