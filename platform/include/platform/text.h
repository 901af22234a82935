// Helpers for 16-bit system text (WCHAR is char16_t) and the ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <windows.h>

namespace platform {

// Length of a WCHAR text, never looking past `max` characters.
size_t WStrLenBounded(const WCHAR *s, size_t max);
// Copies at most `cch - 1` characters and always terminates (when cch > 0).
void WStrCopy(WCHAR *dst, size_t cch, const WCHAR *src);
// Case-insensitive compare of system names (ASCII and Latin-1 folding).
int WStrCmpI(std::u16string_view a, std::u16string_view b);
bool WStrEqualI(std::u16string_view a, std::u16string_view b);

std::u16string Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::u16string_view s);
// Windows-1252, one fixed table; unmapped characters become '?'.
std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);

}  // namespace platform
