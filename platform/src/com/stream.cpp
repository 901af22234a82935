// A stream over a block of global memory, read and written in place.
#include <objidl.h>

#include <atomic>
#include <cstring>
#include <new>

// Interface identifiers that QueryInterface compares against.
extern "C" const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
extern "C" const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// A reference-counted IStream whose read/write position moves over a fixed-size global block.
// Writes never grow the block, and SetSize is not implemented. The position may pass the end by
// Seek, and Read there returns no bytes.
class CGlobalStream final : public IStream {
 public:
  CGlobalStream(HGLOBAL block, BOOL deleteOnRelease) : m_block(block), m_delete(deleteOnRelease) {}

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream) return E_NOINTERFACE;
    *ppv = static_cast<IStream *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The block is freed with the last reference only when the creator asked for it; otherwise it
  // stays with the caller.
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) {
      if (m_delete) GlobalFree(m_block);
      delete this;
    }
    return left;
  }

  STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    const ULONGLONG size = GlobalSize(m_block);
    // Reads are clamped to the bytes left: size 10, position 8, cb 5 gives n = 2 and S_FALSE. A
    // position at or past the end gives 0.
    const ULONG n = m_pos >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - m_pos));
    if (n) {
      const BYTE *base = static_cast<const BYTE *>(GlobalLock(m_block));
      if (!base) return STG_E_INVALIDFUNCTION;
      memcpy(pv, base + m_pos, n);
      GlobalUnlock(m_block);
    }
    m_pos += n;
    if (pcbRead) *pcbRead = n;
    return n == cb ? S_OK : S_FALSE;
  }
  STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    const ULONGLONG size = GlobalSize(m_block);
    // A write that would pass the end fails whole, nothing written: size 10, position 8, cb 3
    // fails because 3 > 2.
    if (m_pos > size || cb > size - m_pos) return STG_E_MEDIUMFULL;
    if (cb) {
      BYTE *base = static_cast<BYTE *>(GlobalLock(m_block));
      if (!base) return STG_E_INVALIDFUNCTION;
      memcpy(base + m_pos, pv, cb);
      GlobalUnlock(m_block);
    }
    m_pos += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPos) override {
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(m_pos); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(GlobalSize(m_block)); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Only a result below zero is refused. From STREAM_SEEK_END with size 10 and move -4 the
    // position becomes 6.
    if (move.QuadPart < -base) return STG_E_INVALIDFUNCTION;
    m_pos = static_cast<ULONGLONG>(base + move.QuadPart);
    if (newPos) newPos->QuadPart = m_pos;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG *stat, DWORD) override {
    if (!stat) return STG_E_INVALIDFUNCTION;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(m_block);
    return S_OK;
  }
  STDMETHODIMP Clone(IStream **ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

  HGLOBAL Block() const { return m_block; }

 private:
  ~CGlobalStream() = default;

  HGLOBAL m_block;
  BOOL m_delete;
  std::atomic<ULONG> m_refs{1};
  // The current offset into the block; Seek can set it past the block's size.
  ULONGLONG m_pos = 0;
};

}  // namespace

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM *ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  // With no block given, an empty moveable block is made, so every write of one or more bytes
  // fails with STG_E_MEDIUMFULL.
  HGLOBAL block = hGlobal ? hGlobal : GlobalAlloc(GMEM_MOVEABLE, 0);
  if (!block) return E_OUTOFMEMORY;
  // The new object starts with one reference, which the caller receives through ppstm.
  CGlobalStream *stream = new (std::nothrow) CGlobalStream(block, fDeleteOnRelease);
  if (!stream) {
    // Frees the block only when it was made here, not one the caller passed.
    if (!hGlobal) GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  *ppstm = stream;
  return S_OK;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL *phglobal) {
  if (!pstm || !phglobal) return E_INVALIDARG;
  // Recognises only streams made by CreateStreamOnHGlobal; any other IStream gets E_INVALIDARG.
  auto *own = dynamic_cast<CGlobalStream *>(static_cast<ISequentialStream *>(pstm));
  if (!own) return E_INVALIDARG;
  *phglobal = own->Block();
  return S_OK;
}
