// The Advanced Settings page against the language monitor and the simulated printer:
// the rows it lists, in-place editing with the range check, what Apply sends, Restore
// Defaults and the magnetic verification switch; and the settings-text reading rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "resource.h"
#include "settings_editor.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPrinter;

// Rows index the page's list. Ids are the setting numbers that Apply sends as arg2 of command 4,
// sub-command 2.
constexpr int kFlipLevelRow = 5;   // "Print Flip Level", -10..10, setting 14
constexpr uint32_t kFlipLevelId = 14;
constexpr int kDarknessRow = 0;    // "Image Darkness", -35..35, setting 2
constexpr uint32_t kDarknessId = 2;

// The helpers act on the Advanced Settings page and its settings list.
class SettingsEditorTest : public toolbox_test::ToolboxTest {
 protected:
  // Opens the editor on a row, types the text into it and leaves it by clicking the page.
  static void EditRow(int row, std::u16string text) {
    // Choosing a row opens the in-place editor, which takes the focus.
    UserScriptChoose(IDC_SETTINGS_LIST, row);
    UserScriptCall([text](HWND page) {
      HWND edit = GetFocus();
      ASSERT_NE(edit, nullptr);
      // The focused window must be the list's child edit and not some other control.
      ASSERT_EQ(GetParent(edit), GetDlgItem(page, IDC_SETTINGS_LIST));
      SetWindowTextW(edit, text.c_str());
      // A click on the page leaves the editor, which is when the typed text is taken or refused.
      SendMessageW(page, WM_LBUTTONDOWN, 0, 0);
    });
  }
  // Returns the row's three columns: name, default and current value. For example, Image Darkness,
  // 3, 12 when the printer holds 12 with default 3.
  static std::vector<std::u16string> Row(HWND page, int row) {
    HWND list = GetDlgItem(page, IDC_SETTINGS_LIST);
    std::vector<std::u16string> texts;
    for (int column = 0; column < 3; ++column) {
      WCHAR buffer[128] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = buffer;
      item.cchTextMax = 128;
      // Each column's text is copied into buffer, cut to 127 units plus the terminator.
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      texts.push_back(buffer);
    }
    return texts;
  }
  // Reads the payload as native-order 16-bit values, so 4 bytes give two values and an odd last
  // byte is dropped. memcpy avoids reading the bytes through a misaligned pointer.
  static std::vector<int16_t> Values(const printersim::Event &e) {
    std::vector<int16_t> out(e.payload.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), e.payload.data(), out.size() * 2);
    return out;
  }
};

TEST_F(SettingsEditorTest, ListsTheClassOneSettingsWithTheirDefaults) {
  // Darkness gets a current value and a default that differ, so its row shows the two columns
  // apart.
  printer->Update([](printersim::State &s) {
    s.settings[kDarknessId] = 12;
    s.defaultSettings[kDarknessId] = 3;
  });
  int rows = 0;
  std::vector<std::u16string> darkness, flip;
  std::u16string caption;
  UserScriptCall([&](HWND page) {
    rows = static_cast<int>(SendDlgItemMessageW(page, IDC_SETTINGS_LIST, LVM_GETITEMCOUNT, 0, 0));
    darkness = Row(page, kDarknessRow);
    flip = Row(page, kFlipLevelRow);
    WCHAR text[128] = {};
    GetWindowTextW(page, text, 128);
    caption = text;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_RESTORE_DEFAULTS)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_APPLY)));
  });
  UserScriptClose();
  // Run alone, the page's caption is the printer's name with the utility's suffix.
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  // Every class-1 setting that the language monitor reports for a printer without a laminator.
  EXPECT_EQ(rows, 32);
  EXPECT_EQ(darkness, (std::vector<std::u16string>{u"Image Darkness", u"3", u"12"}));
  EXPECT_EQ(flip, (std::vector<std::u16string>{u"Print Flip Level", u"0", u"0"}));
  EXPECT_EQ(caption, u"Card Printer - Calibration Utility");
}

// Each text is refused: 11 is above 10, the second holds a separator and a second entry, and the
// others are no number. The row keeps 0, Apply stays disabled, and no set command is sent.
TEST_F(SettingsEditorTest, AValueOutsideTheRangeIsRefusedAndNothingIsSent) {
  for (const char16_t *typed : {u"11", u"5;Image Darkness=35", u"abc", u"-"}) {
    // Traces the text's length, since a char16_t string does not print here.
    SCOPED_TRACE(std::u16string(typed).size());
    // Each pass starts from a cleared script and an empty printer log.
    UserReset();
    printer->ClearEvents();
    std::vector<std::u16string> flip;
    EditRow(kFlipLevelRow, typed);
    UserScriptCall([&](HWND page) {
      flip = Row(page, kFlipLevelRow);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_APPLY)));
    });
    UserScriptClick(IDC_APPLY);  // disabled: a script error if it were clicked
    UserScriptClose();
    Run(u"-p\"Card Printer\" -fCalibrateSettings");
    // Exactly one script error means every other queued step ran as planned.
    ASSERT_EQ(UserScriptErrors().size(), 1u);  // the click on the disabled Apply
    UserReset();
    EXPECT_EQ(flip, (std::vector<std::u16string>{u"Print Flip Level", u"0", u"0"}));
    EXPECT_TRUE(Commands(4, 2).empty());
  }
}

// Out of range at 11 on a -10..10 row, the message names 10 first and then -10, in an information
// box.
TEST_F(SettingsEditorTest, TheRangeMessageNamesTheMaximumThenTheMinimum) {
  std::u16string message;
  EditRow(kFlipLevelRow, u"11");
  UserScriptCall([&](HWND) {
    std::vector<UserMessageBoxRecord> boxes = UserMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    message = boxes[0].text;
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT{MB_ICONINFORMATION});
  });
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  EXPECT_EQ(message, u"The value you have entered is outside the valid range. Value must be less than 10 and greater than -10.");
}

// Two edited rows give two set commands, one per setting, each carrying one value, and -007 reads
// as -7. Apply then disables itself, so Enter sends nothing more.
TEST_F(SettingsEditorTest, ApplySendsExactlyTheChangedSettingsOnce) {
  std::vector<std::u16string> afterApply;
  EditRow(kFlipLevelRow, u"10");
  EditRow(kDarknessRow, u"-007");
  UserScriptCall([&](HWND page) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_APPLY)));
    toolbox_test::DrawPicture(page, "advanced_settings_changed");
  });
  UserScriptClick(IDC_APPLY);
  UserScriptCall([&](HWND page) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_APPLY))); });
  // A second Apply has nothing new to send.
  UserScriptKey(VK_RETURN);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  std::vector<printersim::Event> sets = Commands(4, 2);
  ASSERT_EQ(sets.size(), 2u);
  std::map<uint32_t, std::vector<int16_t>> sent;
  // Keyed by setting id, so the check does not depend on the order in which the commands were
  // sent.
  for (const printersim::Event &e : sets) sent[e.arg2] = Values(e);
  EXPECT_EQ(sent, (std::map<uint32_t, std::vector<int16_t>>{{kDarknessId, {-7}}, {kFlipLevelId, {10}}}));
  // The simulated printer now holds both values.
  EXPECT_EQ(printer->state().settings[kFlipLevelId], 10);
  EXPECT_EQ(printer->state().settings[kDarknessId], -7);
}

// Keys that are not a digit, or a minus that does not lead, never reach the editor's text.
TEST_F(SettingsEditorTest, TheEditorTakesOnlyDigitsAndALeadingMinus) {
  // Starts as "?" so a lambda that never ran fails the check.
  std::u16string typed = u"?";
  UserScriptChoose(IDC_SETTINGS_LIST, kFlipLevelRow);
  UserScriptCall([&](HWND page) {
    HWND edit = GetFocus();
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit, u"");
    // Each character arrives as a keystroke; of a-5;=x- only the leading minus and the 5 are kept.
    for (char16_t c : std::u16string(u"a-5;=x-")) SendMessageW(edit, WM_CHAR, c, 0);
    WCHAR text[32] = {};
    GetWindowTextW(edit, text, 32);
    typed = text;
    // Leaving the editor stores -5, which Apply then sends as a single value.
    SendMessageW(page, WM_LBUTTONDOWN, 0, 0);
  });
  UserScriptClick(IDC_APPLY);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  EXPECT_EQ(typed, u"-5");
  std::vector<printersim::Event> sets = Commands(4, 2);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Values(sets[0]), std::vector<int16_t>{-5});
}

// Apply and the sheet's OK each take the editor's text, even though no click has left the editor.
TEST_F(SettingsEditorTest, AnOpenEditIsTakenByApplyAndByTheSheetsOk) {
  UserScriptChoose(IDC_SETTINGS_LIST, kFlipLevelRow);
  // Typed into the still-open editor, with no click to end it.
  UserScriptCall([](HWND) { SetWindowTextW(GetFocus(), u"4"); });
  UserScriptClick(IDC_APPLY);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  std::vector<printersim::Event> sets = Commands(4, 2);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Values(sets[0]), std::vector<int16_t>{4});

  // The same check through the sheet, where Advanced Settings is page 4.
  printer->ClearEvents();
  UserReset();
  PropSheetScriptChoosePage(4);
  UserScriptChoose(IDC_SETTINGS_LIST, kFlipLevelRow);
  UserScriptCall([](HWND) { SetWindowTextW(GetFocus(), u"-3"); });
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  sets = Commands(4, 2);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Values(sets[0]), std::vector<int16_t>{-3});
}

// A value the printer did not take is not reported as applied: the message says so, Apply
// stays available and a later Apply sends the value again.
TEST_F(SettingsEditorTest, AnApplyThePrinterRefusedIsReported) {
  // The printer refuses sets of command 4, sub-command 2. Refused commands do not show in
  // Commands, so only the second Apply is counted.
  printer->Update([](printersim::State &s) {
    s.faults.target = {4, 2};
    s.faults.refuseSet = true;
  });
  std::u16string message;
  bool applyAgain = false;
  EditRow(kFlipLevelRow, u"6");
  UserScriptClick(IDC_APPLY);
  // The refusal shows the same write-failed text as IDS_WRITE_FAILED in the message dialog test.
  UserScriptCall([&](HWND) { message = UserControlText(IDD_SET_ERROR, IDC_TEXT2); }, IDD_SET_ERROR);
  UserScriptClick(IDOK, IDD_SET_ERROR);
  UserScriptCall([&](HWND page) {
    applyAgain = IsWindowEnabled(GetDlgItem(page, IDC_APPLY));
    // The fault is lifted while the page is still open, so the second Apply goes through.
    printer->Update([](printersim::State &s) { s.faults.refuseSet = false; });
  });
  UserScriptClick(IDC_APPLY);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  EXPECT_EQ(message, u"Unable to read settings from the printer.\n\nVerify the printer is connected and that the "
                     u"printer model matches the printer driver.");
  EXPECT_TRUE(applyAgain);
  std::vector<printersim::Event> sets = Commands(4, 2);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Values(sets[0]), std::vector<int16_t>{6});
  EXPECT_EQ(printer->state().settings[kFlipLevelId], 6);
}

// Restore Defaults asks first: Cancel leaves the row at 12, and OK copies the default 3 into the
// current column. Apply then sends only that row.
TEST_F(SettingsEditorTest, RestoreDefaultsCopiesTheDefaultsOnYes) {
  printer->Update([](printersim::State &s) {
    s.settings[kDarknessId] = 12;
    s.defaultSettings[kDarknessId] = 3;
  });
  std::vector<std::u16string> afterNo, afterYes;
  UserScriptClick(IDC_RESTORE_DEFAULTS);
  UserScriptClick(IDCANCEL, IDD_SET_VERIFY);
  UserScriptCall([&](HWND page) { afterNo = Row(page, kDarknessRow); });
  UserScriptClick(IDC_RESTORE_DEFAULTS);
  UserScriptClick(IDOK, IDD_SET_VERIFY);
  UserScriptCall([&](HWND page) { afterYes = Row(page, kDarknessRow); });
  UserScriptClick(IDC_APPLY);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  EXPECT_EQ(afterNo, (std::vector<std::u16string>{u"Image Darkness", u"3", u"12"}));
  EXPECT_EQ(afterYes, (std::vector<std::u16string>{u"Image Darkness", u"3", u"3"}));
  std::vector<printersim::Event> sets = Commands(4, 2);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].arg2, kDarknessId);
  EXPECT_EQ(Values(sets[0]), std::vector<int16_t>{3});
}

// In the sheet the click only changes the box. OK sends command 4, sub-command 7 with arg1 14, and
// the choice is stored in the profile.
TEST_F(SettingsEditorTest, MagVerifyGoesByPassthroughAndIsKeptOnlyWhenSent) {
  PropSheetScriptChoosePage(4);
  UserScriptClick(IDC_MAG_VERIFY);
  // 99 marks a call that never ran.
  size_t sentAtClick = 99;
  UserScriptCall([&](HWND) { sentAtClick = Commands(4, 7).size(); });
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  std::vector<printersim::Event> options = Commands(4, 7);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].arg1, 14u);
  EXPECT_EQ(options[0].arg2, 0u);
  EXPECT_EQ(sentAtClick, 0u);  // the sheet's OK sends it
  // A default of 7 tells a stored 0 from an absent entry.
  EXPECT_EQ(ToolboxGetProfileInt(kPrinter, u"MagVerify", 7), 0u);

  // A printer that does not answer: the choice is not kept.
  printer->ClearEvents();
  // A disconnected printer, with two error dialogs to dismiss before the click.
  printer->Update([](printersim::State &s) { s.faults.disconnected = true; });
  UserReset();
  UserScriptClick(IDOK, IDD_SET_ERROR);  // the modules cannot be detected
  PropSheetScriptChoosePage(4);
  UserScriptClick(IDOK, IDD_SET_ERROR);  // the settings cannot be read
  UserScriptClick(IDC_MAG_VERIFY);
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  // The profile still holds the 0 written by the first half.
  EXPECT_EQ(ToolboxGetProfileInt(kPrinter, u"MagVerify", 7), 0u);
}

// Shown alone the page has no OK: the box is applied at the click, and a printer that
// cannot be reached is reported there.
TEST_F(SettingsEditorTest, MagVerifyOnThePageAloneIsSentAtTheClick) {
  // 99 and -1 mark fields that no look call filled.
  struct SEEN {
    size_t sent = 99;
    uint32_t arg2 = 99;
    int stored = 99;
    int box = -1;
  } off, on, failed;
  // Builds a script call that records into the given SEEN. seen is captured by reference, so off,
  // on and failed must outlive Run, which they do as locals of the test.
  auto look = [this](SEEN &seen) {
    return [this, &seen](HWND page) {
      std::vector<printersim::Event> options = Commands(4, 7);
      seen.sent = options.size();
      if (!options.empty()) seen.arg2 = options.back().arg2;
      seen.stored = static_cast<int>(ToolboxGetProfileInt(kPrinter, u"MagVerify", 7));
      seen.box = IsDlgButtonChecked(page, IDC_MAG_VERIFY);
    };
  };
  UserScriptClick(IDC_MAG_VERIFY);
  UserScriptCall(look(off));
  UserScriptCall([](HWND page) { toolbox_test::DrawPicture(page, "300_alone_mag_verify_off"); });
  UserScriptClick(IDC_MAG_VERIFY);
  UserScriptCall(look(on));
  // Disconnects only after the first two clicks have been sent.
  UserScriptCall([this](HWND) { printer->Update([](printersim::State &s) { s.faults.disconnected = true; }); });
  UserScriptClick(IDC_MAG_VERIFY);
  std::u16string message;
  UserScriptCall([&](HWND) { message = UserControlText(IDD_SET_ERROR, IDC_TEXT2); }, IDD_SET_ERROR);
  UserScriptClick(IDOK, IDD_SET_ERROR);
  // After the failed send, the box is back to checked and the profile keeps 1.
  UserScriptCall(look(failed));
  UserScriptKey(VK_RETURN);
  UserScriptClose();
  Run(u"-p\"Card Printer\" -fCalibrateSettings");
  EXPECT_EQ(off.sent, 1u);
  EXPECT_EQ(off.arg2, 0u);
  EXPECT_EQ(off.stored, 0);
  EXPECT_EQ(on.sent, 2u);
  EXPECT_EQ(on.arg2, 1u);
  EXPECT_EQ(on.stored, 1);
  EXPECT_EQ(message.substr(0, 35), u"Unable to communicate with printer.");
  EXPECT_EQ(failed.stored, 1);
  EXPECT_EQ(failed.box, BST_CHECKED);
  // Only the two successful clicks sent anything; the failed third click, Enter and the close
  // added none.
  EXPECT_EQ(Commands(4, 7).size(), 2u);  // Enter and the close send nothing more
}

// A read that failed at one activation is made again at the next; Restore Defaults comes
// back with the rows.
TEST_F(SettingsEditorTest, AFailedReadIsMadeAgainOnTheNextActivation) {
  // Disconnected from the start, so both the module detection and the first settings read fail.
  printer->Update([](printersim::State &s) { s.faults.disconnected = true; });
  struct SEEN {
    int rows, columns;
    bool restore;
  } failed{-1, -1, true}, read{-1, -1, false};
  // Page 4 is the Advanced Settings page. Columns are counted by asking for each index until the
  // list has none.
  auto look = [](HWND sheet, SEEN &seen) {
    HWND page = PropSheetPages(sheet)[4].hwnd;
    HWND list = GetDlgItem(page, IDC_SETTINGS_LIST);
    seen.rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    seen.columns = 0;
    while (SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(seen.columns), reinterpret_cast<LPARAM>(&column)))
      ++seen.columns;
    seen.restore = IsWindowEnabled(GetDlgItem(page, IDC_RESTORE_DEFAULTS));
  };
  UserScriptClick(IDOK, IDD_SET_ERROR);  // the modules cannot be detected
  PropSheetScriptChoosePage(4);
  UserScriptClick(IDOK, IDD_SET_ERROR);  // the settings cannot be read
  UserScriptCall([&](HWND sheet) {
    look(sheet, failed);
    // Reconnects before the page is left, so the next activation can read.
    printer->Update([](printersim::State &s) { s.faults.disconnected = false; });
  });
  // Leaving for page 3 and coming back activates page 4 again, which makes the read again.
  PropSheetScriptChoosePage(3);
  PropSheetScriptChoosePage(4);
  UserScriptCall([&](HWND sheet) { look(sheet, read); });
  PropSheetScriptCancel();
  Run(u"-p\"Card Printer\" -fToolBox");
  EXPECT_EQ(failed.rows, 0);
  EXPECT_FALSE(failed.restore);
  EXPECT_EQ(read.rows, 32);
  EXPECT_EQ(read.columns, 3);
  EXPECT_TRUE(read.restore);
}

// Every read lists the rows afresh under the same three columns.
TEST_F(SettingsEditorTest, ReadingAgainKeepsTheThreeColumns) {
  // A bare report-style list-view, subclassed so the page's list code runs without a dialog.
  HWND window = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_POPUP | LVS_REPORT, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  CListCtrlEx list;
  list.SubclassWindow(window);
  CPrinterCalibrate calibrate(kPrinter);
  for (int read = 0; read < 3; ++read) {
    // Three reads on the same list must not pile up columns or rows: each time gives 3 columns and
    // 32 rows.
    ASSERT_TRUE(calibrate.ReadSettings(list));
    EXPECT_EQ(list.GetColumnCount(), 3);
    EXPECT_EQ(list.GetItemCount(), 32);
  }
  // Detaches the wrapper before the window is destroyed.
  list.UnsubclassWindow();
  DestroyWindow(window);
}

// A default the printer did not report ("N/A" where the default text is shorter) is no
// value to restore: that row keeps its current value.
TEST_F(SettingsEditorTest, RestoreDefaultsCopiesOnlyDefaultsThatHoldADigit) {
  HWND window = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_POPUP | LVS_REPORT, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  CListCtrlEx list;
  list.SubclassWindow(window);
  ASSERT_TRUE(list.InsertColumns(14, 15, 16));
  struct CASE {
    const char16_t *defaultText, *current, *after;
  } cases[] = {
      {u"3", u"12", u"3"},
      {u"N/A", u"5", u"5"},
      {u"-4", u"0", u"-4"},
      {u"7", u"7", u"7"},
  };
  // Each row is found again by the address of its CListLParam. The vector is sized once, so those
  // addresses stay fixed.
  std::vector<CListLParam> items(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    ASSERT_TRUE(list.InsertSettingRow(&items[i], u"Setting", cases[i].defaultText, cases[i].current));
  // N/A holds no digit, so that row keeps 5; 3 and -4 are copied, and 7 over 7 stays 7.
  list.RestoreDefaults();
  for (size_t i = 0; i < std::size(cases); ++i) {
    CStringW defaultText, current;
    ASSERT_TRUE(list.FindSettingRow(&items[i], defaultText, current));
    EXPECT_EQ(current, CStringW(cases[i].after)) << i;
    EXPECT_EQ(defaultText, CStringW(cases[i].defaultText)) << i;
  }
  list.UnsubclassWindow();
  DestroyWindow(window);
}

// Entries are split at ';' and read as name=value,minimum,maximum,class; index 1 is the second
// entry.
TEST(SettingsText, ReadingRules) {
  CStringW text(u"Ribbon Tension=5,0,10,1;Image Darkness=007,-10,10,2;NoFields;Bad=1,2;");
  CStringW entry, name, value;
  ASSERT_TRUE(CPrinterCalibrate::GetEntry(text, 1, entry));
  EXPECT_EQ(entry, CStringW(u"Image Darkness=007,-10,10,2"));
  ASSERT_TRUE(CPrinterCalibrate::GetEntryName(entry, name));
  EXPECT_EQ(name, CStringW(u"Image Darkness"));
  ASSERT_TRUE(CPrinterCalibrate::GetEntryValueText(entry, value));
  // The value text comes back normalised: 007 reads as 7.
  EXPECT_EQ(value, CStringW(u"7"));
  int n = 0;
  EXPECT_TRUE(CPrinterCalibrate::GetEntryMinimum(entry, n));
  EXPECT_EQ(n, -10);
  EXPECT_TRUE(CPrinterCalibrate::GetEntryClass(entry, n));
  EXPECT_EQ(n, 2);
  // Index 4 fails because the trailing ';' adds no fifth entry.
  EXPECT_FALSE(CPrinterCalibrate::GetEntry(text, 4, entry));
  ASSERT_TRUE(CPrinterCalibrate::GetEntry(text, 2, entry));
  // NoFields has no '=', so it has no name.
  EXPECT_FALSE(CPrinterCalibrate::GetEntryName(entry, name));
  ASSERT_TRUE(CPrinterCalibrate::GetEntry(text, 3, entry));
  // Bad=1,2 ends before the maximum field.
  EXPECT_FALSE(CPrinterCalibrate::GetEntryMaximum(entry, n));
  CPrinterCalibrate calibrate(u"Card Printer");
  // The four entries build two items.
  EXPECT_TRUE(calibrate.BuildItems(text));
  EXPECT_EQ(calibrate.GetItemCount(), 2u);
}

// Only the whole text as one decimal number within int, optionally negative, counts. 2147483647 is
// taken and 2147483648 overflows; a leading space, trailing text or a second minus fails.
TEST(SettingsText, OnlyOneWholeNumberIsAValue) {
  struct CASE {
    const char16_t *text;
    BOOL ok;
    int value;
  } cases[] = {
      {u"7", TRUE, 7},       {u"-10", TRUE, -10},         {u"007", TRUE, 7},      {u"", FALSE, 0},
      {u"-", FALSE, 0},      {u"5abc", FALSE, 0},         {u"5;X=9", FALSE, 0},   {u" 5", FALSE, 0},
      {u"--5", FALSE, 0},    {u"2147483647", TRUE, 2147483647}, {u"2147483648", FALSE, 0}, {u"-2147483648", TRUE, INT32_MIN},
  };
  for (const CASE &c : cases) {
    int value = 0;
    EXPECT_EQ(ParseSettingValue(c.text, value), c.ok) << std::u16string(c.text).size();
    // value is checked only on success; a failed parse makes no promise about it.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
