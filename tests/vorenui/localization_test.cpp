// The localisation chain (server, resource library, own strings, fallback), its
// reference count over sheets, and a sheet shown in a second language.
#include "localization.h"

#include <prsht.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "localized_printer.h"
#include "platform/com.h"
#include "platform/path.h"
#include "platform/user_draw.h"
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

  // The windows of one dialog template as the user sees them: the page, and for
  // the Magnetic Encoding page its track panels, which take the page's rows.
  static std::vector<HWND> DialogWindows(HWND page, int iTemplate) {
    std::vector<HWND> windows = {page};
    if (iTemplate == 117)
      for (const auto &w : platform::UserEnumWindows(true))
        if (w.templateId == 171 && IsChild(page, w.hwnd)) windows.push_back(w.hwnd);
    return windows;
  }
  static HWND FindControl(const std::vector<HWND> &windows, int control) {
    for (HWND w : windows)
      if (HWND c = GetDlgItem(w, control)) return c;
    return nullptr;
  }
  // Controls that show their text: buttons, group boxes and labels.
  static bool ShowsText(HWND control) {
    WCHAR cls[32] = {};
    GetClassNameW(control, cls, 32);
    std::u16string name = cls;
    std::transform(name.begin(), name.end(), name.begin(), [](char16_t c) { return c < 128 ? tolower(c) : c; });
    return name == u"button" || name == u"static";
  }
  // Every row of the page's template: its control shows the text that the
  // lookup gives now; `check` sees each such text.
  static void ExpectPageShowsItsRows(HWND page, int iTemplate,
                                     const std::function<void(const std::u16string &)> &check) {
    DWORD rows = 0;
    const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
    std::vector<HWND> windows = DialogWindows(page, iTemplate);
    int seen = 0;
    for (DWORD i = 0; i < rows; ++i) {
      if (table[i].iDialog != iTemplate) continue;
      std::u16string expected = Text(nullptr, table[i].iControl, iTemplate);
      check(expected);
      WCHAR shown[512] = {};
      if (table[i].iControl == CONTROL_CAPTION) continue;  // the tab's title, checked by the callers
      HWND control = FindControl(windows, table[i].iControl);
      ASSERT_NE(control, nullptr) << iTemplate << "/" << table[i].iControl;
      if (!ShowsText(control)) continue;
      GetWindowTextW(control, shown, 512);
      // The Supplies page completes its type and reorder lines with what the printer reports.
      if (iTemplate == 167 && table[i].iControl >= 2226 && table[i].iControl <= 2241)
        EXPECT_EQ(std::u16string(shown).substr(0, expected.size()), expected) << table[i].iControl;
      else
        EXPECT_EQ(std::u16string(shown), expected) << iTemplate << "/" << table[i].iControl;
      ++seen;
    }
    EXPECT_GT(seen, 0) << iTemplate;
  }

  HANDLE localized_ = nullptr;
  test_support::SERVER_STATE server_;
};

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

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(LocalizeTable, RowsGroupedByDialogWithTheirCountsAndNumbers) {
  DWORD rows = 0;
  const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
  ASSERT_EQ(rows, 342u);
  std::vector<std::pair<int, int>> groups;
  for (DWORD i = 0; i < rows; ++i) {
    if (groups.empty() || groups.back().first != table[i].iDialog) groups.push_back({table[i].iDialog, 0});
    ++groups.back().second;
  }
  const std::vector<std::pair<int, int>> expected = {{114, 17}, {172, 14}, {115, 17}, {169, 12}, {116, 7},  {120, 15},
                                                     {118, 10}, {174, 2},  {173, 2},  {117, 35}, {171, 10}, {113, 16},
                                                     {119, 16}, {112, 3},  {163, 8},  {164, 4},  {167, 23}, {0, 131}};
  EXPECT_EQ(groups, expected);

  std::map<std::pair<int, int>, int> numbers;
  for (DWORD i = 0; i < rows; ++i) {
    EXPECT_GE(table[i].iText, 1);
    EXPECT_LE(table[i].iText, 847);
    // A pair that stands twice gives the same text either way.
    auto [it, added] = numbers.insert({{table[i].iDialog, table[i].iControl}, table[i].iText});
    EXPECT_EQ(it->second, table[i].iText) << table[i].iDialog << "/" << table[i].iControl;
  }
  const std::map<int, int> captions = {{114, 14}, {172, 165}, {115, 25}, {169, 634}, {116, 711}, {120, 81}, {118, 648},
                                       {117, 43}, {113, 1},   {119, 69}, {112, 178}, {163, 179}, {164, 37}, {167, 630}};
  for (const auto &[dialog, text] : captions) EXPECT_EQ((numbers[{dialog, CONTROL_CAPTION}]), text) << dialog;
  EXPECT_EQ(numbers.count({174, CONTROL_CAPTION}) + numbers.count({173, CONTROL_CAPTION}) +
                numbers.count({171, CONTROL_CAPTION}),
            0u);
  EXPECT_EQ((numbers[{114, 2417}]), 15);
  EXPECT_EQ((numbers[{0, 1200}]), 98);
  EXPECT_EQ((numbers[{0, 1216}]), 192);
  EXPECT_EQ((numbers[{0, 1217}]), 662);
  EXPECT_EQ((numbers[{0, 1248}]), 657);

  // The own strings: the ranges in full, and of 1677-1752 and 2260-2274 the
  // ones our pages and messages look up.
  std::set<int> own;
  for (DWORD i = 0; i < rows; ++i)
    if (table[i].iDialog == 0) own.insert(table[i].iControl);
  std::set<int> ranges = {965, 1280};
  for (auto [a, b] : std::vector<std::pair<int, int>>{{1200, 1217},
                                                      {1231, 1254},
                                                      {1296, 1300},
                                                      {1326, 1329},
                                                      {1344, 1345},
                                                      {1360, 1365},
                                                      {1390, 1392},
                                                      {1408, 1411},
                                                      {1446, 1447},
                                                      {1458, 1463},
                                                      {1472, 1473},
                                                      {1488, 1489},
                                                      {1504, 1505},
                                                      {1530, 1533},
                                                      {4000, 4013}})
    for (int n : Range(a, b)) ranges.insert(n);
  for (int n : ranges) EXPECT_EQ(own.count(n), 1u) << n;
  EXPECT_EQ(own.size(), 131u);
  for (int n : own) EXPECT_TRUE(ranges.count(n) || (n >= 1677 && n <= 1752) || (n >= 2260 && n <= 2274)) << n;
  for (int n : {1677, 1690, 1691, 1700, 1703, 1707, 1723, 1740, 1741, 1742, 2260, 2263, 2264, 2271})
    EXPECT_EQ(own.count(n), 1u) << n;
}

INT_PTR CALLBACK TemplateOnlyProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST(LocalizeTable, EveryRowNamesAControlOfItsTemplate) {
  platform::UserReset();
  HWND parent = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  std::map<int, std::vector<HWND>> dialogs;
  auto create = [&](int t) {
    HWND h = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(t), parent, TemplateOnlyProc, 0);
    EXPECT_NE(h, nullptr) << t;
    return h;
  };
  DWORD rows = 0;
  const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
  for (DWORD i = 0; i < rows; ++i) {
    int d = table[i].iDialog;
    if (d == 0) continue;
    if (!dialogs.count(d)) {
      dialogs[d].push_back(create(d));
      // The track panels are localised under the page's number.
      if (d == 117) dialogs[d].push_back(create(171));
    }
    if (table[i].iControl == CONTROL_CAPTION) {
      EXPECT_EQ(GetWindowLongW(dialogs[d][0], GWL_STYLE) & WS_CAPTION, WS_CAPTION) << d;
      continue;
    }
    bool found = false;
    for (HWND h : dialogs[d]) found = found || GetDlgItem(h, table[i].iControl) != nullptr;
    EXPECT_TRUE(found) << d << "/" << table[i].iControl;
  }
  EXPECT_EQ(dialogs.size(), 17u);
  platform::UserReset();
}

TEST_F(Localized, ResourceLibraryAnswersEveryTextNumberOfTheTable) {
  ASSERT_TRUE(LocalizeInit(u"VOREN", kLocalizedPrinter, u"Brelk Electronics, Inc", TRUE));
  DWORD rows = 0;
  const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
  for (DWORD i = 0; i < rows; ++i) {
    std::u16string text = Text(nullptr, table[i].iControl, table[i].iDialog);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, LOCALIZE_FALLBACK_TEXT) << table[i].iDialog << "/" << table[i].iControl;
    // The second language differs from the library's own text where it has one.
    WCHAR own[512] = {};
    if (table[i].iDialog == 0 && LoadStringW(UiModule(), static_cast<UINT>(table[i].iControl), own, 512) > 0) {
      EXPECT_NE(text, std::u16string(own)) << table[i].iControl;
    }
  }
  LocalizeRelease();
}

TEST_F(Localized, CardPageWithoutAnyLocalizationShowsTheFallbackInEachLocalizedControl) {
  // The test printer's driver directory holds no resource library, and no server is registered.
  std::u16string title;
  int checked = 0;
  platform::UserScriptCall([&](HWND) {
    title = platform::PropSheetPages().at(0).title;
    HWND page = platform::PropSheetPages().at(0).hwnd;
    DWORD rows = 0;
    const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
    for (DWORD i = 0; i < rows; ++i) {
      if (table[i].iDialog != 113 || table[i].iControl == CONTROL_CAPTION) continue;
      HWND control = GetDlgItem(page, table[i].iControl);
      ASSERT_NE(control, nullptr) << table[i].iControl;
      WCHAR shown[64] = {};
      GetWindowTextW(control, shown, 64);
      EXPECT_EQ(std::u16string(shown), LOCALIZE_FALLBACK_TEXT) << table[i].iControl;
      ++checked;
    }
  });
  platform::PropSheetScriptCancel();
  CARD_DEVMODE out = {};
  DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW *>(&out), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(title, LOCALIZE_FALLBACK_TEXT);
  EXPECT_EQ(checked, 15);
}

TEST_F(Localized, EveryPageRibbonNameAndMessageInTheSecondLanguage) {
  std::vector<std::u16string> titles, ribbons, ownRibbons;
  const char *dir = getenv("CARD_DRAW_DIR");
  for (int i = 0; i < 7; ++i) {
    platform::PropSheetScriptChoosePage(i);
    platform::UserScriptCall([&, i](HWND) {
      const auto pages = platform::PropSheetPages();
      int t = pages.at(static_cast<size_t>(i)).templateId;
      titles.push_back(pages.at(static_cast<size_t>(i)).title);
      EXPECT_EQ(titles.back(), Text(nullptr, CONTROL_CAPTION, t));
      ExpectPageShowsItsRows(pages.at(static_cast<size_t>(i)).hwnd, t,
                             [](const std::u16string &text) { EXPECT_NE(text, LOCALIZE_FALLBACK_TEXT); });
      if (t == 114) {
        ribbons = platform::UserItems(114, 2054);
        for (int code = 0; code < 7; ++code) {
          WCHAR own[128] = {};
          LoadStringW(UiModule(), static_cast<UINT>(1248 + code), own, 128);
          ownRibbons.push_back(own);
        }
      }
      if (dir)
        platform::UserDrawWindow(platform::PropSheetFind(),
                                 std::string(dir) + "/vorenui_fr_" + std::to_string(t) + ".png");
    });
  }
  // A message that goes through the table: the Card page's diagnostics without their program.
  platform::PropSheetScriptChoosePage(0);
  platform::UserScriptClick(2402);
  platform::PropSheetScriptCancel();
  CARD_DEVMODE out = {};
  DocumentPropertiesW(nullptr, localized_, nullptr, reinterpret_cast<DEVMODEW *>(&out), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles[0], u"Carte");
  EXPECT_EQ(titles[1], u"Options du périphérique");
  ASSERT_EQ(ribbons.size(), 7u);
  EXPECT_EQ(ribbons[0], u"YMC - Couleur complète");
  for (size_t code = 0; code < 7; ++code) EXPECT_NE(ribbons[code], ownRibbons[code]) << code;
  // The printer does not answer: the Supplies page says so for its supplies and
  // ribbon; then the diagnostics.
  std::vector<std::u16string> messages;
  for (const auto &b : platform::UserMessageBoxes()) messages.push_back(b.text);
  const std::vector<std::u16string> expected = {
      u"Les informations des consommables ne sont pas disponibles. Consultez le guide de dépannage.",
      u"Les informations du ruban ne sont pas disponibles. Consultez le guide de dépannage.",
      u"L'outil de diagnostic n'est pas disponible."};
  EXPECT_EQ(messages, expected);
}

TEST_F(Localized, ChainServerThenLibraryThenOwnThenFallback) {
  // Nothing open: the own strings when named, else the fallback.
  EXPECT_EQ(Text(UiModule(), 1248, 0), u"YMC - Full Color");
  EXPECT_EQ(Text(nullptr, 1248, 0), LOCALIZE_FALLBACK_TEXT);

  // The resource library alone.
  ASSERT_TRUE(LocalizeInit(u"VOREN", kLocalizedPrinter, u"Brelk Electronics, Inc", TRUE));
  EXPECT_EQ(Text(nullptr, CONTROL_CAPTION, 114), u"Options du périphérique");
  EXPECT_EQ(Text(UiModule(), 1248, 0), u"YMC - Couleur complète");
  EXPECT_EQ(Text(UiModule(), 1440, 0), u"Brelk Orbicard Premium (or III)");  // no row: the own string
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

}  // namespace
