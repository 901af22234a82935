#include "sharpen.h"

#include <string.h>

#include <new>

namespace {

constexpr LONG kMaxLine = 0x100000;  // far beyond any card, and keeps the block size in 32 bits

// The line width the block was made for, from its own ring layout; 0 when the
// header does not describe a sound block.
DWORD SharpenCapacity(const SHARPEN_HEADER *pHead) {
  const ULONGLONG base = pHead->ulLineOffset[0];
  if (base != sizeof(SHARPEN_HEADER) || pHead->ulLineOffset[1] < base) return 0;
  const ULONGLONG stride = pHead->ulLineOffset[1] - base;
  if (stride % SHARPEN_BYTES_PER_DOT || stride / SHARPEN_BYTES_PER_DOT > static_cast<ULONGLONG>(kMaxLine))
    return 0;
  for (int k = 2; k < SHARPEN_RING_LINES; ++k)
    if (pHead->ulLineOffset[k] != base + stride * k) return 0;
  return static_cast<DWORD>(stride / SHARPEN_BYTES_PER_DOT);
}

inline LONG *SharpenSlot(SHARPEN_HEADER *pHead, LONG iSlot) {
  return reinterpret_cast<LONG *>(reinterpret_cast<BYTE *>(pHead) + pHead->ulLineOffset[iSlot & 3]);
}

}  // namespace

DWORD SharpenBlockSize(LONG cx) {
  if (cx <= 0 || cx > kMaxLine) return 0;
  return static_cast<DWORD>(cx) * SHARPEN_BYTES_PER_DOT * SHARPEN_RING_LINES + sizeof(SHARPEN_HEADER);
}

LONG SharpenEffectiveSharpness(SHORT sSharpness) { return sSharpness >= 100 ? 99 : sSharpness; }

BOOL SharpenInit(const DRV_CONTEXT *pCtx, PVOID pBlock, DWORD cbBlock) {
  if (!DrvCtxCheck(pCtx)) return FALSE;
  const DWORD cbNeeded = SharpenBlockSize(pCtx->cxLine);
  if (!pBlock || !pCtx->pDevmode || !cbNeeded || cbBlock < cbNeeded) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  SHARPEN_HEADER *pHead = static_cast<SHARPEN_HEADER *>(pBlock);
  memset(pBlock, 0, cbNeeded);
  const LONG s = SharpenEffectiveSharpness(pCtx->pDevmode->dmPrivate.sSharpness);
  for (LONG i = 0; i < 256; ++i) {
    pHead->lCentre[i] = static_cast<LONG>(i * 800.0 / (100 - s));
    pHead->lNeighbour[i] = (pHead->lCentre[i] - 8 * i + 4) >> 3;
  }
  const ULONGLONG stride = static_cast<ULONGLONG>(pCtx->cxLine) * SHARPEN_BYTES_PER_DOT;
  for (int k = 0; k < SHARPEN_RING_LINES; ++k) pHead->ulLineOffset[k] = sizeof(SHARPEN_HEADER) + stride * k;
  // The first line goes to slot 2, after slots 0 and 1 have been given the
  // same line: so the two lines above the first line are the first line itself.
  pHead->iRing = 2;
  pHead->cLines = 0;
  return TRUE;
}

BOOL SharpenAlloc(DRV_CONTEXT *pCtx) {
  if (!DrvCtxCheck(pCtx)) return FALSE;
  const DWORD cbBlock = SharpenBlockSize(pCtx->cxLine);
  if (!cbBlock) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (pCtx->pSharpen) {
    if (pCtx->cbSharpen == cbBlock) return TRUE;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  BYTE *pBlock = new (std::nothrow) BYTE[cbBlock];
  if (!pBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!SharpenInit(pCtx, pBlock, cbBlock)) {
    delete[] pBlock;
    return FALSE;
  }
  pCtx->pSharpen = pBlock;
  pCtx->cbSharpen = cbBlock;
  return TRUE;
}

void SharpenFree(DRV_CONTEXT *pCtx) {
  if (!DrvCtxCheck(pCtx)) return;
  delete[] static_cast<BYTE *>(pCtx->pSharpen);
  pCtx->pSharpen = nullptr;
  pCtx->cbSharpen = 0;
}

BOOL SharpenIsIdentity(const void *pBlock) {
  if (!pBlock) return FALSE;
  // (8 v - 0 + 4) >> 3 is v: no neighbour term, a centre of 8 v.
  const SHARPEN_HEADER *pHead = static_cast<const SHARPEN_HEADER *>(pBlock);
  for (LONG i = 0; i < 256; ++i)
    if (pHead->lCentre[i] != 8 * i || pHead->lNeighbour[i] != 0) return FALSE;
  return TRUE;
}

namespace {

// Checks the block and puts the line's neighbour terms into the ring's next
// slot, the first line of the block into the two slots before it as well;
// the ring moves on by one line. The slots of the line and of the two lines
// before it are returned.
BOOL SharpenPush(PVOID pBlock, const DWORD *pdwPixels, DWORD cPixels, const LONG **ppCur, const LONG **ppUp1,
                 const LONG **ppUp2) {
  if (!pBlock || (!pdwPixels && cPixels)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  SHARPEN_HEADER *pHead = static_cast<SHARPEN_HEADER *>(pBlock);
  const DWORD cCapacity = SharpenCapacity(pHead);
  if (!cCapacity || cPixels > cCapacity || pHead->iRing < 0 || pHead->iRing >= SHARPEN_RING_LINES) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const LONG *N = pHead->lNeighbour;
  auto store = [&](LONG *pSlot) {
    for (DWORD x = 0; x < cPixels; ++x) {
      const DWORD p = pdwPixels[x];
      pSlot[4 * x + 0] = N[p & 0xFF];
      pSlot[4 * x + 1] = N[(p >> 8) & 0xFF];
      pSlot[4 * x + 2] = N[(p >> 16) & 0xFF];
      pSlot[4 * x + 3] = N[p >> 24];
    }
  };
  const LONG iRing = pHead->iRing;
  if (pHead->cLines == 0) {
    store(SharpenSlot(pHead, iRing - 2));
    store(SharpenSlot(pHead, iRing - 1));
  }
  *ppCur = SharpenSlot(pHead, iRing);
  store(SharpenSlot(pHead, iRing));
  *ppUp1 = SharpenSlot(pHead, iRing + 3);
  *ppUp2 = SharpenSlot(pHead, iRing + 2);
  pHead->iRing = (iRing + 1) & 3;
  if (pHead->cLines < 0x7FFFFFFF) ++pHead->cLines;
  return TRUE;
}

}  // namespace

BOOL SharpenFeedLine(PVOID pBlock, const DWORD *pdwPixels, DWORD cPixels) {
  const LONG *pCur, *pUp1, *pUp2;
  return SharpenPush(pBlock, pdwPixels, cPixels, &pCur, &pUp1, &pUp2);
}

BOOL SharpenSkipLines(PVOID pBlock, DWORD cLines) {
  SHARPEN_HEADER *pHead = static_cast<SHARPEN_HEADER *>(pBlock);
  if (!pHead || !SharpenCapacity(pHead) || pHead->iRing < 0 || pHead->iRing >= SHARPEN_RING_LINES) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  pHead->iRing = static_cast<LONG>((static_cast<DWORD>(pHead->iRing) + cLines) & 3);
  const DWORD cLeft = 0x7FFFFFFFu - static_cast<DWORD>(pHead->cLines);
  pHead->cLines += static_cast<LONG>(cLines < cLeft ? cLines : cLeft);
  return TRUE;
}

BOOL SharpenLine(PVOID pBlock, DWORD *pdwPixels, DWORD cPixels) {
  const LONG *pCur, *pUp1, *pUp2;
  if (!SharpenPush(pBlock, pdwPixels, cPixels, &pCur, &pUp1, &pUp2)) return FALSE;
  const LONG *C = static_cast<const SHARPEN_HEADER *>(pBlock)->lCentre;

  // The eight neighbour terms of every byte first, a stretch of dots at a time,
  // in a loop the compiler can run on vectors; then each dot from its own byte.
  constexpr DWORD kStretch = 256;
  LONG alSum[4 * kStretch];
  for (DWORD x0 = 1; x0 + 1 < cPixels; x0 += kStretch) {
    const DWORD cDots = cPixels - 1 - x0 < kStretch ? cPixels - 1 - x0 : kStretch;
    // Left, centre and right neighbours of dot x0 in the three lines.
    const LONG *pcL = pCur + 4 * (x0 - 1), *pcM = pCur + 4 * x0, *pcR = pCur + 4 * (x0 + 1);
    const LONG *pu1L = pUp1 + 4 * (x0 - 1), *pu1R = pUp1 + 4 * (x0 + 1);
    const LONG *pu2L = pUp2 + 4 * (x0 - 1), *pu2M = pUp2 + 4 * x0, *pu2R = pUp2 + 4 * (x0 + 1);
    for (DWORD i = 0; i < 4 * cDots; ++i)
      alSum[i] = pcL[i] + pcM[i] + pcR[i] + pu1L[i] + pu1R[i] + pu2L[i] + pu2M[i] + pu2R[i];
    for (DWORD k = 0; k < cDots; ++k) {
      const DWORD p = pdwPixels[x0 + k];
      DWORD out = p & 0xFF000000u;
      for (DWORD b = 0; b < 3; ++b) {
        LONG v = (C[(p >> (8 * b)) & 0xFF] - alSum[4 * k + b] + 4) >> 3;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        out |= static_cast<DWORD>(v) << (8 * b);
      }
      pdwPixels[x0 + k] = out;
    }
  }
  return TRUE;
}
