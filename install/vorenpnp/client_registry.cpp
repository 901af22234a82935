/*
 * Keeps the "Language" value of the driver's key under HKEY_LOCAL_MACHINE, at
 * "SOFTWARE\<maker>\Drivers\<driver>", with a null maker or driver name stored as empty. Reading
 * is done in two queries: the first learns the value's size and the second reads it into the
 * member buffer. The text handed back points into that buffer, so it stays valid only until the
 * next query on the same object. GetLanguage accepts the read value only when it is a non-empty
 * REG_SZ. SetLanguageValue creates the key when it is missing. DeleteLanguageValue treats a
 * missing key or value as done.
 */
#include "client_registry.h"

#include <new>

CRegistry::CRegistry(LPCWSTR driverName, LPCWSTR makerName)
    : m_driverName(driverName != nullptr ? driverName : u""), m_makerName(makerName != nullptr ? makerName : u"") {}

CRegistry::~CRegistry() = default;

std::u16string CRegistry::DriverKey() const { return u"SOFTWARE\\" + m_makerName + u"\\Drivers\\" + m_driverName; }

LPCWSTR CRegistry::QueryLanguage(LPCWSTR key, DWORD &type) {
  type = REG_NONE;
  HKEY hKey = nullptr;
  // A null key or a key that cannot be opened yields null, with the type left at REG_NONE.
  if (key == nullptr || RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return nullptr;
  DWORD size = 0;
  LPCWSTR text = nullptr;
  if (RegQueryValueExW(hKey, u"Language", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    try {
      // Room for a terminator whatever the stored bytes end with.
      m_buffer.assign(size + 2 * sizeof(WCHAR), 0);
      // The second query may lower `size`, but the buffer keeps its zeroed tail, so the text still
      // ends in a NUL.
      if (RegQueryValueExW(hKey, u"Language", nullptr, &type, m_buffer.data(), &size) == ERROR_SUCCESS)
        text = reinterpret_cast<LPCWSTR>(m_buffer.data());
    } catch (const std::bad_alloc &) {
      text = nullptr;
    }
  }
  RegCloseKey(hKey);
  return text;
}

LPCWSTR CRegistry::GetLanguage() {
  DWORD type = REG_NONE;
  std::u16string key = DriverKey();
  LPCWSTR text = QueryLanguage(key.c_str(), type);
  // A REG_EXPAND_SZ or binary value counts as no language, and so does an empty string.
  if (text == nullptr || type != REG_SZ || *text == 0) return nullptr;
  return text;
}

BOOL CRegistry::SetLanguageValue(LPCWSTR language) {
  if (language == nullptr) return FALSE;
  std::u16string key = DriverKey(), text = language;
  HKEY hKey = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &hKey,
                      nullptr) != ERROR_SUCCESS)
    return FALSE;
  // The size counts the terminating NUL. For example, "de" is written as 6 bytes.
  LSTATUS status = RegSetValueExW(hKey, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                  (DWORD)((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(hKey);
  return status == ERROR_SUCCESS;
}

BOOL CRegistry::DeleteLanguageValue() {
  std::u16string key = DriverKey();
  HKEY hKey = nullptr;
  // A key that does not exist has no value to remove, so this counts as success. The result of the
  // deletion itself is not checked.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS) return TRUE;
  RegDeleteValueW(hKey, u"Language");
  RegCloseKey(hKey);
  return TRUE;
}
