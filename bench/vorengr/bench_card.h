// What the graphics-library benchmarks share: the printer's one CR-80 form, the
// graphics library's own device on a printer, and a photo-like card side.
#pragma once

#include <windows.h>
#include <winddi.h>

#include <cstring>
#include <string>

#include "ddientry.h"
#include "devmode.h"
#include "forms.h"
#include "pdev.h"
#include "printerdata.h"

namespace benchcard {

// One CR-80 form with bleed, imageable over the whole card.
inline bool WriteCardForm(HANDLE hPrinter) {
  PRINTER_FORMS_DATA data{};
  data.Forms[0].Flags = FORM_PRINTER;
  data.Forms[0].Size = SIZEL{56000, 87700};
  data.Forms[0].ImageableArea = RECTL{0, 0, 56000, 87700};
  const std::u16string name(u"CR-80");
  memcpy(data.Names[0], name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  DWORD count = 1;
  return PdWrite(hPrinter, &data, sizeof data, PDI_FORMS) && PdWrite(hPrinter, &count, sizeof count, PDI_FORMS_COUNT);
}

// The device, its surface and the locked surface object, as GDI makes them.
struct BENCH_DEVICE {
  HDEV hdev = nullptr;
  CARD_PDEV *pdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ *pso = nullptr;
};

inline bool BenchDeviceEnable(BENCH_DEVICE &dev, CARD_DEVMODE &dm, WCHAR *name, HANDLE hPrinter) {
  dev.hdev = PlatformEngCreateDevice();
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV dh = DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG *>(&gi), sizeof di,
                            &di, dev.hdev, name, hPrinter);
  if (!dh) return false;
  dev.pdev = reinterpret_cast<CARD_PDEV *>(dh);
  PlatformEngSetDevicePdev(dev.hdev, dh);
  DrvCompletePDEV(dh, dev.hdev);
  dev.hsurf = DrvEnableSurface(dh);
  return dev.hsurf && (dev.pso = EngLockSurface(dev.hsurf)) != nullptr;
}

inline void BenchDeviceDisable(BENCH_DEVICE &dev) {
  if (dev.pso) EngUnlockSurface(dev.pso);
  if (dev.pdev) {
    DrvDisableSurface(reinterpret_cast<DHPDEV>(dev.pdev));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(dev.pdev));
  }
  if (dev.hdev) PlatformEngDeleteDevice(dev.hdev);
  dev = BENCH_DEVICE();
}

// Smooth gradients with some noise, so equal runs are short, as in a photo.
inline void PaintPhoto(SURFOBJ *pso) {
  const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
  DWORD seed = 1;
  for (LONG y = 0; y < cy; ++y) {
    DWORD *row = reinterpret_cast<DWORD *>(static_cast<BYTE *>(pso->pvScan0) + static_cast<LONG_PTR>(y) * pso->lDelta);
    for (LONG x = 0; x < cx; ++x) {
      seed = seed * 1103515245u + 12345u;
      const DWORD n = (seed >> 28) & 7;
      row[x] = ((x * 255 / cx + n) & 0xFF) | (((y * 255 / cy) & 0xFF) << 8) |
               ((((x + y) * 127 / (cx + cy) + n) & 0xFF) << 16);
    }
  }
}

}  // namespace benchcard
