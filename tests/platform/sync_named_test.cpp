// Mutex names across processes: a forked child holds a name, the parent sees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <string>

#include "platform/kernel.h"

namespace {

std::u16string UniqueName(const char *what) {
  std::string s = std::string("card-named-test-") + what + "-" + std::to_string(getpid());
  return std::u16string(s.begin(), s.end());
}

// A child process that creates the mutex, reports what CreateMutexW said and
// holds the name until told to go (or is killed).
class Holder {
 public:
  explicit Holder(const std::u16string &name) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
      char result = h == nullptr ? 'F' : (GetLastError() == ERROR_ALREADY_EXISTS ? 'E' : 'C');
      (void)!write(up[1], &result, 1);
      char go;
      (void)!read(down[0], &go, 1);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    toChild_ = down[1];
    if (read(up[0], &created_, 1) != 1) created_ = 0;
    close(up[0]);
  }
  ~Holder() { Release(); }
  char created() const { return created_; }
  void Release() {
    if (toChild_ >= 0) close(toChild_);  // the child reads end-of-file and leaves
    toChild_ = -1;
    Reap();
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Release();
  }

 private:
  void Reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int toChild_ = -1;
  char created_ = 0;
};

TEST(SyncNamed, AnotherProcessSeesTheNameWhileItIsHeld) {
  std::u16string name = UniqueName("held");
  size_t handles = platform::KernelOpenHandleCount();
  {
    Holder child(name);
    ASSERT_EQ(child.created(), 'C');
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    HANDLE created = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The child owns it from its creation, and CreateMutex of an existing name grants
    // no ownership.
    EXPECT_EQ(WaitForSingleObject(created, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(created));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(opened);
    CloseHandle(created);
    // While only the child holds the name, ANSI callers see it too.
    HANDLE ansi = OpenMutexA(SYNCHRONIZE, FALSE, std::string(name.begin(), name.end()).c_str());
    EXPECT_NE(ansi, nullptr);
    if (ansi) CloseHandle(ansi);
    child.Release();
  }
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(mine);
  EXPECT_EQ(platform::KernelOpenHandleCount(), handles);
}

TEST(SyncNamed, TheChildSeesTheParentsNameAndACrashFreesIt) {
  std::u16string name = UniqueName("crash");
  HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(mine, nullptr);
  {
    Holder child(name);
    EXPECT_EQ(child.created(), 'E');
  }
  CloseHandle(mine);
  Holder crashing(name);
  ASSERT_EQ(crashing.created(), 'C');
  crashing.Kill();
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
}

}  // namespace
