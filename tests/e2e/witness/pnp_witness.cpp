// A copy-file module for the tests that stands where the installation plug-in stands. The
// spooler loads it by the name a set's "Module" gives; it hands every call on to the plug-in
// beside it (VorenPnP.so, in its own directory) and writes down each event it passed on:
// the event, the process it came in, the printer and key, and what the plug-in answered.
// The lines go to the file that CARD_PNP_WITNESS names, each in one write, so that what the
// service and the test's own process see meets in one file in the order it came.
#include <windows.h>
#include <winsplp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/module.h"
#include "platform/text.h"

namespace {

typedef DWORD(WINAPI *PFN_GENERATE)(LPCWSTR, LPCWSTR, LPBYTE, DWORD, LPWSTR, LPDWORD, LPWSTR, LPDWORD, DWORD);
typedef BOOL(WINAPI *PFN_EVENT)(LPWSTR, LPWSTR, DWORD);

// The plug-in beside this module, loaded for one call.
class CPlugin {
 public:
  CPlugin() {
    WCHAR self[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(PlatformModuleOf(reinterpret_cast<const void *>(&Witness)), self, MAX_PATH + 1);
    std::u16string path(self, n <= MAX_PATH ? n : 0);
    const size_t slash = path.rfind(u'\\');
    if (slash != std::u16string::npos) m_module = LoadLibraryW((path.substr(0, slash) + u"\\VorenPnP.so").c_str());
  }
  ~CPlugin() {
    if (m_module) FreeLibrary(m_module);
  }
  CPlugin(const CPlugin &) = delete;
  CPlugin &operator=(const CPlugin &) = delete;
  FARPROC Entry(const char *name) const { return m_module ? GetProcAddress(m_module, name) : nullptr; }
  static void Witness() {}

 private:
  HMODULE m_module = nullptr;
};

std::string Text(LPCWSTR text) { return text ? platform::WideToUtf8(text) : std::string("<null>"); }

void Note(const std::string &line) {
  const char *path = getenv("CARD_PNP_WITNESS");
  if (!path || !*path) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // A line cut short shows in the test as one that matches nothing.
  const ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace

extern "C" DWORD WINAPI GenerateCopyFilePaths(LPCWSTR printer, LPCWSTR directory, LPBYTE client, DWORD level,
                                              LPWSTR source, LPDWORD sourceSize, LPWSTR target, LPDWORD targetSize,
                                              DWORD flags) {
  CPlugin plugin;
  auto generate = reinterpret_cast<PFN_GENERATE>(plugin.Entry("GenerateCopyFilePaths"));
  return generate ? generate(printer, directory, client, level, source, sourceSize, target, targetSize, flags)
                  : ERROR_MOD_NOT_FOUND;
}

extern "C" BOOL WINAPI SpoolerCopyFileEvent(LPWSTR printer, LPWSTR key, DWORD event) {
  CPlugin plugin;
  auto handOn = reinterpret_cast<PFN_EVENT>(plugin.Entry("SpoolerCopyFileEvent"));
  const std::string answer = !handOn ? "absent" : handOn(printer, key, event) ? "TRUE" : "FALSE";
  Note(std::to_string(event) + " " + std::to_string(getpid()) + " " + Text(printer) + " | " + Text(key) + " | " +
       answer);
  return TRUE;
}
