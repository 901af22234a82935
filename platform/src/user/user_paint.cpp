// Painting entry points, system metrics and colours. Windows are not drawn yet: every
// DC handed out is a memory DC of its own over a screen-format (32-bpp) bitmap of the
// window's client size, so that what is made compatible with it is in colour; it is
// deleted when it is given back.
#include <map>

#include "user_internal.h"

namespace {

std::mutex g_dcLock;
std::map<HDC, HGDIOBJ> g_windowDcs;  // the DC and the bitmap it replaced

HDC NewWindowDc(HWND h) {
  if (h && !platform::UserFind(h)) return nullptr;
  RECT rc{};
  if (h) GetClientRect(h, &rc);
  const int cx = rc.right > rc.left ? rc.right - rc.left : 1, cy = rc.bottom > rc.top ? rc.bottom - rc.top : 1;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = dc ? CreateCompatibleBitmap(nullptr, cx, cy) : nullptr;
  HGDIOBJ old = surface ? SelectObject(dc, surface) : nullptr;
  if (!old) {
    if (surface) DeleteObject(surface);
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_dcLock);
  g_windowDcs[dc] = old;
  return dc;
}

bool DropWindowDc(HDC dc) {
  HGDIOBJ old = nullptr;
  {
    std::lock_guard<std::mutex> g(g_dcLock);
    auto it = g_windowDcs.find(dc);
    if (it == g_windowDcs.end()) return false;
    old = it->second;
    g_windowDcs.erase(it);
  }
  HGDIOBJ surface = SelectObject(dc, old);
  DeleteDC(dc);
  if (surface) DeleteObject(surface);
  return true;
}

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
