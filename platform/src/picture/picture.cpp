// OLE pictures of bitmaps: loaded from a stream holding a BMP file, rendered by
// HIMETRIC source rectangles into any DC.
#include <olectl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "platform/bitmap.h"

extern "C" const IID IID_IPicture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

namespace {

// Pixels are taken to be at this density when sizes are turned into HIMETRIC units; for example,
// 96 pixels give 2540 units.
constexpr LONG kScreenDpi = 96;
constexpr LONG kHimetricPerInch = 2540;
// Upper bound on the bytes read from a stream, whether or not a size was given.
constexpr ULONG kMaxPictureBytes = 0x4000000;  // 64 MiB

class CBitmapPicture final : public IPicture {
 public:
  // Takes ownership of the bitmap, which the destructor deletes, and of the pixel copy that Render
  // samples. The reference count starts at one, which is the reference OleLoadPicture hands out.
  CBitmapPicture(HBITMAP bitmap, LONG cx, LONG cy, std::vector<DWORD> pixels)
      : m_bitmap(bitmap), m_cx(cx), m_cy(cy), m_pixels(std::move(pixels)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPicture) return E_NOINTERFACE;
    *ppv = static_cast<IPicture *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // The picture keeps ownership of the handle, which becomes invalid once the last reference is
  // released.
  STDMETHODIMP get_Handle(OLE_HANDLE *pHandle) override {
    if (!pHandle) return E_POINTER;
    *pHandle = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(m_bitmap));
    return S_OK;
  }
  STDMETHODIMP get_hPal(OLE_HANDLE *phPal) override {
    if (!phPal) return E_POINTER;
    *phPal = 0;
    return S_OK;
  }
  STDMETHODIMP get_Type(SHORT *pType) override {
    if (!pType) return E_POINTER;
    *pType = PICTYPE_BITMAP;
    return S_OK;
  }
  STDMETHODIMP get_Width(OLE_XSIZE_HIMETRIC *pWidth) override {
    if (!pWidth) return E_POINTER;
    *pWidth = MulDiv(m_cx, kHimetricPerInch, kScreenDpi);
    return S_OK;
  }
  STDMETHODIMP get_Height(OLE_YSIZE_HIMETRIC *pHeight) override {
    if (!pHeight) return E_POINTER;
    *pHeight = MulDiv(m_cy, kHimetricPerInch, kScreenDpi);
    return S_OK;
  }
  // Draws one pixel at a time with SetPixel, taking for each destination pixel the stored pixel
  // under its centre (nearest neighbour). The final clip rectangle argument is ignored.
  STDMETHODIMP Render(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                      OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT) override {
    if (!hDC) return E_INVALIDARG;
    // A negative cxSrc or cySrc is allowed and mirrors the image. A zero would make the scale
    // undefined.
    if (cx <= 0 || cy <= 0 || cxSrc == 0 || cySrc == 0) return E_INVALIDARG;
    LONG hmW = 0, hmH = 0;
    get_Width(&hmW);
    get_Height(&hmH);
    if (hmW <= 0 || hmH <= 0) return E_FAIL;
    // Source pixels: x from the left, y from the top (HIMETRIC y runs up from the bottom).
    const double left = static_cast<double>(xSrc) * m_cx / hmW, width = static_cast<double>(cxSrc) * m_cx / hmW;
    // With the usual call ySrc = hmH and cySrc = -hmH, top is 0 and height is m_cy. Passing ySrc =
    // 0 and cySrc = hmH instead draws the image upside down.
    const double top = static_cast<double>(hmH - ySrc) * m_cy / hmH, height = -static_cast<double>(cySrc) * m_cy / hmH;
    for (LONG dy = 0; dy < cy; ++dy) {
      // Example: a 50-row bitmap drawn 100 rows tall, with top 0 and height 50, maps dy = 0 and dy
      // = 1 to row 0 and dy = 2 to row 1.
      const LONG sy = static_cast<LONG>(std::floor(top + (dy + 0.5) * height / cy));
      if (sy < 0 || sy >= m_cy) continue;
      for (LONG dx = 0; dx < cx; ++dx) {
        const LONG sx = static_cast<LONG>(std::floor(left + (dx + 0.5) * width / cx));
        if (sx < 0 || sx >= m_cx) continue;
        const DWORD p = m_pixels[static_cast<size_t>(sy) * static_cast<size_t>(m_cx) + static_cast<size_t>(sx)];
        // The stored value is 0x00RRGGBB, while RGB builds a COLORREF with the bytes in the other
        // order, so each channel is unpacked explicitly.
        SetPixel(hDC, x + dx, y + dy, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    }
    return S_OK;
  }
  STDMETHODIMP set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
  STDMETHODIMP get_CurDC(HDC *phDC) override {
    if (!phDC) return E_POINTER;
    *phDC = nullptr;
    return S_OK;
  }
  STDMETHODIMP SelectPicture(HDC, HDC *, OLE_HANDLE *) override { return E_NOTIMPL; }
  STDMETHODIMP get_KeepOriginalFormat(BOOL *pKeep) override {
    if (!pKeep) return E_POINTER;
    *pKeep = FALSE;
    return S_OK;
  }
  STDMETHODIMP put_KeepOriginalFormat(BOOL) override { return S_OK; }
  STDMETHODIMP PictureChanged() override { return S_OK; }
  STDMETHODIMP SaveAsFile(LPSTREAM, BOOL, LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Attributes(DWORD *pDwAttr) override {
    if (!pDwAttr) return E_POINTER;
    *pDwAttr = 0;
    return S_OK;
  }

 private:
  ~CBitmapPicture() { DeleteObject(m_bitmap); }

  HBITMAP m_bitmap;
  LONG m_cx, m_cy;
  std::vector<DWORD> m_pixels;  // top row first, 0x00RRGGBB
  std::atomic<ULONG> m_refs{1};
};

// The bytes the picture is read from: `size` of them, or the rest of the stream.
bool ReadAll(LPSTREAM stream, LONG size, std::vector<BYTE> *bytes) {
  if (size < 0) return false;
  // A size of 0 means reading until the stream delivers fewer bytes than were asked for.
  ULONG want = size ? static_cast<ULONG>(size) : kMaxPictureBytes;
  if (want > kMaxPictureBytes) return false;
  constexpr ULONG kChunk = 0x10000;
  while (bytes->size() < want) {
    const size_t at = bytes->size();
    // Reads in 64 KiB chunks and grows the vector one chunk at a time, so a short stream never
    // costs a buffer of the full limit. A size of 100000 reads 65536 bytes, then 34464.
    const ULONG n = std::min<ULONG>(kChunk, want - static_cast<ULONG>(at));
    bytes->resize(at + n);
    ULONG got = 0;
    HRESULT hr = stream->Read(bytes->data() + at, n, &got);
    bytes->resize(at + std::min(got, n));
    if (FAILED(hr)) return false;
    if (got < n) break;
  }
  return size == 0 || bytes->size() == static_cast<size_t>(size);
}

}  // namespace

// Only the stream, the size and the requested interface are used. The run-mode flag is ignored,
// and the result is always a bitmap picture.
HRESULT WINAPI OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL, REFIID riid, LPVOID *lplpvObj) {
  if (!lplpvObj) return E_POINTER;
  *lplpvObj = nullptr;
  if (!lpstream) return E_POINTER;
  if (riid != IID_IPicture && riid != IID_IUnknown) return E_NOINTERFACE;
  std::vector<BYTE> bytes;
  try {
    if (!ReadAll(lpstream, lSize, &bytes)) return CTL_E_INVALIDPICTURE;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  HBITMAP bitmap = platform::GdiBitmapFromBmp(bytes.data(), bytes.size());
  // A decoder failure counts as an invalid picture unless the last error says memory ran out.
  if (!bitmap) return GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : CTL_E_INVALIDPICTURE;
  DIBSECTION dib{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section, and its bits are needed to copy
  // the pixels.
  if (GetObjectW(bitmap, sizeof dib, &dib) != static_cast<int>(sizeof dib) || !dib.dsBm.bmBits) {
    DeleteObject(bitmap);
    return CTL_E_INVALIDPICTURE;
  }
  const LONG cx = dib.dsBm.bmWidth, cy = dib.dsBm.bmHeight;
  // A negative biHeight marks rows stored top first. Otherwise the last stored row is the top of
  // the image and is copied into row 0.
  const bool topDown = dib.dsBmih.biHeight < 0;
  std::vector<DWORD> pixels;
  try {
    pixels.resize(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  } catch (const std::bad_alloc &) {
    DeleteObject(bitmap);
    return E_OUTOFMEMORY;
  }
  const auto *bits = static_cast<const DWORD *>(dib.dsBm.bmBits);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x)
      pixels[static_cast<size_t>(y * cx + x)] = bits[static_cast<size_t>((topDown ? y : cy - 1 - y) * cx + x)] & 0xFFFFFFu;
  auto *picture = new (std::nothrow) CBitmapPicture(bitmap, cx, cy, std::move(pixels));
  if (!picture) {
    DeleteObject(bitmap);
    return E_OUTOFMEMORY;
  }
  *lplpvObj = static_cast<IPicture *>(picture);
  return S_OK;
}
