// Command lines the way the C runtime splits them into arguments: blanks and tabs
// separate arguments outside double quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes, 2n+1 give n backslashes and a literal
// quote; other backslashes are literal; "" inside quotes is a literal quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line);
// The program name that starts a command line (up to the first blank outside
// quotes, quotes removed, backslashes literal; empty when the line starts with a
// blank) and the text after it, without the blanks that separate the two.
std::u16string CommandLineProgram(std::u16string_view line);
std::u16string_view CommandLineArguments(std::u16string_view line);

}  // namespace platform
