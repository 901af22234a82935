// Test hook of the window manager: draws a window and its visible children into a
// picture, in the classic grey look, so a person can look at a dialog or sheet.
//
// The stand-in's window rectangle of a top-level window is its client area (the
// size the dialog template gives); the caption bar and frame of a top-level window
// with WS_CAPTION or a dialog frame are drawn around it, so the picture is larger
// than the window rectangle by the frame. Child windows draw their borders inside
// their own rectangles, as on Windows.
//
// Colours come from GetSysColor; text from the platform's fonts (the window's
// WM_GETFONT font, else the dialog font).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

struct USER_PICTURE {
  LONG width = 0, height = 0;
  // Where the window's own rectangle (its client area) lies in the picture.
  RECT client{};
  // Height of the caption bar, 0 when the window has none; the bar lies just
  // above `client`.
  LONG captionHeight = 0;
  std::vector<DWORD> pixels;  // top row first, 0x00RRGGBB per pixel

  // The pixel as a COLORREF; CLR_INVALID outside the picture.
  COLORREF At(LONG x, LONG y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    DWORD p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};

// Draws `hwnd` (drawn even while hidden) and its visible descendants. False with
// ERROR_INVALID_WINDOW_HANDLE for a window that is not there, ERROR_INVALID_PARAMETER
// for a window too large to draw (over 4096 pixels a side) or no `out`.
bool UserDrawWindowPixels(HWND hwnd, USER_PICTURE *out);

// The same picture written as an 8-bit RGB PNG file. False (last error set) when
// the window cannot be drawn or the file cannot be written.
bool UserDrawWindow(HWND hwnd, const std::string &pngPath);

// Writes a picture as a PNG file; false with ERROR_INVALID_PARAMETER for an empty
// or inconsistent picture, ERROR_PATH_NOT_FOUND when the file cannot be made,
// ERROR_WRITE_FAULT when writing it fails (the partial file is removed).
bool UserWritePng(const USER_PICTURE &picture, const std::string &pngPath);

// The picture of an icon handle from LoadIcon, `side` pixels square, 0xAARRGGBB
// per pixel, top row first: the module's icon resource or a system icon. False
// for a handle that names no icon picture.
bool UserIconPixels(HICON icon, LONG side, std::vector<DWORD> *argb);

}  // namespace platform
