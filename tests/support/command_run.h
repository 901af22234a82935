// A program of the build run as a user runs it from a shell: its exit code and what it
// wrote to its standard output and error.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace support {

struct COMMAND_RUN {
  int code = -1;
  std::string output;  // standard output and error
};

// Starts `command` in a shell with its error output joined to its output; read it with
// FinishCommand, so that several can run at once.
inline FILE *StartCommand(const std::string &command) { return popen((command + " 2>&1").c_str(), "r"); }

inline COMMAND_RUN FinishCommand(FILE *p) {
  COMMAND_RUN r;
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace support
