/*
 * Holds one bidi response container that belongs to the spooler's router. Every router function is
 * looked up by name in spoolss.dll at each call, and any call fails when that module or function
 * is missing. Allocate first frees any container already held. It then gives each of the `count`
 * entries a request number equal to its index and the type BIDI_NULL. SetBlob copies bytes into
 * memory from the router's allocator and marks the entry as a blob. Detach hands the container to
 * the caller. Anything still held when the object is destroyed is freed.
 */
#include "bidi_container.h"

#include <cstring>

namespace vorenlm {

namespace {

// The router lives in the spooler's process; it is looked up at each use.
FARPROC RouterProc(const char *name) {
  HMODULE spoolss = GetModuleHandleW(u"spoolss.dll");
  return spoolss != nullptr ? GetProcAddress(spoolss, name) : nullptr;
}

typedef DWORD(WINAPI *PFN_RouterFreeBidiResponseContainer)(PBIDI_RESPONSE_CONTAINER);

}  // namespace

CBidiRespContainer::~CBidiRespContainer() { Free(); }

void CBidiRespContainer::Free() {
  if (m_container == nullptr) return;
  auto free = reinterpret_cast<PFN_RouterFreeBidiResponseContainer>(RouterProc("RouterFreeBidiResponseContainer"));
  if (free != nullptr) free(m_container);
  m_container = nullptr;
}

BOOL CBidiRespContainer::Allocate(DWORD count) {
  Free();
  auto alloc = reinterpret_cast<PFN_RouterAllocBidiResponseContainer>(RouterProc("RouterAllocBidiResponseContainer"));
  if (alloc == nullptr) return FALSE;
  PBIDI_RESPONSE_CONTAINER c = alloc(count);
  if (c == nullptr) return FALSE;
  c->Version = 1;
  c->Flags = 0;
  c->Count = count;
  for (DWORD i = 0; i < count; i++) {
    c->aData[i].dwResult = 0;
    c->aData[i].dwReqNumber = i;
    c->aData[i].data.dwBidiType = BIDI_NULL;
  }
  m_container = c;
  return TRUE;
}

BOOL CBidiRespContainer::SetBlob(DWORD index, const BYTE *bytes, DWORD size) {
  if (m_container == nullptr || index >= m_container->Count || (bytes == nullptr && size > 0)) return FALSE;
  auto alloc = reinterpret_cast<PFN_RouterAllocBidiMem>(RouterProc("RouterAllocBidiMem"));
  if (alloc == nullptr) return FALSE;
  // A zero-byte blob still gets a one-byte block, so the entry has a pointer while reporting a
  // size of 0.
  void *copy = alloc(size > 0 ? size : 1);
  if (copy == nullptr) return FALSE;
  if (size > 0) memcpy(copy, bytes, size);
  BIDI_DATA &data = m_container->aData[index].data;
  data.dwBidiType = BIDI_BLOB;
  data.u.biData.cbBuf = size;
  data.u.biData.pData = static_cast<LPBYTE>(copy);
  return TRUE;
}

PBIDI_RESPONSE_CONTAINER CBidiRespContainer::Detach() {
  PBIDI_RESPONSE_CONTAINER c = m_container;
  m_container = nullptr;
  return c;
}

}  // namespace vorenlm
