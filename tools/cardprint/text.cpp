// Text lines on the card: parsed from the command line, drawn through GDI.
#include "text.h"

#include <windows.h>

#include <platform/text.h>

#include "magformat.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace cardprint {

namespace {

// Accepts only a decimal string of 1 to 6 characters that strtol consumes whole (checked through
// `end`) and that lies in [lo, hi]; errno catches overflow. On failure `out` is left untouched.
// For example, "4096" passes for a position, while "-1" and "12a" do not.
bool Number(const std::string &s, LONG lo, LONG hi, LONG &out) {
  if (s.empty() || s.size() > 6) return false;
  errno = 0;
  char *end = nullptr;
  const long v = strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = static_cast<LONG>(v);
  return true;
}

}  // namespace

bool ParseCardText(const std::string &arg, CARD_TEXT &out, std::string &why) {
  // The full usage message is set first so that every early `return false` below leaves it for the
  // caller. It is cleared only on success.
  why = "--text takes \"X,Y,SIZE,TEXT\" with X and Y from 0 to " + std::to_string(kMaxTextPosition) +
        ", SIZE from " + std::to_string(kMinTextSize) + " to " + std::to_string(kMaxTextSize) + " and 1 to " +
        std::to_string(kMaxTextChars) + " printable characters";
  // a, b and c are the first three commas; an npos carries forward, so any missing comma leaves c
  // at npos. Everything after the third comma is the text, so "10,20,40,A,B" gives a=2, b=5, c=8
  // and the text "A,B".
  const size_t a = arg.find(','), b = a == std::string::npos ? a : arg.find(',', a + 1),
               c = b == std::string::npos ? b : arg.find(',', b + 1);
  if (c == std::string::npos) return false;
  CARD_TEXT t;
  if (!Number(arg.substr(0, a), 0, kMaxTextPosition, t.x) || !Number(arg.substr(a + 1, b - a - 1), 0, kMaxTextPosition, t.y) ||
      !Number(arg.substr(b + 1, c - b - 1), kMinTextSize, kMaxTextSize, t.size))
    return false;
  t.text = platform::Utf8ToWide(arg.substr(c + 1));
  // The length limit counts UTF-16 units after conversion, not the UTF-8 bytes of the argument.
  if (t.text.empty() || t.text.size() > kMaxTextChars) return false;
  for (char16_t ch : t.text)
    if (ch < 0x20 || ch == 0x7F) return false;
  // `out` is written only once every field has passed, so a failed parse never leaves half a line
  // in it.
  out = t;
  why.clear();
  return true;
}

bool IsTextEscape(const CARD_TEXT &t) {
  // "~" opens an escape; with a letter after it that no escape has, the line prints.
  if (t.text.empty() || t.text[0] != u'~') return false;
  // "~" alone counts as an escape. "~" followed by one of these characters is an escape; "~X" with
  // any other second character is not.
  return t.text.size() == 1 || std::u16string_view(u"123ITdit").find(t.text[1]) != std::u16string_view::npos;
}

std::string OffCardText(const std::vector<CARD_TEXT> &texts, bool landscape) {
  // Landscape swaps the dimensions: the card is 1011 x 638 dots, so a line at y=700 is off the
  // card in landscape but on it in portrait.
  const LONG cx = landscape ? kCardHeightDots : kCardWidthDots, cy = landscape ? kCardWidthDots : kCardHeightDots;
  // Only the start point is checked, and only for printed lines. Negative coordinates cannot reach
  // here because ParseCardText's range starts at 0.
  for (const CARD_TEXT &t : texts)
    if (!IsTextEscape(t) && (t.x >= cx || t.y >= cy))
      return "--text at " + std::to_string(t.x) + "," + std::to_string(t.y) + " lies off the card: a " +
             (landscape ? "landscape" : "portrait") + " card is " + std::to_string(cx) + " x " + std::to_string(cy) +
             " dots (X from 0 to " + std::to_string(cx - 1) + ", Y from 0 to " + std::to_string(cy - 1) + ")";
  return "";
}

std::string MagTrackTextProblem(const std::vector<CARD_TEXT> &texts, const LONG *iFormat, const DWORD *dwFormat) {
  for (const CARD_TEXT &t : texts) {
    // Only lines starting "~1", "~2" or "~3" are checked. The digit picks the track, and track-1
    // indexes both format arrays.
    if (t.text.size() < 2 || t.text[0] != u'~' || t.text[1] < u'1' || t.text[1] > u'3') continue;
    const LONG track = t.text[1] - u'0';
    const std::u16string chars = t.text.substr(2);
    MAG_CHARSET cs;
    if (!MagFormatCharset(iFormat[track - 1], dwFormat[track - 1], &cs))
      return "magnetic track " + std::to_string(track) + " has no usable format";
    // The driver takes each unit up to 0xFF as the track byte of that value.
    std::vector<BYTE> bytes;
    // Units above 0xFF are clamped to 0xFF, so the charset check sees the byte the driver would
    // write.
    for (char16_t ch : chars) bytes.push_back(ch > 0xFF ? 0xFF : static_cast<BYTE>(ch));
    const LONG bad = MagCharsetFindBad(&cs, bytes.data(), static_cast<DWORD>(bytes.size()));
    // `bad` is a 0-based index into the track text after "~n"; the message reports it 1-based.
    if (bad >= 0)
      return "magnetic track " + std::to_string(track) + " cannot hold the character \"" +
             platform::WideToUtf8(chars.substr(static_cast<size_t>(bad), 1)) + "\" (character " +
             std::to_string(bad + 1) + " of its text)";
  }
  return "";
}

bool DrawCardTexts(HDC hdc, const std::vector<CARD_TEXT> &texts, std::string &why) {
  for (const CARD_TEXT &t : texts) {
    LOGFONTW lf{};
    // A negative lfHeight asks GDI for the character (em) height rather than the cell height,
    // which matches `size` as dots to the em.
    lf.lfHeight = -t.size;
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"DejaVu Sans";
    // Copies the name together with its terminator into the zero-initialised face-name field.
    memcpy(lf.lfFaceName, face, sizeof face);
    HFONT font = CreateFontIndirectW(&lf);
    // `old` stays null when either the font could not be made or it could not be selected; nothing
    // is drawn in that case.
    HGDIOBJ old = font ? SelectObject(hdc, font) : nullptr;
    bool ok = old != nullptr;
    if (ok) {
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, RGB(0, 0, 0));
      SetTextAlign(hdc, TA_LEFT | TA_TOP);
      ok = TextOutW(hdc, t.x, t.y, t.text.data(), static_cast<int>(t.text.size())) != FALSE;
      // The previous font is put back before DeleteObject, because a font still selected into a DC
      // cannot be deleted.
      SelectObject(hdc, old);
    }
    if (font) DeleteObject(font);
    if (!ok) {
      // The first failing line ends the loop. Lines before it have already been drawn on the DC.
      why = "drawing text failed (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace cardprint
