// What an open handle tells of its file: type, attributes, identity and
// size, and read-only opens that never wait for the other end of a pipe.
#include <gtest/gtest.h>
#include <windows.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gdi_bmp_writer.h"

namespace {

class FileInfo : public ::testing::Test {
 protected:
  // Host calls create a 5-byte file, a symbolic link to it, a FIFO and a subdirectory, so every
  // Win32 call below meets a real host object.
  void SetUp() override {
    dir.Write("file.bin", {1, 2, 3, 4, 5});
    ASSERT_EQ(symlink(dir.HostPath("file.bin").c_str(), dir.HostPath("link.bin").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.HostPath("pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.HostPath("sub").c_str(), 0700), 0);
  }
  // CreateFileW takes attributes and FILE_FLAG_* values in the same argument, so flags carries
  // either kind; the default open is read-only and shares reads.
  static HANDLE Open(const std::u16string &path, DWORD flags = FILE_ATTRIBUTE_NORMAL, DWORD access = GENERIC_READ) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  bmptest::TempDir dir;
};

TEST_F(FileInfo, EachHandleTellsWhatItsFileIs) {
  struct Case {
    const char *what;
    std::u16string path;
    DWORD flags;
    DWORD type;
    DWORD attributes;  // of those below
    ULONGLONG size;
  } const cases[] = {
      {"regular file", dir.Path("file.bin"), FILE_ATTRIBUTE_NORMAL, FILE_TYPE_DISK, 0, 5},
      {"link followed", dir.Path("link.bin"), FILE_ATTRIBUTE_NORMAL, FILE_TYPE_DISK, 0, 5},
      {"link itself", dir.Path("link.bin"), FILE_FLAG_OPEN_REPARSE_POINT, FILE_TYPE_DISK,
       FILE_ATTRIBUTE_REPARSE_POINT, 0},
      {"regular file, not a link", dir.Path("file.bin"), FILE_FLAG_OPEN_REPARSE_POINT, FILE_TYPE_DISK, 0, 5},
      {"pipe without a writer", dir.Path("pipe.bin"), FILE_ATTRIBUTE_NORMAL, FILE_TYPE_PIPE, FILE_ATTRIBUTE_DEVICE,
       0},
      {"character device", u"\\dev\\null", FILE_ATTRIBUTE_NORMAL, FILE_TYPE_CHAR, FILE_ATTRIBUTE_DEVICE, 0},
  };
  // Only the attribute bits that tell what kind of object it is are compared; other attribute bits
  // are ignored.
  constexpr DWORD kKinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  for (const Case &c : cases) {
    HANDLE h = Open(c.path, c.flags);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.what;
    // GetFileType can return FILE_TYPE_UNKNOWN even on success, so a preset error proves that a
    // successful call resets the last error to ERROR_SUCCESS.
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_EQ(GetFileType(h), c.type) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << c.what;
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info)) << c.what;
    EXPECT_EQ(info.dwFileAttributes & kKinds, c.attributes) << c.what;
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size)) << c.what;
    // The size of a link opened as itself is not compared; for a pipe or a device, size 0 is
    // expected.
    if (c.attributes != FILE_ATTRIBUTE_REPARSE_POINT) {
      EXPECT_EQ(static_cast<ULONGLONG>(size.QuadPart), c.size) << c.what;
      // The two 32-bit halves of nFileSize must join to the same value as GetFileSizeEx.
      EXPECT_EQ((static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, c.size) << c.what;
    }
    CloseHandle(h);
  }
}

TEST_F(FileInfo, IdentityAndTimesAreThoseOfTheHostFile) {
  struct stat st {};
  ASSERT_EQ(stat(dir.HostPath("file.bin").c_str(), &st), 0);
  HANDLE viaFile = Open(dir.Path("file.bin")), viaLink = Open(dir.Path("link.bin"));
  ASSERT_NE(viaFile, INVALID_HANDLE_VALUE);
  ASSERT_NE(viaLink, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  ASSERT_TRUE(GetFileInformationByHandle(viaFile, &a));
  ASSERT_TRUE(GetFileInformationByHandle(viaLink, &b));
  // One file whichever name opened it.
  EXPECT_EQ((static_cast<ULONGLONG>(a.nFileIndexHigh) << 32) | a.nFileIndexLow, static_cast<ULONGLONG>(st.st_ino));
  EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
  EXPECT_EQ(a.nFileIndexHigh, b.nFileIndexHigh);
  EXPECT_EQ(a.dwVolumeSerialNumber, b.dwVolumeSerialNumber);
  EXPECT_EQ(a.nNumberOfLinks, 1u);
  // Write time in 100-ns units since 1601.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(a.ftLastWriteTime.dwHighDateTime) << 32) |
                          a.ftLastWriteTime.dwLowDateTime;
  // 116444736000000000 is the tick count at the Unix epoch; host seconds times 10^7 plus
  // nanoseconds divided by 100 are added to it, and any remainder below 100 ns is dropped.
  EXPECT_EQ(ticks, 116444736000000000ull + static_cast<ULONGLONG>(st.st_mtim.tv_sec) * 10000000ull +
                       static_cast<ULONGLONG>(st.st_mtim.tv_nsec) / 100u);
  CloseHandle(viaFile);
  CloseHandle(viaLink);
}

TEST_F(FileInfo, SizesBeyondFourGigabytesAreWhole) {
  dir.Write("big.bin", {0});
  // 0x100000005 is 4 GiB plus 5 bytes, so the high half must be 1 and the low half 5.
  ASSERT_EQ(truncate(dir.HostPath("big.bin").c_str(), 0x100000005ll), 0);  // sparse
  HANDLE h = Open(dir.Path("big.bin"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0x100000005ll);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.nFileSizeHigh, 1u);
  EXPECT_EQ(info.nFileSizeLow, 5u);
  CloseHandle(h);
}

TEST_F(FileInfo, OtherHandlesAndMissingArgumentsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE file = Open(dir.Path("file.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  // An event handle, INVALID_HANDLE_VALUE and null must each fail all three calls with
  // ERROR_INVALID_HANDLE.
  for (HANDLE h : {event, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetFileSizeEx(h, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A valid file handle with a null output pointer fails with ERROR_INVALID_PARAMETER instead.
  EXPECT_FALSE(GetFileInformationByHandle(file, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GetFileSizeEx(file, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(file);
  CloseHandle(event);
}

TEST_F(FileInfo, ALinkOpenedItselfReadsNothingAndDirectoriesDoNotOpen) {
  HANDLE link = Open(dir.Path("link.bin"), FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(link, INVALID_HANDLE_VALUE);
  BYTE buf[8];
  DWORD got = 99;
  // A read on the link itself fails with ERROR_ACCESS_DENIED, and the count is overwritten from 99
  // to 0.
  EXPECT_FALSE(ReadFile(link, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(link);
  // Open passes no FILE_FLAG_BACKUP_SEMANTICS, and a directory open fails with
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(Open(dir.Path("sub")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileInfo, APipeOpenedForReadingWithoutAWriterReadsItsEnd) {
  // The open returns at once; a read with no writer at all finds the end.
  HANDLE h = Open(dir.Path("pipe.bin"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BYTE buf[4];
  DWORD got = 99;
  // The read succeeds with zero bytes, the end of file, rather than failing; got is preset to 99
  // to show it was written.
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

}  // namespace
