// Printer connections: a printer of a print server, named "\\server\printer". The stand-in
// has one print server, the spooler this process reaches, whatever the server is called.
// The process keeps its own picture of each connection's printer and driver (the client's
// cache); making that picture, when the connection is added or first opened in the process,
// tells the printer's user interface here (PRINTER_EVENT_CACHE_REFRESH), as the client's
// spooler does.
#include <windows.h>
#include <winddiui.h>
#include <winspool.h>
#include <winsplp.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "spooler_core.h"

namespace platform::spool {
namespace {

constexpr size_t kMaxConnectionChars = 2 * 260;

struct CONNECTION_ADDED {
  std::u16string name;
  std::vector<COPY_FILE_SET> sets;  // the file sets it got
};

struct CONNECTIONS {
  std::mutex lock;
  std::vector<CONNECTION_ADDED> added;  // by AddPrinterConnectionW, until deleted
  std::vector<std::u16string> cached;  // refreshed in this process
};

CONNECTIONS &Connections() {
  static CONNECTIONS *c = new CONNECTIONS;  // outlives every static that may open a printer
  return *c;
}

bool Contains(const std::vector<std::u16string> &list, std::u16string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::u16string &s) { return WStrEqualI(s, name); });
}

void Erase(std::vector<std::u16string> &list, std::u16string_view name) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const std::u16string &s) { return WStrEqualI(s, name); }),
             list.end());
}

// Marks the connection as cached; true when it was not yet, and the caller tells the module.
bool TakeRefresh(const std::u16string &name, bool always) {
  CONNECTIONS &c = Connections();
  std::lock_guard<std::mutex> g(c.lock);
  if (Contains(c.cached, name)) return always;
  c.cached.push_back(name);
  return true;
}

}  // namespace

bool SplitConnectionName(std::u16string_view name, std::u16string_view *printer) {
  if (name.size() < 5 || name.size() > kMaxConnectionChars || name[0] != u'\\' || name[1] != u'\\') return false;
  size_t slash = name.find(u'\\', 2);
  if (slash == std::u16string_view::npos || slash == 2 || slash + 1 == name.size()) return false;
  std::u16string_view rest = name.substr(slash + 1);
  if (rest.find_first_of(u"\\,!") != std::u16string_view::npos) return false;
  if (printer) *printer = rest;
  return true;
}

void RefreshConnectionCache(const std::u16string &name, bool always) {
  // Marked before the module runs: what it opens by the same name is not a refresh again.
  if (TakeRefresh(name, always)) RunPrinterEvent(name, PRINTER_EVENT_CACHE_REFRESH);
}

void ConnectionsReset() {
  CONNECTIONS &c = Connections();
  std::lock_guard<std::mutex> g(c.lock);
  c.added.clear();
  c.cached.clear();
}

}  // namespace platform::spool

using namespace platform::spool;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string ConnectionText(LPCWSTR name) {
  return name ? std::u16string(name, platform::WStrLenBounded(name, kMaxConnectionChars + 1)) : std::u16string();
}

}  // namespace

BOOL WINAPI AddPrinterConnectionW(LPWSTR pName) {
  CountCall("AddPrinterConnectionW");
  if (!pName) return Fail(RPC_X_NULL_REF_POINTER);
  std::u16string name = ConnectionText(pName);
  if (!SplitConnectionName(name, nullptr)) return Fail(ERROR_INVALID_PRINTER_NAME);
  HANDLE_ID handle = 0;
  if (DWORD e = Open(name.c_str(), PRINTER_ACCESS_USE, handle)) return Fail(e);
  // The printer's file sets come first; a set that cannot be copied is left out, as the
  // connection does not depend on it.
  std::vector<COPY_FILE_SET> sets;
  CopyConnectionFiles(handle, name, sets);
  Close(handle);
  {
    CONNECTIONS &c = Connections();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = std::find_if(c.added.begin(), c.added.end(),
                           [&](const CONNECTION_ADDED &a) { return platform::WStrEqualI(a.name, name); });
    if (it == c.added.end()) c.added.push_back({name, sets});
    else it->sets = sets;
  }
  // A connection made anew is a cache made anew, even where the process had one.
  RefreshConnectionCache(name, true);
  // In the application, as the connection is now there.
  CopyFileEvent(name, sets, COPYFILE_EVENT_ADD_PRINTER_CONNECTION);
  return TRUE;
}

BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName) {
  CountCall("DeletePrinterConnectionW");
  if (!pName) return Fail(RPC_X_NULL_REF_POINTER);
  std::u16string name = ConnectionText(pName);
  std::vector<COPY_FILE_SET> sets;
  {
    CONNECTIONS &c = Connections();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = std::find_if(c.added.begin(), c.added.end(),
                           [&](const CONNECTION_ADDED &a) { return platform::WStrEqualI(a.name, name); });
    if (it == c.added.end()) return Fail(ERROR_INVALID_PRINTER_NAME);
    sets = std::move(it->sets);
    c.added.erase(it);
    Erase(c.cached, name);
  }
  CopyFileEvent(name, sets, COPYFILE_EVENT_DELETE_PRINTER_CONNECTION);
  return TRUE;
}
