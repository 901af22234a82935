// The cardprint command as a user runs it: bad input ends with a clear
// message and exit code 2; a good run leaves the job, the panels and a report.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RUN {
  int code = -1;
  std::string output;
};

class CardprintCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *bin = getenv("CARD_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "CARD_BIN_DIR names the build's bin directory";
    program = std::string(bin) + "/cardprint";
    ASSERT_TRUE(fs::exists(program)) << program;
    char tmpl[] = "/tmp/cardprintXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  RUN Run(const std::string &args) {
    RUN r;
    const std::string cmd = "cd '" + dir + "' && '" + program + "' " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  void Write(const std::string &name, const std::string &bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }

  std::string program, dir;
};

TEST_F(CardprintCommand, BadInputIsRefusedWithAClearMessage) {
  Write("notes.txt", "just text, not an image");
  Write("cut.bmp", std::string("BM\x36\x00\x00\x00", 6) + std::string(20, '\0'));
  Write("cut.png", "\x89PNG\r\n\x1a\n\x00\x00");
  // A BMP header of 10000 x 10000 pixels: within the side limit, over the pixel limit.
  std::string big("BM", 2);
  big.resize(54, '\0');
  const auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) big[at + i] = static_cast<char>(v >> (8 * i));
  };
  le32(10, 54);
  le32(14, 40);
  le32(18, 10000);
  le32(22, 10000);
  big[26] = 1;
  big[28] = 24;
  Write("big.bmp", big);
  fs::create_directory(dir + "/folder.png");
  const struct {
    const char *args;
    const char *says;
  } cases[] = {
      {"", "no image to print"},
      {"--copies 0 a.png", "--copies takes a number from 1 to 99"},
      {"--copies 100 a.png", "--copies takes a number from 1 to 99"},
      {"--copies 3x a.png", "--copies takes a number"},
      {"--copies", "needs a value"},
      {"--ribbon rainbow a.png", "unknown ribbon \"rainbow\""},
      {"--frobnicate a.png", "unknown option --frobnicate"},
      {"a.png b.png c.png", "at most two images"},
      {"missing.png", "cannot open \"missing.png\""},
      {"notes.txt", "is not a PNG, JPEG or BMP file"},
      {"cut.bmp", "BMP"},
      {"cut.png", "PNG file cannot be read"},
      {"big.bmp", "has more than 67108864 pixels"},
      {"folder.png", "\"folder.png\" is not a file"},
      {"--printer 'a,b' x.png", "--printer takes printable ASCII"},
      {"--text 10,20 x.png", "--text"},
  };
  for (const auto &c : cases) {
    const RUN r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
}

TEST_F(CardprintCommand, PrintsTheSampleCardOnBothSides) {
  ASSERT_EQ(Run("--sample sample.png").code, 0);
  const RUN r = Run("--copies 2 --ribbon ymck --out result sample.png sample.png");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("2 copies, two-sided"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 card(s)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Decoding errors"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(dir + "/result/job.bin"));
  EXPECT_TRUE(fs::exists(dir + "/result/report.txt"));
  // The second copy is the first one again: its panels are said to be identical, not written.
  EXPECT_TRUE(fs::exists(dir + "/result/card1_copy1_back_0_Y.png")) << r.output;
  EXPECT_TRUE(fs::exists(dir + "/result/card1_copy1_front_0_Y.png")) << r.output;
  EXPECT_FALSE(fs::exists(dir + "/result/card1_copy2_back_0_Y.png")) << r.output;
  EXPECT_NE(r.output.find("the copies' panels are identical, the PNG files show the first copy"), std::string::npos)
      << r.output;
  const RUN text = Run("--out text --text '40,800,60,JANE DOE' --text '0,0,10,~2123456' sample.png");
  ASSERT_EQ(text.code, 0) << text.output;
  EXPECT_NE(text.output.find("front K:"), std::string::npos) << "black text prints with resin\n" << text.output;
  EXPECT_NE(text.output.find("magnetic track 2: 123456"), std::string::npos) << text.output;
  const RUN stripe = Run("--out stripe --text '0,0,10,~1%Bjohn?' sample.png");
  EXPECT_NE(stripe.code, 0) << stripe.output;
  EXPECT_NE(stripe.output.find("magnetic track 1 cannot hold the character \"j\""), std::string::npos)
      << stripe.output;
  Write("notes.icc", std::string(200, 'x'));
  const RUN bad = Run("--profile notes.icc sample.png");
  EXPECT_EQ(bad.code, 2) << bad.output;
  EXPECT_NE(bad.output.find("is not an ICC profile"), std::string::npos) << bad.output;
}

}  // namespace
