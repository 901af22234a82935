// Threads. Linux cannot stop a thread safely from outside, so SuspendThread only asks:
// the thread stops at its next wait or sleep and stays there until resumed. A thread
// created suspended has not run a single instruction of its routine before ResumeThread.
#include <windows.h>

#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "kernel_object.h"
#include "platform/kernel.h"

namespace platform {
namespace {

void RunThread(std::shared_ptr<ThreadRecord> record) {
  SetCurrentPlatformThread(record.get());
  {
    std::unique_lock<std::mutex> lock(Kernel().lock);
    ParkWhileSuspended(lock);
  }
  DWORD code = ERROR_UNHANDLED_EXCEPTION;
  try {
    code = record->proc(record->param);
  } catch (...) {
    // An exception must not end the process from a thread the driver started.
  }
  {
    std::lock_guard<std::mutex> g(Kernel().lock);
    record->exitCode = code;
    ThreadExitedLocked(record.get());
  }
  SetCurrentPlatformThread(nullptr);
}

std::shared_ptr<ThreadRecord> LookupThreadLocked(HANDLE h) {
  std::shared_ptr<KernelObject> o = KernelLookupLocked(h);
  if (!o || o->kind() != KernelObject::Kind::Thread) return nullptr;
  return std::static_pointer_cast<ThreadRecord>(o);
}

}  // namespace
}  // namespace platform

using platform::Kernel;
using platform::ThreadRecord;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ThreadRecord> record;
  try {
    record = std::make_shared<ThreadRecord>();
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  record->id = platform::NewThreadId();
  record->proc = lpStartAddress;
  record->param = lpParameter;
  record->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
  // The stack size is a Windows reservation; the host's default stack is kept, as
  // sanitizer builds need far more than a driver's 16 KB.
  HANDLE handle;
  {
    std::lock_guard<std::mutex> g(Kernel().lock);
    handle = platform::KernelInsertLocked(record);
    if (!handle) return nullptr;
    platform::ThreadStartedLocked(record.get());
  }
  try {
    std::thread(platform::RunThread, record).detach();
  } catch (const std::system_error &) {
    {
      std::lock_guard<std::mutex> g(Kernel().lock);
      platform::ThreadExitedLocked(record.get());
    }
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId) *lpThreadId = record->id;
  return handle;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  std::lock_guard<std::mutex> g(Kernel().lock);
  std::shared_ptr<ThreadRecord> t = platform::LookupThreadLocked(hThread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  DWORD previous = t->suspendCount;
  if (t->suspendCount > 0 && --t->suspendCount == 0) {
    t->parked = false;  // it runs from now on, before it has woken up to say so
    platform::KernelNotify();
  }
  return previous;
}

DWORD WINAPI SuspendThread(HANDLE hThread) {
  constexpr DWORD kMaxSuspendCount = 127;
  std::unique_lock<std::mutex> lock(Kernel().lock);
  std::shared_ptr<ThreadRecord> t = platform::LookupThreadLocked(hThread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  if (t->exited) {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  }
  if (t->suspendCount >= kMaxSuspendCount) {
    SetLastError(ERROR_SIGNAL_REFUSED);
    return static_cast<DWORD>(-1);
  }
  DWORD previous = t->suspendCount++;
  platform::KernelNotify();
  if (t.get() == platform::CurrentPlatformThread()) platform::ParkWhileSuspended(lock);
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  std::lock_guard<std::mutex> g(Kernel().lock);
  std::shared_ptr<ThreadRecord> t = platform::LookupThreadLocked(hThread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = t->exitCode;
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) { return platform::CurrentThreadId(); }

DWORD WINAPI GetThreadId(HANDLE Thread) {
  std::lock_guard<std::mutex> g(Kernel().lock);
  std::shared_ptr<ThreadRecord> t = platform::LookupThreadLocked(Thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return t->id;
}
