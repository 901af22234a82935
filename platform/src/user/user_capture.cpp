// Mouse capture, the cursor's clip rectangle, point mapping between windows,
// rectangle helpers and the focus frame.
#include <windows.h>

#include <algorithm>
#include <mutex>

namespace {

// A fixed screen rectangle: it is the default clip and the bound every clip is cut to.
constexpr RECT kScreen = {0, 0, 1920, 1080};

// Guards g_capture and g_clip. Messages are sent only after it is released.
std::mutex g_lock;
HWND g_capture = nullptr;
RECT g_clip = kScreen;

}  // namespace

// The points move by the difference between the two client origins in screen coordinates; a null
// window stands for the screen, whose origin is (0,0). Example: origins (100,50) and (30,20) give
// dx=70 and dy=30, so (5,5) becomes (75,35).
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  POINT origin = {0, 0}, target = {0, 0};
  if (hWndFrom && !ClientToScreen(hWndFrom, &origin)) return 0;
  if (hWndTo && !ClientToScreen(hWndTo, &target)) return 0;
  LONG dx = origin.x - target.x, dy = origin.y - target.y;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // Success is set explicitly because a zero offset is also a valid return, and the caller needs
  // to tell it apart from failure.
  SetLastError(ERROR_SUCCESS);
  // The offsets are packed as dx in the low word and dy in the high word.
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND WINAPI SetCapture(HWND hWnd) {
  HWND old = nullptr, now = nullptr;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // A captured window that has since been destroyed counts as no capture.
    old = g_capture && IsWindow(g_capture) ? g_capture : nullptr;
    // An invalid window releases the capture instead of setting it.
    g_capture = now = IsWindow(hWnd) ? hWnd : nullptr;
  }
  // Told outside the lock: the loser may ask for the capture again.
  if (old && old != now) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(now));
  return old;
}

HWND WINAPI GetCapture(void) {
  std::lock_guard<std::mutex> g(g_lock);
  // A destroyed capture window is dropped here too, so callers never get a dead handle.
  if (g_capture && !IsWindow(g_capture)) g_capture = nullptr;
  return g_capture;
}

BOOL WINAPI ReleaseCapture(void) {
  HWND old = nullptr;
  {
    std::lock_guard<std::mutex> g(g_lock);
    old = g_capture && IsWindow(g_capture) ? g_capture : nullptr;
    g_capture = nullptr;
  }
  // Releasing with no capture sends nothing and still returns TRUE.
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

BOOL WINAPI ClipCursor(const RECT *lpRect) {
  std::lock_guard<std::mutex> g(g_lock);
  if (lpRect == nullptr) {
    g_clip = kScreen;
    return TRUE;
  }
  // The rectangle is cut to the screen; an inverted result collapses to zero width or height.
  // Example: {2000,10,2100,20} gives left 2000 and right 1920, so right is raised to 2000.
  RECT r = {std::max(lpRect->left, kScreen.left), std::max(lpRect->top, kScreen.top),
            std::min(lpRect->right, kScreen.right), std::min(lpRect->bottom, kScreen.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  g_clip = r;
  return TRUE;
}

BOOL WINAPI GetClipCursor(LPRECT lpRect) {
  // The null check comes before the lock and leaves the stored clip untouched.
  if (lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(g_lock);
  *lpRect = g_clip;
  return TRUE;
}

HCURSOR WINAPI GetCursor(void) {
  // The current cursor is read by swapping in null and restoring the returned handle straight
  // away.
  HCURSOR current = SetCursor(nullptr);
  SetCursor(current);
  return current;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT *lprcSrc1, const RECT *lprcSrc2) {
  if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) return FALSE;
  RECT r = {std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
            std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
  // Rectangles that only touch, or are empty, do not intersect; the output is then zeroed.
  // Example: {0,0,10,10} and {10,0,20,10} give left 10 and right 10, so the result is FALSE.
  if (r.left >= r.right || r.top >= r.bottom) {
    *lprcDst = RECT{};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT *lprc) {
  if (lprc == nullptr || lprc->right <= lprc->left || lprc->bottom <= lprc->top) return FALSE;
  // r and b are the last pixel inside the rectangle, not one past it.
  const LONG l = lprc->left, t = lprc->top, r = lprc->right - 1, b = lprc->bottom - 1;
  // Every other pixel of the frame, each inverted once.
  auto dot = [&](LONG x, LONG y) {
    // The parity is taken from the top-left corner, so the dotted pattern starts there whatever
    // the coordinates are.
    if (((x - l) + (y - t)) % 2 == 0) PatBlt(hDC, x, y, 1, 1, DSTINVERT);
  };
  for (LONG x = l; x <= r; ++x) {
    dot(x, t);
    // A one-pixel-tall rectangle draws its single row once; a second pass would invert those
    // pixels back.
    if (b > t) dot(x, b);
  }
  // The side columns skip the top and bottom rows, whose corners the row loop already inverted.
  for (LONG y = t + 1; y < b; ++y) {
    dot(l, y);
    if (r > l) dot(r, y);
  }
  return TRUE;
}
