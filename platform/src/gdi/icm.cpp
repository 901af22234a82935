// Colour profiles and transforms over Little CMS. Handles are numbers into
// tables, so a closed or forged handle is refused. A transform keeps its own
// copies of the profiles, so the profiles may be closed once it exists.
#include <windows.h>
#include <icm.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "icm_internal.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

constexpr uintptr_t kProfileBase = 0x59000000;
constexpr uintptr_t kTransformBase = 0x58000000;
constexpr DWORD kMinProfileBytes = 132;              // header and tag count
constexpr DWORD kMaxProfileBytes = 64u * 1024 * 1024;
// A bitmap this large translates its rows on several threads, at most this many.
constexpr uint64_t kParallelPixels = 65536;
constexpr DWORD kMaxRowThreads = 8;

struct LcmsProfile {
  cmsHPROFILE h = nullptr;
  explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
  LcmsProfile(const LcmsProfile &) = delete;
  LcmsProfile &operator=(const LcmsProfile &) = delete;
};

struct ICM_PROFILE {
  std::vector<uint8_t> bytes;
};

struct LcmsTransform {
  cmsHTRANSFORM h = nullptr;
  explicit LcmsTransform(cmsHTRANSFORM x) : h(x) {}
  ~LcmsTransform() { cmsDeleteTransform(h); }
  LcmsTransform(const LcmsTransform &) = delete;
  LcmsTransform &operator=(const LcmsTransform &) = delete;
};
using SharedTransform = std::shared_ptr<const LcmsTransform>;

struct ICM_TRANSFORM {
  std::vector<std::unique_ptr<LcmsProfile>> chain;  // source, [target], destination
  std::string identity;                              // what the chain and intent are made of
  // Source and destination are both the engine's own sRGB profile and nothing lies between:
  // the engine gives every colour back as it was, whatever the intent, so pixels whose
  // format stays are left as they are.
  bool sameSrgb = false;
  cmsUInt32Number intent = INTENT_PERCEPTUAL;
  std::mutex lock;                                   // guards the lazily built transforms
  std::map<std::pair<cmsUInt32Number, cmsUInt32Number>, SharedTransform> built;
  SharedTransform back;                              // destination back to source, for gamut checks
};

// Built transforms by what they are made of: a document's device builds the same
// transform as the last one did, and building one costs more than translating a card.
// Transforms are built without Little CMS's pixel cache, so a shared one has no state.
constexpr size_t kMaxCachedTransforms = 16;
std::mutex g_cacheLock;
std::map<std::string, SharedTransform> g_cache;

template <typename BUILD>
SharedTransform CachedTransform(const std::string &key, BUILD build) {
  std::lock_guard<std::mutex> g(g_cacheLock);
  auto it = g_cache.find(key);
  if (it != g_cache.end()) return it->second;
  cmsHTRANSFORM x = build();
  if (!x) return nullptr;
  SharedTransform t;
  try {
    t = std::make_shared<const LcmsTransform>(x);
  } catch (...) {
    cmsDeleteTransform(x);
    return nullptr;
  }
  try {
    if (g_cache.size() >= kMaxCachedTransforms) g_cache.erase(g_cache.begin());
    g_cache.emplace(key, t);
  } catch (...) {
  }
  return t;
}

void AppendPart(std::string &to, const void *pv, size_t cb) {
  const uint64_t n = cb;
  to.append(reinterpret_cast<const char *>(&n), sizeof n);
  to.append(static_cast<const char *>(pv), cb);
}

std::string TransformKey(const ICM_TRANSFORM &t, char kind, cmsUInt32Number in, cmsUInt32Number out) {
  std::string key(1, kind);
  const cmsUInt32Number fields[3] = {t.intent, in, out};
  key.append(reinterpret_cast<const char *>(fields), sizeof fields);
  return key + t.identity;
}

std::mutex g_lock;
uintptr_t g_next = 0x10;
std::unordered_map<uintptr_t, std::shared_ptr<ICM_PROFILE>> g_profiles;
std::unordered_map<uintptr_t, std::shared_ptr<ICM_TRANSFORM>> g_transforms;

void SilenceEngine() {
  static std::once_flag once;
  std::call_once(once, [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char *) {}); });
}

uintptr_t NextHandleLocked(uintptr_t base) {
  g_next += 0x10;
  if (g_next >= 0x00FFFFF0) g_next = 0x10;
  return base + g_next;
}

std::shared_ptr<ICM_PROFILE> FindProfile(HPROFILE h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_profiles.find(reinterpret_cast<uintptr_t>(h));
  return it == g_profiles.end() ? nullptr : it->second;
}

std::shared_ptr<ICM_TRANSFORM> FindTransform(HTRANSFORM h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_transforms.find(reinterpret_cast<uintptr_t>(h));
  return it == g_transforms.end() ? nullptr : it->second;
}

bool ReadHostFile(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = true;
  uint8_t buf[8192];
  size_t n;
  while (ok && (n = fread(buf, 1, sizeof buf, f)) > 0) {
    if (out->size() + n > kMaxProfileBytes) ok = false;
    else out->insert(out->end(), buf, buf + n);
  }
  if (ferror(f)) ok = false;
  fclose(f);
  return ok;
}

std::unique_ptr<LcmsProfile> OpenBytes(const std::vector<uint8_t> &b) {
  cmsHPROFILE h = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  if (!h) return nullptr;
  if (cmsGetColorSpace(h) != cmsSigRgbData) {
    cmsCloseProfile(h);
    return nullptr;
  }
  return std::make_unique<LcmsProfile>(h);
}

double Fixed2Dot30(LONG v) { return static_cast<double>(v) / static_cast<double>(1 << 30); }

// A calibrated RGB space from its endpoints (XYZ, 2.30 fixed) and gammas (8.8 fixed in the low 16 bits).
cmsHPROFILE CalibratedProfile(const LOGCOLORSPACEW &cs) {
  auto xy = [](const CIEXYZ &c, cmsCIExyY *out) {
    cmsCIEXYZ XYZ{Fixed2Dot30(c.ciexyzX), Fixed2Dot30(c.ciexyzY), Fixed2Dot30(c.ciexyzZ)};
    if (XYZ.X + XYZ.Y + XYZ.Z <= 0) return false;
    cmsXYZ2xyY(out, &XYZ);
    return true;
  };
  cmsCIExyYTRIPLE prim;
  if (!xy(cs.lcsEndpoints.ciexyzRed, &prim.Red) || !xy(cs.lcsEndpoints.ciexyzGreen, &prim.Green) ||
      !xy(cs.lcsEndpoints.ciexyzBlue, &prim.Blue))
    return nullptr;
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  auto gamma = [](DWORD g) {
    double v = static_cast<double>(g & 0xFFFFu) / 256.0;
    return v > 0.1 && v < 10.0 ? v : 1.0;
  };
  cmsToneCurve *curves[3] = {cmsBuildGamma(nullptr, gamma(cs.lcsGammaRed)),
                             cmsBuildGamma(nullptr, gamma(cs.lcsGammaGreen)),
                             cmsBuildGamma(nullptr, gamma(cs.lcsGammaBlue))};
  cmsHPROFILE h = nullptr;
  if (curves[0] && curves[1] && curves[2]) h = cmsCreateRGBProfile(&white, &prim, curves);
  for (auto *c : curves)
    if (c) cmsFreeToneCurve(c);
  return h;
}

std::vector<uint8_t> MakeSrgbProfileBytes() {
  std::vector<uint8_t> out;
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  if (h && cmsSaveProfileToMem(h, nullptr, &n) && n > 0) {
    out.resize(n);
    if (!cmsSaveProfileToMem(h, out.data(), &n)) out.clear();
  }
  if (h) cmsCloseProfile(h);
  return out;
}

// The engine's own sRGB profile, made at any time: only the header's creation time
// (bytes 24 to 35) may differ.
bool IsEngineSrgb(const std::vector<uint8_t> &bytes) {
  constexpr size_t kTimeFirst = 24, kTimeEnd = 36;
  const std::vector<uint8_t> &srgb = platform::IcmSrgbProfileBytes();
  return srgb.size() > kTimeEnd && bytes.size() == srgb.size() &&
         memcmp(bytes.data(), srgb.data(), kTimeFirst) == 0 &&
         memcmp(bytes.data() + kTimeEnd, srgb.data() + kTimeEnd, srgb.size() - kTimeEnd) == 0;
}

// The source profile of a colour space; `identity` gets what it is made of, and `*pfSrgb`
// whether it is the engine's own sRGB profile.
std::unique_ptr<LcmsProfile> SourceProfile(const LOGCOLORSPACEW &cs, std::string &identity, bool *pfSrgb) {
  *pfSrgb = false;
  size_t n = platform::WStrLenBounded(cs.lcsFilename, MAX_PATH);
  if (n == MAX_PATH) return nullptr;
  if (n > 0) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(platform::PathToHost(std::u16string_view(cs.lcsFilename, n)), &bytes)) return nullptr;
    identity.push_back('F');
    AppendPart(identity, bytes.data(), bytes.size());
    *pfSrgb = IsEngineSrgb(bytes);
    return OpenBytes(bytes);
  }
  cmsHPROFILE h = nullptr;
  if (cs.lcsCSType == LCS_sRGB) {
    identity.push_back('S');
    h = cmsCreate_sRGBProfile();
    *pfSrgb = true;
  } else if (cs.lcsCSType == LCS_CALIBRATED_RGB) {
    identity.push_back('C');
    AppendPart(identity, &cs.lcsEndpoints, sizeof cs.lcsEndpoints);
    const DWORD gammas[3] = {cs.lcsGammaRed, cs.lcsGammaGreen, cs.lcsGammaBlue};
    AppendPart(identity, gammas, sizeof gammas);
    h = CalibratedProfile(cs);
  }
  return h ? std::make_unique<LcmsProfile>(h) : nullptr;
}

cmsUInt32Number IntentOf(LONG lcsIntent) {
  switch (lcsIntent) {
    case LCS_GM_BUSINESS: return INTENT_SATURATION;
    case LCS_GM_GRAPHICS: return INTENT_RELATIVE_COLORIMETRIC;
    case LCS_GM_ABS_COLORIMETRIC: return INTENT_ABSOLUTE_COLORIMETRIC;
    default: return INTENT_PERCEPTUAL;
  }
}

// The engine's pixel type of a bitmap format; 0 for formats not served.
cmsUInt32Number PixelType(BMFORMAT f) {
  switch (f) {
    case BM_xBGRQUADS: return TYPE_RGBA_8;  // bytes R, G, B, x
    case BM_xRGBQUADS: return TYPE_BGRA_8;  // bytes B, G, R, x
    default: return 0;
  }
}

cmsHTRANSFORM TransformFor(ICM_TRANSFORM *t, cmsUInt32Number in, cmsUInt32Number out) {
  std::lock_guard<std::mutex> g(t->lock);
  auto key = std::make_pair(in, out);
  auto it = t->built.find(key);
  if (it != t->built.end()) return it->second->h;
  SharedTransform x = CachedTransform(TransformKey(*t, 'T', in, out), [&] {
    // The top byte of a pixel is not the engine's to write: the row passes copy every row
    // whole before translating it, so it stays as the source had it.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    return t->chain.size() == 3
               // Through the target device and on to the destination: the target is simulated.
               ? cmsCreateProofingTransform(t->chain[0]->h, in, t->chain[2]->h, out, t->chain[1]->h, t->intent,
                                            INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_SOFTPROOFING)
               : cmsCreateTransform(t->chain[0]->h, in, t->chain[1]->h, out, t->intent, flags);
  });
  if (!x) return nullptr;
  try {
    t->built.emplace(key, x);
  } catch (...) {
    return nullptr;
  }
  return x->h;
}

// Destination back to source, built when a gamut check first needs it.
cmsHTRANSFORM BackTransform(ICM_TRANSFORM *t) {
  std::lock_guard<std::mutex> g(t->lock);
  if (!t->back) {
    t->back = CachedTransform(TransformKey(*t, 'B', TYPE_RGBA_8, TYPE_RGBA_8), [&] {
      return cmsCreateTransform(t->chain.back()->h, TYPE_RGBA_8, t->chain.front()->h, TYPE_RGBA_8,
                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    });
  }
  return t->back ? t->back->h : nullptr;
}

// Threads kept for the row passes of large bitmaps: starting and ending threads for every
// bitmap costs about as much as translating it on them.
class CRowWorkers {
 public:
  // job(i) for every i in [0, count), on the workers and the calling thread; returns when
  // all have run. Where no worker can be started, the calling thread runs them all.
  void Run(DWORD count, const std::function<void(DWORD)> &job) {
    TASK task{&job, count};
    {
      std::lock_guard<std::mutex> g(m_lock);
      while (m_threads + 1 < std::min(count, kMaxRowThreads)) {
        try {
          std::thread([this] { Serve(); }).detach();
        } catch (...) {
          break;
        }
        ++m_threads;
      }
      m_queue.push_back(&task);
    }
    m_work.notify_all();
    std::unique_lock<std::mutex> lk(m_lock);
    while (task.next < task.count) RunOne(lk, task);
    m_finished.wait(lk, [&] { return task.done == task.count; });
  }

 private:
  struct TASK {
    const std::function<void(DWORD)> *job;
    DWORD count;
    DWORD next = 0, done = 0;
  };
  // Takes the task's next index and runs it outside the lock.
  void RunOne(std::unique_lock<std::mutex> &lk, TASK &task) {
    const DWORD i = task.next++;
    if (task.next == task.count) std::erase(m_queue, &task);
    lk.unlock();
    (*task.job)(i);
    lk.lock();
    if (++task.done == task.count) m_finished.notify_all();
  }
  void Serve() {
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
      m_work.wait(lk, [&] { return !m_queue.empty(); });
      RunOne(lk, *m_queue.front());
    }
  }
  std::mutex m_lock;
  std::condition_variable m_work, m_finished;
  std::vector<TASK *> m_queue;
  DWORD m_threads = 0;
};

// Never destroyed: its threads wait on it until the process ends.
CRowWorkers &RowWorkers() {
  static CRowWorkers *workers = new CRowWorkers;
  return *workers;
}

bool RowBytes(DWORD width, DWORD stride, size_t *out) {
  uint64_t min = static_cast<uint64_t>(width) * 4;
  uint64_t s = stride == 0 ? min : stride;
  if (s < min || s > 0x7FFFFFFFu) return false;
  *out = static_cast<size_t>(s);
  return true;
}

}  // namespace

HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD, DWORD dwCreationMode) {
  SilenceEngine();
  if (!pProfile || !pProfile->pProfileData || (dwDesiredAccess != PROFILE_READ && dwDesiredAccess != PROFILE_READWRITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::shared_ptr<ICM_PROFILE>(new (std::nothrow) ICM_PROFILE{});
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    if (pProfile->dwType == PROFILE_MEMBUFFER) {
      if (pProfile->cbDataSize < kMinProfileBytes || pProfile->cbDataSize > kMaxProfileBytes) {
        SetLastError(ERROR_INVALID_PROFILE);
        return nullptr;
      }
      const uint8_t *b = static_cast<const uint8_t *>(pProfile->pProfileData);
      p->bytes.assign(b, b + pProfile->cbDataSize);
    } else if (pProfile->dwType == PROFILE_FILENAME) {
      if (dwCreationMode != OPEN_EXISTING && dwCreationMode != OPEN_ALWAYS) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
      }
      const WCHAR *name = static_cast<const WCHAR *>(pProfile->pProfileData);
      size_t n = platform::WStrLenBounded(name, MAX_PATH);
      if (n == 0 || n == MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      if (!ReadHostFile(platform::PathToHost(std::u16string_view(name, n)), &p->bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!OpenBytes(p->bytes)) {
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = NextHandleLocked(kProfileBase);
  try {
    g_profiles.emplace(h, std::move(p));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HPROFILE>(h);
}

BOOL WINAPI CloseColorProfile(HPROFILE hProfile) {
  std::shared_ptr<ICM_PROFILE> dropped;
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_profiles.find(reinterpret_cast<uintptr_t>(hProfile));
  if (it == g_profiles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dropped = std::move(it->second);
  g_profiles.erase(it);
  return TRUE;
}

HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile,
                                        HPROFILE hTargetProfile, DWORD dwFlags) {
  SilenceEngine();
  (void)dwFlags;  // every transform can check its gamut
  if (!pLogColorSpace || pLogColorSpace->lcsSignature != LCS_SIGNATURE ||
      pLogColorSpace->lcsSize < sizeof(LOGCOLORSPACEW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dest = FindProfile(hDestProfile);
  auto target = hTargetProfile ? FindProfile(hTargetProfile) : nullptr;
  if (!dest || (hTargetProfile && !target)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto t = std::shared_ptr<ICM_TRANSFORM>(new (std::nothrow) ICM_TRANSFORM{});
  if (!t) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    bool srcSrgb = false;
    auto src = SourceProfile(*pLogColorSpace, t->identity, &srcSrgb);
    if (!src) {
      SetLastError(ERROR_INVALID_COLORSPACE);
      return nullptr;
    }
    t->chain.push_back(std::move(src));
    if (target) {
      t->identity.push_back('P');
      AppendPart(t->identity, target->bytes.data(), target->bytes.size());
      auto tp = OpenBytes(target->bytes);
      if (!tp) {
        SetLastError(ERROR_INVALID_PROFILE);
        return nullptr;
      }
      t->chain.push_back(std::move(tp));
    }
    t->sameSrgb = srcSrgb && !target && IsEngineSrgb(dest->bytes);
    t->identity.push_back('D');
    AppendPart(t->identity, dest->bytes.data(), dest->bytes.size());
    auto dp = OpenBytes(dest->bytes);
    if (!dp) {
      SetLastError(ERROR_INVALID_PROFILE);
      return nullptr;
    }
    t->chain.push_back(std::move(dp));
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  t->intent = IntentOf(pLogColorSpace->lcsIntent);
  // Build the common format now so that profiles the engine cannot join fail here, not later.
  if (!TransformFor(t.get(), TYPE_RGBA_8, TYPE_RGBA_8)) {
    SetLastError(ERROR_COLORSPACE_MISMATCH);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = NextHandleLocked(kTransformBase);
  try {
    g_transforms.emplace(h, std::move(t));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HTRANSFORM>(h);
}

BOOL WINAPI DeleteColorTransform(HTRANSFORM hColorTransform) {
  std::shared_ptr<ICM_TRANSFORM> dropped;
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_transforms.find(reinterpret_cast<uintptr_t>(hColorTransform));
  if (it == g_transforms.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dropped = std::move(it->second);
  g_transforms.erase(it);
  return TRUE;
}

BOOL WINAPI TranslateBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                                DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData) {
  auto t = FindTransform(hColorTransform);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  cmsUInt32Number in = PixelType(bmInput), out = PixelType(bmOutput);
  size_t inRow = 0, outRow = 0;
  if (!pSrcBits || !pDestBits || !in || !out || !RowBytes(dwWidth, dwInputStride, &inRow) ||
      !RowBytes(dwWidth, dwOutputStride, &outRow)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwWidth == 0 || dwHeight == 0) return TRUE;
  cmsHTRANSFORM x = TransformFor(t.get(), in, out);
  if (!x) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const uint8_t *src = static_cast<const uint8_t *>(pSrcBits);
  uint8_t *dst = static_cast<uint8_t *>(pDestBits);
  // Rows on several threads where the order cannot show: no progress
  // callback, and no row written where another row is read. Transforms are
  // built without Little CMS's pixel cache, so one may run on many threads.
  const size_t cbIn = static_cast<size_t>(dwHeight - 1) * inRow + static_cast<size_t>(dwWidth) * 4;
  const size_t cbOut = static_cast<size_t>(dwHeight - 1) * outRow + static_cast<size_t>(dwWidth) * 4;
  const bool apart = dst + cbOut <= src || src + cbIn <= dst;
  const bool inPlace = src == dst && inRow == outRow;
  const bool unchanged = t->sameSrgb && in == out;
  DWORD cThreads = 1;
  if (!unchanged && !pfnCallBack && (apart || inPlace) &&
      static_cast<uint64_t>(dwWidth) * dwHeight >= kParallelPixels) {
    cThreads = std::thread::hardware_concurrency();
    cThreads = std::min<DWORD>({cThreads == 0 ? 1 : cThreads, kMaxRowThreads, dwHeight});
  }
  // Rows [first, last) through a row copy of their own, so that translating
  // in place never reads what it wrote.
  auto rows = [&](DWORD first, DWORD last, std::vector<uint8_t> &row) -> BOOL {
    for (DWORD y = first; y < last; ++y) {
      const uint8_t *s = src + static_cast<size_t>(y) * inRow;
      uint8_t *d = dst + static_cast<size_t>(y) * outRow;
      if (unchanged) {
        if (d != s) memmove(d, s, row.size());
      } else {
        memcpy(row.data(), s, row.size());
        memcpy(d, row.data(), row.size());
        cmsDoTransform(x, row.data(), d, dwWidth);
      }
      if (pfnCallBack && !pfnCallBack(dwHeight, y + 1, ulCallbackData)) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
      }
    }
    return TRUE;
  };
  std::vector<std::vector<uint8_t>> rowBuffers;
  try {
    rowBuffers.assign(cThreads, std::vector<uint8_t>(static_cast<size_t>(dwWidth) * 4));
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (cThreads == 1) return rows(0, dwHeight, rowBuffers[0]);
  const DWORD cPerChunk = (dwHeight + cThreads - 1) / cThreads;
  auto first = [&](DWORD i) { return std::min<DWORD>(dwHeight, i * cPerChunk); };
  std::atomic<bool> ok{true};
  try {
    RowWorkers().Run(cThreads, [&](DWORD i) {
      if (!rows(first(i), first(i + 1), rowBuffers[i])) ok = false;
    });
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return ok ? TRUE : FALSE;
}

BOOL WINAPI CheckBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                            DWORD dwHeight, DWORD dwStride, PBYTE paResult, PBMCALLBACKFN pfnCallback,
                            LPARAM lpCallbackData) {
  auto t = FindTransform(hColorTransform);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  cmsUInt32Number in = PixelType(bmInput);
  size_t inRow = 0;
  if (!pSrcBits || !paResult || !in || !RowBytes(dwWidth, dwStride, &inRow)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwWidth == 0 || dwHeight == 0) return TRUE;
  cmsHTRANSFORM fwd = TransformFor(t.get(), in, TYPE_RGBA_8);
  cmsHTRANSFORM back = fwd ? BackTransform(t.get()) : nullptr;
  if (!fwd || !back) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<uint8_t> there, returned, orig;
  try {
    there.resize(static_cast<size_t>(dwWidth) * 4);
    returned.resize(there.size());
    orig.resize(there.size());
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const uint8_t *src = static_cast<const uint8_t *>(pSrcBits);
  // A colour is out of gamut when the trip to the device and back moves it.
  for (DWORD y = 0; y < dwHeight; ++y) {
    const uint8_t *s = src + static_cast<size_t>(y) * inRow;
    memcpy(orig.data(), s, orig.size());
    cmsDoTransform(fwd, orig.data(), there.data(), dwWidth);
    {
      std::lock_guard<std::mutex> g(t->lock);
      cmsDoTransform(back, there.data(), returned.data(), dwWidth);
    }
    bool bgr = bmInput == BM_xRGBQUADS;
    for (DWORD x = 0; x < dwWidth; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        int o = orig[x * 4 + static_cast<size_t>(bgr ? 2 - c : c)];
        int b = returned[x * 4 + static_cast<size_t>(c)];
        int d = o > b ? o - b : b - o;
        if (d > worst) worst = d;
      }
      paResult[static_cast<size_t>(y) * dwWidth + x] = worst <= 2 ? 0 : static_cast<BYTE>(worst > 255 ? 255 : worst);
    }
    if (pfnCallback && !pfnCallback(dwHeight, y + 1, lpCallbackData)) {
      SetLastError(ERROR_CANCELLED);
      return FALSE;
    }
  }
  return TRUE;
}

void PlatformIcmCounts(ULONG *pcProfiles, ULONG *pcTransforms) {
  std::lock_guard<std::mutex> g(g_lock);
  if (pcProfiles) *pcProfiles = static_cast<ULONG>(g_profiles.size());
  if (pcTransforms) *pcTransforms = static_cast<ULONG>(g_transforms.size());
}

const std::vector<BYTE> &platform::IcmSrgbProfileBytes() {
  // Made once: a new profile's header carries the time it was made.
  static const std::vector<BYTE> bytes = MakeSrgbProfileBytes();
  return bytes;
}
