// Point and print through the spooler service: a language bound on the server follows a
// client that connects. The service copies the printer's file set into the client's system
// directory, where the installation plug-in puts it; in the client's own process the plug-in
// registers the localisation server and records the language. A set that names a module or
// a file by a path is refused: nothing of it is copied or loaded.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/process_test.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e_copy_files.h"

namespace {

namespace fs = std::filesystem;
using e2e::CopyFiles;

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
    ForgetClientLanguage();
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
