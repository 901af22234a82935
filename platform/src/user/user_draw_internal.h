// The drawing of windows into pictures, shared by the user_draw*.cpp files: the
// canvas with its clip, the classic 3-D edges, text through the platform's fonts,
// and what one window shows as read from the window manager.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/font.h"
#include "platform/text.h"

namespace platform::user_draw {

constexpr LONG kMaxSide = 4096;
constexpr LONG kDefaultFontPixels = 11;  // 8 points at 96 dpi
constexpr LONG kBox = 13;                // check box and radio button
constexpr LONG kIcon = 32;

inline DWORD Pack(COLORREF c) {
  return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF Sys(int index) { return GetSysColor(index); }

inline RECT Meet(const RECT &a, const RECT &b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}
inline bool Empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Inset(const RECT &r, LONG d) { return RECT{r.left + d, r.top + d, r.right - d, r.bottom - d}; }
inline LONG Width(const RECT &r) { return r.right - r.left; }
inline LONG Height(const RECT &r) { return r.bottom - r.top; }

// The picture being drawn; every write is clipped to `clip`.
struct CANVAS {
  LONG cx = 0, cy = 0;
  std::vector<DWORD> px;
  RECT clip{};

  void Put(LONG x, LONG y, COLORREF c) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    px[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)] = Pack(c);
  }
  void Fill(const RECT &r, COLORREF c) {
    RECT m = Meet(r, clip);
    const DWORD v = Pack(c);
    for (LONG y = m.top; y < m.bottom; ++y)
      std::fill_n(px.begin() + static_cast<std::ptrdiff_t>(y * cx + m.left), m.right - m.left, v);
  }
  void HLine(LONG x0, LONG x1, LONG y, COLORREF c) { Fill(RECT{x0, y, x1, y + 1}, c); }
  void VLine(LONG x, LONG y0, LONG y1, COLORREF c) { Fill(RECT{x, y0, x + 1, y1}, c); }
  void Frame(const RECT &r, COLORREF c) { Bevel(r, c, c); }
  // One ring of pixels: top and left in `lt`, bottom and right in `rb`.
  void Bevel(const RECT &r, COLORREF lt, COLORREF rb) {
    if (Empty(r)) return;
    HLine(r.left, r.right - 1, r.top, lt);
    VLine(r.left, r.top, r.bottom - 1, lt);
    HLine(r.left, r.right, r.bottom - 1, rb);
    VLine(r.right - 1, r.top, r.bottom, rb);
  }
  void Raised(const RECT &r) {
    Bevel(r, Sys(COLOR_3DLIGHT), Sys(COLOR_3DDKSHADOW));
    Bevel(Inset(r, 1), Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW));
  }
  void Sunken(const RECT &r) {
    Bevel(r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    Bevel(Inset(r, 1), Sys(COLOR_3DDKSHADOW), Sys(COLOR_3DLIGHT));
  }
  void Etched(const RECT &r) {
    Frame(RECT{r.left + 1, r.top + 1, r.right, r.bottom}, Sys(COLOR_BTNHIGHLIGHT));
    Frame(RECT{r.left, r.top, r.right - 1, r.bottom - 1}, Sys(COLOR_BTNSHADOW));
  }
  void Line(LONG x0, LONG y0, LONG x1, LONG y1, COLORREF c) {
    LONG dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    LONG err = dx + dy;
    for (int guard = 0; guard < 4 * kMaxSide; ++guard) {
      Put(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      LONG e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
};

// Narrows the canvas's clip for one scope.
class CClipScope {
 public:
  CClipScope(CANVAS &cv, const RECT &r) : m_cv(cv), m_saved(cv.clip) { cv.clip = Meet(cv.clip, r); }
  ~CClipScope() { m_cv.clip = m_saved; }
  CClipScope(const CClipScope &) = delete;
  CClipScope &operator=(const CClipScope &) = delete;

 private:
  CANVAS &m_cv;
  RECT m_saved;
};

enum ARROW { ARROW_UP, ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT };

void Arrow(CANVAS &cv, const RECT &r, ARROW dir, COLORREF c);
// A raised push face with an arrow: scroll bars, the combo box's drop button, up-downs.
void ArrowButton(CANVAS &cv, const RECT &r, ARROW dir, bool disabled);
// What an icon or picture would show: a framed tile with a mark.
void Placeholder(CANVAS &cv, const RECT &r);
// An icon's picture in the square at the top left of `r`, blended by its alpha;
// the placeholder for a handle without one.
void IconPicture(CANVAS &cv, HICON icon, const RECT &r);
// A scroll bar with a thumb for `first` of `total` rows, `page` of them showing.
void ScrollBar(CANVAS &cv, const RECT &r, bool vertical, LONG first, LONG page, LONG total, bool disabled);

// The faces of one picture, each opened once.
class CFonts {
 public:
  std::shared_ptr<CFontFace> Open(const LOGFONTW &lf) {
    std::u16string key(lf.lfFaceName, WStrLenBounded(lf.lfFaceName, LF_FACESIZE));
    key += u'|';
    key += static_cast<char16_t>(lf.lfHeight & 0xFFFF);
    key += static_cast<char16_t>(lf.lfWeight >= 600 ? u'B' : u'R');
    key += static_cast<char16_t>(lf.lfItalic ? u'I' : u'N');
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second;
    auto face = FontOpen(lf, kDefaultFontPixels);
    m_faces[key] = face;
    return face;
  }
  std::shared_ptr<CFontFace> For(HFONT font) {
    LOGFONTW lf{};
    if (!font || GetObjectW(font, sizeof lf, &lf) != static_cast<int>(sizeof lf)) lf = Default();
    auto face = Open(lf);
    return face ? face : Open(Default());
  }
  static LOGFONTW Default(LONG pixels = kDefaultFontPixels, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = -pixels;
    lf.lfWeight = weight;
    const char16_t name[] = u"DejaVu Sans";
    memcpy(lf.lfFaceName, name, sizeof name);
    return lf;
  }

 private:
  std::map<std::u16string, std::shared_ptr<CFontFace>> m_faces;
};

constexpr unsigned TF_LEFT = 0, TF_CENTER = 1, TF_RIGHT = 2, TF_VCENTER = 4, TF_WRAP = 8;
constexpr unsigned TF_PREFIX = 16;  // '&' marks a mnemonic
constexpr unsigned TF_BOTTOM = 32;

// A control's text without its mnemonic marks ("&&" stays one "&").
std::u16string NoPrefix(const std::u16string &t);
LONG TextWidth(CFontFace &face, std::u16string_view t);
// One line of text whose cell starts at `top`.
void TextLine(CANVAS &cv, CFontFace &face, LONG x, LONG top, std::u16string_view t, COLORREF c);
// Lines of a text, broken at line ends and, when `wrap`, between words to fit `width`.
std::vector<std::u16string> Lines(CFontFace &face, const std::u16string &text, LONG width, bool wrap);
// Text laid out in a box (TF_ flags) and clipped to it; disabled text is embossed grey.
void TextBox(CANVAS &cv, CFontFace &face, const RECT &r, const std::u16string &text, unsigned flags, COLORREF c,
             bool disabled = false);

// What one window shows, read under the window manager's lock.
struct SNAP {
  HWND h = nullptr;
  WNDPROC clsProc = nullptr;
  bool dialog = false;
  RECT rect{};
  DWORD style = 0, exStyle = 0;
  std::u16string text;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  std::vector<HWND> children;
  bool Disabled() const { return (style & WS_DISABLED) != 0; }
};

// Asks the control's own class procedure, past any subclass.
inline LRESULT Ask(const SNAP &s, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  return s.clsProc ? s.clsProc(s.h, msg, wParam, lParam) : 0;
}

struct PAINT {
  CANVAS &cv;
  CFontFace &face;
  const SNAP &s;
  RECT r;   // the window's rectangle in the picture
  RECT in;  // inside its border
  COLORREF Text() const { return Sys(s.Disabled() ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT); }
};

// A child's border, drawn inside its rectangle; the rectangle inside it.
RECT ChildBorder(CANVAS &cv, const SNAP &s, const RECT &r);
// An owner-drawn combo box, whose owner draws its items.
bool OwnerDrawn(const SNAP &s);
// Asks the owner to draw one item (-1 the selection field) at `item`, a
// rectangle in the picture inside the control's.
void OwnerDrawComboItem(PAINT &p, const RECT &item, LONG itemID, UINT state);
// Paints a window's own face by its class: the built-in controls, dialogs, and the
// class brush of any other window.
void PaintContent(PAINT &p);
// Lets an owner draw inside the control (`client` is the control's client area)
// over what the picture shows there.
void PaintOwnerDrawn(PAINT &p, const std::function<void(HDC dc, const RECT &client)> &draw);

}  // namespace platform::user_draw
