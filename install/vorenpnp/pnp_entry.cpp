// The spooler's point-and-print callbacks and the installers' binding entry.
#include <platform/text.h>
#include <winsplp.h>
#include <winspool.h>

#include <string>

#include "pnp_module.h"
#include "point_and_print.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
  if (fdwReason == DLL_PROCESS_ATTACH) PnpSetModule(hinstDLL);
  return TRUE;
}

extern "C" DWORD WINAPI GenerateCopyFilePaths(LPCWSTR pszPrinterName, LPCWSTR pszDirectory, LPBYTE pSplClientInfo,
                                              DWORD dwLevel, LPWSTR pszSourceDir, LPDWORD pcchSourceDirSize,
                                              LPWSTR pszTargetDir, LPDWORD pcchTargetDirSize, DWORD dwFlags) {
  (void)pszPrinterName;
  (void)pSplClientInfo;
  (void)dwLevel;
  (void)pszSourceDir;
  (void)pcchSourceDirSize;
  if (dwFlags == COPYFILE_FLAG_CLIENT_SPOOLER && pszDirectory != nullptr &&
      platform::WStrEqualI(pszDirectory, u"Localize") && pszTargetDir != nullptr && pcchTargetDirSize != nullptr &&
      *pcchTargetDirSize > 0) {
    // The localisation files go where the client's programs load them from.
    WCHAR system[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
    if (n > 0 && n < *pcchTargetDirSize) platform::WStrCopy(pszTargetDir, *pcchTargetDirSize, system);
  }
  return ERROR_SUCCESS;
}

extern "C" BOOL WINAPI SpoolerCopyFileEvent(LPWSTR pszPrinterName, LPWSTR pszKey, DWORD dwCopyFileEvent) {
  if (dwCopyFileEvent == COPYFILE_EVENT_SET_PRINTER_DATAEX) {
    WCHAR own[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(PnpModule(), own, MAX_PATH + 1);
    std::u16string path(own, n <= MAX_PATH ? n : 0);
    size_t slash = path.rfind(u'\\');
    std::u16string system = PnpSystemDirectory(MAX_PATH);
    if (slash != std::u16string::npos && !system.empty()) {
      std::u16string target = system + u"\\" + path.substr(slash + 1);
      if (target.size() <= MAX_PATH) CopyFileW(path.c_str(), target.c_str(), FALSE);
    }
  } else if (dwCopyFileEvent == COPYFILE_EVENT_ADD_PRINTER_CONNECTION && pszKey != nullptr &&
             platform::WStrEqualI(pszKey, PNP_COPYFILES_KEY) && pszPrinterName != nullptr) {
    CPointAndPrint(pszPrinterName).SyncLanguage();
  }
  return TRUE;
}

extern "C" BOOL WINAPI AssociateLanguageWithDevice(LPCWSTR pszDriverName, LPCWSTR pszLanguage, LPCWSTR pszFile1,
                                                   LPCWSTR pszFile2) {
  for (const std::u16string &name : GetPrintersForDriver(pszDriverName)) {
    if (!CPointAndPrint(name.c_str()).AssociateLanguage(pszLanguage, pszFile1, pszFile2)) return FALSE;
  }
  return TRUE;
}
