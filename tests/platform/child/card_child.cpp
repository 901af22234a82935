// A program for the process tests: writes its command line and arguments to the
// file $CARD_CHILD_OUT, then ends with the code $CARD_CHILD_EXIT.
//
// Started with "--steps" it runs the steps that follow instead, one line of result
// each in $CARD_CHILD_OUT, so tests can have it use the clock and named objects:
//   now               the platform time            advance:MS / sleep:MS  move or sleep
//   mode:virtual|real  the clock's mode
//   mutex:NAME        CreateMutexW, not owned       own:NAME    CreateMutexW, owned
//   open-mutex:NAME   OpenMutexW                    release:NAME  ReleaseMutex
//   event:NAME        CreateEventW, auto reset      manual:NAME CreateEventW, manual reset
//   open-event:NAME   OpenEventW                    set:NAME / reset:NAME
//   wait:NAME[:MS]    WaitForSingleObject (INFINITE without MS)
//   exit:CODE         ends at once with CODE (handles left open, as a crash would)
#include <processthreadsapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

std::u16string Wide(const std::string &s) { return platform::Utf8ToWide(s); }

// "created", "exists" or "failed <error>" for a create or open call.
std::string Made(HANDLE h) {
  if (h == nullptr) return "failed " + std::to_string(GetLastError());
  return GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "created";
}

std::string WaitText(DWORD r) {
  switch (r) {
    case WAIT_OBJECT_0: return "signalled";
    case WAIT_ABANDONED_0: return "abandoned";
    case WAIT_TIMEOUT: return "timeout";
    default: return "failed " + std::to_string(GetLastError());
  }
}

int RunSteps(int argc, char **argv, FILE *out) {
  std::map<std::string, HANDLE> handles;
  for (int i = 2; i < argc; i++) {
    std::string step = argv[i];
    size_t colon = step.find(':');
    std::string verb = step.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    std::string name = arg.substr(0, arg.find(':'));
    std::string result;
    if (verb == "now") {
      result = std::to_string(platform::ClockNowMs());
    } else if (verb == "advance") {
      platform::ClockAdvance(std::strtoull(arg.c_str(), nullptr, 10));
    } else if (verb == "sleep") {
      Sleep(static_cast<DWORD>(std::strtoul(arg.c_str(), nullptr, 10)));
    } else if (verb == "mode") {
      platform::ClockSetMode(arg == "virtual" ? platform::ClockMode::Virtual : platform::ClockMode::Real);
    } else if (verb == "mutex" || verb == "own") {
      HANDLE h = CreateMutexW(nullptr, verb == "own", Wide(name).c_str());
      result = Made(h);
      handles[name] = h;
    } else if (verb == "open-mutex") {
      HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
      result = Made(h);
      handles[name] = h;
    } else if (verb == "release") {
      result = ReleaseMutex(handles[name]) ? "released" : "failed " + std::to_string(GetLastError());
    } else if (verb == "event" || verb == "manual") {
      HANDLE h = CreateEventW(nullptr, verb == "manual", FALSE, Wide(name).c_str());
      result = Made(h);
      handles[name] = h;
    } else if (verb == "open-event") {
      HANDLE h = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, Wide(name).c_str());
      result = Made(h);
      handles[name] = h;
    } else if (verb == "set" || verb == "reset") {
      BOOL ok = verb == "set" ? SetEvent(handles[name]) : ResetEvent(handles[name]);
      result = ok ? "done" : "failed " + std::to_string(GetLastError());
    } else if (verb == "wait") {
      size_t ms = arg.find(':');
      DWORD timeout = ms == std::string::npos ? INFINITE : static_cast<DWORD>(std::strtoul(arg.c_str() + ms + 1, nullptr, 10));
      result = WaitText(WaitForSingleObject(handles[name], timeout));
    } else if (verb == "exit") {
      std::fflush(out);
      std::_Exit(std::atoi(arg.c_str()));
    } else {
      result = "unknown step";
    }
    if (!result.empty()) {
      std::fprintf(out, "%s=%s\n", step.c_str(), result.c_str());
      std::fflush(out);
    }
  }
  for (auto &[name, h] : handles)
    if (h != nullptr) CloseHandle(h);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *out = std::getenv("CARD_CHILD_OUT");
  if (argc > 1 && std::strcmp(argv[1], "--steps") == 0) {
    FILE *file = std::fopen(out != nullptr ? out : "/dev/null", "a");
    if (file == nullptr) return 2;
    int code = RunSteps(argc, argv, file);
    std::fclose(file);
    return code;
  }
  if (out != nullptr) {
    std::ofstream file(out, std::ios::trunc);
    file << platform::WideToUtf8(GetCommandLineW()) << "\n";
    for (int i = 1; i < argc; i++) file << "[" << argv[i] << "]\n";
    file << "variable=" << (std::getenv("CARD_COMMAND_LINE") != nullptr ? "kept" : "gone") << "\n";
  }
  const char *code = std::getenv("CARD_CHILD_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
