// Point and print through the spooler service, as the copy-file tests meet it: a client
// (this process) and the service see one machine in a directory of the test's own, with the
// installation plug-in in its system directory; the service runs with a printer installed
// through it, and this process's program starts are recorded, not run.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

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

namespace e2e {

typedef BOOL(WINAPI *PFN_ASSOCIATE)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

class CopyFiles : public ::testing::Test {
 protected:
  static constexpr char16_t kPrinter[] = u"Card Printer";
  static constexpr char16_t kConnection[] = u"\\\\server\\Card Printer";
  static constexpr char16_t kLocalize[] = u"CopyFiles\\Localize";

  void SetUp() override {
    root = run.Dir() + "/root";
    for (const char *dir : {"/system32", "/drivers/x64", "/source"}) std::filesystem::create_directories(root + dir);
    // The service and this process (the client) see the same machine.
    setenv("CARD_SYSTEM_DIR", (root + "/system32").c_str(), 1);
    setenv("CARD_DRIVER_DIR", (root + "/drivers/x64").c_str(), 1);
    // The plug-in is installed in the system directory, where the spooler loads it from.
    std::filesystem::copy_file(std::string(getenv("CARD_BIN_DIR")) + "/VorenPnP.so", root + "/system32/VorenPnP.so");
    std::ofstream(root + "/source/VORENres.dll") << "resources";
    std::ofstream(root + "/source/LocalizeInterface.dll") << "server";
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(e2e::ReachService(run));
    ASSERT_TRUE(e2e::InstallThroughService(run, station, kPrinter));
    driver = DriverName();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
  }
  void TearDown() override {
    if (plugin) FreeLibrary(plugin);
    // What this client recorded stays in its registry beyond the test otherwise.
    if (!driver.empty()) ForgetClientLanguage();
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
    for (const auto &entry : std::filesystem::directory_iterator(root + "/system32")) names.insert(entry.path().filename());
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
  static std::u16string ClientDriverKey(const std::u16string &driver) {
    return u"SOFTWARE\\Brelk Electronics, Inc.\\Drivers\\" + driver;
  }
  // The language this client recorded for the driver (by default the printer's); "<none>"
  // without one.
  static std::u16string ClientLanguage(const std::u16string &driver = DriverName()) {
    const std::u16string key = ClientDriverKey(driver);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<none>";
    WCHAR text[64] = {};
    DWORD type = 0, size = sizeof(text) - sizeof(WCHAR);
    LONG rc = RegQueryValueExW(k, u"Language", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : u"<none>";
  }

  // Removes the language this client recorded for the printer's driver.
  void ForgetClientLanguage() const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClientDriverKey(driver).c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
      return;
    RegDeleteValueW(k, u"Language");
    RegCloseKey(k);
  }

  cardtest::CServiceRun run;
  std::unique_ptr<cardprint::CCardStation> station;
  std::string root;
  std::u16string driver;  // the printer's, as installed
  HMODULE plugin = nullptr;
};

}  // namespace e2e
