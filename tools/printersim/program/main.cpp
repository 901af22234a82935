// printersim: the simulated card printer as a process.
//   printersim --socket <path> [--ready-fd <fd>] [--key-file <path>] [--end-after-bytes <n>]
//              [--printing-polls <n>] [--cut-after-bytes <n>] [--hang-after-bytes <n>]
//              [--raise-at-byte <condition>=<n>]
//              [--stop-after-bytes <n>]
// Serves its USB side and its control channel on the socket (printersim/sim_link.h) until
// SIGTERM or SIGINT. --key-file: the firmware key (32 bytes) it has from the start, as a
// printer keeps its key when it is switched off and on. --end-after-bytes: the process ends
// at once, without answering, in the first write that brings the job bytes it took to <n>,
// as a printer whose cable is pulled in the middle of a card. --printing-polls: the status
// polls that still report printing after the last job data (a slow printer).
// --cut-after-bytes: in the write that brings the job bytes it took to <n> the printer takes
// the bytes up to the n-th and closes that link without answering, as a cable pulled just
// then; it goes on serving (and counting). --hang-after-bytes: the same, but it holds that
// link, never answering, until the host leaves. --raise-at-byte: the printer reports the
// condition (a name as the Fault request takes it, "cover-open") from just before it takes
// the n-th job byte on, as a cover opened while that byte is on its way. --stop-after-bytes:
// the process stops itself (SIGSTOP) in the first write that brings the job bytes it took to
// <n>, before answering it, as a printer that hangs with its link up; it goes on where it
// stopped once it is continued (SIGCONT).
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <cstdio>
#include <fstream>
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
  std::string socketPath, keyFile;
  int readyFd = -1;
  unsigned long long endAfter = 0, printingPolls = 0, breakAfter = 0, stopAfter = 0;
  bool hang = false;
  bool slow = false;
  printersim::Condition raised{};
  unsigned long long raiseAt = 0;
  bool ok = argc % 2 == 1;
  for (int i = 1; ok && i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    char *end = nullptr;
    if (option == "--socket") socketPath = value;
    else if (option == "--ready-fd") readyFd = atoi(value.c_str());
    else if (option == "--key-file") keyFile = value;
    else if (option == "--end-after-bytes" || option == "--stop-after-bytes") {
      unsigned long long &after = option == "--end-after-bytes" ? endAfter : stopAfter;
      after = strtoull(value.c_str(), &end, 10);
      ok = after > 0 && end && !*end;
    } else if (option == "--cut-after-bytes" || option == "--hang-after-bytes") {
      breakAfter = strtoull(value.c_str(), &end, 10);
      ok = breakAfter > 0 && end && !*end;
      hang = option == "--hang-after-bytes";
    } else if (option == "--printing-polls") {
      printingPolls = strtoull(value.c_str(), &end, 10);
      ok = end && !*end && !value.empty() && printingPolls <= UINT32_MAX;
      slow = true;
    } else if (option == "--raise-at-byte") {
      const size_t eq = value.find('=');
      raiseAt = eq == std::string::npos ? 0 : strtoull(value.c_str() + eq + 1, &end, 10);
      ok = raiseAt > 0 && end && !*end && printersim::ConditionFromName(value.substr(0, eq), raised);
    } else ok = false;
  }
  if (!ok || socketPath.empty()) {
    fprintf(stderr,
            "usage: printersim --socket <path> [--ready-fd <fd>] [--key-file <path>] [--end-after-bytes <n>]"
            " [--printing-polls <n>] [--cut-after-bytes <n>] [--hang-after-bytes <n>] [--stop-after-bytes <n>]"
            " [--raise-at-byte <condition>=<n>]\n");
    return 2;
  }
  auto printer = std::make_shared<printersim::Printer>();
  printersim::LinkServer server(printer);
  if (!keyFile.empty()) {
    std::ifstream in(keyFile, std::ios::binary);
    printersim::AesKey key{};
    if (!in.read(reinterpret_cast<char *>(key.data()), key.size()) || in.peek() != EOF) {
      fprintf(stderr, "printersim: %s does not hold a key of %zu bytes\n", keyFile.c_str(), key.size());
      return 1;
    }
    printer->Update([&](printersim::State &s) { s.firmwareKey = key; });
  }
  if (slow) printer->Update([&](printersim::State &s) { s.print.printingPolls = static_cast<uint32_t>(printingPolls); });
  if (endAfter > 0 || stopAfter > 0) {
    printer->Update([&](printersim::State &s) {
      s.keepBytes = [keep = s.keepBytes, endAfter, stopAfter, taken = 0ull](const uint8_t *data,
                                                                            size_t size) mutable {
        keep(data, size);
        const unsigned long long before = taken;
        taken += size;
        if (endAfter > 0 && taken >= endAfter) _exit(0);
        if (stopAfter > 0 && before < stopAfter && taken >= stopAfter) raise(SIGSTOP);
      };
    });
  }
  if (breakAfter > 0) server.BreakAt(breakAfter, hang);
  if (raiseAt > 0)
    printer->Update([&](printersim::State &s) {
      s.faults.raiseAtByte = raiseAt;
      s.faults.raiseCondition = raised;
    });
  std::string why;
  if (!server.Listen(socketPath, why)) {
    fprintf(stderr, "printersim: %s\n", why.c_str());
    return 1;
  }
  g_server = &server;
  // Whoever started the printer learns that it listens.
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
  server.Run();
  return 0;
}
