// How a program names its single instance, shared with the driver's launcher so that
// both sides build the same name for one text. Header only: the driver does not link
// the programs' library.
#pragma once

#include <string>
#include <string_view>

// Guard strings that open the text of each program's instance test.
#define TOOLBOX_INSTANCE_GUARD_TEXT "AFX_BREKTLX_H__F93C0DFB_8A23_4AC1_8A57_D9D7D5EC7026__INCLUDED_"
#define MONITOR_INSTANCE_GUARD_TEXT "AFX_BREKMON_H__AFC8D59F_1945_4FF9_9AE1_C5DB91D8D7FF__INCLUDED_"

// The encoded name stops growing once it holds this many characters.
#define INSTANCE_NAME_CUT 260

// The decimal codes of the text's characters from the last to the first, as CODE
// reads them: signed 8-bit codes for the monitor, unsigned 16-bit for the toolbox.
// Whole numbers are appended until the name holds INSTANCE_NAME_CUT characters.
template <typename C, typename CODE>
std::basic_string<C> InstanceNameEncode(std::basic_string_view<C> text) {
  std::basic_string<C> name;
  for (size_t i = text.size(); i > 0 && name.size() < INSTANCE_NAME_CUT; --i) {
    std::string digits = std::to_string(static_cast<int>(static_cast<CODE>(text[i - 1])));
    name.append(digits.begin(), digits.end());
  }
  return name;
}

// The programs upper-case their instance text with the run-time's "C" rule: a to z only.
template <typename C>
void InstanceTextUpper(std::basic_string<C> &text) {
  for (C &c : text) {
    if (c >= C('a') && c <= C('z')) c = static_cast<C>(c - C('a') + C('A'));
  }
}
