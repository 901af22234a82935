// Point and print. A printer's data may hold, under "CopyFiles\<component>", a file set that
// a client connecting to the printer gets: "Directory" (where the files lie on the server,
// below the print share, and go on the client by default) and "Files" (their names). The
// component's own module, "Module", is asked where the files go (GenerateCopyFilePaths) and
// hears what happened (SpoolerCopyFileEvent): on the server when the set's data is written
// or the printer deleted, on the client when the files arrived and when the connection was
// made or removed.
//
// Printer data is written by whoever administers the printer, and a client takes it from
// the server as it is: a module is loaded only by a plain file name, from the system
// directory or the printer-driver directory, never by a path; a set whose directory or any
// file name is not a plain name is refused whole, so nothing of it is copied or loaded.
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "spooler_core.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

typedef DWORD(WINAPI *PFN_GENERATE_COPY_FILE_PATHS)(LPCWSTR, LPCWSTR, LPBYTE, DWORD, LPWSTR, LPDWORD, LPWSTR,
                                                    LPDWORD, DWORD);
typedef BOOL(WINAPI *PFN_SPOOLER_COPY_FILE_EVENT)(LPWSTR, LPWSTR, DWORD);

constexpr size_t kMaxFilesPerSet = 64;
constexpr DWORD kPathChars = MAX_PATH + 1;

// A module's events may write printer data of their own; those writes tell nobody.
thread_local int t_inModule = 0;

// A file or module name that names nothing but itself: no separator, no drive, no parent.
bool PlainName(std::u16string_view name) {
  if (name.empty() || name.size() > MAX_PATH || name.find(u"..") != std::u16string_view::npos) return false;
  for (char16_t c : name)
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
  return true;
}

std::u16string TextOf(const DATA_VALUE &v) {
  const size_t chars = v.data.size() / sizeof(char16_t);
  std::u16string out(chars, u'\0');
  for (size_t i = 0; i < chars; i++) out[i] = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
  out.resize(WStrLenBounded(out.c_str(), out.size()));
  return out;
}

const DATA_VALUE *Value(const DATA_KEY_VALUES &set, std::u16string_view name) {
  for (const DATA_VALUE &v : set.values)
    if (WStrEqualI(v.name, name)) return &v;
  return nullptr;
}

std::u16string Module(const DATA_KEY_VALUES &set) {
  const DATA_VALUE *v = Value(set, u"Module");
  return v && v->type == REG_SZ ? TextOf(*v) : std::u16string();
}

// The directory and file names of a set; false when it has none or any is not plain.
bool FileSet(const DATA_KEY_VALUES &set, std::u16string &directory, std::vector<std::u16string> &files) {
  const DATA_VALUE *dir = Value(set, u"Directory"), *list = Value(set, u"Files");
  if (!dir || dir->type != REG_SZ || !list || list->type != REG_MULTI_SZ) return false;
  directory = TextOf(*dir);
  if (!PlainName(directory)) return false;
  const size_t chars = list->data.size() / sizeof(char16_t);
  std::u16string name;
  files.clear();
  for (size_t i = 0; i < chars; i++) {
    char16_t c = static_cast<char16_t>(list->data[2 * i] | (list->data[2 * i + 1] << 8));
    if (c != 0) {
      name.push_back(c);
      continue;
    }
    if (name.empty()) break;  // the list's final NUL
    if (!PlainName(name) || files.size() == kMaxFilesPerSet) return false;
    files.push_back(std::move(name));
    name.clear();
  }
  return name.empty() && !files.empty();
}

std::u16string SystemDirectory() {
  WCHAR path[kPathChars] = {};
  UINT n = GetSystemDirectoryW(path, kPathChars);
  return n > 0 && n < kPathChars ? std::u16string(path, n) : std::u16string();
}

std::u16string DriverDirectory() {
  WCHAR path[kPathChars] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(path), sizeof(path), &needed))
    return {};
  return path;
}

// The print share of this machine: the parent of the driver directory.
std::u16string PrintShare() {
  std::u16string drivers = DriverDirectory();
  size_t slash = drivers.rfind(u'\\');
  return slash == std::u16string::npos || slash == 0 ? std::u16string() : drivers.substr(0, slash);
}

class CCopyFileModule {
 public:
  // Loads `name` from the system directory, else the driver directory; a module without
  // both entry points is not one.
  bool Load(const std::u16string &name) {
    if (!PlainName(name)) return false;
    for (const std::u16string &dir : {SystemDirectory(), DriverDirectory()}) {
      if (dir.empty()) continue;
      m_module = LoadLibraryW((dir + u"\\" + name).c_str());
      if (m_module) break;
    }
    if (!m_module) return false;
    m_generate = reinterpret_cast<PFN_GENERATE_COPY_FILE_PATHS>(GetProcAddress(m_module, "GenerateCopyFilePaths"));
    m_event = reinterpret_cast<PFN_SPOOLER_COPY_FILE_EVENT>(GetProcAddress(m_module, "SpoolerCopyFileEvent"));
    return m_generate && m_event;
  }
  ~CCopyFileModule() {
    if (m_module) FreeLibrary(m_module);
  }
  BOOL Event(std::u16string_view printer, std::u16string_view key, DWORD event) {
    std::u16string p(printer), k(key);
    t_inModule++;
    BOOL result = m_event(p.data(), k.data(), event);
    t_inModule--;
    return result;
  }
  // The module's answer in `source` and `target` (each kPathChars long); false when it
  // failed or left a path that is empty or not terminated.
  bool Paths(std::u16string_view printer, std::u16string_view directory, DWORD flags, std::vector<WCHAR> &source,
             std::vector<WCHAR> &target) {
    std::u16string p(printer), d(directory);
    SPLCLIENT_INFO_1 client{};
    client.dwSize = sizeof(client);
    DWORD sourceSize = kPathChars, targetSize = kPathChars;
    t_inModule++;
    DWORD e = m_generate(p.c_str(), d.c_str(), reinterpret_cast<LPBYTE>(&client), 1, source.data(), &sourceSize,
                         target.data(), &targetSize, flags);
    t_inModule--;
    return e == ERROR_SUCCESS && Terminated(source) && Terminated(target);
  }

 private:
  static bool Terminated(const std::vector<WCHAR> &path) {
    return path[0] != 0 && WStrLenBounded(path.data(), path.size()) < path.size();
  }
  HMODULE m_module = nullptr;
  PFN_GENERATE_COPY_FILE_PATHS m_generate = nullptr;
  PFN_SPOOLER_COPY_FILE_EVENT m_event = nullptr;
};

std::vector<WCHAR> PathBuffer(const std::u16string &path) {
  std::vector<WCHAR> buffer(kPathChars, 0);
  if (path.size() < kPathChars) WStrCopy(buffer.data(), kPathChars, path.c_str());
  return buffer;
}

// Copies one set for a client; true when every file arrived.
bool CopySet(const std::u16string &printer, std::u16string_view connection, const DATA_KEY_VALUES &set,
             CCopyFileModule &module) {
  std::u16string directory;
  std::vector<std::u16string> files;
  if (!FileSet(set, directory, files)) return false;
  const std::u16string share = PrintShare();
  if (share.empty()) return false;
  // The server's spooler proposes the source and, relative to its share, the target; the
  // client's spooler then proposes the full target on the client.
  std::vector<WCHAR> source = PathBuffer(share + u"\\" + directory), target = PathBuffer(directory);
  if (!module.Paths(printer, directory, COPYFILE_FLAG_SERVER_SPOOLER, source, target)) return false;
  target = PathBuffer(share + u"\\" + directory);
  if (!module.Paths(connection, directory, COPYFILE_FLAG_CLIENT_SPOOLER, source, target)) return false;
  const std::u16string from = source.data(), to = target.data();
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  for (const std::u16string &file : files) {
    const std::u16string in = from + u"\\" + file, out = to + u"\\" + file;
    if (in.size() > MAX_PATH || out.size() > MAX_PATH || !CopyFileW(in.c_str(), out.c_str(), FALSE)) return false;
  }
  return true;
}

}  // namespace

DWORD CopyConnectionFiles(HANDLE_ID handle, std::u16string_view connection, std::vector<COPY_FILE_SET> &sets) {
  sets.clear();
  if (remote::Active()) return remote::CopyConnectionFiles(handle, connection, sets);
  std::u16string printer;
  std::vector<DATA_KEY_VALUES> stored;
  if (DWORD e = CopyFileSets(handle, printer, stored)) return e;
  for (const DATA_KEY_VALUES &set : stored) {
    CCopyFileModule module;
    const std::u16string name = Module(set);
    if (!module.Load(name) || !CopySet(printer, connection, set, module)) continue;
    module.Event(connection, set.key, COPYFILE_EVENT_FILES_CHANGED);
    sets.push_back({set.key, name});
  }
  return ERROR_SUCCESS;
}

void CopyFileEvent(std::u16string_view connection, const std::vector<COPY_FILE_SET> &sets, DWORD event) {
  for (const COPY_FILE_SET &set : sets) {
    CCopyFileModule module;
    if (module.Load(set.module)) module.Event(connection, set.key, event);
  }
}

void CopyFilesDataSet(const std::u16string &printer, std::u16string_view key) {
  if (t_inModule) return;
  std::vector<DATA_KEY_VALUES> stored;
  if (CopyFileSets(printer, stored)) return;
  for (const DATA_KEY_VALUES &set : stored) {
    if (!WStrEqualI(set.key, key)) continue;
    CCopyFileModule module;
    if (module.Load(Module(set))) module.Event(printer, set.key, COPYFILE_EVENT_SET_PRINTER_DATAEX);
  }
}

void CopyFilesPrinterDeleted(const std::u16string &printer, const std::vector<DATA_KEY_VALUES> &sets) {
  for (const DATA_KEY_VALUES &set : sets) {
    CCopyFileModule module;
    if (module.Load(Module(set))) module.Event(printer, set.key, COPYFILE_EVENT_DELETE_PRINTER);
  }
}

}  // namespace platform::spool
