// Programs of a test started as processes of their own, with this process's environment
// (so they reach the spooler service it uses), and waited for: their end is the event.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace cardtest {

// Starts the program of the build's bin directory; its error output goes to `errors`.
// -1 when it cannot be started.
inline pid_t StartChild(const std::string &program, std::vector<std::string> args, const std::string &errors) {
  const char *bin = getenv("CARD_BIN_DIR");
  std::string path = std::string(bin ? bin : ".") + "/" + program;
  std::vector<char *> argv{path.data()};
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// As StartChild, run by another account of the machine (this process must be root's). The
// error output is opened here, so the account need not be able to write there.
inline pid_t StartChildAs(uid_t uid, gid_t gid, const std::string &program, std::vector<std::string> args,
                          const std::string &errors) {
  const char *bin = getenv("CARD_BIN_DIR");
  std::string path = std::string(bin ? bin : ".") + "/" + program;
  std::vector<char *> argv{path.data()};
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) return -1;
  // Only system calls between fork and exec: this process has threads.
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(err, 2) < 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    execve(path.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(err);
  return pid;
}

// The program's exit code; 128 + signal when a signal ended it.
inline int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace cardtest
