// The system About box. There is no shell: the box is recorded, as message
// boxes are, and closes at once.
#include <shellapi.h>

#include "platform/text.h"
#include "user_internal.h"

using namespace platform;

int WINAPI ShellAboutW(HWND owner, LPCWSTR app, LPCWSTR other, HICON) {
  if (owner && !UserFind(owner)) return FALSE;
  auto text = [](LPCWSTR s) { return s ? std::u16string(s, WStrLenBounded(s, 0x7FFFFFFF)) : std::u16string(); };
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.shellAbouts.push_back(UserShellAboutRecord{owner, text(app), text(other)});
  return TRUE;
}
