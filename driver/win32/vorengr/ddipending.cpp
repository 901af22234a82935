// Entry points of the DRVFN table whose work is not in this library yet.
// Each checks what GDI handed it like the finished one will, then refuses
// with ERROR_NOT_SUPPORTED so a caller sees a clean failure.
#include <windows.h>
#include <winddi.h>

#include "ddientry.h"
#include "pdev.h"

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG, ULONG, PVOID, ULONG, PVOID) {
  if (!PdevFromSurface(pso)) return 0xFFFFFFFFu;
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}
