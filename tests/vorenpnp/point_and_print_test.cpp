// Binding a language to a driver's printers on the server, and following it on a
// client that connects: printer data, the copied localisation files, the client's
// registry and the registration of the localisation server.
#include <gtest/gtest.h>
#include <platform/path.h>
#include <platform/process_test.h>
#include <platform/registry_test.h>
#include <platform/spooler_test.h>
#include <platform/text.h>
#include <sys/stat.h>
#include <unistd.h>
#include <winsplp.h>
#include <winspool.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_registry.h"
#include "point_and_print.h"

// Checks that binding a language to a driver reaches each of its printers and a connecting client,
// using simulated spooler, registry and process services. The fixture builds a temporary driver
// and system tree and points CARD_DRIVER_DIR and CARD_SYSTEM_DIR at it. It resets every
// simulation, then adds two printers on "Card Driver" and one on another driver. Tests bind
// through AssociateLanguageWithDevice or CPointAndPrint and read stored values back with Data.
// They then act as the client through SpoolerCopyFileEvent and GenerateCopyFilePaths, checking
// recorded process starts and the language CRegistry reports.
extern "C" DWORD WINAPI GenerateCopyFilePaths(LPCWSTR, LPCWSTR, LPBYTE, DWORD, LPWSTR, LPDWORD, LPWSTR, LPDWORD, DWORD);
extern "C" BOOL WINAPI SpoolerCopyFileEvent(LPWSTR, LPWSTR, DWORD);
extern "C" BOOL WINAPI AssociateLanguageWithDevice(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

namespace {

namespace fs = std::filesystem;

class PointAndPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a string literal.
    char name[] = "/tmp/card-pnp-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    fs::create_directories(root / "drivers" / "x64");
    fs::create_directories(root / "system32");
    fs::create_directories(root / "source");
    // Copied localisation files are later expected in drivers/Localize, a sibling of this x64
    // directory rather than a child of it.
    setenv("CARD_DRIVER_DIR", (root / "drivers" / "x64").c_str(), 1);
    setenv("CARD_SYSTEM_DIR", (root / "system32").c_str(), 1);
    // The simulations are reset before any printer is added, so printers, registry values and
    // process starts from an earlier test cannot leak in.
    platform::SpoolerReset();
    platform::RegistryReset();
    platform::ProcessTestReset();
    // Process starts are only recorded, not run, so the Regsvr32 launches can be checked without
    // an executable; AFailedRegistrationIsTriedAgain switches this off.
    platform::ProcessSetRecordOnly(true);
    for (const char16_t *printer : {u"Card One", u"Card Two"})
      ASSERT_TRUE(platform::SpoolerAddPrinter(printer, u"Card Driver", nullptr, u"FILE:"));
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Other", u"Other Driver", nullptr, u"FILE:"));
    // Each source file gets distinct content so a test can tell which file landed where, as
    // BindsEveryPrinterOfTheDriver does with "server".
    file1 = Source("VORENRes.dll", "resources");
    file2 = Source("LocalizeInterface.dll", "server");
  }
  void TearDown() override {
    platform::SpoolerReset();
    platform::RegistryReset();
    platform::ProcessTestReset();
    unsetenv("CARD_DRIVER_DIR");
    unsetenv("CARD_SYSTEM_DIR");
    fs::remove_all(root);
  }
  std::u16string Source(const std::string &name, const std::string &content) {
    std::ofstream(root / "source" / name) << content;
    return platform::PathFromHost((root / "source" / name).string());
  }
  // A printer-data value as stored; "<absent>" when it is not.
  static std::string Data(const char16_t *printer, const char16_t *key, const char16_t *value) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(printer, &h, nullptr)) return "<no printer>";
    DWORD type = 0, needed = 0;
    std::string out = "<absent>";
    // The first call passes no buffer to learn the size; any result other than ERROR_MORE_DATA, a
    // missing value included, leaves "<absent>".
    if (GetPrinterDataExW(h, key, value, &type, nullptr, 0, &needed) == ERROR_MORE_DATA) {
      // The bytes are kept raw, terminators included, so tests compare exactly what was stored.
      std::string bytes(needed, '\0');
      if (GetPrinterDataExW(h, key, value, &type, reinterpret_cast<LPBYTE>(bytes.data()), needed, &needed) ==
          ERROR_SUCCESS)
        out = bytes;
    }
    ClosePrinter(h);
    return out;
  }
  static std::string Wide(const std::u16string &text) {
    // Reinterprets each UTF-16 unit as two raw bytes in host order, matching the raw bytes Data
    // returns for wide values.
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
  }
  static std::u16string ClientLanguage() {
    CRegistry registry(u"Card Driver", u"Brelk Electronics, Inc.");
    LPCWSTR text = registry.GetLanguage();
    return text != nullptr ? text : u"<none>";
  }

  fs::path root;
  std::u16string file1, file2;
};

TEST_F(PointAndPrint, BindsEveryPrinterOfTheDriver) {
  ASSERT_TRUE(AssociateLanguageWithDevice(u"Card Driver", u"Fran\u00e7ais", file1.c_str(), file2.c_str()));
  for (const char16_t *printer : {u"Card One", u"Card Two"}) {
    // Language is stored one byte per character: F r a n \xE7 a i s plus the terminator gives 9
    // bytes, unlike the wide copy-file values below.
    EXPECT_EQ(Data(printer, u"PrinterDriverData", u"Language"), std::string("Fran\xE7" "ais\0", 9));
    EXPECT_EQ(Data(printer, PNP_COPYFILES_KEY, u"Directory"), Wide(std::u16string(u"Localize\0", 9)));
    // A double-terminated list: 12 units for VORENRes.dll, 1, 21 for LocalizeInterface.dll, 1 and
    // 1 more give 36 units, or 72 bytes.
    EXPECT_EQ(Data(printer, PNP_COPYFILES_KEY, u"Files"),
              Wide(std::u16string(u"VORENRes.dll\0LocalizeInterface.dll\0\0", 36)));
    // The module value is checked only for presence, not content.
    EXPECT_NE(Data(printer, PNP_COPYFILES_KEY, u"Module"), "<absent>");
  }
  // A printer on another driver keeps no language.
  EXPECT_EQ(Data(u"Other", u"PrinterDriverData", u"Language"), "<absent>");
  std::ifstream copied(root / "drivers" / "Localize" / "LocalizeInterface.dll");
  std::string content;
  // Reads only the first whitespace-delimited word, which is enough for the one-word content
  // written by Source.
  copied >> content;
  EXPECT_EQ(content, "server");
  EXPECT_TRUE(fs::exists(root / "drivers" / "Localize" / "VORENRes.dll"));
}

TEST_F(PointAndPrint, ABoundPrinterIsSkippedAndFailuresStop) {
  ASSERT_TRUE(CPointAndPrint(u"Card Two").SetLanguage(u"Deutsch"));
  // Removing a source makes any later file copy fail.
  fs::remove(root / "source" / "VORENRes.dll");
  // "Card Two" is bound already and needs no file; "Card One" cannot copy its files.
  EXPECT_TRUE(CPointAndPrint(u"Card Two").AssociateLanguage(u"Deutsch", file1.c_str(), file2.c_str()));
  EXPECT_EQ(Data(u"Card Two", PNP_COPYFILES_KEY, u"Files"), "<absent>");
  // The driver-wide call reports failure because "Card One" cannot copy its files, and "Card One"
  // is left without a language.
  EXPECT_FALSE(AssociateLanguageWithDevice(u"Card Driver", u"Deutsch", file1.c_str(), file2.c_str()));
  EXPECT_EQ(Data(u"Card One", u"PrinterDriverData", u"Language"), "<absent>");
  // A language that does not fit its 32 bytes is refused, not cut.
  EXPECT_FALSE(CPointAndPrint(u"Card One").SetLanguage(std::u16string(32, u'x').c_str()));
  EXPECT_TRUE(CPointAndPrint(u"Card One").SetLanguage(std::u16string(31, u'x').c_str()));
}

TEST_F(PointAndPrint, TheFileListStaysWithinItsLimit) {
  // 255 + 1 + 254 reaches 510: both files are copied, then the binding fails.
  std::string a(251, 'a'), b(250, 'b'), c(250, 'c');
  std::u16string first = Source(a + ".dll", "a"), second = Source(b + ".dll", "b");
  EXPECT_FALSE(CPointAndPrint(u"Card One").AssociateLanguage(u"Deutsch", first.c_str(), second.c_str()));
  // The second file is already copied when the list is refused, and the copy is not undone.
  EXPECT_TRUE(fs::exists(root / "drivers" / "Localize" / (b + ".dll")));
  // Neither the file list nor the language is written when the list is too long.
  EXPECT_EQ(Data(u"Card One", PNP_COPYFILES_KEY, u"Files"), "<absent>");
  EXPECT_EQ(Data(u"Card One", u"PrinterDriverData", u"Language"), "<absent>");
  // 254 + 1 + 254 stays below.
  std::u16string shorter = Source(c + ".dll", "c");
  EXPECT_TRUE(CPointAndPrint(u"Card One").AssociateLanguage(u"Deutsch", second.c_str(), shorter.c_str()));
}

TEST_F(PointAndPrint, AClientFollowsThePrintersLanguage) {
  // SetLanguage alone stores a language without copying any file.
  ASSERT_TRUE(CPointAndPrint(u"Card One").SetLanguage(u"Deutsch"));
  std::u16string printer = u"Card One", key = u"CopyFiles\\Localize";
  // A connection event on the CopyFiles\Localize key registers the server once and copies the
  // language to the client registry.
  EXPECT_TRUE(SpoolerCopyFileEvent(printer.data(), key.data(), COPYFILE_EVENT_ADD_PRINTER_CONNECTION));
  auto starts = platform::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  std::u16string system = platform::PathFromHost((root / "system32").string());
  EXPECT_EQ(starts[0].application, system + u"\\Regsvr32.exe");
  // /s runs the registration silently, and the DLL path is quoted so a system directory containing
  // spaces stays one argument.
  EXPECT_EQ(starts[0].commandLine, u"Regsvr32.exe /s \"" + system + u"\\LocalizeInterface.dll\"");
  EXPECT_EQ(ClientLanguage(), u"Deutsch");

  // The same language in another case starts nothing; another key is not ours.
  ASSERT_TRUE(CPointAndPrint(u"Card One").SetLanguage(u"DEUTSCH"));
  EXPECT_TRUE(CPointAndPrint(u"Card One").SyncLanguage());
  std::u16string otherKey = u"CopyFiles\\Other";
  EXPECT_TRUE(SpoolerCopyFileEvent(printer.data(), otherKey.data(), COPYFILE_EVENT_ADD_PRINTER_CONNECTION));
  EXPECT_EQ(platform::ProcessStarts().size(), 1u);

  // A printer without a language removes the client's.
  std::u16string two = u"Card Two";
  // Card Two never had a language, so the event clears the one the client held.
  EXPECT_TRUE(SpoolerCopyFileEvent(two.data(), key.data(), COPYFILE_EVENT_ADD_PRINTER_CONNECTION));
  EXPECT_EQ(ClientLanguage(), u"<none>");
}

TEST_F(PointAndPrint, CopyFilePathsAndTheModuleCopy) {
  ASSERT_TRUE(CPointAndPrint(u"Card One").AssociateLanguage(u"Deutsch", file1.c_str(), file2.c_str()));
  WCHAR target[MAX_PATH] = u"C:\\proposed";
  DWORD size = MAX_PATH, sourceSize = 0;
  std::u16string system = platform::PathFromHost((root / "system32").string());
  struct CASE {
    const char16_t *directory;
    DWORD flags;
    bool system;
  } cases[] = {{u"localize", COPYFILE_FLAG_CLIENT_SPOOLER, true},
               {u"Localize", COPYFILE_FLAG_SERVER_SPOOLER, false},
               {u"Other", COPYFILE_FLAG_CLIENT_SPOOLER, false}};
  for (const CASE &c : cases) {
    // The target is reset for each case so a path written by an earlier case cannot pass for this
    // one.
    platform::WStrCopy(target, MAX_PATH, u"C:\\proposed");
    // No source buffer is given; only the rewritten target is checked.
    EXPECT_EQ(GenerateCopyFilePaths(u"Card One", c.directory, nullptr, 1, nullptr, &sourceSize, target, &size, c.flags),
              (DWORD)ERROR_SUCCESS);
    // "localize" in lower case still matches, and only the client spooler gets the system
    // directory; the server spooler and another directory keep the proposed path.
    EXPECT_EQ(std::u16string(target), c.system ? system : u"C:\\proposed") << platform::WideToUtf8(c.directory);
  }
  std::u16string printer = u"Card One", key = u"CopyFiles\\Localize";
  // A set-printer-data event on the localisation key places a file whose name starts with
  // "VorenPnP" in the system directory; rfind with position 0 is a prefix test.
  EXPECT_TRUE(SpoolerCopyFileEvent(printer.data(), key.data(), COPYFILE_EVENT_SET_PRINTER_DATAEX));
  bool copied = false;
  for (const auto &entry : fs::directory_iterator(root / "system32"))
    copied |= entry.path().filename().string().rfind("VorenPnP", 0) == 0;
  EXPECT_TRUE(copied);
}

// A file set with any name but the package's two never goes to the system directory.
TEST_F(PointAndPrint, OnlyThePackagesOwnFilesGoToTheSystemDirectory) {
  const std::u16string third = Source("evil.dll", "x");
  const std::u16string lower = Source("vorenres.DLL", "resources");
  struct CASE {
    std::vector<std::u16string> files;  // bound through AssociateLanguage, or none
    bool system;
  } cases[] = {
      {{}, false},                  // no file set at all
      {{file1, third}, false},      // a third name in place of the server
      {{third, file2}, false},
      {{lower, file2}, true},       // names compare without case
      {{file2, file1}, true},
  };
  std::u16string system = platform::PathFromHost((root / "system32").string());
  for (const CASE &c : cases) {
    // Each case starts with a fresh spooler so a binding from the previous case cannot carry over.
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Card One", u"Card Driver", nullptr, u"FILE:"));
    if (!c.files.empty()) {
      // files[1] is read only when files is non-empty, and each non-empty case holds two names.
      ASSERT_TRUE(CPointAndPrint(u"Card One").AssociateLanguage(u"Deutsch", c.files[0].c_str(), c.files[1].c_str()));
    }
    WCHAR target[MAX_PATH] = u"C:\\proposed";
    DWORD size = MAX_PATH, sourceSize = 0;
    EXPECT_EQ(GenerateCopyFilePaths(u"Card One", u"Localize", nullptr, 1, nullptr, &sourceSize, target, &size,
                                    COPYFILE_FLAG_CLIENT_SPOOLER),
              (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(target), c.system ? system : u"C:\\proposed") << c.files.size();
  }
}

// A registration that fails leaves the language unrecorded, so the next connection tries again.
TEST_F(PointAndPrint, AFailedRegistrationIsTriedAgain) {
  // A helper program stands in for Regsvr32.exe so a real process runs once recording-only mode is
  // off.
  fs::copy_file(platform::BinDirectory() + "/CardChild.exe", root / "system32" / "Regsvr32.exe");
  platform::ProcessSetRecordOnly(false);
  ASSERT_TRUE(CPointAndPrint(u"Card One").SetLanguage(u"Deutsch"));
  // With CARD_CHILD_EXIT at 3 the registration counts as failed and with 0 as succeeded, as the
  // two checks that follow show.
  setenv("CARD_CHILD_EXIT", "3", 1);
  EXPECT_FALSE(CPointAndPrint(u"Card One").SyncLanguage());
  EXPECT_EQ(ClientLanguage(), u"<none>");
  setenv("CARD_CHILD_EXIT", "0", 1);
  EXPECT_TRUE(CPointAndPrint(u"Card One").SyncLanguage());
  EXPECT_EQ(ClientLanguage(), u"Deutsch");
  unsetenv("CARD_CHILD_EXIT");
  // Both attempts started a process because the failed one left no language recorded.
  EXPECT_EQ(platform::ProcessStarts().size(), 2u);
}

}  // namespace
