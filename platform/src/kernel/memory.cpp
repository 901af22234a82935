/*
 * Implements the Local, Global and Heap allocation calls on top of malloc. Every block carries a
 * 16-byte header that holds its requested size. The pointer given out is the address just past
 * that header, so GlobalLock can return the handle unchanged and GlobalSize reads the header.
 * Heaps are HEAP_RECORDs tagged with a signature. The process heap is one static record, while
 * each private heap also tracks its live blocks under its own mutex so that HeapDestroy can free
 * whatever is left.
 */
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

// Local and global memory are plain blocks with their size in front, so
// GlobalSize can answer; handles are the block addresses (fixed memory).
namespace {

// A 16-byte header keeps the returned address aligned to the same multiple of 16 that malloc's own
// result has.
constexpr size_t kHeader = 16;

void *AllocBlock(SIZE_T bytes, bool zero) {
  // Guards the addition below: a request above SIZE_MAX - 16 would otherwise wrap around to a tiny
  // allocation.
  if (bytes > (SIZE_MAX - kHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  unsigned char *p = static_cast<unsigned char *>(zero ? calloc(1, bytes + kHeader) : malloc(bytes + kHeader));
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *reinterpret_cast<SIZE_T *>(p) = bytes;
  return p + kHeader;
}

void FreeBlock(void *mem) {
  // A null pointer is ignored; otherwise the pointer steps back over the header to the address
  // malloc returned.
  if (mem) free(static_cast<unsigned char *>(mem) - kHeader);
}

// The process heap and private heaps are tagged records; blocks come from malloc.
// A private heap knows its blocks, because destroying it frees them all.
struct HEAP_RECORD {
  DWORD signature;
  std::mutex lock;
  std::unordered_set<void *> blocks;
};
constexpr DWORD kHeapSignature = 0x50414548;  // "HEAP"
HEAP_RECORD g_processHeap{kHeapSignature, {}, {}};

bool ValidHeap(HANDLE h) {
  return h && static_cast<HEAP_RECORD *>(h)->signature == kHeapSignature;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return AllocBlock(uBytes, (uFlags & LMEM_ZEROINIT) != 0); }
HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  FreeBlock(hMem);
  return nullptr;
}
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return AllocBlock(dwBytes, (uFlags & GMEM_ZEROINIT) != 0); }
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  FreeBlock(hMem);
  return nullptr;
}
LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return hMem; }
BOOL WINAPI GlobalUnlock(HGLOBAL) { return TRUE; }
SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  // Reads the size the caller asked for, not the size malloc allocated; a null handle gives 0.
  return hMem ? *reinterpret_cast<SIZE_T *>(static_cast<unsigned char *>(hMem) - kHeader) : 0;
}

HANDLE WINAPI GetProcessHeap(void) { return &g_processHeap; }
HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
  HEAP_RECORD *h = new (std::nothrow) HEAP_RECORD{kHeapSignature, {}, {}};
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}
BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  if (!ValidHeap(hHeap) || hHeap == &g_processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto *heap = static_cast<HEAP_RECORD *>(hHeap);
  // The signature is cleared before delete, so the record no longer passes ValidHeap.
  heap->signature = 0;
  for (void *block : heap->blocks) FreeBlock(block);
  delete heap;
  return TRUE;
}
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (!ValidHeap(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void *block = AllocBlock(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
  auto *heap = static_cast<HEAP_RECORD *>(hHeap);
  // Only private heaps record their blocks. The process heap is refused by HeapDestroy, so it
  // keeps no list.
  if (block && heap != &g_processHeap) {
    std::lock_guard<std::mutex> g(heap->lock);
    heap->blocks.insert(block);
  }
  return block;
}
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (!ValidHeap(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto *heap = static_cast<HEAP_RECORD *>(hHeap);
  if (lpMem && heap != &g_processHeap) {
    std::lock_guard<std::mutex> g(heap->lock);
    // The block leaves the heap's set before it is freed, so a later HeapDestroy will not free it
    // a second time.
    heap->blocks.erase(lpMem);
  }
  FreeBlock(lpMem);
  return TRUE;
}
