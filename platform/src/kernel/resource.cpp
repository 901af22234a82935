// Resources come from the compiled resource files (.res) that each deliverable
// embeds and registers at load time. Every entry is bounds-checked once, at
// registration; lookups then only compare.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <windows.h>

#include "platform/module.h"
#include "platform/resource_blob.h"
#include "platform/text.h"

namespace {

// A type or name: a number, or an upper-cased text.
struct RES_ID {
  // A numbered id keeps its text empty and a text id keeps number 0, so comparing the pair both
  // orders and matches either kind in one key for the sets and the entry lists.
  WORD number = 0;
  std::u16string text;
  bool operator<(const RES_ID &o) const { return std::tie(number, text) < std::tie(o.number, o.text); }
  bool operator==(const RES_ID &o) const { return number == o.number && text == o.text; }
};

constexpr DWORD kEntrySignature = 0x53455243;  // "CRES"

// One registered resource. A pointer to it is the HRSRC handed to callers, and `data` points into
// the registered blob itself. `blob` records which registration the entry came from, so
// unregistering removes just those entries.
struct RES_ENTRY {
  DWORD signature = kEntrySignature;
  RES_ID type, name;
  WORD language = 0;
  const BYTE *data = nullptr;
  DWORD size = 0;
  const unsigned char *blob = nullptr;
};

// Entries in registration order; lookups return the first match, so an earlier-registered blob
// wins over a later one holding the same type and name.
struct MODULE_RESOURCES {
  std::vector<std::unique_ptr<RES_ENTRY>> entries;
};

// All state of this file, guarded by `lock`. `withheld` holds module/type/name triples that
// lookups treat as absent. `withheldStrings` holds module/string-id pairs.
struct RESOURCES {
  std::mutex lock;
  std::map<uintptr_t, MODULE_RESOURCES> modules;
  std::set<std::tuple<uintptr_t, RES_ID, RES_ID>> withheld;
  std::set<std::pair<uintptr_t, UINT>> withheldStrings;
};

RESOURCES &Resources() {
  static RESOURCES r;
  return r;
}

// Only ASCII letters are folded, so names match regardless of case in that range; u'b' (0x62)
// becomes u'B' (0x42).
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Reads a type or name field of an entry header: 0xFFFF and a number, or a
// terminated text. Returns the offset after it, 0 when it does not fit.
size_t ReadId(const unsigned char *b, size_t at, size_t end, RES_ID &id) {
  // Example: bytes FF FF 06 00 at offset 8 give number 6 and return 12; the text "ab" with its
  // terminator gives "AB" and returns at + 6.
  if (at + 2 > end) return 0;
  WORD first;
  memcpy(&first, b + at, 2);
  if (first == 0xFFFF) {
    if (at + 4 > end) return 0;
    memcpy(&id.number, b + at + 2, 2);
    return at + 4;
  }
  // Resets both fields so the id holds only the text form.
  id.number = 0;
  id.text.clear();
  for (size_t p = at; p + 2 <= end; p += 2) {
    char16_t c;
    memcpy(&c, b + p, 2);
    if (c == 0) return p + 2;
    id.text.push_back(Upper(c));
  }
  return 0;
}

// Each header holds the data size and header size, then type and name, then 16 bytes from a DWORD
// boundary with the language at byte 6. On a false return `out` may already hold entries; the
// caller discards them.
bool ParseBlob(const unsigned char *b, size_t size, std::vector<std::unique_ptr<RES_ENTRY>> &out) {
  size_t at = 0;
  while (at + 8 <= size) {
    DWORD dataSize, headerSize;
    memcpy(&dataSize, b + at, 4);
    memcpy(&headerSize, b + at + 4, 4);
    // The limits are checked by subtraction, so nothing overflows: the loop guarantees at + 8 <=
    // size. Example: size 100, at 40, headerSize 32 leaves 28 bytes, so dataSize 29 is rejected.
    if (headerSize < 32 || headerSize > size - at || dataSize > size - at - headerSize) return false;
    size_t headerEnd = at + headerSize;
    auto e = std::make_unique<RES_ENTRY>();
    size_t p = ReadId(b, at + 8, headerEnd, e->type);
    if (p) p = ReadId(b, p, headerEnd, e->name);
    if (!p) return false;
    // Rounds up to a multiple of 4: 18 becomes 20.
    p = (p + 3) & ~size_t{3};
    if (p + 16 > headerEnd) return false;
    memcpy(&e->language, b + p + 6, 2);
    e->data = b + headerEnd;
    e->size = dataSize;
    e->blob = b;
    // The file starts with an empty entry; it carries no resource.
    if (!(e->type.number == 0 && e->type.text.empty())) out.push_back(std::move(e));
    // The next header starts at the DWORD boundary after the data: headerEnd 40 and dataSize 5
    // give 45, rounded to 48. Fewer than 8 trailing bytes end the loop without error.
    at = (headerEnd + dataSize + 3) & ~size_t{3};
  }
  return true;
}

// MAKEINTRESOURCE values become numbers. "#123" becomes number 123, so it matches
// MAKEINTRESOURCE(123). Any other text is upper-cased.
RES_ID IdOf(LPCWSTR r) {
  RES_ID id;
  if (IS_INTRESOURCE(r)) {
    id.number = static_cast<WORD>(reinterpret_cast<uintptr_t>(r));
    return id;
  }
  std::u16string_view s(r, platform::WStrLenBounded(r, 256));
  if (s.size() > 1 && s[0] == u'#') {
    unsigned v = 0;
    bool ok = true;
    for (char16_t c : s.substr(1)) {
      // Refusing a digit once v passes 6553 keeps v * 10 + 9 at or below 65539, so there is no
      // overflow; the check below then rejects 65536 to 65539. "#70000" stops at v = 7000 and is
      // kept as the text "#70000".
      if (c < u'0' || c > u'9' || v > 6553) {
        ok = false;
        break;
      }
      v = v * 10 + (c - u'0');
    }
    if (ok && v <= 0xFFFF) {
      id.number = static_cast<WORD>(v);
      return id;
    }
  }
  for (char16_t c : s) id.text.push_back(Upper(c));
  return id;
}

// A null module means the executable, as GetModuleHandleW(nullptr) returns it.
uintptr_t ModuleKey(HMODULE h) { return reinterpret_cast<uintptr_t>(h ? h : GetModuleHandleW(nullptr)); }

// The caller holds the lock. A withheld triple hides the entry even though it stays registered.
const RES_ENTRY *Find(RESOURCES &r, uintptr_t module, const RES_ID &type, const RES_ID &name) {
  auto it = r.modules.find(module);
  if (it == r.modules.end()) return nullptr;
  if (r.withheld.count({module, type, name})) return nullptr;
  for (auto &e : it->second.entries)
    if (e->type == type && e->name == name) return e.get();
  return nullptr;
}

// Accepts only a pointer that is one of the module's current entries. A handle from an
// unregistered blob or another module is refused before anything is read through it.
bool ValidEntry(RESOURCES &r, HMODULE h, const void *res) {
  auto it = r.modules.find(ModuleKey(h));
  if (it == r.modules.end()) return false;
  for (auto &e : it->second.entries)
    if (e.get() == res) return e->signature == kEntrySignature;
  return false;
}

// A string's text in one table block (position id % 16); false when the block
// leaves it empty. `text` points into the module's resources and is not terminated.
bool StringInBlock(const RES_ENTRY &e, UINT id, std::u16string &out, const WCHAR **text) {
  // A block holds 16 length-prefixed UTF-16 strings. Id 35 sits at position 3, so strings 0 to 2
  // are skipped by their lengths. The check at each length keeps the text inside `e.size`.
  size_t p = 0;
  for (UINT i = 0; i <= id % 16; ++i) {
    if (p + 2 > e.size) return false;
    WORD len;
    memcpy(&len, e.data + p, 2);
    p += 2;
    if (len > (e.size - p) / 2) return false;
    if (i == id % 16) {
      // An empty slot reports false, so FindString goes on to another block of the same number
      // that may hold the string.
      if (len == 0) return false;
      out.resize(len);
      memcpy(out.data(), e.data + p, len * 2u);
      if (text) *text = reinterpret_cast<const WCHAR *>(e.data + p);
      return true;
    }
    p += len * 2u;
  }
  return false;
}

// The text of a string id, from its table block (id / 16 + 1). Each resource
// script of a deliverable is compiled on its own, so two scripts may each hold a
// block of the same number with different strings in it: together they are the
// one block a single compilation would have made, and every one is searched.
bool FindString(HINSTANCE h, UINT id, std::u16string &out, const WCHAR **text = nullptr) {
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  uintptr_t module = ModuleKey(h);
  if (id > 0xFFFFF || r.withheldStrings.count({module, id})) return false;
  RES_ID type, block;
  // Type 6 is RT_STRING. Id 35 lies in block 35 / 16 + 1 = 3.
  type.number = 6;
  block.number = static_cast<WORD>(id / 16 + 1);
  auto it = r.modules.find(module);
  if (it == r.modules.end() || r.withheld.count({module, type, block})) return false;
  for (auto &e : it->second.entries)
    if (e->type == type && e->name == block && StringInBlock(*e, id, out, text)) return true;
  return false;
}

}  // namespace

// The blob is parsed before the lock is taken. The module is the one containing `anchor`.
void PlatformRegisterResources(const void *anchor, const unsigned char *data, size_t size) {
  HMODULE h = PlatformModuleOf(anchor);
  if (!h || !data) return;
  std::vector<std::unique_ptr<RES_ENTRY>> entries;
  // A damaged file contributes nothing rather than part of itself.
  if (!ParseBlob(data, size, entries)) return;
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  // operator[] creates the module's list on its first registration.
  auto &list = r.modules[reinterpret_cast<uintptr_t>(h)].entries;
  for (auto &e : entries) list.push_back(std::move(e));
}

// Handles to the removed entries then fail ValidEntry. An emptied module is dropped, so later
// lookups report that the module has no resources.
void PlatformUnregisterResources(const void *anchor, const unsigned char *data) {
  HMODULE h = PlatformModuleOf(anchor);
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.modules.find(reinterpret_cast<uintptr_t>(h));
  if (it == r.modules.end()) return;
  auto &list = it->second.entries;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const std::unique_ptr<RES_ENTRY> &e) { return e->blob == data; }),
             list.end());
  if (list.empty()) r.modules.erase(it);
}

// If the module has no resources, the error is ERROR_RESOURCE_DATA_NOT_FOUND. If the type exists
// but not the name, it is ERROR_RESOURCE_NAME_NOT_FOUND. Otherwise it is
// ERROR_RESOURCE_TYPE_NOT_FOUND.
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!lpName || !lpType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  uintptr_t module = ModuleKey(hModule);
  auto it = r.modules.find(module);
  if (it == r.modules.end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  RES_ID type = IdOf(lpType), name = IdOf(lpName);
  if (const RES_ENTRY *e = Find(r, module, type, name)) return const_cast<RES_ENTRY *>(e);
  // Withheld entries still count here, so withholding one resource reports its name as missing
  // rather than its type.
  bool typeKnown = std::any_of(it->second.entries.begin(), it->second.entries.end(),
                               [&](const std::unique_ptr<RES_ENTRY> &e) { return e->type == type; });
  SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  if (!hResInfo || !ValidEntry(r, hModule, hResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The resource's bytes are returned in place; LockResource passes them through unchanged, and
  // FreeResource has nothing to release.
  return const_cast<BYTE *>(static_cast<const RES_ENTRY *>(hResInfo)->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  if (!hResInfo || !ValidEntry(r, hModule, hResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<const RES_ENTRY *>(hResInfo)->size;
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string s;
  const WCHAR *text = nullptr;
  if (!FindString(hInstance, uID, s, &text)) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (cchBufferMax == 0) {
    // The caller asks for the read-only text itself; it is not terminated.
    memcpy(lpBuffer, &text, sizeof(text));
    return static_cast<int>(s.size());
  }
  // Truncates to fit: with a buffer of 5 and an 8-character string, 4 characters are copied and
  // terminated, and 4 is returned.
  size_t n = std::min(s.size(), static_cast<size_t>(cchBufferMax - 1));
  memcpy(lpBuffer, s.data(), n * sizeof(WCHAR));
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  // A zero size is refused here, unlike the wide version, because a pointer to read-only text
  // exists only in UTF-16.
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string s;
  if (!FindString(hInstance, uID, s)) {
    lpBuffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Truncation counts bytes of the converted text, not characters of the original.
  std::string a = platform::WideToAnsi(s);
  size_t n = std::min(a.size(), static_cast<size_t>(cchBufferMax - 1));
  memcpy(lpBuffer, a.data(), n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

namespace platform {

// Hides a resource until it is restored, even for a module not yet registered. Keys go through
// IdOf, so "#5" and MAKEINTRESOURCE(5) name the same resource.
void ResourceWithhold(HMODULE module, LPCWSTR type, LPCWSTR name) {
  if (!type || !name) return;
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  r.withheld.insert({ModuleKey(module), IdOf(type), IdOf(name)});
}

void ResourceRestore(HMODULE module, LPCWSTR type, LPCWSTR name) {
  if (!type || !name) return;
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  r.withheld.erase({ModuleKey(module), IdOf(type), IdOf(name)});
}

// A single string can be hidden apart from its block; withholding type 6 with a block number hides
// all 16 of its strings.
void ResourceWithholdString(HMODULE module, UINT id) {
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  r.withheldStrings.insert({ModuleKey(module), id});
}

void ResourceRestoreString(HMODULE module, UINT id) {
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  r.withheldStrings.erase({ModuleKey(module), id});
}

// Clears every withheld resource and string of every module.
void ResourceRestoreAll() {
  RESOURCES &r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  r.withheld.clear();
  r.withheldStrings.clear();
}

}  // namespace platform
