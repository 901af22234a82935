// uidraw: every sheet and page of the driver's user interface, drawn for a
// printer on the simulated printer into PNG files named after each template's
// number and caption, so that a person can check them by looking.
//
//   uidraw [OUTPUT-DIRECTORY]
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/path.h>
#include <platform/process_test.h>
#include <platform/propsheet_test.h>
#include <platform/spooler_test.h>
#include <platform/text.h>
#include <platform/user_draw.h>
#include <platform/user_test.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cardprint.h"
#include "dialogs.h"
#include "out_dir_args.h"
#include "sheets.h"

namespace {

const char kUsage[] =
    "usage: uidraw [OUTPUT-DIRECTORY]\n"
    "Draws every sheet and page of the driver's user interface, and the dialogs that no\n"
    "sheet shows, for a printer on the simulated printer: one PNG file each in\n"
    "OUTPUT-DIRECTORY (default uidraw-out), named after its template's number and caption.\n"
    "  -h, --help   this text\n";

const char16_t kPrinterName[] = u"Card Printer";
const char16_t kDriverName[] = u"VOREN Card Printer";  // the driver cardprint installs

// "113 Card.png": the template's number and its caption, with characters that
// file names do not take replaced.
std::string FileName(int templateId, const std::u16string &caption) {
  std::string name = std::to_string(templateId) + " ";
  for (char c : platform::WideToUtf8(caption)) name += (c == '/' || c == '\\' || c == ':') ? '-' : c;
  return name + ".png";
}

// A dialog that a button of a sheet's page opens.
struct DIALOG_FROM_PAGE {
  int pageTemplate, button, dialogTemplate;
};
const DIALOG_FROM_PAGE kDocumentDialogs[] = {
    {115, 2435, 169},  // Advanced Image Color, from Image Color
};
const DIALOG_FROM_PAGE kDeviceDialogs[] = {
    {0, 0, 0},  // none yet
};

// What a person does on a page before it is drawn, so that its picture shows
// more than the defaults: the area pages get areas of their own on the card.
struct PAGE_STEP {
  int pageTemplate, id;
  enum { CLICK, SELECT, TYPE } what;
  int row;
  const char16_t *text;
};
const PAGE_STEP kPageSteps[] = {
    {120, 2152, PAGE_STEP::CLICK, 0, nullptr},  // K Panel Resin: "Defined Area(s)"
    {120, 2138, PAGE_STEP::TYPE, 0, u"0.800"},  // the first area: width, height, X, Y (inches)
    {120, 2140, PAGE_STEP::TYPE, 0, u"0.500"},
    {120, 2142, PAGE_STEP::TYPE, 0, u"0.300"},
    {120, 2144, PAGE_STEP::TYPE, 0, u"0.500"},
    {120, 2500, PAGE_STEP::CLICK, 0, nullptr},  // "Add", and the second area
    {120, 2138, PAGE_STEP::TYPE, 0, u"0.700"},
    {120, 2140, PAGE_STEP::TYPE, 0, u"0.900"},
    {120, 2142, PAGE_STEP::TYPE, 0, u"1.200"},
    {120, 2144, PAGE_STEP::TYPE, 0, u"2.200"},
    {119, 2175, PAGE_STEP::SELECT, 1, nullptr},  // Print Area: "Defined Area(s)"
    {119, 2138, PAGE_STEP::TYPE, 0, u"1.500"},
    {119, 2140, PAGE_STEP::TYPE, 0, u"1.000"},
    {119, 2142, PAGE_STEP::TYPE, 0, u"0.400"},
    {119, 2144, PAGE_STEP::TYPE, 0, u"1.800"},
};

void PreparePage(int pageTemplate, HWND page) {
  for (const PAGE_STEP &step : kPageSteps) {
    if (step.pageTemplate != pageTemplate) continue;
    HWND item = GetDlgItem(page, step.id);
    switch (step.what) {
      case PAGE_STEP::CLICK: SendMessageW(item, BM_CLICK, 0, 0); break;
      case PAGE_STEP::SELECT:
        SendMessageW(item, CB_SETCURSEL, static_cast<WPARAM>(step.row), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(step.id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(item));
        break;
      case PAGE_STEP::TYPE: SetWindowTextW(item, step.text); break;
    }
  }
}

class CSheetPictures {
 public:
  explicit CSheetPictures(std::string dir) : m_dir(std::move(dir)) {}

  // Queues, for the sheet about to open, a picture of every page, of the dialogs
  // its pages open, and Cancel.
  template <size_t N>
  void Queue(const char *sheet, const DIALOG_FROM_PAGE (&dialogs)[N]) {
    m_shown.clear();
    platform::UserScriptCall([this, sheet](HWND) {
      HWND frame = platform::PropSheetFind();
      std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(frame);
      for (size_t i = 0; i < pages.size(); ++i) {
        SendMessageW(frame, PSM_SETCURSEL, i, 0);
        const platform::PropSheetPageInfo page = platform::PropSheetPages(frame)[i];
        m_shown.insert(page.templateId);
        PreparePage(page.templateId, page.hwnd);
        Draw(sheet, frame, m_dir + "/" + FileName(page.templateId, page.title));
        DrawTabPanels(sheet, page.hwnd);
      }
    });
    for (const DIALOG_FROM_PAGE &d : dialogs)
      if (d.dialogTemplate) QueueDialog(d.pageTemplate, d.button, d.dialogTemplate);
    platform::PropSheetScriptCancel();
  }
  // A picture of a dialog that a page's button opens, and the dialog's Cancel.
  void QueueDialog(int pageTemplate, int button, int dialogTemplate) {
    platform::UserScriptCall([pageTemplate, button](HWND) {
      HWND frame = platform::PropSheetFind();
      std::vector<platform::PropSheetPageInfo> pages = platform::PropSheetPages(frame);
      for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].templateId != pageTemplate) continue;
        SendMessageW(frame, PSM_SETCURSEL, i, 0);
        HWND page = platform::PropSheetPages(frame)[i].hwnd;
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, button)));
      }
    });
    platform::UserScriptCall(
        [this, dialogTemplate](HWND dialog) {
          WCHAR caption[256] = {};
          GetWindowTextW(dialog, caption, 256);
          std::string path = m_dir + "/" + FileName(dialogTemplate, caption);
          if (platform::UserDrawWindow(dialog, path)) {
            std::printf("dialog: %s\n", path.c_str());
            ++m_drawn;
          } else {
            std::fprintf(stderr, "uidraw: %s could not be drawn\n", path.c_str());
            m_failed = true;
          }
        },
        dialogTemplate);
    platform::UserScriptClick(IDCANCEL, dialogTemplate);
  }
  int Drawn() const { return m_drawn; }

  void Draw(const char *sheet, HWND hwnd, const std::string &path) {
    if (platform::UserDrawWindow(hwnd, path)) {
      std::printf("%s: %s\n", sheet, path.c_str());
      ++m_drawn;
    } else {
      std::fprintf(stderr, "uidraw: %s could not be drawn\n", path.c_str());
      m_failed = true;
    }
  }
  // The panels that a page's tab control shows one at a time, each on its own,
  // named by its template and its tab's text.
  void DrawTabPanels(const char *sheet, HWND page) {
    std::vector<platform::UserWindowInfo> windows = platform::UserEnumWindows(true);
    for (const platform::UserWindowInfo &tab : windows) {
      if (tab.className != u"SysTabControl32" || GetParent(tab.hwnd) != page) continue;
      int index = 0;
      for (const platform::UserWindowInfo &panel : windows) {
        if (panel.parent != tab.hwnd || panel.templateId == 0) continue;
        WCHAR text[64] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(tab.hwnd, TCM_GETITEMW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&item));
        Draw(sheet, panel.hwnd, m_dir + "/" + FileName(panel.templateId, text));
      }
    }
  }
  // After a sheet closed: every page that the page table puts on it (`bit`) was
  // shown and drawn; each one that was not is named.
  void CheckPages(const char *sheet, DWORD bit) {
    DWORD rows = 0;
    const PAGE_TABLE_ROW *table = PageTableRows(&rows);
    for (DWORD i = 0; i < rows; ++i) {
      if (!(table[i].dwBits & bit) || m_shown.count(table[i].wTemplate)) continue;
      std::fprintf(stderr, "uidraw: page %u of the %s was not shown, so it was not drawn\n",
                   static_cast<unsigned>(table[i].wTemplate), sheet);
      m_failed = true;
    }
  }
  bool Failed() const { return m_failed; }

 private:
  std::string m_dir;
  int m_drawn = 0;
  bool m_failed = false;
  std::set<int> m_shown;  // the templates of the pages the open sheet showed
};

// The printer's default device mode, which the sheets start from.
bool StoreDefaultDevmode(cardprint::CCardStation &station, HANDLE admin, std::string &why) {
  std::vector<BYTE> devmode;
  if (!station.DeviceMode(cardprint::CARD_OPTIONS{}, devmode, why)) return false;
  DWORD needed = 0;
  GetPrinterW(admin, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterW(admin, 2, info.data(), needed, &needed)) {
    why = "the printer's information cannot be read";
    return false;
  }
  reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = reinterpret_cast<DEVMODEW *>(devmode.data());
  if (!SetPrinterW(admin, 2, info.data(), 0)) {
    why = "the printer's default device mode cannot be stored";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = "uidraw-out";
  if (int rc = drawtools::ReadOutputDirectory(argc, argv, "uidraw", kUsage, dir); rc != drawtools::kGoOn) return rc;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "uidraw: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  platform::ClockSetMode(platform::ClockMode::Virtual);
  cardprint::CCardStation station;
  std::string why;
  if (!station.Install(kPrinterName, why)) {
    std::fprintf(stderr, "uidraw: %s\n", why.c_str());
    return 1;
  }
  // The texts come from an English resource library in the driver's directory,
  // as an installed localisation gives them.
  platform::SpoolerDriverSetup driver;
  driver.name = kDriverName;
  driver.monitorName = u"VORENLM.dll";
  driver.driverPath = platform::PathFromHost(platform::BinDirectory() + "/uidraw_english") + u"\\VORENGR.dll";
  // The driver's user interface is the library this program is linked with (its
  // run path finds the one beside it), by that library's own path: the sheets
  // and the dialogs drawn here come from one library, never from two copies.
  WCHAR uiPath[4096] = {};
  DWORD uiPathLength = GetModuleFileNameW(UiModule(), uiPath, 4096);
  if (uiPathLength == 0 || uiPathLength >= 4096) {
    std::fprintf(stderr, "uidraw: the path of the driver's VORENUI cannot be found\n");
    return 1;
  }
  driver.configFile = uiPath;
  if (!platform::SpoolerAddDriver(driver)) {
    std::fprintf(stderr, "uidraw: the driver's files cannot be set\n");
    return 1;
  }
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(kPrinterName, &admin, &all) || !StoreDefaultDevmode(station, admin, why)) {
    std::fprintf(stderr, "uidraw: %s\n", why.empty() ? "the printer does not open" : why.c_str());
    return 1;
  }
  platform::ProcessSetRecordOnly(true);  // the toolbox the sheets start is not drawn here
  CSheetPictures pictures(dir);
  // The Lamination and Print Area pages are on no sheet of this build: the
  // document sheet shows them here, with the bits of the sheet's other pages
  // (help included, so that their Help button is as on those pages).
  const DWORD documentPageBits = PAGE_BIT_DOCUMENT | PAGE_BIT_ADVANCED | PAGE_BIT_HELP;
  PageTableSetBits(118, documentPageBits);
  PageTableSetBits(119, documentPageBits);
  std::vector<BYTE> out(4096);
  pictures.Queue("document sheet", kDocumentDialogs);
  DocumentPropertiesW(nullptr, admin, nullptr, reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  pictures.CheckPages("document sheet", PAGE_BIT_DOCUMENT);
  pictures.Queue("device sheet", kDeviceDialogs);
  platform::SpoolerPrinterProperties(nullptr, admin);
  pictures.CheckPages("device sheet", PAGE_BIT_DEVICE);
  bool dialogsFailed = false;
  int dialogs = uidraw::DrawDialogs(admin, dir, FileName, &dialogsFailed);
  ClosePrinter(admin);
  for (const std::string &e : platform::UserScriptErrors()) std::fprintf(stderr, "uidraw: %s\n", e.c_str());
  if (pictures.Failed() || dialogsFailed || pictures.Drawn() == 0 || !platform::UserScriptErrors().empty()) return 1;
  std::printf("%d pictures in %s\n", pictures.Drawn() + dialogs, dir.c_str());
  return 0;
}
