// Files and temporary files: exclusive owner-only temporary names, sharing
// between handles, exact error codes, and file handles closed by CloseHandle.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/path.h"

namespace {

// Fixture that gives each test its own scratch directory and points TMPDIR at it, so GetTempPathW
// resolves there. The earlier TMPDIR is remembered so TearDown can restore it, or unset it if it
// was absent.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = getenv("TMPDIR");
    // hadTmp_ is kept separately because oldTmp_ alone cannot tell an unset variable from one that
    // was set.
    if (old) oldTmp_ = old;
    hadTmp_ = old != nullptr;
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
    // rather than a pointer to a literal.
    char tmpl[] = "/tmp/card-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The overwrite flag 1 replaces any TMPDIR inherited from the environment.
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // The path is single-quoted for the shell. Removal is recursive, so files a failed test left
    // behind are removed with the directory.
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  // Builds the string from the length GetTempPathW returns. That length excludes the terminating
  // null, so no trailing zero ends up in the std::u16string.
  std::u16string TempPath() {
    WCHAR buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    return std::u16string(buf, n);
  }

  // dir_ is the host path of the scratch directory as mkdtemp produced it, without a trailing
  // slash. Test 45 relies on that when it appends "/".
  std::string dir_, oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(FileTest, TempPathEndsWithASeparatorAndReportsTheSizeNeeded) {
  std::u16string p = TempPath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back(), u'\\');
  EXPECT_EQ(platform::PathToHost(p), dir_ + "/");
  WCHAR small[2];
  // A two-character buffer cannot hold the path, so the call reports the size it needs, counting
  // the terminating null. That is one more than the length it returned when the buffer was big
  // enough.
  EXPECT_EQ(GetTempPathW(2, small), p.size() + 1);
}

TEST_F(FileTest, TempFileNamesAreCreatedExclusivelyAndOwnerOnly) {
  WCHAR a[MAX_PATH], b[MAX_PATH];
  std::u16string dir = TempPath();
  // Unique value 0 makes the call choose a number and create the file. The four-letter prefix
  // "ICMX" checks that only its first three characters are used.
  UINT na = GetTempFileNameW(dir.c_str(), u"ICMX", 0, a);
  UINT nb = GetTempFileNameW(dir.c_str(), u"ICM", 0, b);
  ASSERT_NE(na, 0u);
  ASSERT_NE(nb, 0u);
  // Both calls use unique value 0 and share the same three-character prefix, yet they must yield
  // distinct names.
  EXPECT_NE(std::u16string(a), std::u16string(b));
  std::u16string name(a);
  EXPECT_EQ(name.compare(0, dir.size() + 3, dir + u"ICM"), 0);  // prefix cut to three characters
  EXPECT_EQ(name.substr(name.size() - 4), u".TMP");
  struct stat st {};
  ASSERT_EQ(stat(platform::PathToHost(name).c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits. 0600 means read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // A given number only builds the name.
  WCHAR c[MAX_PATH];
  // With a nonzero unique value, the return value is that number and the name carries it in
  // hexadecimal. For example, 0x1A2B gives "ICM1A2B.TMP". No file is created, so stat on it fails.
  EXPECT_EQ(GetTempFileNameW(dir.c_str(), u"ICM", 0x1A2B, c), 0x1A2Bu);
  EXPECT_EQ(std::u16string(c), dir + u"ICM1A2B.TMP");
  EXPECT_NE(stat(platform::PathToHost(c).c_str(), &st), 0);
  EXPECT_TRUE(DeleteFileW(a));
  EXPECT_TRUE(DeleteFileW(b));
}

TEST_F(FileTest, WrittenBytesReadBackAndHandlesCloseOnce) {
  std::u16string name = TempPath() + u"data.bin";
  // Share mode 0 gives this handle exclusive use. CREATE_ALWAYS creates the file, or truncates it
  // if it exists.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // Seven bytes are written without the terminating null; the count written is checked separately.
  ASSERT_TRUE(WriteFile(h, "profile", 7, &n, nullptr));
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(GetFileSize(h, nullptr), 7u);
  EXPECT_TRUE(CloseHandle(h));
  // A second close of the same handle value fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // The writer was closed above, so its share mode 0 no longer blocks this read-only open.
  HANDLE r = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  // The zero-filled 16-byte buffer is larger than the file. ReadFile stops at end of file with n =
  // 7, and the remaining zeros terminate the string for EXPECT_STREQ.
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 7u);
  EXPECT_STREQ(buf, "profile");
  // The handle was opened with GENERIC_READ only, so a write is refused with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(r));
  EXPECT_TRUE(DeleteFileW(name.c_str()));
}

TEST_F(FileTest, SharingModesAndDispositionsGiveTheDocumentedErrors) {
  std::u16string name = TempPath() + u"shared.bin";
  // This handle shares nothing and stays open through every case below, so each later open
  // collides with it.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Case {
    DWORD access, share, disposition, error;
  } const cases[] = {
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, ERROR_SHARING_VIOLATION},
      {GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS, ERROR_SHARING_VIOLATION},
      {GENERIC_WRITE, 0, CREATE_NEW, ERROR_FILE_EXISTS},
  };
  // The first two cases fail on sharing, even though the second asks for CREATE_ALWAYS. The third
  // fails on existence instead: CREATE_NEW reports ERROR_FILE_EXISTS.
  for (const Case &c : cases) {
    EXPECT_EQ(CreateFileW(name.c_str(), c.access, c.share, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "keep", 4, &n, nullptr));
  EXPECT_FALSE(DeleteFileW(name.c_str()));  // open without FILE_SHARE_DELETE
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(CloseHandle(h));
  struct stat st {};
  ASSERT_EQ(stat(platform::PathToHost(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);  // the refused CREATE_ALWAYS truncated nothing
  EXPECT_TRUE(DeleteFileW(name.c_str()));
  // A second delete finds nothing, so the error reports a missing file rather than a sharing
  // conflict.
  EXPECT_FALSE(DeleteFileW(name.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // The missing part is a directory, not the file, so the expected error is ERROR_PATH_NOT_FOUND
  // and not ERROR_FILE_NOT_FOUND.
  std::u16string missingDir = TempPath() + u"nodir\\x.bin";
  EXPECT_EQ(CreateFileW(missingDir.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, DeleteOnCloseRemovesTheFile) {
  std::u16string name = TempPath() + u"gone.bin";
  // With FILE_FLAG_DELETE_ON_CLOSE, closing the only handle removes the file. That is why stat on
  // the host path fails afterwards.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(h));
  struct stat st {};
  EXPECT_NE(stat(platform::PathToHost(name).c_str(), &st), 0);
}

}  // namespace
