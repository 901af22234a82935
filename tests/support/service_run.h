// The spooler service and the simulated printer as processes of one test, in a directory
// of their own. Each process says on a pipe when it serves, so a test waits for that, never
// for time; the printer's control channel tells what it decoded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "printersim/sim_link.h"
#include "support/temp_dir.h"

extern char **environ;

namespace cardtest {

class CServiceRun {
 public:
  CServiceRun() : m_dir("card-service") {}
  ~CServiceRun() {
    Kill(m_service);
    Kill(m_printer);
    Kill(m_second);
  }

  std::string Dir() const { return m_dir.Path(); }
  std::string Socket() const { return Dir() + "/spooler.sock"; }
  std::string PrinterSocket() const { return Dir() + "/printer.sock"; }
  // A second printer of the same service, on its port USB002, once StartSecondPrinter ran.
  std::string SecondPrinterSocket() const { return Dir() + "/printer2.sock"; }
  std::string State() const { return Dir() + "/state"; }

  // Maps this test's account to an administrator or an ordinary user of the service, by
  // the account name the service records (a job's owner).
  void SetAccount(bool administrator, const std::string &name = "tester") {
    std::ofstream(Dir() + "/accounts") << geteuid() << (administrator ? " administrator " : " user ") << name << "\n";
    m_accounts = true;
  }
  // A further line of the table, for another account of the machine.
  void AddAccount(uid_t uid, bool administrator, const std::string &name) {
    std::ofstream(Dir() + "/accounts", std::ios::app) << uid << (administrator ? " administrator " : " user ") << name
                                                      << "\n";
    m_accounts = true;
  }

  // `options`: more of the printer's options (printersim/program/main.cpp). A printer
  // started again after it ended is a new process on the same socket.
  bool StartPrinter(const std::vector<std::string> &options = {}) {
    std::vector<std::string> args = {"--socket", PrinterSocket()};
    args.insert(args.end(), options.begin(), options.end());
    m_control.reset();
    return Spawn("printersim", args, m_printer);
  }
  // The second printer; the service started after it serves it on USB002.
  bool StartSecondPrinter() { return Spawn("printersim", {"--socket", SecondPrinterSocket()}, m_second, "printer2"); }
  // The printer process stops (SIGSTOP) with its link up, as a printer that hangs; it goes
  // on once continued. A stopped printer is continued before it is ended, whatever the test.
  bool FreezePrinter() { return m_printer > 0 && kill(m_printer, SIGSTOP) == 0 && WaitPrinterFrozen(); }
  // Until the printer process is stopped (also one that stopped itself, --stop-after-bytes).
  bool WaitPrinterFrozen() {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(m_printer, &status, WUNTRACED);
    } while (got < 0 && errno == EINTR);
    return got == m_printer && WIFSTOPPED(status);
  }
  bool ThawPrinter() { return m_printer > 0 && kill(m_printer, SIGCONT) == 0; }
  // Waits until the printer process has ended by itself (an --end-after-bytes printer); false
  // when it was not running.
  bool WaitPrinterEnd() {
    if (m_printer <= 0) return false;
    int status = 0;
    const bool ended = waitpid(m_printer, &status, 0) == m_printer;
    m_printer = -1;
    return ended;
  }
  // The printer process ends at once (to be started again with other options).
  void StopPrinter() {
    m_control.reset();
    Kill(m_printer);
  }
  // The printer's "cards= copies= errors= bytes=" line as it is now; empty when it does not answer.
  std::string Summary() {
    std::vector<uint8_t> answer;
    if (!Control().Call(printersim::LinkOp::Summary, {}, answer)) return {};
    return std::string(answer.begin(), answer.end());
  }
  // Where a test puts the firmware key for a printer it starts (--key-file).
  std::string PrinterKeyFile() const { return Dir() + "/printer.key"; }
  // The service started from now on keeps the clock this process shares with it (ClockShare)
  // instead of a scaled clock of its own.
  void KeepSharedClock() { m_ownClock = false; }
  bool StartService() {
    std::vector<std::string> args = {"--dir", State(), "--socket", Socket(), "--port", "USB001=" + PrinterSocket()};
    if (m_second > 0) args.insert(args.end(), {"--port", "USB002=" + SecondPrinterSocket()});
    if (m_ownClock) args.insert(args.end(), {"--clock-scale", "200"});
    if (m_accounts) args.insert(args.end(), {"--accounts", Dir() + "/accounts"});
    return Spawn("spoolsv", args, m_service);
  }
  // The service's process while it runs, else -1.
  pid_t ServicePid() const { return m_service; }
  // The service dies at once, as on a power cut; nothing of it runs afterwards.
  void KillService() { Kill(m_service); }
  // The service is asked to stop (SIGTERM), and this waits until it has ended: true when it
  // ended by itself, with 0.
  bool TerminateService() {
    if (m_service <= 0) return false;
    kill(m_service, SIGTERM);
    int status = 0;
    pid_t got;
    do {
      got = waitpid(m_service, &status, 0);
    } while (got < 0 && errno == EINTR);
    m_service = -1;
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // What the service's last run wrote to its error output.
  std::string ServiceErrors() const {
    std::ifstream in(Dir() + "/spoolsv.err");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Starts the service and reports how it ended when it does not serve.
  int StartServiceExpectingFailure() {
    if (StartService()) return -1;
    return m_lastExit;
  }

  // The printer's count of whole cards once it has `cards` of them (false: it did not
  // within the safety limit). `summary` is its "cards= copies= errors= bytes=" line.
  bool WaitCards(uint32_t cards, std::string &summary) {
    std::vector<uint8_t> answer;
    bool ok = Control().Call(printersim::LinkOp::WaitCards, CountWithin(cards), answer);
    summary.assign(answer.begin(), answer.end());
    return ok;
  }
  // The same of the second printer.
  bool WaitSecondPrinterCards(uint32_t cards, std::string &summary) {
    printersim::LinkClient control(SecondPrinterSocket());
    std::vector<uint8_t> answer;
    bool ok = control.Call(printersim::LinkOp::WaitCards, CountWithin(cards), answer);
    summary.assign(answer.begin(), answer.end());
    return ok;
  }
  // Once the printer, stalled, holds `writes` writes unanswered (false: it did not within
  // the safety limit).
  bool WaitHeldWrites(uint32_t writes) {
    std::vector<uint8_t> answer;
    return Control().Call(printersim::LinkOp::HeldWrites, CountWithin(writes), answer);
  }
  // Switches one of the printer process's faults ("disconnected", "busy", ...).
  bool SetFault(const std::string &name, bool on) {
    std::vector<uint8_t> body(name.begin(), name.end()), answer;
    body.push_back(on ? 1 : 0);
    return Control().Call(printersim::LinkOp::Fault, body, answer);
  }
  bool SetPrinterKey(const std::vector<uint8_t> &key) {
    std::vector<uint8_t> answer;
    return Control().Call(printersim::LinkOp::SetKey, key, answer);
  }

 private:
  static constexpr uint32_t kSafetyMs = 60000;

  // A count and the safety limit, as the printer's waits take them.
  static std::vector<uint8_t> CountWithin(uint32_t count) {
    std::vector<uint8_t> body;
    printersim::PutU32(body, count);
    printersim::PutU32(body, kSafetyMs);
    return body;
  }

  printersim::LinkClient &Control() {
    if (!m_control) m_control = std::make_unique<printersim::LinkClient>(PrinterSocket());
    return *m_control;
  }

  bool Spawn(const std::string &program, std::vector<std::string> args, pid_t &pid, std::string name = {}) {
    const char *bin = getenv("CARD_BIN_DIR");
    std::string path = std::string(bin ? bin : ".") + "/" + program;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    args.insert(args.end(), {"--ready-fd", "3"});
    std::vector<char *> argv{path.data()};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::string errors = Dir() + "/" + (name.empty() ? program : name) + ".err";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (rc != 0) {
      close(ready[0]);
      pid = -1;
      return false;
    }
    // The line comes once it serves; end of file means it ended without serving.
    char line[8] = {};
    ssize_t got;
    do {
      got = read(ready[0], line, sizeof(line));
    } while (got < 0 && errno == EINTR);
    close(ready[0]);
    if (got > 0) return true;
    int status = 0;
    waitpid(pid, &status, 0);
    m_lastExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    pid = -1;
    return false;
  }

  static void Kill(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGCONT);  // a stopped process is never left behind stopped
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }

  CTempDir m_dir;
  pid_t m_printer = -1, m_service = -1, m_second = -1;
  bool m_accounts = false;
  bool m_ownClock = true;
  int m_lastExit = 0;
  std::unique_ptr<printersim::LinkClient> m_control;
};

}  // namespace cardtest
