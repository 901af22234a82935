// Printer data: the values a printer keeps under its keys (GetPrinterDataEx and the calls
// beside it), the answers of its language monitor kept among them, the file sets below
// "CopyFiles" and the values' restore from the store.
#include <algorithm>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "spooler_core_internal.h"
#include "spooler_persist.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

// Values over 16 MiB are refused with ERROR_NOT_ENOUGH_MEMORY before anything is stored or saved.
constexpr size_t kMaxValueBytes = 16u << 20;

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t &c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = static_cast<char16_t>(c - 32);
  }
  return out;
}

// A linear search that returns the first key whose name matches case-insensitively. The pointer
// points into p.keys, so any push_back or erase on keys invalidates it.
DATA_KEY *FindKey(PRINTER_RECORD &p, std::u16string_view key) {
  for (auto &k : p.keys)
    if (WStrEqualI(k.name, key)) return &k;
  return nullptr;
}

// The printer's language monitor answers its supply values: none is kept as its data.
bool SupplyValueOfMonitor(CORE &c, const PRINTER_RECORD &p, std::u16string_view key, std::u16string_view value) {
  // True only for a supply value on a printer that has a port and whose driver is known with a
  // monitor name. Such values are read as not found, refused on write and skipped on restore.
  if (!IsSupplyValue(key, value) || p.values.port.empty()) return false;
  const SpoolerDriverSetup *d = FindDriver(c, p.values.driver);
  return d && !d->monitorName.empty();
}

// Matches `parent` itself or a key below it, by whole segments. With parent "CopyFiles":
// "copyfiles" and "CopyFiles\A" match, but "CopyFilesX" does not, because its next character is
// 'X', not a backslash.
bool KeyIsUnder(std::u16string_view key, std::u16string_view parent) {
  if (key.size() < parent.size() || !WStrEqualI(key.substr(0, parent.size()), parent)) return false;
  return key.size() == parent.size() || key[parent.size()] == u'\\';
}

// The store is written before memory, so a failed SaveData leaves the in-memory value untouched
// and returns ERROR_WRITE_FAULT.
DWORD StoreLocked(CORE &c, PRINTER_RECORD &p, std::u16string_view key, std::u16string_view value, DWORD type,
                  Bytes data) {
  if (!ValidName(key) || value.size() >= kMaxNameChars) return ERROR_INVALID_PARAMETER;
  if (data.size() > kMaxValueBytes) return ERROR_NOT_ENOUGH_MEMORY;
  DATA_KEY *k = FindKey(p, key);
  DATA_VALUE *existing = nullptr;
  // There is no break, so if several names match case-insensitively, the last one wins.
  if (k)
    for (auto &v : k->values)
      if (WStrEqualI(v.name, value)) existing = &v;
  // Names keep the spelling they were first written with.
  DATA_VALUE stored{existing ? existing->name : std::u16string(value), type, std::move(data)};
  // The value is saved under the key's stored spelling when the key exists, otherwise under the
  // caller's spelling.
  if (c.persist && !c.persist->SaveData(p.values.name, k ? k->name : std::u16string(key), stored))
    return ERROR_WRITE_FAULT;
  if (existing) {
    *existing = std::move(stored);
    return ERROR_SUCCESS;
  }
  // A new key is appended at the end and keeps the caller's spelling.
  if (!k) {
    p.keys.push_back(DATA_KEY{std::u16string(key), {}});
    k = &p.keys.back();
  }
  k->values.push_back(std::move(stored));
  return ERROR_SUCCESS;
}

}  // namespace

// Both parts are folded, so lookups ignore case. The NUL between them keeps ("a","bc") and
// ("ab","c") apart.
std::u16string InjectionKey(std::u16string_view key, std::u16string_view value) {
  std::u16string k = Fold(key);
  k.push_back(0);
  k += Fold(value);
  return k;
}

// The keys below `parent` (not `parent` itself) with their values.
std::vector<DATA_KEY_VALUES> KeysBelowLocked(const PRINTER_RECORD &p, std::u16string_view parent) {
  std::vector<DATA_KEY_VALUES> out;
  // The size check excludes `parent` itself. Names and values are copied out.
  for (const DATA_KEY &k : p.keys)
    if (k.name.size() > parent.size() && KeyIsUnder(k.name, parent)) out.push_back({k.name, k.values});
  return out;
}

// The checks run in this order: injected failures, injected absence, monitor-answered values, then
// the stored value.
DWORD GetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DATA_VALUE &out) {
  if (remote::Active()) return remote::GetData(handle, key, value, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  auto inj = p->injections.find(InjectionKey(key, value));
  if (inj != p->injections.end()) {
    // Each read uses up one injected failure. Once none are left, the `absent` flag decides.
    if (inj->second.failTimes > 0) {
      inj->second.failTimes--;
      return inj->second.error;
    }
    if (inj->second.absent) return ERROR_FILE_NOT_FOUND;
  }
  // Asked of the monitor, even where an earlier answer was kept (by a printer's driver or
  // port changed since).
  if (SupplyValueOfMonitor(c, *p, key, value)) return ERROR_FILE_NOT_FOUND;
  DATA_KEY *k = FindKey(*p, key);
  if (!k) return ERROR_FILE_NOT_FOUND;
  for (auto &v : k->values)
    if (WStrEqualI(v.name, value)) {
      out = v;
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}

DWORD SetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data) {
  if (remote::Active()) return remote::SetData(handle, key, value, type, std::move(data));
  std::u16string printer;
  {
    CORE &c = Core();
    std::lock_guard g(c.lock);
    HANDLE_RECORD *h;
    PRINTER_RECORD *p;
    if (DWORD e = Resolve(c, handle, h, &p)) return e;
    if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
    // Written, it would never be read: every read of it goes to the printer.
    if (SupplyValueOfMonitor(c, *p, key, value)) return ERROR_ACCESS_DENIED;
    if (DWORD e = StoreLocked(c, *p, key, value, type, std::move(data))) return e;
    // The name is copied while still under the lock, because `p` must not be used after the lock
    // is released.
    printer = p->values.name;
  }
  // Outside the lock: the module reads the printer's data itself.
  if (KeyIsUnder(key, kCopyFilesKey) && key.size() > std::size(kCopyFilesKey) - 1) CopyFilesDataSet(printer, key);
  return ERROR_SUCCESS;
}

// Also returns the printer's name. Apart from a handle that resolves, no access is checked.
DWORD CopyFileSets(HANDLE_ID handle, std::u16string &printer, std::vector<DATA_KEY_VALUES> &sets) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  printer = p->values.name;
  sets = KeysBelowLocked(*p, kCopyFilesKey);
  return ERROR_SUCCESS;
}

// Looks the printer up by name; an unknown name gives ERROR_INVALID_PRINTER_NAME.
DWORD CopyFileSets(std::u16string_view printer, std::vector<DATA_KEY_VALUES> &sets) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  if (!p) return ERROR_INVALID_PRINTER_NAME;
  sets = KeysBelowLocked(*p, kCopyFilesKey);
  return ERROR_SUCCESS;
}

DWORD DeleteData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value) {
  if (remote::Active()) return remote::DeleteData(handle, key, value);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  DATA_KEY *k = FindKey(*p, key);
  if (!k) return ERROR_FILE_NOT_FOUND;
  auto it = std::find_if(k->values.begin(), k->values.end(), [&](const DATA_VALUE &v) { return WStrEqualI(v.name, value); });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  // The store is deleted first, using the stored spellings. If that fails, the value stays in
  // memory.
  if (c.persist && !c.persist->DeleteData(p->values.name, k->name, it->name)) return ERROR_WRITE_FAULT;
  k->values.erase(it);
  return ERROR_SUCCESS;
}

DWORD DeleteKey(HANDLE_ID handle, std::u16string_view key) {
  if (remote::Active()) return remote::DeleteKey(handle, key);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  if (!ValidName(key)) return ERROR_INVALID_PARAMETER;
  // Every key under `key` is deleted from the store before any leaves memory. The first failure
  // returns ERROR_WRITE_FAULT.
  if (c.persist)
    for (const DATA_KEY &k : p->keys)
      if (KeyIsUnder(k.name, key) && !c.persist->DeleteKey(p->values.name, k.name)) return ERROR_WRITE_FAULT;
  size_t before = p->keys.size();
  p->keys.erase(std::remove_if(p->keys.begin(), p->keys.end(), [&](const DATA_KEY &k) { return KeyIsUnder(k.name, key); }),
                p->keys.end());
  // Not found only when no key matched. In that case the store was not called either.
  return p->keys.size() == before ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// Values marked absent by injection are skipped, while injected failures do not apply here. On not
// found, `out` keeps its earlier content.
DWORD EnumData(HANDLE_ID handle, std::u16string_view key, std::vector<DATA_VALUE> &out) {
  if (remote::Active()) return remote::EnumData(handle, key, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  DATA_KEY *k = FindKey(*p, key);
  if (!k) return ERROR_FILE_NOT_FOUND;
  out.clear();
  for (auto &v : k->values) {
    auto inj = p->injections.find(InjectionKey(key, v.name));
    if (inj != p->injections.end() && inj->second.absent) continue;
    out.push_back(v);
  }
  return ERROR_SUCCESS;
}

// There is no remote path, no CanAdminister check and no monitor check here. Empty value names are
// refused.
DWORD CacheData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (value.empty()) return ERROR_INVALID_PARAMETER;
  return StoreLocked(c, *p, key, value, type, std::move(data));
}

// An unknown printer or a failed store both give ERROR_INVALID_DATA. With a persist set,
// StoreLocked saves the value to the store again.
DWORD RestoreData(std::u16string_view printer, std::u16string_view key, const DATA_VALUE &value) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  if (!p) return ERROR_INVALID_DATA;
  // An answer of the monitor that an earlier run kept does not come back.
  if (SupplyValueOfMonitor(c, *p, key, value.name)) return ERROR_SUCCESS;
  return StoreLocked(c, *p, key, value.name, value.type, value.data) ? ERROR_INVALID_DATA : ERROR_SUCCESS;
}

}  // namespace platform::spool
