/*
 * Binds a language to a printer and follows that binding on a client. On the server,
 * AssociateLanguage copies the two localisation files into a "Localize" folder beside the driver
 * directory. It then writes the CopyFiles\Localize values "Module", "Directory" and "Files", and
 * writes the printer's ANSI "Language" value last. On a client, SyncLanguage compares the
 * printer's language with the one recorded in the driver's registry key. When they differ, it
 * registers the localisation server from the system directory and records the new language only if
 * that registration succeeds. GetPrintersForDriver lists the local printers that use a given
 * driver.
 */
#include "point_and_print.h"

#include <platform/text.h>
#include <processthreadsapi.h>
#include <winspool.h>

#include <cstring>
#include <new>

#include "client_registry.h"
#include "pnp_module.h"

namespace {

// The system directory leaves room for "\" and the server's file name.
constexpr size_t kSystemDirectoryForServer = 228;

std::u16string FileNameOf(const std::u16string &path) {
  // A path with no backslash is treated as a bare file name and returned whole.
  size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string ModuleFileName() {
  WCHAR path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(PnpModule(), path, MAX_PATH + 1);
  // A result above MAX_PATH means the path was truncated, so nothing is returned rather than a
  // partial path.
  if (n == 0 || n > MAX_PATH) return {};
  return std::u16string(path, n);
}

}  // namespace

CPointAndPrint::CPointAndPrint(LPCWSTR printerName) : CPrinter(printerName) {}

CPointAndPrint::~CPointAndPrint() = default;

BOOL CPointAndPrint::ReadLanguage(std::u16string &language, BOOL refresh) {
  // The printer stores "Language" as ANSI bytes. `refresh` is passed through to CPrinter's read.
  LPSTR stored = GetPrinterData(u"Language", FALSE, refresh);
  if (stored == nullptr) return FALSE;
  // A value longer than its 31 characters is read as its first 31.
  language = platform::AnsiToWide(std::string_view(stored, strnlen(stored, PNP_LANGUAGE_BYTES - 1)));
  return TRUE;
}

BOOL CPointAndPrint::SyncLanguage() {
  LPCWSTR driverName = GetDriverName();
  if (driverName == nullptr || *driverName == 0) return FALSE;
  std::u16string driver = driverName;
  std::u16string maker = PnpMakerName();
  if (maker.empty()) return FALSE;
  CRegistry registry(driver.c_str(), maker.c_str());
  std::u16string language;
  // A printer with no language clears the registry's copy, so a later binding is registered again.
  if (!ReadLanguage(language, TRUE)) return registry.DeleteLanguageValue();
  LPCWSTR known = registry.GetLanguage();
  // The same language in any letter case needs no new registration.
  if (known != nullptr && platform::WStrEqualI(known, language)) return TRUE;
  std::u16string system = PnpSystemDirectory(kSystemDirectoryForServer);
  if (system.empty()) return FALSE;
  std::u16string server = system + u"\\" + PNP_LOCALIZE_SERVER;
  // The language is recorded only after the registration succeeds, so a failed registration is
  // tried again at the next connection.
  return RegisterServer(server.c_str()) && registry.SetLanguageValue(language.c_str());
}

BOOL CPointAndPrint::RegisterServer(LPCWSTR path) {
  if (path == nullptr) return FALSE;
  std::u16string system = PnpSystemDirectory(MAX_PATH);
  if (system.empty()) return FALSE;
  // The registration program is named by its place in the system directory, never
  // found by a search, and the server's path is quoted.
  std::u16string program = system + u"\\Regsvr32.exe";
  // CreateProcessW may write to its command line, which is why it is given a writable buffer.
  std::u16string line = u"Regsvr32.exe /s \"" + std::u16string(path) + u"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return FALSE;
  // Only a registration that ended well counts, so that a failed one is tried again at the
  // next connection.
  DWORD code = STILL_ACTIVE;
  // A timeout, or a failure to read the exit code, leaves `ended` FALSE, so the registration
  // counts as failed.
  const BOOL ended = WaitForSingleObject(process.hProcess, PNP_REGISTER_WAIT_MS) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return ended && code == 0;
}

BOOL CPointAndPrint::AssociateLanguage(LPCWSTR language, LPCWSTR file1, LPCWSTR file2) {
  if (language == nullptr || file1 == nullptr || file2 == nullptr) return FALSE;
  std::u16string bound;
  // A printer already bound to this exact language, compared with case, is left untouched and no
  // files are copied.
  if (ReadLanguage(bound, FALSE) && bound == language) return TRUE;
  // The steps run in order and stop at the first failure. Because the language is written last,
  // the printer is only bound once its files and CopyFiles values are in place.
  if (!SetCopyFilesModule() || !CopyLocalizeFile(file1) || !CopyLocalizeFile(file2) || !SetCopyFilesDirectory())
    return FALSE;
  if (!SetCopyFilesList({FileNameOf(file1), FileNameOf(file2)})) return FALSE;
  return SetLanguage(language);
}

BOOL CPointAndPrint::SetLanguage(LPCWSTR language) {
  if (language == nullptr) return FALSE;
  std::string bytes = platform::WideToAnsi(language);
  // Refused rather than cut: a cut language would bind another one.
  if (bytes.size() + 1 > PNP_LANGUAGE_BYTES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE printer = nullptr;
  if (!Open(&printer, TRUE)) return FALSE;
  // The ANSI bytes are stored with their NUL as REG_BINARY. For example, "fr-FR" takes 6 bytes,
  // within the 32-byte limit.
  DWORD status = ::SetPrinterDataW(printer, u"Language", REG_BINARY, reinterpret_cast<const BYTE *>(bytes.c_str()),
                                 (DWORD)bytes.size() + 1);
  ClosePrinter(printer);
  return status == ERROR_SUCCESS;
}

BOOL CPointAndPrint::GetLocalizeDirectory(std::u16string &path) {
  DWORD needed = 0;
  // A first call with no buffer learns the size in bytes.
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  if (needed < sizeof(WCHAR)) return FALSE;
  // One extra character ensures the path ends in a NUL.
  std::vector<WCHAR> directory(needed / sizeof(WCHAR) + 1, 0);
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory.data()), needed, &needed))
    return FALSE;
  path = directory.data();
  size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return FALSE;
  // The last part of the driver directory is replaced. For example, "...\drivers\x64" becomes
  // "...\drivers\Localize\".
  path.resize(slash + 1);
  path += PNP_LOCALIZE_DIRECTORY;
  path += u"\\";
  return TRUE;
}

BOOL CPointAndPrint::CopyLocalizeFile(LPCWSTR path) {
  std::u16string directory;
  if (path == nullptr || !GetLocalizeDirectory(directory)) return FALSE;
  // A directory that already exists is accepted.
  if (!CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
  std::u16string target = directory + FileNameOf(path);
  // An existing file with the same name is overwritten.
  return CopyFileW(path, target.c_str(), FALSE);
}

BOOL CPointAndPrint::SetCopyFilesValue(LPCWSTR value, DWORD type, const std::u16string &data) {
  HANDLE printer = nullptr;
  if (!Open(&printer, TRUE)) return FALSE;
  DWORD status = SetPrinterDataExW(printer, PNP_COPYFILES_KEY, value, type,
                                   reinterpret_cast<const BYTE *>(data.data()), (DWORD)(data.size() * sizeof(WCHAR)));
  ClosePrinter(printer);
  return status == ERROR_SUCCESS;
}

BOOL CPointAndPrint::SetCopyFilesModule() {
  std::u16string path = ModuleFileName();
  size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return FALSE;
  // Only the module's file name is stored, not its full path.
  return SetCopyFilesValue(u"Module", REG_SZ, path.substr(slash + 1) + u'\0');
}

BOOL CPointAndPrint::SetCopyFilesDirectory() {
  return SetCopyFilesValue(u"Directory", REG_SZ, std::u16string(PNP_LOCALIZE_DIRECTORY) + u'\0');
}

BOOL CPointAndPrint::SetCopyFilesList(const std::vector<std::u16string> &names) {
  std::u16string list;
  for (const std::u16string &name : names) {
    // Each name and its NUL must fit below the limit. For example, with 500 characters already in
    // the list, a 10-character name is refused.
    if (list.size() + name.size() >= PNP_FILES_LIST_LIMIT) return FALSE;
    list += name;
    list += u'\0';
  }
  // The second NUL ends the REG_MULTI_SZ list.
  list += u'\0';
  return SetCopyFilesValue(u"Files", REG_MULTI_SZ, list);
}

std::vector<std::u16string> GetPrintersForDriver(LPCWSTR driverName) {
  std::vector<std::u16string> names;
  DWORD needed = 0, count = 0;
  // A first call with no buffer learns the size. A zero size means no local printers, or a failed
  // query.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return names;
  try {
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return names;
    auto *printers = reinterpret_cast<PRINTER_INFO_2W *>(buffer.data());
    // The spooler's entries are walked from last to first, which is why the names come out in
    // reverse order.
    for (DWORD i = count; i > 0; --i) {
      const PRINTER_INFO_2W &p = printers[i - 1];
      if (p.pPrinterName == nullptr) continue;
      // The driver name must match exactly, letter case included.
      if (driverName == nullptr || (p.pDriverName != nullptr && std::u16string_view(p.pDriverName) == driverName))
        names.emplace_back(p.pPrinterName);
    }
  } catch (const std::bad_alloc &) {
    names.clear();
  }
  return names;
}
