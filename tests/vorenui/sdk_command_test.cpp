// The command table of the programming interface: names compared exactly,
// absent arguments, the detection and ribbon commands on the simulated printer.
#include <cstdlib>

#include "docevents.h"
#include "page_devopt_ids.h"
#include "pagerules.h"
#include "platform/user_draw.h"
#include "ribbon.h"
#include "sdkxml.h"
#include "sheet_fixture.h"
#include "support/sim_printer.h"

namespace {

const char16_t kSimPrinter[] = u"Sim Card Printer";
// Passed wherever a command takes a name, handle or pointer, to mark that argument as left out.
constexpr LONG_PTR kAbsent = -1;

class SdkCommands : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kSimPrinter, u"USB001", sim_));
    // The supplies the simulated printer reports. The detection tests expect them to read back as
    // RIBBON_YMCKK, film type 1 and front laminate type 2.
    sim_->Update([](printersim::State &s) {
      s.ribbon.type = 6;  // YMCKK
      s.film.type = 2;    // holographic
      s.laminate[0].type = 4;
    });
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kSimPrinter, &sim_printer_, &all));
    ASSERT_TRUE(FormsWritePrinterData(sim_printer_));
    platform::ClockAdvance(10000);
    SupplyQueryTimesReset();
    dm_ = Defaults(kSimPrinter);
    // The test device mode starts on a ribbon other than the reported YMCKK, so a detection that
    // takes the printer's answer visibly changes it.
    dm_.dmPrivate.iRibbonType = RIBBON_YMCKI;
  }
  void TearDown() override {
    ClosePrinter(sim_printer_);
    SheetTest::TearDown();
  }
  // Forwards to the interface unchanged. Every test expects 0 from it, whether the command worked,
  // was refused or is unknown.
  LONG Call(LPCWSTR command, BSTR *result, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
    return QSDKDriverInterface(command, result, a1, a2, a3);
  }
  LONG_PTR Name() const { return reinterpret_cast<LONG_PTR>(kSimPrinter); }
  LONG_PTR Handle() const { return reinterpret_cast<LONG_PTR>(sim_printer_); }
  // Not const, because commands write their results through this pointer into dm_.
  LONG_PTR Devmode() { return reinterpret_cast<LONG_PTR>(&dm_); }

  std::shared_ptr<printersim::Printer> sim_;
  HANDLE sim_printer_ = nullptr;
  CARD_DEVMODE dm_;
};

TEST_F(SdkCommands, NamesAreComparedExactly) {
  struct {
    LPCWSTR command;
    const char16_t *result;
  } const cases[] = {
      {u"autoribbonselect", u"Unsupported"}, {u"LanguageSupport", u"Success"}, {u"languagesupport", u"Unsupported"},
      {u"", u"Unsupported"},                 {nullptr, u"Unsupported"},        {u"DevmodeToXML ", u"Unsupported"},
  };
  for (const auto &c : cases) {
    // The result starts as "before" so that each case can tell whether the command replaced it.
    // Only the exact, case-sensitive "LanguageSupport" gives "Success". Lower case, empty, null
    // and a trailing blank all give "Unsupported".
    BSTR result = SysAllocString(u"before");
    EXPECT_EQ(Call(c.command, &result, kAbsent, kAbsent, kAbsent), 0);
    EXPECT_EQ(std::u16string(result), c.result);
    SysFreeString(result);
  }
  // Without a place for the result nothing is written.
  EXPECT_EQ(Call(u"LanguageSupport", nullptr, kAbsent, kAbsent, kAbsent), 0);
  // A null result pointer still gives 0, both for a known name and an unknown one.
  EXPECT_EQ(Call(u"Nothing", nullptr, kAbsent, kAbsent, kAbsent), 0);
}

// -1 and null both mean "left out": the command does nothing; only a null XML
// text is a document that is not there, and refused as such.
TEST_F(SdkCommands, AbsentArgumentsDoNothing) {
  // Snapshot of dm_, compared byte for byte once every case has run.
  const CARD_DEVMODE before = dm_;
  BSTR xml = SysAllocString(u"untouched");
  BSTR document = SysAllocString(u"<PRINTER><CARD Copies='5'/></PRINTER>");
  // DevmodeToXML takes the address of a BSTR to fill. XMLToDevmode takes the BSTR itself to read.
  const LONG_PTR xmlOut = reinterpret_cast<LONG_PTR>(&xml), xmlIn = reinterpret_cast<LONG_PTR>(document);
  struct {
    LPCWSTR command;
    LONG_PTR a1, a2, a3;
  } const cases[] = {
      {u"DevmodeToXML", Name(), xmlOut, kAbsent}, {u"DevmodeToXML", Name(), xmlOut, 0},
      {u"DevmodeToXML", kAbsent, xmlOut, Devmode()}, {u"DevmodeToXML", Name(), 0, Devmode()},
      {u"XMLToDevmode", 0, xmlIn, Devmode()},
      {u"XMLToDevmode", Name(), kAbsent, Devmode()}, {u"AutoRibbonSelect", Name(), Handle(), 0},
      {u"AutoRibbonSelect", Name(), kAbsent, Devmode()}, {u"AutoFilmSelect", 0, Handle(), Devmode()},
      {u"RibbonSetup", Name(), Handle(), kAbsent},
  };
  for (const auto &c : cases) {
    BSTR result = SysAllocString(u"result");
    EXPECT_EQ(Call(c.command, &result, c.a1, c.a2, c.a3), 0);
    // Each case must leave the result text exactly as it was.
    EXPECT_EQ(std::u16string(result), u"result");
    SysFreeString(result);
  }
  BSTR result = SysAllocString(u"result");
  // A null document, with the name and device mode present, is the only case that writes a reason
  // into the result.
  EXPECT_EQ(Call(u"XMLToDevmode", &result, Name(), 0, Devmode()), 0);
  EXPECT_EQ(std::u16string(result), u"Refused: there is no document");
  SysFreeString(result);
  EXPECT_EQ(std::u16string(xml), u"untouched");
  EXPECT_EQ(memcmp(&dm_, &before, sizeof(dm_)), 0);
  // None of these calls may open a dialog.
  EXPECT_TRUE(platform::UserDialogs().empty());
  SysFreeString(xml);
  SysFreeString(document);
}

// Each detection asks the printer for its own supply only.
TEST_F(SdkCommands, DetectionsTakeWhatThePrinterReports) {
  const CARD_DEVMODE start = dm_;
  // No result text is needed here; the effect is read from dm_.
  EXPECT_EQ(Call(u"AutoRibbonSelect", nullptr, Name(), Handle(), Devmode()), 0);
  EXPECT_EQ(dm_.dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(dm_.dmPrivate.iFilmType, start.dmPrivate.iFilmType);
  // dm_ is reset between detections, so each check sees only the field its own command sets.
  dm_ = start;
  EXPECT_EQ(Call(u"AutoFilmSelect", nullptr, Name(), Handle(), Devmode()), 0);
  EXPECT_EQ(dm_.dmPrivate.iFilmType, 1);
  EXPECT_EQ(dm_.dmPrivate.iRibbonType, start.dmPrivate.iRibbonType);
  dm_ = start;
  EXPECT_EQ(Call(u"AutoLaminateSelect", nullptr, Name(), Handle(), Devmode()), 0);
  EXPECT_EQ(dm_.dmPrivate.iLamTypeFront, 2);
  EXPECT_EQ(dm_.dmPrivate.iRibbonType, start.dmPrivate.iRibbonType);
  // The detections must leave the localization reference count where the fixture recorded it.
  EXPECT_EQ(LocalizeReferenceCount(), localizeStart_);
}

TEST_F(SdkCommands, RibbonSetupChangesTheDeviceModeOnlyWithOk) {
  // With detection at print time the list is the printer's to choose.
  dm_.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT;
  const CARD_DEVMODE before = dm_;
  // The first dialog is scripted to close. It is recorded as IDCANCEL, so the device mode must
  // stay byte for byte as it was.
  platform::UserScriptClose();
  EXPECT_EQ(Call(u"RibbonSetup", nullptr, Name(), Handle(), Devmode()), 0);
  EXPECT_EQ(memcmp(&dm_, &before, sizeof(dm_)), 0);

  // Row 0 of the full list is YMC.
  platform::UserScriptChoose(IDC_RIBBON, 0);
  platform::UserScriptCall(
      [](HWND dialog) {
        // A picture of the dialog is saved only when CARD_DRAW_DIR is set; otherwise the callback
        // does nothing.
        if (const char *dir = std::getenv("CARD_DRAW_DIR"))
          platform::UserDrawWindow(dialog, std::string(dir) + "/vorenui_sdk_ribbon_setup.png");
      });
  platform::UserScriptClick(IDOK);
  EXPECT_EQ(Call(u"RibbonSetup", nullptr, Name(), Handle(), Devmode()), 0);
  EXPECT_EQ(dm_.dmPrivate.iRibbonType, RIBBON_YMC);
  std::vector<platform::UserDialogRecord> dialogs = platform::UserDialogs();
  // Two dialogs are recorded, in run order: the cancelled one and the one ended with OK.
  ASSERT_EQ(dialogs.size(), 2u);
  // The run shows a copy of template 172, so the dialog has no template number.
  EXPECT_EQ(dialogs[0].templateId, 0);
  EXPECT_EQ(dialogs[0].result, IDCANCEL);
  EXPECT_EQ(dialogs[1].result, IDOK);
  EXPECT_FALSE(dialogs[1].endedIdle);
}

// The Detect button of the dialog asks the printer and says what it found.
TEST_F(SdkCommands, RibbonSetupDetectButton) {
  // Detect reads the YMCKK ribbon set up in SetUp and reports it in a single message box, and OK
  // then keeps that choice.
  platform::UserScriptClick(IDC_DETECT_RIBBON);
  platform::UserScriptClick(IDOK);
  EXPECT_EQ(Call(u"RibbonSetup", nullptr, Name(), Handle(), Devmode()), 0);
  EXPECT_EQ(dm_.dmPrivate.iRibbonType, RIBBON_YMCKK);
  std::vector<platform::UserMessageBoxRecord> boxes = platform::UserMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The ribbon selection has been successfully updated.");
}

}  // namespace
