// The picture programs as a user runs them: --help prints the usage, and an option they do
// not know is refused with a clear message before anything is drawn or made.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "cardprint.h"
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

// The PNG files a run of uidraw made.
std::set<std::string> Pictures(const std::string &dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// The rows at the foot of a sheet's picture, below its pages: OK, Cancel and Help.
std::vector<uint32_t> SheetButtons(const std::string &path) {
  cardprint::IMAGE image;
  std::string why;
  if (!cardprint::LoadImageFile(path, image, why)) {
    ADD_FAILURE() << path << ": " << why;
    return {};
  }
  constexpr LONG kButtonRows = 40;
  if (image.cy < kButtonRows) return {};
  return std::vector<uint32_t>(image.pixels.end() - image.cx * kButtonRows, image.pixels.end());
}

// uidraw run from a copy of its folder, without a library path, as a user who
// copied the programs elsewhere runs it: it draws with the driver library beside
// itself every picture that it draws in the build's folder, the Lamination and
// Print Area pages among them, and their Help button as on the sheet's other pages.
TEST(DrawTools, UidrawFromACopyOfItsFolderDrawsEveryPage) {
  const char *bin = getenv("CARD_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  cardtest::CTempDir dir("card-uidraw");
  ASSERT_FALSE(dir.Path().empty());
  // The folder's programs and libraries, without the test and benchmark
  // programs, and the English resource library uidraw installs; copies, not
  // links, so that each is a file of its own.
  const std::string copy = dir.Path() + "/bin";
  fs::create_directory(copy);
  for (const fs::directory_entry &e : fs::directory_iterator(bin)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with("_tests") || name.ends_with("_bench")) continue;
    if (!e.is_regular_file() && name != "uidraw_english") continue;
    std::error_code ec;
    fs::copy(e.path(), copy + "/" + name, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
  }
  struct RUN {
    const char *what;
    std::string program, out;
  } const runs[] = {{"build folder", std::string(bin) + "/uidraw", dir.Path() + "/built"},
                    {"copy", copy + "/uidraw", dir.Path() + "/copied"}};
  std::set<std::string> built;
  for (const RUN &r : runs) {
    SCOPED_TRACE(r.what);
    const std::string &out = r.out;
    const support::COMMAND_RUN run = support::FinishCommand(
        support::StartCommand("env -u LD_LIBRARY_PATH -u CARD_BIN_DIR '" + r.program + "' '" + out + "'"));
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find("uidraw:"), std::string::npos) << run.output;
    const std::set<std::string> pictures = Pictures(out);
    for (const char *page : {"118 Lamination.png", "119 Print Area.png", "173 Cartridge 1.png"})
      EXPECT_EQ(pictures.count(page), 1u) << page << " in " << run.output;
    if (built.empty()) built = pictures;
    EXPECT_EQ(pictures, built);
    const std::vector<uint32_t> buttons = SheetButtons(out + "/114 Device Options.png");
    ASSERT_FALSE(buttons.empty());
    for (const char *page : {"118 Lamination.png", "119 Print Area.png"}) {
      if (pictures.count(page)) {
        EXPECT_TRUE(SheetButtons(out + "/" + page) == buttons) << page;
      }
    }
  }
}

}  // namespace
