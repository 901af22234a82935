// WritePrinter as the spooler offers it, with a switch that makes the calls
// from a given one on fail: the only way to see a job break in the middle of
// a card. Every other caller in this program gets the spooler's own call.
#include <windows.h>
#include <winspool.h>

#include <dlfcn.h>

#include <atomic>

#include "jobstream_fixture.h"

namespace {

std::atomic<long> g_calls{0};
std::atomic<long> g_failFrom{-1};
std::atomic<DWORD> g_error{0};

using WRITE_PRINTER = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD);

WRITE_PRINTER SpoolerWritePrinter() {
  static const WRITE_PRINTER pfn = reinterpret_cast<WRITE_PRINTER>(dlsym(RTLD_NEXT, "_Z12WritePrinterPvS_jPj"));
  return pfn;
}

}  // namespace

namespace jobtest {

void FailWritesFrom(long after, DWORD error) {
  g_calls = 0;
  g_failFrom = after;
  g_error = error;
}

long WriteCalls() { return g_calls; }

}  // namespace jobtest

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  const long n = g_calls++;
  if (g_failFrom >= 0 && n >= g_failFrom) {
    if (pcWritten) *pcWritten = 0;
    SetLastError(g_error);
    return FALSE;
  }
  WRITE_PRINTER pfn = SpoolerWritePrinter();
  if (!pfn) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return pfn(hPrinter, pBuf, cbBuf, pcWritten);
}
