/*
 * Wraps an OLE IPicture. Load copies the image bytes into a movable global block, reads the
 * picture from a stream over it and frees the block. Render draws the picture at its natural size,
 * converted from HIMETRIC to device pixels.
 */
#include "picture_renderer.h"

#include <cstring>

namespace {
constexpr int kHimetricPerInch = 2540;
}  // namespace

CPictureRenderer::CPictureRenderer() : m_pPicture(nullptr) {}

CPictureRenderer::~CPictureRenderer() {
  if (m_pPicture) m_pPicture->Release();
}

BOOL CPictureRenderer::Load(const BYTE *bytes, DWORD size) {
  if (m_pPicture) {
    m_pPicture->Release();
    m_pPicture = nullptr;
  }
  // Any earlier picture is already released, so a failed load leaves none.
  if (!bytes || size == 0) return FALSE;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return FALSE;
  void *at = GlobalLock(block);
  if (!at) {
    GlobalFree(block);
    return FALSE;
  }
  memcpy(at, bytes, size);
  GlobalUnlock(block);
  IStream *stream = nullptr;
  // FALSE keeps the block owned here, which is why it is freed below.
  if (SUCCEEDED(CreateStreamOnHGlobal(block, FALSE, &stream)) && stream) {
    void *picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, &picture)))
      m_pPicture = static_cast<IPicture *>(picture);
    stream->Release();
  }
  GlobalFree(block);
  return m_pPicture != nullptr;
}

BOOL CPictureRenderer::Render(CDC *pDC, int x, int y) {
  if (!m_pPicture || !pDC || !pDC->GetSafeHdc()) return FALSE;
  OLE_XSIZE_HIMETRIC width = 0;
  OLE_YSIZE_HIMETRIC height = 0;
  m_pPicture->get_Width(&width);
  m_pPicture->get_Height(&height);
  HDC dc = pDC->GetSafeHdc();
  // Example: a width of 5080 HIMETRIC at 96 pixels per inch gives 192 pixels.
  int cx = MulDiv(width, GetDeviceCaps(dc, LOGPIXELSX), kHimetricPerInch);
  int cy = MulDiv(height, GetDeviceCaps(dc, LOGPIXELSY), kHimetricPerInch);
  RECT bounds{x, y, x + cx, y + cy};
  // HIMETRIC y grows upward, so the source starts at height with a negative extent to draw the
  // image upright.
  return SUCCEEDED(m_pPicture->Render(dc, x, y, cx, cy, 0, height, width, -height, &bounds));
}
