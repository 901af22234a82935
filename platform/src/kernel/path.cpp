/*
 * Converts Windows-style UTF-16 paths to host UTF-8 paths and back by dropping a drive letter and
 * swapping backslashes and slashes. It also finds the directory holding the package's programs:
 * CARD_BIN_DIR when it is set and not empty, otherwise the running executable's directory.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/path.h"
#include "platform/text.h"

namespace platform {

std::string PathToHost(std::u16string_view path) {
  // Only the drive is removed, so "C:\a\b" becomes "/a/b", while "a\b" stays relative as "a/b".
  if (path.size() >= 2 && path[1] == u':' &&
      ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
    path.remove_prefix(2);
  std::u16string p(path);
  for (char16_t &c : p)
    if (c == u'\\') c = u'/';
  return WideToUtf8(p);
}

std::u16string PathFromHost(std::string_view path) {
  std::u16string p = Utf8ToWide(path);
  for (char16_t &c : p)
    if (c == u'/') c = u'\\';
  return p;
}

namespace {

// The directory of the running program, from /proc/self/exe.
std::string ProgramDirectory() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return std::string(".");
  std::string_view path(exe, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  return std::string(path.substr(0, slash));
}

}  // namespace

std::string BinDirectory() {
  const char *env = getenv("CARD_BIN_DIR");
  std::string dir = env && *env ? std::string(env) : ProgramDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace platform
