// The record of a printer DC, shared by the device and document calls
// (gdi_app.cpp) and the drawing calls (gdi_app_draw.cpp).
#pragma once

#include <windows.h>
#include <winddi.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// One enabled driver device: what DrvEnablePDEV .. DrvEnableSurface made.
struct GDI_DEVICE {
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  FLONG hooks = 0;
  GDIINFO gdi{};
  DEVINFO devinfo{};
};

typedef INT(WINAPI *PFN_DOCUMENT_EVENT)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

// The events GDI hands the printer's user-interface module (gdi_app_docevent.cpp).
enum DOC_EVENT : int {
  kDocEventCreateDcPre = 1,
  kDocEventCreateDcPost = 2,
  kDocEventResetDcPre = 3,
  kDocEventResetDcPost = 4,
  kDocEventStartDocPre = 5,
  kDocEventStartPage = 6,
  kDocEventEndPage = 7,
  kDocEventEndDocPre = 8,
  kDocEventAbortDoc = 9,
  kDocEventDeleteDc = 10,
  kDocEventEndDocPost = 12,
  kDocEventStartDocPost = 13,
};
constexpr int kDocEventSuccess = 1;
constexpr int kDocEventFailure = -1;

// What a CREATEDCPRE event carries.
struct DOC_EVENT_CREATEDC {
  PWSTR pszDriver;
  PWSTR pszDevice;
  PDEVMODEW pdm;
  BOOL bIC;
};

struct PRINTER_DC {
  std::mutex lock;  // GDI serialises the calls on one DC
  HANDLE hPrinter = nullptr;
  HMODULE hmod = nullptr;  // null for a registered in-process driver
  std::u16string driverKey;  // the loaded driver's entry while hmod is set
  std::map<ULONG, PFN> fns;
  GDI_DEVICE dev;
  std::u16string deviceName;
  std::vector<BYTE> devmode;  // empty: none given
  HANDLE hTransform = nullptr;  // device colour matching is on while set
  bool docOpen = false;
  bool pageOpen = false;
  DWORD jobId = 0;
  std::u16string docName;
  HMODULE hUiModule = nullptr;  // the printer's user-interface module, for its document events
  PFN_DOCUMENT_EVENT pfnDocumentEvent = nullptr;
  // Drawing state.
  HGDIOBJ hbr = nullptr, hpen = nullptr;
  COLORREF dcBrush = RGB(255, 255, 255), dcPen = RGB(0, 0, 0);
  POINT pos{0, 0};
  bool clipped = false;
  std::vector<RECTL> clip;  // visible rectangles when clipped (surface coordinates)

  template <typename T>
  T Fn(ULONG index) const {
    auto it = fns.find(index);
    return it == fns.end() ? nullptr : reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(it->second));
  }
};

std::shared_ptr<PRINTER_DC> GdiAppFind(HDC hdc);

// The driver files of a printer (DRIVER_INFO_2): the graphics driver and its user interface.
bool GdiDriverFiles(HANDLE hPrinter, std::u16string *driverPath, std::u16string *configPath);
// Loads the printer's user-interface module for the DC's document events (none when it
// cannot be loaded or has no DrvDocumentEvent), and frees it.
void GdiDocEventsLoad(PRINTER_DC &dc);
void GdiDocEventsUnload(PRINTER_DC &dc);
// One document event; kDocEventSuccess when the DC has no module for them.
int GdiDocEvent(PRINTER_DC &dc, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);

// One drawing call on an open page: the DC held and its surface locked until
// the record goes. Every drawing call of a printer DC (text too) starts here.
struct GDI_DRAW {
  std::shared_ptr<PRINTER_DC> dc;
  std::unique_lock<std::mutex> lock;
  SURFOBJ *pso = nullptr;
  GDI_DRAW() = default;
  GDI_DRAW(const GDI_DRAW &) = delete;
  GDI_DRAW &operator=(const GDI_DRAW &) = delete;
  ~GDI_DRAW() {
    if (pso) EngUnlockSurface(pso);
  }
  bool Hooked(FLONG flag) const { return (dc->dev.hooks & flag) != 0; }
  // The device's colour transform while device colour matching is on, else NULL.
  HANDLE Transform() const { return dc->hTransform; }
};
// False (ERROR_INVALID_HANDLE, or ERROR_SPL_NO_STARTDOC outside a page) when
// nothing may be drawn.
bool GdiAppBeginDraw(HDC hdc, GDI_DRAW *d);
// A COLORREF as the colour index of the device's surface.
ULONG GdiAppDeviceColor(const SURFOBJ *pso, COLORREF c);
struct EngClip;
// The clip for a call that writes inside `target`: the DC's clip rectangles met
// with the target and the surface; NULL when nothing of the target is visible.
std::unique_ptr<EngClip> GdiAppClipFor(const GDI_DRAW &d, const RECTL &target);

}  // namespace platform
