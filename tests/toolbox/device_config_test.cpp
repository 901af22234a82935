// The configuration page and the silent "DeviceConfig": the printer's modules copied
// into the driver's choice, the retry bound, the monitored events and the display language.
#include <gtest/gtest.h>

#include <map>

#include "platform/cmdline.h"

#include "resource.h"
#include "toolbox_fixture.h"

namespace {

using namespace platform;
using toolbox_test::kPrinter;

// The pairs "Key=value;" of a flag text.
std::map<std::string, std::string> Pairs(const std::string &text) {
  // Only pieces ended by ';' count. A piece without '=' is skipped, and a repeated key keeps its
  // last value. For example, "A=1;B;C=2" gives just {A:"1"}: "B" has no '=' and "C=2" has no
  // closing ';'.
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) break;
    std::string pair = text.substr(at, end - at);
    size_t equals = pair.find('=');
    if (equals != std::string::npos) out[pair.substr(0, equals)] = pair.substr(equals + 1);
    at = end + 1;
  }
  return out;
}

class DeviceConfigTest : public toolbox_test::ToolboxTest {
 protected:
  // "<absent>" holds no ';', so an unstored value reads as an empty map, and each looked-up module
  // reads as "".
  std::map<std::string, std::string> DriverModules() { return Pairs(Stored(kPrinter, u"ConfigInfoDriver")); }
  // The list view keeps its check box as a state image index in bits 12–15: 2 is ticked and 1 is
  // not, which SetChecked writes back the same way.
  static bool Checked(HWND list, int row) {
    UINT state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
  }
  static void SetChecked(HWND list, int row, bool on) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // Both lists and the language box are looked up on the sheet's first page.
  static HWND PageControl(HWND sheet, int id) { return GetDlgItem(PropSheetPages(sheet)[0].hwnd, id); }
};

TEST_F(DeviceConfigTest, DeviceConfigCopiesThePrintersModules) {
  // The module counts the simulated printer reports, the ConfigInfoDriver text stored beforehand
  // (null meaning an empty value), and the module values expected afterwards.
  struct CASE {
    int lam, flipper, mag;
    const char *prior;
    const char *lamAfter, *flipperAfter, *magAfter;
  } cases[] = {
      {0, 1, 1, nullptr, "0", "1", "1"},
      {1, 0, 1, "MagModule=0;FlipperModule=1;LamModule=2;", "1", "0", "1"},
      {2, 1, 0, "LamModule=0;", "2", "1", "0"},
      {0, 0, 0, "FlipperModule=1;MagModule=1;LamModule=1;", "0", "0", "0"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lam << c.flipper << c.mag);
    printer->Update([&](printersim::State &s) {
      s.device.lamModule = c.lam;
      s.device.flipperModule = c.flipper;
      s.device.magModule = c.mag;
    });
    // Each case starts from its own stored text, so the expected values must come from the printer
    // and not from an earlier case.
    if (c.prior) {
      Store(kPrinter, u"ConfigInfoDriver", c.prior, false);
    } else {
      ASSERT_NO_FATAL_FAILURE(test_support::StoreValue(kPrinter, u"ConfigInfoDriver", "", 0));
    }
    Run(u"-p\"Card Printer\" -fDeviceConfig");
    std::map<std::string, std::string> modules = DriverModules();
    EXPECT_EQ(modules["LamModule"], c.lamAfter);
    EXPECT_EQ(modules["FlipperModule"], c.flipperAfter);
    EXPECT_EQ(modules["MagModule"], c.magAfter);
    // DeviceConfig runs without showing any dialog.
    EXPECT_TRUE(UserDialogs().empty());
  }
}

TEST_F(DeviceConfigTest, APrinterThatNeverAnswersIsTriedForThirtySeconds) {
  printer->Update([](printersim::State &s) {
    s.faults.target = {8, 0};
    s.faults.noReply = true;
  });
  uint64_t start = ClockNowMs();
  Run(u"-p\"Card Printer\" -fDeviceConfig");
  uint64_t elapsed = ClockNowMs() - start;
  // Query (8,0) is the module query that the fault leaves unanswered.
  size_t attempts = Commands(8, 0).size();
  EXPECT_GE(attempts, 1u);
  EXPECT_LE(attempts, 30u);
  // It stops at the thirtieth attempt or at the first failure after thirty seconds.
  EXPECT_TRUE(attempts == 30 || elapsed > 30000) << elapsed;
  // A failed detection writes nothing, and the value stays unstored.
  EXPECT_EQ(Stored(kPrinter, u"ConfigInfoDriver"), "<absent>");
}

// The command line the driver's launcher gives the toolbox at printer initialisation
// (the launcher's own test pins it) reaches the detection as the program reads it.
TEST_F(DeviceConfigTest, TheDriversStartRunsTheDetection) {
  const std::u16string launched = u" -p\"Card Printer\" -fDeviceConfig";
  printer->Update([](printersim::State &s) {
    s.device.lamModule = 2;
    s.device.flipperModule = 1;
    s.device.magModule = 0;
  });
  // The run gets the arguments as CommandLineArguments splits the launcher's text, leading blank
  // and quotes included.
  Run(std::u16string(platform::CommandLineArguments(launched)));
  std::map<std::string, std::string> modules = DriverModules();
  EXPECT_EQ(modules["LamModule"], "2");
  EXPECT_EQ(modules["FlipperModule"], "1");
  EXPECT_EQ(modules["MagModule"], "0");
}

TEST_F(DeviceConfigTest, AutoDetectOffLeavesThePrinterAlone) {
  // With AutoDetect at 0, not even the module query is sent.
  ToolboxWriteProfileInt(kPrinter, u"AutoDetect", 0);
  printer->ClearEvents();
  Run(u"-p\"Card Printer\" -fDeviceConfig");
  EXPECT_TRUE(Commands(8, 0).empty());
  EXPECT_EQ(Stored(kPrinter, u"ConfigInfoDriver"), "<absent>");
}

TEST_F(DeviceConfigTest, ThePageShowsAndWritesTheEventsAndTheLanguage) {
  // The stored Monitoring text sets the starting ticks; magModule 0 is what the detection finds.
  Store(kPrinter, u"Monitoring", "LowRibbon=0;CleanPrinter=1;", false);
  printer->Update([](printersim::State &s) { s.device.magModule = 0; });
  std::vector<bool> events, features;
  bool featuresEnabled = true;
  std::vector<std::u16string> languages;
  int language = -1;
  UserScriptCall([&](HWND sheet) {
    HWND eventList = PageControl(sheet, IDC_EVENTS_LIST), featureList = PageControl(sheet, IDC_FEATURES_LIST);
    // Ticks are read before row 0 is ticked, so `events` shows the page as first opened.
    for (int row = 0; row < 4; ++row) events.push_back(Checked(eventList, row));
    for (int row = 0; row < 2; ++row) features.push_back(Checked(featureList, row));
    featuresEnabled = IsWindowEnabled(featureList);
    languages = UserItems(IDD_DEVICE_OPTIONS, IDC_LCD_LANGUAGE);
    language = UserSelection(IDD_DEVICE_OPTIONS, IDC_LCD_LANGUAGE);
    SetChecked(eventList, 0, true);
  });
  UserScriptChooseText(IDC_LCD_LANGUAGE, u"Deutsch");
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  EXPECT_EQ(events, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(features, (std::vector<bool>{true, false}));
  // The feature list is disabled here; the manual-choice test below unticks IDC_AUTO_DETECT and
  // finds it enabled.
  EXPECT_FALSE(featuresEnabled);
  EXPECT_EQ(languages, (std::vector<std::u16string>{u"English", u"Deutsch"}));
  EXPECT_EQ(language, 0);
  std::map<std::string, std::string> monitoring = Pairs(Stored(kPrinter, u"Monitoring"));
  EXPECT_EQ(monitoring["LowRibbon"], "1");
  EXPECT_EQ(monitoring["LowFilm"], "1");
  EXPECT_EQ(monitoring["LowLaminate"], "1");
  // Choosing a language sends exactly one command (20,7); its argument is also what the printer
  // now holds as its LCD language.
  std::vector<printersim::Event> set = Commands(20, 7);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].arg1, 1031u);
  EXPECT_EQ(printer->state().lcdLanguage, 1031);
  // The default 7 would show if AutoDetect were unwritten, so reading 1 means the page stored it.
  EXPECT_EQ(ToolboxGetProfileInt(kPrinter, u"AutoDetect", 7), 1u);
  EXPECT_EQ(DriverModules()["MagModule"], "0");

  // The same language again: no command.
  printer->ClearEvents();
  UserReset();
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  EXPECT_TRUE(Commands(20, 7).empty());
}

TEST_F(DeviceConfigTest, AManualChoiceIsWrittenAlsoAfterAFailedDetection) {
  printer->Update([](printersim::State &s) {
    s.faults.target = {8, 0};
    s.faults.noReply = true;
  });
  Store(kPrinter, u"ConfigInfoDriver", "MagModule=1;FlipperModule=1;LamModule=0;", false);
  std::vector<bool> afterUntick;
  bool enabled = false;
  // The scripted steps run in order: first dismiss the error from the failed module query, then
  // untick auto-detection, then inspect the page.
  UserScriptClick(IDOK, IDD_SET_ERROR);  // the printer does not answer the module query
  UserScriptClick(IDC_AUTO_DETECT);
  UserScriptCall([&](HWND sheet) {
    HWND featureList = PageControl(sheet, IDC_FEATURES_LIST);
    enabled = IsWindowEnabled(featureList);
    for (int row = 0; row < 2; ++row) afterUntick.push_back(Checked(featureList, row));
    SetChecked(featureList, 1, false);  // no magnetic encoder
    toolbox_test::DrawPicture(PropSheetPages(sheet)[0].hwnd, "configuration_manual");
  });
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  EXPECT_TRUE(enabled);
  // With detection failed, both features show the stored ConfigInfoDriver values (MagModule=1,
  // FlipperModule=1).
  EXPECT_EQ(afterUntick, (std::vector<bool>{true, true}));
  EXPECT_EQ(DriverModules()["MagModule"], "0");
  EXPECT_EQ(DriverModules()["FlipperModule"], "1");
  // Unticking auto-detection is saved as AutoDetect 0.
  EXPECT_EQ(ToolboxGetProfileInt(kPrinter, u"AutoDetect", 7), 0u);
}

TEST_F(DeviceConfigTest, WithoutLanguagesTheListSaysUnknown) {
  printer->Update([](printersim::State &s) {
    // With query (20,9) unanswered, the page has no languages to list; it shows only "Unknown",
    // disables the box and sends no (20,7) even on OK.
    s.faults.target = {20, 9};
    s.faults.noReply = true;
  });
  std::vector<std::u16string> languages;
  bool enabled = true;
  UserScriptCall([&](HWND) {
    languages = UserItems(IDD_DEVICE_OPTIONS, IDC_LCD_LANGUAGE);
    enabled = UserControlEnabled(IDD_DEVICE_OPTIONS, IDC_LCD_LANGUAGE);
  });
  PropSheetScriptOk();
  Run(u"-p\"Card Printer\" -fToolBox");
  EXPECT_EQ(languages, std::vector<std::u16string>{u"Unknown"});
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(Commands(20, 7).empty());
}

}  // namespace
