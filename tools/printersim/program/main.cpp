// printersim: the simulated card printer as a process.
//   printersim --socket <path> [--ready-fd <fd>]
// Serves its USB side and its control channel on the socket (printersim/sim_link.h) until
// SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <memory>
#include <string>

#include "printersim/sim_link.h"

namespace {

printersim::LinkServer *g_server = nullptr;

void OnSignal(int) {
  if (g_server) g_server->Stop();
}

}  // namespace

int main(int argc, char **argv) {
  if ((argc != 3 && argc != 5) || std::string(argv[1]) != "--socket" ||
      (argc == 5 && std::string(argv[3]) != "--ready-fd")) {
    fprintf(stderr, "usage: printersim --socket <path> [--ready-fd <fd>]\n");
    return 2;
  }
  printersim::LinkServer server(std::make_shared<printersim::Printer>());
  std::string why;
  if (!server.Listen(argv[2], why)) {
    fprintf(stderr, "printersim: %s\n", why.c_str());
    return 1;
  }
  g_server = &server;
  // Whoever started the printer learns that it listens.
  if (argc == 5) {
    int fd = atoi(argv[4]);
    ssize_t ignored = write(fd, "ready\n", 6);
    (void)ignored;
    close(fd);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  server.Run();
  return 0;
}
