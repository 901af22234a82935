// Every test program keeps its named kernel objects in a session of its own, so
// programs that ctest runs side by side never see each other's instance mutexes.
// Programs a test starts inherit the session and so share the test's names.
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

const bool g_session = [] {
  std::string name = "test" + std::to_string(static_cast<long>(getpid()));
  setenv("CARD_KERNEL_SESSION", name.c_str(), 0);
  return true;
}();

}  // namespace
