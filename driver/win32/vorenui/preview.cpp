#include "preview.h"

#include <vector>

#include "color.h"
#include "drvcontext.h"
#include "sharpen.h"
#include "sheets.h"

namespace {

constexpr LONG kBytesPerPixel = 3;

// The library's own context with its tables and filter, released whichever way
// the conversion ends.
struct PREVIEW_CONTEXT {
  DRV_CONTEXT ctx{};
  ~PREVIEW_CONTEXT() { DrvCtxRelease(&ctx); }
};

}  // namespace

BOOL ImgColorPreviewConvertBits(const CARD_DEVMODE *pdm, BYTE *pBits, LONG cx, LONG cy, LONG cbStride) {
  if (pdm == nullptr || pBits == nullptr || cx <= 0 || cy <= 0 ||
      static_cast<LONGLONG>(cbStride) < static_cast<LONGLONG>(cx) * kBytesPerPixel) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The line is the picture's width; the sharpness is read as the renderer reads it.
  PREVIEW_CONTEXT preview;
  if (!DrvCtxInit(&preview.ctx, pdm, cx, DrvCtxUserResource, UiModule())) return FALSE;
  if (!ClrTablesAlloc(&preview.ctx) || !SharpenAlloc(&preview.ctx)) return FALSE;
  const auto *tables = static_cast<const COLOR_TABLES *>(preview.ctx.pColorTables);
  std::vector<DWORD> line(static_cast<size_t>(cx));
  // The top of the picture is the last row in memory, and the card is printed top first.
  for (LONG y = cy - 1; y >= 0; --y) {
    BYTE *row = pBits + static_cast<size_t>(y) * static_cast<size_t>(cbStride);
    for (LONG x = 0; x < cx; ++x) {
      const BYTE *p = row + x * kBytesPerPixel;
      line[x] = static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16;
    }
    if (tables && !ClrConvertPixels(tables, line.data(), static_cast<DWORD>(cx))) return FALSE;
    if (preview.ctx.pSharpen && !SharpenLine(preview.ctx.pSharpen, line.data(), static_cast<DWORD>(cx))) return FALSE;
    for (LONG x = 0; x < cx; ++x) {
      BYTE *p = row + x * kBytesPerPixel;
      p[0] = static_cast<BYTE>(line[x]);
      p[1] = static_cast<BYTE>(line[x] >> 8);
      p[2] = static_cast<BYTE>(line[x] >> 16);
    }
  }
  return TRUE;
}

BOOL ImgColorPreviewConvert(HBITMAP hDib, const CARD_DEVMODE *pdm) {
  DIBSECTION dib{};
  if (hDib == nullptr || GetObjectW(hDib, sizeof(dib), &dib) != static_cast<int>(sizeof(dib)) ||
      dib.dsBm.bmBitsPixel != 24 || dib.dsBm.bmBits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ImgColorPreviewConvertBits(pdm, static_cast<BYTE *>(dib.dsBm.bmBits), dib.dsBm.bmWidth,
                                    dib.dsBm.bmHeight < 0 ? -dib.dsBm.bmHeight : dib.dsBm.bmHeight,
                                    dib.dsBm.bmWidthBytes);
}
