// DrvEscape and the PASSTHROUGH escape: magnetic track text and the
// passthrough input flags an application sends beside the drawing.
#include <windows.h>
#include <winddi.h>

#include "ddientry.h"
#include "escape.h"
#include "magnetic.h"
#include "pdev.h"

namespace {

constexpr BYTE kEsc = 0x1B;
constexpr DWORD kPassthroughCaps = 0x1000u;  // dwCapsB and dwDeviceOptions
constexpr DWORD kTrackBufferMin = 128;
constexpr DWORD kTrackBuffersMin = 3;

ULONG Invalid() {
  SetLastError(ERROR_INVALID_DATA);
  return ESC_RESULT_ERROR;
}

bool IsInputForm(const BYTE *pb, DWORD cb, BYTE digit) {
  return cb == 4 && pb[0] == kEsc && pb[1] == 'U' && pb[2] == digit && pb[3] == 'H';
}

}  // namespace

BOOL EscPassthroughEnabled(const CARD_PDEV *pdev) {
  const CARD_DEVMODE_PRIVATE &p = pdev->dm.dmPrivate;
  return ((p.dwCapsB & kPassthroughCaps) && (p.dwDeviceOptions & kPassthroughCaps)) ||
         (p.dwCapsA & MAG_CAPS_PRESENT);
}

ULONG EscTrackText(CARD_PDEV *pdev, ULONG cjIn, const BYTE *pbIn) {
  if (!(pdev->dm.dmPrivate.dwCapsA & MAG_CAPS_PRESENT)) return 0;
  if (!pbIn || cjIn < 3 || pbIn[0] != ESC_INTRODUCER || pbIn[1] < '1' || pbIn[1] > '3') return 0;
  const WORK_BUFFER &wb = pdev->wbMagTracks;
  if (!wb.pv || wb.cElements < kTrackBuffersMin || wb.cbElement < kTrackBufferMin) return Invalid();
  const DWORD k = cjIn - 2 < ESC_TRACK_TEXT_MAX ? cjIn - 2 : ESC_TRACK_TEXT_MAX;
  DWORD cb = 0;
  while (cb < k && pbIn[2 + cb]) ++cb;
  if (!MagTrackSetText(&pdev->wbMagTracks, pbIn[1] - '0', pbIn + 2, cb)) return Invalid();
  return k + 4;
}

// Bytes other than the track and input forms are refused: the job stream has
// no place for them, and held in the magnetic output store they would stop
// the card's tracks from being encoded.
ULONG EscPassthrough(CARD_PDEV *pdev, ULONG cjIn, const void *pvIn) {
  if (!pvIn || cjIn < 2) return Invalid();
  const BYTE *pb = static_cast<const BYTE *>(pvIn);
  const DWORD n = pb[0] | (static_cast<DWORD>(pb[1]) << 8);
  if (cjIn < n + 2) return Invalid();
  const BYTE *pbData = pb + 2;
  if (IsInputForm(pbData, n, '1')) {
    pdev->dwState |= PDEV_STATE_PT_INPUT1;
    return 0;
  }
  if (IsInputForm(pbData, n, '2')) {
    pdev->dwState |= PDEV_STATE_PT_INPUT2;
    return 0;
  }
  const ULONG r = EscTrackText(pdev, n, pbData);
  if (r != 0) return r;
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG, PVOID) {
  CARD_PDEV *pdev = PdevFromSurface(pso);
  if (!pdev) return ESC_RESULT_ERROR;
  switch (iEsc) {
    case QUERYESCSUPPORT: {
      if (!pvIn || cjIn < sizeof(WORD)) return 0;
      const BYTE *pb = static_cast<const BYTE *>(pvIn);
      const DWORD asked = pb[0] | (static_cast<DWORD>(pb[1]) << 8);
      if (asked == QUERYESCSUPPORT) return 1;
      if (asked == PASSTHROUGH) return pdev->wbOutStore.pv && EscPassthroughEnabled(pdev) ? 1 : 0;
      return 0;
    }
    case PASSTHROUGH: return EscPassthrough(pdev, cjIn, pvIn);
    default: return 0;
  }
}
