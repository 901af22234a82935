// The Magnetic Encoding page: the card's mode and what it does to the tracks,
// each track panel's own rules, the coercivity bits and the magnetic module.
#include <commctrl.h>

#include <cstring>

#include "magformat.h"
#include "page_mag_ids.h"
#include "tab_page_fixture.h"

namespace {

constexpr DWORD kIso[3] = {0x02420204, 0x04410201, 0x04410204};
constexpr DWORD kRaw[3] = {0x11140104, 0x11140101, 0x11140104};
constexpr DWORD COERCIVITY_LOW = 0x80;      // dwDeviceOptions
constexpr DWORD COERCIVITY_SUPER = 0x1000;  // dwPrintOptions
constexpr DWORD COERCIVITY_MEDIUM = 0x20000;
constexpr DWORD SHIFT_LEFT = 0x10;

class MagneticEncoding : public TabPageTest {
 protected:
  // Wraps OpenPage for template 117 with the magnetic page's procedure, so a fatal failure while
  // opening is reported here and returns from Open.
  void Open() { ASSERT_NO_FATAL_FAILURE(OpenPage(117, DlgPgMagProc)); }
  // The panel for track t, counted from 0, under the tab control.
  HWND Track(DWORD t) { return Panel(IDC_MAG_TABS, t); }
  // A reference into the private device mode, so a write here changes what the page reads and a
  // read shows what the page wrote.
  CARD_DEVMODE_PRIVATE &P() { return Dm().dmPrivate; }
};

// What each track panel lets a user change.
struct TRACK_ENABLES {
  // One flag per control of a track panel; true means that control must be enabled.
  bool mode, density, size, offset, parity, lrc, reverse, leading, defaults;
};

void ExpectEnables(HWND panel, const TRACK_ENABLES &e) {
  // IsWindowEnabled returns a BOOL, so comparing with FALSE turns it into a bool that EXPECT_EQ
  // can match against the flag.
  auto on = [&](int id) { return IsWindowEnabled(GetDlgItem(panel, id)) != FALSE; };
  // One expectation per control, so a mismatch names the control that is wrong.
  EXPECT_EQ(on(IDC_MAG_TRACK_MODE), e.mode);
  EXPECT_EQ(on(IDC_MAG_DENSITY), e.density);
  EXPECT_EQ(on(IDC_MAG_CHAR_SIZE), e.size);
  EXPECT_EQ(on(IDC_MAG_OFFSET), e.offset);
  EXPECT_EQ(on(IDC_MAG_PARITY), e.parity);
  EXPECT_EQ(on(IDC_MAG_LRC), e.lrc);
  EXPECT_EQ(on(IDC_MAG_REVERSE_BITS), e.reverse);
  EXPECT_EQ(on(IDC_MAG_LEADING_ZEROS), e.leading);
  EXPECT_EQ(on(IDC_MAG_DEFAULT), e.defaults);
}

// kFixed: nothing on the panel can be changed, as on ISO and JIS tracks and without the module.
constexpr TRACK_ENABLES kFixed = {false, false, false, false, false, false, false, false, false};
// kRawTrack: density, character size, bit order, leading zeros and defaults open; mode, offset,
// parity and LRC stay closed.
constexpr TRACK_ENABLES kRawTrack = {false, true, true, false, false, false, true, true, true};

TEST_F(MagneticEncoding, CardModeScenarios) {
  struct CASE {
    const char *what;
    int cardMode;
    int track2Mode;  // -1: left as the card mode sets it
    DWORD words[3];
    DWORD coercivityPrint;
    bool shiftEnabled;
    TRACK_ENABLES track1, track2;
  } cases[] = {
      {"ISO", 0, -1, {kIso[0], kIso[1], kIso[2]}, 0, false, kFixed, kFixed},
      {"JIS", 3, -1, {kIso[0], kIso[1], kIso[2]}, COERCIVITY_MEDIUM, false, kFixed, kFixed},
      {"raw binary", 2, -1, {kRaw[0], kRaw[1], kRaw[2]}, 0, false, kRawTrack, kRawTrack},
      {"custom, track 2 raw",
       1,
       2,
       {kIso[0], kRaw[1], kIso[2]},
       0,
       true,
       {true, true, true, true, true, true, false, false, true},
       {true, true, true, false, false, false, true, true, true}},
  };
  // Each case opens a new page and closes it at the end, so no state carries from one case to the
  // next.
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    // Shift-left and low coercivity are set first so the checks below show that choosing a mode
    // clears both.
    P().dwDeviceOptions |= SHIFT_LEFT | COERCIVITY_LOW;
    // Zeroed words mean any value read afterwards was written by the mode choice.
    P().dwMagTrack[0] = P().dwMagTrack[1] = P().dwMagTrack[2] = 0;
    // Track 2 starts at 128, so its 75 afterwards, with 210 on tracks 1 and 3, must come from the
    // mode choice.
    P().sMagDensity[1] = 128;
    Choose(IDC_MAG_MODE, c.cardMode);
    // In the custom case track 2's own mode is set to 2, which gives it the raw word kRaw[1] while
    // tracks 1 and 3 keep their ISO words.
    if (c.track2Mode >= 0) ChooseIn(Track(1), IDC_MAG_TRACK_MODE, c.track2Mode);
    EXPECT_EQ(P().iMagDataSize, c.cardMode);
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(P().dwMagTrack[t], c.words[t]) << "track " << t + 1;
      // The format of each track equals the card mode, except track 2 when its own mode was
      // chosen; the custom case gives formats 1, 2, 1.
      EXPECT_EQ(P().iMagTrackFormat[t], t == 1 && c.track2Mode >= 0 ? c.track2Mode : c.cardMode);
    }
    EXPECT_EQ(P().sMagDensity[0], 210);
    EXPECT_EQ(P().sMagDensity[1], 75);
    EXPECT_EQ(P().sMagDensity[2], 210);
    // Only JIS sets the medium bit; no case leaves the super bit set.
    EXPECT_EQ(P().dwPrintOptions & (COERCIVITY_MEDIUM | COERCIVITY_SUPER), c.coercivityPrint);
    EXPECT_EQ(P().dwDeviceOptions & COERCIVITY_LOW, 0u);
    // Row 2 for JIS and row 1 otherwise, the rows the priority test gives for medium and for no
    // bit.
    EXPECT_EQ(Selection(IDC_MAG_COERCIVITY), c.cardMode == 3 ? 2 : 1);
    EXPECT_FALSE(EnabledIn(Track(0), IDC_MAG_CUSTOM_DENSITY));
    EXPECT_EQ(P().dwDeviceOptions & SHIFT_LEFT, 0u);
    EXPECT_FALSE(Checked(IDC_MAG_SHIFT_LEFT));
    // Shift-left is open only in the custom case.
    EXPECT_EQ(Enabled(IDC_MAG_SHIFT_LEFT), c.shiftEnabled);
    {
      SCOPED_TRACE("track 1");
      ExpectEnables(Track(0), c.track1);
    }
    {
      SCOPED_TRACE("track 2");
      ExpectEnables(Track(1), c.track2);
    }
    // The panel shows its word: a raw track reads its bit order back.
    EXPECT_EQ(CheckedIn(Track(1), IDC_MAG_REVERSE_BITS), (c.words[1] & MAG_RAW_LSB_FIRST) != 0);
    // After a mode choice, track 2's density list shows its first row.
    EXPECT_EQ(SelectionIn(Track(1), IDC_MAG_DENSITY), 0);
    ClosePage();
  }
}

// A custom density: "Custom BPI" opens the edit; a whole value in range is
// stored, a partial one that is not puts the stored value back at once.
TEST_F(MagneticEncoding, CustomDensityTakesWholeValuesAndTheUpDown) {
  Open();
  Choose(IDC_MAG_MODE, 1);
  HWND track1 = Track(0);
  EXPECT_FALSE(EnabledIn(track1, IDC_MAG_CUSTOM_DENSITY));
  // Row 3 is the custom density: the density field becomes MAG_DENSITY_CUSTOM, the rest of the
  // word stays as kIso[0], and the edit opens.
  ChooseIn(track1, IDC_MAG_DENSITY, 3);
  EXPECT_EQ(P().dwMagTrack[0] & MAG_DENSITY_MASK, MAG_DENSITY_CUSTOM);
  EXPECT_EQ(P().dwMagTrack[0] & ~MAG_DENSITY_MASK, kIso[0] & ~MAG_DENSITY_MASK);
  EXPECT_TRUE(EnabledIn(track1, IDC_MAG_CUSTOM_DENSITY));
  struct CASE {
    const char16_t *typed;
    SHORT stored;
    const char16_t *shown;
  } cases[] = {
      {u"150", 150, u"150"}, {u"1", 150, u"150"},   {u"", 150, u""},      {u"211", 150, u"150"},
      {u"75", 75, u"75"},    {u"210", 210, u"210"}, {u"74", 210, u"210"}, {u"99999", 210, u"210"},
  };
  // Values from 75 to 210 are stored. "1", "211", "74" and "99999" keep the stored value and put
  // its text back, while an empty edit stays empty and changes nothing.
  for (const CASE &c : cases) {
    // The trace shows the typed text as UTF-8.
    SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.typed));
    SetWindowTextW(In(track1, IDC_MAG_CUSTOM_DENSITY), c.typed);
    EXPECT_EQ(P().sMagDensity[0], c.stored);
    EXPECT_EQ(TextIn(track1, IDC_MAG_CUSTOM_DENSITY), c.shown);
  }
  // Sixty presses of the down arrow from 210 reach 150; the other tracks keep theirs.
  ASSERT_TRUE(SpinIn(track1, IDC_MAG_DENSITY_SPIN, -60));
  EXPECT_EQ(P().sMagDensity[0], 150);
  EXPECT_EQ(TextIn(track1, IDC_MAG_CUSTOM_DENSITY), u"150");
  // The spin changes only track 1; track 2 keeps the 75 that the custom mode gave it.
  EXPECT_EQ(P().sMagDensity[1], 75);
}

// Low shows before everything else (row 3), and medium before super (row 2). Super alone is row 0
// and no bit is row 1.
TEST_F(MagneticEncoding, CoercivityShowsByPriorityAndSetsItsBits) {
  struct CASE {
    DWORD deviceOptions, printOptions;
    int row;
  } cases[] = {
      {COERCIVITY_LOW, COERCIVITY_SUPER, 3},
      {0, COERCIVITY_MEDIUM | COERCIVITY_SUPER, 2},
      {0, COERCIVITY_SUPER, 0},
      {0, 0, 1},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_NO_FATAL_FAILURE(OpenPage(117, DlgPgMagProc));
    // Only the coercivity bits are replaced; the other option bits stay as the page opened them.
    P().dwDeviceOptions = (P().dwDeviceOptions & ~COERCIVITY_LOW) | c.deviceOptions;
    P().dwPrintOptions = (P().dwPrintOptions & ~(COERCIVITY_SUPER | COERCIVITY_MEDIUM)) | c.printOptions;
    // The list is filled at creation from the device mode.
    ASSERT_NO_FATAL_FAILURE(Recreate(117, DlgPgMagProc));
    EXPECT_EQ(Selection(IDC_MAG_COERCIVITY), c.row);
    // Row 0 sets super alone and clears low and medium from any starting row, and row 3 sets low
    // and clears both print bits.
    Choose(IDC_MAG_COERCIVITY, 0);
    EXPECT_EQ(P().dwDeviceOptions & COERCIVITY_LOW, 0u);
    EXPECT_EQ(P().dwPrintOptions & (COERCIVITY_SUPER | COERCIVITY_MEDIUM), COERCIVITY_SUPER);
    Choose(IDC_MAG_COERCIVITY, 3);
    EXPECT_EQ(P().dwDeviceOptions & COERCIVITY_LOW, COERCIVITY_LOW);
    EXPECT_EQ(P().dwPrintOptions & (COERCIVITY_SUPER | COERCIVITY_MEDIUM), 0u);
    ClosePage();
  }
}

TEST_F(MagneticEncoding, WithoutTheModuleEveryControlIsDisabled) {
  // The module string turns the magnetic module off before the page opens.
  ASSERT_NO_FATAL_FAILURE(Modules("MagModule=0;"));
  Open();
  // The words are saved to show that a page without the module leaves them unchanged.
  const DWORD words[3] = {P().dwMagTrack[0], P().dwMagTrack[1], P().dwMagTrack[2]};
  for (int id : {IDC_MAG_MODE, IDC_MAG_COERCIVITY, IDC_MAG_SHIFT_LEFT, IDC_MAG_TABS}) EXPECT_FALSE(Enabled(id)) << id;
  for (DWORD t = 0; t < 3; ++t) ExpectEnables(Track(t), kFixed);
  EXPECT_FALSE(EnabledIn(Track(0), IDC_MAG_CUSTOM_DENSITY));
  for (int t = 0; t < 3; ++t) EXPECT_EQ(P().dwMagTrack[t], words[t]);
  Draw(page_, "117_magnetic_encoding_no_module");
}

// Each panel is its own track: only its own radio button is checked, and its
// choices change its own word.
TEST_F(MagneticEncoding, PanelsKnowTheirTracks) {
  Open();
  // The custom mode opens parity and LRC on every panel.
  Choose(IDC_MAG_MODE, 1);
  for (DWORD t = 0; t < 3; ++t) {
    SCOPED_TRACE(t + 1);
    HWND panel = Track(t);
    ASSERT_NE(panel, nullptr);
    // Each panel has three radio buttons starting at IDC_MAG_TRACK_1, and only the one at its own
    // index is checked.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(CheckedIn(panel, IDC_MAG_TRACK_1 + r), r == static_cast<int>(t));
    const DWORD before[3] = {P().dwMagTrack[0], P().dwMagTrack[1], P().dwMagTrack[2]};
    ChooseIn(panel, IDC_MAG_PARITY, 1);
    ChooseIn(panel, IDC_MAG_LRC, 2);
    for (DWORD o = 0; o < 3; ++o) {
      // Parity row 1 and LRC row 2 replace the masked bits with MAG_PARITY_EVEN and MAG_LRC_XORFF
      // in the chosen track only; every other word equals its earlier value.
      DWORD expected = o == t ? (before[o] & ~0x700700u) | MAG_PARITY_EVEN | MAG_LRC_XORFF : before[o];
      EXPECT_EQ(P().dwMagTrack[o], expected) << "track " << o + 1;
    }
  }
  // The tabs show one panel at a time.
  HWND tab = Item(IDC_MAG_TABS);
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_TRUE(Shown(Track(0)));
  EXPECT_FALSE(Shown(Track(2)));
  // Choosing tab 2 hides the first panel and shows the third.
  ChooseTab(page_, IDC_MAG_TABS, 2);
  EXPECT_FALSE(Shown(Track(0)));
  EXPECT_TRUE(Shown(Track(2)));
}

TEST_F(MagneticEncoding, RawTrackBitsAndDefaults) {
  Open();
  Choose(IDC_MAG_MODE, 2);
  HWND track3 = Track(2);
  ClickIn(track3, IDC_MAG_REVERSE_BITS);
  ClickIn(track3, IDC_MAG_LEADING_ZEROS);
  ChooseIn(track3, IDC_MAG_CHAR_SIZE, 0);
  // The reverse click clears MAG_RAW_LSB_FIRST, which kRaw[2] has set, as the check after the
  // defaults shows. Leading zeros sets MAG_RAW_LEADING, and size row 0 replaces the size field
  // with MAG_CHAR_4.
  EXPECT_EQ(P().dwMagTrack[2], (kRaw[2] & ~(MAG_RAW_LSB_FIRST | 0xF0000u)) | MAG_RAW_LEADING | MAG_CHAR_4);
  // Defaults put back the whole raw word, and the checkboxes follow it.
  ClickIn(track3, IDC_MAG_DEFAULT);
  EXPECT_EQ(P().dwMagTrack[2], kRaw[2]);
  EXPECT_TRUE(CheckedIn(track3, IDC_MAG_REVERSE_BITS));
  EXPECT_FALSE(CheckedIn(track3, IDC_MAG_LEADING_ZEROS));
}

}  // namespace
namespace {
TEST_F(MagneticEncoding, OpeningShowsAndKeepsTheStoredValues) {
  Open();
  // 150 and 80 differ from the mode's densities, so keeping them shows that creation and
  // activation do not overwrite stored values.
  P().sMagDensity[0] = 150;
  P().sMagDensity[2] = 80;
  // The page is recreated so its setup reads the changed device mode.
  ASSERT_NO_FATAL_FAILURE(Recreate(117, DlgPgMagProc));
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(P().sMagDensity[0], 150);
  EXPECT_EQ(P().sMagDensity[2], 80);
  EXPECT_EQ(TextIn(Track(0), IDC_MAG_CUSTOM_DENSITY), u"150");
  EXPECT_EQ(TextIn(Track(2), IDC_MAG_CUSTOM_DENSITY), u"80");
  // ISO tracks: nothing of a track can be changed.
  for (DWORD t = 0; t < 3; ++t) ExpectEnables(Track(t), kFixed);
}
}  // namespace
