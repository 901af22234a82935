// FormatMessage from the system's message table: the English texts of the codes
// this package meets. Message tables of modules and format strings with inserts
// are not offered.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace {

// One entry of the system message table: a Win32 error code and its English text, without the
// closing line break.
struct SYSTEM_MESSAGE {
  DWORD code;
  const char *text;
};

// SystemText searches this table linearly. Any code missing from it makes FormatMessage fail with
// ERROR_MR_MID_NOT_FOUND.
constexpr SYSTEM_MESSAGE kSystemMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_BAD_LENGTH, "The program issued a command but the command length is incorrect."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_PRINT_CANCELLED, "Your file waiting to be printed was deleted."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_BAD_DRIVER_LEVEL, "The system does not support the command requested."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_INVALID_LEVEL, "The system call level is not correct."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "The specified file is not a valid application."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
    {RPC_X_NULL_REF_POINTER, "A null reference pointer was passed to the stub."},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown."},
    {ERROR_INVALID_PRINTER_NAME, "The printer name is invalid."},
    {ERROR_PRINTER_ALREADY_EXISTS, "The printer already exists."},
    {ERROR_INVALID_PRINTER_COMMAND, "The printer command is invalid."},
    {ERROR_INVALID_DATATYPE, "The specified datatype is invalid."},
    {ERROR_INVALID_ENVIRONMENT, "The environment specified is invalid."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
    {ERROR_INVALID_FORM_NAME, "The specified form name is invalid."},
    {ERROR_INVALID_FORM_SIZE, "The specified form size is invalid."},
    {ERROR_PRINTER_DELETED, "The specified printer has been deleted."},
    {ERROR_INVALID_PRINTER_STATE, "The state of the printer is invalid."},
    {ERROR_SPL_NO_STARTDOC, "A StartDocPrinter call was not issued."},
};

// The system's text of a code with its closing line break, or false.
bool SystemText(DWORD code, std::u16string &out) {
  for (const SYSTEM_MESSAGE &m : kSystemMessages) {
    if (m.code == code) {
      // The table holds narrow text. It is widened here and then ends with CR LF, so "Access is
      // denied." becomes 19 characters.
      out = platform::AnsiToWide(m.text);
      out += u"\r\n";
      return true;
    }
  }
  return false;
}

bool FindText(DWORD dwFlags, DWORD dwMessageId, std::u16string &text) {
  // Only FORMAT_MESSAGE_FROM_SYSTEM is served. A request that names a string or module source, or
  // that lacks FROM_SYSTEM, fails with ERROR_INVALID_PARAMETER. Other flags, such as
  // IGNORE_INSERTS, pass through unchecked.
  if ((dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) != 0 ||
      (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!SystemText(dwMessageId, text)) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  return true;
}

// Writes the text in the caller's character type, either into a new LocalAlloc block or into the
// caller's buffer. It returns the text's length without the terminator.
template <typename C>
DWORD Deliver(DWORD dwFlags, const std::basic_string<C> &text, C *lpBuffer, DWORD nSize) {
  // A null lpBuffer fails in both modes. With ALLOCATE_BUFFER, lpBuffer is really the address
  // where the pointer to the new block is stored.
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // need counts the terminator: "Access is denied.\r\n" has 19 characters, so need is 20.
  size_t need = text.size() + 1;
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // In allocating mode nSize is a minimum character count, so the block holds the larger of
    // nSize and need. The caller releases it with LocalFree.
    size_t count = std::max<size_t>(need, nSize);
    C *block = static_cast<C *>(LocalAlloc(LMEM_FIXED, count * sizeof(C)));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = 0;
    *reinterpret_cast<C **>(lpBuffer) = block;
  } else {
    // In caller-buffer mode nSize must also hold the terminator. When it is short, nothing is
    // written.
    if (nSize < need) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::copy(text.begin(), text.end(), lpBuffer);
    lpBuffer[text.size()] = 0;
  }
  // The count excludes the terminator. It is never 0 on success, because every table text is
  // non-empty.
  return static_cast<DWORD>(text.size());
}

}  // namespace

// The source, language and argument parameters are never read; the text comes from the system
// table alone.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                            va_list *) {
  std::u16string text;
  if (!FindText(dwFlags, dwMessageId, text)) return 0;
  return Deliver(dwFlags, text, lpBuffer, nSize);
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                            va_list *) {
  std::u16string text;
  if (!FindText(dwFlags, dwMessageId, text)) return 0;
  // The ANSI form converts the wide text before delivery, so its size checks and its result count
  // narrow characters.
  return Deliver(dwFlags, platform::WideToAnsi(text), lpBuffer, nSize);
}
