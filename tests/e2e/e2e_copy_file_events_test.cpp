// The copy-file events of a connection's end and of a printer's end, through the spooler
// service: deleting the connection tells the set's module in the client's own process,
// deleting the printer tells it in the service, each with the printer's name and the set's
// key. The installation plug-in answers both and does nothing on them: the files it placed,
// the registration and the language the client recorded stay as they were.
//
// A witness module stands in the set as its module and hands every call on to the plug-in,
// writing down what it handed on, so that the events that change nothing can be seen to come.
#include <gtest/gtest.h>

#include <windows.h>
#include <winsplp.h>
#include <winspool.h>

#include <platform/spooler_test.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e_copy_files.h"

namespace {

class CopyFileEvents : public e2e::CopyFiles {
 protected:
  void SetUp() override {
    witness = run.Dir() + "/witness.log";
    // The service started in the fixture's set-up has this in its environment too.
    setenv("CARD_PNP_WITNESS", witness.c_str(), 1);
    e2e::CopyFiles::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::copy_file(std::string(getenv("CARD_BIN_DIR")) + "/PnpWitness.so",
                               root + "/system32/PnpWitness.so");
  }
  void TearDown() override {
    e2e::CopyFiles::TearDown();
    unsetenv("CARD_PNP_WITNESS");
  }
  // The plug-in bound the language on the server; the witness takes its place in the set.
  bool BindWithWitness() {
    if (!Associate(u"Deutsch")) return false;
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(kPrinter, &admin, &all)) return false;
    const std::u16string module = u"PnpWitness.so";
    const DWORD e = SetPrinterDataExW(admin, kLocalize, u"Module", REG_SZ, reinterpret_cast<const BYTE *>(module.c_str()),
                                      static_cast<DWORD>((module.size() + 1) * sizeof(char16_t)));
    ClosePrinter(admin);
    return e == ERROR_SUCCESS;
  }
  // The events the plug-in was handed since the last call, "<event> <where> <printer> | <key> |
  // <answer>", where is "client" (this process) or "service".
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> events;
    std::ifstream in(witness);
    for (std::string line; std::getline(in, line);) {
      const size_t pid = line.find(' ') + 1, rest = line.find(' ', pid);
      if (pid == 0 || rest == std::string::npos) {
        events.push_back("malformed: " + line);
        continue;
      }
      const bool here = line.substr(pid, rest - pid) == std::to_string(getpid());
      events.push_back(line.substr(0, pid) + (here ? "client" : "service") + line.substr(rest));
    }
    std::filesystem::remove(witness);
    return events;
  }
  std::string witness;
};

TEST_F(CopyFileEvents, DeletingTheConnectionAndThePrinterReachThePlugInWhichLeavesAllAsItWas) {
  ASSERT_TRUE(BindWithWitness());
  ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(kConnection))) << GetLastError();
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{
                              "1 service Card Printer | CopyFiles\\Localize | TRUE",
                              "5 service \\\\server\\Card Printer | CopyFiles\\Localize | TRUE",
                              "3 client \\\\server\\Card Printer | CopyFiles\\Localize | TRUE",
                          }));
  const std::set<std::string> placed{"VorenPnP.so", "PnpWitness.so", "VORENres.dll", "LocalizeInterface.dll"};
  const std::vector<std::u16string> registered = Registrations();
  ASSERT_EQ(SystemFiles(), placed);
  ASSERT_EQ(registered.size(), 1u);
  ASSERT_EQ(ClientLanguage(driver), u"Deutsch");

  // The connection's end: told in this process, under the connection's name.
  ASSERT_TRUE(DeletePrinterConnectionW(const_cast<LPWSTR>(kConnection)));
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{
                              "4 client \\\\server\\Card Printer | CopyFiles\\Localize | TRUE",
                          }));
  // The printer's end: told in the service, under the printer's name, with the set it had.
  ASSERT_TRUE(platform::SpoolerDeletePrinter(kPrinter));
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{
                              "2 service Card Printer | CopyFiles\\Localize | TRUE",
                          }));

  // Neither changed anything the plug-in had done.
  EXPECT_EQ(SystemFiles(), placed);
  EXPECT_EQ(SystemFile("VORENres.dll"), "resources");
  EXPECT_EQ(SystemFile("LocalizeInterface.dll"), "server");
  EXPECT_EQ(Registrations(), registered);
  EXPECT_EQ(ClientLanguage(driver), u"Deutsch");
  HANDLE gone = nullptr;
  EXPECT_FALSE(OpenPrinterW(kPrinter, &gone, nullptr)) << "the printer was deleted";
}

}  // namespace
