// The password policy: the XML reader and when a password entry is due, on the virtual
// platform clock.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/text.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "config.h"
#include "xml_policy.h"

using namespace vorenlm;

namespace {

std::string Policy(const std::string &firstCard, const std::string &afterDelay, const std::string &delayHours) {
  return "<?xml version=\"1.0\"?>\n<Configurations>\n"
         "  <Configuration ModuleName=\"Other\"><PassWordOnfirstCard Enabled=\"True\"/></Configuration>\n"
         "  <Configuration ModuleName=\"Password Protection\">\n" +
         firstCard + "\n    <PassWordAfterDelay " + afterDelay + ">" + delayHours +
         "</PassWordAfterDelay>\n  </Configuration>\n</Configurations>\n";
}

class PolicyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/card-policy-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
    wide = platform::Utf8ToWide(path);
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::ClockSetEpoch(1797415200000LL);  // a fixed date in December 2026
  }
  void TearDown() override {
    unlink(path.c_str());
    platform::ClockSetMode(platform::ClockMode::Real);
  }
  void Write(const std::string &text) { std::ofstream(path, std::ios::trunc) << text; }
  // Milliseconds from the virtual now to the next local midnight.
  static uint64_t ToMidnight() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return ((24ull - t.wHour) * 60 - t.wMinute) * 60000 - t.wSecond * 1000ull - t.wMilliseconds;
  }

  std::string path;
  std::u16string wide;
};

TEST_F(PolicyFile, EnabledIsExactlyTrue) {
  struct CASE {
    const char *node;
    BOOL ok;
    int enabled;
  } cases[] = {
      {"<PassWordOnfirstCard Enabled=\"True\"/>", TRUE, 1},
      {"<PassWordOnfirstCard Enabled=\"true\"/>", TRUE, 0},
      {"<PassWordOnfirstCard Enabled=\"TRUE\"/>", TRUE, 0},
      {"<PassWordOnfirstCard Enabled=\" True\"/>", TRUE, 0},
      {"<PassWordOnfirstCard Enabled=\"False\"/>", TRUE, 0},
      {"<PassWordOnfirstCard/>", FALSE, 0},
      {"", TRUE, 0},
  };
  for (const CASE &c : cases) {
    Write(Policy(c.node, "Enabled=\"False\"", ""));
    CXmlPassword xml;
    ASSERT_TRUE(xml.Load(wide.c_str()));
    int enabled = -1;
    EXPECT_EQ(xml.IsOnFirstCardEnabled(enabled), c.ok) << c.node;
    EXPECT_EQ(enabled, c.enabled) << c.node;
  }
}

TEST_F(PolicyFile, DelayTimes) {
  struct CASE {
    const char *text;
    DWORD ms;
  } cases[] = {{"10 minutes", 600000}, {"30 minutes", 1800000}, {"1 hour", 3600000},
               {"4 hours", 14400000},  {"2 hours", 0},          {"30 Minutes", 0}};
  for (const CASE &c : cases) {
    Write(Policy("", "Enabled=\"True\"", std::string("<DelayHours DelayTime=\"") + c.text + "\"/>"));
    CXmlPassword xml;
    ASSERT_TRUE(xml.Load(wide.c_str()));
    EXPECT_EQ(xml.GetDelayTime(), c.ms) << c.text;
    CConfigPassword config;
    EXPECT_EQ(config.Load(wide.c_str()), c.ms != 0 ? TRUE : FALSE) << c.text;
    EXPECT_EQ(config.GetDelay(), c.ms);
  }
}

TEST_F(PolicyFile, RefusedFiles) {
  CConfigPassword config;
  EXPECT_FALSE(config.Load(u"/nonexistent/card-policy.xml"));
  EXPECT_FALSE(config.Load(u"http://example.invalid/policy.xml"));
  EXPECT_FALSE(config.Load(u"/tmp"));  // not a regular file
  Write("<Configurations><Configuration");
  EXPECT_FALSE(config.Load(wide.c_str()));
  // After-delay on without a delay node: the file is refused.
  Write(Policy("", "Enabled=\"True\"", ""));
  EXPECT_FALSE(config.Load(wide.c_str()));
  // Nodes without "Enabled" read as off.
  Write(Policy("<PassWordOnfirstCard/>", "", "<DelayHours DelayTime=\"1 hour\"/>"));
  EXPECT_TRUE(config.Load(wide.c_str()));
  EXPECT_FALSE(config.IsFirstCard());
  EXPECT_EQ(config.GetDelay(), 0u);
}

// A file with a document type declaration is refused whole, so neither a DTD's
// entities nor external ones are ever resolved.
TEST_F(PolicyFile, DocumentTypeIsRefused) {
  Write("<?xml version=\"1.0\"?>\n<!DOCTYPE Configurations [\n"
        "  <!ENTITY on \"True\">\n  <!ENTITY ext SYSTEM \"file:///etc/hostname\">\n]>\n"
        "<Configurations><Configuration ModuleName=\"Password Protection\">"
        "<PassWordOnfirstCard Enabled=\"&on;\"/><PassWordAfterDelay Enabled=\"&ext;\"/>"
        "</Configuration></Configurations>\n");
  CXmlPassword xml;
  EXPECT_FALSE(xml.Load(wide.c_str()));
  CConfigPassword config;
  EXPECT_FALSE(config.Load(wide.c_str()));
  // The standard entities and character references are text as usual.
  Write(Policy("<PassWordOnfirstCard Enabled=\"&#84;rue\"/>", "Enabled=\"Tr&#x75;e\"",
               "<DelayHours DelayTime=\"1&#32;hour\"/>"));
  ASSERT_TRUE(xml.Load(wide.c_str()));
  int enabled = -1;
  ASSERT_TRUE(xml.IsOnFirstCardEnabled(enabled));
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(xml.GetDelayTime(), 3600000u);
}

TEST_F(PolicyFile, FirstCardOfTheDay) {
  Write(Policy("<PassWordOnfirstCard Enabled=\"True\"/>", "Enabled=\"False\"", ""));
  CConfigPassword config;
  ASSERT_TRUE(config.Load(wide.c_str()));
  EXPECT_TRUE(config.IsPasswordDue());  // nothing validated yet
  platform::ClockAdvance(ToMidnight() - 2 * 3600000);  // 22:00
  config.SetValidated();
  platform::ClockAdvance(3600000);
  EXPECT_FALSE(config.IsPasswordDue());
  platform::ClockAdvance(ToMidnight() + 60000);
  EXPECT_TRUE(config.IsPasswordDue());
  // Loading the same policy again keeps the validation; another policy forgets it.
  config.SetValidated();
  ASSERT_TRUE(config.Load(wide.c_str()));
  EXPECT_FALSE(config.IsPasswordDue());
  Write(Policy("<PassWordOnfirstCard Enabled=\"True\"/>", "Enabled=\"True\"", "<DelayHours DelayTime=\"1 hour\"/>"));
  ASSERT_TRUE(config.Load(wide.c_str()));
  EXPECT_TRUE(config.IsPasswordDue());
}

TEST_F(PolicyFile, DelayWindow) {
  Write(Policy("", "Enabled=\"True\"", "<DelayHours DelayTime=\"30 minutes\"/>"));
  CConfigPassword config;
  ASSERT_TRUE(config.Load(wide.c_str()));
  platform::ClockAdvance(ToMidnight() + 3600000);  // 01:00, clear of midnight
  config.SetValidated();
  platform::ClockAdvance(29 * 60000);
  EXPECT_FALSE(config.IsPasswordDue());
  platform::ClockAdvance(2 * 60000);
  EXPECT_TRUE(config.IsPasswordDue());
}

// With both rules a password is due only when the day has changed and the delay passed.
TEST_F(PolicyFile, BothRules) {
  Write(Policy("<PassWordOnfirstCard Enabled=\"True\"/>", "Enabled=\"True\"",
               "<DelayHours DelayTime=\"4 hours\"/>"));
  CConfigPassword config;
  ASSERT_TRUE(config.Load(wide.c_str()));
  platform::ClockAdvance(ToMidnight() - 3600000);  // 23:00
  config.SetValidated();
  platform::ClockAdvance(2 * 3600000);  // 01:00 next day, 2 hours later
  EXPECT_FALSE(config.IsPasswordDue());
  platform::ClockAdvance(3 * 3600000);
  EXPECT_TRUE(config.IsPasswordDue());
}

TEST_F(PolicyFile, NoRulesFollowThePendingEntry) {
  Write(Policy("<PassWordOnfirstCard Enabled=\"False\"/>", "Enabled=\"False\"", ""));
  CConfigPassword config;
  ASSERT_TRUE(config.Load(wide.c_str()));
  EXPECT_TRUE(config.IsPasswordDue());
  config.SetValidated();
  EXPECT_FALSE(config.IsPasswordDue());
  ASSERT_TRUE(config.Load(wide.c_str()));  // every load asks for an entry again
  EXPECT_TRUE(config.IsPasswordDue());
}

}  // namespace
