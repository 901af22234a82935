// Which object names a process may create and open: a backslash is allowed only after
// the namespace the object is made in.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel.h"

namespace {

// One table row: an object name and whether creating and opening objects under it should succeed.
struct NAME_CASE {
  const char16_t *name;
  bool valid;
};

class ObjectNames : public ::testing::TestWithParam<NAME_CASE> {};

TEST_P(ObjectNames, BackslashOnlyAfterTheNamespace) {
  const NAME_CASE &c = GetParam();
  size_t before = platform::KernelOpenHandleCount();
  // Clearing the error first means mutexError can only come from this CreateMutexW call, not from
  // an earlier test.
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, c.name);
  DWORD mutexError = GetLastError();
  // The suffix keeps the event's name apart from the mutex's, and it does not rescue a bad name:
  // u"trailing\\" becomes u"trailing\\-e", whose backslash still follows no namespace.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, (std::u16string(c.name) + u"-e").c_str());
  DWORD eventError = GetLastError();
  if (c.valid) {
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE again = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, c.name);
    EXPECT_NE(again, nullptr);
    if (again) CloseHandle(again);
    CloseHandle(mutex);
    CloseHandle(event);
  } else {
    EXPECT_EQ(mutex, nullptr);
    EXPECT_EQ(mutexError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(eventError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Opening a bad name must fail with ERROR_PATH_NOT_FOUND as well, not with the not-found error
    // of a good but absent name.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  }
  // An unchanged count shows that every successful call's handle was closed and no failed call
  // left a handle open.
  EXPECT_EQ(platform::KernelOpenHandleCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectNames,
                         ::testing::Values(NAME_CASE{u"names-plain", true}, NAME_CASE{u"Global\\names-global", true},
                                           NAME_CASE{u"Local\\names-local", true},
                                           NAME_CASE{u"\\\\server\\printer", false},
                                           NAME_CASE{u"Global\\server\\printer", false},
                                           NAME_CASE{u"Local\\a\\b", false},
                                           NAME_CASE{u"trailing\\", false}));

}  // namespace
