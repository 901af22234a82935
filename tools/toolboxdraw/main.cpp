// toolboxdraw: every dialog and tab of the toolbox, drawn for a printer on the
// simulated printer into PNG files named after each template's number and
// caption, so that a person can check them by looking.
//
//   toolboxdraw [OUTPUT-DIRECTORY]
#include <afxwin.h>
#include <prsht.h>
#include <windows.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/propsheet_test.h>
#include <platform/text.h>
#include <platform/user_draw.h>
#include <platform/user_test.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brektlx.h"
#include "calibrate_pages.h"
#include "cardprint.h"
#include "clean_prompt.h"
#include "low_supply.h"
#include "message_dlgs.h"
#include "out_dir_args.h"
#include "resource.h"

namespace {

const char kUsage[] =
    "usage: toolboxdraw [OUTPUT-DIRECTORY]\n"
    "Draws every dialog and tab of the toolbox, its message dialogs and its prompts, for a\n"
    "printer on the simulated printer: one PNG file each in OUTPUT-DIRECTORY (default\n"
    "toolboxdraw-out), named after its template's number and caption.\n"
    "  -h, --help   this text\n";

const char16_t kPrinterName[] = u"Card Printer";

std::string g_dir;
int g_drawn = 0;
bool g_failed = false;

// "314 Clean Printer.png": the template's number and its caption.
void Draw(HWND window, int templateId, const std::u16string &caption) {
  std::string name = std::to_string(templateId) + " ";
  for (char c : platform::WideToUtf8(caption)) name += (c == '/' || c == '\\' || c == ':') ? '-' : c;
  std::string path = g_dir + "/" + name + ".png";
  if (platform::UserDrawWindow(window, path)) {
    std::printf("%s\n", path.c_str());
    ++g_drawn;
  } else {
    std::fprintf(stderr, "toolboxdraw: %s could not be drawn\n", path.c_str());
    g_failed = true;
  }
}

std::u16string Caption(HWND window) {
  WCHAR text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The program's start for one command line, as a new process of it would run.
void RunToolbox(const std::u16string &commandLine) {
  std::vector<char16_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  auto app = std::make_unique<CBrekTlxApp>();
  app->InitApplicationInstance(GetModuleHandleW(nullptr), line.data(), SW_SHOW);
  app->m_pszAppName = u"VORENTlx";
  app->SetRegistryKey(u"Brelk Electronics, Inc");
  app->InitInstance();
}

void Store(HANDLE admin, const char16_t *name, const char *text) {
  SetPrinterDataW(admin, const_cast<LPWSTR>(name), REG_BINARY, reinterpret_cast<BYTE *>(const_cast<char *>(text)),
                  static_cast<DWORD>(strlen(text) + 1));
}

}  // namespace

int main(int argc, char **argv) {
  g_dir = "toolboxdraw-out";
  if (int rc = drawtools::ReadOutputDirectory(argc, argv, "toolboxdraw", kUsage, g_dir); rc != drawtools::kGoOn)
    return rc;
  std::error_code ec;
  std::filesystem::create_directories(g_dir, ec);
  if (ec) {
    std::fprintf(stderr, "toolboxdraw: cannot make %s: %s\n", g_dir.c_str(), ec.message().c_str());
    return 1;
  }
  platform::ClockSetMode(platform::ClockMode::Virtual);
  cardprint::CCardStation station;
  std::string why;
  if (!station.Install(kPrinterName, why)) {
    std::fprintf(stderr, "toolboxdraw: %s\n", why.c_str());
    return 1;
  }
  platform::ProcessSetRecordOnly(true);  // programs the toolbox starts are not run here

  // The tab dialog, every tab; then the settings page on its own.
  platform::UserScriptCall([](HWND) {
    HWND sheet = platform::PropSheetFind();
    const size_t count = platform::PropSheetPages(sheet).size();
    for (size_t i = 0; i < count; ++i) {
      SendMessageW(sheet, PSM_SETCURSEL, i, 0);
      const platform::PropSheetPageInfo page = platform::PropSheetPages(sheet)[i];
      Draw(sheet, page.templateId, page.title);
    }
  });
  platform::PropSheetScriptCancel();
  RunToolbox(u"-p\"Card Printer\" -fToolBox");
  platform::UserScriptCall([](HWND page) { Draw(page, IDD_EE_SETTINGS, Caption(page)); });
  platform::UserScriptClose();
  RunToolbox(u"-p\"Card Printer\" -fCalibrateSettings");

  // The laminator calibration page is in no function's reach: drawn as a page of its own.
  platform::UserScriptCall([](HWND page) { Draw(page, IDD_CALIBRATE_LAMINATOR, Caption(page)); });
  platform::UserScriptClose();
  CDlgCalibrateLam(kPrinterName).DoModal();

  // The dialogs that open on their own: messages, the cleaning and low-film prompts.
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(kPrinterName), &admin, &all)) {
    std::fprintf(stderr, "toolboxdraw: the printer does not open\n");
    return 1;
  }
  Store(admin, u"CardCount", "700");
  {
    std::vector<char16_t> none(1, 0);
    CBrekTlxApp app;
    app.InitApplicationInstance(GetModuleHandleW(nullptr), none.data(), SW_SHOW);
    app.m_pszAppName = u"VORENTlx";
    app.SetRegistryKey(u"Brelk Electronics, Inc");
    ToolboxWriteProfileInt(kPrinterName, u"CleanRemind", 4);
    ToolboxWriteProfileString(kPrinterName, u"RemindCount", u"0");
    struct SHOWN {
      int templateId;
      std::function<void()> run;
    } const shown[] = {
        {IDD_SET_ERROR, [] { CSetErrorDlg(IDS_COMMUNICATION_FAILED).DoModal(); }},
        {IDD_SET_VERIFY, [] { CSetVerify().DoModal(); }},
        {IDD_CLEAN_PROMPT,
         [admin] {
           Store(admin, u"PrinterStatus", "1");
           CDlgCleanPromptZRQ(kPrinterName, nullptr).DoModal();
         }},
        {IDD_LOW_SUPPLY,
         [admin] {
           Store(admin, u"PrinterStatus", "3");
           CDlgLowSupply(kPrinterName, 1, nullptr).DoModal();
         }},
    };
    for (const SHOWN &s : shown) {
      const int id = s.templateId;
      platform::UserScriptCall([id](HWND h) { Draw(h, id, Caption(h)); }, id);
      platform::UserScriptClose(id);
      s.run();
      // A dialog that did not open leaves its steps behind.
      if (platform::UserScriptRemaining()) {
        std::fprintf(stderr, "toolboxdraw: dialog %d did not open\n", id);
        g_failed = true;
        platform::UserReset();
      }
    }
  }
  ClosePrinter(admin);
  for (const std::string &e : platform::UserScriptErrors()) std::fprintf(stderr, "toolboxdraw: %s\n", e.c_str());
  if (g_failed || g_drawn == 0 || !platform::UserScriptErrors().empty()) return 1;
  std::printf("%d pictures in %s\n", g_drawn, g_dir.c_str());
  return 0;
}
