// Chained byte stores: a descriptor and a chain of 64 KB blocks that grows as
// bytes are appended and is read back one block at a time. Panel data, the
// passthrough data and the magnetic output live in these.
#pragma once

#include <windows.h>

#define STORE_BLOCK_SIZE 0x10000u
#define STORE_BLOCK_DATA 0xFFF8u  // block less its next pointer
#define STORE_DESCRIPTOR_SPACE 576u

typedef struct _STORE_BLOCK {
  struct _STORE_BLOCK *pNext;
  BYTE ab[STORE_BLOCK_DATA];
} STORE_BLOCK;

typedef struct _STORE_DESCRIPTOR {
  DWORD cbLength;     // highest write position reached
  DWORD dwPosition;   // read or write position from the start of the data
  STORE_BLOCK *pFirst;
  STORE_BLOCK *pCurrent;
  DWORD cbBlockData;  // STORE_BLOCK_DATA
  DWORD dwEnd;        // bytes of the current block that hold data
  DWORD dwOffset;     // position within the current block
  BYTE *pbCurrent;
  DWORD dwValue;      // the creator's value, kept only
  DWORD dwReserved;
} STORE_DESCRIPTOR, *PSTORE_DESCRIPTOR;

static_assert(sizeof(STORE_BLOCK) == STORE_BLOCK_SIZE);
static_assert(sizeof(STORE_DESCRIPTOR) <= STORE_DESCRIPTOR_SPACE);

// pcbNeeded receives STORE_DESCRIPTOR_SPACE; a missing descriptor or less space
// is ERROR_INSUFFICIENT_BUFFER. pvReserved is not used.
BOOL StoreInit(STORE_DESCRIPTOR *pStore, DWORD cbSpace, DWORD *pcbNeeded, PVOID pvReserved,
               DWORD dwValue);
DWORD StoreDescriptorSize(void);  // 576, or 0xFFFFFFFF
BOOL StoreDestroy(STORE_DESCRIPTOR *pStore);
BOOL StoreClear(STORE_DESCRIPTOR *pStore);
DWORD StoreLength(const STORE_DESCRIPTOR *pStore);
BOOL StoreRewind(STORE_DESCRIPTOR *pStore);
// The next chunk after StoreRewind; *pcb is 0 at the end.
BOOL StoreReadChunk(STORE_DESCRIPTOR *pStore, const BYTE **ppb, DWORD *pcb);
BOOL StoreAppend(STORE_DESCRIPTOR *pStore, const void *pv, DWORD cb, DWORD *pcbWritten);
