// Rounded rectangles and the saved states of memory DCs, built on the memory
// DC's own fills and lines; and what a memory DC compatible with the display
// reports of the display.
#include <windows.h>

#include "gdi_shapes_internal.h"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct SAVED_DC {
  HGDIOBJ hpen, hbr, hfont;
  COLORREF text, back;
  int bkMode;
  UINT align;
  POINT pos;
};

std::mutex g_savedLock;
std::map<HDC, std::vector<SAVED_DC>> g_saved;

// The object of a kind selected in the DC, read by selecting another for a moment.
HGDIOBJ Current(HDC hdc, HGDIOBJ probe) {
  HGDIOBJ old = SelectObject(hdc, probe);
  if (old) SelectObject(hdc, old);
  return old;
}

// The display a memory DC stands for: 96 pixels per inch.
constexpr int kDisplayWidth = 1920, kDisplayHeight = 1080, kDisplayDpi = 96;

}  // namespace

int WINAPI SaveDC(HDC hdc) {
  if (GetObjectType(hdc) != OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SAVED_DC s{};
  s.hpen = Current(hdc, GetStockObject(NULL_PEN));
  s.hbr = Current(hdc, GetStockObject(NULL_BRUSH));
  HFONT probe = CreateFontW(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, nullptr);
  s.hfont = probe ? Current(hdc, probe) : nullptr;
  if (probe) DeleteObject(probe);
  s.text = GetTextColor(hdc);
  s.back = GetBkColor(hdc);
  s.bkMode = GetBkMode(hdc);
  s.align = GetTextAlign(hdc);
  MoveToEx(hdc, 0, 0, &s.pos);
  MoveToEx(hdc, s.pos.x, s.pos.y, nullptr);
  std::lock_guard<std::mutex> g(g_savedLock);
  std::vector<SAVED_DC> &stack = g_saved[hdc];
  stack.push_back(s);
  return static_cast<int>(stack.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  SAVED_DC s{};
  {
    std::lock_guard<std::mutex> g(g_savedLock);
    auto it = g_saved.find(hdc);
    if (it == g_saved.end() || it->second.empty()) return FALSE;
    std::vector<SAVED_DC> &stack = it->second;
    int count = static_cast<int>(stack.size());
    int level = nSavedDC < 0 ? count + nSavedDC + 1 : nSavedDC;
    if (level < 1 || level > count) return FALSE;
    s = stack[static_cast<size_t>(level - 1)];
    stack.resize(static_cast<size_t>(level - 1));
    if (stack.empty()) g_saved.erase(it);
  }
  if (s.hpen) SelectObject(hdc, s.hpen);
  if (s.hbr) SelectObject(hdc, s.hbr);
  if (s.hfont) SelectObject(hdc, s.hfont);
  SetTextColor(hdc, s.text);
  SetBkColor(hdc, s.back);
  SetBkMode(hdc, s.bkMode);
  SetTextAlign(hdc, s.align);
  MoveToEx(hdc, s.pos.x, s.pos.y, nullptr);
  return TRUE;
}

BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 2 || bottom - top < 2) return TRUE;
  double rx = std::min(width, right - left) / 2.0, ry = std::min(height, bottom - top) / 2.0;
  int rows = bottom - top;
  std::vector<int> inset(static_cast<size_t>(rows), 0);
  for (int i = 0; i < rows; ++i) {
    double e = 0;
    if (i < ry) e = ry - i - 0.5;
    else if (i >= rows - ry) e = i - (rows - ry) + 0.5;
    if (e > 0 && ry > 0) {
      double f = e / ry;
      inset[static_cast<size_t>(i)] = static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1.0 - f * f))));
    }
  }
  // The fill inside the outline, row by row with the DC's brush.
  for (int i = 1; i + 1 < rows; ++i) {
    int from = left + inset[static_cast<size_t>(i)] + 1, to = right - 1 - inset[static_cast<size_t>(i)];
    if (to > from) PatBlt(hdc, from, top + i, to - from, 1, PATCOPY);
  }
  std::vector<POINT> outline;
  outline.reserve(static_cast<size_t>(rows) * 2 + 1);
  for (int i = 0; i < rows; ++i) outline.push_back(POINT{left + inset[static_cast<size_t>(i)], top + i});
  for (int i = rows; i-- > 0;) outline.push_back(POINT{right - 1 - inset[static_cast<size_t>(i)], top + i});
  outline.push_back(outline.front());
  return Polyline(hdc, outline.data(), static_cast<int>(outline.size()));
}

namespace platform {

int GdiDisplayCaps(int index) {
  switch (index) {
    case HORZRES: return kDisplayWidth;
    case VERTRES: return kDisplayHeight;
    // Millimetres of the display at its pixels per inch.
    case HORZSIZE: return kDisplayWidth * 254 / (kDisplayDpi * 10);
    case VERTSIZE: return kDisplayHeight * 254 / (kDisplayDpi * 10);
    case LOGPIXELSX:
    case LOGPIXELSY: return kDisplayDpi;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    default: return 0;
  }
}

}  // namespace platform
