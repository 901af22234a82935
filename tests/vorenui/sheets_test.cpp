// The sheet and device-mode entry points: size, permission and copy rules, the
// pages of each sheet, what OK writes and what Cancel leaves alone.
#include <prsht.h>

#include "pagecommon.h"
#include "ribbon.h"
#include "sheet_fixture.h"

namespace {

using platform::PropSheetPages;

struct HEADER_CASE {
  DWORD fMode;
  bool withOutput;
  LONG result;
  bool outputWritten;
};

TEST_F(SheetTest, DocumentPropertySheetsWithoutSheetAnswersSizeAndCopies) {
  const HEADER_CASE cases[] = {
      {0, true, 1356, false},
      {DM_COPY, false, 1356, false},
      {DM_NOPERMISSION | DM_COPY, true, 0, false},
      {DM_IN_BUFFER, true, 0, false},
      {DM_COPY, true, IDOK, true},
      {DM_UPDATE, true, IDOK, true},
  };
  for (const HEADER_CASE &c : cases) {
    CARD_DEVMODE out;
    memset(&out, 0xCD, sizeof(out));
    DOCUMENTPROPERTYHEADER h = {};
    h.cbSize = sizeof(h);
    h.hPrinter = printer_;
    h.pszPrinterName = const_cast<LPWSTR>(kTestPrinter);
    h.pdmOut = c.withOutput ? reinterpret_cast<DEVMODEW *>(&out) : nullptr;
    h.fMode = c.fMode;
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), c.result) << c.fMode;
    if (c.fMode == 0 || !c.withOutput) {
      EXPECT_EQ(h.cbOut, 1356u);
    }
    CARD_DEVMODE untouched;
    memset(&untouched, 0xCD, sizeof(untouched));
    if (c.outputWritten) {
      CARD_DEVMODE expected = Defaults(kTestPrinter);
      ASSERT_TRUE(DmReadPrinterDefault(printer_, &expected));
      EXPECT_EQ(memcmp(&out, &expected, sizeof(out)), 0) << c.fMode;
    } else {
      EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0) << c.fMode;
    }
  }
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, 0), -1);
  PROPSHEETUI_INFO info = {};
  EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);
}

// An input with a shorter private part than ours (another version's, or a
// public part alone) gives our whole device mode: every byte the header
// claims is the driver's, whatever the caller's buffer held before, and the
// output taken as the next input comes back the same.
TEST_F(SheetTest, ShortPrivatePartComesBackWhole) {
  CARD_DEVMODE own = Defaults(kTestPrinter);
  own.dmPublic.dmCopies = 3;
  // A buffer that held another device mode: printing disabled and an old stock name.
  CARD_DEVMODE used = Defaults(kTestPrinter);
  used.dmPrivate.dwDeviceOptions |= RIBBON_OPTION_NO_PRINT;
  const char16_t kOldStock[] = u"Old Stock";
  memcpy(used.dmPrivate.szCustomCardType1, kOldStock, sizeof(kOldStock));
  CARD_DEVMODE fresh;
  memset(&fresh, 0xCD, sizeof(fresh));
  for (WORD extra : {WORD{100}, WORD{8}, WORD{0}}) {
    std::vector<BYTE> in(CARD_DM_PUBLIC_SIZE + extra);
    memcpy(in.data(), &own, in.size());
    reinterpret_cast<DEVMODEW *>(in.data())->dmDriverExtra = extra;
    // What the driver makes of that input: defaults, the printer's default, the input.
    CARD_DEVMODE expected = Defaults(kTestPrinter);
    ASSERT_TRUE(DmReadPrinterDefault(printer_, &expected));
    ASSERT_TRUE(DmMerge(printer_, &expected, reinterpret_cast<const DEVMODEW *>(in.data())));
    for (const CARD_DEVMODE *buffer : {&used, &fresh}) {
      SCOPED_TRACE(testing::Message() << "dmDriverExtra " << extra << (buffer == &used ? ", reused" : ", fresh"));
      CARD_DEVMODE out = *buffer;
      ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, nullptr, &out.dmPublic,
                                      reinterpret_cast<DEVMODEW *>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
                IDOK);
      EXPECT_EQ(out.dmPublic.dmSize, CARD_DM_PUBLIC_SIZE);
      EXPECT_EQ(out.dmPublic.dmDriverExtra, CARD_DM_PRIVATE_SIZE);
      EXPECT_EQ(out.dmPublic.dmCopies, 3);
      EXPECT_EQ(memcmp(&out, &expected, sizeof(out)), 0);
      EXPECT_EQ(out.dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT, 0u);
      EXPECT_NE(out.dmPrivate.dwPrintOptions, 0xCDCDCDCDu);
      EXPECT_NE(out.dmPrivate.dwAreaFlags, 0xCDCDCDCDu);
      EXPECT_NE(std::u16string(out.dmPrivate.szCustomCardType1), kOldStock);
      // Fed back in, the output is its own result.
      CARD_DEVMODE again = *buffer;
      ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, nullptr, &again.dmPublic, &out.dmPublic,
                                      DM_IN_BUFFER | DM_OUT_BUFFER),
                IDOK);
      EXPECT_EQ(memcmp(&again, &out, sizeof(out)), 0);
    }
  }
  // A public-only input still gives a complete private part to the sheets' copy.
  DEVMODEW publicOnly = own.dmPublic;
  publicOnly.dmDriverExtra = 0;
  SHEET_CONTEXT *ctx = SheetContextCreate(printer_, &publicOnly);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->dm.dmPrivate.dwSignature, CARD_DM_SIGNATURE);
  EXPECT_EQ(ctx->dm.dmPublic.dmCopies, 3);
  EXPECT_EQ(BuildPropSheetPages(ctx, SHEET_KIND_DOCUMENT), 7);
  SheetContextDestroy(ctx);
}

// An input whose public part ends early (built without the last fields) comes
// back as our whole device mode, and goes round again without losing a setting.
TEST_F(SheetTest, ShortPublicPartComesBackWhole) {
  CARD_DEVMODE own = Defaults(kTestPrinter);
  own.dmPublic.dmCopies = 5;
  own.dmPrivate.iRibbonType = 2;  // YMCKK, not the default
  own.dmPrivate.iCardType = 3;
  own.dmPrivate.iMagCoercivity = 4;
  own.dmPrivate.sSharpness = -40;
  own.dmPrivate.dwAreaFlags |= 0x1;
  // The form cache's name pointer belongs to the process and call that built it.
  auto settings = [](const CARD_DEVMODE &dm) {
    CARD_DEVMODE copy = dm;
    copy.dmPrivate.FormCache.pNameSlot = 0;
    return std::vector<BYTE>(reinterpret_cast<const BYTE *>(&copy.dmPrivate),
                             reinterpret_cast<const BYTE *>(&copy.dmPrivate) + sizeof(copy.dmPrivate));
  };
  for (WORD size : {WORD{212}, WORD{188}}) {
    SCOPED_TRACE(size);
    std::vector<BYTE> in(size + sizeof(CARD_DEVMODE_PRIVATE));
    memcpy(in.data(), &own, size);
    memcpy(in.data() + size, &own.dmPrivate, sizeof(own.dmPrivate));
    reinterpret_cast<DEVMODEW *>(in.data())->dmSize = size;
    CARD_DEVMODE out[3];
    memset(out, 0xCD, sizeof(out));
    const DEVMODEW *from = reinterpret_cast<const DEVMODEW *>(in.data());
    for (CARD_DEVMODE &o : out) {
      ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, nullptr, &o.dmPublic, const_cast<DEVMODEW *>(from),
                                      DM_IN_BUFFER | DM_OUT_BUFFER),
                IDOK);
      EXPECT_EQ(o.dmPublic.dmSize, CARD_DM_PUBLIC_SIZE);
      EXPECT_EQ(o.dmPublic.dmDriverExtra, CARD_DM_PRIVATE_SIZE);
      EXPECT_EQ(o.dmPrivate.dwSignature, CARD_DM_SIGNATURE);
      EXPECT_EQ(o.dmPublic.dmCopies, 5);
      EXPECT_TRUE(settings(o) == settings(out[0]));
      from = &o.dmPublic;
    }
    EXPECT_EQ(out[2].dmPrivate.iRibbonType, 2);
    EXPECT_EQ(out[2].dmPrivate.iCardType, 3);
    EXPECT_EQ(out[2].dmPrivate.sSharpness, -40);
    // The fields the input did not have come from the merge.
    CARD_DEVMODE merged = Defaults(kTestPrinter);
    ASSERT_TRUE(DmReadPrinterDefault(printer_, &merged));
    EXPECT_EQ(out[0].dmPublic.dmICMIntent, size >= 196 ? own.dmPublic.dmICMIntent : merged.dmPublic.dmICMIntent);
    EXPECT_EQ(out[0].dmPublic.dmPanningWidth, merged.dmPublic.dmPanningWidth);
  }
}

// A read-only sheet never writes its output, so the spooler's call says Cancel
// even when the user leaves it with OK, as the driver's own call does.
TEST_F(SheetTest, ReadOnlyDocumentSheetAnswersCancel) {
  const DWORD mode = DM_IN_PROMPT | DM_OUT_BUFFER | DM_NOPERMISSION;
  CARD_DEVMODE untouched;
  memset(&untouched, 0xCD, sizeof(untouched));
  CARD_DEVMODE out = untouched;
  platform::PropSheetScriptOk();
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, &out.dmPublic, nullptr, mode), IDCANCEL);
  EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0);
  platform::PropSheetScriptOk();
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(kTestPrinter), &out.dmPublic, nullptr, mode),
            IDCANCEL);
  EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0);
  // A sheet that may change the device mode still answers OK.
  platform::PropSheetScriptOk();
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, &out.dmPublic, nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(out.dmPrivate.dwSignature, CARD_DM_SIGNATURE);
}

// The titles of the pages of an open sheet, taken while the sheet runs.
std::vector<std::u16string> g_titles;
void TakeTitles(HWND) {
  g_titles.clear();
  for (const auto &p : PropSheetPages()) g_titles.push_back(p.title);
}

TEST_F(SheetTest, EachSheetShowsItsPagesInTableOrder) {
  struct KIND {
    DWORD fMode;
    std::vector<std::u16string> titles;
  };
  // No localisation source: the titles are the fallback text, one per page.
  const std::u16string u = LOCALIZE_FALLBACK_TEXT;
  const KIND kinds[] = {
      {DM_PROMPT | DM_COPY, std::vector<std::u16string>(7, u)},
      {DM_ADVANCED | DM_PROMPT | DM_COPY, std::vector<std::u16string>(6, u)},
  };
  for (const KIND &k : kinds) {
    CARD_DEVMODE out = {};
    platform::UserScriptCall(TakeTitles);
    platform::PropSheetScriptCancel();
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW *>(&out), nullptr, k.fMode),
              IDCANCEL);
    EXPECT_EQ(g_titles, k.titles) << k.fMode;
  }
  std::vector<int> templates;
  platform::UserScriptCall([&](HWND) {
    for (const auto &p : PropSheetPages()) templates.push_back(p.templateId);
  });
  platform::PropSheetScriptCancel();
  CARD_DEVMODE out = {};
  DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(kTestPrinter), reinterpret_cast<DEVMODEW *>(&out),
                        nullptr, DM_PROMPT | DM_COPY);
  EXPECT_EQ(templates, (std::vector<int>{113, 114, 115, 116, 117, 120, 167}));
  templates.clear();
  platform::UserScriptCall([&](HWND) {
    for (const auto &p : PropSheetPages()) templates.push_back(p.templateId);
  });
  platform::PropSheetScriptOk();
  HANDLE user = UserHandle();
  EXPECT_FALSE(PrinterProperties(nullptr, user));  // the user's handle may not write: no result
  ClosePrinter(user);
  EXPECT_EQ(templates, (std::vector<int>{112}));
}

// Device Options as a test's page: "Print Both Sides" sets the duplex field and
// edits the rows of the card type, as the real page's handlers do.
INT_PTR CALLBACK EditingPageProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && LOWORD(wParam) == 2057 && HIWORD(wParam) == BN_CLICKED) {
    auto *page = reinterpret_cast<PROPSHEETPAGEW *>(GetWindowLongPtrW(h, DWLP_USER));
    SHEET_CONTEXT *ctx = SheetContextOfPage(page);
    ctx->dm.dmPublic.dmDuplex = 2;
    CARD_DEVMODE_PRIVATE &p = ctx->dm.dmPrivate;
    for (DWORD i = 0; i < ctx->cMediaRows; ++i)
      if (ctx->pMediaRows[i].iCardType == p.iCardType && ctx->pMediaRows[i].iFlag == 0)
        ctx->pMediaRows[i].iTransferDwell = 25;
    for (DWORD i = 0; i < ctx->cLamRows; ++i)
      if (ctx->pLamRows[i].iLamTypeFront == p.iLamTypeFront && ctx->pLamRows[i].iLamTypeBack == p.iLamTypeBack)
        ctx->pLamRows[i].iSpeedFront = 40;
    return TRUE;
  }
  return StandInPageProc(h, msg, wParam, lParam);
}

TEST_F(SheetTest, OkWritesTheOutputAndTheRowsCancelWritesNothing) {
  CPageProcedure page(114, EditingPageProc);
  CARD_DEVMODE in = Defaults(kTestPrinter);
  in.dmPublic.dmCopies = 2;
  for (bool ok : {false, true}) {
    CARD_DEVMODE out;
    memset(&out, 0xCD, sizeof(out));
    platform::PropSheetScriptChoosePage(1);
    platform::UserScriptClick(2057);
    if (ok)
      platform::PropSheetScriptOk();
    else
      platform::PropSheetScriptCancel();
    LONG r = DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW *>(&out),
                                 reinterpret_cast<DEVMODEW *>(&in), DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
    std::vector<BYTE> media = Stored(MEDIA_KEY, MEDIA_VALUE);
    if (!ok) {
      EXPECT_EQ(r, IDCANCEL);
      CARD_DEVMODE untouched;
      memset(&untouched, 0xCD, sizeof(untouched));
      EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0);
      EXPECT_TRUE(media.empty());
      continue;
    }
    ASSERT_EQ(r, IDOK);
    EXPECT_EQ(out.dmPublic.dmDuplex, 2);
    EXPECT_EQ(out.dmPublic.dmCopies, 2);
    EXPECT_EQ(out.dmPrivate.iTransferDwell[0], 25);
    EXPECT_EQ(out.dmPrivate.wLamSpeedFront, 40);
    ASSERT_FALSE(media.empty());
    EXPECT_EQ(media.size() % sizeof(MEDIA_INFO_DEFAULT), 0u);
    std::string lam = "Media" + std::to_string(out.dmPrivate.iCardType);
    std::vector<BYTE> rows = Stored(LAM_KEY, std::u16string(lam.begin(), lam.end()).c_str());
    EXPECT_FALSE(rows.empty());
  }
  // Each sheet started the toolbox's device configuration for its printer.
  EXPECT_NE(Launched().find(u"-fDeviceConfig"), std::u16string::npos);
}

TEST_F(SheetTest, ReadOnlyDeviceSheetIsDisabledAndSetsNoResult) {
  std::vector<bool> enabled;
  platform::UserScriptCall([&](HWND) {
    HWND page = platform::PropSheetPages().at(0).hwnd;
    EnumChildWindows(
        page,
        [](HWND child, LPARAM p) {
          reinterpret_cast<std::vector<bool> *>(p)->push_back(IsWindowEnabled(child));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&enabled));
  });
  platform::PropSheetScriptOk();
  HANDLE user = UserHandle();
  EXPECT_FALSE(PrinterProperties(nullptr, user));
  ClosePrinter(user);
  for (bool e : enabled) EXPECT_FALSE(e);
  // With the right to write, OK confirms the sheet.
  platform::PropSheetScriptOk();
  EXPECT_TRUE(PrinterProperties(nullptr, printer_));
}

TEST_F(SheetTest, SpoolersAdvancedAndDeviceSheetsReachTheDriver) {
  std::vector<int> templates;
  auto take = [&](HWND) {
    for (const auto &p : PropSheetPages()) templates.push_back(p.templateId);
  };
  platform::UserScriptCall(take);
  platform::PropSheetScriptOk();
  CARD_DEVMODE in = Defaults(kTestPrinter), out = {};
  in.dmPublic.dmCopies = 4;
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer_, const_cast<LPWSTR>(kTestPrinter),
                                        reinterpret_cast<DEVMODEW *>(&out), reinterpret_cast<DEVMODEW *>(&in)),
            1);
  EXPECT_EQ(templates, (std::vector<int>{114, 115, 116, 117, 120, 167}));
  EXPECT_EQ(out.dmPublic.dmCopies, 4);
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr), 1356);
  templates.clear();
  platform::UserScriptCall(take);
  platform::PropSheetScriptCancel();
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer_));
  EXPECT_EQ(templates, (std::vector<int>{112}));
}

}  // namespace
