// The Device Options page: the rules of each choice, the refresh that brings the
// fields into line, and the supply detection against the simulated printer.
#include <commctrl.h>
#include <winspool.h>

#include <cstring>

#include "flags.h"
#include "page_fixture.h"
#include "page_devopt_ids.h"
#include "pagerules.h"
#include "printerdata.h"
#include "ribbon.h"

namespace {

// Fixture for the Device Options page through DlgPgDevOptProc. It adds a way to write the
// printer's module string, to refresh the page, and to list only the boxes shown after opening.
class DeviceOptions : public PageTest {
 protected:
  // The printer's default asks for the supplies at print time; these tests start without.
  void Open(HANDLE hPrinter = nullptr) {
    ASSERT_NO_FATAL_FAILURE(OpenPage(114, DlgPgDevOptProc, hPrinter));
    if (Checked(IDC_DETECT_AT_PRINT)) Click(IDC_DETECT_AT_PRINT);
    // Boxes counted after opening, including any raised by unchecking detection, are excluded from
    // MessageTexts.
    boxesAtOpen_ = platform::UserMessageBoxes().size();
  }
  size_t boxesAtOpen_ = 0;
  // Sends the page's refresh command, which recomputes the enabled states and corrects the fields.
  void Refresh() { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0); }
  void Modules(const char *text) {
    // Stored with its terminating zero, since the length is strlen plus one.
    ASSERT_NO_FATAL_FAILURE(test_support::StoreValue(kTestPrinter, u"ConfigInfoDriver", text, strlen(text) + 1));
  }
  std::vector<std::u16string> MessageTexts() {
    std::vector<std::u16string> texts;
    std::vector<platform::UserMessageBoxRecord> boxes = platform::UserMessageBoxes();
    for (size_t i = boxesAtOpen_; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    return texts;
  }
};

// The enabled states and the fields a refresh leaves, by flipper, detection,
// disable printing and ribbon.
TEST_F(DeviceOptions, RefreshTable) {
  // Inputs are the module string, detection, disable printing, ribbon and starting duplex. Outputs
  // are the duplex left after the refresh and the enabled state of each control.
  struct CASE {
    const char *modules;
    bool detect, disable;
    LONG ribbon;
    short duplexIn, duplexOut;
    bool lists, group, bothSides, split, rotateBack;
  } cases[] = {
      {"", false, false, RIBBON_YMCK, 2, 2, true, true, true, true, true},
      {"FlipperModule=0;", false, false, RIBBON_YMCK, 2, 1, true, false, false, false, false},
      {"", false, true, RIBBON_YMCK, 2, 2, false, true, false, false, false},
      {"", false, false, RIBBON_YMC, 2, 2, true, true, true, false, true},
      {"", true, false, RIBBON_YMCK, 1, 1, false, false, true, false, false},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.modules << " detect " << c.detect << " disable " << c.disable << " ribbon "
                                    << c.ribbon);
    ASSERT_NO_FATAL_FAILURE(Modules(c.modules));
    Open();
    Dm().dmPublic.dmDuplex = c.duplexIn;
    Dm().dmPrivate.iRibbonType = c.ribbon;
    // Split is set only when the case starts two-sided, so the refresh must clear it where it does
    // not apply.
    Dm().dmPrivate.dwDeviceOptions |= c.duplexIn == 2 ? DEVOPT_SPLIT : 0;
    // The disable-printing bit, the same one CheckBoxesWriteTheirBits sees set by its check box.
    if (c.disable) Dm().dmPrivate.dwDeviceOptions |= 0x40;
    Dm().dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT;
    if (c.detect) Dm().dmPrivate.dwPrintOptions |= DETECT_SUPPLIES_AT_PRINT;
    Refresh();
    EXPECT_EQ(Dm().dmPublic.dmDuplex, c.duplexOut);
    // When the refresh leaves one side, back-side-only must also be cleared.
    if (c.duplexOut == 1) {
      EXPECT_EQ(Dm().dmPrivate.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY, 0u);
    }
    EXPECT_EQ(Enabled(IDC_RIBBON), c.lists);
    EXPECT_EQ(Enabled(IDC_FILM), c.lists);
    EXPECT_EQ(Enabled(IDC_DUAL_GROUP), c.group);
    EXPECT_EQ(Enabled(IDC_BOTH_SIDES), c.bothSides);
    EXPECT_EQ(Enabled(IDC_SPLIT), c.split);
    EXPECT_EQ(Enabled(IDC_ROTATE_BACK), c.rotateBack);
    // Dual pass and invert stay disabled in every row of this table.
    EXPECT_FALSE(Enabled(IDC_DUAL_PASS));
    EXPECT_FALSE(Enabled(IDC_INVERT_F));
    // Closed each time, so the next Open reads that case's module string.
    ClosePage();
  }
}

TEST_F(DeviceOptions, TwoResinBlackRibbonTurnsOnBothSidesAndSplit) {
  Open();
  // Starts with the back area used only for the overlay, so the test can see where the ribbon
  // change moves it.
  Dm().dmPrivate.dwAreaFlags = (Dm().dmPrivate.dwAreaFlags | AREA_BACK_OVERLAY) & ~AREA_BACK_IMAGE;
  Choose(IDC_RIBBON, RIBBON_YMCKK);
  EXPECT_EQ(Dm().dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(Dm().dmPublic.dmDuplex, 2);
  EXPECT_TRUE(Checked(IDC_BOTH_SIDES));
  EXPECT_TRUE(Checked(IDC_SPLIT));
  EXPECT_EQ(Dm().dmPrivate.dwOptions & OPTIONS_BACK_OVERLAY, 0u);
  // The back area that served the overlay only now prints the image on the full card.
  EXPECT_EQ(Dm().dmPrivate.dwAreaFlags & (AREA_BACK_IMAGE | AREA_BACK_FULL_CARD | AREA_BACK_OVERLAY),
            AREA_BACK_IMAGE | AREA_BACK_FULL_CARD);
  // Leaving the two-black ribbon turns split off but keeps two sides, and the back overlay option
  // returns.
  Choose(IDC_RIBBON, RIBBON_YMC);
  EXPECT_FALSE(Checked(IDC_SPLIT));
  EXPECT_EQ(Dm().dmPrivate.dwDeviceOptions & DEVOPT_SPLIT, 0u);
  EXPECT_EQ(Dm().dmPublic.dmDuplex, 2);
  EXPECT_NE(Dm().dmPrivate.dwOptions & OPTIONS_BACK_OVERLAY, 0u);
  EXPECT_NE(Dm().dmPrivate.dwAreaFlags & AREA_BACK_FULL_CARD, 0u);
}

TEST_F(DeviceOptions, CheckBoxesWriteTheirBits) {
  Open();
  Click(IDC_BOTH_SIDES);
  // Checked in either state, because the default duplex decides which way the click goes.
  EXPECT_EQ(Dm().dmPublic.dmDuplex, Checked(IDC_BOTH_SIDES) ? 2 : 1);
  // Both sides must be on before back-on-front and back-only can be tried.
  if (!Checked(IDC_BOTH_SIDES)) Click(IDC_BOTH_SIDES);
  Click(IDC_BACK_ON_FRONT);
  EXPECT_NE(Dm().dmPrivate.dwPrintOptions & PRINTOPT_BACK_ON_FRONT, 0u);
  // Back only sets duplex to one side, clears back-on-front and disables rotate front.
  Click(IDC_BACK_ONLY);
  EXPECT_NE(Dm().dmPrivate.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY, 0u);
  EXPECT_EQ(Dm().dmPublic.dmDuplex, 1);
  EXPECT_EQ(Dm().dmPrivate.dwPrintOptions & PRINTOPT_BACK_ON_FRONT, 0u);
  EXPECT_FALSE(Enabled(IDC_ROTATE_FRONT));
  Click(IDC_ROTATE_BACK);
  EXPECT_NE(Dm().dmPrivate.dwOptions & 0x40000000u, 0u);
  Click(IDC_DISABLE_PRINTING);
  EXPECT_NE(Dm().dmPrivate.dwDeviceOptions & 0x40u, 0u);
  // With printing disabled, the ribbon list and the both-sides box are turned off.
  EXPECT_FALSE(Enabled(IDC_RIBBON));
  EXPECT_FALSE(Enabled(IDC_BOTH_SIDES));
  Draw(page_, "device_options_disabled_printing");
}

TEST_F(DeviceOptions, CutRibbonListStoresTheRowsCode) {
  const char16_t model[] = u"TRAM400S";
  // sizeof includes the terminating zero, so the stored name ends with it.
  ASSERT_TRUE(PdWrite(printer_, model, sizeof(model), PDI_MODEL_NAME));
  Open();
  std::vector<std::u16string> rows = platform::UserItems(114, IDC_RIBBON);
  // This model offers only one ribbon row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], u"K - Premium Resin");
  Choose(IDC_RIBBON, 0);
  // Choosing row 0 stores that row's ribbon code, not the index.
  EXPECT_EQ(Dm().dmPrivate.iRibbonType, RIBBON_K_PRM);
}

TEST_F(DeviceOptions, FullListWithoutAModelName) {
  Open();
  EXPECT_EQ(platform::UserItems(114, IDC_RIBBON).size(), 7u);
  // Without a model name the list index equals the ribbon code.
  EXPECT_EQ(Selection(IDC_RIBBON), Dm().dmPrivate.iRibbonType);
  Draw(page_, "device_options");
}

// Nobody in the package writes the model name: a missing value is answered at
// once, while a busy spooler is still asked again.
TEST_F(DeviceOptions, MissingModelNameCostsNoWait) {
  // Each ERROR_BUSY read costs one sleep before the next try. A value that is missing or without
  // data costs none. "The name" reads back as code 3.
  const char16_t model[] = u"TRAM800";
  struct CASE {
    const char *what;
    bool stored, dataAbsent;
    DWORD busyReads;
    BOOL read;
    LONG code;
    uint64_t sleeps;
  } const cases[] = {
      {"no value", false, false, 0, FALSE, 0, 0},
      {"size without data", true, true, 0, FALSE, 0, 0},
      {"busy, then no value", false, false, 2, FALSE, 0, 2},
      {"busy, then the name", true, false, 3, TRUE, 3, 3},
      {"the name", true, false, 0, TRUE, 3, 0},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    // Both values are removed first, so each case starts from a printer without a model name.
    DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"ModelNameSize"));
    DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"ModelNameData"));
    if (c.stored) {
      ASSERT_TRUE(PdWrite(printer_, model, sizeof(model), PDI_MODEL_NAME));
    }
    // Makes the data value read as missing even when its size was stored.
    platform::SpoolerSetValueAbsent(kTestPrinter, u"PrinterDriverData", u"ModelNameData", c.dataAbsent);
    if (c.busyReads)
      platform::SpoolerFailReads(kTestPrinter, u"PrinterDriverData", u"ModelNameSize", c.busyReads, ERROR_BUSY);
    // Clears the clock counters so Sleeps counts only this call.
    platform::ClockResetStats();
    LONG code = -1;
    EXPECT_EQ(DlgPgDevOptGetModelCode(printer_, nullptr, &code), c.read);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Sleeps(), c.sleeps);
  }
  // The page itself, on a printer without the value, opens without a wait.
  platform::SpoolerSetValueAbsent(kTestPrinter, u"PrinterDriverData", u"ModelNameData", false);
  DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"ModelNameSize"));
  platform::ClockResetStats();
  Open();
  // Opening on a printer without the value must not sleep either, and it falls back to the full
  // list.
  EXPECT_EQ(Sleeps(), 0u);
  EXPECT_EQ(platform::UserItems(114, IDC_RIBBON).size(), 7u);
}

// Adds a simulated printer that reports a two-black ribbon and a clear film.
class DeviceOptionsOnPrinter : public DeviceOptions {
 protected:
  void SetUp() override {
    DeviceOptions::SetUp();
    sim_ = nullptr;
    printer_sim_ = AddSimulatedPrinter();
    sim_->Update([](printersim::State &s) {
      s.ribbon.type = 6;  // YMCKK
      s.film.type = 1;    // clear
    });
  }
  void OpenOnPrinter() { ASSERT_NO_FATAL_FAILURE(Open(printer_sim_)); }
  HANDLE printer_sim_ = nullptr;
};

TEST_F(DeviceOptionsOnPrinter, DetectionSelectsThePrintersRibbon) {
  OpenOnPrinter();
  Dm().dmPrivate.iRibbonType = RIBBON_YMCK;
  Dm().dmPrivate.iFilmType = 0;
  // Turning detection on reads the printer's supplies and selects them, with the same two-sided
  // and split rules as choosing the ribbon by hand.
  Click(IDC_DETECT_AT_PRINT);
  EXPECT_EQ(Dm().dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(Selection(IDC_RIBBON), RIBBON_YMCKK);
  EXPECT_EQ(Dm().dmPublic.dmDuplex, 2);
  EXPECT_TRUE(Checked(IDC_SPLIT));
  // While detection is on, the ribbon cannot be chosen by hand.
  EXPECT_FALSE(Enabled(IDC_RIBBON));
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{
                                u"The Supply settings have been successfully synchronized with the Printer."});
  // Brought to the front again: the printer reports what is chosen, nothing is said.
  Notify(PSN_SETACTIVE);
  // Coming back to the page finds the chosen ribbon already matches the printer, so no new box is
  // shown.
  EXPECT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(Dm().dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT, 0u);
}

TEST_F(DeviceOptionsOnPrinter, MonochromeRibbonIsNotUsable) {
  // Ribbon type 1 is refused, so detection leaves the ribbon as it was and reports the supplies as
  // unavailable.
  sim_->Update([](printersim::State &s) { s.ribbon.type = 1; });
  OpenOnPrinter();
  LONG before = Dm().dmPrivate.iRibbonType;
  Click(IDC_DETECT_AT_PRINT);
  EXPECT_EQ(Dm().dmPrivate.iRibbonType, before);
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{
                                u"The Supply information is unavailable at this time.  View the troubleshooting "
                                u"section of the User's Guide for more information on how to resolve this issue."});
}

TEST_F(DeviceOptionsOnPrinter, UserWithoutAdministrationLosesTheOption) {
  OpenOnPrinter();
  platform::SpoolerSetFullAccessAllowed(false);
  // Detection is set directly, as a device mode saved by another user might carry it.
  Dm().dmPrivate.dwPrintOptions |= DETECT_SUPPLIES_AT_PRINT;
  Notify(PSN_SETACTIVE);
  // Without full access, activation clears the option and disables its box without asking, and the
  // ribbon list becomes usable again.
  EXPECT_EQ(Dm().dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT, 0u);
  EXPECT_FALSE(Checked(IDC_DETECT_AT_PRINT));
  EXPECT_FALSE(Enabled(IDC_DETECT_AT_PRINT));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(Enabled(IDC_RIBBON));
}

TEST_F(DeviceOptionsOnPrinter, DetectButtonSaysWhatItFound) {
  OpenOnPrinter();
  Dm().dmPrivate.iRibbonType = RIBBON_YMC;
  // The first click changes YMC to the printer's ribbon. The second finds it already correct. The
  // third runs after the printer switches to an unusable ribbon.
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_DETECT_RIBBON, BN_CLICKED), 0);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_DETECT_RIBBON, BN_CLICKED), 0);
  sim_->Update([](printersim::State &s) { s.ribbon.type = 1; });
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_DETECT_RIBBON, BN_CLICKED), 0);
  std::vector<std::u16string> texts = MessageTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], u"The ribbon selection has been successfully updated.");
  EXPECT_EQ(texts[1], u"The current ribbon selection is correct.");
  EXPECT_EQ(texts[2].substr(0, 51), u"The ribbon information is unavailable at this time.");
  // These boxes carry the simulated printer's name as their caption.
  EXPECT_EQ(platform::UserMessageBoxes().back().caption, kSimPrinter);
}

}  // namespace
