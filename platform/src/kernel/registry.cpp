// The registry: a tree of keys per root, held in the process. Key handles are opaque
// numbers that are never reused, so a closed or forged handle fails cleanly.
#include <windows.h>
#include <winreg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry_test.h"
#include "platform/text.h"

namespace {

// Limits on a single key-name component, a value name and a whole subkey path, counted in UTF-16
// units.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr size_t kMaxPathChars = 32767;

// Data is raw bytes. Text types are stored as UTF-16, whichever API wrote them.
struct REG_VALUE {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A parent owns its children through unique_ptr. deleted marks a key removed from the tree that an
// open handle may still point to.
struct REG_KEY {
  std::u16string name;
  REG_KEY *parent = nullptr;
  std::vector<std::unique_ptr<REG_KEY>> children;
  std::vector<REG_VALUE> values;
  bool deleted = false;
};

struct OPEN_KEY {
  REG_KEY *key = nullptr;
  REGSAM access = 0;
};

// Roots are created lazily. handles maps each handle number to its key and access. orphans keeps
// deleted keys alive so pointers held in handles stay valid. next only grows, by 4 per handle, so
// numbers are not handed out twice.
struct REGISTRY {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<REG_KEY>> roots;
  std::map<uintptr_t, OPEN_KEY> handles;
  std::vector<std::shared_ptr<REG_KEY>> orphans;  // deleted keys that handles still name
  uintptr_t next = 0x52470010;
};

REGISTRY &Reg() {
  static REGISTRY r;
  return r;
}

// The four predefined root handles. They resolve without any entry in handles.
bool IsRoot(HKEY h) {
  return h == HKEY_CLASSES_ROOT || h == HKEY_CURRENT_USER || h == HKEY_LOCAL_MACHINE || h == HKEY_USERS;
}

// The key a handle names, with the access it was opened for; null for a bad handle.
REG_KEY *Resolve(REGISTRY &r, HKEY h, REGSAM *access) {
  uintptr_t id = reinterpret_cast<uintptr_t>(h);
  // A root resolves to its tree, created on first use, and always with KEY_ALL_ACCESS.
  if (IsRoot(h)) {
    auto &root = r.roots[id];
    if (!root) root = std::make_shared<REG_KEY>();
    if (access) *access = KEY_ALL_ACCESS;
    return root.get();
  }
  auto it = r.handles.find(id);
  // A handle to a deleted key fails as invalid, just like an unknown one.
  if (it == r.handles.end() || it->second.key->deleted) return nullptr;
  if (access) *access = it->second.access;
  return it->second.key;
}

// Name matching is case-insensitive and linear over the children.
REG_KEY *FindChild(REG_KEY *k, std::u16string_view name) {
  for (auto &c : k->children)
    if (platform::WStrEqualI(c->name, name)) return c.get();
  return nullptr;
}

// Splits a subkey path at its backslashes; empty components are a bad path.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view> &parts) {
  parts.clear();
  if (path.empty()) return true;
  if (path.size() > kMaxPathChars) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view part = path.substr(start, end - start);
    if (part.empty() || part.size() > kMaxKeyNameChars) {
      // A single trailing backslash is tolerated, as Windows does.
      if (part.empty() && end == path.size() && !parts.empty()) break;
      return false;
    }
    parts.push_back(part);
    start = end + 1;
  }
  return true;
}

// Up to max+1 units are read, so an over-long name stays longer than the limit and fails a later
// size check.
std::u16string Wide(const WCHAR *s, size_t max) { return s ? std::u16string(s, platform::WStrLenBounded(s, max + 1)) : u""; }
std::u16string FromAnsi(const char *s, size_t max) { return s ? platform::AnsiToWide(std::string_view(s, strnlen(s, max + 1))) : u""; }

// Handle numbers come from the growing counter. RegistryReset leaves that counter alone, so
// handles issued before a reset stay unknown afterwards.
HKEY NewHandle(REGISTRY &r, REG_KEY *key, REGSAM access) {
  uintptr_t id = r.next;
  r.next += 4;
  r.handles.emplace(id, OPEN_KEY{key, access});
  return reinterpret_cast<HKEY>(id);
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The requested access is stored with the handle as given. It is not checked against the key. A
// null or empty subkey opens another handle to the same key.
LSTATUS OpenKey(HKEY hKey, const std::u16string *subKey, REGSAM sam, HKEY *phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  REG_KEY *k = Resolve(r, hKey, nullptr);
  if (!k) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (subKey && !SplitPath(*subKey, parts)) return ERROR_BAD_PATHNAME;
  for (auto part : parts) {
    k = FindChild(k, part);
    if (!k) return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = NewHandle(r, k, sam);
  return ERROR_SUCCESS;
}

// KEY_CREATE_SUB_KEY on the starting handle is needed only when a component must be created. Roots
// always have it.
LSTATUS CreateKey(HKEY hKey, const std::u16string *subKey, REGSAM sam, HKEY *phkResult, LPDWORD disposition) {
  if (!phkResult || !subKey) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  REGSAM access = 0;
  REG_KEY *k = Resolve(r, hKey, &access);
  if (!k) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(*subKey, parts)) return ERROR_BAD_PATHNAME;
  bool created = false;
  for (auto part : parts) {
    REG_KEY *child = FindChild(k, part);
    if (!child) {
      if (!(access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      auto fresh = std::make_unique<REG_KEY>();
      fresh->name = std::u16string(part);
      fresh->parent = k;
      child = fresh.get();
      k->children.push_back(std::move(fresh));
      created = true;
    }
    k = child;
    // Once below the starting key, later missing components are created without further checks.
    access = KEY_ALL_ACCESS;  // keys below a created one are ours to create
  }
  // The disposition says new if any component was created, even when the leaf's parents already
  // existed.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = NewHandle(r, k, sam);
  return ERROR_SUCCESS;
}

// On entry *lpcbData is the buffer's capacity, and on exit it is the value's size. With no buffer,
// only the size and type are reported. A buffer that is too small gets ERROR_MORE_DATA, with the
// needed size still set.
LSTATUS QueryValue(HKEY hKey, const std::u16string &name, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                   LPDWORD lpcbData, bool ansi) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  DWORD capacity = lpcbData ? *lpcbData : 0;
  // The size is zeroed first, so every early failure reports 0.
  if (lpcbData) *lpcbData = 0;
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  REGSAM access = 0;
  REG_KEY *k = Resolve(r, hKey, &access);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  auto it = std::find_if(k->values.begin(), k->values.end(),
                         [&](const REG_VALUE &v) { return platform::WStrEqualI(v.name, name); });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  std::vector<BYTE> narrow;
  const std::vector<BYTE> *bytes = &it->data;
  // ANSI callers get text converted back. For example, "ab\0", stored as 6 UTF-16 bytes, is
  // returned as 3 bytes. An odd trailing byte is dropped by the halving.
  if (ansi && IsText(it->type)) {
    std::u16string wide(it->data.size() / 2, u'\0');
    if (!wide.empty()) memcpy(wide.data(), it->data.data(), wide.size() * 2);
    std::string a = platform::WideToAnsi(wide);
    narrow.assign(a.begin(), a.end());
    bytes = &narrow;
  }
  if (lpType) *lpType = it->type;
  DWORD size = static_cast<DWORD>(bytes->size());
  if (lpcbData) *lpcbData = size;
  if (!lpData) return ERROR_SUCCESS;
  if (capacity < size) return ERROR_MORE_DATA;
  if (size) memcpy(lpData, bytes->data(), size);
  return ERROR_SUCCESS;
}

// ANSI text is widened before it is stored. For example, "ab\0" in 3 bytes becomes 6 bytes. The
// conversion happens before the lock is taken.
LSTATUS SetValue(HKEY hKey, const std::u16string &name, DWORD reserved, DWORD type, const BYTE *data, DWORD cb,
                 bool ansi) {
  if (reserved || (!data && cb)) return ERROR_INVALID_PARAMETER;
  if (name.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes;
  if (cb) bytes.assign(data, data + cb);
  if (ansi && IsText(type)) {
    std::u16string wide = platform::AnsiToWide(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    bytes.assign(reinterpret_cast<const BYTE *>(wide.data()), reinterpret_cast<const BYTE *>(wide.data()) + wide.size() * 2);
  }
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  REGSAM access = 0;
  REG_KEY *k = Resolve(r, hKey, &access);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // An existing value, matched case-insensitively, is overwritten in place and keeps its original
  // spelling.
  for (auto &v : k->values)
    if (platform::WStrEqualI(v.name, name)) {
      v.type = type;
      v.data = std::move(bytes);
      return ERROR_SUCCESS;
    }
  k->values.push_back(REG_VALUE{name, type, std::move(bytes)});
  return ERROR_SUCCESS;
}

LSTATUS DeleteValue(HKEY hKey, const std::u16string &name) {
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  REGSAM access = 0;
  REG_KEY *k = Resolve(r, hKey, &access);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  auto it = std::find_if(k->values.begin(), k->values.end(),
                         [&](const REG_VALUE &v) { return platform::WStrEqualI(v.name, name); });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  k->values.erase(it);
  return ERROR_SUCCESS;
}

// No access check is made here. Only a key with no subkeys can go, and an empty subkey means the
// handle's own key.
LSTATUS DeleteKey(HKEY hKey, const std::u16string *subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  REG_KEY *k = Resolve(r, hKey, nullptr);
  if (!k) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(*subKey, parts)) return ERROR_BAD_PATHNAME;
  for (auto part : parts) {
    k = FindChild(k, part);
    if (!k) return ERROR_FILE_NOT_FOUND;
  }
  // Only roots have no parent, so this refuses to delete a root.
  if (!k->parent) return ERROR_ACCESS_DENIED;  // a root
  if (!k->children.empty()) return ERROR_ACCESS_DENIED;
  REG_KEY *parent = k->parent;
  auto it = std::find_if(parent->children.begin(), parent->children.end(),
                         [&](const std::unique_ptr<REG_KEY> &c) { return c.get() == k; });
  // Ownership moves from the tree to orphans, so handles still pointing at the key keep a live
  // object. From then on, Resolve rejects them because deleted is set.
  std::shared_ptr<REG_KEY> gone(it->release());
  parent->children.erase(it);
  gone->deleted = true;
  gone->parent = nullptr;
  r.orphans.push_back(gone);
  return ERROR_SUCCESS;
}

}  // namespace

namespace platform {

// Drops every key, value and handle. The handle counter is not reset.
void RegistryReset() {
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  r.handles.clear();
  r.orphans.clear();
  r.roots.clear();
}

}  // namespace platform

// A null subkey is passed on as no path and opens the key itself. An empty string does the same.
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, HKEY *phkResult) {
  std::u16string sub = Wide(lpSubKey, kMaxPathChars);
  return OpenKey(hKey, lpSubKey ? &sub : nullptr, samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, HKEY *phkResult) {
  std::u16string sub = FromAnsi(lpSubKey, kMaxPathChars);
  return OpenKey(hKey, lpSubKey ? &sub : nullptr, samDesired, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, HKEY *phkResult, LPDWORD lpdwDisposition) {
  std::u16string sub = Wide(lpSubKey, kMaxPathChars);
  return CreateKey(hKey, lpSubKey ? &sub : nullptr, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, HKEY *phkResult, LPDWORD lpdwDisposition) {
  std::u16string sub = FromAnsi(lpSubKey, kMaxPathChars);
  return CreateKey(hKey, lpSubKey ? &sub : nullptr, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  return QueryValue(hKey, Wide(lpValueName, kMaxValueNameChars), lpReserved, lpType, lpData, lpcbData, false);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  return QueryValue(hKey, FromAnsi(lpValueName, kMaxValueNameChars), lpReserved, lpType, lpData, lpcbData, true);
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                              DWORD cbData) {
  return SetValue(hKey, Wide(lpValueName, kMaxValueNameChars), Reserved, dwType, lpData, cbData, false);
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                              DWORD cbData) {
  return SetValue(hKey, FromAnsi(lpValueName, kMaxValueNameChars), Reserved, dwType, lpData, cbData, true);
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return DeleteValue(hKey, Wide(lpValueName, kMaxValueNameChars));
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return DeleteValue(hKey, FromAnsi(lpValueName, kMaxValueNameChars));
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  std::u16string sub = Wide(lpSubKey, kMaxPathChars);
  return DeleteKey(hKey, lpSubKey ? &sub : nullptr);
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  std::u16string sub = FromAnsi(lpSubKey, kMaxPathChars);
  return DeleteKey(hKey, lpSubKey ? &sub : nullptr);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Closing a root does nothing. Closing any other handle a second time fails, because its entry
  // is already gone.
  if (IsRoot(hKey)) return ERROR_SUCCESS;
  REGISTRY &r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(hKey));
  if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
  r.handles.erase(it);
  return ERROR_SUCCESS;
}
