// The command line of the picture programs: the output directory is their one argument
// (a default when none is given), --help prints the usage, and any other option is refused
// rather than taken for a directory.
#pragma once

#include <cstdio>
#include <string>

namespace drawtools {

constexpr int kGoOn = -1;
constexpr int kExitBadInput = 2;

// kGoOn with `dir` set, or the code the program ends with at once.
inline int ReadOutputDirectory(int argc, char **argv, const char *program, const char *usage, std::string &dir) {
  bool given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    std::string why;
    if (arg.size() > 1 && arg[0] == '-') why = "unknown option " + arg;
    else if (arg.empty()) why = "the output directory is an empty name";
    else if (given) why = "one output directory only, \"" + dir + "\", not also \"" + arg + "\"";
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage);
      return kExitBadInput;
    }
    dir = arg;
    given = true;
  }
  return kGoOn;
}

}  // namespace drawtools
