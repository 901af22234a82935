// The spooler's device-mode conversion and its check of a job's device mode.
#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <new>
#include <vector>

#include "devmode.h"
#include "platform/module.h"

namespace {

constexpr DWORD kDqpBadStructure = 800;
constexpr DWORD kDqpNoMemory = 801;
constexpr DWORD kDqpBadDevmode = 802;
constexpr int kMessageCch = 256;

// Builds the driver's default device mode for the printer, named after its driver.
BOOL BuildDriverDefault(LPWSTR pPrinterName, CARD_DEVMODE *pdm) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(pPrinterName, &printer, nullptr)) return FALSE;
  BOOL ok = FALSE;
  DWORD needed = 0, error = ERROR_SUCCESS;
  // The first call passes no buffer only to learn the size. Success there is not expected and
  // counts as invalid data.
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed)) {
    error = ERROR_INVALID_DATA;
  } else if ((error = GetLastError()) == ERROR_INSUFFICIENT_BUFFER && needed >= sizeof(DRIVER_INFO_2W)) {
    BYTE *block = static_cast<BYTE *>(LocalAlloc(LPTR, needed));
    if (!block) {
      error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      if (!GetPrinterDriverW(printer, nullptr, 2, block, needed, &needed)) {
        error = GetLastError();
      } else if (!DmSetDefaults(printer, pdm, reinterpret_cast<DRIVER_INFO_2W *>(block)->pName)) {
        error = ERROR_INVALID_PARAMETER;
      } else {
        ok = TRUE;
      }
      LocalFree(block);
    }
  } else if (error == ERROR_INSUFFICIENT_BUFFER) {
    // A size smaller than DRIVER_INFO_2W would make the pName read below run past the block, so it
    // is reported as invalid data.
    error = ERROR_INVALID_DATA;
  }
  ClosePrinter(printer);
  // The error is set after ClosePrinter, so that call cannot overwrite it. On success the last
  // error is left untouched.
  if (!ok) SetLastError(error);
  return ok;
}

// OpenPrinterW's own last error is kept when the open fails. Otherwise DmMerge's result is
// returned unchanged.
BOOL MergeInput(LPWSTR pPrinterName, CARD_DEVMODE *pdm, const DEVMODEW *pdmIn) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(pPrinterName, &printer, nullptr)) return FALSE;
  BOOL ok = DmMerge(printer, pdm, pdmIn);
  ClosePrinter(printer);
  return ok;
}

}  // namespace

// CDM_DRIVER_DEFAULT writes only the defaults. CDM_CONVERT needs both buffers and merges the input
// over the defaults. CDM_CONVERT351 accepts a null input and then writes only the defaults.
extern "C" BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                         DWORD fMode) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool merge = false;
  switch (fMode) {
    case CDM_DRIVER_DEFAULT:
      break;
    case CDM_CONVERT:
      // A missing buffer ends the call as a success with nothing written and *pcbNeeded left as it
      // was.
      if (!pdmIn || !pdmOut) return TRUE;
      merge = true;
      break;
    case CDM_CONVERT351:
      if (!pdmOut) return TRUE;
      merge = pdmIn != nullptr;
      break;
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
  }
  // The caller's size is read before *pcbNeeded is replaced by the required size. A caller passing
  // 0 therefore gets ERROR_INSUFFICIENT_BUFFER and learns how much to allocate. A
  // CDM_DRIVER_DEFAULT call with a null pdmOut also ends here.
  LONG given = *pcbNeeded;
  *pcbNeeded = CARD_DM_TOTAL_SIZE;
  if (given < static_cast<LONG>(CARD_DM_TOTAL_SIZE) || !pdmOut) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  try {
    // The input may share memory with the output, which is about to hold the
    // defaults: it is copied first, no further than its stated length.
    std::vector<BYTE> input;
    if (merge) {
      size_t length = static_cast<size_t>(pdmIn->dmSize) + pdmIn->dmDriverExtra;
      // The copy is at least sizeof(DEVMODEW) long, and the fields past a short input are zero.
      // For example, dmSize 156 with no extra fills 156 bytes and zeroes the rest of the 220.
      input.assign(length > sizeof(DEVMODEW) ? length : sizeof(DEVMODEW), 0);
      memcpy(input.data(), pdmIn, length);
    }
    CARD_DEVMODE *out = reinterpret_cast<CARD_DEVMODE *>(pdmOut);
    // The defaults are written first and the saved copy of the input is merged over them.
    if (!BuildDriverDefault(pPrinterName, out)) return FALSE;
    if (merge && !MergeInput(pPrinterName, out, reinterpret_cast<const DEVMODEW *>(input.data()))) return FALSE;
    return TRUE;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO pDQPInfo) {
  if (!pDQPInfo) return FALSE;
  DWORD message = 0;
  if (pDQPInfo->Level < 1) {
    message = kDqpBadStructure;
  } else if (!pDQPInfo->pDevMode) {
    return TRUE;
  } else {
    // With nothrow, a failed allocation gives the no-memory message instead of an exception.
    CARD_DEVMODE *work = new (std::nothrow) CARD_DEVMODE;
    if (!work) {
      message = kDqpNoMemory;
    } else {
      // The job's device mode passes only if it merges over a fresh set of defaults.
      BOOL ok = DmSetDefaults(pDQPInfo->hPrinter, work, nullptr) &&
                DmMerge(pDQPInfo->hPrinter, work, pDQPInfo->pDevMode);
      delete work;
      if (ok) return TRUE;
      message = kDqpBadDevmode;
    }
  }
  WCHAR text[kMessageCch] = {};
  HMODULE module = PlatformModuleOf(reinterpret_cast<const void *>(&DevQueryPrintEx));
  int length = LoadStringW(module, message, text, kMessageCch);
  // LoadStringW returns 0 for a missing message, and then only the terminator is counted.
  if (length < 0) length = 0;
  // cchNeeded includes the terminator, so a 20-character message gives 21.
  pDQPInfo->cchNeeded = static_cast<DWORD>(length) + 1;
  if (pDQPInfo->pszErrorStr && pDQPInfo->cchErrorStr > 0) {
    // The copy is cut to the caller's room. With cchErrorStr 10, nine characters and a terminator
    // are written.
    DWORD copy = pDQPInfo->cchNeeded < pDQPInfo->cchErrorStr ? pDQPInfo->cchNeeded : pDQPInfo->cchErrorStr;
    memcpy(pDQPInfo->pszErrorStr, text, (copy - 1) * sizeof(WCHAR));
    pDQPInfo->pszErrorStr[copy - 1] = 0;
  }
  return FALSE;
}
