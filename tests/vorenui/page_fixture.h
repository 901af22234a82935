// One page of a document sheet on the test printer, created under a stand-in
// sheet window as the property sheet creates it, with helpers that act as a user
// in Win32's order.
#pragma once

#include <commctrl.h>
#include <prsht.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pageprocs.h"
#include "forms.h"
#include "platform/spooler_test.h"
#include "platform/text.h"
#include "platform/user_draw.h"
#include "sheet_fixture.h"
#include "support/sim_printer.h"

class PageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    sheet_ = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sheet_, nullptr);
  }
  void TearDown() override {
    ClosePage();
    DestroyWindow(sheet_);
    if (filesPrinter_) ClosePrinter(filesPrinter_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    SheetTest::TearDown();
  }
  // Builds a document sheet's context over the stored device mode (changed by
  // `edit` first) and creates the page of `iTemplate` with its procedure.
  void OpenPage(int iTemplate, DLGPROC proc, HANDLE hPrinter = nullptr) {
    ctx_ = SheetContextCreate(hPrinter ? hPrinter : printer_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_GT(BuildPropSheetPages(ctx_, SHEET_KIND_DOCUMENT), 0);
    ctx_->bMayChange = TRUE;
    for (DWORD i = 0; i < ctx_->cPages; ++i)
      if (PageTemplateOf(&ctx_->pPages[i]) == iTemplate) record_ = &ctx_->pPages[i];
    ASSERT_NE(record_, nullptr);
    page_ = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(iTemplate), sheet_, proc,
                               reinterpret_cast<LPARAM>(record_));
    ASSERT_NE(page_, nullptr);
    Notify(PSN_SETACTIVE);
  }
  // A second printer whose driver files lie in a folder of the test's own; its
  // handle has full access.
  HANDLE AddPrinterWithDriverFolder() {
    char pattern[] = "/tmp/vorenui_driver_XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    folder_ = made ? made : "";
    platform::SpoolerDriverSetup driver;
    driver.name = u"Card Printer Driver Files";
    driver.driverPath = platform::Utf8ToWide(folder_) + u"\\VORENGR.so";
    driver.configFile = DriverConfigFile();
    EXPECT_TRUE(platform::SpoolerAddDriver(driver));
    EXPECT_TRUE(platform::SpoolerAddPrinter(kFilesPrinter, driver.name));
    filesPrinter_ = PreparedPrinter(kFilesPrinter);
    return filesPrinter_;
  }
  // A printer on the language monitor with the simulated printer on its port.
  HANDLE AddSimulatedPrinter() {
    EXPECT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kSimPrinter, u"USB001", sim_));
    filesPrinter_ = PreparedPrinter(kSimPrinter);
    return filesPrinter_;
  }
  // Opened with full access, with the forms and the default device mode stored as
  // the installation stores them.
  HANDLE PreparedPrinter(const char16_t *name) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(name, &h, &all));
    EXPECT_TRUE(FormsWritePrinterData(h));
    CARD_DEVMODE dm;
    EXPECT_TRUE(DmSetDefaults(h, &dm, name));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    EXPECT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = reinterpret_cast<DEVMODEW *>(&dm);
    EXPECT_TRUE(SetPrinterW(h, 2, info.data(), 0));
    return h;
  }
  // A file of `size` bytes (0, 1, 2 ... modulo 251) in the driver folder.
  std::vector<BYTE> WriteDriverFile(const std::string &name, size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i % 251);
    FILE *f = fopen((folder_ + "/" + name).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      if (size) fwrite(bytes.data(), 1, size, f);
      fclose(f);
    }
    return bytes;
  }
  static std::u16string DriverConfigFile() {
    DWORD needed = 0;
    HANDLE h = nullptr;
    OpenPrinterW(kTestPrinter, &h, nullptr);
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    std::u16string file;
    if (GetPrinterDriverW(h, nullptr, 2, info.data(), needed, &needed))
      file = reinterpret_cast<DRIVER_INFO_2W *>(info.data())->pConfigFile;
    ClosePrinter(h);
    return file;
  }

  void ClosePage() {
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    if (ctx_) SheetContextDestroy(ctx_);
    ctx_ = nullptr;
  }
  CARD_DEVMODE &Dm() { return ctx_->dm; }
  HWND Item(int id) { return GetDlgItem(page_, id); }

  LRESULT Notify(int code, UINT_PTR idFrom = 0) {
    NMHDR header = {sheet_, idFrom, static_cast<UINT>(code)};
    SendMessageW(page_, WM_NOTIFY, idFrom, reinterpret_cast<LPARAM>(&header));
    return GetWindowLongPtrW(page_, DWLP_MSGRESULT);
  }
  // The text as the user types it: the edit notifies EN_CHANGE.
  void Type(int id, const char16_t *text) { SetWindowTextW(Item(id), text); }
  // Keys typed over the field's whole text, one at a time, the caret where the
  // edit leaves it; each key notifies EN_CHANGE. Returns the text after each key.
  std::vector<std::u16string> Keys(int id, const std::u16string &keys) {
    std::vector<std::u16string> shown;
    SendMessageW(Item(id), EM_SETSEL, 0, -1);
    for (char16_t key : keys) {
      SendMessageW(Item(id), WM_CHAR, key, 1);
      shown.push_back(Text(id));
    }
    return shown;
  }
  // Every prefix of a text, as Keys shows them when nothing is put back.
  static std::vector<std::u16string> Prefixes(const std::u16string &text) {
    std::vector<std::u16string> out;
    for (size_t i = 1; i <= text.size(); ++i) out.push_back(text.substr(0, i));
    return out;
  }
  void KillFocus(int id) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(Item(id))); }
  void Choose(int id, int row) {
    SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
  }
  void Click(int id) { SendMessageW(Item(id), BM_CLICK, 0, 0); }
  std::u16string Text(int id) {
    WCHAR text[300] = {};
    GetWindowTextW(Item(id), text, 300);
    return text;
  }
  int Selection(int id) { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
  bool Checked(int id) { return IsDlgButtonChecked(page_, id) == BST_CHECKED; }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // For a person: CARD_DRAW_DIR=<folder> leaves a picture of the window there.
  static void Draw(HWND hwnd, const char *name) {
    const char *dir = std::getenv("CARD_DRAW_DIR");
    if (dir && *dir) {
      EXPECT_TRUE(platform::UserDrawWindow(hwnd, std::string(dir) + "/" + name + ".png"));
    }
  }

  static constexpr const char16_t *kFilesPrinter = u"Card Printer Files";
  static constexpr const char16_t *kSimPrinter = u"Sim Card Printer";
  std::shared_ptr<printersim::Printer> sim_;
  HWND sheet_ = nullptr;
  HANDLE filesPrinter_ = nullptr;
  std::string folder_;
  HWND page_ = nullptr;
  SHEET_CONTEXT *ctx_ = nullptr;
  PROPSHEETPAGEW *record_ = nullptr;
};
