// The localisation chain (server, resource library, own strings, fallback), its
// reference count over sheets, and a sheet shown in a second language.
#include "localization.h"

#include <prsht.h>

#include "platform/com.h"
#include "platform/path.h"
#include "platform/user_draw.h"
#include "localized_printer.h"
#include "sheet_fixture.h"
#include "support/fake_localize.h"

namespace {

using test_support::g_server;
using test_support::MakeFake;

const char16_t kLocalizedPrinter[] = u"Localized Printer";

// A printer whose driver directory holds the tests' resource library.
class Localized : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddLocalizedPrinter(printer_, kLocalizedPrinter, &localized_));
    g_server = &server_;
  }
  void TearDown() override {
    platform::ComRegisterClass(CLSID_Localize, nullptr);
    g_server = nullptr;
    ClosePrinter(localized_);
    EXPECT_EQ(platform::ComLiveObjects(), 0);
    SheetTest::TearDown();
  }
  static std::u16string Text(HMODULE own, int control, int dialog, int size = 256) {
    std::vector<WCHAR> buffer(static_cast<size_t>(size));
    LoadLocalizedString(own, control, buffer.data(), size, dialog);
    return buffer.data();
  }

  HANDLE localized_ = nullptr;
  test_support::SERVER_STATE server_;
};

TEST_F(Localized, ChainServerThenLibraryThenOwnThenFallback) {
  // Nothing open: the own strings when named, else the fallback.
  EXPECT_EQ(Text(UiModule(), 1248, 0), u"YMC - Full Color");
  EXPECT_EQ(Text(nullptr, 1248, 0), LOCALIZE_FALLBACK_TEXT);

  // The resource library alone.
  ASSERT_TRUE(LocalizeInit(u"VOREN", kLocalizedPrinter, u"Brelk Electronics, Inc", TRUE));
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 114), u"Options du périphérique");
  EXPECT_EQ(Text(UiModule(), 1248, 0), u"YMC - Couleur complète");
  EXPECT_EQ(Text(UiModule(), 1249, 0), u"YMCK - Full Color/Resin Black");  // no row: the own string
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 115), u"Couleur de l'image");
  LocalizeRelease();

  // The server first, the library where the server has nothing.
  platform::ComRegisterClass(CLSID_Localize, MakeFake);
  server_.texts = {{14, u"Server Options"}, {1, u""}};
  ASSERT_TRUE(LocalizeInit(u"VOREN", kLocalizedPrinter, u"Brelk Electronics, Inc", FALSE));
  EXPECT_EQ(server_.initArgs, u"VOREN|Localized Driver|Brelk Electronics, Inc");
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 114), u"Server Options");
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 113), u"Carte");  // an empty server text counts as none
  // A 10-character buffer for a longer text: 9 characters, and 10 returned.
  WCHAR small[10];
  EXPECT_EQ(LoadLocalizedString(nullptr, CONTROL_CAPTION, small, 10, 114), 10);
  EXPECT_EQ(std::u16string(small), u"Server Op");
  // A second opener shares the server; the first release keeps it.
  ASSERT_TRUE(LocalizeInit(u"VOREN", kLocalizedPrinter, u"Brelk Electronics, Inc", FALSE));
  EXPECT_EQ(platform::ComLiveObjects(), 1);
  LocalizeRelease();
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 114), u"Server Options");
  LocalizeRelease();
  EXPECT_EQ(platform::ComLiveObjects(), 0);
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 114), LOCALIZE_FALLBACK_TEXT);

  // A server that fails to initialise is dropped.
  server_.initFailed = 1;
  ASSERT_TRUE(LocalizeInit(u"VOREN", kLocalizedPrinter, u"Brelk Electronics, Inc", FALSE));
  EXPECT_EQ(platform::ComLiveObjects(), 0);
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 114), u"Options du périphérique");
  LocalizeRelease();
}

TEST_F(Localized, SheetsTakeAndReturnOneReferenceEach) {
  // The document sheet of a named printer takes one reference and returns it.
  LONG during = -1;
  platform::UserScriptCall([&](HWND) { during = LocalizeReferenceCount(); });
  platform::PropSheetScriptCancel();
  CARD_DEVMODE out = {};
  DocumentPropertiesW(nullptr, localized_, nullptr, reinterpret_cast<DEVMODEW *>(&out), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(during, localizeStart_ + 1);
  EXPECT_EQ(LocalizeReferenceCount(), localizeStart_);
  // The device sheet opened by handle alone takes none and returns none.
  during = -1;
  platform::UserScriptCall([&](HWND) { during = LocalizeReferenceCount(); });
  platform::PropSheetScriptCancel();
  PrinterProperties(nullptr, localized_);
  EXPECT_EQ(during, localizeStart_);
  // A sheet whose opening fails after the localisation was taken returns it:
  // a printer without a default device mode cannot give the sheet its copy.
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"No Default", u"Localized Driver"));
  HANDLE bare = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"No Default", &bare, nullptr));
  EXPECT_NE(DocumentPropertiesW(nullptr, bare, nullptr, reinterpret_cast<DEVMODEW *>(&out), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  ClosePrinter(bare);
}

TEST_F(Localized, DocumentSheetInTheSecondLanguage) {
  std::vector<std::u16string> titles;
  std::u16string label;
  platform::PropSheetScriptChoosePage(1);
  platform::UserScriptCall([&](HWND) {
    for (const auto &p : platform::PropSheetPages()) titles.push_back(p.title);
    HWND page = platform::PropSheetPages().at(1).hwnd;
    WCHAR text[64] = {};
    GetWindowTextW(GetDlgItem(page, 2417), text, 64);
    label = text;
    if (const char *dir = getenv("CARD_DRAW_DIR")) {
      platform::UserDrawWindow(platform::PropSheetFind(), std::string(dir) + "/vorenui_sheet_fr.png");
      platform::UserDrawWindow(page, std::string(dir) + "/vorenui_page_fr.png");
    }
  });
  platform::PropSheetScriptCancel();
  CARD_DEVMODE out = {};
  DocumentPropertiesW(nullptr, localized_, nullptr, reinterpret_cast<DEVMODEW *>(&out), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles[0], u"Carte");
  EXPECT_EQ(titles[1], u"Options du périphérique");
  EXPECT_EQ(titles[4], u"Encodage magnétique");
  EXPECT_EQ(titles[6], u"Consommables");
  EXPECT_EQ(label, u"Type de ruban :");
}

}  // namespace
