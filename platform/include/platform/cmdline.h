// Command lines the way the C runtime reads them. The program name comes first: a
// quoted name ends at the next quote, a plain one at the first blank or tab (a line
// that starts with a blank has an empty name). The arguments after it: blanks and
// tabs separate them outside double quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes, 2n+1 give n backslashes and a literal
// quote; other backslashes are literal; "" inside quotes is a literal quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

template <typename C>
size_t CommandLineProgramEnd(std::basic_string_view<C> line) {
  size_t i = 0;
  if (!line.empty() && line[0] == C('"')) {
    i = line.find(C('"'), 1);
    return i == std::basic_string_view<C>::npos ? line.size() : i + 1;
  }
  while (i < line.size() && line[i] != C(' ') && line[i] != C('\t')) i++;
  return i;
}

// The offset of the first argument after the program name.
template <typename C>
size_t CommandLineArgumentsStart(std::basic_string_view<C> line) {
  size_t i = CommandLineProgramEnd(line);
  while (i < line.size() && (line[i] == C(' ') || line[i] == C('\t'))) i++;
  return i;
}

template <typename C>
std::vector<std::basic_string<C>> SplitCommandLineArguments(std::basic_string_view<C> line) {
  std::vector<std::basic_string<C>> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == C(' ') || line[i] == C('\t'))) i++;
    if (i >= line.size()) break;
    std::basic_string<C> arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != C(' ') && line[i] != C('\t')))) {
      if (line[i] == C('\\')) {
        size_t slashes = 0;
        while (i < line.size() && line[i] == C('\\')) {
          slashes++;
          i++;
        }
        bool quote = i < line.size() && line[i] == C('"');
        arg.append(quote ? slashes / 2 : slashes, C('\\'));
        if (quote && slashes % 2 == 1) {
          arg.push_back(C('"'));
          i++;
        }
      } else if (line[i] == C('"')) {
        if (quoted && i + 1 < line.size() && line[i + 1] == C('"')) {
          arg.push_back(C('"'));
          i += 2;
        } else {
          quoted = !quoted;
          i++;
        }
      } else {
        arg.push_back(line[i++]);
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

inline std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  return SplitCommandLineArguments(line);
}

// The program name without its quotes, and the text after it.
inline std::u16string CommandLineProgram(std::u16string_view line) {
  std::u16string name(line.substr(0, CommandLineProgramEnd(line)));
  if (!name.empty() && name.front() == u'"') name.erase(0, 1);
  if (!name.empty() && name.back() == u'"') name.pop_back();
  return name;
}
inline std::u16string_view CommandLineArguments(std::u16string_view line) {
  return line.substr(CommandLineArgumentsStart(line));
}

}  // namespace platform
