// Painting entry points, system metrics and colours. Windows are not drawn yet: every
// DC handed out is a memory DC of its own over a screen-format (32-bpp) bitmap of the
// window's client size, so that what is made compatible with it is in colour; it is
// deleted when it is given back. While a picture of windows is drawn, a window's
// bitmap stays until the picture takes what was drawn into it.
#include <map>

#include "user_internal.h"

namespace {

constexpr DWORD kUndrawn = 0xFF000000u;  // drawing writes 0x00RRGGBB, so the top byte tells

struct WINDOW_DC {
  HGDIOBJ old;  // the bitmap the surface replaced
  bool kept;    // the surface belongs to the capture
};

struct CAPTURED {
  HBITMAP surface;
  DWORD *bits;
  LONG cx, cy;
};

std::mutex g_dcLock;
std::map<HDC, WINDOW_DC> g_windowDcs;
int g_captureDepth = 0;
std::map<HWND, CAPTURED> g_captured;

// A top-down 32-bpp surface of the window's client size, every pixel undrawn.
HBITMAP CaptureSurface(HWND h, LONG cx, LONG cy) {
  std::lock_guard<std::mutex> g(g_dcLock);
  if (g_captureDepth == 0) return nullptr;
  auto it = g_captured.find(h);
  if (it != g_captured.end()) return it->second.surface;
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HBITMAP surface = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!surface) return nullptr;
  DWORD *px = static_cast<DWORD *>(bits);
  std::fill(px, px + static_cast<size_t>(cx) * static_cast<size_t>(cy), kUndrawn);
  g_captured[h] = CAPTURED{surface, px, cx, cy};
  return surface;
}

HDC NewWindowDc(HWND h) {
  if (h && !platform::UserFind(h)) return nullptr;
  RECT rc{};
  if (h) GetClientRect(h, &rc);
  const int cx = rc.right > rc.left ? rc.right - rc.left : 1, cy = rc.bottom > rc.top ? rc.bottom - rc.top : 1;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  // A surface already in use by another DC of the window is not shared: that DC draws on scratch.
  HBITMAP kept = h ? CaptureSurface(h, cx, cy) : nullptr;
  HGDIOBJ old = kept ? SelectObject(dc, kept) : nullptr;
  HBITMAP scratch = nullptr;
  if (!old) {
    kept = nullptr;
    scratch = CreateCompatibleBitmap(nullptr, cx, cy);
    old = scratch ? SelectObject(dc, scratch) : nullptr;
  }
  if (!old) {
    if (scratch) DeleteObject(scratch);
    DeleteDC(dc);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_dcLock);
  g_windowDcs[dc] = WINDOW_DC{old, kept != nullptr};
  return dc;
}

bool DropWindowDc(HDC dc) {
  WINDOW_DC w{};
  {
    std::lock_guard<std::mutex> g(g_dcLock);
    auto it = g_windowDcs.find(dc);
    if (it == g_windowDcs.end()) return false;
    w = it->second;
    g_windowDcs.erase(it);
  }
  HGDIOBJ surface = SelectObject(dc, w.old);
  DeleteDC(dc);
  if (surface && w.kept) {
    // A capture that ended while this DC was out could not free the surface.
    std::lock_guard<std::mutex> g(g_dcLock);
    for (const auto &kv : g_captured)
      if (kv.second.surface == surface) return true;
  }
  if (surface) DeleteObject(surface);
  return true;
}

}  // namespace

void platform::UserPaintCaptureBegin() {
  std::lock_guard<std::mutex> g(g_dcLock);
  ++g_captureDepth;
}

std::map<HWND, platform::USER_PAINTED> platform::UserPaintCaptureEnd() {
  std::map<HWND, CAPTURED> captured;
  {
    std::lock_guard<std::mutex> g(g_dcLock);
    if (g_captureDepth == 0 || --g_captureDepth > 0) return {};
    captured.swap(g_captured);
  }
  std::map<HWND, USER_PAINTED> out;
  for (auto &[h, c] : captured) {
    USER_PAINTED p;
    p.cx = c.cx;
    p.cy = c.cy;
    const size_t n = static_cast<size_t>(c.cx) * static_cast<size_t>(c.cy);
    p.px.assign(c.bits, c.bits + n);
    p.drawn.resize(n);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      p.drawn[i] = (p.px[i] & kUndrawn) == 0;
      any = any || p.drawn[i];
    }
    // A surface still selected in a DC that is out is freed when that DC is given back.
    DeleteObject(c.surface);
    if (any) out.emplace(h, std::move(p));
  }
  return out;
}

namespace {

struct SYS_COLOR {
  COLORREF color;
  HBRUSH brush;
};

// The classic Windows colour scheme.
SYS_COLOR g_colors[31] = {
    {RGB(200, 200, 200), nullptr}, {RGB(0, 0, 0), nullptr},       {RGB(153, 180, 209), nullptr},
    {RGB(191, 205, 219), nullptr}, {RGB(240, 240, 240), nullptr}, {RGB(255, 255, 255), nullptr},
    {RGB(100, 100, 100), nullptr}, {RGB(0, 0, 0), nullptr},       {RGB(0, 0, 0), nullptr},
    {RGB(0, 0, 0), nullptr},       {RGB(180, 180, 180), nullptr}, {RGB(244, 247, 252), nullptr},
    {RGB(171, 171, 171), nullptr}, {RGB(0, 120, 215), nullptr},   {RGB(255, 255, 255), nullptr},
    {RGB(240, 240, 240), nullptr}, {RGB(160, 160, 160), nullptr}, {RGB(109, 109, 109), nullptr},
    {RGB(0, 0, 0), nullptr},       {RGB(0, 0, 0), nullptr},       {RGB(255, 255, 255), nullptr},
    {RGB(105, 105, 105), nullptr}, {RGB(227, 227, 227), nullptr}, {RGB(0, 0, 0), nullptr},
    {RGB(255, 255, 225), nullptr}, {RGB(0, 0, 0), nullptr},       {RGB(0, 102, 204), nullptr},
    {RGB(185, 209, 234), nullptr}, {RGB(215, 228, 242), nullptr}, {RGB(0, 120, 215), nullptr},
    {RGB(240, 240, 240), nullptr},
};
std::mutex g_colorLock;

}  // namespace

HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  HDC dc = NewWindowDc(h);
  if (!dc) return nullptr;
  ps->hdc = dc;
  GetClientRect(h, &ps->rcPaint);
  return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT *ps) {
  if (ps && ps->hdc) DropWindowDc(ps->hdc);
  return TRUE;
}

HDC WINAPI GetDC(HWND h) { return NewWindowDc(h); }
HDC WINAPI GetWindowDC(HWND h) { return NewWindowDc(h); }
int WINAPI ReleaseDC(HWND, HDC dc) { return DropWindowDc(dc) ? 1 : 0; }
BOOL WINAPI ValidateRect(HWND h, const RECT *) { return (!h || platform::UserFind(h)) ? TRUE : FALSE; }
BOOL WINAPI DrawIcon(HDC dc, int, int, HICON icon) { return dc && icon ? TRUE : FALSE; }
BOOL WINAPI DrawIconEx(HDC dc, int, int, HICON icon, int, int, UINT, HBRUSH, UINT) { return dc && icon ? TRUE : FALSE; }

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return 1280;
    case SM_CYSCREEN: return 1024;
    case SM_CYFULLSCREEN: return 1004;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS: return 1;
    case SM_CXMIN: return 136;
    case SM_CYMIN: return 39;
    case SM_CXFRAME:
    case SM_CYFRAME: return 8;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

DWORD WINAPI GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(g_colors))) return 0;
  return g_colors[index].color;
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(g_colors))) return nullptr;
  std::lock_guard<std::mutex> g(g_colorLock);
  // Made once and kept, as the system's brushes are never deleted.
  if (!g_colors[index].brush) g_colors[index].brush = CreateSolidBrush(g_colors[index].color);
  return g_colors[index].brush;
}
