// A program for the process tests: writes its command line and arguments to the
// file $CARD_CHILD_OUT, then ends with the code $CARD_CHILD_EXIT.
#include <processthreadsapi.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "platform/text.h"

int main(int argc, char **argv) {
  const char *out = std::getenv("CARD_CHILD_OUT");
  if (out != nullptr) {
    std::ofstream file(out, std::ios::trunc);
    file << platform::WideToUtf8(GetCommandLineW()) << "\n";
    for (int i = 1; i < argc; i++) file << "[" << argv[i] << "]\n";
    file << "variable=" << (std::getenv("CARD_COMMAND_LINE") != nullptr ? "kept" : "gone") << "\n";
  }
  const char *code = std::getenv("CARD_CHILD_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
