/*
 * Starts and stops the processes a print run goes through, and ends the driver's programs this
 * process started. CServiceProcesses either adopts the sockets named in the environment, or makes
 * a private directory, writes an accounts file, and spawns printersim and then spoolsv from the
 * binary directory. Each spawned process must signal readiness on descriptor 3. Stop signals what
 * was started here, waits on a pidfd, reaps the process and removes the directory.
 * EndDriverPrograms scans /proc for the driver's programs whose parent is this process and asks
 * them to end. CDetachedOutput points descriptors 0-2 at /dev/null while it lives.
 */
#include "services.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <platform/spooler_test.h>

extern char **environ;

namespace cardprint {
namespace {

std::string RuntimeParent() {
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  // The runtime directory is used only when absolute, writable and searchable; otherwise /tmp.
  if (runtime && *runtime == '/' && access(runtime, W_OK | X_OK) == 0) return runtime;
  return "/tmp";
}

// Returns the whole file without trailing newlines; a file that cannot be opened gives an empty
// string.
std::string Tail(const std::string &path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

constexpr char kStatusMonitor[] = "VORENMon.exe";
constexpr const char *kDriverPrograms[] = {kStatusMonitor, "VORENTlx.exe"};
// Bound on each wait for a signalled process to end.
constexpr int kEndSafetyMs = 30000;

}  // namespace

void EndDriverPrograms(bool keepStatusMonitor) {
  std::vector<int> ending;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the name may hold blanks, so it ends at the last ')'.
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &) {
      continue;  // it ended while its entry was read
    }
    // Example: "123 (a) b) S 1" gives the name "a) b", because the name ends at the last ')'.
    const size_t openAt = stat.find('('), closeAt = stat.rfind(')');
    if (openAt == std::string::npos || closeAt == std::string::npos || closeAt < openAt) continue;
    const std::string comm = stat.substr(openAt + 1, closeAt - openAt - 1);
    std::istringstream rest(stat.substr(closeAt + 1));
    std::string state;
    long ppid = 0;
    // Only direct children of this process are candidates.
    if (!(rest >> state >> ppid) || ppid != getpid()) continue;
    bool ours = false;
    for (const char *program : kDriverPrograms) ours = ours || comm == program;
    if (!ours || (keepStatusMonitor && comm == kStatusMonitor)) continue;
    const pid_t pid = static_cast<pid_t>(atol(name.c_str()));
    // Held before the signal, the descriptor stays this process's even once it is reaped.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    // Signalled processes keep their descriptor for the wait below; one that could not be
    // signalled is closed at once.
    if (syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0) ending.push_back(fd);
    else close(fd);
  }
  // All are signalled before any wait, so their ends overlap. Each wait stops after 30 s without
  // escalating, and no status is checked.
  for (int fd : ending) {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, kEndSafetyMs) < 0 && errno == EINTR) {
    }
    close(fd);
  }
}

CDetachedOutput::CDetachedOutput() {
  // Flushing first sends buffered output to the real streams rather than to /dev/null.
  std::cout.flush();
  std::cerr.flush();
  fflush(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd = 0; fd < 3; ++fd) {
    // The copy goes to 3 or above and is close-on-exec, so started programs do not inherit it. If
    // the copy fails, that descriptor is left as it is.
    m_saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (m_saved[fd] >= 0) dup2(null, fd);
  }
  // dup2 does not copy close-on-exec, so 0-2 stay open as /dev/null for child processes.
  close(null);
}

CDetachedOutput::~CDetachedOutput() {
  for (int fd = 0; fd < 3; ++fd)
    if (m_saved[fd] >= 0) {
      dup2(m_saved[fd], fd);
      close(m_saved[fd]);
    }
}

CServiceProcesses::~CServiceProcesses() { Stop(); }

bool CServiceProcesses::FindOrStart(const std::string &binDir, double clockScale, std::string &why) {
  const char *spooler = getenv(kSpoolerSocketVariable), *printer = getenv(kPrinterSocketVariable);
  if (spooler && *spooler) {
    // A spooler socket without a printer socket is an error rather than a fallback to starting
    // both.
    if (!printer || !*printer) {
      why = std::string(kSpoolerSocketVariable) + " names a running spooler service; " + kPrinterSocketVariable +
            " must then name the simulated printer behind its port " + kPrinterPort;
      return false;
    }
    m_spoolerSocket = spooler;
    m_printerSocket = printer;
    platform::SpoolerUseService(m_spoolerSocket.c_str());
    return true;
  }
  std::string pattern = RuntimeParent() + "/cardprint-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the directory with mode 0700.
  if (!mkdtemp(pattern.data())) {
    why = "cannot make a runtime directory: " + std::string(strerror(errno));
    return false;
  }
  // With m_dir set from here on, any later failure leaves the directory for Stop, which the
  // destructor also runs.
  m_dir = pattern;
  m_binDir = binDir;
  m_spoolerSocket = m_dir + "/spooler.sock";
  m_printerSocket = m_dir + "/printer.sock";
  // This account administers the service it starts: it installs the printer.
  {
    std::ofstream accounts(m_dir + "/accounts");
    accounts << geteuid() << " administrator cardprint\n";
    if (!accounts) {
      why = "cannot write the service's accounts in " + m_dir;
      return false;
    }
  }
  std::ostringstream scale;
  // The scale is written with the stream's default precision of six significant digits.
  scale << clockScale;
  // If printersim fails, spoolsv is never started; a printer already running is left for Stop.
  if (!Spawn("printersim", {"--socket", m_printerSocket}, m_printer, why) ||
      !Spawn("spoolsv",
             {"--dir", m_dir + "/state", "--socket", m_spoolerSocket, "--accounts", m_dir + "/accounts", "--port",
              std::string(kPrinterPort) + "=" + m_printerSocket, "--clock-scale", scale.str()},
             m_service, why))
    return false;
  platform::SpoolerUseService(m_spoolerSocket.c_str());
  return true;
}

bool CServiceProcesses::Spawn(const std::string &program, std::vector<std::string> args, pid_t &pid,
                              std::string &why) {
  std::string path = m_binDir + "/" + program;
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    why = "no pipe for " + program;
    return false;
  }
  // args is a copy, so the caller's vector is unchanged.
  args.insert(args.end(), {"--ready-fd", "3"});
  std::vector<char *> argv{path.data()};
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errors = m_dir + "/" + program + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec, but the dup2 onto 3 gives the child a descriptor without
  // that flag.
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  // The child's standard error goes to "<program>.err", truncated at each start; Tail reads it on
  // failure.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close, or the read below would never see end of file if the child
  // died.
  close(ready[1]);
  if (rc != 0) {
    close(ready[0]);
    pid = -1;
    why = "cannot start " + path + ": " + strerror(rc);
    return false;
  }
  // A line comes once it serves; end of file means it ended without serving.
  char line[8] = {};
  ssize_t got;
  do {
    got = read(ready[0], line, sizeof line);
  } while (got < 0 && errno == EINTR);
  close(ready[0]);
  // Any byte counts as ready; its content is not looked at.
  if (got > 0) return true;
  int status = 0;
  // Reaps the failed child so that no zombie is left.
  waitpid(pid, &status, 0);
  pid = -1;
  why = program + " did not start: " + Tail(errors);
  return false;
}

void CServiceProcesses::Stop() {
  // The service stops before the printer, the reverse of the start order.
  for (pid_t *pid : {&m_service, &m_printer}) {
    if (*pid <= 0) continue;
    // A process that does not end on its signal is not left running after the run.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, *pid, 0));
    kill(*pid, SIGTERM);
    pollfd p{fd, POLLIN, 0};
    if (fd >= 0) {
      while (poll(&p, 1, kEndSafetyMs) < 0 && errno == EINTR) {
      }
      // Without POLLIN the 30 s ran out, so SIGKILL follows. Without a pidfd there is no timed
      // wait, and waitpid blocks until the process ends.
      if (!(p.revents & POLLIN)) kill(*pid, SIGKILL);
      close(fd);
    }
    int status = 0;
    while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    *pid = -1;
  }
  if (!m_dir.empty()) {
    // With m_dir empty, the service came from the variables and the platform's setting is left as
    // it was.
    platform::SpoolerUseService(nullptr);
    std::error_code ec;
    // The error_code form ignores a failed removal.
    std::filesystem::remove_all(m_dir, ec);
    m_dir.clear();
  }
}

}  // namespace cardprint
