// Modules are the host's shared objects. A module handle is the object's load
// address, as on Windows, so every way of finding a module agrees on it.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/module.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

struct MODULE_RECORD {
  void *dl = nullptr;      // our dlopen reference, held while loadCount > 0
  unsigned loadCount = 0;  // LoadLibraryW calls not yet freed
};

struct MODULES {
  // The mutex is recursive, so a DllMain that runs while the lock is held can call LoadLibraryW or
  // FreeLibrary again on the same thread.
  std::recursive_mutex lock;
  std::map<uintptr_t, MODULE_RECORD> loaded;
};

// A function-local static, built on first use, so it exists whenever any caller first reaches it.
MODULES &Modules() {
  static MODULES m;
  return m;
}

// Finds the load base behind a dlopen handle. The link map gives the address of the object's
// dynamic section, and dladdr on that address reports the base of the object containing it. It
// returns null if any step fails.
HMODULE BaseOfHandle(void *dl) {
  struct link_map *lm = nullptr;
  if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return nullptr;
  Dl_info info{};
  // The dynamic section lies inside the object; the main program may lack one.
  const void *inside = lm->l_ld ? static_cast<const void *>(lm->l_ld) : nullptr;
  if (!inside || !dladdr(inside, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

std::string HostPathOfModule(HMODULE h) {
  Dl_info info{};
  // Only an exact load base is accepted. An address inside a module that is not its base gives an
  // empty path.
  if (!h || !dladdr(h, &info) || info.dli_fbase != static_cast<void *>(h) || !info.dli_fname) return {};
  std::string name = info.dli_fname;
  // The main program may report an empty name, so its path is read from /proc/self/exe instead.
  if (name.empty() || h == GetModuleHandleW(nullptr)) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return {};
    name.assign(exe, static_cast<size_t>(n));
  }
  char real[PATH_MAX];
  // Resolving symbolic links gives one canonical path per module. If realpath fails, the
  // unresolved name is returned.
  if (realpath(name.c_str(), real)) return real;
  return name;
}

// Lowercases ASCII letters only, so that names compare without regard to case; all other bytes are
// left untouched.
std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EndsWithI(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && Lower(s.substr(s.size() - n)) == suffix;
}

// The names a Windows module name may have here: as given, with ".dll"
// read as ".so", and with ".so" added when there is no extension.
std::vector<std::string> CandidateNames(const std::string &file) {
  // For example, "Spoolss.DLL" gives "spoolss.dll" then "spoolss.so", "foo" gives "foo" then
  // "foo.so", and "a.txt" gives only "a.txt". Earlier names rank higher.
  std::vector<std::string> names{Lower(file)};
  if (EndsWithI(file, ".dll")) names.push_back(Lower(file.substr(0, file.size() - 4)) + ".so");
  if (file.find('.') == std::string::npos) names.push_back(Lower(file) + ".so");
  return names;
}

std::string FindInDirectory(const std::string &dir, const std::string &file) {
  std::vector<std::string> names = CandidateNames(file);
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  // rank is the index of the best match so far, and later entries are tried only against names
  // before it. A better-ranked file therefore wins whatever order the directory lists entries in.
  size_t rank = names.size();
  while (struct dirent *e = readdir(d)) {
    std::string entry = Lower(e->d_name);
    for (size_t i = 0; i < rank; ++i)
      if (entry == names[i]) {
        // The entry's own spelling is kept, because the host file system compares names with case.
        found = dir + "/" + e->d_name;
        rank = i;
        break;
      }
  }
  closedir(d);
  return found;
}

// The system libraries the package loads by name, and the platform component that
// stands in for each; "" when the name is not one of them.
const char *SystemLibraryFile(const std::string &file) {
  static const struct {
    const char *name;
    const char *component;
  } kSystem[] = {
      {"spoolss.dll", "libplatform_spooler.so"},   {"spoolss", "libplatform_spooler.so"},
      {"winspool.drv", "libplatform_spooler.so"},  {"compstui.dll", "libplatform_compstui.so"},
      {"compstui", "libplatform_compstui.so"},
  };
  // The comparison ignores case, and only bare names match, so callers pass only the part after
  // the last slash.
  std::string lower = Lower(file);
  for (const auto &s : kSystem)
    if (lower == s.name) return s.component;
  return "";
}

// The components lie beside this kernel library.
std::string ComponentDirectory() {
  // Locates this library through the address of LoadLibraryW and keeps the directory part of its
  // path.
  std::string self = HostPathOfModule(PlatformModuleOf(reinterpret_cast<const void *>(&LoadLibraryW)));
  return self.substr(0, self.rfind('/'));
}

std::string ResolveModuleFile(LPCWSTR name) {
  std::string host = platform::PathToHost(std::u16string_view(name, platform::WStrLenBounded(name, 32768)));
  size_t slash = host.rfind('/');
  // A bare system library name, such as "winspool.drv", maps straight to its component beside this
  // library.
  if (slash == std::string::npos && *SystemLibraryFile(host)) return ComponentDirectory() + "/" + SystemLibraryFile(host);
  // The system libraries are found in the system directory as well.
  if (slash != std::string::npos && *SystemLibraryFile(host.substr(slash + 1))) {
    WCHAR system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // A full path to a system library maps to the component only when its directory equals the
    // system directory as a host path.
    if (n > 0 && n < MAX_PATH && platform::PathToHost(system) == host.substr(0, slash))
      return ComponentDirectory() + "/" + SystemLibraryFile(host.substr(slash + 1));
  }
  // Any other path is looked up only in its own directory. A bare name is searched in the
  // executable's directory, then in BinDirectory, and the first hit wins.
  if (slash != std::string::npos) return FindInDirectory(host.substr(0, slash), host.substr(slash + 1));
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::vector<std::string> dirs;
  if (n > 0) {
    std::string e(exe, static_cast<size_t>(n));
    dirs.push_back(e.substr(0, e.rfind('/')));
  }
  dirs.push_back(platform::BinDirectory());
  for (auto &dir : dirs) {
    std::string f = FindInDirectory(dir, host);
    if (!f.empty()) return f;
  }
  return {};
}

// A symbol of the module itself, not of a library it depends on.
void *OwnSymbol(HMODULE h, void *dl, const char *name) {
  // dlsym also searches the module's dependencies. dladdr checks that the symbol lies in the
  // module whose base is h.
  void *sym = dlsym(dl, name);
  Dl_info info{};
  if (!sym || !dladdr(sym, &info) || info.dli_fbase != static_cast<void *>(h)) return nullptr;
  return sym;
}

typedef BOOL(WINAPI *DLL_MAIN)(HINSTANCE, DWORD, LPVOID);

}  // namespace

// Maps any address inside a loaded object to that object's load base, or to null when no object
// contains it.
HMODULE PlatformModuleOf(const void *address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = ResolveModuleFile(lpLibFileName);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  MODULES &m = Modules();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // The handle is the load base, so one module reached by different paths or links always lands on
  // the same record.
  HMODULE h = BaseOfHandle(dl);
  if (!h) {
    dlclose(dl);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // operator[] creates a zeroed record on first sight of the module. A count above zero means a
  // dlopen reference is already held.
  MODULE_RECORD &rec = m.loaded[reinterpret_cast<uintptr_t>(h)];
  if (rec.loadCount > 0) {
    dlclose(dl);  // one dlopen reference per module is enough
    rec.loadCount++;
    return h;
  }
  rec.dl = dl;
  rec.loadCount = 1;
  // DllMain runs only on the first load, while the module lock is held. A FALSE result is followed
  // by a DETACH call, and the load is then undone with ERROR_DLL_INIT_FAILED.
  if (auto main = reinterpret_cast<DLL_MAIN>(OwnSymbol(h, dl, "DllMain"))) {
    if (!main(h, DLL_PROCESS_ATTACH, nullptr)) {
      main(h, DLL_PROCESS_DETACH, nullptr);
      m.loaded.erase(reinterpret_cast<uintptr_t>(h));
      dlclose(dl);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return h;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  MODULES &m = Modules();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.loaded.find(reinterpret_cast<uintptr_t>(hLibModule));
  if (it == m.loaded.end() || it->second.loadCount == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Only the last FreeLibrary erases the record, runs the DETACH call and drops the dlopen
  // reference. DETACH runs before dlclose, while the module's code is still mapped.
  if (--it->second.loadCount > 0) return TRUE;
  void *dl = it->second.dl;
  m.loaded.erase(it);
  if (auto main = reinterpret_cast<DLL_MAIN>(OwnSymbol(hLibModule, dl, "DllMain")))
    main(hLibModule, DLL_PROCESS_DETACH, nullptr);
  dlclose(dl);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Lookup by ordinal is not offered, so an integer value fails just like an unknown name.
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (!hModule) hModule = GetModuleHandleW(nullptr);
  std::string path = HostPathOfModule(hModule);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A reference of our own keeps the lookup safe against a concurrent unload.
  void *dl = dlopen(hModule == GetModuleHandleW(nullptr) ? nullptr : path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD never loads anything, so a module that is not currently loaded gives null here.
  // The main program is opened by passing a null name.
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void *sym = OwnSymbol(hModule, dl, lpProcName);
  dlclose(dl);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

namespace {

struct MATCH {
  std::vector<std::string> names;
  std::string path;
};

// Called by dl_iterate_phdr for each loaded object. It compares the lowercased base name with the
// candidate names, and returning 1 stops the walk at the first match.
int MatchLoaded(struct dl_phdr_info *info, size_t, void *data) {
  MATCH *m = static_cast<MATCH *>(data);
  // Objects without a name, such as the main program, are skipped.
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  std::string full = info->dlpi_name;
  std::string base = Lower(full.substr(full.rfind('/') + 1));
  for (auto &n : m->names)
    if (base == n) {
      m->path = full;
      return 1;
    }
  return 0;
}

}  // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) {
    // A null name asks for the main program, whose handle dlopen(nullptr) gives.
    void *self = dlopen(nullptr, RTLD_NOW);
    HMODULE h = BaseOfHandle(self);
    if (self) dlclose(self);
    return h;
  }
  std::string host = platform::PathToHost(std::u16string_view(lpModuleName, platform::WStrLenBounded(lpModuleName, 32768)));
  MATCH match;
  std::string file = host.substr(host.rfind('/') + 1);
  // The spooler's router (spoolss.dll) and the other system libraries are platform components.
  match.names = *SystemLibraryFile(file) ? std::vector<std::string>{SystemLibraryFile(file)} : CandidateNames(file);
  // Only objects that are already loaded are searched. A system library name is matched against
  // its component's file name, so "spoolss.dll" finds libplatform_spooler.so.
  dl_iterate_phdr(MatchLoaded, &match);
  if (match.path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The match is reopened with RTLD_NOLOAD and turned into a load base, the same way as any other
  // handle.
  void *dl = dlopen(match.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  HMODULE h = BaseOfHandle(dl);
  if (dl) dlclose(dl);
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  // A null module means the main program.
  if (!hModule) hModule = GetModuleHandleW(nullptr);
  std::string path = HostPathOfModule(hModule);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string w = platform::PathFromHost(path);
  // When the buffer is too small, the path is cut to nSize - 1 characters plus a terminator and
  // nSize is returned with ERROR_INSUFFICIENT_BUFFER. A 30-character path with nSize 10 keeps 9
  // characters and returns 10.
  if (w.size() >= nSize) {
    memcpy(lpFilename, w.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  memcpy(lpFilename, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  // On success the length excludes the terminator.
  return static_cast<DWORD>(w.size());
}
