// The system About box of the item tree, with the driver's version.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "rawsend.h"
#include "sheets.h"

namespace {

constexpr int kAboutCch = 128;
enum { UI_STR_VERSION_WORD = 961 };

// A null gives an empty string; an integer resource ID is loaded from UiModule into a kAboutCch
// buffer; other text is copied and cut to kAboutCch - 1 characters, so each result stays within
// the box's limit.
std::u16string TextOrString(LPCWSTR pText) {
  WCHAR text[kAboutCch] = {};
  if (pText == nullptr) return {};
  if (IS_INTRESOURCE(pText)) {
    LoadStringW(UiModule(), static_cast<UINT>(reinterpret_cast<ULONG_PTR>(pText)), text, kAboutCch);
    return text;
  }
  std::u16string copy(pText, lstrlenW(pText));
  return copy.substr(0, kAboutCch - 1);
}

}  // namespace

// The version line is the given line, then the version word, or a single space when it does not
// load, then the number. The number splits dwVersion into bits 8 and up, bits 4-7 and bits 0-3:
// 0x2A5 gives "2.10.5".
BOOL ShowShellAbout(LPVOID, HWND hOwner, const ABOUT_DESCRIPTION *pAbout) {
  if (pAbout == nullptr) return FALSE;
  std::u16string app = TextOrString(pAbout->pApplication);
  std::u16string line = TextOrString(pAbout->pVersionLine);
  WCHAR word[kAboutCch] = {};
  std::u16string version = LoadStringW(UiModule(), UI_STR_VERSION_WORD, word, kAboutCch) ? word : u" ";
  char number[32] = {};
  std::snprintf(number, sizeof(number), "%lu.%lu.%lu", static_cast<unsigned long>(pAbout->dwVersion >> 8),
                static_cast<unsigned long>((pAbout->dwVersion >> 4) & 0xF),
                static_cast<unsigned long>(pAbout->dwVersion & 0xF));
  // Each part only while the line stays within the box's limit.
  for (const std::u16string &part : {version, std::u16string(number, number + std::char_traits<char>::length(number))})
    if (line.size() + part.size() < kAboutCch) line += part;
  // Any nonzero result of ShellAboutW becomes TRUE.
  return ShellAboutW(hOwner, app.c_str(), line.c_str(), nullptr) != 0;
}
