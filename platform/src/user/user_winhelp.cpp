// The help engine of older help files: a program of the system directory,
// started by its full path with the help file as its one quoted argument.
#include <windows.h>

#include <string>

#include "platform/text.h"

BOOL WINAPI WinHelpW(HWND, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  if (uCommand == HELP_QUIT) return TRUE;
  if (uCommand != HELP_FINDER && uCommand != HELP_CONTENTS && uCommand != HELP_CONTEXT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  size_t n = lpszHelp ? platform::WStrLenBounded(lpszHelp, MAX_PATH) : 0;
  std::u16string file(lpszHelp ? lpszHelp : u"", n);
  // A quote would end the argument and let the path add others.
  if (n == 0 || n == MAX_PATH || file.find(u'"') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WCHAR system[MAX_PATH] = {};
  UINT cch = GetSystemDirectoryW(system, MAX_PATH);
  if (cch == 0 || cch >= MAX_PATH) return FALSE;
  std::u16string engine = std::u16string(system) + u"\\winhlp32.exe";
  std::u16string line = u"\"" + engine + u"\" ";
  if (uCommand == HELP_CONTEXT) {
    std::string topic = std::to_string(static_cast<unsigned long>(dwData));
    line += u"-n " + std::u16string(topic.begin(), topic.end()) + u" ";
  }
  line += u"\"" + file + u"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(engine.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return FALSE;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return TRUE;
}
