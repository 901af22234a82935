// The platform's text rasteriser: the DejaVu faces through FreeType. GDI's
// fonts (CreateFontIndirectW), the engine's text objects (STROBJ, FONTOBJ,
// EngTextOut) and DrawTextW all rasterise through it, so a string gets the
// same glyphs and positions on every surface.
//
// Glyphs are rendered as 1-bit shapes: a printer dot is on or off.
// Coordinates are pixels, y grows downwards, and a glyph's origin is its pen
// position on the baseline.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FONT_METRICS {
  LONG emPixels;         // pixels per em
  LONG ascent;           // baseline to the top of the cell
  LONG descent;          // baseline to the bottom of the cell (positive)
  LONG height;           // ascent + descent
  LONG unitsPerEm;       // design units of the face
  LONG winAscender;      // design units
  LONG winDescender;     // design units, positive
  LONG avgCharWidth;     // pixels
  LONG maxCharInc;       // pixels
  LONG underlinePos;     // pixels below the baseline (positive downwards)
  LONG underlineSize;    // pixels, at least 1
  LONG strikeoutPos;     // pixels above the baseline
  LONG strikeoutSize;    // pixels, at least 1
  LONG weight;           // 400 regular, 700 bold
  bool italic;
  bool monospace;
};

struct FONT_GLYPH {
  UINT index = 0;     // glyph index of the face
  LONG left = 0;      // from the origin to the bitmap's left column
  LONG top = 0;       // from the origin to the bitmap's top row (negative: above the baseline)
  LONG cx = 0, cy = 0;
  LONG advance = 0;   // pen advance in pixels
  std::vector<BYTE> bits;  // cx * cy, 1 where the glyph is inked
};

// One face at one pixel size. Calls on one face are serialised inside.
class CFontFace {
 public:
  virtual ~CFontFace() = default;
  virtual const FONT_METRICS &Metrics() const = 0;
  // Family name of the face ("DejaVu Sans"), as GDI reports it.
  virtual const std::u16string &FamilyName() const = 0;
  // Glyph index of a character (0: the face has none).
  virtual UINT GlyphIndex(char32_t ch) = 0;
  virtual bool Glyph(UINT index, FONT_GLYPH *out) = 0;
  // Pen positions (x of each origin from the start) and the total advance of
  // a string of characters, or of glyph indexes when glyphIndexes.
  virtual bool Layout(const WCHAR *text, size_t n, bool glyphIndexes, std::vector<LONG> *originsX,
                      std::vector<UINT> *glyphs, LONG *width) = 0;
};

// The face for a LOGFONTW: the family by name (names with "Mono" or
// "Courier" take DejaVu Sans Mono, with "Serif" or "Times" DejaVu Serif, any
// other DejaVu Sans), bold from a weight of 600 up, italic from lfItalic.
// lfHeight < 0 is the em size in pixels, > 0 the cell height, 0 the default
// height given. nullptr with ERROR_FILE_NOT_FOUND when no face file can be
// read, ERROR_INVALID_PARAMETER for a size outside 1..4096 pixels.
std::shared_ptr<CFontFace> FontOpen(const LOGFONTW &lf, LONG defaultHeight);

// Where the face files are looked for (tests may point it elsewhere);
// empty restores the system's DejaVu directory.
void FontSetDirectory(const std::string &dir);

}  // namespace platform
