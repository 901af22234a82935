// The help button of the pages: the help viewer opened at the page's topic.
#include <shellapi.h>

#include <string>

#include "pagecommon.h"
#include "prnpaths.h"

namespace {

struct HELP_TOPIC {
  int iTemplate;
  int iMapId;
};

const HELP_TOPIC HELP_TOPIC_TABLE[] = {
    {112, 20}, {113, 30}, {114, 40}, {115, 50}, {116, 51},  {117, 70},  {118, 80},
    {119, 110}, {120, 100}, {153, 90}, {163, 61}, {164, 62}, {167, 120},
};

constexpr size_t kCommandLimit = 260;
constexpr size_t kPrinterNameLimit = 260;

int MapIdOf(int iTemplate) {
  for (const HELP_TOPIC &row : HELP_TOPIC_TABLE)
    if (row.iTemplate == iTemplate) return row.iMapId;
  return -1;
}

// The system's viewer by its full path: never one found on the search path.
bool ViewerPath(std::u16string &path) {
  WCHAR directory[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(directory, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  path = std::u16string(directory) + u"\\Hh.exe";
  return true;
}

}  // namespace

BOOL ShowPageHelp(HWND hWnd, const PROPSHEETPAGEW *pPage) {
  SHEET_CONTEXT *ctx = SheetContextOfPage(pPage);
  if (ctx == nullptr) return FALSE;
  WCHAR registryFile[MAX_PATH] = {};
  bool haveRegistry = ctx->pPrinterName && std::char_traits<char16_t>::length(ctx->pPrinterName) < kPrinterNameLimit &&
                      RegGetHelpFile(ctx->pPrinterName, registryFile);
  if (ctx->pHelpFile == nullptr && !haveRegistry) return FALSE;
  int mapId = MapIdOf(PageTemplateOf(pPage));
  if (mapId < 0) return FALSE;
  std::u16string file;
  if (haveRegistry) {
    file = registryFile;
  } else {
    file = ctx->pHelpFile;
    if (file.size() < 3) return FALSE;
    file.replace(file.size() - 3, 3, u"chm");
  }
  // A quote in the path would end the quoted argument and add others.
  if (file.find(u'"') != std::u16string::npos) return FALSE;
  std::string digits = std::to_string(mapId);
  std::u16string arguments = u"-MapID " + std::u16string(digits.begin(), digits.end()) + u" ";
  std::u16string quoted = u"\"" + file + u"\"";
  std::u16string command = arguments.size() + quoted.size() < kCommandLimit ? arguments + quoted : quoted;
  std::u16string viewer;
  if (ViewerPath(viewer)) {
    SHELLEXECUTEINFOW shell = {};
    shell.cbSize = sizeof(shell);
    shell.fMask = SEE_MASK_FLAG_NO_UI;
    shell.hwnd = hWnd;
    shell.lpVerb = u"open";
    shell.lpFile = viewer.c_str();
    shell.lpParameters = command.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&shell)) return TRUE;
  }
  // Without the viewer, the older help engine opens the context's own file.
  ctx->dwHelpResult = WinHelpW(ctx->hWnd, ctx->pHelpFile, HELP_FINDER, 0);
  return ctx->dwHelpResult ? TRUE : FALSE;
}
