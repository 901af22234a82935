#include "store.h"

#include <string.h>

#include <mutex>

namespace {

// Blocks of cleared and destroyed stores are kept for the next stores, up to
// kKeptBlocksMax of them: every card fills megabytes of panel blocks, and
// blocks handed back to the allocator go back to the system, so that the next
// card would take a page fault for every page it writes. The kept blocks go
// when the library is unloaded; a block given back after that is freed.
constexpr size_t kKeptBlocksMax = 128;  // 8 MB

std::mutex g_keptLock;
STORE_BLOCK *g_pKept;
size_t g_cKept;
bool g_fKeptEnded;

struct KEPT_BLOCKS_END {
  ~KEPT_BLOCKS_END() {
    std::lock_guard<std::mutex> g(g_keptLock);
    g_fKeptEnded = true;
    while (g_pKept) {
      STORE_BLOCK *pNext = g_pKept->pNext;
      GlobalFree(g_pKept);
      g_pKept = pNext;
    }
    g_cKept = 0;
  }
} g_keptEnd;

STORE_BLOCK *TakeKeptBlock() {
  std::lock_guard<std::mutex> g(g_keptLock);
  STORE_BLOCK *pBlock = g_pKept;
  if (pBlock) {
    g_pKept = pBlock->pNext;
    --g_cKept;
  }
  return pBlock;
}

// Keeps as much of a chain as there is room for; returns the rest.
STORE_BLOCK *KeepBlocks(STORE_BLOCK *pBlock) {
  std::lock_guard<std::mutex> g(g_keptLock);
  while (pBlock && !g_fKeptEnded && g_cKept < kKeptBlocksMax) {
    STORE_BLOCK *pNext = pBlock->pNext;
    pBlock->pNext = g_pKept;
    g_pKept = pBlock;
    ++g_cKept;
    pBlock = pNext;
  }
  return pBlock;
}

// A descriptor from a work buffer: checked before every use, since a zeroed or
// destroyed one has no first block.
bool StoreUsable(const STORE_DESCRIPTOR *pStore) {
  return pStore && pStore->pFirst && pStore->pCurrent && pStore->cbBlockData == STORE_BLOCK_DATA &&
         pStore->dwOffset <= STORE_BLOCK_DATA && pStore->dwPosition <= pStore->cbLength;
}

STORE_BLOCK *StoreNewBlock() {
  STORE_BLOCK *pBlock = TakeKeptBlock();
  if (!pBlock) pBlock = static_cast<STORE_BLOCK *>(GlobalAlloc(GMEM_FIXED, STORE_BLOCK_SIZE));
  if (pBlock) pBlock->pNext = nullptr;
  return pBlock;
}

void StoreFreeChain(STORE_BLOCK *pBlock) {
  pBlock = KeepBlocks(pBlock);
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
