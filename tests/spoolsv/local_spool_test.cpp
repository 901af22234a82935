// The in-process spooler spools a job to a file of its own, not to memory: the file sits in a
// directory only this user reaches, grows with each write, and goes with the job.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/spooler_test.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

constexpr char16_t kPrinter[] = u"Spooled Printer";

// The spool files under `dir`: (path, size).
std::vector<std::pair<std::filesystem::path, uintmax_t>> SpoolFiles(const std::string &dir) {
  std::vector<std::pair<std::filesystem::path, uintmax_t>> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.emplace_back(entry.path(), entry.file_size());
  return files;
}

mode_t ModeOf(const std::filesystem::path &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(LocalSpool, AJobIsSpooledToAPrivateFileThatGoesWithIt) {
  cardtest::CTempDir tmp("card-local-spool");
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  platform::SpoolerReset();
  ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Spooled Driver"));
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));
  std::u16string name = u"job", raw = u"RAW";
  DOC_INFO_1W doc{name.data(), nullptr, raw.data()};
  const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  std::vector<uint8_t> expected;
  for (int piece = 0; piece < 3; piece++) {
    std::vector<uint8_t> bytes(70000 + piece, static_cast<uint8_t>('a' + piece));
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    auto files = SpoolFiles(tmp.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].second, expected.size());
    EXPECT_EQ(files[0].first.filename(), std::to_string(job) + ".spl");
    EXPECT_EQ(ModeOf(files[0].first), 0600u);
    EXPECT_EQ(ModeOf(files[0].first.parent_path()), 0700u);
  }
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_TRUE(SpoolFiles(tmp.Path()).empty());
  // A printer without a port keeps what it was sent, in order.
  EXPECT_EQ(platform::SpoolerTakeOutput(kPrinter), expected);
  // An aborted job leaves no file either.
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, expected.data(), 100, &written));
  ASSERT_EQ(SpoolFiles(tmp.Path()).size(), 1u);
  ASSERT_TRUE(AbortPrinter(h));
  EXPECT_TRUE(SpoolFiles(tmp.Path()).empty());
  EXPECT_TRUE(platform::SpoolerTakeOutput(kPrinter).empty());
  ClosePrinter(h);
  platform::SpoolerReset();
  unsetenv("TMPDIR");
}

}  // namespace
