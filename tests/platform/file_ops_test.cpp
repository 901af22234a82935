// Directory creation, whole-file copies and the system and driver directories.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>
#include <winspool.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/path.h"

namespace {

namespace fs = std::filesystem;

TEST(FileOps, CopyAndCreateDirectory) {
  // mkdtemp replaces XXXXXX in place and creates the directory, so name must be a writable array.
  char name[] = "/tmp/card-fileops-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  fs::path root = name;
  // win converts a host path into the Windows path form that the W functions take.
  auto win = [&](const fs::path &p) { return platform::PathFromHost(p.string()); };
  std::ofstream(root / "a.txt") << "first";
  std::ofstream(root / "b.txt") << "old";
  EXPECT_TRUE(CreateDirectoryW(win(root / "sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(win(root / "sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // Missing parents are not created, so this fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(win(root / "no" / "sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

  // With bFailIfExists TRUE an existing target is refused; with FALSE it is overwritten.
  EXPECT_FALSE(CopyFileW(win(root / "a.txt").c_str(), win(root / "b.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileW(win(root / "a.txt").c_str(), win(root / "b.txt").c_str(), FALSE));
  EXPECT_TRUE(CopyFileW(win(root / "a.txt").c_str(), win(root / "sub" / "c.txt").c_str(), TRUE));
  for (const char *copy : {"b.txt", "sub/c.txt"}) {
    std::ifstream in(root / copy);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first") << copy;
  }
  EXPECT_FALSE(CopyFileW(win(root / "missing").c_str(), win(root / "d.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(win(root / "sub").c_str(), win(root / "d.txt").c_str(), FALSE));  // not a file
  // Nothing is left behind by a copy.
  size_t entries = 0;
  for (auto it = fs::directory_iterator(root); it != fs::directory_iterator(); ++it) entries++;
  // Only a.txt, b.txt and sub remain; the failed copies created no d.txt.
  EXPECT_EQ(entries, 3u);
  fs::remove_all(root);
}

TEST(FileOps, SystemAndDriverDirectories) {
  // The trailing slash is dropped in the result: "\srv\cards\system32" is 19 characters.
  setenv("CARD_SYSTEM_DIR", "/srv/cards/system32/", 1);
  setenv("CARD_DRIVER_DIR", "/srv/cards/drivers/x64", 1);
  WCHAR path[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryW(path, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(path), u"\\srv\\cards\\system32");
  EXPECT_EQ(GetSystemDirectoryW(path, 19), 20u);  // the size it needs, terminator included
  DWORD needed = 0;
  // Sizes are in bytes: "\srv\cards\drivers\x64" is 22 characters plus a terminator, 46 bytes,
  // reported through needed when the buffer is null.
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 23u * 2);
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(path), sizeof(path), &needed));
  EXPECT_EQ(std::u16string(path), u"\\srv\\cards\\drivers\\x64");
  WCHAR remote[] = u"\\\\server";
  // A server name fails, and any level other than 1 fails with ERROR_INVALID_LEVEL.
  EXPECT_FALSE(GetPrinterDriverDirectoryW(remote, nullptr, 1, reinterpret_cast<LPBYTE>(path), sizeof(path), &needed));
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 2, reinterpret_cast<LPBYTE>(path), sizeof(path), &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
  // The variables are removed so that later tests do not see these directories.
  unsetenv("CARD_SYSTEM_DIR");
  unsetenv("CARD_DRIVER_DIR");
}

}  // namespace
