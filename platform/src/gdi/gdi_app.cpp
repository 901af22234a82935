// Printer device contexts: CreateDCW loads the printer's graphics driver and
// enables a device on the engine; the document calls pair the spooler's job
// with the driver's document and page entry points; ResetDCW swaps in a new
// device the way the driver expects (the driver ends the old document itself).
#include <windows.h>
#include <winddi.h>
#include <winspool.h>
#include <icm.h>

#include <sys/stat.h>

#include <unordered_map>

#include "gdi_app_dc.h"
#include "gdi_app_internal.h"
#include "gdi_shapes_internal.h"
#include "icm_internal.h"
#include "platform/path.h"
#include "platform/text.h"

namespace platform {

namespace {

// Base of the handle values given to printer DCs.
constexpr uintptr_t kDcBase = 0x57000000;
// Upper bound on the entries accepted from a driver's function table.
constexpr ULONG kMaxDriverFns = 512;
constexpr ULONG kPatternCount = 6;  // HS_DDI_MAX
// The largest device mode, public and private parts together, that is copied.
constexpr DWORD kMaxDevModeBytes = 0x10000;

// Guards g_next, g_dcs, g_drivers and g_profiles.
std::mutex g_lock;
// Each new DC adds 0x10 before use, so the first handle is kDcBase + 0x20.
uintptr_t g_next = 0x10;
std::unordered_map<uintptr_t, std::shared_ptr<PRINTER_DC>> g_dcs;
std::map<std::u16string, PFN_DrvEnableDriver> g_drivers;   // by lower-case path
std::map<std::u16string, std::vector<BYTE>> g_profiles;     // by lower-case printer name

// Only ASCII capitals are folded, so keys built with it compare case-blind for ASCII only.
std::u16string Lower(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// A null pointer gives an empty string; otherwise the text runs up to its terminator or max
// characters.
std::u16string Text(LPCWSTR s, size_t max = 32768) {
  return s ? std::u16string(s, WStrLenBounded(s, max)) : std::u16string();
}

// Keeps an error a callee already set and fills in fallback only when none was set. Callers clear
// the error before the call for this to work.
void KeepError(DWORD fallback) {
  if (GetLastError() == ERROR_SUCCESS) SetLastError(fallback);
}

const DEVMODEW *DevModeOf(const PRINTER_DC &dc) {
  return dc.devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(dc.devmode.data());
}

// Device colour matching: the device mode asks that the driver, not the host, match colours.
bool IcmWanted(const PRINTER_DC &dc) {
  const DEVMODEW *dm = DevModeOf(dc);
  // A device mode too short to hold dmICMMethod asks for nothing.
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmICMMethod) + sizeof(DWORD)) return false;
  return (dm->dmFields & DM_ICMMETHOD) &&
         (dm->dmICMMethod == DMICMMETHOD_DRIVER || dm->dmICMMethod == DMICMMETHOD_DEVICE);
}

bool CopyDevMode(const DEVMODEW *pdm, std::vector<BYTE> *out) {
  out->clear();
  if (!pdm) return true;
  DWORD total = static_cast<DWORD>(pdm->dmSize) + pdm->dmDriverExtra;
  // Refused when dmSize does not reach through dmFields, exceeds DEVMODEW, or the total passes 64
  // KiB. A null pdm is accepted as no device mode.
  if (pdm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || pdm->dmSize > sizeof(DEVMODEW) ||
      total > kMaxDevModeBytes)
    return false;
  // As given (public part, then the private part); zeros after it keep a read of
  // the DEVMODEW record inside the buffer, and fields past dmSize are never read.
  const BYTE *b = reinterpret_cast<const BYTE *>(pdm);
  out->assign(b, b + total);
  if (out->size() < sizeof(DEVMODEW)) out->resize(sizeof(DEVMODEW), 0);
  return true;
}

// DrvEnablePDEV gets the DC's device mode, the pattern array, the GDIINFO and DEVINFO to fill, and
// the engine device. The engine learns the driver's PDEV before DrvCompletePDEV runs. On failure
// dev->hdev is left set for DisableDevice to delete.
bool EnableDevice(PRINTER_DC &dc, GDI_DEVICE *dev) {
  auto enable = dc.Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto complete = dc.Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  dev->hdev = PlatformEngCreateDevice();
  if (!dev->hdev) return false;
  HSURF patterns[kPatternCount] = {};
  std::u16string name = dc.deviceName;
  SetLastError(ERROR_SUCCESS);
  dev->dhpdev = enable(const_cast<DEVMODEW *>(DevModeOf(dc)), nullptr, kPatternCount, patterns, sizeof(GDIINFO),
                       reinterpret_cast<ULONG *>(&dev->gdi), sizeof(DEVINFO), &dev->devinfo, dev->hdev,
                       name.data(), dc.hPrinter);
  if (!dev->dhpdev) {
    KeepError(ERROR_INVALID_PARAMETER);
    return false;
  }
  PlatformEngSetDevicePdev(dev->hdev, dev->dhpdev);
  complete(dev->dhpdev, dev->hdev);
  return true;
}

bool EnableSurface(PRINTER_DC &dc, GDI_DEVICE *dev) {
  SetLastError(ERROR_SUCCESS);
  dev->hsurf = dc.Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(dev->dhpdev);
  if (!dev->hsurf) {
    KeepError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HDEV associated = nullptr;
  // Hooks are kept only when the surface belongs to this device; otherwise none are used.
  if (!PlatformEngSurfaceInfo(dev->hsurf, &dev->hooks, &associated) || associated != dev->hdev) dev->hooks = 0;
  return true;
}

// Tears down in reverse order of enabling, each step only for what exists, then clears dev for
// reuse.
void DisableDevice(PRINTER_DC &dc, GDI_DEVICE *dev) {
  if (dev->hsurf) dc.Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(dev->dhpdev);
  if (dev->dhpdev) dc.Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dev->dhpdev);
  if (dev->hdev) PlatformEngDeleteDevice(dev->hdev);
  *dev = GDI_DEVICE{};
}

void CreateTransform(PRINTER_DC &dc) {
  auto create = dc.Fn<PFN_DrvIcmCreateColorTransform>(INDEX_DrvIcmCreateColorTransform);
  // A transform is made only when the driver can create one, reports GCAPS_ICM, and the device
  // mode asks for driver or device matching.
  if (!create || !(dc.dev.devinfo.flGraphicsCaps & GCAPS_ICM) || !IcmWanted(dc)) return;
  // The engine's sRGB profile, made once: a profile made at every CreateDC would carry
  // a new time in its header each second, and no transform built for one would serve
  // the next document.
  std::vector<BYTE> src = IcmSrgbProfileBytes(), dst;  // the driver's copy
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_profiles.find(Lower(dc.deviceName));
    if (it != g_profiles.end()) dst = it->second;
  }
  // Without a profile set for this printer name, the source profile also serves as the
  // destination.
  if (dst.empty()) dst = src;
  if (src.empty()) return;
  LOGCOLORSPACEW lcs{};
  lcs.lcsSignature = LCS_SIGNATURE;
  lcs.lcsVersion = 0x400;
  lcs.lcsSize = sizeof(LOGCOLORSPACEW);
  lcs.lcsCSType = LCS_sRGB;
  lcs.lcsIntent = LCS_GM_IMAGES;
  // The handle, or null if the driver declines, stays on the DC until DeleteTransform.
  dc.hTransform = create(dc.dev.dhpdev, &lcs, src.data(), static_cast<ULONG>(src.size()), dst.data(),
                         static_cast<ULONG>(dst.size()), nullptr, 0, 0);
}

void DeleteTransform(PRINTER_DC &dc) {
  // Deletion goes through the device the transform was made on, so it must run before that device
  // is disabled.
  if (!dc.hTransform) return;
  if (auto del = dc.Fn<PFN_DrvIcmDeleteColorTransform>(INDEX_DrvIcmDeleteColorTransform))
    del(dc.dev.dhpdev, dc.hTransform);
  dc.hTransform = nullptr;
}

// Locks a surface for the scope; a null handle or a failed lock leaves pso null.
struct LOCKED_SURFACE {
  SURFOBJ *pso;
  explicit LOCKED_SURFACE(HSURF h) : pso(h ? EngLockSurface(h) : nullptr) {}
  ~LOCKED_SURFACE() {
    if (pso) EngUnlockSurface(pso);
  }
};

BOOL EndDriverDoc(PRINTER_DC &dc, FLONG fl) {
  LOCKED_SURFACE s(dc.dev.hsurf);
  auto end = dc.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  // Without a surface or DrvEndDoc there is nothing to end, and TRUE is returned.
  return s.pso && end ? end(s.pso, fl) : TRUE;
}

BOOL StartDriverDoc(PRINTER_DC &dc) {
  auto start = dc.Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  // A driver without DrvStartDoc needs no start; a missing surface fails.
  if (!start) return TRUE;
  LOCKED_SURFACE s(dc.dev.hsurf);
  if (!s.pso) return FALSE;
  // The driver gets a writable copy, and an empty name is passed as null.
  std::u16string name = dc.docName;
  return start(s.pso, name.empty() ? nullptr : name.data(), dc.jobId);
}

// A graphics driver GDI loaded. It stays loaded after its last DC is gone, as the
// system keeps the printer drivers it has loaded: the next document starts on the
// library as mapped instead of mapping, relocating and initialising it again. It is
// enabled (DrvEnableDriver) once when loaded and disabled (DrvDisableDriver) just before
// it is freed, which happens when its file has changed since (a new version of the
// driver) and no DC uses it any more.
struct LOADED_DRIVER {
  HMODULE hmod = nullptr;
  std::map<ULONG, PFN> fns;
  std::string file;  // the library's own host file, as loaded
  struct stat stamp{};
  // Number of DCs now using the library; the library is freed only while this is 0.
  unsigned dcs = 0;
};

std::mutex g_loadLock;  // taken before g_lock, never after
std::map<std::u16string, LOADED_DRIVER> g_loaded;  // by lower-case path

bool FileStamp(const std::string &file, struct stat *out) { return !file.empty() && stat(file.c_str(), out) == 0; }

// The same file, not rewritten or replaced since it was loaded.
bool Unchanged(const LOADED_DRIVER &d) {
  // A file that cannot be examined now also counts as changed. Otherwise device, inode, size, and
  // modification and change times must all match to the nanosecond.
  struct stat now{};
  if (!FileStamp(d.file, &now)) return false;
  return now.st_dev == d.stamp.st_dev && now.st_ino == d.stamp.st_ino && now.st_size == d.stamp.st_size &&
         now.st_mtim.tv_sec == d.stamp.st_mtim.tv_sec && now.st_mtim.tv_nsec == d.stamp.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == d.stamp.st_ctim.tv_sec && now.st_ctim.tv_nsec == d.stamp.st_ctim.tv_nsec;
}

void DisableAndFree(HMODULE hmod) {
  // The caller's error survives DrvDisableDriver and FreeLibrary.
  DWORD kept = GetLastError();
  if (auto disable = reinterpret_cast<PFN_DrvDisableDriver>(GetProcAddress(hmod, "DrvDisableDriver"))) disable();
  FreeLibrary(hmod);
  SetLastError(kept);
}

// The driver's function table from DrvEnableDriver; FALSE when it refuses or lacks one
// that every device needs.
bool EnableDriver(PFN_DrvEnableDriver enableDriver, std::map<ULONG, PFN> *fns) {
  DRVENABLEDATA ded{};
  SetLastError(ERROR_SUCCESS);
  // Refused when DrvEnableDriver fails, gives no table, or claims more than kMaxDriverFns entries.
  if (!enableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof(DRVENABLEDATA), &ded) || !ded.pdrvfn || ded.c > kMaxDriverFns) {
    KeepError(ERROR_BAD_DRIVER_LEVEL);
    return false;
  }
  // Null entries are skipped, and a repeated index keeps the last one.
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].pfn) (*fns)[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  for (ULONG need : {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface,
                     INDEX_DrvDisableSurface})
    if (!fns->count(need)) {
      // The table is cleared so no partial set stays in fns.
      fns->clear();
      SetLastError(ERROR_PROC_NOT_FOUND);
      return false;
    }
  return true;
}

// The DC's driver from the library at the path, loaded and enabled unless it already is.
bool EnterLoadedDriver(PRINTER_DC &dc, const std::u16string &path) {
  std::lock_guard<std::mutex> g(g_loadLock);
  const std::u16string key = Lower(path);
  auto it = g_loaded.find(key);
  // A library no DC uses is dropped when its file changed or cannot be checked; one still in use
  // is reused as loaded.
  if (it != g_loaded.end() && it->second.dcs == 0 && !Unchanged(it->second)) {
    DisableAndFree(it->second.hmod);
    g_loaded.erase(it);
    it = g_loaded.end();
  }
  if (it == g_loaded.end()) {
    LOADED_DRIVER d;
    d.hmod = LoadLibraryW(path.c_str());
    if (!d.hmod) return false;
    auto enableDriver = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(d.hmod, "DrvEnableDriver"));
    if (!enableDriver) {
      FreeLibrary(d.hmod);
      SetLastError(ERROR_PROC_NOT_FOUND);
      return false;
    }
    if (!EnableDriver(enableDriver, &d.fns)) {
      DisableAndFree(d.hmod);
      return false;
    }
    WCHAR file[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(d.hmod, file, MAX_PATH);
    // The file is kept only if its name fit in MAX_PATH; a truncated name leaves it empty.
    if (n > 0 && n < MAX_PATH) d.file = PathToHost(std::u16string_view(file, n));
    // A library whose file cannot be told again is loaded anew for every DC's first use.
    if (!FileStamp(d.file, &d.stamp)) d.file.clear();
    try {
      it = g_loaded.emplace(key, std::move(d)).first;
    } catch (...) {
      DisableAndFree(d.hmod);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
  }
  // The DC gets its own copy of the table and counts itself as a user.
  dc.fns = it->second.fns;
  dc.hmod = it->second.hmod;
  dc.driverKey = key;
  ++it->second.dcs;
  return true;
}

void LeaveLoadedDriver(const std::u16string &key) {
  std::lock_guard<std::mutex> g(g_loadLock);
  auto it = g_loaded.find(key);
  // Only the count falls here; freeing waits for a later load of the same path.
  if (it != g_loaded.end() && it->second.dcs > 0) --it->second.dcs;
}

// Releases in reverse order of acquisition. Document events are unloaded, then an open document is
// aborted with both driver and spooler. The transform, device, driver reference and printer handle
// follow. Each step checks what exists, so a partly built DC can be passed.
void ReleaseAll(PRINTER_DC &dc) {
  GdiDocEventsUnload(dc);
  if (dc.docOpen) {
    EndDriverDoc(dc, ED_ABORTDOC);
    AbortPrinter(dc.hPrinter);
    dc.docOpen = dc.pageOpen = false;
  }
  DeleteTransform(dc);
  if (!dc.fns.empty()) DisableDevice(dc, &dc.dev);
  // A registered in-process driver leaves hmod null and takes no reference.
  if (dc.hmod) LeaveLoadedDriver(dc.driverKey);
  dc.hmod = nullptr;
  if (dc.hPrinter) ClosePrinter(dc.hPrinter);
  dc.hPrinter = nullptr;
}

bool LoadDriver(PRINTER_DC &dc) {
  std::u16string path;
  if (!GdiDriverFiles(dc.hPrinter, &path, nullptr)) return false;
  PFN_DrvEnableDriver registered = nullptr;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // A driver registered under this path, compared case-blind, is used instead of loading a
    // library.
    auto it = g_drivers.find(Lower(path));
    if (it != g_drivers.end()) registered = it->second;
  }
  // A driver registered in process is enabled for each DC.
  return registered ? EnableDriver(registered, &dc.fns) : EnterLoadedDriver(dc, path);
}

}  // namespace

std::shared_ptr<PRINTER_DC> GdiAppFind(HDC hdc) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == g_dcs.end() ? nullptr : it->second;
}

bool GdiAppIsPrinterDc(HDC hdc) { return GdiAppFind(hdc) != nullptr; }

BOOL GdiAppDeleteDC(HDC hdc) {
  std::shared_ptr<PRINTER_DC> dc;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
    if (it == g_dcs.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Removed from the table first, so no new lookup finds the DC; callers already holding it keep
    // it alive.
    dc = std::move(it->second);
    g_dcs.erase(it);
  }
  // The DC lock waits for any call already in progress before the driver is torn down.
  std::lock_guard<std::mutex> g(dc->lock);
  GdiDocEvent(*dc, hdc, kDocEventDeleteDc, 0, nullptr, 0, nullptr);
  ReleaseAll(*dc);
  return TRUE;
}

}  // namespace platform

using platform::GdiAppFind;
using platform::PRINTER_DC;
using platform::KeepError;
using platform::LOCKED_SURFACE;

HDC WINAPI CreateDCW(LPCWSTR, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW *pdm) {
  using namespace platform;
  // Device names beyond 512 characters are cut.
  std::u16string device = Text(pwszDevice, 512);
  if (device.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<PRINTER_DC>();
  dc->deviceName = device;
  // The caller's device mode is copied, so the DC never refers to caller memory.
  if (!CopyDevMode(pdm, &dc->devmode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(device.c_str(), &dc->hPrinter, &defaults)) {
    dc->hPrinter = nullptr;
    return nullptr;
  }
  // The user interface sees the DC's own copy of the device mode before the driver does
  // (it may rewrite it from what the printer reports), or hands back one of its own.
  GdiDocEventsLoad(*dc);
  DOC_EVENT_CREATEDC pre{nullptr, device.data(), dc->devmode.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(dc->devmode.data()),
                         FALSE};
  PDEVMODEW replaced = nullptr;
  // A failing handler cancels the DC before any driver is loaded.
  if (GdiDocEvent(*dc, nullptr, kDocEventCreateDcPre, sizeof pre, &pre, sizeof replaced, &replaced) == kDocEventFailure) {
    ReleaseAll(*dc);
    SetLastError(ERROR_CANCELLED);
    return nullptr;
  }
  std::vector<BYTE> theirs;
  // A replacement is taken only if it differs from the DC's own buffer and copies cleanly;
  // otherwise the DC keeps its own, possibly edited in place.
  if (replaced && replaced != pre.pdm && CopyDevMode(replaced, &theirs)) dc->devmode = std::move(theirs);
  // Stops at the first failure. The post event then reports no device mode, and ReleaseAll undoes
  // whatever was done.
  bool ok = LoadDriver(*dc) && EnableDevice(*dc, &dc->dev) && EnableSurface(*dc, &dc->dev);
  if (!ok) {
    // Saved before the event and the release, which may overwrite it.
    DWORD e = GetLastError();
    PDEVMODEW none = nullptr;
    GdiDocEvent(*dc, nullptr, kDocEventCreateDcPost, sizeof none, &none, 0, nullptr);
    ReleaseAll(*dc);
    SetLastError(e ? e : ERROR_GEN_FAILURE);
    return nullptr;
  }
  CreateTransform(*dc);
  dc->hbr = GetStockObject(WHITE_BRUSH);
  dc->hpen = GetStockObject(BLACK_PEN);
  uintptr_t h;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_next += 0x10;
    h = kDcBase + g_next;
    // The handle becomes visible to other threads only here, after the DC is complete.
    g_dcs.emplace(h, dc);
  }
  PDEVMODEW used = dc->devmode.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(dc->devmode.data());
  {
    std::lock_guard<std::mutex> g(dc->lock);
    // The post event runs under the DC lock, so no other call on the new handle interleaves with
    // it.
    GdiDocEvent(*dc, reinterpret_cast<HDC>(h), kDocEventCreateDcPost, sizeof used, &used, 0, nullptr);
  }
  return reinterpret_cast<HDC>(h);
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW *lpdm) {
  using namespace platform;
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  std::vector<BYTE> devmode;
  // Resetting is refused while a page is open.
  if (dc->pageOpen || !CopyDevMode(lpdm, &devmode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PDEVMODEW asked = devmode.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(devmode.data());
  PDEVMODEW replaced = nullptr;
  if (GdiDocEvent(*dc, hdc, kDocEventResetDcPre, sizeof asked, &asked, sizeof replaced, &replaced) == kDocEventFailure) {
    SetLastError(ERROR_CANCELLED);
    return nullptr;
  }
  std::vector<BYTE> theirs;
  // As in CreateDCW, a replacement is copied only when it differs from the buffer given.
  if (replaced && replaced != asked && CopyDevMode(replaced, &theirs)) devmode = std::move(theirs);
  auto reset = dc->Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
  // The old device mode is kept until the new device is known to work.
  std::vector<BYTE> oldDevmode = std::move(dc->devmode);
  dc->devmode = std::move(devmode);
  GDI_DEVICE fresh;
  // A new device is enabled beside the old one, which stays in place until the swap below.
  bool ok = EnableDevice(*dc, &fresh);
  if (ok && reset) {
    // The old surface still exists here: the driver ends its document on it.
    SetLastError(ERROR_SUCCESS);
    // DrvResetPDEV gets the old and new PDEVs together, while both exist.
    ok = reset(dc->dev.dhpdev, fresh.dhpdev);
    if (!ok) KeepError(ERROR_INVALID_PARAMETER);
  }
  if (ok) ok = EnableSurface(*dc, &fresh);
  // On failure only the new device is torn down and the old device mode restored; the DC's device
  // is left as it was.
  if (!ok) {
    DWORD e = GetLastError();
    DisableDevice(*dc, &fresh);
    dc->devmode = std::move(oldDevmode);
    SetLastError(e ? e : ERROR_GEN_FAILURE);
    return nullptr;
  }
  // A transform the driver carried over belongs to the new device now.
  bool carried = dc->hTransform && reset;
  HANDLE transform = dc->hTransform;
  // A transform not carried over is deleted while its old device still exists.
  if (!carried) DeleteTransform(*dc);
  DisableDevice(*dc, &dc->dev);
  dc->dev = fresh;
  dc->hTransform = carried ? transform : nullptr;
  // A carried transform that the new device mode no longer asks for is deleted through the new
  // device.
  if (dc->hTransform && !IcmWanted(*dc)) DeleteTransform(*dc);
  // Otherwise a transform is made for the new device if it wants one.
  if (!dc->hTransform) CreateTransform(*dc);
  // An open document continues on the new surface with a new DrvStartDoc.
  if (dc->docOpen && !StartDriverDoc(*dc)) {
    KeepError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  PDEVMODEW used = dc->devmode.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(dc->devmode.data());
  GdiDocEvent(*dc, hdc, kDocEventResetDcPost, sizeof used, &used, 0, nullptr);
  return hdc;
}

int WINAPI StartDocW(HDC hdc, const DOCINFOW *lpdi) {
  using namespace platform;
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  // A second document, or a DOCINFOW too short to reach lpszDatatype, is refused; a null one is
  // allowed.
  if (dc->docOpen || (lpdi && lpdi->cbSize < static_cast<int>(offsetof(DOCINFOW, lpszDatatype)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  std::u16string name = lpdi ? Text(lpdi->lpszDocName, 1024) : std::u16string();
  std::u16string output = lpdi ? Text(lpdi->lpszOutput, MAX_PATH) : std::u16string();
  // Every job is spooled as RAW, whatever datatype the caller gave.
  std::u16string datatype = u"RAW";
  DOCINFOW asked{sizeof(DOCINFOW), name.empty() ? nullptr : name.data(), output.empty() ? nullptr : output.data(),
                 nullptr, 0};
  DOCINFOW *pAsked = &asked;
  // The handler sees a copy of the caller's names, not the caller's structure.
  if (GdiDocEvent(*dc, hdc, kDocEventStartDocPre, sizeof pAsked, &pAsked, 0, nullptr) == kDocEventFailure) {
    SetLastError(ERROR_CANCELLED);
    return SP_ERROR;
  }
  DOC_INFO_1W di{name.empty() ? nullptr : name.data(), output.empty() ? nullptr : output.data(), datatype.data()};
  DWORD job = StartDocPrinterW(dc->hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
  if (job == 0) return SP_ERROR;
  dc->jobId = job;
  dc->docName = name;
  SetLastError(ERROR_SUCCESS);
  // The driver's document starts after the spooler job exists, so it gets the job id. If it fails,
  // the job is aborted and the driver's error is returned.
  if (!StartDriverDoc(*dc)) {
    KeepError(ERROR_GEN_FAILURE);
    DWORD e = GetLastError();
    AbortPrinter(dc->hPrinter);
    SetLastError(e);
    return SP_ERROR;
  }
  // docOpen is set only after both starts succeed.
  dc->docOpen = true;
  LONG jobId = static_cast<LONG>(job);
  GdiDocEvent(*dc, hdc, kDocEventStartDocPost, sizeof jobId, &jobId, 0, nullptr);
  return static_cast<int>(job);
}

int WINAPI StartPage(HDC hdc) {
  using namespace platform;
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  // Pages need an open document and may not nest.
  if (!dc->docOpen || dc->pageOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  GdiDocEvent(*dc, hdc, kDocEventStartPage, 0, nullptr, 0, nullptr);
  StartPagePrinter(dc->hPrinter);
  auto start = dc->Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
  LOCKED_SURFACE s(dc->dev.hsurf);
  SetLastError(ERROR_SUCCESS);
  // pageOpen stays false on failure, so EndPage refuses this page.
  if (!s.pso || (start && !start(s.pso))) {
    KeepError(ERROR_GEN_FAILURE);
    return SP_ERROR;
  }
  dc->pageOpen = true;
  return 1;
}

namespace {

int EndPageLocked(PRINTER_DC &dc) {
  auto send = dc.Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
  LOCKED_SURFACE s(dc.dev.hsurf);
  SetLastError(ERROR_SUCCESS);
  // A page the driver could not send stays open, as it does in the driver.
  if (!s.pso || (send && !send(s.pso))) {
    KeepError(ERROR_GEN_FAILURE);
    return SP_ERROR;
  }
  // The spooler page ends only after the driver has sent it.
  EndPagePrinter(dc.hPrinter);
  dc.pageOpen = false;
  return 1;
}

}  // namespace

int WINAPI EndPage(HDC hdc) {
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  if (!dc->pageOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // The event runs before the driver sends the page.
  platform::GdiDocEvent(*dc, hdc, platform::kDocEventEndPage, 0, nullptr, 0, nullptr);
  return EndPageLocked(*dc);
}

int WINAPI EndDoc(HDC hdc) {
  using namespace platform;
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  if (!dc->docOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  GdiDocEvent(*dc, hdc, kDocEventEndDocPre, 0, nullptr, 0, nullptr);
  // An open page is ended first; its failure is remembered, but the document still ends.
  bool ok = !dc->pageOpen || EndPageLocked(*dc) > 0;
  SetLastError(ERROR_SUCCESS);
  if (!EndDriverDoc(*dc, 0)) {
    KeepError(ERROR_GEN_FAILURE);
    ok = false;
  }
  // Saved before EndDocPrinter, so the error returned is the driver's or the page's.
  DWORD e = GetLastError();
  // The job is closed either way; what the driver wrote before a failure stays in it.
  EndDocPrinter(dc->hPrinter);
  dc->docOpen = dc->pageOpen = false;
  GdiDocEvent(*dc, hdc, kDocEventEndDocPost, 0, nullptr, 0, nullptr);
  if (!ok) {
    SetLastError(e);
    return SP_ERROR;
  }
  return 1;
}

int WINAPI AbortDoc(HDC hdc) {
  using namespace platform;
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  if (!dc->docOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  GdiDocEvent(*dc, hdc, kDocEventAbortDoc, 0, nullptr, 0, nullptr);
  // The driver's result is ignored; the document is closed either way.
  EndDriverDoc(*dc, ED_ABORTDOC);
  AbortPrinter(dc->hPrinter);
  dc->docOpen = dc->pageOpen = false;
  return 1;
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Negative sizes, and a non-zero size without its buffer, are refused before the DC is locked.
  if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData) || (cjOutput && !lpOutData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  auto escape = dc->Fn<PFN_DrvEscape>(INDEX_DrvEscape);
  // 0 means the driver has no DrvEscape; -1 means a bad call or no surface.
  if (!escape) return 0;
  platform::LOCKED_SURFACE s(dc->dev.hsurf);
  if (!s.pso) return -1;
  return static_cast<int>(escape(s.pso, static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                                 const_cast<LPSTR>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  auto dc = GdiAppFind(hdc);
  // A memory DC that is not a printer DC gets display capabilities; any other unknown handle gets
  // 0.
  if (!dc) return GetObjectType(hdc) == OBJ_MEMDC ? platform::GdiDisplayCaps(index) : 0;
  std::lock_guard<std::mutex> g(dc->lock);
  const GDIINFO &gi = dc->dev.gdi;
  // Sizes given in micrometres come negative; millimetres are what callers get.
  auto mm = [](ULONG v) {
    LONG s = static_cast<LONG>(v);
    // A size of -215900 micrometres gives 215 millimetres; positive values pass through.
    return s < 0 ? -s / 1000 : s;
  };
  switch (index) {
    case DRIVERVERSION: return static_cast<int>(gi.ulVersion);
    case TECHNOLOGY: return static_cast<int>(gi.ulTechnology);
    case HORZSIZE: return mm(gi.ulHorzSize);
    case VERTSIZE: return mm(gi.ulVertSize);
    case HORZRES: return static_cast<int>(gi.ulHorzRes);
    case VERTRES: return static_cast<int>(gi.ulVertRes);
    case BITSPIXEL: return static_cast<int>(gi.cBitsPixel);
    case PLANES: return static_cast<int>(gi.cPlanes);
    case NUMCOLORS: return static_cast<int>(gi.ulNumColors);
    case LOGPIXELSX: return static_cast<int>(gi.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(gi.ulLogPixelsY);
    case PHYSICALWIDTH: return gi.szlPhysSize.cx;
    case PHYSICALHEIGHT: return gi.szlPhysSize.cy;
    case PHYSICALOFFSETX: return gi.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return gi.ptlPhysOffset.y;
    // Indexes not listed give 0.
    default: return 0;
  }
}

BOOL PlatformGdiRegisterDriver(LPCWSTR pDriverPath, PFN_DrvEnableDriver pfn) {
  using namespace platform;
  // Lower-cased with the same folding LoadDriver uses for lookup, so the two keys match.
  std::u16string path = Lower(Text(pDriverPath, MAX_PATH));
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(g_lock);
  // A null function removes the registration.
  if (pfn) g_drivers[path] = pfn;
  else g_drivers.erase(path);
  return TRUE;
}

BOOL PlatformGdiSetDeviceProfile(LPCWSTR pPrinterName, const BYTE *pb, DWORD cb) {
  using namespace platform;
  std::u16string name = Lower(Text(pPrinterName, 512));
  // A null buffer removes the printer's profile; a buffer of 0 bytes is refused.
  if (name.empty() || (pb && cb == 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(g_lock);
  // The bytes are copied, and CreateTransform copies them again for each DC.
  if (pb) g_profiles[name].assign(pb, pb + cb);
  else g_profiles.erase(name);
  return TRUE;
}

BOOL PlatformGdiPrinterDcInfo(HDC hdc, HDEV *phdev, HSURF *phsurf, DHPDEV *pdhpdev) {
  auto dc = GdiAppFind(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(dc->lock);
  // Each out pointer is optional.
  if (phdev) *phdev = dc->dev.hdev;
  if (phsurf) *phsurf = dc->dev.hsurf;
  if (pdhpdev) *pdhpdev = dc->dev.dhpdev;
  return TRUE;
}
