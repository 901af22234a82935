// Which "~i" file names the driver opens. Any document can carry the
// escape, so its name alone never decides what the driver reads: only
// names beside the side's own printer-data image are taken.
#include <windows.h>

#include <cstring>

#include "inhibit.h"
#include "pdev.h"

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

size_t LastSeparator(const WCHAR *p, size_t n) {
  for (size_t i = n; i > 0; --i)
    if (IsSeparator(p[i - 1])) return i - 1;
  return static_cast<size_t>(-1);
}

// "." and ".." would walk out of (or around) the directory.
bool IsDotName(const WCHAR *p, size_t n) {
  return (n == 1 && p[0] == u'.') || (n == 2 && p[0] == u'.' && p[1] == u'.');
}

bool HasDotComponent(const WCHAR *p, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i)
    if (i == n || IsSeparator(p[i])) {
      if (IsDotName(p + start, i - start)) return true;
      start = i + 1;
    }
  return false;
}

// Same directory, whichever separator either side uses.
bool SameDirectory(const WCHAR *a, size_t na, const WCHAR *b, size_t nb) {
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (a[i] != b[i] && !(IsSeparator(a[i]) && IsSeparator(b[i]))) return false;
  return true;
}

BOOL Refuse() {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace

BOOL InhibitNameResolve(CARD_PDEV *pdev, LPCWSTR pwszName, WCHAR *pwszOut, size_t cchOut) {
  if (!pwszOut || cchOut == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pwszOut[0] = 0;
  if (!PdevCheck(pdev) || !pwszName) return Refuse();
  WCHAR value[INHIBIT_VALUE_BYTES / sizeof(WCHAR)];
  if (!InhibitReadSideValue(pdev, value)) return Refuse();
  size_t nValue = 0;
  while (value[nValue]) ++nValue;
  const size_t iDir = LastSeparator(value, nValue);
  if (iDir == static_cast<size_t>(-1) || iDir == 0) return Refuse();  // no directory to stay in

  size_t nName = 0;
  while (nName <= INHIBIT_NAME_CCH && pwszName[nName]) ++nName;
  if (nName == 0 || nName > INHIBIT_NAME_CCH) return Refuse();
  // A colon names a drive or a stream: only a full path may have one, at its start.
  for (size_t i = 0; i < nName; ++i)
    if (pwszName[i] == u':' && i != 1) return Refuse();
  if (HasDotComponent(pwszName, nName)) return Refuse();

  const size_t iSep = LastSeparator(pwszName, nName);
  size_t nOut = 0;
  if (iSep == static_cast<size_t>(-1)) {
    if (nName > 1 && pwszName[1] == u':') return Refuse();  // "C:name" is relative to a drive
    nOut = iDir + 1 + nName;
    if (nOut >= cchOut) return Refuse();
    memcpy(pwszOut, value, (iDir + 1) * sizeof(WCHAR));
    memcpy(pwszOut + iDir + 1, pwszName, nName * sizeof(WCHAR));
  } else {
    const bool absolute = IsSeparator(pwszName[0]) || (nName > 2 && pwszName[1] == u':' && IsSeparator(pwszName[2]));
    if (!absolute || iSep + 1 == nName || !SameDirectory(pwszName, iSep, value, iDir)) return Refuse();
    nOut = nName;
    if (nOut >= cchOut) return Refuse();
    memcpy(pwszOut, pwszName, nName * sizeof(WCHAR));
  }
  pwszOut[nOut] = 0;
  // What the name is (a regular file, not a link, pipe or device) is decided on
  // the handle that reads it (InhibitImageLoad), never on the name beforehand.
  return TRUE;
}
