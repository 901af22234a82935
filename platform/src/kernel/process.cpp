// Processes started by the package's libraries. Programs run as host processes
// (posix_spawn, never through a shell); the exact command line travels in the
// environment so that GetCommandLine in the program returns it unchanged.
#include <processthreadsapi.h>
#include <shellapi.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "kernel_object.h"
#include "platform/cmdline.h"
#include "platform/path.h"
#include "platform/process_test.h"
#include "platform/text.h"

extern char **environ;

namespace {

// Start passes the exact command line to the child through this variable, and CommandLineText in
// the child reads it.
constexpr char kCommandLineVariable[] = "CARD_COMMAND_LINE";
// A command line whose bounded length reaches this value had no terminator within the bound, and
// the callers reject it.
constexpr size_t kMaxCommandLine = 32767;

using platform::Kernel;
using platform::KernelObject;

// Kernel object for one started process. Signalled reports it once exited is set. The watcher
// thread writes exited and exitCode under Kernel().lock. pid stays 0 for record-only starts.
struct ProcessObject : KernelObject {
  ProcessObject() : KernelObject(Kind::Other) {}
  bool Signalled(DWORD) const override { return exited; }
  pid_t pid = 0;
  bool exited = false;
  DWORD exitCode = STILL_ACTIVE;
};

// Test hooks shared by every start, all guarded by lock: the log of requested starts, a switch
// that skips real spawning, and an error that the next create call returns.
struct PROCESS_STATE {
  std::mutex lock;
  std::vector<platform::PROCESS_START> starts;
  bool recordOnly = false;
  DWORD failNext = 0;
};

PROCESS_STATE &State() {
  static PROCESS_STATE state;
  return state;
}

std::shared_ptr<ProcessObject> LookupProcess(HANDLE h) {
  std::lock_guard<std::mutex> g(Kernel().lock);
  return std::dynamic_pointer_cast<ProcessObject>(platform::KernelLookupLocked(h));
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A detached thread blocks in waitpid for the child and retries when a signal interrupts it. A
// normal exit gives its status. A fatal signal gives 0xC0000000 | signal, so SIGKILL (9) becomes
// 0xC0000009. Anything else, including a waitpid failure, gives 1.
void WatchExit(std::shared_ptr<ProcessObject> process) {
  std::thread([process] {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(process->pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    DWORD code = 1;
    if (got == process->pid && WIFEXITED(status)) code = (DWORD)WEXITSTATUS(status);
    else if (got == process->pid && WIFSIGNALED(status)) code = 0xC0000000u | (DWORD)WTERMSIG(status);
    {
      std::lock_guard<std::mutex> g(Kernel().lock);
      process->exitCode = code;
      process->exited = true;
    }
    // Wakes waiters so they re-check Signalled, which now returns true.
    platform::KernelNotify();
  }).detach();
}

// The program file on the host: the application name, or else the command line's
// first argument. A bare file name is looked up beside the package's programs only.
bool ResolveProgram(LPCWSTR application, std::u16string_view commandLine, std::string &host) {
  std::u16string name;
  if (application != nullptr) {
    name.assign(application, platform::WStrLenBounded(application, kMaxCommandLine));
  } else {
    name = platform::CommandLineProgram(commandLine);
  }
  if (name.empty()) return false;
  // A bare name is placed in BinDirectory with no search path, so "tool" with bin dir "/opt/b"
  // becomes "/opt/b/tool". A name with either separator goes through PathToHost instead, so
  // "C:\x\tool" becomes "/x/tool".
  if (name.find_first_of(u"\\/") == std::u16string::npos) {
    host = platform::BinDirectory() + "/" + platform::WideToUtf8(name);
  } else {
    host = platform::PathToHost(name);
  }
  return true;
}

// Maps a posix_spawn errno to a Win32 error. Any errno not listed becomes ERROR_INVALID_PARAMETER.
DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
  }
}

HANDLE InsertProcess(const std::shared_ptr<ProcessObject> &process) {
  return platform::KernelInsert(process);
}

// Starts the program; the process record is handed out with one handle (and a second
// one standing for its thread when `thread` is asked for).
BOOL Start(LPCWSTR application, std::u16string_view commandLine, LPCWSTR directory, bool shell,
           LPPROCESS_INFORMATION info) {
  {
    // Every request is logged before any check, so failed starts also appear in ProcessStarts.
    std::lock_guard<std::mutex> g(State().lock);
    State().starts.push_back({application != nullptr ? std::u16string(application) : u"",
                              std::u16string(commandLine), shell});
  }
  auto process = std::make_shared<ProcessObject>();
  bool recordOnly;
  {
    std::lock_guard<std::mutex> g(State().lock);
    recordOnly = State().recordOnly;
  }
  // In record-only mode nothing runs. The object is signalled at once with exit code 0 and pid 0.
  if (recordOnly) {
    process->exited = true;
    process->exitCode = 0;
  } else {
    std::string program;
    if (!ResolveProgram(application, commandLine, program)) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat st {};
    // Checking the file first gives a missing or non-executable program a specific error before
    // posix_spawn is tried.
    if (stat(program.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) return Fail(ERROR_ACCESS_DENIED);

    // The program's arguments are what its runtime would read after the program name.
    std::vector<std::string> args = {program};
    // argv[0] is the resolved host path, not the name written in the command line.
    for (const std::u16string &arg : platform::SplitCommandLine(platform::CommandLineArguments(commandLine)))
      args.push_back(platform::WideToUtf8(arg));
    std::vector<char *> argv;
    // argv points into the strings held by args, which must outlive the posix_spawn call.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    std::string variable = std::string(kCommandLineVariable) + "=";
    // Any inherited CARD_COMMAND_LINE is dropped, so the child sees exactly one copy: this call's
    // line.
    for (char **e = environ; *e != nullptr; e++) {
      if (std::string_view(*e).substr(0, variable.size()) != variable) env.emplace_back(*e);
    }
    env.push_back(variable + platform::WideToUtf8(commandLine));
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory != nullptr) {
      std::string dir = platform::PathToHost(std::u16string_view(directory, platform::WStrLenBounded(directory, kMaxCommandLine)));
      // The directory change is done only in the child. This process keeps its own working
      // directory.
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // pid is stored only after a successful spawn, and only then does a watcher thread start.
    if (error != 0) return Fail(SpawnError(error));
    process->pid = pid;
    WatchExit(process);
  }
  HANDLE hProcess = InsertProcess(process);
  // Both handles name the same process object. The thread handle is made only for CreateProcess,
  // because shell starts pass shell as true.
  HANDLE hThread = info != nullptr && !shell ? InsertProcess(process) : nullptr;
  if (info != nullptr) {
    info->hProcess = hProcess;
    info->hThread = hThread;
    info->dwProcessId = (DWORD)process->pid;
    // The thread id equals the pid, so both are 0 for record-only starts.
    info->dwThreadId = (DWORD)process->pid;
  } else {
    // With no info to return it in, the handle is closed at once. The watcher thread still holds
    // the object.
    CloseHandle(hProcess);
  }
  return TRUE;
}

// Consumes the armed error: it is returned once and then cleared.
bool TakeFailure(DWORD &error) {
  std::lock_guard<std::mutex> g(State().lock);
  error = State().failNext;
  State().failNext = 0;
  return error != 0;
}

std::u16string &CommandLineText() {
  // Computed once, on first use. The variable is unset after reading, so it is not read again.
  // Without it, /proc/self/cmdline is joined with spaces, so "prog\0a b\0" becomes "prog a b", and
  // the boundaries between arguments are lost.
  static std::u16string text = [] {
    if (const char *given = std::getenv(kCommandLineVariable)) {
      std::u16string line = platform::Utf8ToWide(given);
      unsetenv(kCommandLineVariable);
      return line;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string raw = all.str();
    for (char &c : raw) {
      if (c == 0) c = ' ';
    }
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    return platform::Utf8ToWide(raw);
  }();
  return text;
}

}  // namespace

namespace platform {

// Clears the start log and disarms both test hooks.
void ProcessTestReset() {
  std::lock_guard<std::mutex> g(State().lock);
  State().starts.clear();
  State().recordOnly = false;
  State().failNext = 0;
}

void ProcessSetRecordOnly(bool recordOnly) {
  std::lock_guard<std::mutex> g(State().lock);
  State().recordOnly = recordOnly;
}

// Arms an error that the next CreateProcessW or ShellExecuteExW returns without starting anything.
void ProcessFailNextCreate(DWORD error) {
  std::lock_guard<std::mutex> g(State().lock);
  State().failNext = error;
}

// Returns a copy, so callers can read it without holding the lock.
std::vector<PROCESS_START> ProcessStarts() {
  std::lock_guard<std::mutex> g(State().lock);
  return State().starts;
}

}  // namespace platform

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                           LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if (lpStartupInfo == nullptr || lpProcessInformation == nullptr || (lpApplicationName == nullptr && lpCommandLine == nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  // A Windows environment block has no meaning for a host program.
  if (lpEnvironment != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  std::u16string_view line;
  if (lpCommandLine != nullptr) {
    size_t n = platform::WStrLenBounded(lpCommandLine, kMaxCommandLine);
    // n equal to the bound means no terminator was found within it.
    if (n == kMaxCommandLine) return Fail(ERROR_INVALID_PARAMETER);
    line = std::u16string_view(lpCommandLine, n);
  }
  DWORD error = 0;
  // An armed test failure is returned only after the argument checks pass.
  if (TakeFailure(error)) return Fail(error);
  *lpProcessInformation = PROCESS_INFORMATION{};
  return Start(lpApplicationName, line, lpCurrentDirectory, false, lpProcessInformation);
}

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES a,
                           LPSECURITY_ATTRIBUTES t, BOOL inherit, DWORD flags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  // Only the caller's startup info is checked here. A fresh wide one is built, and the remaining
  // checks happen in CreateProcessW.
  if (lpStartupInfo == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string application, line, directory;
  if (lpApplicationName != nullptr) application = platform::AnsiToWide(lpApplicationName);
  // The length is bounded by strnlen. An unterminated line truncated at kMaxCommandLine then
  // reaches the same length in CreateProcessW and is rejected there.
  if (lpCommandLine != nullptr) line = platform::AnsiToWide(std::string_view(lpCommandLine, strnlen(lpCommandLine, kMaxCommandLine)));
  if (lpCurrentDirectory != nullptr) directory = platform::AnsiToWide(lpCurrentDirectory);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  return CreateProcessW(lpApplicationName != nullptr ? application.c_str() : nullptr,
                        lpCommandLine != nullptr ? line.data() : nullptr, a, t, inherit, flags, lpEnvironment,
                        lpCurrentDirectory != nullptr ? directory.c_str() : nullptr, &si, lpProcessInformation);
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *pExecInfo) {
  if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW) || pExecInfo->lpFile == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  // Only the default verb exists: the file is a program and is started.
  if (pExecInfo->lpVerb != nullptr && *pExecInfo->lpVerb != 0 && std::u16string_view(pExecInfo->lpVerb) != u"open")
    return Fail(ERROR_NOT_SUPPORTED);
  std::u16string line;
  if (pExecInfo->lpParameters != nullptr) {
    size_t n = platform::WStrLenBounded(pExecInfo->lpParameters, kMaxCommandLine);
    if (n == kMaxCommandLine) return Fail(ERROR_INVALID_PARAMETER);
    // The parameters become the command line with a leading space, while the program comes from
    // lpFile as the application name.
    line = u" " + std::u16string(pExecInfo->lpParameters, n);
  }
  PROCESS_INFORMATION info = {};
  pExecInfo->hProcess = nullptr;
  DWORD error = 0;
  // The shell starts the program through CreateProcess, and fails as it does.
  if (TakeFailure(error)) {
    // hInstApp takes 2 for a missing file and 5 otherwise. A value above 32, such as 33, means
    // success in the ShellExecute convention.
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(error == ERROR_FILE_NOT_FOUND ? 2 : 5));
    return Fail(error);
  }
  // shell is true, so no thread handle is made, and info.hThread stays null.
  if (!Start(pExecInfo->lpFile, line, pExecInfo->lpDirectory, true, &info)) {
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 5));
    return FALSE;
  }
  pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33));
  // The process handle is kept only when the caller asked for it. Otherwise it is closed.
  if (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) pExecInfo->hProcess = info.hProcess;
  else CloseHandle(info.hProcess);
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  // The dynamic cast makes a handle to any other kind of object fail as invalid.
  std::shared_ptr<ProcessObject> process = LookupProcess(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  if (lpExitCode == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The watcher thread writes exitCode under this same lock. STILL_ACTIVE is read until it does.
  std::lock_guard<std::mutex> g(Kernel().lock);
  *lpExitCode = process->exitCode;
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT) {
  std::shared_ptr<ProcessObject> process = LookupProcess(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> g(Kernel().lock);
  // The requested exit code is ignored. SIGKILL makes the watcher record 0xC0000009. Processes
  // that have exited and record-only objects with pid 0 are skipped, and the call still succeeds.
  if (!process->exited && process->pid > 0) kill(process->pid, SIGKILL);
  return TRUE;
}

DWORD WINAPI GetCurrentProcessId(void) { return (DWORD)getpid(); }

// Points into the cached static string, so the pointer stays valid for the life of the process.
LPWSTR WINAPI GetCommandLineW(void) { return CommandLineText().data(); }

LPSTR WINAPI GetCommandLineA(void) {
  // The ANSI copy is made once, on the first call.
  static std::string text = platform::WideToAnsi(CommandLineText());
  return text.data();
}
