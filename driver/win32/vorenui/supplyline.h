// The Supplies lines: a localised line with one value put in.
#pragma once

#include <string>

// Replaces the one "%s" of a localised line by `value`. The line comes from
// outside the library, so it is never used as a format: a line with any other
// conversion, or none, is shown as it stands.
template <typename CHAR_T>
std::basic_string<CHAR_T> SupplyLineWithValue(const std::basic_string<CHAR_T> &line,
                                              const std::basic_string<CHAR_T> &value) {
  size_t percent = line.find(CHAR_T('%'));
  if (percent == line.npos || percent + 1 >= line.size() || line[percent + 1] != CHAR_T('s') ||
      line.find(CHAR_T('%'), percent + 1) != line.npos)
    return line;
  return line.substr(0, percent) + value + line.substr(percent + 2);
}
