// The printer's supply replies (ribbon, film, laminate cartridges) read through
// printer data, and the fields of one reply.
#pragma once

#include <windows.h>

inline constexpr DWORD SUPPLY_REPLY_BYTES = 512;
// A field's value is shorter than this, terminator included.
inline constexpr DWORD SUPPLY_FIELD_CCH = 32;

// Read modes of SupplyInfoQuery.
enum SUPPLY_QUERY_MODE { SUPPLY_QUERY_FRESH = 1, SUPPLY_QUERY_ADMIN_OR_USER = 2, SUPPLY_QUERY_USER = 3 };

// 0..5 ribbon, 6..11 film, 12..17 laminate; the key is the index modulo 6.
enum SUPPLY_FIELD {
  SUPPLY_FIELD_PART_NUMBER = 0,
  SUPPLY_FIELD_OEM_PART_NUMBER = 1,
  SUPPLY_FIELD_GRADE = 2,
  SUPPLY_FIELD_TYPE = 3,
  SUPPLY_FIELD_MATERIAL = 4,
  SUPPLY_FIELD_PERCENT_REMAINING = 5,
  SUPPLY_FIELD_COUNT = 18,
};

// 1 read with administrator access, 2 read with default access, 0 no reply,
// -1 (fresh mode only) the printer does not open for administration. The reply
// is terminated inside `size`.
int SupplyInfoQuery(LPCWSTR printerName, LPCWSTR valueName, LPSTR buffer, DWORD size, LPDWORD bytesReturned,
                    int mode);
int LaminateInfoQuery(LPCWSTR printerName, int cartridge, LPSTR buffer, DWORD size, int mode);
// `text` (when given) holds SUPPLY_FIELD_CCH characters.
BOOL SupplyInfoGetField(int field, LPCSTR reply, LONG *number, LPSTR text);
