// The spooler service and the simulated printer as the processes a print goes through:
// found running, or started for one run in a private runtime directory and stopped
// afterwards. A process waits for each to say on a pipe that it serves, never for time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cardprint {

// Variables that name running processes: the service's socket (the platform's clients use
// it) and the simulated printer's socket, whose control channel takes the firmware key and
// hands out what the printer received.
inline constexpr char kSpoolerSocketVariable[] = "CARD_SPOOLER_SOCKET";
inline constexpr char kPrinterSocketVariable[] = "CARD_PRINTER_SOCKET";
// The port of the service that leads to the simulated printer.
inline constexpr char kPrinterPort[] = "USB001";

// Ends the programs of the driver (the status monitor, the toolbox) that this process
// started and that still run, and waits for their end: they would outlive the run and the
// service they reach (the toolbox's watchers wait for jobs that no longer come). With
// `keepStatusMonitor` (a service the user keeps) the status monitor goes on: it follows the
// client's jobs and ends by itself once none is left in the queue.
void EndDriverPrograms(bool keepStatusMonitor = false);

// While it lives, this process's standard input, output and error are /dev/null, so that
// the programs it starts meanwhile hold none of them; its own are back afterwards.
class CDetachedOutput {
 public:
  CDetachedOutput();
  ~CDetachedOutput();
  CDetachedOutput(const CDetachedOutput &) = delete;
  CDetachedOutput &operator=(const CDetachedOutput &) = delete;

 private:
  int m_saved[3] = {-1, -1, -1};
};

class CServiceProcesses {
 public:
  CServiceProcesses() = default;
  ~CServiceProcesses();
  CServiceProcesses(const CServiceProcesses &) = delete;
  CServiceProcesses &operator=(const CServiceProcesses &) = delete;

  // Uses the processes the variables name when both are set; otherwise starts both from
  // `binDir` in a fresh directory, this account an administrator of the service, the
  // service's clock `clockScale` times the real one. Afterwards this process and the
  // programs it starts reach the service.
  bool FindOrStart(const std::string &binDir, double clockScale, std::string &why);
  // Stops what was started here and removes its directory.
  void Stop();

  bool StartedHere() const { return !m_dir.empty(); }
  const std::string &SpoolerSocket() const { return m_spoolerSocket; }
  const std::string &PrinterSocket() const { return m_printerSocket; }
  const std::string &Directory() const { return m_dir; }
  // The service's and the printer's processes when they were started here, else -1.
  pid_t ServicePid() const { return m_service; }
  pid_t PrinterPid() const { return m_printer; }

 private:
  bool Spawn(const std::string &program, std::vector<std::string> args, pid_t &pid, std::string &why);

  std::string m_dir, m_binDir, m_spoolerSocket, m_printerSocket;
  pid_t m_service = -1, m_printer = -1;
};

}  // namespace cardprint
