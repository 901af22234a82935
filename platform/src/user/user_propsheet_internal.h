// Property-sheet records shared by the user_propsheet*.cpp files and the
// common property-sheet UI host.
#pragma once

#include <prsht.h>

#include "user_internal.h"

namespace platform {

struct PROPSHEET_PAGE {
  HPROPSHEETPAGE handle = nullptr;
  bool ansi = false;
  // The caller's record as given (its dwSize bytes, then zeroes up to the full
  // record); the page's dialog receives this copy.
  std::vector<uint64_t> record;
  DWORD flags = 0;
  HINSTANCE instance = nullptr;
  DLGPROC proc = nullptr;
  int templateId = 0;
  std::u16string templateName;
  std::u16string title;
  short cx = 0, cy = 0;  // the template's size in dialog units

  PROPSHEETPAGEW *Wide();
  UINT Callback(UINT msg);
  bool Template(const BYTE *&data, size_t &size);
  HWND CreateWindowIn(HWND sheet);
};

// A live page of that handle, or null for a destroyed or forged one.
std::shared_ptr<PROPSHEET_PAGE> UserPropSheetPage(HPROPSHEETPAGE h);

}  // namespace platform
