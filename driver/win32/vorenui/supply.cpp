/*
 * Reads the supply replies a printer keeps as printer data and takes fields out of them.
 * SupplyInfoQuery opens the printer with the access its mode asks for, reads one value through
 * ReadReply into the caller's buffer, terminated, and closes the printer again. LaminateInfoQuery
 * only maps cartridge 0 or 1 to its value name. SupplyInfoGetField works on such a terminated
 * reply.
 */
#include "supply.h"

#include <winspool.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Indexed by the field modulo 6, so ribbon, film and laminate fields share these six keys in
// SUPPLY_FIELD order.
const char *const kFieldKeys[] = {"PartNumber", "OEMPartNumber", "Grade", "Type", "Material", "PercentRemaining"};

bool ReadReply(HANDLE hPrinter, LPCWSTR valueName, LPSTR buffer, DWORD size, LPDWORD bytesReturned) {
  DWORD type = 0, needed = 0;
  // One byte stays free for the terminator; a reply that does not fit is no reply.
  if (GetPrinterDataW(hPrinter, valueName, &type, reinterpret_cast<LPBYTE>(buffer), size - 1, &needed) !=
          ERROR_SUCCESS ||
      needed > size - 1)
    return false;
  // needed is at most size - 1 here, so the terminator always lands inside the buffer.
  buffer[needed] = 0;
  *bytesReturned = needed;
  return true;
}

bool OpenAdmin(LPCWSTR printerName, HANDLE *hPrinter) {
  PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  return OpenPrinterW(printerName, hPrinter, &admin) != FALSE;
}

}  // namespace

int SupplyInfoQuery(LPCWSTR printerName, LPCWSTR valueName, LPSTR buffer, DWORD size, LPDWORD bytesReturned,
                    int mode) {
  DWORD scratch = 0;
  if (bytesReturned == nullptr) bytesReturned = &scratch;
  *bytesReturned = 0;
  if (printerName == nullptr || valueName == nullptr || buffer == nullptr || size < 2) return 0;
  HANDLE hPrinter = nullptr;
  int result = 0;
  if (mode == SUPPLY_QUERY_FRESH) {
    if (!OpenAdmin(printerName, &hPrinter)) return -1;
    // Without the stored answer the language monitor asks the printer afresh.
    DeletePrinterDataW(hPrinter, valueName);
    result = ReadReply(hPrinter, valueName, buffer, size, bytesReturned) ? 1 : 0;
  } else if (mode == SUPPLY_QUERY_ADMIN_OR_USER && OpenAdmin(printerName, &hPrinter)) {
    result = ReadReply(hPrinter, valueName, buffer, size, bytesReturned) ? 1 : 0;
  } else {
    if (!OpenPrinterW(printerName, &hPrinter, nullptr)) return 0;
    result = ReadReply(hPrinter, valueName, buffer, size, bytesReturned) ? 2 : 0;
  }
  ClosePrinter(hPrinter);
  return result;
}

int LaminateInfoQuery(LPCWSTR printerName, int cartridge, LPSTR buffer, DWORD size, int mode) {
  if (cartridge != 0 && cartridge != 1) return 0;
  return SupplyInfoQuery(printerName, cartridge == 0 ? u"LaminateInfo_0" : u"LaminateInfo_1", buffer, size, nullptr,
                         mode);
}

BOOL SupplyInfoGetField(int field, LPCSTR reply, LONG *number, LPSTR text) {
  if (field < 0 || field >= SUPPLY_FIELD_COUNT || reply == nullptr) return FALSE;
  const char *key = std::strstr(reply, kFieldKeys[field % 6]);
  if (key == nullptr) return FALSE;
  const char *equals = std::strchr(key, '=');
  if (equals == nullptr) return FALSE;
  const char *value = equals + 1;
  // The value ends at the next comma or semicolon or at the reply's end: in "Grade=A1;Type=B" it
  // is "A1".
  size_t length = std::strcspn(value, ",;");
  if (length >= SUPPLY_FIELD_CCH) return FALSE;
  std::string found(value, length);
  if (text != nullptr) {
    // The text drops everything from the last hyphen on: "R123-45" shows as "R123".
    size_t hyphen = found.rfind('-');
    std::string shown = hyphen == std::string::npos ? found : found.substr(0, hyphen);
    std::memcpy(text, shown.c_str(), shown.size() + 1);
  }
  if (number != nullptr) {
    std::string digits;
    // Only signs and digits stay, so "R123-45" becomes "123-45", and strtol then stops at the
    // hyphen and yields 123.
    for (char c : found) {
      if (std::strchr("+-0123456789", c) != nullptr && c != 0) digits.push_back(c);
    }
    long parsed = std::strtol(digits.c_str(), nullptr, 0);
    *number = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : (LONG)parsed;
  }
  return TRUE;
}
