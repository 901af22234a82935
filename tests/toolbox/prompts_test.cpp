// The cleaning reminder and the low-supply prompts: when they appear, what the user's
// answers store, and the flashing of a prompt left waiting.
#include <gtest/gtest.h>

#include "clean_prompt.h"
#include "low_supply.h"
#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPlain;

// Default handed to profile reads, so an entry that was never written compares unequal to any
// stored text.
constexpr char16_t kAbsent[] = u"<absent>";

// Dialogs on the plain printer, whose values the test stores as the language monitor
// would; timers run on the virtual clock.
class PromptTest : public toolbox_test::ToolboxTest {
 protected:
  // Every prompt test runs its timers on the virtual clock, so nothing waits in real time.
  void SetUp() override {
    ToolboxTest::SetUp();
    ClockSetMode(ClockMode::Virtual);
  }
  // A null text deletes the printer's value instead, so a case can run with no status or no card
  // count stored; deleting opens the printer with PRINTER_ALL_ACCESS. Its ASSERT only leaves this
  // helper, hence the ASSERT_NO_FATAL_FAILURE around its calls.
  static void StoreOrDelete(const char16_t *name, const char *text) {
    if (text) {
      Store(kPlain, name, text);
    } else {
      HANDLE h = nullptr;
      PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPlain), &h, &admin));
      DeletePrinterDataW(h, const_cast<LPWSTR>(name));
      ClosePrinter(h);
    }
  }
  static std::u16string ProfileText(const char16_t *entry) {
    return std::u16string(ToolboxGetProfileString(kPlain, entry, kAbsent).GetString());
  }
  // -99 marks an absent entry, the same marker the case tables use.
  static int ProfileInt(const char16_t *entry) { return static_cast<int>(ToolboxGetProfileInt(kPlain, entry, -99)); }
  // Runs the cleaning prompt; TRUE when it was shown (the script then closes it).
  bool RunCleanPrompt() {
    bool shown = false;
    // The call fires only if the prompt's window opens, so shown records whether it did.
    UserScriptCall([&](HWND) { shown = true; }, IDD_CLEAN_PROMPT);
    UserScriptClose(IDD_CLEAN_PROMPT);
    CDlgCleanPromptZRQ prompt(kPlain, nullptr);
    prompt.DoModal();
    // A prompt that does not appear leaves its steps queued; they are cleared so they cannot act
    // on the next dialog.
    if (!shown) UserReset();
    return shown;
  }
};

// The reminder needs status 1. With CleanRemind absent it shows at once and writes no RemindCount,
// while a RemindCount of 0 takes the current count as its base without showing. CleanRemind 1 from
// 500 shows at 509 but not at 508, CleanRemind 2 from 100 shows at 149, and CleanRemind 3 from 100
// does not show at 198. CleanRemind 0 never shows, 7 changes nothing, and a count below the base
// shows.
TEST_F(PromptTest, TheCleaningReminderAppearsWhenTheCounterSaysSo) {
  struct CASE {
    int cleanRemind;  // -1: absent
    const char16_t *remindCount;
    const char *status, *cardCount;
    bool shown;
    const char16_t *remindAfter;
  } cases[] = {
      {-1, nullptr, "1", nullptr, true, kAbsent},
      {-1, nullptr, "2", "500", false, kAbsent},
      {-1, nullptr, nullptr, "500", false, kAbsent},
      {1, u"0", "1", "500", false, u"500"},
      {1, u"500", "1", "509", true, u"500"},
      {1, u"500", "1", "508", false, u"500"},
      {1, u"510", "1", "500", true, u"510"},  // a counter that went back
      {2, u"100", "1", "149", true, u"100"},
      {3, u"100", "1", "198", false, u"100"},
      {0, u"0", "1", "500", false, u"500"},
      {7, u"100", "1", "900", false, u"100"},
      {4, u"0", "1", "500", true, u"500"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cleanRemind << " " << (c.status ? c.status : "-") << " "
                                    << (c.cardCount ? c.cardCount : "-"));
    // Each case starts from an empty registry and a new app, so no entry from the previous case
    // carries over.
    RegistryReset();
    NewApp(u"");
    // CleanRemind is written only when the case gives one; -1 leaves it absent.
    if (c.cleanRemind >= 0) ToolboxWriteProfileInt(kPlain, u"CleanRemind", c.cleanRemind);
    if (c.remindCount) ToolboxWriteProfileString(kPlain, u"RemindCount", c.remindCount);
    ASSERT_NO_FATAL_FAILURE(StoreOrDelete(u"PrinterStatus", c.status));
    ASSERT_NO_FATAL_FAILURE(StoreOrDelete(u"CardCount", c.cardCount));
    EXPECT_EQ(RunCleanPrompt(), c.shown);
    EXPECT_EQ(ProfileText(u"RemindCount"), c.remindAfter);
    // The prompt's decision never changes CleanRemind itself.
    EXPECT_EQ(ProfileInt(u"CleanRemind"), c.cleanRemind >= 0 ? c.cleanRemind : -99);
  }
}

// The prompt opens with Clean Now checked, the list disabled on its second entry, and the printer
// as caption. Clean Now and Never leave CleanRemind at its prior 4, and In 50 Prints stores its
// list index, 2. Clean Now starts the toolbox with -fClean, and Never switches CleanPrinter off in
// the Monitoring text.
TEST_F(PromptTest, TheCleaningPromptShowsTheChoiceAndStoresTheAnswer) {
  Store(kPlain, u"PrinterStatus", "1");
  Store(kPlain, u"CardCount", "700");
  Store(kPlain, u"Monitoring", "LowRibbon=1;CleanPrinter=1;", false);
  struct CASE {
    const char *name;
    int radio;   // 0 Clean Now, 1 Remind Me
    int choice;  // list entry
    int cleanRemind;
    bool launched;
    const char *monitoring;
  } cases[] = {
      {"clean now", 0, -1, 4, true, "LowRibbon=1;CleanPrinter=1;"},
      {"in 50 prints", 1, 2, 2, false, "LowRibbon=1;CleanPrinter=1;"},
      {"never", 1, 0, 4, false, "LowRibbon=1;CleanPrinter=0;"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    NewApp(u"");
    ToolboxWriteProfileInt(kPlain, u"CleanRemind", 4);
    ToolboxWriteProfileString(kPlain, u"RemindCount", u"0");
    // Process starts are only recorded, so Clean Now's launch can be checked without a second
    // toolbox running.
    ProcessTestReset();
    ProcessSetRecordOnly(true);
    std::vector<std::u16string> items;
    int selected = -1;
    bool listEnabled = true;
    std::u16string caption;
    UserScriptCall(
        [&](HWND h) {
          // These reads run as the dialog opens, before the clicks below, so they see its first
          // state.
          items = UserItems(IDD_CLEAN_PROMPT, IDC_REMIND_LIST);
          selected = UserSelection(IDD_CLEAN_PROMPT, IDC_REMIND_LIST);
          listEnabled = UserControlEnabled(IDD_CLEAN_PROMPT, IDC_REMIND_LIST);
          EXPECT_EQ(UserCheckState(IDD_CLEAN_PROMPT, IDC_CLEAN_NOW), BST_CHECKED);
          WCHAR text[64] = {};
          GetWindowTextW(h, text, 64);
          caption = text;
          toolbox_test::DrawPicture(h, "clean_prompt");
        },
        IDD_CLEAN_PROMPT);
    // Remind Me is clicked before the list choice, since the list starts disabled under Clean Now.
    if (c.radio == 1) {
      UserScriptClick(IDC_REMIND_ME, IDD_CLEAN_PROMPT);
      UserScriptChoose(IDC_REMIND_LIST, c.choice, IDD_CLEAN_PROMPT);
    }
    UserScriptClick(IDOK, IDD_CLEAN_PROMPT);
    CDlgCleanPromptZRQ prompt(kPlain, nullptr);
    EXPECT_EQ(prompt.DoModal(), IDOK);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Never", u"In 10 Prints", u"In 50 Prints", u"In 100 Prints"}));
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(listEnabled);
    EXPECT_EQ(caption, kPlain);
    EXPECT_EQ(ProfileInt(u"CleanRemind"), c.cleanRemind);
    // RemindCount is 0 after every answer, even with 700 cards stored.
    EXPECT_EQ(ProfileText(u"RemindCount"), u"0");
    std::vector<PROCESS_START> starts = ProcessStarts();
    ASSERT_EQ(starts.size(), c.launched ? 1u : 0u);
    if (c.launched) {
      // A leading space and a quoted printer name, a form the dispatch tests show the toolbox
      // accepts.
      EXPECT_EQ(starts[0].commandLine, u" -p \"Plain Printer\" -fClean");
    }
    EXPECT_EQ(Stored(kPlain, u"Monitoring"), c.monitoring);
    // Monitoring is restored so the next case starts with CleanPrinter on.
    Store(kPlain, u"Monitoring", "LowRibbon=1;CleanPrinter=1;", false);
  }
}

// A user who may only print: the supplies and the counter are read with print access;
// "Never" cannot switch the printer's monitoring off, and the reminder chosen before
// goes on counting.
TEST_F(PromptTest, AUserWhoMayOnlyPrintIsPromptedAndKeepsTheReminder) {
  // Status 3 is the status that the supply type 1 (film) prompt shows for.
  Store(kPlain, u"PrinterStatus", "3");
  Store(kPlain, u"CardCount", "1200");
  Store(kPlain, u"Monitoring", "CleanPrinter=1;", false);
  // Store needs full access, so each later Store is wrapped by switching full access on and back
  // off.
  SpoolerSetFullAccessAllowed(false);
  bool lowShown = false;
  UserScriptCall([&](HWND) { lowShown = true; }, IDD_LOW_SUPPLY);
  UserScriptClick(IDOK, IDD_LOW_SUPPLY);
  CDlgLowSupply low(kPlain, 1, nullptr);
  EXPECT_EQ(low.DoModal(), IDOK);
  EXPECT_TRUE(lowShown);
  // Showing the prompt records the card count it was shown at, even under print access.
  EXPECT_EQ(ProfileInt(u"LowFilm"), 1200);

  SpoolerSetFullAccessAllowed(true);
  Store(kPlain, u"PrinterStatus", "1");
  SpoolerSetFullAccessAllowed(false);
  ToolboxWriteProfileInt(kPlain, u"CleanRemind", 1);
  ToolboxWriteProfileString(kPlain, u"RemindCount", u"1000");
  UserScriptClick(IDC_REMIND_ME, IDD_CLEAN_PROMPT);
  UserScriptChoose(IDC_REMIND_LIST, 0, IDD_CLEAN_PROMPT);
  UserScriptClick(IDOK, IDD_CLEAN_PROMPT);
  CDlgCleanPromptZRQ never(kPlain, nullptr);
  EXPECT_EQ(never.DoModal(), IDOK);
  // Without full access Never cannot change Monitoring, so the text stays as stored and
  // CleanRemind keeps 1.
  EXPECT_EQ(Stored(kPlain, u"Monitoring"), "CleanPrinter=1;");
  EXPECT_EQ(ProfileInt(u"CleanRemind"), 1);
  // The answer still resets RemindCount, a toolbox profile entry, to 0.
  EXPECT_EQ(ProfileText(u"RemindCount"), u"0");
  SpoolerSetFullAccessAllowed(true);
  Store(kPlain, u"CardCount", "5000");
  SpoolerSetFullAccessAllowed(false);
  // A zero RemindCount takes 5000 as its base without prompting; with CleanRemind 1, 5009 is then
  // far enough on to prompt.
  EXPECT_FALSE(RunCleanPrompt());
  EXPECT_EQ(ProfileText(u"RemindCount"), u"5000");
  SpoolerSetFullAccessAllowed(true);
  Store(kPlain, u"CardCount", "5009");
  SpoolerSetFullAccessAllowed(false);
  EXPECT_TRUE(RunCleanPrompt());
  SpoolerSetFullAccessAllowed(true);
}

// "Never" switches the event off; the user who ticks Clean Printer again on the
// Configuration tab is prompted again at the next job that leaves the printer asking
// for cleaning.
TEST_F(PromptTest, CleanPrinterTickedAgainAfterNeverBringsThePromptBack) {
  Store(kPlain, u"PrinterStatus", "1");
  Store(kPlain, u"CardCount", "700");
  Store(kPlain, u"Monitoring", "CleanPrinter=1;", false);
  ToolboxWriteProfileInt(kPlain, u"AutoDetect", 0);  // nothing to detect on this printer
  UserScriptClick(IDC_REMIND_ME, IDD_CLEAN_PROMPT);
  UserScriptChoose(IDC_REMIND_LIST, 0, IDD_CLEAN_PROMPT);
  UserScriptClick(IDOK, IDD_CLEAN_PROMPT);
  CDlgCleanPromptZRQ never(kPlain, nullptr);
  EXPECT_EQ(never.DoModal(), IDOK);
  // With full access, Never switches CleanPrinter off in Monitoring.
  EXPECT_EQ(Stored(kPlain, u"Monitoring"), "CleanPrinter=0;");
  EXPECT_EQ(ProfileInt(u"CleanRemind"), -99);  // as it was: absent
  EXPECT_EQ(ProfileText(u"RemindCount"), u"0");

  bool wasTicked = true;
  UserScriptCall([&](HWND sheet) {
    // Page 0 is Configuration, whose events list has the Clean Printer row at index 1.
    HWND events = GetDlgItem(PropSheetPages(sheet)[0].hwnd, IDC_EVENTS_LIST);
    ASSERT_NE(events, nullptr);
    auto ticked = [events] {
      // Checkbox list-views keep the box in the state image bits from bit 12 up, where image 2
      // means ticked.
      UINT state = static_cast<UINT>(SendMessageW(events, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK));
      return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
    };
    wasTicked = ticked();
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // Ticks the row by setting its state image to 2.
    item.state = INDEXTOSTATEIMAGEMASK(2);
    SendMessageW(events, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));  // the Clean Printer row
    EXPECT_TRUE(ticked());
  });
  // OK on the sheet writes the ticked event back into Monitoring.
  PropSheetScriptOk();
  Run(u"-p\"Plain Printer\" -fToolBox");
  // The row came up unticked, following the CleanPrinter=0 left by Never.
  EXPECT_FALSE(wasTicked);
  EXPECT_NE(Stored(kPlain, u"Monitoring").find("CleanPrinter=1;"), std::string::npos) << Stored(kPlain, u"Monitoring");

  // CleanRemind is still absent, so status 1 shows the prompt at once, as in the reminder table's
  // first case.
  EXPECT_TRUE(RunCleanPrompt());
}

// LowFilm holds the card count of the last film-low prompt: 1205 is too close to 1200 to prompt
// again, and 1206 prompts. A status that is not film low (2) sets LowFilm to 0, so the next
// film-low status prompts at once (1320).
TEST_F(PromptTest, LowSupplyPromptsFollowTheStatusAndTheCounter) {
  // This part number becomes the prompt's Reorder# line.
  Store(kPlain, u"FilmInfo", "PartNumber=800015-440;Remaining=10;");
  struct STEP {
    const char *status, *cardCount;
    bool tickDoNotShow;
    bool shown;
    int lowFilm, noLowFilm;
  } steps[] = {
      {"3", "1200", false, true, 1200, -99},
      {"3", "1205", false, false, 1200, -99},
      {"3", "1206", true, true, 1206, 0},
      {"3", "1300", false, false, 1300, 0},
      {"2", "1310", false, false, 0, 1},
      {"3", "1320", false, true, 1320, 1},
  };
  for (const STEP &s : steps) {
    SCOPED_TRACE(testing::Message() << s.status << " " << s.cardCount);
    Store(kPlain, u"PrinterStatus", s.status);
    Store(kPlain, u"CardCount", s.cardCount);
    bool shown = false;
    std::u16string caption, message, reorder;
    UserScriptCall(
        [&](HWND h) {
          shown = true;
          WCHAR text[128] = {};
          GetWindowTextW(h, text, 128);
          caption = text;
          message = UserControlText(IDD_LOW_SUPPLY, IDC_LOW_MESSAGE);
          reorder = UserControlText(IDD_LOW_SUPPLY, IDC_REORDER);
          toolbox_test::DrawPicture(h, "low_film");
        },
        IDD_LOW_SUPPLY);
    // Do Not Show is queued before OK, since the script runs clicks in order.
    if (s.tickDoNotShow) UserScriptClick(IDC_DO_NOT_SHOW, IDD_LOW_SUPPLY);
    UserScriptClick(IDOK, IDD_LOW_SUPPLY);
    CDlgLowSupply prompt(kPlain, 1, nullptr);
    EXPECT_EQ(prompt.DoModal(), IDOK);
    // No window means the queued steps were not taken, so they are cleared before the next step.
    if (!shown) UserReset();
    EXPECT_EQ(shown, s.shown);
    if (shown) {
      EXPECT_EQ(caption, u"Plain Printer - Film Low");
      EXPECT_EQ(message, u"To order additional film, please refer to the reordering information on the film label or "
                         u"on the supplies tab.");
      EXPECT_EQ(reorder, u"Reorder# 800015-440");
    }
    EXPECT_EQ(ProfileInt(u"LowFilm"), s.lowFilm);
    EXPECT_EQ(ProfileInt(u"NoLowFilm"), s.noLowFilm);
  }
}

// One prompt object is shown twice. The second show reads the film's info, which has no part
// number, so the ribbon's Reorder# text does not carry over. Closing instead of OK leaves
// NoLowFilm unwritten, even with Do Not Show ticked.
TEST_F(PromptTest, AReusedPromptShowsOnlyItsOwnPartNumberAndCloseWritesNothing) {
  Store(kPlain, u"RibbonInfo", "PartNumber=800017-240;");
  Store(kPlain, u"CardCount", "50");
  CDlgLowSupply prompt(kPlain, 0, nullptr);
  std::u16string reorder = u"?";
  Store(kPlain, u"PrinterStatus", "2");
  UserScriptClick(IDOK, IDD_LOW_SUPPLY);
  EXPECT_EQ(prompt.DoModal(), IDOK);
  EXPECT_EQ(prompt.GetReorderText(), CString(u"Reorder# 800017-240"));
  // The film has no part number stored.
  Store(kPlain, u"PrinterStatus", "3");
  // Switches the same object from ribbon (0) to film (1) before its second DoModal.
  prompt.SetSupplyType(1);
  UserScriptCall([&](HWND) { reorder = UserControlText(IDD_LOW_SUPPLY, IDC_REORDER); }, IDD_LOW_SUPPLY);
  UserScriptClick(IDC_DO_NOT_SHOW, IDD_LOW_SUPPLY);
  UserScriptClose(IDD_LOW_SUPPLY);
  EXPECT_EQ(prompt.DoModal(), IDCANCEL);
  EXPECT_EQ(reorder, u"");
  EXPECT_EQ(ProfileInt(u"NoLowFilm"), -99);
}

// Activating another window leaves the prompt in the background; after 6500 ms on the virtual
// clock it has flashed three times.
TEST_F(PromptTest, ALowSupplyPromptLeftWaitingFlashes) {
  Store(kPlain, u"PrinterStatus", "2");
  Store(kPlain, u"CardCount", "50");
  int flashes = -1;
  UserScriptCall(
      [](HWND) {
        // A visible popup outside the dialog, made active so the prompt loses activation.
        HWND other = CreateWindowExW(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
        SetActiveWindow(other);
      },
      IDD_LOW_SUPPLY);
  UserScriptWait(6500);
  UserScriptCall(
      [&](HWND h) {
        for (const UserWindowInfo &w : UserEnumWindows())
          if (w.hwnd == h) flashes = w.flashes;
      },
      IDD_LOW_SUPPLY);
  UserScriptClick(IDOK, IDD_LOW_SUPPLY);
  CDlgLowSupply prompt(kPlain, 0, nullptr);
  prompt.DoModal();
  EXPECT_EQ(flashes, 3);
}

}  // namespace
