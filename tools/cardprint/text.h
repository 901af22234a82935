// Text lines on the card's front: "--text X,Y,SIZE,TEXT" of the cardprint
// command. Black text prints with the resin panel where the ribbon has one;
// a line that begins with "~1", "~2" or "~3" is a magnetic track and is not
// printed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace cardprint {

struct CARD_TEXT {
  LONG x = 0;      // left of the text cell, dots
  LONG y = 0;      // top of the text cell, dots
  LONG size = 40;  // dots to the em
  std::u16string text;
};

inline constexpr LONG kMaxTextPosition = 4096;
// The printable card of the driver's card form in dots, portrait: a line of printed text
// begins on it.
inline constexpr LONG kCardWidthDots = 638;
inline constexpr LONG kCardHeightDots = 1011;
inline constexpr LONG kMinTextSize = 4;
inline constexpr LONG kMaxTextSize = 600;
inline constexpr size_t kMaxTextChars = 253;

// "X,Y,SIZE,TEXT" (the text may hold commas; UTF-8); false with a message.
bool ParseCardText(const std::string &arg, CARD_TEXT &out, std::string &why);
// Whether the line is a text escape (a magnetic track, data text, a print-inhibit image or
// text, a position marker): the driver takes it as card data and prints nothing of it.
bool IsTextEscape(const CARD_TEXT &text);
// Why a line of printed text cannot print: its X,Y lies off the card of that orientation
// (the card's size in dots); empty when every one begins on the card. Escapes may lie anywhere.
std::string OffCardText(const std::vector<CARD_TEXT> &texts, bool landscape);
// Why the magnetic track lines cannot be encoded with the given track formats (iFormat,
// dwFormat per track 1..3): which track and which character; empty when every character
// fits (a text may still be longer than its track holds).
std::string MagTrackTextProblem(const std::vector<CARD_TEXT> &texts, const LONG *iFormat, const DWORD *dwFormat);
// Draws the lines in black, on a transparent background, in DejaVu Sans.
bool DrawCardTexts(HDC hdc, const std::vector<CARD_TEXT> &texts, std::string &why);

}  // namespace cardprint
