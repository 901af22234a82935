// spoolsv: the spooler service.
//   spoolsv --dir <state directory> --socket <path> [--accounts <file>]
//           [--port <name>=<printer socket>]... [--ready-fd <fd>] [--clock-scale <n>]
// A port names the simulated printer's socket behind it. Once it serves, the service
// writes one line to the ready descriptor (a pipe of whoever started it). Runs until
// SIGTERM or SIGINT. Prints why it cannot start and ends with 1 then.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include <memory>
#include <vector>

#include <dpapi.h>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/usbmon.h"
#include "printersim/endpoint_adapter.h"
#include "spool_service.h"
#include "spooler_remote.h"
#include "spooler_wire.h"

namespace {

platform::spool::CSpoolService *g_service = nullptr;

void OnSignal(int) {
  if (g_service) g_service->RequestStop();
}

}  // namespace

int main(int argc, char **argv) {
  // A client's message buffer of more than a growth step is memory of its own, given back to
  // the system when it is freed: the allocator's own threshold would rise with the first
  // one and keep the pages of every later one.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(platform::spool::kWireGrowStep));
  std::string dir, socketPath, accounts;
  std::vector<std::pair<std::string, std::string>> ports;
  int readyFd = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--dir") dir = value;
    else if (option == "--socket") socketPath = value;
    else if (option == "--accounts") accounts = value;
    else if (option == "--ready-fd") readyFd = atoi(value.c_str());
    else if (option == "--clock-scale" && atof(value.c_str()) >= 1.0)
      platform::ClockSetMode(platform::ClockMode::Scaled, atof(value.c_str()));  // a test's time
    else if (option == "--port" && value.find('=') != std::string::npos && value.find('=') > 0)
      ports.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    else {
      fprintf(stderr, "spoolsv: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (dir.empty() || socketPath.empty() || argc % 2 == 0) {
    fprintf(stderr, "usage: spoolsv --dir <state directory> --socket <path> [--accounts <file>]\n");
    return 2;
  }
  // The service is the spooler: its own calls never go to a socket, while the programs it
  // starts (the toolbox a printer's user interface starts at initialisation) reach it by its
  // socket. Set before any thread runs.
  platform::spool::remote::ServeHere();
  std::string absolute = socketPath;
  if (absolute[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd))) absolute = std::string(cwd) + "/" + socketPath;
  }
  setenv("CARD_SPOOLER_SOCKET", absolute.c_str(), 1);
  for (const auto &[name, printer] : ports)
    platform::UsbMonAttach(platform::AnsiToWide(name).c_str(), std::make_shared<printersim::CLinkEndpoint>(printer));
  // The machine key of data protection is the service's alone; clients get its public half.
  mkdir(dir.c_str(), 0700);
  if (!platform::DpapiUseKeyFile((dir + "/machine.key").c_str())) {
    fprintf(stderr, "spoolsv: the machine key in %s cannot be used\n", dir.c_str());
    return 1;
  }
  // Beside the socket, for the clients to seal what only the service may open.
  if (!platform::DpapiPublishPublicKey((absolute + ".pub").c_str())) {
    fprintf(stderr, "spoolsv: the public machine key cannot be written beside %s\n", absolute.c_str());
    return 1;
  }
  platform::spool::CSpoolService service;
  std::string why;
  if ((!accounts.empty() && !service.LoadAccounts(accounts, why)) || !service.Start(dir, why) ||
      !service.Listen(socketPath, why)) {
    fprintf(stderr, "spoolsv: %s\n", why.c_str());
    return 1;
  }
  g_service = &service;
  if (readyFd >= 0) {
    ssize_t ignored = write(readyFd, "ready\n", 6);
    (void)ignored;
    close(readyFd);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  service.Run();
  g_service = nullptr;
  service.Stop();
  return 0;
}
