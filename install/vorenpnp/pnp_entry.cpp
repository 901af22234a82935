// The spooler's point-and-print callbacks and the installers' binding entry.
#include <platform/text.h>
#include <winsplp.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "pnp_module.h"
#include "point_and_print.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
  // Records the DLL's own handle so that later string loads and path lookups find this module
  // rather than the host process.
  if (fdwReason == DLL_PROCESS_ATTACH) PnpSetModule(hinstDLL);
  return TRUE;
}

namespace {

// The "Localize" file set may go to the system directory only when it is exactly the two
// files the package ships: a server offering any other name must not place it there.
bool OnlyOurLocalizeFiles(LPCWSTR printerName) {
  HANDLE printer = nullptr;
  if (printerName == nullptr || !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return false;
  DWORD type = 0, needed = 0;
  std::vector<BYTE> data;
  // A first query with no buffer learns the size. A reply of more than 4096 bytes is not read, and
  // the function then returns false.
  DWORD status = GetPrinterDataExW(printer, PNP_COPYFILES_KEY, u"Files", &type, nullptr, 0, &needed);
  if ((status == ERROR_MORE_DATA || status == ERROR_SUCCESS) && needed > 0 && needed <= 4096) {
    // Two extra zeroed characters make sure the last name ends in a NUL even when the stored bytes
    // do not.
    data.assign(needed + 2 * sizeof(WCHAR), 0);
    status = GetPrinterDataExW(printer, PNP_COPYFILES_KEY, u"Files", &type, data.data(), needed, &needed);
  }
  ClosePrinter(printer);
  if (status != ERROR_SUCCESS || type != REG_MULTI_SZ || data.empty()) return false;
  std::vector<std::u16string> names;
  const WCHAR *at = reinterpret_cast<const WCHAR *>(data.data());
  // The walk is bounded by the bytes the spooler reported, not by the padded buffer.
  const WCHAR *end = at + needed / sizeof(WCHAR);
  // An empty string ends a REG_MULTI_SZ list, so the loop stops at the first one.
  while (at < end && *at != 0) {
    std::u16string name(at, platform::WStrLenBounded(at, static_cast<size_t>(end - at)));
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  // Exactly two names must be present, matched in either order without regard to case. A third
  // name, or a missing one, refuses the system directory.
  if (names.size() != 2) return false;
  const bool serverFirst = platform::WStrEqualI(names[0], PNP_LOCALIZE_SERVER);
  return serverFirst ? platform::WStrEqualI(names[1], PNP_RESOURCE_LIBRARY)
                     : platform::WStrEqualI(names[0], PNP_RESOURCE_LIBRARY) &&
                           platform::WStrEqualI(names[1], PNP_LOCALIZE_SERVER);
}

}  // namespace

extern "C" DWORD WINAPI GenerateCopyFilePaths(LPCWSTR pszPrinterName, LPCWSTR pszDirectory, LPBYTE pSplClientInfo,
                                              DWORD dwLevel, LPWSTR pszSourceDir, LPDWORD pcchSourceDirSize,
                                              LPWSTR pszTargetDir, LPDWORD pcchTargetDirSize, DWORD dwFlags) {
  (void)pSplClientInfo;
  (void)dwLevel;
  (void)pszSourceDir;
  (void)pcchSourceDirSize;
  // The target is changed only for the client spooler's copy of the "Localize" set, and only when
  // the printer lists exactly the expected files. In every other case the spooler's directory is
  // left as it is, and success is still returned.
  if (dwFlags == COPYFILE_FLAG_CLIENT_SPOOLER && pszDirectory != nullptr &&
      platform::WStrEqualI(pszDirectory, u"Localize") && pszTargetDir != nullptr && pcchTargetDirSize != nullptr &&
      *pcchTargetDirSize > 0 && OnlyOurLocalizeFiles(pszPrinterName)) {
    // The localisation files go where the client's programs load them from.
    WCHAR system[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
    // The copy needs room for the path and its NUL. For example, a 19-character path needs a
    // buffer of at least 20 characters.
    if (n > 0 && n < *pcchTargetDirSize) platform::WStrCopy(pszTargetDir, *pcchTargetDirSize, system);
  }
  return ERROR_SUCCESS;
}

extern "C" BOOL WINAPI SpoolerCopyFileEvent(LPWSTR pszPrinterName, LPWSTR pszKey, DWORD dwCopyFileEvent) {
  if (dwCopyFileEvent == COPYFILE_EVENT_SET_PRINTER_DATAEX) {
    WCHAR own[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(PnpModule(), own, MAX_PATH + 1);
    // A truncated module path becomes an empty string. It then has no backslash, so nothing is
    // copied.
    std::u16string path(own, n <= MAX_PATH ? n : 0);
    size_t slash = path.rfind(u'\\');
    std::u16string system = PnpSystemDirectory(MAX_PATH);
    if (slash != std::u16string::npos && !system.empty()) {
      std::u16string target = system + u"\\" + path.substr(slash + 1);
      // The copy replaces an older file of the same name in the system directory.
      if (target.size() <= MAX_PATH) CopyFileW(path.c_str(), target.c_str(), FALSE);
    }
  } else if (dwCopyFileEvent == COPYFILE_EVENT_ADD_PRINTER_CONNECTION && pszKey != nullptr &&
             platform::WStrEqualI(pszKey, PNP_COPYFILES_KEY) && pszPrinterName != nullptr) {
    // When a client connects and the CopyFiles\Localize key is involved, the printer's bound
    // language is carried into this machine's registry.
    CPointAndPrint(pszPrinterName).SyncLanguage();
  }
  return TRUE;
}

extern "C" BOOL WINAPI AssociateLanguageWithDevice(LPCWSTR pszDriverName, LPCWSTR pszLanguage, LPCWSTR pszFile1,
                                                   LPCWSTR pszFile2) {
  // A null driver name covers every local printer.
  for (const std::u16string &name : GetPrintersForDriver(pszDriverName)) {
    // The loop stops at the first printer that fails. Printers handled before it keep the new
    // language.
    if (!CPointAndPrint(name.c_str()).AssociateLanguage(pszLanguage, pszFile1, pszFile2)) return FALSE;
  }
  return TRUE;
}
