// Text through GDI: escape lines become card data the printer decodes and
// never ink; black text prints from the resin panel alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "e2e_fixture.h"

namespace {

using e2e::InkOf;
using e2e::RoadTest;

// Side and panel codes passed to FindPanel; the test reads kK as the resin panel and kY, kM and kC
// as the colour panels.
constexpr uint16_t kFront = 1;
constexpr uint16_t kY = 1, kM = 2, kC = 3, kK = 4;

class TextRoad : public RoadTest {
 protected:
  // A negative lfHeight asks GDI for that character height rather than that cell height; sizeof
  // face counts the terminating zero, so the copied face name stays terminated.
  HFONT Font(LONG height) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    memcpy(lf.lfFaceName, face, sizeof face);
    return CreateFontIndirectW(&lf);
  }
  static void Text(HDC hdc, int x, int y, const std::u16string &s) {
    ASSERT_TRUE(TextOutW(hdc, x, y, s.data(), static_cast<int>(s.size())));
  }
};

TEST_F(TextRoad, EscapeLinesBecomeTracksAndBlackTextPrintsResin) {
  HDC hdc = Open({});
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  HFONT font = Font(40);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(hdc, font);
  ASSERT_NE(old, nullptr);
  // Transparent mode draws only the glyphs, with no background box, so the ink boxes below come
  // from the glyphs alone.
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, RGB(0, 0, 0));
  // A track 1 escape line: it must come back as track data and leave no ink near y 40.
  Text(hdc, 40, 40, u"~1%BJOHN DOE?");
  // Track 2 in glyph indexes ("~2" and digits less 29), as some applications draw it.
  std::u16string glyphs{97, 21};
  for (char16_t c : std::u16string(u";1234=5678?")) glyphs += static_cast<char16_t>(c - 29);
  // ETO_GLYPH_INDEX makes the driver read these values as glyph indexes, so it has to map them
  // back to characters to recognise the track 2 line.
  ASSERT_TRUE(ExtTextOutW(hdc, 40, 120, ETO_GLYPH_INDEX, nullptr, glyphs.data(), static_cast<UINT>(glyphs.size()),
                          nullptr));
  // The only plain text, drawn at y 300, is the single source of ink the test allows.
  Text(hdc, 40, 300, u"JOHN DOE");
  SelectObject(hdc, old);
  ASSERT_TRUE(DeleteObject(font));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);

  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *c = job.CopyAt(0);
  ASSERT_NE(c, nullptr);
  // The tracks come out in the order they were drawn: track 1 first, then track 2.
  ASSERT_EQ(c->tracks.size(), 2u);
  EXPECT_EQ(c->tracks[0].track, 1);
  EXPECT_NE(c->tracks[0].text.find("JOHN DOE"), std::string::npos) << c->tracks[0].text;
  EXPECT_EQ(c->tracks[1].track, 2);
  EXPECT_NE(c->tracks[1].text.find("1234=5678"), std::string::npos) << c->tracks[1].text;
  // Only the name line is ink, and only on the resin panel.
  const printersim::Panel *k = c->FindPanel(kFront, kK);
  ASSERT_NE(k, nullptr);
  const e2e::INK_BOX box = InkOf(*k, 100);
  ASSERT_FALSE(box.Empty());
  // With a 40-high font at y 300, the box must lie within 290 to 350, which also rules out ink
  // from the escape lines at y 40 and 120.
  EXPECT_GE(box.top, 290);
  EXPECT_LE(box.bottom, 300 + 50);
  for (uint16_t code : {kY, kM, kC}) {
    const printersim::Panel *p = c->FindPanel(kFront, code);
    // A colour panel missing from the copy counts as having no ink.
    if (p) {
      EXPECT_TRUE(InkOf(*p, 100).Empty()) << p->CodeName();
    }
  }
}

TEST_F(TextRoad, PassthroughEscapeGivesATrack) {
  HDC hdc = Open({});
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  WORD query = PASSTHROUGH;
  // QUERYESCSUPPORT answers 1 only if the driver handles PASSTHROUGH.
  EXPECT_EQ(ExtEscape(hdc, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr), 1);
  // The PASSTHROUGH buffer starts with a two-byte count and then the data; this 14-character line
  // fits in the low byte, so the high byte is zero.
  const std::string track = "~3;9876543210?";
  std::string in;
  in += static_cast<char>(track.size());
  in += '\0';
  in += track;
  // For this 14-character line the driver must return 14 - 2 + 4 = 16.
  EXPECT_EQ(ExtEscape(hdc, PASSTHROUGH, static_cast<int>(in.size()), in.data(), 0, nullptr),
            static_cast<int>(track.size() - 2 + 4));
  const std::string other = std::string("\x02\x00", 2) + "AB";
  // "AB" is not an escape line: the call returns 0 and adds no track, which is why exactly one
  // track is expected below.
  EXPECT_EQ(ExtEscape(hdc, PASSTHROUGH, static_cast<int>(other.size()), other.data(), 0, nullptr), 0);
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  const printersim::JobDecode job = Job();
  ASSERT_TRUE(job.Ok()) << job.ErrorText();
  const printersim::Copy *c = job.CopyAt(0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->tracks.size(), 1u);
  EXPECT_EQ(c->tracks[0].track, 3);
  EXPECT_NE(c->tracks[0].text.find("9876543210"), std::string::npos) << c->tracks[0].text;
}

// A track text the track cannot hold fails the card before any of it reaches the printer:
// a card with a wrong stripe is worse than no card.
struct BAD_TRACK {
  const char *label;
  std::u16string text;
};
// Gives gtest the label to print in failure messages instead of the raw struct.
void PrintTo(const BAD_TRACK &c, std::ostream *os) { *os << c.label; }

class BadTrackRoad : public TextRoad, public ::testing::WithParamInterface<BAD_TRACK> {};

TEST_P(BadTrackRoad, CardFailsAndThePrinterReceivesNoCard) {
  HDC hdc = Open({});
  ASSERT_NE(hdc, nullptr);
  StartDocument(hdc);
  ASSERT_GT(StartPage(hdc), 0);
  HFONT font = Font(40);
  HGDIOBJ old = SelectObject(hdc, font);
  Text(hdc, 40, 40, GetParam().text);
  SelectObject(hdc, old);
  DeleteObject(font);
  // Clearing the error first means only EndPage's own failure can satisfy the check that follows.
  SetLastError(0);
  EXPECT_LE(EndPage(hdc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // The document is abandoned, and Job must then hold no copy at all.
  AbortDoc(hdc);
  DeleteDC(hdc);
  const printersim::JobDecode job = Job();
  EXPECT_EQ(job.CopyAt(0), nullptr);
}

// Each label becomes the test name, so labels must be unique, valid gtest names. The 200-digit
// cases are longer than tracks 2 and 3 accept.
INSTANTIATE_TEST_SUITE_P(
    Tracks, BadTrackRoad,
    ::testing::Values(BAD_TRACK{"LowercaseOnTrackOne", u"~1%abc?"}, BAD_TRACK{"UmlautOnTrackOne", u"~1%\u00C4?"},
                      BAD_TRACK{"LetterOnTrackTwo", u"~2;12A4?"},
                      BAD_TRACK{"TrackTwoTooLong", u"~2;" + std::u16string(200, u'5') + u"?"},
                      BAD_TRACK{"TrackThreeTooLong", u"~3;" + std::u16string(200, u'5') + u"?"}),
    [](const ::testing::TestParamInfo<BAD_TRACK> &info) { return std::string(info.param.label); });

}  // namespace
