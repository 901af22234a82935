// The language last bound on this machine, kept in the driver's key:
// HKEY_LOCAL_MACHINE "SOFTWARE\<maker>\Drivers\<driver>", value "Language" (REG_SZ).
#pragma once

#include <windows.h>
#include <winreg.h>

#include <string>
#include <vector>

class CRegistry {
 public:
  CRegistry(LPCWSTR driverName, LPCWSTR makerName);
  virtual ~CRegistry();

  std::u16string DriverKey() const;
  // The value "Language" of `key` and its type, or null; the text lives in the read
  // buffer until the next query.
  LPCWSTR QueryLanguage(LPCWSTR key, DWORD &type);
  // The driver key's language: null unless it is a non-empty REG_SZ.
  LPCWSTR GetLanguage();
  BOOL SetLanguageValue(LPCWSTR language);
  // Removes the value; a missing key or value is no failure.
  BOOL DeleteLanguageValue();

 private:
  std::u16string m_driverName;
  std::u16string m_makerName;
  std::vector<BYTE> m_buffer;
};
