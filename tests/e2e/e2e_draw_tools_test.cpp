// The picture programs as a user runs them: --help prints the usage, and an option they do
// not know is refused with a clear message before anything is drawn or made.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct RUN {
  int code = -1;
  std::string output;  // standard output and error
};

// Runs `program` of the build with `args` in `dir`.
RUN RunProgram(const std::string &dir, const std::string &program, const std::string &args) {
  RUN r;
  const char *bin = getenv("CARD_BIN_DIR");
  const std::string cmd = "cd '" + dir + "' && '" + (bin ? bin : ".") + "/" + program + "' " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(DrawTools, HelpPrintsTheUsageAndAnUnknownOptionIsRefused) {
  struct CASE {
    const char *args;
    int code;
    const char *says;
  } cases[] = {
      {"--help", 0, "usage: %s [OUTPUT-DIRECTORY]"},
      {"-h", 0, "usage: %s [OUTPUT-DIRECTORY]"},
      {"--out pictures", 2, "%s: unknown option --out\n"},
      {"--colour", 2, "%s: unknown option --colour\n"},
      {"first second", 2, "%s: one output directory only, \"first\", not also \"second\"\n"},
      {"''", 2, "%s: the output directory is an empty name\n"},
  };
  for (const char *program : {"uidraw", "toolboxdraw"}) {
    for (const CASE &c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.args);
      cardtest::CTempDir dir("card-draw");
      ASSERT_FALSE(dir.Path().empty());
      const RUN r = RunProgram(dir.Path(), program, c.args);
      EXPECT_EQ(r.code, c.code) << r.output;
      char says[128];
      snprintf(says, sizeof says, c.says, program);
      EXPECT_NE(r.output.find(says), std::string::npos) << r.output;
      // A refusal also shows how the program is called.
      EXPECT_NE(r.output.find("usage: "), std::string::npos) << r.output;
      EXPECT_TRUE(fs::is_empty(dir.Path())) << "nothing is made for an option";
    }
  }
}

}  // namespace
