// Engine bitmaps, devices and palettes. Handles are numbers into tables, never
// addresses, so a stale or forged handle is refused instead of followed.
#include <windows.h>
#include <winddi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "eng_internal.h"

namespace {

constexpr DWORD kSurfaceSig = 0x46525345;  // "ESRF"
// Each object kind has its own base, and NextHandle keeps the counter below 0x00FFFFF0, so
// surface, device and palette handles never overlap one another.
constexpr uintptr_t kSurfaceBase = 0x5E000000;
constexpr uintptr_t kDeviceBase = 0x5D000000;
constexpr uintptr_t kPaletteBase = 0x5C000000;
constexpr uint64_t kMaxBitmapBytes = 0x40000000;  // 1 GiB

// Owned by g_surfaces through a unique_ptr; the SURFOBJ handed to drivers is the embedded so
// field, whose hsurf is this entry's key.
struct ENG_SURFACE {
  DWORD dwSig;
  SURFOBJ so;
  FLONG flHooks;
  bool fOwnsBits;
  // Counts EngLockSurface calls not yet matched by EngUnlockSurface; it never drops below zero and
  // is read by PlatformEngCounts.
  LONG cLocks;
};

// Freed bitmap memory is kept for the next bitmap of the same size: a device makes its
// surfaces anew for every document, and fresh pages cost far more than clearing used ones.
class CBitsPool {
 public:
  // Zeroed memory of `cb` bytes, or nullptr.
  void *Take(size_t cb) {
    // Blocks under kMinBytes are never pooled, so small requests go straight to calloc.
    if (cb >= kMinBytes) {
      void *pv = nullptr;
      {
        std::lock_guard<std::mutex> g(m_lock);
        // Only an exact size match is reused; a 1 MiB request skips a pooled 2 MiB block and falls
        // through to calloc.
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
          if (it->cb == cb) {
            pv = it->pv;
            m_blocks.erase(it);
            break;
          }
      }
      // A reused block is cleared outside the lock, so Take always returns zeroed memory, as
      // calloc does.
      if (pv) return memset(pv, 0, cb);
    }
    return calloc(1, cb);
  }
  void Give(void *pv, size_t cb) {
    if (!pv) return;
    if (cb >= kMinBytes) {
      std::lock_guard<std::mutex> g(m_lock);
      // With four blocks already kept, the oldest (front) is freed to make room; e.g. a fifth 1
      // MiB block evicts the first one given.
      if (m_blocks.size() == kMaxBlocks) {
        free(m_blocks.front().pv);
        m_blocks.erase(m_blocks.begin());
      }
      m_blocks.push_back(BLOCK{pv, cb});
      return;
    }
    free(pv);
  }

 private:
  // 256 KiB; a 512 x 128 bitmap at 32 bpp is exactly this size and is pooled.
  static constexpr size_t kMinBytes = 256u << 10;
  static constexpr size_t kMaxBlocks = 4;
  struct BLOCK {
    void *pv;
    size_t cb;
  };
  std::mutex m_lock;
  std::vector<BLOCK> m_blocks;  // oldest first
};

// Never destroyed: surfaces may still be deleted while the program's statics go.
CBitsPool &BitsPool() {
  static CBitsPool *pool = new CBitsPool;
  return *pool;
}

struct ENG_DEVICE {
  DHPDEV dhpdev;
};

struct ENG_PALETTE {
  ULONG iMode;
  std::vector<ULONG> colors;
  FLONG masks[3];
};

std::mutex g_lock;
uintptr_t g_nextId = 0x10;
// Surfaces are held by unique_ptr so a SURFOBJ pointer handed out stays at one address while the
// map rehashes.
std::unordered_map<uintptr_t, std::unique_ptr<ENG_SURFACE>> g_surfaces;
std::unordered_map<uintptr_t, ENG_DEVICE> g_devices;
std::unordered_map<uintptr_t, ENG_PALETTE> g_palettes;

// One counter is shared by all three kinds and must be called with g_lock held. Once it reaches
// 0x00FFFFF0 it restarts, returning base + 0x10.
uintptr_t NextHandle(uintptr_t base) {
  g_nextId += 0x10;
  if (g_nextId >= 0x00FFFFF0) g_nextId = 0x10;  // wraps only after ~1M objects
  return base + g_nextId;
}

ENG_SURFACE *FindSurfaceLocked(HSURF hsurf) {
  auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
  return it == g_surfaces.end() ? nullptr : it->second.get();
}

// Accepts only the SURFOBJ embedded in the engine's own record: a driver's copy carrying the same
// hsurf is at another address and is refused.
ENG_SURFACE *FindSurfaceObjLocked(const SURFOBJ *pso) {
  if (!pso) return nullptr;
  ENG_SURFACE *s = FindSurfaceLocked(pso->hsurf);
  return (s && &s->so == pso) ? s : nullptr;
}

}  // namespace

ULONG EngBitsPerPixel(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP: return 1;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

BOOL EngIsEngineSurface(const SURFOBJ *pso) {
  std::lock_guard<std::mutex> g(g_lock);
  return FindSurfaceObjLocked(pso) != nullptr;
}

HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  ULONG bpp = EngBitsPerPixel(iFormat);
  if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || lWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rows are padded to 4 bytes: 100 pixels at 24 bpp gives (2400 + 31) / 32 = 75 words, a 300-byte
  // stride.
  uint64_t minStride = ((static_cast<uint64_t>(sizl.cx) * bpp + 31) / 32) * 4;
  uint64_t stride = lWidth == 0 ? minStride : static_cast<uint64_t>(lWidth);
  // lWidth is a byte stride and must cover a full row; both a single row and the whole bitmap are
  // capped at 1 GiB, which also keeps cb within a ULONG.
  if (stride < minStride || stride > kMaxBitmapBytes || stride * static_cast<uint64_t>(sizl.cy) > kMaxBitmapBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t cb = static_cast<size_t>(stride * static_cast<uint64_t>(sizl.cy));
  auto s = std::unique_ptr<ENG_SURFACE>(new (std::nothrow) ENG_SURFACE{});
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BYTE *bits = static_cast<BYTE *>(pvBits);
  // Caller-supplied bits stay the caller's: fOwnsBits stays false and EngDeleteSurface will not
  // hand them to the pool.
  if (!bits) {
    // Always zeroed: BMF_NOZEROINIT only permits garbage, it does not ask for it.
    bits = static_cast<BYTE *>(BitsPool().Take(cb));
    if (!bits) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    s->fOwnsBits = true;
  }
  s->dwSig = kSurfaceSig;
  SURFOBJ &so = s->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(cb);
  so.pvBits = bits;
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.iUniq = 1;
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = bits;
    so.lDelta = static_cast<LONG>(stride);
    so.fjBitmap = BMF_TOPDOWN;
  } else {
    // Bottom-up: scan 0 is the last row in memory and lDelta is negative; with 3 rows of 300
    // bytes, pvScan0 is bits + 600 and lDelta is -300.
    so.pvScan0 = bits + (static_cast<size_t>(sizl.cy) - 1) * static_cast<size_t>(stride);
    so.lDelta = -static_cast<LONG>(stride);
    so.fjBitmap = 0;
  }
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = NextHandle(kSurfaceBase);
  so.hsurf = reinterpret_cast<HSURF>(h);
  g_surfaces.emplace(h, std::move(s));
  return reinterpret_cast<HBITMAP>(h);
}

// Copies the device's current dhpdev into the surface; a later PlatformEngSetDevicePdev does not
// reach surfaces already associated.
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  std::lock_guard<std::mutex> g(g_lock);
  ENG_SURFACE *s = FindSurfaceLocked(hsurf);
  auto dev = g_devices.find(reinterpret_cast<uintptr_t>(hdev));
  if (!s || dev == g_devices.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->so.hdev = hdev;
  s->so.dhpdev = dev->second.dhpdev;
  s->flHooks = flHooks;
  return TRUE;
}

// The record is taken out of the table under the lock and its bits are returned to the pool after
// the lock is released; the record is destroyed when s goes out of scope.
BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  std::unique_ptr<ENG_SURFACE> s;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
    if (it == g_surfaces.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    s = std::move(it->second);
    g_surfaces.erase(it);
  }
  if (s->fOwnsBits) BitsPool().Give(s->so.pvBits, s->so.cjBits);
  s->dwSig = 0;
  return TRUE;
}

SURFOBJ *APIENTRY EngLockSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> g(g_lock);
  ENG_SURFACE *s = FindSurfaceLocked(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++s->cLocks;
  return &s->so;
}

VOID APIENTRY EngUnlockSurface(SURFOBJ *pso) {
  std::lock_guard<std::mutex> g(g_lock);
  ENG_SURFACE *s = FindSurfaceObjLocked(pso);
  if (s && s->cLocks > 0) --s->cLocks;
}

BOOL APIENTRY EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor) {
  if (!EngIsEngineSurface(pso)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The rectangle is clamped to the bitmap; if it ends up empty (right <= left or bottom <= top),
  // the loops below write nothing.
  RECTL rc{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  if (prcl) {
    rc.left = prcl->left > 0 ? prcl->left : 0;
    rc.top = prcl->top > 0 ? prcl->top : 0;
    rc.right = prcl->right < pso->sizlBitmap.cx ? prcl->right : pso->sizlBitmap.cx;
    rc.bottom = prcl->bottom < pso->sizlBitmap.cy ? prcl->bottom : pso->sizlBitmap.cy;
  }
  for (LONG y = rc.top; y < rc.bottom; ++y) {
    // pvScan0 plus y * lDelta gives row y for both top-down and bottom-up layouts.
    BYTE *row = static_cast<BYTE *>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta;
    if (pso->iBitmapFormat == BMF_32BPP) {
      // The top byte is always written as zero; only the low 24 bits of iColor reach the pixel.
      ULONG v = iColor & 0x00FFFFFFu;
      for (LONG x = rc.left; x < rc.right; ++x) memcpy(row + static_cast<size_t>(x) * 4, &v, 4);
    } else if (pso->iBitmapFormat == BMF_24BPP) {
      // Byte c takes bits 8c..8c+7 of iColor, so the low byte of iColor lands first in memory.
      for (LONG x = rc.left; x < rc.right; ++x)
        for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] = static_cast<BYTE>(iColor >> (8 * c));
    } else {
      for (LONG x = rc.left; x < rc.right; ++x) {
        // Most significant bit first: pixel x = 9 is bit 0x40 of byte 1. Only bit 0 of iColor
        // decides set or clear.
        BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
        if (iColor & 1) row[x >> 3] |= bit;
        else row[x >> 3] &= static_cast<BYTE>(~bit);
      }
    }
  }
  return TRUE;
}

HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue) {
  ENG_PALETTE p{};
  p.iMode = iMode;
  switch (iMode) {
    case PAL_INDEXED:
      // Indexed palettes hold 1 to 65536 entries; without pulColors the entries stay zero.
      if (cColors == 0 || cColors > 65536) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      try {
        p.colors.assign(cColors, 0);
      } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      if (pulColors) memcpy(p.colors.data(), pulColors, cColors * sizeof(ULONG));
      break;
    case PAL_BITFIELDS:
      // Every mask must be nonzero; they are stored as red, green, blue.
      if (!flRed || !flGreen || !flBlue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      p.masks[0] = flRed;
      p.masks[1] = flGreen;
      p.masks[2] = flBlue;
      break;
    case PAL_RGB:
    case PAL_BGR:
    // These modes carry no table or masks.
    case PAL_CMYK:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = NextHandle(kPaletteBase);
  try {
    g_palettes.emplace(h, std::move(p));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HPALETTE>(h);
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_palettes.erase(reinterpret_cast<uintptr_t>(hpal)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG) {
  // A zero size returns nullptr; the third (tag) argument is not used.
  if (MemSize == 0) return nullptr;
  return (Flags & FL_ZERO_MEMORY) ? calloc(1, MemSize) : malloc(MemSize);
}

VOID APIENTRY EngFreeMem(PVOID Mem) { free(Mem); }

HDEV PlatformEngCreateDevice(void) {
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = NextHandle(kDeviceBase);
  try {
    g_devices.emplace(h, ENG_DEVICE{nullptr});
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HDEV>(h);
}

// Changes only the device record; see EngAssociateSurface for surfaces already holding the old
// value.
BOOL PlatformEngSetDevicePdev(HDEV hdev, DHPDEV dhpdev) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_devices.find(reinterpret_cast<uintptr_t>(hdev));
  if (it == g_devices.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  it->second.dhpdev = dhpdev;
  return TRUE;
}

BOOL PlatformEngDeleteDevice(HDEV hdev) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_devices.erase(reinterpret_cast<uintptr_t>(hdev)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL PlatformEngSurfaceInfo(HSURF hsurf, FLONG *pflHooks, HDEV *phdev) {
  std::lock_guard<std::mutex> g(g_lock);
  ENG_SURFACE *s = FindSurfaceLocked(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pflHooks) *pflHooks = s->flHooks;
  if (phdev) *phdev = s->so.hdev;
  return TRUE;
}

// All table counts are read under one lock, so they come from a single moment; the module count is
// taken under the module file's own lock.
void PlatformEngCounts(PLATFORM_ENG_COUNTS *pCounts) {
  if (!pCounts) return;
  std::lock_guard<std::mutex> g(g_lock);
  pCounts->cSurfaces = static_cast<ULONG>(g_surfaces.size());
  pCounts->cPalettes = static_cast<ULONG>(g_palettes.size());
  pCounts->cDevices = static_cast<ULONG>(g_devices.size());
  pCounts->cLockedSurfaces = 0;
  for (const auto &kv : g_surfaces)
    if (kv.second->cLocks > 0) ++pCounts->cLockedSurfaces;
  pCounts->cModules = EngModuleCount();
}
