// Draws windows into pictures in the classic grey look: the window's frame and
// caption, then each visible child from the bottom of the z-order up, each
// clipped to its parent. Controls are read through their own class procedures
// (BM_GETCHECK, CB_GETCURSEL, LVM_GETITEMTEXTW ...), so a subclassed control
// shows what it holds, and text goes through the platform's fonts.
#include "platform/user_draw.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "user_draw_internal.h"
#include "user_internal.h"

namespace platform {

namespace {

using namespace user_draw;

constexpr int kMaxDepth = 64;

// Reads a window under the window manager's lock; false when it is gone.
bool Snap(HWND h, SNAP *s) {
  std::lock_guard<std::recursive_mutex> g(UserState().lock);
  WND_PTR w = UserFindQuiet(h);
  if (!w || w->destroying) return false;
  s->h = h;
  s->clsProc = w->cls ? w->cls->proc : nullptr;
  s->dialog = w->dialog;
  s->rect = w->rect;
  s->style = w->style;
  s->exStyle = w->exStyle;
  s->text = w->text;
  s->font = w->font ? w->font : w->dlgFont;
  s->background = w->cls ? w->cls->background : nullptr;
  s->children = w->children;
  return true;
}

struct DRAW {
  CANVAS cv;
  CFonts fonts;
  std::map<HWND, USER_PAINTED> painted;  // what the windows' own WM_PAINT drew
};

// Lets every window paint itself, the parent before its children, as the
// system asks them when they are shown.
void SendPaint(HWND h, int depth) {
  SNAP s;
  if (depth > kMaxDepth || !Snap(h, &s)) return;
  SendMessageW(h, WM_PAINT, 0, 0);
  for (HWND child : s.children) {
    SNAP c;
    if (Snap(child, &c) && (c.style & WS_VISIBLE)) SendPaint(child, depth + 1);
  }
}

// What the window drew itself, over its client area.
void PaintOwn(DRAW &d, HWND h, const RECT &client) {
  auto it = d.painted.find(h);
  if (it == d.painted.end()) return;
  const USER_PAINTED &p = it->second;
  for (LONG y = 0; y < p.cy; ++y)
    for (LONG x = 0; x < p.cx; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(p.cx) + static_cast<size_t>(x);
      if (!p.drawn[i]) continue;
      const DWORD v = p.px[i];
      d.cv.Put(client.left + x, client.top + y, RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
    }
}

// Draws a window whose rectangle lies at `r` in the picture, then its children
// inside `in`, the bottom of the z-order first.
void DrawTree(DRAW &d, const SNAP &s, const RECT &r, const RECT &clip, HFONT inherited, bool border, int depth) {
  RECT visible = Meet(clip, r);
  if (Empty(visible) || depth > kMaxDepth) return;
  d.cv.clip = visible;
  const HFONT font = s.font ? s.font : inherited;
  auto face = d.fonts.For(font);
  RECT in = border ? ChildBorder(d.cv, s, r) : r;
  if (face) {
    PAINT p{d.cv, *face, s, r, in};
    PaintContent(p);
  }
  {
    CClipScope clipped(d.cv, in);
    PaintOwn(d, s.h, in);
  }
  const RECT inner = Meet(visible, in);
  for (auto it = s.children.rbegin(); it != s.children.rend(); ++it) {
    SNAP c;
    if (!Snap(*it, &c) || !(c.style & WS_VISIBLE)) continue;
    RECT cr{r.left + c.rect.left, r.top + c.rect.top, r.left + c.rect.right, r.top + c.rect.bottom};
    DrawTree(d, c, cr, inner, font, true, depth + 1);
  }
}

struct FRAME {
  LONG edge = 0;     // frame thickness on every side
  LONG caption = 0;  // caption bar height
};

FRAME FrameOf(const SNAP &s) {
  FRAME f;
  if (s.style & WS_CHILD) return f;
  const bool caption = (s.style & WS_CAPTION) == WS_CAPTION;
  if (s.style & WS_THICKFRAME)
    f.edge = GetSystemMetrics(SM_CXFRAME);
  else if ((s.style & WS_DLGFRAME) || (s.exStyle & WS_EX_DLGMODALFRAME) || caption)
    f.edge = GetSystemMetrics(SM_CXDLGFRAME);
  else if (s.style & WS_BORDER)
    f.edge = GetSystemMetrics(SM_CXBORDER);
  if (caption) f.caption = GetSystemMetrics(SM_CYCAPTION);
  return f;
}

void DrawFrame(DRAW &d, const SNAP &s, const FRAME &f, const RECT &client) {
  CANVAS &cv = d.cv;
  cv.clip = RECT{0, 0, cv.cx, cv.cy};
  RECT outer{0, 0, cv.cx, cv.cy};
  if (f.edge == 1) {
    cv.Frame(outer, Sys(COLOR_WINDOWFRAME));
  } else if (f.edge > 1) {
    cv.Fill(outer, Sys(COLOR_BTNFACE));
    cv.Raised(outer);
  }
  if (!f.caption) return;
  RECT bar{f.edge, f.edge, cv.cx - f.edge, client.top};
  const bool active = GetActiveWindow() == s.h || GetForegroundWindow() == s.h;
  const COLORREF c0 = Sys(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  const COLORREF c1 = Sys(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
  const LONG w = std::max<LONG>(1, Width(bar));
  for (LONG x = bar.left; x < bar.right; ++x) {
    const LONG k = x - bar.left;
    auto mix = [&](BYTE a, BYTE b) { return static_cast<BYTE>(a + (static_cast<LONG>(b) - a) * k / w); };
    cv.VLine(
        x, bar.top, bar.bottom - 1,
        RGB(mix(GetRValue(c0), GetRValue(c1)), mix(GetGValue(c0), GetGValue(c1)), mix(GetBValue(c0), GetBValue(c1))));
  }
  cv.HLine(bar.left, bar.right, bar.bottom - 1, Sys(COLOR_BTNFACE));
  // The caption buttons, right to left: close, maximise, minimise, help.
  const LONG bh = std::max<LONG>(4, Height(bar) - 6), bw = bh + 2;
  LONG right = bar.right - 2;
  const LONG btop = bar.top + (Height(bar) - 1 - bh) / 2;
  const COLORREF ink = Sys(COLOR_BTNTEXT);
  auto button = [&](int kind) {
    RECT b{right - bw, btop, right, btop + bh};
    cv.Fill(b, Sys(COLOR_BTNFACE));
    cv.Raised(b);
    const LONG cx = b.left + bw / 2, cy = b.top + bh / 2, k = std::max<LONG>(2, bh / 4);
    switch (kind) {
      case 0:
        for (LONG t = 0; t < 2; ++t) {
          cv.Line(cx - k + t, cy - k, cx + k + t - 1, cy + k - 1, ink);
          cv.Line(cx - k + t, cy + k - 1, cx + k + t - 1, cy - k, ink);
        }
        break;
      case 1:
        cv.Frame(RECT{cx - k - 1, cy - k, cx + k + 1, cy + k}, ink);
        cv.HLine(cx - k - 1, cx + k + 1, cy - k + 1, ink);
        break;
      case 2: cv.Fill(RECT{cx - k, cy + k - 2, cx + k - 1, cy + k}, ink); break;
      default:
        if (auto f = d.fonts.For(nullptr)) TextBox(cv, *f, b, u"?", TF_CENTER | TF_VCENTER, ink);
        break;
    }
    right = b.left - 2;
  };
  if (s.style & WS_SYSMENU) {
    button(0);
    if (s.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
      button(1);
      button(2);
    } else if (s.exStyle & WS_EX_CONTEXTHELP) {
      button(3);
    }
  }
  LONG left = bar.left + 4;
  const bool icon =
      (s.style & WS_SYSMENU) && !s.dialog && !(s.exStyle & WS_EX_DLGMODALFRAME) && !(s.exStyle & WS_EX_TOOLWINDOW);
  if (icon) {
    const LONG side = std::min<LONG>(16, Height(bar) - 3);
    Placeholder(cv, RECT{left, bar.top + (Height(bar) - 1 - side) / 2, left + side,
                         bar.top + (Height(bar) - 1 - side) / 2 + side});
    left += side + 4;
  }
  auto face = d.fonts.Open(CFonts::Default(12, FW_BOLD));
  if (!face) return;
  TextBox(cv, *face, RECT{left, bar.top, right - 2, bar.bottom - 1}, s.text, TF_LEFT | TF_VCENTER,
          Sys(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
}

}  // namespace

bool UserDrawWindowPixels(HWND hwnd, USER_PICTURE *out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SNAP s;
  if (!Snap(hwnd, &s)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const FRAME f = FrameOf(s);
  const LONG cx = Width(s.rect), cy = Height(s.rect);
  if (cx < 0 || cy < 0 || cx > kMaxSide || cy > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  UserPaintCaptureBegin();
  SendPaint(hwnd, 0);
  std::map<HWND, USER_PAINTED> painted = UserPaintCaptureEnd();
  try {
    DRAW d;
    d.painted = std::move(painted);
    d.cv.cx = cx + 2 * f.edge;
    d.cv.cy = cy + 2 * f.edge + f.caption;
    d.cv.px.assign(static_cast<size_t>(d.cv.cx) * static_cast<size_t>(d.cv.cy), Pack(Sys(COLOR_BTNFACE)));
    const RECT client{f.edge, f.edge + f.caption, f.edge + cx, f.edge + f.caption + cy};
    DrawFrame(d, s, f, client);
    const RECT all{0, 0, d.cv.cx, d.cv.cy};
    // A child drawn on its own draws its border inside, as it does in its parent.
    DrawTree(d, s, client, all, nullptr, (s.style & WS_CHILD) != 0, 0);
    out->width = d.cv.cx;
    out->height = d.cv.cy;
    out->client = client;
    out->captionHeight = f.caption;
    out->pixels = std::move(d.cv.px);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

bool UserDrawWindow(HWND hwnd, const std::string &pngPath) {
  USER_PICTURE pic;
  return UserDrawWindowPixels(hwnd, &pic) && UserWritePng(pic, pngPath);
}

}  // namespace platform
