// Texts from the server, the resource library and the program's own table.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <winuser.h>

#include <map>
#include <string>

#include "../platform/module/testmod_ids.h"
#include "localize.h"
#include "support/fake_localize.h"
#include "platform/com.h"
#include "platform/path.h"

namespace {

using test_support::g_server;
using test_support::MakeFake;
using test_support::SERVER_STATE;

// Rows are a group, a program string id and a library string id. Group 0 serves GetString and
// MapStringId. Group 7 serves the dialog and tab tests. When a program id repeats, the later row
// decides.
const LOCALIZE_ENTRY kTable[] = {
    {0, IDS_FIRST, 999},          // shadowed by the later row
    {0, IDS_FIRST, IDS_CUSTOM},   // program 16 -> library "Custom"
    {0, IDS_QUERY_BAD, 5555},     // a library id the library lacks
    {7, 1035, IDS_CUSTOM},        // caption row
    {7, 41, IDS_QUERY_BAD},
    {7, 42, 5555},                // no text anywhere: the control keeps its own
    {7, 43, IDS_CUSTOM},          // no such control
};

// The resource library is the test module under the name the programs look for.
class LocalizeTest : public ::testing::Test {
 protected:
  // The test module becomes the resource handle, so program-table texts come from it. A temporary
  // directory gets a symlink Testres.so to the same module, and word_ is that directory's Windows
  // path plus Test, the name handed to Init.
  void SetUp() override {
    own_ = LoadLibraryW(u"cardtestmod.DLL");
    if (!own_) GTEST_SKIP() << "test module not built";
    AfxSetResourceHandle(own_);
    char dir[] = "/tmp/card-localize-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(symlink((platform::BinDirectory() + "/CardTestMod.so").c_str(), (dir_ + "/Testres.so").c_str()), 0);
    word_ = platform::PathFromHost(dir_) + u"\\Test";
    // COM is started before the fake server is published. live_ records the objects already alive,
    // so TearDown can check that the test released everything it created.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    g_server = &server_;
    live_ = platform::ComLiveObjects();
  }
  // The fake class is unregistered first, so no later test gets the server by accident. The
  // resource handle is cleared before the module is freed, so it never points into an unloaded
  // module.
  void TearDown() override {
    platform::ComRegisterClass(CLSID_Localize, nullptr);
    if (!dir_.empty()) {
      unlink((dir_ + "/Testres.so").c_str());
      rmdir(dir_.c_str());
      CoUninitialize();
    }
    EXPECT_EQ(platform::ComLiveObjects(), live_);
    g_server = nullptr;
    AfxSetResourceHandle(nullptr);
    if (own_) FreeLibrary(own_);
  }
  std::u16string Text(CLocalize &l, UINT id) { return l.GetString(id); }

  HMODULE own_ = nullptr;
  std::string dir_;
  std::u16string word_;
  SERVER_STATE server_;
  LONG live_ = 0;
};

// The fake server is registered, but Init fails because there is no library named NoSuch. The
// server is never asked, and texts come only from the program's own module: an id it lacks gives
// an empty string.
TEST_F(LocalizeTest, WithoutTheLibraryEveryTextIsTheProgramsOwn) {
  platform::ComRegisterClass(CLSID_Localize, MakeFake);
  CLocalize l(kTable, std::size(kTable), 104);
  EXPECT_FALSE(l.Init(u"NoSuch", u"Driver", u"Maker"));
  EXPECT_TRUE(server_.initArgs.empty());  // no server without the library
  EXPECT_EQ(Text(l, IDS_FIRST), u"First Available");
  EXPECT_EQ(Text(l, 9999), u"");
}

// No class is registered here, so there is no server. IDS_FIRST maps through the later row to the
// library's "Custom". IDS_QUERY_BAD maps to 5555, which the library lacks, so its own text is
// shown.
TEST_F(LocalizeTest, LibraryThenOwnTableWhenNoServerAnswers) {
  CLocalize l(kTable, std::size(kTable), 104);
  EXPECT_TRUE(l.Init(word_.c_str(), u"Driver", u"Maker"));
  EXPECT_EQ(l.MapStringId(IDS_FIRST), static_cast<UINT>(IDS_CUSTOM));
  EXPECT_EQ(l.MapStringId(IDS_QUERY_MEMORY), LOCALIZE_NO_STRING);
  EXPECT_EQ(Text(l, IDS_FIRST), u"Custom");
  EXPECT_EQ(Text(l, IDS_QUERY_BAD), u"Device Query: Bad DQP Structure");
  EXPECT_EQ(std::u16string(l.GetStringNoLocalize(IDS_FIRST)), u"First Available");
  // A 5-character buffer takes 4 characters plus the NUL, and LoadText returns the 4 it copied.
  WCHAR small[5];
  EXPECT_EQ(l.LoadText(IDS_FIRST, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"Cust");
}

// The fake server is keyed by the mapped library id, so IDS_FIRST is answered through IDS_CUSTOM.
// An id without a row is asked as LOCALIZE_NO_STRING. The block ends the CLocalize before the
// live-object check at the end.
TEST_F(LocalizeTest, ServerFirstAndAskedWithTheMappedId) {
  server_.texts[IDS_CUSTOM] = u"Server custom";
  server_.texts[LOCALIZE_NO_STRING] = u"asked without a row";
  server_.texts[IDS_QUERY_BAD] = std::u16string(600, u's');
  platform::ComRegisterClass(CLSID_Localize, MakeFake);
  {
    CLocalize l(kTable, std::size(kTable), LOCALIZE_TAB_CAPTION_ID);
    EXPECT_TRUE(l.Init(word_.c_str(), u"Driver", u"Maker"));
    EXPECT_EQ(server_.initArgs, word_ + u"|Driver|Maker");
    EXPECT_EQ(Text(l, IDS_FIRST), u"Server custom");
    EXPECT_EQ(Text(l, IDS_QUERY_MEMORY), u"asked without a row");
    EXPECT_EQ(server_.asked.back(), LOCALIZE_NO_STRING);

    // Dialog rows: caption and controls, from the last row to the first.
    HWND dialog = CreateWindowExW(0, u"Static", u"Template", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    HWND c41 = CreateWindowExW(0, u"Static", u"41", WS_CHILD, 0, 0, 10, 10, dialog, reinterpret_cast<HMENU>(41), nullptr, nullptr);
    HWND c42 = CreateWindowExW(0, u"Static", u"42", WS_CHILD, 0, 0, 10, 10, dialog, reinterpret_cast<HMENU>(42), nullptr, nullptr);
    ASSERT_NE(c41, nullptr);
    ASSERT_NE(c42, nullptr);
    server_.texts[IDS_QUERY_BAD] = std::u16string(600, u's');
    // Row 1035 sets the caption. Row 41 takes the 600-character server text. Row 42 finds no text,
    // so the control keeps "42". Row 43 has no control, yet the call still returns TRUE.
    EXPECT_TRUE(l.LocalizeDialog(dialog, 7));
    WCHAR text[1024];
    GetWindowTextW(dialog, text, 1024);
    EXPECT_EQ(std::u16string(text), u"Server custom");
    GetWindowTextW(c41, text, 1024);
    EXPECT_EQ(std::u16string(text), std::u16string(600, u's'));  // long texts come whole
    GetWindowTextW(c42, text, 1024);
    EXPECT_EQ(std::u16string(text), u"42");
    DestroyWindow(dialog);
  }
  EXPECT_EQ(platform::ComLiveObjects(), live_);
}

// Without a server, LocalizeTabs(tab, 7, 1) renames only tab 1, with the library text of group 7's
// caption row. Tab 0 keeps "Page 1".
TEST_F(LocalizeTest, TabsAreNamedAfterTheCaptionRow) {
  CLocalize l(kTable, std::size(kTable), LOCALIZE_TAB_CAPTION_ID);
  ASSERT_TRUE(l.Init(word_.c_str(), u"Driver", u"Maker"));
  HWND tab = CreateWindowExW(0, WC_TABCONTROLW, u"", 0, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  WCHAR first[] = u"Page 1";
  WCHAR second[] = u"Page 2";
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = first;
  SendMessageW(tab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  item.pszText = second;
  SendMessageW(tab, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_TRUE(l.LocalizeTabs(tab, 7, 1));
  WCHAR text[64] = {};
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(tab, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(text), u"Custom");
  SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(text), u"Page 1");
  DestroyWindow(tab);
}

// A 700-character server answer comes back whole rather than cut to a fixed buffer.
TEST_F(LocalizeTest, LongTextsGrowTheBuffer) {
  server_.texts[IDS_CUSTOM] = std::u16string(700, u'x');
  platform::ComRegisterClass(CLSID_Localize, MakeFake);
  CLocalize l(kTable, std::size(kTable), 104);
  ASSERT_TRUE(l.Init(word_.c_str(), u"Driver", u"Maker"));
  EXPECT_EQ(Text(l, IDS_FIRST), std::u16string(700, u'x'));
}

// With initFailed set, Init still returns TRUE, the server object is already released, and texts
// fall back to the library.
TEST_F(LocalizeTest, AFailedServerInitialisationFallsBackToTheLibrary) {
  server_.texts[IDS_CUSTOM] = u"Server custom";
  server_.initFailed = 1;
  platform::ComRegisterClass(CLSID_Localize, MakeFake);
  CLocalize l(kTable, std::size(kTable), 104);
  EXPECT_TRUE(l.Init(word_.c_str(), u"Driver", u"Maker"));
  EXPECT_EQ(platform::ComLiveObjects(), live_);  // the server is gone already
  EXPECT_EQ(Text(l, IDS_FIRST), u"Custom");
}

}  // namespace
