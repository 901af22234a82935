// Version checks against the system the platform stands in for: Windows 6.1, build 7601,
// service pack 1, a workstation. It is never 5.0, so callers take their current paths.
#include <windows.h>

namespace {

constexpr DWORD kMajor = 6;
constexpr DWORD kMinor = 1;
constexpr DWORD kBuild = 7601;
constexpr WORD kServicePackMajor = 1;
constexpr WORD kServicePackMinor = 0;
constexpr WORD kSuiteMask = 0;
constexpr BYTE kProductType = VER_NT_WORKSTATION;

// Three bits of condition per type bit, in the order of the type bits.
int TypeIndex(DWORD type) {
  for (int i = 0; i < 8; ++i)
    if (type == (1u << i)) return i;
  return -1;
}

BYTE ConditionOf(ULONGLONG mask, DWORD type) {
  int i = TypeIndex(type);
  return i < 0 ? 0 : static_cast<BYTE>((mask >> (3 * i)) & 7);
}

bool Compare(ULONGLONG system, ULONGLONG wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return system == wanted;
    case VER_GREATER: return system > wanted;
    case VER_GREATER_EQUAL: return system >= wanted;
    case VER_LESS: return system < wanted;
    case VER_LESS_EQUAL: return system <= wanted;
    default: return false;
  }
}

}  // namespace

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
  for (int i = 0; i < 8; ++i) {
    if (!(TypeMask & (1u << i))) continue;
    ConditionMask &= ~(7ull << (3 * i));
    ConditionMask |= static_cast<ULONGLONG>(Condition & 7) << (3 * i);
  }
  return ConditionMask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, ULONGLONG conditions) {
  if (!info || typeMask == 0 || conditions == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool ok = true;
  // Major, minor and service pack compare as one number, most significant first, under
  // the condition of the most significant part given.
  const DWORD order[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR,
                         VER_SERVICEPACKMINOR};
  const ULONGLONG system[] = {kMajor, kMinor, kServicePackMajor, kServicePackMinor};
  const ULONGLONG wanted[] = {info->dwMajorVersion, info->dwMinorVersion,
                              info->wServicePackMajor, info->wServicePackMinor};
  ULONGLONG sys = 0, want = 0;
  BYTE condition = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(typeMask & order[i])) continue;
    if (condition == 0) condition = ConditionOf(conditions, order[i]);
    sys = (sys << 16) | system[i];
    want = (want << 16) | (wanted[i] & 0xFFFF);
  }
  if (condition != 0) ok = ok && Compare(sys, want, condition);
  if (typeMask & VER_BUILDNUMBER)
    ok = ok && Compare(kBuild, info->dwBuildNumber, ConditionOf(conditions, VER_BUILDNUMBER));
  if (typeMask & VER_PLATFORMID)
    ok = ok && Compare(VER_PLATFORM_WIN32_NT, info->dwPlatformId,
                       ConditionOf(conditions, VER_PLATFORMID));
  if (typeMask & VER_PRODUCT_TYPE)
    ok = ok && Compare(kProductType, info->wProductType, ConditionOf(conditions, VER_PRODUCT_TYPE));
  if (typeMask & VER_SUITENAME) {
    BYTE c = ConditionOf(conditions, VER_SUITENAME);
    WORD want16 = info->wSuiteMask;
    ok = ok && (c == VER_AND ? (kSuiteMask & want16) == want16 : (kSuiteMask & want16) != 0);
  }
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}
