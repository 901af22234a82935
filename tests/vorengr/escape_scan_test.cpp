// The text-escape scanner through DrvTextOut: what is taken as card data and
// never printed, and what is printed.
#include "escape_fixture.h"

namespace {

using esctest::EscapeDevice;

class EscapeScan : public EscapeDevice {};

TEST_F(EscapeScan, TrackLineIsTakenAndNotPrinted) {
  flowtest::Device &d = Open();
  EXPECT_FALSE(Printed(d, u"~112345678", 20, 100));
  EXPECT_EQ(Track(d.pdev, 1), "12345678");
  EXPECT_TRUE(Printed(d, u"Name", 20, 200));  // the next line
}

TEST_F(EscapeScan, EscapeRunsAcrossCallsOnItsLine) {
  flowtest::Device &d = Open();
  struct {
    const char16_t *text;
    LONG x, baseline;
    bool printed;
  } const steps[] = {
      {u"~2", 20, 100, false},
      {u"1234", 90, 100, false},  // a later call on the same line goes on with the escape
      {u"5678", 200, 102, false},  // a little lower is still the same line
      {u"Next", 20, 160, true},   // another line ends it and is printed
      {u"Again", 20, 100, true},  // and the escape stays ended
  };
  for (const auto &s : steps) EXPECT_EQ(Printed(d, s.text, s.x, s.baseline), s.printed) << std::string(s.text, s.text + 2);
  EXPECT_EQ(Track(d.pdev, 2), "12345678");
}

TEST_F(EscapeScan, InvalidLettersAndPlainTextArePrinted) {
  flowtest::Device &d = Open();
  EXPECT_TRUE(Printed(d, u"~x123", 20, 100));
  EXPECT_TRUE(Printed(d, u"A~1123", 20, 200));  // escape text starts at the first glyph
  EXPECT_EQ(Track(d.pdev, 1), "");
  // "~" alone opens an escape; the letter may come in the next call.
  EXPECT_FALSE(Printed(d, u"~", 20, 300));
  EXPECT_TRUE(Printed(d, u"x", 50, 300));
  EXPECT_FALSE(Printed(d, u"~", 20, 400));
  EXPECT_FALSE(Printed(d, u"3", 50, 400));
  EXPECT_FALSE(Printed(d, u"99", 80, 400));
  EXPECT_EQ(Track(d.pdev, 3), "99");
}

TEST_F(EscapeScan, GlyphIndexTextReadsAsCharacters) {
  flowtest::Device &d = Open();
  // "~", "1", "4", "2" as glyph indexes: the character less 29.
  const std::u16string glyphs{97, 20, 23, 21};
  EXPECT_FALSE(Printed(d, glyphs, 20, 100, true));
  EXPECT_EQ(Track(d.pdev, 1), "42");
}

TEST_F(EscapeScan, SecondDataTextReplacesTheFirst) {
  flowtest::Device &d = Open();
  EXPECT_FALSE(Printed(d, u"~dFirst", 20, 100));
  EXPECT_EQ(DataText(d.pdev), std::u16string(u"\x647E") + u"First");
  EXPECT_FALSE(Printed(d, u"~dSecond", 20, 200));
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
  auto job = Decode(Take());
  ASSERT_TRUE(job.errors.empty()) << job.ErrorText();
  ASSERT_EQ(job.documents.size(), 1u);
  ASSERT_EQ(job.documents[0].cards.size(), 1u);
  const auto &copy = job.documents[0].cards[0].copies.at(0);
  ASSERT_TRUE(copy.dataText.has_value());
  EXPECT_EQ(*copy.dataText, std::u16string(u"\x647E") + u"Second");
}

TEST_F(EscapeScan, DataTextGrowsPastItsFirstBlock) {
  flowtest::Device &d = Open();
  std::u16string text = u"~d";
  for (int i = 0; i < 600; ++i) text += static_cast<char16_t>(u'A' + i % 26);
  EXPECT_FALSE(Printed(d, text.substr(0, 300), 20, 100));
  EXPECT_FALSE(Printed(d, text.substr(300), 900, 100));
  EXPECT_EQ(DataText(d.pdev), std::u16string(u"\x647E") + text.substr(2));
  EXPECT_GE(d.pdev->wbDataText.cbElement, 2u * 600);
}

TEST_F(EscapeScan, TrackTextIsCappedAndMarkersAreConsumed) {
  flowtest::Device &d = Open();
  std::u16string text = u"~1";
  text += std::u16string(300, u'7');
  EXPECT_FALSE(Printed(d, text, 20, 100));
  EXPECT_EQ(Track(d.pdev, 1), std::string(253, '7'));
  EXPECT_FALSE(Printed(d, u"~Tmarker~I2", 20, 200));
  EXPECT_EQ(Track(d.pdev, 1).size(), 253u);
}

TEST_F(EscapeScan, TrackFromTextReachesThePrinter) {
  flowtest::Device &d = Open();
  EXPECT_FALSE(Printed(d, u"~1%B1234567890?", 20, 100));
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
  auto job = Decode(Take());
  ASSERT_TRUE(job.errors.empty()) << job.ErrorText();
  const auto &copy = job.documents.at(0).cards.at(0).copies.at(0);
  ASSERT_EQ(copy.tracks.size(), 1u);
  EXPECT_EQ(copy.tracks[0].track, 1);
  EXPECT_TRUE(copy.tracks[0].decoded);
  EXPECT_NE(copy.tracks[0].text.find("1234567890"), std::string::npos) << copy.tracks[0].text;
}

TEST_F(EscapeScan, FrontTrackTextSurvivesTheBackPage) {
  SetDuplex(true);
  flowtest::Device &d = Open();
  EXPECT_FALSE(Printed(d, u"~1%BFRONT?", 20, 100));
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvStartPage(d.pso));
  EXPECT_EQ(Track(d.pdev, 1), "%BFRONT?");
  EXPECT_TRUE(Printed(d, u"Back", 20, 300));
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
  auto job = Decode(Take());
  ASSERT_TRUE(job.errors.empty()) << job.ErrorText();
  const auto &copy = job.documents.at(0).cards.at(0).copies.at(0);
  ASSERT_EQ(copy.tracks.size(), 1u);
  EXPECT_NE(copy.tracks[0].text.find("FRONT"), std::string::npos) << copy.tracks[0].text;
}

TEST_F(EscapeScan, AnEscapeEndsWithItsPage) {
  SetDuplex(true);
  flowtest::Device &d = Open();
  EXPECT_FALSE(Printed(d, u"~1%BFRONT?", 20, 100));
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvStartPage(d.pso));
  // The same height on the next page is not the front's escape line.
  EXPECT_TRUE(Printed(d, u"Back", 20, 100));
  EXPECT_EQ(Track(d.pdev, 1), "%BFRONT?");
  EXPECT_TRUE(DrvSendPage(d.pso));
  EXPECT_TRUE(DrvEndDoc(d.pso, 0));
}

}  // namespace
