// Document and printer events on a printer served by the language monitor and
// the simulated printer: print-time supply detection, the programs started
// with a document, the forms written at installation.
#include "docevents.h"

#include <winspool.h>

#include "devmode.h"
#include "supply.h"
#include "forms.h"
#include "media.h"
#include "pagerules.h"
#include "platform/process_test.h"
#include "platform/text.h"
#include "platform/spooler_test.h"
#include "platform/user_test.h"
#include "ribbon.h"
#include "sdkxml.h"
#include "support/sim_printer.h"
#include "localization.h"

#include <cstddef>
#include <functional>

namespace {

const char16_t kPrinter[] = u"Sim Card Printer";

class DocEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Virtual);
    platform::SpoolerReset();
    platform::UserReset();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kPrinter, u"USB001", sim_));
    sim_->Update([](printersim::State &s) {
      s.ribbon.type = 6;  // YMCKK
      s.film.type = 2;    // holographic
      s.laminate[0].type = 4;
      s.laminate[1].type = 0;
    });
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
    // Well past the start of the clock, so that the first query of a supply is a fresh one.
    platform::ClockAdvance(10000);
    SupplyQueryTimesReset();
  }
  void TearDown() override {
    EXPECT_EQ(LocalizeReferenceCount(), 0);
    ClosePrinter(printer_);
    platform::SpoolerReset();
    platform::ProcessTestReset();
    platform::UserReset();
  }
  CARD_DEVMODE Detecting(DWORD options, LONG film) {
    CARD_DEVMODE dm;
    EXPECT_TRUE(DmSetDefaults(printer_, &dm, kPrinter));
    dm.dmPrivate.dwPrintOptions |= options;
    dm.dmPrivate.iFilmType = film;
    return dm;
  }
  INT CreateDc(CARD_DEVMODE *dm, BOOL ic = FALSE, ULONG size = sizeof(DOCEVENT_CREATEDCPRE)) {
    DOCEVENT_CREATEDCPRE in = {nullptr, const_cast<PWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(dm), ic};
    return DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, size, &in, 0, nullptr);
  }
  static std::u16string Launched() {
    std::u16string all;
    for (const auto &s : platform::ProcessStarts()) all += s.commandLine + u"\n";
    return all;
  }

  std::shared_ptr<printersim::Printer> sim_;
  HANDLE printer_ = nullptr;
};

TEST_F(DocEvents, CreateDcFollowsTheReportedRibbonFilmAndLaminate) {
  CARD_DEVMODE dm = Detecting(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT, 0);
  ASSERT_NE(dm.dmPrivate.iRibbonType, RIBBON_YMCKK);
  ASSERT_EQ(CreateDc(&dm), DOCUMENTEVENT_SUCCESS);
  // YMCKK on a printer with a flipper: both sides, one panel set split, no back overlay.
  EXPECT_EQ(dm.dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(dm.dmPublic.dmDuplex, 2);
  EXPECT_NE(dm.dmPrivate.dwDeviceOptions & DEVOPT_SPLIT, 0u);
  EXPECT_EQ(dm.dmPrivate.dwOptions & OPTIONS_BACK_OVERLAY, 0u);
  // Holographic film, with the card stock's built-in transfer values.
  EXPECT_EQ(dm.dmPrivate.iFilmType, 1);
  DWORD rows = 0;
  const MEDIA_INFO_DEFAULT *table = MediaGetBuiltinTable(&rows);
  const MEDIA_INFO_DEFAULT *row = MediaFindRow(table, rows, dm.dmPrivate.iCardType);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(dm.dmPrivate.iTransferDwell[0], row->iTransferDwell);
  EXPECT_EQ(dm.dmPrivate.iTransferTemp[0], row->iTransferTemp);
  // Laminate type 4 in front, with the speeds of its row.
  EXPECT_EQ(dm.dmPrivate.iLamTypeFront, 2);
  EXPECT_EQ(dm.dmPrivate.wLamSpeedFront, LamGetDefaultSpeed(dm.dmPrivate.iCardType, 2, dm.dmPrivate.iLamTypeBack, 0));
  // The options stay, and nothing was shown.
  EXPECT_NE(dm.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT, 0u);
  EXPECT_TRUE(platform::UserMessageBoxes().empty());
}

// A field of the whole device mode, by its place.
struct DM_FIELD {
  size_t offset, size;
};
#define DM_FIELD_OF(m) DM_FIELD{offsetof(CARD_DEVMODE, m), sizeof(static_cast<CARD_DEVMODE *>(nullptr)->m)}

// Every byte outside `fields` as in `expected`; the name of the first one that differs.
std::string FirstChangedByte(const CARD_DEVMODE &got, const CARD_DEVMODE &expected, const std::vector<DM_FIELD> &fields) {
  const BYTE *a = reinterpret_cast<const BYTE *>(&got), *b = reinterpret_cast<const BYTE *>(&expected);
  for (size_t i = 0; i < sizeof(CARD_DEVMODE); ++i) {
    bool decided = false;
    for (const DM_FIELD &f : fields) decided = decided || (i >= f.offset && i < f.offset + f.size);
    if (!decided && a[i] != b[i]) return "byte " + std::to_string(i);
  }
  return "";
}

// Detection at CreateDC and ResetDC and the programming interface's detection
// commands hand back only what they decided: the caller's name, its fields the
// validated copy does not carry and every other setting stay as given.
TEST_F(DocEvents, DetectionWritesBackOnlyWhatItDecided) {
  ASSERT_TRUE(FormsWritePrinterData(printer_));
  const std::vector<DM_FIELD> ribbon = {DM_FIELD_OF(dmPrivate.iRibbonType), DM_FIELD_OF(dmPublic.dmDuplex),
                                        DM_FIELD_OF(dmPrivate.dwDeviceOptions), DM_FIELD_OF(dmPrivate.dwOptions),
                                        DM_FIELD_OF(dmPrivate.dwAreaFlags)};
  const std::vector<DM_FIELD> film = {DM_FIELD_OF(dmPrivate.iFilmType), DM_FIELD_OF(dmPrivate.iTransferDwell),
                                      DM_FIELD_OF(dmPrivate.iTransferTemp)};
  const std::vector<DM_FIELD> laminate = {DM_FIELD_OF(dmPrivate.iLamTypeFront), DM_FIELD_OF(dmPrivate.iLamTypeBack),
                                          DM_FIELD_OF(dmPrivate.wLamSpeedFront), DM_FIELD_OF(dmPrivate.wLamSpeedBack),
                                          DM_FIELD_OF(dmPrivate.wLamTempFront), DM_FIELD_OF(dmPrivate.wLamTempBack)};
  std::vector<DM_FIELD> all = ribbon;
  all.insert(all.end(), film.begin(), film.end());
  all.insert(all.end(), laminate.begin(), laminate.end());
  auto sdk = [this](LPCWSTR command) {
    return [this, command](CARD_DEVMODE *dm) {
      QSDKDriverInterface(command, nullptr, reinterpret_cast<LONG_PTR>(kPrinter), reinterpret_cast<LONG_PTR>(printer_),
                          reinterpret_cast<LONG_PTR>(dm));
    };
  };
  struct RUN {
    const char *what;
    std::vector<DM_FIELD> fields;
    bool ribbon, film, laminate;
    std::function<void(CARD_DEVMODE *)> run;
  } const runs[] = {
      {"CreateDC", all, true, true, true, [this](CARD_DEVMODE *dm) { CreateDc(dm); }},
      {"ResetDC", all, true, true, true,
       [this](CARD_DEVMODE *dm) {
         DEVMODEW *in = &dm->dmPublic;
         DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_RESETDCPRE, sizeof(in), &in, 0, nullptr);
       }},
      {"AutoRibbonSelect", ribbon, true, false, false, sdk(u"AutoRibbonSelect")},
      {"AutoFilmSelect", film, false, true, false, sdk(u"AutoFilmSelect")},
      {"AutoLaminateSelect", laminate, false, false, true, sdk(u"AutoLaminateSelect")},
  };
  CARD_DEVMODE start = Detecting(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT, 0);
  // Public fields the merge never takes, which the caller still owns.
  start.dmPublic.dmLogPixels = 96;
  start.dmPublic.dmPelsWidth = 1016;
  ASSERT_EQ(std::u16string(start.dmPublic.dmDeviceName), kPrinter);
  // Silent first: the spooler keeps the answers it once had.
  for (bool answers : {false, true}) {
    sim_->Update([answers](printersim::State &s) { s.faults.disconnected = !answers; });
    for (const RUN &r : runs) {
      SCOPED_TRACE(testing::Message() << r.what << (answers ? " on the printer" : " without an answer"));
      platform::ClockAdvance(10000);
      CARD_DEVMODE dm = start;
      r.run(&dm);
      if (!answers) {
        EXPECT_EQ(memcmp(&dm, &start, sizeof(dm)), 0) << FirstChangedByte(dm, start, {});
        continue;
      }
      EXPECT_EQ(FirstChangedByte(dm, start, r.fields), "");
      EXPECT_EQ(dm.dmPrivate.iRibbonType, r.ribbon ? RIBBON_YMCKK : start.dmPrivate.iRibbonType);
      EXPECT_EQ(dm.dmPublic.dmDuplex, r.ribbon ? 2 : start.dmPublic.dmDuplex);
      EXPECT_EQ(dm.dmPrivate.iFilmType, r.film ? 1 : 0);
      EXPECT_EQ(dm.dmPrivate.iLamTypeFront, r.laminate ? 2 : 0);
    }
  }
  // A public part that ends early: the detected ribbon goes into the private part where the caller has it.
  constexpr WORD kShort = 212;
  std::vector<BYTE> shortIn(sizeof(CARD_DEVMODE));
  memcpy(shortIn.data(), &start, kShort);
  memcpy(shortIn.data() + kShort, &start.dmPrivate, sizeof(start.dmPrivate));
  reinterpret_cast<DEVMODEW *>(shortIn.data())->dmSize = kShort;
  reinterpret_cast<DEVMODEW *>(shortIn.data())->dmDriverExtra = sizeof(CARD_DEVMODE) - kShort;
  std::vector<BYTE> shortOut = shortIn;
  sdk(u"AutoRibbonSelect")(reinterpret_cast<CARD_DEVMODE *>(shortOut.data()));
  CARD_DEVMODE got = start, want = start;
  memcpy(&got, shortOut.data(), kShort);
  memcpy(&got.dmPrivate, shortOut.data() + kShort, sizeof(got.dmPrivate));
  got.dmPublic.dmSize = start.dmPublic.dmSize;
  got.dmPublic.dmDriverExtra = start.dmPublic.dmDriverExtra;
  EXPECT_EQ(FirstChangedByte(got, want, ribbon), "");
  EXPECT_EQ(got.dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(memcmp(shortOut.data() + kShort + sizeof(CARD_DEVMODE_PRIVATE),
                   shortIn.data() + kShort + sizeof(CARD_DEVMODE_PRIVATE), sizeof(CARD_DEVMODE) - kShort - sizeof(CARD_DEVMODE_PRIVATE)),
            0);
  EXPECT_EQ(reinterpret_cast<DEVMODEW *>(shortOut.data())->dmSize, kShort);
}

// A device mode whose private part is another driver's: what a detection
// decides has no place there, and none of its consequences in the public part
// (the sides of a detected ribbon) go back without it.
TEST_F(DocEvents, DetectionOnAForeignPrivatePartChangesNothing) {
  ASSERT_TRUE(FormsWritePrinterData(printer_));
  CARD_DEVMODE start = Detecting(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT, 0);
  ASSERT_EQ(start.dmPublic.dmDuplex, 1);
  for (WORD extra : {WORD{CARD_DM_PRIVATE_SIZE}, WORD{CARD_DM_PRIVATE_SIZE + 64}}) {
    std::vector<BYTE> foreign(CARD_DM_PUBLIC_SIZE + extra);
    memcpy(foreign.data(), &start.dmPublic, CARD_DM_PUBLIC_SIZE);
    for (size_t i = CARD_DM_PUBLIC_SIZE; i < foreign.size(); ++i) foreign[i] = static_cast<BYTE>(i * 7 + 3);
    reinterpret_cast<DEVMODEW *>(foreign.data())->dmDriverExtra = extra;
    for (LPCWSTR command : {u"AutoRibbonSelect", u"AutoFilmSelect", u"AutoLaminateSelect"}) {
      SCOPED_TRACE(testing::Message() << platform::WideToUtf8(command) << ", dmDriverExtra " << extra);
      platform::ClockAdvance(10000);
      std::vector<BYTE> dm = foreign;
      EXPECT_EQ(QSDKDriverInterface(command, nullptr, reinterpret_cast<LONG_PTR>(kPrinter),
                                    reinterpret_cast<LONG_PTR>(printer_), reinterpret_cast<LONG_PTR>(dm.data())),
                0);
      EXPECT_EQ(dm, foreign);
    }
    std::vector<BYTE> dm = foreign;
    EXPECT_EQ(CreateDc(reinterpret_cast<CARD_DEVMODE *>(dm.data())), DOCUMENTEVENT_SUCCESS);
    EXPECT_EQ(dm, foreign);
  }
}

// No film: the film is neither asked for nor set, the ribbon still is.
TEST_F(DocEvents, NoFilmRunsTheRibbonStepOnly) {
  CARD_DEVMODE dm = Detecting(DETECT_SUPPLIES_AT_PRINT, -1);
  ASSERT_EQ(CreateDc(&dm), DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(dm.dmPrivate.iRibbonType, RIBBON_YMCKK);
  EXPECT_EQ(dm.dmPrivate.iFilmType, -1);
}

TEST_F(DocEvents, NothingChangesWithoutDetectionBidiOrAFullDeviceMode) {
  const CARD_DEVMODE start = Detecting(DETECT_SUPPLIES_AT_PRINT, 0);
  struct CASE {
    const char *what;
    DWORD options;
    BOOL ic;
    WORD driverExtra;
  } cases[] = {
      {"no option", 0, FALSE, CARD_DM_PRIVATE_SIZE},
      {"information context", DETECT_SUPPLIES_AT_PRINT, TRUE, CARD_DM_PRIVATE_SIZE},
      {"1355 bytes", DETECT_SUPPLIES_AT_PRINT, FALSE, CARD_DM_PRIVATE_SIZE - 1},
  };
  for (const CASE &c : cases) {
    CARD_DEVMODE dm = start;
    dm.dmPrivate.dwPrintOptions =
        (dm.dmPrivate.dwPrintOptions & ~(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT)) | c.options;
    dm.dmPublic.dmDriverExtra = c.driverExtra;
    CARD_DEVMODE before = dm;
    EXPECT_EQ(CreateDc(&dm, c.ic), DOCUMENTEVENT_SUCCESS) << c.what;
    EXPECT_EQ(memcmp(&dm, &before, sizeof(dm)), 0) << c.what;
  }
  // A device mode of another layout (a larger public part) is never run through the pages.
  std::vector<BYTE> foreign(2000, 0);
  memcpy(foreign.data(), &start.dmPublic, sizeof(start.dmPublic));
  memcpy(foreign.data() + 300, &start.dmPrivate, sizeof(start.dmPrivate));
  reinterpret_cast<DEVMODEW *>(foreign.data())->dmSize = 300;
  std::vector<BYTE> foreignBefore = foreign;
  DOCEVENT_CREATEDCPRE in = {nullptr, const_cast<PWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(foreign.data()), FALSE};
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof(in), &in, 0, nullptr), 1);
  EXPECT_EQ(foreign, foreignBefore);
  // A printer without bidirectional support: no detection, no programs.
  DWORD needed = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, info.data(), needed, &needed));
  reinterpret_cast<PRINTER_INFO_2W *>(info.data())->Attributes &= ~PRINTER_ATTRIBUTE_ENABLE_BIDI;
  ASSERT_TRUE(SetPrinterW(printer_, 2, info.data(), 0));
  ASSERT_FALSE(PrinterHasBidi(printer_));
  CARD_DEVMODE dm = start;
  EXPECT_EQ(CreateDc(&dm), DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(memcmp(&dm, &start, sizeof(dm)), 0);
  DWORD job = 7;
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof(job), &job, 0, nullptr), 1);
  EXPECT_TRUE(platform::ProcessStarts().empty());
  // Events outside 1..13 are not ours.
  for (int e : {0, 14, 99}) EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, e, 0, nullptr, 0, nullptr), 0) << e;
  for (int e : {2, 4, 12}) EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, e, 0, nullptr, 0, nullptr), 1) << e;
}

TEST_F(DocEvents, AQueryWithinTwoSecondsOfTheLastUsesDefaultAccess) {
  // Each supply keeps the time of its last query on the platform clock.
  DWORD last = 0;
  EXPECT_EQ(SupplyQueryModeNow(&last), SUPPLY_QUERY_ADMIN_OR_USER);
  struct STEP {
    uint64_t gap;
    int mode;
  } steps[] = {{1999, SUPPLY_QUERY_USER}, {2000, SUPPLY_QUERY_ADMIN_OR_USER}, {0, SUPPLY_QUERY_USER},
               {1000, SUPPLY_QUERY_USER}, {5000, SUPPLY_QUERY_ADMIN_OR_USER}};
  for (const STEP &s : steps) {
    platform::ClockAdvance(s.gap);
    EXPECT_EQ(SupplyQueryModeNow(&last), s.mode) << s.gap;
    EXPECT_EQ(last, GetTickCount());
  }
  // A detection with the ribbon query due reads with administrator access,
  // which a user without that right tries and then falls back from.
  platform::SpoolerSetFullAccessAllowed(false);
  CARD_DEVMODE dm = Detecting(DETECT_SUPPLIES_AT_PRINT, -1);
  ASSERT_EQ(CreateDc(&dm), DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(dm.dmPrivate.iRibbonType, RIBBON_YMCKK);
}

TEST_F(DocEvents, StartDocStartsTheMonitorAndThePromptsDue) {
  DWORD job = 7;
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof(job), &job, 0, nullptr), 1);
  std::u16string all = Launched();
  EXPECT_NE(all.find(u"-ID7"), std::u16string::npos);
  EXPECT_NE(all.find(u"-fCleanPrompt"), std::u16string::npos);
  EXPECT_NE(all.find(u"-fLowSupplies"), std::u16string::npos);
  // Low film off: no low-supply prompt; cleaning off: no cleaning prompt.
  platform::ProcessTestReset();
  platform::ProcessSetRecordOnly(true);
  const char text[] = "LowRibbon=1;LowFilm=0;LowLaminate=1;CleanPrinter=0;";
  ASSERT_EQ(SetPrinterDataA(printer_, "Monitoring", REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof(text)),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof(job), &job, 0, nullptr), 1);
  all = Launched();
  EXPECT_NE(all.find(u"-ID7"), std::u16string::npos);
  EXPECT_EQ(all.find(u"-fCleanPrompt"), std::u16string::npos);
  EXPECT_EQ(all.find(u"-fLowSupplies"), std::u16string::npos);
}

TEST_F(DocEvents, PrinterEventsAndUpgrade) {
  DWORD count = 0, needed = 0;
  std::vector<BYTE> forms(4096);
  EXPECT_FALSE(FormsReadPrinterData(printer_, &count, forms.data(), 4096, &needed, FORMS_WHICH_NORMAL));
  EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_TRUE(FormsReadPrinterData(printer_, &count, forms.data(), 4096, &needed, FORMS_WHICH_NORMAL));
  EXPECT_NE(Launched().find(u"-fDeviceConfig"), std::u16string::npos);
  // A cache refresh reopens the printer as the spooler (here the thread acts for nobody, so
  // there is no client to return to) and starts the device configuration.
  platform::ProcessTestReset();
  platform::ProcessSetRecordOnly(true);
  EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
  EXPECT_NE(Launched().find(u"-fDeviceConfig"), std::u16string::npos);
  EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(kPrinter), 99, 0, 0));

  // A name that a command line cannot carry as one argument starts nothing.
  for (const char16_t *name : {u"Card\" -fClean", u"Card\tPrinter"}) {
    EXPECT_FALSE(PrinterNameFitsCommandLine(name));
    if (!platform::SpoolerAddPrinter(name, u"Card Driver")) continue;
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(name), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_TRUE(platform::ProcessStarts().empty());
  }
  EXPECT_TRUE(PrinterNameFitsCommandLine(kPrinter));

  DRIVER_UPGRADE_INFO_1W upgrade = {const_cast<LPWSTR>(kPrinter), nullptr};
  EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&upgrade)));
  SetLastError(0);
  EXPECT_FALSE(DrvUpgradePrinter(3, reinterpret_cast<LPBYTE>(&upgrade)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DrvUpgradePrinter(2, nullptr));
  DRIVER_UPGRADE_INFO_1W missing = {const_cast<LPWSTR>(u"No Such Printer"), nullptr};
  EXPECT_FALSE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&missing)));
}

}  // namespace
