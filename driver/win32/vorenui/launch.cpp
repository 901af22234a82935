#include "launch.h"

#include <platform/module.h>
#include <platform/text.h>
#include <processthreadsapi.h>
#include <shellapi.h>
#include <winspool.h>

#include <string>

#include "instance_name.h"
#include "prnpaths.h"

namespace {

// A program path (directory, "\", file) is shorter than this.
constexpr size_t kProgramPathLimit = 261;
// Room of each command line, terminator included.
constexpr size_t kCommandLineRoom = 263;
constexpr int kProgramFileCch = 32;
constexpr DWORD kPrinterNameLimit = 264;

const char16_t *const kToolboxFunctions[] = {
    u"ToolBox",         u"Clean",      u"CleanPrompt", u"CalibrateSettings", u"CalibrateSensors", u"CalibrateRibbon",
    u"CalibrateLaminator", u"LowRibbon", u"LowFilm",   u"LowLaminate",       u"LowSupplies",      u"DeviceConfig",
};

HMODULE OwnModule() { return PlatformModuleOf(reinterpret_cast<const void *>(&LaunchToolbox)); }

bool LoadProgramFile(UINT id, std::u16string &file) {
  WCHAR text[kProgramFileCch] = {};
  if (LoadStringW(OwnModule(), id, text, kProgramFileCch) <= 0) return false;
  file = text;
  return true;
}

// The program file beside the driver files.
bool ProgramPath(LPCWSTR printerName, const std::u16string &file, std::u16string &path) {
  WCHAR directory[MAX_PATH] = {};
  if (!PrnGetDriverDirectory(printerName, directory, MAX_PATH)) return false;
  path = std::u16string(directory) + u"\\" + file;
  return path.size() < kProgramPathLimit;
}

// A text placed in a command line must be read back by the started program exactly as
// it is: a quote or a control character would end it or split it there.
bool SafeInCommandLine(LPCWSTR text) {
  for (LPCWSTR c = text; *c != 0; ++c)
    if (*c == u'"' || *c < 0x20 || *c == 0x7F) return false;
  return true;
}

}  // namespace

BOOL NoInstanceRunning(LPCWSTR instanceText, LPCSTR guard, LAUNCHED_PROGRAM program) {
  if (instanceText == nullptr || guard == nullptr) return TRUE;
  std::u16string text = platform::AnsiToWide(guard) + instanceText;
  std::u16string name;
  if (program == LAUNCHED_MONITOR) {
    // The monitor names itself in 8-bit text of the ANSI code page.
    std::string ansi = platform::WideToAnsi(text);
    InstanceTextUpper(ansi);
    name = platform::AnsiToWide(InstanceNameEncode<char, signed char>(ansi));
  } else {
    InstanceTextUpper(text);
    name = InstanceNameEncode<char16_t, char16_t>(text);
  }
  HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  if (running == nullptr) return TRUE;
  CloseHandle(running);
  return FALSE;
}

BOOL StartProgram(HWND owner, LPCWSTR programPath, LPCWSTR commandLine) {
  if (programPath == nullptr) return FALSE;
  std::u16string line;
  if (commandLine != nullptr) line = u" " + std::u16string(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(programPath, commandLine != nullptr ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process)) {
    // The program is never waited for.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return TRUE;
  }
  DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_ELEVATION_REQUIRED && error != ERROR_PRIVILEGE_NOT_HELD)
    return FALSE;
  SHELLEXECUTEINFOW shell = {};
  shell.cbSize = sizeof(shell);
  shell.fMask = SEE_MASK_FLAG_NO_UI;
  shell.hwnd = owner;
  shell.lpFile = programPath;
  shell.lpParameters = commandLine;
  shell.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&shell);
}

BOOL StartProgramWithArgument(HWND owner, LPCWSTR argument, LPCWSTR programPath) {
  if (argument == nullptr) return StartProgram(owner, programPath, nullptr);
  if (!SafeInCommandLine(argument)) return FALSE;
  // One argument, also when it holds blanks.
  const std::u16string text(argument);
  const bool blanks = text.find_first_of(u" \t") != std::u16string::npos || text.empty();
  const std::u16string line = blanks ? u"\"" + text + u"\"" : text;
  return StartProgram(owner, programPath, line.c_str());
}

BOOL LaunchToolbox(HWND owner, LPCWSTR printerName, int launchId) {
  std::u16string file, path;
  if (printerName == nullptr || !SafeInCommandLine(printerName) || !LoadProgramFile(UI_STR_TOOLBOX_FILE, file))
    return FALSE;
  WCHAR directory[MAX_PATH] = {};
  if (!PrnGetDriverDirectory(printerName, directory, MAX_PATH)) return FALSE;
  if (launchId < TOOLBOX_LAUNCH_TOOLBOX || launchId > TOOLBOX_LAUNCH_DEVICE_CONFIG) return FALSE;
  path = std::u16string(directory) + u"\\" + file;
  if (path.size() >= kProgramPathLimit) return FALSE;
  std::u16string line = u"-p\"" + std::u16string(printerName) + u"\" -f" + kToolboxFunctions[launchId];
  // A command line cut to its room would name another printer or function.
  if (line.size() >= kCommandLineRoom) return FALSE;
  if (!NoInstanceRunning(line.c_str(), TOOLBOX_INSTANCE_GUARD_TEXT, LAUNCHED_TOOLBOX)) return TRUE;
  return StartProgram(owner, path.c_str(), line.c_str());
}

BOOL LaunchStatusMonitor(LPCWSTR printerName, DWORD jobId, LPCWSTR programFile) {
  std::u16string path;
  if (printerName == nullptr || programFile == nullptr || !SafeInCommandLine(printerName) ||
      !ProgramPath(printerName, programFile, path))
    return FALSE;
  std::u16string instance = u"-p\"" + std::u16string(printerName) + u"\" ";
  std::u16string line = instance + u"-ID" + platform::Utf8ToWide(std::to_string(jobId));
  if (line.size() >= kCommandLineRoom) return FALSE;
  // The monitor names its instance per printer: the text before the last "-ID".
  if (!NoInstanceRunning(instance.c_str(), MONITOR_INSTANCE_GUARD_TEXT, LAUNCHED_MONITOR)) return TRUE;
  return StartProgram(nullptr, path.c_str(), line.c_str());
}

BOOL StartStatusMonitor(HANDLE hPrinter, DWORD jobId) {
  WCHAR name[kPrinterNameLimit] = {};
  std::u16string file;
  if (!PrnGetPrinterName(hPrinter, name, kPrinterNameLimit) || !LoadProgramFile(UI_STR_MONITOR_FILE, file))
    return FALSE;
  return LaunchStatusMonitor(name, jobId, file.c_str());
}
