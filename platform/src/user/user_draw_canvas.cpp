// The canvas's edges and shapes and text through the platform's fonts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text.h"
#include "user_draw_internal.h"

namespace platform::user_draw {

void Arrow(CANVAS &cv, const RECT &r, ARROW dir, COLORREF c) {
  const LONG n = std::clamp<LONG>(std::min(Width(r), Height(r)) / 3, 2, 4);
  const LONG cx = r.left + Width(r) / 2, cy = r.top + Height(r) / 2;
  for (LONG i = 0; i < n; ++i) {
    const LONG half = n - 1 - i;  // the row nearest the point is 1 pixel wide
    switch (dir) {
      case ARROW_DOWN: cv.HLine(cx - half, cx + half + 1, cy - n / 2 + i, c); break;
      case ARROW_UP: cv.HLine(cx - i, cx + i + 1, cy - n / 2 + i, c); break;
      case ARROW_RIGHT: cv.VLine(cx - n / 2 + i, cy - half, cy + half + 1, c); break;
      case ARROW_LEFT: cv.VLine(cx - n / 2 + i, cy - i, cy + i + 1, c); break;
    }
  }
}

// A raised push face with an arrow: scroll bars, the combo box's drop button, up-downs.
void ArrowButton(CANVAS &cv, const RECT &r, ARROW dir, bool disabled) {
  cv.Fill(r, Sys(COLOR_BTNFACE));
  cv.Raised(r);
  Arrow(cv, r, dir, Sys(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
}

// What an icon or picture would show: a framed tile with a mark, so a person sees
// where it sits.
void Placeholder(CANVAS &cv, const RECT &r) {
  cv.Fill(r, Sys(COLOR_WINDOW));
  cv.Frame(r, Sys(COLOR_BTNSHADOW));
  RECT in = Inset(r, 3);
  if (Empty(in)) return;
  cv.Fill(in, Sys(COLOR_HIGHLIGHT));
  cv.Line(in.left, in.top, in.right - 1, in.bottom - 1, Sys(COLOR_WINDOW));
  cv.Line(in.left, in.bottom - 1, in.right - 1, in.top, Sys(COLOR_WINDOW));
}

// A scroll bar with its two arrow buttons and a thumb for `first` of `total` rows,
// `page` of them showing.
void ScrollBar(CANVAS &cv, const RECT &r, bool vertical, LONG first, LONG page, LONG total, bool disabled) {
  cv.Fill(r, Sys(COLOR_SCROLLBAR));
  const LONG len = vertical ? Height(r) : Width(r), thick = vertical ? Width(r) : Height(r);
  const LONG btn = std::min(thick, len / 2);
  if (vertical) {
    ArrowButton(cv, RECT{r.left, r.top, r.right, r.top + btn}, ARROW_UP, disabled);
    ArrowButton(cv, RECT{r.left, r.bottom - btn, r.right, r.bottom}, ARROW_DOWN, disabled);
  } else {
    ArrowButton(cv, RECT{r.left, r.top, r.left + btn, r.bottom}, ARROW_LEFT, disabled);
    ArrowButton(cv, RECT{r.right - btn, r.top, r.right, r.bottom}, ARROW_RIGHT, disabled);
  }
  const LONG track = len - 2 * btn;
  if (disabled || total <= 0 || page >= total || track < 8) return;
  const LONG thumb = std::max<LONG>(8, static_cast<LONG>(static_cast<long long>(track) * page / total));
  const LONG at = btn + static_cast<LONG>(static_cast<long long>(track - thumb) *
                                          std::clamp<LONG>(first, 0, total - page) / std::max<LONG>(1, total - page));
  RECT t = vertical ? RECT{r.left, r.top + at, r.right, r.top + at + thumb}
                    : RECT{r.left + at, r.top, r.left + at + thumb, r.bottom};
  cv.Fill(t, Sys(COLOR_BTNFACE));
  cv.Raised(t);
}

// ---- Text ----
// A control's text without its mnemonic marks ("&&" stays one "&").
std::u16string NoPrefix(const std::u16string &t) {
  std::u16string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'&') {
      if (i + 1 < t.size() && t[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += t[i];
  }
  return out;
}

LONG TextWidth(CFontFace &face, std::u16string_view t) {
  std::vector<LONG> xs;
  std::vector<UINT> gl;
  LONG w = 0;
  return face.Layout(t.data(), t.size(), false, &xs, &gl, &w) ? w : 0;
}

// One line of text whose cell starts at `top`.
void TextLine(CANVAS &cv, CFontFace &face, LONG x, LONG top, std::u16string_view t, COLORREF c) {
  std::vector<LONG> xs;
  std::vector<UINT> gl;
  LONG w = 0;
  if (t.empty() || !face.Layout(t.data(), t.size(), false, &xs, &gl, &w)) return;
  const LONG base = top + face.Metrics().ascent;
  FONT_GLYPH g;
  for (size_t i = 0; i < gl.size(); ++i) {
    if (!face.Glyph(gl[i], &g)) continue;
    for (LONG gy = 0; gy < g.cy; ++gy)
      for (LONG gx = 0; gx < g.cx; ++gx)
        if (g.bits[static_cast<size_t>(gy) * static_cast<size_t>(g.cx) + static_cast<size_t>(gx)])
          cv.Put(x + xs[i] + g.left + gx, base + g.top + gy, c);
  }
}

// Lines of a text: broken at line ends and, when `wrap`, between words so that
// each fits `width` (a word wider than that stands alone and is clipped).
std::vector<std::u16string> Lines(CFontFace &face, const std::u16string &text, LONG width, bool wrap) {
  std::vector<std::u16string> paras(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      paras.emplace_back();
      continue;
    }
    paras.back() += text[i] == u'\t' ? u' ' : text[i];
  }
  if (!wrap) return paras;
  std::vector<std::u16string> out;
  for (const auto &p : paras) {
    std::u16string line;
    size_t i = 0;
    if (p.empty()) out.emplace_back();
    while (i < p.size()) {
      size_t j = p.find(u' ', i);
      if (j == std::u16string::npos) j = p.size();
      std::u16string word = p.substr(i, j - i);
      std::u16string next = line.empty() ? word : line + u' ' + word;
      if (!line.empty() && TextWidth(face, next) > width) {
        out.push_back(line);
        line = word;
      } else {
        line = next;
      }
      i = j + 1;
    }
    if (!p.empty()) out.push_back(line);
  }
  return out;
}

// Text laid out in a box and clipped to it. Disabled text is embossed: a
// highlight copy one pixel down and right under the grey text.
void TextBox(CANVAS &cv, CFontFace &face, const RECT &r, const std::u16string &text, unsigned flags, COLORREF c,
             bool disabled) {
  std::u16string t = (flags & TF_PREFIX) ? NoPrefix(text) : text;
  if (t.empty() || Empty(r)) return;
  CClipScope scope(cv, r);
  const LONG lh = face.Metrics().height;
  std::vector<std::u16string> lines = Lines(face, t, Width(r), (flags & TF_WRAP) != 0);
  const LONG total = lh * static_cast<LONG>(lines.size());
  LONG top = r.top;
  if (flags & TF_VCENTER) top = r.top + (Height(r) - total) / 2;
  if (flags & TF_BOTTOM) top = r.bottom - total;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LONG w = TextWidth(face, lines[i]);
    LONG x = r.left;
    if (flags & TF_CENTER) x = r.left + (Width(r) - w) / 2;
    if (flags & TF_RIGHT) x = r.right - w;
    const LONG y = top + static_cast<LONG>(i) * lh;
    if (disabled) {
      TextLine(cv, face, x + 1, y + 1, lines[i], Sys(COLOR_BTNHIGHLIGHT));
      TextLine(cv, face, x, y, lines[i], Sys(COLOR_GRAYTEXT));
    } else {
      TextLine(cv, face, x, y, lines[i], c);
    }
  }
}

}  // namespace platform::user_draw
