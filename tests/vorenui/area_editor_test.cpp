// The card area editor on its own: the fields of an area in both orientations,
// their texts in both units, typed values, numbering, the handles under the
// mouse, the drag that never turns an area inside out, and the drawn card.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "areaedit.h"

namespace {

// Tests the card area editor's functions and its AREA_EDITOR record on a portrait card of W by L
// dots. Free functions map an area RECT in card dots to the X, Y, Width and Height fields for
// either orientation. Other functions format and parse those fields in inches or millimetres, give
// spinner ranges, pack and clamp area sets, and hit-test and drag the nine handles. The
// AreaPicture fixture wires an editor record to a memory DC holding a bitmap, so the colours and
// grid AreaEdDraw produces can be read back as pixels. Same compares RECTs field by field, and
// Show prints one for failure messages.
constexpr LONG W = 661, L = 1035;  // CR-80 at 300 dpi

bool Same(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Show(const RECT &r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

TEST(AreaEditor, FieldsOfAnAreaInBothOrientations) {
  // In portrait, Y counts up from the card's bottom: {10, 20, 110, 220} gives y = 1035 - 220 =
  // 815. In landscape the axes swap, so X is the top, Y the left, Width bottom - top and Height
  // right - left.
  struct CASE {
    RECT area;
    BOOL portrait;
    LONG x, y, width, height;
  } cases[] = {
      {{10, 20, 110, 220}, TRUE, 10, L - 220, 100, 200},
      {{10, 20, 110, 220}, FALSE, 20, 10, 200, 100},
      {{0, L - 60, 60, L}, TRUE, 0, 0, 60, 60},
      {{0, 0, 60, 60}, FALSE, 0, 0, 60, 60},
      {{436, 0, 631, L}, TRUE, 436, 0, 195, L},
      {{436, 0, 631, L}, FALSE, 0, 436, L, 195},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(Show(c.area) + (c.portrait ? " portrait" : " landscape"));
    EXPECT_EQ(AreaFieldValue(&c.area, AREA_FIELD_X, c.portrait, W, L), c.x);
    EXPECT_EQ(AreaFieldValue(&c.area, AREA_FIELD_Y, c.portrait, W, L), c.y);
    EXPECT_EQ(AreaFieldValue(&c.area, AREA_FIELD_WIDTH, c.portrait, W, L), c.width);
    EXPECT_EQ(AreaFieldValue(&c.area, AREA_FIELD_HEIGHT, c.portrait, W, L), c.height);
  }
  // The default is a 60-dot square at the bottom left in portrait and at the origin in landscape.
  EXPECT_TRUE(Same(AreaDefault(TRUE, W, L), RECT{0, L - 60, 60, L}));
  EXPECT_TRUE(Same(AreaDefault(FALSE, W, L), RECT{0, 0, 60, 60}));
  // A card only 59 dots long would put the top at 59 - 60 = -1, so it sits at 0.
  EXPECT_TRUE(Same(AreaDefault(TRUE, W, 59), RECT{0, 0, 60, 60}));
  // Across the card the print quality counts, along it the y resolution.
  EXPECT_EQ(AreaFieldResolution(AREA_FIELD_X, TRUE, 300, 600), 300);
  EXPECT_EQ(AreaFieldResolution(AREA_FIELD_HEIGHT, TRUE, 300, 600), 600);
  EXPECT_EQ(AreaFieldResolution(AREA_FIELD_Y, FALSE, 300, 600), 300);
  EXPECT_EQ(AreaFieldResolution(AREA_FIELD_WIDTH, FALSE, 300, 600), 600);
}

TEST(AreaEditor, UnitTextsRoundHalfUp) {
  // At 300 dpi, 60 dots are 0.2 in or 5.08 mm, shown as 5.1; 661 dots are 2.2033 in and 55.965 mm,
  // giving 2.203 and 56.0. One dot, 0.0847 mm, still shows 0.1.
  struct CASE {
    LONG dots;
    BOOL mm;
    const char16_t *text;
  } cases[] = {
      {0, FALSE, u"0.000"}, {60, FALSE, u"0.200"}, {661, FALSE, u"2.203"}, {1035, FALSE, u"3.450"},
      {0, TRUE, u"0.0"},    {60, TRUE, u"5.1"},    {661, TRUE, u"56.0"},   {1035, TRUE, u"87.6"},
      {1, TRUE, u"0.1"},    {1, FALSE, u"0.003"},
  };
  for (const CASE &c : cases) {
    WCHAR text[32];
    AreaUnitText(c.dots, 300, c.mm, text, 32);
    EXPECT_EQ(std::u16string(text), c.text) << c.dots << (c.mm ? " mm" : " in");
  }
  // The argument is in thousandths of an inch or tenths of a millimetre: 2203 is 660.9 dots,
  // rounded to 661; 560 is 56.0 mm or 661.4 dots.
  EXPECT_EQ(AreaUnitToDots(2203, 300, FALSE), 661);
  EXPECT_EQ(AreaUnitToDots(560, 300, TRUE), 661);
  EXPECT_EQ(AreaUnitToDots(-1000, 300, FALSE), -299);
}

TEST(AreaEditor, TypedValues) {
  const RECT start = {100, 500, 300, 700};
  // The area starts 200 dots square. In inches at 300 dpi, "0.1" is 30 dots, below the 60-dot
  // minimum, so it is left for further typing. "9" is 2700 dots and too wide, "0.6667" has four
  // decimals and is refused, and "0.667" rounds to the current 200 dots.
  struct CASE {
    AREA_FIELD field;
    BOOL mm, portrait;
    const char16_t *text;
    AREA_TYPED outcome;
    RECT after;
  } cases[] = {
      // Below 60 dots the user may still be typing.
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"0.1", AREA_TYPED_LEFT, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"9", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u".", AREA_TYPED_LEFT, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"1.", AREA_TYPED_LEFT, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"1..", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"", AREA_TYPED_LEFT, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"1x", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"0.6667", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"-1", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_WIDTH, FALSE, TRUE, u"0.667", AREA_TYPED_SAME, start},
      // The largest width puts the right edge on the card's border, one dot more is refused.
      {AREA_FIELD_WIDTH, TRUE, TRUE, u"47.5", AREA_TYPED_STORED, {100, 500, 661, 700}},
      {AREA_FIELD_WIDTH, TRUE, TRUE, u"47.6", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_HEIGHT, FALSE, TRUE, u"1", AREA_TYPED_STORED, {100, 400, 300, 700}},
      {AREA_FIELD_HEIGHT, FALSE, TRUE, u"2.337", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_X, FALSE, TRUE, u"1.537", AREA_TYPED_STORED, {461, 500, 661, 700}},
      {AREA_FIELD_X, FALSE, TRUE, u"1.540", AREA_TYPED_REFUSED, start},
      {AREA_FIELD_Y, FALSE, TRUE, u"0", AREA_TYPED_STORED, {100, L - 200, 300, L}},
      // Landscape: X moves the top, Y the left, Width the bottom, Height the right.
      {AREA_FIELD_X, FALSE, FALSE, u"0", AREA_TYPED_STORED, {100, 0, 300, 200}},
      {AREA_FIELD_Y, FALSE, FALSE, u"0", AREA_TYPED_STORED, {0, 500, 200, 700}},
      {AREA_FIELD_WIDTH, FALSE, FALSE, u"1", AREA_TYPED_STORED, {100, 500, 300, 800}},
      {AREA_FIELD_HEIGHT, FALSE, FALSE, u"1", AREA_TYPED_STORED, {100, 500, 400, 700}},
      {AREA_FIELD_HEIGHT, TRUE, FALSE, u"47.6", AREA_TYPED_REFUSED, start},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(std::string(c.portrait ? "portrait " : "landscape ") + std::to_string(c.field) + " " +
                 std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    RECT area = start;
    // In millimetres "47.5" is 561.02 dots, so right = 100 + 561 = 661 = W, and "47.6" gives 662.
    // Portrait height grows upward: "1" inch moves the top to 700 - 300 = 400, while "2.337" would
    // need top -1.
    EXPECT_EQ(AreaApplyTypedText(&area, c.field, c.text, c.mm, c.portrait, W, L, 300, 300), c.outcome);
    EXPECT_TRUE(Same(area, c.after)) << Show(area);
  }
  // An empty slot takes the default area first.
  RECT empty = {};
  // The empty slot first becomes the default {0, L - 60, 60, L}, then width 1 inch sets right to
  // 300.
  EXPECT_EQ(AreaApplyTypedText(&empty, AREA_FIELD_WIDTH, u"1", FALSE, TRUE, W, L, 300, 300), AREA_TYPED_STORED);
  EXPECT_TRUE(Same(empty, RECT{0, L - 60, 300, L})) << Show(empty);
  std::u16string longText(260, u'1');
  RECT area = start;
  // A 260-digit text is refused.
  EXPECT_EQ(AreaApplyTypedText(&area, AREA_FIELD_X, longText.c_str(), FALSE, TRUE, W, L, 300, 300), AREA_TYPED_REFUSED);
}

// Portrait Y runs from L down to 200 at bottom 700, so the range follows the screen rather than
// the card's upward Y. Each minimum keeps 60 dots, so Width starts at 100 + 60 = 160. The top of X
// keeps the width, 100 + 661 - 300 = 461.
TEST(AreaEditor, UpDownRangesRunWithTheScreen) {
  const RECT a = {100, 500, 300, 700};
  struct CASE {
    AREA_FIELD field;
    BOOL portrait;
    LONG from, to, position;
  } cases[] = {
      {AREA_FIELD_X, TRUE, 0, 100 + W - 300, 100},       {AREA_FIELD_Y, TRUE, L, 200, 700},
      {AREA_FIELD_WIDTH, TRUE, 160, W, 300},             {AREA_FIELD_HEIGHT, TRUE, 640, 0, 500},
      {AREA_FIELD_X, FALSE, 0, 500 + L - 700, 500},      {AREA_FIELD_Y, FALSE, 0, 100 + W - 300, 100},
      {AREA_FIELD_WIDTH, FALSE, 560, L, 700},            {AREA_FIELD_HEIGHT, FALSE, 160, W, 300},
  };
  for (const CASE &c : cases) {
    LONG from, to, position;
    AreaUpDownRange(&a, c.field, c.portrait, W, L, &from, &to, &position);
    EXPECT_EQ(from, c.from) << c.field << c.portrait;
    EXPECT_EQ(to, c.to) << c.field << c.portrait;
    EXPECT_EQ(position, c.position) << c.field << c.portrait;
  }
  RECT moved = a;
  // Y moves the whole area: the bottom goes to 699 and the top follows to 499, keeping the height.
  AreaApplyUpDown(&moved, AREA_FIELD_Y, 699, TRUE, W, L);
  EXPECT_TRUE(Same(moved, RECT{100, 499, 300, 699}));
  // Landscape Height resizes only, setting the right edge to 301.
  AreaApplyUpDown(&moved, AREA_FIELD_HEIGHT, 301, FALSE, W, L);
  EXPECT_TRUE(Same(moved, RECT{100, 499, 301, 699}));
}

TEST(AreaEditor, PackingAndNumbering) {
  const RECT a = {1, 1, 61, 61}, b = {2, 2, 62, 62}, c = {3, 3, 63, 63};
  struct CASE {
    CARD_AREA_SET set;
    LONG selected;
    LPARAM reason;
    LONG filled, after;
  } cases[] = {
      {{{a, {}, b, {}, c}}, 5, AREA_PACK_OPENED, 3, 1},
      {{{a, {}, b, {}, c}}, 4, AREA_PACK_OPENED, 3, 4},
      {{{a, {}, b, {}, c}}, 5, AREA_PACK_NUMBER, 3, 4},
      {{{a, {}, b, {}, c}}, 5, 2136, 3, 3},
      {{{a, {}, b, {}, c}}, 5, AREA_PACK_DELETED, 3, 3},
      {{{a, b, {}, {}, {}}}, 2, AREA_PACK_DELETED, 2, 2},
      {{{}}, 3, 2137, 0, 1},
      {{{}}, 0, AREA_PACK_NUMBER, 0, 1},
      {{{}}, 9, AREA_PACK_OPENED, 0, 1},
  };
  // Each case checks the filled count, the selection afterwards, and that filled areas occupy the
  // leading slots with the rest empty.
  for (CASE &k : cases) {
    LONG s = k.selected;
    // The selection is passed by pointer and updated in place.
    EXPECT_EQ(AreaPack(&k.set, &s, k.reason), k.filled);
    EXPECT_EQ(s, k.after) << "selected " << k.selected << " reason " << k.reason;
    for (LONG i = 0; i < CARD_AREA_COUNT; ++i) EXPECT_EQ(AreaEmpty(&k.set.rc[i]), i >= k.filled);
  }
  CARD_AREA_SET set = {{a, {}, b, {}, c}};
  LONG s = 1;
  AreaPack(&set, &s, AREA_PACK_OPENED);
  // Packing closes the gaps while keeping the areas' order.
  EXPECT_TRUE(Same(set.rc[0], a) && Same(set.rc[1], b) && Same(set.rc[2], c));
}

TEST(AreaEditor, ClampKeepsAnAreaOnTheCard) {
  RECT r = {-5, 10, 700, 2000};
  // Returns TRUE when the area changed: the left rises from -5 to 0 and the right and bottom are
  // cut to W and L.
  EXPECT_TRUE(AreaClamp(&r, W, L));
  EXPECT_TRUE(Same(r, RECT{0, 10, W, L}));
  RECT flat = {700, 10, 800, 20};
  // Both edges clamp to W, leaving zero width, so the area becomes empty.
  EXPECT_TRUE(AreaClamp(&flat, W, L));
  EXPECT_TRUE(AreaEmpty(&flat));
  RECT fine = {1, 2, 3, 4};
  EXPECT_FALSE(AreaClamp(&fine, W, L));
}

// Handles run 1 to 8 clockwise from the top-left, 9 is inside and 0 outside. Corner boxes reach 3
// pixels beyond the corner and 2 inside, so top-left covers x 17 to 22 and y 27 to 32. Edge bands
// lie inside the area, 3 deep, such as x 20 to 22 on the left.
TEST(AreaEditor, HitTestOverTheNineHandles) {
  const RECT r = {20, 30, 80, 100};
  struct CASE {
    LONG x, y;
    int handle;
  } cases[] = {
      {17, 27, 1}, {22, 32, 1}, {16, 30, 0}, {20, 26, 0},  // the top-left box and just outside it
      {23, 30, 2}, {76, 32, 2}, {50, 33, 9},               // top edge; a box excludes its bottom
      {77, 27, 3}, {82, 32, 3}, {83, 30, 0},
      {77, 50, 4}, {79, 96, 4}, {80, 50, 0},               // the right edge box ends before R
      {77, 97, 5}, {82, 102, 5}, {82, 103, 0},
      {23, 97, 6}, {76, 99, 6}, {50, 100, 0},
      {17, 97, 7}, {22, 102, 7}, {17, 103, 0},
      {20, 33, 8}, {22, 96, 8}, {19, 50, 0},
      {23, 33, 9}, {76, 96, 9}, {50, 60, 9},
  };
  for (const CASE &c : cases) EXPECT_EQ(AreaEdHitTest(&r, POINT{c.x, c.y}), c.handle) << c.x << ", " << c.y;
  // Diagonal cursors follow the corner's diagonal, edges take the matching arrow pair, the
  // interior moves, and outside shows the plain arrow.
  EXPECT_EQ(AreaEdCursor(1), IDC_SIZENWSE);
  EXPECT_EQ(AreaEdCursor(6), IDC_SIZENS);
  EXPECT_EQ(AreaEdCursor(7), IDC_SIZENESW);
  EXPECT_EQ(AreaEdCursor(4), IDC_SIZEWE);
  EXPECT_EQ(AreaEdCursor(9), IDC_SIZEALL);
  EXPECT_EQ(AreaEdCursor(0), IDC_ARROW);
}

// AreaEdDragHandle takes the handle, the area, the current point and the previous point, and
// returns the handle the drag continues with.
TEST(AreaEditor, DragPastTheOppositeEdgeSwapsTheHandle) {
  RECT r = {20, 30, 80, 100};
  // One pixel above the bottom edge the top still moves.
  EXPECT_EQ(AreaEdDragHandle(1, &r, POINT{20, 99}, POINT{20, 30}), 1);
  EXPECT_TRUE(Same(r, RECT{20, 99, 80, 100}));
  // On the bottom edge the area stays and the drag goes on as the bottom-right handle.
  EXPECT_EQ(AreaEdDragHandle(1, &r, POINT{21, 100}, POINT{20, 99}), 5);
  EXPECT_TRUE(Same(r, RECT{20, 99, 80, 100}));
  EXPECT_EQ(AreaEdDragHandle(5, &r, POINT{22, 120}, POINT{21, 100}), 5);
  // The bottom-right handle now moves the right edge to 22 and the bottom to 120, while the left
  // stays at 20.
  EXPECT_TRUE(Same(r, RECT{20, 99, 22, 120}));
  struct CASE {
    int handle;
    POINT pt;
    int next;
  } swaps[] = {{2, {50, 100}, 6}, {3, {20, 50}, 7}, {4, {20, 50}, 8}, {5, {50, 30}, 1},
               {6, {50, 30}, 2},  {7, {80, 50}, 3}, {8, {80, 50}, 4}};
  // Each handle dragged onto the opposite edge becomes its mirror handle and leaves the area
  // untouched.
  for (const CASE &c : swaps) {
    RECT s = {20, 30, 80, 100};
    EXPECT_EQ(AreaEdDragHandle(c.handle, &s, c.pt, POINT{50, 50}), c.next) << c.handle;
    EXPECT_TRUE(Same(s, RECT{20, 30, 80, 100}));
  }
  RECT m = {20, 30, 80, 100};
  // The interior handle shifts the area by the mouse delta (+5, -5).
  EXPECT_EQ(AreaEdDragHandle(9, &m, POINT{55, 45}, POINT{50, 50}), 9);
  EXPECT_TRUE(Same(m, RECT{25, 25, 85, 95}));
}

TEST(AreaEditor, SquareRootWithinAHalf) {
  // The integer root must lie within half of the exact root, so the result is rounded rather than
  // truncated.
  for (LONG v : {0L, 1L, 2L, 3L, 99L, 100L, 101L, 400L, 1000L, 12345L}) {
    LONG r = AreaEdSqrt(v);
    double exact = std::sqrt(static_cast<double>(v));
    EXPECT_LE(std::abs(r - exact), 0.5 + 1e-9) << v;
  }
}

// A picture of 300 x 200 pixels on a 96-dpi display.
class AreaPicture : public testing::Test {
 protected:
  void SetUp() override {
    hdc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(hdc_, nullptr);
    // A 32-bit bitmap is selected into a memory DC so drawing lands in pixels that GetPixel can
    // read.
    bitmap_ = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    ASSERT_NE(bitmap_, nullptr);
    old_ = SelectObject(hdc_, bitmap_);
    editor_ = AreaEdCreate();
    ASSERT_NE(editor_, nullptr);
    editor_->hdcPicture = hdc_;
    editor_->rcClient = RECT{0, 0, kWidth, kHeight};
    editor_->bPortrait = TRUE;
    editor_->xResolution = editor_->yResolution = 300;
    editor_->cxCard = W;
    editor_->cyCard = L;
    // The editor draws the fixture's own set, so areas placed in set_ by a test appear in the
    // picture.
    editor_->pAreas = &set_;
  }
  void TearDown() override {
    AreaEdFree(editor_);
    // The old object is selected back before the bitmap is deleted, since GDI cannot delete a
    // bitmap still selected into a DC.
    SelectObject(hdc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(hdc_);
  }
  // Runs of `colour` along a row inside the card outline.
  int Runs(LONG y, COLORREF colour) {
    RECT card = AreaEdCardRect(editor_);
    int runs = 0;
    bool in = false;
    // Starting one in from each side skips the card outline; a run is counted at each change from
    // another colour to colour.
    for (LONG x = card.left + 1; x < card.right - 1; ++x) {
      bool on = GetPixel(hdc_, x, y) == colour;
      if (on && !in) ++runs;
      in = on;
    }
    return runs;
  }
  static constexpr int kWidth = 300, kHeight = 200;
  HDC hdc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  AREA_EDITOR *editor_ = nullptr;
  CARD_AREA_SET set_{};
};

TEST_F(AreaPicture, CardCentredWithItsTrueProportions) {
  RECT card = AreaEdCardRect(editor_);
  // The height limits: 180 pixels free above the bottom tenth.
  EXPECT_EQ(card.bottom - card.top, 180);
  EXPECT_NEAR(static_cast<double>(card.right - card.left) / (card.bottom - card.top), 661.0 / 1035.0, 0.01);
  EXPECT_EQ(card.left, (kWidth - (card.right - card.left)) / 2);
  EXPECT_EQ(card.top, 0);
  editor_->bPortrait = FALSE;
  RECT turned = AreaEdCardRect(editor_);
  EXPECT_GT(turned.right - turned.left, turned.bottom - turned.top);
  EXPECT_GE(turned.left, kWidth / 10);
  EXPECT_GE(kHeight - turned.bottom, kHeight / 10);
  // Dots and pixels convert both ways within the rounding.
  RECT area = {100, 200, 400, 600};
  RECT px = AreaEdDotsToPixels(editor_, &area);
  RECT back = AreaEdPixelsToDots(editor_, &px);
  // One pixel is about 1035 / 180 = 5.75 dots, so the round trip can drift by a few dots.
  EXPECT_NEAR(back.left, 100, 4);
  EXPECT_NEAR(back.bottom, 600, 4);
  EXPECT_LT(px.left, px.right);
  EXPECT_LT(px.top, px.bottom);
}

TEST_F(AreaPicture, DrawingColoursFollowTheChoice) {
  set_.rc[0] = RECT{200, 300, 460, 700};
  struct CASE {
    LONG full, defined, undefined;
    COLORREF card, area;
  } cases[] = {
      {0, 1, 0, RGB(255, 255, 255), RGB(0, 0, 0)},
      {0, 0, 1, RGB(0, 0, 0), RGB(255, 255, 255)},
      {1, 0, 0, RGB(0, 0, 0), RGB(0, 0, 0)},
      {0, 0, 0, RGB(255, 255, 255), RGB(255, 255, 255)},
  };
  for (const CASE &c : cases) {
    editor_->bFull = c.full;
    editor_->bDefined = c.defined;
    editor_->bUndefined = c.undefined;
    ASSERT_TRUE(AreaEdDraw(editor_));
    RECT card = AreaEdCardRect(editor_);
    RECT area = AreaEdDotsToPixels(editor_, &set_.rc[0]);
    SCOPED_TRACE(testing::Message() << c.full << c.defined << c.undefined);
    // A pixel of the card between grid lines, and one inside the area.
    EXPECT_EQ(GetPixel(hdc_, card.left + 8, card.top + 40), c.card);
    // Defined shades the area black on a white card, undefined inverts this, full blacks out both
    // and no choice leaves both white.
    EXPECT_EQ(GetPixel(hdc_, (area.left + area.right) / 2 + 1, (area.top + area.bottom) / 2 + 1), c.area);
    // Pixels outside the card take the button-face colour.
    EXPECT_EQ(GetPixel(hdc_, 1, 1), GetSysColor(COLOR_BTNFACE));
  }
}

TEST_F(AreaPicture, GridPitchByUnit) {
  editor_->bDefined = TRUE;
  RECT card = AreaEdCardRect(editor_);
  LONG row = card.top + (card.bottom - card.top) / 2;
  ASSERT_TRUE(AreaEdDraw(editor_));
  int inches = Runs(row, RGB(0, 0, 0));
  double pitchInches = AreaEdGridPitch(editor_, FALSE);
  editor_->bMillimetres = TRUE;
  ASSERT_TRUE(AreaEdDraw(editor_));
  int mm = Runs(row, RGB(0, 0, 0));
  // 0.2 in is 60 dots and 5 mm is 59.06 dots, so the pitches differ by 5.08 / 5, although both
  // calls pass FALSE and only bMillimetres changed.
  EXPECT_NEAR(pitchInches / AreaEdGridPitch(editor_, FALSE), 5.08 / 5.0, 1e-6);
  // 115 pixels across the card: a line every 10.4 pixels for 0.2 inch, every 10.3 for 5 mm.
  EXPECT_EQ(card.right - card.left, 115);
  EXPECT_EQ(inches, 10);
  EXPECT_EQ(mm, 11);
  // Down the card the lines start from its bottom.
  LONG column = card.left + (card.right - card.left) / 2 + 1;
  int down = 0;
  bool in = false;
  for (LONG y = card.top + 1; y < card.bottom - 1; ++y) {
    bool on = GetPixel(hdc_, column, y) == RGB(0, 0, 0);
    if (on && !in) ++down;
    in = on;
  }
  // Down the card, 1035 dots at a 60-dot pitch fit 17 lines.
  EXPECT_EQ(down, 17);
  // No choice: no grid.
  editor_->bDefined = FALSE;
  ASSERT_TRUE(AreaEdDraw(editor_));
  EXPECT_EQ(Runs(row, RGB(0, 0, 0)), 0);
}

TEST_F(AreaPicture, RecordsThatFailTheirCheckAreLeftAlone) {
  // A zeroed signature makes AreaEdDraw and AreaEdMouseDown refuse the record.
  editor_->dwSignature = 0;
  EXPECT_FALSE(AreaEdDraw(editor_));
  EXPECT_FALSE(AreaEdMouseDown(nullptr, editor_, POINT{10, 10}));
  // The signature is restored before TearDown passes the record to AreaEdFree.
  editor_->dwSignature = AREA_EDITOR_SIGNATURE;
}

}  // namespace
