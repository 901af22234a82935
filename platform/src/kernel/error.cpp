/*
 * Keeps the last-error code per thread, starting at ERROR_SUCCESS, behind SetLastError and
 * GetLastError.
 */
#include <windows.h>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }
DWORD WINAPI GetLastError(void) { return t_lastError; }
