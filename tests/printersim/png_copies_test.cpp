// A card's copies as PNG files: identical copies are written once, copies that differ in
// any panel each get their files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printersim/decoder.h"

namespace printersim {
namespace {

// The copy has one panel of two lines whose levels are all zero except one dot on the second line,
// so two copies differ only when that dot's level differs.
Copy CopyWithDot(uint8_t level) {
  Copy copy;
  Panel panel;
  panel.sideCode = 1;
  panel.code = 1;
  panel.lineCount = 2;
  std::vector<uint8_t> levels(kDotsPerLine * 2, 0);
  levels[kDotsPerLine + 5] = level;
  panel.levels = std::move(levels);
  copy.panels.push_back(panel);
  return copy;
}

TEST(PanelPngs, IdenticalCopiesAreWrittenOnceAndDifferingCopiesEach) {
  const struct {
    uint8_t secondDot;
    bool identical;
    size_t files;
  } cases[] = {{200, true, 1}, {201, false, 2}};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("png_copies_" + std::to_string(::getpid()));
  for (const auto &c : cases) {
    std::filesystem::create_directories(dir);
    JobDecode job;
    job.documents.resize(1);
    job.documents[0].cards.resize(1);
    Card &card = job.documents[0].cards[0];
    card.copies = {CopyWithDot(200), CopyWithDot(c.secondDot)};
    EXPECT_EQ(CopiesIdentical(card), c.identical);
    std::vector<std::string> files;
    std::string why;
    // Passing true asks for identical copies to be written only once.
    ASSERT_TRUE(WriteJobPngs(job, dir.string(), files, why, true)) << why;
    EXPECT_EQ(files.size(), c.files);
    files.clear();
    ASSERT_TRUE(WriteJobPngs(job, dir.string(), files, why)) << why;
    EXPECT_EQ(files.size(), 2u) << "without the choice every copy is written";
    // Removing the directory lets each case start from an empty, newly created one.
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace printersim
