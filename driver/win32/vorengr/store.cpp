#include "store.h"

#include <string.h>

namespace {

// A descriptor from a work buffer: checked before every use, since a zeroed or
// destroyed one has no first block.
bool StoreUsable(const STORE_DESCRIPTOR *pStore) {
  return pStore && pStore->pFirst && pStore->pCurrent && pStore->cbBlockData == STORE_BLOCK_DATA &&
         pStore->dwOffset <= STORE_BLOCK_DATA && pStore->dwPosition <= pStore->cbLength;
}

STORE_BLOCK *StoreNewBlock() {
  STORE_BLOCK *pBlock = static_cast<STORE_BLOCK *>(GlobalAlloc(GMEM_FIXED, STORE_BLOCK_SIZE));
  if (pBlock) pBlock->pNext = nullptr;
  return pBlock;
}

void StoreFreeChain(STORE_BLOCK *pBlock) {
  while (pBlock) {
    STORE_BLOCK *pNext = pBlock->pNext;
    GlobalFree(pBlock);
    pBlock = pNext;
  }
}

DWORD StoreMinBlock(DWORD cb) { return cb < STORE_BLOCK_DATA ? cb : STORE_BLOCK_DATA; }

}  // namespace

BOOL StoreInit(STORE_DESCRIPTOR *pStore, DWORD cbSpace, DWORD *pcbNeeded, PVOID, DWORD dwValue) {
  if (pcbNeeded) *pcbNeeded = STORE_DESCRIPTOR_SPACE;
  if (!pStore || cbSpace < STORE_DESCRIPTOR_SPACE) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memset(pStore, 0, sizeof(*pStore));
  STORE_BLOCK *pBlock = StoreNewBlock();
  if (!pBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  pStore->pFirst = pBlock;
  pStore->pCurrent = pBlock;
  pStore->pbCurrent = pBlock->ab;
  pStore->cbBlockData = STORE_BLOCK_DATA;
  pStore->dwValue = dwValue;
  return TRUE;
}

DWORD StoreDescriptorSize(void) {
  DWORD cbNeeded = 0;
  if (StoreInit(nullptr, 0, &cbNeeded, nullptr, 0) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return 0xFFFFFFFFu;
  return cbNeeded;
}

BOOL StoreDestroy(STORE_DESCRIPTOR *pStore) {
  if (!pStore) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  StoreFreeChain(pStore->pFirst);
  memset(pStore, 0, sizeof(*pStore));
  return TRUE;
}

BOOL StoreClear(STORE_DESCRIPTOR *pStore) {
  if (!StoreUsable(pStore)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  StoreFreeChain(pStore->pFirst->pNext);
  pStore->pFirst->pNext = nullptr;
  pStore->cbLength = 0;
  pStore->dwPosition = 0;
  pStore->pCurrent = pStore->pFirst;
  pStore->dwOffset = 0;
  pStore->dwEnd = 0;
  pStore->pbCurrent = pStore->pFirst->ab;
  return TRUE;
}

DWORD StoreLength(const STORE_DESCRIPTOR *pStore) {
  if (!pStore) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return pStore->cbLength;
}

BOOL StoreRewind(STORE_DESCRIPTOR *pStore) {
  if (!StoreUsable(pStore)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pStore->dwPosition = 0;
  pStore->pCurrent = pStore->pFirst;
  pStore->dwOffset = 0;
  pStore->dwEnd = StoreMinBlock(pStore->cbLength);
  pStore->pbCurrent = pStore->pFirst->ab;
  return TRUE;
}

BOOL StoreReadChunk(STORE_DESCRIPTOR *pStore, const BYTE **ppb, DWORD *pcb) {
  if (!StoreUsable(pStore) || !ppb || !pcb || pStore->dwEnd < pStore->dwOffset ||
      pStore->dwEnd > STORE_BLOCK_DATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD cb = pStore->dwEnd - pStore->dwOffset;
  if (cb > pStore->cbLength - pStore->dwPosition) cb = pStore->cbLength - pStore->dwPosition;
  *pcb = cb;
  *ppb = cb ? pStore->pbCurrent : nullptr;
  pStore->dwPosition += cb;
  pStore->dwOffset += cb;
  pStore->pbCurrent += cb;
  if (pStore->dwPosition < pStore->cbLength) {
    // Data remains, so the chain holds a next block: each block is full before the next is used.
    if (!pStore->pCurrent->pNext) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    pStore->pCurrent = pStore->pCurrent->pNext;
    pStore->dwOffset = 0;
    pStore->dwEnd = StoreMinBlock(pStore->cbLength - pStore->dwPosition);
    pStore->pbCurrent = pStore->pCurrent->ab;
  }
  return TRUE;
}

BOOL StoreAppend(STORE_DESCRIPTOR *pStore, const void *pv, DWORD cb, DWORD *pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!StoreUsable(pStore) || (!pv && cb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE *pb = static_cast<const BYTE *>(pv);
  DWORD cbLeft = cb;
  while (cbLeft) {
    if (pStore->dwOffset >= STORE_BLOCK_DATA) {
      STORE_BLOCK *pNext = pStore->pCurrent->pNext;
      if (!pNext) {
        pNext = StoreNewBlock();
        if (!pNext) {
          SetLastError(ERROR_NOT_ENOUGH_MEMORY);
          return FALSE;
        }
        pStore->pCurrent->pNext = pNext;
      }
      pStore->pCurrent = pNext;
      pStore->dwOffset = 0;
      pStore->dwEnd = StoreMinBlock(pStore->cbLength - pStore->dwPosition);
      pStore->pbCurrent = pNext->ab;
    }
    DWORD cbCopy = STORE_BLOCK_DATA - pStore->dwOffset;
    if (cbCopy > cbLeft) cbCopy = cbLeft;
    // A store never outgrows its 32-bit length.
    if (cbCopy > 0xFFFFFFFFu - pStore->dwPosition) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    memcpy(pStore->pbCurrent, pb, cbCopy);
    pb += cbCopy;
    cbLeft -= cbCopy;
    pStore->dwPosition += cbCopy;
    pStore->dwOffset += cbCopy;
    pStore->pbCurrent += cbCopy;
    if (pStore->dwEnd < pStore->dwOffset) pStore->dwEnd = pStore->dwOffset;
    if (pStore->cbLength < pStore->dwPosition) pStore->cbLength = pStore->dwPosition;
    if (pcbWritten) *pcbWritten += cbCopy;
  }
  return TRUE;
}
