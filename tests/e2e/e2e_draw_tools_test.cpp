// The picture programs as a user runs them: --help prints the usage, and an option they do
// not know is refused with a clear message before anything is drawn or made.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/command_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using RUN = support::COMMAND_RUN;

// Runs `program` of the build with `args` in `dir`.
RUN RunProgram(const std::string &dir, const std::string &program, const std::string &args) {
  const char *bin = getenv("CARD_BIN_DIR");
  return support::FinishCommand(
      support::StartCommand("cd '" + dir + "' && '" + (bin ? bin : ".") + "/" + program + "' " + args));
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
