// The engine's text objects as GDI builds them for one text call: the font
// (FONTOBJ with its IFIMETRICS and transform) and the string (STROBJ with
// every glyph's position). Each registers its address while it lives, so the
// STROBJ_ / FONTOBJ_ / XFORMOBJ_ services and EngTextOut refuse a driver's
// own copies instead of reading past them.
#pragma once

#include <windows.h>
#include <winddi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/font.h"

namespace platform {

struct EngFont;
struct EngXform {
  XFORMOBJ xo{};  // first
  EngFont *owner = nullptr;
};

struct EngFont {
  FONTOBJ fo{};  // first: a FONTOBJ * is this record's address
  std::shared_ptr<CFontFace> face;
  std::vector<BYTE> ifi;  // IFIMETRICS followed by its name strings
  EngXform xo;
  XFORML xform{};
  bool underline = false;
  bool strikeout = false;
  // dpi: the device's resolution (sizLogResPpi).
  EngFont(std::shared_ptr<CFontFace> face, const LOGFONTW &lf, LONG dpi);
  ~EngFont();
  EngFont(const EngFont &) = delete;
  EngFont &operator=(const EngFont &) = delete;
  bool Ok() const { return !ifi.empty(); }
};

struct EngString {
  STROBJ so{};  // first: a STROBJ * is this record's address
  EngFont *font = nullptr;
  std::u16string text;  // pwszOrg: the characters, or the glyph indexes as given
  std::vector<GLYPHPOS> pos;
  std::vector<std::vector<BYTE>> bits;  // GLYPHBITS of each glyph once enumerated
  std::vector<GLYPHDEF> defs;
  bool ok = false;
  // baseline: the first glyph's origin in device coordinates. dx: optional
  // advance of each glyph (as ExtTextOutW's lpDx).
  EngString(EngFont *font, const WCHAR *text, size_t n, bool glyphIndexes, POINTL baseline, const INT *dx);
  ~EngString();
  EngString(const EngString &) = delete;
  EngString &operator=(const EngString &) = delete;
  // Width of the string from the first origin to the end of the last advance.
  LONG width = 0;
};

// The glyph drawing of EngTextOut.
BOOL EngTextDraw(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                 BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);

}  // namespace platform
